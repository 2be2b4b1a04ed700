// Every proxy operation against a recording processor: the map it sends, how it
// reads the answer, its sender codes, and the fate of asynchronous requests.
#include "proxy_operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace proxy_ops;

struct AsyncSend {
    RVCParamMap params;
    RVCAsyncCallback callback;
    void* userData;
    bool latestWins;
};

class RecordingProcessor : public IRVCCommandProcessor {
public:
    bool connected = true;
    int status = RVC_PROCESSOR_OK;
    int handlerCode = 0;
    RVCParamMap answer;
    std::vector<RVCParamMap> syncSent;
    std::vector<AsyncSend> asyncSent;

    bool Init(const wchar_t*, const wchar_t*) override { return true; }
    void SetCommandHandler(IRVCCommandHandler*) override {}
    bool FindTargetApp(DWORD, const wchar_t*) override { return connected; }
    bool Connect(HWND) override { return connected; }
    bool Disconnect() override { return true; }
    bool IsConnected() override { return connected; }
    int GetConnectionStatus() override { return 0; }
    int GetMethodVersion() override { return 100; }
    int SendCommandSync(const RVCParamMap& params, RVCParamMap& results,
                        int* handlerReturnCode) override
    {
        syncSent.push_back(params);
        if (status == RVC_PROCESSOR_OK) {
            results = answer;
            *handlerReturnCode = handlerCode;
        }
        return status;
    }
    int SendCommandAsync(const RVCParamMap& params, RVCAsyncCallback callback, void* userData,
                         bool latestWins) override
    {
        asyncSent.push_back({params, callback, userData, latestWins});
        return status;
    }
    size_t Sends() const { return syncSent.size() + asyncSent.size(); }
};

class ProxyTest : public testing::Test {
protected:
    void SetUp() override { proxy.SetProcessor(&processor); }

    std::vector<Completed> log;
    RecordingProcessor processor;
    TestProxy proxy{log};
};

TEST_F(ProxyTest, EveryOperationSendsExactlyItsMap)
{
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.label);
        RecordingProcessor peer;
        proxy.SetProcessor(&peer);
        peer.answer = FullAnswer(op);
        Outputs outputs;
        ASSERT_EQ(0, op.call(proxy, outputs));
        ASSERT_EQ(1u, peer.Sends());
        if (!op.async) {
            ExpectSameMap(op.expected, peer.syncSent[0]);
            ExpectOutputs(op, outputs, op.results.size());
            continue;
        }
        const AsyncSend& sent = peer.asyncSent[0];
        ExpectSameMap(op.expected, sent.params);
        if (op.completion == nullptr) {
            EXPECT_TRUE(sent.latestWins);
            EXPECT_EQ(nullptr, sent.callback);
            EXPECT_EQ(nullptr, sent.userData);
            EXPECT_TRUE(proxy.Pending().empty());
            continue;
        }
        EXPECT_FALSE(sent.latestWins);
        EXPECT_EQ(&DispatchAsyncCompletion, sent.callback);
        ASSERT_EQ(1u, proxy.Pending().size());
        EXPECT_EQ(*proxy.Pending().begin(), sent.userData);

        const RVCParamMap reply = Cmd(L"reply");
        log.clear();
        sent.callback(&reply, sent.userData);
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(op.completion, log[0].name);
        EXPECT_EQ(&reply, log[0].results);
        EXPECT_EQ(nullptr, log[0].userValue);
        EXPECT_TRUE(proxy.Pending().empty());
    }
}

TEST_F(ProxyTest, ResultsAreReadInOrderAndAMissingOneStopsTheReading)
{
    processor.handlerCode = 5;
    for (const Operation& op : Operations()) {
        if (op.results.empty()) {
            continue;
        }
        SCOPED_TRACE(op.label);
        {
            processor.answer = FullAnswer(op);
            Outputs outputs;
            EXPECT_EQ(5, op.call(proxy, outputs)) << "the handler's code passes through";
            ExpectOutputs(op, outputs, op.results.size());
        }
        for (size_t missing = 0; missing < op.results.size(); ++missing) {
            SCOPED_TRACE(testing::Message() << "without result " << missing);
            processor.answer = FullAnswer(op);
            processor.answer.erase(op.results[missing].key);
            Outputs outputs;
            EXPECT_EQ(RVC_SENDER_RESULT_MISSING, op.call(proxy, outputs));
            ExpectOutputs(op, outputs, missing);
        }
    }
}

TEST_F(ProxyTest, AResultOfAnotherKindRaisesCodeZero)
{
    for (const Operation& op : Operations()) {
        for (const ResultCase& r : op.results) {
            SCOPED_TRACE(testing::Message()
                         << op.label << " " << testing::PrintToString(std::wstring(r.key)));
            processor.answer = FullAnswer(op);
            processor.answer[r.key] = RVCValue(int64_t{1});
            Outputs outputs;
            try {
                op.call(proxy, outputs);
                ADD_FAILURE() << "no exception";
            } catch (const rvc::RVCException& e) {
                EXPECT_EQ(rvc::RVCException::KindMismatch, e.code);
            }
        }
    }
}

TEST_F(ProxyTest, FailedSendsReturnTheirSenderCodeAndTouchNoOutput)
{
    struct Case {
        const char* label;
        bool withProcessor;
        bool connected;
        int status;
        int expected;
        bool sends;
    };
    const Case cases[] = {
        {"no processor", false, true, RVC_PROCESSOR_OK, RVC_SENDER_NO_PROCESSOR, false},
        {"not connected", true, false, RVC_PROCESSOR_OK, 0, false},
        {"send failed", true, true, RVC_PROCESSOR_FAILED, RVC_SENDER_SEND_FAILED, true},
        {"refused", true, true, RVC_PROCESSOR_REFUSED, RVC_SENDER_REFUSED, true},
        {"unknown status", true, true, 9, RVC_SENDER_SEND_FAILED, true},
    };
    for (const Case& c : cases) {
        for (const Operation& op : Operations()) {
            SCOPED_TRACE(testing::Message() << c.label << ": " << op.label);
            RecordingProcessor peer;
            peer.connected = c.connected;
            peer.status = c.status;
            peer.answer = FullAnswer(op);
            proxy.SetProcessor(c.withProcessor ? &peer : nullptr);
            Outputs outputs;
            EXPECT_EQ(c.expected, op.call(proxy, outputs));
            EXPECT_EQ(c.sends ? 1u : 0u, peer.Sends());
            ExpectOutputs(op, outputs, 0);
            EXPECT_TRUE(proxy.Pending().empty());
        }
    }
}

TEST_F(ProxyTest, ANullOutputIsNotWrittenButItsResultIsStillRequired)
{
    struct Case {
        const char* label;
        std::function<int(TestProxy&)> call;
        RVCParamMap answer;
        int expected;
    };
    const RVCParamMap none;
    const Case cases[] = {
        {"CaptureView without its result",
         [](TestProxy& x) { return x.CaptureView(L"i", nullptr, 1, 1); }, none,
         RVC_SENDER_RESULT_MISSING},
        {"CaptureView with it",
         [](TestProxy& x) { return x.CaptureView(L"i", nullptr, 1, 1); },
         {{L"Camera", RVCValue(kM)}},
         4},
        {"IsModelLoaded", [](TestProxy& x) { return x.IsModelLoaded(nullptr); }, none,
         RVC_SENDER_RESULT_MISSING},
        {"NotifyBeforeChecking", [](TestProxy& x) { return x.NotifyBeforeChecking(nullptr); }, none,
         RVC_SENDER_RESULT_MISSING},
        // Only the section results that are asked for are looked up.
        {"GetSection asking nothing",
         [](TestProxy& x) { return x.GetSection(nullptr, nullptr, nullptr, nullptr); }, none, 4},
        {"GetSection asking only the normal, without it",
         [](TestProxy& x) {
             RVCPoint3 normal;
             return x.GetSection(nullptr, nullptr, &normal, nullptr);
         },
         {{L"Active", RVCValue(true)}, {L"Position", Pt(1, 1, 1)}, {L"RotateAxis", Pt(1, 1, 1)}},
         RVC_SENDER_RESULT_MISSING},
        {"GetSection asking only the normal, with it",
         [](TestProxy& x) {
             RVCPoint3 normal;
             return x.GetSection(nullptr, nullptr, &normal, nullptr);
         },
         {{L"Normal", Pt(1, 1, 1)}},
         4},
    };
    processor.handlerCode = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        processor.answer = c.answer;
        EXPECT_EQ(c.expected, c.call(proxy));
    }
}

TEST_F(ProxyTest, PointAndMatrixOutputsComeBackValid)
{
    processor.answer = {{L"Active", RVCValue(true)},
                        {L"Position", Pt(1, 2, 3)},
                        {L"Normal", Pt(4, 5, 6)},
                        {L"RotateAxis", Pt(7, 8, 9)}};
    Outputs o;
    ASSERT_EQ(0, proxy.GetSection(&o.flag, &o.point[0], &o.point[1], &o.point[2]));
    EXPECT_TRUE(o.point[0].valid && o.point[1].valid && o.point[2].valid);
    EXPECT_EQ(8.0, o.point[2].y);

    processor.answer = {{L"ModelView", RVCValue(kM)}, {L"Projection", RVCValue(kM2)}};
    ASSERT_EQ(0, proxy.GetModelviewProjectionMatrix(o.matrix[0], o.matrix[1]));
    EXPECT_TRUE(o.matrix[0].valid && o.matrix[1].valid);
    EXPECT_EQ(kM2.m[15], o.matrix[1].m[15]);
}

TEST_F(ProxyTest, SendSyncAndSendAsyncMapProcessorStatuses)
{
    const RVCParamMap params = Cmd(L"Anything");
    const std::pair<int, int> statuses[] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {-1, 1}};
    for (const auto& s : statuses) {
        SCOPED_TRACE(s.first);
        processor.status = s.first;
        RVCParamMap results;
        int code = 0;
        EXPECT_EQ(s.second, proxy.SendSync(params, results, &code));
        EXPECT_EQ(s.second, proxy.SendAsync(params, nullptr, nullptr, true));
        const size_t before = proxy.Pending().size();
        EXPECT_EQ(s.second, proxy.SendAsync(params, &RVCCommandProxy::OnTerminateAsyncCompleted,
                                            nullptr, false));
        EXPECT_EQ(before + (s.second == 0 ? 1 : 0), proxy.Pending().size());
    }

    proxy.SetProcessor(nullptr);
    RVCParamMap results;
    int code = 0;
    EXPECT_EQ(1, proxy.SendSync(params, results, &code));
    EXPECT_EQ(1, proxy.SendAsync(params, nullptr, nullptr, true));
    EXPECT_EQ(1,
              proxy.SendAsync(params, &RVCCommandProxy::OnTerminateAsyncCompleted, nullptr, false));
}

TEST_F(ProxyTest, IsConnectedNeedsAProcessorThatIsConnected)
{
    EXPECT_TRUE(proxy.IsConnected());
    processor.connected = false;
    EXPECT_FALSE(proxy.IsConnected());
    proxy.SetProcessor(nullptr);
    EXPECT_FALSE(proxy.IsConnected());
}

TEST_F(ProxyTest, TheUserValueReachesTheCompletionUnchanged)
{
    int marker = 0;
    ASSERT_EQ(
        0, proxy.SendAsync(Cmd(L"X"), &RVCCommandProxy::OnTerminateAsyncCompleted, &marker, false));
    const AsyncSend sent = processor.asyncSent.at(0);
    sent.callback(nullptr, sent.userData);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(&marker, log[0].userValue);
}

TEST_F(ProxyTest, AResultThatNamesNoPendingRequestIsDropped)
{
    ASSERT_EQ(0, proxy.TerminateAsync());
    const AsyncSend sent = processor.asyncSent.at(0);
    int stranger = 0;
    const RVCParamMap reply;
    DispatchAsyncCompletion(&reply, &stranger);
    DispatchAsyncCompletion(&reply, nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(1u, proxy.Pending().size());

    DispatchAsyncCompletion(&reply, sent.userData);
    DispatchAsyncCompletion(&reply, sent.userData);
    EXPECT_EQ(1u, log.size()) << "a completion runs once";
    EXPECT_TRUE(proxy.Pending().empty());
}

TEST_F(ProxyTest, ARefusedAsynchronousSendLeavesPendingAsItWas)
{
    ASSERT_EQ(0, proxy.TerminateAsync());
    processor.status = RVC_PROCESSOR_REFUSED;
    EXPECT_EQ(RVC_SENDER_REFUSED, proxy.LoadModelAsync(L"m", nullptr, true));
    EXPECT_EQ(RVC_SENDER_REFUSED, proxy.HighlightAsync({L"a"}));
    ASSERT_EQ(1u, proxy.Pending().size());
    EXPECT_EQ(processor.asyncSent.at(0).userData, *proxy.Pending().begin());
}

TEST(ProxyLifetime, DestroyingAProxyDropsItsPendingRequestsWithoutCompletions)
{
    std::vector<Completed> log;
    RecordingProcessor processor;
    auto proxy = std::make_unique<TestProxy>(log);
    proxy->SetProcessor(&processor);
    ASSERT_EQ(0, proxy->TerminateAsync());
    ASSERT_EQ(0, proxy->PlayScriptAsync("s"));
    ASSERT_EQ(2u, proxy->Pending().size());
    proxy.reset();
    EXPECT_TRUE(log.empty());

    // Their results may still arrive: nothing may touch the deleted requests.
    const RVCParamMap reply;
    for (const AsyncSend& sent : processor.asyncSent) {
        DispatchAsyncCompletion(&reply, sent.userData);
    }
    EXPECT_TRUE(log.empty());
}

TEST(ProxyLifetime, RequestsOfTwoProxiesStayApart)
{
    std::vector<Completed> log;
    RecordingProcessor first, second;
    TestProxy a(log), b(log);
    a.SetProcessor(&first);
    b.SetProcessor(&second);
    ASSERT_EQ(0, a.TerminateAsync());
    ASSERT_EQ(0, b.ClearHighlightAsync());
    const AsyncSend sent = second.asyncSent.at(0);
    sent.callback(nullptr, sent.userData);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("ClearHighlight", log[0].name);
    EXPECT_EQ(1u, a.Pending().size());
    EXPECT_TRUE(b.Pending().empty());
}

TEST(ProxyLifetime, ACompletionMayDestroyItsProxy)
{
    std::vector<Completed> log;
    RecordingProcessor processor;
    auto* proxy = new TestProxy(log);
    proxy->SetProcessor(&processor);
    proxy->onCompleted = [proxy] { delete proxy; };
    ASSERT_EQ(0, proxy->LoadModelAsync(L"m", nullptr, false));
    const AsyncSend sent = processor.asyncSent.at(0);
    sent.callback(nullptr, sent.userData);
    EXPECT_EQ(1u, log.size());
}

TEST(ProxyLifetime, ACompletionMaySendAgain)
{
    std::vector<Completed> log;
    RecordingProcessor processor;
    TestProxy proxy(log);
    proxy.SetProcessor(&processor);
    proxy.onCompleted = [&proxy] {
        proxy.onCompleted = nullptr;
        proxy.NotifyConsoleReadyAsync();
    };
    ASSERT_EQ(0, proxy.TerminateAsync());
    const AsyncSend sent = processor.asyncSent.at(0);
    sent.callback(nullptr, sent.userData);
    ASSERT_EQ(1u, proxy.Pending().size());
    EXPECT_EQ(processor.asyncSent.at(1).userData, *proxy.Pending().begin());
}

TEST(ProxyShape, EveryPathReachesOneBaseInterface)
{
    std::vector<Completed> log;
    TestProxy proxy(log);
    RVCMoxViewerCommandInterface& viewer = proxy;
    RVCGraphicsViewerCommandInterface& graphics = viewer;
    RVCCommandInterface& viaViewer = viewer;
    RVCCommandInterface& viaProxy = static_cast<RVCCommandProxy&>(proxy);
    EXPECT_EQ(&viaViewer, &viaProxy);
    EXPECT_EQ(&static_cast<RVCCommandInterface&>(graphics), &viaProxy);
    EXPECT_EQ(L"ProxyTestViewer", viaViewer.GetAppId());
}

} // namespace
