// Synchronous command round trip through two pipe processors in two
// processes, beside a bare overlapped named-pipe request/reply of the same
// bytes, with the rounds of both alternating in the same run.
// Run under Wine from the build's bin folder: pipe_processor_bench.exe
// (the program starts itself again as the far end: "peer" or "bare").
#include "PeerCommandHandler.h"
#include "IRVCCommandHandler.h"
#include "RVCMessages.h"
#include "RVCPipeExchange.h"
#include "RVCPipeIO.h"
#include "RVCRemoteCommandProcessor.h"
#include "pipe_bench_support.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWarmup = 50;
constexpr int kRounds = 1000;
// Shared by both processes: Run stores the blob under this key and the peer's handler looks it up
// and answers under the same one.
constexpr const wchar_t* kBlobKey = L"Blob";
constexpr const wchar_t* kQuitCommand = L"Quit";

class BenchProcessor : public RVCRemoteCommandProcessor {
public:
    BenchProcessor() : RVCRemoteCommandProcessor(true, nullptr) {}
    int GetMethodVersion() override { return 100; }
};

// Sends the blob back, so that both directions carry the same bytes.
class EchoHandler : public PeerCommandHandler {
public:
    // A command without a blob adds nothing to the results, so the empty case stays small in both
    // directions.
    int HandleCommand(const RVCParamMap& params, RVCParamMap& results) override
    {
        // The flag latches: once the quit command has been seen, later commands cannot clear it.
        quit = quit || GetParam(params, kRVCKeyCommand, RVCValue()).GetString() == kQuitCommand;
        const auto blob = params.find(kBlobKey);
        if (blob != params.end()) {
            results[kBlobKey] = blob->second;
        }
        return 0;
    }
    bool quit = false;
};

std::wstring SelfPath()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return self;
}

// The arguments are appended as they are, so a name containing a space would reach the new process
// as two arguments. Returns an empty handle when the process cannot be started; otherwise the
// caller owns the process handle.
UniqueHandle StartSelf(const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + SelfPath() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return UniqueHandle();
    }
    CloseHandle(info.hThread);
    return UniqueHandle(info.hProcess);
}

int Peer(const wchar_t* ownId, const wchar_t* targetId, const wchar_t* readyName)
{
    BenchProcessor processor;
    EchoHandler handler;
    // The handler is set before Init, so it is in place by the time the ready event tells the host
    // to go on.
    processor.SetCommandHandler(&handler);
    if (!processor.Init(ownId, targetId)) {
        return 2;
    }
    // Opening works only because the host creates the event before it starts this process. It is
    // signalled after Init has succeeded; if Init fails, the host's wait runs into its time limit.
    const UniqueEvent ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName));
    SetEvent(ready.get());
    MSG msg;
    // The flag is tested before each blocking GetMessageW, so the loop ends without needing a
    // further message once a dispatch has set it. WM_QUIT (0) and an error (-1) end it too.
    while (!handler.quit && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
    }
    // Locals are destroyed in reverse order, so the handler goes before the processor; clearing
    // the pointer first keeps the processor from holding one to a dead object.
    processor.SetCommandHandler(nullptr);
    return 0;
}

int Bare(const wchar_t* name)
{
    const UniqueFile pipe(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!pipe) {
        return 2;
    }
    EchoBare(pipe.get());
    return 0;
}

// The bytes of the frame the pipe window writes for this command.
std::vector<uint8_t> RequestFrame(RVCParamMap command)
{
    command[kRVCKeyMessageType] = RVCValue(kRVCTypeSendCommandSync);
    std::vector<uint8_t> frame(sizeof(int32_t) + ParamMapSize(command));
    // The prefix counts only the map: a frame of 204 bytes carries the length 200.
    const int32_t length = static_cast<int32_t>(frame.size() - sizeof(int32_t));
    memcpy(frame.data(), &length, sizeof length);
    uint8_t* cursor = frame.data() + sizeof length;
    WriteParamMap(command, cursor);
    return frame;
}

// The bare far end: a pipe to a process that echoes each message.
struct BareEnd {
    UniqueFile pipe;
    UniqueHandle process;
};

BareEnd StartBare()
{
    const std::wstring name =
        L"\\\\.\\pipe\\vexlink_bench_commands_" + std::to_wstring(GetCurrentProcessId());
    BareEnd end;
    end.pipe.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, 0, 1,
                                    1024, 1024, 1000, nullptr));
    if (end.pipe) {
        end.process = StartSelf(L"bare " + name);
    }
    // One test covers each failure: without a pipe no process was started, so its handle is still
    // empty.
    if (!end.process || !AwaitClient(end.pipe.get())) {
        return BareEnd();
    }
    return end;
}

void Report(const char* name, BenchProcessor& processor, const RVCParamMap& command)
{
    // The processor link is shared by all cases, but each case gets its own bare far end. The pipe
    // name is the same each time and allows one instance, so this local must release its handle
    // before the next case starts.
    BareEnd bareEnd = StartBare();
    if (!bareEnd.pipe) {
        std::printf("%-10s failed to start the bare far end\n", name);
        return;
    }
    const std::vector<uint8_t> frame = RequestFrame(command);
    BarePipe bare(bareEnd.pipe.get());
    std::vector<uint8_t> reply;
    const AlternatedRun run = Alternate(
        kWarmup, kRounds,
        [&] {
            RVCParamMap results;
            int handlerCode = -1;
            // A round succeeds or fails on the processor's return code alone; the handler's code
            // is only received.
            return processor.SendCommandSync(command, results, &handlerCode) == RVC_PROCESSOR_OK;
        },
        [&] {
            return bare.Write(frame.data(), static_cast<DWORD>(frame.size())) &&
                   bare.ReadMessage(reply);
        });
    // Disconnecting ends the far end's echo loop, so the wait has to follow it.
    DisconnectNamedPipe(bareEnd.pipe.get());
    WaitForSingleObject(bareEnd.process.get(), 10000);
    PrintRun(name, "command", "the sending side", run);
}

int Run()
{
    const std::wstring id = std::to_wstring(GetCurrentProcessId());
    const std::wstring ownId = L"PipeBenchHost" + id;
    const std::wstring peerId = L"PipeBenchPeer" + id;
    const std::wstring readyName = L"pipe-bench-ready-" + id;
    // Manual reset and created before the peer starts: the peer can find it by name, and a signal
    // given before the wait below begins is not lost.
    const UniqueEvent ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    // The ids are swapped for the peer: its own id comes first and the host's is its target.
    const UniqueHandle peer = StartSelf(L"peer " + peerId + L" " + ownId + L" " + readyName);
    BenchProcessor processor;
    // The order matters: the peer has finished its Init before this side sets up its own processor
    // and looks for it. The first step to fail skips the rest.
    if (!peer || WaitForSingleObject(ready.get(), 20000) != WAIT_OBJECT_0 ||
        !processor.Init(ownId.c_str(), peerId.c_str()) || !processor.FindTargetApp(0, nullptr)) {
        std::printf("no link to the far end\n");
        return 1;
    }
    std::vector<uint8_t> blob(64 * 1024, 0x5A);
    const RVCParamMap ping{{kRVCKeyCommand, RVCValue(L"Ping")}};
    RVCParamMap blobCommand = ping;
    blobCommand[kBlobKey] = RVCValue(blob.data(), static_cast<int32_t>(blob.size()));
    std::printf("synchronous command round trip over the pipe processors, medians of %d "
                "alternating rounds\n",
                kRounds);
    Report("empty map", processor, ping);
    Report("64 KiB", processor, blobCommand);
    // Sent without waiting for a result, since this command makes the peer leave its message loop.
    // The wait after it gives the peer up to ten seconds to exit while this processor still
    // exists.
    processor.SendCommandAsync({{kRVCKeyCommand, RVCValue(kQuitCommand)}}, nullptr, nullptr,
                               false);
    WaitForSingleObject(peer.get(), 10000);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Each mode runs between the load and the unload. The processors are locals of Peer and Run,
    // so they are destroyed before RVCTransportUnload is reached.
    if (!RVCTransportLoad()) {
        return 2;
    }
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    // Stays 2 for an unknown mode or too few arguments; the benchmark itself runs only when there
    // are no arguments at all.
    int code = 2;
    if (mode == L"peer" && argc > 4) {
        code = Peer(argv[2], argv[3], argv[4]);
    } else if (mode == L"bare" && argc > 2) {
        code = Bare(argv[2]);
    } else if (argc == 1) {
        code = Run();
    }
    RVCTransportUnload();
    return code;
}
