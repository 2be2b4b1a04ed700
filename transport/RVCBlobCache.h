// The byte buffers of Blob values. When a large buffer (1 MiB or more) is freed,
// the last one is kept, at most one block at a time, and the next large Blob of
// up to that size takes it: under Wine every fresh page of a large block costs
// a fault on first touch, which would make a large Blob several times slower to
// receive than to copy. ReleaseBlobCache frees the kept block; the command
// processor calls it when it has been idle for a while and when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rvc {

void* AllocateBlobBlock(size_t bytes);
void FreeBlobBlock(void* block, size_t bytes) noexcept;
void ReleaseBlobCache() noexcept;
bool BlobCacheHoldsBlock() noexcept;

template <typename T>
struct BlobAllocator {
    using value_type = T;

    BlobAllocator() noexcept = default;
    template <typename U>
    BlobAllocator(const BlobAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n) { return static_cast<T*>(AllocateBlobBlock(n * sizeof(T))); }
    void deallocate(T* block, size_t n) noexcept { FreeBlobBlock(block, n * sizeof(T)); }

    template <typename U>
    bool operator==(const BlobAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const BlobAllocator<U>&) const noexcept
    {
        return false;
    }
};

using BlobBytes = std::vector<uint8_t, BlobAllocator<uint8_t>>;

} // namespace rvc
