#include "PairWindows.h"

#include "ArrangeMessages.h"
#include "Monitors.h"
#include "PairGeometry.h"

#include <dwmapi.h>

WindowAttributeQuery getWindowAttribute = DwmGetWindowAttribute;

RECT GetWindowRectOf(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

RECT GetVisibleFrame(HWND w)
{
    RECT frame{};
    if (SUCCEEDED(getWindowAttribute(w, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof(frame))))
        return frame;
    return GetWindowRectOf(w);
}

bool OfOtherThread(HWND w)
{
    return GetWindowThreadProcessId(w, nullptr) != GetCurrentThreadId();
}

void MoveWindowByFrame(HWND w, const RECT& frame)
{
    const RECT window = GetWindowRectOf(w);
    const RECT target = WindowRectForFrame(frame, window, GetVisibleFrame(w));
    if (!EqualRect(&window, &target))
        MoveWindow(w, target.left, target.top, target.right - target.left, target.bottom - target.top, TRUE);
}

bool FrameNearlyEquals(HWND w, const RECT& frame)
{
    return EdgesWithin(GetVisibleFrame(w), frame);
}

void PlaceBehind(HWND w, HWND insertAfter)
{
    const DWORD thread = GetWindowThreadProcessId(w, nullptr);
    const DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const bool attached = thread != foreground && AttachThreadInput(thread, foreground, TRUE);
    const UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | (OfOtherThread(w) ? SWP_ASYNCWINDOWPOS : 0);
    SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
    SetWindowPos(w, insertAfter ? insertAfter : HWND_TOP, 0, 0, 0, 0, flags);
    if (attached)
        AttachThreadInput(thread, foreground, FALSE);
}

namespace {

bool ReadPlacement(HWND w, WINDOWPLACEMENT* placement)
{
    *placement = WINDOWPLACEMENT{};
    placement->length = sizeof(WINDOWPLACEMENT);
    return GetWindowPlacement(w, placement) != 0;
}

} // namespace

namespace {

struct Placement {
    WINDOWPLACEMENT placement;
    MONITORINFO monitor;
    bool toolWindow;
};

bool ReadPlacementOnMonitor(HWND w, Placement* out)
{
    if (!ReadPlacement(w, &out->placement))
        return false;
    // Without the monitor, the work area is taken to start at the screen origin.
    out->monitor = MONITORINFO{};
    ReadMonitorInfo(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &out->monitor);
    out->toolWindow = (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
    return true;
}

} // namespace

bool IsSnapped(HWND w)
{
    Placement p;
    return ReadPlacementOnMonitor(w, &p) && IsSnappedPlacement(p.placement, GetWindowRectOf(w), p.monitor.rcMonitor,
                                                                p.monitor.rcWork, p.toolWindow);
}

RECT NormalPositionOf(HWND w)
{
    Placement p;
    if (!ReadPlacementOnMonitor(w, &p))
        return GetWindowRectOf(w);
    const RECT& normal = p.placement.rcNormalPosition;
    return p.toolWindow ? normal : WorkspaceToScreen(normal, p.monitor.rcMonitor, p.monitor.rcWork);
}

UINT ShowCmdOf(HWND w)
{
    WINDOWPLACEMENT placement;
    return ReadPlacement(w, &placement) ? placement.showCmd : 0;
}

void SetShowCmd(HWND w, UINT showCmd)
{
    WINDOWPLACEMENT placement;
    if (!ReadPlacement(w, &placement))
        return;
    placement.showCmd = showCmd;
    // Where the placement of another process's window cannot be written, the
    // show command alone changes the state the same way.
    if (!SetWindowPlacement(w, &placement))
        ShowWindow(w, static_cast<int>(showCmd));
}

MoveBracket::MoveBracket(HWND w) noexcept : window(w)
{
    SendSystemMessage(w, BeginMove, 0);
}

HWND MoveBracket::Release() noexcept
{
    const HWND w = window;
    window = nullptr;
    return w;
}

MoveBracket::~MoveBracket()
{
    if (window)
        NotifyMoveEnd(window);
}
