// The calls of this library that are on a thread's stack: the messages of its
// windows and the host's calls into it. A host callback may delete or renew
// the very state, connection or processor that called it; what such a call
// deletes is kept until the thread's outermost call returns, so no frame below
// it ever touches freed memory.
#pragma once

#include <memory>

class RVCCallScope {
public:
    RVCCallScope() noexcept;
    // The outermost scope deletes what was kept for it.
    ~RVCCallScope();
    RVCCallScope(const RVCCallScope&) = delete;
    RVCCallScope& operator=(const RVCCallScope&) = delete;
};

// Destroys at once outside every scope, else when the outermost scope ends.
void RVCDeleteWhenIdle(void* object, void (*destroy)(void* object)) noexcept;

template <class T>
void RVCDeleteWhenIdle(std::unique_ptr<T> object) noexcept
{
    RVCDeleteWhenIdle(object.release(), [](void* kept) { delete static_cast<T*>(kept); });
}
