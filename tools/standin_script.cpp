#include "standin_script.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace standin {

namespace {

const wchar_t* const kCommandKey = L"$Command";
const wchar_t* const kHandlerCodeKey = L"$HandlerReturnCode";

const char* const kKindNames[] = {"None",   "Bool",    "Int32",  "Int64", "Scalar32", "Double",
                                  "Point3", "Matrix4", "String", "Blob",  "Array"};

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what);
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Cuts the next blank-separated word off the front of rest.
std::string NextWord(std::string& rest)
{
    const size_t first = rest.find_first_not_of(" \t");
    if (first == std::string::npos) {
        rest.clear();
        return "";
    }
    const size_t end = rest.find_first_of(" \t", first);
    std::string word = rest.substr(first, end == std::string::npos ? std::string::npos : end - first);
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
    return word;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

long long ParseInteger(const std::string& text, long long low, long long high)
{
    const std::string word = Trim(text);
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || errno == ERANGE || value < low || value > high)
        Fail("bad integer '" + word + "'");
    return value;
}

double ParseDouble(const std::string& text)
{
    const std::string word = Trim(text);
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (word.empty() || *end != '\0')
        Fail("bad number '" + word + "'");
    return value;
}

std::vector<double> ParseDoubles(const std::string& text, size_t count)
{
    const std::vector<std::string> parts = Split(text, ',');
    if (parts.size() != count)
        Fail("expected " + std::to_string(count) + " comma-separated numbers");
    std::vector<double> values;
    for (const std::string& part : parts)
        values.push_back(ParseDouble(part));
    return values;
}

// Comma-separated hexadecimal UTF-16 code units, so that a script can hold a
// text that has no UTF-8 form (an unpaired surrogate).
std::wstring ParseUnits(const std::string& text)
{
    std::wstring units;
    if (Trim(text).empty())
        return units;
    for (const std::string& part : Split(text, ',')) {
        const std::string word = Trim(part);
        char* end = nullptr;
        const unsigned long unit = std::strtoul(word.c_str(), &end, 16);
        if (word.empty() || *end != '\0' || unit > 0xFFFF)
            Fail("bad code unit '" + word + "'");
        units.push_back(static_cast<wchar_t>(unit));
    }
    return units;
}

int32_t ParseCode(const std::string& text)
{
    return static_cast<int32_t>(ParseInteger(text, INT32_MIN, INT32_MAX));
}

// "<Key> <kind> <value>" triples, values without blanks.
RVCParamMap ParseParams(std::string rest)
{
    RVCParamMap params;
    for (std::string key = NextWord(rest); !key.empty(); key = NextWord(rest)) {
        const std::string kind = NextWord(rest);
        const std::string value = NextWord(rest);
        if (kind.empty())
            Fail("parameter '" + key + "' lacks its kind");
        params[FromUtf8(key)] = ParseValue(kind, value);
    }
    return params;
}

Send ParseSend(std::string& rest)
{
    Send send;
    send.command = FromUtf8(NextWord(rest));
    if (send.command.empty())
        Fail("missing command to send");
    send.params = ParseParams(rest);
    return send;
}

void ParseDirective(Script& script, const std::string& line)
{
    std::string rest = line;
    const std::string directive = NextWord(rest);
    if (directive == "send-on-connect") {
        script.sendOnConnect.push_back(ParseSend(rest));
        return;
    }
    const std::wstring command = FromUtf8(NextWord(rest));
    if (command.empty())
        Fail("missing command name");
    if (directive == "reply") {
        std::vector<int>& codes = script.replies[command];
        codes.clear();
        for (std::string word = NextWord(rest); !word.empty(); word = NextWord(rest))
            codes.push_back(ParseCode(word));
        if (codes.empty())
            Fail("reply needs at least one code");
    } else if (directive == "result") {
        const std::string key = NextWord(rest);
        const std::string kind = NextWord(rest);
        if (key.empty() || kind.empty())
            Fail("result needs a key, a kind and a value");
        // Texts keep their inner and trailing blanks; only the line end goes.
        const size_t first = rest.find_first_not_of(" \t");
        const std::string value = first == std::string::npos ? "" : rest.substr(first);
        script.results[command][FromUtf8(key)] = ParseValue(kind, value);
    } else if (directive == "send-on") {
        script.sendOn[command].push_back(ParseSend(rest));
    } else {
        Fail("unknown directive '" + directive + "'");
    }
}

std::string FormatNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The bytes of the value as they travel, for the kinds that have no getter.
std::vector<uint8_t> WireBytes(const RVCValue& value)
{
    std::vector<uint8_t> bytes(value.SerializedSize());
    uint8_t* cursor = bytes.data();
    value.Write(cursor);
    return bytes;
}

std::string Quote(const std::wstring& text)
{
    std::string quoted = "\"";
    for (const char c : ToUtf8(text)) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default: quoted += c;
        }
    }
    return quoted + "\"";
}

std::string FormatList(const double* values, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += (i ? ", " : "") + FormatNumber(values[i]);
    return text;
}

std::string FormatPayload(const RVCValue& value)
{
    switch (value.Kind()) {
    case RVCValueKind::Bool: return value.GetBool() ? "true" : "false";
    case RVCValueKind::Int32: return std::to_string(value.GetInt32());
    case RVCValueKind::Int64: return std::to_string(value.GetInt64());
    case RVCValueKind::Scalar32: {
        float scalar = 0;
        std::memcpy(&scalar, WireBytes(value).data() + 4, sizeof scalar);
        return FormatNumber(scalar);
    }
    case RVCValueKind::Double: {
        double number = 0;
        std::memcpy(&number, WireBytes(value).data() + 4, sizeof number);
        return FormatNumber(number);
    }
    case RVCValueKind::Point3: {
        const RVCPoint3 p = value.GetPoint();
        const double xyz[] = {p.x, p.y, p.z};
        return "(" + FormatList(xyz, 3) + ")";
    }
    case RVCValueKind::Matrix4: return "[" + FormatList(value.GetMatrix().m, 16) + "]";
    case RVCValueKind::String: return Quote(value.GetString());
    case RVCValueKind::Blob: return "<" + std::to_string(value.SerializedSize() - 8) + " bytes>";
    case RVCValueKind::Array: {
        std::string text = "[";
        for (int32_t i = 0; i < value.Count(); ++i)
            text += (i ? ", " : "") + FormatPayload(value.At(i));
        return text + "]";
    }
    default: return "";
    }
}

} // namespace

std::wstring FromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    return wide;
}

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

int Script::NextReply(const std::wstring& command)
{
    const auto scripted = replies.find(command);
    const size_t receipt = receipts_[command]++;
    if (scripted == replies.end())
        return 0;
    const std::vector<int>& codes = scripted->second;
    return codes[receipt < codes.size() ? receipt : codes.size() - 1];
}

Script ParseScript(const std::string& utf8Text)
{
    Script script;
    std::istringstream lines(utf8Text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        try {
            ParseDirective(script, line);
        } catch (const std::runtime_error& error) {
            Fail("line " + std::to_string(number) + ": " + error.what());
        }
    }
    return script;
}

RVCValue ParseValue(const std::string& kind, const std::string& text)
{
    if (kind == "bool") {
        const std::string word = Trim(text);
        if (word != "true" && word != "false")
            Fail("bad bool '" + word + "'");
        return RVCValue(word == "true");
    }
    if (kind == "int32")
        return RVCValue(ParseCode(text));
    if (kind == "int64")
        return RVCValue(static_cast<int64_t>(ParseInteger(text, INT64_MIN, INT64_MAX)));
    if (kind == "double")
        return RVCValue(ParseDouble(text));
    if (kind == "string")
        return RVCValue(FromUtf8(text));
    if (kind == "point") {
        const std::vector<double> xyz = ParseDoubles(text, 3);
        return RVCValue(RVCPoint3{xyz[0], xyz[1], xyz[2], true});
    }
    if (kind == "matrix") {
        const std::vector<double> values = ParseDoubles(text, 16);
        RVCMatrix4 matrix;
        std::copy(values.begin(), values.end(), matrix.m);
        return RVCValue(matrix);
    }
    if (kind == "utf16")
        return RVCValue(ParseUnits(text));
    if (kind == "strings" || kind == "utf16s") {
        std::vector<std::wstring> texts;
        if (!text.empty())
            for (const std::string& part : Split(text, '|'))
                texts.push_back(kind == "strings" ? FromUtf8(part) : ParseUnits(part));
        return RVCValue(texts);
    }
    if (kind == "blob")
        return RVCValue(text.data(), static_cast<int32_t>(text.size()));
    Fail("unknown kind '" + kind + "'");
}

std::string FormatValue(const RVCValue& value)
{
    const int kind = static_cast<int>(value.Kind());
    const bool known = kind >= 0 && kind < static_cast<int>(sizeof kKindNames / sizeof *kKindNames);
    const std::string name = known ? kKindNames[kind] : "Kind" + std::to_string(kind);
    const std::string payload = FormatPayload(value);
    return payload.empty() ? name : name + " " + payload;
}

std::string FormatMap(const RVCParamMap& map)
{
    std::string text = "{";
    bool first = true;
    for (const auto& entry : map) {
        if (entry.first == kCommandKey || entry.first == kHandlerCodeKey)
            continue;
        text += (first ? "" : ", ") + ToUtf8(entry.first) + ": " + FormatValue(entry.second);
        first = false;
    }
    return text + "}";
}

std::string FormatRecv(const std::wstring& command, const RVCParamMap& params, int code)
{
    return "recv " + ToUtf8(command) + " " + FormatMap(params) + " -> " + std::to_string(code);
}

std::string FormatSent(const std::wstring& command, const RVCParamMap& params, int processorCode,
                       int handlerCode, const RVCParamMap& results)
{
    return "sent " + ToUtf8(command) + " " + FormatMap(params) + " -> rc " +
           std::to_string(processorCode) + " handler " + std::to_string(handlerCode) + " " +
           FormatMap(results);
}

} // namespace standin
