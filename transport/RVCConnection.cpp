#include "RVCConnection.h"

#include "RVCCallScope.h"
#include "RVCRemoteCommandProcessor.h"

namespace {

constexpr DWORD kRetryPauseMs = 1000;

} // namespace

RVCConnection::RVCConnection(IRVCCommandHandler* handler, IRVCCommandProxy* proxy)
    : commandHandler(handler), commandProxy(proxy)
{
}

RVCConnection::~RVCConnection()
{
    // A command that arrives during the processor's goodbye finds no handler.
    if (processor) {
        processor->SetCommandHandler(nullptr);
    }
    commandHandler.reset();
    commandProxy.reset();
    processor.reset();
}

bool RVCConnection::Open(bool remoteTransport, bool nullDaclSetting,
                         SECURITY_ATTRIBUTES* attributes)
{
    remote = remoteTransport;
    nullDacl = nullDaclSetting;
    securityAttributes = attributes;
    if (!commandHandler) {
        commandHandler.reset(CreateCommandHandler());
        if (!commandHandler) {
            return false;
        }
    }
    if (!commandProxy) {
        commandProxy.reset(CreateCommandProxy());
        if (!commandProxy) {
            return false;
        }
    }
    if (processor) {
        RetireProcessor();
    }
    processor = MakeProcessor();
    if (!processor) {
        return false;
    }
    const std::wstring ownId = commandHandler->GetAppId();
    const std::wstring peerId = commandProxy->GetAppId();
    if (!processor->Init(ownId.c_str(), peerId.c_str())) {
        return false;
    }
    commandProxy->SetProcessor(processor.get());
    processor->SetCommandHandler(commandHandler.get());
    opened = true;
    return true;
}

void RVCConnection::RetireProcessor()
{
    commandProxy->SetProcessor(nullptr);
    std::unique_ptr<IRVCCommandProcessor> old = std::move(processor);
    old->SetCommandHandler(nullptr);
    // Its goodbye now, so that the peer answers the new search; no longer the
    // current processor, it tells this connection nothing. A host callback
    // that re-opens may be running on it, so it is deleted once that returns.
    old->Disconnect();
    RVCDeleteWhenIdle(std::move(old));
}

std::unique_ptr<IRVCCommandProcessor> RVCConnection::MakeProcessor()
{
    if (remote) {
        return std::make_unique<CommandProcessor_Impl<RVCRemoteCommandProcessor>>(
            this, nullDacl, securityAttributes);
    }
    return std::make_unique<CommandProcessor_Impl<RVCCommandProcessor>>(this);
}

bool RVCConnection::Connect(const wchar_t* host)
{
    // A processor without a window cannot be found: no search when Open failed.
    if (!Open(remote, nullDacl, securityAttributes)) {
        return false;
    }
    for (int attempt = 0; attempt <= retryCount; ++attempt) {
        if (attempt > 0) {
            Sleep(kRetryPauseMs);
        }
        if (processor->FindTargetApp(0, host)) {
            return true;
        }
    }
    return false;
}

bool RVCConnection::Disconnect()
{
    return opened && processor && processor->Disconnect();
}

void RVCConnection::Close()
{
    if (!processor) {
        return;
    }
    const bool wasConnected = IsConnected();
    RetireProcessor();
    if (wasConnected) {
        OnDisconnected();
    }
}

bool RVCConnection::IsConnected()
{
    return opened && processor && processor->IsConnected();
}
