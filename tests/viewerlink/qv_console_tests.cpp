// The host end's handling of received commands, and the C argument conversions.
#include "qv_console.h"
#include "qv_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// What the host callbacks saw; one instance per test, reached through a global
// because C callbacks carry no context.
struct Seen {
    int calls = 0;
    std::vector<std::string> texts;
    std::vector<double> camera;
    bool cameraNull = false;
    int number = -1;
    int answer = 0;       // what the callback returns
    int loadedValue = 0;  // what onIsModelLoaded stores
    std::vector<char> fill; // what onExportCheckResults writes into dataVersion
};
Seen g_seen;

int OnIsModelLoaded(int* loaded)
{
    ++g_seen.calls;
    g_seen.number = *loaded;
    *loaded = g_seen.loadedValue;
    return g_seen.answer;
}
int OnLoadModel(const char* path, const double* camera, int force)
{
    ++g_seen.calls;
    g_seen.texts.push_back(path);
    g_seen.cameraNull = camera == nullptr;
    if (camera != nullptr) {
        g_seen.camera.assign(camera, camera + 16);
    }
    g_seen.number = force;
    return g_seen.answer;
}
int OnSelectRelated(const char** ids, int count)
{
    ++g_seen.calls;
    g_seen.number = count;
    g_seen.cameraNull = ids == nullptr;
    for (int i = 0; i < count; ++i) {
        g_seen.texts.push_back(ids[i]);
    }
    return g_seen.answer;
}
int OnNotifyReady(int hwnd)
{
    ++g_seen.calls;
    g_seen.number = hwnd;
    return g_seen.answer;
}
int OnShowWindow(int visible)
{
    ++g_seen.calls;
    g_seen.number = visible;
    return g_seen.answer;
}
int OnExportCheckResults(const char* path, char* version, char* stamp)
{
    ++g_seen.calls;
    g_seen.texts.push_back(path);
    g_seen.number = (version[0] == '\0' && stamp[0] == '\0') ? 1 : 0;
    std::memcpy(version, g_seen.fill.data(), g_seen.fill.size());
    std::strcpy(stamp, "2026-12-31");
    return g_seen.answer;
}

RVCParamMap Command(const wchar_t* name)
{
    RVCParamMap map;
    map[L"$Command"] = RVCValue(name);
    return map;
}

RVCMatrix4 Counting()
{
    RVCMatrix4 m;
    for (int i = 0; i < 16; ++i) {
        m.m[i] = i + 0.25;
    }
    return m;
}

struct HandleCase {
    const char* name;
    std::function<void(qv_console_data&)> registerCallbacks;
    std::function<RVCParamMap()> params;
    int answer;          // what the callback returns
    int expectedCode;    // -1: an exception of expectedException
    int expectedException;
    std::function<void(const RVCParamMap& results)> check;
};

class HandleCommandCases : public ::testing::TestWithParam<HandleCase> {
protected:
    void SetUp() override { g_seen = Seen(); }
};

TEST_P(HandleCommandCases, DispatchesToCallbackAndWritesResults)
{
    const HandleCase& c = GetParam();
    qv_console_ console;
    if (c.registerCallbacks) {
        c.registerCallbacks(console.Data());
    }
    g_seen.answer = c.answer;
    RVCParamMap results;
    if (c.expectedCode == -1) {
        try {
            console.HandleCommand(c.params(), results);
            ADD_FAILURE() << "no exception";
        } catch (const rvc::RVCException& e) {
            EXPECT_EQ(e.code, c.expectedException);
        }
        EXPECT_EQ(g_seen.calls, 0);
        EXPECT_TRUE(results.empty());
        return;
    }
    EXPECT_EQ(console.HandleCommand(c.params(), results), c.expectedCode);
    if (c.check) {
        c.check(results);
    }
}

const HandleCase kHandleCases[] = {
    {"NotifyReadyWithoutHwndPassesZero",
     [](qv_console_data& d) { d.onNotifyReady = OnNotifyReady; },
     [] { return Command(L"NotifyReady"); }, 0, 0, 0,
     [](const RVCParamMap&) { EXPECT_EQ(g_seen.number, 0); }},
    {"NotifyReadyInt64HwndRaisesKindMismatch",
     [](qv_console_data& d) { d.onNotifyReady = OnNotifyReady; },
     [] {
         auto m = Command(L"NotifyReady");
         m[L"Hwnd"] = RVCValue(int64_t{5});
         return m;
     },
     0, -1, 0, nullptr},
    {"LoadModelWithoutCameraPassesNull",
     [](qv_console_data& d) { d.onLoadModel = OnLoadModel; },
     [] {
         auto m = Command(L"LoadModel");
         m[L"TqxPath"] = RVCValue(L"C:\\m\\a.tqx");
         m[L"Force"] = RVCValue(true);
         return m;
     },
     0, 0, 0,
     [](const RVCParamMap&) {
         EXPECT_TRUE(g_seen.cameraNull);
         EXPECT_EQ(g_seen.number, 1);
         EXPECT_EQ(g_seen.texts.at(0), "C:\\m\\a.tqx");
     }},
    {"LoadModelPassesCameraAsReceived",
     [](qv_console_data& d) { d.onLoadModel = OnLoadModel; },
     [] {
         auto m = Command(L"LoadModel");
         m[L"TqxPath"] = RVCValue(L"p");
         m[L"Force"] = RVCValue(false);
         m[L"Camera"] = RVCValue(Counting());
         return m;
     },
     0, 0, 0,
     [](const RVCParamMap&) {
         ASSERT_EQ(g_seen.camera.size(), 16u);
         EXPECT_EQ(g_seen.camera[15], 15.25);
         EXPECT_EQ(g_seen.number, 0);
     }},
    {"LoadModelWithoutForceRaisesMissing",
     [](qv_console_data& d) { d.onLoadModel = OnLoadModel; },
     [] {
         auto m = Command(L"LoadModel");
         m[L"TqxPath"] = RVCValue(L"p");
         return m;
     },
     0, -1, 2, nullptr},
    {"SelectRelatedEmptyPassesNullAndZero",
     [](qv_console_data& d) { d.onSelectRelated = OnSelectRelated; },
     [] {
         auto m = Command(L"SelectRelated");
         m[L"ElemIDs"] = RVCValue(std::vector<std::wstring>());
         return m;
     },
     0, 0, 0,
     [](const RVCParamMap&) {
         EXPECT_TRUE(g_seen.cameraNull);
         EXPECT_EQ(g_seen.number, 0);
     }},
    {"SelectRelatedThreeIdsInOrder",
     [](qv_console_data& d) { d.onSelectRelated = OnSelectRelated; },
     [] {
         auto m = Command(L"SelectRelated");
         m[L"ElemIDs"] = RVCValue(std::vector<std::wstring>{L"c", L"a", L"b"});
         return m;
     },
     0, 0, 0,
     [](const RVCParamMap&) {
         EXPECT_EQ(g_seen.number, 3);
         EXPECT_EQ(g_seen.texts, (std::vector<std::string>{"c", "a", "b"}));
     }},
    {"SelectRelatedNonStringIdRaisesKindMismatch",
     [](qv_console_data& d) { d.onSelectRelated = OnSelectRelated; },
     [] {
         auto m = Command(L"SelectRelated");
         m[L"ElemIDs"] = RVCValue(std::vector<int>{1});
         return m;
     },
     0, -1, 0, nullptr},
    {"IsModelLoadedStoresLoadedTrue",
     [](qv_console_data& d) {
         d.onIsModelLoaded = OnIsModelLoaded;
         g_seen.loadedValue = 5;
     },
     [] { return Command(L"IsModelLoaded"); }, 0, 0, 0,
     [](const RVCParamMap& r) {
         EXPECT_EQ(g_seen.number, 0) << "loaded holds 0 on entry";
         EXPECT_TRUE(r.at(L"Loaded").GetBool());
     }},
    {"IsModelLoadedFailingCallbackWritesNothing",
     [](qv_console_data& d) { d.onIsModelLoaded = OnIsModelLoaded; },
     [] { return Command(L"IsModelLoaded"); }, 7, 1, 0,
     [](const RVCParamMap& r) { EXPECT_TRUE(r.empty()); }},
    {"IsModelLoadedWithoutCallbackIsMinus900",
     nullptr, [] { return Command(L"IsModelLoaded"); }, 0, -900, 0,
     [](const RVCParamMap& r) { EXPECT_TRUE(r.empty()); }},
    {"ExportCheckResultsFullBufferReadsNoFurther",
     [](qv_console_data& d) {
         d.onExportCheckResults = OnExportCheckResults;
         g_seen.fill.assign(1024, 'v');
     },
     [] {
         auto m = Command(L"ExportCheckResults");
         m[L"KvrPath"] = RVCValue(L"r.kvr");
         return m;
     },
     0, 0, 0,
     [](const RVCParamMap& r) {
         EXPECT_EQ(g_seen.number, 1) << "buffers start empty";
         EXPECT_EQ(r.at(L"DataVersion").GetString(), std::wstring(1024, L'v'));
         EXPECT_EQ(r.at(L"Timestamp").GetString(), L"2026-12-31");
     }},
    {"ExportCheckResultsFailingCallbackWritesNothing",
     [](qv_console_data& d) {
         d.onExportCheckResults = OnExportCheckResults;
         g_seen.fill.assign(3, 'v');
     },
     [] {
         auto m = Command(L"ExportCheckResults");
         m[L"KvrPath"] = RVCValue(L"r.kvr");
         return m;
     },
     4, 1, 0, [](const RVCParamMap& r) { EXPECT_TRUE(r.empty()); }},
    {"ClearDocumentAlwaysMinus900",
     [](qv_console_data& d) { d.onShowWindow = OnShowWindow; },
     [] { return Command(L"ClearDocument"); }, 0, -900, 0, nullptr},
    {"SetNotificationMessageStillRequiresMessage",
     nullptr, [] { return Command(L"SetNotificationMessage"); }, 0, -1, 2, nullptr},
    {"SetWindowVisibilityReachesShowWindow",
     [](qv_console_data& d) { d.onShowWindow = OnShowWindow; },
     [] {
         auto m = Command(L"SetWindowVisibility");
         m[L"Visible"] = RVCValue(true);
         return m;
     },
     0, 0, 0, [](const RVCParamMap&) { EXPECT_EQ(g_seen.number, 1); }},
    {"UnknownCommandIsZero", nullptr, [] { return Command(L"loadmodel"); }, 0, 0, 0,
     [](const RVCParamMap& r) { EXPECT_TRUE(r.empty()); }},
    {"MissingCommandRaisesMissing", nullptr, [] { return RVCParamMap(); }, 0, -1, 2, nullptr},
    {"CommandNotStringRaisesKindMismatch", nullptr,
     [] {
         RVCParamMap m;
         m[L"$Command"] = RVCValue(int32_t{3});
         return m;
     },
     0, -1, 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Console, HandleCommandCases, ::testing::ValuesIn(kHandleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Console, AppIdDefaultsAndNullRegistrationRestoresMinus900)
{
    g_seen = Seen();
    qv_console_ console;
    EXPECT_EQ(console.GetAppId(), L"MoxConsole");
    console.SetAppId(L"HostA");
    EXPECT_EQ(console.GetAppId(), L"HostA");

    console.Data().onNotifyReady = OnNotifyReady;
    RVCParamMap results;
    EXPECT_EQ(console.HandleCommand(Command(L"NotifyReady"), results), 0);
    console.Data().onNotifyReady = nullptr;
    EXPECT_EQ(console.HandleCommand(Command(L"NotifyReady"), results), -900);
    EXPECT_EQ(g_seen.calls, 1);
}

// ---- Conversions ----

TEST(Convert, OutputTextFitsOnlyWithItsNul)
{
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(CopyOutText(L"abc", buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(CopyOutText(L"abcd", buffer, sizeof(buffer)), 3);
    EXPECT_EQ(buffer[0], '\0');
    buffer[0] = 'x';
    EXPECT_EQ(CopyOutText(L"a", buffer, 0), 3);
    EXPECT_EQ(buffer[0], 'x') << "a zero-size buffer is not written";
    EXPECT_EQ(CopyOutText(L"abc", nullptr, 0), 0);
}

TEST(Convert, ListsReadExactlyCountAndZeroReadsNothing)
{
    EXPECT_EQ(MakeEmptyTexts(3), std::vector<std::wstring>(3));
    EXPECT_TRUE(MakePointList(nullptr, 0).empty());
    EXPECT_TRUE(MakeWideList(nullptr, 0).empty());
    EXPECT_TRUE(MakeIntList(nullptr, 0).empty());
    const double a[3] = {1, 2, 3};
    const double b[3] = {4, 5, 6};
    const double* points[2] = {a, b};
    const auto list = MakePointList(points, 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].valid && list[1].valid);
    EXPECT_EQ(list[1].z, 6.0);
    const double* lines[1] = {a};
    const double* const* polylines[2] = {points, lines};
    const int counts[2] = {2, 1};
    const auto polyline = MakePolylineList(polylines, counts, 2);
    EXPECT_EQ(polyline.at(1).at(0).x, 1.0);
}

TEST(Convert, InputOutsideTheInterfaceIsRefused)
{
    EXPECT_THROW(MakeIntList(nullptr, 2), QvBadArgument);
    EXPECT_THROW(MakeEmptyTexts(-1), QvBadArgument);
    EXPECT_THROW(MakeColor(nullptr), QvBadArgument);
}

struct TextCase {
    const char* name;
    std::string utf8;
    std::wstring utf16;
};

// Valid texts convert both ways; malformed UTF-8 gives one U+FFFD for each
// part that cannot start or continue a character.
const TextCase kValidTexts[] = {
    {"Empty", "", L""},
    {"Ascii", "Deck 7", L"Deck 7"},
    {"Umlauts", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", L"\u00E4\u00F6\u00FC\u00DF"},
    {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
    {"Emoji", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
    {"Mix", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", L"caf\u00E9 \u4E2D \xD83D\xDE00"},
    {"HighestCharacter", "\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},
};

const TextCase kMalformedUtf8[] = {
    {"LoneContinuation", "a\x80z", L"a\xFFFDz"},
    {"TruncatedInside", "\xE4\xB8z", L"\xFFFDz"},
    {"TruncatedAtEnd", "ab\xF0\x9F\x98", L"ab\xFFFD"},
    {"OverlongTwoBytes", "\xC0\xAF", L"\xFFFD\xFFFD"},
    {"OverlongThreeBytes", "\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},
    {"EncodedSurrogate", "\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},
    {"AboveTheLastCharacter", "\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"ByteFF", "x\xFF", L"x\xFFFD"},
};

TEST(Convert, TextsTravelUnchangedBothWays)
{
    for (const TextCase& c : kValidTexts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToWide(c.utf8.c_str()), c.utf16);
        EXPECT_EQ(WideToUtf8(c.utf16), c.utf8);
    }
    EXPECT_THROW(Utf8ToWide(nullptr), QvBadArgument);
}

TEST(Convert, MalformedUtf8BecomesReplacementCharacters)
{
    for (const TextCase& c : kMalformedUtf8) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToWide(c.utf8.c_str()), c.utf16);
    }
}

TEST(Convert, UnpairedSurrogateBecomesReplacementCharacter)
{
    const TextCase cases[] = {
        {"HighAlone", "A\xEF\xBF\xBD" "B", std::wstring(L"A\xD800") + L"B"},
        {"LowAlone", "\xEF\xBF\xBD" "A", L"\xDC00" L"A"},
        {"HighAtEnd", "A\xEF\xBF\xBD", L"A\xDBFF"},
        {"Reversed", "\xEF\xBF\xBD\xEF\xBF\xBD", L"\xDE00\xD83D"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WideToUtf8(c.utf16), c.utf8);
    }
}

TEST(Convert, OutputTextCountsUtf8Bytes)
{
    char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(CopyOutText(L"\xD83D\xDE00", buffer, 4), 3);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(CopyOutText(L"\xD83D\xDE00", buffer, 5), 0);
    EXPECT_STREQ(buffer, "\xF0\x9F\x98\x80");
}

} // namespace
