#include "RVCSendPump.h"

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
        // Peeking delivers the messages sent to this thread.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}
