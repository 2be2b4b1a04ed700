// A docked window in a process of its own that changes itself on request, the
// way its user would: the host side does not bracket these changes.
// Usage: pair_window_peer <report-hwnd> <x> <y> <width> <height> [--unaware]
// It posts kPeerUp (process id, window) to the report window once it is up.
// Posted to its window: WM_APP + 1 (x, y) moves it there keeping its size;
// WM_APP + 2 (show command) shows it so; the requests of window_peer_messages.h
// stall it (also inside the host's change of it or on an order), destroy it
// or close another window on an order, or send a marker. It reports each
// arrangement order its window receives and, once its window is gone, that it
// closed. --unaware makes the
// arrangement library of the tests (zlk_module_probe.dll) treat this process
// as not DPI-aware.
#include "window_peer_messages.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

namespace {

constexpr UINT_PTR kWatchdog = 1;
constexpr UINT kWatchdogMs = 90000;

HWND report = nullptr;
UINT systemMessage = 0;
// The order code on which the window destroys itself; 0 for none.
WPARAM destroyOnOrder = 0;
// How long to stall inside the next change of the window; 0 for none.
DWORD stallOnChangeMs = 0;

// Something to do to another window when an order of a code arrives.
struct OnOrder {
    WPARAM code = 0;
    HWND window = nullptr;

    // Whether the order is this one; each is carried out once.
    bool Take(WPARAM order)
    {
        if (code == 0 || order != code)
            return false;
        code = 0;
        return true;
    }
};
OnOrder stallPartner;
OnOrder closeOther;

void Stall(HWND window, DWORD ms)
{
    PostMessageW(report, kPeerStalled, 1, reinterpret_cast<LPARAM>(window));
    Sleep(ms);
    PostMessageW(report, kPeerStalled, 0, reinterpret_cast<LPARAM>(window));
}

// Like a handler that does not pump: nothing else sent to this thread is
// handled before the order that triggered this is done.
void SendAndWait(HWND window, UINT message, WPARAM wParam)
{
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, message, wParam, 0, SMTO_BLOCK, 5000, &ignored);
}

// True when the order destroyed the window.
bool OnArrangeOrder(HWND window, WPARAM wParam)
{
    const WPARAM code = static_cast<DWORD>(wParam);
    PostMessageW(report, kPeerOrderSeen, code, reinterpret_cast<LPARAM>(window));
    if (stallPartner.Take(code))
        SendAndWait(stallPartner.window, kPeerStallAfterReply, kPartnerStallMs);
    if (closeOther.Take(code))
        SendAndWait(closeOther.window, WM_CLOSE, 0);
    if (destroyOnOrder == 0 || code != destroyOnOrder)
        return false;
    DestroyWindow(window);
    return true;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == systemMessage && OnArrangeOrder(window, wParam))
        return 0;
    switch (message) {
    case WM_APP + 1: {
        RECT r{};
        GetWindowRect(window, &r);
        MoveWindow(window, static_cast<int>(wParam), static_cast<int>(lParam), r.right - r.left, r.bottom - r.top,
                   TRUE);
        return 0;
    }
    case WM_APP + 2:
        ShowWindow(window, static_cast<int>(wParam));
        return 0;
    case kPeerDestroyOnOrder:
        destroyOnOrder = wParam;
        return 0;
    case kPeerStall:
        Stall(window, static_cast<DWORD>(wParam));
        return 0;
    case kPeerStallOnChange:
        stallOnChangeMs = static_cast<DWORD>(wParam);
        return 0;
    case kPeerStallAfterReply:
        ReplyMessage(0);
        Stall(window, static_cast<DWORD>(wParam));
        return 0;
    case kPeerStallPartnerOnOrder:
        stallPartner = {wParam, reinterpret_cast<HWND>(lParam)};
        return 0;
    case kPeerCloseOnOrder:
        closeOther = {wParam, reinterpret_cast<HWND>(lParam)};
        return 0;
    case WM_WINDOWPOSCHANGING:
        if (stallOnChangeMs != 0) {
            const DWORD ms = stallOnChangeMs;
            stallOnChangeMs = 0;
            Stall(window, ms);
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case kPeerMarkerRequest:
        PostMessageW(report, kPeerMarker, 0, reinterpret_cast<LPARAM>(window));
        return 0;
    case WM_TIMER:
        if (wParam == kWatchdog)
            DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool MakeUnaware()
{
    const HMODULE library = LoadLibraryW(L"zlk_module_probe.dll");
    const auto unaware = library ? reinterpret_cast<void (*)()>(reinterpret_cast<void*>(
                                       GetProcAddress(library, "ProbeMakeProcessDpiUnaware")))
                                 : nullptr;
    if (unaware)
        unaware();
    return unaware != nullptr;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 6)
        return 2;
    if (argc > 6 && std::wcscmp(argv[6], L"--unaware") == 0 && !MakeUnaware())
        return 3;
    report = reinterpret_cast<HWND>(std::wcstoull(argv[1], nullptr, 16));
    systemMessage = RegisterWindowMessageW(L"QUORVAN_TessellorSystemMessage");
    wchar_t className[64];
    std::swprintf(className, 64, L"PairPeerWindow_%lu", GetCurrentProcessId());
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    const HWND window = CreateWindowExW(0, className, className, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                        std::wcstol(argv[2], nullptr, 10), std::wcstol(argv[3], nullptr, 10),
                                        std::wcstol(argv[4], nullptr, 10), std::wcstol(argv[5], nullptr, 10),
                                        nullptr, nullptr, wc.hInstance, nullptr);
    if (!window)
        return 4;
    SetTimer(window, kWatchdog, kWatchdogMs, nullptr);
    PostMessageW(report, kPeerUp, GetCurrentProcessId(), reinterpret_cast<LPARAM>(window));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    PostMessageW(report, kPeerClosed, 0, reinterpret_cast<LPARAM>(window));
    return 0;
}
