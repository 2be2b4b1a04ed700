// A handler for test programs that answer everything in HandleCommand: the
// interface's own operations are never dispatched to, so they answer 0.
#pragma once

#include "RVCCommandHandler.h"

#include <string>

class PeerCommandHandler : public RVCCommandHandler {
public:
    std::wstring GetAppId() override { return L""; }
    int ClearDocument() override { return 0; }
    int SetWindowVisibility(bool) override { return 0; }
    int Terminate() override { return 0; }
    int SetNotificationMessage(const std::wstring&) override { return 0; }
};
