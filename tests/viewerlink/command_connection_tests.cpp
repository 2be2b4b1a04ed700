// The connection: how it makes and replaces its pieces, how it searches, and
// what its peer sees when it reconnects or goes away.
#include "RVCMapping.h"
#include "RVCWnd.h"
#include "SilentCallback.h"
#include "command_test_support.h"
#include "proxy_operations.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace command_test;
using proxy_ops::Completed;
using proxy_ops::TestProxy;

[[maybe_unused]] const testing::Environment* const kTransport =
    testing::AddGlobalTestEnvironment(new TransportEnvironment);

class DeletionProbeProxy : public TestProxy {
public:
    DeletionProbeProxy(std::vector<Completed>& log, std::wstring appId, bool& deleted)
        : TestProxy(log, std::move(appId)), deleted_(deleted)
    {
    }
    ~DeletionProbeProxy() override { deleted_ = true; }

private:
    bool& deleted_;
};

struct Ends {
    std::wstring console = UniqueAppId(L"ConnConsole");
    std::wstring viewer = UniqueAppId(L"ConnViewer");
    std::wstring PeerArguments(const wchar_t* extra = L"") const
    {
        return L"--app " + viewer + L" --target " + console + L" " + extra;
    }
};

TEST(Connection, GivenAHandlerAndAProxyItCallsNoFactory)
{
    Counters counters;
    std::vector<Completed> log;
    auto* proxy = new TestProxy(log, L"V");
    TestConnection connection(new TestHandler(L"C", counters), proxy, counters);
    ASSERT_TRUE(connection.Open(false, false, nullptr));
    EXPECT_EQ(0, counters.handlerFactory);
    EXPECT_EQ(0, counters.proxyFactory);
    ASSERT_NE(nullptr, connection.GetProcessor());
    EXPECT_EQ(connection.GetProcessor(), proxy->GetProcessor());
    EXPECT_FALSE(connection.IsConnected());
}

TEST(Connection, MissingPiecesComeFromTheFactories)
{
    Counters counters;
    std::vector<Completed> log;
    TestConnection connection(nullptr, nullptr, counters);

    EXPECT_FALSE(connection.Open(false, false, nullptr)) << "no handler";
    EXPECT_EQ(0, counters.proxyFactory);

    connection.makeHandler = [&] { return new TestHandler(L"C", counters); };
    EXPECT_FALSE(connection.Open(false, false, nullptr)) << "no proxy";
    EXPECT_NE(nullptr, connection.GetCommandHandler()) << "the handler made stays";
    EXPECT_EQ(nullptr, connection.GetProcessor());

    connection.makeProxy = [&] { return new TestProxy(log, L"V"); };
    ASSERT_TRUE(connection.Open(false, false, nullptr));
    EXPECT_EQ(2, counters.handlerFactory) << "asked again only while it had none";
    EXPECT_EQ(2, counters.proxyFactory);
    EXPECT_EQ(connection.GetProcessor(),
              static_cast<RVCCommandProxy*>(connection.GetCommandProxy())->GetProcessor());
}

TEST(Connection, BeforeOpenNothingIsConnectedOrDisconnected)
{
    Counters counters;
    TestConnection connection(nullptr, nullptr, counters);
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_FALSE(connection.Disconnect());
}

TEST(Connection, ConnectingAgainReplacesTheLinkWithoutDisconnectNotice)
{
    const Ends ends;
    CommandPeer peer(ends.PeerArguments());
    ASSERT_TRUE(peer.Started());
    Counters counters;
    std::vector<Completed> log;
    auto* proxy = new TestProxy(log, ends.viewer);
    TestConnection connection(new TestHandler(ends.console, counters), proxy, counters);
    ASSERT_TRUE(PumpUntil([&] { return connection.Connect(nullptr); }));
    EXPECT_EQ(1, counters.connected);

    ASSERT_TRUE(connection.Connect(nullptr));
    EXPECT_EQ(connection.GetProcessor(), proxy->GetProcessor());
    EXPECT_EQ(2, counters.connected);
    EXPECT_EQ(0, counters.disconnected);
    const PeerReport report = TakeFromPeer(*connection.GetProcessor());
    EXPECT_EQ(1, report.disconnected) << "the old processor said goodbye";
    EXPECT_EQ(2, report.connected);

    // A goodbye from the peer reaches the connection.
    AskPeer(*connection.GetProcessor(), Named(command_peer::kQuit));
    EXPECT_EQ(0u, peer.Wait());
    EXPECT_EQ(1, counters.disconnected);
    EXPECT_FALSE(connection.IsConnected());
}

// Counts the discovery requests that one application id broadcasts.
class SearchCounter : public SilentCallback {
public:
    explicit SearchCounter(std::wstring sender) : sender_(std::move(sender)) {}
    bool OnFindTargetApp(HWND sender, HANDLE payload) override
    {
        RVCParamMap request;
        if (ReadDiscoveryMapping(sender, payload, request) &&
            GetParam(request, L"$SenderAppId", RVCValue(L"")).GetString() == sender_) {
            ticks.push_back(GetTickCount());
        }
        return false;
    }

    std::vector<DWORD> ticks;

private:
    std::wstring sender_;
};

TEST(Connection, RetryCountTwoSearchesThreeTimesASecondApart)
{
    const Ends ends;
    SearchCounter counter(ends.console);
    RVCWnd window;
    ASSERT_TRUE(window.Create(&counter));
    Counters counters;
    std::vector<Completed> log;
    TestConnection connection(new TestHandler(ends.console, counters),
                              new TestProxy(log, ends.viewer), counters);
    connection.SetRetryCount(2);
    EXPECT_FALSE(connection.Connect(nullptr));
    ASSERT_EQ(3u, counter.ticks.size());
    // Sleep granularity may end a pause a tick early.
    EXPECT_GE(counter.ticks[1] - counter.ticks[0], 980u);
    EXPECT_GE(counter.ticks[2] - counter.ticks[1], 980u);
}

TEST(Connection, AFailedReopenLeavesTheProxyWithoutProcessor)
{
    Counters counters;
    std::vector<Completed> log;
    auto* proxy = new TestProxy(log, L"V");
    TestConnection connection(new TestHandler(L"C", counters), proxy, counters);
    ASSERT_TRUE(connection.Open(false, false, nullptr));

    // Without the transport no message window can be made, so Init fails.
    RVCTransportUnload();
    const bool reopened = connection.Open(false, false, nullptr);
    const bool connectedAfter = connection.IsConnected();
    const int sent = proxy->Terminate();
    ASSERT_TRUE(RVCTransportLoad());

    EXPECT_FALSE(reopened);
    EXPECT_EQ(nullptr, proxy->GetProcessor());
    EXPECT_FALSE(connectedAfter);
    EXPECT_EQ(RVC_SENDER_NO_PROCESSOR, sent);
    ASSERT_TRUE(connection.Open(false, false, nullptr));
    EXPECT_EQ(connection.GetProcessor(), proxy->GetProcessor());
}

TEST(Connection, DestroyedWhileConnectedItSaysGoodbyeAfterHandlerAndProxyAreGone)
{
    const Ends ends;
    CommandPeer peer(ends.PeerArguments(L"--goodbye"));
    ASSERT_TRUE(peer.Started());
    Counters counters;
    bool proxyDeleted = false;
    std::vector<Completed> log;
    auto connection = std::make_unique<TestConnection>(
        new TestHandler(ends.console, counters),
        new DeletionProbeProxy(log, ends.viewer, proxyDeleted), counters);
    ASSERT_TRUE(PumpUntil([&] { return connection->Connect(nullptr); }));

    connection.reset();
    EXPECT_TRUE(counters.handlerDeleted);
    EXPECT_TRUE(proxyDeleted);
    // The peer's command during the goodbye found no handler: processor code 1.
    EXPECT_EQ(static_cast<DWORD>(RVC_PROCESSOR_FAILED), peer.Wait());
    EXPECT_EQ(0, counters.disconnected);
}

// Both ends in this process: the processor asks its connection about the peer.
TEST(Connection, TheProcessorAsksTheConnectionForVersionAndAcceptance)
{
    const Ends ends;
    Counters viewerCounters, consoleCounters;
    std::vector<Completed> log;
    auto* viewerHandler = new TestHandler(ends.viewer, viewerCounters);
    TestConnection viewer(viewerHandler, new TestProxy(log, ends.console), viewerCounters);
    ASSERT_TRUE(viewer.Open(false, false, nullptr));

    TestConnection newer(new TestHandler(ends.console, consoleCounters),
                         new TestProxy(log, ends.viewer), consoleCounters, 101);
    EXPECT_FALSE(newer.Connect(nullptr));
    EXPECT_EQ(RVC_STATUS_VERSION_DIFFERS, newer.GetProcessor()->GetConnectionStatus());

    TestConnection console(new TestHandler(ends.console, consoleCounters),
                           new TestProxy(log, ends.viewer), consoleCounters);
    viewerHandler->accept = false;
    EXPECT_FALSE(console.Connect(nullptr));
    viewerHandler->accept = true;
    EXPECT_TRUE(console.Connect(nullptr));
    EXPECT_EQ(1, viewerCounters.connected);
    EXPECT_EQ(1, consoleCounters.connected);
}

} // namespace
