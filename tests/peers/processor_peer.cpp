// The far end of the processor tests: a second process that either opens a
// command processor with a scriptable handler, or plays a bare responder
// window that answers discovery with scripted statuses and commands with a
// scripted result.
//
//   processor_peer --app ID --target ID [--version N] [--find] [--once]
//   processor_peer --raw --app ID --target ID [--replies 2,1]
//   processor_peer --goodbye-probe --app ID --target ID --witness HWND
//
// --find searches until connected instead of waiting to be found; --once exits
// at the first disconnect with the number of disconnect notifications as the
// exit code. --goodbye-probe links with the searcher like a processor, and
// inside its goodbye closes that window, searches again and asks the searcher
// and the witness window to connect from a second window; its exit code says
// what answered. Every peer exits after a minute at the latest, or after
// --watchdog-ms.
#include "PeerCommandHandler.h"
#include "IRVCCommandHandler.h"
#include "RVCCommandProcessor.h"
#include "RVCMapping.h"
#include "RVCMessages.h"
#include "SilentCallback.h"
#include "processor_peer_script.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace peer_script;

// How long a peer lives at most; --watchdog-ms for a test that needs longer.
DWORD g_watchdogMs = 60000;

struct Options {
    bool raw = false;
    bool goodbyeProbe = false;
    HWND witness = nullptr;
    bool find = false;
    bool once = false;
    int version = 100;
    std::wstring app;
    std::wstring target;
    std::vector<int> replies{0};
};

const RVCValue* Find(const RVCParamMap& map, const wchar_t* key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

class PeerProcessor : public RVCCommandProcessor {
public:
    explicit PeerProcessor(int version) : version_(version) {}
    int GetMethodVersion() override { return version_; }
    void OnConnected() override { ++connected; }
    void OnDisconnected() override { ++disconnected; }

    int connected = 0;
    int disconnected = 0;
    UINT lastLcfsMessage = 0;

protected:
    void OnLcfsMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        lastLcfsMessage = message;
        RVCCommandProcessor::OnLcfsMessage(message, wParam, lParam);
    }

private:
    int version_;
};

class ScriptHandler : public PeerCommandHandler {
public:
    explicit ScriptHandler(PeerProcessor& processor) : processor_(processor) {}

    int HandleCommand(const RVCParamMap& params, RVCParamMap& results) override
    {
        if (GetParam(params, kRVCKeyCommand, RVCValue()).GetString() == kQuit)
            quit = true;
        if (const RVCValue* ms = Find(params, kSleepMs))
            Sleep(static_cast<DWORD>(ms->GetInt32()));
        if (const RVCValue* add = Find(params, kAddResults))
            for (auto& entry : ValueToParamMap(*add))
                results[entry.first] = entry.second;
        if (const RVCValue* name = Find(params, kSendBack))
            results[kSendBackCode] = RVCValue(SendBack(name->GetString(), Find(params, kSendBackAsync)));
        if (const RVCValue* callback = Find(params, kForgeCallback))
            Forge(*callback, GetParam(params, kForgeUserData, RVCValue(int64_t(0))));
        if (const RVCValue* map = Find(params, kMakeMapping))
            results[kMapping] = RVCValue(static_cast<int64_t>(
                reinterpret_cast<intptr_t>(WriteMapToMapping(ValueToParamMap(*map)))));
        if (const RVCValue* handle = Find(params, kCheckHandle)) {
            DWORD flags = 0;
            const HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle->GetInt64()));
            results[kHandleValid] = RVCValue(GetHandleInformation(h, &flags) != FALSE);
        }
        if (Find(params, kReportLcfsId))
            results[kLcfsId] = RVCValue(static_cast<int32_t>(processor_.lastLcfsMessage));
        results[kConnectedCount] = RVCValue(static_cast<int32_t>(processor_.connected));
        results[kDisconnectedCount] = RVCValue(static_cast<int32_t>(processor_.disconnected));
        if (const RVCValue* fail = Find(params, kThrow); fail && fail->GetBool())
            throw std::runtime_error("scripted failure");
        return GetParam(params, kReturnCode, RVCValue(int32_t(0))).GetInt32();
    }

    bool quit = false;

private:
    int32_t SendBack(const std::wstring& name, const RVCValue* async)
    {
        RVCParamMap command{{kRVCKeyCommand, RVCValue(name)}};
        if (async && async->GetBool())
            return processor_.SendCommandAsync(command, nullptr, nullptr, false);
        RVCParamMap ignored;
        int rc = 0;
        return processor_.SendCommandSync(command, ignored, &rc);
    }

    void Forge(const RVCValue& callback, const RVCValue& userData)
    {
        RVCParamMap result{{kRVCKeyHandlerReturnCode, RVCValue(int32_t(0))},
                           {kRVCKeyCallbackFuncPtr, callback},
                           {kRVCKeyUserDataPtr, userData}};
        processor_.NotifyAsyncResult(WriteMapToMapping(result));
    }

    PeerProcessor& processor_;
};

// A bare window that answers as scripted, to show how the searcher and the
// sender treat answers that a processor would never give: one reply per
// status, each signed by a window of its own, all inside one broadcast.
class RawResponder : public SilentCallback {
public:
    explicit RawResponder(const Options& options) : options_(options)
    {
        for (size_t i = 0; i < options.replies.size(); ++i) {
            windows_.push_back(std::make_unique<RVCWnd>());
            windows_.back()->Create(i == 0 ? static_cast<IRVCWndMsgCallback*>(this) : &silent_);
        }
    }

    bool OnFindTargetApp(HWND sender, HANDLE payload) override
    {
        RVCParamMap request;
        if (peer_ || !ReadDiscoveryMapping(sender, payload, request))
            return false;
        if (GetParam(request, kRVCKeySenderAppId, RVCValue()).GetString() != options_.target ||
            GetParam(request, kRVCKeyTargetAppId, RVCValue()).GetString() != options_.app)
            return false;
        for (size_t i = 0; i < windows_.size(); ++i) {
            const LRESULT accepted = SendMessageWithTimeout(
                sender, RVCMessageId(RVCMessage::FindTargetAppReply),
                reinterpret_cast<WPARAM>(windows_[i]->GetHwnd()), options_.replies[i], false);
            replyResults_.push_back(RVCValue(static_cast<int32_t>(accepted)));
            if (accepted && !peer_)
                peer_ = sender;
        }
        return true;
    }

    // Answers with the request's RawResult as the whole result map.
    HANDLE OnCommand(HWND sender, HANDLE request) override
    {
        if (sender != peer_)
            return nullptr;
        const RVCParamMap params = ReadMapFromMapping(sender, request, true);
        RVCParamMap result;
        if (const RVCValue* raw = Find(params, kRawResult))
            result = ValueToParamMap(*raw);
        else
            result[kReplyResults] = RVCValue(replyResults_);
        return WriteMapToMapping(result);
    }

private:
    const Options& options_;
    SilentCallback silent_; // the extra windows only sign replies
    std::vector<std::unique_ptr<RVCWnd>> windows_;
    std::vector<RVCValue> replyResults_;
    HWND peer_ = nullptr;
};

// The far side of a processor that is being destroyed: what a dying
// processor's window answers while its goodbye waits.
class GoodbyeProbe : public SilentCallback {
public:
    explicit GoodbyeProbe(const Options& options) : options_(options)
    {
        linked_->Create(this);
    }

    bool OnFindTargetApp(HWND sender, HANDLE payload) override
    {
        RVCParamMap request;
        if (dying_ || !linked_ || !ReadDiscoveryMapping(sender, payload, request))
            return false;
        if (GetParam(request, kRVCKeySenderAppId, RVCValue()).GetString() != options_.target ||
            GetParam(request, kRVCKeyTargetAppId, RVCValue()).GetString() != options_.app)
            return false;
        if (SendMessageWithTimeout(sender, RVCMessageId(RVCMessage::FindTargetAppReply),
                                   reinterpret_cast<WPARAM>(linked_->GetHwnd()),
                                   RVC_STATUS_ACCEPTED, false))
            dying_ = sender;
        return true;
    }

    bool OnDisconnect(HWND sender) override
    {
        if (!dying_ || sender != dying_ || !linked_)
            return false;
        if (!CommandIsReleased())
            seen |= kProbeRequestLeft;
        // Our window goes: the dying processor has no peer any more.
        linked_.reset();
        PeerProcessor searcher(100);
        if (searcher.Init(options_.app.c_str(), options_.target.c_str())) {
            if (searcher.FindTargetApp(0, nullptr))
                seen |= kProbeSearchLinked;
            if (searcher.GetConnectionStatus() == RVC_STATUS_VERSION_DIFFERS)
                seen |= kProbeWitnessAnswered;
            if (AsksToConnect(searcher.GetWindow(), dying_))
                seen |= kProbeDyingAccepted;
            if (AsksToConnect(searcher.GetWindow(), options_.witness))
                seen |= kProbeWitnessAccepted;
        }
        done = true;
        return true;
    }

    bool done = false;
    int seen = 0;

private:
    // A command from the linked window: the dying processor runs nothing, but
    // takes the mapping out of this process as a reader would.
    bool CommandIsReleased()
    {
        const HANDLE request =
            WriteMapToMapping(RVCParamMap{{kRVCKeyCommand, RVCValue(L"DuringGoodbye")}});
        SendMessageWithTimeout(dying_, RVCMessageId(RVCMessage::Command),
                               reinterpret_cast<WPARAM>(linked_->GetHwnd()),
                               reinterpret_cast<LPARAM>(request), false);
        DWORD flags = 0;
        if (!GetHandleInformation(request, &flags))
            return true;
        CloseHandle(request);
        return false;
    }

    static bool AsksToConnect(HWND from, HWND to)
    {
        return SendMessageWithTimeout(to, RVCMessageId(RVCMessage::Connect),
                                      reinterpret_cast<WPARAM>(from), 0, false) != 0;
    }

    const Options& options_;
    std::unique_ptr<RVCWnd> linked_ = std::make_unique<RVCWnd>();
    HWND dying_ = nullptr;
};

bool ParseOptions(Options& options)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return false;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        const std::wstring arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--raw")
            options.raw = true;
        else if (arg == L"--goodbye-probe")
            options.goodbyeProbe = true;
        else if (arg == L"--witness" && hasValue)
            options.witness = reinterpret_cast<HWND>(
                static_cast<uintptr_t>(std::wcstoull(argv[++i], nullptr, 10)));
        else if (arg == L"--find")
            options.find = true;
        else if (arg == L"--once")
            options.once = true;
        else if (arg == L"--app" && hasValue)
            options.app = argv[++i];
        else if (arg == L"--target" && hasValue)
            options.target = argv[++i];
        else if (arg == L"--watchdog-ms" && hasValue)
            g_watchdogMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        else if (arg == L"--version" && hasValue)
            options.version = _wtoi(argv[++i]);
        else if (arg == L"--replies" && hasValue) {
            options.replies.clear();
            std::wstringstream list(argv[++i]);
            for (std::wstring item; std::getline(list, item, L',');)
                options.replies.push_back(_wtoi(item.c_str()));
        } else
            ok = false;
    }
    LocalFree(argv);
    return ok && !options.app.empty() && !options.target.empty() && !options.replies.empty();
}

// Runs messages until done() holds; false when the watchdog ran out.
template <typename Done>
bool Pump(DWORD start, Done done)
{
    while (!done()) {
        if (GetTickCount() - start > g_watchdogMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    return true;
}

int RunProcessor(const Options& options)
{
    const DWORD start = GetTickCount();
    PeerProcessor processor(options.version);
    ScriptHandler handler(processor);
    processor.SetCommandHandler(&handler);
    if (!processor.Init(options.app.c_str(), options.target.c_str()))
        return kExitUsage;
    if (options.find && !Pump(start, [&] { return processor.FindTargetApp(0, nullptr); }))
        return kExitWatchdog;
    bool wasConnected = false;
    const bool finished = Pump(start, [&] {
        wasConnected = wasConnected || processor.IsConnected();
        return handler.quit || (options.once && wasConnected && !processor.IsConnected());
    });
    if (!finished)
        return kExitWatchdog;
    return options.once ? processor.disconnected : 0;
}

int RunGoodbyeProbe(const Options& options)
{
    GoodbyeProbe probe(options);
    if (!Pump(GetTickCount(), [&] { return probe.done; }))
        return kExitWatchdog;
    return kExitProbe + probe.seen;
}

int RunRaw(const Options& options)
{
    RawResponder responder(options);
    return Pump(GetTickCount(), [] { return false; }) ? 0 : kExitWatchdog;
}

} // namespace

int wmain()
{
    Options options;
    if (!ParseOptions(options) || !RVCTransportLoad())
        return kExitUsage;
    const int code = options.goodbyeProbe ? RunGoodbyeProbe(options)
                     : options.raw        ? RunRaw(options)
                                          : RunProcessor(options);
    RVCTransportUnload();
    return code;
}
