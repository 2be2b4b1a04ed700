// Round trip of one map frame each way over a named pipe to a second process,
// beside a bare overlapped request/reply of the same bytes to a third, with
// the rounds of both alternating in the same run. Prints the medians, their
// ratio, and what the frames cost this side per round trip.
// Run under Wine from the build's bin folder: pipe_frame_bench.exe
// (the program starts itself again with "echo" as the far ends).
#include "RVCPipeIO.h"
#include "pipe_bench_support.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWarmup = 50;
constexpr int kRounds = 1000;

enum class Kind { Frames, Bare };

// The loop has no exit of its own: a PipeExcepton from the read or the write is the expected way
// out once the near end disconnects, so it is swallowed and not reported. Each turn reads into a
// newly made map, which starts out empty.
void EchoFrames(HANDLE pipe)
{
    try {
        RVCPipeIo io;
        for (;;) {
            RVCParamMap map;
            io.ReadMapFrame(pipe, map, nullptr, nullptr, INFINITE);
            io.WriteMapFrame(pipe, map, false, nullptr, kServerWaitMs);
        }
    } catch (const PipeExcepton&) {
    }
}

// The pipe has to exist before this process runs, because OPEN_EXISTING neither creates it nor
// waits for it. Returns 2 when the open fails and 0 once the echo loop has ended.
int Echo(const wchar_t* name, Kind kind)
{
    const UniqueFile pipe(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!pipe) {
        return 2;
    }
    if (kind == Kind::Frames) {
        EchoFrames(pipe.get());
    } else {
        EchoBare(pipe.get());
    }
    return 0;
}

// One far end: the pipe to it and its process.
struct EchoEnd {
    UniqueFile pipe;
    UniqueHandle process;
};

// Failure at any step gives back an EchoEnd with empty handles, so callers need to test only the
// pipe.
EchoEnd StartEcho(Kind kind)
{
    // The process id keeps two runs apart and the suffix keeps the two far ends of one run apart:
    // process 1234 gets names ending in 1234_frames and 1234_bare.
    const std::wstring name = L"\\\\.\\pipe\\vexlink_bench_frames_" +
                              std::to_wstring(GetCurrentProcessId()) +
                              (kind == Kind::Frames ? L"_frames" : L"_bare");
    EchoEnd end;
    // Mode 0 makes this a byte pipe, which keeps no message boundaries, so the bare messages carry
    // a length in front. Only one instance is allowed, so the handle from one Report must be
    // closed before the next can create the same name.
    end.pipe.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, 0, 1,
                                    1024, 1024, 1000, nullptr));
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" echo " + name +
                               (kind == Kind::Frames ? L" frames" : L" bare");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into its command line, so it gets the string's own buffer. Without
    // a pipe, no process is started.
    if (!end.pipe || !CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0,
                                     nullptr, nullptr, &startup, &info)) {
        return EchoEnd();
    }
    end.process.reset(info.hProcess);
    CloseHandle(info.hThread);
    if (!AwaitClient(end.pipe.get())) {
        return EchoEnd();
    }
    return end;
}

// The disconnect must come first: it breaks the far end's pending read, which ends its loop and
// lets the process exit. The wait is capped at ten seconds. Unread data is lost on disconnect, so
// call this only after the last reply.
void StopEcho(EchoEnd& end)
{
    DisconnectNamedPipe(end.pipe.get());
    WaitForSingleObject(end.process.get(), 10000);
}

std::vector<uint8_t> BareMessage(const RVCParamMap& map)
{
    std::vector<uint8_t> message(sizeof(int32_t) + ParamMapSize(map));
    // The length does not count its own four bytes: a map of 100 serialised bytes gives a message
    // of 104 and a length of 100.
    const int32_t length = static_cast<int32_t>(message.size() - sizeof(int32_t));
    memcpy(message.data(), &length, sizeof length);
    uint8_t* cursor = message.data() + sizeof length;
    WriteParamMap(map, cursor);
    return message;
}

void Report(const char* name, const RVCParamMap& map)
{
    EchoEnd frames = StartEcho(Kind::Frames);
    EchoEnd bareEnd = StartEcho(Kind::Bare);
    if (!frames.pipe || !bareEnd.pipe) {
        std::printf("%-10s failed to start the far ends\n", name);
        return;
    }
    // The bare message is serialised once, ahead of the rounds, while the frame side hands over
    // the map itself in each round.
    const std::vector<uint8_t> message = BareMessage(map);
    BarePipe bare(bareEnd.pipe.get());
    std::vector<uint8_t> reply;
    RVCPipeIo io;
    const AlternatedRun run = Alternate(
        kWarmup, kRounds,
        [&] {
            // A pipe exception becomes a false result here, so it does not pass through Alternate.
            try {
                io.WriteMapFrame(frames.pipe.get(), map, false, nullptr, kServerWaitMs);
                RVCParamMap back;
                io.ReadMapFrame(frames.pipe.get(), back, nullptr, nullptr, INFINITE);
                return true;
            } catch (const PipeExcepton&) {
                return false;
            }
        },
        [&] {
            return bare.Write(message.data(), static_cast<DWORD>(message.size())) &&
                   bare.ReadMessage(reply);
        });
    StopEcho(frames);
    StopEcho(bareEnd);
    PrintRun(name, "frames", "this side", run);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 3 && std::wstring(argv[1]) == L"echo") {
        return Echo(argv[2], std::wstring(argv[3]) == L"frames" ? Kind::Frames : Kind::Bare);
    }
    std::vector<uint8_t> blob(64 * 1024, 0x5A);
    RVCParamMap blobMap;
    blobMap[L"Blob"] = RVCValue(blob.data(), static_cast<int32_t>(blob.size()));
    std::printf("map frame round trip over a named pipe, medians of %d alternating rounds\n",
                kRounds);
    Report("empty map", RVCParamMap());
    Report("64 KiB", blobMap);
    return 0;
}
