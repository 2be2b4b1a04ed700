// The pipe command processor against a peer process: commands both ways,
// refusals, latest-wins, the end of a link and searches that fail.
#include "RVCCallScope.h"
#include "RVCCommandProxy.h"
#include "RVCConnection.h"
#include "pipe_fake_owner.h"
#include "pipe_processor_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace pipe_script;

const int kRegisterEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new TransportEnvironment);
    return 0;
}();

// Waits without dispatching, so that what the transport posts or sends to
// this thread stays queued meanwhile.
bool WaitUndispatched(const std::function<bool()>& done, DWORD timeoutMs = 20000)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() >= end)
            return false;
        Sleep(5);
    }
    return true;
}

// A processor linked to a "serve" peer; the peer quits when the test ends.
class PipeLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ownId = UniqueAppId(L"PipeHost");
        peerId = UniqueAppId(L"PipePeer");
        peer = std::make_unique<PipeProcessorPeer>(L"serve", peerId, ownId);
        ASSERT_TRUE(peer->Listening());
        processor.SetCommandHandler(&handler);
        ASSERT_TRUE(processor.Init(ownId.c_str(), peerId.c_str()));
        ASSERT_TRUE(processor.FindTargetApp(0, nullptr));
    }
    void TearDown() override
    {
        if (WaitForSingleObject(peer->Process().Get(), 0) == WAIT_TIMEOUT) {
            processor.SendCommandAsync(Command(kQuit), nullptr, nullptr, false);
            EXPECT_EQ(0u, peer->Wait());
        }
        processor.SetCommandHandler(nullptr);
    }

    // The link ended here: told once, sends fail at once, this side listens
    // again, and so does the peer, which counts the one end.
    void ExpectEndedOnceAndRelinked()
    {
        ASSERT_TRUE(PumpUntil([&] { return processor.disconnected >= 1; }, 5000));
        EXPECT_FALSE(processor.IsConnected());
        EXPECT_EQ(1, processor.SendCommandAsync(Command(L"Echo"), nullptr, nullptr, false));
        EXPECT_TRUE(WaitNamedPipeW(ListenPipeName(L".", ownId).c_str(), 1)) << "listening";
        ASSERT_TRUE(PumpUntil([&] { return processor.FindTargetApp(0, nullptr); }, 20000));
        int rc = -1;
        const RVCParamMap results = Sync(Command(L"Echo"), &rc);
        EXPECT_EQ(0, rc);
        EXPECT_EQ(1, At(results, kDisconnectedCount).GetInt32());
        EXPECT_EQ(1, processor.disconnected);
    }

    RVCParamMap Sync(RVCParamMap params, int* rc, int* handlerCode = nullptr)
    {
        RVCParamMap results;
        int code = -1;
        *rc = processor.SendCommandSync(params, results, handlerCode ? handlerCode : &code);
        return results;
    }

    std::wstring ownId;
    std::wstring peerId;
    std::unique_ptr<PipeProcessorPeer> peer;
    EchoHandler handler;
    TestRemoteProcessor processor;
};

TEST_F(PipeLinkTest, SyncResultsCarryPeerHandlerResultsAndCodes)
{
    EXPECT_EQ(1, processor.connected);
    EXPECT_EQ(RVC_STATUS_ACCEPTED, processor.GetConnectionStatus());
    // Connected: a search opens nothing and succeeds.
    EXPECT_TRUE(processor.FindTargetApp(0, L"."));
    int rc = -1;
    int handlerCode = -1;
    const RVCParamMap results =
        Sync(Command(L"Echo", {{kPayload, RVCValue(L"abc")}, {kReturnCode, RVCValue(7)}}), &rc,
             &handlerCode);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(7, handlerCode);
    EXPECT_EQ(L"abc", At(results, kEcho).GetString());
    EXPECT_EQ(L"SendCommandSync", At(results, kSawType).GetString());
    EXPECT_EQ(7, At(results, kRVCKeyHandlerReturnCode).GetInt32());
    EXPECT_EQ(0, At(results, kRVCKeyProcessorReturnCode).GetInt32());
}

TEST_F(PipeLinkTest, PeerCommandsRunNestedOnThisThreadWithTheirType)
{
    DWORD ranOn = 0;
    std::wstring sawType;
    handler.extra = [&](const RVCParamMap& params, RVCParamMap&) {
        ranOn = GetCurrentThreadId();
        sawType = At(params, kRVCKeyMessageType).GetString();
        return 0;
    };
    int rc = -1;
    const RVCParamMap results = Sync(Command(L"Ask", {{kSendBack, RVCValue(L"Hello")}}), &rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(0, At(results, kSendBackCode).GetInt32());
    EXPECT_EQ(kFromPeer, At(results, kSendBackEcho).GetString());
    EXPECT_EQ(GetCurrentThreadId(), ranOn);
    EXPECT_EQ(L"SendCommandSync", sawType);
}

TEST_F(PipeLinkTest, CommandThatIsExecutingHereIsRefusedBothWays)
{
    // The peer posts "LoadModel" to us; while it runs here, the peer is made
    // to send "LoadModel" back, and this side sends one itself.
    int bounced = -1;
    int local = -1;
    handler.extra = [&](const RVCParamMap& params, RVCParamMap&) {
        if (At(params, kRVCKeyCommand).GetString() != L"LoadModel")
            return 0;
        int rc = -1;
        const RVCParamMap results =
            Sync(Command(L"Bounce", {{kSendBack, RVCValue(L"LoadModel")}}), &rc);
        bounced = rc == 0 ? At(results, kSendBackCode).GetInt32() : -rc;
        RVCParamMap ignored;
        local = processor.SendCommandSync(Command(L"LoadModel"), ignored, nullptr);
        return 0;
    };
    int rc = -1;
    Sync(Command(L"Kick", {{kSendBack, RVCValue(L"LoadModel")}, {kSendBackAsync, RVCValue(true)}}),
         &rc);
    ASSERT_EQ(0, rc);
    ASSERT_TRUE(PumpUntil([&] { return local != -1; }));
    EXPECT_EQ(RVC_PROCESSOR_REFUSED, bounced);
    EXPECT_EQ(RVC_PROCESSOR_REFUSED, local);
}

struct Completions {
    static void Record(const RVCParamMap* results, void* slot)
    {
        static_cast<Completions*>(slot)->results.push_back(*results);
    }
    std::vector<RVCParamMap> results;
};

TEST_F(PipeLinkTest, AsyncCompletionArrivesAndRepliesStayPaired)
{
    Completions done;
    ASSERT_EQ(0, processor.SendCommandAsync(Command(L"Echo", {{kPayload, RVCValue(L"a1")}}),
                                            &Completions::Record, &done, false));
    ASSERT_TRUE(PumpUntil([&] { return !done.results.empty(); }));
    ASSERT_EQ(1u, done.results.size());
    EXPECT_EQ(L"a1", At(done.results[0], kEcho).GetString());
    EXPECT_EQ(L"SendCommandAsync", At(done.results[0], kSawType).GetString());
    EXPECT_EQ(L"NotifyAsyncResult", At(done.results[0], kRVCKeyMessageType).GetString());
    // The result went to us unanswered: the peer's next request still gets its own reply.
    int rc = -1;
    const RVCParamMap results = Sync(Command(L"Ask", {{kSendBack, RVCValue(L"Hello")}}), &rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(kFromPeer, At(results, kSendBackEcho).GetString());
}

TEST(PipeProcessorListen, CompletionSentBeforeTheLinkUpNoticeRunsOnce)
{
    const std::wstring ownId = UniqueAppId(L"PipeEarlySender");
    const std::wstring peerId = UniqueAppId(L"PipeFinder");
    EchoHandler handler;
    TestRemoteProcessor processor;
    processor.SetCommandHandler(&handler);
    ASSERT_TRUE(processor.Init(ownId.c_str(), peerId.c_str()));
    PipeProcessorPeer finder(L"find", peerId, ownId);
    // The listen thread has the link; its notice waits, undispatched.
    ASSERT_TRUE(WaitUndispatched([&] { return processor.IsConnected(); }));
    ASSERT_EQ(0, processor.connected);
    Completions early;
    ASSERT_EQ(0, processor.SendCommandAsync(Command(L"Echo", {{kPayload, RVCValue(L"early")}}),
                                            &Completions::Record, &early, false));
    ASSERT_TRUE(PumpUntil([&] { return processor.connected == 1; }));
    // Results come back in order: the early one is in before the marker's.
    Completions marker;
    ASSERT_EQ(0, processor.SendCommandAsync(Command(L"Echo", {{kPayload, RVCValue(L"marker")}}),
                                            &Completions::Record, &marker, false));
    ASSERT_TRUE(PumpUntil([&] { return !marker.results.empty(); }));
    ASSERT_EQ(1u, early.results.size());
    EXPECT_EQ(L"early", At(early.results[0], kEcho).GetString());
    processor.SendCommandAsync(Command(kQuit), nullptr, nullptr, false);
    EXPECT_EQ(0u, finder.Wait());
    processor.SetCommandHandler(nullptr);
}

TEST_F(PipeLinkTest, LatestWinsPostedWhileBusySendsOnlyTheLast)
{
    // Posted from a command the peer sends us inside our own synchronous
    // send: the pipe window is waiting for that reply meanwhile.
    Completions slots[3];
    handler.extra = [&](const RVCParamMap& params, RVCParamMap&) {
        if (At(params, kRVCKeyCommand).GetString() != L"PostThree")
            return 0;
        for (int i = 0; i < 3; ++i)
            processor.SendCommandAsync(Command(L"Move", {{kNumber, RVCValue(i + 1)}}),
                                       &Completions::Record, &slots[i], true);
        return 0;
    };
    int rc = -1;
    const RVCParamMap results = Sync(Command(L"Ask", {{kSendBack, RVCValue(L"PostThree")}}), &rc);
    ASSERT_EQ(0, rc);
    ASSERT_TRUE(PumpUntil([&] { return !slots[2].results.empty(); }));
    // Results come back in order: a dropped command's would arrive before this one's.
    Completions marker;
    ASSERT_EQ(0, processor.SendCommandAsync(Command(L"Echo", {{kPayload, RVCValue(L"marker")}}),
                                            &Completions::Record, &marker, false));
    ASSERT_TRUE(PumpUntil([&] { return !marker.results.empty(); }));
    EXPECT_TRUE(slots[0].results.empty());
    EXPECT_TRUE(slots[1].results.empty());
    ASSERT_EQ(1u, slots[2].results.size());
    EXPECT_EQ(3, At(slots[2].results[0], kNumber).GetInt32());
    EXPECT_EQ(L"SendCommandAsyncLcfs", At(slots[2].results[0], kSawType).GetString());
}

TEST_F(PipeLinkTest, ForgedPipeMessagesFromAnotherProcessAreIgnored)
{
    PeerProcess poker(L"pipe_processor_peer.exe",
                      L"poke " + std::to_wstring(GetCurrentProcessId()) + L" -");
    // Its sends to our message window are answered while it is awaited.
    EXPECT_EQ(0u, poker.Wait());
    PumpFor(300);
    ASSERT_TRUE(processor.IsConnected());
    int rc = -1;
    const RVCParamMap results = Sync(Command(L"Echo", {{kPayload, RVCValue(L"after")}}), &rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(L"after", At(results, kEcho).GetString());
}

TEST_F(PipeLinkTest, DisconnectEndsBothSidesAndBothListenAgain)
{
    ASSERT_TRUE(processor.Disconnect());
    EXPECT_FALSE(processor.IsConnected());
    ASSERT_TRUE(PumpUntil([&] { return processor.disconnected == 1; }));
    int rc = -1;
    RVCParamMap ignored;
    EXPECT_EQ(1, processor.SendCommandSync(Command(L"Echo"), ignored, nullptr));

    // The peer listens again, and heard of the end; its listening may start
    // a moment after ours ended.
    ASSERT_TRUE(PumpUntil([&] { return processor.FindTargetApp(0, nullptr); }, 5000));
    RVCParamMap results = Sync(Command(L"Echo"), &rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(1, At(results, kDisconnectedCount).GetInt32());

    // This side listens again: the peer ends the link and finds us.
    ASSERT_EQ(0, processor.SendCommandAsync(Command(kDropAndRefind), nullptr, nullptr, false));
    ASSERT_TRUE(PumpUntil([&] { return processor.disconnected == 2 && processor.connected == 3; }));
    ASSERT_TRUE(processor.IsConnected());
    results = Sync(Command(L"Echo"), &rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(2, At(results, kDisconnectedCount).GetInt32());
}

TEST_F(PipeLinkTest, SearchBeforeTheEndNoticeNeitherListensNorLetsASecondClientIn)
{
    // The peer ends the link and listens again while the end has not been
    // dispatched here; this side searches at once.
    const std::wstring signal = UniqueAppId(L"pipe-peer-relistens");
    const UniqueEvent relistens(CreateEventW(nullptr, TRUE, FALSE, signal.c_str()));
    ASSERT_EQ(0, processor.SendCommandAsync(Command(kDrop, {{kSignal, RVCValue(signal)}}), nullptr,
                                            nullptr, false));
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(relistens.get(), 20000));
    ASSERT_TRUE(WaitUndispatched([&] { return !processor.IsConnected(); }));
    ASSERT_TRUE(processor.FindTargetApp(0, nullptr));
    EXPECT_EQ(1, processor.disconnected);
    EXPECT_EQ(2, processor.connected);

    // Linked, so not listening: no listen pipe, and a client with the peer's ids is turned away.
    EXPECT_FALSE(WaitNamedPipeW(ListenPipeName(L".", ownId).c_str(), 1));
    PipeFakeOwner intruderIds(peerId, ownId, 100);
    RVCNamedPipeHandler intruder(&intruderIds, true, nullptr);
    int status = -1;
    EXPECT_FALSE(intruder.ClientHandshake(L".", status));
    intruder.ClosePipes();

    // The link is still the peer's: it answers, and counts the one end.
    int rc = -1;
    const RVCParamMap results = Sync(Command(L"Echo"), &rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(1, At(results, kDisconnectedCount).GetInt32());
}

TEST_F(PipeLinkTest, DisconnectFromAHandlerNestedInOurSendEndsTheLinkAtOnce)
{
    // Our "Ask" waits for its reply while the peer's "LeaveNow" runs here.
    ULONGLONG disconnectMs = ~0ULL;
    bool upAfter = true;
    handler.extra = [&](const RVCParamMap& params, RVCParamMap&) {
        if (At(params, kRVCKeyCommand).GetString() == L"LeaveNow") {
            const ULONGLONG start = GetTickCount64();
            processor.Disconnect();
            disconnectMs = GetTickCount64() - start;
            upAfter = processor.IsConnected();
        }
        return 0;
    };
    const ULONGLONG start = GetTickCount64();
    int rc = -1;
    Sync(Command(L"Ask", {{kSendBack, RVCValue(L"LeaveNow")}}), &rc);
    const ULONGLONG sendMs = GetTickCount64() - start;
    // The link ended before its reply: the send fails, at once.
    EXPECT_EQ(1, rc);
    EXPECT_LT(disconnectMs, 1000u);
    EXPECT_FALSE(upAfter);
    EXPECT_LT(sendMs, 1500u);
    ASSERT_TRUE(PumpUntil([&] { return processor.disconnected == 1; }, 5000));
    EXPECT_EQ(1, processor.SendCommandAsync(Command(L"Echo"), nullptr, nullptr, false));

    // The peer heard the end once, its own send failed, and it listens again.
    ASSERT_TRUE(PumpUntil([&] { return processor.FindTargetApp(0, nullptr); }, 5000));
    const RVCParamMap results = Sync(Command(L"Echo"), &rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(1, At(results, kDisconnectedCount).GetInt32());
    EXPECT_EQ(1, At(results, kLastSendBackCode).GetInt32());
    EXPECT_EQ(1, processor.disconnected);
}

TEST_F(PipeLinkTest, PeerLeavingInsideOurCommandEndsTheLinkAtOnce)
{
    // The peer's handler ends the link and goes on working for 8 s.
    const ULONGLONG start = GetTickCount64();
    int rc = -1;
    Sync(Command(L"Echo", {{kLeaveAndWorkMs, RVCValue(8000)}}), &rc);
    EXPECT_LT(GetTickCount64() - start, 3000u) << "our command waited for the handler";
    EXPECT_EQ(1, rc);
    ExpectEndedOnceAndRelinked();
}

TEST_F(PipeLinkTest, BusyThreadStillHearsTheEndAndIsFoundAgain)
{
    // The peer ends the link and searches for us again for 15 s.
    ASSERT_EQ(0, processor.SendCommandAsync(Command(kDropAndRefind), nullptr, nullptr, false));
    // Busy past the time after which the system counts a thread as hung.
    Sleep(6500);
    ASSERT_TRUE(PumpUntil(
        [&] { return processor.connected == 2 && processor.IsConnected(); }, 20000));
    EXPECT_EQ(1, processor.disconnected);
    int rc = -1;
    const RVCParamMap results = Sync(Command(L"Echo"), &rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(1, At(results, kDisconnectedCount).GetInt32());
}

TEST_F(PipeLinkTest, PeerSearchingAtOnceLinksWhileWeAreToldOfTheEnd)
{
    // First the peer finds us, so that the link's pipes are ours and the
    // next link takes their names.
    ASSERT_EQ(0, processor.SendCommandAsync(Command(kDropAndRefind), nullptr, nullptr, false));
    ASSERT_TRUE(PumpUntil([&] { return processor.connected == 2 && processor.IsConnected(); }));
    bool linkedInside = false;
    // Well within the 5 s after which a send to this busy thread would give up.
    processor.onDisconnected = [&] {
        linkedInside = WaitUndispatched([&] { return processor.IsConnected(); }, 3000);
    };
    ASSERT_EQ(0, processor.SendCommandAsync(Command(kDropAndRefind), nullptr, nullptr, false));
    ASSERT_TRUE(PumpUntil([&] { return processor.disconnected == 2; }));
    processor.onDisconnected = nullptr;
    EXPECT_TRUE(linkedInside);
    ASSERT_TRUE(PumpUntil([&] { return processor.connected == 3; }));
    int rc = -1;
    const RVCParamMap results = Sync(Command(L"Echo"), &rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(2, At(results, kDisconnectedCount).GetInt32());
}

TEST_F(PipeLinkTest, ReplyTooLongForAFrameFailsThatCommandAlone)
{
    int rc = -1;
    // A Blob of the frame cap itself: with its key the reply is longer.
    Sync(Command(L"Echo", {{kReplyBytes, RVCValue(int32_t{256 * 1024 * 1024})}}), &rc);
    EXPECT_EQ(1, rc);
    EXPECT_TRUE(processor.IsConnected());
    const RVCParamMap results = Sync(Command(L"Echo", {{kPayload, RVCValue(L"after")}}), &rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(L"after", At(results, kEcho).GetString());
    EXPECT_EQ(0, processor.disconnected);
}

TEST_F(PipeLinkTest, KilledPeerEndsTheLinkAndThisSideListensAgain)
{
    peer->Process().Kill();
    ASSERT_TRUE(PumpUntil([&] { return !processor.IsConnected() && processor.disconnected == 1; },
                          5000));
    PipeProcessorPeer finder(L"find", peerId, ownId);
    // The link is up before its notice is dispatched here.
    ASSERT_TRUE(PumpUntil([&] { return processor.IsConnected() && processor.connected >= 2; },
                          20000));
    EXPECT_EQ(2, processor.connected);
    processor.SendCommandAsync(Command(kQuit), nullptr, nullptr, false);
    EXPECT_EQ(0u, finder.Wait());
}

TEST(PipeProcessorEnd, ShutdownAndDestructionSayGoodbyeToThePeer)
{
    const std::wstring ownId = UniqueAppId(L"PipeLeaver");
    const std::wstring peerId = UniqueAppId(L"PipeStayer");
    PipeProcessorPeer peer(L"serve", peerId, ownId);
    ASSERT_TRUE(peer.Listening());
    const bool shutdown[] = {true, false};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(shutdown[i] ? "Shutdown" : "destruction");
        auto processor = std::make_unique<TestRemoteProcessor>();
        ASSERT_TRUE(processor->Init(ownId.c_str(), peerId.c_str()));
        ASSERT_TRUE(PumpUntil([&] { return processor->FindTargetApp(0, nullptr); }));
        if (shutdown[i]) {
            processor->Shutdown();
            EXPECT_FALSE(processor->IsConnected());
            EXPECT_EQ(1, processor->disconnected);
            // A notice of the end still queued changes nothing: told once, not listening.
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            EXPECT_EQ(1, processor->disconnected);
            EXPECT_FALSE(WaitNamedPipeW(ListenPipeName(L".", ownId).c_str(), 1));
            RVCParamMap ignored;
            EXPECT_EQ(1, processor->SendCommandSync(Command(L"Echo"), ignored, nullptr));
            EXPECT_EQ(1, processor->SendCommandAsync(Command(L"Echo"), nullptr, nullptr, false));
        }
        processor.reset();
        // The peer heard the goodbye and listens again.
        TestRemoteProcessor next;
        ASSERT_TRUE(next.Init(ownId.c_str(), peerId.c_str()));
        ASSERT_TRUE(PumpUntil([&] { return next.FindTargetApp(0, nullptr); }));
        RVCParamMap results;
        int handlerCode = -1;
        ASSERT_EQ(0, next.SendCommandSync(Command(L"Echo"), results, &handlerCode));
        EXPECT_EQ(2 * i + 1, At(results, kDisconnectedCount).GetInt32());
        if (i == 1) {
            next.SendCommandAsync(Command(kQuit), nullptr, nullptr, false);
            EXPECT_EQ(0u, peer.Wait());
        }
    }
}

TEST(PipeProcessorSearch, FailedSearchesKeepOrSetTheStatusAndListenAgain)
{
    const std::wstring ownId = UniqueAppId(L"PipeSearcher");
    const std::wstring peerId = UniqueAppId(L"PipeNewer");
    TestRemoteProcessor processor;
    ASSERT_TRUE(processor.Init(ownId.c_str(), peerId.c_str()));
    // No pipe at all: false, status kept.
    EXPECT_FALSE(processor.FindTargetApp(0, nullptr));
    EXPECT_EQ(RVC_STATUS_ACCEPTED, processor.GetConnectionStatus());
    {
        PipeProcessorPeer newer(L"serve", peerId, ownId, L"200");
        ASSERT_TRUE(newer.Listening());
        EXPECT_FALSE(processor.FindTargetApp(0, nullptr));
        EXPECT_EQ(RVC_STATUS_VERSION_DIFFERS, processor.GetConnectionStatus());
        newer.Process().Kill();
    }
    EXPECT_FALSE(processor.FindTargetApp(0, nullptr));
    EXPECT_EQ(RVC_STATUS_VERSION_DIFFERS, processor.GetConnectionStatus());
    EXPECT_EQ(0, processor.connected);

    // After every failed search this side still listens.
    EchoHandler handler;
    processor.SetCommandHandler(&handler);
    PipeProcessorPeer finder(L"find", peerId, ownId);
    ASSERT_TRUE(PumpUntil([&] { return processor.IsConnected() && processor.connected == 1; },
                          20000));
    processor.SendCommandAsync(Command(kQuit), nullptr, nullptr, false);
    EXPECT_EQ(0u, finder.Wait());
    processor.SetCommandHandler(nullptr);
}

TEST(PipeProcessorReceive, MalformedRequestsGetOneFailureReplyEach)
{
    const std::wstring ownId = UniqueAppId(L"PipeReceiver");
    const std::wstring peerId = UniqueAppId(L"PipeRawClient");
    EchoHandler handler;
    TestRemoteProcessor processor;
    processor.SetCommandHandler(&handler);
    ASSERT_TRUE(processor.Init(ownId.c_str(), peerId.c_str()));
    PipeProcessorPeer client(L"raw-client", peerId, ownId);
    EXPECT_EQ(0u, client.Wait(30000));
    EXPECT_TRUE(PumpUntil([&] { return processor.disconnected == 1; }));
    EXPECT_FALSE(processor.IsConnected());
    // Only the well-formed synchronous request reached the handler.
    EXPECT_EQ(std::vector<std::wstring>{L"Echo"}, handler.received);
    processor.SetCommandHandler(nullptr);
}

// Replies pair with requests by order alone: a send nested inside ours reads
// our reply for us before its own request goes out.
TEST(PipeProcessorReceive, OuterReplyIsReadForItsSendBeforeANestedSendGoesOut)
{
    const std::wstring ownId = UniqueAppId(L"PipeCrossed");
    const std::wstring peerId = UniqueAppId(L"PipeCrosser");
    EchoHandler handler;
    TestRemoteProcessor processor;
    processor.SetCommandHandler(&handler);
    ASSERT_TRUE(processor.Init(ownId.c_str(), peerId.c_str()));
    PipeProcessorPeer crosser(L"raw-cross", peerId, ownId);
    const UniqueEvent handlerRuns(
        OpenEventW(EVENT_MODIFY_STATE, FALSE, (L"pipe-peer-ready-" + peerId).c_str()));
    ASSERT_TRUE(handlerRuns);
    int thirdCode = -1;
    RVCParamMap third;
    handler.extra = [&](const RVCParamMap& params, RVCParamMap&) {
        if (At(params, kRVCKeyCommand).GetString() == L"Second") {
            SetEvent(handlerRuns.get());
            int handlerCode = -1;
            thirdCode = processor.SendCommandSync(Command(L"Third"), third, &handlerCode);
        }
        return 0;
    };
    ASSERT_TRUE(PumpUntil([&] { return processor.IsConnected() && processor.connected == 1; }));
    RVCParamMap first;
    int handlerCode = -1;
    EXPECT_EQ(0, processor.SendCommandSync(Command(L"First"), first, &handlerCode));
    EXPECT_EQ(L"first", At(first, kEcho).GetString());
    EXPECT_EQ(0, thirdCode);
    EXPECT_EQ(L"third", At(third, kEcho).GetString());
    EXPECT_EQ(0u, crosser.Wait(30000));
    processor.SetCommandHandler(nullptr);
}

TEST(PipeProcessorWindows, DiscoveryBroadcastsGetNoReply)
{
    const std::wstring ownId = UniqueAppId(L"PipeSilent");
    const std::wstring seekerId = UniqueAppId(L"WindowSeeker");
    TestRemoteProcessor processor;
    ASSERT_TRUE(processor.Init(ownId.c_str(), seekerId.c_str()));
    TestProcessor seeker;
    ASSERT_TRUE(seeker.Init(seekerId.c_str(), ownId.c_str()));
    EXPECT_FALSE(seeker.FindTargetApp(0, nullptr));
    EXPECT_EQ(0, processor.connected);
}

TEST(PipeProcessorWindows, InitWithoutAWindowFailsAndStartsNoThread)
{
    // The system's own thread-pool workers come and go meanwhile.
    const DWORD threadsBefore = ProgramThreadCount();
    RVCTransportUnload(); // message windows cannot be made now
    {
        TestRemoteProcessor processor;
        EXPECT_FALSE(processor.Init(L"NoWindow", L"Nobody"));
        EXPECT_EQ(threadsBefore, ProgramThreadCount());
    }
    ASSERT_TRUE(RVCTransportLoad());
}

// The connection hears of an asynchronous command the peer could not post.
class PeerIdProxy : public RVCCommandProxy {
public:
    explicit PeerIdProxy(std::wstring id) : id_(std::move(id)) {}
    std::wstring GetAppId() override { return id_; }

private:
    std::wstring id_;
};

class RemoteConnection : public RVCConnection {
public:
    RemoteConnection(const std::wstring& ownId, const std::wstring& peerId)
        : RVCConnection(new NamedHandler(ownId), new PeerIdProxy(peerId))
    {
    }
    IRVCCommandHandler* CreateCommandHandler() override { return nullptr; }
    RVCCommandProxy* CreateCommandProxy() override { return nullptr; }
    int GetMethodVersion() override { return 100; }
    void OnAsyncCommandFailed(int code) override { failedCodes.push_back(code); }

    std::vector<int> failedCodes;
};

TEST(PipeConnection, RemoteOpenMakesThePipeProcessorAndForwardsAsyncFailures)
{
    const std::wstring ownId = UniqueAppId(L"PipeConnHost");
    const std::wstring peerId = UniqueAppId(L"PipeRefuser");
    PipeProcessorPeer refuser(L"raw-listen", peerId, ownId);
    ASSERT_TRUE(refuser.Listening());
    RemoteConnection connection(ownId, peerId);
    ASSERT_TRUE(connection.Open(true, true, nullptr));
    ASSERT_NE(nullptr, dynamic_cast<RVCRemoteCommandProcessor*>(connection.GetProcessor()));
    ASSERT_TRUE(connection.Connect(nullptr));
    IRVCCommandProcessor& processor = *connection.GetProcessor();
    EXPECT_EQ(0, processor.SendCommandAsync(Command(L"Move"), nullptr, nullptr, false));
    EXPECT_EQ(0, processor.SendCommandAsync(Command(L"Turn"), nullptr, nullptr, true));
    EXPECT_TRUE(PumpUntil([&] { return connection.failedCodes.size() == 2; }));
    EXPECT_EQ((std::vector<int>{1, 1}), connection.failedCodes);
    EXPECT_TRUE(connection.Disconnect());
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(0u, refuser.Wait());
}

// A handler of a synchronous command from the peer ends its own processor:
// deletes it, or renews it through its connection.
struct EndedByHandler {
    std::wstring ownId;
    std::wstring peerId;
    bool renew = false;
    bool linked = false;
    // From the handler's start to the end of the message that ran it, the
    // deferred deletion included.
    ULONGLONG cameBackMs = ~0ULL;
    bool relinked = false;
    RVCParamMap peerSaw;
};

const wchar_t* const kEndMe = L"EndMe";

// The peer is asked to send kEndMe back synchronously, outside any send of ours.
RVCParamMap KickToEndMe()
{
    return Command(L"Kick", {{kSendBack, RVCValue(kEndMe)}});
}

// After the end the peer listens again; what it answers says what its send got.
void AskThePeer(IRVCCommandProcessor& processor, EndedByHandler& seen)
{
    seen.relinked = PumpUntil([&] { return processor.FindTargetApp(0, nullptr); }, 5000);
    if (seen.relinked) {
        int handlerCode = -1;
        processor.SendCommandSync(Command(L"Echo"), seen.peerSaw, &handlerCode);
        // Answered before this processor goes, so it cannot be lost with it.
        RVCParamMap ignored;
        processor.SendCommandSync(Command(kQuit), ignored, &handlerCode);
    }
}

void EndByDeletion(EndedByHandler& seen)
{
    EchoHandler handler;
    auto processor = std::make_unique<TestRemoteProcessor>();
    TestRemoteProcessor& linked = *processor;
    ULONGLONG start = 0;
    handler.extra = [&](const RVCParamMap& params, RVCParamMap&) {
        if (At(params, kRVCKeyCommand).GetString() == kEndMe && processor) {
            start = GetTickCount64();
            RVCDeleteWhenIdle(std::move(processor));
        }
        return 0;
    };
    linked.SetCommandHandler(&handler);
    seen.linked = linked.Init(seen.ownId.c_str(), seen.peerId.c_str()) &&
                  linked.FindTargetApp(0, nullptr);
    if (!seen.linked ||
        linked.SendCommandAsync(KickToEndMe(), nullptr, nullptr, false) != RVC_PROCESSOR_OK ||
        !PumpUntil([&] { return !processor; }, 10000)) {
        return;
    }
    seen.cameBackMs = GetTickCount64() - start;
    TestRemoteProcessor next;
    ASSERT_TRUE(next.Init(seen.ownId.c_str(), seen.peerId.c_str()));
    AskThePeer(next, seen);
}

// Its own synchronous send waits below the handler that deletes it: the send
// is answered first, and the processor goes once the send is over.
TEST(PipeProcessorEndedByHandler, DeletedInsideItsOwnSendGoesOnceTheSendIsOver)
{
    struct Watched : TestRemoteProcessor {
        ~Watched() override { *gone = true; }
        bool* gone = nullptr;
    };
    const std::wstring ownId = UniqueAppId(L"PipeSelfEnder");
    const std::wstring peerId = UniqueAppId(L"PipeAnswerer");
    PipeProcessorPeer peer(L"serve", peerId, ownId);
    ASSERT_TRUE(peer.Listening());
    EchoHandler handler;
    bool gone = false;
    bool goneInHandler = true;
    auto processor = std::make_unique<Watched>();
    Watched& sender = *processor;
    sender.gone = &gone;
    handler.extra = [&](const RVCParamMap& params, RVCParamMap&) {
        if (At(params, kRVCKeyCommand).GetString() == kEndMe && processor) {
            RVCDeleteWhenIdle(std::move(processor));
            goneInHandler = gone;
        }
        return 0;
    };
    sender.SetCommandHandler(&handler);
    ASSERT_TRUE(sender.Init(ownId.c_str(), peerId.c_str()));
    ASSERT_TRUE(sender.FindTargetApp(0, nullptr));
    RVCParamMap results;
    int handlerCode = -1;
    EXPECT_EQ(0, sender.SendCommandSync(Command(L"Ask", {{kSendBack, RVCValue(kEndMe)}}), results,
                                        &handlerCode));
    EXPECT_FALSE(goneInHandler);
    EXPECT_TRUE(gone);
    EXPECT_EQ(0, At(results, kSendBackCode).GetInt32());
    // The peer heard the goodbye; it quits when asked on the next link.
    TestRemoteProcessor next;
    ASSERT_TRUE(next.Init(ownId.c_str(), peerId.c_str()));
    ASSERT_TRUE(PumpUntil([&] { return next.FindTargetApp(0, nullptr); }, 5000));
    next.SendCommandAsync(Command(kQuit), nullptr, nullptr, false);
    EXPECT_EQ(0u, peer.Wait());
}

void EndByRenewal(EndedByHandler& seen)
{
    RemoteConnection connection(seen.ownId, seen.peerId);
    auto& handler = static_cast<TestHandler&>(*connection.GetCommandHandler());
    ULONGLONG start = 0;
    bool renewed = false;
    handler.onCommand = [&](const RVCParamMap& params, RVCParamMap&) {
        if (At(params, kRVCKeyCommand).GetString() == kEndMe && !renewed) {
            start = GetTickCount64();
            renewed = true;
            connection.Connect(nullptr);
        }
        return 0;
    };
    seen.linked = connection.Open(true, true, nullptr) && connection.Connect(nullptr);
    IRVCCommandProcessor* const first = connection.GetProcessor();
    if (!seen.linked ||
        first->SendCommandAsync(KickToEndMe(), nullptr, nullptr, false) != RVC_PROCESSOR_OK ||
        !PumpUntil([&] { return renewed; }, 10000)) {
        return;
    }
    seen.cameBackMs = GetTickCount64() - start;
    AskThePeer(*connection.GetProcessor(), seen);
}

// Each case runs on a thread of its own: a hang fails the bound instead of
// stalling the run.
DWORD WINAPI EndOnOwnThread(LPVOID argument)
{
    auto& seen = *static_cast<EndedByHandler*>(argument);
    if (seen.renew) {
        EndByRenewal(seen);
    } else {
        EndByDeletion(seen);
    }
    return 0;
}

TEST(PipeProcessorEndedByHandler, DeletedOrRenewedFromASynchronousHandlerComesBack)
{
    for (const bool renew : {false, true}) {
        SCOPED_TRACE(renew ? "renewed" : "deleted");
        // Left to a thread that hangs, rather than freed under it.
        auto* const seen = new EndedByHandler;
        seen->ownId = UniqueAppId(L"PipeEnder");
        seen->peerId = UniqueAppId(L"PipeAsker");
        seen->renew = renew;
        PipeProcessorPeer peer(L"serve", seen->peerId, seen->ownId);
        ASSERT_TRUE(peer.Listening());
        const UniqueHandle host(CreateThread(nullptr, 0, EndOnOwnThread, seen, 0, nullptr));
        ASSERT_TRUE(host);
        const bool finished = WaitForSingleObject(host.get(), 30000) == WAIT_OBJECT_0;
        ASSERT_TRUE(finished) << "the processor's thread hung";
        ASSERT_TRUE(seen->linked);
        EXPECT_LT(seen->cameBackMs, 1000u);
        // The peer's send came back: with the reply when the link outlived the
        // handler, as failed when the handler ended the link.
        ASSERT_TRUE(seen->relinked);
        EXPECT_EQ(renew ? 1 : 0, At(seen->peerSaw, kLastSendBackCode).GetInt32());
        EXPECT_EQ(1, At(seen->peerSaw, kDisconnectedCount).GetInt32());
        EXPECT_EQ(0u, peer.Wait());
        delete seen;
    }
}

} // namespace
