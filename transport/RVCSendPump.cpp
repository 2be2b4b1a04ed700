#include "RVCSendPump.h"

namespace {

// Peeking delivers the messages sent to this thread.
void AnswerSends() noexcept
{
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

} // namespace

bool WaitAnsweringSends(HANDLE handle, DWORD timeoutMs) noexcept
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    const DWORD count = handle != nullptr ? 1 : 0;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left =
            timeoutMs == INFINITE ? INFINITE : (now >= end ? 0 : static_cast<DWORD>(end - now));
        const DWORD result = MsgWaitForMultipleObjects(count, &handle, FALSE, left, QS_SENDMESSAGE);
        if (count != 0 && result == WAIT_OBJECT_0) {
            return true;
        }
        if (result == WAIT_TIMEOUT || result == WAIT_FAILED) {
            return false;
        }
        AnswerSends();
    }
}

DWORD WaitOrAnswerSends(DWORD count, const HANDLE* handles) noexcept
{
    // Also wakes for sends that were already waiting when this began.
    const DWORD result = MsgWaitForMultipleObjectsEx(count, handles, INFINITE, QS_SENDMESSAGE,
                                                     MWMO_INPUTAVAILABLE);
    if (result < WAIT_OBJECT_0 + count) {
        return result - WAIT_OBJECT_0;
    }
    AnswerSends();
    return count;
}
