#include "RVCPipeIO.h"

#include "Firewall.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// Memory for a body grows by this much at first, then doubles with what arrived.
constexpr size_t kFirstBodyChunk = 64 * 1024;
// How often a long flush looks at its deadline and its stop event.
constexpr DWORD kFlushCheckMs = 50;

UniqueEvent NewManualEvent()
{
    ++PipeCounters().eventsCreated;
    UniqueEvent event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        throw PipeExcepton{};
    }
    return event;
}

bool IsSignalled(HANDLE event) noexcept
{
    return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

void ExpectPending()
{
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING && error != ERROR_SUCCESS) {
        throw PipeExcepton{};
    }
}

// One deadline for the whole operation, so a peer that trickles bytes cannot stretch it.
class IoDeadline {
public:
    explicit IoDeadline(DWORD timeoutMs)
        : infinite_(timeoutMs == INFINITE), end_(GetTickCount64() + timeoutMs)
    {
    }
    DWORD Remaining() const noexcept
    {
        if (infinite_) {
            return INFINITE;
        }
        const ULONGLONG now = GetTickCount64();
        return now >= end_ ? 0 : static_cast<DWORD>(end_ - now);
    }
    ULONGLONG End() const noexcept { return infinite_ ? ~0ULL : end_; }

private:
    bool infinite_;
    ULONGLONG end_;
};

// Waits for an overlapped operation; true when it ended by itself. When the
// stop event or the time-out came first, the operation is cancelled and its
// completion awaited, so ov is free again either way.
bool AwaitIo(HANDLE pipe, OVERLAPPED& ov, HANDLE stopEvent, DWORD timeoutMs)
{
    const HANDLE handles[2] = {ov.hEvent, stopEvent};
    const DWORD count = stopEvent != nullptr ? 2 : 1;
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
    if (result == WAIT_OBJECT_0) {
        return true;
    }
    CancelIoEx(pipe, &ov);
    return false;
}

int32_t BodyLength(size_t size)
{
    if (size > static_cast<size_t>(kMaxPipeFrameLength)) {
        throw PipeExcepton{};
    }
    return static_cast<int32_t>(size);
}

} // namespace

// A flush has no time-out of its own: a timer cancels the system call past
// the deadline or once the stop event is set. It fires again and again, so a
// flush that had not begun at the first firing is still caught; it is
// disarmed, and its callbacks over, before the thread does more I/O.
class RVCPipeIo::FlushBound {
public:
    FlushBound() : thread_(OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId()))
    {
        timer_ = CreateThreadpoolTimer(&FlushBound::Fire, this, nullptr);
        if (!thread_ || timer_ == nullptr) {
            throw PipeExcepton{};
        }
    }
    FlushBound(const FlushBound&) = delete;
    FlushBound& operator=(const FlushBound&) = delete;
    ~FlushBound() { CloseThreadpoolTimer(timer_); }

    // False when the flush was cut short by the bound.
    bool Run(HANDLE pipe, HANDLE stopEvent, ULONGLONG deadline, BOOL& flushed)
    {
        deadline_ = deadline;
        stopEvent_ = stopEvent;
        fired_ = false;
        ULARGE_INTEGER due{};
        due.QuadPart = static_cast<ULONGLONG>(-static_cast<LONGLONG>(kFlushCheckMs) * 10000);
        FILETIME dueTime{due.LowPart, due.HighPart};
        SetThreadpoolTimer(timer_, &dueTime, kFlushCheckMs, 0);
        flushed = FlushFileBuffers(pipe);
        const DWORD error = GetLastError();
        SetThreadpoolTimer(timer_, nullptr, 0, 0);
        WaitForThreadpoolTimerCallbacks(timer_, TRUE);
        SetLastError(error);
        return !fired_;
    }

private:
    static void CALLBACK Fire(PTP_CALLBACK_INSTANCE, PVOID self, PTP_TIMER) noexcept
    {
        Firewall([self] {
            auto* const bound = static_cast<FlushBound*>(self);
            if (GetTickCount64() >= bound->deadline_ || IsSignalled(bound->stopEvent_)) {
                bound->fired_ = true;
                CancelSynchronousIo(bound->thread_.get());
            }
        });
    }

    UniqueHandle thread_;
    PTP_TIMER timer_ = nullptr;
    std::atomic<ULONGLONG> deadline_{0};
    std::atomic<HANDLE> stopEvent_{nullptr};
    std::atomic<bool> fired_{false};
};

RVCPipeCounters& PipeCounters() noexcept
{
    static RVCPipeCounters counters;
    return counters;
}

RVCPipeIo::RVCPipeIo() : readEvent_(NewManualEvent()), writeEvent_(NewManualEvent()) {}

RVCPipeIo::~RVCPipeIo() = default;

uint8_t* RVCPipeIo::Reserve(size_t bytes, size_t keep)
{
    if (bytes > capacity_) {
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[bytes]);
        if (!grown) {
            throw PipeExcepton{};
        }
        if (keep > 0) {
            memcpy(grown.get(), buffer_.get(), keep);
        }
        buffer_ = std::move(grown);
        capacity_ = bytes;
    }
    return buffer_.get();
}

// Adds the bytes of one ReadFile to got; false when the stop event or the
// time-out came first. Bytes that a cancelled read still delivered count.
bool RVCPipeIo::ReadSome(HANDLE pipe, uint8_t* at, DWORD missing, HANDLE stopEvent,
                         DWORD timeoutMs, DWORD& got)
{
    OVERLAPPED ov{};
    ov.hEvent = readEvent_.get();
    ++PipeCounters().reads;
    bool ended = true;
    if (!ReadFile(pipe, at, missing, nullptr, &ov)) {
        ExpectPending();
        ended = AwaitIo(pipe, ov, stopEvent, timeoutMs);
    }
    DWORD done = 0;
    const BOOL ok = GetOverlappedResult(pipe, &ov, &done, TRUE);
    got += done;
    if (!ok && (ended || GetLastError() != ERROR_OPERATION_ABORTED)) {
        throw PipeExcepton{};
    }
    return ended;
}

void RVCPipeIo::ReadExact(HANDLE pipe, void* buffer, DWORD count, HANDLE stopEvent,
                          bool* interrupted, DWORD timeoutMs)
{
    const IoDeadline deadline(timeoutMs);
    auto* const bytes = static_cast<uint8_t*>(buffer);
    DWORD done = 0;
    bool stopped = false;
    while (done < count && !stopped) {
        stopped = !ReadSome(pipe, bytes + done, count - done, stopEvent, deadline.Remaining(),
                            done);
    }
    if (stopped && (done > 0 || interrupted == nullptr)) {
        throw PipeExcepton{};
    }
    if (interrupted != nullptr) {
        *interrupted = stopped;
    }
}

void RVCPipeIo::WriteAll(HANDLE pipe, const void* buffer, DWORD count, bool tolerateFlushFailure,
                         HANDLE stopEvent, DWORD timeoutMs)
{
    const IoDeadline deadline(timeoutMs);
    OVERLAPPED ov{};
    ov.hEvent = writeEvent_.get();
    ++PipeCounters().writes;
    bool ended = true;
    if (!WriteFile(pipe, buffer, count, nullptr, &ov)) {
        ExpectPending();
        ended = AwaitIo(pipe, ov, stopEvent, deadline.Remaining());
    }
    DWORD written = 0;
    if (!GetOverlappedResult(pipe, &ov, &written, TRUE) || !ended || written != count) {
        throw PipeExcepton{};
    }
    Flush(pipe, tolerateFlushFailure, stopEvent, deadline.Remaining());
}

// Flushing waits for the reader; a reader that took the bytes and left is no failure.
void RVCPipeIo::Flush(HANDLE pipe, bool tolerateFlushFailure, HANDLE stopEvent, DWORD timeoutMs)
{
    ++PipeCounters().flushes;
    BOOL flushed = FALSE;
    bool inBound = true;
    if (timeoutMs == INFINITE && stopEvent == nullptr) {
        flushed = FlushFileBuffers(pipe);
    } else {
        if (!flushBound_) {
            flushBound_ = std::make_unique<FlushBound>();
        }
        inBound = flushBound_->Run(pipe, stopEvent, IoDeadline(timeoutMs).End(), flushed);
    }
    if (!flushed &&
        (!inBound || (!tolerateFlushFailure && GetLastError() != ERROR_PIPE_NOT_CONNECTED))) {
        throw PipeExcepton{};
    }
}

void RVCPipeIo::WriteMapFrame(HANDLE pipe, const RVCParamMap& map, bool tolerateFlushFailure,
                              HANDLE stopEvent, DWORD timeoutMs)
{
    const int32_t length = BodyLength(ParamMapSize(map));
    uint8_t* const frame = Reserve(sizeof length + static_cast<size_t>(length), 0);
    memcpy(frame, &length, sizeof length);
    uint8_t* cursor = frame + sizeof length;
    WriteParamMap(map, cursor);
    WriteAll(pipe, frame, static_cast<DWORD>(sizeof length + length), tolerateFlushFailure,
             stopEvent, timeoutMs);
}

void RVCPipeIo::ReadMapFrame(HANDLE pipe, RVCParamMap& target, HANDLE stopEvent,
                             bool* interrupted, DWORD timeoutMs)
{
    int32_t length = 0;
    bool stopped = false;
    ReadExact(pipe, &length, sizeof length, stopEvent, &stopped, timeoutMs);
    if (interrupted != nullptr) {
        *interrupted = stopped;
    }
    if (stopped) {
        if (interrupted == nullptr) {
            throw PipeExcepton{};
        }
        return;
    }
    ReadMapBody(pipe, length, target, stopEvent, timeoutMs);
}

void RVCPipeIo::ReadMapBody(HANDLE pipe, int32_t length, RVCParamMap& target, HANDLE stopEvent,
                            DWORD timeoutMs)
{
    if (length < 0 || length > kMaxPipeFrameLength) {
        throw PipeExcepton{};
    }
    const IoDeadline deadline(std::min(timeoutMs, kServerWaitMs));
    const size_t total = static_cast<size_t>(length);
    size_t have = 0;
    while (have < total) {
        const size_t want = std::min(total, std::max({capacity_, kFirstBodyChunk, 2 * have}));
        uint8_t* const body = Reserve(want, have);
        bool late = false;
        ReadExact(pipe, body + have, static_cast<DWORD>(want - have), stopEvent, &late,
                  deadline.Remaining());
        if (late) {
            throw PipeExcepton{};
        }
        have = want;
    }
    // A body that is no map leaves the caller's fresh map empty.
    try {
        ReadParamMap(buffer_.get(), total, target);
    } catch (const rvc::RVCException&) {
    }
}

void RVCPipeIo::WriteIntFrame(HANDLE pipe, int32_t value, HANDLE stopEvent, DWORD timeoutMs)
{
    const int32_t frame[2] = {kPipeIntFrameLength, value};
    WriteAll(pipe, frame, sizeof frame, false, stopEvent, timeoutMs);
}

int32_t RVCPipeIo::ReadIntFrame(HANDLE pipe, HANDLE stopEvent, DWORD timeoutMs)
{
    const IoDeadline deadline(timeoutMs);
    int32_t length = 0;
    ReadExact(pipe, &length, sizeof length, stopEvent, nullptr, deadline.Remaining());
    if (length != kPipeIntFrameLength) {
        throw PipeExcepton{};
    }
    int32_t value = 0;
    ReadExact(pipe, &value, sizeof value, stopEvent, nullptr, deadline.Remaining());
    return value;
}

void ReadExact(HANDLE pipe, void* buffer, DWORD count, HANDLE stopEvent, bool* interrupted,
               DWORD timeoutMs)
{
    RVCPipeIo().ReadExact(pipe, buffer, count, stopEvent, interrupted, timeoutMs);
}

void WriteAll(HANDLE pipe, const void* buffer, DWORD count, bool tolerateFlushFailure,
              DWORD timeoutMs)
{
    RVCPipeIo().WriteAll(pipe, buffer, count, tolerateFlushFailure, nullptr, timeoutMs);
}

void WriteMapFrame(HANDLE pipe, const RVCParamMap& map, bool tolerateFlushFailure,
                   DWORD timeoutMs)
{
    RVCPipeIo().WriteMapFrame(pipe, map, tolerateFlushFailure, nullptr, timeoutMs);
}

void ReadMapFrame(HANDLE pipe, RVCParamMap& target, HANDLE stopEvent, bool* interrupted,
                  DWORD timeoutMs)
{
    RVCPipeIo().ReadMapFrame(pipe, target, stopEvent, interrupted, timeoutMs);
}

void WriteHello(HANDLE pipe)
{
    RVCPipeIo().WriteIntFrame(pipe, kPipeHelloValue, nullptr, INFINITE);
}

bool ReadHello(HANDLE pipe, DWORD timeoutMs)
{
    return RVCPipeIo().ReadIntFrame(pipe, nullptr, timeoutMs) == kPipeHelloValue;
}

void WriteStatus(HANDLE pipe, int status, DWORD timeoutMs)
{
    RVCPipeIo().WriteIntFrame(pipe, status, nullptr, timeoutMs);
}

int ReadStatus(HANDLE pipe, DWORD timeoutMs)
{
    return RVCPipeIo().ReadIntFrame(pipe, nullptr, timeoutMs);
}
