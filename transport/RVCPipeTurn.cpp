#include "RVCPipeTurn.h"

#include "RVCSendPump.h"

RVCPipeTurn::RVCPipeTurn() : freed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

bool RVCPipeTurn::Take(HANDLE ending, HANDLE stop, bool answerSends)
{
    const HANDLE waits[3] = {freed_.get(), ending, stop};
    const DWORD count = stop != nullptr ? 3 : 2;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!taken_) {
                taken_ = true;
                return true;
            }
            ++waiters_;
        }
        const DWORD woke = answerSends ? WaitOrAnswerSends(count, waits)
                                       : WaitForMultipleObjects(count, waits, FALSE, INFINITE) -
                                             WAIT_OBJECT_0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            --waiters_;
        }
        // Answered messages may have ended the link: the caller looks again.
        if (woke != 0 && woke != count) {
            return false;
        }
    }
}

void RVCPipeTurn::Give() noexcept
{
    bool waited = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        taken_ = false;
        waited = waiters_ > 0;
    }
    if (waited) {
        SetEvent(freed_.get());
    }
}
