#include "RVCBlobCache.h"

#include <mutex>
#include <new>

namespace {

constexpr size_t kLargeBlock = size_t{1} << 20;
// A large block carries its real size in front, so a smaller Blob can reuse it.
constexpr size_t kHeader = 16;

// Any thread may free or take a large block; the mutex owns the slot.
struct Slot {
    std::mutex lock;
    void* block = nullptr;
    size_t capacity = 0;
};

Slot& TheSlot()
{
    static Slot slot;
    return slot;
}

size_t& CapacityOf(void* raw) noexcept
{
    return *static_cast<size_t*>(raw);
}

void* Payload(void* raw) noexcept
{
    return static_cast<uint8_t*>(raw) + kHeader;
}

void* Raw(void* payload) noexcept
{
    return static_cast<uint8_t*>(payload) - kHeader;
}

// The kept block, when it holds the bytes and wastes no more than half of itself.
void* TakeCached(size_t bytes) noexcept
{
    Slot& slot = TheSlot();
    std::lock_guard<std::mutex> hold(slot.lock);
    if (slot.block == nullptr || slot.capacity < bytes || slot.capacity / 2 > bytes)
        return nullptr;
    void* block = slot.block;
    slot.block = nullptr;
    slot.capacity = 0;
    return block;
}

} // namespace

namespace rvc {

void* AllocateBlobBlock(size_t bytes)
{
    if (bytes < kLargeBlock)
        return ::operator new(bytes);
    if (void* cached = TakeCached(bytes))
        return Payload(cached);
    if (bytes > static_cast<size_t>(-1) - kHeader)
        throw std::bad_alloc();
    void* raw = ::operator new(bytes + kHeader);
    CapacityOf(raw) = bytes;
    return Payload(raw);
}

void FreeBlobBlock(void* block, size_t bytes) noexcept
{
    if (block == nullptr)
        return;
    if (bytes < kLargeBlock) {
        ::operator delete(block);
        return;
    }
    void* raw = Raw(block);
    void* previous = nullptr;
    {
        Slot& slot = TheSlot();
        std::lock_guard<std::mutex> hold(slot.lock);
        previous = slot.block;
        slot.block = raw;
        slot.capacity = CapacityOf(raw);
    }
    ::operator delete(previous);
}

void ReleaseBlobCache() noexcept
{
    void* previous = nullptr;
    {
        Slot& slot = TheSlot();
        std::lock_guard<std::mutex> hold(slot.lock);
        previous = slot.block;
        slot.block = nullptr;
        slot.capacity = 0;
    }
    ::operator delete(previous);
}

bool BlobCacheHoldsBlock() noexcept
{
    Slot& slot = TheSlot();
    std::lock_guard<std::mutex> hold(slot.lock);
    return slot.block != nullptr;
}

} // namespace rvc
