// The named-pipe channel: names, pipe security, the handshake from either side
// against a peer process, and the start and stop of the channel's threads.
#include "LeakCounts.h"
#include "RVCNamedPipeHandler.h"
#include "pipe_fake_owner.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <aclapi.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kVersion = 100;
const wchar_t* const kPeer = L"pipe_channel_peer.exe";

std::wstring Quoted(const std::wstring& s)
{
    return L"\"" + s + L"\"";
}

// Pipe names ignore case; application ids do not.
std::wstring Upper(std::wstring s)
{
    for (wchar_t& c : s) {
        c = static_cast<wchar_t>(towupper(c));
    }
    return s;
}

// A step the peer has reached (listening, searching, holding a pipe),
// signalled through a named event.
class ReadyEvent {
public:
    ReadyEvent()
        : name_(UniqueAppId(L"vexlink_test_channel_ready")),
          event_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str()))
    {
    }
    const std::wstring& Name() const { return name_; }
    bool Wait() const { return WaitForSingleObject(event_.get(), 15000) == WAIT_OBJECT_0; }

private:
    std::wstring name_;
    UniqueEvent event_;
};

void ExpectNoPipesOpen(const RVCNamedPipeHandler& handler)
{
    EXPECT_FALSE(handler.IsConnected());
    for (RVCPipeRole role : {RVC_PIPE_REQUEST_OUT, RVC_PIPE_REQUEST_IN, RVC_PIPE_REPLY_OUT,
                             RVC_PIPE_REPLY_IN}) {
        EXPECT_EQ(handler.GetPipe(role), INVALID_HANDLE_VALUE) << "pipe " << role;
    }
}

// Both directions of a link that is up, then its end from this side.
void ExchangeAndClose(RVCNamedPipeHandler& handler, PipeFakeOwner& owner,
                      const std::wstring& peerId)
{
    const RVCParamMap reply = PipeFakeOwner::Ask(handler, {{L"From", RVCValue(L"test")}});
    ASSERT_EQ(reply.count(L"EchoedBy"), 1u);
    EXPECT_EQ(reply.at(L"EchoedBy").GetString(), peerId);
    EXPECT_EQ(reply.at(L"From").GetString(), L"test");
    EXPECT_EQ(WaitForSingleObject(owner.Echoed(), 15000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the peer's request reached our receive thread";
    handler.StopReceive();
    handler.ClosePipes();
    handler.SetConnected(false);
}

TEST(PipeNames, ListenPipeCarriesTheApplicationId)
{
    EXPECT_EQ(ListenPipeName(L".", L"MoxViewer"),
              L"\\\\.\\pipe\\QRN_PIPE_LISTEN_F6E53FAF-149D-4714-9D7D-A21C09B9EA51_MoxViewer");
    EXPECT_EQ(ListenPipeName(L"viewerhost", L"MoxViewer"),
              L"\\\\viewerhost\\pipe\\QRN_PIPE_LISTEN_F6E53FAF-149D-4714-9D7D-A21C09B9EA51_MoxViewer");
}

TEST(PipeNames, EachSideNamesTheListenersPipes)
{
    const std::wstring id = L"0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        RVCPipeRole role;
        const wchar_t* listening;
        const wchar_t* connecting;
    };
    const Case cases[] = {
        {RVC_PIPE_REQUEST_OUT, L"\\\\.\\pipe\\QRN_PIPE_SEND_MSG_", L"\\\\h\\pipe\\QRN_PIPE_RECEIVE_MSG_"},
        {RVC_PIPE_REQUEST_IN, L"\\\\.\\pipe\\QRN_PIPE_RECEIVE_MSG_", L"\\\\h\\pipe\\QRN_PIPE_SEND_MSG_"},
        {RVC_PIPE_REPLY_OUT, L"\\\\.\\pipe\\QRN_PIPE_WRITE_DATA_", L"\\\\h\\pipe\\QRN_PIPE_READ_DATA_"},
        {RVC_PIPE_REPLY_IN, L"\\\\.\\pipe\\QRN_PIPE_READ_DATA_", L"\\\\h\\pipe\\QRN_PIPE_WRITE_DATA_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        EXPECT_EQ(ConnectionPipeName(c.role, true, L"h", id), c.listening + id);
        EXPECT_EQ(ConnectionPipeName(c.role, false, L"h", id), c.connecting + id);
    }
}

TEST(PipeNames, InstanceIdsHaveTheUuidForm)
{
    const std::wstring made = NewInstanceId();
    EXPECT_TRUE(IsInstanceId(made)) << std::string(made.begin(), made.end());
    EXPECT_NE(made, NewInstanceId());

    struct Case {
        const wchar_t* id;
        bool valid;
    };
    const Case cases[] = {
        {L"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {L"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
        {L"", false},
        {L"0f8fad5b-d9cb-469f-a165-70867728950", false},
        {L"0f8fad5b-d9cb-469f-a165-70867728950e0", false},
        {L"0f8fad5bd-9cb-469f-a165-70867728950e", false},
        {L"0f8fad5g-d9cb-469f-a165-70867728950e", false},
        {L"..\\..\\pipe\\x-d9cb-469f-a165-7086772895", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id, c.id + wcslen(c.id)));
        EXPECT_EQ(IsInstanceId(c.id), c.valid);
    }
}

// Wine keeps and returns a pipe's DACL but does not enforce it: what can be
// shown here is the descriptor the pipes are created with.
TEST(PipeSecurity, OwnDescriptorGivesOthersDataAccessOnly)
{
    PipeFakeOwner owner(L"A", L"B", kVersion);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    SECURITY_ATTRIBUTES* security = handler.GetPipeSecurity();
    ASSERT_NE(security, nullptr);
    EXPECT_EQ(security->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_FALSE(security->bInheritHandle);

    const std::wstring name = L"\\\\.\\pipe\\" + UniqueAppId(L"vexlink_test_security");
    const UniqueFile pipe(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, 0, 1, 1024, 1024,
                                           1000, security));
    ASSERT_TRUE(pipe);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 2);

    BYTE others[SECURITY_MAX_SID_SIZE];
    DWORD othersSize = sizeof others;
    ASSERT_TRUE(CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, others, &othersSize));
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        const ACCESS_MASK mask = ace->Mask;
        if (EqualSid(reinterpret_cast<PSID>(&ace->SidStart), others)) {
            EXPECT_EQ(mask & (FILE_READ_DATA | FILE_WRITE_DATA), FILE_READ_DATA | FILE_WRITE_DATA);
            EXPECT_EQ(mask & (FILE_CREATE_PIPE_INSTANCE | WRITE_DAC | WRITE_OWNER), 0u);
        } else {
            EXPECT_EQ(mask & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS))
                << "the creating user";
        }
    }
    LocalFree(descriptor);
}

// Wine does not check the access a client asks for: what it asks is shown as
// data, against what the own descriptor grants other users.
TEST(PipeSecurity, ConnectingSideAsksOnlyForWhatOtherUsersAreGranted)
{
    GENERIC_MAPPING files{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
    DWORD asked = kRVCPipeOpenAccess;
    MapGenericMask(&asked, &files);
    EXPECT_EQ(asked & (FILE_READ_DATA | FILE_WRITE_DATA), FILE_READ_DATA | FILE_WRITE_DATA);
    EXPECT_EQ(asked & static_cast<DWORD>(FILE_CREATE_PIPE_INSTANCE), 0u)
        << "GENERIC_WRITE would ask for it, and other users are refused it";
    EXPECT_EQ(asked & ~kRVCPeerPipeAccess, 0u) << "asked beyond the grant: " << std::hex
                                                << (asked & ~kRVCPeerPipeAccess);
    // The creating side is not limited: it is granted everything.
    EXPECT_EQ(asked & ~static_cast<DWORD>(FILE_ALL_ACCESS), 0u);
}

TEST(PipeSecurity, WithoutOwnDescriptorTheCallersPointerIsUsed)
{
    PipeFakeOwner owner(L"A", L"B", kVersion);
    SECURITY_ATTRIBUTES callers{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    RVCNamedPipeHandler given(&owner, false, &callers);
    RVCNamedPipeHandler none(&owner, false, nullptr);
    EXPECT_EQ(given.GetPipeSecurity(), &callers);
    EXPECT_EQ(none.GetPipeSecurity(), nullptr);
}

class PipeChannel : public ::testing::Test {
protected:
    std::wstring Id(const wchar_t* stem) { return UniqueAppId(stem); }

    static DWORD RunPeer(const std::wstring& arguments)
    {
        PeerProcess peer(kPeer, arguments);
        EXPECT_TRUE(peer.Started());
        return peer.Wait(30000);
    }
};

struct RefusalCase {
    const char* name;
    std::wstring arguments;
    DWORD exitCode;
};

TEST_F(PipeChannel, ListenerServesOnlyAMirroredClientOfItsVersion)
{
    const std::wstring own = Id(L"Listener");
    const std::wstring peer = Id(L"Client");
    PipeFakeOwner owner(own, peer, kVersion);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    handler.StartListen();
    // Built by hand, not by ListenPipeName: the peer must find it under this text.
    const std::wstring listenName =
        L"\\\\.\\pipe\\QRN_PIPE_LISTEN_F6E53FAF-149D-4714-9D7D-A21C09B9EA51_" + own;

    const RefusalCase refusals[] = {
        {"first frame 99", L"raw-hello " + Quoted(listenName) + L" 99", 21},
        {"first frame 101", L"raw-hello " + Quoted(listenName) + L" 101", 21},
        {"sender is not our target", L"client Someone " + own + L" 100", 10},
        {"target differs only in case", L"client " + peer + L" " + Upper(own) + L" 100", 10},
        {"version 101", L"client " + peer + L" " + own + L" 101", 13},
        {"version 200", L"client " + peer + L" " + own + L" 200", 13},
    };
    for (const RefusalCase& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunPeer(c.arguments), c.exitCode);
        ExpectNoPipesOpen(handler);
    }

    // Still listening after every refusal.
    PeerProcess client(kPeer, L"client " + peer + L" " + own + L" 100");
    ASSERT_TRUE(owner.WaitForConnectedNotice(15000));
    EXPECT_TRUE(handler.IsConnected());
    EXPECT_TRUE(IsInstanceId(handler.GetPeerInstanceId()));
    ExchangeAndClose(handler, owner, peer);
    EXPECT_EQ(client.Wait(), 0u);
    handler.StopListen();
}

TEST_F(PipeChannel, ListenerRefusesAClientWhileALinkIsUp)
{
    const std::wstring own = Id(L"Client");
    const std::wstring peer = Id(L"Listener");
    ReadyEvent ready;
    PeerProcess listener(kPeer, L"listen " + peer + L" " + own + L" 100 " + ready.Name());
    ASSERT_TRUE(ready.Wait());
    PipeFakeOwner owner(own, peer, kVersion);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    int status = -1;
    ASSERT_TRUE(handler.ClientHandshake(L".", status));
    handler.StartReceive();
    // Listening while linked, as a search once restarted it: a second client
    // with the peer's ids is turned away, and listening ends.
    handler.StartListen();
    EXPECT_EQ(RunPeer(L"client " + peer + L" " + own + L" 100"), 10u);
    EXPECT_FALSE(WaitNamedPipeW(ListenPipeName(L".", own).c_str(), 1)) << "still listening";
    ExchangeAndClose(handler, owner, peer);
    EXPECT_EQ(listener.Wait(), 0u);
}

TEST_F(PipeChannel, ClientLinksToAListenerOfItsVersionOnly)
{
    const std::wstring own = Id(L"Client");
    const std::wstring peer = Id(L"Listener");
    ReadyEvent ready;
    PeerProcess listener(kPeer, L"listen " + peer + L" " + own + L" 100 " + ready.Name());
    ASSERT_TRUE(ready.Wait());

    PipeFakeOwner wrongVersion(own, peer, 101);
    RVCNamedPipeHandler refused(&wrongVersion, true, nullptr);
    int status = -1;
    EXPECT_FALSE(refused.ClientHandshake(L".", status));
    EXPECT_EQ(status, 2);
    ExpectNoPipesOpen(refused);

    PipeFakeOwner owner(own, peer, kVersion);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    ASSERT_TRUE(handler.ClientHandshake(L".", status));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(handler.IsConnected());
    EXPECT_TRUE(IsInstanceId(handler.GetPeerInstanceId()));
    handler.StartReceive();
    ExchangeAndClose(handler, owner, peer);
    EXPECT_EQ(listener.Wait(), 0u);
}

TEST_F(PipeChannel, SearchWithoutAListenerFindsNothing)
{
    PipeFakeOwner owner(Id(L"Client"), Id(L"Nobody"), kVersion);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    int status = 0;
    EXPECT_FALSE(handler.ClientHandshake(L".", status));
    EXPECT_EQ(status, -1);
    ExpectNoPipesOpen(handler);
}

struct ListenerReplyCase {
    const char* name;
    std::wstring scenario;
    bool linked;
    int status;
    DWORD peerExit;
};

TEST_F(PipeChannel, ClientOpensPipesOnlyForAnInstanceIdOfTheRightForm)
{
    const ListenerReplyCase cases[] = {
        {"hello refused", L"refuse", false, 1, 0},
        {"hyphens misplaced", L"reply 0f8fad5bd-9cb-469f-a165-70867728950e", false, 0, 0},
        {"not hexadecimal", L"reply 0f8fad5g-d9cb-469f-a165-70867728950e", false, 0, 0},
        {"too short", L"reply 0f8fad5b", false, 0, 0},
        {"well formed", L"reply " + NewInstanceId(), true, 0, 6},
    };
    for (const ListenerReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring own = Id(L"Client");
        const std::wstring peer = Id(L"RawListener");
        ReadyEvent ready;
        PeerProcess listener(kPeer, L"raw-listen " + Quoted(ListenPipeName(L".", peer)) +
                                        L" " + ready.Name() + L" " + c.scenario);
        ASSERT_TRUE(ready.Wait());

        PipeFakeOwner owner(own, peer, kVersion);
        RVCNamedPipeHandler handler(&owner, true, nullptr);
        int status = -1;
        EXPECT_EQ(handler.ClientHandshake(L".", status), c.linked);
        EXPECT_EQ(status, c.status);
        if (!c.linked) {
            ExpectNoPipesOpen(handler);
        }
        EXPECT_EQ(listener.Wait(), c.peerExit);
        handler.ClosePipes();
    }
}

TEST_F(PipeChannel, ClientThatConnectsBeforeTheListenerWaitsIsServed)
{
    const std::wstring own = Id(L"Listener");
    const std::wstring peer = Id(L"Client");
    // The client keeps trying from before the listen pipe exists, so it opens
    // each instance the moment it is created.
    ReadyEvent searched;
    PeerProcess client(kPeer, L"client " + peer + L" " + own + L" 100 retry " + searched.Name());
    ASSERT_TRUE(searched.Wait()) << "the client searched once and found nothing";
    PipeFakeOwner owner(own, peer, kVersion);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    handler.StartListen();
    ASSERT_TRUE(owner.WaitForConnectedNotice(15000));
    ExchangeAndClose(handler, owner, peer);
    EXPECT_EQ(client.Wait(), 0u);
    handler.StopListen();
}

// A client that stalls mid-handshake holds the listener for at most 10 s.
TEST_F(PipeChannel, StalledClientsReleaseTheListener)
{
    const std::wstring own = Id(L"Listener");
    const std::wstring peer = Id(L"Client");
    const std::wstring listenName = Quoted(ListenPipeName(L".", own));
    PipeFakeOwner owner(own, peer, kVersion);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    handler.StartListen();

    // Holding its pipe and not reading the status, or silent after it: the
    // status write or the request read gives up.
    for (const wchar_t* stall : {L" mute", L" hello"}) {
        SCOPED_TRACE(stall);
        ReadyEvent holding;
        PeerProcess stalled(kPeer, L"raw-stall " + listenName + stall + L" " + holding.Name());
        ASSERT_TRUE(holding.Wait());
        PeerProcess client(kPeer, L"client " + peer + L" " + own + L" 100 retry");
        ASSERT_TRUE(owner.WaitForConnectedNotice(20000));
        ExchangeAndClose(handler, owner, peer);
        EXPECT_EQ(client.Wait(), 0u);
        stalled.Kill();
        handler.StartListen();
    }

    // Gone after the reply, its four pipes never opened: StopListen waits out
    // the connection waits, not for ever.
    EXPECT_EQ(RunPeer(L"raw-stall " + listenName + L" reply " + peer + L" " + own), 0u);
    const ULONGLONG start = GetTickCount64();
    handler.StopListen();
    EXPECT_LT(GetTickCount64() - start, 14000u);
    ExpectNoPipesOpen(handler);

    handler.StartListen();
    PeerProcess client(kPeer, L"client " + peer + L" " + own + L" 100 retry");
    ASSERT_TRUE(owner.WaitForConnectedNotice(20000));
    ExchangeAndClose(handler, owner, peer);
    EXPECT_EQ(client.Wait(), 0u);
}

bool WaitForListenInstance(const std::wstring& name)
{
    const ULONGLONG end = GetTickCount64() + 5000;
    while (!WaitNamedPipeW(name.c_str(), 100)) {
        if (GetTickCount64() >= end) {
            return false;
        }
        Sleep(10);
    }
    return true;
}

// A refused client leaves the listener signalling for the pipe it makes
// next; a restart must still wait for its own thread's pipe.
TEST_F(PipeChannel, StartListenAfterARefusedClientReturnsWithThePipeInPlace)
{
    const std::wstring own = Id(L"Listener");
    PipeFakeOwner owner(own, Id(L"Client"), kVersion);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    const std::wstring name = ListenPipeName(L".", own);
    for (int round = 0; round < 20; ++round) {
        handler.StartListen();
        // A missing name fails at once; an instance waiting for a client passes.
        EXPECT_TRUE(WaitNamedPipeW(name.c_str(), 1)) << "round " << round;
        EXPECT_EQ(RunPeer(L"client Someone " + own + L" 100"), 10u);
        handler.StopListen();
    }
}

TEST_F(PipeChannel, StopListenEndsAWaitingListener)
{
    const std::wstring own = Id(L"Listener");
    PipeFakeOwner owner(own, Id(L"Client"), kVersion);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    handler.StartListen();
    {
        const UniqueFile probe(CreateFileW(ListenPipeName(L".", own).c_str(), GENERIC_READ, 0,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(probe) << "listening";
    }
    // The probe's instance is served and dropped; wait for the next one. Until
    // it exists the name is missing and the wait fails at once.
    ASSERT_TRUE(WaitForListenInstance(ListenPipeName(L".", own)));
    const ULONGLONG start = GetTickCount64();
    handler.StopListen();
    EXPECT_LT(GetTickCount64() - start, 3000u);
    const UniqueFile late(CreateFileW(ListenPipeName(L".", own).c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(late);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(PipeThreads, PipeWindowStartsWithItsWindowAndStops)
{
    PipeFakeOwner owner(L"A", L"B", kVersion);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    ASSERT_TRUE(handler.StartPipeWindow());
    EXPECT_TRUE(IsWindow(handler.GetPipeWindow()));
    handler.StopPipeWindow();
    EXPECT_EQ(handler.GetPipeWindow(), nullptr);
}

TEST(PipeThreads, PipeWindowThatCannotBeMadeEndsTheStart)
{
    PipeFakeOwner owner(L"A", L"B", kVersion);
    owner.failWindow = true;
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    EXPECT_FALSE(handler.StartPipeWindow());
    EXPECT_EQ(handler.GetPipeWindow(), nullptr);
    handler.StopPipeWindow();
}

TEST(PipeThreads, StartAndStopCyclesLeaveNoHandlesOrThreads)
{
    PipeFakeOwner owner(UniqueAppId(L"Cycles"), L"B", kVersion);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    auto cycle = [&] {
        handler.StartListen();
        ASSERT_TRUE(handler.StartPipeWindow());
        handler.StopPipeWindow();
        handler.StopListen();
    };
    cycle();
    const DWORD handlesBefore = HandleCount();
    const DWORD threadsBefore = ThreadCount();
    for (int i = 0; i < 50; ++i) {
        cycle();
    }
    EXPECT_TRUE(SettlesAtMost(HandleCount, handlesBefore + 5))
        << HandleCount() << " handles, " << handlesBefore << " before";
    EXPECT_TRUE(SettlesAtMost(ThreadCount, threadsBefore + 2))
        << ThreadCount() << " threads, " << threadsBefore << " before";
}

} // namespace
