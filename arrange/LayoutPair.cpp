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
bool LayoutPair::Stop()
{
    LayoutServer& server = LayoutServer::Instance();
    if (!server.IsRunning())
        return false;
    const unsigned began = session;
    SetDocked(false);
    const HWND windows[] = {window1, window2};
    for (const HWND w : windows) {
        if (!Current(began))
            return true;
        if (server.serverWindow)
            SendSystemMessage(w, Disconnect, 0);
    }
    if (!Current(began))
        return true;
    Reset();
    return server.End();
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
    const RECT f1 = GetVisibleFrame(window1);
    const RECT f2 = GetVisibleFrame(window2);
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
    if (orientation == 0 || !Valid(index))
        return;
    const unsigned began = session;
    const HWND w = WindowOf(index);
    const MoveBracket bracket(w);
    if (Current(began) && bracket.Answered())
        SetShowCmd(w, SW_SHOWNORMAL);
}

// A window that does not answer its bracket is left where it is rather than
// waited for. A move that need not be read back does not wait for a window of
// another thread at all.
void LayoutPair::MoveFrameTo(int index, const RECT& frame, MoveMode mode)
{
    const HWND w = WindowOf(index);
    if (!w)
        return;
    const unsigned began = session;
    if (index == 1 ? dpiAware1 : dpiAware2) {
        const MoveBracket bracket(w);
        if (!Current(began) || !bracket.Answered())
            return;
        MoveWindowByFrame(w, frame, mode);
        if (mode == MoveMode::Wait && Current(began) && !FrameNearlyEquals(w, frame))
            MoveWindowByFrame(w, frame);
        return;
    }
    // The client moves its own window in its own view of the monitor.
    RECT client;
    MapRectToClient(index, WindowRectForFrame(frame, GetWindowRectOf(w), GetVisibleFrame(w)), &client);
    if (!Current(began))
        return;
    LayoutServer& server = LayoutServer::Instance();
    const MoveBracket bracket(w);
    if (!Current(began) || !bracket.Answered())
        return;
    server.MoveClient(w, client);
    if (Current(began) && !FrameNearlyEquals(w, frame))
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
    if (!server.serverWindow || !w || !SendArrangeMessage(w, MonitorInfoRequestPos(), key, 0) ||
        !Current(began) || !SendArrangeMessage(w, MonitorInfoRequestSize(), key, 0) || !Current(began))
        return;
    RECT view;
    MONITORINFO info{};
    if (server.monitorRects.Lookup(key, &view) && ReadMonitorInfo(monitor, &info))
        *out = MapRectToView(in, info.rcMonitor, view);
}

void LayoutPair::MoveBeside(int ref, int other, MoveMode mode)
{
    if (ref == 0 || other == 0 || !BothRestored())
        return;
    const RECT target =
        FrameBeside(orientation, GetVisibleFrame(WindowOf(ref)), GetVisibleFrame(WindowOf(other)), other);
    MoveFrameTo(other, target, mode);
}

void LayoutPair::FollowResize(int ref, int edge, int other, MoveMode mode)
{
    if (ref == 0 || other == 0 || !BothRestored())
        return;
    RECT target = GetVisibleFrame(WindowOf(other));
    if (FrameFollowingResize(orientation, ref, edge, GetVisibleFrame(WindowOf(ref)), &target))
        MoveFrameTo(other, target, mode);
    else
        MoveBeside(ref, other, mode);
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
    const RECT refFrame = GetVisibleFrame(WindowOf(ref));
    for (const HWND w : windows) {
        const RECT frame = GetVisibleFrame(w);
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
    const unsigned began = session;
    const HWND w = WindowOf(other);
    const MoveBracket bracket(w);
    if (Current(began) && bracket.Answered())
        PlaceBehind(w, insertAfter);
}

void LayoutPair::SetDocked(bool on, int o)
{
    if (!LayoutServer::Instance().IsRunning() || docked == on)
        return;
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
    RECT f1 = GetVisibleFrame(window1);
    RECT f2 = GetVisibleFrame(window2);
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
        // Read back: the first window may not have gone exactly where it was sent.
        f1 = GetVisibleFrame(window1);
        f2 = GetVisibleFrame(window2);
        MoveFrameTo(2, FrameAfter(o, f1, f2));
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
    const SplitFrames split = SplitArea(orientation, area, GetVisibleFrame(window1), GetVisibleFrame(window2));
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
    if (!IsMinimized(s) || IsMinimized(p) || orientation == 0 || !WindowsValid())
        return;
    const HWND w = WindowOf(p);
    const MoveBracket bracket(w);
    if (Current(began) && bracket.Answered())
        SetShowCmd(w, SW_MINIMIZE);
}

void LayoutPair::DispatchFunctionMessage(const MSG& msg)
{
    if (!LayoutServer::Instance().IsRunning() || !docked || msg.message != FunctionMessage())
        return;
    // A report that names neither docked window is not about this pair.
    const int s = IndexOf(reinterpret_cast<HWND>(msg.lParam));
    if (s == 0)
        return;
    const int p = PartnerOf(s);
    switch (FunctionCodeOf(msg.wParam)) {
    // The partner follows a move or resize without being waited for.
    case Moved:
        MoveBeside(s, p, MoveMode::NoWait);
        break;
    case Sizing:
        FollowResize(s, SizingEdgeOf(msg.wParam), p, MoveMode::NoWait);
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
