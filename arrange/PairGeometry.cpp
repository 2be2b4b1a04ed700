#include "PairGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace {

LONG Width(const RECT& r) noexcept
{
    return r.right - r.left;
}

LONG Height(const RECT& r) noexcept
{
    return r.bottom - r.top;
}

RECT Sized(LONG left, LONG top, LONG width, LONG height) noexcept
{
    return RECT{left, top, left + width, top + height};
}

bool Right(int edge) noexcept
{
    return edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
}

bool Left(int edge) noexcept
{
    return edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
}

bool Bottom(int edge) noexcept
{
    return edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
}

bool Top(int edge) noexcept
{
    return edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
}

} // namespace

bool EdgesWithin(const RECT& a, const RECT& b, LONG tolerance) noexcept
{
    return std::labs(a.left - b.left) <= tolerance && std::labs(a.top - b.top) <= tolerance &&
           std::labs(a.right - b.right) <= tolerance && std::labs(a.bottom - b.bottom) <= tolerance;
}

RECT WindowRectForFrame(const RECT& target, const RECT& window, const RECT& frame) noexcept
{
    return RECT{target.left + (window.left - frame.left), target.top + (window.top - frame.top),
                target.right + (window.right - frame.right), target.bottom + (window.bottom - frame.bottom)};
}

RECT WorkspaceToScreen(const RECT& normal, const RECT& monitor, const RECT& work) noexcept
{
    const LONG dx = work.left - monitor.left;
    const LONG dy = work.top - monitor.top;
    return RECT{normal.left + dx, normal.top + dy, normal.right + dx, normal.bottom + dy};
}

bool IsSnappedPlacement(const WINDOWPLACEMENT& placement, const RECT& window, const RECT& monitor,
                        const RECT& work, bool toolWindow) noexcept
{
    const RECT normal =
        toolWindow ? placement.rcNormalPosition : WorkspaceToScreen(placement.rcNormalPosition, monitor, work);
    return placement.showCmd == SW_SHOWNORMAL && !EdgesWithin(window, normal);
}

RECT MapRectToView(const RECT& in, const RECT& monitor, const RECT& view) noexcept
{
    const double sx = static_cast<double>(Width(view)) / static_cast<double>(Width(monitor));
    const double sy = static_cast<double>(Height(view)) / static_cast<double>(Height(monitor));
    RECT out;
    out.left = static_cast<LONG>((in.left - monitor.left) * sx + view.left);
    out.top = static_cast<LONG>((in.top - monitor.top) * sy + view.top);
    out.right = out.left + static_cast<LONG>(Width(in) * sx);
    out.bottom = out.top + static_cast<LONG>(Height(in) * sy);
    return out;
}

RECT FrameBeside(int orientation, const RECT& ref, const RECT& other, int otherIndex) noexcept
{
    if (orientation == SideBySide) {
        const LONG left = otherIndex == 1 ? ref.left - Width(other) : ref.right;
        return Sized(left, ref.top, Width(other), Height(ref));
    }
    if (orientation == Stacked) {
        const LONG top = otherIndex == 1 ? ref.top - Height(other) : ref.bottom;
        return Sized(ref.left, top, Width(ref), Height(other));
    }
    return other;
}

bool FrameFollowingResize(int orientation, int ref, int edge, const RECT& refFrame, RECT* other) noexcept
{
    if (orientation == SideBySide && ((ref == 1 && Right(edge)) || (ref == 2 && Left(edge)))) {
        if (ref == 1)
            other->left = refFrame.right;
        else
            other->right = refFrame.left;
        other->top = refFrame.top;
        other->bottom = refFrame.bottom;
        return true;
    }
    if (orientation == Stacked && ((ref == 1 && Bottom(edge)) || (ref == 2 && Top(edge)))) {
        if (ref == 1)
            other->top = refFrame.bottom;
        else
            other->bottom = refFrame.top;
        other->left = refFrame.left;
        other->right = refFrame.right;
        return true;
    }
    return false;
}

RECT DockingBox(int orientation, const RECT& frame1, const RECT& frame2) noexcept
{
    RECT box = frame1;
    if (orientation == SideBySide)
        box.right = frame1.right + Width(frame2);
    else if (orientation == Stacked)
        box.bottom = frame1.bottom + Height(frame2);
    return box;
}

POINT FitIntoWorkArea(const RECT& box, const RECT& work) noexcept
{
    POINT origin{box.left, box.top};
    if (box.right > work.right)
        origin.x += work.right - box.right;
    origin.x = std::max(origin.x, work.left);
    if (box.bottom > work.bottom)
        origin.y += work.bottom - box.bottom;
    origin.y = std::max(origin.y, work.top);
    return origin;
}

RECT FrameAfter(int orientation, const RECT& frame1, const RECT& frame2) noexcept
{
    if (orientation == SideBySide)
        return RECT{frame1.right, frame1.top, frame1.right + Width(frame2), frame1.bottom};
    if (orientation == Stacked)
        return RECT{frame1.left, frame1.bottom, frame1.right, frame1.bottom + Height(frame2)};
    return frame2;
}

SplitFrames SplitArea(int orientation, const RECT& area, const RECT& frame1, const RECT& frame2) noexcept
{
    LONG s1 = 0;
    LONG s2 = 0;
    if (orientation == SideBySide) {
        s1 = Width(frame1);
        s2 = Width(frame2);
    } else if (orientation == Stacked) {
        s1 = Height(frame1);
        s2 = Height(frame2);
    }
    const double ratio = static_cast<double>(s1) / static_cast<double>(std::max<LONG>(s1 + s2, 1));
    SplitFrames split{area, area};
    if (orientation == SideBySide) {
        const LONG at = area.left + static_cast<LONG>(Width(area) * ratio);
        split.first.right = split.second.left = at;
    } else if (orientation == Stacked) {
        const LONG at = area.top + static_cast<LONG>(Height(area) * ratio);
        split.first.bottom = split.second.top = at;
    }
    return split;
}

RECT RecentredRect(const RECT& saved, const RECT& unionRect) noexcept
{
    const LONG left = unionRect.left + (Width(unionRect) - Width(saved)) / 2;
    return Sized(left, unionRect.top, Width(saved), Height(saved));
}
