// What a thread pays per message once the host and a client are hooked into
// it (three call-return hooks: the host's, the remote one and the client's),
// beside the same send with no hooks and with three empty call-return hooks,
// in the same run.
// Run under Wine from the build's bin folder: arrange_hook_bench.exe
#include "ArrangeMessages.h"
#include "LayoutPair.h"
#include "LayoutServer.h"
#include "WindowsHook.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Best of several rounds, in microseconds per send.
double TimeSends(HWND window, int sends)
{
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < sends; ++i)
            SendMessageW(window, WM_USER, 0, 0);
        const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
        best = std::min(best, spent.count() / sends);
    }
    return best;
}

LRESULT CALLBACK EmptyHook(int code, WPARAM wParam, LPARAM lParam)
{
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

double TimeWithEmptyHooks(HWND window, int sends)
{
    HHOOK hooks[3];
    for (HHOOK& hook : hooks)
        hook = SetWindowsHookExW(WH_CALLWNDPROCRET, EmptyHook, nullptr, GetCurrentThreadId());
    const double cost = TimeSends(window, sends);
    for (HHOOK hook : hooks)
        UnhookWindowsHookEx(hook);
    return cost;
}

HWND CreateBenchWindow()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ArrangeHookBench_41f2";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

} // namespace

int main()
{
    const int sends = 20000;
    moduleInstance = GetModuleHandleW(nullptr);
    const HWND server = CreateBenchWindow();
    const HWND docked = CreateBenchWindow();
    const HWND other = CreateBenchWindow();
    const HWND partner = CreateBenchWindow();
    if (!server || !docked || !other || !partner)
        return 1;

    const double bare = TimeSends(docked, sends);
    const double empty = TimeWithEmptyHooks(docked, sends);
    LayoutServer& s = LayoutServer::Instance();
    if (!s.Start(server, docked, partner))
        return 2;
    s.Connect(docked);
    const double dockedCost = TimeSends(docked, sends);
    const double otherCost = TimeSends(other, sends);
    LayoutPair::Instance().Stop();
    s.End();

    std::printf("send, no hooks:                     %8.3f us\n", bare);
    std::printf("send, three empty hooks:            %8.3f us\n", empty);
    std::printf("send to the docked window, hooked:  %8.3f us  (%.2fx the empty hooks)\n", dockedCost,
                dockedCost / empty);
    std::printf("send to another window, hooked:     %8.3f us  (%.2fx the empty hooks)\n", otherCost,
                otherCost / empty);
    return 0;
}
