// Frames and overlapped pipe I/O against a peer process at the other end of one pipe.
#include "RVCPipeIO.h"
#include "ParamBytes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr DWORD kReplyTimeoutMs = 10000;

struct Wire {
    Bytes bytes;
    Wire& I32(int32_t v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    Wire& Str(const std::wstring& s)
    {
        I32(8);
        for (wchar_t c : s) {
            bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        return *this;
    }
    Wire& Raw(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

Bytes Frame(const Bytes& body)
{
    return Wire().I32(static_cast<int32_t>(body.size())).Raw(body).bytes;
}

RVCParamMap Request(const wchar_t* what, RVCParamMap rest = {})
{
    rest[L"PeerDo"] = RVCValue(what);
    return rest;
}

class PipeFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::wstring name = L"\\\\.\\pipe\\" + UniqueAppId(L"vexlink_test_frames");
        pipe_.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, 0,
                                     1, 1024, 1024, 1000, nullptr));
        ASSERT_TRUE(pipe_);
        peer_ = std::make_unique<PeerProcess>(L"pipe_frame_peer.exe", L"\"" + name + L"\"");
        ASSERT_TRUE(peer_->Started());
        ASSERT_TRUE(AwaitClient());
    }

    bool AwaitClient()
    {
        UniqueEvent event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        OVERLAPPED ov{};
        ov.hEvent = event.get();
        if (ConnectNamedPipe(pipe_.get(), &ov) || GetLastError() == ERROR_PIPE_CONNECTED) {
            return true;
        }
        const HANDLE waits[2] = {event.get(), peer_->Get()};
        if (WaitForMultipleObjects(2, waits, FALSE, 10000) == WAIT_OBJECT_0) {
            return true;
        }
        DWORD ignored = 0;
        CancelIoEx(pipe_.get(), &ov);
        GetOverlappedResult(pipe_.get(), &ov, &ignored, TRUE);
        return false;
    }

    void Send(const RVCParamMap& map) { WriteMapFrame(pipe_.get(), map, false); }

    void SendRaw(const Bytes& bytes)
    {
        const RVCValue blob(bytes.data(), static_cast<int32_t>(bytes.size()));
        Send(Request(L"Raw", {{L"Bytes", blob}}));
    }

    RVCParamMap Receive()
    {
        RVCParamMap map;
        bool interrupted = false;
        ReadMapFrame(pipe_.get(), map, nullptr, &interrupted, kReplyTimeoutMs);
        EXPECT_FALSE(interrupted);
        return map;
    }

    Bytes ReceiveRaw(size_t count)
    {
        Bytes bytes(count);
        bool interrupted = false;
        ReadExact(pipe_.get(), bytes.data(), static_cast<DWORD>(count), nullptr, &interrupted,
                  kReplyTimeoutMs);
        EXPECT_FALSE(interrupted);
        return bytes;
    }

    // The cancelled read must not have taken bytes that belong to the next frame.
    void ExpectPipeStillInStep()
    {
        Send(Request(L"Echo", {{L"After", RVCValue(int32_t{7})}}));
        const RVCParamMap echo = Receive();
        ASSERT_EQ(echo.count(L"After"), 1u);
        EXPECT_EQ(echo.at(L"After").GetInt32(), 7);
    }

    void TearDown() override
    {
        pipe_.reset();
        if (peer_ && peer_->Started()) {
            EXPECT_EQ(peer_->Wait(), 0u);
        }
    }

    UniqueFile pipe_;
    std::unique_ptr<PeerProcess> peer_;
};

struct WireCase {
    const char* name;
    RVCParamMap request;
    Bytes expected;
};

TEST_F(PipeFrames, PeerWritesFramesByteForByte)
{
    const Bytes disconnectMap = Wire()
                                    .I32(10).I32(1)
                                    .I32(10).I32(2).Str(L"$MessageType").Str(L"Disconnect")
                                    .bytes;
    const WireCase cases[] = {
        {"hello", Request(L"Hello"), {4, 0, 0, 0, 0x64, 0, 0, 0}},
        {"status 1", Request(L"Status", {{L"Value", RVCValue(int32_t{1})}}),
         {4, 0, 0, 0, 1, 0, 0, 0}},
        {"empty map", Request(L"Echo"), {8, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0}},
        {"disconnect", Request(L"Echo", {{L"$MessageType", RVCValue(L"Disconnect")}}),
         Frame(disconnectMap)},
    };
    ASSERT_EQ(Frame(disconnectMap).size(), 76u);
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        Send(c.request);
        EXPECT_EQ(ReceiveRaw(c.expected.size()), c.expected);
    }
}

struct IntFrameCase {
    const char* name;
    Bytes frame;
    bool isHello;
    int status;
};

TEST_F(PipeFrames, HelloIsOnlyTheFirstInt32Of100)
{
    const IntFrameCase cases[] = {
        {"100", Frame(Wire().I32(100).bytes), true, 100},
        {"101", Frame(Wire().I32(101).bytes), false, 101},
        {"99", Frame(Wire().I32(99).bytes), false, 99},
        {"status 0", Frame(Wire().I32(0).bytes), false, 0},
    };
    for (const IntFrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        SendRaw(c.frame);
        EXPECT_EQ(ReadHello(pipe_.get(), kReplyTimeoutMs), c.isHello);
        SendRaw(c.frame);
        EXPECT_EQ(ReadStatus(pipe_.get(), kReplyTimeoutMs), c.status);
    }
}

TEST_F(PipeFrames, PeerReadsTheHelloThatWeWrite)
{
    Send(Request(L"ReadHello"));
    WriteHello(pipe_.get());
    EXPECT_TRUE(Receive().at(L"IsHello").GetBool());

    Send(Request(L"ReadHello"));
    WriteStatus(pipe_.get(), 101);
    EXPECT_FALSE(Receive().at(L"IsHello").GetBool());
}

TEST_F(PipeFrames, MapsOfEveryShapeSurviveTheRoundTrip)
{
    Bytes blob(64 * 1024);
    for (size_t i = 0; i < blob.size(); ++i) {
        blob[i] = static_cast<uint8_t>(i * 7);
    }
    RVCParamMap map;
    map[L"Blob"] = RVCValue(blob.data(), static_cast<int32_t>(blob.size()));
    map[L"Name"] = RVCValue(L"LoadModel");
    map[L"Ptr"] = RVCValue(int64_t{0x123456789ABCDEF});
    map[L"Nested"] = RVCValue(std::vector<std::vector<int>>{{1, 2}, {3}});

    Send(Request(L"Echo", map));
    EXPECT_EQ(Serialized(Receive()), Serialized(map));
}

struct BodyCase {
    const char* name;
    Bytes body;
};

TEST_F(PipeFrames, BodyThatIsNoMapYieldsAnEmptyMap)
{
    const BodyCase cases[] = {
        {"no body", {}},
        {"an Int32, not an Array", Wire().I32(2).I32(5).bytes},
        {"truncated Array", Wire().I32(10).I32(5).bytes},
        {"pair of one element", Wire().I32(10).I32(1).I32(10).I32(1).Str(L"Key").bytes},
        {"key that is no String", Wire().I32(10).I32(1).I32(10).I32(2).I32(2).I32(1).I32(0).bytes},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SendRaw(Frame(c.body));
        RVCParamMap target;
        EXPECT_NO_THROW(target = Receive());
        EXPECT_TRUE(target.empty());
        ExpectPipeStillInStep();
    }
}

struct BadFrameCase {
    const char* name;
    Bytes bytes;
    bool readAsHello;
};

class PipeBadFrames : public PipeFrames, public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(PipeBadFrames, FailAsPipeFailure)
{
    SendRaw(GetParam().bytes);
    if (GetParam().readAsHello) {
        EXPECT_THROW(ReadHello(pipe_.get(), kReplyTimeoutMs), PipeExcepton);
    } else {
        RVCParamMap target;
        EXPECT_THROW(ReadMapFrame(pipe_.get(), target, nullptr, nullptr, kReplyTimeoutMs),
                     PipeExcepton);
        EXPECT_TRUE(target.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PipeBadFrames,
    ::testing::Values(BadFrameCase{"negative length", Wire().I32(-1).I32(0).bytes, false},
                      BadFrameCase{"length beyond the bound", Wire().I32(0x7FFFFFFF).bytes, false},
                      BadFrameCase{"just past 256 MiB", Wire().I32((256 << 20) + 1).bytes, false},
                      BadFrameCase{"hello of 2 bytes", Wire().I32(2).I32(100).bytes, true},
                      BadFrameCase{"hello of 0 bytes", Wire().I32(0).bytes, true},
                      BadFrameCase{"hello of 8 bytes", Wire().I32(8).I32(100).I32(5).bytes, true},
                      BadFrameCase{"hello claiming 256 MiB", Wire().I32(256 << 20).I32(100).bytes,
                                   true}),
    [](const ::testing::TestParamInfo<BadFrameCase>& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST_F(PipeFrames, StopEventEndsTheLengthReadAndLeavesTheTargetAlone)
{
    UniqueEvent stop(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::thread setter([&] {
        Sleep(200);
        SetEvent(stop.get());
    });
    RVCParamMap target{{L"Keep", RVCValue(int32_t{1})}};
    bool interrupted = false;
    ReadMapFrame(pipe_.get(), target, stop.get(), &interrupted, INFINITE);
    setter.join();

    EXPECT_TRUE(interrupted);
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target.at(L"Keep").GetInt32(), 1);
    // The auto-reset stop event's signal is used up.
    EXPECT_EQ(WaitForSingleObject(stop.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ExpectPipeStillInStep();
}

TEST_F(PipeFrames, TimeOutEndsAReadOnAQuietPipe)
{
    RVCParamMap target;
    bool interrupted = false;
    const ULONGLONG start = GetTickCount64();
    ReadMapFrame(pipe_.get(), target, nullptr, &interrupted, 3000);
    const ULONGLONG elapsed = GetTickCount64() - start;

    EXPECT_TRUE(interrupted);
    EXPECT_TRUE(target.empty());
    EXPECT_GE(elapsed, 2900u);
    EXPECT_LT(elapsed, 10000u);
    ExpectPipeStillInStep();
}

TEST_F(PipeFrames, WriteReturnsOnlyOnceThePeerHasReadTheFrame)
{
    const std::wstring eventName = UniqueAppId(L"vexlink_test_frames_go");
    UniqueEvent go(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    Send(Request(L"Pause", {{L"Event", RVCValue(eventName)}}));

    std::atomic<bool> written{false};
    std::thread writer([&] {
        try {
            Send(Request(L"Echo", {{L"After", RVCValue(int32_t{7})}}));
            written = true;
        } catch (const PipeExcepton&) {
        }
    });
    Sleep(500);
    EXPECT_FALSE(written) << "the frame fits the pipe's buffer, yet the write must wait";
    SetEvent(go.get());
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(Receive().at(L"After").GetInt32(), 7);
}

TEST_F(PipeFrames, BoundedWriteToAReaderThatDoesNotReadGivesUp)
{
    const std::wstring eventName = UniqueAppId(L"vexlink_test_frames_go");
    UniqueEvent go(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    Send(Request(L"Pause", {{L"Event", RVCValue(eventName)}}));

    const ULONGLONG start = GetTickCount64();
    EXPECT_THROW(WriteMapFrame(pipe_.get(), Request(L"Echo"), false, 1000), PipeExcepton);
    const ULONGLONG elapsed = GetTickCount64() - start;
    EXPECT_GE(elapsed, 900u);
    EXPECT_LT(elapsed, 8000u);
    SetEvent(go.get());
}

TEST_F(PipeFrames, IoOnAPipeThePeerClosedRaises)
{
    Send(Request(L"Exit"));
    ASSERT_EQ(peer_->Wait(), 0u);

    EXPECT_THROW(Send(Request(L"Echo")), PipeExcepton);
    RVCParamMap target;
    EXPECT_THROW(ReadMapFrame(pipe_.get(), target, nullptr, nullptr, kReplyTimeoutMs),
                 PipeExcepton);
}

} // namespace
