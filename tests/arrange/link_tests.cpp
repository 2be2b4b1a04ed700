// Host and clients in separate processes: this process is the host, each
// docked window lives in a peer process that the hooks load the library into.
// Wine replies to a message sent from another process before it runs the
// receiver's call-return hooks, so what a client does on an order (starting,
// answering, moving) shows here only after the send has returned: the tests
// wait for it instead of reading it right after the send.
#include "ArrangeMessages.h"
#include "zlklib.h"

#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "window_peers.h"

#include <cmath>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<Report> reports;
std::vector<std::pair<DWORD, HWND>> peersUp;
std::vector<std::pair<WPARAM, UINT>> peerIds;

LRESULT CALLBACK ServerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == FunctionMessage())
        reports.push_back({reinterpret_cast<HWND>(lParam), FunctionCodeOf(wParam)});
    else if (RecordMarker(reports, message, lParam))
        return 0;
    else if (message == kPeerUp)
        peersUp.emplace_back(static_cast<DWORD>(wParam), reinterpret_cast<HWND>(lParam));
    else if (message == WM_APP + 1)
        peerIds.emplace_back(wParam, static_cast<UINT>(lParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

// The codes that one window reported since the last call.
std::vector<int> TakeCodes(HWND from)
{
    return TakeReportedCodes(reports, from);
}

// The same once the window has reported code.
std::vector<int> TakeCodesAfter(HWND from, int code)
{
    return TakeReportedCodesAfter(reports, from, code);
}

std::vector<int> Only(const std::vector<int>& codes, std::initializer_list<int> wanted)
{
    std::vector<int> kept;
    for (const int c : codes) {
        for (const int w : wanted) {
            if (c == w)
                kept.push_back(c);
        }
    }
    return kept;
}

bool Contains(const std::vector<int>& codes, int code)
{
    return !Only(codes, {code}).empty();
}

struct Probe {
    HMODULE library = LoadLibraryW(L"zlk_probe.dll");
    int (*Start)(HWND, HWND, HWND, wchar_t*, int) = Get<decltype(Start)>("ProbeStart");
    int (*Stop)() = Get<decltype(Stop)>("ProbeStop");
    int (*IsRunning)() = Get<decltype(IsRunning)>("ProbeIsRunning");
    int (*EndWithoutDisconnect)() = Get<decltype(EndWithoutDisconnect)>("ProbeEndWithoutDisconnect");
    int (*Connect)(HWND) = Get<decltype(Connect)>("ProbeConnect");
    int (*MoveClient)(HWND, const RECT*) = Get<decltype(MoveClient)>("ProbeMoveClient");
    int (*Lookup)(uint32_t, RECT*) = Get<decltype(Lookup)>("ProbeLookup");
    int (*DpiAware)(int) = Get<decltype(DpiAware)>("ProbeDpiAware");

    template <class F>
    F Get(const char* name)
    {
        return library ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
    }
};

bool HasModule(DWORD processId, const wchar_t* name)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (!process)
        return false;
    HMODULE modules[512];
    DWORD bytes = 0;
    bool found = false;
    if (K32EnumProcessModules(process, modules, sizeof(modules), &bytes)) {
        for (DWORD i = 0; i < bytes / sizeof(HMODULE) && !found; ++i) {
            wchar_t base[MAX_PATH] = L"";
            K32GetModuleBaseNameW(process, modules[i], base, MAX_PATH);
            found = lstrcmpiW(base, name) == 0;
        }
    }
    CloseHandle(process);
    return found;
}

std::vector<LONG> Edges(const RECT& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

RECT WindowRect(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendArrangeMessage(window, message, wParam, lParam);
}

void MoveBy(HWND window, int dx)
{
    const RECT r = WindowRect(window);
    MoveWindow(window, r.left + dx, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// The user's mouse, through the system's input queue.
void MouseTo(int x, int y)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>(std::ceil(x * 65536.0 / GetSystemMetrics(SM_CXSCREEN)));
    input.mi.dy = static_cast<LONG>(std::ceil(y * 65536.0 / GetSystemMetrics(SM_CYSCREEN)));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof(input));
    PumpFor(30);
}

void Button(bool down)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof(input));
}

class LinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, probe.library);
        WNDCLASSW wc{};
        wc.lpfnWndProc = ServerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ArrangeLinkTestServer_93d1";
        RegisterClassW(&wc);
        server = ServerWindow();
        ASSERT_NE(nullptr, server);
        reports.clear();
        peersUp.clear();
        peerIds.clear();
    }

    void TearDown() override
    {
        probe.Stop();
        // A left button still down from a failed drag would hold the next test.
        Button(false);
        CloseWindowPeers(peers);
        DestroyWindow(server);
    }

    static HWND ServerWindow()
    {
        return CreateWindowExW(0, L"ArrangeLinkTestServer_93d1", L"", WS_OVERLAPPEDWINDOW, 1500, 900, 200, 100,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }

    HWND Launch(int x, int y, const wchar_t* flags = L"")
    {
        wchar_t command[512];
        std::swprintf(command, 512, L"arrange_window_peer.exe %llx %d %d 400 300 %ls",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(server)), x, y, flags);
        Peer peer;
        if (!StartWindowPeer(command, peersUp, peer))
            return nullptr;
        peers.push_back(peer);
        return peer.window;
    }

    // Two peers docked: hooks started and both clients connected.
    void Dock(const wchar_t* flags1 = L"", const wchar_t* flags2 = L"")
    {
        window1 = Launch(100, 100, flags1);
        window2 = Launch(600, 100, flags2);
        ASSERT_TRUE(window1 && window2);
        Start();
        probe.Connect(window1);
        probe.Connect(window2);
        const bool aware1 = std::wcsstr(flags1, L"--dpi-unaware") == nullptr;
        const bool aware2 = std::wcsstr(flags2, L"--dpi-unaware") == nullptr;
        EXPECT_TRUE(PumpUntil([&] { return probe.DpiAware(1) == aware1 && probe.DpiAware(2) == aware2; }));
        TakeCodes(window1);
    }

    void Start() { Start(server); }

    void Start(HWND serverWindow)
    {
        wchar_t error[512] = L"";
        ASSERT_EQ(1, probe.Start(serverWindow, window1, window2, error, 512)) << error;
    }

    Probe probe;
    HWND server = nullptr;
    HWND window1 = nullptr;
    HWND window2 = nullptr;
    std::vector<Peer> peers;
};

TEST_F(LinkTest, ConnectLoadsTheLibraryIntoThePeerAndStartsItsClient)
{
    window1 = Launch(100, 100);
    window2 = Launch(600, 100);
    ASSERT_TRUE(window1 && window2);
    const DWORD peer1 = peers[0].process.dwProcessId;
    EXPECT_FALSE(HasModule(peer1, L"zlk_probe.dll"));
    Start();

    probe.Connect(window1);
    EXPECT_TRUE(PumpUntil([&] { return probe.DpiAware(1) == 1; }));
    EXPECT_TRUE(HasModule(peer1, L"zlk_probe.dll"));
    EXPECT_EQ(0, probe.DpiAware(2));

    // The client answers with the monitor as its own process sees it.
    const uint32_t key = MonitorKey(MonitorFromWindow(window1, MONITOR_DEFAULTTONEAREST));
    ASSERT_TRUE(Send(window1, MonitorInfoRequestPos(), key, 0));
    ASSERT_TRUE(Send(window1, MonitorInfoRequestSize(), key, 0));
    RECT monitor{};
    ASSERT_TRUE(PumpUntil([&] { return probe.Lookup(key, &monitor) == 1; }));
    EXPECT_EQ((std::vector<LONG>{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}),
              Edges(monitor));

    MoveBy(window1, 10);
    EXPECT_TRUE(Contains(TakeCodes(window1), Moved));
}

TEST_F(LinkTest, TheShippedLibraryLoadsItselfIntoBothDockedProcesses)
{
    window1 = Launch(100, 100);
    window2 = Launch(600, 100);
    ASSERT_TRUE(window1 && window2);
    const HMODULE library = LoadLibraryW(L"ZLKLib.dll");
    ASSERT_NE(nullptr, library);
    const auto getModule = reinterpret_cast<ModuleZLK_V1* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(library, "GetModuleZLK_V1")));
    ASSERT_NE(nullptr, getModule);
    const ModuleZLK_V1* module = getModule();
    const auto handle = [](HWND window) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)); };

    ASSERT_EQ(0, module->StartLayout(handle(server), handle(window1), handle(window2)));
    for (const Peer& peer : peers) {
        const DWORD id = peer.process.dwProcessId;
        EXPECT_TRUE(PumpUntil([&] { return HasModule(id, L"ZLKLib.dll"); })) << id;
    }
    int running = 0;
    EXPECT_EQ(0, module->IsRunning(&running));
    EXPECT_EQ(1, running);
    EXPECT_EQ(0, module->StopLayout());
    FreeLibrary(library);
}

TEST_F(LinkTest, AMonitorRequestNamingNoMonitorGetsNoReply)
{
    Dock();
    const uint32_t noMonitor = 0x7F00DEADu;
    const uint32_t monitor = MonitorKey(MonitorFromWindow(window1, MONITOR_DEFAULTTONEAREST));
    for (const uint32_t key : {noMonitor, monitor}) {
        Send(window1, MonitorInfoRequestPos(), key, 0);
        Send(window1, MonitorInfoRequestSize(), key, 0);
    }
    // The client answers in order, so once the real monitor is filed any
    // answer about the other key would be there too.
    RECT out{};
    ASSERT_TRUE(PumpUntil([&] { return probe.Lookup(monitor, &out) == 1; }));
    EXPECT_EQ(0, probe.Lookup(noMonitor, &out));
}

TEST_F(LinkTest, ConnectWithoutAServerWindowDoesNothing)
{
    window1 = Launch(100, 100);
    window2 = Launch(600, 100);
    ASSERT_TRUE(window1 && window2);
    Start();
    ASSERT_TRUE(Send(window1, SystemMessage(), Connect, 0));
    EXPECT_EQ(0, probe.DpiAware(1));
    MoveBy(window1, 10);
    EXPECT_TRUE(TakeCodes(window1).empty());

    probe.Connect(window1);
    EXPECT_TRUE(PumpUntil([&] { return probe.DpiAware(1) == 1; }));
}

// A client whose disconnect never arrived still holds its old link; the
// next connect replaces it, from the same server window or another.
TEST_F(LinkTest, AClientWhoseDisconnectWasLostIsConnectedAgain)
{
    Dock();
    ASSERT_EQ(1, probe.EndWithoutDisconnect());
    Start();
    probe.Connect(window1);
    EXPECT_TRUE(PumpUntil([&] { return probe.DpiAware(1) == 1; }));

    const HWND other = ServerWindow();
    ASSERT_NE(nullptr, other);
    ASSERT_EQ(1, probe.EndWithoutDisconnect());
    Start(other);
    probe.Connect(window1);
    ASSERT_TRUE(PumpUntil([&] { return probe.DpiAware(1) == 1; }));
    // The old server window is gone: a report that still went there would be lost.
    ASSERT_EQ(1, probe.EndWithoutDisconnect());
    Start();
    DestroyWindow(other);
    probe.Connect(window1);
    MoveBy(window1, 10);
    EXPECT_TRUE(Contains(TakeCodes(window1), Moved));
}

TEST_F(LinkTest, AProcessThatIsNotDpiAwareConnectsWithoutSayingSo)
{
    Dock(L"--dpi-unaware");
    // A move is reported after the connect's own work, which would have
    // announced the awareness first.
    MoveBy(window1, 10);
    EXPECT_TRUE(Contains(TakeCodes(window1), Moved));
    EXPECT_EQ(0, probe.DpiAware(1));
    EXPECT_TRUE(PumpUntil([&] { return probe.DpiAware(2) == 1; }));
}

TEST_F(LinkTest, ASuspendedClientReportsNothing)
{
    Dock();
    ASSERT_TRUE(Send(window1, SystemMessage(), BeginMove, 0));
    MoveBy(window1, 10);
    EXPECT_TRUE(TakeCodes(window1).empty());

    // Unmatched EndMove orders leave the count at zero, not below.
    NotifyMoveEnd(window1);
    NotifyMoveEnd(window1);
    MoveBy(window1, 10);
    EXPECT_TRUE(Contains(TakeCodes(window1), Moved));
    Send(window1, SystemMessage(), BeginMove, 0);
    MoveBy(window1, 10);
    EXPECT_TRUE(TakeCodes(window1).empty());
}

TEST_F(LinkTest, MoveOrdersPlaceTheWindow)
{
    Dock(L"--dpi-unaware");
    const RECT before = WindowRect(window1);
    ASSERT_TRUE(Send(window1, SystemMessage(), MoveTo, PackPair(-100, 50)));
    const std::vector<LONG> moved{-100, 50, -100 + (before.right - before.left), 50 + (before.bottom - before.top)};
    EXPECT_TRUE(PumpUntil([&] { return Edges(WindowRect(window1)) == moved; }));
    EXPECT_EQ(moved, Edges(WindowRect(window1)));

    const RECT target{30, 40, 530, 390};
    probe.MoveClient(window1, &target);
    EXPECT_TRUE(PumpUntil([&] { return Edges(WindowRect(window1)) == Edges(target); }));
    EXPECT_EQ(Edges(target), Edges(WindowRect(window1)));
}

TEST_F(LinkTest, ADestroyedWindowEndsTheDocking)
{
    Dock();
    PostMessageW(window1, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return probe.IsRunning() == 0; }));
    // The partner was disconnected before the hooks ended.
    MoveBy(window2, 10);
    EXPECT_TRUE(TakeCodes(window2).empty());
}

TEST_F(LinkTest, StopDisconnectsBothClients)
{
    Dock();
    EXPECT_EQ(1, probe.Stop());
    EXPECT_EQ(0, probe.IsRunning());
    MoveBy(window1, 10);
    MoveBy(window2, 10);
    EXPECT_TRUE(TakeCodes(window1).empty());
    EXPECT_TRUE(TakeCodes(window2).empty());
    EXPECT_EQ(0, probe.Stop());
}

TEST_F(LinkTest, InMaximizeModeTheFirstMaximizeAsksToLeaveIt)
{
    Dock();
    Send(window1, SystemMessage(), MaximizeModeOn, 0);
    ShowWindow(window1, SW_MAXIMIZE);
    ShowWindow(window1, SW_RESTORE);
    ShowWindow(window1, SW_MAXIMIZE);
    ShowWindow(window1, SW_RESTORE);
    // Leaving the mode forgets that an exit was asked for.
    Send(window1, SystemMessage(), MaximizeModeOff, 0);
    Send(window1, SystemMessage(), MaximizeModeOn, 0);
    ShowWindow(window1, SW_MAXIMIZE);
    // Restored is left out: the display may report the maximised size once more.
    EXPECT_EQ((std::vector<int>{LeaveMaximized, Maximized, LeaveMaximized}),
              Only(TakeCodes(window1), {Maximized, LeaveMaximized}));
}

TEST_F(LinkTest, BothProcessesRegisterTheSameIds)
{
    ASSERT_NE(nullptr, Launch(100, 100, L"--report-ids"));
    ASSERT_TRUE(PumpUntil([] { return peerIds.size() == 6; }));
    const UINT own[] = {SystemMessage(),         FunctionMessage(),     MonitorInfoRequestPos(),
                        MonitorInfoRequestSize(), MonitorInfoReplyPos(), MonitorInfoReplySize()};
    for (const auto& id : peerIds)
        EXPECT_EQ(own[id.first], id.second) << id.first;
}

// Input is simulated for the whole desktop. Where the window lies under the
// cursor matters, so the peers sit apart and no other test moves windows.
// Wine answers a button read with the "up" it last read for up to 50 ms, so a
// client may see a press that late; the tests hold each press long enough and
// never rely on the first read after it. These holds pace the simulated user
// and decide no outcome: asking a peer how it reads the button would refresh
// that very answer, so there is no state to wait for instead.
class DragTest : public LinkTest {
protected:
    POINT Caption(HWND window)
    {
        const RECT r = WindowRect(window);
        return {(r.left + r.right) / 2, r.top + 12};
    }

    void Press(POINT at)
    {
        MouseTo(at.x, at.y);
        Button(true);
        PumpFor(300);
    }

    void Release()
    {
        Button(false);
        PumpFor(300);
    }

    // The window brought to the front, and the activation it reports taken away.
    void Activate(HWND window)
    {
        if (GetForegroundWindow() == window) {
            TakeCodes(window);
            return;
        }
        SetForegroundWindow(window);
        EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == window; }));
        TakeCodesAfter(window, Activated);
    }

    POINT ClientCentre(HWND window)
    {
        const RECT r = WindowRect(window);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
};

TEST_F(DragTest, OnlyAPressOnTheWindowItselfStartsADrag)
{
    Dock(L"--child");
    const HWND child = FindWindowExW(window1, nullptr, L"BUTTON", nullptr);
    ASSERT_NE(nullptr, child);
    const RECT c = WindowRect(child);
    RECT moving = WindowRect(window1);

    // The client sees the move after the send returns; the button stays
    // down until its reports are in.
    Press({(c.left + c.right) / 2, (c.top + c.bottom) / 2});
    SendMessageW(window1, WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&moving));
    EXPECT_FALSE(Contains(TakeCodes(window1), DragStarted));
    Release();
    EXPECT_FALSE(Contains(TakeCodes(window1), DragStarted));

    Press(Caption(window1));
    SendMessageW(window1, WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&moving));
    std::vector<int> codes = TakeCodes(window1);
    Release();
    const std::vector<int> after = TakeCodesAfter(window1, DragEnded);
    codes.insert(codes.end(), after.begin(), after.end());
    EXPECT_EQ((std::vector<int>{DragStarted, DragEnded}), Only(codes, {DragStarted, DragEnded}));
}

TEST_F(DragTest, AMoveDragReportsItsStartItsEndAndThenOneActivation)
{
    Dock();
    Activate(window1);
    const POINT start = Caption(window1);
    Press(start);
    for (int step = 1; step <= 6; ++step)
        MouseTo(start.x + step * 10, start.y + step * 5);
    Release();
    const std::vector<int> codes = TakeCodesAfter(window1, Activated);
    EXPECT_EQ((std::vector<int>{DragStarted, DragEnded, Activated}),
              Only(codes, {DragStarted, DragEnded, Activated}));
    EXPECT_TRUE(Contains(codes, Moved));
    EXPECT_EQ(start.x + 60, Caption(window1).x);
}

TEST_F(DragTest, DraggingOutOfTheMaximizedLayoutAsksToRecentre)
{
    Dock();
    Send(window1, SystemMessage(), MaximizeModeOn, 0);
    MoveWindow(window1, 0, 0, GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN), TRUE);
    Activate(window1);
    const POINT start = Caption(window1);
    Press(start);
    for (int step = 1; step <= 6; ++step)
        MouseTo(start.x + step * 20, start.y + step * 20);
    Release();
    EXPECT_EQ((std::vector<int>{DragStarted, RecentreAndLeaveMaximized, DragEnded}),
              Only(TakeCodesAfter(window1, DragEnded),
                   {DragStarted, RecentreAndLeaveMaximized, LeaveMaximized, DragEnded}));
}

TEST_F(DragTest, ActivationWithAButtonDownWaitsForTheRelease)
{
    Dock();
    Activate(window2);
    Press(ClientCentre(window2));
    SetForegroundWindow(window1);
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == window1; }));
    EXPECT_FALSE(Contains(TakeCodes(window1), Activated));
    Release();
    // The client learns of the release with the next message of its window.
    MouseTo(ClientCentre(window1).x, ClientCentre(window1).y);
    EXPECT_EQ(std::vector<int>{Activated}, Only(TakeCodesAfter(window1, Activated), {Activated}));
}

} // namespace
