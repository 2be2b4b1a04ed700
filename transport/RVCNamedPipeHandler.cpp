#include "RVCNamedPipeHandler.h"

#include "Firewall.h"
#include "RVCCommandProcessor.h"
#include "RVCPipeExchange.h"
#include "RVCPipeIO.h"
#include "RVCRequiredParam.h"
#include "RVCSendPump.h"

#include <rpc.h>

namespace {

constexpr DWORD kPipeBufferBytes = 1024;
constexpr DWORD kPipeDefaultTimeoutMs = 1000;
constexpr DWORD kListenReadyWaitMs = 3000;
constexpr DWORD kStopListenWaitMs = 3000;
constexpr DWORD kStopThreadWaitMs = 5000;
constexpr DWORD kPipeWindowPollMs = 10;
constexpr DWORD kDisconnectReplyWaitMs = 3000;
// A client that goes quiet mid-handshake, reading or writing, must not hold the
// listen lock for ever.
constexpr DWORD kServerWaitMs = 10000;
constexpr int kSupportedHelloStatus = 0;
constexpr int kRefusedHelloStatus = 1;

// Other users may read and write pipe data, but neither add instances nor
// change the pipe's security.
constexpr DWORD kPeerPipeAccess =
    (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~static_cast<DWORD>(FILE_CREATE_PIPE_INSTANCE);

std::wstring PipePrefix(const std::wstring& host)
{
    return L"\\\\" + host + L"\\pipe\\";
}

UniqueEvent NewManualEvent()
{
    UniqueEvent event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        throw PipeExcepton{};
    }
    return event;
}

HANDLE CreatePipeInstance(const std::wstring& name, DWORD maxInstances,
                          SECURITY_ATTRIBUTES* security)
{
    return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, 0,
                            maxInstances, kPipeBufferBytes, kPipeBufferBytes,
                            kPipeDefaultTimeoutMs, security);
}

HANDLE OpenPipeFile(const std::wstring& name)
{
    return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

// The overlapped operation must be over before its OVERLAPPED goes away.
void CancelAndAwait(HANDLE pipe, OVERLAPPED& ov) noexcept
{
    DWORD ignored = 0;
    CancelIoEx(pipe, &ov);
    GetOverlappedResult(pipe, &ov, &ignored, TRUE);
}

bool ConnectAndWait(HANDLE pipe, DWORD timeoutMs)
{
    UniqueEvent event = NewManualEvent();
    OVERLAPPED ov{};
    ov.hEvent = event.get();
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
    if (WaitForSingleObject(event.get(), timeoutMs) != WAIT_OBJECT_0) {
        CancelAndAwait(pipe, ov);
        return false;
    }
    DWORD ignored = 0;
    return GetOverlappedResult(pipe, &ov, &ignored, FALSE) != FALSE;
}

bool IsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool SameVersion(int a, int b)
{
    return a / 100 == b / 100 && a % 100 == b % 100;
}

} // namespace

std::wstring NewInstanceId()
{
    UUID uuid{};
    RPC_WSTR text = nullptr;
    if (UuidCreate(&uuid) != RPC_S_OK || UuidToStringW(&uuid, &text) != RPC_S_OK) {
        return std::wstring();
    }
    std::wstring id(reinterpret_cast<const wchar_t*>(text));
    RpcStringFreeW(&text);
    return id;
}

bool IsInstanceId(const std::wstring& id)
{
    if (id.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < id.size(); ++i) {
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? id[i] != L'-' : !IsHexDigit(id[i])) {
            return false;
        }
    }
    return true;
}

std::wstring ListenPipeName(const std::wstring& host, const std::wstring& appId)
{
    return PipePrefix(host) + kRVCPipeListenPrefix + appId;
}

std::wstring ConnectionPipeName(RVCPipeRole role, bool listeningSide, const std::wstring& host,
                                const std::wstring& listenerInstanceId)
{
    // Each name is the listening side's: its requests go out on SEND_MSG and
    // its replies on WRITE_DATA.
    static const wchar_t* const listener[4] = {kRVCPipeSendMsg, kRVCPipeReceiveMsg,
                                               kRVCPipeWriteData, kRVCPipeReadData};
    static const wchar_t* const connector[4] = {kRVCPipeReceiveMsg, kRVCPipeSendMsg,
                                                kRVCPipeReadData, kRVCPipeWriteData};
    const wchar_t* stem = listeningSide ? listener[role] : connector[role];
    return PipePrefix(listeningSide ? L"." : host) + stem + listenerInstanceId;
}

RVCNamedPipeHandler::RVCNamedPipeHandler(IRVCNamedPipeOwner* owner, bool useOwnDacl,
                                         SECURITY_ATTRIBUTES* securityAttributes)
    : processor(owner),
      nullDacl(useOwnDacl),
      callerSecurity(securityAttributes),
      instanceId(NewInstanceId()),
      listenReady(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      stopListen(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      stopReceive(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    if (nullDacl) {
        ownSecurityBuilt = BuildOwnSecurity();
    }
}

RVCNamedPipeHandler::~RVCNamedPipeHandler()
{
    // The owner normally stops the threads first; none may outlive the handler it uses.
    Firewall([&] {
        StopListen();
        StopReceive();
        StopPipeWindow();
    });
    ClosePipes();
}

bool RVCNamedPipeHandler::BuildOwnSecurity()
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
        return false;
    }
    const UniqueHandle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
        return false;
    }
    const PSID creator = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    BYTE others[SECURITY_MAX_SID_SIZE] = {};
    DWORD othersSize = sizeof others;
    if (!CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, others, &othersSize)) {
        return false;
    }
    const DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                          GetLengthSid(creator) + GetLengthSid(others);
    ownAcl.assign(aclSize, 0);
    auto* const acl = reinterpret_cast<ACL*>(ownAcl.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, creator) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, kPeerPipeAccess, others) ||
        !InitializeSecurityDescriptor(&ownDescriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&ownDescriptor, TRUE, acl, FALSE)) {
        return false;
    }
    ownSecurity.nLength = sizeof ownSecurity;
    ownSecurity.lpSecurityDescriptor = &ownDescriptor;
    ownSecurity.bInheritHandle = FALSE;
    return true;
}

SECURITY_ATTRIBUTES* RVCNamedPipeHandler::GetPipeSecurity() noexcept
{
    return nullDacl ? &ownSecurity : callerSecurity;
}

HANDLE RVCNamedPipeHandler::CreateSecuredPipe(const std::wstring& name, DWORD maxInstances)
{
    // Without the descriptor asked for, no pipe: never fall back to weaker security.
    if (nullDacl && !ownSecurityBuilt) {
        return INVALID_HANDLE_VALUE;
    }
    return CreatePipeInstance(name, maxInstances, GetPipeSecurity());
}

std::wstring RVCNamedPipeHandler::GetPeerInstanceId() const
{
    std::lock_guard<std::mutex> lock(peerLock);
    return peerInstanceId;
}

void RVCNamedPipeHandler::SetPeerInstanceId(const std::wstring& id)
{
    std::lock_guard<std::mutex> lock(peerLock);
    peerInstanceId = id;
}

void RVCNamedPipeHandler::ClearPeerInstanceId()
{
    SetPeerInstanceId(std::wstring());
}

bool RVCNamedPipeHandler::IsCurrentThread(const UniqueHandle& thread) const
{
    std::lock_guard<std::mutex> lock(threadsLock);
    return thread && GetThreadId(thread.get()) == GetCurrentThreadId();
}

void RVCNamedPipeHandler::ReleaseOwnThread(UniqueHandle& thread)
{
    std::lock_guard<std::mutex> lock(threadsLock);
    if (thread && GetThreadId(thread.get()) == GetCurrentThreadId()) {
        thread.reset();
    }
}

void RVCNamedPipeHandler::MarkNoReceiveThread() noexcept
{
    Firewall([&] { ReleaseOwnThread(receiveThread); });
}

bool RVCNamedPipeHandler::StartThread(UniqueHandle& field, LPTHREAD_START_ROUTINE body)
{
    std::lock_guard<std::mutex> lock(threadsLock);
    if (field) {
        return false;
    }
    field.reset(CreateThread(nullptr, 0, body, this, 0, nullptr));
    return static_cast<bool>(field);
}

// Waits for the thread to end, then forgets it. The wait holds its own copy of
// the handle: a thread that ends a link itself may close the field's meanwhile.
void RVCNamedPipeHandler::StopThread(UniqueHandle& field, HANDLE stopEvent, DWORD waitMs)
{
    UniqueHandle thread;
    DWORD id = 0;
    {
        std::lock_guard<std::mutex> lock(threadsLock);
        if (!field) {
            return;
        }
        id = GetThreadId(field.get());
        DuplicateHandle(GetCurrentProcess(), field.get(), GetCurrentProcess(), thread.put(),
                        SYNCHRONIZE, FALSE, 0);
    }
    if (stopEvent != nullptr) {
        SetEvent(stopEvent);
    }
    WaitForSingleObject(thread.get(), waitMs);
    std::lock_guard<std::mutex> lock(threadsLock);
    if (field && GetThreadId(field.get()) == id) {
        field.reset();
    }
}

void RVCNamedPipeHandler::StartListen()
{
    if (StartThread(listenThread, ListenThreadMain)) {
        WaitForSingleObject(listenReady.get(), kListenReadyWaitMs);
    }
}

void RVCNamedPipeHandler::StopListen()
{
    // Under the lock, a handshake under way is finished first.
    const std::lock_guard<CriticalSection> lock(listenLock);
    StopThread(listenThread, stopListen.get(), kStopListenWaitMs);
}

void RVCNamedPipeHandler::StartReceive()
{
    // The thread of the link before may still be finishing; a stop meant for
    // it must not end the new one.
    StopThread(receiveThread, nullptr, kStopThreadWaitMs);
    ResetEvent(stopReceive.get());
    StartThread(receiveThread, ReceiveThreadMain);
}

void RVCNamedPipeHandler::StopReceive()
{
    // The receive thread may be handing a request to the caller's own window
    // under the lock: answer such sends while waiting for it.
    while (!receiveLock.try_lock()) {
        WaitAnsweringSends(nullptr, kPipeWindowPollMs);
    }
    const std::lock_guard<CriticalSection> lock(receiveLock, std::adopt_lock);
    StopThread(receiveThread, stopReceive.get(), kStopThreadWaitMs);
}

bool RVCNamedPipeHandler::StartPipeWindow()
{
    if (!StartThread(pipeWindowThread, PipeWindowThreadMain)) {
        return pipeWindow != nullptr;
    }
    HANDLE thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(threadsLock);
        thread = pipeWindowThread.get();
    }
    // A thread that ends without a window must not keep the start polling.
    while (pipeWindow == nullptr) {
        if (WaitForSingleObject(thread, kPipeWindowPollMs) == WAIT_OBJECT_0) {
            std::lock_guard<std::mutex> lock(threadsLock);
            pipeWindowThread.reset();
            return false;
        }
    }
    return true;
}

void RVCNamedPipeHandler::StopPipeWindow()
{
    const HWND window = pipeWindow;
    if (window != nullptr) {
        PostMessageW(window, WM_QUIT, 0, 0);
    }
    StopThread(pipeWindowThread, nullptr, kStopThreadWaitMs);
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
    return 0;
}

DWORD WINAPI RVCNamedPipeHandler::PipeWindowThreadMain(LPVOID self) noexcept
{
    auto* const handler = static_cast<RVCNamedPipeHandler*>(self);
    Firewall([&] { handler->processor->RunPipeWindowThread(*handler); });
    return 0;
}

void RVCNamedPipeHandler::ListenThread()
{
    ResetEvent(stopListen.get());
    const std::wstring name = ListenPipeName(L".", processor->GetPipeAppId());
    for (;;) {
        UniqueFile instance(CreateSecuredPipe(name, PIPE_UNLIMITED_INSTANCES));
        if (!instance) {
            // Stays marked as listening until stopped, so nothing retries in a loop.
            SetEvent(listenReady.get());
            return;
        }
        const ClientWait wait = AwaitClient(instance.get());
        if (wait == ClientWait::Stopped) {
            return;
        }
        if (wait == ClientWait::Connected && ServeClient(instance)) {
            return;
        }
    }
}

RVCNamedPipeHandler::ClientWait RVCNamedPipeHandler::AwaitClient(HANDLE instance)
{
    UniqueEvent event = NewManualEvent();
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    const BOOL done = ConnectNamedPipe(instance, &ov);
    const DWORD error = done ? ERROR_SUCCESS : GetLastError();
    SetEvent(listenReady.get());
    // A client that opened before we waited is connected, and the event stays unset.
    if (done || error == ERROR_PIPE_CONNECTED) {
        return ClientWait::Connected;
    }
    if (error != ERROR_IO_PENDING) {
        return ClientWait::Failed;
    }
    const HANDLE waits[2] = {event.get(), stopListen.get()};
    const DWORD result = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (result == WAIT_OBJECT_0) {
        return ClientWait::Connected;
    }
    CancelAndAwait(instance, ov);
    return result == WAIT_OBJECT_0 + 1 ? ClientWait::Stopped : ClientWait::Failed;
}

// True when the listen thread is done: the link is up, or a stop took over.
bool RVCNamedPipeHandler::ServeClient(UniqueFile& instance)
{
    const std::lock_guard<CriticalSection> lock(listenLock);
    // A StopListen that gave up on us while we waited for the lock has the last word.
    if (!IsCurrentThread(listenThread)) {
        return true;
    }
    // Every handshake write has flushed, within its bound, before the instance closes.
    const bool accepted = ServerHandshake(instance.get());
    instance.reset();
    if (!accepted) {
        return false;
    }
    if (!ConnectAllPipes()) {
        ClosePipes();
        return false;
    }
    processor->OnLinkReady();
    connected = true;
    PostMessageW(processor->GetPipeMessageWindow(), ProcessorMsgConnected, 0, 0);
    StartReceive();
    ReleaseOwnThread(listenThread);
    return true;
}

bool RVCNamedPipeHandler::ConnectAllPipes()
{
    // One bound for the four waits: a client that left after the reply costs 10 s at most.
    const ULONGLONG deadline = GetTickCount64() + kServerWaitMs;
    bool all = true;
    for (RVCPipeRole role : {RVC_PIPE_REQUEST_IN, RVC_PIPE_REQUEST_OUT, RVC_PIPE_REPLY_IN,
                             RVC_PIPE_REPLY_OUT}) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        all = ConnectAndWait(pipes[role].get(), left) && all;
    }
    return all;
}

bool RVCNamedPipeHandler::ServerHandshake(HANDLE instance)
{
    return Firewall(false, [&] {
        if (!ReadHello(instance, kServerWaitMs)) {
            WriteStatus(instance, kRefusedHelloStatus, kServerWaitMs);
            return false;
        }
        WriteStatus(instance, kSupportedHelloStatus, kServerWaitMs);
        RVCParamMap request;
        bool interrupted = false;
        ReadMapFrame(instance, request, nullptr, &interrupted, kServerWaitMs);
        if (interrupted) {
            return false;
        }
        RVCParamMap reply = AnswerHandshake(request);
        const bool accepted = reply.count(kRVCKeySenderInstanceId) != 0;
        WriteMapFrame(instance, reply, false, kServerWaitMs);
        return accepted;
    });
}

// The reply to a handshake request; it names this side's instance only when accepted.
RVCParamMap RVCNamedPipeHandler::AnswerHandshake(const RVCParamMap& request)
{
    if (RequiredString(request, kRVCKeySenderAppId) != processor->GetPipeTargetAppId() ||
        RequiredString(request, kRVCKeyTargetAppId) != processor->GetPipeAppId()) {
        return RVCParamMap();
    }
    const std::wstring peerId = RequiredString(request, kRVCKeySenderInstanceId);
    const int version = RequiredInt32(request, kRVCKeyMethodVersion);
    if (!SameVersion(version, processor->GetMethodVersion())) {
        return RVCParamMap{
            {kRVCKeyConnectionStatus, RVCValue(int32_t{RVC_STATUS_VERSION_DIFFERS})}};
    }
    if (!CreatePipes()) {
        ClosePipes();
        return RVCParamMap();
    }
    SetPeerInstanceId(peerId);
    return RVCParamMap{{kRVCKeyConnectionStatus, RVCValue(int32_t{RVC_STATUS_ACCEPTED})},
                       {kRVCKeySenderInstanceId, RVCValue(instanceId)}};
}

bool RVCNamedPipeHandler::CreatePipes()
{
    bool all = true;
    for (RVCPipeRole role : {RVC_PIPE_REQUEST_OUT, RVC_PIPE_REQUEST_IN, RVC_PIPE_REPLY_OUT,
                             RVC_PIPE_REPLY_IN}) {
        pipes[role].reset(
            CreateSecuredPipe(ConnectionPipeName(role, true, L".", instanceId), 1));
        all = all && pipes[role];
    }
    return all;
}

bool RVCNamedPipeHandler::ClientHandshake(const std::wstring& searchHost, int& status)
{
    host = searchHost;
    status = -1;
    UniqueFile listen(OpenPipeFile(ListenPipeName(host, processor->GetPipeTargetAppId())));
    if (!listen) {
        return false;
    }
    return Firewall(false, [&] {
        WriteHello(listen.get());
        const int helloStatus = ReadStatus(listen.get());
        if (helloStatus < 0 || helloStatus == kRefusedHelloStatus) {
            status = kRefusedHelloStatus;
            return false;
        }
        const RVCParamMap request{
            {kRVCKeySenderAppId, RVCValue(processor->GetPipeAppId())},
            {kRVCKeyTargetAppId, RVCValue(processor->GetPipeTargetAppId())},
            {kRVCKeySenderInstanceId, RVCValue(instanceId)},
            {kRVCKeyMethodVersion, RVCValue(int32_t{processor->GetMethodVersion()})}};
        WriteMapFrame(listen.get(), request, false);
        RVCParamMap reply;
        ReadMapFrame(listen.get(), reply, nullptr, nullptr, INFINITE);
        if (reply.count(kRVCKeyConnectionStatus) != 0) {
            status = reply.at(kRVCKeyConnectionStatus).GetInt32();
        }
        const auto id = reply.find(kRVCKeySenderInstanceId);
        // The id becomes part of four pipe names: only the form we make ourselves.
        if (id == reply.end() || id->second.Kind() != RVCValueKind::String ||
            !IsInstanceId(id->second.GetString())) {
            return false;
        }
        SetPeerInstanceId(id->second.GetString());
        if (!OpenPipes(host)) {
            ClosePipes();
            return false;
        }
        return true;
    });
}

bool RVCNamedPipeHandler::OpenPipes(const std::wstring& searchHost)
{
    const std::wstring peerId = GetPeerInstanceId();
    bool all = true;
    for (RVCPipeRole role : {RVC_PIPE_REQUEST_OUT, RVC_PIPE_REQUEST_IN, RVC_PIPE_REPLY_OUT,
                             RVC_PIPE_REPLY_IN}) {
        pipes[role].reset(OpenPipeFile(ConnectionPipeName(role, false, searchHost, peerId)));
        all = all && pipes[role];
    }
    if (all) {
        processor->OnLinkReady();
    }
    connected = all;
    return all;
}

void RVCNamedPipeHandler::ClosePipes() noexcept
{
    for (UniqueFile& pipe : pipes) {
        pipe.reset();
    }
}

void RVCNamedPipeHandler::DisconnectPipes() noexcept
{
    // Cleared first: requests handed over from now on are dropped.
    connected = false;
    Firewall([&] {
        const RVCParamMap goodbye{{kRVCKeyMessageType, RVCValue(kRVCTypeDisconnect)}};
        WriteMapFrame(pipes[RVC_PIPE_REQUEST_OUT].get(), goodbye, true);
        RVCParamMap reply;
        ReadMapFrame(pipes[RVC_PIPE_REPLY_IN].get(), reply, nullptr, nullptr,
                     kDisconnectReplyWaitMs);
    });
    Firewall([&] { ClearPeerInstanceId(); });
}
