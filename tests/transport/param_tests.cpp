/*
 * Checks that parameter maps and single values turn into exact wire bytes and back, and that
 * damaged or malformed bytes are refused without changing the caller's target. On the wire a value
 * starts with a four-byte kind number followed by its payload, and a map is an Array (kind 10) of
 * two-element Arrays, each holding a String key and a value. Wire spells such bytes out by hand,
 * so expected output does not depend on the writer under test. Two tables drive the map tests, one
 * from maps to bytes and one from bytes to an outcome. The later tests work on RVCValue directly:
 * nesting, copies, getters, constructors, and a buffer that another thread changes during the
 * read.
 */
#include "ParamBytes.h"
#include "RVCParam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Little builder for hand-made wire bytes.
struct Wire {
    Bytes bytes;
    // Copies the four bytes as they lie in memory, so the host's byte order becomes the wire
    // order. It returns the builder so that calls chain.
    Wire& I32(int32_t v)
    {
        Append(&v, 4);
        return *this;
    }
    Wire& Byte(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    // Leaving out the NUL makes a String that runs into whatever follows it or off the end of the
    // bytes, which the truncation cases rely on.
    Wire& Text(const std::wstring& s, bool withNul = true)
    {
        for (wchar_t c : s) {
            const auto unit = static_cast<uint16_t>(c);
            Append(&unit, 2);
        }
        if (withNul) {
            const uint16_t nul = 0;
            Append(&nul, 2);
        }
        return *this;
    }
    Wire& Str(const std::wstring& s) { return I32(8).Text(s); }
    // Writes an Array of two with only its first element, the key. The caller must append exactly
    // one value, or the pair stays incomplete. For the key "S" this is 16 bytes: 8 for the Array
    // head, 4 for the String kind and 4 for the letter and its NUL.
    Wire& PairHead(const std::wstring& key) { return I32(10).I32(2).Str(key); }
    // Returns nothing, so it ends a chain; callers that need more bytes after it start a new
    // statement.
    void Append(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

Bytes SerializeValue(const RVCValue& value)
{
    // Write is given no end pointer, so the buffer must already have the full size. The cursor
    // check below then shows whether SerializedSize and Write agree to the byte.
    Bytes out(value.SerializedSize());
    uint8_t* cursor = out.data();
    value.Write(cursor);
    EXPECT_EQ(cursor, out.data() + out.size());
    return out;
}

// A map with one known entry, used as the read target. An entry that disappears, changes or gains
// company after a failed read shows up when the bytes are compared.
RVCParamMap Sentinel()
{
    RVCParamMap map;
    map[L"Keep"] = RVCValue(int32_t{7});
    return map;
}

// ---- Writing: maps to exact bytes ----

struct WriteCase {
    const char* name;
    std::function<RVCParamMap()> map;
    std::function<Bytes()> expected;
};

class WriteBytes : public ::testing::TestWithParam<WriteCase> {};

// Compares the written bytes with the hand-made ones first, then reads them back and writes again.
// The second half catches a reader that loses something the writer had put out correctly.
TEST_P(WriteBytes, ProducesExactWireForm)
{
    const WriteCase& c = GetParam();
    const Bytes actual = Serialized(c.map());
    EXPECT_EQ(actual, c.expected());

    RVCParamMap back;
    ASSERT_TRUE(ReadParamMap(actual.data(), actual.size(), back));
    EXPECT_EQ(Serialized(back), actual);
}

const WriteCase kWriteCases[] = {
    {"EmptyMap", [] { return RVCParamMap(); }, [] { return Wire().I32(10).I32(0).bytes; }},
    {"VisibleBool",
     [] {
         RVCParamMap m;
         m[L"Visible"] = RVCValue(true);
         return m;
     },
     [] {
         // The 41 bytes are 8 for the outer Array, 8 for the pair, 4 for the String kind, 16 for
         // seven letters and a NUL, 4 for the Bool kind and a single byte for the value. Nothing
         // pads that last byte.
         Bytes b = Wire().I32(10).I32(1).PairHead(L"Visible").I32(1).Byte(1).bytes;
         EXPECT_EQ(b.size(), 41u);
         return b;
     }},
    {"KeyOrderByCodeUnit",
     [] {
         RVCParamMap m;
         // Inserted out of order on purpose. Keys come out by code unit: "$" is 0x24, "Z" is 0x5A
         // and "a" is 0x61, so capitals precede small letters, and "b" comes before "ba" because a
         // prefix sorts first.
         for (const wchar_t* k : {L"ba", L"b", L"a", L"Z", L"$Command"}) {
             m[k] = RVCValue();
         }
         return m;
     },
     [] {
         Wire w;
         w.I32(10).I32(5);
         for (const wchar_t* k : {L"$Command", L"Z", L"a", L"b", L"ba"}) {
             w.PairHead(k).I32(0);
         }
         return w.bytes;
     }},
    {"EmptyStringAndEmptyArray",
     [] {
         RVCParamMap m;
         m[L"S"] = RVCValue(std::wstring());
         m[L"T"] = RVCValue(std::vector<int>());
         return m;
     },
     [] { return Wire().I32(10).I32(2).PairHead(L"S").Str(L"").PairHead(L"T").I32(10).I32(0).bytes; }},
    {"StringCutAtNul",
     [] {
         RVCParamMap m;
         // The explicit length 5 keeps the NUL and "cd" inside the std::wstring. A String on the
         // wire ends at its first NUL, so only "ab" is written.
         m[L"S"] = RVCValue(std::wstring(L"ab\0cd", 5));
         return m;
     },
     [] { return Wire().I32(10).I32(1).PairHead(L"S").Str(L"ab").bytes; }},
    {"ScalarKinds",
     [] {
         RVCParamMap m;
         m[L"I"] = RVCValue(int32_t{-2});
         // Every byte differs, so a swapped order would show. The expected form has the low half
         // 0x05060708 first, then 0x01020304.
         m[L"L"] = RVCValue(int64_t{0x0102030405060708});
         m[L"B"] = RVCValue("xyz", 3);
         return m;
     },
     [] {
         return Wire()
             .I32(10).I32(3)
             .PairHead(L"B").I32(9).I32(3).Byte('x').Byte('y').Byte('z')
             .PairHead(L"I").I32(2).I32(-2)
             .PairHead(L"L").I32(3).I32(0x05060708).I32(0x01020304)
             .bytes;
     }},
};

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Maps, WriteBytes, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Reading: wire bytes to a map, a failure, or an exception code ----

enum class Outcome { Reads, Fails, Code0, Code1 };

struct ReadCase {
    const char* name;
    std::function<Bytes()> bytes;
    // Fails means the reader returned false without throwing; Code0 and Code1 mean it threw an
    // exception with that code. Only a Reads row needs a check function, so the others pass
    // nullptr.
    Outcome outcome;
    // Checked on the map when the bytes read.
    std::function<void(const RVCParamMap&)> check;
};

class ReadBytes : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadBytes, GivesOutcomeAndKeepsTargetOnFailure)
{
    const ReadCase& c = GetParam();
    const Bytes bytes = c.bytes();
    RVCParamMap target = Sentinel();
    // Stays -1 when nothing is thrown, which tells a plain false apart from an exception with code
    // 0.
    int code = -1;
    bool ok = false;
    try {
        ok = ReadParamMap(bytes.data(), bytes.size(), target);
    } catch (const rvc::RVCException& e) {
        code = e.code;
        EXPECT_TRUE(e.message.empty());
    }
    switch (c.outcome) {
    case Outcome::Reads:
        ASSERT_TRUE(ok);
        c.check(target);
        // Leaves before the comparison at the end, because a successful read replaces the sentinel
        // entry instead of merging with it; the EmptyMap row expects the target to be empty.
        return;
    case Outcome::Fails: EXPECT_FALSE(ok); EXPECT_EQ(code, -1); break;
    case Outcome::Code0: EXPECT_EQ(code, 0); break;
    case Outcome::Code1: EXPECT_EQ(code, 1); break;
    }
    // Reached for a false return and for both exception codes, so the target must be untouched
    // however the read fails.
    EXPECT_EQ(Serialized(target), Serialized(Sentinel()));
}

// One entry "V" whose value is levels Arrays, each inside the one before.
Bytes NestedValueMap(int levels)
{
    // With levels 3 the loop writes two Arrays of one element and the last line an empty Array,
    // making three. The outer map and the pair add two more levels, five in all.
    Wire w;
    w.I32(10).I32(1).PairHead(L"V");
    for (int i = 1; i < levels; ++i) {
        w.I32(10).I32(1);
    }
    return w.I32(10).I32(0).bytes;
}

// Bytes after a complete map are ignored, but a count or length larger than the bytes left, or a
// negative one, makes the read fail. Wrong structure in complete bytes raises an exception: code 1
// for a pair without exactly two elements, code 0 for a wrong kind.
const ReadCase kReadCases[] = {
    {"EmptyMap", [] { return Wire().I32(10).I32(0).bytes; }, Outcome::Reads,
     [](const RVCParamMap& m) { EXPECT_TRUE(m.empty()); }},
    {"TrailingBytesIgnored", [] { return Wire().I32(10).I32(0).I32(99).bytes; }, Outcome::Reads,
     [](const RVCParamMap& m) { EXPECT_TRUE(m.empty()); }},
    {"RepeatedKeyKeepsFirst",
     [] {
         return Wire().I32(10).I32(2).PairHead(L"Force").I32(2).I32(1)
             .PairHead(L"Force").I32(2).I32(2).bytes;
     },
     Outcome::Reads,
     [](const RVCParamMap& m) {
         ASSERT_EQ(m.size(), 1u);
         EXPECT_EQ(m.at(L"Force").GetInt32(), 1);
     }},
    {"BoolByteTwoIsTrue", [] { return Wire().I32(10).I32(1).PairHead(L"V").I32(1).Byte(2).bytes; },
     Outcome::Reads, [](const RVCParamMap& m) { EXPECT_TRUE(m.at(L"V").GetBool()); }},
    {"MatrixDoublesInOrder",
     [] {
         Wire w;
         w.I32(10).I32(1).PairHead(L"M").I32(7);
         for (int i = 0; i < 16; ++i) {
             // Sixteen different values, 0.5 to 15.5, so that a transposed or shifted matrix
             // cannot pass.
             const double d = i + 0.5;
             w.Append(&d, 8);
         }
         return w.bytes;
     },
     Outcome::Reads,
     [](const RVCParamMap& m) {
         const RVCMatrix4 matrix = m.at(L"M").GetMatrix();
         EXPECT_TRUE(matrix.valid);
         for (int i = 0; i < 16; ++i) {
             EXPECT_EQ(matrix.m[i], i + 0.5);
         }
     }},
    {"TruncatedString",
     [] { return Wire().I32(10).I32(1).I32(10).I32(2).I32(8).Text(L"Visib", false).bytes; },
     Outcome::Fails, nullptr},
    {"OddByteAfterString", [] { return Wire().I32(10).I32(1).I32(10).I32(2).I32(8).Byte('V').bytes; },
     Outcome::Fails, nullptr},
    {"ArrayCountPastEnd", [] { return Wire().I32(10).I32(1000).bytes; }, Outcome::Fails, nullptr},
    {"NegativeArrayCount", [] { return Wire().I32(10).I32(-1).bytes; }, Outcome::Fails, nullptr},
    {"BlobLengthPastEnd",
     [] { return Wire().I32(10).I32(1).PairHead(L"B").I32(9).I32(5).I32(0).bytes; }, Outcome::Fails,
     nullptr},
    {"NegativeBlobLength",
     [] { return Wire().I32(10).I32(1).PairHead(L"B").I32(9).I32(-5).bytes; }, Outcome::Fails, nullptr},
    {"TruncatedInt64", [] { return Wire().I32(10).I32(1).PairHead(L"L").I32(3).I32(1).bytes; },
     Outcome::Fails, nullptr},
    {"NoBytes", [] { return Bytes(); }, Outcome::Fails, nullptr},
    {"TooDeep",
     [] {
         Wire w;
         // One Array more than the limit. The bytes are otherwise complete, so depth is the only
         // reason for this read to fail.
         for (int i = 0; i < RVCValue::kMaxReadDepth + 1; ++i) {
             w.I32(10).I32(1);
         }
         return w.I32(0).bytes;
     },
     Outcome::Fails, nullptr},
    {"ThreeElementPair",
     [] { return Wire().I32(10).I32(1).I32(10).I32(3).Str(L"K").I32(0).I32(0).bytes; }, Outcome::Code1,
     nullptr},
    {"Int32Key", [] { return Wire().I32(10).I32(1).I32(10).I32(2).I32(2).I32(5).I32(0).bytes; },
     Outcome::Code0, nullptr},
    {"TopLevelString", [] { return Wire().Str(L"Visible").bytes; }, Outcome::Code0, nullptr},
    {"PairNotArray", [] { return Wire().I32(10).I32(1).I32(2).I32(5).bytes; }, Outcome::Code0, nullptr},
    // Truncation outweighs a structure error met before it.
    {"Int32KeyThenTruncated",
     [] { return Wire().I32(10).I32(2).I32(10).I32(2).I32(2).I32(5).I32(0).I32(10).bytes; },
     Outcome::Fails, nullptr},
    // The map and its pair take two levels of the nesting bound.
    {"ValueNestedToTheLimit", [] { return NestedValueMap(RVCValue::kMaxReadDepth - 2); },
     Outcome::Reads, [](const RVCParamMap& m) { EXPECT_EQ(m.at(L"V").Count(), 1); }},
    {"ValueNestedPastTheLimit", [] { return NestedValueMap(RVCValue::kMaxReadDepth - 1); },
     Outcome::Fails, nullptr},
    {"KeysOutOfOrderAreSortedAndFirstKept",
     [] {
         // The keys arrive as b, a, b with values 1, 2, 3. The map must hold a first, and b must
         // keep 1 although its second entry comes later and is not next to the first.
         return Wire().I32(10).I32(3).PairHead(L"b").I32(2).I32(1).PairHead(L"a").I32(2).I32(2)
             .PairHead(L"b").I32(2).I32(3).bytes;
     },
     Outcome::Reads,
     [](const RVCParamMap& m) {
         ASSERT_EQ(m.size(), 2u);
         EXPECT_EQ(m.begin()->first, L"a");
         EXPECT_EQ(m.at(L"b").GetInt32(), 1);
     }},
};

INSTANTIATE_TEST_SUITE_P(Maps, ReadBytes, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Arrays of one fixed-size kind and mixed arrays read back to the same bytes,
// and their elements answer by index.
TEST(ArrayValues, ReadBackByteForByteWithElementsByIndex)
{
    const double half = 0.5;
    const double xyz[3] = {1.0, 2.0, 3.0};
    struct Case {
        const char* name;
        std::function<void(Wire&)> elements;
        RVCValueKind secondKind;
    };
    // The pairs are chosen so that a reader that treats same-kind arrays specially has to notice a
    // change of kind. Int32 and Scalar32 elements both take 8 bytes, so only the kind number tells
    // the second element of that row apart.
    const Case cases[] = {
        {"Int32s", [](Wire& w) { w.I32(2).I32(7).I32(2).I32(-8); }, RVCValueKind::Int32},
        {"Int32ThenString", [](Wire& w) { w.I32(2).I32(7).Str(L"x"); }, RVCValueKind::String},
        {"Int32ThenScalar32", [](Wire& w) { w.I32(2).I32(7).I32(4).I32(9); },
         RVCValueKind::Scalar32},
        {"Doubles",
         [&](Wire& w) {
             w.I32(5).Append(&half, 8);
             w.I32(5).Append(&half, 8);
         },
         RVCValueKind::Double},
        {"PointThenInt32",
         [&](Wire& w) {
             w.I32(6).Append(xyz, 24);
             w.I32(2).I32(1);
         },
         RVCValueKind::Int32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire wire;
        wire.I32(10).I32(2);
        c.elements(wire);
        RVCValue value;
        const uint8_t* cursor = wire.bytes.data();
        ASSERT_TRUE(value.Read(cursor, wire.bytes.data() + wire.bytes.size()));
        EXPECT_EQ(SerializeValue(value), wire.bytes);
        ASSERT_EQ(value.Count(), 2);
        EXPECT_EQ(value.At(1).Kind(), c.secondKind);
        // Written out again after At, because looking up an element must not change what the array
        // serializes to.
        EXPECT_EQ(SerializeValue(value), wire.bytes);
    }
    RVCValue ints(std::vector<int>{7, -8});
    EXPECT_EQ(ints.At(1).GetInt32(), -8);
    // At on a non-const value gives a reference into the array, so assigning through it changes
    // the stored element, even to another kind. The array of Int32s becomes a mixed one and must
    // be written as such.
    ints.At(1) = RVCValue(L"changed");
    Wire changed;
    changed.I32(10).I32(2).I32(2).I32(7).Str(L"changed");
    EXPECT_EQ(SerializeValue(ints), changed.bytes);

    // Three Int32s claimed, two there.
    Wire cut;
    // The two elements that are there are well formed, so the failure appears only after part of
    // the array has been read. The old value must survive that too.
    cut.I32(10).I32(3).I32(2).I32(7).I32(2).I32(8);
    RVCValue untouched(int32_t{1});
    const uint8_t* cursor = cut.bytes.data();
    EXPECT_FALSE(untouched.Read(cursor, cut.bytes.data() + cut.bytes.size()));
    EXPECT_EQ(untouched.GetInt32(), 1);
}

// Nesting right at the limit still reads.
TEST(ReadDepth, LimitItselfReads)
{
    Wire w;
    // The Arrays alone use up the limit; the empty value inside the innermost one does not count
    // as a further level.
    for (int i = 0; i < RVCValue::kMaxReadDepth; ++i) {
        w.I32(10).I32(1);
    }
    w.I32(0);
    RVCValue value;
    const uint8_t* cursor = w.bytes.data();
    EXPECT_TRUE(value.Read(cursor, w.bytes.data() + w.bytes.size()));
    EXPECT_EQ(cursor, w.bytes.data() + w.bytes.size());
}

// ---- Values the system never makes but must pass on bit for bit ----

TEST(ForeignKinds, Scalar32AndUnknownKindRoundTripAndRefuseGetters)
{
    const Bytes scalar = Wire().I32(4).I32(0x3F800000).bytes;
    // A kind number with no payload. An unknown kind has to keep its own number to come back as
    // the same four bytes.
    const Bytes unknown = Wire().I32(11).bytes;
    for (const Bytes& wire : {scalar, unknown}) {
        RVCValue value;
        const uint8_t* cursor = wire.data();
        ASSERT_TRUE(value.Read(cursor, wire.data() + wire.size()));
        EXPECT_EQ(SerializeValue(value), wire);
        // Copying must keep the foreign kind and its bits as well, not just reading and writing.
        EXPECT_EQ(SerializeValue(RVCValue(value)), wire);
        EXPECT_THROW(value.GetInt32(), rvc::RVCException);
    }
}

TEST(FailedRead, LeavesValueUntouched)
{
    RVCValue value(int32_t{42});
    const Bytes wire = Wire().I32(8).Text(L"ab", false).bytes;
    const uint8_t* cursor = wire.data();
    EXPECT_FALSE(value.Read(cursor, wire.data() + wire.size()));
    // A failed read leaves the caller's cursor at the start, not at the spot where the bytes ran
    // out.
    EXPECT_EQ(cursor, wire.data());
    EXPECT_EQ(value.GetInt32(), 42);
}

// ---- A peer may write into its view while it is read ----

// Another thread keeps turning one code unit of a String (a value or a key)
// into NUL and back, as a peer that owns the view could. Each unit is read
// once, so a String may end at that unit but never holds a NUL.
TEST(ChangingView, StringHoldsNoNulWhateverTheUnitReadAs)
{
    constexpr size_t kUnits = 65536;
    // A NUL seen at unit 1000 leaves a text of exactly 1000 units, so a cut read has a known
    // length and any other length counts as neither whole nor cut.
    constexpr size_t kToggled = 1000;
    const std::wstring longText(kUnits, L'x');
    struct Case {
        const char* name;
        Bytes wire;
        size_t toggledAt; // byte offset of the unit that changes
        bool asMap;
        bool key;
    };
    const Bytes valueMap = Wire().I32(10).I32(1).PairHead(L"Text").Str(longText).bytes;
    const Bytes keyMap = Wire().I32(10).I32(1).PairHead(longText).I32(0).bytes;
    const Bytes value = Wire().Str(longText).bytes;
    // The offsets skip what precedes the text. For the map value that is 8 for the map, 8 for the
    // pair, 4 for the key's kind, 10 for "Text" with its NUL and 4 for the value's kind, 34 in
    // all. The key's text starts after 20 bytes, the lone String's after 4.
    const Case cases[] = {
        {"value of a map", valueMap, 34 + 2 * kToggled, true, false},
        {"key of a map", keyMap, 20 + 2 * kToggled, true, true},
        {"value on its own", value, 4 + 2 * kToggled, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy. The vector must not be resized while the peer runs,
        // since the peer holds a pointer into it.
        Bytes wire = c.wire;
        std::atomic<bool> stop{false};
        volatile uint16_t* const unit = reinterpret_cast<uint16_t*>(&wire[c.toggledAt]);
        // Confirms the offset falls on a whole unit: one byte off would read 0x7800 instead of
        // 0x0078.
        ASSERT_EQ(*unit, uint16_t{'x'});
        std::thread peer([&] {
            // Relaxed order is enough because the flag only ends the loop and passes no other
            // data; join does the synchronizing.
            while (!stop.load(std::memory_order_relaxed)) {
                *unit = 0;
                *unit = 'x';
            }
        });
        // Both lengths must turn up, so the change really was seen while reading.
        int whole = 0, cut = 0, holding = 0;
        for (int read = 0; read < 1000; ++read) {
            std::wstring text;
            if (c.asMap) {
                RVCParamMap map;
                ASSERT_TRUE(ReadParamMap(wire.data(), wire.size(), map));
                ASSERT_EQ(map.size(), 1u);
                text = c.key ? map.begin()->first : map.begin()->second.GetString();
            } else {
                RVCValue read;
                const uint8_t* cursor = wire.data();
                ASSERT_TRUE(read.Read(cursor, wire.data() + wire.size()));
                text = read.GetString();
            }
            if (text.find(L'\0') != std::wstring::npos)
                ++holding;
            else if (text.size() == kUnits)
                ++whole;
            else if (text.size() == kToggled)
                ++cut;
        }
        stop = true;
        peer.join();
        EXPECT_EQ(holding, 0) << "reads whose String held a NUL";
        EXPECT_GT(whole, 0);
        EXPECT_GT(cut, 0);
    }
}

// ---- Getters and lookup ----

int CodeOf(const std::function<void()>& action)
{
    // Gives the code of an RVCException, or -1 when the action throws nothing. Exceptions of other
    // types pass through to the test.
    try {
        action();
    } catch (const rvc::RVCException& e) {
        return e.code;
    }
    return -1;
}

TEST(Getters, KindMismatchRaisesCodeZero)
{
    const RVCValue text(L"x");
    const RVCValue mixed(std::vector<RVCValue>{RVCValue(L"a"), RVCValue(int32_t{1})});
    EXPECT_EQ(CodeOf([&] { text.GetInt32(); }), 0);
    EXPECT_EQ(CodeOf([&] { text.GetBool(); }), 0);
    EXPECT_EQ(CodeOf([&] { text.GetPoint(); }), 0);
    EXPECT_EQ(CodeOf([&] { RVCValue(true).GetString(); }), 0);
    // The first element is a String and the second an Int32, so one element of the wrong kind is
    // enough to refuse the whole array.
    EXPECT_EQ(CodeOf([&] { mixed.GetStringArray(); }), 0);
    // Getters do not convert between number kinds: a Double is refused as an Int64.
    EXPECT_EQ(CodeOf([&] { RVCValue(1.5).GetInt64(); }), 0);
}

// Exists only to supply an object pointer and two member pointer types for the constructor checks.
struct Probe {
    int member = 0;
    void Method() {}
};
void FreeFunction() {}

TEST(Constructors, OnlyWideTextsAmongPointersMakeValues)
{
    EXPECT_TRUE((std::is_constructible_v<RVCValue, const wchar_t*>));
    EXPECT_TRUE((std::is_constructible_v<RVCValue, wchar_t*>));
    EXPECT_EQ(RVCValue(L"text").Kind(), RVCValueKind::String);
    // Pointers convert to bool implicitly in C++, so a plain bool constructor would accept these
    // and quietly make a Bool. They must fail to compile instead, while a real bool still works.
    EXPECT_FALSE((std::is_constructible_v<RVCValue, const void*>));
    EXPECT_FALSE((std::is_constructible_v<RVCValue, int*>));
    EXPECT_FALSE((std::is_constructible_v<RVCValue, const char*>));
    EXPECT_FALSE((std::is_constructible_v<RVCValue, Probe*>));
    EXPECT_FALSE((std::is_constructible_v<RVCValue, std::nullptr_t>));
    EXPECT_FALSE((std::is_constructible_v<RVCValue, decltype(&FreeFunction)>));
    EXPECT_FALSE((std::is_constructible_v<RVCValue, decltype(&Probe::member)>));
    EXPECT_FALSE((std::is_constructible_v<RVCValue, decltype(&Probe::Method)>));
    EXPECT_EQ(RVCValue(true).Kind(), RVCValueKind::Bool);
}

TEST(GetParam, DefaultRules)
{
    RVCParamMap map;
    map[L"Present"] = RVCValue(int32_t{5});
    const RVCValue zero(int32_t{0});
    EXPECT_EQ(GetParam(map, L"Present", RVCValue()).GetInt32(), 5);
    // Comparing addresses shows that the caller's own default is returned by reference, so the
    // default must outlive the use of the result.
    EXPECT_EQ(&GetParam(map, L"Absent", zero), &zero);
    // An empty default marks the parameter as required: a missing key then raises code 2. With the
    // key present, the same default does no harm.
    EXPECT_EQ(CodeOf([&] { GetParam(map, L"Absent", RVCValue()); }), 2);
}

TEST(Records, IdentityMatrixAndPointValidity)
{
    const RVCMatrix4 identity;
    EXPECT_TRUE(identity.valid);
    for (int i = 0; i < 16; ++i) {
        // The diagonal of a 4 by 4 matrix stored in one row is at 0, 5, 10 and 15, the multiples
        // of 5.
        EXPECT_EQ(identity.m[i], i % 5 == 0 ? 1.0 : 0.0) << i;
    }
    // The flag goes in as false and comes back true, so a stored point does not keep it. The
    // coordinates give 1 + 20 + 300 = 321, which any swap would change.
    const RVCPoint3 p = RVCValue(RVCPoint3{1, 2, 3, false}).GetPoint();
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.x + p.y * 10 + p.z * 100, 321.0);
}

TEST(Copies, AreDeepAndSelfAssignmentKeepsValue)
{
    RVCValue nested(std::vector<std::vector<int>>{{1, 2}, {3}});
    RVCValue copy(nested);
    // Replacing the source must leave the copy whole, down to the inner arrays.
    nested = RVCValue(L"other");
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.At(0).At(1).GetInt32(), 2);
    RVCValue& alias = copy;
    // An assignment that cleared its target before copying would lose the value here, since source
    // and target are the same object.
    copy = alias;
    EXPECT_EQ(copy.At(1).At(0).GetInt32(), 3);
    EXPECT_EQ(nested.GetString(), L"other");
}

TEST(Containers, StringListsAndPointArrays)
{
    const std::list<std::wstring> list{L"b", L"a"};
    EXPECT_EQ(RVCValue(list).GetStringArray(), (std::vector<std::wstring>{L"b", L"a"}));
    const RVCValue points(std::vector<RVCPoint3>{{1, 2, 3, true}});
    // 8 bytes for the Array head, then 4 for the point's kind and 24 for three doubles; the valid
    // flag takes no space.
    EXPECT_EQ(points.SerializedSize(), 8u + 28u);
    EXPECT_EQ(points.At(0).GetPoint().z, 3.0);
}

} // namespace
