// Round trip of a synchronous command to a second process, beside the platform
// floor measured in the same run: two bare windows doing the same
// SendMessageTimeoutW ping-pong with the same bytes in file mappings that are
// created, duplicated out of the sender and read the same way. Rounds of the
// two alternate; the figures are medians over all rounds.
//
// Under Wine, wineserver requests are most of a round trip's cost, so it also
// prints how many one round trip makes on each side: --count runs a few round
// trips of each kind between markers under the server trace, which the
// wineserver writes to its own stderr, and --requests reads that trace back
// beside the timed figures. Once on, the trace covers every process of the
// session, so the timed run needs a session of its own.
//
// Run by hand, for example:
//   ./scripts/wine-session.sh /tmp/ws sh -c 'cd build/bin &&
//     WINEDEBUG=+server wine ./processor_bench.exe --count' 2>/tmp/processor_bench.trace
//   ./scripts/wine-session.sh /tmp/ws sh -c 'cd build/bin &&
//     wine ./processor_bench.exe --requests Z:/tmp/processor_bench.trace'
// The program starts its own far ends (itself, with --processor-peer or --floor-peer).
#include "PeerCommandHandler.h"
#include "Handles.h"
#include "IRVCCommandHandler.h"
#include "RVCCommandProcessor.h"
#include "RVCMessages.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 10;
constexpr int kSendsPerRound = 1000;
constexpr int kWarmUp = 200;
constexpr int kCountedSends = 50;
constexpr UINT kFloorPing = WM_APP + 1;
constexpr UINT kSendFlags = SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG;
constexpr UINT kInfinite = 2147483647;
constexpr DWORD kPeerLifetimeMs = 600000;

class BenchProcessor : public RVCCommandProcessor {
public:
    int GetMethodVersion() override { return 100; }
};

class ZeroHandler : public PeerCommandHandler {
public:
    int HandleCommand(const RVCParamMap&, RVCParamMap&) override { return 0; }
};

std::vector<uint8_t> Serialize(const RVCParamMap& map)
{
    std::vector<uint8_t> bytes(ParamMapSize(map));
    uint8_t* cursor = bytes.data();
    WriteParamMap(map, cursor);
    return bytes;
}

// ---- The floor: the same platform calls with none of the processor around them.

HANDLE FloorWrite(const std::vector<uint8_t>& payload)
{
    const auto n = static_cast<uint32_t>(payload.size());
    UniqueHandle mapping(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, n + 4, nullptr));
    UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    auto* base = static_cast<uint8_t*>(view.get());
    std::memcpy(base, &n, 4);
    std::memcpy(base + 4, payload.data(), n);
    return mapping.release();
}

std::vector<uint8_t> FloorRead(HWND owner, HANDLE mapping)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(owner, &processId);
    UniqueHandle process(OpenProcess(PROCESS_DUP_HANDLE, FALSE, processId));
    UniqueHandle duplicate;
    DuplicateHandle(process.get(), mapping, GetCurrentProcess(), duplicate.put(), 0, FALSE,
                    DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS);
    UniqueView view(MapViewOfFile(duplicate.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    MEMORY_BASIC_INFORMATION info = {};
    VirtualQuery(view.get(), &info, sizeof info);
    const auto* base = static_cast<const uint8_t*>(view.get());
    uint32_t n = 0;
    std::memcpy(&n, base, 4);
    return std::vector<uint8_t>(base + 4, base + 4 + std::min<size_t>(n, info.RegionSize - 4));
}

std::vector<uint8_t> g_floorReply;

LRESULT CALLBACK FloorWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kFloorPing)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    FloorRead(reinterpret_cast<HWND>(wParam), reinterpret_cast<HANDLE>(lParam));
    return reinterpret_cast<LRESULT>(FloorWrite(g_floorReply));
}

std::wstring FloorClassName(DWORD benchProcessId)
{
    return L"ProcessorBenchFloor" + std::to_wstring(benchProcessId);
}

HWND CreateFloorWindow(const std::wstring& className)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FloorWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className.c_str();
    RegisterClassExW(&wc);
    return CreateWindowExW(0, className.c_str(), L"", WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, nullptr,
                           nullptr, wc.hInstance, nullptr);
}

// ---- Far ends

void RunMessageLoop()
{
    SetTimer(nullptr, 0, kPeerLifetimeMs, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER)
            break;
        DispatchMessageW(&msg);
    }
}

int RunFloorPeer(const std::wstring& className)
{
    g_floorReply = Serialize({{kRVCKeyHandlerReturnCode, RVCValue(int32_t(0))}});
    if (!CreateFloorWindow(className))
        return 1;
    RunMessageLoop();
    return 0;
}

int RunProcessorPeer(const std::wstring& app, const std::wstring& target)
{
    BenchProcessor processor;
    ZeroHandler handler;
    processor.SetCommandHandler(&handler);
    if (!processor.Init(app.c_str(), target.c_str()))
        return 1;
    RunMessageLoop();
    return 0;
}

class Peer {
public:
    explicit Peer(const std::wstring& arguments)
    {
        wchar_t exe[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring commandLine = L"\"" + std::wstring(exe) + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &info)) {
            process_.reset(info.hProcess);
            CloseHandle(info.hThread);
            id = info.dwProcessId;
        }
    }
    ~Peer()
    {
        if (process_)
            TerminateProcess(process_.get(), 0);
    }
    DWORD id = 0;

private:
    UniqueHandle process_;
};

// ---- Timing

struct Figures {
    double median;
    double p99;
};

using RoundTrip = std::function<bool()>;

// Appends the microseconds of each round trip; false when one failed.
bool Measure(const RoundTrip& roundTrip, int sends, std::vector<double>& micros)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    for (int i = 0; i < sends; ++i) {
        QueryPerformanceCounter(&start);
        if (!roundTrip())
            return false;
        QueryPerformanceCounter(&end);
        micros.push_back(1e6 * static_cast<double>(end.QuadPart - start.QuadPart) /
                         static_cast<double>(frequency.QuadPart));
    }
    return true;
}

Figures Summarise(std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

template <typename Ready>
bool WaitFor(Ready ready)
{
    for (int i = 0; i < 1000; ++i) {
        if (ready())
            return true;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(10);
    }
    return false;
}

// ---- The two ends under test

struct Case {
    const char* name;
    RVCParamMap request;
};

std::vector<Case> Cases()
{
    const std::vector<uint8_t> blob(64 * 1024, 0x5A);
    return {
        {"empty map", {{kRVCKeyCommand, RVCValue(L"Ping")}}},
        {"64 KiB Blob",
         {{kRVCKeyCommand, RVCValue(L"Ping")},
          {L"Data", RVCValue(blob.data(), static_cast<int32_t>(blob.size()))}}},
    };
}

class Bench {
public:
    bool Start()
    {
        const std::wstring console = L"BenchConsole" + std::to_wstring(GetCurrentProcessId());
        const std::wstring viewer = L"BenchViewer" + std::to_wstring(GetCurrentProcessId());
        const std::wstring floorClass = FloorClassName(GetCurrentProcessId());
        processorPeer_ = std::make_unique<Peer>(L"--processor-peer " + viewer + L" " + console);
        floorPeer_ = std::make_unique<Peer>(L"--floor-peer " + floorClass);
        processor_.SetCommandHandler(&handler_);
        if (!processor_.Init(console.c_str(), viewer.c_str()) ||
            !WaitFor([&] { return processor_.FindTargetApp(processorPeer_->id, nullptr); })) {
            std::printf("processor peer not found\n");
            return false;
        }
        if (!WaitFor([&] {
                return (floorWindow_ = FindWindowW(floorClass.c_str(), nullptr)) != nullptr;
            })) {
            std::printf("floor peer not found\n");
            return false;
        }
        floorOwn_ = CreateFloorWindow(floorClass + L"Sender");
        return floorOwn_ != nullptr;
    }

    ~Bench()
    {
        processor_.Disconnect();
        if (floorOwn_)
            DestroyWindow(floorOwn_);
    }

    RoundTrip Floor(const Case& c)
    {
        return [this, request = Serialize(c.request)] {
            const HANDLE mapping = FloorWrite(request);
            DWORD_PTR reply = 0;
            if (!SendMessageTimeoutW(floorWindow_, kFloorPing, reinterpret_cast<WPARAM>(floorOwn_),
                                     reinterpret_cast<LPARAM>(mapping), kSendFlags, kInfinite,
                                     &reply) ||
                reply == 0)
                return false;
            return !FloorRead(floorWindow_, reinterpret_cast<HANDLE>(reply)).empty();
        };
    }

    RoundTrip Processor(const Case& c)
    {
        return [this, &c] {
            RVCParamMap results;
            int rc = -1;
            return processor_.SendCommandSync(c.request, results, &rc) == RVC_PROCESSOR_OK;
        };
    }

private:
    BenchProcessor processor_;
    ZeroHandler handler_;
    std::unique_ptr<Peer> processorPeer_;
    std::unique_ptr<Peer> floorPeer_;
    HWND floorWindow_ = nullptr;
    HWND floorOwn_ = nullptr;
};

// ---- Counting wineserver requests

// The request a marker line carries; only the marker makes it, so it splits the trace.
const wchar_t kMarkerPrefix[] = L"ProcessorBenchMark";

void Mark(const std::wstring& label)
{
    // Opening an event that does not exist: one request that names the label.
    CloseHandle(OpenEventW(SYNCHRONIZE, FALSE, (kMarkerPrefix + label).c_str()));
}

std::wstring PhaseLabel(const Case& c, bool processor)
{
    std::string name = c.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return std::wstring(name.begin(), name.end()) + (processor ? L"_processor" : L"_floor");
}

// Runs under the server trace: a few round trips of each kind between markers.
int RunCounted()
{
    Bench bench;
    if (!bench.Start())
        return 1;
    std::vector<double> ignored;
    for (const Case& c : Cases())
        for (bool processor : {false, true}) {
            const RoundTrip roundTrip = processor ? bench.Processor(c) : bench.Floor(c);
            Measure(roundTrip, 10, ignored);
            Mark(L"Begin" + PhaseLabel(c, processor));
            Measure(roundTrip, kCountedSends, ignored);
            Mark(L"End" + PhaseLabel(c, processor));
        }
    return 0;
}

struct Requests {
    double ownSide = -1;  // this side's thread, per round trip
    double farSide = -1;  // the far end's thread (the busiest other one), per round trip
};

Requests PerRoundTrip(const std::map<std::string, long>& byThread, const std::string& own)
{
    Requests requests{0, 0};
    for (const auto& entry : byThread) {
        const double perRoundTrip = static_cast<double>(entry.second) / kCountedSends;
        if (entry.first == own)
            requests.ownSide = perRoundTrip;
        else
            requests.farSide = std::max(requests.farSide, perRoundTrip);
    }
    return requests;
}

// Reads back the trace: lines "tid: request( ...", between each phase's markers.
std::map<std::wstring, Requests> ParseTrace(const std::wstring& path)
{
    std::string text;
    if (FILE* file = _wfopen(path.c_str(), L"rb")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) != 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    std::istringstream trace(text);
    const std::regex request("^([0-9a-f]{4}): [a-z_]+\\( ");
    const std::regex marker("ProcessorBenchMark(Begin|End)(\\w+)");
    std::map<std::wstring, Requests> counts;
    std::map<std::string, long> byThread;
    std::string line, ownThread, phase;
    std::smatch m;
    while (std::getline(trace, line)) {
        if (!std::regex_search(line, m, request))
            continue;
        const std::string thread = m[1];
        if (std::regex_search(line, m, marker)) {
            if (m[1] == "Begin") {
                phase = m[2];
                ownThread = thread;
                byThread.clear();
            } else if (m[2] == phase) {
                counts[std::wstring(phase.begin(), phase.end())] = PerRoundTrip(byThread, ownThread);
                phase.clear();
            }
        } else if (!phase.empty()) {
            ++byThread[thread];
        }
    }
    return counts;
}

// ---- The run

// tracePath: the server trace of a --count run, or empty.
int RunBench(const std::wstring& tracePath)
{
    Bench bench;
    if (!bench.Start())
        return 1;
    const std::vector<Case> cases = Cases();
    std::vector<Figures> measured, floors;
    for (const Case& c : cases) {
        const RoundTrip floor = bench.Floor(c), processor = bench.Processor(c);
        std::vector<double> floorMicros, processorMicros, warmUp;
        if (!Measure(floor, kWarmUp, warmUp) || !Measure(processor, kWarmUp, warmUp))
            return 1;
        for (int round = 0; round < kRounds; ++round)
            if (!Measure(floor, kSendsPerRound, floorMicros) ||
                !Measure(processor, kSendsPerRound, processorMicros))
                return 1;
        floors.push_back(Summarise(floorMicros));
        measured.push_back(Summarise(processorMicros));
    }
    const auto requests = tracePath.empty() ? std::map<std::wstring, Requests>()
                                            : ParseTrace(tracePath);
    std::printf("synchronous command round trip, %d alternating rounds of %d sends, microseconds\n",
                kRounds, kSendsPerRound);
    std::printf("wineserver requests of one round trip, this side + far side: %s\n",
                tracePath.empty() ? "not counted (no --requests trace)" : "from the --count trace");
    std::printf("%-12s %9s %9s %9s %9s %7s %7s %13s %13s\n", "case", "median", "p99",
                "floor med", "floor p99", "ratio", "ratio99", "requests", "floor req.");
    for (size_t i = 0; i < cases.size(); ++i) {
        auto count = [&](bool processor) {
            const auto it = requests.find(PhaseLabel(cases[i], processor));
            char text[32] = "n/a";
            if (it != requests.end())
                std::snprintf(text, sizeof text, "%.1f + %.1f", it->second.ownSide,
                              it->second.farSide);
            return std::string(text);
        };
        std::printf("%-12s %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f %13s %13s\n", cases[i].name,
                    measured[i].median, measured[i].p99, floors[i].median, floors[i].p99,
                    measured[i].median / floors[i].median, measured[i].p99 / floors[i].p99,
                    count(true).c_str(), count(false).c_str());
    }
    return 0;
}

} // namespace

int wmain()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::vector<std::wstring> args(argv, argv + argc);
    LocalFree(argv);
    if (!RVCTransportLoad())
        return 1;
    int code = 0;
    if (args.size() == 4 && args[1] == L"--processor-peer")
        code = RunProcessorPeer(args[2], args[3]);
    else if (args.size() == 3 && args[1] == L"--floor-peer")
        code = RunFloorPeer(args[2]);
    else if (args.size() == 2 && args[1] == L"--count")
        code = RunCounted();
    else if (args.size() == 3 && args[1] == L"--requests")
        code = RunBench(args[2]);
    else
        code = RunBench(L"");
    RVCTransportUnload();
    return code;
}
