#include "JsonFileHandlers.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

constexpr size_t kReserveAfter = 4096;
// Room beyond the guess, so that a file that gets a little denser does not regrow.
constexpr size_t kGuessMarginShift = 4;
// The least text of one item: "0," for a number, "[0,0,0]," for a point or colour.
constexpr size_t kNumberBytes = 2;
constexpr size_t kTripleBytes = 8;

// Truncates toward zero; values beyond int saturate instead of being undefined.
int TruncateToInt(double value) noexcept
{
    if (!(value > static_cast<double>(INT_MIN) - 1.0)) {
        return INT_MIN;
    }
    if (!(value < static_cast<double>(INT_MAX) + 1.0)) {
        return INT_MAX;
    }
    return static_cast<int>(value);
}

size_t ExtrapolatedCount(size_t count, const ParseProgress& progress, size_t minItemBytes)
{
    const size_t parsed = progress.bytesParsed ? progress.bytesParsed() : 0;
    if (parsed == 0 || progress.fileBytes <= parsed) {
        return 0;
    }
    const double guess = static_cast<double>(count) * static_cast<double>(progress.fileBytes) /
                         static_cast<double>(parsed);
    const size_t cap = progress.fileBytes / minItemBytes;
    if (!(guess < static_cast<double>(cap))) {
        return cap;
    }
    const auto wanted = static_cast<size_t>(guess);
    return std::min(cap, wanted + (wanted >> kGuessMarginShift));
}

// Appends; after the first few thousand items, reserves once for the count the
// file's size suggests, so a large file neither regrows nor copies its list.
// minItemBytes is the least text one item can take, which caps the guess.
template <typename T>
void AppendItem(std::vector<T>& items, T&& item, const ParseProgress& progress,
                size_t minItemBytes)
{
    items.push_back(std::move(item));
    if (items.size() == kReserveAfter) {
        items.reserve(ExtrapolatedCount(items.size(), progress, minItemBytes));
    }
}

// The coordinates stay collected until an array ends holding three or more.
void TakePoint(std::vector<double>& coordinates, std::vector<RVCPoint3>& points,
               const ParseProgress& progress)
{
    if (coordinates.size() < 3) {
        return;
    }
    AppendItem(points, RVCPoint3{coordinates[0], coordinates[1], coordinates[2], true}, progress,
               kTripleBytes);
    coordinates.clear();
}

} // namespace

void ColorsFileHandler::OnNumber(double value)
{
    if (depth == 2) {
        currentColor.push_back(TruncateToInt(value));
    }
}

void ColorsFileHandler::OnArrayEnd()
{
    if (depth == 2 && currentColor.size() >= 3) {
        AppendItem(colors, std::move(currentColor), progress, kTripleBytes);
        currentColor.clear();
    }
}

void PointsFileHandler::OnNumber(double value)
{
    if (depth == 2) {
        currentCoordinates.push_back(value);
    }
}

void PointsFileHandler::OnArrayEnd()
{
    if (depth == 2) {
        TakePoint(currentCoordinates, points, progress);
    }
}

void NumbersFileHandler::OnNumber(double value)
{
    if (depth == 1) {
        AppendItem(numbers, std::move(value), progress, kNumberBytes);
    }
}

void PolygonFileHandler::OnNumber(double value)
{
    if (depth == 2) {
        AppendItem(indices, TruncateToInt(value), progress, kNumberBytes);
    } else if (depth == 3) {
        currentCoordinates.push_back(value);
    }
}

void PolygonFileHandler::OnArrayEnd()
{
    if (depth == 3) {
        TakePoint(currentCoordinates, points, progress);
    }
}
