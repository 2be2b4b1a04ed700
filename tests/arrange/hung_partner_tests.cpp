// Docking with a partner whose thread is busy or hung for a while, seen from
// outside the library: this process is the host and loads the library by
// name; each docked window lives in a peer process that can be told to stall,
// also inside the host's own change of its window or on an order. Every order
// must arrive once its window answers, what was skipped meanwhile must be made
// up, and no call of the host may wait for the hung window.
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
// The peers' windows whose thread is stalled now, and those that stalled at all.
std::vector<HWND> stalled;
std::vector<HWND> everStalled;
// The arrangement orders each peer's window received, in order.
std::vector<std::pair<HWND, WPARAM>> ordersSeen;
std::vector<HWND> closed;
HWND unloadHost = nullptr;
int unloadStopResult = -1;
bool hungAtUnload = false;

constexpr int kMoved = 1;
constexpr int kRestored = 4;
constexpr int kMinimized = 5;
// Orders of the host to a docked window.
constexpr WPARAM kConnect = 1;
constexpr WPARAM kDisconnect = 2;
constexpr WPARAM kEndMove = 5;
constexpr WPARAM kMaximizeModeOn = 6;

// A host's call or dispatch waits for a hung window at most about this long.
constexpr DWORD kBoundMs = 2000;

bool Contains(const std::vector<HWND>& windows, HWND window)
{
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

void Remove(std::vector<HWND>& windows, HWND window)
{
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

LRESULT CALLBACK ServerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND from = reinterpret_cast<HWND>(lParam);
    if (message == functionMessage)
        reports.push_back({from, static_cast<short>(wParam & 0xFFFF)});
    else if (RecordMarker(reports, message, lParam))
        return 0;
    else if (message == kPeerUp)
        peersUp.emplace_back(static_cast<DWORD>(wParam), from);
    else if (message == kPeerStalled && wParam) {
        stalled.push_back(from);
        everStalled.push_back(from);
    } else if (message == kPeerStalled)
        Remove(stalled, from);
    else if (message == kPeerOrderSeen)
        ordersSeen.emplace_back(from, wParam);
    else if (message == kPeerClosed)
        closed.push_back(from);
    else if (message == kHostReady)
        unloadHost = from;
    else if (message == kHostUnloaded) {
        unloadStopResult = static_cast<int>(wParam);
        // The second window's stall ends with a post that comes after this
        // one when the window was still hung as the host unloaded.
        hungAtUnload = !stalled.empty();
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool Seen(HWND window, WPARAM order)
{
    return std::find(ordersSeen.begin(), ordersSeen.end(), std::make_pair(window, order)) != ordersSeen.end();
}

// Expects a call of the host to answer 0 within the bound.
void SucceedsWithinBound(const std::function<int()>& call)
{
    const DWORD before = GetTickCount();
    EXPECT_EQ(0, call());
    EXPECT_GT(kBoundMs, GetTickCount() - before);
}

std::vector<LONG> Edges(HWND window)
{
    return Edges(Frame(window));
}

using Edges4 = std::vector<LONG>;

// How long the checks give a pair to settle once the hung window answers.
constexpr DWORD kSettleMs = 6000;

bool SettlesAt(HWND a, const Edges4& first, HWND b, const Edges4& second)
{
    return PumpUntil([&] { return Edges(a) == first && Edges(b) == second; }, kSettleMs);
}

class HungPartnerTest : public ModuleHostTest {
protected:
    HungPartnerTest() : ModuleHostTest(ServerProc, peersUp) {}

    void SetUp() override
    {
        functionMessage = RegisterWindowMessageW(L"QUORVAN_TessellorFunctionMessage");
        reports.clear();
        stalled.clear();
        everStalled.clear();
        ordersSeen.clear();
        closed.clear();
        unloadHost = nullptr;
        unloadStopResult = -1;
        hungAtUnload = false;
        ModuleHostTest::SetUp();
    }

    // Closing a shown window costs this system two seconds; once nothing is
    // docked the peers are ended instead.
    void TearDown() override
    {
        if (table)
            table->StopLayout();
        EndPeers();
        ModuleHostTest::TearDown();
    }

    void EndPeers()
    {
        for (const Peer& p : peers) {
            TerminateProcess(p.process.hProcess, 0);
            WaitForSingleObject(p.process.hProcess, 5000);
            CloseHandle(p.process.hProcess);
            CloseHandle(p.process.hThread);
        }
        peers.clear();
        stalled.clear();
    }

    const Peer* PeerOf(HWND window) const
    {
        for (const Peer& p : peers) {
            if (p.window == window)
                return &p;
        }
        return nullptr;
    }

    void StartWithinBound(HWND a, HWND b)
    {
        SucceedsWithinBound([&] { return Start(a, b); });
    }
    void StopWithinBound()
    {
        SucceedsWithinBound([&] { return table->StopLayout(); });
    }

    std::vector<int> Codes(HWND from)
    {
        return TakeReportedCodes(reports, from);
    }

    static bool ReportedMove(const std::vector<int>& codes)
    {
        return std::find(codes.begin(), codes.end(), kMoved) != codes.end();
    }

    static void Tell(HWND window, UINT request, WPARAM wParam, LPARAM lParam = 0)
    {
        DWORD_PTR ignored = 0;
        ASSERT_TRUE(SendMessageTimeoutW(window, request, wParam, lParam, SMTO_NORMAL, 5000, &ignored));
    }
    // The window's thread stops handling messages for ms.
    static void Stall(HWND window, DWORD ms)
    {
        PostMessageW(window, kPeerStall, ms, 0);
        ASSERT_TRUE(PumpUntil([&] { return Contains(stalled, window); }));
    }
    static bool HasStalledAndRecovered(HWND window)
    {
        return Contains(everStalled, window) && !Contains(stalled, window);
    }
    static bool Recovers(HWND window)
    {
        return PumpUntil([&] { return HasStalledAndRecovered(window); });
    }
    // The longest that one message took the host while the window stalls
    // inside the host's own change of it and recovers.
    static DWORD LongestDispatchWhileItStalls(HWND window)
    {
        return LongestDispatchUntil([&] { return HasStalledAndRecovered(window); });
    }
    static bool Reported(HWND from, int code)
    {
        return std::any_of(reports.begin(), reports.end(),
                           [&](const Report& r) { return r.from == from && r.code == code; });
    }
};

// The host's move of the second window ends with an order that must reach it
// even when the window is still busy with the move: until it does, the
// window's client stays silent.
TEST_F(HungPartnerTest, AMoveThatKeepsThePartnerBusyStillLetsItReportAfterwards)
{
    HWND a = nullptr;
    HWND b = nullptr;
    ASSERT_NO_FATAL_FAILURE(DockTwo(a, b));
    Tell(b, kPeerStallOnChange, 1500);
    MoveItself(a, 400, 250);
    ASSERT_TRUE(Recovers(b));
    ASSERT_TRUE(SettlesAt(a, {400, 250, 900, 650}, b, {900, 250, 1200, 650}));

    MoveItself(b, 1000, 300);
    EXPECT_TRUE(SettlesAt(b, {1000, 300, 1300, 700}, a, {500, 300, 1000, 700}));
}

// The second window is busy as the docking starts: it is connected, placed
// and followed once it answers.
TEST_F(HungPartnerTest, APartnerBusyAsTheDockingStartsJoinsItOnceItAnswers)
{
    HWND a = nullptr;
    HWND b = nullptr;
    ASSERT_NO_FATAL_FAILURE(LaunchTwo(a, b));
    Stall(b, 2500);
    StartWithinBound(a, b);
    ASSERT_TRUE(Recovers(b));
    EXPECT_TRUE(PumpUntil([&] { return Seen(b, kConnect); }, kSettleMs));
    EXPECT_TRUE(SettlesAt(a, {100, 100, 600, 500}, b, {600, 100, 900, 500}));
    // Nothing of the host's own is still on its way to the window.
    Codes(b);

    // Its own move is reported and brings the first along...
    MoveItself(b, 900, 200);
    EXPECT_TRUE(SettlesAt(b, {900, 200, 1200, 600}, a, {400, 200, 900, 600}));
    // ...and it follows the first.
    MoveItself(a, 200, 150);
    EXPECT_TRUE(SettlesAt(a, {200, 150, 700, 550}, b, {700, 150, 1000, 550}));
}

// The second window is busy as the docking stops: it is disconnected all the
// same once it answers, so that neither its moves nor its end reach the host.
TEST_F(HungPartnerTest, APartnerBusyAsTheDockingStopsIsDisconnectedOnceItAnswers)
{
    HWND a = nullptr;
    HWND b = nullptr;
    ASSERT_NO_FATAL_FAILURE(DockTwo(a, b));
    Stall(b, 2500);
    StopWithinBound();
    ASSERT_TRUE(Recovers(b));
    EXPECT_TRUE(PumpUntil([&] { return Seen(b, kDisconnect); }, kSettleMs));
    Codes(b);
    MoveItself(b, 950, 150);
    ASSERT_TRUE(PumpUntil([&] { return Edges(b) == Edges4{950, 150, 1250, 550}; }));
    EXPECT_FALSE(ReportedMove(Codes(b)));

    // A later docking of two other windows outlives the old window's end...
    const HWND c = Launch(200, 600, 400, 300);
    const HWND d = Launch(1000, 600, 300, 200);
    ASSERT_TRUE(c && d);
    ASSERT_EQ(0, Start(c, d));
    ASSERT_TRUE(SettlesAt(c, {200, 600, 600, 900}, d, {600, 600, 900, 900}));
    PostMessageW(b, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Contains(closed, b); }));
    EXPECT_EQ(1, Running());
    // ...and ends with one of its own.
    PostMessageW(d, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return Running() == 0; }));
}

// A docked window closes while the host's thread is busy: the docking ends as
// soon as the host takes its messages again.
TEST_F(HungPartnerTest, AWindowClosedWhileTheHostIsBusyEndsTheDockingOnceTheHostPumps)
{
    HWND a = nullptr;
    HWND b = nullptr;
    ASSERT_NO_FATAL_FAILURE(DockTwo(a, b));
    PostMessageW(b, WM_CLOSE, 0, 0);
    // The host is busy, taking no messages, until the window's process is gone.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(PeerOf(b)->process.hProcess, 10000));
    EXPECT_TRUE(PumpUntil([&] { return Running() == 0; }, kSettleMs));
}

// The second window is busy when maximise-together switches its client's
// mode on: the mode reaches it all the same, so that its own maximise then
// asks to leave the mode instead of maximising the pair again.
TEST_F(HungPartnerTest, AMaximizeModeOrderToABusyPartnerStillReachesIt)
{
    const HWND a = Launch(100, 100, 800, 600);
    const HWND b = Launch(900, 300, 400, 300);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(0, Start(a, b));
    ASSERT_TRUE(SettlesAt(a, {100, 100, 900, 700}, b, {900, 100, 1300, 700}));
    // The second window is made busy while the first handles its own mode order.
    Tell(a, kPeerStallPartnerOnOrder, kMaximizeModeOn, reinterpret_cast<LPARAM>(b));
    ShowItself(a, SW_MAXIMIZE);
    ASSERT_TRUE(Recovers(b));
    ASSERT_TRUE(SettlesAt(a, {0, 0, 1280, 1080}, b, {1280, 0, 1920, 1080}));
    EXPECT_TRUE(PumpUntil([&] { return Seen(b, kMaximizeModeOn); }, kSettleMs));

    ShowItself(b, SW_MAXIMIZE);
    EXPECT_TRUE(SettlesAt(a, {100, 100, 900, 700}, b, {900, 100, 1300, 700}));
    EXPECT_FALSE(IsZoomed(b));
}

// The second window hangs while the first is moved by its own process: the
// report is handled without waiting for it, and once it answers it is placed
// beside the first without another move of that.
TEST_F(HungPartnerTest, APartnerHungWhileTheFirstMovesIsPlacedBesideItOnceItAnswers)
{
    HWND a = nullptr;
    HWND b = nullptr;
    ASSERT_NO_FATAL_FAILURE(DockTwo(a, b));
    Stall(b, 10000);
    MoveItself(a, 400, 150);
    EXPECT_GT(kBoundMs, LongestDispatchUntil([&] { return Reported(a, kMoved); }));
    ASSERT_TRUE(Reported(a, kMoved));
    ASSERT_TRUE(Contains(stalled, b));
    EXPECT_GT(kBoundMs, LongestDispatchUntil([&] { return !Contains(stalled, b); }));
    EXPECT_TRUE(SettlesAt(a, {400, 150, 900, 550}, b, {900, 150, 1200, 550}));
}

// A pair docked again while the second window still hangs from the stop that
// ran out on it is placed once that window answers.
TEST_F(HungPartnerTest, APairDockedAgainWhileThePartnerStillHangsEndsRightOnceItAnswers)
{
    HWND a = nullptr;
    HWND b = nullptr;
    ASSERT_NO_FATAL_FAILURE(DockTwo(a, b));
    Stall(b, 4000);
    EXPECT_EQ(0, table->StopLayout());
    MoveItself(a, 300, 200);
    ASSERT_TRUE(PumpUntil([&] { return Edges(a) == Edges4{300, 200, 800, 600}; }));
    ASSERT_TRUE(Contains(stalled, b));
    StartWithinBound(a, b);
    ASSERT_TRUE(Recovers(b));
    EXPECT_TRUE(SettlesAt(a, {300, 200, 800, 600}, b, {800, 200, 1100, 600}));
    Codes(b);
    MoveItself(b, 900, 250);
    EXPECT_TRUE(SettlesAt(b, {900, 250, 1200, 650}, a, {400, 250, 900, 650}));
}

// The host's own changes of the other window do not wait for it: a window
// that takes seconds over one holds no call of the host, and ends where the
// host sent it once it has finished.
TEST_F(HungPartnerTest, DockingReturnsAtOnceWhileThePartnerTakesSecondsOverItsMove)
{
    HWND a = nullptr;
    HWND b = nullptr;
    ASSERT_NO_FATAL_FAILURE(LaunchTwo(a, b));
    Tell(b, kPeerStallOnChange, 4000);
    StartWithinBound(a, b);
    ASSERT_TRUE(Recovers(b));
    EXPECT_TRUE(SettlesAt(a, {100, 100, 600, 500}, b, {600, 100, 900, 500}));
}

TEST_F(HungPartnerTest, MaximisingAndStoppingReturnAtOnceWhileThePartnerTakesSecondsOverItsMove)
{
    const HWND a = Launch(100, 100, 800, 600);
    const HWND b = Launch(900, 300, 400, 300);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(0, Start(a, b));
    ASSERT_TRUE(SettlesAt(a, {100, 100, 900, 700}, b, {900, 100, 1300, 700}));

    Tell(b, kPeerStallOnChange, 3000);
    ShowItself(a, SW_MAXIMIZE);
    EXPECT_GT(kBoundMs, LongestDispatchWhileItStalls(b));
    EXPECT_TRUE(SettlesAt(a, {0, 0, 1280, 1080}, b, {1280, 0, 1920, 1080}));

    everStalled.clear();
    Tell(b, kPeerStallOnChange, 3000);
    StopWithinBound();
    ASSERT_TRUE(Recovers(b));
    EXPECT_TRUE(SettlesAt(a, {100, 100, 900, 700}, b, {900, 100, 1300, 700}));
}

TEST_F(HungPartnerTest, MinimisingReturnsAtOnceWhileThePartnerTakesSecondsOverIt)
{
    HWND a = nullptr;
    HWND b = nullptr;
    ASSERT_NO_FATAL_FAILURE(DockTwo(a, b));
    Tell(b, kPeerStallOnChange, 3000);
    ordersSeen.clear();
    ShowItself(a, SW_MINIMIZE);
    EXPECT_GT(kBoundMs, LongestDispatchWhileItStalls(b));
    EXPECT_TRUE(PumpUntil([&] { return IsIconic(a) && IsIconic(b); }, kSettleMs));

    // The bracket of the host's minimise, which outlasted the host's wait, is
    // closed once the minimise is seen done; the partner's own restore is
    // then reported.
    EXPECT_TRUE(PumpUntil([&] { return Seen(b, kEndMove); }, kSettleMs));
    ShowItself(b, SW_RESTORE);
    EXPECT_TRUE(SettlesAt(b, {600, 100, 900, 500}, a, {100, 100, 600, 500}));
}

// The first window is minimised and restored again while the second hangs:
// whatever was ordered to the second meanwhile, it ends restored beside the
// first once it answers.
TEST_F(HungPartnerTest, AMinimiseUndoneWhileThePartnerHangsLeavesItRestoredOnceItAnswers)
{
    HWND a = nullptr;
    HWND b = nullptr;
    ASSERT_NO_FATAL_FAILURE(DockTwo(a, b));
    Stall(b, 5000);
    ShowItself(a, SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return Reported(a, kMinimized); }));
    ShowItself(a, SW_RESTORE);
    ASSERT_TRUE(PumpUntil([&] { return Reported(a, kRestored); }));
    ASSERT_TRUE(Contains(stalled, b));
    ASSERT_TRUE(Recovers(b));
    // Once it answers, the window has handled everything queued to it before.
    Tell(b, WM_NULL, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsIconic(b) && Edges(b) == Edges4{600, 100, 900, 500}; }, kSettleMs));
    EXPECT_EQ((Edges4{100, 100, 600, 500}), Edges(a));
}

// A host that unloads the library while a docked window hangs, after
// stopping the docking or with the docking still running: nothing of the
// unloaded module runs when the window answers. The host is a process of its
// own, which reports what it saw by its exit code.
TEST_F(HungPartnerTest, AHostThatUnloadsTheLibraryWhileAWindowHangsRunsNothingOfItLater)
{
    for (const wchar_t* flags : {L"", L"--without-stop"}) {
        SCOPED_TRACE(testing::Message() << "host flags: \"" << flags << "\"");
        unloadHost = nullptr;
        unloadStopResult = -1;
        HWND a = nullptr;
        HWND b = nullptr;
        ASSERT_NO_FATAL_FAILURE(LaunchTwo(a, b));
        wchar_t arguments[160];
        std::swprintf(arguments, 160, L"%llx %llx %llx %ls",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(server)),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a)),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(b)), flags);
        PeerProcess host(L"arrange_unload_host.exe", arguments);
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(PumpUntil([] { return unloadHost != nullptr; }));
        ASSERT_TRUE(SettlesAt(a, {100, 100, 600, 500}, b, {600, 100, 900, 500}));

        Stall(b, 3000);
        PostMessageW(unloadHost, kHostUnload, 0, 0);
        ASSERT_TRUE(PumpUntil([] { return unloadStopResult != -1; }));
        EXPECT_EQ(0, unloadStopResult);
        EXPECT_TRUE(hungAtUnload);
        // 0: no exception after the unload; 10: one in the unloaded module's range.
        EXPECT_EQ(0u, host.Wait(20000));
        EndPeers();
    }
}

// A ClientDestroyed that arrives while the docking connects its own windows
// ends that docking: the start answers that hooks did not start.
TEST_F(HungPartnerTest, AWindowClosedWhileTheDockingConnectsFailsTheStart)
{
    const HWND a = Launch(100, 100, 500, 400);
    const HWND b = Launch(900, 300, 300, 200);
    const HWND c = Launch(300, 600, 400, 300);
    ASSERT_TRUE(a && b && c);
    // A shown window takes this system seconds to close; a hidden one closes
    // at once, so that it is gone while the start still connects.
    ShowItself(a, SW_HIDE);
    // The order is posted and a sent message overtakes it: wait until the
    // window is hidden, then until its thread is done with hiding it.
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(a); }));
    Tell(a, WM_NULL, 0);
    Tell(b, kPeerCloseOnOrder, kConnect, reinterpret_cast<LPARAM>(a));
    EXPECT_EQ(3, Start(a, b));
    ASSERT_TRUE(PumpUntil([&] { return Contains(closed, a); }));
    EXPECT_EQ(0, Running());
    MoveItself(b, 950, 150);
    ASSERT_TRUE(PumpUntil([&] { return Edges(b) == Edges4{950, 150, 1250, 350}; }));
    EXPECT_FALSE(ReportedMove(Codes(b)));

    // The window can be docked again.
    ASSERT_EQ(0, Start(b, c));
    EXPECT_TRUE(SettlesAt(b, {950, 150, 1250, 350}, c, {1250, 150, 1650, 350}));
}

} // namespace
