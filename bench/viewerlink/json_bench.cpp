// Reading a large points file, beside a bare SAX parse of the same file with a
// handler that does nothing, measured in the same run.
#include "JsonFileReaders.h"

#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kTargetBytes = 100u << 20;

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
    for (size_t i = 0; written < kTargetBytes; ++i) {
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
    const bool ok = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
    std::fclose(file);
    return ok;
}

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
    const double mb = static_cast<double>(info.nFileSizeLow) / (1024.0 * 1024.0) +
                      static_cast<double>(info.nFileSizeHigh) * 4096.0;

    bool bareOk = false;
    const double bare = Seconds([&] { bareOk = BareParse(path); });
    const double peakBare = PeakWorkingSetMb();

    std::vector<RVCPoint3> points;
    bool readOk = false;
    const double reader = Seconds([&] { readOk = ReadPointsFile(path, points); });
    const double peakReader = PeakWorkingSetMb();
    const double listMb = static_cast<double>(points.capacity() * sizeof(RVCPoint3)) / (1024.0 * 1024.0);
    DeleteFileW(path.c_str());

    std::printf("points file of %.1f MB, %zu points\n", mb, points.size());
    std::printf("bare SAX parse   %8.1f MB/s%s\n", mb / bare, bareOk ? "" : " (FAILED)");
    std::printf("ReadPointsFile   %8.1f MB/s%s | time ratio %.2fx\n", mb / reader, readOk ? "" : " (FAILED)",
                reader / bare);
    std::printf("peak working set %8.1f MB after the bare parse, %.1f MB after the reader "
                "(output list capacity %.1f MB)\n",
                peakBare, peakReader, listMb);
    return bareOk && readOk ? 0 : 1;
}
