#include "quarantine_allocator.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr unsigned char kFreedPattern = 0xDB;
// Open addressing over block addresses; far more slots than a case allocates.
constexpr size_t kSlots = size_t(1) << 22;
constexpr uintptr_t kEmpty = 0;
constexpr uintptr_t kGone = 1;

enum class State : uint8_t { Live, Freed };

struct Slot {
    uintptr_t address;
    size_t size;
    State state;
};

Slot* g_slots = nullptr;
std::atomic_flag g_busy = ATOMIC_FLAG_INIT;
quarantine::Report g_report{};

class Hold {
public:
    Hold() noexcept
    {
        while (g_busy.test_and_set(std::memory_order_acquire)) {
            SwitchToThread();
        }
    }
    ~Hold() { g_busy.clear(std::memory_order_release); }
};

Slot* Slots()
{
    if (g_slots == nullptr) {
        g_slots = static_cast<Slot*>(std::calloc(kSlots, sizeof(Slot)));
        if (g_slots == nullptr) {
            std::abort();
        }
    }
    return g_slots;
}

size_t Start(uintptr_t address)
{
    return (address >> 4) * 0x9E3779B97F4A7C15ull % kSlots;
}

Slot* Find(uintptr_t address)
{
    Slot* slots = Slots();
    for (size_t i = Start(address), n = 0; n < kSlots; i = (i + 1) % kSlots, ++n) {
        if (slots[i].address == address) {
            return &slots[i];
        }
        if (slots[i].address == kEmpty) {
            return nullptr;
        }
    }
    return nullptr;
}

void Insert(uintptr_t address, size_t size)
{
    Slot* slots = Slots();
    for (size_t i = Start(address);; i = (i + 1) % kSlots) {
        if (slots[i].address == kEmpty || slots[i].address == kGone) {
            slots[i] = Slot{address, size, State::Live};
            return;
        }
    }
}

void* Allocate(size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    Hold hold;
    Insert(reinterpret_cast<uintptr_t>(block), size);
    return block;
}

void Quarantine(void* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    Hold hold;
    Slot* slot = Find(reinterpret_cast<uintptr_t>(block));
    if (slot == nullptr || slot->state != State::Live) {
        ++g_report.badDeletes;
        return;
    }
    std::memset(block, kFreedPattern, slot->size);
    slot->state = State::Freed;
}

bool PatternKept(const Slot& slot)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(slot.address);
    for (size_t i = 0; i < slot.size; ++i) {
        if (bytes[i] != kFreedPattern) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace quarantine {

Report CheckAndRelease()
{
    Hold hold;
    Slot* slots = Slots();
    for (size_t i = 0; i < kSlots; ++i) {
        Slot& slot = slots[i];
        if (slot.address <= kGone || slot.state != State::Freed) {
            continue;
        }
        if (!PatternKept(slot)) {
            ++g_report.writtenAfterFree;
        }
        std::free(reinterpret_cast<void*>(slot.address));
        slot.address = kGone;
    }
    const Report report = g_report;
    g_report = Report{};
    return report;
}

bool IsLive(const void* block)
{
    Hold hold;
    const Slot* slot = Find(reinterpret_cast<uintptr_t>(block));
    return slot != nullptr && slot->state == State::Live;
}

} // namespace quarantine

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { Quarantine(block); }
void operator delete[](void* block) noexcept { Quarantine(block); }
void operator delete(void* block, size_t) noexcept { Quarantine(block); }
void operator delete[](void* block, size_t) noexcept { Quarantine(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Quarantine(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Quarantine(block); }
