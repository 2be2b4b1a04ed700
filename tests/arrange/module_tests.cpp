// The library as a host uses it: loaded by name, its module table docking two
// windows that live in two other processes. This process is the host; each
// peer changes its own window as its user would.
#include "zlklib.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "module_host.h"
#include "window_peers.h"

#include <algorithm>
#include <cwchar>
#include <functional>
#include <vector>

namespace {

UINT functionMessage = 0;
std::vector<Report> reports;
std::vector<std::pair<DWORD, HWND>> peersUp;
// The peers' windows whose thread is stalled now.
std::vector<HWND> stalled;

constexpr int kMoved = 1;
constexpr int kMinimized = 5;
// Orders of the host to a docked window.
constexpr WPARAM kDisconnect = 2;
constexpr WPARAM kBeginMove = 4;

LRESULT CALLBACK ServerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == functionMessage)
        reports.push_back({reinterpret_cast<HWND>(lParam), static_cast<short>(wParam & 0xFFFF)});
    else if (RecordMarker(reports, message, lParam))
        return 0;
    else if (message == kPeerUp)
        peersUp.emplace_back(static_cast<DWORD>(wParam), reinterpret_cast<HWND>(lParam));
    else if (message == kPeerStalled && wParam)
        stalled.push_back(reinterpret_cast<HWND>(lParam));
    else if (message == kPeerStalled)
        stalled.erase(std::remove(stalled.begin(), stalled.end(), reinterpret_cast<HWND>(lParam)), stalled.end());
    return DefWindowProcW(window, message, wParam, lParam);
}

bool IsStalled(HWND window)
{
    return std::find(stalled.begin(), stalled.end(), window) != stalled.end();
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

class ModuleTest : public ModuleHostTest {
protected:
    ModuleTest() : ModuleHostTest(ServerProc, peersUp) {}

    void SetUp() override
    {
        functionMessage = RegisterWindowMessageW(L"QUORVAN_TessellorFunctionMessage");
        reports.clear();
        stalled.clear();
        ModuleHostTest::SetUp();
    }

    // The codes that one window reported since the last call.
    std::vector<int> Codes(HWND from)
    {
        return TakeReportedCodes(reports, from);
    }

    // The window's process destroys it while handling that order.
    static void DestroyOnOrder(HWND window, WPARAM order)
    {
        DWORD_PTR ignored = 0;
        ASSERT_TRUE(SendMessageTimeoutW(window, kPeerDestroyOnOrder, order, 0, SMTO_NORMAL, 5000, &ignored));
    }
    // The window's thread stops handling messages for ms.
    static void Stall(HWND window, DWORD ms)
    {
        PostMessageW(window, kPeerStall, ms, 0);
        ASSERT_TRUE(PumpUntil([&] { return IsStalled(window); }));
    }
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
        std::vector<LONG> docked;
    };
    // The work area here is the whole screen, (0, 0, 1920, 1080). Off the
    // right edge: the box of both reaches 2300 + 600 = 2900 and moves left by
    // 2900 - 1920 = 980, to 520. Above and left of the work area: to (0, 0).
    const Case cases[] = {{{1500, 100, 2300, 700}, 600, {520, 100, 1320, 700}},
                          {{-50, -20, 750, 580}, 600, {0, 0, 800, 600}}};
    for (const Case& c : cases) {
        const RECT& f = c.first;
        SCOPED_TRACE(testing::Message() << f.left << "," << f.top);
        const HWND a = Launch(f.left, f.top, f.right - f.left, f.bottom - f.top);
        const HWND b = Launch(300, 700, c.secondWidth, 250);
        ASSERT_TRUE(a && b);
        ASSERT_EQ((std::vector<LONG>{0, 0, 1920, 1080}), Edges(WorkArea(a)));
        ASSERT_EQ(0, Start(a, b));
        EXPECT_EQ(1, Running());
        const std::vector<LONG>& first = c.docked;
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
    HWND a = nullptr;
    HWND b = nullptr;
    ASSERT_NO_FATAL_FAILURE(DockTwo(a, b));
    Codes(b);
    MoveItself(a, 400, 250);
    EXPECT_TRUE(PumpUntil([&] { return Frame(a).left == 400 && Beside(a, b, 300); }));
    EXPECT_EQ((std::vector<LONG>{900, 250, 1200, 650}), Edges(Frame(b)));
    // The move does not wait for the partner, yet stays inside its bracket.
    const std::vector<int> fromB = Codes(b);
    EXPECT_EQ(fromB.end(), std::find(fromB.begin(), fromB.end(), kMoved));
}

TEST_F(ModuleTest, MinimisingOneMinimisesThePartnerAndRestoringBringsItBack)
{
    HWND a = nullptr;
    HWND b = nullptr;
    ASSERT_NO_FATAL_FAILURE(DockTwo(a, b));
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

    ASSERT_EQ((std::vector<LONG>{0, 0, 1920, 1080}), Edges(WorkArea(a)));
    ShowItself(a, SW_MAXIMIZE);
    // Widths 800 and 400 share the work area's 1920 pixels at 1920 * 800 / 1200 = 1280.
    const std::vector<LONG> first{0, 0, 1280, 1080};
    const std::vector<LONG> second{1280, 0, 1920, 1080};
    EXPECT_TRUE(PumpUntil([&] { return Edges(Frame(a)) == first && Edges(Frame(b)) == second; }));
    EXPECT_EQ(first, Edges(Frame(a)));
    EXPECT_EQ(second, Edges(Frame(b)));
    // Both stay restored: the pair is maximised, not the window.
    EXPECT_FALSE(IsZoomed(a));
    EXPECT_FALSE(IsZoomed(b));

    // Ending the docking gives the pair its room from before, split alike;
    // the windows of other threads take it once they handle their orders.
    EXPECT_EQ(0, table->StopLayout());
    const std::vector<LONG> firstBefore{100, 100, 900, 700};
    const std::vector<LONG> secondBefore{900, 100, 1300, 700};
    EXPECT_TRUE(PumpUntil([&] { return Edges(Frame(a)) == firstBefore && Edges(Frame(b)) == secondBefore; }));
    EXPECT_EQ(firstBefore, Edges(Frame(a)));
    EXPECT_EQ(secondBefore, Edges(Frame(b)));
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

// A window destroyed inside the host's own orders stops the docking in a call
// nested in them; the outer operation must leave the stopped pair alone.
TEST_F(ModuleTest, AWindowDestroyedWhileMaximisingTogetherLeavesNothingToTheNextDocking)
{
    const HWND a = Launch(100, 100, 800, 600);
    const HWND b = Launch(900, 300, 400, 300);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(0, Start(a, b));
    ASSERT_TRUE(PumpUntil([&] { return Beside(a, b, 400); }));
    DestroyOnOrder(b, kBeginMove);
    ShowItself(a, SW_MAXIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return Running() == 0; }));

    // A pair left maximised together would be split over an empty room here.
    const HWND c = Launch(200, 250, 400, 300);
    const HWND d = Launch(1000, 600, 300, 200);
    ASSERT_TRUE(c && d);
    ASSERT_EQ(0, Start(c, d));
    ASSERT_TRUE(PumpUntil([&] { return Beside(c, d, 300); }));
    EXPECT_EQ(0, table->StopLayout());
    EXPECT_EQ((std::vector<LONG>{200, 250, 600, 550}), Edges(Frame(c)));
    EXPECT_EQ((std::vector<LONG>{600, 250, 900, 550}), Edges(Frame(d)));
}

TEST_F(ModuleTest, AWindowDestroyedWhileItIsDisconnectedStillCountsAsAStop)
{
    const HWND a = Launch(100, 100, 400, 300);
    const HWND b = Launch(500, 100, 400, 300);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(0, Start(a, b));
    DestroyOnOrder(b, kDisconnect);
    EXPECT_EQ(0, table->StopLayout());
    EXPECT_EQ(0, Running());
    EXPECT_EQ(1, table->StopLayout());
}

// A docked window whose thread stops handling messages holds the host for
// at most one send's time-out, and is placed again once it answers.
TEST_F(ModuleTest, AHungWindowHoldsTheHostForAboutASecondAtMost)
{
    HWND a = nullptr;
    HWND b = nullptr;
    ASSERT_NO_FATAL_FAILURE(DockTwo(a, b));
    Codes(a);
    Stall(b, 10000);

    MoveItself(a, 200, 150);
    const auto movedReported = [&] {
        return std::any_of(reports.begin(), reports.end(),
                           [&](const Report& r) { return r.from == a && r.code == kMoved; });
    };
    EXPECT_GT(1500u, LongestDispatchUntil(movedReported));
    EXPECT_TRUE(movedReported());
    EXPECT_GT(1500u, LongestDispatchUntil([&] { return !IsStalled(b); }));

    MoveItself(a, 250, 150);
    EXPECT_TRUE(PumpUntil([&] { return Frame(a).left == 250 && Beside(a, b, 300); }));
    EXPECT_EQ((std::vector<LONG>{750, 150, 1050, 550}), Edges(Frame(b)));
}

// The disconnect of a window that does not answer is lost; the window can
// still be docked again once it answers.
TEST_F(ModuleTest, AWindowHungWhileTheDockingStopsCanBeDockedAgain)
{
    HWND a = nullptr;
    HWND b = nullptr;
    ASSERT_NO_FATAL_FAILURE(DockTwo(a, b));
    Stall(b, 4000);
    const DWORD before = GetTickCount();
    EXPECT_EQ(0, table->StopLayout());
    EXPECT_GT(2000u, GetTickCount() - before);
    ASSERT_TRUE(PumpUntil([&] { return !IsStalled(b); }));

    ASSERT_EQ(0, Start(a, b));
    // The second window's own move is reported and brings the first along.
    MoveItself(b, 900, 200);
    EXPECT_TRUE(PumpUntil([&] { return Frame(b).left == 900 && Beside(a, b, 300); }));
    EXPECT_EQ((std::vector<LONG>{400, 200, 900, 600}), Edges(Frame(a)));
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
