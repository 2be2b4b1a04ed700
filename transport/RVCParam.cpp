#include "RVCParam.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace {

template <typename T>
void WriteRaw(uint8_t*& cursor, const T& value) noexcept
{
    std::memcpy(cursor, &value, sizeof(T));
    cursor += sizeof(T);
}

void WriteBytes(uint8_t*& cursor, const void* bytes, size_t length) noexcept
{
    if (length != 0) {
        std::memcpy(cursor, bytes, length);
        cursor += length;
    }
}

size_t BytesLeft(const uint8_t* cursor, const uint8_t* end) noexcept
{
    return cursor < end ? static_cast<size_t>(end - cursor) : 0;
}

template <typename T>
bool ReadRaw(const uint8_t*& cursor, const uint8_t* end, T& value) noexcept
{
    if (BytesLeft(cursor, end) < sizeof(T)) {
        return false;
    }
    std::memcpy(&value, cursor, sizeof(T));
    cursor += sizeof(T);
    return true;
}

std::wstring UpToNul(const wchar_t* text, size_t length)
{
    size_t n = 0;
    while (n < length && text[n] != L'\0') {
        ++n;
    }
    return std::wstring(text, n);
}

// The smallest serialised value is a bare kind.
constexpr size_t kMinValueSize = sizeof(int32_t);
// Elements reserved before they are seen: beyond this an Array grows as its
// elements arrive, so a count that claims more than follows costs nothing.
constexpr size_t kEagerElements = 16;

} // namespace

RVCMatrix4::RVCMatrix4() : m{}, valid(true)
{
    m[0] = m[5] = m[10] = m[15] = 1.0;
}

RVCValue::RVCValue(bool value) : kind_(RVCValueKind::Bool), payload_(value) {}
RVCValue::RVCValue(int32_t value) : kind_(RVCValueKind::Int32), payload_(value) {}
RVCValue::RVCValue(int64_t value) : kind_(RVCValueKind::Int64), payload_(value) {}
RVCValue::RVCValue(double value) : kind_(RVCValueKind::Double), payload_(value) {}

RVCValue::RVCValue(const RVCPoint3& point)
    : kind_(RVCValueKind::Point3), payload_(XYZ{point.x, point.y, point.z})
{
}

RVCValue::RVCValue(const RVCMatrix4& matrix)
    : kind_(RVCValueKind::Matrix4), payload_(std::vector<double>(matrix.m, matrix.m + 16))
{
}

RVCValue::RVCValue(const std::wstring& text)
    : kind_(RVCValueKind::String), payload_(UpToNul(text.data(), text.size()))
{
}

RVCValue::RVCValue(const wchar_t* text)
    : kind_(RVCValueKind::String), payload_(std::wstring(text ? text : L""))
{
}

RVCValue::RVCValue(const void* bytes, int32_t length) : kind_(RVCValueKind::Blob)
{
    const auto* first = static_cast<const uint8_t*>(bytes);
    if (first == nullptr || length <= 0) {
        payload_ = rvc::BlobBytes();
    } else {
        payload_ = rvc::BlobBytes(first, first + length);
    }
}

namespace {

template <typename Container>
std::vector<RVCValue> ElementsOf(const Container& items)
{
    std::vector<RVCValue> elements;
    elements.reserve(items.size());
    for (const auto& item : items) {
        elements.emplace_back(item);
    }
    return elements;
}

} // namespace

RVCValue::RVCValue(const std::vector<int>& values)
    : kind_(RVCValueKind::Array),
      payload_(Packed<int32_t>{std::vector<int32_t>(values.begin(), values.end())})
{
}

RVCValue::RVCValue(const std::vector<RVCPoint3>& points) : kind_(RVCValueKind::Array)
{
    std::vector<XYZ> items;
    items.reserve(points.size());
    for (const RVCPoint3& point : points) {
        items.push_back(XYZ{point.x, point.y, point.z});
    }
    payload_ = Packed<XYZ>{std::move(items)};
}
RVCValue::RVCValue(const std::vector<std::wstring>& texts) : RVCValue(ElementsOf(texts)) {}
RVCValue::RVCValue(const std::list<std::wstring>& texts) : RVCValue(ElementsOf(texts)) {}
RVCValue::RVCValue(const std::vector<std::vector<int>>& lists) : RVCValue(ElementsOf(lists)) {}
RVCValue::RVCValue(const std::vector<std::vector<RVCPoint3>>& lists)
    : RVCValue(ElementsOf(lists))
{
}

RVCValue::RVCValue(std::vector<RVCValue> elements)
    : kind_(RVCValueKind::Array), payload_(std::move(elements))
{
}

RVCValue::RVCValue(RVCValue&& other) noexcept
    : kind_(other.kind_), payload_(std::move(other.payload_))
{
    other.Clear();
}

RVCValue& RVCValue::operator=(const RVCValue& other)
{
    if (this != &other) {
        RVCValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RVCValue& RVCValue::operator=(RVCValue&& other) noexcept
{
    if (this != &other) {
        kind_ = other.kind_;
        payload_ = std::move(other.payload_);
        other.Clear();
    }
    return *this;
}

void RVCValue::Clear() noexcept
{
    kind_ = RVCValueKind::None;
    payload_ = std::monostate{};
}

void RVCValue::ExpectKind(RVCValueKind kind) const
{
    if (kind_ != kind) {
        throw rvc::RVCException(rvc::RVCException::KindMismatch);
    }
}

void RVCValue::ExpectCount(int32_t count) const
{
    if (Count() != count) {
        throw rvc::RVCException(rvc::RVCException::CountMismatch);
    }
}

bool RVCValue::GetBool() const
{
    ExpectKind(RVCValueKind::Bool);
    return std::get<bool>(payload_);
}

int32_t RVCValue::GetInt32() const
{
    ExpectKind(RVCValueKind::Int32);
    return std::get<int32_t>(payload_);
}

int64_t RVCValue::GetInt64() const
{
    ExpectKind(RVCValueKind::Int64);
    return std::get<int64_t>(payload_);
}

RVCPoint3 RVCValue::GetPoint() const
{
    ExpectKind(RVCValueKind::Point3);
    const XYZ& p = std::get<XYZ>(payload_);
    return RVCPoint3{p.x, p.y, p.z, true};
}

RVCMatrix4 RVCValue::GetMatrix() const
{
    ExpectKind(RVCValueKind::Matrix4);
    const auto& doubles = std::get<std::vector<double>>(payload_);
    RVCMatrix4 matrix;
    std::memcpy(matrix.m, doubles.data(), sizeof(matrix.m));
    matrix.valid = true;
    return matrix;
}

std::wstring RVCValue::GetString() const
{
    ExpectKind(RVCValueKind::String);
    return std::get<std::wstring>(payload_);
}

std::vector<std::wstring> RVCValue::GetStringArray() const
{
    ExpectKind(RVCValueKind::Array);
    Expand();
    std::vector<std::wstring> texts;
    for (const RVCValue& element : std::get<std::vector<RVCValue>>(payload_)) {
        texts.push_back(element.GetString());
    }
    return texts;
}

int32_t RVCValue::Count() const
{
    ExpectKind(RVCValueKind::Array);
    return static_cast<int32_t>(ElementCount());
}

const RVCValue& RVCValue::At(int32_t index) const
{
    ExpectKind(RVCValueKind::Array);
    Expand();
    return std::get<std::vector<RVCValue>>(payload_).at(static_cast<size_t>(index));
}

RVCValue& RVCValue::At(int32_t index)
{
    ExpectKind(RVCValueKind::Array);
    Expand();
    return std::get<std::vector<RVCValue>>(payload_).at(static_cast<size_t>(index));
}

namespace {

// Packed arrays hold int32, double or the three doubles of a point.
template <typename T>
constexpr RVCValueKind PackedKind()
{
    if constexpr (std::is_same_v<T, int32_t>) {
        return RVCValueKind::Int32;
    } else if constexpr (std::is_same_v<T, double>) {
        return RVCValueKind::Double;
    } else {
        return RVCValueKind::Point3;
    }
}

// Each packed element on the wire: its kind, then its bytes.
template <typename T>
constexpr size_t PackedStride()
{
    return sizeof(int32_t) + sizeof(T);
}

template <typename T>
void WritePacked(uint8_t*& cursor, const std::vector<T>& items) noexcept
{
    WriteRaw(cursor, static_cast<int32_t>(items.size()));
    const auto kind = static_cast<int32_t>(PackedKind<T>());
    for (const T& item : items) {
        WriteRaw(cursor, kind);
        WriteRaw(cursor, item);
    }
}

} // namespace

size_t RVCValue::ElementCount() const noexcept
{
    if (const auto* ints = std::get_if<Packed<int32_t>>(&payload_)) {
        return ints->items.size();
    }
    if (const auto* doubles = std::get_if<Packed<double>>(&payload_)) {
        return doubles->items.size();
    }
    if (const auto* points = std::get_if<Packed<XYZ>>(&payload_)) {
        return points->items.size();
    }
    return std::get<std::vector<RVCValue>>(payload_).size();
}

void RVCValue::Expand() const
{
    std::vector<RVCValue> elements;
    if (const auto* ints = std::get_if<Packed<int32_t>>(&payload_)) {
        elements.assign(ints->items.begin(), ints->items.end());
    } else if (const auto* doubles = std::get_if<Packed<double>>(&payload_)) {
        elements.assign(doubles->items.begin(), doubles->items.end());
    } else if (const auto* points = std::get_if<Packed<XYZ>>(&payload_)) {
        elements.reserve(points->items.size());
        for (const XYZ& p : points->items) {
            elements.emplace_back(RVCPoint3{p.x, p.y, p.z, true});
        }
    } else {
        return;
    }
    payload_ = std::move(elements);
}

size_t RVCValue::SerializedSize() const noexcept
{
    const size_t head = sizeof(int32_t);
    switch (kind_) {
    case RVCValueKind::Bool: return head + 1;
    case RVCValueKind::Int32:
    case RVCValueKind::Scalar32: return head + 4;
    case RVCValueKind::Int64:
    case RVCValueKind::Double: return head + 8;
    case RVCValueKind::Point3: return head + 24;
    case RVCValueKind::Matrix4: return head + 128;
    case RVCValueKind::String:
        return head + 2 * (std::get<std::wstring>(payload_).size() + 1);
    case RVCValueKind::Blob: return head + 4 + std::get<rvc::BlobBytes>(payload_).size();
    case RVCValueKind::Array: {
        if (const auto* ints = std::get_if<Packed<int32_t>>(&payload_)) {
            return head + 4 + ints->items.size() * PackedStride<int32_t>();
        }
        if (const auto* doubles = std::get_if<Packed<double>>(&payload_)) {
            return head + 4 + doubles->items.size() * PackedStride<double>();
        }
        if (const auto* points = std::get_if<Packed<XYZ>>(&payload_)) {
            return head + 4 + points->items.size() * PackedStride<XYZ>();
        }
        size_t size = head + 4;
        for (const RVCValue& element : std::get<std::vector<RVCValue>>(payload_)) {
            size += element.SerializedSize();
        }
        return size;
    }
    default: return head;
    }
}

void RVCValue::Write(uint8_t*& cursor) const noexcept
{
    WriteRaw(cursor, static_cast<int32_t>(kind_));
    switch (kind_) {
    case RVCValueKind::Bool: WriteRaw<uint8_t>(cursor, std::get<bool>(payload_) ? 1 : 0); break;
    case RVCValueKind::Int32:
    case RVCValueKind::Scalar32: WriteRaw(cursor, std::get<int32_t>(payload_)); break;
    case RVCValueKind::Int64: WriteRaw(cursor, std::get<int64_t>(payload_)); break;
    case RVCValueKind::Double: WriteRaw(cursor, std::get<double>(payload_)); break;
    case RVCValueKind::Point3: WriteRaw(cursor, std::get<XYZ>(payload_)); break;
    case RVCValueKind::Matrix4: {
        const auto& doubles = std::get<std::vector<double>>(payload_);
        WriteBytes(cursor, doubles.data(), 128);
        break;
    }
    case RVCValueKind::String: {
        const auto& text = std::get<std::wstring>(payload_);
        WriteBytes(cursor, text.c_str(), 2 * (text.size() + 1));
        break;
    }
    case RVCValueKind::Blob: {
        const auto& bytes = std::get<rvc::BlobBytes>(payload_);
        WriteRaw(cursor, static_cast<int32_t>(bytes.size()));
        WriteBytes(cursor, bytes.data(), bytes.size());
        break;
    }
    case RVCValueKind::Array: {
        if (const auto* ints = std::get_if<Packed<int32_t>>(&payload_)) {
            WritePacked(cursor, ints->items);
            break;
        }
        if (const auto* doubles = std::get_if<Packed<double>>(&payload_)) {
            WritePacked(cursor, doubles->items);
            break;
        }
        if (const auto* points = std::get_if<Packed<XYZ>>(&payload_)) {
            WritePacked(cursor, points->items);
            break;
        }
        const auto& elements = std::get<std::vector<RVCValue>>(payload_);
        WriteRaw(cursor, static_cast<int32_t>(elements.size()));
        for (const RVCValue& element : elements) {
            element.Write(cursor);
        }
        break;
    }
    default: break;
    }
}

bool RVCValue::Read(const uint8_t*& cursor, const uint8_t* end, int depth)
{
    const uint8_t* at = cursor;
    RVCValue value;
    if (!value.ReadInPlace(at, end, depth)) {
        return false;
    }
    *this = std::move(value);
    cursor = at;
    return true;
}

// Into a value that nobody else sees yet: a failure leaves it half read.
bool RVCValue::ReadInPlace(const uint8_t*& cursor, const uint8_t* end, int depth)
{
    int32_t kind = 0;
    if (!ReadRaw(cursor, end, kind)) {
        return false;
    }
    kind_ = static_cast<RVCValueKind>(kind);
    return ReadPayload(cursor, end, depth);
}

bool RVCValue::ReadAfterKind(int32_t kind, const uint8_t*& cursor, const uint8_t* end, int depth)
{
    const uint8_t* at = cursor;
    RVCValue value;
    value.kind_ = static_cast<RVCValueKind>(kind);
    if (!value.ReadPayload(at, end, depth)) {
        return false;
    }
    *this = std::move(value);
    cursor = at;
    return true;
}

namespace {

// A count or length is trusted only after the bytes that must follow it are there.
bool ReadLength(const uint8_t*& cursor, const uint8_t* end, size_t unit, size_t& length)
{
    int32_t n = 0;
    if (!ReadRaw(cursor, end, n) || n < 0) {
        return false;
    }
    length = static_cast<size_t>(n);
    return length <= BytesLeft(cursor, end) / unit;
}

// Copies as it scans: the unit that ends the text is the one that was seen.
bool ReadString(const uint8_t*& cursor, const uint8_t* end, std::wstring& text)
{
    constexpr size_t kChunk = 64;
    wchar_t chunk[kChunk];
    size_t filled = 0;
    const size_t units = BytesLeft(cursor, end) / 2;
    text.clear();
    for (size_t i = 0; i < units; ++i) {
        uint16_t unit = 0;
        std::memcpy(&unit, cursor + 2 * i, 2);
        if (unit == 0) {
            text.append(chunk, filled);
            cursor += 2 * (i + 1);
            return true;
        }
        chunk[filled++] = static_cast<wchar_t>(unit);
        if (filled == kChunk) {
            text.append(chunk, kChunk);
            filled = 0;
        }
    }
    return false;
}

} // namespace

bool RVCValue::ReadPayload(const uint8_t*& cursor, const uint8_t* end, int depth)
{
    switch (kind_) {
    case RVCValueKind::None: payload_ = std::monostate{}; return true;
    case RVCValueKind::Bool: {
        uint8_t byte = 0;
        if (!ReadRaw(cursor, end, byte)) {
            return false;
        }
        payload_ = byte != 0;
        return true;
    }
    case RVCValueKind::Int32:
    case RVCValueKind::Scalar32: {
        int32_t n = 0;
        payload_ = n;
        return ReadRaw(cursor, end, std::get<int32_t>(payload_));
    }
    case RVCValueKind::Int64: {
        payload_ = int64_t{0};
        return ReadRaw(cursor, end, std::get<int64_t>(payload_));
    }
    case RVCValueKind::Double: {
        payload_ = 0.0;
        return ReadRaw(cursor, end, std::get<double>(payload_));
    }
    case RVCValueKind::Point3: {
        payload_ = XYZ{0, 0, 0};
        return ReadRaw(cursor, end, std::get<XYZ>(payload_));
    }
    case RVCValueKind::Matrix4: {
        if (BytesLeft(cursor, end) < 128) {
            return false;
        }
        std::vector<double> doubles(16);
        std::memcpy(doubles.data(), cursor, 128);
        cursor += 128;
        payload_ = std::move(doubles);
        return true;
    }
    case RVCValueKind::String: {
        std::wstring text;
        if (!ReadString(cursor, end, text)) {
            return false;
        }
        payload_ = std::move(text);
        return true;
    }
    case RVCValueKind::Blob: {
        size_t length = 0;
        if (!ReadLength(cursor, end, 1, length)) {
            return false;
        }
        payload_ = rvc::BlobBytes(cursor, cursor + length);
        cursor += length;
        return true;
    }
    case RVCValueKind::Array: return ReadArray(cursor, end, depth);
    default: payload_ = std::monostate{}; return true;
    }
}

bool RVCValue::ReadArray(const uint8_t*& cursor, const uint8_t* end, int depth)
{
    size_t count = 0;
    if (depth >= kMaxReadDepth || !ReadLength(cursor, end, kMinValueSize, count)) {
        return false;
    }
    if (count == 0) {
        payload_ = std::vector<RVCValue>();
        return true;
    }
    int32_t first = 0;
    if (!ReadRaw(cursor, end, first)) {
        return false;
    }
    switch (static_cast<RVCValueKind>(first)) {
    case RVCValueKind::Int32: return ReadPacked<int32_t>(cursor, end, depth, count);
    case RVCValueKind::Double: return ReadPacked<double>(cursor, end, depth, count);
    case RVCValueKind::Point3: return ReadPacked<XYZ>(cursor, end, depth, count);
    default: return ReadElements(cursor, end, depth, count, {}, first);
    }
}

bool RVCValue::ReadElements(const uint8_t*& cursor, const uint8_t* end, int depth, size_t count,
                            std::vector<RVCValue> elements, int32_t nextKind)
{
    elements.reserve(std::min(count, elements.size() + kEagerElements));
    for (;;) {
        // Read in place: nobody sees the elements before the whole Array is read.
        RVCValue& element = elements.emplace_back();
        element.kind_ = static_cast<RVCValueKind>(nextKind);
        if (!element.ReadPayload(cursor, end, depth + 1)) {
            return false;
        }
        if (elements.size() == count) {
            break;
        }
        if (!ReadRaw(cursor, end, nextKind)) {
            return false;
        }
    }
    payload_ = std::move(elements);
    return true;
}

// Packed while every element has the first one's kind; at the first that does
// not, the elements so far become values and the rest are read one by one.
template <typename T>
bool RVCValue::ReadPacked(const uint8_t*& cursor, const uint8_t* end, int depth, size_t count)
{
    constexpr size_t stride = PackedStride<T>();
    const auto kind = static_cast<int32_t>(PackedKind<T>());
    // As many elements as the bytes can hold are read without a bound check
    // each; element 0's kind is behind the cursor already.
    const size_t fit = std::min(count, (BytesLeft(cursor, end) + sizeof(int32_t)) / stride);
    if (fit == 0) {
        return false;
    }
    std::vector<T> items;
    items.reserve(fit);
    T item;
    const uint8_t* at = cursor;
    std::memcpy(&item, at, sizeof(T));
    at += sizeof(T);
    items.push_back(item);
    int32_t next = kind;
    for (size_t i = 1; i < fit; ++i) {
        std::memcpy(&next, at, sizeof(int32_t));
        at += sizeof(int32_t);
        if (next != kind) {
            break;
        }
        std::memcpy(&item, at, sizeof(T));
        at += sizeof(T);
        items.push_back(item);
    }
    cursor = at;
    // Past what the bytes could hold, every field is bound-checked.
    while (next == kind && items.size() < count) {
        if (!ReadRaw(cursor, end, next)) {
            return false;
        }
        if (next == kind) {
            if (!ReadRaw(cursor, end, item)) {
                return false;
            }
            items.push_back(item);
        }
    }
    payload_ = Packed<T>{std::move(items)};
    if (next == kind) {
        return true;
    }
    Expand();
    return ReadElements(cursor, end, depth, count,
                        std::move(std::get<std::vector<RVCValue>>(payload_)), next);
}

bool RVCKeyLess::operator()(const std::wstring& a, const std::wstring& b) const noexcept
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto ua = static_cast<uint16_t>(a[i]);
        const auto ub = static_cast<uint16_t>(b[i]);
        if (ua != ub) {
            return ua < ub;
        }
    }
    return a.size() < b.size();
}

const RVCValue& GetParam(const RVCParamMap& map, const std::wstring& key,
                         const RVCValue& defaultValue)
{
    const auto found = map.find(key);
    if (found != map.end()) {
        return found->second;
    }
    if (defaultValue.Kind() == RVCValueKind::None) {
        throw rvc::RVCException(rvc::RVCException::ParamMissing);
    }
    return defaultValue;
}

RVCValue MakeKeyValuePair(const std::wstring& key, const RVCValue& value)
{
    std::vector<RVCValue> pair;
    pair.reserve(2);
    pair.emplace_back(key);
    pair.push_back(value);
    return RVCValue(std::move(pair));
}

std::pair<std::wstring, RVCValue> ReadKeyValuePair(const RVCValue& value)
{
    value.ExpectKind(RVCValueKind::Array);
    value.ExpectCount(2);
    return {value.At(0).GetString(), value.At(1)};
}

RVCValue ParamMapToValue(const RVCParamMap& map)
{
    std::vector<RVCValue> pairs;
    pairs.reserve(map.size());
    for (const auto& entry : map) {
        pairs.push_back(MakeKeyValuePair(entry.first, entry.second));
    }
    return RVCValue(std::move(pairs));
}

namespace {

// Shared by the copying and the moving reader: the first occurrence of a key wins.
template <typename Value>
RVCParamMap PairsToMap(Value& value)
{
    value.ExpectKind(RVCValueKind::Array);
    RVCParamMap map;
    const int32_t count = value.Count();
    for (int32_t i = 0; i < count; ++i) {
        Value& pair = value.At(i);
        pair.ExpectKind(RVCValueKind::Array);
        pair.ExpectCount(2);
        std::wstring key = pair.At(0).GetString();
        if (map.find(key) == map.end()) {
            map.emplace(std::move(key), std::move(pair.At(1)));
        }
    }
    return map;
}

size_t KeyUnits(const std::wstring& key)
{
    return std::min(key.find(L'\0'), key.size());
}

} // namespace

RVCParamMap ValueToParamMap(const RVCValue& value)
{
    return PairsToMap(value);
}

size_t ParamMapSize(const RVCParamMap& map)
{
    // Same sum as the pair array would give, without building it.
    size_t size = 8;
    for (const auto& entry : map) {
        size += 8 + 6 + 2 * KeyUnits(entry.first) + entry.second.SerializedSize();
    }
    return size;
}

void WriteParamMap(const RVCParamMap& map, uint8_t*& cursor)
{
    // The bytes of the pair array, written straight from the map.
    WriteRaw(cursor, static_cast<int32_t>(RVCValueKind::Array));
    WriteRaw(cursor, static_cast<int32_t>(map.size()));
    for (const auto& entry : map) {
        WriteRaw(cursor, static_cast<int32_t>(RVCValueKind::Array));
        WriteRaw(cursor, int32_t{2});
        WriteRaw(cursor, static_cast<int32_t>(RVCValueKind::String));
        WriteBytes(cursor, entry.first.c_str(), 2 * KeyUnits(entry.first));
        WriteRaw(cursor, uint16_t{0});
        entry.second.Write(cursor);
    }
}

namespace {

// Where the pair array puts a map entry's value.
constexpr int kPairValueDepth = 2;
constexpr int kNoStructureError = -1;

// The value of a new key; a later copy of a key is read and dropped.
RVCValue* SlotFor(RVCParamMap& map, std::wstring&& key, RVCValue& dropped)
{
    if (map.empty() || RVCKeyLess()(std::prev(map.end())->first, key)) {
        return &map.emplace_hint(map.end(), std::move(key), RVCValue())->second;
    }
    const auto placed = map.try_emplace(std::move(key));
    return placed.second ? &placed.first->second : &dropped;
}

// The rest of a value whose kind has been read, kept nowhere.
bool SkipAfterKind(int32_t kind, const uint8_t*& cursor, const uint8_t* end, int depth)
{
    RVCValue skipped;
    return skipped.ReadAfterKind(kind, cursor, end, depth);
}

bool Skip(const uint8_t*& cursor, const uint8_t* end, int depth)
{
    RVCValue skipped;
    return skipped.Read(cursor, end, depth);
}

// The first structure error in element order is the one raised.
bool Note(int& error, int code)
{
    if (error == kNoStructureError) {
        error = code;
    }
    return true;
}

// One element of the pair array. A pair of a String key and a value goes
// straight into the map; anything else is read through like any value, so
// that a truncated payload still fails rather than raising, and its structure
// error is noted.
bool ReadEntry(const uint8_t*& cursor, const uint8_t* end, RVCParamMap& map, int& error)
{
    int32_t kind = 0;
    if (!ReadRaw(cursor, end, kind)) {
        return false;
    }
    if (kind != static_cast<int32_t>(RVCValueKind::Array)) {
        return SkipAfterKind(kind, cursor, end, 1) && Note(error, rvc::RVCException::KindMismatch);
    }
    size_t count = 0;
    if (!ReadLength(cursor, end, kMinValueSize, count)) {
        return false;
    }
    if (count != 2) {
        for (size_t i = 0; i < count; ++i) {
            if (!Skip(cursor, end, kPairValueDepth)) {
                return false;
            }
        }
        return Note(error, rvc::RVCException::CountMismatch);
    }
    int32_t keyKind = 0;
    if (!ReadRaw(cursor, end, keyKind)) {
        return false;
    }
    if (keyKind != static_cast<int32_t>(RVCValueKind::String)) {
        return SkipAfterKind(keyKind, cursor, end, kPairValueDepth) &&
               Skip(cursor, end, kPairValueDepth) && Note(error, rvc::RVCException::KindMismatch);
    }
    std::wstring key;
    if (!ReadString(cursor, end, key)) {
        return false;
    }
    RVCValue dropped;
    return SlotFor(map, std::move(key), dropped)->Read(cursor, end, kPairValueDepth);
}

} // namespace

// One pass over the bytes, with the outcome of reading the whole value and
// then sorting it into pairs: each byte of a peer's view is read only once.
bool ReadParamMap(const uint8_t* bytes, size_t length, RVCParamMap& target)
{
    if (bytes == nullptr) {
        return false;
    }
    const uint8_t* cursor = bytes;
    const uint8_t* const end = bytes + length;
    int32_t kind = 0;
    if (!ReadRaw(cursor, end, kind)) {
        return false;
    }
    if (kind != static_cast<int32_t>(RVCValueKind::Array)) {
        if (!SkipAfterKind(kind, cursor, end, 0)) {
            return false;
        }
        throw rvc::RVCException(rvc::RVCException::KindMismatch);
    }
    size_t count = 0;
    if (!ReadLength(cursor, end, kMinValueSize, count)) {
        return false;
    }
    RVCParamMap map;
    int error = kNoStructureError;
    for (size_t i = 0; i < count; ++i) {
        if (!ReadEntry(cursor, end, map, error)) {
            return false;
        }
    }
    if (error != kNoStructureError) {
        throw rvc::RVCException(error);
    }
    target = std::move(map);
    return true;
}
