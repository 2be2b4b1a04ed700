// Round trip of one map frame each way over a named pipe to a second process,
// beside a bare overlapped request/reply of the same bytes in the same run.
// Run under Wine from the build's bin folder: pipe_frame_bench.exe
// (the program starts itself again with "echo" as the far end).
#include "RVCPipeIO.h"
#include "pipe_bench_support.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWarmup = 50;
constexpr int kRounds = 1000;

enum class Kind { Frames, Bare };

void EchoFrames(HANDLE pipe)
{
    try {
        for (;;) {
            RVCParamMap map;
            ReadMapFrame(pipe, map, nullptr, nullptr, INFINITE);
            WriteMapFrame(pipe, map, false);
        }
    } catch (const PipeExcepton&) {
    }
}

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

bool FrameRoundTrip(HANDLE pipe, const RVCParamMap& map)
{
    try {
        WriteMapFrame(pipe, map, false);
        RVCParamMap back;
        ReadMapFrame(pipe, back, nullptr, nullptr, INFINITE);
        return true;
    } catch (const PipeExcepton&) {
        return false;
    }
}

// Round-trip times in microseconds against a fresh echo process.
std::vector<double> Measure(Kind kind, const RVCParamMap& map)
{
    const std::wstring name = L"\\\\.\\pipe\\vexlink_bench_frames_" +
                              std::to_wstring(GetCurrentProcessId()) +
                              (kind == Kind::Frames ? L"_frames" : L"_bare");
    const UniqueFile pipe(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                           0, 1, 1024, 1024, 1000, nullptr));
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" echo " + name +
                               (kind == Kind::Frames ? L" frames" : L" bare");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!pipe || !CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &info)) {
        return {};
    }
    const UniqueHandle process(info.hProcess);
    CloseHandle(info.hThread);
    std::vector<double> samples;
    if (!AwaitClient(pipe.get())) {
        return samples;
    }
    std::vector<uint8_t> message(sizeof(int32_t) + ParamMapSize(map));
    const int32_t length = static_cast<int32_t>(message.size() - sizeof(int32_t));
    memcpy(message.data(), &length, sizeof length);
    uint8_t* cursor = message.data() + sizeof length;
    WriteParamMap(map, cursor);
    BarePipe bare(pipe.get());
    std::vector<uint8_t> reply;
    for (int i = 0; i < kWarmup + kRounds; ++i) {
        const double start = NowMicros();
        if (kind == Kind::Frames) {
            if (!FrameRoundTrip(pipe.get(), map)) {
                break;
            }
        } else if (!bare.Write(message.data(), static_cast<DWORD>(message.size())) ||
                   !bare.ReadMessage(reply)) {
            break;
        }
        if (i >= kWarmup) {
            samples.push_back(NowMicros() - start);
        }
    }
    DisconnectNamedPipe(pipe.get());
    WaitForSingleObject(process.get(), 10000);
    return samples;
}

void Report(const char* name, const RVCParamMap& map)
{
    const std::vector<double> bare = Measure(Kind::Bare, map);
    const std::vector<double> frames = Measure(Kind::Frames, map);
    if (bare.size() != static_cast<size_t>(kRounds) || frames.size() != bare.size()) {
        std::printf("%-10s failed to measure\n", name);
        return;
    }
    const Figures b = Summarise(bare);
    const Figures f = Summarise(frames);
    std::printf("%-10s frames median %8.1f us p99 %8.1f us | bare median %8.1f us p99 %8.1f us "
                "| ratio median %.2f p99 %.2f\n",
                name, f.median, f.p99, b.median, b.p99, f.median / b.median, f.p99 / b.p99);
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
    std::printf("map frame round trip over a named pipe, %d rounds\n", kRounds);
    Report("empty map", RVCParamMap());
    Report("64 KiB", blobMap);
    return 0;
}
