// Hostile payloads against the map reader. Each payload ends right before a
// no-access page, so a read past its end faults instead of passing unnoticed.
#include "ParamBytes.h"
#include "RVCParam.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <vector>

namespace {

// Live and peak bytes of this program's allocations, the reader's included.
std::atomic<size_t> g_liveBytes{0};
std::atomic<size_t> g_peakBytes{0};
constexpr size_t kSizeHeader = 16;

void* CountedAllocation(size_t size)
{
    auto* raw = static_cast<uint8_t*>(std::malloc(size + kSizeHeader));
    if (raw == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(raw, &size, sizeof(size));
    const size_t live = g_liveBytes.fetch_add(size) + size;
    size_t peak = g_peakBytes.load();
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
    }
    return raw + kSizeHeader;
}

void CountedFree(void* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    auto* raw = static_cast<uint8_t*>(block) - kSizeHeader;
    size_t size = 0;
    std::memcpy(&size, raw, sizeof(size));
    g_liveBytes.fetch_sub(size);
    std::free(raw);
}

} // namespace

void* operator new(size_t size) { return CountedAllocation(size); }
void* operator new[](size_t size) { return CountedAllocation(size); }
void operator delete(void* block) noexcept { CountedFree(block); }
void operator delete[](void* block) noexcept { CountedFree(block); }
void operator delete(void* block, size_t) noexcept { CountedFree(block); }
void operator delete[](void* block, size_t) noexcept { CountedFree(block); }

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPage = 4096;
constexpr size_t kArenaPages = 64;

// A readable arena followed by one no-access page.
class GuardedArena {
public:
    GuardedArena()
    {
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, (kArenaPages + 1) * kPage,
                                                   MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (base_ == nullptr ||
            !VirtualProtect(base_ + kArenaPages * kPage, kPage, PAGE_NOACCESS, &old)) {
            ADD_FAILURE() << "guard page setup failed: " << GetLastError();
        }
    }
    ~GuardedArena()
    {
        if (base_ != nullptr) {
            VirtualFree(base_, 0, MEM_RELEASE);
        }
    }
    GuardedArena(const GuardedArena&) = delete;
    GuardedArena& operator=(const GuardedArena&) = delete;

    static constexpr size_t Capacity() { return kArenaPages * kPage; }

    // Copies the payload so that its last byte is the last readable byte.
    const uint8_t* Place(const Bytes& payload)
    {
        uint8_t* at = base_ + Capacity() - payload.size();
        if (!payload.empty()) {
            std::memcpy(at, payload.data(), payload.size());
        }
        return at;
    }

private:
    uint8_t* base_ = nullptr;
};

class MapMaker {
public:
    explicit MapMaker(uint32_t seed) : rng_(seed) {}

    RVCParamMap Map()
    {
        RVCParamMap map;
        const int entries = Pick(0, 10);
        for (int i = 0; i < entries; ++i) {
            map[Key()] = Value(0);
        }
        return map;
    }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    std::mt19937& Rng() { return rng_; }

private:
    std::wstring Key()
    {
        static const wchar_t* const kKeys[] = {L"$Command", L"ElemIDs", L"Zoomable", L"Color",
                                               L"a", L"Z", L"ba", L"\u4e2d\u6587"};
        std::wstring key = kKeys[Pick(0, 7)];
        if (Pick(0, 2) == 0) {
            key += static_cast<wchar_t>(Pick(1, 0xFFFF));
        }
        return key;
    }

    RVCValue Value(int depth)
    {
        switch (Pick(0, depth < 3 ? 11 : 8)) {
        case 0: return RVCValue();
        case 1: return RVCValue(Pick(0, 1) == 1);
        case 2: return RVCValue(static_cast<int32_t>(rng_()));
        case 3: return RVCValue(static_cast<int64_t>(rng_()) << 20);
        case 4: return RVCValue(static_cast<double>(rng_()) / 7.0);
        case 5: return RVCValue(RVCPoint3{1.5, -2.0, static_cast<double>(Pick(0, 99)), true});
        case 6: return RVCValue(RVCMatrix4());
        case 7: return RVCValue(Key());
        case 8: {
            Bytes blob(static_cast<size_t>(Pick(0, 40)), static_cast<uint8_t>(Pick(0, 255)));
            return RVCValue(blob.data(), static_cast<int32_t>(blob.size()));
        }
        case 9: return RVCValue(std::vector<int>(static_cast<size_t>(Pick(0, 6)), Pick(-5, 5)));
        case 10: return RVCValue(std::vector<std::wstring>{Key(), Key()});
        default: {
            std::vector<RVCValue> elements;
            const int count = Pick(0, 4);
            for (int i = 0; i < count; ++i) {
                elements.push_back(Value(depth + 1));
            }
            return RVCValue(std::move(elements));
        }
        }
    }

    std::mt19937 rng_;
};

void PutI32(Bytes& bytes, size_t at, int32_t value)
{
    if (at + 4 <= bytes.size()) {
        std::memcpy(&bytes[at], &value, 4);
    }
}

// One of the mutations that hostile or damaged payloads show.
Bytes Mutate(Bytes bytes, MapMaker& maker)
{
    if (bytes.empty()) {
        return bytes;
    }
    const auto anywhere = [&] { return static_cast<size_t>(maker.Pick(0, static_cast<int>(bytes.size()) - 1)); };
    switch (maker.Pick(0, 5)) {
    case 0: // flipped bytes
        for (int i = maker.Pick(1, 4); i > 0; --i) {
            bytes[anywhere()] ^= static_cast<uint8_t>(1u << maker.Pick(0, 7));
        }
        break;
    case 1: // cut short
        bytes.resize(anywhere());
        break;
    case 2: { // huge or negative count or length at an aligned spot
        static const int32_t kHuge[] = {0x7FFFFFFF, -1, INT32_MIN, 0x40000000, 1 << 20, 65536};
        PutI32(bytes, anywhere() & ~size_t{3}, kHuge[maker.Pick(0, 5)]);
        break;
    }
    case 3: { // deep nesting in front of the map
        Bytes deep;
        const int levels = maker.Pick(1, RVCValue::kMaxReadDepth * 3);
        for (int i = 0; i < levels; ++i) {
            const int32_t head[2] = {10, 1};
            const auto* p = reinterpret_cast<const uint8_t*>(head);
            deep.insert(deep.end(), p, p + 8);
        }
        deep.insert(deep.end(), bytes.begin(), bytes.end());
        return deep;
    }
    case 4: // a kind number changed, including ones the system never makes
        PutI32(bytes, anywhere() & ~size_t{3}, maker.Pick(-2, 14));
        break;
    default: // random bytes
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(maker.Rng()());
        }
        break;
    }
    return bytes;
}

// What reading a payload gave: false, an exception code, or the map's bytes.
struct ReadOutcome {
    bool read = false;
    int code = -1;
    Bytes map;
    bool operator==(const ReadOutcome& other) const
    {
        return read == other.read && code == other.code && map == other.map;
    }
};

template <typename Reader>
ReadOutcome OutcomeOf(Reader read)
{
    ReadOutcome outcome;
    try {
        RVCParamMap map;
        outcome.read = read(map);
        if (outcome.read) {
            outcome.map = Serialized(map);
        }
    } catch (const rvc::RVCException& e) {
        outcome.code = e.code;
    }
    return outcome;
}

// The map reader in one pass, against reading the whole value and then
// sorting it into pairs: the same outcome on every payload.
ReadOutcome GeneralOutcome(const uint8_t* bytes, size_t length)
{
    return OutcomeOf([&](RVCParamMap& map) {
        RVCValue value;
        const uint8_t* cursor = bytes;
        if (!value.Read(cursor, bytes + length)) {
            return false;
        }
        map = ValueToParamMap(value);
        return true;
    });
}

// Reads a payload as both readers do; a read map must write back to bytes
// that themselves read back to the same bytes.
bool CheckPayload(GuardedArena& arena, const Bytes& payload)
{
    if (payload.size() > GuardedArena::Capacity()) {
        return true;
    }
    const uint8_t* placed = arena.Place(payload);
    const ReadOutcome outcome =
        OutcomeOf([&](RVCParamMap& map) { return ReadParamMap(placed, payload.size(), map); });
    if (!(outcome == GeneralOutcome(placed, payload.size()))) {
        return false;
    }
    if (!outcome.read) {
        return outcome.code == -1 || outcome.code == 0 || outcome.code == 1;
    }
    const Bytes& once = outcome.map;
    RVCParamMap again;
    if (!ReadParamMap(arena.Place(once), once.size(), again)) {
        return false;
    }
    return Serialized(again) == once;
}

TEST(ParamFuzz, MillionHostilePayloadsNeverOverReadAndRewriteStably)
{
    GuardedArena arena;
    MapMaker maker(20261231);
    constexpr int kSeeds = 20000;
    constexpr int kMutationsPerSeed = 50;
    for (int s = 0; s < kSeeds; ++s) {
        const RVCParamMap seed = maker.Map();
        const Bytes valid = Serialized(seed);

        RVCParamMap back;
        ASSERT_TRUE(ReadParamMap(arena.Place(valid), valid.size(), back)) << "seed " << s;
        ASSERT_EQ(Serialized(back), valid) << "seed " << s;

        for (int m = 0; m < kMutationsPerSeed; ++m) {
            const Bytes payload = Mutate(valid, maker);
            ASSERT_TRUE(CheckPayload(arena, payload)) << "seed " << s << " mutation " << m;
        }
    }
}

// The most that reading a payload allocated at one time, beyond what was live before.
size_t PeakAllocationOf(const std::function<void()>& read)
{
    const size_t before = g_liveBytes.load();
    g_peakBytes.store(before);
    read();
    return g_peakBytes.load() - before;
}

struct Builder {
    Bytes bytes;
    size_t total;
    explicit Builder(size_t size) : total(size) {}
    size_t Left() const { return total - bytes.size(); }
    Builder& I32(int32_t v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    // An Array head whose count claims every element the bytes after it could hold.
    Builder& GreedyArray() { return I32(10).I32(static_cast<int32_t>((Left() - 8) / 4)); }
    Builder& Fill(uint8_t b)
    {
        bytes.resize(total, b);
        return *this;
    }
};

constexpr size_t kHostileBytes = 200 * 1024;

struct GreedyCase {
    const char* name;
    bool asMap;
    std::function<Bytes()> payload;
};

const GreedyCase kGreedyCases[] = {
    {"map count claims the maximum, one pair follows", true,
     [] {
         Builder b(kHostileBytes);
         b.GreedyArray().I32(10).I32(2).I32(8).I32(0x00000041).I32(2).I32(5);
         // The next pair's key is a String that never ends.
         return b.I32(10).I32(2).I32(8).Fill(0x41).bytes;
     }},
    {"arrays nested sixty deep each claim the maximum", false,
     [] {
         Builder b(kHostileBytes);
         for (int i = 0; i < 60; ++i) {
             b.GreedyArray();
         }
         // A String that never ends makes the innermost element fail.
         return b.I32(8).Fill(0x41).bytes;
     }},
    {"blob claiming every byte inside an array claiming the maximum", false,
     [] {
         Builder b(kHostileBytes);
         b.GreedyArray().I32(9).I32(static_cast<int32_t>(b.Left() - 8));
         return b.Fill(0x5A).bytes;
     }},
    {"Int32 array whose count matches its bytes", false,
     [] {
         Builder b(kHostileBytes);
         const auto count = static_cast<int32_t>((b.Left() - 8) / 8);
         b.I32(10).I32(count);
         for (int32_t i = 0; i < count; ++i) {
             b.I32(2).I32(i);
         }
         return b.bytes;
     }},
};

// No count from the wire sizes an allocation: what a read allocates follows
// the elements really there, within a small constant of the bytes received.
TEST(ParamFuzz, CountsClaimingTheMaximumAllocateNoMoreThanTheBytesHold)
{
    GuardedArena arena;
    for (const GreedyCase& c : kGreedyCases) {
        SCOPED_TRACE(c.name);
        const Bytes payload = c.payload();
        ASSERT_LE(payload.size(), GuardedArena::Capacity());
        const uint8_t* placed = arena.Place(payload);
        const size_t peak = PeakAllocationOf([&] {
            if (c.asMap) {
                RVCParamMap map;
                EXPECT_FALSE(ReadParamMap(placed, payload.size(), map));
            } else {
                RVCValue value;
                const uint8_t* cursor = placed;
                value.Read(cursor, placed + payload.size());
            }
        });
        EXPECT_LE(peak, 4 * payload.size() + 64 * 1024) << "bytes received " << payload.size();
    }
}

// The guard really faults: without it the test above would prove nothing.
TEST(ParamFuzz, ByteAfterPayloadIsNotReadable)
{
    GuardedArena arena;
    const Bytes payload(12, 0);
    const uint8_t* placed = arena.Place(payload);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(placed + payload.size(), &info, sizeof(info)), 0u);
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_NOACCESS));
}

} // namespace
