// The pair's arithmetic as pure functions, with the numbers of the layouts it
// must produce.
#include "PairGeometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<LONG> Edges(const RECT& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

TEST(PairGeometry, EdgesWithinThreePixelsCount)
{
    const RECT target{100, 100, 500, 400};
    EXPECT_TRUE(EdgesWithin(RECT{103, 97, 503, 397}, target));
    const RECT offByFour[] = {{104, 100, 500, 400}, {100, 96, 500, 400}, {100, 100, 504, 400}, {100, 100, 500, 396}};
    for (const RECT& r : offByFour)
        EXPECT_FALSE(EdgesWithin(r, target)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
}

TEST(PairGeometry, TheWindowRectangleKeepsItsMarginsAroundTheFrame)
{
    // An invisible 7-pixel border on three sides, none on top.
    const RECT window{93, 100, 507, 407};
    const RECT frame{100, 100, 500, 400};
    EXPECT_EQ((std::vector<LONG>{-7, 20, 407, 327}), Edges(WindowRectForFrame({0, 20, 400, 320}, window, frame)));
    EXPECT_EQ(Edges(window), Edges(WindowRectForFrame(frame, window, frame)));
}

TEST(PairGeometry, TheNormalPositionIsOffsetByTheWorkArea)
{
    const RECT monitor{0, 0, 1920, 1080};
    const RECT normal{100, 50, 500, 350};
    EXPECT_EQ(Edges(normal), Edges(WorkspaceToScreen(normal, monitor, {0, 0, 1920, 1040})));
    // A bar along the top and one along the left move the work area.
    EXPECT_EQ((std::vector<LONG>{160, 90, 560, 390}),
              Edges(WorkspaceToScreen(normal, monitor, {60, 40, 1920, 1080})));
}

TEST(PairGeometry, MappingScalesIntoTheClientsViewAndTruncates)
{
    const RECT view{0, 0, 1920, 1080};
    EXPECT_EQ((std::vector<LONG>{50, 25, 550, 425}),
              Edges(MapRectToView({100, 50, 1100, 850}, {0, 0, 3840, 2160}, view)));
    const RECT monitor{0, 0, 2880, 1620};
    EXPECT_EQ(-66, MapRectToView({-100, 0, 200, 300}, monitor, view).left);
    EXPECT_EQ(66, MapRectToView({100, 0, 400, 300}, monitor, view).left);
}

TEST(PairGeometry, BesideKeepsTheOthersWidthAndTakesTheReferencesHeight)
{
    const RECT first{300, 200, 700, 500};
    const RECT second{1000, 150, 1600, 900};
    // Window1 placed beside window2: its right edge on window2's left edge.
    EXPECT_EQ((std::vector<LONG>{600, 150, 1000, 900}), Edges(FrameBeside(SideBySide, second, first, 1)));
    EXPECT_EQ((std::vector<LONG>{700, 200, 1300, 500}), Edges(FrameBeside(SideBySide, first, second, 2)));
    EXPECT_EQ((std::vector<LONG>{300, 500, 700, 1250}), Edges(FrameBeside(Stacked, first, second, 2)));
    EXPECT_EQ((std::vector<LONG>{1000, -150, 1600, 150}), Edges(FrameBeside(Stacked, second, first, 1)));
}

TEST(PairGeometry, OnlyTheSharedEdgeIsFollowedOnResize)
{
    const RECT ref{100, 100, 900, 700};
    struct Case {
        int orientation;
        int ref;
        int edge;
        bool follows;
        std::vector<LONG> other;
    };
    const RECT partner{850, 120, 1400, 650};
    const Case cases[] = {
        {SideBySide, 1, WMSZ_RIGHT, true, {900, 100, 1400, 700}},
        {SideBySide, 1, WMSZ_TOPRIGHT, true, {900, 100, 1400, 700}},
        {SideBySide, 1, WMSZ_BOTTOMRIGHT, true, {900, 100, 1400, 700}},
        {SideBySide, 1, WMSZ_BOTTOM, false, {}},
        {SideBySide, 1, WMSZ_LEFT, false, {}},
        {SideBySide, 2, WMSZ_LEFT, true, {850, 100, 100, 700}},
        {SideBySide, 2, WMSZ_RIGHT, false, {}},
        {Stacked, 1, WMSZ_BOTTOM, true, {100, 700, 900, 650}},
        {Stacked, 1, WMSZ_RIGHT, false, {}},
        {Stacked, 2, WMSZ_TOPLEFT, true, {100, 120, 900, 100}},
        {NoOrientation, 1, WMSZ_RIGHT, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orientation << " ref " << c.ref << " edge " << c.edge);
        RECT other = partner;
        EXPECT_EQ(c.follows, FrameFollowingResize(c.orientation, c.ref, c.edge, ref, &other));
        if (c.follows)
            EXPECT_EQ(c.other, Edges(other));
        else
            EXPECT_EQ(Edges(partner), Edges(other));
    }
}

// Docking: window1 keeps its size and moves so that both fit the work area.
RECT Docked1(const RECT& frame1, const RECT& frame2, const RECT& work)
{
    const POINT at = FitIntoWorkArea(DockingBox(SideBySide, frame1, frame2), work);
    RECT moved = frame1;
    OffsetRect(&moved, at.x - frame1.left, at.y - frame1.top);
    return moved;
}

TEST(PairGeometry, DockingPushesThePairIntoTheWorkArea)
{
    const RECT work{0, 0, 1920, 1040};
    const RECT second{0, 0, 600, 450};
    const RECT first = Docked1({1500, 100, 2300, 700}, second, work);
    EXPECT_EQ((std::vector<LONG>{520, 100, 1320, 700}), Edges(first));
    EXPECT_EQ((std::vector<LONG>{1320, 100, 1920, 700}), Edges(FrameAfter(SideBySide, first, second)));
    EXPECT_EQ((std::vector<LONG>{0, 0, 800, 600}), Edges(Docked1({-50, -20, 750, 580}, second, work)));
    // Wider than the work area: the left edge wins.
    EXPECT_EQ((std::vector<LONG>{0, 100, 1500, 700}), Edges(Docked1({300, 100, 1800, 700}, second, work)));
    EXPECT_EQ((std::vector<LONG>{100, 600, 500, 1000}),
              Edges(FrameAfter(Stacked, {100, 200, 500, 600}, {0, 0, 300, 400})));
}

TEST(PairGeometry, MaximisedTogetherTheAreaIsSplitInTheRatioOfTheWidths)
{
    SplitFrames split = SplitArea(SideBySide, {0, 0, 1920, 1040}, {0, 0, 800, 600}, {800, 0, 1200, 600});
    EXPECT_EQ((std::vector<LONG>{0, 0, 1280, 1040}), Edges(split.first));
    EXPECT_EQ((std::vector<LONG>{1280, 0, 1920, 1040}), Edges(split.second));

    // The product is truncated before the start is added.
    split = SplitArea(SideBySide, {-1920, 0, -1, 1040}, {0, 0, 500, 600}, {500, 0, 1000, 600});
    EXPECT_EQ(-961, split.first.right);
    EXPECT_EQ(-961, split.second.left);

    split = SplitArea(Stacked, {0, 0, 1920, 1040}, {0, 0, 800, 300}, {0, 300, 800, 400});
    EXPECT_EQ(780, split.first.bottom);
    EXPECT_EQ(780, split.second.top);
    // Empty frames share nothing and divide by no zero.
    split = SplitArea(SideBySide, {0, 0, 1920, 1040}, {}, {});
    EXPECT_EQ(0, split.first.right);
}

TEST(PairGeometry, LeavingByADragCentresTheSavedRoomAtTheTop)
{
    EXPECT_EQ((std::vector<LONG>{560, 0, 1360, 600}), Edges(RecentredRect({100, 100, 900, 700}, {0, 0, 1920, 1040})));
    EXPECT_EQ((std::vector<LONG>{-1, 50, 200, 150}), Edges(RecentredRect({0, 0, 201, 100}, {0, 50, 199, 90})));
}

} // namespace

namespace {

TEST(PairGeometry, ASnappedWindowIsRestoredAndOffItsNormalPosition)
{
    const RECT monitor{0, 0, 1920, 1080};
    const RECT work{0, 0, 1920, 1040};
    const RECT topBar{0, 40, 1920, 1080};
    struct Case {
        const char* name;
        UINT showCmd;
        RECT window;
        RECT work;
        bool toolWindow;
        bool snapped;
    };
    const Case cases[] = {
        {"at its normal position", SW_SHOWNORMAL, {100, 50, 500, 350}, work, false, false},
        {"an edge 3 pixels off", SW_SHOWNORMAL, {100, 50, 503, 350}, work, false, false},
        {"an edge 4 pixels off", SW_SHOWNORMAL, {100, 50, 500, 354}, work, false, true},
        {"snapped to the left half", SW_SHOWNORMAL, {0, 0, 960, 1040}, work, false, true},
        {"minimised", SW_SHOWMINIMIZED, {-32000, -32000, -31840, -31973}, work, false, false},
        {"maximised", SW_SHOWMAXIMIZED, {-4, -4, 1924, 1044}, work, false, false},
        // A bar at the top: the normal position is 40 pixels above the window.
        {"below a top bar", SW_SHOWNORMAL, {100, 90, 500, 390}, topBar, false, false},
        // A tool window's normal position is on the screen already.
        {"a tool window below a top bar", SW_SHOWNORMAL, {100, 50, 500, 350}, topBar, true, false},
        {"a tool window 40 pixels off", SW_SHOWNORMAL, {100, 90, 500, 390}, topBar, true, true},
    };
    for (const Case& c : cases) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        placement.showCmd = c.showCmd;
        placement.rcNormalPosition = RECT{100, 50, 500, 350};
        EXPECT_EQ(c.snapped, IsSnappedPlacement(placement, c.window, monitor, c.work, c.toolWindow)) << c.name;
    }
}

} // namespace
