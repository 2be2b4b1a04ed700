// Typed command parameters and parameter maps, and their byte form on the wire.
#pragma once

#include "RVCBlobCache.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace rvc {

// Thrown and caught by value; the message stays empty in this system.
class RVCException {
public:
    enum : int {
        KindMismatch = 0,
        CountMismatch = 1,
        ParamMissing = 2,
        NoHandler = 3,
    };

    explicit RVCException(int c) : code(c) {}

    int code;
    std::wstring message;
};

} // namespace rvc

// Kinds outside 0..10 only arise from reading and are kept as their number.
enum class RVCValueKind : int32_t {
    None = 0,
    Bool = 1,
    Int32 = 2,
    Int64 = 3,
    Scalar32 = 4,
    Double = 5,
    Point3 = 6,
    Matrix4 = 7,
    String = 8,
    Blob = 9,
    Array = 10,
};

struct RVCPoint3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool valid = false;
};

struct RVCMatrix4 {
    RVCMatrix4();

    double m[16];
    bool valid;
};

class RVCValue {
public:
    RVCValue() noexcept = default;
    RVCValue(bool value);
    RVCValue(int32_t value);
    RVCValue(int64_t value);
    RVCValue(double value);
    RVCValue(const RVCPoint3& point);
    RVCValue(const RVCMatrix4& matrix);
    RVCValue(const std::wstring& text);
    RVCValue(const wchar_t* text);
    // Any other pointer would silently become a Bool.
    RVCValue(const void* pointer) = delete;
    RVCValue(std::nullptr_t) = delete;
    template <class R, class... A>
    RVCValue(R (*function)(A...)) = delete;
    template <class T, class C>
    RVCValue(T C::*member) = delete;
    RVCValue(const void* bytes, int32_t length);
    RVCValue(const std::vector<int>& values);
    RVCValue(const std::vector<RVCPoint3>& points);
    RVCValue(const std::vector<std::wstring>& texts);
    RVCValue(const std::list<std::wstring>& texts);
    RVCValue(const std::vector<std::vector<int>>& lists);
    RVCValue(const std::vector<std::vector<RVCPoint3>>& lists);
    RVCValue(std::vector<RVCValue> elements);

    RVCValue(const RVCValue&) = default;
    RVCValue(RVCValue&& other) noexcept;
    RVCValue& operator=(const RVCValue& other);
    RVCValue& operator=(RVCValue&& other) noexcept;
    ~RVCValue() = default;

    void Clear() noexcept;
    RVCValueKind Kind() const noexcept { return kind_; }

    void ExpectKind(RVCValueKind kind) const;
    void ExpectCount(int32_t count) const;

    bool GetBool() const;
    int32_t GetInt32() const;
    int64_t GetInt64() const;
    RVCPoint3 GetPoint() const;
    RVCMatrix4 GetMatrix() const;
    std::wstring GetString() const;
    std::vector<std::wstring> GetStringArray() const;

    // Array element access; both raise code 0 on a value that is not an Array.
    // A packed Array becomes one value per element at its first element access.
    int32_t Count() const;
    const RVCValue& At(int32_t index) const;
    RVCValue& At(int32_t index);

    size_t SerializedSize() const noexcept;
    void Write(uint8_t*& cursor) const noexcept;
    // False on a truncated or malformed payload; nothing at or past end is read.
    // depth is the nesting that the enclosing structure has already used.
    bool Read(const uint8_t*& cursor, const uint8_t* end, int depth = 0);
    // The same for a value whose kind the caller has read already: each byte
    // of a peer's view is read once, since the peer may change it meanwhile.
    bool ReadAfterKind(int32_t kind, const uint8_t*& cursor, const uint8_t* end, int depth);

    // How deeply Arrays may nest on the wire before a read gives up.
    static constexpr int kMaxReadDepth = 64;

private:
    struct XYZ {
        double x, y, z;
    };
    // An Array whose elements are all Int32, Double or Point3 is held as the bare
    // numbers: 4, 8 or 24 bytes an element instead of a value each.
    template <typename T>
    struct Packed {
        std::vector<T> items;
    };
    // Scalar32 shares the int32 slot: its bits travel untouched.
    using Payload = std::variant<std::monostate, bool, int32_t, int64_t, double, XYZ,
                                 std::vector<double>, std::wstring, rvc::BlobBytes,
                                 std::vector<RVCValue>, Packed<int32_t>, Packed<double>,
                                 Packed<XYZ>>;

    size_t ElementCount() const noexcept;
    void Expand() const;
    bool ReadInPlace(const uint8_t*& cursor, const uint8_t* end, int depth);
    bool ReadPayload(const uint8_t*& cursor, const uint8_t* end, int depth);
    bool ReadArray(const uint8_t*& cursor, const uint8_t* end, int depth);
    // The elements after those read so far, the next one's kind already read.
    bool ReadElements(const uint8_t*& cursor, const uint8_t* end, int depth, size_t count,
                      std::vector<RVCValue> elements, int32_t nextKind);
    // Element 0's kind is read already and is T's.
    template <typename T>
    bool ReadPacked(const uint8_t*& cursor, const uint8_t* end, int depth, size_t count);

    RVCValueKind kind_ = RVCValueKind::None;
    // Mutable only so that a const element access can unpack a packed Array.
    mutable Payload payload_;
};

// Keys compare code unit by code unit as unsigned 16-bit numbers.
struct RVCKeyLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const noexcept;
};

using RVCParamMap = std::map<std::wstring, RVCValue, RVCKeyLess>;

// A typed default answers for an absent key; a None default makes the key required.
const RVCValue& GetParam(const RVCParamMap& map, const std::wstring& key,
                         const RVCValue& defaultValue);

RVCValue MakeKeyValuePair(const std::wstring& key, const RVCValue& value);
std::pair<std::wstring, RVCValue> ReadKeyValuePair(const RVCValue& value);
RVCValue ParamMapToValue(const RVCParamMap& map);
RVCParamMap ValueToParamMap(const RVCValue& value);
size_t ParamMapSize(const RVCParamMap& map);
void WriteParamMap(const RVCParamMap& map, uint8_t*& cursor);
// Replaces target only on success; codes 0 and 1 propagate with target untouched.
bool ReadParamMap(const uint8_t* bytes, size_t length, RVCParamMap& target);
