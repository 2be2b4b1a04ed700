/*
 * A sample host in plain C for ZLKLib.dll: it starts two windows in two other
 * processes, docks them side by side through the module table, moves the
 * first, maximises it, and has the screen photographed before and after.
 *
 *   dock_demo [shot-folder]
 *
 * For each picture it creates <name>.request in the folder and waits, still
 * handling its messages, until <name>.png appears there (the demo script
 * takes the pictures). Without a folder it takes none. It exits with 1 when a step did not give the expected layout.
 */
#include "zlklib.h"

#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#define SHOT_WAIT_MS 30000
#define LAYOUT_WAIT_MS 10000

typedef struct {
    PROCESS_INFORMATION process;
    HWND window;
} DockWindow;

static DockWindow windows[2];
static const wchar_t* shotFolder;
static int failures;

static LRESULT CALLBACK ServerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    int i;
    if (message == WM_APP) {
        for (i = 0; i < 2; ++i) {
            if (windows[i].process.dwProcessId == (DWORD)wParam)
                windows[i].window = (HWND)lParam;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

/* The docking works inside this thread's message handling: keep it going. */
static void Pump(DWORD ms)
{
    ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        MSG msg;
        ULONGLONG now;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        now = GetTickCount64();
        if (now >= end)
            return;
        MsgWaitForMultipleObjects(0, NULL, FALSE, (DWORD)(end - now), QS_ALLINPUT);
    }
}

static RECT Frame(HWND window)
{
    RECT r = {0, 0, 0, 0};
    GetWindowRect(window, &r);
    return r;
}

static void PrintFrames(const char* step)
{
    RECT a = Frame(windows[0].window);
    RECT b = Frame(windows[1].window);
    printf("host  | %-10s window 1 (%ld, %ld, %ld, %ld)  window 2 (%ld, %ld, %ld, %ld)\n", step, a.left, a.top,
           a.right, a.bottom, b.left, b.top, b.right, b.bottom);
    fflush(stdout);
}

static int SecondBesideFirst(void)
{
    RECT a = Frame(windows[0].window);
    RECT b = Frame(windows[1].window);
    return b.left == a.right && b.top == a.top && b.bottom == a.bottom;
}

static int Split(void)
{
    RECT a = Frame(windows[0].window);
    RECT b = Frame(windows[1].window);
    MONITORINFO info;
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(windows[0].window, MONITOR_DEFAULTTONEAREST), &info);
    return a.left == info.rcWork.left && a.top == info.rcWork.top && a.bottom == info.rcWork.bottom &&
           b.left == a.right && b.right == info.rcWork.right && b.bottom == info.rcWork.bottom;
}

static void Expect(const char* step, int (*holds)(void))
{
    ULONGLONG end = GetTickCount64() + LAYOUT_WAIT_MS;
    while (!holds() && GetTickCount64() < end)
        Pump(50);
    PrintFrames(step);
    if (!holds()) {
        printf("host  | %s: not the expected layout\n", step);
        ++failures;
    }
}

static int Exists(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

static void Shoot(const wchar_t* name)
{
    wchar_t request[MAX_PATH];
    wchar_t picture[MAX_PATH];
    HANDLE file;
    ULONGLONG end;
    Pump(500);
    if (shotFolder == NULL)
        return;
    swprintf(request, MAX_PATH, L"%ls\\%ls.request", shotFolder, name);
    swprintf(picture, MAX_PATH, L"%ls\\%ls.png", shotFolder, name);
    file = CreateFileW(request, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        printf("host  | cannot ask for %ls.png (error %lu)\n", name, (unsigned long)GetLastError());
        ++failures;
        return;
    }
    CloseHandle(file);
    end = GetTickCount64() + SHOT_WAIT_MS;
    while (!Exists(picture) && GetTickCount64() < end)
        Pump(100);
    if (Exists(picture)) {
        printf("host  | screen saved as %ls.png\n", name);
    } else {
        printf("host  | no %ls.png\n", name);
        ++failures;
    }
    fflush(stdout);
}

static int Launch(DockWindow* w, HWND server, int x, int y, int width, int height, const wchar_t* name,
                  const wchar_t* colour)
{
    wchar_t command[512];
    STARTUPINFOW startup;
    ULONGLONG end;
    swprintf(command, 512, L"dock_window.exe %llx %d %d %d %d \"%ls\" %ls", (unsigned long long)(UINT_PTR)server, x, y,
             width, height, name, colour);
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &w->process))
        return 0;
    end = GetTickCount64() + LAYOUT_WAIT_MS;
    while (w->window == NULL && GetTickCount64() < end)
        Pump(50);
    return w->window != NULL;
}

static void Close(DockWindow* w)
{
    if (w->process.hProcess == NULL)
        return;
    PostMessageW(w->window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(w->process.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(w->process.hProcess, 1);
    CloseHandle(w->process.hProcess);
    CloseHandle(w->process.hThread);
}

static uint32_t Value(HWND window)
{
    return (uint32_t)(UINT_PTR)window;
}

static int Run(HWND server)
{
    ModuleZLK_V1* zlk = GetModuleZLK_V1();
    int running = 0;
    int code;
    RECT first;

    if (!Launch(&windows[0], server, 160, 140, 720, 480, L"window 1", L"1f5fa8") ||
        !Launch(&windows[1], server, 1060, 560, 520, 400, L"window 2", L"c8641e")) {
        printf("host  | the two windows did not come up\n");
        return 1;
    }
    printf("host  | ZLKLib interface version %d; two windows in processes %lu and %lu\n", GetVersionZLK(),
           windows[0].process.dwProcessId, windows[1].process.dwProcessId);
    PrintFrames("apart");
    Shoot(L"before");

    code = zlk->StartLayout(Value(server), Value(windows[0].window), Value(windows[1].window));
    zlk->IsRunning(&running);
    printf("host  | StartLayout = %d, IsRunning writes %d\n", code, running);
    if (code != 0)
        return 1;
    Expect("docked", SecondBesideFirst);

    first = Frame(windows[0].window);
    MoveWindow(windows[0].window, 300, 120, first.right - first.left, first.bottom - first.top, TRUE);
    Expect("moved", SecondBesideFirst);
    Shoot(L"docked");

    ShowWindow(windows[0].window, SW_MAXIMIZE);
    Expect("maximised", Split);
    Shoot(L"after");

    code = zlk->StopLayout();
    printf("host  | StopLayout = %d\n", code);
    if (code != 0 || failures != 0)
        return 1;
    printf("host  | docking demo finished: every step succeeded\n");
    return 0;
}

int wmain(int argc, wchar_t** argv)
{
    WNDCLASSW wc;
    HWND server;
    int result;

    shotFolder = argc > 1 ? argv[1] : NULL;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = ServerProc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"DockDemoServer";
    RegisterClassW(&wc);
    /* The clients report to this hidden window; it must belong to this thread. */
    server = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL,
                             wc.hInstance, NULL);
    if (server == NULL)
        return 1;
    result = Run(server);
    Close(&windows[0]);
    Close(&windows[1]);
    DestroyWindow(server);
    return result;
}
