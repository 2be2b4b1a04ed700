#include "qv_convert.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

bool InRange(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

// The bytes that follow a lead byte, and the range its first follower must be
// in (narrower than 80..BF where that excludes overlong forms, surrogates and
// values above U+10FFFF); 0 followers for a byte that cannot start a character.
struct Lead {
    int followers;
    unsigned char low;
    unsigned char high;
    char32_t bits;
};

Lead ReadLead(unsigned char byte)
{
    if (InRange(byte, 0xC2, 0xDF)) return {1, 0x80, 0xBF, char32_t(byte & 0x1F)};
    if (byte == 0xE0) return {2, 0xA0, 0xBF, 0};
    if (byte == 0xED) return {2, 0x80, 0x9F, 0xD};
    if (InRange(byte, 0xE1, 0xEF)) return {2, 0x80, 0xBF, char32_t(byte & 0x0F)};
    if (byte == 0xF0) return {3, 0x90, 0xBF, 0};
    if (InRange(byte, 0xF1, 0xF3)) return {3, 0x80, 0xBF, char32_t(byte & 0x07)};
    if (byte == 0xF4) return {3, 0x80, 0x8F, 4};
    return {0, 0, 0, 0};
}

void AppendUtf16(std::wstring& wide, char32_t code)
{
    if (code < 0x10000) {
        wide.push_back(static_cast<wchar_t>(code));
        return;
    }
    code -= 0x10000;
    wide.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
    wide.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
}

// Each maximal ill-formed part of the input becomes one U+FFFD, as the
// platform does on Windows, so the result does not depend on the host's system.
std::wstring DecodeUtf8(const char* text)
{
    if (text == nullptr) {
        throw QvBadArgument();
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::wstring wide;
    while (*bytes != 0) {
        const unsigned char first = *bytes++;
        if (first < 0x80) {
            wide.push_back(first);
            continue;
        }
        const Lead lead = ReadLead(first);
        char32_t code = lead.bits;
        int taken = 0;
        for (unsigned char low = lead.low, high = lead.high;
             taken < lead.followers && InRange(*bytes, low, high); low = 0x80, high = 0xBF) {
            code = (code << 6) | (*bytes++ & 0x3F);
            ++taken;
        }
        if (lead.followers == 0 || taken < lead.followers) {
            wide.push_back(kReplacement);
        } else {
            AppendUtf16(wide, code);
        }
    }
    return wide;
}

void AppendUtf8(std::string& utf8, char32_t code)
{
    if (code < 0x80) {
        utf8.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        utf8.push_back(static_cast<char>(0xC0 | (code >> 6)));
        utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        utf8.push_back(static_cast<char>(0xE0 | (code >> 12)));
        utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        utf8.push_back(static_cast<char>(0xF0 | (code >> 18)));
        utf8.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string WideToAnsi(const std::wstring& text)
{
    if (text.empty()) {
        return std::string();
    }
    const int bytes =
        WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return std::string();
    }
    std::string ansi(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, &ansi[0], bytes, nullptr, nullptr);
    ansi.resize(static_cast<size_t>(bytes - 1));
    return ansi;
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
    return WideToAnsi(DecodeUtf8(text));
}

std::wstring Utf8ToWide(const char* text)
{
    return DecodeUtf8(text);
}

// A surrogate without its partner has no UTF-8 form and becomes U+FFFD.
std::string WideToUtf8(const std::wstring& text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = static_cast<char16_t>(text[i]);
        const char32_t next = i + 1 < text.size() ? static_cast<char16_t>(text[i + 1]) : 0;
        if (IsHighSurrogate(unit) && IsLowSurrogate(next)) {
            AppendUtf8(utf8, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(utf8, kReplacement);
        } else {
            AppendUtf8(utf8, unit);
        }
    }
    return utf8;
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
