// A host that docks two windows of other processes through ZLKLib.dll loaded
// by name and, when asked, stops the docking and unloads the library while the
// second window may be hung. It then waits until that window answers, takes
// in everything the system still owes this thread, and exits with what it
// saw: 0 when no exception was raised after the unload. With --without-stop
// it unloads the library while the docking still runs, which then ends it.
// Usage: arrange_unload_host <report-hwnd> <window1> <window2> [--without-stop]
#include "window_peer_messages.h"
#include "zlklib.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cwchar>

namespace {

enum Exit : int {
    kClean = 0,
    kUsage = 2,
    kNoLibrary = 3,
    kNotDocked = 4,
    kStillLoaded = 5,
    kNoAnswer = 6,
    kWatchdogFired = 7,
    kInUnloadedModule = 10,
    kOtherException = 11,
};

constexpr UINT_PTR kWatchdog = 1;
constexpr UINT kWatchdogMs = 60000;
constexpr UINT kDrained = WM_APP + 20;

std::atomic<bool> watching{false};
std::atomic<long> exceptions{0};
std::atomic<long> inModule{0};
uintptr_t moduleBegin = 0;
uintptr_t moduleEnd = 0;

HWND report = nullptr;
HMODULE library = nullptr;
ModuleZLK_V1* table = nullptr;
bool stopFirst = true;
bool stillLoaded = false;
bool drained = false;
int exitCode = kClean;

LONG CALLBACK OnException(EXCEPTION_POINTERS* info)
{
    if (watching) {
        ++exceptions;
        const auto at = reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress);
        if (at >= moduleBegin && at < moduleEnd)
            ++inModule;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// The address range the module occupies while it is loaded.
void NoteRange(HMODULE module)
{
    const auto begin = reinterpret_cast<const BYTE*>(module);
    const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(begin);
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(begin + dos->e_lfanew);
    moduleBegin = reinterpret_cast<uintptr_t>(begin);
    moduleEnd = moduleBegin + nt->OptionalHeader.SizeOfImage;
}

void Unload()
{
    watching = true;
    const int stopped = stopFirst ? table->StopLayout() : 0;
    table = nullptr;
    FreeLibrary(library);
    stillLoaded = GetModuleHandleW(L"ZLKLib.dll") != nullptr;
    PostMessageW(report, kHostUnloaded, static_cast<WPARAM>(stopped), 0);
    PostQuitMessage(0);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kHostUnload:
        Unload();
        return 0;
    case kDrained:
        drained = true;
        return 0;
    case WM_TIMER:
        if (wParam == kWatchdog) {
            exitCode = kWatchdogFired;
            PostQuitMessage(0);
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND CreateServerWindow()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ArrangeUnloadHost";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

uint32_t Value(HWND window)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

HWND HandleArg(const wchar_t* text)
{
    return reinterpret_cast<HWND>(std::wcstoull(text, nullptr, 16));
}

// Once this thread's own marker comes back, every callback and message that
// the system queued to it before has been taken in.
bool Drain(HWND server)
{
    PostMessageW(server, kDrained, 0, 0);
    const DWORD start = GetTickCount();
    while (!drained && GetTickCount() - start < 5000) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return drained;
}

int Run(HWND window1, HWND window2)
{
    library = LoadLibraryW(L"ZLKLib.dll");
    const auto getModule = library ? reinterpret_cast<ModuleZLK_V1* (*)()>(reinterpret_cast<void*>(
                                         GetProcAddress(library, "GetModuleZLK_V1")))
                                   : nullptr;
    table = getModule ? getModule() : nullptr;
    if (!table)
        return kNoLibrary;
    NoteRange(library);
    const HWND server = CreateServerWindow();
    if (!server || table->StartLayout(Value(server), Value(window1), Value(window2)) != 0)
        return kNotDocked;
    SetTimer(server, kWatchdog, kWatchdogMs, nullptr);
    PostMessageW(report, kHostReady, 0, reinterpret_cast<LPARAM>(server));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    if (exitCode != kClean)
        return exitCode;
    if (stillLoaded)
        return kStillLoaded;
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(window2, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &ignored) || !Drain(server))
        return kNoAnswer;
    if (inModule != 0)
        return kInUnloadedModule;
    return exceptions != 0 ? kOtherException : kClean;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4)
        return kUsage;
    report = HandleArg(argv[1]);
    stopFirst = argc < 5 || std::wcscmp(argv[4], L"--without-stop") != 0;
    AddVectoredExceptionHandler(1, OnException);
    return Run(HandleArg(argv[2]), HandleArg(argv[3]));
}
