// The pipe processor against far ends that misbehave: a frame cut short, a
// huge claimed length, a peer that stops reading, listeners that go quiet.
// Each case is bounded, and no transport thread outlives the processor.
#include "pipe_processor_support.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <memory>

namespace {

using namespace pipe_script;

const int kRegisterEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new TransportEnvironment);
    return 0;
}();

const wchar_t* const kFaultPeer = L"pipe_fault_peer.exe";

// The far end is in place once it signals its ready event.
class FaultPeer {
public:
    explicit FaultPeer(const std::wstring& arguments)
        : name_(UniqueAppId(L"pipe-fault-ready")),
          ready_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())),
          process_(kFaultPeer, arguments + L" " + name_)
    {
    }
    bool Ready() { return PumpUntil([&] { return WaitForSingleObject(ready_.get(), 0) == 0; }); }
    PeerProcess& Process() { return process_; }

private:
    std::wstring name_;
    UniqueEvent ready_;
    PeerProcess process_;
};

ULONGLONG MillisecondsToDestroy(std::unique_ptr<TestRemoteProcessor>& processor)
{
    const ULONGLONG start = GetTickCount64();
    processor.reset();
    return GetTickCount64() - start;
}

class PipeFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ownId = UniqueAppId(L"PipeFaultHost");
        peerId = UniqueAppId(L"PipeFaultPeer");
        threadsBefore = ProgramThreadCount();
        processor = std::make_unique<TestRemoteProcessor>();
        processor->SetCommandHandler(&handler);
        ASSERT_TRUE(processor->Init(ownId.c_str(), peerId.c_str()));
    }

    // The peer joined us: the link is up here.
    bool Linked()
    {
        return PumpUntil([&] { return processor->IsConnected() && processor->connected == 1; });
    }

    void ExpectNoThreadLeft()
    {
        processor.reset();
        EXPECT_EQ(ProgramThreadCount(), threadsBefore);
    }

    std::wstring ownId;
    std::wstring peerId;
    DWORD threadsBefore = 0;
    EchoHandler handler;
    std::unique_ptr<TestRemoteProcessor> processor;
};

TEST_F(PipeFaults, DestroyedWhileAFrameIsCutShortWithinTheBound)
{
    FaultPeer peer(L"partial " + peerId + L" " + ownId);
    ASSERT_TRUE(peer.Ready());
    ASSERT_TRUE(Linked());
    // The receive thread waits for the rest of the body meanwhile.
    EXPECT_LT(MillisecondsToDestroy(processor), 3000u);
    ExpectNoThreadLeft();
}

TEST_F(PipeFaults, ShortBodyEndsTheLink)
{
    FaultPeer peer(L"partial " + peerId + L" " + ownId);
    ASSERT_TRUE(peer.Ready());
    ASSERT_TRUE(Linked());
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(PumpUntil([&] { return processor->disconnected == 1; }, 20000));
    EXPECT_FALSE(processor->IsConnected());
    EXPECT_LT(GetTickCount64() - start, 15000u);
    EXPECT_TRUE(handler.received.empty()) << "no empty map reached the handler";
    ExpectNoThreadLeft();
}

TEST_F(PipeFaults, HugeClaimedLengthTakesOnlyTheMemoryThatArrived)
{
    const SIZE_T before = CommittedBytes();
    FaultPeer peer(L"huge " + peerId + L" " + ownId);
    ASSERT_TRUE(peer.Ready());
    ASSERT_TRUE(Linked());
    PumpFor(500);
    // 256 MiB claimed, 16 bytes sent: a few MiB at most for everything here.
    EXPECT_LT(CommittedBytes(), before + 16 * 1024 * 1024);
    ASSERT_TRUE(PumpUntil([&] { return processor->disconnected == 1; }, 20000));
    ExpectNoThreadLeft();
}

TEST_F(PipeFaults, DestroyedWhileThePeerStopsReadingWithinTheLimit)
{
    FaultPeer peer(L"deaf " + peerId + L" " + ownId);
    ASSERT_TRUE(peer.Ready());
    ASSERT_TRUE(Linked());
    // The pipe window's write of this request waits for a reader that never comes.
    ASSERT_EQ(0, processor->SendCommandAsync(Command(L"Echo"), nullptr, nullptr, false));
    PumpFor(300);
    const ULONGLONG elapsed = MillisecondsToDestroy(processor);
    EXPECT_LT(elapsed, 14000u);
    ExpectNoThreadLeft();
}

TEST_F(PipeFaults, SearchGivesUpOnAListenerThatGoesQuiet)
{
    const std::wstring listenName = L"\"" + ListenPipeName(L".", peerId) + L"\"";
    for (const wchar_t* mode : {L"mute-listener ", L"silent-listener "}) {
        // No SCOPED_TRACE: its per-thread state starts a thread of its own.
        FaultPeer peer(mode + listenName);
        ASSERT_TRUE(peer.Ready()) << mode;
        const ULONGLONG start = GetTickCount64();
        EXPECT_FALSE(processor->FindTargetApp(0, nullptr)) << mode;
        const ULONGLONG elapsed = GetTickCount64() - start;
        EXPECT_GE(elapsed, 9000u) << mode << ": the search waited for the listener";
        EXPECT_LT(elapsed, 14000u) << mode;
        EXPECT_FALSE(processor->IsConnected()) << mode;
        peer.Process().Kill();
    }
    ExpectNoThreadLeft();
}

} // namespace
