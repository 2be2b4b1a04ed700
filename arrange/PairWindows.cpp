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

void MoveWindowByFrame(HWND w, const RECT& frame, MoveMode mode)
{
    const RECT window = GetWindowRectOf(w);
    const RECT target = WindowRectForFrame(frame, window, GetVisibleFrame(w));
    if (EqualRect(&window, &target))
        return;
    const int width = target.right - target.left;
    const int height = target.bottom - target.top;
    if (mode == MoveMode::NoWait && OfOtherThread(w))
        SetWindowPos(w, nullptr, target.left, target.top, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
    else
        MoveWindow(w, target.left, target.top, width, height, TRUE);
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
    constexpr UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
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

bool IsSnapped(HWND w)
{
    WINDOWPLACEMENT placement;
    if (!ReadPlacement(w, &placement))
        return false;
    // Without the monitor, the work area is taken to start at the screen origin.
    MONITORINFO info{};
    ReadMonitorInfo(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &info);
    const bool toolWindow = (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
    return IsSnappedPlacement(placement, GetWindowRectOf(w), info.rcMonitor, info.rcWork, toolWindow);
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

MoveBracket::MoveBracket(HWND w) noexcept : window(w), answered(SendSystemMessage(w, BeginMove, 0))
{
}

bool MoveBracket::Answered() const noexcept
{
    return answered;
}

MoveBracket::~MoveBracket()
{
    NotifyMoveEnd(window);
}
