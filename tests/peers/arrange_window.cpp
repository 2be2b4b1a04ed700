// A docked window in a process of its own: one visible top-level window that
// pumps messages until it is closed or its watchdog fires.
// Usage: arrange_window_peer <report-hwnd> <x> <y> <width> <height> [--child] [--dpi-unaware] [--report-ids]
// It posts WM_APP (process id, window) to the report window once it is up,
// and with --report-ids WM_APP+1 (index, id) for each of the six messages as
// the arrangement library registers them in this process. Posted
// kPeerMarkerRequest, it posts kPeerMarker back.
#include "window_peer_messages.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr UINT_PTR kWatchdog = 1;
constexpr UINT kWatchdogMs = 90000;

HWND report = nullptr;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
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

std::vector<std::wstring> Arguments()
{
    std::vector<std::wstring> args;
    for (int i = 1; i < __argc; ++i)
        args.emplace_back(__wargv[i]);
    return args;
}

bool Has(const std::vector<std::wstring>& args, const wchar_t* flag)
{
    for (const auto& a : args) {
        if (a == flag)
            return true;
    }
    return false;
}

HWND CreatePeerWindow(int x, int y, int width, int height)
{
    wchar_t className[64];
    std::swprintf(className, 64, L"ArrangePeerWindow_%lu", GetCurrentProcessId());
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    return CreateWindowExW(0, className, className, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width, height,
                           nullptr, nullptr, wc.hInstance, nullptr);
}

void ReportIds(HWND report, HMODULE library)
{
    using IdOf = UINT (*)(int);
    const auto idOf = reinterpret_cast<IdOf>(reinterpret_cast<void*>(GetProcAddress(library, "ProbeMessageId")));
    for (int i = 0; idOf && i < 6; ++i)
        PostMessageW(report, WM_APP + 1, i, idOf(i));
}

} // namespace

int wmain()
{
    const std::vector<std::wstring> args = Arguments();
    if (args.size() < 5)
        return 2;
    report = reinterpret_cast<HWND>(std::wcstoull(args[0].c_str(), nullptr, 16));
    const HMODULE library = (Has(args, L"--dpi-unaware") || Has(args, L"--report-ids"))
                                ? LoadLibraryW(L"zlk_probe.dll")
                                : nullptr;
    if (library && Has(args, L"--dpi-unaware")) {
        const auto unaware = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(library, "ProbeMakeProcessDpiUnaware")));
        if (!unaware)
            return 3;
        unaware();
    }
    const HWND window = CreatePeerWindow(std::wcstol(args[1].c_str(), nullptr, 10),
                                         std::wcstol(args[2].c_str(), nullptr, 10),
                                         std::wcstol(args[3].c_str(), nullptr, 10),
                                         std::wcstol(args[4].c_str(), nullptr, 10));
    if (!window)
        return 4;
    if (Has(args, L"--child"))
        CreateWindowExW(0, L"BUTTON", L"child", WS_CHILD | WS_VISIBLE, 20, 20, 120, 40, window, nullptr,
                        GetModuleHandleW(nullptr), nullptr);
    SetTimer(window, kWatchdog, kWatchdogMs, nullptr);
    if (Has(args, L"--report-ids"))
        ReportIds(report, library);
    PostMessageW(report, kPeerUp, GetCurrentProcessId(), reinterpret_cast<LPARAM>(window));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
