// The far end of the command-layer tests: a window-message processor whose
// handler records every command it receives and answers as scripted.
//
//   command_peer --app ID --target ID [--goodbye]
//
// --goodbye: when the other end says goodbye, send it one more synchronous
// command first and exit with that send's processor code. Without it the peer
// runs until "Quit". Every peer exits after a minute at the latest.
#include "PeerCommandHandler.h"
#include "IRVCCommandHandler.h"
#include "RVCCommandProcessor.h"
#include "RVCMessages.h"
#include "command_peer_keys.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

using namespace command_peer;

// Limits the whole of Pump rather than a single wait. The comparison is strict, so more than 60000
// ms must have passed before the peer gives up.
constexpr DWORD kWatchdogMs = 60000;
constexpr int kExitWatchdog = 90;
constexpr int kExitUsage = 91;

struct Options {
    std::wstring app;
    std::wstring target;
    bool goodbye = false;
};

class PeerProcessor : public RVCCommandProcessor {
public:
    explicit PeerProcessor(bool goodbye) : goodbye_(goodbye) {}
    int GetMethodVersion() override { return 100; }
    void OnConnected() override { ++connected; }
    void OnDisconnected() override { ++disconnected; }

    int connected = 0;
    int disconnected = 0;
    // Negative means no goodbye result yet. OnDisconnect sends only while this is negative, and a
    // value of zero or more ends the loop in Run and becomes the exit code.
    int goodbyeCode = -1;

protected:
    bool OnDisconnect(HWND sender) override
    {
        // Sends before the base class handles the disconnect, while the sender is still this
        // processor's peer window. A disconnect from another window sends nothing.
        if (goodbye_ && goodbyeCode < 0 && sender == GetPeerWindow()) {
            RVCParamMap results;
            int handlerCode = 0;
            goodbyeCode =
                SendCommandSync({{kRVCKeyCommand, RVCValue(kGoodbye)}}, results, &handlerCode);
        }
        return RVCCommandProcessor::OnDisconnect(sender);
    }

private:
    bool goodbye_;
};

class RecordingHandler : public PeerCommandHandler {
public:
    explicit RecordingHandler(PeerProcessor& processor) : processor_(processor) {}

    int HandleCommand(const RVCParamMap& params, RVCParamMap& results) override
    {
        const std::wstring name = GetParam(params, kRVCKeyCommand, RVCValue()).GetString();
        // The three scripting commands return before the recording step below, so they never
        // appear in a take. A new script replaces the whole previous answer, not just the keys it
        // names.
        if (name == kScript) {
            answer_ = ValueToParamMap(GetParam(params, kAnswer, RVCValue()));
            returnCode_ = GetParam(params, kReturnCode, RVCValue()).GetInt32();
            return 0;
        }
        if (name == kTake) {
            results[kReceived] = RVCValue(std::move(received_));
            // A moved-from vector has unspecified contents; clearing it makes the next take start
            // from an empty list.
            received_.clear();
            results[kConnected] = RVCValue(static_cast<int32_t>(processor_.connected));
            results[kDisconnected] = RVCValue(static_cast<int32_t>(processor_.disconnected));
            return 0;
        }
        if (name == kQuit) {
            quit = true;
            return 0;
        }
        // The whole map is kept, command name included, whatever return code the script asks for.
        received_.push_back(ParamMapToValue(params));
        for (const auto& entry : answer_) {
            results[entry.first] = entry.second;
        }
        return returnCode_;
    }

    bool quit = false;

private:
    // Run declares the processor before the handler, so the processor outlives this reference.
    PeerProcessor& processor_;
    RVCParamMap answer_;
    int returnCode_ = 0;
    std::vector<RVCValue> received_;
};

bool ParseOptions(Options& options)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) {
        return false;
    }
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        const std::wstring arg = argv[i];
        // An option that lacks its value is rejected: with --app as the only argument, i is 1 and
        // argc is 2, so hasValue is false and the last branch clears ok.
        const bool hasValue = i + 1 < argc;
        if (arg == L"--app" && hasValue) {
            options.app = argv[++i];
        } else if (arg == L"--target" && hasValue) {
            options.target = argv[++i];
        } else if (arg == L"--goodbye") {
            options.goodbye = true;
        } else {
            ok = false;
        }
    }
    LocalFree(argv);
    return ok && !options.app.empty() && !options.target.empty();
}

template <typename Done>
bool Pump(Done done)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction survives the wrap of the tick counter: a start of 0xFFFFFFF0 and a
        // current value of 0x10 give 0x20, or 32 ms.
        if (GetTickCount() - start > kWatchdogMs) {
            return false;
        }
        // The 20 ms timeout lets done and the watchdog be checked even when no message arrives.
        // The queue is then drained completely, because this wait does not wake for messages that
        // an earlier peek left behind.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
    }
    return true;
}

int Run(const Options& options)
{
    PeerProcessor processor(options.goodbye);
    RecordingHandler handler(processor);
    processor.SetCommandHandler(&handler);
    if (!processor.Init(options.app.c_str(), options.target.c_str())) {
        return kExitUsage;
    }
    const bool finished =
        Pump([&] { return handler.quit || (options.goodbye && processor.goodbyeCode >= 0); });
    if (!finished) {
        return kExitWatchdog;
    }
    return options.goodbye ? processor.goodbyeCode : 0;
}

} // namespace

int wmain()
{
    Options options;
    if (!ParseOptions(options) || !RVCTransportLoad()) {
        return kExitUsage;
    }
    // The processor and handler are locals of Run, so both are destroyed before the transport is
    // unloaded.
    const int code = Run(options);
    RVCTransportUnload();
    return code;
}
