// A handler for test programs that answer everything in HandleCommand: the
// transport's own interface, so transport tests need no command layer.
#pragma once

#include "IRVCCommandHandler.h"

#include <string>

class PeerCommandHandler : public IRVCCommandHandler {
public:
    std::wstring GetAppId() override { return L""; }
    bool CanAcceptConnection() override { return true; }
};
