// Plays the other end of the pipe processor's tests.
//   serve <ownId> <targetId> <readyEvent> [version]
//       a pipe processor that listens, with a scripted handler (see
//       pipe_processor_script.h), until a "Quit" command.
//   find <ownId> <targetId>
//       the same, but it searches "." for its target (for 15 s) first.
//   raw-listen <ownId> <targetId> <readyEvent>
//       a bare channel that answers every asynchronous request with the
//       processor return code 1 and every synchronous one with 0, until a
//       "Disconnect".
//   raw-client <ownId> <targetId>
//       joins a listening processor and sends it malformed and ordinary
//       requests; exit 0 when every reply was the expected one, else the
//       number of the step that failed.
//   raw-cross <ownId> <targetId> <handlerRunsEvent>
//       joins a listening processor and crosses its synchronous "First"
//       with one of its own, "Second"; it answers "First" only once the
//       handler of "Second" runs there (the event), then that handler's
//       "Third"; exit 0 when every request came in that order.
//   poke <processId> <ignored>
//       posts and sends the pipe window's private messages, with values
//       that were never handed out, to every message window of that
//       process; exit 0 when it found at least two.
// Exit 2 on bad arguments, 4 when no link came up; a watchdog exits 3 after 90 s.
#include "PeerSignals.h"
#include "PeerCommandHandler.h"
#include "../transport/pipe_fake_owner.h"
#include "IRVCCommandHandler.h"
#include "RVCMessages.h"
#include "RVCPipeExchange.h"
#include "RVCRemoteCommandProcessor.h"
#include "pipe_processor_script.h"

#include <windows.h>

#include <string>
#include <utility>

namespace {

using namespace pipe_script;

constexpr DWORD kSearchMs = 15000;
constexpr DWORD kReplyWaitMs = 10000;

class PeerProcessor : public RVCRemoteCommandProcessor {
public:
    explicit PeerProcessor(int version) : RVCRemoteCommandProcessor(true, nullptr), version_(version)
    {
    }
    int GetMethodVersion() override { return version_; }
    void OnDisconnected() override { ++disconnected; }

    int disconnected = 0;

private:
    int version_;
};

class ScriptHandler : public PeerCommandHandler {
public:
    explicit ScriptHandler(PeerProcessor& processor) : processor_(processor) {}

    int HandleCommand(const RVCParamMap& params, RVCParamMap& results) override
    {
        const RVCValue none;
        const std::wstring command = GetParam(params, kRVCKeyCommand, none).GetString();
        quit = quit || command == kQuit;
        dropAndRefind = dropAndRefind || command == kDropAndRefind;
        if (command == kDrop) {
            dropSignal = GetParam(params, kSignal, RVCValue(L"")).GetString();
        }
        Copy(params, kRVCKeyMessageType, results, kSawType);
        Copy(params, kPayload, results, kEcho);
        Copy(params, kNumber, results, kNumber);
        results[kDisconnectedCount] = RVCValue(int32_t{processor_.disconnected});
        results[kLastSendBackCode] = RVCValue(lastSendBackCode_);
        const auto leave = params.find(kLeaveAndWorkMs);
        if (leave != params.end()) {
            processor_.Disconnect();
            Sleep(static_cast<DWORD>(leave->second.GetInt32()));
        }
        const auto back = params.find(kSendBack);
        if (back != params.end()) {
            SendBack(back->second.GetString(), params.count(kSendBackAsync) != 0, results);
        }
        return GetParam(params, kReturnCode, RVCValue(int32_t{0})).GetInt32();
    }

    bool quit = false;
    bool dropAndRefind = false;
    // Set by kDrop: the event to signal once listening again.
    std::wstring dropSignal;

private:
    static void Copy(const RVCParamMap& from, const wchar_t* key, RVCParamMap& to,
                     const wchar_t* as)
    {
        const auto it = from.find(key);
        if (it != from.end()) {
            to[as] = it->second;
        }
    }

    void SendBack(const std::wstring& name, bool async, RVCParamMap& results)
    {
        const RVCParamMap command{{kRVCKeyCommand, RVCValue(name)},
                                  {kPayload, RVCValue(kFromPeer)}};
        int32_t code = 0;
        if (async) {
            code = processor_.SendCommandAsync(command, nullptr, nullptr, false);
        } else {
            RVCParamMap answer;
            int handlerCode = 0;
            code = processor_.SendCommandSync(command, answer, &handlerCode);
            Copy(answer, kEcho, results, kSendBackEcho);
        }
        results[kSendBackCode] = RVCValue(code);
        lastSendBackCode_ = code;
    }

    PeerProcessor& processor_;
    int32_t lastSendBackCode_ = -1;
};

bool Search(PeerProcessor& processor)
{
    const ULONGLONG end = GetTickCount64() + kSearchMs;
    while (!processor.FindTargetApp(0, nullptr)) {
        if (GetTickCount64() >= end) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

void PumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&msg);
    }
}

// Ends the link; the processor listens again once it has heard the end.
void DropAndSignal(PeerProcessor& processor, const std::wstring& signal)
{
    const int before = processor.disconnected;
    processor.Disconnect();
    const ULONGLONG end = GetTickCount64() + kReplyWaitMs;
    while (processor.disconnected == before && GetTickCount64() < end) {
        PumpMessages();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    SignalNamedEvent(signal.c_str());
}

int Serve(const wchar_t* ownId, const wchar_t* targetId, const wchar_t* readyEvent, int version)
{
    PeerProcessor processor(version);
    ScriptHandler handler(processor);
    processor.SetCommandHandler(&handler);
    if (!processor.Init(ownId, targetId)) {
        return 4;
    }
    if (readyEvent != nullptr) {
        SignalNamedEvent(readyEvent);
    } else if (!Search(processor)) {
        return 4;
    }
    while (!handler.quit) {
        PumpMessages();
        if (!handler.dropSignal.empty()) {
            DropAndSignal(processor, handler.dropSignal);
            handler.dropSignal.clear();
        }
        if (handler.dropAndRefind) {
            handler.dropAndRefind = false;
            processor.Disconnect();
            if (!Search(processor)) {
                return 4;
            }
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    processor.SetCommandHandler(nullptr);
    return 0;
}

// Answers requests by kind alone, as a peer that cannot post what it is sent.
class RefusingOwner : public PipeFakeOwner {
public:
    using PipeFakeOwner::PipeFakeOwner;

protected:
    bool Answer(RVCNamedPipeHandler& handler, RVCParamMap& request) override
    {
        const std::wstring type = GetParam(request, kRVCKeyMessageType, RVCValue(L"")).GetString();
        RVCParamMap reply;
        if (type == kRVCTypeSendCommandSync) {
            reply[kRVCKeyHandlerReturnCode] = RVCValue(int32_t{0});
            reply[kRVCKeyProcessorReturnCode] = RVCValue(int32_t{0});
        } else if (type != kRVCTypeDisconnect) {
            reply[kRVCKeyProcessorReturnCode] = RVCValue(int32_t{1});
        }
        WriteMapFrame(handler.GetPipe(RVC_PIPE_REPLY_OUT), reply, true);
        return type != kRVCTypeDisconnect;
    }
};

int RawListen(const wchar_t* ownId, const wchar_t* targetId, const wchar_t* readyEvent)
{
    RefusingOwner owner(ownId, targetId, 100);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    handler.StartListen();
    SignalNamedEvent(readyEvent);
    if (!owner.WaitForConnectedNotice(kSearchMs)) {
        return 4;
    }
    WaitForSingleObject(owner.ReceiveEnded(), 60000);
    handler.StopReceive();
    handler.ClosePipes();
    return 0;
}

RVCParamMap Ask(RVCNamedPipeHandler& handler, const RVCParamMap& request)
{
    WriteMapFrame(handler.GetPipe(RVC_PIPE_REQUEST_OUT), request, false);
    RVCParamMap reply;
    ReadMapFrame(handler.GetPipe(RVC_PIPE_REPLY_IN), reply, nullptr, nullptr, kReplyWaitMs);
    return reply;
}

int32_t CodeOf(const RVCParamMap& reply)
{
    return GetParam(reply, kRVCKeyProcessorReturnCode, RVCValue(int32_t{-1})).GetInt32();
}

RVCParamMap Request(const wchar_t* type, RVCParamMap rest = {})
{
    rest[kRVCKeyMessageType] = RVCValue(type);
    return rest;
}

// Each step names its number; a reply that pairs with an earlier request shows here.
int RawClientSteps(RVCNamedPipeHandler& handler)
{
    const RVCValue echo(L"second");
    if (CodeOf(Ask(handler, Request(kRVCTypeSendCommandAsync,
                                    {{kRVCKeyCommand, RVCValue(L"NoPointers")}}))) != 1) {
        return 11;
    }
    if (CodeOf(Ask(handler, Request(kRVCTypeSendCommandSync, {{kPayload, echo}}))) != 1) {
        return 12;
    }
    // Neither gets a reply: the next reply must be the echo.
    WriteMapFrame(handler.GetPipe(RVC_PIPE_REQUEST_OUT), Request(kRVCTypeNotifyAsyncResult),
                  false);
    WriteMapFrame(handler.GetPipe(RVC_PIPE_REQUEST_OUT), Request(L"NoSuchType"), false);
    WriteMapFrame(handler.GetPipe(RVC_PIPE_REQUEST_OUT), RVCParamMap{{kPayload, echo}}, false);
    const RVCParamMap reply = Ask(handler, Request(kRVCTypeSendCommandSync,
                                                   {{kRVCKeyCommand, RVCValue(L"Echo")},
                                                    {kPayload, echo}}));
    if (CodeOf(reply) != 0 || GetParam(reply, kEcho, RVCValue(L"")).GetString() != L"second") {
        return 13;
    }
    return 0;
}

// The far side answers our "Disconnect" only after its own has been answered.
int RawClientGoodbye(RVCNamedPipeHandler& handler)
{
    WriteMapFrame(handler.GetPipe(RVC_PIPE_REQUEST_OUT), Request(kRVCTypeDisconnect), false);
    RVCParamMap theirs;
    ReadMapFrame(handler.GetPipe(RVC_PIPE_REQUEST_IN), theirs, nullptr, nullptr, kReplyWaitMs);
    if (GetParam(theirs, kRVCKeyMessageType, RVCValue(L"")).GetString() != kRVCTypeDisconnect) {
        return 14;
    }
    WriteMapFrame(handler.GetPipe(RVC_PIPE_REPLY_OUT), RVCParamMap(), true);
    RVCParamMap ours;
    bool late = false;
    ReadMapFrame(handler.GetPipe(RVC_PIPE_REPLY_IN), ours, nullptr, &late, kReplyWaitMs);
    return late || !ours.empty() ? 15 : 0;
}

std::wstring CommandOf(const RVCParamMap& request)
{
    return GetParam(request, kRVCKeyCommand, RVCValue(L"")).GetString();
}

RVCParamMap Answered(const wchar_t* echo)
{
    return {{kRVCKeyProcessorReturnCode, RVCValue(int32_t{0})},
            {kRVCKeyHandlerReturnCode, RVCValue(int32_t{0})},
            {kEcho, RVCValue(echo)}};
}

int RawCrossSteps(RVCNamedPipeHandler& handler, const wchar_t* handlerRuns)
{
    RVCParamMap first;
    ReadMapFrame(handler.GetPipe(RVC_PIPE_REQUEST_IN), first, nullptr, nullptr, kReplyWaitMs);
    if (CommandOf(first) != L"First") {
        return 21;
    }
    WriteMapFrame(handler.GetPipe(RVC_PIPE_REQUEST_OUT),
                  Request(kRVCTypeSendCommandSync, {{kRVCKeyCommand, RVCValue(L"Second")}}),
                  false);
    const UniqueEvent runs(OpenEventW(SYNCHRONIZE, FALSE, handlerRuns));
    if (!runs || WaitForSingleObject(runs.get(), kReplyWaitMs) != WAIT_OBJECT_0) {
        return 22;
    }
    WriteMapFrame(handler.GetPipe(RVC_PIPE_REPLY_OUT), Answered(L"first"), false);
    RVCParamMap third;
    ReadMapFrame(handler.GetPipe(RVC_PIPE_REQUEST_IN), third, nullptr, nullptr, kReplyWaitMs);
    if (CommandOf(third) != L"Third") {
        return 23;
    }
    WriteMapFrame(handler.GetPipe(RVC_PIPE_REPLY_OUT), Answered(L"third"), false);
    RVCParamMap second;
    ReadMapFrame(handler.GetPipe(RVC_PIPE_REPLY_IN), second, nullptr, nullptr, kReplyWaitMs);
    return CodeOf(second) == 0 ? 0 : 24;
}

template <class Steps>
int RawClient(const wchar_t* ownId, const wchar_t* targetId, Steps&& steps)
{
    PipeFakeOwner owner(ownId, targetId, 100);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    int status = -1;
    const ULONGLONG end = GetTickCount64() + kSearchMs;
    while (!handler.ClientHandshake(L".", status)) {
        if (GetTickCount64() >= end) {
            return 4;
        }
        Sleep(20);
    }
    try {
        const int failed = steps(handler);
        const int goodbye = failed != 0 ? failed : RawClientGoodbye(handler);
        handler.ClosePipes();
        return goodbye;
    } catch (const PipeExcepton&) {
        return 5;
    }
}

BOOL CALLBACK PokeWindow(HWND hwnd, LPARAM lParam)
{
    auto* const target = reinterpret_cast<std::pair<DWORD, int>*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    wchar_t className[256] = {};
    GetClassNameW(hwnd, className, 256);
    const std::wstring prefix = L"Quorvan_Custom_Window_Class_RVCWnd_";
    if (owner != target->first || std::wstring(className).compare(0, prefix.size(), prefix) != 0) {
        return TRUE;
    }
    ++target->second;
    const WPARAM forged = 0x7FFF0000;
    for (UINT message : {PipeMsgSendCommandAsync, PipeMsgSendCommandAsyncLcfs,
                         PipeMsgNotifyAsyncResult, kRVCLcfsMessageFirst}) {
        PostMessageW(hwnd, message, forged, 0);
    }
    DWORD_PTR ignored = 0;
    for (UINT message : {PipeMsgSendCommandSync, ProcessorMsgCommandSync}) {
        SendMessageTimeoutW(hwnd, message, forged, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    }
    return TRUE;
}

int Poke(const wchar_t* processId)
{
    std::pair<DWORD, int> target{static_cast<DWORD>(_wtoi(processId)), 0};
    EnumWindows(PokeWindow, reinterpret_cast<LPARAM>(&target));
    return target.second >= 2 ? 0 : 4;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    StartWatchdog(90000);
    if (argc < 4 || !RVCTransportLoad()) {
        return 2;
    }
    const std::wstring mode = argv[1];
    int code = 2;
    if (mode == L"serve" && argc >= 5) {
        code = Serve(argv[2], argv[3], argv[4], argc > 5 ? _wtoi(argv[5]) : 100);
    } else if (mode == L"find") {
        code = Serve(argv[2], argv[3], nullptr, 100);
    } else if (mode == L"raw-listen" && argc >= 5) {
        code = RawListen(argv[2], argv[3], argv[4]);
    } else if (mode == L"poke") {
        code = Poke(argv[2]);
    } else if (mode == L"raw-client") {
        code = RawClient(argv[2], argv[3], RawClientSteps);
    } else if (mode == L"raw-cross" && argc >= 5) {
        const wchar_t* const handlerRuns = argv[4];
        code = RawClient(argv[2], argv[3], [&](RVCNamedPipeHandler& handler) {
            return RawCrossSteps(handler, handlerRuns);
        });
    }
    RVCTransportUnload();
    return code;
}
