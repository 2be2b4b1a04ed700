// Conversions between the C arguments of the exports and the command operations.
#pragma once

#include "RVCParam.h"

#include <cstddef>
#include <string>
#include <vector>

// Texts convert between UTF-8 and UTF-16 without loss; malformed input becomes
// U+FFFD. A NULL text is outside the interface and raises QvBadArgument.
std::wstring Utf8ToWide(const char* text);
std::string WideToUtf8(const std::wstring& text);
// UTF-8 to the thread's ANSI code page; no export uses it.
std::string Utf8ToAnsi(const char* text);

std::vector<std::wstring> MakeWideList(const char* const* texts, int count);
std::vector<int> MakeIntList(const int* values, int count);
std::vector<std::wstring> MakeEmptyTexts(int count);
std::vector<int> MakeColor(const int* color);
std::vector<std::vector<int>> MakeColorList(const int* const* colors, int count);
std::vector<RVCPoint3> MakePointList(const double* const* points, int count);
std::vector<std::vector<RVCPoint3>> MakePolylineList(const double* const* const* lines,
                                                     const int* pointCounts, int count);
std::vector<std::string> MakeUtf8List(const std::vector<std::wstring>& texts);

RVCPoint3 MakePoint(const double* xyz);
RVCMatrix4 MakeMatrix(const double* m16);

// Export result codes.
enum QvCode : int {
    QV_OK = 0,
    QV_NOT_CONNECTED = 1,
    QV_FAILED = 2,
    QV_TEXT_TOO_LONG = 3,
};

// Copies text as UTF-8 with its NUL; 3 (and an empty text) when it does not fit.
// A NULL buffer is not written and is not a failure.
int CopyOutText(const std::wstring& text, char* buffer, size_t size);

// Thrown by the list functions on input outside the interface (NULL array, negative count).
struct QvBadArgument {};
