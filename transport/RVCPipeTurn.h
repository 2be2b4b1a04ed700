// Whose turn it is on a link's request pipes. A request is written and its
// reply read by one holder before the next request goes out, so there is one
// request in flight per direction and a reply pairs with its request by order
// alone. The processor's thread and the pipe window thread take turns.
#pragma once

#include "Handles.h"

#include <windows.h>

#include <mutex>

class RVCPipeTurn {
public:
    RVCPipeTurn();
    RVCPipeTurn(const RVCPipeTurn&) = delete;
    RVCPipeTurn& operator=(const RVCPipeTurn&) = delete;

    // Waits until the turn is free and takes it; false once ending or stop
    // (may be null) is set first. answerSends: for a thread that owns windows,
    // which answers what other threads send to it meanwhile.
    bool Take(HANDLE ending, HANDLE stop, bool answerSends);
    void Give() noexcept;

private:
    // Guards taken_ and waiters_; never held while waiting.
    std::mutex lock_;
    bool taken_ = false;
    int waiters_ = 0;
    // Auto-reset; set only when somebody waits, so an untroubled turn costs no system call.
    UniqueEvent freed_;
};

// Gives a turn back when it goes out of scope.
class RVCPipeTurnHeld {
public:
    explicit RVCPipeTurnHeld(RVCPipeTurn& turn) noexcept : turn_(turn) {}
    ~RVCPipeTurnHeld() { turn_.Give(); }
    RVCPipeTurnHeld(const RVCPipeTurnHeld&) = delete;
    RVCPipeTurnHeld& operator=(const RVCPipeTurnHeld&) = delete;

private:
    RVCPipeTurn& turn_;
};
