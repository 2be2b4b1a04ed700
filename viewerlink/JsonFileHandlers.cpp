#include "JsonFileHandlers.h"

#include <climits>
#include <utility>

namespace {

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

// The coordinates stay collected until an array ends holding three or more.
void TakePoint(std::vector<double>& coordinates, std::vector<RVCPoint3>& points)
{
    if (coordinates.size() < 3) {
        return;
    }
    points.push_back(RVCPoint3{coordinates[0], coordinates[1], coordinates[2], true});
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
        colors.push_back(std::move(currentColor));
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
        TakePoint(currentCoordinates, points);
    }
}

void NumbersFileHandler::OnNumber(double value)
{
    if (depth == 1) {
        numbers.push_back(value);
    }
}

void PolygonFileHandler::OnNumber(double value)
{
    if (depth == 2) {
        indices.push_back(TruncateToInt(value));
    } else if (depth == 3) {
        currentCoordinates.push_back(value);
    }
}

void PolygonFileHandler::OnArrayEnd()
{
    if (depth == 3) {
        TakePoint(currentCoordinates, points);
    }
}
