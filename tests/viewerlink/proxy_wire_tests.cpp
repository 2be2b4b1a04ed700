// Every proxy operation sent through a real processor to a peer process: the
// map the peer received, and the outputs read from the peer's answer.
#include "command_test_support.h"
#include "proxy_operations.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace command_test;
using namespace proxy_ops;

[[maybe_unused]] const testing::Environment* const kTransport =
    testing::AddGlobalTestEnvironment(new TransportEnvironment);

const wchar_t kCallbackKey[] = L"$CallbackFuncPtr";
const wchar_t kUserDataKey[] = L"$UserDataPtr";

class ProxyWireTest : public testing::Test {
protected:
    void SetUp() override
    {
        peer = std::make_unique<CommandPeer>(L"--app " + viewerId + L" --target " + consoleId);
        ASSERT_TRUE(peer->Started());
        proxy = new TestProxy(log, viewerId);
        connection =
            std::make_unique<TestConnection>(new TestHandler(consoleId, counters), proxy, counters);
        ASSERT_TRUE(PumpUntil([this] { return connection->Connect(nullptr); }));
    }

    IRVCCommandProcessor& Processor() { return *connection->GetProcessor(); }

    // Asynchronous commands reach the peer only when its message loop runs.
    std::vector<RVCParamMap> Received()
    {
        std::vector<RVCParamMap> all;
        PumpUntil(
            [&] {
                for (RVCParamMap& map : TakeFromPeer(Processor()).received) {
                    all.push_back(std::move(map));
                }
                return !all.empty();
            },
            5000);
        return all;
    }

    const std::wstring consoleId = UniqueAppId(L"WireConsole");
    const std::wstring viewerId = UniqueAppId(L"WireViewer");
    Counters counters;
    std::vector<Completed> log;
    std::unique_ptr<CommandPeer> peer;
    TestProxy* proxy = nullptr;
    std::unique_ptr<TestConnection> connection;
};

TEST_F(ProxyWireTest, ThePeerReceivesExactlyTheMapOfEveryOperation)
{
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.label);
        ASSERT_TRUE(ScriptPeer(Processor(), FullAnswer(op), 0));
        log.clear();
        Outputs outputs;
        ASSERT_EQ(0, op.call(*proxy, outputs));
        std::vector<RVCParamMap> received = Received();
        ASSERT_EQ(1u, received.size());
        RVCParamMap& map = received[0];
        if (op.async) {
            // The transport's own envelope of an asynchronous request.
            ASSERT_EQ(RVCValueKind::Int64, map[kCallbackKey].Kind());
            ASSERT_EQ(RVCValueKind::Int64, map[kUserDataKey].Kind());
            map.erase(kCallbackKey);
            map.erase(kUserDataKey);
        }
        ExpectSameMap(op.expected, map);
        ExpectOutputs(op, outputs, op.results.size());
        if (op.completion != nullptr) {
            ASSERT_TRUE(PumpUntil([&] { return !log.empty(); }, 5000));
            EXPECT_EQ(op.completion, log[0].name);
            EXPECT_EQ(nullptr, log[0].userValue);
        }
        EXPECT_TRUE(proxy->Pending().empty());
    }
}

TEST_F(ProxyWireTest, OutputsAreReadFromThePeersAnswerInOrder)
{
    for (const Operation& op : Operations()) {
        if (op.results.empty()) {
            continue;
        }
        SCOPED_TRACE(op.label);
        {
            ASSERT_TRUE(ScriptPeer(Processor(), FullAnswer(op), 5));
            Outputs outputs;
            EXPECT_EQ(5, op.call(*proxy, outputs));
            ExpectOutputs(op, outputs, op.results.size());
        }
        for (size_t missing = 0; missing < op.results.size(); ++missing) {
            SCOPED_TRACE(testing::Message() << "without result " << missing);
            RVCParamMap answer = FullAnswer(op);
            answer.erase(op.results[missing].key);
            ASSERT_TRUE(ScriptPeer(Processor(), answer, 0));
            Outputs outputs;
            EXPECT_EQ(RVC_SENDER_RESULT_MISSING, op.call(*proxy, outputs));
            ExpectOutputs(op, outputs, missing);
        }
        for (const ResultCase& r : op.results) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(r.key)) + " of another kind");
            RVCParamMap answer = FullAnswer(op);
            answer[r.key] = RVCValue(int64_t{1});
            ASSERT_TRUE(ScriptPeer(Processor(), answer, 0));
            Outputs outputs;
            try {
                op.call(*proxy, outputs);
                ADD_FAILURE() << "no exception";
            } catch (const rvc::RVCException& e) {
                EXPECT_EQ(rvc::RVCException::KindMismatch, e.code);
            }
        }
    }
}

TEST_F(ProxyWireTest, AGetterKeepsItsValueWithANonZeroHandlerCode)
{
    ASSERT_TRUE(ScriptPeer(Processor(), {{L"Value", RVCValue(L"three")}}, 3));
    std::wstring value;
    EXPECT_EQ(3, proxy->GetProperty(L"key", value));
    EXPECT_EQ(L"three", value);
}

TEST_F(ProxyWireTest, NothingIsSentWhileTheLinkIsDown)
{
    ASSERT_TRUE(connection->Disconnect());
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.label);
        Outputs outputs;
        EXPECT_EQ(0, op.call(*proxy, outputs));
        ExpectOutputs(op, outputs, 0);
    }
    EXPECT_TRUE(proxy->Pending().empty());
    ASSERT_TRUE(PumpUntil([this] { return connection->Connect(nullptr); }));
    EXPECT_TRUE(TakeFromPeer(Processor()).received.empty());
}

} // namespace
