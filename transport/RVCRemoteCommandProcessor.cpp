#include "RVCRemoteCommandProcessor.h"

#include "Firewall.h"
#include "RVCMapping.h"
#include "RVCPipeExchange.h"
#include "RVCPipeIO.h"
#include "RVCSendPump.h"

#include <memory>
#include <mutex>

namespace {

constexpr DWORD kDisconnectSettleMs = 100;
constexpr DWORD kReceiveLockBusyWaitMs = 1000;

int32_t ReplyCode(const RVCParamMap& reply, const wchar_t* key)
{
    const auto it = reply.find(key);
    if (it == reply.end() || it->second.Kind() != RVCValueKind::Int32) {
        return RVC_PROCESSOR_FAILED;
    }
    return it->second.GetInt32();
}

void WriteCode(RVCNamedPipeHandler& handler, RVCParamMap reply, int code)
{
    reply[kRVCKeyProcessorReturnCode] = RVCValue(static_cast<int32_t>(code));
    WriteMapFrame(handler.GetPipe(RVC_PIPE_REPLY_OUT), reply, false);
}

} // namespace

RVCRemoteCommandProcessor::RVCRemoteCommandProcessor(bool nullDacl,
                                                     SECURITY_ATTRIBUTES* securityAttributes)
    : handler(std::make_unique<RVCNamedPipeHandler>(static_cast<IRVCNamedPipeOwner*>(this),
                                                    nullDacl, securityAttributes))
{
}

RVCRemoteCommandProcessor::~RVCRemoteCommandProcessor()
{
    // Virtual calls resolve to this class here: no owner hears of this goodbye.
    Firewall([this] {
        RVCRemoteCommandProcessor::Disconnect();
        StopThreads();
    });
    handler.reset();
}

void RVCRemoteCommandProcessor::StopThreads()
{
    // Listening that the disconnect restarted ends here too.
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
    if (IsConnected()) {
        return true;
    }
    const std::wstring machine = host ? host : L".";
    // The receive thread of an ended link may still be finishing; a searching
    // side does not listen.
    handler->StopReceive();
    handler->StopListen();
    int status = -1;
    const bool found = handler->ClientHandshake(machine, status) && handler->IsConnected();
    if (found) {
        handler->StartReceive();
    } else {
        handler->ClosePipes();
        handler->StartListen();
    }
    if (status == RVC_STATUS_ACCEPTED || status == RVC_STATUS_VERSION_DIFFERS) {
        SetConnectionStatus(status);
    } else if (status == RVC_STATUS_UNREADABLE_REQUEST &&
               GetConnectionStatus() != RVC_STATUS_VERSION_DIFFERS) {
        SetConnectionStatus(status);
    }
    if (found) {
        OnConnected();
    }
    return found;
}

bool RVCRemoteCommandProcessor::Disconnect()
{
    if (IsConnected()) {
        SendMessageW(handler->GetPipeWindow(), PipeMsgDisconnect, 0, 0);
        // Our receive thread may be telling us meanwhile that the link ended.
        WaitAnsweringSends(nullptr, kDisconnectSettleMs);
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
    const HWND pipeWindow = handler->GetPipeWindow();
    if (pipeWindow == nullptr) {
        return RVC_PROCESSOR_FAILED;
    }
    const WPARAM request = HandOverMap(std::make_unique<RVCParamMap>(params));
    const LRESULT answer = SendMessageW(pipeWindow, PipeMsgSendCommandSync, request, 0);
    // Not taken when the window did not get the message.
    TakeHandedMap(request);
    const std::unique_ptr<RVCParamMap> reply = TakeHandedMap(static_cast<WPARAM>(answer));
    if (!reply) {
        return RVC_PROCESSOR_FAILED;
    }
    results.swap(*reply);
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

void RVCRemoteCommandProcessor::OnLinkReady()
{
    // Commands from the peer are handed to our own window, so they run on
    // this processor's thread as in the window-message transport. Set before
    // the link reads as up: nothing else touches the completions yet.
    SetPeerWindow(GetWindow());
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
    RVCNamedPipeHandler& pipes = *handler;
    try {
        for (;;) {
            RVCParamMap request;
            bool interrupted = false;
            ReadMapFrame(pipes.GetPipe(RVC_PIPE_REQUEST_IN), request,
                         pipes.GetStopReceiveEvent(), &interrupted, INFINITE);
            if (interrupted) {
                return;
            }
            std::unique_lock<CriticalSection> held(pipes.GetReceiveLock(), std::try_to_lock);
            if (!held) {
                // A stop is under way; the request goes unanswered.
                WaitForSingleObject(pipes.GetStopReceiveEvent(), kReceiveLockBusyWaitMs);
                return;
            }
            if (!HandleRequest(request)) {
                return;
            }
        }
    } catch (...) {
        // A broken pipe ends the link as the peer's "Disconnect" would.
        const std::unique_lock<CriticalSection> held(pipes.GetReceiveLock(), std::try_to_lock);
        if (held) {
            EndLink(false);
        }
    }
}

bool RVCRemoteCommandProcessor::HandleRequest(RVCParamMap& request)
{
    const auto type = request.find(kRVCKeyMessageType);
    // Without a type nobody can say whether a reply is due: none goes out.
    if (type == request.end() || type->second.Kind() != RVCValueKind::String) {
        return true;
    }
    const std::wstring kind = type->second.GetString();
    if (kind == kRVCTypeSendCommandSync) {
        AnswerSync(request);
    } else if (kind == kRVCTypeSendCommandAsync || kind == kRVCTypeSendCommandAsyncLcfs) {
        AnswerAsync(request, kind == kRVCTypeSendCommandAsyncLcfs);
    } else if (kind == kRVCTypeNotifyAsyncResult) {
        Firewall([&] { RVCCommandProcessor::NotifyAsyncResult(MapToMapping(request)); });
    } else if (kind == kRVCTypeDisconnect) {
        EndLink(true);
        return false;
    }
    return true;
}

void RVCRemoteCommandProcessor::AnswerSync(RVCParamMap& request)
{
    const WPARAM handed = HandOverMap(std::make_unique<RVCParamMap>(std::move(request)));
    const LRESULT answer =
        SendMessageWithTimeout(GetWindow(), ProcessorMsgCommandSync, handed, 0, true);
    TakeHandedMap(handed); // not taken when the window did not get it
    const std::unique_ptr<RVCParamMap> reply = TakeHandedMap(static_cast<WPARAM>(answer));
    // The sender gets exactly one reply, a failure when nothing ran.
    if (!reply) {
        WriteCode(*handler, RVCParamMap(), RVC_PROCESSOR_FAILED);
        return;
    }
    WriteMapFrame(handler->GetPipe(RVC_PIPE_REPLY_OUT), *reply, false);
}

// On the processor's thread.
LRESULT RVCRemoteCommandProcessor::ExecuteSync(WPARAM handed)
{
    const std::unique_ptr<RVCParamMap> request = TakeHandedMap(handed);
    if (!request) {
        return 0;
    }
    auto results = std::make_unique<RVCParamMap>();
    int rc = RVC_PROCESSOR_FAILED;
    try {
        int handlerCode = 0;
        rc = RVCCommandProcessor::SendCommandSync(*request, *results, &handlerCode);
    } catch (...) {
        results->clear();
    }
    (*results)[kRVCKeyProcessorReturnCode] = RVCValue(static_cast<int32_t>(rc));
    return static_cast<LRESULT>(HandOverMap(std::move(results)));
}

void RVCRemoteCommandProcessor::AnswerAsync(RVCParamMap& request, bool latestWins)
{
    const int rc = Firewall(int{RVC_PROCESSOR_FAILED}, [&] {
        const auto callback = reinterpret_cast<RVCAsyncCallback>(
            static_cast<intptr_t>(RequiredInt64(request, kRVCKeyCallbackFuncPtr)));
        void* const userData =
            reinterpret_cast<void*>(static_cast<intptr_t>(RequiredInt64(request, kRVCKeyUserDataPtr)));
        return PostCommandAsync(request, callback, userData, latestWins);
    });
    WriteCode(*handler, RVCParamMap(), rc);
}

// On the receive thread, holding the receive lock.
void RVCRemoteCommandProcessor::EndLink(bool peerAsked)
{
    RVCNamedPipeHandler& pipes = *handler;
    if (peerAsked) {
        if (pipes.IsConnected()) {
            // Our pipe window says goodbye in turn, and clears the flag first.
            SendMessageW(pipes.GetPipeWindow(), PipeMsgDisconnect, 0, 0);
        }
        Firewall([&] { WriteMapFrame(pipes.GetPipe(RVC_PIPE_REPLY_OUT), RVCParamMap(), true); });
    } else {
        pipes.SetConnected(false);
        Firewall([&] { pipes.ClearPeerInstanceId(); });
    }
    Sleep(kDisconnectSettleMs);
    // Closed before the processor hears of the end: it may link anew at once,
    // and the new link's pipes must not be the ones closed here.
    pipes.ClosePipes();
    SendDisconnectMessage();
    pipes.MarkNoReceiveThread();
}

bool RVCRemoteCommandProcessor::OnDisconnect(HWND sender)
{
    // Only our own receive thread ends a link, and only once the flag is down.
    if (sender != GetPeerWindow() || handler->IsConnected()) {
        return false;
    }
    SetPeerWindow(nullptr);
    handler->StartListen();
    OnDisconnected();
    return true;
}

LRESULT RVCRemoteCommandProcessor::OnUserMessage(UINT message, WPARAM wParam, LPARAM)
{
    if (message == ProcessorMsgConnected) {
        OnConnected();
    } else if (message == ProcessorMsgAsyncFailed) {
        OnAsyncCommandFailed(static_cast<int>(wParam));
    } else if (message == ProcessorMsgCommandSync) {
        return ExecuteSync(wParam);
    }
    return 0;
}
