// Hook sets: up to three window hooks of fixed kinds, installed and removed
// together, with the text of the last failure.
#pragma once

#include "Firewall.h"

#include <windows.h>

#include <string>

// The library's own module; the system loads it into the processes of the
// threads that a RemoteThreadHook hooks.
extern HINSTANCE moduleInstance;

std::wstring FormatErrorCode(DWORD code);

// Every hook procedure acts only on messages that are really handled and
// always passes them on unchanged; the body runs behind an exception firewall.
template <class Body>
LRESULT RunHookProcedure(int code, WPARAM wParam, LPARAM lParam, Body&& body) noexcept
{
    if (code >= 0 && code != HC_NOREMOVE)
        Firewall(std::forward<Body>(body));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class WindowsHook {
public:
    WindowsHook() = default;
    virtual ~WindowsHook();
    WindowsHook(const WindowsHook&) = delete;
    WindowsHook& operator=(const WindowsHook&) = delete;

    bool Start();
    bool End();
    bool IsRunning() const noexcept;

    std::wstring lastError;
    HHOOK callWndProcRetHook = nullptr;
    HHOOK mouseHook = nullptr;
    HHOOK getMessageHook = nullptr;
    HOOKPROC callWndProcRetProc = nullptr;
    HOOKPROC mouseProc = nullptr;
    HOOKPROC getMessageProc = nullptr;

protected:
    virtual HHOOK SetHook(int idHook, HOOKPROC proc) = 0;

private:
    struct Kind {
        int idHook;
        HHOOK WindowsHook::*hook;
        HOOKPROC WindowsHook::*proc;
    };
    static const Kind kinds[3];
};

// Hooks the thread that starts it; names no module.
class LocalHook : public WindowsHook {
protected:
    HHOOK SetHook(int idHook, HOOKPROC proc) override;
};

class GlobalHook : public WindowsHook {
protected:
    GlobalHook() = default;
};

// Hooks threadId, which may belong to any process, through moduleInstance.
class RemoteThreadHook : public GlobalHook {
public:
    DWORD threadId = 0;

protected:
    HHOOK SetHook(int idHook, HOOKPROC proc) override;
};
