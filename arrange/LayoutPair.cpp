#include "LayoutPair.h"

#include "ArrangeMessages.h"
#include "Firewall.h"
#include "LayoutServer.h"
#include "Monitors.h"
#include "PairGeometry.h"

#include <set>

// The server is created first so that it outlives the pair, whose
// destruction still asks whether the server runs.
LayoutPair::LayoutPair()
{
    LayoutServer::Instance();
}

LayoutPair& LayoutPair::Instance()
{
    static LayoutPair pair;
    return pair;
}

LayoutPair::~LayoutPair()
{
    Firewall([this] { Stop(); });
}

// A window destroyed inside one of these sends stops the docking in a nested
// call; this call has then ended it all the same.
// The clients end their own hooks on Disconnect; they are given the time to
// do so before the server's hooks, which loaded the library there, end.
bool LayoutPair::Stop()
{
    LayoutServer& server = LayoutServer::Instance();
    if (!server.IsRunning())
        return false;
    const Entry entry(*this);
    const unsigned began = session;
    SetDocked(false);
    if (!Current(began))
        return true;
    const HWND windows[] = {window1, window2};
    if (server.serverWindow) {
        for (const HWND w : windows)
            SendSystemMessage(w, Disconnect, 0);
    }
    for (const HWND w : windows) {
        AwaitHandled(w);
        if (!Current(began))
            return true;
    }
    Reset();
    return server.End();
}

LayoutPair::Entry::Entry(LayoutPair& p) noexcept : pair(p)
{
    ++pair.entries;
}

LayoutPair::Entry::~Entry()
{
    if (--pair.entries == 0)
        pair.askedFrames.clear();
}

RECT LayoutPair::FrameOf(HWND w) const
{
    const auto asked = askedFrames.find(w);
    return asked == askedFrames.end() ? GetVisibleFrame(w) : asked->second;
}

bool LayoutPair::Current(unsigned began) const noexcept
{
    return session == began;
}

void LayoutPair::Reset() noexcept
{
    window1 = nullptr;
    window2 = nullptr;
    dpiAware1 = false;
    dpiAware2 = false;
    orientation = 0;
    docked = false;
    maximizedTogether = false;
    savedRect = RECT{};
    draggedWindow = 0;
    askedFrames.clear();
    pendingEnds.clear();
    makeUpRef = 0;
    ++session;
}

int LayoutPair::IndexOf(HWND window) const noexcept
{
    if (window && window == window1)
        return 1;
    if (window && window == window2)
        return 2;
    return 0;
}

HWND LayoutPair::WindowOf(int index) const noexcept
{
    return index == 1 ? window1 : index == 2 ? window2 : nullptr;
}

bool LayoutPair::WindowsValid() const
{
    return window1 != window2 && IsWindow(window1) && IsWindow(window2);
}

bool LayoutPair::Valid(int index) const
{
    return WindowOf(index) && WindowsValid();
}

RECT LayoutPair::UnionOfFrames() const
{
    const RECT f1 = FrameOf(window1);
    const RECT f2 = FrameOf(window2);
    RECT u{};
    UnionRect(&u, &f1, &f2);
    return u;
}

bool LayoutPair::BothRestored() const
{
    return orientation != 0 && WindowsValid() && ShowCmdOf(window1) == SW_SHOWNORMAL &&
           ShowCmdOf(window2) == SW_SHOWNORMAL;
}

bool LayoutPair::IsMinimized(int index) const
{
    return Valid(index) && ShowCmdOf(WindowOf(index)) == SW_SHOWMINIMIZED;
}

bool LayoutPair::IsRestoredUnsnapped(int index) const
{
    return Valid(index) && ShowCmdOf(WindowOf(index)) == SW_SHOWNORMAL && !IsSnapped(WindowOf(index));
}

void LayoutPair::Restore(int index)
{
    if (orientation != 0 && Valid(index))
        ChangeShow(index, SW_SHOWNORMAL);
}

namespace {

// Some systems show the new state before the window has left the rectangle
// it had before.
bool ShownAs(HWND w, UINT showCmd, const RECT& before)
{
    if (!IsWindow(w))
        return true;
    const RECT now = GetWindowRectOf(w);
    return ShowCmdOf(w) == showCmd && !EqualRect(&now, &before);
}

// Directly behind insertAfter, or above every window that is not topmost.
bool PlacedBehind(HWND w, HWND insertAfter)
{
    if (!IsWindow(w) || (insertAfter && !IsWindow(insertAfter)))
        return true;
    if (insertAfter)
        return GetWindow(insertAfter, GW_HWNDNEXT) == w;
    const HWND above = GetWindow(w, GW_HWNDPREV);
    return !above || (GetWindowLongPtrW(above, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

} // namespace

// Bracketed. Another thread's window is changed without waiting for it; its
// EndMove is held back until the change is seen done, because a queued show
// request can be overtaken by a message sent after it.
void LayoutPair::ChangeShow(int index, UINT showCmd)
{
    const HWND w = WindowOf(index);
    MoveBracket bracket(w);
    if (!OfOtherThread(w)) {
        SetShowCmd(w, showCmd);
        return;
    }
    const bool restore = showCmd == SW_SHOWNORMAL;
    if (restore && ShowCmdOf(w) == SW_SHOWNORMAL) {
        // Restored already: only a snapped window has a way to go.
        if (IsSnapped(w)) {
            const RECT normal = NormalPositionOf(w);
            // The frame that the normal rectangle gives is the other way round.
            MoveWindowTo(index, normal, WindowRectForFrame(normal, GetVisibleFrame(w), GetWindowRectOf(w)));
        }
        return;
    }
    const unsigned began = session;
    const UINT shown = restore ? SW_SHOWNORMAL : SW_SHOWMINIMIZED;
    const RECT before = GetWindowRectOf(w);
    ShowWindowAsync(w, static_cast<int>(showCmd));
    // Where the request is queued with sent messages, the state read from
    // another process may show before the change is done; the thread's answer
    // to a later message tells it is.
    const bool done = AwaitHandled(w) && AwaitCondition([&] { return ShownAs(w, shown, before); });
    if (done || !Current(began))
        return;
    MarkUnanswered(w);
    pendingEnds.push_back({bracket.Release(), shown, before, 0});
}

// A window of another thread takes its move as orders to its client, queued
// in order with the bracket around it; the host's own thread moves directly.
void LayoutPair::MoveFrameTo(int index, const RECT& frame)
{
    const HWND w = WindowOf(index);
    if (!w)
        return;
    if ((index == 1 ? dpiAware1 : dpiAware2) && !OfOtherThread(w)) {
        const unsigned began = session;
        const MoveBracket bracket(w);
        MoveWindowByFrame(w, frame);
        if (Current(began) && !FrameNearlyEquals(w, frame))
            MoveWindowByFrame(w, frame);
        return;
    }
    MoveWindowTo(index, WindowRectForFrame(frame, GetWindowRectOf(w), GetVisibleFrame(w)), frame);
}

// rect is the window rectangle in host coordinates; frame the visible frame it gives.
void LayoutPair::MoveWindowTo(int index, const RECT& rect, const RECT& frame)
{
    const HWND w = WindowOf(index);
    const unsigned began = session;
    RECT client = rect;
    // The client moves its own window in its own view of the monitor.
    if (!(index == 1 ? dpiAware1 : dpiAware2)) {
        MapRectToClient(index, rect, &client);
        if (!Current(began))
            return;
    }
    LayoutServer& server = LayoutServer::Instance();
    const MoveBracket bracket(w);
    server.MoveClient(w, client);
    if (OfOtherThread(w))
        askedFrames[w] = frame;
    else if (Current(began) && !FrameNearlyEquals(w, frame))
        server.MoveClient(w, client);
}

void LayoutPair::MapRectToClient(int index, const RECT& in, RECT* out)
{
    *out = in;
    const HMONITOR monitor = MonitorFromRect(&in, MONITOR_DEFAULTTONEAREST);
    if (!monitor)
        return;
    LayoutServer& server = LayoutServer::Instance();
    const uint32_t key = MonitorKey(monitor);
    // Only a fresh answer counts.
    server.monitorRects.Erase(key);
    const unsigned began = session;
    const HWND w = WindowOf(index);
    // The client answers both requests before it has handled anything sent after them.
    if (!server.serverWindow || !w || !SendArrangeMessage(w, MonitorInfoRequestPos(), key, 0) ||
        !SendArrangeMessage(w, MonitorInfoRequestSize(), key, 0) || !AwaitHandled(w) || !Current(began))
        return;
    RECT view;
    MONITORINFO info{};
    if (server.monitorRects.Lookup(key, &view) && ReadMonitorInfo(monitor, &info))
        *out = MapRectToView(in, info.rcMonitor, view);
}

void LayoutPair::MoveBeside(int ref, int other)
{
    if (ref == 0 || other == 0 || !BothRestored())
        return;
    const RECT target = FrameBeside(orientation, FrameOf(WindowOf(ref)), FrameOf(WindowOf(other)), other);
    MoveFrameTo(other, target);
}

void LayoutPair::FollowResize(int ref, int edge, int other)
{
    if (ref == 0 || other == 0 || !BothRestored())
        return;
    RECT target = FrameOf(WindowOf(other));
    if (FrameFollowingResize(orientation, ref, edge, FrameOf(WindowOf(ref)), &target))
        MoveFrameTo(other, target);
    else
        MoveBeside(ref, other);
}

bool LayoutPair::IsOverlapped(int ref, int other) const
{
    DWORD process = 0;
    GetWindowThreadProcessId(WindowOf(other), &process);
    std::set<HWND> windows;
    for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(top, &owner);
        if (owner != process || !IsWindowVisible(top))
            continue;
        windows.insert(top);
        for (HWND child = GetWindow(top, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (IsWindowVisible(child))
                windows.insert(child);
        }
    }
    const RECT refFrame = FrameOf(WindowOf(ref));
    for (const HWND w : windows) {
        const RECT frame = FrameOf(w);
        RECT common;
        if (IntersectRect(&common, &frame, &refFrame))
            return true;
    }
    return false;
}

void LayoutPair::FixZOrder(int ref, int other)
{
    if (other == 0 || !BothRestored())
        return;
    const HWND insertAfter = IsOverlapped(ref, other) ? nullptr : WindowOf(ref);
    const HWND w = WindowOf(other);
    // A z-order change of another thread's window is queued behind BeginMove;
    // should EndMove overtake it, the client reports nothing of it anyway. The
    // next change of the pair's order waits a little for it, since requests
    // queued to two threads can be taken in either order; the wait marks
    // nothing, as another window may come in between for good.
    constexpr DWORD kZOrderWaitMs = 500;
    const MoveBracket bracket(w);
    PlaceBehind(w, insertAfter);
    if (OfOtherThread(w) && !IsUnanswered(w))
        AwaitCondition([&] { return PlacedBehind(w, insertAfter); }, kZOrderWaitMs);
}

void LayoutPair::SetDocked(bool on, int o)
{
    if (!LayoutServer::Instance().IsRunning() || docked == on)
        return;
    const Entry entry(*this);
    docked = on;
    if (!on)
        Undock();
    else if (o == SideBySide || o == Stacked)
        Dock(o);
}

void LayoutPair::Dock(int o)
{
    const unsigned began = session;
    orientation = o;
    Restore(1);
    if (!Current(began))
        return;
    Restore(2);
    if (!Current(began))
        return;
    RECT f1 = FrameOf(window1);
    const RECT f2 = FrameOf(window2);
    const RECT box = DockingBox(o, f1, f2);
    HMONITOR monitor = MonitorFromPoint({(f1.left + f1.right) / 2, (f1.top + f1.bottom) / 2}, MONITOR_DEFAULTTONEAREST);
    if (!monitor)
        monitor = MonitorFromPoint({(box.left + box.right) / 2, (box.top + box.bottom) / 2}, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    POINT origin{box.left, box.top};
    if (ReadMonitorInfo(monitor, &info))
        origin = FitIntoWorkArea(box, info.rcWork);
    OffsetRect(&f1, origin.x - f1.left, origin.y - f1.top);
    MoveFrameTo(1, f1);
    if (!Current(began))
        return;
    if (BothRestored()) {
        // Where the first window went, or was asked to go when it is another thread's.
        MoveFrameTo(2, FrameAfter(o, FrameOf(window1), FrameOf(window2)));
        if (!Current(began))
            return;
    }
    FixZOrder(1, 2);
    if (Current(began))
        FixZOrder(2, 1);
}

// Leaving the docking while maximised together gives the pair its saved room back.
void LayoutPair::Undock()
{
    if (!maximizedTogether || orientation == 0 || !WindowsValid())
        return;
    const unsigned began = session;
    if (!IsRestoredUnsnapped(1)) {
        Restore(1);
        if (!Current(began))
            return;
        MoveBeside(1, 2);
        if (!Current(began))
            return;
    }
    Arrange(1, false);
    if (!Current(began))
        return;
    maximizedTogether = false;
    SetMaximizeModes(false);
}

void LayoutPair::SetMaximizeModes(bool on)
{
    const unsigned began = session;
    LayoutServer& server = LayoutServer::Instance();
    server.SetMaximizeMode(window1, on);
    if (Current(began))
        server.SetMaximizeMode(window2, on);
}

void LayoutPair::SetMaximizedTogether(int ref, bool on)
{
    if (on == maximizedTogether || orientation == 0 || !WindowsValid())
        return;
    const unsigned began = session;
    if (!IsRestoredUnsnapped(ref)) {
        Restore(ref);
        if (!Current(began))
            return;
        MoveBeside(ref, PartnerOf(ref));
        if (!Current(began))
            return;
    }
    if (on)
        savedRect = UnionOfFrames();
    Arrange(ref, on);
    if (!Current(began))
        return;
    maximizedTogether = on;
    SetMaximizeModes(on);
}

void LayoutPair::Arrange(int ref, bool maximized)
{
    RECT area = savedRect;
    if (maximized) {
        const RECT window = GetWindowRectOf(WindowOf(ref));
        MONITORINFO info{};
        if (!ReadMonitorInfo(MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &info))
            return;
        area = info.rcWork;
    }
    const unsigned began = session;
    const SplitFrames split = SplitArea(orientation, area, FrameOf(window1), FrameOf(window2));
    MoveFrameTo(1, split.first);
    if (!Current(began))
        return;
    MoveFrameTo(2, split.second);
    if (Current(began))
        FixZOrder(1, 2);
}

void LayoutPair::RecentreAndLeaveMaximized(int ref)
{
    if (!maximizedTogether || orientation == 0 || !WindowsValid())
        return;
    savedRect = RecentredRect(savedRect, UnionOfFrames());
    SetMaximizedTogether(ref, false);
}

void LayoutPair::OnRestored(int s, int p)
{
    const unsigned began = session;
    if (IsMinimized(s) || IsRestoredUnsnapped(s)) {
        Restore(s);
        if (!Current(began))
            return;
    }
    if (!IsMinimized(p) && !IsRestoredUnsnapped(p))
        return;
    Restore(p);
    if (!Current(began))
        return;
    MoveBeside(s, p);
    if (!Current(began))
        return;
    FixZOrder(s, p);
    if (Current(began) && maximizedTogether)
        Arrange(s, true);
}

void LayoutPair::OnMinimized(int s, int p)
{
    const unsigned began = session;
    if (draggedWindow == p) {
        // The sender was minimised while its partner is dragged: bring it back beside it.
        if (IsMinimized(s)) {
            Restore(s);
            if (!Current(began))
                return;
            MoveBeside(p, s);
            if (!Current(began))
                return;
            FixZOrder(p, s);
            if (!Current(began))
                return;
        }
        if (maximizedTogether)
            RecentreAndLeaveMaximized(s);
        return;
    }
    if (IsMinimized(s) && !IsMinimized(p) && orientation != 0 && WindowsValid())
        ChangeShow(p, SW_MINIMIZE);
}

void LayoutPair::DispatchFunctionMessage(const MSG& msg)
{
    if (!LayoutServer::Instance().IsRunning() || !docked || msg.message != FunctionMessage())
        return;
    const Entry entry(*this);
    // A report that names neither docked window is not about this pair.
    const int s = IndexOf(reinterpret_cast<HWND>(msg.lParam));
    if (s == 0)
        return;
    const int p = PartnerOf(s);
    switch (FunctionCodeOf(msg.wParam)) {
    case Moved:
        MoveBeside(s, p);
        break;
    case Sizing:
        FollowResize(s, SizingEdgeOf(msg.wParam), p);
        break;
    case Activated:
        FixZOrder(s, p);
        break;
    case Restored:
        OnRestored(s, p);
        break;
    case Minimized:
        OnMinimized(s, p);
        break;
    case Maximized:
        SetMaximizedTogether(s, true);
        break;
    case LeaveMaximized:
        SetMaximizedTogether(s, false);
        break;
    case ::RecentreAndLeaveMaximized:
        RecentreAndLeaveMaximized(s);
        break;
    case DragStarted:
        draggedWindow = s;
        break;
    case DragEnded:
        draggedWindow = 0;
        break;
    default:
        break;
    }
}

void LayoutPair::OnClientDpiAware(HWND window)
{
    const int index = IndexOf(window);
    bool& aware = index == 1 ? dpiAware1 : dpiAware2;
    if (index == 0 || aware)
        return;
    aware = true;
    // Its Connect ran out, so the pair was placed as for a process that is
    // not DPI-aware: it is placed again.
    if (docked)
        makeUpRef = PartnerOf(index);
}

void LayoutPair::Upkeep()
{
    if (!LayoutServer::Instance().IsRunning())
        return;
    const Entry entry(*this);
    const unsigned began = session;
    // Short, so that a window that stays busy costs the host's loop little.
    constexpr UINT kProbeMs = 25;
    for (const int index : {1, 2}) {
        const HWND w = WindowOf(index);
        if (w && IsUnanswered(w) && ProbeUnanswered(w, kProbeMs) && Current(began) && docked)
            makeUpRef = PartnerOf(index);
        if (!Current(began))
            return;
    }
    SettlePendingEnds();
    if (makeUpRef != 0 && docked && !IsUnanswered(window1) && !IsUnanswered(window2)) {
        const int ref = makeUpRef;
        makeUpRef = 0;
        MakeUp(ref);
    }
}

// A change that is not seen done while its window answers is given up after
// a while, so that the window's client does not stay silent for good.
void LayoutPair::SettlePendingEnds()
{
    constexpr DWORD kSettleMs = 2000;
    std::vector<PendingEnd> waiting;
    for (PendingEnd& end : pendingEnds) {
        const HWND w = end.window;
        if (!ShownAs(w, end.showCmd, end.before)) {
            if (IsUnanswered(w))
                end.answeredAt = 0;
            else if (end.answeredAt == 0)
                end.answeredAt = GetTickCount() | 1;
            if (end.answeredAt == 0 || GetTickCount() - end.answeredAt < kSettleMs) {
                waiting.push_back(end);
                continue;
            }
        }
        NotifyMoveEnd(w);
    }
    pendingEnds.swap(waiting);
}

// From the current frames, what the skipped steps would have done: the
// partner in ref's minimised state, beside it (or the room split again when
// maximised together) and behind it.
void LayoutPair::MakeUp(int ref)
{
    const int other = PartnerOf(ref);
    if (orientation == 0 || !Valid(ref))
        return;
    const unsigned began = session;
    if (IsMinimized(ref)) {
        if (!IsMinimized(other))
            ChangeShow(other, SW_MINIMIZE);
        return;
    }
    if (IsMinimized(other))
        Restore(other);
    if (!Current(began))
        return;
    if (maximizedTogether) {
        Arrange(ref, true);
        return;
    }
    MoveBeside(ref, other);
    if (Current(began))
        FixZOrder(ref, other);
}
