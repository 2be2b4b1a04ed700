// The test process as a host of the library's module table: the library
// loaded by name, a server window of the test's own whose procedure records
// what the peers tell it, and pair peers whose windows are docked.
#pragma once

#include "zlklib.h"

#include "TestSupport.h"
#include "window_peers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <utility>
#include <vector>

// Retrieves and dispatches this thread's messages as a host's loop does until
// done() holds or timeoutMs passed; the longest time that one message took.
inline DWORD LongestDispatchUntil(const std::function<bool()>& done, DWORD timeoutMs = 15000)
{
    DWORD longest = 0;
    const DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < timeoutMs) {
        const DWORD before = GetTickCount();
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        longest = std::max(longest, GetTickCount() - before);
    }
    return longest;
}

// A window handle as the module table takes it.
inline uint32_t Value(HWND window)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

// No frame extends beyond the window here, so the visible frame is the window rectangle.
inline RECT Frame(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

inline std::vector<LONG> Edges(const RECT& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

class ModuleHostTest : public testing::Test {
protected:
    // peersUp is where serverProc files each peer's kPeerUp.
    ModuleHostTest(WNDPROC serverProc, std::vector<std::pair<DWORD, HWND>>& peersUp)
        : serverProc(serverProc), upReports(peersUp)
    {
    }

    void SetUp() override
    {
        server = CreateServerWindow(serverProc, L"ModuleHostTestServer");
        ASSERT_NE(nullptr, server);
        upReports.clear();
        Load(L"ZLKLib.dll");
    }

    void TearDown() override
    {
        if (table)
            table->StopLayout();
        CloseWindowPeers(peers);
        if (library)
            FreeLibrary(library);
        DestroyWindow(server);
    }

    void Load(const wchar_t* name)
    {
        if (library)
            FreeLibrary(library);
        library = LoadLibraryW(name);
        ASSERT_NE(nullptr, library);
        getModule = reinterpret_cast<ModuleZLK_V1* (*)()>(
            reinterpret_cast<void*>(GetProcAddress(library, "GetModuleZLK_V1")));
        ASSERT_NE(nullptr, getModule);
        table = getModule();
        ASSERT_NE(nullptr, table);
    }

    HWND Launch(int x, int y, int width, int height, const wchar_t* flags = L"")
    {
        wchar_t command[512];
        std::swprintf(command, 512, L"pair_window_peer.exe %llx %d %d %d %d %ls",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(server)), x, y, width, height,
                      flags);
        Peer peer;
        if (!StartWindowPeer(command, upReports, peer))
            return nullptr;
        peers.push_back(peer);
        return peer.window;
    }

    int Start(HWND first, HWND second)
    {
        return table->StartLayout(Value(server), Value(first), Value(second));
    }

    // The pair most tests start from: a 500x400 window and a 300-wide partner...
    void LaunchTwo(HWND& a, HWND& b)
    {
        a = Launch(100, 100, 500, 400);
        b = Launch(900, 300, 300, 200);
        ASSERT_TRUE(a && b);
    }

    // ...docked at (100, 100, 600, 500) and (600, 100, 900, 500).
    void DockTwo(HWND& a, HWND& b)
    {
        ASSERT_NO_FATAL_FAILURE(LaunchTwo(a, b));
        ASSERT_EQ(0, Start(a, b));
        const std::vector<LONG> first{100, 100, 600, 500};
        const std::vector<LONG> second{600, 100, 900, 500};
        ASSERT_TRUE(PumpUntil([&] { return Edges(Frame(a)) == first && Edges(Frame(b)) == second; }));
    }

    int Running()
    {
        int running = -1;
        EXPECT_EQ(0, table->IsRunning(&running));
        return running;
    }

    // What the window's own process does to it.
    static void MoveItself(HWND window, int x, int y)
    {
        PostMessageW(window, WM_APP + 1, static_cast<WPARAM>(x), y);
    }
    static void ShowItself(HWND window, int show)
    {
        PostMessageW(window, WM_APP + 2, static_cast<WPARAM>(show), 0);
    }

    HWND server = nullptr;
    HMODULE library = nullptr;
    ModuleZLK_V1* (*getModule)() = nullptr;
    ModuleZLK_V1* table = nullptr;
    std::vector<Peer> peers;

private:
    WNDPROC serverProc;
    std::vector<std::pair<DWORD, HWND>>& upReports;
};
