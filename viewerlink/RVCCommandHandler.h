// Receives commands from a processor and dispatches them.
#pragma once

#include "RVCParam.h"

class RVCCommandHandler {
public:
    virtual ~RVCCommandHandler() = default;
    // Asked by the processor before it accepts a peer.
    virtual bool CanAcceptConnection() { return true; }
    // The result goes back to the sender as "$HandlerReturnCode".
    virtual int HandleCommand(const RVCParamMap& params, RVCParamMap& results) = 0;
};
