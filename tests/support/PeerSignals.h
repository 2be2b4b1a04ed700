// What the peer programs share: the named event by which a peer tells its test
// the step it has reached, and a watchdog so that no peer outlives its test.
#pragma once

#include "Handles.h"

#include <windows.h>

#include <cstdint>

inline void SignalNamedEvent(const wchar_t* name)
{
    const UniqueEvent event(OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
    SetEvent(event.get());
}

inline DWORD WINAPI WatchdogThread(LPVOID ms) noexcept
{
    Sleep(static_cast<DWORD>(reinterpret_cast<uintptr_t>(ms)));
    ExitProcess(3);
}

// Ends this process with exit code 3 after ms.
inline void StartWatchdog(DWORD ms)
{
    CloseHandle(CreateThread(nullptr, 0, WatchdogThread,
                             reinterpret_cast<LPVOID>(static_cast<uintptr_t>(ms)), 0, nullptr));
}
