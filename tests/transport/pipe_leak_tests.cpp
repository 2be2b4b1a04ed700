// Links made and ended many times over leave no handles or threads behind.
#include "pipe_processor_support.h"

#include <gtest/gtest.h>

namespace {

using namespace pipe_script;

const int kRegisterEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new TransportEnvironment);
    return 0;
}();

bool LinkCommandUnlink(TestRemoteProcessor& processor)
{
    const int disconnectedBefore = processor.disconnected;
    if (!PumpUntil([&] { return processor.FindTargetApp(0, nullptr); }, 5000))
        return false;
    RVCParamMap results;
    int handlerCode = -1;
    if (processor.SendCommandSync(Command(L"Echo", {{kPayload, RVCValue(L"x")}}), results,
                                  &handlerCode) != 0)
        return false;
    processor.Disconnect();
    return PumpUntil([&] { return processor.disconnected == disconnectedBefore + 1; });
}

TEST(PipeLeaks, TwoHundredLinksLeaveHandleAndThreadCountsWhereTheyWere)
{
    const std::wstring ownId = UniqueAppId(L"PipeLeakHost");
    const std::wstring peerId = UniqueAppId(L"PipeLeakPeer");
    PipeProcessorPeer peer(L"serve", peerId, ownId);
    ASSERT_TRUE(peer.Listening());
    TestRemoteProcessor processor;
    ASSERT_TRUE(processor.Init(ownId.c_str(), peerId.c_str()));
    // The first links make what lives once per process (thread pools, caches).
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(LinkCommandUnlink(processor));
    PumpFor(300);
    const DWORD handlesBefore = HandleCount();
    const DWORD threadsBefore = ThreadCount();
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(LinkCommandUnlink(processor)) << "cycle " << i;
    EXPECT_TRUE(SettlesAtMost(HandleCount, handlesBefore + 8))
        << HandleCount() << " handles, " << handlesBefore << " before";
    EXPECT_TRUE(SettlesAtMost(ThreadCount, threadsBefore + 2))
        << ThreadCount() << " threads, " << threadsBefore << " before";
    ASSERT_TRUE(PumpUntil([&] { return processor.FindTargetApp(0, nullptr); }, 5000));
    processor.SendCommandAsync(Command(kQuit), nullptr, nullptr, false);
    EXPECT_EQ(0u, peer.Wait());
}

} // namespace
