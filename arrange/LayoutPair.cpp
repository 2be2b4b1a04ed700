#include "LayoutPair.h"

#include "ArrangeMessages.h"
#include "LayoutServer.h"
#include "PairGeometry.h"
#include "PairWindows.h"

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
    try {
        Stop();
    } catch (...) {
    }
}

bool LayoutPair::Stop()
{
    LayoutServer& server = LayoutServer::Instance();
    if (!server.IsRunning())
        return false;
    SetDocked(false);
    if (server.serverWindow)
        SendSystemMessage(window1, Disconnect, 0);
    if (server.serverWindow)
        SendSystemMessage(window2, Disconnect, 0);
    Reset();
    return server.End();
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
    const MoveBracket bracket(WindowOf(index));
    SetShowCmd(WindowOf(index), SW_SHOWNORMAL);
}

void LayoutPair::MoveFrameTo(int index, const RECT& frame)
{
    const HWND w = WindowOf(index);
    if (!w)
        return;
    if (index == 1 ? dpiAware1 : dpiAware2) {
        const MoveBracket bracket(w);
        MoveWindowByFrame(w, frame);
        if (!FrameNearlyEquals(w, frame))
            MoveWindowByFrame(w, frame);
        return;
    }
    // The client moves its own window in its own view of the monitor.
    RECT client;
    MapRectToClient(index, WindowRectForFrame(frame, GetWindowRectOf(w), GetVisibleFrame(w)), &client);
    LayoutServer& server = LayoutServer::Instance();
    const MoveBracket bracket(w);
    server.MoveClient(w, client);
    if (!FrameNearlyEquals(w, frame))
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
    if (server.serverWindow && WindowOf(index)) {
        SendArrangeMessage(WindowOf(index), MonitorInfoRequestPos(), key, 0);
        SendArrangeMessage(WindowOf(index), MonitorInfoRequestSize(), key, 0);
    }
    RECT view;
    if (!server.monitorRects.Lookup(key, &view))
        return;
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info))
        return;
    *out = MapRectToView(in, info.rcMonitor, view);
}

void LayoutPair::MoveBeside(int ref, int other)
{
    if (ref == 0 || other == 0 || !BothRestored())
        return;
    const RECT target =
        FrameBeside(orientation, GetVisibleFrame(WindowOf(ref)), GetVisibleFrame(WindowOf(other)), other);
    MoveFrameTo(other, target);
}

void LayoutPair::FollowResize(int ref, int edge, int other)
{
    if (ref == 0 || other == 0 || !BothRestored())
        return;
    RECT target = GetVisibleFrame(WindowOf(other));
    if (FrameFollowingResize(orientation, ref, edge, GetVisibleFrame(WindowOf(ref)), &target))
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
    const MoveBracket bracket(WindowOf(other));
    PlaceBehind(WindowOf(other), insertAfter);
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
    orientation = o;
    Restore(1);
    Restore(2);
    RECT f1 = GetVisibleFrame(window1);
    RECT f2 = GetVisibleFrame(window2);
    const RECT box = DockingBox(o, f1, f2);
    HMONITOR monitor = MonitorFromPoint({(f1.left + f1.right) / 2, (f1.top + f1.bottom) / 2}, MONITOR_DEFAULTTONEAREST);
    if (!monitor)
        monitor = MonitorFromPoint({(box.left + box.right) / 2, (box.top + box.bottom) / 2}, MONITOR_DEFAULTTONEAREST);
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    POINT origin{box.left, box.top};
    if (monitor && GetMonitorInfoW(monitor, &info))
        origin = FitIntoWorkArea(box, info.rcWork);
    OffsetRect(&f1, origin.x - f1.left, origin.y - f1.top);
    MoveFrameTo(1, f1);
    if (BothRestored()) {
        f1 = GetVisibleFrame(window1);
        f2 = GetVisibleFrame(window2);
        MoveFrameTo(2, FrameAfter(o, f1, f2));
    }
    FixZOrder(1, 2);
    FixZOrder(2, 1);
}

// Leaving the docking while maximised together gives the pair its saved room back.
void LayoutPair::Undock()
{
    if (!maximizedTogether || orientation == 0 || !WindowsValid())
        return;
    if (!IsRestoredUnsnapped(1)) {
        Restore(1);
        MoveBeside(1, 2);
    }
    Arrange(1, false);
    maximizedTogether = false;
    LayoutServer& server = LayoutServer::Instance();
    server.SetMaximizeMode(window1, false);
    server.SetMaximizeMode(window2, false);
}

void LayoutPair::SetMaximizedTogether(int ref, bool on)
{
    if (on == maximizedTogether || orientation == 0 || !WindowsValid())
        return;
    if (!IsRestoredUnsnapped(ref)) {
        Restore(ref);
        MoveBeside(ref, PartnerOf(ref));
    }
    if (on)
        savedRect = UnionOfFrames();
    Arrange(ref, on);
    maximizedTogether = on;
    LayoutServer& server = LayoutServer::Instance();
    server.SetMaximizeMode(window1, on);
    server.SetMaximizeMode(window2, on);
}

void LayoutPair::Arrange(int ref, bool maximized)
{
    RECT area = savedRect;
    if (maximized) {
        const RECT window = GetWindowRectOf(WindowOf(ref));
        const HMONITOR monitor = MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST);
        MONITORINFOEXW info{};
        info.cbSize = sizeof(info);
        if (!monitor || !GetMonitorInfoW(monitor, &info))
            return;
        area = info.rcWork;
    }
    const SplitFrames split = SplitArea(orientation, area, GetVisibleFrame(window1), GetVisibleFrame(window2));
    MoveFrameTo(1, split.first);
    MoveFrameTo(2, split.second);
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
    if (IsMinimized(s) || IsRestoredUnsnapped(s))
        Restore(s);
    if (!IsMinimized(p) && !IsRestoredUnsnapped(p))
        return;
    Restore(p);
    MoveBeside(s, p);
    FixZOrder(s, p);
    if (maximizedTogether)
        Arrange(s, true);
}

void LayoutPair::OnMinimized(int s, int p)
{
    if (draggedWindow == p) {
        // The sender was minimised while its partner is dragged: bring it back beside it.
        if (IsMinimized(s)) {
            Restore(s);
            MoveBeside(p, s);
            FixZOrder(p, s);
        }
        if (maximizedTogether)
            RecentreAndLeaveMaximized(s);
        return;
    }
    if (!IsMinimized(s) || IsMinimized(p) || orientation == 0 || !WindowsValid())
        return;
    const MoveBracket bracket(WindowOf(p));
    SetShowCmd(WindowOf(p), SW_MINIMIZE);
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
