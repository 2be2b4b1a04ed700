// One end of a link: the handler that executes what the peer sends, the proxy
// through which this end sends, and the processor that carries both.
#pragma once

#include "IRVCCommandHandler.h"
#include "IRVCCommandProcessor.h"
#include "RVCCommandProcessor.h"

#include <windows.h>

#include <memory>
#include <utility>

class RVCConnection {
public:
    // Either may be null; the connection owns what it is given.
    RVCConnection(IRVCCommandHandler* handler, IRVCCommandProxy* proxy);
    // Handler taken from the processor first, then handler, proxy and processor deleted.
    virtual ~RVCConnection();
    RVCConnection(const RVCConnection&) = delete;
    RVCConnection& operator=(const RVCConnection&) = delete;

    virtual IRVCCommandHandler* CreateCommandHandler() = 0;
    virtual IRVCCommandProxy* CreateCommandProxy() = 0;
    virtual int GetMethodVersion() = 0;
    virtual void OnConnected() {}
    virtual void OnDisconnected() {}
    // Only the named-pipe processor reports it.
    virtual void OnAsyncCommandFailed(int /*processorReturnCode*/) {}

    // Every call replaces the processor and its window, on the calling thread.
    bool Open(bool remote, bool nullDacl, SECURITY_ATTRIBUTES* securityAttributes);
    bool Connect(const wchar_t* host);
    bool Disconnect();
    bool IsConnected();
    // Ends this end at once, as a re-open retires its processor: the goodbye
    // goes out, the processor is taken out of the proxy, loses its handler and
    // is no longer this connection's, so it accepts no peer and tells nothing;
    // only freeing it waits. A link that was up is reported as ended.
    void Close();

    IRVCCommandHandler* GetCommandHandler() const noexcept { return commandHandler.get(); }
    IRVCCommandProxy* GetCommandProxy() const noexcept { return commandProxy.get(); }
    IRVCCommandProcessor* GetProcessor() const noexcept { return processor.get(); }

protected:
    // Searches that Connect makes after a first one fails, a second apart.
    void SetRetryCount(int count) noexcept { retryCount = count; }

private:
    std::unique_ptr<IRVCCommandProcessor> MakeProcessor();
    void RetireProcessor();

    bool opened = false;
    bool remote = false;
    bool nullDacl = false;
    SECURITY_ATTRIBUTES* securityAttributes = nullptr;
    std::unique_ptr<IRVCCommandHandler> commandHandler;
    std::unique_ptr<IRVCCommandProxy> commandProxy;
    std::unique_ptr<IRVCCommandProcessor> processor;
    int retryCount = 0;
};

// Makes a processor report back to its connection.
template <class P>
class CommandProcessor_Impl : public P {
public:
    template <class... Args>
    explicit CommandProcessor_Impl(RVCConnection* connection, Args&&... args)
        : P(std::forward<Args>(args)...), owner(connection)
    {
    }
    // Destruction begins here: nothing of the processor answers through its
    // window any more, also while P's destructor waits for its goodbye.
    ~CommandProcessor_Impl() override { this->MarkClosing(); }

    int GetMethodVersion() override { return owner->GetMethodVersion(); }
    // No handler, as while the connection is destroyed, or a processor that
    // was replaced: no peer is accepted.
    bool CanAcceptConnection() override
    {
        IRVCCommandHandler* handler = owner->GetCommandHandler();
        return IsCurrent() && handler != nullptr && handler->CanAcceptConnection();
    }
    void OnConnected() override
    {
        if (IsCurrent())
            owner->OnConnected();
    }
    void OnDisconnected() override
    {
        if (IsCurrent())
            owner->OnDisconnected();
    }
    virtual void OnAsyncCommandFailed(int processorReturnCode)
    {
        if (IsCurrent())
            owner->OnAsyncCommandFailed(processorReturnCode);
    }

private:
    bool IsCurrent() const noexcept
    {
        return owner->GetProcessor() == static_cast<const IRVCCommandProcessor*>(this);
    }

    RVCConnection* owner;
};
