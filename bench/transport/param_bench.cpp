// Map write + read throughput, beside memcpy of the same bytes in the same run.
#include "RVCParam.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Best of several rounds, in seconds per iteration.
double Time(int iterations, const std::function<void()>& body)
{
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < iterations; ++i) {
            body();
        }
        const std::chrono::duration<double> spent = Clock::now() - start;
        best = std::min(best, spent.count() / iterations);
    }
    return best;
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
    for (size_t i = 0; i < ids.size(); ++i) {
        ids[i] = static_cast<int>(i);
    }
    RVCParamMap map;
    map[L"Ids"] = RVCValue(ids);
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

void Run(const Case& c)
{
    const size_t size = ParamMapSize(c.map);
    std::vector<uint8_t> wire(size);
    std::vector<uint8_t> copy(size);
    RVCParamMap back;

    const double mapTime = Time(c.iterations, [&] {
        uint8_t* cursor = wire.data();
        WriteParamMap(c.map, cursor);
        ReadParamMap(wire.data(), wire.size(), back);
    });
    // The floor: the same bytes copied out and back once each.
    const double copyTime = Time(c.iterations, [&] {
        std::memcpy(copy.data(), wire.data(), size);
        std::memcpy(wire.data(), copy.data(), size);
    });

    const double mb = static_cast<double>(size) / (1024.0 * 1024.0);
    std::printf("%-22s %10zu bytes  map %9.1f MB/s %9.2f ns/elem | memcpy %9.1f MB/s %9.2f ns/elem"
                " | ratio %6.1fx\n",
                c.name, size, mb / mapTime, mapTime * 1e9 / static_cast<double>(c.elements),
                mb / copyTime, copyTime * 1e9 / static_cast<double>(c.elements), mapTime / copyTime);
}

} // namespace

int main()
{
    std::printf("write+read of a serialised map vs memcpy of the same bytes out and back\n");
    Run({"16 MiB Blob", BlobMap(), 1, 5});
    Run({"100000 Int32 Array", IntArrayMap(), 100000, 10});
    Run({"10-key command map", CommandMap(), 10, 20000});
    return 0;
}
