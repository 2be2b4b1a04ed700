// Receives commands from a processor and dispatches them to its interface.
#pragma once

#include "RVCCommandInterfaces.h"
#include "RVCParam.h"

class RVCCommandHandler : public virtual RVCCommandInterface {
public:
    virtual ~RVCCommandHandler() = default;
    // Asked by the processor before it accepts a peer.
    virtual bool CanAcceptConnection() { return true; }
    // The result goes back to the sender as "$HandlerReturnCode".
    virtual int HandleCommand(const RVCParamMap& params, RVCParamMap& results);
};
