// Round trip of a synchronous command to a second process, beside the platform
// floor measured in the same run: two bare windows doing the same
// SendMessageTimeoutW ping-pong with the same bytes in file mappings that are
// created, duplicated out of the sender and read the same way.
//
// Run by hand inside a Wine session, for example:
//   ./scripts/wine-session.sh /tmp/ws sh -c 'cd build/bin && wine ./processor_bench.exe'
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
#include <string>
#include <vector>

namespace {

constexpr int kSends = 10000;
constexpr int kWarmUp = 200;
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

Figures Measure(const std::function<bool()>& roundTrip)
{
    for (int i = 0; i < kWarmUp; ++i)
        roundTrip();
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> micros;
    micros.reserve(kSends);
    for (int i = 0; i < kSends; ++i) {
        QueryPerformanceCounter(&start);
        if (!roundTrip())
            return {-1, -1};
        QueryPerformanceCounter(&end);
        micros.push_back(1e6 * static_cast<double>(end.QuadPart - start.QuadPart) /
                         static_cast<double>(frequency.QuadPart));
    }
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

Figures MeasureFloor(HWND own, HWND peer, const std::vector<uint8_t>& request)
{
    return Measure([&] {
        const HANDLE mapping = FloorWrite(request);
        DWORD_PTR reply = 0;
        if (!SendMessageTimeoutW(peer, kFloorPing, reinterpret_cast<WPARAM>(own),
                                 reinterpret_cast<LPARAM>(mapping), kSendFlags, kInfinite, &reply) ||
            reply == 0)
            return false;
        return !FloorRead(peer, reinterpret_cast<HANDLE>(reply)).empty();
    });
}

Figures MeasureProcessor(RVCCommandProcessor& processor, const RVCParamMap& request)
{
    return Measure([&] {
        RVCParamMap results;
        int rc = -1;
        return processor.SendCommandSync(request, results, &rc) == RVC_PROCESSOR_OK;
    });
}

int RunBench()
{
    const std::wstring console = L"BenchConsole" + std::to_wstring(GetCurrentProcessId());
    const std::wstring viewer = L"BenchViewer" + std::to_wstring(GetCurrentProcessId());
    const std::wstring floorClass = FloorClassName(GetCurrentProcessId());

    Peer processorPeer(L"--processor-peer " + viewer + L" " + console);
    Peer floorPeer(L"--floor-peer " + floorClass);
    BenchProcessor processor;
    ZeroHandler handler;
    processor.SetCommandHandler(&handler);
    if (!processor.Init(console.c_str(), viewer.c_str()) ||
        !WaitFor([&] { return processor.FindTargetApp(processorPeer.id, nullptr); })) {
        std::printf("processor peer not found\n");
        return 1;
    }
    HWND floorWindow = nullptr;
    if (!WaitFor([&] { return (floorWindow = FindWindowW(floorClass.c_str(), nullptr)) != nullptr; })) {
        std::printf("floor peer not found\n");
        return 1;
    }
    HWND floorOwn = CreateFloorWindow(floorClass + L"Sender");

    std::vector<uint8_t> blob(64 * 1024, 0x5A);
    struct Case {
        const char* name;
        RVCParamMap request;
    } cases[] = {
        {"empty map", {{kRVCKeyCommand, RVCValue(L"Ping")}}},
        {"64 KiB Blob",
         {{kRVCKeyCommand, RVCValue(L"Ping")},
          {L"Data", RVCValue(blob.data(), static_cast<int32_t>(blob.size()))}}},
    };
    std::printf("synchronous command round trip, %d sends, microseconds\n", kSends);
    std::printf("%-12s %10s %10s %10s %10s %8s %8s\n", "case", "median", "p99", "floor med",
                "floor p99", "ratio", "ratio99");
    for (const Case& c : cases) {
        const Figures floor = MeasureFloor(floorOwn, floorWindow, Serialize(c.request));
        const Figures measured = MeasureProcessor(processor, c.request);
        std::printf("%-12s %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f\n", c.name, measured.median,
                    measured.p99, floor.median, floor.p99, measured.median / floor.median,
                    measured.p99 / floor.p99);
    }
    processor.Disconnect();
    DestroyWindow(floorOwn);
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
    else
        code = RunBench();
    RVCTransportUnload();
    return code;
}
