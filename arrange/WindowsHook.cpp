#include "WindowsHook.h"

#include <cstdio>

HINSTANCE moduleInstance = nullptr;

std::wstring FormatErrorCode(DWORD code)
{
    wchar_t head[32];
    std::swprintf(head, 32, L"ErrorCode(0x%08X)", static_cast<unsigned>(code));
    std::wstring text = head;
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (length != 0 && message) {
        text += L"\n\n";
        text += message;
    }
    if (message)
        LocalFree(message);
    return text;
}

const WindowsHook::Kind WindowsHook::kinds[3] = {
    {WH_CALLWNDPROCRET, &WindowsHook::callWndProcRetHook, &WindowsHook::callWndProcRetProc},
    {WH_MOUSE, &WindowsHook::mouseHook, &WindowsHook::mouseProc},
    {WH_GETMESSAGE, &WindowsHook::getMessageHook, &WindowsHook::getMessageProc},
};

// No hook outlives its set.
WindowsHook::~WindowsHook()
{
    Firewall([this] { End(); });
}

bool WindowsHook::IsRunning() const noexcept
{
    return callWndProcRetHook || mouseHook || getMessageHook;
}

bool WindowsHook::Start()
{
    lastError.clear();
    if (IsRunning()) {
        lastError = L"Already running\n";
        return false;
    }
    bool failed = false;
    for (const Kind& kind : kinds) {
        const HOOKPROC proc = this->*kind.proc;
        if (!proc)
            continue;
        this->*kind.hook = SetHook(kind.idHook, proc);
        if (!(this->*kind.hook)) {
            lastError += FormatErrorCode(GetLastError()) + L"\n";
            failed = true;
        }
    }
    if (!failed)
        return IsRunning();
    const std::wstring installFailure = lastError;
    End();
    lastError = installFailure;
    return false;
}

bool WindowsHook::End()
{
    lastError.clear();
    if (!IsRunning()) {
        lastError = L"Not running\n";
        return false;
    }
    for (const Kind& kind : kinds) {
        HHOOK& hook = this->*kind.hook;
        if (!hook)
            continue;
        if (!UnhookWindowsHookEx(hook))
            lastError += FormatErrorCode(GetLastError()) + L"\n";
        hook = nullptr;
    }
    return true;
}

HHOOK LocalHook::SetHook(int idHook, HOOKPROC proc)
{
    return SetWindowsHookExW(idHook, proc, nullptr, GetCurrentThreadId());
}

HHOOK RemoteThreadHook::SetHook(int idHook, HOOKPROC proc)
{
    // Thread 0 would hook every thread of the desktop.
    if (threadId == 0) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return nullptr;
    }
    return SetWindowsHookExW(idHook, proc, moduleInstance, threadId);
}
