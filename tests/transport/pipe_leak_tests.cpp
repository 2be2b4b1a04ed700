// Links made and ended many times over leave no handles or threads behind,
// and a large command leaves no memory behind once the link is idle.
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

// A processor and a listening "serve" peer, not yet linked; the peer is told to quit at the end.
class PipeLeaks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.Listening());
        ASSERT_TRUE(processor.Init(ownId.c_str(), peerId.c_str()));
    }
    void TearDown() override
    {
        ASSERT_TRUE(PumpUntil([&] { return processor.FindTargetApp(0, nullptr); }, 5000));
        processor.SendCommandAsync(Command(kQuit), nullptr, nullptr, false);
        EXPECT_EQ(0u, peer.Wait());
    }

    const std::wstring ownId = UniqueAppId(L"PipeLeakHost");
    const std::wstring peerId = UniqueAppId(L"PipeLeakPeer");
    PipeProcessorPeer peer{L"serve", peerId, ownId};
    TestRemoteProcessor processor;
};

TEST_F(PipeLeaks, TwoHundredLinksLeaveHandleAndThreadCountsWhereTheyWere)
{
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
}

TEST_F(PipeLeaks, LargeCommandGivesItsMemoryBackOnceTheLinkIsIdle)
{
    ASSERT_TRUE(PumpUntil([&] { return processor.FindTargetApp(0, nullptr); }, 5000));
    RVCParamMap results;
    int handlerCode = -1;
    // What a first command makes once on either side is counted in.
    ASSERT_EQ(0, processor.SendCommandSync(Command(L"Echo"), results, &handlerCode));
    const SIZE_T oursBefore = CommittedBytes();
    const SIZE_T peersBefore = CommittedBytes(peer.Process().Get());
    {
        constexpr int32_t kBytes = 128 * 1024 * 1024;
        void* const zeros = VirtualAlloc(nullptr, kBytes, MEM_COMMIT, PAGE_READWRITE);
        ASSERT_NE(nullptr, zeros);
        RVCParamMap params = Command(L"Store", {{L"Data", RVCValue(zeros, kBytes)}});
        VirtualFree(zeros, 0, MEM_RELEASE);
        ASSERT_EQ(0, processor.SendCommandSync(params, results, &handlerCode));
    }
    constexpr SIZE_T kSlack = 32 * 1024 * 1024;
    const bool settled = PumpUntil(
        [&] {
            return CommittedBytes() <= oursBefore + kSlack &&
                   CommittedBytes(peer.Process().Get()) <= peersBefore + kSlack;
        },
        3000);
    EXPECT_TRUE(settled) << "MiB above the start: here "
                         << (static_cast<long long>(CommittedBytes()) -
                             static_cast<long long>(oursBefore)) / (1024 * 1024)
                         << ", peer "
                         << (static_cast<long long>(CommittedBytes(peer.Process().Get())) -
                             static_cast<long long>(peersBefore)) / (1024 * 1024);
}

} // namespace
