// Keeps exceptions inside the code that throws them: every entry that the
// platform or a host calls (window and hook procedures, thread functions,
// C exports) runs its body through one of these.
#pragma once

#include <utility>

template <typename Result, typename Fn>
Result Firewall(Result onFailure, Fn&& body) noexcept
{
    try {
        return std::forward<Fn>(body)();
    } catch (...) {
        return onFailure;
    }
}

template <typename Fn>
void Firewall(Fn&& body) noexcept
{
    try {
        std::forward<Fn>(body)();
    } catch (...) {
    }
}
