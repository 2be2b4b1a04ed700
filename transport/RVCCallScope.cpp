#include "RVCCallScope.h"

#include <vector>

namespace {

struct Kept {
    void* object;
    void (*destroy)(void* object);
};

// Each thread's own: the objects of a link are used only on the thread that
// owns its window. Plain values, so nothing is left to run at thread exit.
thread_local int t_depth = 0;
thread_local std::vector<Kept>* t_kept = nullptr;

void Destroy(const Kept& kept) noexcept
{
    try {
        kept.destroy(kept.object);
    } catch (...) {
    }
}

} // namespace

RVCCallScope::RVCCallScope() noexcept
{
    ++t_depth;
}

RVCCallScope::~RVCCallScope()
{
    // Still open while it deletes: what the deletions dispatch and delete in
    // turn is kept and taken by this same loop.
    if (t_depth == 1 && t_kept != nullptr) {
        while (!t_kept->empty()) {
            const Kept next = t_kept->front();
            t_kept->erase(t_kept->begin());
            Destroy(next);
        }
        delete t_kept;
        t_kept = nullptr;
    }
    --t_depth;
}

void RVCDeleteWhenIdle(void* object, void (*destroy)(void* object)) noexcept
{
    if (object == nullptr) {
        return;
    }
    if (t_depth == 0) {
        Destroy({object, destroy});
        return;
    }
    try {
        if (t_kept == nullptr) {
            t_kept = new std::vector<Kept>();
        }
        t_kept->push_back({object, destroy});
    } catch (...) {
        // Leaked rather than freed under a frame that may still use it.
    }
}
