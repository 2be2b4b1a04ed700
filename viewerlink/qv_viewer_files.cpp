// Point and polygon highlights whose geometry comes from JSON files.
#include "JsonFileReaders.h"
#include "qv_export.h"

#include <charconv>

namespace {

enum FileCode : int {
    kColorsFileFailed = 2,
    kGeometryFileFailed = 3,
    kNumbersFileFailed = 4,
    kCommandFailed = 5,
};

// "%f" of the "C" locale, whatever locale the host has set.
std::wstring FixedText(double number)
{
    char text[512];
    const auto written = std::to_chars(text, text + sizeof(text), number, std::chars_format::fixed, 6);
    return std::wstring(text, written.ptr);
}

// The texts: each number of the numbers file as "%f", or one empty text a point.
bool MakeTexts(const char* numbersFile, size_t points, std::vector<std::wstring>& texts)
{
    if (numbersFile == nullptr) {
        texts = MakeEmptyTexts(static_cast<int>(points));
        return true;
    }
    std::vector<double> numbers;
    if (!ReadNumbersFile(Utf8ToWide(numbersFile), numbers)) {
        return false;
    }
    texts.clear();
    texts.reserve(numbers.size());
    for (double number : numbers) {
        texts.push_back(FixedText(number));
    }
    return true;
}

template <typename ReadGeometry, typename Send>
int FromFiles(qv_state_* state, const char* colorsFile, const char* geometryFile,
              const char* numbersFile, ReadGeometry readGeometry, Send send)
{
    return QvCommand(state, QvTest::Connection, [&](qv_viewer_& viewer) -> int {
        std::vector<std::vector<int>> colors;
        if (colorsFile == nullptr || !ReadColorsFile(Utf8ToWide(colorsFile), colors)) {
            return kColorsFileFailed;
        }
        std::vector<RVCPoint3> points;
        if (geometryFile == nullptr || !readGeometry(Utf8ToWide(geometryFile), points)) {
            return kGeometryFileFailed;
        }
        std::vector<std::wstring> texts;
        if (!MakeTexts(numbersFile, points.size(), texts)) {
            return kNumbersFileFailed;
        }
        // Past the files, any failure is the command's own.
        try {
            return send(static_cast<RVCMoxViewerCommandInterface&>(viewer), colors, points, texts) != 0
                       ? kCommandFailed
                       : int{QV_OK};
        } catch (...) {
            return kCommandFailed;
        }
    });
}

} // namespace

extern "C" {

int qv_viewer_hlpoints_f(qv_state_* state, const char* colorsFile, const char* pointsFile,
                         const char* numbersFile, int zoomable)
{
    return FromFiles(
        state, colorsFile, pointsFile, numbersFile,
        [](const std::wstring& path, std::vector<RVCPoint3>& points) { return ReadPointsFile(path, points); },
        [&](RVCMoxViewerCommandInterface& v, const auto& colors, const auto& points, const auto& texts) {
            return v.AppendHighlightPoints(colors, points, texts, zoomable != 0);
        });
}

int qv_viewer_hlpolygon_f(qv_state_* state, const char* colorsFile, const char* polygonFile,
                          const char* numbersFile, int zoomable)
{
    std::vector<int> indices;
    return FromFiles(
        state, colorsFile, polygonFile, numbersFile,
        [&](const std::wstring& path, std::vector<RVCPoint3>& points) {
            return ReadPolygonFile(path, points, indices);
        },
        [&](RVCMoxViewerCommandInterface& v, const auto& colors, const auto& points, const auto& texts) {
            return v.AppendHighlightPolygon(colors, points, indices, texts, zoomable != 0);
        });
}

} // extern "C"
