// Waiting on a thread that other threads send to: a plain wait there would
// deadlock any thread that needs an answer from it meanwhile.
#pragma once

#include <windows.h>

// Waits up to timeoutMs (INFINITE allowed) for handle, or simply for the time
// when handle is null, answering sent messages meanwhile. Posted messages stay
// queued. True when handle was signalled.
bool WaitAnsweringSends(HANDLE handle, DWORD timeoutMs) noexcept;

// Waits without a time limit for one of count handles, or answers the messages
// that other threads have sent to this one. Returns the index of a signalled
// handle, or count after answering messages: what they ran may have changed
// what the caller waits for.
DWORD WaitOrAnswerSends(DWORD count, const HANDLE* handles) noexcept;
