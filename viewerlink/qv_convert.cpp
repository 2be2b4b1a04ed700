#include "qv_convert.h"

#include <windows.h>

#include <cstring>

namespace {

std::wstring MultiToWide(UINT codePage, const char* text)
{
    if (text == nullptr) {
        throw QvBadArgument();
    }
    if (*text == '\0') {
        return std::wstring();
    }
    const int units = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (units <= 1) {
        return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, &wide[0], units);
    wide.resize(static_cast<size_t>(units - 1));
    return wide;
}

std::string WideToMulti(UINT codePage, const std::wstring& text)
{
    if (text.empty()) {
        return std::string();
    }
    const int bytes = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return std::string();
    }
    std::string multi(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, 0, text.c_str(), -1, &multi[0], bytes, nullptr, nullptr);
    multi.resize(static_cast<size_t>(bytes - 1));
    return multi;
}

void CheckList(const void* items, int count)
{
    if (count < 0 || (count > 0 && items == nullptr)) {
        throw QvBadArgument();
    }
}

} // namespace

std::string Utf8ToAnsi(const char* text)
{
    return WideToMulti(CP_THREAD_ACP, MultiToWide(CP_UTF8, text));
}

std::wstring Utf8ToWide(const char* text)
{
    return MultiToWide(CP_THREAD_ACP, Utf8ToAnsi(text).c_str());
}

std::string WideToUtf8(const std::wstring& text)
{
    return WideToMulti(CP_UTF8, MultiToWide(CP_THREAD_ACP, WideToMulti(CP_THREAD_ACP, text).c_str()));
}

std::wstring Utf8ToWidePath(const char* text)
{
    return MultiToWide(CP_UTF8, text);
}

std::vector<std::wstring> MakeWideList(const char* const* texts, int count)
{
    CheckList(texts, count);
    std::vector<std::wstring> list;
    list.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        list.push_back(Utf8ToWide(texts[i]));
    }
    return list;
}

std::vector<int> MakeIntList(const int* values, int count)
{
    CheckList(values, count);
    return count == 0 ? std::vector<int>() : std::vector<int>(values, values + count);
}

std::vector<std::wstring> MakeEmptyTexts(int count)
{
    if (count < 0) {
        throw QvBadArgument();
    }
    return std::vector<std::wstring>(static_cast<size_t>(count));
}

std::vector<int> MakeColor(const int* color)
{
    CheckList(color, 3);
    return {color[0], color[1], color[2]};
}

std::vector<std::vector<int>> MakeColorList(const int* const* colors, int count)
{
    CheckList(colors, count);
    std::vector<std::vector<int>> list;
    list.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        list.push_back(MakeColor(colors[i]));
    }
    return list;
}

RVCPoint3 MakePoint(const double* xyz)
{
    CheckList(xyz, 3);
    return RVCPoint3{xyz[0], xyz[1], xyz[2], true};
}

RVCMatrix4 MakeMatrix(const double* m16)
{
    CheckList(m16, 16);
    RVCMatrix4 matrix;
    std::memcpy(matrix.m, m16, sizeof(matrix.m));
    matrix.valid = true;
    return matrix;
}

std::vector<RVCPoint3> MakePointList(const double* const* points, int count)
{
    CheckList(points, count);
    std::vector<RVCPoint3> list;
    list.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        list.push_back(MakePoint(points[i]));
    }
    return list;
}

std::vector<std::vector<RVCPoint3>> MakePolylineList(const double* const* const* lines,
                                                     const int* pointCounts, int count)
{
    CheckList(lines, count);
    CheckList(pointCounts, count);
    std::vector<std::vector<RVCPoint3>> list;
    list.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        list.push_back(MakePointList(lines[i], pointCounts[i]));
    }
    return list;
}

std::vector<std::string> MakeUtf8List(const std::vector<std::wstring>& texts)
{
    std::vector<std::string> list;
    list.reserve(texts.size());
    for (const std::wstring& text : texts) {
        list.push_back(WideToUtf8(text));
    }
    return list;
}

int CopyOutText(const std::wstring& text, char* buffer, size_t size)
{
    if (buffer == nullptr) {
        return QV_OK;
    }
    const std::string utf8 = WideToUtf8(text);
    if (utf8.size() + 1 > size) {
        if (size >= 1) {
            buffer[0] = '\0';
        }
        return QV_TEXT_TOO_LONG;
    }
    std::memcpy(buffer, utf8.c_str(), utf8.size() + 1);
    return QV_OK;
}
