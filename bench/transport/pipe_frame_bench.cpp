// Round trip of one map frame each way over a named pipe to a second process,
// beside a bare overlapped request/reply of the same bytes in the same run.
// Run under Wine from the build's bin folder: pipe_frame_bench.exe
// (the program starts itself again with "echo" as the far end).
#include "Handles.h"
#include "RVCPipeIO.h"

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

double NowMicros()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

// Overlapped I/O with one event reused per direction, no flush: the bare platform cost.
class BarePipe {
public:
    explicit BarePipe(HANDLE pipe)
        : pipe_(pipe),
          readEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          writeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }

    bool Write(const void* bytes, DWORD count)
    {
        OVERLAPPED ov{};
        ov.hEvent = writeEvent_.get();
        DWORD done = 0;
        if (!WriteFile(pipe_, bytes, count, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        return GetOverlappedResult(pipe_, &ov, &done, TRUE) && done == count;
    }

    bool Read(void* bytes, DWORD count)
    {
        auto* at = static_cast<uint8_t*>(bytes);
        while (count > 0) {
            OVERLAPPED ov{};
            ov.hEvent = readEvent_.get();
            DWORD done = 0;
            if (!ReadFile(pipe_, at, count, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
                return false;
            }
            if (!GetOverlappedResult(pipe_, &ov, &done, TRUE) || done == 0) {
                return false;
            }
            at += done;
            count -= done;
        }
        return true;
    }

    // A length-prefixed message, as a frame carries it, in one write.
    bool ReadMessage(std::vector<uint8_t>& message)
    {
        int32_t length = 0;
        if (!Read(&length, sizeof length) || length < 0) {
            return false;
        }
        message.resize(sizeof length + static_cast<size_t>(length));
        memcpy(message.data(), &length, sizeof length);
        return Read(message.data() + sizeof length, static_cast<DWORD>(length));
    }

private:
    HANDLE pipe_;
    UniqueEvent readEvent_;
    UniqueEvent writeEvent_;
};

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

void EchoBare(HANDLE pipe)
{
    BarePipe bare(pipe);
    std::vector<uint8_t> message;
    while (bare.ReadMessage(message) &&
           bare.Write(message.data(), static_cast<DWORD>(message.size()))) {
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

struct Figures {
    double median;
    double p99;
};

Figures Summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

bool AwaitClient(HANDLE pipe)
{
    const UniqueEvent event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    if (ConnectNamedPipe(pipe, &ov) || GetLastError() == ERROR_PIPE_CONNECTED) {
        return true;
    }
    DWORD done = 0;
    return GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(pipe, &ov, &done, TRUE);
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
