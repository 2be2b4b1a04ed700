#include "RVCRemoteCommandProcessor.h"

#include "Firewall.h"
#include "RVCMapping.h"
#include "RVCPipeExchange.h"
#include "RVCPipeIO.h"
#include "RVCRequiredParam.h"
#include "RVCSendPump.h"

#include <memory>

namespace {

constexpr DWORD kDisconnectSettleMs = 100;
// The goodbye's write and reply each have bounds of their own; this is for the reply.
constexpr DWORD kGoodbyeWaitMs = 3000;

int32_t ReplyCode(const RVCParamMap& reply, const wchar_t* key)
{
    const auto it = reply.find(key);
    if (it == reply.end() || it->second.Kind() != RVCValueKind::Int32) {
        return RVC_PROCESSOR_FAILED;
    }
    return it->second.GetInt32();
}

} // namespace

struct RVCRemoteCommandProcessor::Receiving {
    RVCPipeLinkPtr link;
    HANDLE stop;
    RVCPipeIo io;
};

struct RVCRemoteCommandProcessor::IncomingSync {
    RVCParamMap request;
    // Answered over the link it came on, never over a later one.
    RVCPipeLinkPtr link;
};

RVCRemoteCommandProcessor::RVCRemoteCommandProcessor(bool nullDacl,
                                                     SECURITY_ATTRIBUTES* securityAttributes)
    : handler(std::make_unique<RVCNamedPipeHandler>(static_cast<IRVCNamedPipeOwner*>(this),
                                                    nullDacl, securityAttributes))
{
}

RVCRemoteCommandProcessor::~RVCRemoteCommandProcessor()
{
    // Virtual calls resolve to this class here: no owner hears of this goodbye.
    Firewall([this] { StopAll(); });
    handler.reset();
}

void RVCRemoteCommandProcessor::StopAll()
{
    // A request stuck on a peer that stopped reading must not hold the goodbye.
    handler->CancelPipeWindowIo();
    RVCRemoteCommandProcessor::Disconnect();
    StopThreads();
}

void RVCRemoteCommandProcessor::StopThreads()
{
    // The goodbye goes out before the pipe window stops, within its own bounds.
    handler->WaitForGoodbye(kGoodbyeWaitMs);
    // Listening that the end of a link restarted ends here too.
    handler->StopListen();
    handler->StopReceive();
    handler->StopPipeWindow();
}

bool RVCRemoteCommandProcessor::Init(const wchar_t* appId, const wchar_t* targetAppId)
{
    if (!RVCCommandProcessor::Init(appId, targetAppId)) {
        return false;
    }
    if (!handler->StartPipeWindow()) {
        return false;
    }
    handler->StartListen();
    return true;
}

bool RVCRemoteCommandProcessor::FindTargetApp(DWORD, const wchar_t* host)
{
    // A search from a notice that a search answers would race it for the pipes.
    if (IsConnected() || searching) {
        return IsConnected();
    }
    const std::wstring machine = host ? host : L".";
    searching = true;
    // A searching side does not listen; a peer may have found us meanwhile.
    handler->StopListen();
    if (IsConnected()) {
        searching = false;
        return true;
    }
    // The receive thread of an ended link may still be finishing; its pipes go with it.
    handler->StopReceive();
    handler->ClosePipes();
    // A link whose end notice did not come (its receive thread stopped) is over too.
    if (linkAnnounced || GetPeerWindow() != nullptr) {
        ForgetLink();
    }
    int status = -1;
    // A failed handshake leaves no pipes behind, so there is nothing to drop after it.
    const bool found = handler->ClientHandshake(machine, status) && handler->IsConnected();
    searching = false;
    if (found) {
        AdoptLink();
        handler->StartReceive();
    } else {
        handler->StartListen();
    }
    if (status == RVC_STATUS_ACCEPTED || status == RVC_STATUS_VERSION_DIFFERS) {
        SetConnectionStatus(status);
    } else if (status == RVC_STATUS_UNREADABLE_REQUEST &&
               GetConnectionStatus() != RVC_STATUS_VERSION_DIFFERS) {
        SetConnectionStatus(status);
    }
    if (found) {
        AnnounceLink();
    }
    return found;
}

bool RVCRemoteCommandProcessor::Disconnect()
{
    // A send of ours lower on this thread's stack gets no reply now.
    caller.Abandon();
    const unsigned serial = handler->CurrentLinkSerial();
    // Down at once: from here on nothing is handed to this link. The goodbye
    // is posted: a send to a pipe window busy with a request could run out
    // and be lost.
    if (handler->EndConnection()) {
        handler->PostGoodbye(serial);
        handler->WaitForGoodbye(kDisconnectSettleMs);
    }
    return true;
}

bool RVCRemoteCommandProcessor::IsConnected()
{
    return handler && handler->IsConnected();
}

int RVCRemoteCommandProcessor::SendCommandSync(const RVCParamMap& params, RVCParamMap& results,
                                               int* handlerReturnCode)
{
    if (!IsConnected()) {
        return RVC_PROCESSOR_FAILED;
    }
    if (CommandName(params) == GetCurrentCommand()) {
        return RVC_PROCESSOR_REFUSED;
    }
    const RVCPipeLinkPtr link = handler->GetLink();
    if (!link) {
        return RVC_PROCESSOR_FAILED;
    }
    RVCParamMap request = params;
    request[kRVCKeyMessageType] = RVCValue(kRVCTypeSendCommandSync);
    RVCParamMap reply;
    if (!caller.Call(link, request, reply)) {
        return RVC_PROCESSOR_FAILED;
    }
    results.swap(reply);
    const int rc = ReplyCode(results, kRVCKeyProcessorReturnCode);
    if (rc != RVC_PROCESSOR_OK) {
        return rc == RVC_PROCESSOR_REFUSED ? rc : RVC_PROCESSOR_FAILED;
    }
    const auto code = results.find(kRVCKeyHandlerReturnCode);
    if (code == results.end() || code->second.Kind() != RVCValueKind::Int32) {
        return RVC_PROCESSOR_FAILED;
    }
    if (handlerReturnCode) {
        *handlerReturnCode = code->second.GetInt32();
    }
    return RVC_PROCESSOR_OK;
}

int RVCRemoteCommandProcessor::SendCommandAsync(const RVCParamMap& params,
                                                RVCAsyncCallback callback, void* userData,
                                                bool latestWins)
{
    if (!IsConnected()) {
        return RVC_PROCESSOR_FAILED;
    }
    const std::wstring name = CommandName(params);
    if (name == GetCurrentCommand()) {
        return RVC_PROCESSOR_REFUSED;
    }
    const UINT message = latestWins ? LatestWinsMessageId(name) : PipeMsgSendCommandAsync;
    if (message == 0) {
        return RVC_PROCESSOR_FAILED;
    }
    auto request = std::make_unique<RVCParamMap>(params);
    (*request)[kRVCKeyCallbackFuncPtr] =
        RVCValue(static_cast<int64_t>(reinterpret_cast<intptr_t>(callback)));
    (*request)[kRVCKeyUserDataPtr] =
        RVCValue(static_cast<int64_t>(reinterpret_cast<intptr_t>(userData)));
    const WPARAM handed = HandOverMap(std::move(request));
    if (!PostMessageW(handler->GetPipeWindow(), message, handed,
                      reinterpret_cast<LPARAM>(GetWindow()))) {
        TakeHandedMap(handed);
        return RVC_PROCESSOR_FAILED;
    }
    if (callback) {
        // A link the listen thread brought up may not be announced yet: its
        // notice must not drop this completion when it comes.
        AdoptLink();
        RememberCompletion(callback, userData);
    }
    return RVC_PROCESSOR_OK;
}

bool RVCRemoteCommandProcessor::AnswersFindTargetApp()
{
    return false;
}

void RVCRemoteCommandProcessor::NotifyAsyncResult(HANDLE resultMapping)
{
    const WPARAM results =
        HandOverMap(std::make_unique<RVCParamMap>(ReadPeerMapping(resultMapping)));
    if (!PostMessageW(handler->GetPipeWindow(), PipeMsgNotifyAsyncResult, results, 0)) {
        TakeHandedMap(results); // dropped
    }
}

void RVCRemoteCommandProcessor::Shutdown()
{
    handler->CancelPipeWindowIo();
    Disconnect();
    StopThreads();
}

void RVCRemoteCommandProcessor::OnAsyncCommandFailed(int) {}

std::wstring RVCRemoteCommandProcessor::GetPipeAppId()
{
    return GetOwnAppId();
}

std::wstring RVCRemoteCommandProcessor::GetPipeTargetAppId()
{
    return GetTargetAppId();
}

HWND RVCRemoteCommandProcessor::GetPipeMessageWindow()
{
    return GetWindow();
}

void RVCRemoteCommandProcessor::RunPipeWindowThread(RVCNamedPipeHandler& pipeHandler)
{
    PipeWindowThread(pipeHandler);
}

void RVCRemoteCommandProcessor::RunReceiveThread(RVCNamedPipeHandler&)
{
    ReceiveThread();
}

void RVCRemoteCommandProcessor::ReceiveThread()
{
    Receiving at{handler->GetLink(), handler->GetStopReceiveEvent(), {}};
    if (!at.link) {
        return;
    }
    try {
        for (;;) {
            RVCParamMap request;
            bool interrupted = false;
            at.io.ReadMapFrame(at.link->Get(RVC_PIPE_REQUEST_IN), request, at.stop, &interrupted,
                               INFINITE);
            // Stopped: the request just read, if any, goes unanswered.
            if (interrupted || WaitForSingleObject(at.stop, 0) == WAIT_OBJECT_0 ||
                !HandleRequest(at, request)) {
                return;
            }
        }
    } catch (...) {
        // A broken pipe or frame ends the link as the peer's "Disconnect" would.
        if (WaitForSingleObject(at.stop, 0) != WAIT_OBJECT_0) {
            EndLink(at, false);
        }
    }
}

bool RVCRemoteCommandProcessor::HandleRequest(Receiving& at, RVCParamMap& request)
{
    const auto type = request.find(kRVCKeyMessageType);
    // Without a type nobody can say whether a reply is due: none goes out.
    if (type == request.end() || type->second.Kind() != RVCValueKind::String) {
        return true;
    }
    const std::wstring kind = type->second.GetString();
    if (kind == kRVCTypeSendCommandSync) {
        AnswerSync(at, request);
    } else if (kind == kRVCTypeSendCommandAsync || kind == kRVCTypeSendCommandAsyncLcfs) {
        AnswerAsync(at, request, kind == kRVCTypeSendCommandAsyncLcfs);
    } else if (kind == kRVCTypeNotifyAsyncResult) {
        PostToOwnWindow(RVCMessage::NotifyAsyncResult, request); // dropped when it fails
    } else if (kind == kRVCTypeDisconnect) {
        EndLink(at, true);
        return false;
    }
    return true;
}

void RVCRemoteCommandProcessor::WriteReply(Receiving& at, RVCParamMap reply,
                                           bool tolerateFlushFailure)
{
    at.link->WriteReply(at.io, reply, tolerateFlushFailure, at.stop);
}

// The handler runs on the processor's thread, which writes the reply itself:
// this thread only rings, and reads on, so it never waits for the handler.
// The peer sends nothing more that wants a reply until it has this one.
void RVCRemoteCommandProcessor::AnswerSync(Receiving& at, RVCParamMap& request)
{
    {
        std::lock_guard<std::mutex> hold(incomingLock);
        incoming.push_back(IncomingSync{std::move(request), at.link});
    }
    ++PipeCounters().threadHops;
    // The window outlives this thread: the processor stops it first.
    SendNotifyMessageW(GetWindow(), ProcessorMsgCommandSync, 0, 0);
}

// On the processor's thread: the handler runs here directly, as the command
// that is executing, with no mapping in between.
void RVCRemoteCommandProcessor::ExecuteSync()
{
    IncomingSync next;
    {
        std::lock_guard<std::mutex> hold(incomingLock);
        if (incoming.empty()) {
            return; // a ring from elsewhere
        }
        next = std::move(incoming.front());
        incoming.pop_front();
    }
    RVCParamMap results;
    int rc = RVC_PROCESSOR_FAILED;
    try {
        if (!IsConnected() || next.link != handler->GetLink()) {
            rc = RVC_PROCESSOR_FAILED;
        } else if (CommandName(next.request) == GetCurrentCommand()) {
            rc = RVC_PROCESSOR_REFUSED;
        } else {
            ExecuteCommand(next.request, results);
            rc = RVC_PROCESSOR_OK;
        }
    } catch (...) {
        results.clear();
        rc = RVC_PROCESSOR_FAILED;
    }
    results[kRVCKeyProcessorReturnCode] = RVCValue(static_cast<int32_t>(rc));
    // A link that ended meanwhile wants no reply; a failed write ends it.
    if (WaitForSingleObject(next.link->Ending(), 0) != WAIT_OBJECT_0) {
        Firewall([&] { caller.Reply(*next.link, results); });
    }
}

void RVCRemoteCommandProcessor::AnswerAsync(Receiving& at, RVCParamMap& request, bool latestWins)
{
    const int rc = Firewall(int{RVC_PROCESSOR_FAILED}, [&] {
        // Both must be there as Int64, even when null.
        RequiredInt64(request, kRVCKeyCallbackFuncPtr);
        RequiredInt64(request, kRVCKeyUserDataPtr);
        const RVCMessage kind = latestWins ? RVCMessage::CommandAsyncLcfs : RVCMessage::CommandAsync;
        return PostToOwnWindow(kind, request) ? int{RVC_PROCESSOR_OK} : int{RVC_PROCESSOR_FAILED};
    });
    WriteReply(at, RVCParamMap{{kRVCKeyProcessorReturnCode, RVCValue(static_cast<int32_t>(rc))}},
               false);
}

// From the receive thread: our own window stands for the peer's, and only
// this thread's link reaches it.
bool RVCRemoteCommandProcessor::PostToOwnWindow(RVCMessage message,
                                                const RVCParamMap& map) noexcept
{
    const HWND own = GetWindow();
    UniqueHandle mapping(Firewall(HANDLE{nullptr}, [&] { return WriteMapToMapping(map); }));
    if (!mapping || !PostMessageW(own, RVCMessageId(message), reinterpret_cast<WPARAM>(own),
                                  reinterpret_cast<LPARAM>(mapping.get()))) {
        return false;
    }
    // The window takes it over with close-source.
    static_cast<void>(mapping.release());
    return true;
}

// On the receive thread.
void RVCRemoteCommandProcessor::EndLink(Receiving& at, bool peerAsked)
{
    RVCNamedPipeHandler& pipes = *handler;
    // Our own requests of this link get no reply any more: their waits end,
    // and the turn is free for nothing but the goodbye.
    at.link->EndRequests();
    // Learned here: down at once, whatever the pipe window is busy with.
    const bool wasUp = pipes.EndConnection();
    if (peerAsked) {
        if (wasUp) {
            // Our goodbye in turn.
            pipes.PostGoodbye(at.link->serial);
        }
        Firewall([&] { WriteReply(at, RVCParamMap(), true); });
    }
    Firewall([&] { pipes.ClearPeerInstanceId(); });
    WaitForSingleObject(at.stop, kDisconnectSettleMs);
    // Closed, and this thread done, before the processor hears of the end: it
    // may listen and link anew at once, and the new link's pipes take the
    // same names. Dropping the link also ends a reply the pipe window still
    // waits for on it.
    const unsigned serial = at.link->serial;
    pipes.DropLink(at.link);
    at.link.reset();
    pipes.MarkLinkEnded(serial);
    pipes.MarkNoReceiveThread();
    // Posted: a thread busy for a while must still hear it when it returns.
    const HWND own = GetWindow();
    PostMessageW(own, RVCMessageId(RVCMessage::Disconnect), reinterpret_cast<WPARAM>(own), 0);
}

bool RVCRemoteCommandProcessor::OnDisconnect(HWND sender)
{
    // Only our own receive thread tells us; the end itself is read from the
    // channel, so a notice that comes late, twice or forged changes nothing.
    if (sender != GetWindow()) {
        return false;
    }
    HearLinkEnd();
    return true;
}

void RVCRemoteCommandProcessor::HearLinkEnd()
{
    const unsigned ended = handler->EndedLinkSerial();
    if (ended == heardEnd) {
        return;
    }
    heardEnd = ended;
    // A search already forgot that link and found the peer again.
    if (handler->CurrentLinkSerial() > ended) {
        return;
    }
    ForgetLink();
}

void RVCRemoteCommandProcessor::ForgetLink()
{
    const bool wasUp = linkAnnounced;
    linkAnnounced = false;
    SetPeerWindow(nullptr);
    // A search under way listens again itself when it fails.
    if (!searching) {
        handler->StartListen();
    }
    if (wasUp) {
        OnDisconnected();
    }
}

// Commands and completions from now on belong to the link that is up.
void RVCRemoteCommandProcessor::AdoptLink() noexcept
{
    if (handler->IsConnected()) {
        SetPeerWindow(GetWindow());
    }
}

void RVCRemoteCommandProcessor::AnnounceLink()
{
    if (handler->IsConnected() && !linkAnnounced) {
        AdoptLink();
        linkAnnounced = true;
        OnConnected();
    }
}

LRESULT RVCRemoteCommandProcessor::OnUserMessage(UINT message, WPARAM wParam, LPARAM)
{
    if (message == ProcessorMsgConnected) {
        // The listen thread brought the link up; it becomes ours here, on
        // the thread that owns the peer window and the completions.
        AnnounceLink();
    } else if (message == ProcessorMsgAsyncFailed) {
        OnAsyncCommandFailed(static_cast<int>(wParam));
    } else if (message == ProcessorMsgCommandSync) {
        ExecuteSync();
    }
    return 0;
}
