#include "RVCNamedPipeHandler.h"

#include "Firewall.h"
#include "RVCPipeExchange.h"
#include "RVCSendPump.h"

namespace {

constexpr DWORD kListenReadyWaitMs = 3000;
constexpr DWORD kPipeWindowPollMs = 10;
constexpr DWORD kDisconnectReplyWaitMs = 3000;

// A client that opened before we waited is connected, and the event stays unset.
bool ConnectAndWait(HANDLE pipe, HANDLE event, HANDLE stopEvent, DWORD timeoutMs)
{
    OVERLAPPED ov{};
    ov.hEvent = event;
    if (ConnectNamedPipe(pipe, &ov)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) {
        return true;
    }
    if (error != ERROR_IO_PENDING) {
        return false;
    }
    const HANDLE waits[2] = {event, stopEvent};
    const bool connected = WaitForMultipleObjects(2, waits, FALSE, timeoutMs) == WAIT_OBJECT_0;
    if (!connected) {
        CancelIoEx(pipe, &ov);
    }
    DWORD ignored = 0;
    return GetOverlappedResult(pipe, &ov, &ignored, TRUE) != FALSE && connected;
}

bool IsSet(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

} // namespace

RVCPipeLink::RVCPipeLink() : ending_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    if (!ending_) {
        throw PipeExcepton{};
    }
}

void RVCPipeLink::CancelIo() const noexcept
{
    EndRequests();
    for (const UniqueFile& pipe : pipes) {
        if (pipe) {
            CancelIoEx(pipe.get(), nullptr);
        }
    }
}

void RVCPipeLink::EndRequests() const noexcept
{
    // Set before the cancel: a reader that issues its read after the cancel
    // still sees the link end in its wait.
    SetEvent(ending_.get());
    if (pipes[RVC_PIPE_REPLY_IN]) {
        CancelIoEx(pipes[RVC_PIPE_REPLY_IN].get(), nullptr);
    }
}

void RVCPipeLink::WriteRequest(RVCPipeIo& io, const RVCParamMap& request,
                               bool tolerateFlushFailure, HANDLE stopEvent) const
{
    std::lock_guard<std::mutex> hold(requestWrites_);
    io.WriteMapFrame(Get(RVC_PIPE_REQUEST_OUT), request, tolerateFlushFailure, stopEvent,
                     kServerWaitMs);
}

void RVCPipeLink::WriteReply(RVCPipeIo& io, const RVCParamMap& reply, bool tolerateFlushFailure,
                             HANDLE stopEvent) const
{
    std::lock_guard<std::mutex> hold(replyWrites_);
    io.WriteMapFrame(Get(RVC_PIPE_REPLY_OUT), reply, tolerateFlushFailure, stopEvent,
                     kServerWaitMs);
}

RVCNamedPipeHandler::RVCNamedPipeHandler(IRVCNamedPipeOwner* owner, bool nullDacl,
                                         SECURITY_ATTRIBUTES* securityAttributes)
    : processor(owner),
      security(nullDacl, securityAttributes),
      instanceId(NewInstanceId()),
      listenReady(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      goodbyeDone(CreateEventW(nullptr, TRUE, TRUE, nullptr))
{
}

RVCNamedPipeHandler::~RVCNamedPipeHandler()
{
    // The owner normally stops the threads first; none may outlive the handler it uses.
    Firewall([&] {
        StopListen();
        StopReceive();
        StopPipeWindow();
    });
}

RVCHandshakeSelf RVCNamedPipeHandler::Self()
{
    return RVCHandshakeSelf{processor->GetPipeAppId(), processor->GetPipeTargetAppId(),
                            instanceId, processor->GetMethodVersion()};
}

UniqueFile RVCNamedPipeHandler::CreateSecuredPipe(const std::wstring& name, DWORD maxInstances)
{
    if (!security.Usable()) {
        return UniqueFile();
    }
    return CreatePipeInstance(name, maxInstances, security.Get());
}

RVCPipeLinkPtr RVCNamedPipeHandler::GetLink() const
{
    std::lock_guard<std::mutex> hold(stateLock);
    return link;
}

HANDLE RVCNamedPipeHandler::GetPipe(RVCPipeRole role) const
{
    const RVCPipeLinkPtr current = GetLink();
    return current ? current->Get(role) : INVALID_HANDLE_VALUE;
}

unsigned RVCNamedPipeHandler::CurrentLinkSerial() const
{
    const RVCPipeLinkPtr current = GetLink();
    return current ? current->serial : 0;
}

void RVCNamedPipeHandler::SetLink(std::shared_ptr<RVCPipeLink> next)
{
    next->serial = ++lastSerial;
    std::lock_guard<std::mutex> hold(stateLock);
    link = std::move(next);
}

std::wstring RVCNamedPipeHandler::GetPeerInstanceId() const
{
    std::lock_guard<std::mutex> hold(stateLock);
    return peerInstanceId;
}

void RVCNamedPipeHandler::SetPeerInstanceId(const std::wstring& id)
{
    std::lock_guard<std::mutex> hold(stateLock);
    peerInstanceId = id;
}

void RVCNamedPipeHandler::ClearPeerInstanceId()
{
    SetPeerInstanceId(std::wstring());
}

void RVCNamedPipeHandler::MarkNoReceiveThread() noexcept
{
    receiveThread.MarkDone();
}

void RVCNamedPipeHandler::StartListen()
{
    // An earlier thread may have signalled for a pipe it made after its own start.
    ResetEvent(listenReady.get());
    if (listenThread.Start(ListenThreadMain, this)) {
        WaitForSingleObject(listenReady.get(), kListenReadyWaitMs);
    }
}

void RVCNamedPipeHandler::StopListen()
{
    // Every wait of the listen thread also waits for its stop event.
    listenThread.Stop();
}

void RVCNamedPipeHandler::StartReceive()
{
    receiveThread.Start(ReceiveThreadMain, this);
}

void RVCNamedPipeHandler::StopReceive()
{
    const RVCPipeLinkPtr current = GetLink();
    receiveThread.Stop([&] {
        if (current) {
            CancelIoEx(current->Get(RVC_PIPE_REQUEST_IN), nullptr);
            CancelIoEx(current->Get(RVC_PIPE_REPLY_OUT), nullptr);
        }
    });
}

bool RVCNamedPipeHandler::StartPipeWindow()
{
    if (!pipeWindowThread.Start(PipeWindowThreadMain, this)) {
        return pipeWindow != nullptr;
    }
    // A thread that ends without a window must not keep the start polling.
    while (pipeWindow == nullptr) {
        if (!pipeWindowThread.IsRunning()) {
            pipeWindowThread.Stop();
            return false;
        }
        Sleep(kPipeWindowPollMs);
    }
    return true;
}

void RVCNamedPipeHandler::CancelPipeWindowIo() noexcept
{
    pipeWindowThread.CancelSynchronousCall();
    Firewall([&] {
        const RVCPipeLinkPtr current = GetLink();
        if (current) {
            current->EndRequests();
            CancelIoEx(current->Get(RVC_PIPE_REQUEST_OUT), nullptr);
        }
    });
}

void RVCNamedPipeHandler::StopPipeWindow()
{
    const HWND window = pipeWindow;
    if (window != nullptr) {
        PostMessageW(window, WM_QUIT, 0, 0);
    }
    pipeWindowThread.Stop([&] { CancelPipeWindowIo(); });
}

DWORD WINAPI RVCNamedPipeHandler::ListenThreadMain(LPVOID self) noexcept
{
    Firewall([&] { static_cast<RVCNamedPipeHandler*>(self)->ListenThread(); });
    return 0;
}

DWORD WINAPI RVCNamedPipeHandler::ReceiveThreadMain(LPVOID self) noexcept
{
    auto* const handler = static_cast<RVCNamedPipeHandler*>(self);
    Firewall([&] { handler->processor->RunReceiveThread(*handler); });
    handler->MarkNoReceiveThread();
    return 0;
}

DWORD WINAPI RVCNamedPipeHandler::PipeWindowThreadMain(LPVOID self) noexcept
{
    auto* const handler = static_cast<RVCNamedPipeHandler*>(self);
    Firewall([&] { handler->processor->RunPipeWindowThread(*handler); });
    handler->pipeWindowThread.MarkDone();
    return 0;
}

void RVCNamedPipeHandler::ListenThread()
{
    RVCPipeIo io;
    const std::wstring name = ListenPipeName(L".", processor->GetPipeAppId());
    for (;;) {
        UniqueFile instance = CreateSecuredPipe(name, PIPE_UNLIMITED_INSTANCES);
        if (!instance) {
            // Stays marked as listening until stopped, so nothing retries in a loop.
            SetEvent(listenReady.get());
            return;
        }
        const ClientWait wait = AwaitClient(instance.get());
        if (wait == ClientWait::Stopped) {
            return;
        }
        if (wait == ClientWait::Connected && ServeClient(io, instance)) {
            return;
        }
    }
}

RVCNamedPipeHandler::ClientWait RVCNamedPipeHandler::AwaitClient(HANDLE instance)
{
    const UniqueEvent event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    const BOOL done = ConnectNamedPipe(instance, &ov);
    const DWORD error = done ? ERROR_SUCCESS : GetLastError();
    SetEvent(listenReady.get());
    if (done || error == ERROR_PIPE_CONNECTED) {
        return ClientWait::Connected;
    }
    if (error != ERROR_IO_PENDING || !event) {
        return ClientWait::Failed;
    }
    const HANDLE waits[2] = {event.get(), listenThread.StopEvent()};
    const DWORD result = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (result != WAIT_OBJECT_0) {
        CancelIoEx(instance, &ov);
    }
    DWORD ignored = 0;
    const bool connected = GetOverlappedResult(instance, &ov, &ignored, TRUE) != FALSE;
    if (result == WAIT_OBJECT_0 + 1) {
        return ClientWait::Stopped;
    }
    return result == WAIT_OBJECT_0 && connected ? ClientWait::Connected : ClientWait::Failed;
}

// True when the listen thread is done: the link is up, or a stop came.
bool RVCNamedPipeHandler::ServeClient(RVCPipeIo& io, UniqueFile& instance)
{
    const HANDLE stop = listenThread.StopEvent();
    auto next = std::make_shared<RVCPipeLink>();
    std::wstring peerId;
    // Every handshake write has flushed, within its bound, before the instance closes.
    // A link that is up is never replaced: the client is refused, and this
    // side stops listening until that link has ended.
    const bool accepted = ServerHandshake(
        io, instance.get(), stop, Self(), [&] { return !connected && CreatePipes(*next); },
        peerId);
    instance.reset();
    if (IsSet(stop)) {
        return true;
    }
    if (!accepted || !ConnectAllPipes(*next)) {
        return StopListeningWhileLinked();
    }
    if (IsSet(stop) || StopListeningWhileLinked()) {
        return true;
    }
    SetPeerInstanceId(peerId);
    SetLink(std::move(next));
    connected = true;
    PostMessageW(processor->GetPipeMessageWindow(), ProcessorMsgConnected, 0, 0);
    StartReceive();
    listenThread.MarkDone();
    return true;
}

bool RVCNamedPipeHandler::StopListeningWhileLinked() noexcept
{
    if (!connected) {
        return false;
    }
    listenThread.MarkDone();
    return true;
}

bool RVCNamedPipeHandler::CreatePipes(RVCPipeLink& next)
{
    bool all = true;
    for (RVCPipeRole role : kRVCPipeRoles) {
        next.pipes[role] = CreateSecuredPipe(ConnectionPipeName(role, true, L".", instanceId), 1);
        all = all && next.pipes[role];
    }
    return all;
}

bool RVCNamedPipeHandler::ConnectAllPipes(const RVCPipeLink& next)
{
    const UniqueEvent event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        return false;
    }
    // One bound for the four waits: a client that left after the reply costs 10 s at most.
    const ULONGLONG deadline = GetTickCount64() + kServerWaitMs;
    bool all = true;
    for (RVCPipeRole role : {RVC_PIPE_REQUEST_IN, RVC_PIPE_REQUEST_OUT, RVC_PIPE_REPLY_IN,
                             RVC_PIPE_REPLY_OUT}) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        all = ConnectAndWait(next.Get(role), event.get(), listenThread.StopEvent(), left) && all;
    }
    return all;
}

bool RVCNamedPipeHandler::ClientHandshake(const std::wstring& searchHost, int& status)
{
    host = searchHost;
    status = -1;
    const UniqueFile listen = OpenPipeFile(ListenPipeName(host, processor->GetPipeTargetAppId()));
    if (!listen) {
        return false;
    }
    return Firewall(false, [&] {
        RVCPipeIo io;
        std::wstring listenerId;
        return ::ClientHandshake(io, listen.get(), Self(), status, listenerId) &&
               OpenPipes(host, listenerId);
    });
}

bool RVCNamedPipeHandler::OpenPipes(const std::wstring& searchHost, const std::wstring& listenerId)
{
    auto next = std::make_shared<RVCPipeLink>();
    for (RVCPipeRole role : kRVCPipeRoles) {
        next->pipes[role] = OpenPipeFile(ConnectionPipeName(role, false, searchHost, listenerId));
        if (!next->pipes[role]) {
            return false;
        }
    }
    SetPeerInstanceId(listenerId);
    SetLink(std::move(next));
    connected = true;
    return true;
}

void RVCNamedPipeHandler::ClosePipes() noexcept
{
    Firewall([&] {
        RVCPipeLinkPtr old;
        {
            std::lock_guard<std::mutex> hold(stateLock);
            old.swap(link);
        }
        if (old) {
            old->CancelIo();
        }
    });
}

void RVCNamedPipeHandler::DropLink(const RVCPipeLinkPtr& which) noexcept
{
    {
        std::lock_guard<std::mutex> hold(stateLock);
        if (link == which) {
            link.reset();
        }
    }
    if (which) {
        which->CancelIo();
    }
}

void RVCNamedPipeHandler::PostGoodbye(unsigned serial) noexcept
{
    ResetEvent(goodbyeDone.get());
    const HWND window = pipeWindow;
    if (window == nullptr || !PostMessageW(window, PipeMsgDisconnect, serial, 0)) {
        SetEvent(goodbyeDone.get());
    }
}

bool RVCNamedPipeHandler::WaitForGoodbye(DWORD timeoutMs) const noexcept
{
    return WaitAnsweringSends(goodbyeDone.get(), timeoutMs);
}

void RVCNamedPipeHandler::DisconnectPipes(RVCPipeIo& io, WPARAM serial) noexcept
{
    Firewall([&] {
        const RVCPipeLinkPtr current = GetLink();
        // Only a link whose end this side has decided or learned: a late or
        // forged message must not end the link that is up now.
        if (!current || current->serial != serial || connected) {
            return;
        }
        ClearPeerInstanceId();
        // Whatever waits for a reply of this link lets go of it now, and no
        // request follows the goodbye: the goodbye needs no turn, so a
        // synchronous send that waits for its reply cannot hold it up.
        current->EndRequests();
        const HANDLE stop = pipeWindowThread.StopEvent();
        const RVCParamMap goodbye{{kRVCKeyMessageType, RVCValue(kRVCTypeDisconnect)}};
        current->WriteRequest(io, goodbye, true, stop);
        RVCParamMap reply;
        bool late = false;
        io.ReadMapFrame(current->Get(RVC_PIPE_REPLY_IN), reply, stop, &late,
                        kDisconnectReplyWaitMs);
    });
    SetEvent(goodbyeDone.get());
}
