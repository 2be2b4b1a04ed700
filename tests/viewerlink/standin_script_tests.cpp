// The viewer stand-in's reply script and the text of its log lines.
#include "standin_script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

using namespace standin;

namespace {

struct ValueCase {
    const char* kind;
    std::string text;
    std::string formatted;
};

TEST(StandinScript, ValuesOfEveryKindReadAndPrint)
{
    const ValueCase cases[] = {
        {"bool", "true", "Bool true"},
        {"bool", "false", "Bool false"},
        {"int32", "-2147483648", "Int32 -2147483648"},
        {"int64", "9000000000", "Int64 9000000000"},
        {"double", "2.5", "Double 2.5"},
        {"double", "1e-7", "Double 1e-07"},
        {"string", "Bridge deck ", "String \"Bridge deck \""},
        {"string", "", "String \"\""},
        {"string", "say \"hi\"\tnow", "String \"say \\\"hi\\\"\\tnow\""},
        {"string", "C:\\models\\a.tqx", "String \"C:\\models\\a.tqx\""},
        {"string", "Br\xC3\xBC" "cke \xE6\xA1\xA5 \xF0\x9F\x8C\x89", "String \"Br\xC3\xBC" "cke \xE6\xA1\xA5 \xF0\x9F\x8C\x89\""},
        {"point", "1,2.5,-3", "Point3 (1, 2.5, -3)"},
        {"matrix", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
         "Matrix4 [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]"},
        {"strings", "E-101|E 102|", "Array [\"E-101\", \"E 102\", \"\"]"},
        {"strings", "", "Array []"},
        {"utf16", "48,00E9,D83D,DE00", "String \"H\xC3\xA9\xF0\x9F\x98\x80\""},
        {"utf16", "", "String \"\""},
        {"utf16s", "41|4E2D|", "Array [\"A\", \"\xE4\xB8\xAD\", \"\"]"},
        {"blob", "abc def", "Blob <7 bytes>"},
        {"blob", "", "Blob <0 bytes>"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.text);
        EXPECT_EQ(FormatValue(ParseValue(c.kind, c.text)), c.formatted);
    }
}

TEST(StandinScript, BlobCarriesTheTextBytes)
{
    const RVCValue blob = ParseValue("blob", "xyz");
    std::vector<uint8_t> wire(blob.SerializedSize());
    uint8_t* cursor = wire.data();
    blob.Write(cursor);
    ASSERT_EQ(wire.size(), 8u + 3u);
    EXPECT_EQ(std::memcmp(wire.data() + 8, "xyz", 3), 0);
}

TEST(StandinScript, RepliesFollowTheScriptedListThenRepeatTheLast)
{
    Script script = ParseScript("reply LoadModel -999 -999 0\nreply Terminate 7\n");
    EXPECT_EQ(script.NextReply(L"LoadModel"), -999);
    EXPECT_EQ(script.NextReply(L"Terminate"), 7);
    EXPECT_EQ(script.NextReply(L"LoadModel"), -999);
    EXPECT_EQ(script.NextReply(L"LoadModel"), 0);
    EXPECT_EQ(script.NextReply(L"LoadModel"), 0);
    EXPECT_EQ(script.NextReply(L"Terminate"), 7);
    EXPECT_EQ(script.NextReply(L"GetViewerType"), 0);
}

TEST(StandinScript, ScriptWithCommentsResultsAndSends)
{
    const Script script = ParseScript(
        "# answers for one test\r\n"
        "\r\n"
        "   # indented comment\n"
        "result GetCurrentDataInfo ComponentName string Bridge deck #2\r\n"
        "result GetCurrentDataInfo DataVersion string 7\n"
        "send-on LoadModel SelectRelated ElemIDs strings E-1|E-2 Extra int32 4\n"
        "send-on LoadModel NotifyWarning Message string hot\n"
        "send-on-connect NotifyReady\n");
    ASSERT_EQ(script.results.count(L"GetCurrentDataInfo"), 1u);
    EXPECT_EQ(FormatMap(script.results.at(L"GetCurrentDataInfo")),
              "{ComponentName: String \"Bridge deck #2\", DataVersion: String \"7\"}");
    const std::vector<Send>& sends = script.sendOn.at(L"LoadModel");
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].command, L"SelectRelated");
    EXPECT_EQ(FormatMap(sends[0].params), "{ElemIDs: Array [\"E-1\", \"E-2\"], Extra: Int32 4}");
    EXPECT_EQ(sends[1].command, L"NotifyWarning");
    ASSERT_EQ(script.sendOnConnect.size(), 1u);
    EXPECT_EQ(script.sendOnConnect[0].command, L"NotifyReady");
    EXPECT_TRUE(script.sendOnConnect[0].params.empty());
}

TEST(StandinScript, BadLinesAreRejectedWithTheirNumber)
{
    const char* const cases[] = {
        "jump LoadModel",
        "reply LoadModel",
        "reply LoadModel 0 x",
        "reply LoadModel 3000000000",
        "result GetViewerType ViewerType",
        "result X K int32 12x",
        "result X K int64",
        "result X K bool yes",
        "result X K double one",
        "result X K point 1,2",
        "result X K matrix 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15",
        "result X K color 1,2,3",
        "send-on LoadModel",
        "send-on LoadModel SelectRelated ElemIDs",
        "send-on-connect",
    };
    for (const char* line : cases) {
        SCOPED_TRACE(line);
        try {
            ParseScript(std::string("# first\n") + line + "\n");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind("line 2: ", 0), 0u) << error.what();
        }
    }
}

TEST(StandinLog, MapsLeaveTheTransportKeysOutAndKeepMapOrder)
{
    RVCParamMap params;
    params[L"$Command"] = RVCValue(L"LoadModel");
    params[L"$HandlerReturnCode"] = RVCValue(int32_t(5));
    params[L"$UserDataPtr"] = RVCValue(int64_t(0));
    params[L"a"] = RVCValue(true);
    params[L"Z"] = RVCValue(int32_t(1));
    params[L"Nested"] = RVCValue(std::vector<RVCValue>{RVCValue(std::vector<int>{1, 2}), RVCValue(L"x")});
    params[L"Empty"] = RVCValue();
    EXPECT_EQ(FormatMap(params),
              "{$UserDataPtr: Int64 0, Empty: None, Nested: Array [[1, 2], \"x\"], Z: Int32 1, a: Bool true}");
}

TEST(StandinLog, KindsWithoutAGetterPrintFromTheirBytes)
{
    const float scalar = 1.5f;
    uint8_t bytes[8] = {4, 0, 0, 0};
    std::memcpy(bytes + 4, &scalar, sizeof scalar);
    const uint8_t unknown[4] = {42, 0, 0, 0};
    const struct {
        const uint8_t* data;
        size_t size;
        const char* formatted;
    } cases[] = {{bytes, sizeof bytes, "Scalar32 1.5"}, {unknown, sizeof unknown, "Kind42"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formatted);
        RVCValue value;
        const uint8_t* cursor = c.data;
        ASSERT_TRUE(value.Read(cursor, c.data + c.size));
        EXPECT_EQ(FormatValue(value), c.formatted);
    }
}

TEST(StandinLog, ReceivedAndSentLines)
{
    const RVCParamMap params{{L"$Command", RVCValue(L"LoadModel")},
                             {L"Force", RVCValue(true)},
                             {L"TqxPath", RVCValue(L"C:\\m.tqx")}};
    EXPECT_EQ(FormatRecv(L"LoadModel", params, -999),
              "recv LoadModel {Force: Bool true, TqxPath: String \"C:\\m.tqx\"} -> -999");
    const RVCParamMap sent{{L"ElemIDs", RVCValue(std::vector<std::wstring>{})}};
    const RVCParamMap results{{L"$HandlerReturnCode", RVCValue(int32_t(1))},
                              {L"DataVersion", RVCValue(L"3")}};
    EXPECT_EQ(FormatSent(L"SelectRelated", sent, 0, 1, results),
              "sent SelectRelated {ElemIDs: Array []} -> rc 0 handler 1 {DataVersion: String \"3\"}");
    EXPECT_EQ(FormatSent(L"NotifyReady", {}, 1, 0, {}), "sent NotifyReady {} -> rc 1 handler 0 {}");
}

} // namespace
