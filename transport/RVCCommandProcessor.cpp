#include "RVCCommandProcessor.h"

#include "Firewall.h"
#include "Handles.h"
#include "IRVCCommandHandler.h"
#include "RVCMapping.h"
#include "RVCMessages.h"

namespace {

constexpr UINT kSendFlags = SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG;
constexpr UINT kBroadcastTimeoutMs = 1000;
constexpr UINT kCommandTimeoutMs = 2147483647;
// A large Blob's block is kept for the next one until the processor has been
// idle this long.
constexpr UINT kBlobCacheIdleMs = 1000;
constexpr UINT_PTR kBlobCacheTimerId = 1;
constexpr size_t kLargePayload = size_t{1} << 20;

void CALLBACK ReleaseBlobCacheOnTimer(HWND window, UINT, UINT_PTR id, DWORD) noexcept
{
    Firewall([&] {
        KillTimer(window, id);
        rvc::ReleaseBlobCache();
    });
}

WPARAM AsWParam(HWND window) { return reinterpret_cast<WPARAM>(window); }
LPARAM AsLParam(HANDLE handle) { return reinterpret_cast<LPARAM>(handle); }

// Restores the command that was executing before, also when a nested
// command from the peer ran inside this one.
class CurrentCommandScope {
public:
    CurrentCommandScope(std::wstring& current, const std::wstring& name)
        : current_(current), previous_(current)
    {
        current_ = name;
    }
    ~CurrentCommandScope() { current_.swap(previous_); }
    CurrentCommandScope(const CurrentCommandScope&) = delete;
    CurrentCommandScope& operator=(const CurrentCommandScope&) = delete;

private:
    std::wstring& current_;
    std::wstring previous_;
};

} // namespace

RVCCommandProcessor::RVCCommandProcessor()
    : messageWindow(std::make_unique<RVCWnd>()), nextLatestWinsId(kRVCLcfsMessageFirst)
{
}

RVCCommandProcessor::~RVCCommandProcessor()
{
    MarkClosing();
    // The goodbye is the peer's news only: no owner is told.
    Firewall([this] {
        if (RVCCommandProcessor::IsConnected())
            SendDisconnectMessage();
        SetPeerWindow(nullptr);
    });
    messageWindow.reset();
    outstandingCompletions.clear();
    rvc::ReleaseBlobCache();
}

void RVCCommandProcessor::MarkClosing() noexcept
{
    if (messageWindow->GetCallback() == &closingAnswers)
        return;
    closingAnswers.Arm(peerWindow);
    messageWindow->HandOver(&closingAnswers);
}

void RVCCommandProcessor::ClosingAnswers::Arm(HWND peerWindow) noexcept
{
    peer = peerWindow;
    peerProcess.reset(peer ? OpenWindowProcess(peer) : nullptr);
}

HANDLE RVCCommandProcessor::ClosingAnswers::OnCommand(HWND sender, HANDLE request)
{
    Release(sender, request);
    return nullptr;
}

bool RVCCommandProcessor::ClosingAnswers::OnCommandAsync(HWND sender, HANDLE request)
{
    Release(sender, request);
    return false;
}

bool RVCCommandProcessor::ClosingAnswers::OnCommandAsyncLcfs(HWND sender, HANDLE request)
{
    Release(sender, request);
    return false;
}

void RVCCommandProcessor::ClosingAnswers::OnNotifyAsyncResult(HWND sender, HANDLE results)
{
    Release(sender, results);
}

void RVCCommandProcessor::ClosingAnswers::OnLcfsMessage(UINT, WPARAM wParam, LPARAM lParam)
{
    Release(reinterpret_cast<HWND>(wParam), reinterpret_cast<HANDLE>(lParam));
}

void RVCCommandProcessor::ClosingAnswers::Release(HWND sender, HANDLE mapping) noexcept
{
    // Only the peer's own handles: nobody else's are ours to close.
    if (sender == peer && peerProcess)
        CloseMappingInProcess(peerProcess.get(), mapping);
}

bool RVCCommandProcessor::Init(const wchar_t* ownId, const wchar_t* peerId)
{
    if (messageWindow->GetHwnd() || !messageWindow->Create(this))
        return false;
    appId = ownId ? ownId : L"";
    targetAppId = peerId ? peerId : L"";
    return true;
}

void RVCCommandProcessor::SetCommandHandler(IRVCCommandHandler* handler)
{
    commandHandler = handler;
}

bool RVCCommandProcessor::FindTargetApp(DWORD processId, const wchar_t*)
{
    if (IsConnected())
        return true;
    if (!GetWindow())
        return false;
    RVCParamMap request;
    request[kRVCKeyMethodVersion] = RVCValue(static_cast<int32_t>(GetMethodVersion()));
    request[kRVCKeySenderAppId] = RVCValue(appId);
    request[kRVCKeyTargetAppId] = RVCValue(targetAppId);
    UniqueHandle mapping(WriteDiscoveryMapping(request));
    processIdFilter = processId;
    // Replies arrive nested inside this call.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(HWND_BROADCAST, RVCMessageId(RVCMessage::FindTargetApp),
                        AsWParam(GetWindow()), AsLParam(mapping.get()), SMTO_ABORTIFHUNG,
                        kBroadcastTimeoutMs, &ignored);
    processIdFilter = 0;
    return IsConnected();
}

bool RVCCommandProcessor::Connect(HWND window)
{
    if (IsConnected())
        return true;
    const LRESULT accepted = SendMessageWithTimeout(window, RVCMessageId(RVCMessage::Connect),
                                                    AsWParam(GetWindow()), 0, false);
    SetPeerWindow(accepted != 0 ? window : nullptr);
    return IsConnected();
}

bool RVCCommandProcessor::Disconnect()
{
    if (!IsConnected()) {
        SetPeerWindow(nullptr);
        return true;
    }
    const HWND peer = peerWindow;
    SendDisconnectMessage();
    // The peer's own goodbye may cross ours inside the send, and has notified already.
    if (peerWindow != peer)
        return true;
    SetPeerWindow(nullptr);
    OnDisconnected();
    return true;
}

bool RVCCommandProcessor::IsConnected()
{
    return peerWindow && IsWindow(peerWindow);
}

int RVCCommandProcessor::GetConnectionStatus()
{
    return connectionStatus;
}

int RVCCommandProcessor::SendCommandSync(const RVCParamMap& params, RVCParamMap& results,
                                         int* handlerReturnCode)
{
    if (!IsConnected())
        return RVC_PROCESSOR_FAILED;
    if (CommandName(params) == currentCommand)
        return RVC_PROCESSOR_REFUSED;
    // The result is read out of the window that produced it, even if a nested
    // message ends the link meanwhile.
    const HWND peer = peerWindow;
    // The receiver takes the request with close-source, so it is not ours to close.
    const bool nested = syncRequestInFlight;
    const HANDLE request = nested ? MapToMapping(params) : WriteSyncMap(params, syncRequests);
    DWORD_PTR reply = 0;
    syncRequestInFlight = true;
    const bool answered =
        SendMessageTimeoutW(peer, RVCMessageId(RVCMessage::Command), AsWParam(GetWindow()),
                            AsLParam(request), kSendFlags, kCommandTimeoutMs, &reply) &&
        reply != 0;
    syncRequestInFlight = nested;
    if (!answered) {
        // The peer may still read it later: what it reads must stay as it is.
        if (!nested)
            syncRequests.Drop();
        return RVC_PROCESSOR_FAILED;
    }
    try {
        results = ReadMapFrom(peer, reinterpret_cast<HANDLE>(reply), true);
    } catch (const rvc::RVCException&) {
        results.clear();
    }
    const auto code = results.find(kRVCKeyHandlerReturnCode);
    if (code == results.end() || code->second.Kind() != RVCValueKind::Int32)
        return RVC_PROCESSOR_FAILED;
    if (handlerReturnCode)
        *handlerReturnCode = code->second.GetInt32();
    return RVC_PROCESSOR_OK;
}

int RVCCommandProcessor::SendCommandAsync(const RVCParamMap& params, RVCAsyncCallback callback,
                                          void* userData, bool latestWins)
{
    if (!IsConnected())
        return RVC_PROCESSOR_FAILED;
    if (CommandName(params) == currentCommand)
        return RVC_PROCESSOR_REFUSED;
    const int posted = PostCommandAsync(params, callback, userData, latestWins);
    if (posted == RVC_PROCESSOR_OK && callback)
        RememberCompletion(callback, userData);
    return posted;
}

bool RVCCommandProcessor::CanAcceptConnection()
{
    return true;
}

bool RVCCommandProcessor::AnswersFindTargetApp()
{
    return true;
}

void RVCCommandProcessor::OnConnected() {}

void RVCCommandProcessor::OnDisconnected() {}

void RVCCommandProcessor::NotifyAsyncResult(HANDLE resultMapping)
{
    if (!PostToPeer(RVCMessageId(RVCMessage::NotifyAsyncResult), resultMapping) && resultMapping)
        CloseHandle(resultMapping); // the peer never saw it
}

int RVCCommandProcessor::PostCommandAsync(const RVCParamMap& params, RVCAsyncCallback callback,
                                          void* userData, bool latestWins)
{
    RVCParamMap request = params;
    request[kRVCKeyCallbackFuncPtr] =
        RVCValue(static_cast<int64_t>(reinterpret_cast<intptr_t>(callback)));
    request[kRVCKeyUserDataPtr] = RVCValue(static_cast<int64_t>(reinterpret_cast<intptr_t>(userData)));
    const HANDLE mapping = MapToMapping(request);
    const UINT message = RVCMessageId(latestWins ? RVCMessage::CommandAsyncLcfs
                                                 : RVCMessage::CommandAsync);
    if (!PostToPeer(message, mapping)) {
        if (mapping)
            CloseHandle(mapping); // the peer never saw it
        return RVC_PROCESSOR_FAILED;
    }
    return RVC_PROCESSOR_OK;
}

bool RVCCommandProcessor::SendDisconnectMessage()
{
    return SendMessageWithTimeout(peerWindow, RVCMessageId(RVCMessage::Disconnect),
                                  AsWParam(GetWindow()), 0, false) != 0;
}

HANDLE RVCCommandProcessor::MapToMapping(const RVCParamMap& map)
{
    ReleaseBlobCacheWhenIdle(map);
    return WriteMapToMapping(map);
}

RVCParamMap RVCCommandProcessor::ReadPeerMapping(HANDLE mapping)
{
    return ReadMapFrom(peerWindow, mapping, true);
}

void RVCCommandProcessor::RememberCompletion(RVCAsyncCallback callback, void* userData)
{
    outstandingCompletions.emplace(reinterpret_cast<uintptr_t>(callback),
                                   reinterpret_cast<uintptr_t>(userData));
}

bool RVCCommandProcessor::TakeCompletion(RVCAsyncCallback callback, void* userData)
{
    const auto it = outstandingCompletions.find(
        Completion(reinterpret_cast<uintptr_t>(callback), reinterpret_cast<uintptr_t>(userData)));
    if (it == outstandingCompletions.end())
        return false;
    outstandingCompletions.erase(it);
    return true;
}

HWND RVCCommandProcessor::GetWindow() const noexcept
{
    return messageWindow ? messageWindow->GetHwnd() : nullptr;
}

void RVCCommandProcessor::SetPeerWindow(HWND window) noexcept
{
    // A result that arrives after its link ended must find no completion.
    if (window != peerWindow) {
        outstandingCompletions.clear();
        peerWindow = window;
        peerProcess.reset();
        peerProcessWindow = nullptr;
        syncRequests.Drop();
        syncResults.Drop();
        PeerProcess();
    }
}

UINT RVCCommandProcessor::LatestWinsMessageId(const std::wstring& name)
{
    const auto it = latestWinsIds.find(name);
    if (it != latestWinsIds.end())
        return it->second;
    if (nextLatestWinsId > kRVCLcfsMessageLast)
        return 0;
    latestWinsIds.emplace(name, nextLatestWinsId);
    return nextLatestWinsId++;
}

bool RVCCommandProcessor::PostToPeer(UINT message, HANDLE mapping) noexcept
{
    // A null window would post to this thread's own queue, where nobody reads it.
    return peerWindow &&
           PostMessageW(peerWindow, message, AsWParam(GetWindow()), AsLParam(mapping));
}

bool RVCCommandProcessor::IsFromPeer(HWND sender)
{
    return IsConnected() && sender == peerWindow;
}

void RVCCommandProcessor::ReleaseRequest(HWND sender, HANDLE request) noexcept
{
    // Only the peer's own handles: a window named by anyone else is not ours
    // to close handles in.
    if (!IsFromPeer(sender))
        return;
    CloseMappingInProcess(PeerProcess(), request);
}

RVCParamMap RVCCommandProcessor::ReadMapFrom(HWND owner, HANDLE mapping, bool closeSource)
{
    if (!owner || owner != peerWindow)
        return ReadMapFromMapping(owner, mapping, closeSource);
    RVCParamMap map = ReadMapFromProcess(PeerProcess(), mapping, closeSource);
    ReleaseBlobCacheWhenIdle(map);
    return map;
}

void RVCCommandProcessor::ReleaseBlobCacheWhenIdle(const RVCParamMap& map) noexcept
{
    // Each large map moves the release on, so a run of them keeps the block.
    if (ParamMapSize(map) >= kLargePayload)
        SetTimer(GetWindow(), kBlobCacheTimerId, kBlobCacheIdleMs, ReleaseBlobCacheOnTimer);
}

HANDLE RVCCommandProcessor::PeerProcess() noexcept
{
    if (peerProcessWindow != peerWindow || !peerProcess) {
        peerProcess.reset(peerWindow ? OpenWindowProcess(peerWindow) : nullptr);
        peerProcessWindow = peerProcess ? peerWindow : nullptr;
    }
    return peerProcess.get();
}

bool RVCCommandProcessor::OnFindTargetApp(HWND sender, HANDLE payload)
{
    if (IsConnected() || !AnswersFindTargetApp())
        return false;
    const UINT reply = RVCMessageId(RVCMessage::FindTargetAppReply);
    RVCParamMap request;
    if (!ReadDiscoveryMapping(sender, payload, request)) {
        SendMessageWithTimeout(sender, reply, AsWParam(GetWindow()),
                               RVC_STATUS_UNREADABLE_REQUEST, false);
        return false;
    }
    const RVCValue none;
    if (GetParam(request, kRVCKeySenderAppId, none).GetString() != targetAppId ||
        GetParam(request, kRVCKeyTargetAppId, none).GetString() != appId)
        return false;
    if (!CanAcceptConnection())
        return false;
    const int version = GetParam(request, kRVCKeyMethodVersion, none).GetInt32();
    const int own = GetMethodVersion();
    if (version / 100 != own / 100 || version % 100 != own % 100) {
        SendMessageWithTimeout(sender, reply, AsWParam(GetWindow()), RVC_STATUS_VERSION_DIFFERS,
                               false);
        return false;
    }
    if (SendMessageWithTimeout(sender, reply, AsWParam(GetWindow()), RVC_STATUS_ACCEPTED,
                               false) == 0)
        return false;
    SetPeerWindow(sender);
    OnConnected();
    return true;
}

bool RVCCommandProcessor::OnFindTargetAppReply(HWND sender, int status)
{
    if (IsConnected())
        return false;
    if (processIdFilter != 0) {
        DWORD senderProcessId = 0;
        GetWindowThreadProcessId(sender, &senderProcessId);
        if (senderProcessId != processIdFilter)
            return false;
    }
    if (status == RVC_STATUS_ACCEPTED) {
        connectionStatus = RVC_STATUS_ACCEPTED;
        SetPeerWindow(sender);
        OnConnected();
        return true;
    }
    // An unknown status is a refusal that cannot outweigh a version mismatch.
    if (status == RVC_STATUS_VERSION_DIFFERS)
        connectionStatus = RVC_STATUS_VERSION_DIFFERS;
    else if (connectionStatus != RVC_STATUS_VERSION_DIFFERS)
        connectionStatus = RVC_STATUS_UNREADABLE_REQUEST;
    return false;
}

bool RVCCommandProcessor::OnConnect(HWND sender)
{
    if (IsConnected() || !IsWindow(sender) || !CanAcceptConnection())
        return false;
    SetPeerWindow(sender);
    OnConnected();
    return true;
}

bool RVCCommandProcessor::OnDisconnect(HWND sender)
{
    if (!IsConnected())
        return true;
    if (sender != peerWindow)
        return false;
    SetPeerWindow(nullptr);
    OnDisconnected();
    return true;
}

HANDLE RVCCommandProcessor::OnCommand(HWND sender, HANDLE request)
{
    RVCParamMap results;
    if (!IsFromPeer(sender) || !RunRequest(sender, request, results))
        return nullptr;
    return WriteSyncMap(results, syncResults);
}

bool RVCCommandProcessor::RunRequest(HWND sender, HANDLE request, RVCParamMap& results)
{
    const RVCParamMap params = ReadMapFrom(peerWindow, request, true);
    if (params.empty())
        return false;
    ExecuteCommand(params, results);
    // The handler ended the link, or its host deleted this end (which ends it
    // first): a result would outlive the link its sender reads it from.
    return peerWindow == sender;
}

HANDLE RVCCommandProcessor::WriteSyncMap(const RVCParamMap& map, RVCKeptMapping& kept)
{
    ReleaseBlobCacheWhenIdle(map);
    return kept.Write(map);
}

void RVCCommandProcessor::ExecuteCommand(const RVCParamMap& params, RVCParamMap& results)
{
    CurrentCommandScope executing(currentCommand, CommandName(params));
    if (!commandHandler)
        throw rvc::RVCException(rvc::RVCException::NoHandler);
    const int rc = commandHandler->HandleCommand(params, results);
    results[kRVCKeyHandlerReturnCode] = RVCValue(static_cast<int32_t>(rc));
    const auto callback = params.find(kRVCKeyCallbackFuncPtr);
    if (callback != params.end()) {
        results[kRVCKeyCallbackFuncPtr] = callback->second;
        results[kRVCKeyUserDataPtr] = GetParam(params, kRVCKeyUserDataPtr, RVCValue());
    }
}

bool RVCCommandProcessor::OnCommandAsync(HWND sender, HANDLE request)
{
    if (!IsFromPeer(sender))
        return true;
    RVCParamMap results;
    if (!RunRequest(sender, request, results))
        return false;
    // Read whenever the sender's loop gets to it, so never a kept section.
    const HANDLE result = MapToMapping(results);
    if (!result)
        return false;
    NotifyAsyncResult(result);
    return true;
}

bool RVCCommandProcessor::OnCommandAsyncLcfs(HWND sender, HANDLE request)
{
    if (!IsFromPeer(sender))
        return false;
    // Read without close-source: the request stays with the sender until it
    // is executed or dropped.
    UINT id = 0;
    try {
        // An unreadable request is dropped like any other: released in the sender.
        const RVCParamMap params = ReadMapFrom(sender, request, false);
        if (!params.empty())
            id = LatestWinsMessageId(CommandName(params));
    } catch (...) {
        ReleaseRequest(sender, request);
        throw;
    }
    // No id left: executing it out of the latest-wins order would be wrong.
    if (id == 0 || !PostMessageW(GetWindow(), id, AsWParam(sender), AsLParam(request))) {
        ReleaseRequest(sender, request);
        return false;
    }
    return true;
}

void RVCCommandProcessor::OnNotifyAsyncResult(HWND sender, HANDLE resultMapping)
{
    if (!IsFromPeer(sender))
        return;
    const RVCParamMap results = ReadMapFrom(peerWindow, resultMapping, true);
    const auto callbackValue = results.find(kRVCKeyCallbackFuncPtr);
    if (callbackValue == results.end())
        return;
    const int64_t callbackBits = callbackValue->second.GetInt64();
    if (callbackBits == 0)
        return;
    const int64_t userBits = GetParam(results, kRVCKeyUserDataPtr, RVCValue()).GetInt64();
    const auto callback = reinterpret_cast<RVCAsyncCallback>(static_cast<intptr_t>(callbackBits));
    void* const userData = reinterpret_cast<void*>(static_cast<intptr_t>(userBits));
    // Only a completion that this processor sent and that is still waiting.
    if (!TakeCompletion(callback, userData))
        return;
    callback(&results, userData);
}

LRESULT RVCCommandProcessor::OnUserMessage(UINT, WPARAM, LPARAM)
{
    return 0;
}

void RVCCommandProcessor::OnLcfsMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND sender = reinterpret_cast<HWND>(wParam);
    const HANDLE request = reinterpret_cast<HANDLE>(lParam);
    MSG newer;
    if (PeekMessageA(&newer, GetWindow(), message, message, PM_NOREMOVE)) {
        ReleaseRequest(sender, request);
        return;
    }
    OnCommandAsync(sender, request);
}
