// The window-message command processor against a second process: discovery,
// the three kinds of command, disconnect, and what a long run leaves behind.
#include "RVCCallScope.h"
#include "RVCConnection.h"
#include "RVCMapping.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace peer_script;

::testing::Environment* const kTransport =
    ::testing::AddGlobalTestEnvironment(new TransportEnvironment);

// One end in this process, a processor_peer with mirrored ids at the other.
struct Link {
    std::wstring console = UniqueAppId(L"Console");
    std::wstring viewer = UniqueAppId(L"Viewer");
    TestHandler handler;
    TestProcessor processor;
    std::unique_ptr<ProcessorPeer> peer;

    explicit Link(const std::wstring& peerOptions = L"", int version = 100)
        : processor(version)
    {
        processor.SetCommandHandler(&handler);
        EXPECT_TRUE(processor.Init(console.c_str(), viewer.c_str()));
        peer = std::make_unique<ProcessorPeer>(L"--app " + viewer + L" --target " + console +
                                               L" " + peerOptions);
        EXPECT_TRUE(peer->Started());
    }

    bool Connect() { return ConnectTo(processor, peer->Id()); }

    RVCParamMap Send(const RVCParamMap& params, int* code = nullptr, int* rc = nullptr)
    {
        RVCParamMap results;
        int handlerCode = -1;
        const int sent = processor.SendCommandSync(params, results, &handlerCode);
        if (code)
            *code = sent;
        if (rc)
            *rc = handlerCode;
        return results;
    }
};

int32_t IntOf(const RVCParamMap& map, const wchar_t* key)
{
    const auto it = map.find(key);
    return it == map.end() ? -1 : it->second.GetInt32();
}

// ---- Discovery

TEST(Discovery, MirroredIdsConnectBothEndsWhicheverSearches)
{
    for (const bool peerSearches : {false, true}) {
        SCOPED_TRACE(peerSearches ? "peer searches" : "this side searches");
        Link link(peerSearches ? L"--find" : L"");
        if (peerSearches)
            ASSERT_TRUE(PumpUntil([&] { return link.processor.IsConnected(); }, 15000));
        else
            ASSERT_TRUE(link.Connect());
        EXPECT_EQ(link.processor.connected, 1);
        EXPECT_EQ(link.processor.GetConnectionStatus(), RVC_STATUS_ACCEPTED);
        EXPECT_EQ(IntOf(link.Send(Command(L"Stats")), kConnectedCount), 1);
    }
}

TEST(Discovery, IdsThatDoNotMirrorGetNoReply)
{
    // The peer differs in version too, so any reply at all would show as status 2.
    struct Case {
        const char* label;
        bool swapIds;
        const wchar_t* suffix;
    };
    for (const Case& c : {Case{"same ids as ours", true, L""},
                          Case{"case differs", false, L"x"}}) {
        SCOPED_TRACE(c.label);
        const std::wstring console = UniqueAppId(L"NoMirrorConsole");
        const std::wstring viewer = UniqueAppId(L"NoMirrorViewer");
        TestProcessor processor;
        ASSERT_TRUE(processor.Init(console.c_str(), viewer.c_str()));
        const std::wstring peerApp = (c.swapIds ? console : viewer) + c.suffix;
        const std::wstring peerTarget = c.swapIds ? viewer : console;
        ProcessorPeer peer(L"--version 101 --app " + peerApp + L" --target " + peerTarget);
        {
            // Its mirror finds it first: from then on the peer answers searches.
            TestProcessor mirror(101);
            ASSERT_TRUE(mirror.Init(peerTarget.c_str(), peerApp.c_str()));
            ASSERT_TRUE(ConnectTo(mirror, peer.Id()));
            ASSERT_TRUE(mirror.Disconnect());
        }
        EXPECT_FALSE(processor.FindTargetApp(peer.Id(), nullptr));
        EXPECT_EQ(processor.GetConnectionStatus(), RVC_STATUS_ACCEPTED);
        EXPECT_EQ(processor.connected, 0);
    }
}

TEST(Discovery, RepliesOfOneSearchSetTheStatus)
{
    struct Case {
        const char* label;
        const wchar_t* peerOptions;
        bool connects;
        int status;
    };
    const Case cases[] = {
        {"processor of version 101", L"--version 101", false, RVC_STATUS_VERSION_DIFFERS},
        {"2 then 1", L"--raw --replies 2,1", false, RVC_STATUS_VERSION_DIFFERS},
        {"1 then 2", L"--raw --replies 1,2", false, RVC_STATUS_VERSION_DIFFERS},
        {"1 alone", L"--raw --replies 1", false, RVC_STATUS_UNREADABLE_REQUEST},
        {"unknown status", L"--raw --replies 7", false, RVC_STATUS_UNREADABLE_REQUEST},
        {"0 then 0", L"--raw --replies 0,0", true, RVC_STATUS_ACCEPTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Link link(c.peerOptions);
        // Search again only while nothing answered: all replies come within one search.
        bool connected = false;
        PumpUntil([&] {
            connected = link.processor.FindTargetApp(link.peer->Id(), nullptr);
            return connected || link.processor.GetConnectionStatus() != RVC_STATUS_ACCEPTED;
        }, 15000);
        EXPECT_EQ(connected, c.connects);
        EXPECT_EQ(link.processor.GetConnectionStatus(), c.status);
        EXPECT_EQ(link.processor.connected, c.connects ? 1 : 0);
    }
}

TEST(Discovery, OnlyTheFirstAcceptingReplyOfABroadcastConnects)
{
    Link link(L"--raw --replies 0,0");
    ASSERT_TRUE(link.Connect());
    // The raw peer answers with what its two replies returned.
    const RVCParamMap results = link.Send(Command(L"Report"));
    const RVCValue& replies = results.at(kReplyResults);
    ASSERT_EQ(replies.Count(), 2);
    EXPECT_EQ(replies.At(0).GetInt32(), 1);
    EXPECT_EQ(replies.At(1).GetInt32(), 0);
}

TEST(Discovery, ProcessIdFilterIgnoresOtherProcesses)
{
    Link link;
    // Linked and ended once first: from then on the peer answers searches.
    ASSERT_TRUE(link.Connect());
    ASSERT_TRUE(link.processor.Disconnect());
    EXPECT_FALSE(link.processor.FindTargetApp(GetCurrentProcessId(), nullptr));
    EXPECT_FALSE(link.processor.IsConnected());
    ASSERT_TRUE(link.Connect());
    // The ignored reply did not connect the peer either.
    EXPECT_EQ(IntOf(link.Send(Command(L"Stats")), kConnectedCount), 2);
}

TEST(ConnectRequest, AcceptingSideIsNotifiedRequesterIsNot)
{
    TestProcessor requester, acceptor, late;
    ASSERT_TRUE(requester.Init(UniqueAppId(L"Requester").c_str(), L"Any"));
    ASSERT_TRUE(acceptor.Init(UniqueAppId(L"Acceptor").c_str(), L"Any"));
    ASSERT_TRUE(late.Init(UniqueAppId(L"Late").c_str(), L"Any"));
    HWND goneWindow = nullptr;
    {
        TestProcessor gone;
        ASSERT_TRUE(gone.Init(UniqueAppId(L"Gone").c_str(), L"Any"));
        goneWindow = gone.GetWindow();
    }

    EXPECT_FALSE(requester.Connect(goneWindow));
    EXPECT_EQ(requester.GetPeerWindow(), nullptr);
    EXPECT_TRUE(requester.Connect(acceptor.GetWindow()));
    EXPECT_EQ(requester.GetPeerWindow(), acceptor.GetWindow());
    EXPECT_EQ(acceptor.GetPeerWindow(), requester.GetWindow());
    EXPECT_EQ(requester.connected, 0);
    EXPECT_EQ(acceptor.connected, 1);
    // A connected processor takes no second peer.
    EXPECT_FALSE(late.Connect(acceptor.GetWindow()));
    EXPECT_EQ(acceptor.GetPeerWindow(), requester.GetWindow());
}

// ---- Synchronous commands

TEST(SyncCommand, ResultsCarryTheHandlersCode)
{
    Link link;
    ASSERT_TRUE(link.Connect());
    const RVCParamMap added{{kRVCKeyHandlerReturnCode, RVCValue(L"mine")},
                            {L"Extra", RVCValue(int32_t(5))}};
    int code = -1, rc = -1;
    const RVCParamMap results = link.Send(
        Command(L"Do", {{kReturnCode, RVCValue(int32_t(7))}, {kAddResults, ParamMapToValue(added)}}),
        &code, &rc);
    EXPECT_EQ(code, RVC_PROCESSOR_OK);
    EXPECT_EQ(rc, 7);
    EXPECT_EQ(IntOf(results, kRVCKeyHandlerReturnCode), 7);
    EXPECT_EQ(IntOf(results, L"Extra"), 5);
}

TEST(SyncCommand, CommandsOfOneSizeInARowEachCarryTheirOwnValues)
{
    // Both directions: the peer answers with what the request carried.
    Link link;
    ASSERT_TRUE(link.Connect());
    const struct {
        int32_t code;
        const wchar_t* text;
    } cases[] = {{1, L"aaaa"}, {2, L"bbbb"}, {3, L"cccc"}, {4, L"dd"},
                 {5, L"eeee"}, {6, L"ffff"}, {7, L"gg"},   {8, L"hh"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const RVCParamMap added{{L"Text", RVCValue(c.text)}};
        int code = -1, rc = -1;
        const RVCParamMap results = link.Send(
            Command(L"Echo", {{kReturnCode, RVCValue(c.code)}, {kAddResults, ParamMapToValue(added)}}),
            &code, &rc);
        EXPECT_EQ(code, RVC_PROCESSOR_OK);
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(GetParam(results, L"Text", RVCValue()).GetString(), c.text);
    }
}

TEST(SyncCommand, NotConnectedLeavesResultsUntouched)
{
    TestProcessor processor;
    ASSERT_TRUE(processor.Init(UniqueAppId(L"Alone").c_str(), L"Nobody"));
    RVCParamMap results{{L"Kept", RVCValue(int32_t(3))}};
    int rc = 99;
    EXPECT_EQ(processor.SendCommandSync(Command(L"Do"), results, &rc), RVC_PROCESSOR_FAILED);
    EXPECT_EQ(Serialized(results), Serialized({{L"Kept", RVCValue(int32_t(3))}}));
    EXPECT_EQ(rc, 99);
    EXPECT_EQ(processor.SendCommandAsync(Command(L"Do"), nullptr, nullptr, false),
              RVC_PROCESSOR_FAILED);
}

TEST(SyncCommand, CommandBeingExecutedCannotBeSentBack)
{
    struct Case {
        const wchar_t* sendBack;
        bool async;
        int expected;
    };
    const Case cases[] = {
        {L"LoadModel", false, RVC_PROCESSOR_REFUSED},
        {L"LoadModel", true, RVC_PROCESSOR_REFUSED},
        {L"Terminate", false, RVC_PROCESSOR_OK},
        {L"Terminate", true, RVC_PROCESSOR_OK},
    };
    Link link;
    ASSERT_TRUE(link.Connect());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.async ? "async " : "sync ") << c.expected);
        link.handler.received.clear();
        int code = -1;
        const RVCParamMap results = link.Send(
            Command(L"LoadModel", {{kSendBack, RVCValue(c.sendBack)},
                                   {kSendBackAsync, RVCValue(c.async)}}),
            &code);
        EXPECT_EQ(code, RVC_PROCESSOR_OK);
        EXPECT_EQ(IntOf(results, kSendBackCode), c.expected);
        // A marker the peer sends back afterwards arrives behind whatever the case sent.
        link.Send(Command(L"Probe", {{kSendBack, RVCValue(L"Marker")},
                                     {kSendBackAsync, RVCValue(true)}}));
        ASSERT_TRUE(PumpUntil([&] {
            return !link.handler.received.empty() && link.handler.received.back() == L"Marker";
        }));
        std::vector<std::wstring> expected{L"Marker"};
        if (c.expected == RVC_PROCESSOR_OK)
            expected.insert(expected.begin(), c.sendBack);
        EXPECT_EQ(link.handler.received, expected);
    }
}

TEST(SyncCommand, EmptyCommandNameIsRefused)
{
    Link link;
    ASSERT_TRUE(link.Connect());
    RVCParamMap results;
    int rc = -1;
    EXPECT_EQ(link.processor.SendCommandSync(Command(L""), results, &rc), RVC_PROCESSOR_REFUSED);
    EXPECT_EQ(link.processor.SendCommandAsync(Command(L""), nullptr, nullptr, true),
              RVC_PROCESSOR_REFUSED);
    EXPECT_THROW(link.processor.SendCommandSync(RVCParamMap(), results, &rc), rvc::RVCException);
}

TEST(SyncCommand, FailingHandlerOnTheFarSideGivesFailure)
{
    Link link;
    ASSERT_TRUE(link.Connect());
    int code = -1;
    link.Send(Command(L"Do", {{kThrow, RVCValue(true)}}), &code);
    EXPECT_EQ(code, RVC_PROCESSOR_FAILED);
    link.Send(Command(L"Do"), &code);
    EXPECT_EQ(code, RVC_PROCESSOR_OK);
}

TEST(SyncCommand, ResultNeedsAnInt32HandlerCode)
{
    struct Case {
        const char* label;
        RVCParamMap result;
        int expected;
    };
    const Case cases[] = {
        {"empty result", {}, RVC_PROCESSOR_FAILED},
        {"code missing", {{L"Other", RVCValue(int32_t(1))}}, RVC_PROCESSOR_FAILED},
        {"code as text", {{kRVCKeyHandlerReturnCode, RVCValue(L"5")}}, RVC_PROCESSOR_FAILED},
        {"code as Int64", {{kRVCKeyHandlerReturnCode, RVCValue(int64_t(5))}}, RVC_PROCESSOR_FAILED},
        {"code as Int32", {{kRVCKeyHandlerReturnCode, RVCValue(int32_t(5))}}, RVC_PROCESSOR_OK},
    };
    Link link(L"--raw --replies 0");
    ASSERT_TRUE(link.Connect());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int code = -1, rc = -1;
        link.Send(Command(L"Do", {{kRawResult, ParamMapToValue(c.result)}}), &code, &rc);
        EXPECT_EQ(code, c.expected);
        EXPECT_EQ(rc, c.expected == RVC_PROCESSOR_OK ? 5 : -1);
    }
}

TEST(SyncCommand, NestedCommandDoesNotEndTheOuterOne)
{
    // The peer starts "Outer" here; inside it this side sends "Ping", whose
    // handler sends "Inner" back; after that, "Outer" is still executing here.
    Link link;
    ASSERT_TRUE(link.Connect());
    int outerAgain = -1;
    link.handler.onCommand = [&](const RVCParamMap& params, RVCParamMap&) {
        if (GetParam(params, kRVCKeyCommand, RVCValue()).GetString() != L"Outer")
            return 0;
        link.Send(Command(L"Ping", {{kSendBack, RVCValue(L"Inner")}}));
        RVCParamMap ignored;
        int rc = 0;
        outerAgain = link.processor.SendCommandSync(Command(L"Outer"), ignored, &rc);
        return 0;
    };
    int code = -1;
    link.Send(Command(L"Drive", {{kSendBack, RVCValue(L"Outer")}}), &code);
    EXPECT_EQ(code, RVC_PROCESSOR_OK);
    EXPECT_EQ(link.handler.received, (std::vector<std::wstring>{L"Outer", L"Inner"}));
    EXPECT_EQ(outerAgain, RVC_PROCESSOR_REFUSED);
    link.handler.onCommand = nullptr;
    link.Send(Command(L"Outer"), &code);
    EXPECT_EQ(code, RVC_PROCESSOR_OK);
}

// ---- Asynchronous commands

struct Completion {
    intptr_t userData;
    DWORD thread;
    bool insideSyncSend;
    int32_t lcfsId;
};
std::vector<Completion> g_completions;
bool g_insideSyncSend = false;

void RecordCompletion(const RVCParamMap* results, void* userData)
{
    g_completions.push_back({reinterpret_cast<intptr_t>(userData), GetCurrentThreadId(),
                             g_insideSyncSend, IntOf(*results, kLcfsId)});
}

void* Data(intptr_t value) { return reinterpret_cast<void*>(value); }

struct AsyncLink : ::testing::Test {
    Link link;
    void SetUp() override
    {
        g_completions.clear();
        ASSERT_TRUE(link.Connect());
    }
    bool WaitCompletions(size_t count, DWORD ms = 10000)
    {
        return PumpUntil([count] { return g_completions.size() >= count; }, ms);
    }
    // True once a result from the peer waits in this thread's queue, not yet dispatched.
    bool ResultQueued()
    {
        const UINT id = RVCMessageId(RVCMessage::NotifyAsyncResult);
        const ULONGLONG end = GetTickCount64() + 10000;
        MSG msg;
        while (!PeekMessageW(&msg, link.processor.GetWindow(), id, id, PM_NOREMOVE)) {
            if (GetTickCount64() >= end)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
        }
        return true;
    }
    // A command sent after the results under check: its completion comes through
    // the same queue behind theirs, so once it ran, theirs had their chance.
    bool MarkerCompletes(intptr_t marker)
    {
        return link.processor.SendCommandAsync(Command(L"Marker"), RecordCompletion, Data(marker),
                                               false) == RVC_PROCESSOR_OK &&
               PumpUntil([marker] {
                   return !g_completions.empty() && g_completions.back().userData == marker;
               });
    }
    static std::vector<intptr_t> CompletedUserData()
    {
        std::vector<intptr_t> data;
        for (const Completion& c : g_completions)
            data.push_back(c.userData);
        return data;
    }
    // The peer's loop stays busy meanwhile, so what follows queues up there.
    void KeepPeerBusy(int ms)
    {
        ASSERT_EQ(link.processor.SendCommandAsync(
                      Command(L"Busy", {{kSleepMs, RVCValue(int32_t(ms))}}), nullptr, nullptr,
                      false),
                  RVC_PROCESSOR_OK);
    }
};

TEST_F(AsyncLink, CompletionRunsOnceOnThisThreadNeverInsideASyncSend)
{
    ASSERT_EQ(link.processor.SendCommandAsync(Command(L"Later"), RecordCompletion, Data(11), false),
              RVC_PROCESSOR_OK);
    ASSERT_TRUE(ResultQueued());
    g_insideSyncSend = true;
    int code = -1;
    link.Send(Command(L"Now"), &code);
    g_insideSyncSend = false;
    EXPECT_EQ(code, RVC_PROCESSOR_OK);
    EXPECT_TRUE(g_completions.empty());
    ASSERT_TRUE(WaitCompletions(1));
    ASSERT_TRUE(MarkerCompletes(12));
    ASSERT_EQ(CompletedUserData(), (std::vector<intptr_t>{11, 12}));
    EXPECT_EQ(g_completions[0].thread, GetCurrentThreadId());
    EXPECT_FALSE(g_completions[0].insideSyncSend);
}

TEST_F(AsyncLink, ResultForAnUnknownCompletionCallsNothing)
{
    ASSERT_EQ(link.processor.SendCommandAsync(Command(L"Once"), RecordCompletion, Data(1), false),
              RVC_PROCESSOR_OK);
    ASSERT_TRUE(WaitCompletions(1));
    const auto callback = static_cast<int64_t>(reinterpret_cast<intptr_t>(&RecordCompletion));
    struct Case {
        const char* label;
        int64_t callback;
        int64_t userData;
    };
    for (const Case& c : {Case{"never sent", callback, 2}, Case{"already completed", callback, 1},
                          Case{"no callback", 0, 1}}) {
        SCOPED_TRACE(c.label);
        g_completions.clear();
        int code = -1;
        link.Send(Command(L"Forge", {{kForgeCallback, RVCValue(c.callback)},
                                     {kForgeUserData, RVCValue(c.userData)}}),
                  &code);
        EXPECT_EQ(code, RVC_PROCESSOR_OK);
        ASSERT_TRUE(MarkerCompletes(99));
        EXPECT_EQ(CompletedUserData(), std::vector<intptr_t>{99});
    }
}

TEST_F(AsyncLink, CompletionsOfAnEndedLinkAreDropped)
{
    ASSERT_EQ(link.processor.SendCommandAsync(Command(L"Old"), RecordCompletion, Data(5), false),
              RVC_PROCESSOR_OK);
    // The result waits here while the link ends and a new one begins.
    ASSERT_TRUE(ResultQueued());
    EXPECT_TRUE(link.processor.Disconnect());
    ASSERT_TRUE(link.processor.FindTargetApp(link.peer->Id(), nullptr));
    // The new link completes its own commands; the old result, ahead of them
    // in the queue, is dropped.
    ASSERT_TRUE(MarkerCompletes(6));
    EXPECT_EQ(CompletedUserData(), std::vector<intptr_t>{6});
}

TEST(AsyncResult, HandlerThatEndsTheLinkLeavesNoResultBehind)
{
    TestProcessor sender, receiver;
    TestHandler handler;
    receiver.SetCommandHandler(&handler);
    handler.onCommand = [&](const RVCParamMap&, RVCParamMap&) {
        receiver.Disconnect();
        return 0;
    };
    ASSERT_TRUE(sender.Init(UniqueAppId(L"Sender").c_str(), L"Any"));
    ASSERT_TRUE(receiver.Init(UniqueAppId(L"Receiver").c_str(), L"Any"));
    ASSERT_TRUE(sender.Connect(receiver.GetWindow()));
    const DWORD baseline = HandleCount();
    ASSERT_EQ(sender.SendCommandAsync(Command(L"Leave"), nullptr, nullptr, false),
              RVC_PROCESSOR_OK);
    ASSERT_TRUE(PumpUntil([&] { return !handler.received.empty(); }));
    // Both ends let go of each other's process with the link, and no mapping is left.
    EXPECT_TRUE(SettlesAtMost(HandleCount, baseline - 2));
    EXPECT_EQ(HandleCount(), baseline - 2);
    MSG stray;
    EXPECT_FALSE(PeekMessageW(&stray, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE));
}

// ---- Latest-wins commands

TEST_F(AsyncLink, OnlyTheLatestRequestOfANameRuns)
{
    const DWORD baseline = HandleCount();
    KeepPeerBusy(500);
    const RVCParamMap same = Command(L"Same", {{kReportLcfsId, RVCValue(true)}});
    for (intptr_t i = 1; i <= 3; ++i)
        ASSERT_EQ(link.processor.SendCommandAsync(same, RecordCompletion, Data(i), true),
                  RVC_PROCESSOR_OK);
    ASSERT_TRUE(WaitCompletions(1));
    // A latest-wins marker of another name runs behind all three.
    ASSERT_EQ(link.processor.SendCommandAsync(Command(L"Marker"), RecordCompletion, Data(99), true),
              RVC_PROCESSOR_OK);
    ASSERT_TRUE(WaitCompletions(2));
    ASSERT_EQ(CompletedUserData(), (std::vector<intptr_t>{3, 99}));
    EXPECT_EQ(g_completions[0].lcfsId, 0x1400);
    // The two dropped requests were released in this process too.
    PumpUntil([&] { return HandleCount() <= baseline; }, 5000);
    EXPECT_EQ(HandleCount(), baseline);
}

TEST_F(AsyncLink, DifferentNamesGetTheirOwnIdsAndBothRun)
{
    KeepPeerBusy(300);
    ASSERT_EQ(link.processor.SendCommandAsync(Command(L"First", {{kReportLcfsId, RVCValue(true)}}),
                                              RecordCompletion, Data(1), true),
              RVC_PROCESSOR_OK);
    ASSERT_EQ(link.processor.SendCommandAsync(Command(L"Second", {{kReportLcfsId, RVCValue(true)}}),
                                              RecordCompletion, Data(2), true),
              RVC_PROCESSOR_OK);
    ASSERT_TRUE(WaitCompletions(2));
    ASSERT_EQ(g_completions.size(), 2u);
    EXPECT_EQ(g_completions[0].userData, 1);
    EXPECT_EQ(g_completions[0].lcfsId, 0x1400);
    EXPECT_EQ(g_completions[1].userData, 2);
    EXPECT_EQ(g_completions[1].lcfsId, 0x1401);
}

TEST_F(AsyncLink, NameBeyondTheLastIdIsReleasedNotRun)
{
    constexpr int kNames = 0x23FF - 0x1400 + 1;
    auto name = [](int i) { return Command(L"Name" + std::to_wstring(i)); };
    for (int i = 0; i < kNames; ++i) {
        ASSERT_EQ(link.processor.SendCommandAsync(name(i), nullptr, nullptr, true),
                  RVC_PROCESSOR_OK);
        if (i % 256 == 255)
            PumpFor(1);
    }
    // A latest-wins request completes only after every one queued before it.
    auto barrier = [&](intptr_t data) {
        const size_t before = g_completions.size();
        EXPECT_EQ(link.processor.SendCommandAsync(name(0), RecordCompletion, Data(data), true),
                  RVC_PROCESSOR_OK);
        return WaitCompletions(before + 1, 30000);
    };
    ASSERT_TRUE(barrier(1));
    const DWORD baseline = HandleCount();
    ASSERT_EQ(link.processor.SendCommandAsync(Command(L"OneTooMany"), RecordCompletion, Data(9),
                                              true),
              RVC_PROCESSOR_OK);
    ASSERT_TRUE(barrier(2));
    ASSERT_EQ(CompletedUserData(), (std::vector<intptr_t>{1, 2}));
    EXPECT_TRUE(SettlesAtMost(HandleCount, baseline));
    EXPECT_EQ(HandleCount(), baseline);
}

TEST(LatestWins, QueuedIdFromAStrangerReleasesNothing)
{
    // Anyone can post to the private ids; only the peer's handles may be closed.
    TestProcessor processor, stranger;
    ASSERT_TRUE(processor.Init(UniqueAppId(L"Target").c_str(), L"Any"));
    ASSERT_TRUE(stranger.Init(UniqueAppId(L"Stranger").c_str(), L"Any"));
    UniqueHandle victim(WriteMapToMapping(Command(L"Victim")));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(PostMessageW(processor.GetWindow(), 0x1400,
                                 reinterpret_cast<WPARAM>(stranger.GetWindow()),
                                 reinterpret_cast<LPARAM>(victim.get())));
    // Both posts have been taken from the queue and dispatched.
    ASSERT_TRUE(PumpUntil([&] {
        MSG queued;
        return !PeekMessageW(&queued, processor.GetWindow(), 0x1400, 0x1400, PM_NOREMOVE);
    }));
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(victim.get(), &flags));
}

// ---- Disconnect

TEST(Disconnect, NotConnectedSucceedsWithoutNotice)
{
    TestProcessor processor;
    ASSERT_TRUE(processor.Init(UniqueAppId(L"Alone").c_str(), L"Nobody"));
    EXPECT_TRUE(processor.Disconnect());
    EXPECT_EQ(processor.disconnected, 0);
}

TEST(Disconnect, OnlyThePeerCanEndTheLink)
{
    Link link;
    ASSERT_TRUE(link.Connect());
    TestProcessor stranger;
    ASSERT_TRUE(stranger.Init(UniqueAppId(L"Stranger").c_str(), L"Nobody"));
    EXPECT_EQ(SendMessageW(link.processor.GetWindow(), RVCMessageId(RVCMessage::Disconnect),
                           reinterpret_cast<WPARAM>(stranger.GetWindow()), 0),
              0);
    EXPECT_TRUE(link.processor.IsConnected());
    EXPECT_EQ(link.processor.disconnected, 0);
    int code = -1;
    link.Send(Command(L"Still"), &code);
    EXPECT_EQ(code, RVC_PROCESSOR_OK);
    EXPECT_TRUE(link.processor.Disconnect());
    EXPECT_EQ(link.processor.disconnected, 1);
    EXPECT_FALSE(link.processor.IsConnected());
}

TEST(Disconnect, DestroyingTellsThePeersOwnerButNotItsOwn)
{
    const std::wstring console = UniqueAppId(L"DestroyConsole");
    const std::wstring viewer = UniqueAppId(L"DestroyViewer");
    int ownNotices = 0;
    auto processor = std::make_unique<TestProcessor>(100, &ownNotices);
    ASSERT_TRUE(processor->Init(console.c_str(), viewer.c_str()));
    ProcessorPeer peer(L"--once --app " + viewer + L" --target " + console);
    ASSERT_TRUE(ConnectTo(*processor, peer.Id()));
    processor.reset();
    EXPECT_EQ(ownNotices, 0);
    EXPECT_EQ(peer.Wait(), 1u); // the peer's own count of notices
}

// A processor of a connection: the connection's handler and proxy with fixed ids.
class NamedProxy : public IRVCCommandProxy {
public:
    explicit NamedProxy(std::wstring id) : id_(std::move(id)) {}
    std::wstring GetAppId() override { return id_; }
    void SetProcessor(IRVCCommandProcessor*) noexcept override {}

private:
    std::wstring id_;
};

class PlainConnection : public RVCConnection {
public:
    PlainConnection(const std::wstring& ownId, const std::wstring& peerId)
        : RVCConnection(new NamedHandler(ownId), new NamedProxy(peerId))
    {
    }
    IRVCCommandHandler* CreateCommandHandler() override { return nullptr; }
    IRVCCommandProxy* CreateCommandProxy() override { return nullptr; }
    int GetMethodVersion() override { return 100; }
};

class FreedMarker {
public:
    explicit FreedMarker(bool& freed) : freed_(freed) {}
    ~FreedMarker() { freed_ = true; }

private:
    bool& freed_;
};

// The peer, inside the goodbye of a processor being destroyed, sends it a
// command, closes its window, searches again and asks to connect from a
// second window. A witness of this process with the dying one's ids but
// another version shows that both requests really went out: it answers the
// search with 2 and takes the connect request. The dying processor answers
// neither, runs nothing for the command, yet releases its mapping in the peer.
TEST(Disconnect, ProcessorBeingDestroyedAnswersNothingInsideItsGoodbye)
{
    for (const bool ofAConnection : {false, true}) {
        SCOPED_TRACE(ofAConnection ? "processor of a connection" : "processor on its own");
        const std::wstring console = UniqueAppId(L"DyingConsole");
        const std::wstring viewer = UniqueAppId(L"DyingViewer");
        TestProcessor witness(101);
        ASSERT_TRUE(witness.Init(console.c_str(), viewer.c_str()));
        ProcessorPeer probe(L"--goodbye-probe --app " + viewer + L" --target " + console +
                            L" --witness " +
                            std::to_wstring(reinterpret_cast<uintptr_t>(witness.GetWindow())));
        ASSERT_TRUE(probe.Started());
        if (ofAConnection) {
            auto connection = std::make_unique<PlainConnection>(console, viewer);
            ASSERT_TRUE(connection->Open(false, false, nullptr));
            ASSERT_TRUE(PumpUntil([&] { return connection->GetProcessor()->FindTargetApp(probe.Id(), nullptr); }));
            connection.reset();
        } else {
            auto dying = std::make_unique<TestProcessor>();
            ASSERT_TRUE(dying->Init(console.c_str(), viewer.c_str()));
            ASSERT_TRUE(ConnectTo(*dying, probe.Id()));
            dying.reset();
        }
        EXPECT_EQ(probe.Wait(), DWORD{kExitProbe + kProbeWitnessAnswered + kProbeWitnessAccepted});
        EXPECT_EQ(witness.connected, 1);
        // Every call of this thread has returned: what is deferred now is freed
        // when its own call returns.
        bool freed = false;
        {
            RVCCallScope call;
            RVCDeleteWhenIdle(std::make_unique<FreedMarker>(freed));
            EXPECT_FALSE(freed);
        }
        EXPECT_TRUE(freed);
    }
}

// ---- Leaks

TEST(Leaks, ManyLinkCyclesLeaveNoHandlesOrWindows)
{
    const std::wstring console = UniqueAppId(L"CycleConsole");
    const std::wstring viewer = UniqueAppId(L"CycleViewer");
    // A thousand links outlast the peer's usual minute on a busy machine.
    ProcessorPeer peer(L"--watchdog-ms 400000 --app " + viewer + L" --target " + console);
    auto cycle = [&] {
        TestHandler handler;
        TestProcessor processor;
        processor.SetCommandHandler(&handler);
        if (!processor.Init(console.c_str(), viewer.c_str()) || !ConnectTo(processor, peer.Id()))
            return false;
        RVCParamMap results;
        int rc = -1;
        const bool sent = processor.SendCommandSync(Command(L"Cycle"), results, &rc) == 0;
        return processor.Disconnect() && sent;
    };
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(cycle());
    const DWORD handles = HandleCount();
    const size_t windows = ProcessWindowCount();
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(cycle()) << "cycle " << i;
    EXPECT_TRUE(SettlesAtMost(HandleCount, handles + 8))
        << HandleCount() << " handles, " << handles << " before";
    EXPECT_TRUE(SettlesAtMost(ProcessWindowCount, windows + 2))
        << ProcessWindowCount() << " windows, " << windows << " before";
}

// ---- Both ends at once

// Says its own goodbye to the other end from inside the notification of the
// other end's goodbye, so the two messages cross.
class CrossingProcessor : public TestProcessor {
public:
    void OnDisconnected() override
    {
        TestProcessor::OnDisconnected();
        SendMessageW(other, RVCMessageId(RVCMessage::Disconnect), reinterpret_cast<WPARAM>(GetWindow()), 0);
    }
    HWND other = nullptr;
};

TEST(Disconnect, CrossingGoodbyesNotifyEachSideOnce)
{
    TestProcessor first;
    CrossingProcessor second;
    ASSERT_TRUE(first.Init(UniqueAppId(L"First").c_str(), L"Any"));
    ASSERT_TRUE(second.Init(UniqueAppId(L"Second").c_str(), L"Any"));
    second.other = first.GetWindow();
    ASSERT_TRUE(first.Connect(second.GetWindow()));
    ASSERT_TRUE(second.IsConnected());
    EXPECT_TRUE(first.Disconnect());
    EXPECT_FALSE(first.IsConnected());
    EXPECT_FALSE(second.IsConnected());
    EXPECT_EQ(first.disconnected, 1);
    EXPECT_EQ(second.disconnected, 1);
}

// A mapping of this process holding payload behind its byte count.
HANDLE RawMapping(const std::vector<uint8_t>& payload)
{
    return CreateDataMapping(static_cast<uint32_t>(payload.size()), payload.data());
}

TEST(LatestWins, UnreadableRequestIsReleasedInTheSender)
{
    TestProcessor sender, receiver;
    TestHandler handler;
    receiver.SetCommandHandler(&handler);
    ASSERT_TRUE(sender.Init(UniqueAppId(L"Sender").c_str(), L"Any"));
    ASSERT_TRUE(receiver.Init(UniqueAppId(L"Receiver").c_str(), L"Any"));
    ASSERT_TRUE(sender.Connect(receiver.GetWindow()));
    const struct {
        const char* name;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"no entries", {0, 0, 0, 0}},
        {"count beyond the bytes", {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DWORD baseline = HandleCount();
        const HANDLE request = RawMapping(c.payload);
        ASSERT_NE(request, nullptr);
        ASSERT_EQ(HandleCount(), baseline + 1);
        ASSERT_TRUE(PostMessageW(receiver.GetWindow(), RVCMessageId(RVCMessage::CommandAsyncLcfs),
                                 reinterpret_cast<WPARAM>(sender.GetWindow()),
                                 reinterpret_cast<LPARAM>(request)));
        EXPECT_TRUE(PumpUntil([&] { return HandleCount() == baseline; }, 5000));
    }
    // A readable request behind them still runs: the channel was alive.
    ASSERT_EQ(sender.SendCommandAsync(Command(L"Marker"), nullptr, nullptr, true), RVC_PROCESSOR_OK);
    EXPECT_TRUE(PumpUntil([&] { return handler.received == std::vector<std::wstring>{L"Marker"}; }, 5000));
}

} // namespace
