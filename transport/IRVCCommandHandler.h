// What the transport needs of the two objects that the command layer puts on
// a link: the handler that executes what the peer sends, and the proxy that
// sends through a processor. The command layer implements both, so the
// transport knows nothing of the commands themselves.
#pragma once

#include "RVCParam.h"

#include <string>

class IRVCCommandProcessor;

class IRVCCommandHandler {
public:
    virtual ~IRVCCommandHandler() = default;
    // This end's own id.
    virtual std::wstring GetAppId() = 0;
    // Asked by the processor before it accepts a peer.
    virtual bool CanAcceptConnection() = 0;
    // The result goes back to the sender as "$HandlerReturnCode".
    virtual int HandleCommand(const RVCParamMap& params, RVCParamMap& results) = 0;
};

class IRVCCommandProxy {
public:
    virtual ~IRVCCommandProxy() = default;
    // The id of the peer that the proxy sends to.
    virtual std::wstring GetAppId() = 0;
    // Borrowed: the connection that owns both sets, replaces and clears it.
    virtual void SetProcessor(IRVCCommandProcessor* processor) noexcept = 0;
};
