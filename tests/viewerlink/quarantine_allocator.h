// Replaces the global operator new and delete of the test program that links
// it: freed blocks are filled with a pattern and kept out of reuse, so a write
// into freed memory shows as a changed pattern, and a delete of a block that
// is not live (freed twice, or never allocated) is counted instead of done.
#pragma once

#include <cstddef>

namespace quarantine {

struct Report {
    size_t writtenAfterFree;  // freed blocks whose pattern changed
    size_t badDeletes;        // deletes of blocks that were not live
};

// Checks every block freed since the last call, then really frees them.
Report CheckAndRelease();

// True while the block is allocated and not yet deleted.
bool IsLive(const void* block);

} // namespace quarantine
