// The arithmetic of the docked pair, kept apart from the window calls that
// read and apply it: rectangles in, rectangles out.
#pragma once

#include <windows.h>

enum Orientation : int {
    NoOrientation = 0,
    SideBySide = 1, // window1 left of window2
    Stacked = 2,    // window1 above window2
};

// How far an edge may be from its target and still count as there.
constexpr LONG kEdgeTolerance = 3;

bool EdgesWithin(const RECT& a, const RECT& b, LONG tolerance = kEdgeTolerance) noexcept;

// The window rectangle that puts the visible frame on target, for a window
// whose rectangle is window and whose visible frame is frame now.
RECT WindowRectForFrame(const RECT& target, const RECT& window, const RECT& frame) noexcept;

// A placement's normal position (relative to the work area) in screen
// coordinates, for a window on the monitor with rectangle monitor and work area work.
RECT WorkspaceToScreen(const RECT& normal, const RECT& monitor, const RECT& work) noexcept;

// A restored window whose rectangle is off its normal position has been
// snapped to a side or corner. The normal position is relative to the work
// area, except for a tool window, whose placement is in screen coordinates.
bool IsSnappedPlacement(const WINDOWPLACEMENT& placement, const RECT& window, const RECT& monitor,
                        const RECT& work, bool toolWindow) noexcept;

// A host rectangle on the host monitor scaled into the client's view of it.
RECT MapRectToView(const RECT& in, const RECT& monitor, const RECT& view) noexcept;

// The frame for other placed beside ref; otherIndex tells which side.
RECT FrameBeside(int orientation, const RECT& ref, const RECT& other, int otherIndex) noexcept;

// The frame for other when ref is resized by edge along their common side;
// false when that edge does not touch the partner (then place it beside).
bool FrameFollowingResize(int orientation, int ref, int edge, const RECT& refFrame, RECT* other) noexcept;

// The box both frames take when window2 is put after window1.
RECT DockingBox(int orientation, const RECT& frame1, const RECT& frame2) noexcept;

// The top-left corner of box once pushed into the work area; a box larger
// than the area keeps its left or top edge on the area's.
POINT FitIntoWorkArea(const RECT& box, const RECT& work) noexcept;

// window2's frame right after window1's.
RECT FrameAfter(int orientation, const RECT& frame1, const RECT& frame2) noexcept;

struct SplitFrames {
    RECT first;
    RECT second;
};

// The area shared in the ratio of the two frames' widths (side by side) or heights.
SplitFrames SplitArea(int orientation, const RECT& area, const RECT& frame1, const RECT& frame2) noexcept;

// saved moved, size kept, to the top of the union and centred across it.
RECT RecentredRect(const RECT& saved, const RECT& unionRect) noexcept;
