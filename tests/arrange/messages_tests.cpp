#include "ArrangeMessages.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(PackedPair, RoundTripsWithinAShort)
{
    const struct {
        int first, second, readFirst, readSecond;
    } cases[] = {
        {-1920, -20, -1920, -20},
        {40000, 5, -25536, 5},
        {32767, -32768, 32767, -32768},
        {0, 1080, 0, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "," << c.second);
        const PackedPair read = UnpackPair(PackPair(c.first, c.second));
        EXPECT_EQ(c.readFirst, read.first);
        EXPECT_EQ(c.readSecond, read.second);
    }
    // The bits above the second value repeat its sign.
    EXPECT_LT(PackPair(0, -1), 0);
}

TEST(FunctionMessageWParam, CarriesTheSizingEdgeAboveTheCode)
{
    const WPARAM wParam = (6 << 16) | 2;
    EXPECT_EQ(Sizing, FunctionCodeOf(wParam));
    EXPECT_EQ(WMSZ_BOTTOM, SizingEdgeOf(wParam));
    EXPECT_EQ(wParam, MakeFunctionWParam(Sizing, WMSZ_BOTTOM));
    EXPECT_EQ(-1, FunctionCodeOf(0xFFFF));
}

TEST(RegisteredMessages, AreTheSystemsIdsForTheirNames)
{
    const struct {
        UINT (*id)();
        const wchar_t* name;
    } messages[] = {
        {SystemMessage, L"QUORVAN_TessellorSystemMessage"},
        {FunctionMessage, L"QUORVAN_TessellorFunctionMessage"},
        {MonitorInfoRequestPos, L"QUORVAN_TessellorMonitorInfoRequestPosMessage"},
        {MonitorInfoRequestSize, L"QUORVAN_TessellorMonitorInfoRequestSizeMessage"},
        {MonitorInfoReplyPos, L"QUORVAN_TessellorMonitorInfoReplyPosMessage"},
        {MonitorInfoReplySize, L"QUORVAN_TessellorMonitorInfoReplySizeMessage"},
    };
    std::set<UINT> ids;
    for (const auto& m : messages) {
        EXPECT_EQ(RegisterWindowMessageW(m.name), m.id());
        EXPECT_GE(m.id(), 0xC000u);
        ids.insert(m.id());
    }
    EXPECT_EQ(6u, ids.size());
}

TEST(MonitorInfoMessages, AreClassifiedInOrder)
{
    const struct {
        UINT message;
        int kind;
    } cases[] = {
        {MonitorInfoRequestPos(), 1}, {MonitorInfoRequestSize(), 2}, {MonitorInfoReplyPos(), 3},
        {MonitorInfoReplySize(), 4},  {SystemMessage(), 0},          {WM_MOVE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.kind, ClassifyMonitorInfoMessage(MSG{nullptr, c.message, 0, 0, 0, {0, 0}}));
        EXPECT_EQ(c.kind != 0, IsMonitorInfoMessage(c.message));
    }
}

TEST(Handles, ArrivingAs32BitsAreSignExtended)
{
    EXPECT_EQ(reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234)), WidenHandle(0x1234));
    EXPECT_EQ(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-0x80000000LL)), WidenHandle(0x80000000u));
    EXPECT_EQ(0x89ABCDEFu, MonitorKey(reinterpret_cast<HMONITOR>(0x1234589ABCDEFull)));
}

// A window that keeps the last message it was sent.
struct Recorder {
    static MSG last;
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message >= 0xC000)
            last = MSG{window, message, wParam, lParam, 0, {0, 0}};
        return DefWindowProcW(window, message, wParam, lParam);
    }
};
MSG Recorder::last{};

HWND CreateRecorder()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = Recorder::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ArrangeMessagesRecorder_b71c";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

TEST(MessageHelpers, SendAndPostTheirCodes)
{
    const HWND window = CreateRecorder();
    ASSERT_NE(nullptr, window);
    const HWND own = reinterpret_cast<HWND>(0x4242);

    ASSERT_TRUE(NotifyMoveEnd(window));
    EXPECT_EQ(SystemMessage(), Recorder::last.message);
    EXPECT_EQ(WPARAM{EndMove}, Recorder::last.wParam);
    EXPECT_EQ(0, Recorder::last.lParam);

    const struct {
        bool (*post)(HWND, HWND);
        int code;
    } posts[] = {{PostActivated, Activated}, {PostLeaveMaximized, LeaveMaximized}};
    for (const auto& p : posts) {
        SCOPED_TRACE(p.code);
        ASSERT_TRUE(p.post(window, own));
        MSG msg;
        ASSERT_TRUE(PeekMessageW(&msg, window, FunctionMessage(), FunctionMessage(), PM_REMOVE));
        EXPECT_EQ(WPARAM(p.code), msg.wParam);
        EXPECT_EQ(reinterpret_cast<LPARAM>(own), msg.lParam);
    }
    DestroyWindow(window);
    EXPECT_FALSE(NotifyMoveEnd(window));
}

} // namespace
