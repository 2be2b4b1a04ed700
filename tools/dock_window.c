/*
 * One window of the docking demo, in a process of its own: a coloured window
 * with its name written across it.
 *
 *   dock_window <report-hwnd> <x> <y> <width> <height> <name> <rgb-hex>
 *
 * It posts WM_APP (process id, window) to the report window once it is up,
 * and ends when its window is closed or after two minutes.
 */
#include <windows.h>
#include <stdlib.h>
#include <wchar.h>

#define WATCHDOG 1
#define WATCHDOG_MS 120000

static const wchar_t* label = L"";
static HBRUSH background;

static void Paint(HWND window)
{
    PAINTSTRUCT ps;
    RECT client;
    HDC dc = BeginPaint(window, &ps);
    HFONT font = CreateFontW(56, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
    HGDIOBJ old = SelectObject(dc, font);
    GetClientRect(window, &client);
    FillRect(dc, &client, background);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextW(dc, label, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
    DeleteObject(font);
    EndPaint(window, &ps);
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_SIZE:
        InvalidateRect(window, NULL, TRUE);
        return 0;
    case WM_TIMER:
        if (wParam == WATCHDOG)
            DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

int wmain(int argc, wchar_t** argv)
{
    WNDCLASSW wc;
    wchar_t className[64];
    HWND report;
    HWND window;
    MSG msg;
    unsigned long rgb;

    if (argc < 8)
        return 2;
    report = (HWND)(UINT_PTR)wcstoull(argv[1], NULL, 16);
    label = argv[6];
    rgb = wcstoul(argv[7], NULL, 16);
    background = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    swprintf(className, 64, L"DockDemoWindow_%lu", GetCurrentProcessId());
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    window = CreateWindowExW(0, className, label, WS_OVERLAPPEDWINDOW | WS_VISIBLE, _wtoi(argv[2]), _wtoi(argv[3]),
                             _wtoi(argv[4]), _wtoi(argv[5]), NULL, NULL, wc.hInstance, NULL);
    if (window == NULL)
        return 3;
    SetTimer(window, WATCHDOG, WATCHDOG_MS, NULL);
    PostMessageW(report, WM_APP, GetCurrentProcessId(), (LPARAM)window);
    while (GetMessageW(&msg, NULL, 0, 0) > 0)
        DispatchMessageW(&msg);
    DeleteObject(background);
    return 0;
}
