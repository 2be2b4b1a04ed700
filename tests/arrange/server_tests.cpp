// The layout server and clients with every window on this thread: the hooks,
// the replies they file and the per-window clients.
#include "ArrangeMessages.h"
#include "LayoutClient.h"
#include "LayoutPair.h"
#include "LayoutServer.h"
#include "ModuleZLK.h"
#include "WindowsHook.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<MSG> systemMessages;
// The window destroyed while the window after it handles Connect.
HWND destroyOnConnect = nullptr;

std::vector<LONG> Edges(const RECT& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == SystemMessage())
        systemMessages.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    if (message == SystemMessage() && wParam == Connect && destroyOnConnect && window != destroyOnConnect) {
        DestroyWindow(destroyOnConnect);
        destroyOnConnect = nullptr;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateTestWindow(int x)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ArrangeServerTestWindow_5e0a";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, x, 0, 300, 200, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

class ServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        moduleInstance = GetModuleHandleW(nullptr);
        server = CreateTestWindow(0);
        window1 = CreateTestWindow(400);
        window2 = CreateTestWindow(800);
        ASSERT_TRUE(server && window1 && window2);
        systemMessages.clear();
        destroyOnConnect = nullptr;
    }
    void TearDown() override
    {
        LayoutPair::Instance().Stop();
        LayoutServer::Instance().End();
        DestroyWindow(server);
        DestroyWindow(window1);
        DestroyWindow(window2);
    }
    void StartServer()
    {
        LayoutServer& s = LayoutServer::Instance();
        ASSERT_TRUE(s.Start(server, window1, window2)) << std::string(s.lastError.begin(), s.lastError.end());
        LayoutPair::Instance().window1 = window1;
        LayoutPair::Instance().window2 = window2;
    }
    void SendReply(UINT message, uint32_t key, int a, int b)
    {
        SendMessageW(server, message, key, PackPair(a, b));
    }

    HWND server = nullptr;
    HWND window1 = nullptr;
    HWND window2 = nullptr;
};

TEST_F(ServerTest, StartChecksItsArgumentsAndRunsOnce)
{
    LayoutServer& s = LayoutServer::Instance();
    EXPECT_FALSE(s.Start(nullptr, window1, window2));
    EXPECT_EQ(L"Wrong args\n", s.lastError);
    EXPECT_FALSE(s.IsRunning());

    StartServer();
    const HHOOK hook = s.RemoteThreadHookClient1.callWndProcRetHook;
    EXPECT_FALSE(s.Start(server, window1, window2));
    EXPECT_EQ(L"Already running\n", s.lastError);
    EXPECT_EQ(hook, s.RemoteThreadHookClient1.callWndProcRetHook);

    EXPECT_TRUE(s.End());
    EXPECT_EQ(nullptr, s.serverWindow);
    EXPECT_FALSE(s.End());
    EXPECT_EQ(L"Not running\n", s.lastError);
}

TEST_F(ServerTest, AWindowWhoseThreadCannotBeHookedLeavesNoHook)
{
    const HWND none = reinterpret_cast<HWND>(0x7FFF0001);
    const struct {
        HWND first, second;
        const wchar_t* head;
    } cases[] = {{none, window2, L"Cannot start RemoteThreadHookClient1: "},
                 {window1, none, L"Cannot start RemoteThreadHookClient2: "}};
    LayoutServer& s = LayoutServer::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.head);
        EXPECT_FALSE(s.Start(server, c.first, c.second));
        EXPECT_EQ(0u, s.lastError.find(c.head));
        EXPECT_FALSE(s.IsRunning());
        EXPECT_FALSE(s.RemoteThreadHookClient1.IsRunning());
        EXPECT_FALSE(s.RemoteThreadHookClient2.IsRunning());
    }
}

TEST_F(ServerTest, FilesMonitorRepliesUnderTheirKey)
{
    StartServer();
    LayoutServer::MonitorToRectMap& rects = LayoutServer::Instance().monitorRects;
    RECT out{1, 2, 3, 4};
    SendReply(MonitorInfoReplyPos(), 0x10001, -1920, 0);
    EXPECT_FALSE(rects.Lookup(0x10001, &out));
    EXPECT_EQ(1, out.left);

    SendReply(MonitorInfoReplySize(), 0x10001, 1920, 1080);
    ASSERT_TRUE(rects.Lookup(0x10001, &out));
    EXPECT_EQ((std::vector<LONG>{-1920, 0, 0, 1080}), Edges(out));

    SendReply(MonitorInfoReplyPos(), 0x10001, 100, 50);
    ASSERT_TRUE(rects.Lookup(0x10001, &out));
    EXPECT_EQ((std::vector<LONG>{100, 50, 2020, 1130}), Edges(out));

    // Keys are whole unsigned 32-bit values.
    SendReply(MonitorInfoReplySize(), 0xFFFFFFFFu, 1, 1);
    EXPECT_FALSE(rects.Lookup(0xFFFFFFFFu, &out));

    EXPECT_TRUE(LayoutServer::Instance().End());
    EXPECT_TRUE(rects.positions.empty());
    EXPECT_TRUE(rects.sizes.empty());
}

TEST_F(ServerTest, RecordsDpiAwarenessOnlyForThePairsWindows)
{
    StartServer();
    LayoutPair& pair = LayoutPair::Instance();
    SendMessageW(server, SystemMessage(), ClientDpiAware, reinterpret_cast<LPARAM>(server));
    SendMessageW(server, SystemMessage(), ClientDpiAware, 0);
    EXPECT_FALSE(pair.dpiAware1 || pair.dpiAware2);
    SendMessageW(server, SystemMessage(), ClientDpiAware, reinterpret_cast<LPARAM>(window2));
    EXPECT_FALSE(pair.dpiAware1);
    EXPECT_TRUE(pair.dpiAware2);
}

TEST_F(ServerTest, ClientDestroyedDisconnectsBothWindowsAndEnds)
{
    StartServer();
    SendMessageW(server, SystemMessage(), ClientDestroyed, 0);
    EXPECT_FALSE(LayoutServer::Instance().IsRunning());
    EXPECT_EQ(nullptr, LayoutPair::Instance().window1);
    std::vector<HWND> disconnected;
    for (const MSG& m : systemMessages) {
        if (m.wParam == Disconnect)
            disconnected.push_back(m.hwnd);
    }
    EXPECT_EQ((std::vector<HWND>{window1, window2}), disconnected);
}

// The first window is destroyed while the second handles its Connect: its
// client's goodbye ends the docking inside the start, which then fails.
TEST_F(ServerTest, AWindowDestroyedWhileTheStartConnectsFailsTheStart)
{
    const auto value = [](HWND w) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)); };
    destroyOnConnect = window1;
    EXPECT_EQ(3, ModuleTable()->StartLayout(value(server), value(window1), value(window2)));
    EXPECT_FALSE(IsWindow(window1));
    int running = -1;
    EXPECT_EQ(0, ModuleTable()->IsRunning(&running));
    EXPECT_EQ(0, running);
    const LayoutServer& s = LayoutServer::Instance();
    EXPECT_EQ(nullptr, s.LocalHookServer.callWndProcRetHook);
    EXPECT_EQ(nullptr, s.LocalHookServer.getMessageHook);
    EXPECT_EQ(nullptr, s.RemoteThreadHookClient2.callWndProcRetHook);
    // The second window's Connect took effect after the stop's Disconnect.
    EXPECT_EQ(nullptr, LayoutClient::Instance(window2));
}

TEST_F(ServerTest, SendsNothingWithoutAServerWindow)
{
    LayoutServer& s = LayoutServer::Instance();
    ASSERT_EQ(nullptr, s.serverWindow);
    EXPECT_TRUE(s.Connect(window1));
    s.MoveClient(window1, RECT{0, 0, 10, 10});
    s.SetMaximizeMode(window1, true);
    EXPECT_TRUE(systemMessages.empty());
}

TEST_F(ServerTest, DispatchesAFunctionMessageOnlyWhenItIsRemoved)
{
    StartServer();
    LayoutPair& pair = LayoutPair::Instance();
    pair.docked = true;
    PostFunctionMessage(server, window2, DragStarted);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, server, FunctionMessage(), FunctionMessage(), PM_NOREMOVE));
    EXPECT_EQ(0, pair.draggedWindow);
    ASSERT_TRUE(PeekMessageW(&msg, server, FunctionMessage(), FunctionMessage(), PM_REMOVE));
    EXPECT_EQ(2, pair.draggedWindow);
}

TEST_F(ServerTest, ServesEachDockedWindowOfOneProcessOnItsOwn)
{
    StartServer();
    LayoutServer& s = LayoutServer::Instance();
    // Connect is ignored without a server window to report to.
    SendMessageW(window1, SystemMessage(), Connect, 0);
    EXPECT_EQ(nullptr, LayoutClient::Instance(window1));

    s.Connect(window1);
    s.Connect(window2);
    const auto client1 = LayoutClient::Instance(window1);
    const auto client2 = LayoutClient::Instance(window2);
    ASSERT_TRUE(client1 && client2);
    EXPECT_TRUE(LayoutPair::Instance().dpiAware1);
    EXPECT_TRUE(LayoutPair::Instance().dpiAware2);

    SendMessageW(window1, SystemMessage(), BeginMove, 0);
    EXPECT_EQ(1, client1->suspendCount);
    EXPECT_EQ(0, client2->suspendCount);
    SetWindowPos(window1, nullptr, 410, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(window2, nullptr, 810, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    std::vector<std::pair<HWND, int>> reports;
    MSG msg;
    while (PeekMessageW(&msg, server, FunctionMessage(), FunctionMessage(), PM_REMOVE))
        reports.emplace_back(reinterpret_cast<HWND>(msg.lParam), FunctionCodeOf(msg.wParam));
    EXPECT_EQ((std::vector<std::pair<HWND, int>>{{window2, Moved}}), reports);

    SendMessageW(window1, SystemMessage(), Disconnect, 0);
    EXPECT_EQ(nullptr, LayoutClient::Instance(window1));
    EXPECT_NE(nullptr, LayoutClient::Instance(window2));
    SendMessageW(window2, SystemMessage(), Disconnect, 0);
    EXPECT_EQ(nullptr, LayoutClient::Instance(window2));
}

TEST(MaximizedLayout, IsLeftWhenFewerThanThreeEdgesTouch)
{
    const RECT work{0, 0, 1920, 1040};
    const struct {
        RECT window;
        bool leaves;
    } cases[] = {
        {{0, 0, 1280, 1040}, false},     // left half: three edges touch
        {{2, 2, 1918, 1038}, false},     // within 3 pixels everywhere
        {{3, 0, 1280, 1040}, true},      // 3 pixels is no longer touching
        {{-40, -10, 1000, 1040}, false}, // beyond the work area counts as touching
        {{100, 100, 1920, 1040}, true},  // dragged away from two edges
        {{300, 200, 900, 700}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.left << "," << c.window.top);
        EXPECT_EQ(c.leaves, LeavesMaximizedLayout(c.window, work));
    }
}

} // namespace
