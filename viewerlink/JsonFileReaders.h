// Readers of the JSON highlight input files: colours, points, numbers and polygon.
#pragma once

#include <string>
#include <vector>

#include "RVCParam.h"

// Each opens its UTF-16 path, so names outside the ANSI code page open too. On
// success the outputs take what the file held; on failure they are left as they were.
bool ReadColorsFile(const std::wstring& path, std::vector<std::vector<int>>& colors);
bool ReadPointsFile(const std::wstring& path, std::vector<RVCPoint3>& points);
bool ReadNumbersFile(const std::wstring& path, std::vector<double>& numbers);
bool ReadPolygonFile(const std::wstring& path, std::vector<RVCPoint3>& points,
                     std::vector<int>& indices);
