// Receives commands from a processor and dispatches them to its interface.
#pragma once

#include "IRVCCommandHandler.h"
#include "RVCCommandInterfaces.h"
#include "RVCParam.h"

class RVCCommandHandler : public IRVCCommandHandler, public virtual RVCCommandInterface {
public:
    ~RVCCommandHandler() override = default;
    // One operation for both bases that name it.
    std::wstring GetAppId() override = 0;
    bool CanAcceptConnection() override { return true; }
    int HandleCommand(const RVCParamMap& params, RVCParamMap& results) override;
};
