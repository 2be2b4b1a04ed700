// The console end's handler: receives what the viewer sends.
#pragma once

#include "RVCCommandHandler.h"
#include "RVCCommandInterfaces.h"

class RVCMoxConsoleCommandHandler : public RVCCommandHandler,
                                    public virtual RVCMoxConsoleCommandInterface {
public:
    ~RVCMoxConsoleCommandHandler() override = default;
    int HandleCommand(const RVCParamMap& params, RVCParamMap& results) override;
};
