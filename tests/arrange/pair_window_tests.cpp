// The pair layout on real windows of this process: moves by visible frame,
// placement tests, brackets, the monitor round trip and the dispatch. Each
// window records the messages it saw; one peer process supplies a window of
// another process where the overlap test needs one.
#include "ArrangeMessages.h"
#include "LayoutPair.h"
#include "LayoutServer.h"
#include "Monitors.h"
#include "PairGeometry.h"
#include "PairWindows.h"

#include <windows.h>
#include <dwmapi.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// What a window of this test saw, in order: position changes as "pos", the
// host's orders by their code names, monitor requests as "pos?"/"size?".
std::map<HWND, std::vector<std::string>> seen;
// The view a window answers monitor requests with; none: it stays silent.
std::map<HWND, RECT> answers;
HWND serverWindow = nullptr;
std::vector<std::pair<DWORD, HWND>> peersUp;

std::string OrderName(WPARAM code)
{
    switch (SystemCodeOf(code)) {
    case BeginMove:
        return "begin";
    case EndMove:
        return "end";
    case MoveTo:
        return "moveto";
    case SizeTo:
        return "sizeto";
    case Disconnect:
        // Whether the host's hooks still ran when the order came.
        return LayoutServer::Instance().IsRunning() ? "disconnect" : "disconnect after the end";
    case MaximizeModeOn:
        return "mode on";
    case MaximizeModeOff:
        return "mode off";
    default:
        return "order" + std::to_string(code);
    }
}

void Answer(HWND window, WPARAM key, bool size)
{
    const auto view = answers.find(window);
    if (view == answers.end())
        return;
    const RECT& v = view->second;
    if (size)
        SendMessageW(serverWindow, MonitorInfoReplySize(), key, PackPair(v.right - v.left, v.bottom - v.top));
    else
        SendMessageW(serverWindow, MonitorInfoReplyPos(), key, PackPair(v.left, v.top));
}

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_WINDOWPOSCHANGING) {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!(pos->flags & SWP_NOMOVE) || !(pos->flags & SWP_NOSIZE))
            seen[window].push_back("pos");
    } else if (message == SystemMessage()) {
        seen[window].push_back(OrderName(wParam));
    } else if (message == MonitorInfoRequestPos()) {
        seen[window].push_back("pos?");
        Answer(window, wParam, false);
    } else if (message == MonitorInfoRequestSize()) {
        seen[window].push_back("size?");
        Answer(window, wParam, true);
    } else if (message == WM_APP) {
        peersUp.emplace_back(static_cast<DWORD>(wParam), reinterpret_cast<HWND>(lParam));
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::vector<LONG> Edges(const RECT& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// A visible frame inset from the window rectangle by an invisible border, as
// the system reports for windows with wide resize borders.
HRESULT WINAPI InsetFrame(HWND window, DWORD attribute, PVOID value, DWORD size)
{
    if (attribute != DWMWA_EXTENDED_FRAME_BOUNDS || size != sizeof(RECT))
        return E_INVALIDARG;
    RECT r = GetWindowRectOf(window);
    r.left += 7;
    r.right -= 7;
    r.bottom -= 7;
    *static_cast<RECT*>(value) = r;
    return S_OK;
}

// A monitor with a 40-pixel bar along its top.
BOOL WINAPI BarAtTheTop(HMONITOR monitor, LPMONITORINFO info)
{
    if (!GetMonitorInfoW(monitor, info))
        return FALSE;
    info->rcWork.top = info->rcMonitor.top + 40;
    return TRUE;
}

class PairWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::swprintf(className, 64, L"PairWindowTest_%lu", GetCurrentProcessId());
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = className;
        RegisterClassW(&wc);
        serverWindow = CreateWindowExW(0, className, L"server", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                       nullptr, wc.hInstance, nullptr);
        ASSERT_NE(nullptr, serverWindow);
        seen.clear();
        answers.clear();
        peersUp.clear();
    }

    void TearDown() override
    {
        LayoutPair::Instance().Stop();
        getWindowAttribute = DwmGetWindowAttribute;
        getMonitorInfo = GetMonitorInfoW;
        for (const HWND w : windows)
            DestroyWindow(w);
        DestroyWindow(serverWindow);
        if (peer.hProcess) {
            TerminateProcess(peer.hProcess, 0);
            CloseHandle(peer.hProcess);
            CloseHandle(peer.hThread);
        }
    }

    HWND Window(int x, int y, int width, int height)
    {
        const HWND w = CreateWindowExW(0, className, L"pair", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width, height,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        windows.push_back(w);
        return w;
    }

    // Both windows of this process docked side by side by hand, the server
    // hooks on this thread, no client connected.
    LayoutPair& Pair(HWND first, HWND second, bool aware = true)
    {
        LayoutPair& pair = LayoutPair::Instance();
        EXPECT_TRUE(LayoutServer::Instance().Start(serverWindow, first, second));
        pair.window1 = first;
        pair.window2 = second;
        pair.dpiAware1 = pair.dpiAware2 = aware;
        pair.orientation = SideBySide;
        seen.clear();
        return pair;
    }

    HWND LaunchPeer(int x, int y, const wchar_t* flags)
    {
        wchar_t command[256];
        std::swprintf(command, 256, L"arrange_window_peer.exe %llx %d %d 400 300 %ls",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(serverWindow)), x, y, flags);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &peer))
            return nullptr;
        PumpUntil([] { return !peersUp.empty(); });
        return peersUp.empty() ? nullptr : peersUp.front().second;
    }

    // A client's report as the server's message hook hands it on.
    void Report(HWND from, int code)
    {
        MSG msg{};
        msg.hwnd = serverWindow;
        msg.message = FunctionMessage();
        msg.wParam = MakeFunctionWParam(code);
        msg.lParam = reinterpret_cast<LPARAM>(from);
        LayoutPair::Instance().DispatchFunctionMessage(msg);
    }

    wchar_t className[64] = L"";
    std::vector<HWND> windows;
    PROCESS_INFORMATION peer{};
};

TEST_F(PairWindowTest, MovingToTheCurrentFrameMovesNothing)
{
    const HWND w = Window(200, 150, 500, 400);
    seen.clear();
    MoveWindowByFrame(w, GetVisibleFrame(w));
    EXPECT_TRUE(seen[w].empty());

    MoveWindowByFrame(w, {300, 100, 700, 400});
    EXPECT_EQ(std::vector<std::string>{"pos"}, seen[w]);
    EXPECT_EQ((std::vector<LONG>{300, 100, 700, 400}), Edges(GetWindowRectOf(w)));
}

TEST_F(PairWindowTest, TheVisibleFrameLandsOnTheTargetWhateverTheBorders)
{
    const HWND w = Window(200, 150, 500, 400);
    EXPECT_EQ(Edges(GetWindowRectOf(w)), Edges(GetVisibleFrame(w)));
    getWindowAttribute = InsetFrame;
    MoveWindowByFrame(w, {300, 100, 700, 400});
    EXPECT_EQ((std::vector<LONG>{300, 100, 700, 400}), Edges(GetVisibleFrame(w)));
    EXPECT_EQ((std::vector<LONG>{293, 100, 707, 407}), Edges(GetWindowRectOf(w)));
}

TEST_F(PairWindowTest, AFrameWithinThreePixelsIsNearlyEqual)
{
    const HWND w = Window(200, 150, 500, 400);
    const RECT f = GetVisibleFrame(w);
    EXPECT_TRUE(FrameNearlyEquals(w, {f.left - 3, f.top + 3, f.right + 3, f.bottom - 3}));
    EXPECT_FALSE(FrameNearlyEquals(w, {f.left, f.top, f.right + 4, f.bottom}));
    EXPECT_FALSE(FrameNearlyEquals(w, {f.left, f.top - 4, f.right, f.bottom}));
}

// Here a restored window's normal position always follows its rectangle, so
// only the cases where it is not snapped show on a real window; the rule
// itself is tested with numbers beside the other geometry.
TEST_F(PairWindowTest, NoRestoredMinimisedOrMaximisedWindowReadsAsSnapped)
{
    const HWND w = Window(200, 150, 500, 400);
    EXPECT_FALSE(IsSnapped(w));
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_FALSE(IsSnapped(w));
    ShowWindow(w, SW_RESTORE);
    ShowWindow(w, SW_MAXIMIZE);
    EXPECT_FALSE(IsSnapped(w));
}

// A tool window's placement is on the screen already: a work area below a
// bar at the top must not shift it. (The system here has no such bar, and its
// placements of ordinary windows do not count from a driven work area, so
// those are tested as numbers beside the other geometry.)
TEST_F(PairWindowTest, AToolWindowAtItsNormalPositionBelowATopBarIsNotSnapped)
{
    const HWND tool = CreateWindowExW(WS_EX_TOOLWINDOW, className, L"tool", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200,
                                      150, 500, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    windows.push_back(tool);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    ASSERT_TRUE(GetWindowPlacement(tool, &placement));
    ASSERT_EQ((std::vector<LONG>{200, 150, 700, 550}), Edges(placement.rcNormalPosition));
    getMonitorInfo = BarAtTheTop;
    EXPECT_FALSE(IsSnapped(tool));
}

TEST_F(PairWindowTest, PlacingBesideMovesTheOtherInsideABracket)
{
    const HWND first = Window(100, 100, 400, 300);
    const HWND second = Window(900, 200, 500, 600);
    LayoutPair& pair = Pair(first, second);
    pair.MoveBeside(2, 1);
    EXPECT_EQ((std::vector<LONG>{500, 200, 900, 800}), Edges(GetVisibleFrame(first)));
    EXPECT_EQ((std::vector<std::string>{"begin", "pos", "end"}), seen[first]);
    EXPECT_TRUE(seen[second].empty());
}

TEST_F(PairWindowTest, ResizingByTheSharedEdgeDragsOnlyThatEdgeOfThePartner)
{
    const HWND first = Window(100, 100, 400, 300);
    const HWND second = Window(500, 100, 500, 300);
    LayoutPair& pair = Pair(first, second);

    MoveWindow(first, 100, 100, 450, 300, TRUE);
    pair.FollowResize(1, WMSZ_RIGHT, 2);
    EXPECT_EQ((std::vector<LONG>{550, 100, 1000, 400}), Edges(GetVisibleFrame(second)));

    // Any other edge places the partner beside again, keeping its width.
    MoveWindow(first, 100, 100, 450, 350, TRUE);
    pair.FollowResize(1, WMSZ_BOTTOM, 2);
    EXPECT_EQ((std::vector<LONG>{550, 100, 1000, 450}), Edges(GetVisibleFrame(second)));
}

TEST_F(PairWindowTest, TheMonitorRoundTripMapsOnlyWithAFreshAnswer)
{
    const HWND first = Window(100, 100, 400, 300);
    const HWND second = Window(500, 100, 400, 300);
    LayoutPair& pair = Pair(first, second);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(first, MONITOR_DEFAULTTONEAREST), &info));
    const RECT& m = info.rcMonitor;

    // A client that sees the monitor at half the size, as a process that is
    // not DPI-aware does at 200 %.
    answers[first] = RECT{m.left, m.top, m.left + (m.right - m.left) / 2, m.top + (m.bottom - m.top) / 2};
    const RECT in{m.left + 100, m.top + 50, m.left + 1100, m.top + 850};
    RECT out{};
    pair.MapRectToClient(1, in, &out);
    EXPECT_EQ((std::vector<std::string>{"pos?", "size?"}), seen[first]);
    EXPECT_EQ((std::vector<LONG>{m.left + 50, m.top + 25, m.left + 550, m.top + 425}), Edges(out));

    // The answer of the last call does not count for the next.
    answers.clear();
    pair.MapRectToClient(1, in, &out);
    EXPECT_EQ(Edges(in), Edges(out));
}

TEST_F(PairWindowTest, AWindowOfAnUnawareProcessIsMovedByItsClientAndAskedTwiceWhenItDoesNotMove)
{
    const HWND first = Window(100, 100, 400, 300);
    const HWND second = Window(500, 100, 400, 300);
    LayoutPair& pair = Pair(first, second, false);
    getWindowAttribute = InsetFrame;
    pair.MoveFrameTo(1, {200, 150, 600, 450});
    // The mapping asks before the bracket opens; the window rectangle that
    // gives the frame goes to the client, which here does not move.
    EXPECT_EQ((std::vector<std::string>{"pos?", "size?", "begin", "moveto", "sizeto", "moveto", "sizeto", "end"}),
              seen[first]);
    EXPECT_EQ((std::vector<LONG>{100, 100, 500, 400}), Edges(GetWindowRectOf(first)));
}

TEST_F(PairWindowTest, TouchingFramesDoNotOverlapButAnyWindowOfThePartnersProcessCounts)
{
    const HWND other = LaunchPeer(600, 100, L"");
    ASSERT_NE(nullptr, other);
    const HWND ref = Window(200, 100, 400, 300);
    LayoutPair& pair = LayoutPair::Instance();
    pair.window1 = ref;
    pair.window2 = other;
    EXPECT_FALSE(pair.IsOverlapped(1, 2));
    MoveWindow(ref, 201, 100, 400, 300, TRUE);
    EXPECT_TRUE(pair.IsOverlapped(1, 2));
    MoveWindow(ref, 200, 400, 400, 300, TRUE);
    EXPECT_FALSE(pair.IsOverlapped(1, 2));
    EXPECT_FALSE(pair.IsOverlapped(2, 1));
    // Another window of window1's process over window2 counts as well.
    Window(650, 300, 300, 300);
    EXPECT_TRUE(pair.IsOverlapped(2, 1));
    pair.window1 = pair.window2 = nullptr;
}

TEST_F(PairWindowTest, ReportsBeforeTheDockingOrNamingNoDockedWindowDoNothing)
{
    const HWND first = Window(100, 100, 400, 300);
    const HWND second = Window(900, 300, 400, 300);
    LayoutPair& pair = Pair(first, second);
    Report(first, Moved);
    Report(first, DragStarted);
    EXPECT_TRUE(seen[second].empty());
    EXPECT_EQ(0, pair.draggedWindow);

    pair.docked = true;
    Report(serverWindow, DragStarted);
    Report(serverWindow, Maximized);
    EXPECT_EQ(0, pair.draggedWindow);
    EXPECT_FALSE(pair.maximizedTogether);
    Report(first, DragStarted);
    EXPECT_EQ(1, pair.draggedWindow);
    Report(first, Moved);
    EXPECT_EQ((std::vector<LONG>{500, 100, 900, 400}), Edges(GetVisibleFrame(second)));
}

TEST_F(PairWindowTest, MinimisedWhileThePartnerIsDraggedComesBackBesideIt)
{
    const HWND first = Window(100, 100, 400, 300);
    const HWND second = Window(900, 300, 400, 300);
    LayoutPair& pair = Pair(first, second);
    pair.docked = true;
    Report(second, DragStarted);
    ShowWindow(first, SW_MINIMIZE);
    Report(first, Minimized);
    EXPECT_FALSE(IsIconic(first));
    EXPECT_FALSE(IsIconic(second));
    EXPECT_EQ((std::vector<LONG>{500, 300, 900, 600}), Edges(GetVisibleFrame(first)));

    // Not dragged: the partner follows into the minimised state, bracketed.
    Report(second, DragEnded);
    ShowWindow(first, SW_MINIMIZE);
    seen.clear();
    Report(first, Minimized);
    EXPECT_TRUE(IsIconic(second));
    EXPECT_EQ("begin", seen[second].front());
    EXPECT_EQ("end", seen[second].back());
}

TEST_F(PairWindowTest, StopUndocksThenDisconnectsBothWhileTheHooksStillRun)
{
    const HWND first = Window(100, 100, 400, 300);
    const HWND second = Window(900, 300, 400, 300);
    LayoutPair& pair = Pair(first, second);
    pair.docked = true;
    EXPECT_TRUE(pair.Stop());
    EXPECT_EQ(std::vector<std::string>{"disconnect"}, seen[first]);
    EXPECT_EQ(std::vector<std::string>{"disconnect"}, seen[second]);
    EXPECT_FALSE(LayoutServer::Instance().IsRunning());
    EXPECT_EQ(nullptr, pair.window1);
    EXPECT_FALSE(pair.docked);
    EXPECT_FALSE(pair.Stop());
}

TEST_F(PairWindowTest, MaximisedTogetherAndLeftByADragThePairIsRecentredAtTheTop)
{
    const HWND first = Window(100, 100, 800, 600);
    const HWND second = Window(900, 100, 400, 600);
    LayoutPair& pair = Pair(first, second);
    pair.docked = true;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(first, MONITOR_DEFAULTTONEAREST), &info));
    ASSERT_EQ((std::vector<LONG>{0, 0, 1920, 1080}), Edges(info.rcWork));

    ShowWindow(first, SW_MAXIMIZE);
    seen.clear();
    Report(first, Maximized);
    EXPECT_TRUE(pair.maximizedTogether);
    EXPECT_EQ((std::vector<LONG>{100, 100, 1300, 700}), Edges(pair.savedRect));
    // Widths 800 and 400 share the 1920 pixels at 1920 * 800 / 1200 = 1280.
    EXPECT_EQ((std::vector<LONG>{0, 0, 1280, 1080}), Edges(GetVisibleFrame(first)));
    EXPECT_EQ((std::vector<LONG>{1280, 0, 1920, 1080}), Edges(GetVisibleFrame(second)));
    EXPECT_FALSE(IsZoomed(first));
    EXPECT_EQ("mode on", seen[first].back());
    EXPECT_EQ("mode on", seen[second].back());

    // Dragged out of the layout: the saved room, 1200 wide, centred across the
    // 1920 of the pair at (1920 - 1200) / 2 = 360, at its top.
    Report(first, RecentreAndLeaveMaximized);
    EXPECT_FALSE(pair.maximizedTogether);
    EXPECT_EQ((std::vector<LONG>{360, 0, 1160, 600}), Edges(GetVisibleFrame(first)));
    EXPECT_EQ((std::vector<LONG>{1160, 0, 1560, 600}), Edges(GetVisibleFrame(second)));
    EXPECT_EQ("mode off", seen[second].back());
}

} // namespace
