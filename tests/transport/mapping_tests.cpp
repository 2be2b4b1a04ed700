// Maps handed over in file mappings: the envelope's bytes, the discovery
// payload, the bounds a reader enforces and who closes which handle.
#include "Handles.h"
#include "RVCMapping.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

::testing::Environment* const kTransport =
    ::testing::AddGlobalTestEnvironment(new TransportEnvironment);

// Any window of this process can own a mapping handle of this process.
struct OwnWindow {
    TestProcessor processor;
    OwnWindow() { EXPECT_TRUE(processor.Init(L"MappingTests", L"Nobody")); }
    HWND Get() const { return processor.GetWindow(); }
};

// A mapping of size bytes holding exactly bytes at offset 0 (no envelope of ours).
UniqueHandle RawMapping(const std::vector<uint8_t>& bytes, DWORD size)
{
    UniqueHandle mapping(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr));
    UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    std::memcpy(view.get(), bytes.data(), bytes.size());
    return mapping;
}

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.begin(), out.size());
    return out;
}

TEST(Mapping, EmptyMapTravelsAsTwelveBytes)
{
    UniqueHandle mapping(WriteMapToMapping(RVCParamMap()));
    ASSERT_TRUE(mapping);
    UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    ASSERT_TRUE(view);
    const uint8_t expected[12] = {8, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(view.get(), expected, sizeof expected), 0);

    OwnWindow own;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(ReadMappingBytes(own.Get(), mapping.get(), false, payload));
    EXPECT_EQ(payload, std::vector<uint8_t>(expected + 4, expected + 12));
}

TEST(Mapping, DiscoveryPayloadNeedsVersion100AndAMap)
{
    struct Case {
        const char* label;
        std::vector<uint8_t> payload;
        bool readable;
    };
    const std::vector<uint8_t> emptyMap = Bytes({10, 0});
    auto withPrefix = [&](uint32_t prefix) {
        std::vector<uint8_t> p = Bytes({prefix});
        p.insert(p.end(), emptyMap.begin(), emptyMap.end());
        return p;
    };
    const Case cases[] = {
        {"version 100 and a map", withPrefix(100), true},
        {"version 99", withPrefix(99), false},
        {"version alone", Bytes({100}), false},
        {"three bytes", {100, 0, 0}, false},
        {"nothing", {}, false},
    };
    OwnWindow own;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UniqueHandle mapping(
            CreateDataMapping(static_cast<uint32_t>(c.payload.size()), c.payload.data()));
        RVCParamMap out{{L"Before", RVCValue(int32_t(1))}};
        EXPECT_EQ(ReadDiscoveryMapping(own.Get(), mapping.get(), out), c.readable);
        EXPECT_EQ(out.empty(), c.readable);
    }
}

TEST(Mapping, LengthFieldIsBoundByTheView)
{
    // The view of a one-page mapping is 4096 bytes, whatever size was asked for.
    struct Case {
        uint32_t n;
        bool readable;
    };
    OwnWindow own;
    for (const Case c : {Case{4092, true}, Case{4093, false}, Case{0xFFFFFFFF, false},
                         Case{0, true}}) {
        SCOPED_TRACE(c.n);
        UniqueHandle mapping = RawMapping(Bytes({c.n}), 4096);
        std::vector<uint8_t> out;
        EXPECT_EQ(ReadMappingBytes(own.Get(), mapping.get(), false, out), c.readable);
        EXPECT_EQ(out.size(), c.readable ? c.n : 0u);
    }
}

// Regions laid end to end from a view, as VirtualQuery would describe them.
struct Region {
    DWORD state;
    DWORD protect;
    SIZE_T size;
    bool ownAllocation = true;
};

size_t ReadableOf(const std::vector<Region>& regions, size_t wanted)
{
    const uintptr_t view = 0x10000000;
    const auto query = [&](const void* address, MEMORY_BASIC_INFORMATION& info) {
        const auto at = reinterpret_cast<uintptr_t>(address);
        uintptr_t base = view;
        for (const Region& r : regions) {
            if (at >= base && at < base + r.size) {
                info = {};
                info.BaseAddress = reinterpret_cast<void*>(base);
                info.AllocationBase = reinterpret_cast<void*>(r.ownAllocation ? view : base);
                info.RegionSize = r.size;
                info.State = r.state;
                info.Protect = r.protect;
                return true;
            }
            base += r.size;
        }
        return false;
    };
    return ReadableViewBytes(reinterpret_cast<const void*>(view), wanted, query);
}

TEST(Mapping, OnlyCommittedReadablePagesOfTheViewCount)
{
    struct Case {
        const char* label;
        std::vector<Region> regions;
        size_t wanted;
        size_t readable;
    };
    const Case cases[] = {
        {"committed read-write", {{MEM_COMMIT, PAGE_READWRITE, 4096}}, 4, 4096},
        {"committed read-only", {{MEM_COMMIT, PAGE_READONLY, 8192}}, 4, 8192},
        {"committed execute-read", {{MEM_COMMIT, PAGE_EXECUTE_READ, 4096}}, 4, 4096},
        {"reserved, not committed", {{MEM_RESERVE, 0, 65536}}, 4, 0},
        {"free", {{MEM_FREE, PAGE_NOACCESS, 4096}}, 4, 0},
        {"committed no-access", {{MEM_COMMIT, PAGE_NOACCESS, 4096}}, 4, 0},
        {"committed guard page", {{MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD, 4096}}, 4, 0},
        {"committed execute-only", {{MEM_COMMIT, PAGE_EXECUTE, 4096}}, 4, 0},
        {"nothing to query", {}, 4, 0},
        {"a run of regions up to a reserved one",
         {{MEM_COMMIT, PAGE_READWRITE, 4096},
          {MEM_COMMIT, PAGE_READONLY, 8192},
          {MEM_RESERVE, 0, 4096},
          {MEM_COMMIT, PAGE_READWRITE, 4096}},
         1 << 20, 12288},
        {"a run up to a guard page",
         {{MEM_COMMIT, PAGE_READWRITE, 4096},
          {MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD, 4096},
          {MEM_COMMIT, PAGE_READWRITE, 4096}},
         1 << 20, 4096},
        {"the next allocation is not the view's",
         {{MEM_COMMIT, PAGE_READWRITE, 4096}, {MEM_COMMIT, PAGE_READWRITE, 4096, false}},
         1 << 20, 4096},
        {"the walk stops once the wanted bytes are covered",
         {{MEM_COMMIT, PAGE_READWRITE, 4096}, {MEM_COMMIT, PAGE_READWRITE, 4096}}, 4, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReadableOf(c.regions, c.wanted), c.readable);
    }
}

// The same walk over memory of this process, as the platform describes it.
TEST(Mapping, ReadableRunOfRealPagesEndsAtTheFirstUnreadablePage)
{
    constexpr size_t kPage = 4096;
    auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4 * kPage, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    ASSERT_NE(VirtualAlloc(base, 3 * kPage, MEM_COMMIT, PAGE_READWRITE), nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(base + 2 * kPage, kPage, PAGE_READWRITE | PAGE_GUARD, &old));
    const auto query = [](const void* address, MEMORY_BASIC_INFORMATION& info) {
        return VirtualQuery(address, &info, sizeof info) == sizeof info;
    };
    EXPECT_EQ(ReadableViewBytes(base, 4 * kPage, query), 2 * kPage);
    VirtualFree(base, 0, MEM_RELEASE);
    void* reserved = VirtualAlloc(nullptr, kPage, MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(ReadableViewBytes(reserved, 4, query), 0u);
    VirtualFree(reserved, 0, MEM_RELEASE);
}

// A section whose pages are only reserved: no length can be read from it.
TEST(Mapping, SectionOfReservedPagesIsUnreadable)
{
    UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr,
                                            PAGE_READWRITE | SEC_RESERVE, 0, 65536, nullptr));
    ASSERT_TRUE(mapping);
    OwnWindow own;
    std::vector<uint8_t> out;
    EXPECT_FALSE(ReadMappingBytes(own.Get(), mapping.get(), false, out));
    EXPECT_TRUE(out.empty());
}

TEST(Mapping, UnusableOwnerOrHandleReadsAsEmpty)
{
    OwnWindow own;
    UniqueHandle mapping(WriteMapToMapping(Command(L"X")));
    HWND dead = nullptr;
    {
        TestProcessor gone;
        ASSERT_TRUE(gone.Init(L"Gone", L"Nobody"));
        dead = gone.GetWindow();
    }
    struct Case {
        const char* label;
        HWND owner;
        HANDLE handle;
    };
    for (const Case& c : {Case{"null handle", own.Get(), nullptr},
                          Case{"null owner", nullptr, mapping.get()},
                          Case{"destroyed owner", dead, mapping.get()}}) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(ReadMapFromMapping(c.owner, c.handle, true).empty());
    }
    // None of them closed the handle.
    EXPECT_EQ(Serialized(ReadMapFromMapping(own.Get(), mapping.get(), false)), Serialized(Command(L"X")));
}

// Everything a reader of the handle can see: the whole view, to its page end.
std::vector<uint8_t> ViewBytes(HANDLE mapping)
{
    UniqueView view(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    MEMORY_BASIC_INFORMATION info = {};
    if (!view || VirtualQuery(view.get(), &info, sizeof info) != sizeof info)
        return {};
    const auto* base = static_cast<const uint8_t*>(view.get());
    return std::vector<uint8_t>(base, base + info.RegionSize);
}

TEST(KeptMapping, EachHandleShowsWhatANewMappingWouldHold)
{
    // Sizes repeat, change, and come back, so writes go both to kept and to new sections.
    const RVCParamMap maps[] = {
        Command(L"Aaaa"), Command(L"Bbbb"), Command(L"Cccc"),
        Command(L"Dd"),   Command(L"Eeee"), Command(L"Ff"),
        Command(L"Gg"),   Command(L"Hh"),   Command(L"Blob", {{L"Data", RVCValue(std::vector<int>(3000, 7))}}),
        Command(L"Iiii"),
    };
    RVCKeptMapping kept;
    for (const RVCParamMap& map : maps) {
        SCOPED_TRACE(testing::PrintToString(Serialized(map).size()));
        UniqueHandle handed(kept.Write(map));
        ASSERT_TRUE(handed);
        UniqueHandle fresh(WriteMapToMapping(map));
        EXPECT_EQ(ViewBytes(handed.get()), ViewBytes(fresh.get()));
        EXPECT_EQ(Serialized(ReadMapFromProcess(GetCurrentProcess(), handed.release(), true)),
                  Serialized(map));
    }
}

TEST(KeptMapping, HandleGivenOutBeforeADropKeepsItsContent)
{
    const RVCParamMap first = Command(L"First"), second = Command(L"Again");
    RVCKeptMapping kept;
    UniqueHandle(kept.Write(first));
    UniqueHandle(kept.Write(first));
    // Control: a kept section is rewritten by the next write of its size.
    UniqueHandle unread(kept.Write(first));
    UniqueHandle(kept.Write(second));
    EXPECT_EQ(Serialized(ReadMapFromProcess(GetCurrentProcess(), unread.release(), true)),
              Serialized(second));

    unread.reset(kept.Write(first));
    kept.Drop();
    for (int i = 0; i < 3; ++i)
        UniqueHandle(kept.Write(second));
    EXPECT_EQ(Serialized(ReadMapFromProcess(GetCurrentProcess(), unread.release(), true)),
              Serialized(first));
}

struct PeerMapping : ::testing::Test {
    std::wstring console = UniqueAppId(L"MapConsole");
    std::wstring viewer = UniqueAppId(L"MapViewer");
    TestHandler handler;
    TestProcessor processor;
    ProcessorPeer peer{L"--app " + viewer + L" --target " + console};
    const RVCParamMap sample = Command(L"Sample", {{L"Value", RVCValue(int32_t(42))}});

    void SetUp() override
    {
        processor.SetCommandHandler(&handler);
        ASSERT_TRUE(processor.Init(console.c_str(), viewer.c_str()));
        ASSERT_TRUE(peer.Started());
        ASSERT_TRUE(ConnectTo(processor, peer.Id()));
    }

    // A mapping that the peer created and keeps, as its handle value.
    HANDLE PeerMakesMapping()
    {
        RVCParamMap results;
        int rc = -1;
        EXPECT_EQ(processor.SendCommandSync(
                      Command(L"Make", {{peer_script::kMakeMapping, ParamMapToValue(sample)}}),
                      results, &rc),
                  RVC_PROCESSOR_OK);
        return reinterpret_cast<HANDLE>(
            static_cast<intptr_t>(results.at(peer_script::kMapping).GetInt64()));
    }

    bool PeerHandleValid(HANDLE handle)
    {
        RVCParamMap results;
        int rc = -1;
        const auto value = static_cast<int64_t>(reinterpret_cast<intptr_t>(handle));
        EXPECT_EQ(processor.SendCommandSync(
                      Command(L"Check", {{peer_script::kCheckHandle, RVCValue(value)}}), results,
                      &rc),
                  RVC_PROCESSOR_OK);
        return results.at(peer_script::kHandleValid).GetBool();
    }
};

TEST_F(PeerMapping, CloseSourceReadReleasesTheCreatorsHandle)
{
    const HANDLE handle = PeerMakesMapping();
    const HWND owner = processor.GetPeerWindow();
    // No handle is made in the peer between the two reads: its next one could
    // take the same value.
    EXPECT_EQ(Serialized(ReadMapFromMapping(owner, handle, true)), Serialized(sample));
    EXPECT_TRUE(ReadMapFromMapping(owner, handle, true).empty());
    EXPECT_FALSE(PeerHandleValid(handle));
}

TEST_F(PeerMapping, ReadWithoutCloseSourceLeavesItForMoreReaders)
{
    const HANDLE handle = PeerMakesMapping();
    const HWND owner = processor.GetPeerWindow();
    EXPECT_EQ(Serialized(ReadMapFromMapping(owner, handle, false)), Serialized(sample));
    EXPECT_EQ(Serialized(ReadMapFromMapping(owner, handle, false)), Serialized(sample));
    EXPECT_TRUE(PeerHandleValid(handle));
    EXPECT_EQ(Serialized(ReadMapFromMapping(owner, handle, true)), Serialized(sample));
}

} // namespace
