// Reading a large points file, beside a bare SAX parse of the same file with a
// handler that does nothing, measured in the same run: five rounds of each,
// alternating, and the medians compared.
#include "JsonFileReaders.h"

#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// 100 shifted left by 20 is 104,857,600 bytes, which the report shows as 100.0 MB.
constexpr size_t kTargetBytes = 100u << 20;
// An odd count gives Median a true middle value: index 2 of five.
constexpr int kRounds = 5;

// Returns an empty string when the file cannot be opened. The name is fixed, and "wb" replaces a
// file left there by an earlier run. Binary mode keeps each newline one byte, so the count in
// written matches the file.
std::wstring MakePointsFile()
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    const std::wstring path = std::wstring(dir) + L"json_bench_points.json";
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) {
        return std::wstring();
    }
    std::fputs("[", file);
    size_t written = 1;
    char line[96];
    // The size is checked before each row, so the file passes the target by less than one row plus
    // the closing bracket.
    for (size_t i = 0; written < kTargetBytes; ++i) {
        // A comma goes before every row but the first, which keeps the array valid JSON. Row 0 is
        // "[0.125, -0.5, 0]" and row 1000 is ",[1000.125, -23.5, 8]", as 1000 % 977 is 23 and 1000
        // % 31 is 8. A row fits easily in the 96 bytes, so n is the full length.
        const int n = std::snprintf(line, sizeof(line), "%s[%zu.125, -%zu.5, %zu]\n", i == 0 ? "" : ",",
                                    i, i % 977, i % 31);
        std::fwrite(line, 1, static_cast<size_t>(n), file);
        written += static_cast<size_t>(n);
    }
    std::fputs("]", file);
    std::fclose(file);
    return path;
}

struct NoOpHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NoOpHandler> {
    // The base class sends every event not overridden here to Default; returning true tells the
    // parser to go on.
    bool Default() { return true; }
};

bool BareParse(const std::wstring& path)
{
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) {
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[65536]);
    rapidjson::FileReadStream stream(file, buffer.get(), 65536);
    NoOpHandler handler;
    rapidjson::Reader reader;
    // The iterative flag makes the parser keep its state on its own heap stack instead of
    // recursing.
    const bool ok = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
    std::fclose(file);
    return ok;
}

// This is the highest value since the process started and it never falls, so what ran before the
// call decides what the figure means.
double PeakWorkingSetMb()
{
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

template <typename Fn>
double Seconds(Fn fn)
{
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Works on a copy, so the caller's order is kept. The list must not be empty; with an even count
// it gives the upper of the two middle values.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    const std::wstring path = MakePointsFile();
    if (path.empty()) {
        std::printf("cannot write the points file\n");
        return 1;
    }
    WIN32_FILE_ATTRIBUTE_DATA info{};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info);
    // One unit of the high half is 2^32 bytes, or 4096 MB, hence the factor.
    const double mb = static_cast<double>(info.nFileSizeLow) / (1024.0 * 1024.0) +
                      static_cast<double>(info.nFileSizeHigh) * 4096.0;

    bool bareOk = true;
    bool readOk = true;
    std::vector<double> bare, reader, fill;
    std::vector<RVCPoint3> points;
    size_t capacity = 0;
    double peakBare = 0.0;
    double peakReader = 0.0;
    for (int round = 0; round < kRounds; ++round) {
        // The parse stands to the left of && so that it still runs, and is timed, after an earlier
        // round has failed.
        bare.push_back(Seconds([&] { bareOk = BareParse(path) && bareOk; }));
        // Only the first round can show the bare parse's own peak; later ones would include the
        // reader's list.
        if (round == 0) {
            peakBare = PeakWorkingSetMb();
        }
        // Each round starts from an empty list, as a caller's would.
        std::vector<RVCPoint3>().swap(points);
        // The list was emptied along with its capacity, outside the timing, so the reader pays for
        // growing it in every round.
        reader.push_back(Seconds([&] { readOk = ReadPointsFile(path, points) && readOk; }));
        capacity = points.capacity();
        if (round == 0) {
            peakReader = PeakWorkingSetMb();
        }
        // What filling a fresh list of that many points costs by itself.
        fill.push_back(Seconds([&] {
            std::vector<RVCPoint3> list;
            // Reserving up front leaves out the cost of regrowing, so this times plain filling,
            // plus allocating and freeing the list.
            list.reserve(points.size());
            for (size_t i = 0; i < points.size(); ++i) {
                list.push_back(RVCPoint3{1.0, 2.0, static_cast<double>(i), true});
            }
        }));
    }
    // Capacity against size shows how much memory the list holds beyond its points.
    const double listMb = static_cast<double>(capacity * sizeof(RVCPoint3)) / (1024.0 * 1024.0);
    const double neededMb = static_cast<double>(points.size() * sizeof(RVCPoint3)) / (1024.0 * 1024.0);
    DeleteFileW(path.c_str());

    const double bareMedian = Median(bare);
    const double readerMedian = Median(reader);
    // With 100 MB, a bare median of 0.5 s and a reader median of 0.8 s, the lines show 200.0 and
    // 125.0 MB/s, a difference of +300.0 ms and a ratio of 1.60x.
    std::printf("points file of %.1f MB, %zu points, median of %d alternating rounds\n", mb,
                points.size(), kRounds);
    std::printf("bare SAX parse   %8.1f MB/s %8.1f ms%s\n", mb / bareMedian, bareMedian * 1e3,
                bareOk ? "" : " (FAILED)");
    std::printf("ReadPointsFile   %8.1f MB/s %8.1f ms%s | handler and list %+.1f ms, of which "
                "filling a fresh list alone %.1f ms | time ratio %.2fx\n",
                mb / readerMedian, readerMedian * 1e3, readOk ? "" : " (FAILED)",
                (readerMedian - bareMedian) * 1e3, Median(fill) * 1e3, readerMedian / bareMedian);
    std::printf("peak working set %8.1f MB after the bare parse, %.1f MB after the reader "
                "(output list capacity %.1f MB for %.1f MB of points)\n",
                peakBare, peakReader, listMb, neededMb);
    // A failure in any round gives exit code 1, though the figures are still printed.
    return bareOk && readOk ? 0 : 1;
}
