// The library as a host uses it: loaded by name, its module table docking two
// windows that live in two other processes. This process is the host; each
// peer changes its own window as its user would.
#include "zlklib.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "window_peers.h"

#include <algorithm>
#include <cwchar>
#include <functional>
#include <vector>

namespace {

UINT functionMessage = 0;
std::vector<Report> reports;
std::vector<std::pair<DWORD, HWND>> peersUp;

constexpr int kMinimized = 5;

LRESULT CALLBACK ServerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == functionMessage)
        reports.push_back({reinterpret_cast<HWND>(lParam), static_cast<short>(wParam & 0xFFFF)});
    else if (message == WM_APP)
        peersUp.emplace_back(static_cast<DWORD>(wParam), reinterpret_cast<HWND>(lParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

uint32_t Value(HWND window)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

// No frame extends beyond the window here, so the visible frame is the window rectangle.
RECT Frame(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

std::vector<LONG> Edges(const RECT& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

RECT WorkArea(HWND window)
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

bool Beside(HWND first, HWND second, LONG secondWidth)
{
    const RECT a = Frame(first);
    return Edges(Frame(second)) == std::vector<LONG>{a.right, a.top, a.right + secondWidth, a.bottom};
}

class ModuleTest : public testing::Test {
protected:
    void SetUp() override
    {
        functionMessage = RegisterWindowMessageW(L"QUORVAN_TessellorFunctionMessage");
        std::swprintf(className, 64, L"PairModuleTestServer_%lu", GetCurrentProcessId());
        WNDCLASSW wc{};
        wc.lpfnWndProc = ServerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = className;
        RegisterClassW(&wc);
        server = CreateWindowExW(0, className, L"", WS_OVERLAPPEDWINDOW, 1500, 900, 200, 100, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        ASSERT_NE(nullptr, server);
        reports.clear();
        peersUp.clear();
        Load(L"ZLKLib.dll");
    }

    void TearDown() override
    {
        if (table)
            table->StopLayout();
        for (Peer& p : peers)
            PostMessageW(p.window, WM_CLOSE, 0, 0);
        for (Peer& p : peers) {
            if (!PumpUntil([&] { return WaitForSingleObject(p.process.hProcess, 0) == WAIT_OBJECT_0; }))
                TerminateProcess(p.process.hProcess, 1);
            CloseHandle(p.process.hProcess);
            CloseHandle(p.process.hThread);
        }
        if (library)
            FreeLibrary(library);
        DestroyWindow(server);
    }

    void Load(const wchar_t* name)
    {
        if (library)
            FreeLibrary(library);
        library = LoadLibraryW(name);
        ASSERT_NE(nullptr, library);
        getModule = reinterpret_cast<ModuleZLK_V1* (*)()>(
            reinterpret_cast<void*>(GetProcAddress(library, "GetModuleZLK_V1")));
        ASSERT_NE(nullptr, getModule);
        table = getModule();
        ASSERT_NE(nullptr, table);
    }

    HWND Launch(int x, int y, int width, int height, const wchar_t* flags = L"")
    {
        wchar_t command[512];
        std::swprintf(command, 512, L"pair_window_peer.exe %llx %d %d %d %d %ls",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(server)), x, y, width, height,
                      flags);
        Peer peer;
        if (!StartWindowPeer(command, peersUp, peer))
            return nullptr;
        peers.push_back(peer);
        return peer.window;
    }

    int Start(HWND first, HWND second)
    {
        return table->StartLayout(Value(server), Value(first), Value(second));
    }

    int Running()
    {
        int running = -1;
        EXPECT_EQ(0, table->IsRunning(&running));
        return running;
    }

    // The codes that one window reported since the last call.
    std::vector<int> Codes(HWND from)
    {
        return TakeReportedCodes(reports, from, 300);
    }

    // What the window's own process does to it.
    static void MoveItself(HWND window, int x, int y)
    {
        PostMessageW(window, WM_APP + 1, static_cast<WPARAM>(x), y);
    }
    static void ShowItself(HWND window, int show)
    {
        PostMessageW(window, WM_APP + 2, static_cast<WPARAM>(show), 0);
    }

    wchar_t className[64] = L"";
    HWND server = nullptr;
    HMODULE library = nullptr;
    ModuleZLK_V1* (*getModule)() = nullptr;
    ModuleZLK_V1* table = nullptr;
    std::vector<Peer> peers;
};

TEST_F(ModuleTest, TheTableIsOneAndTellsWhetherADockingRuns)
{
    EXPECT_EQ(table, getModule());
    const auto version = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(library, "GetVersionZLK")));
    ASSERT_NE(nullptr, version);
    EXPECT_EQ(1, version());
    EXPECT_EQ(1, table->IsRunning(nullptr));
    EXPECT_EQ(0, Running());
    EXPECT_EQ(1, table->StopLayout());
}

TEST_F(ModuleTest, StartingRefusesMissingInvalidEqualAndForeignWindows)
{
    const HWND a = Launch(100, 100, 400, 300);
    const HWND b = Launch(600, 100, 400, 300);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(1, Start(nullptr, b));
    EXPECT_EQ(1, Start(a, nullptr));
    // Only the hidden server window is ours: nothing to take as the server.
    EXPECT_EQ(2, table->StartLayout(0, Value(a), Value(b)));
    EXPECT_EQ(3, Start(a, a));
    EXPECT_EQ(3, table->StartLayout(Value(server), 0x7ffffff0u, Value(b)));
    EXPECT_EQ(3, table->StartLayout(Value(a), Value(a), Value(b)));
    EXPECT_EQ(0, Running());
    EXPECT_TRUE(Codes(a).empty());
}

TEST_F(ModuleTest, WithoutAServerWindowTheFirstVisibleOneOfTheProcessServes)
{
    const HWND a = Launch(100, 100, 400, 300);
    const HWND b = Launch(700, 100, 400, 300);
    ASSERT_TRUE(a && b);
    ShowWindow(server, SW_SHOWNOACTIVATE);
    EXPECT_EQ(0, table->StartLayout(0, Value(a), Value(b)));
    EXPECT_EQ(1, Running());
    EXPECT_TRUE(PumpUntil([&] { return Beside(a, b, 400); }));
    ShowWindow(server, SW_HIDE);
}

TEST_F(ModuleTest, DockingPushesThePairIntoTheWorkAreaAndPutsTheSecondBesideTheFirst)
{
    struct Case {
        RECT first;
        int secondWidth;
    };
    // Off the right edge, and above and left of the work area.
    for (const Case& c : {Case{{1500, 100, 2300, 700}, 600}, Case{{-50, -20, 750, 580}, 600}}) {
        const RECT& f = c.first;
        SCOPED_TRACE(testing::Message() << f.left << "," << f.top);
        const HWND a = Launch(f.left, f.top, f.right - f.left, f.bottom - f.top);
        const HWND b = Launch(300, 700, c.secondWidth, 250);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(0, Start(a, b));
        EXPECT_EQ(1, Running());
        const RECT work = WorkArea(a);
        const LONG boxRight = f.right + c.secondWidth;
        const LONG left = std::max(work.left, f.left + std::min(0L, work.right - boxRight));
        const LONG top = std::max(work.top, f.top + std::min(0L, work.bottom - f.bottom));
        const std::vector<LONG> first{left, top, left + (f.right - f.left), top + (f.bottom - f.top)};
        EXPECT_TRUE(PumpUntil([&] { return Edges(Frame(a)) == first && Beside(a, b, c.secondWidth); }));
        EXPECT_EQ(first, Edges(Frame(a)));
        EXPECT_TRUE(Beside(a, b, c.secondWidth));
        // Touching frames do not overlap: each is put directly behind the other, window1 last.
        EXPECT_EQ(a, GetWindow(b, GW_HWNDNEXT));
        EXPECT_EQ(0, table->StopLayout());
    }
}

TEST_F(ModuleTest, MovingTheFirstFromItsOwnProcessBringsTheSecondAlong)
{
    const HWND a = Launch(100, 100, 500, 400);
    const HWND b = Launch(900, 300, 300, 200);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(0, Start(a, b));
    ASSERT_TRUE(PumpUntil([&] { return Beside(a, b, 300); }));
    MoveItself(a, 400, 250);
    EXPECT_TRUE(PumpUntil([&] { return Frame(a).left == 400 && Beside(a, b, 300); }));
    EXPECT_EQ((std::vector<LONG>{900, 250, 1200, 650}), Edges(Frame(b)));
}

TEST_F(ModuleTest, MinimisingOneMinimisesThePartnerAndRestoringBringsItBack)
{
    const HWND a = Launch(100, 100, 500, 400);
    const HWND b = Launch(900, 300, 300, 200);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(0, Start(a, b));
    ASSERT_TRUE(PumpUntil([&] { return Beside(a, b, 300); }));
    Codes(b);

    ShowItself(a, SW_MINIMIZE);
    EXPECT_TRUE(PumpUntil([&] { return IsIconic(a) && IsIconic(b); }));
    // The host's own change is bracketed: the partner does not report it.
    const std::vector<int> fromB = Codes(b);
    EXPECT_EQ(fromB.end(), std::find(fromB.begin(), fromB.end(), kMinimized));

    ShowItself(a, SW_RESTORE);
    EXPECT_TRUE(PumpUntil([&] { return !IsIconic(a) && !IsIconic(b) && Beside(a, b, 300); }));
    EXPECT_EQ((std::vector<LONG>{100, 100, 600, 500}), Edges(Frame(a)));
}

TEST_F(ModuleTest, MaximisingOneSplitsTheWorkAreaInTheRatioOfTheWidths)
{
    const HWND a = Launch(100, 100, 800, 600);
    const HWND b = Launch(900, 300, 400, 300);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(0, Start(a, b));
    ASSERT_TRUE(PumpUntil([&] { return Beside(a, b, 400); }));

    ShowItself(a, SW_MAXIMIZE);
    const RECT work = WorkArea(a);
    const LONG split = work.left + static_cast<LONG>((work.right - work.left) * (800.0 / 1200.0));
    const std::vector<LONG> first{work.left, work.top, split, work.bottom};
    const std::vector<LONG> second{split, work.top, work.right, work.bottom};
    EXPECT_TRUE(PumpUntil([&] { return Edges(Frame(a)) == first && Edges(Frame(b)) == second; }));
    EXPECT_EQ(first, Edges(Frame(a)));
    EXPECT_EQ(second, Edges(Frame(b)));
    // Both stay restored: the pair is maximised, not the window.
    EXPECT_FALSE(IsZoomed(a));
    EXPECT_FALSE(IsZoomed(b));

    // Ending the docking gives the pair its room from before, split alike.
    EXPECT_EQ(0, table->StopLayout());
    EXPECT_EQ((std::vector<LONG>{100, 100, 900, 700}), Edges(Frame(a)));
    EXPECT_EQ((std::vector<LONG>{900, 100, 1300, 700}), Edges(Frame(b)));
}

TEST_F(ModuleTest, DestroyingOneWindowEndsTheDocking)
{
    const HWND a = Launch(100, 100, 500, 400);
    const HWND b = Launch(900, 300, 300, 200);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(0, Start(a, b));
    PostMessageW(a, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return Running() == 0; }));
    MoveItself(b, 50, 50);
    EXPECT_TRUE(PumpUntil([&] { return Frame(b).left == 50; }));
    EXPECT_TRUE(Codes(b).empty());
}

TEST_F(ModuleTest, AnotherStartEndsTheRunningDockingFirst)
{
    const HWND a = Launch(100, 100, 400, 300);
    const HWND b = Launch(500, 100, 400, 300);
    const HWND c = Launch(100, 500, 400, 300);
    const HWND d = Launch(900, 600, 300, 300);
    ASSERT_TRUE(a && b && c && d);
    ASSERT_EQ(0, Start(a, b));
    // A zero window is refused before anything else: the docking goes on.
    EXPECT_EQ(1, Start(a, nullptr));
    EXPECT_EQ(1, Running());

    ASSERT_EQ(0, Start(c, d));
    EXPECT_TRUE(PumpUntil([&] { return Beside(c, d, 300); }));
    Codes(a);
    // Both old windows were disconnected: their moves are not reported.
    MoveItself(a, 150, 120);
    MoveItself(b, 600, 120);
    EXPECT_TRUE(PumpUntil([&] { return Frame(a).left == 150 && Frame(b).left == 600; }));
    EXPECT_TRUE(Codes(a).empty());
    EXPECT_TRUE(Codes(b).empty());

    // A refused start has ended the docking all the same.
    EXPECT_EQ(3, Start(c, c));
    EXPECT_EQ(0, Running());
    MoveItself(c, 200, 520);
    EXPECT_TRUE(PumpUntil([&] { return Frame(c).left == 200; }));
    EXPECT_TRUE(Codes(c).empty());
}

TEST_F(ModuleTest, StoppingTwiceEndsOnceAndDisconnectsBoth)
{
    const HWND a = Launch(100, 100, 400, 300);
    const HWND b = Launch(500, 100, 400, 300);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(0, Start(a, b));
    EXPECT_EQ(0, table->StopLayout());
    EXPECT_EQ(1, table->StopLayout());
    EXPECT_EQ(0, Running());
    MoveItself(a, 150, 120);
    EXPECT_TRUE(PumpUntil([&] { return Frame(a).left == 150; }));
    EXPECT_TRUE(Codes(a).empty());
    EXPECT_EQ((std::vector<LONG>{500, 100, 900, 400}), Edges(Frame(b)));
}

TEST_F(ModuleTest, UnloadingTheLibraryEndsTheDocking)
{
    const HWND a = Launch(100, 100, 400, 300);
    const HWND b = Launch(500, 100, 400, 300);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(0, Start(a, b));
    ASSERT_TRUE(FreeLibrary(library));
    library = nullptr;
    table = nullptr;
    MoveItself(a, 150, 120);
    EXPECT_TRUE(PumpUntil([&] { return Frame(a).left == 150; }));
    EXPECT_TRUE(Codes(a).empty());
}

using UnawareProbe = void (*)();

TEST_F(ModuleTest, AHostThatIsNotDpiAwareIsRefused)
{
    Load(L"zlk_module_probe.dll");
    const HWND a = Launch(100, 100, 400, 300);
    const HWND b = Launch(500, 100, 400, 300);
    ASSERT_TRUE(a && b);
    const auto unaware = reinterpret_cast<UnawareProbe>(
        reinterpret_cast<void*>(GetProcAddress(library, "ProbeMakeProcessDpiUnaware")));
    ASSERT_NE(nullptr, unaware);
    unaware();
    EXPECT_EQ(3, Start(a, b));
    EXPECT_EQ(0, Running());
}

TEST_F(ModuleTest, AWindowOfAnUnawareProcessIsPlacedByItsOwnClient)
{
    Load(L"zlk_module_probe.dll");
    const HWND a = Launch(100, 100, 500, 400);
    const HWND b = Launch(900, 300, 300, 200, L"--unaware");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(0, Start(a, b));
    EXPECT_TRUE(PumpUntil([&] { return Beside(a, b, 300); }));
    MoveItself(a, 300, 200);
    EXPECT_TRUE(PumpUntil([&] { return Frame(a).left == 300 && Beside(a, b, 300); }));
}

TEST(ModuleFile, CarriesVersionOneOneTwentyTwentyOneTwelveOTwo)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(L"ZLKLib.dll", &ignored);
    ASSERT_NE(0u, size);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(L"ZLKLib.dll", 0, size, data.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), length);
    EXPECT_EQ(MAKELONG(1, 1), info->dwFileVersionMS);
    EXPECT_EQ(MAKELONG(1202, 2021), info->dwFileVersionLS);
    EXPECT_EQ(MAKELONG(1, 1), info->dwProductVersionMS);
    EXPECT_EQ(MAKELONG(1202, 2021), info->dwProductVersionLS);
}

} // namespace
