/*
 * Checks the four JSON file readers for colors, points, numbers and polygons by writing small
 * files and comparing what comes back. The fixture gives the tests a temporary folder, and its
 * teardown deletes the written files, which also shows that the readers closed them. Table-driven
 * cases fix which array depth each reader takes numbers from and how it treats short, long and
 * out-of-range data. Further tests require a failed read to leave the caller's lists alone, and
 * cover wide file names, files larger than a buffer and extreme nesting.
 */
#include "JsonFileReaders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Colors = std::vector<std::vector<int>>;
using Points = std::vector<RVCPoint3>;

// Each test writes its files into a folder of its own and removes them after; a
// file that is still open cannot be deleted, so a reader that leaks it fails here.
class JsonFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        // The process id keeps test programs that run at the same time apart. Tests within one
        // process share the name, which is why a folder that already exists is accepted.
        folder_ = std::wstring(temp) + L"json_tests_" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
    }

    void TearDown() override
    {
        for (const std::wstring& path : written_) {
            EXPECT_TRUE(DeleteFileW(path.c_str())) << "still open or missing";
        }
        // Removes the folder only if it is empty. The result is ignored because a file left behind
        // has already been reported above.
        RemoveDirectoryW(folder_.c_str());
    }

    std::wstring Write(const std::string& bytes, std::wstring name = {})
    {
        if (name.empty()) {
            // The count of files written so far gives each unnamed file a new name: file0.json,
            // then file1.json. Otherwise a second case in the same test would overwrite the first.
            name = L"file" + std::to_wstring(written_.size()) + L".json";
        }
        const std::wstring path = folder_ + L"\\" + name;
        // Binary mode keeps the bytes exactly as given; text mode would turn each line feed into a
        // carriage return and line feed.
        FILE* file = _wfopen(path.c_str(), L"wb");
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. Only a file
        // that was opened is noted for deletion.
        EXPECT_NE(file, nullptr);
        if (file) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
            std::fclose(file);
            written_.push_back(path);
        }
        return path;
    }

    std::wstring Missing() const { return folder_ + L"\\missing.json"; }

private:
    std::wstring folder_;
    std::vector<std::wstring> written_;
};

// Compares doubles exactly, so the readers must return the nearest double and not a close one.
// Negative zero still equals zero. Points must also come back marked valid.
void ExpectPoints(const Points& actual, const std::vector<std::vector<double>>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].x, expected[i][0]);
        EXPECT_EQ(actual[i].y, expected[i][1]);
        EXPECT_EQ(actual[i].z, expected[i][2]);
        EXPECT_TRUE(actual[i].valid);
    }
}

TEST_F(JsonFiles, ColorsFileShapes)
{
    // A color is an array at depth two holding at least three numbers. The numbers of a shorter
    // array carry over into the next, so [[1, 2], [3, 4, 5]] gives one color of five. Fractions
    // are cut towards zero, and values beyond the int range are clamped to its limits.
    const struct {
        const char* json;
        Colors colors;
    } cases[] = {
        {"[[1, 2, 3], [4, 5, 6]]", {{1, 2, 3}, {4, 5, 6}}},
        {"[1, 2, 3]", {}},
        {"[]", {}},
        {"{\"a\": [[1, 2, 3]]}", {{1, 2, 3}}},
        {"[{\"k\": [7, 8, 9]}]", {{7, 8, 9}}},
        {"[[1.9, -1.9, 0]]", {{1, -1, 0}}},
        {"[[1, 2], [3, 4, 5]]", {{1, 2, 3, 4, 5}}},
        {"[[255, 0, 0, 128]]", {{255, 0, 0, 128}}},
        {"[[1, 2]]", {}},
        {"[[[1, 2, 3]]]", {}},
        // Objects do not count as depth: their numbers belong to the enclosing array.
        {"[[1, \"x\", null, true, {\"n\": 9}, 2, 3e0]]", {{1, 9, 2, 3}}},
        {"[[1e300, -1e300, 2147483648, -2147483649, 123456789012345678901234567890]]",
         {{INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX}}},
        {"[[2147483647.9, -2147483648.9, -0.5]]", {{INT_MAX, INT_MIN, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Preset so that a reader that appends, or that leaves the list alone when the file holds
        // no colors, fails the comparison.
        Colors colors{{42}};
        ASSERT_TRUE(ReadColorsFile(Write(c.json), colors));
        EXPECT_EQ(colors, c.colors);
    }
}

TEST_F(JsonFiles, PointsFileShapes)
{
    // A point takes three numbers. Short arrays carry over and surplus numbers are dropped: [[1,
    // 2], [3, 4, 5]] gives 1, 2, 3, and the 4 in [[1, 2, 3, 4], [5, 6]] does not join 5 and 6 to
    // form a second point.
    const struct {
        const char* json;
        std::vector<std::vector<double>> points;
    } cases[] = {
        {"[[1, 2, 3], [-4.5, 5e-1, 6E2]]", {{1, 2, 3}, {-4.5, 0.5, 600}}},
        {"[[1, 2, 3, 4], [5, 6]]", {{1, 2, 3}}},
        {"[[1, 2], [3, 4, 5]]", {{1, 2, 3}}},
        {"{\"p\": [[0.25, 0, -0]]}", {{0.25, 0, 0}}},
        {"[1, 2, 3]", {}},
        {"[]", {}},
        {"[[1e308, -1e308, 18446744073709551615]]", {{1e308, -1e308, 18446744073709551615.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Points points{RVCPoint3{9, 9, 9, false}};
        ASSERT_TRUE(ReadPointsFile(Write(c.json), points));
        ExpectPoints(points, c.points);
    }
}

TEST_F(JsonFiles, NumbersFileShapes)
{
    // Only numbers directly inside an outermost array count. The 2 in [1, [2], 3.5] is too deep,
    // and a bare 7 is not deep enough, yet the read still succeeds with an empty list.
    const struct {
        const char* json;
        std::vector<double> numbers;
    } cases[] = {
        {"[1, [2], 3.5]", {1, 3.5}},
        {"[-0.125, 1e3, 4294967296]", {-0.125, 1000, 4294967296.0}},
        {"{\"a\": [5], \"b\": 6}", {5}},
        {"[]", {}},
        {"7", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::vector<double> numbers{42};
        ASSERT_TRUE(ReadNumbersFile(Write(c.json), numbers));
        EXPECT_EQ(numbers, c.numbers);
    }
}

TEST_F(JsonFiles, PolygonFileShapes)
{
    // Points come from arrays at depth three and indices from depth two, while a number at depth
    // one, such as the leading 7, is ignored. Indices are cut and clamped in the same way as
    // colors.
    const struct {
        const char* json;
        std::vector<std::vector<double>> points;
        std::vector<int> indices;
    } cases[] = {
        {"[[[0, 0, 0], [1, 0, 0], [1, 1, 0]], [0, 1, 2]]",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2}},
        {"[7, [[1, 2, 3]], [0]]", {{1, 2, 3}}, {0}},
        // Numbers at index depth are indices wherever that array stands.
        {"[[[1, 2, 3], 4], [5]]", {{1, 2, 3}}, {4, 5}},
        {"[[[1, 2], [3, 4, 5, 6]], []]", {{1, 2, 3}}, {}},
        {"[[], [1.9, -1.9, 1e10, -1e10]]", {}, {1, -1, INT_MAX, INT_MIN}},
        {"[]", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Points points{RVCPoint3{9, 9, 9, false}};
        std::vector<int> indices{42};
        ASSERT_TRUE(ReadPolygonFile(Write(c.json), points, indices));
        ExpectPoints(points, c.points);
        EXPECT_EQ(indices, c.indices);
    }
}

// What a failed read must leave: the caller's lists exactly as they were.
struct Outputs {
    Colors colors{{42, 43, 44}};
    // Marked valid because ExpectPoints, which checks it later, insists on that flag.
    Points points{RVCPoint3{9, 8, 7, true}};
    std::vector<double> numbers{42};
    std::vector<int> indices{41};

    void ExpectUntouched() const
    {
        EXPECT_EQ(colors, (Colors{{42, 43, 44}}));
        ExpectPoints(points, {{9, 8, 7}});
        EXPECT_EQ(numbers, std::vector<double>{42});
        EXPECT_EQ(indices, std::vector<int>{41});
    }
};

void ExpectEveryReaderFails(const std::wstring& path)
{
    // One set of outputs passes through all four calls, so the single check at the end catches a
    // change made by any of them.
    Outputs out;
    EXPECT_FALSE(ReadColorsFile(path, out.colors));
    EXPECT_FALSE(ReadPointsFile(path, out.points));
    EXPECT_FALSE(ReadNumbersFile(path, out.numbers));
    EXPECT_FALSE(ReadPolygonFile(path, out.points, out.indices));
    out.ExpectUntouched();
}

TEST_F(JsonFiles, BadFilesFailAndLeaveOutputs)
{
    // Several cases hold complete triples before the error, such as [[1, 2, 3]] x. A reader that
    // stored values in the caller's list as it parsed would be caught by these. 1e400 is
    // well-formed JSON but exceeds the range of a double.
    const std::string cases[] = {
        "",
        " \r\n\t ",
        "[[1, 2, 3]] [[4, 5, 6]]",
        "\xEF\xBB\xBF[[1, 2, 3]]",
        "[[1, 2, 3]",
        "[[[0, 0, 0]], [0, 1",
        "[[1, 2, 3}]",
        "[[1, 2, 3]]]",
        "{[[1, 2, 3]]}",
        "[[1, 2, 3],]",
        "[[1e400, 0, 0]]",
        "[[NaN, 0, 0]]",
        "[[1, 2, 3]] x",
    };
    for (const std::string& json : cases) {
        SCOPED_TRACE(json);
        ExpectEveryReaderFails(Write(json));
    }
}

TEST_F(JsonFiles, MissingFileFails)
{
    ExpectEveryReaderFails(Missing());
}

TEST_F(JsonFiles, PathOutsideTheAnsiCodePageOpens)
{
    const std::wstring name = L"\u9ad8\u4eae\u70b9.json";
    BOOL lost = FALSE;
    // Sets lost when a character has no counterpart in the ANSI code page. On a system whose code
    // page does cover the name, the expectation below fails, since the test would then prove
    // nothing.
    WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, nullptr, 0, nullptr, &lost);
    EXPECT_TRUE(lost) << "the name must not survive the ANSI code page for this test";

    Points points;
    ASSERT_TRUE(ReadPointsFile(Write("[[1, 2, 3]]", name), points));
    ExpectPoints(points, {{1, 2, 3}});
}

// Far more than one read buffer, so numbers straddle every refill boundary.
TEST_F(JsonFiles, FileLargerThanTheBufferStreams)
{
    constexpr int kCount = 60000;
    std::string json = "[";
    for (int i = 0; i < kCount; ++i) {
        // Point i is written as i.5, -i, 3i; for i = 2 that is [2.5, -2, 6]. The varying lengths
        // shift the numbers against the buffer boundaries.
        json += (i ? ", [" : "[") + std::to_string(i) + ".5, " + std::to_string(-i) + ", " +
                std::to_string(i * 3) + "]";
    }
    json += "]";
    ASSERT_GT(json.size(), 10u * 65536u);

    Points points;
    ASSERT_TRUE(ReadPointsFile(Write(json), points));
    ASSERT_EQ(points.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        // The expected values are exact in a double, so plain comparison is enough. FAIL leaves
        // the test at the first wrong point instead of reporting thousands.
        if (points[i].x != i + 0.5 || points[i].y != -i || points[i].z != i * 3.0) {
            FAIL() << "point " << i;
        }
    }
}

// Deep enough to overflow a thread's stack if the parse recursed per array.
TEST_F(JsonFiles, DeeplyNestedFileParses)
{
    constexpr size_t kDepth = 1000000;
    // Parentheses select the constructor that repeats a character; braces would make a string of
    // two characters.
    const std::wstring path = Write(std::string(kDepth, '[') + std::string(kDepth, ']'));
    Colors colors{{42}};
    Points points{RVCPoint3{9, 9, 9, true}};
    std::vector<double> numbers{42};
    std::vector<int> indices{42};
    EXPECT_TRUE(ReadColorsFile(path, colors));
    EXPECT_TRUE(ReadPointsFile(path, points));
    EXPECT_TRUE(ReadNumbersFile(path, numbers));
    EXPECT_TRUE(ReadPolygonFile(path, points, indices));
    // The file holds brackets but no numbers, so each successful read must empty its preset list.
    EXPECT_TRUE(colors.empty() && points.empty() && numbers.empty() && indices.empty());

    const std::wstring unclosed = Write(std::string(kDepth, '['));
    // Here the error shows only at the end of the file, with a million arrays still open.
    EXPECT_FALSE(ReadPointsFile(unclosed, points));
}

} // namespace
