// Map write + read beside memcpy of the same bytes, and the mapping path that
// commands take (create, write into the view, read from the view) beside a bare
// mapping with memcpy in and out. Rounds alternate between each figure and its
// floor; the medians are compared. Allocations are counted per map read.
//
// Run by hand inside a Wine session, for example:
//   ./scripts/wine-session.sh /tmp/ws sh -c 'cd build/bin && wine ./param_bench.exe'
#include "Handles.h"
#include "RVCMapping.h"
#include "RVCParam.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace {

std::atomic<long long> g_allocations{0};

} // namespace

// Counts every allocation of this program, the library's included.
void* operator new(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;

// Seconds per iteration of one round.
double Round(int iterations, const std::function<void()>& body)
{
    const auto start = Clock::now();
    for (int i = 0; i < iterations; ++i)
        body();
    const std::chrono::duration<double> spent = Clock::now() - start;
    return spent.count() / iterations;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Medians of several bodies whose rounds alternate.
std::vector<double> Alternate(int iterations, const std::vector<std::function<void()>>& bodies)
{
    std::vector<std::vector<double>> times(bodies.size());
    for (int round = 0; round < kRounds; ++round)
        for (size_t b = 0; b < bodies.size(); ++b)
            times[b].push_back(Round(iterations, bodies[b]));
    std::vector<double> medians;
    for (const auto& t : times)
        medians.push_back(Median(t));
    return medians;
}

struct Case {
    const char* name;
    RVCParamMap map;
    size_t elements;
    int iterations;
};

RVCParamMap BlobMap()
{
    std::vector<uint8_t> bytes(16u << 20, 0x5A);
    RVCParamMap map;
    map[L"Data"] = RVCValue(bytes.data(), static_cast<int32_t>(bytes.size()));
    return map;
}

RVCParamMap IntArrayMap()
{
    std::vector<int> ids(100000);
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = static_cast<int>(i);
    RVCParamMap map;
    map[L"Ids"] = RVCValue(ids);
    return map;
}

RVCParamMap StringMap()
{
    RVCParamMap map;
    map[L"Text"] = RVCValue(std::wstring(65536, L'x'));
    return map;
}

RVCParamMap CommandMap()
{
    RVCParamMap map;
    map[L"$Command"] = RVCValue(L"AppendHighlightArrow");
    map[L"$CallbackFuncPtr"] = RVCValue(int64_t{0});
    map[L"$UserDataPtr"] = RVCValue(int64_t{0});
    map[L"Color"] = RVCValue(std::vector<int>{255, 128, 0});
    map[L"StartPoint"] = RVCValue(RVCPoint3{1.0, 2.0, 3.0, true});
    map[L"EndPoint"] = RVCValue(RVCPoint3{4.0, 5.0, 6.0, true});
    map[L"Camera"] = RVCValue(RVCMatrix4());
    map[L"Label"] = RVCValue(L"Beam B-1204 north flange");
    map[L"HeadLength"] = RVCValue(0.25);
    map[L"Zoomable"] = RVCValue(true);
    return map;
}

// The platform calls of the mapping path with bare memcpy in and out.
void FloorMapping(HANDLE process, const std::vector<uint8_t>& wire, std::vector<uint8_t>& out)
{
    const auto n = static_cast<uint32_t>(wire.size());
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, n + 4, nullptr);
    {
        UniqueView view(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
        auto* base = static_cast<uint8_t*>(view.get());
        std::memcpy(base, &n, 4);
        std::memcpy(base + 4, wire.data(), n);
    }
    UniqueHandle duplicate;
    DuplicateHandle(process, mapping, GetCurrentProcess(), duplicate.put(), 0, FALSE,
                    DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS);
    UniqueView view(MapViewOfFile(duplicate.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    MEMORY_BASIC_INFORMATION info = {};
    VirtualQuery(view.get(), &info, sizeof info);
    const auto* base = static_cast<const uint8_t*>(view.get());
    std::memcpy(out.data(), base + 4, std::min<size_t>(n, info.RegionSize - 4));
}

double PerElement(double seconds, const Case& c)
{
    return seconds * 1e9 / static_cast<double>(c.elements);
}

void Run(const Case& c, HANDLE ownProcess)
{
    const size_t size = ParamMapSize(c.map);
    std::vector<uint8_t> wire(size);
    std::vector<uint8_t> copy(size);
    RVCParamMap back;

    const auto write = [&] {
        uint8_t* cursor = wire.data();
        WriteParamMap(c.map, cursor);
    };
    const auto read = [&] { ReadParamMap(wire.data(), wire.size(), back); };
    // The floor: the same bytes copied out and back once each.
    const auto memcpyBoth = [&] {
        std::memcpy(copy.data(), wire.data(), size);
        std::memcpy(wire.data(), copy.data(), size);
    };
    write();
    const long long before = g_allocations.load();
    read();
    const long long allocations = g_allocations.load() - before;
    const std::vector<double> bytesPath =
        Alternate(c.iterations, {write, read, [&] { write(); read(); }, memcpyBoth});

    const auto mappingPath = [&] {
        const HANDLE mapping = WriteMapToMapping(c.map);
        back = ReadMapFromProcess(ownProcess, mapping, true);
    };
    const auto mappingFloor = [&] { FloorMapping(ownProcess, wire, copy); };
    const std::vector<double> mapping = Alternate(c.iterations, {mappingPath, mappingFloor});

    std::printf("%-20s %9zu bytes | write %9.2f read %9.2f ns/elem, %lld allocations a read"
                " | write+read %9.2f vs memcpy %9.2f ns/elem, ratio %5.2fx\n",
                c.name, size, PerElement(bytesPath[0], c), PerElement(bytesPath[1], c),
                allocations, PerElement(bytesPath[2], c), PerElement(bytesPath[3], c),
                bytesPath[2] / bytesPath[3]);
    std::printf("%-20s %9s       | mapping path %9.2f vs bare mapping+memcpy %9.2f ns/elem,"
                " ratio %5.2fx\n",
                "", "", PerElement(mapping[0], c), PerElement(mapping[1], c),
                mapping[0] / mapping[1]);
}

} // namespace

int main()
{
    const UniqueHandle ownProcess(OpenProcess(PROCESS_DUP_HANDLE, FALSE, GetCurrentProcessId()));
    if (!ownProcess) {
        std::printf("cannot open this process\n");
        return 1;
    }
    std::printf("medians of %d alternating rounds\n", kRounds);
    Run({"16 MiB Blob", BlobMap(), 1, 5}, ownProcess.get());
    Run({"100000 Int32 Array", IntArrayMap(), 100000, 10}, ownProcess.get());
    Run({"65536-unit String", StringMap(), 65536, 200}, ownProcess.get());
    Run({"10-key command map", CommandMap(), 10, 20000}, ownProcess.get());
    return 0;
}
