// The viewer stand-in as a real second process: a bare processor in this test
// plays the host, so the stand-in's own behaviour is shown without the C
// interface in between.
#include "PeerCommandHandler.h"
#include "RVCCommandHandler.h"
#include "RVCCommandProcessor.h"
#include "RVCMessages.h"
#include "TestSupport.h"
#include "TransportEnvironment.h"
#include "standin_script.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

testing::Environment* const transportEnvironment =
    testing::AddGlobalTestEnvironment(new TransportEnvironment);

std::wstring TempFile(const wchar_t* prefix)
{
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, prefix, 0, path);
    return path;
}

class HostProcessor : public RVCCommandProcessor {
public:
    int GetMethodVersion() override { return 100; }
};

// Records what the stand-in sends and answers 7 with one result.
class HostHandler : public PeerCommandHandler {
public:

    int HandleCommand(const RVCParamMap& params, RVCParamMap& results) override
    {
        received.push_back(standin::FormatRecv(
            GetParam(params, kRVCKeyCommand, RVCValue()).GetString(), params, 7));
        results[L"Echo"] = RVCValue(L"ok");
        return 7;
    }

    std::vector<std::string> received;
};

// One stand-in process with its script and log, and this test's host end.
class StandinFixture : public testing::Test {
protected:
    void SetUp() override
    {
        viewerId_ = UniqueAppId(L"StandinViewer");
        consoleId_ = UniqueAppId(L"StandinConsole");
        scriptPath_ = TempFile(L"sts");
        logPath_ = TempFile(L"stl");
        processor_.SetCommandHandler(&handler_);
        ASSERT_TRUE(processor_.Init(consoleId_.c_str(), viewerId_.c_str()));
    }

    void TearDown() override
    {
        process_.reset();
        DeleteFileW(scriptPath_.c_str());
        DeleteFileW(logPath_.c_str());
    }

    void Start(const std::string& script, const std::wstring& extraArgs = L"")
    {
        std::ofstream(scriptPath_.c_str(), std::ios::binary) << script;
        process_ = std::make_unique<PeerProcess>(
            L"viewer_standin.exe", L"--viewer-id " + viewerId_ + L" --console-id " + consoleId_ +
                                       L" --script \"" + scriptPath_ + L"\" --log \"" + logPath_ +
                                       L"\" " + extraArgs);
        ASSERT_TRUE(process_->Started());
    }

    void ConnectToStandin()
    {
        ASSERT_TRUE(PumpUntil([&] { return processor_.FindTargetApp(0, nullptr); }));
    }

    DWORD ExitCode(DWORD timeoutMs = 15000)
    {
        const DWORD code = process_->Wait(timeoutMs);
        EXPECT_NE(code, static_cast<DWORD>(STILL_ACTIVE)) << "the stand-in did not end";
        return code;
    }

    std::vector<std::string> LogLines() const
    {
        std::ifstream file(logPath_.c_str(), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    int Send(const wchar_t* command, RVCParamMap& results)
    {
        int handlerCode = 12345;
        EXPECT_EQ(processor_.SendCommandSync({{kRVCKeyCommand, RVCValue(command)}}, results, &handlerCode),
                  RVC_PROCESSOR_OK);
        return handlerCode;
    }

    std::wstring viewerId_;
    std::wstring consoleId_;
    std::wstring scriptPath_;
    std::wstring logPath_;
    HostHandler handler_;
    HostProcessor processor_;
    std::unique_ptr<PeerProcess> process_;
};

TEST_F(StandinFixture, AnswersFromTheScriptSendsOnReceiptAndEndsAtDisconnect)
{
    Start("reply LoadModel -999 -999 0\n"
          "send-on LoadModel SelectRelated ElemIDs strings E-1|E-2\n"
          "result GetViewerType ViewerType string Stand-in viewer\n"
          "result LoadModel Loaded bool true\n");
    ConnectToStandin();

    std::vector<int> codes;
    std::vector<size_t> resultCounts;
    for (int i = 0; i < 3; ++i) {
        RVCParamMap results;
        codes.push_back(Send(L"LoadModel", results));
        resultCounts.push_back(results.count(L"Loaded"));
    }
    EXPECT_EQ(codes, (std::vector<int>{-999, -999, 0}));
    EXPECT_EQ(resultCounts, (std::vector<size_t>{0, 0, 1}));
    // The nested command arrived while this side waited inside its own send.
    EXPECT_EQ(handler_.received,
              std::vector<std::string>{"recv SelectRelated {ElemIDs: Array [\"E-1\", \"E-2\"]} -> 7"});

    RVCParamMap results;
    EXPECT_EQ(Send(L"GetViewerType", results), 0);
    EXPECT_EQ(standin::FormatMap(results), "{ViewerType: String \"Stand-in viewer\"}");

    processor_.Disconnect();
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "connected",
                              "recv LoadModel {} -> -999",
                              "recv LoadModel {} -> -999",
                              "recv LoadModel {} -> 0",
                              "sent SelectRelated {ElemIDs: Array [\"E-1\", \"E-2\"]} -> rc 0 handler 7 "
                              "{Echo: String \"ok\"}",
                              "recv GetViewerType {} -> 0",
                              "disconnected",
                          }));
}

TEST_F(StandinFixture, SearchesForTheHostAndSendsOnConnectFromItsLoop)
{
    Start("send-on-connect NotifyReady Hwnd int64 5\n", L"--search");
    ASSERT_TRUE(PumpUntil([&] { return !handler_.received.empty(); }));
    EXPECT_TRUE(processor_.IsConnected());
    EXPECT_EQ(handler_.received, std::vector<std::string>{"recv NotifyReady {Hwnd: Int64 5} -> 7"});

    processor_.Disconnect();
    EXPECT_EQ(ExitCode(), 0u);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "sent NotifyReady {Hwnd: Int64 5} -> rc 0 handler 7 {Echo: String \"ok\"}");
}

TEST_F(StandinFixture, EndsWhenTheHostWindowGoesAway)
{
    Start("");
    ConnectToStandin();
    // A host that vanishes sends no disconnect: only its window is gone.
    ASSERT_TRUE(DestroyWindow(processor_.GetWindow()));
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"connected", "disconnected"}));
}

TEST_F(StandinFixture, TimesOutWithCodeThree)
{
    Start("", L"--timeout-ms 300");
    EXPECT_EQ(ExitCode(), 3u);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(StandinFixture, RejectsABadScript)
{
    Start("reply LoadModel soon\n");
    EXPECT_EQ(ExitCode(), 2u);
}

} // namespace
