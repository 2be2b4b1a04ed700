// Waiting on a thread that other threads send to: a plain wait there would
// deadlock any thread that needs an answer from it meanwhile.
#pragma once

#include <windows.h>

// Waits up to timeoutMs (INFINITE allowed) for handle, or simply for the time
// when handle is null, answering sent messages meanwhile. Posted messages stay
// queued. True when handle was signalled.
bool WaitAnsweringSends(HANDLE handle, DWORD timeoutMs) noexcept;
