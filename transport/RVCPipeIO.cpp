#include "RVCPipeIO.h"

#include "Handles.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Each call has its own event and OVERLAPPED, so threads may share a handle.
struct PipeOverlapped {
    PipeOverlapped() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        if (!event) {
            throw PipeExcepton{};
        }
        ov.hEvent = event.get();
    }
    PipeOverlapped(const PipeOverlapped&) = delete;
    PipeOverlapped& operator=(const PipeOverlapped&) = delete;

    UniqueEvent event;
    OVERLAPPED ov{};
};

// The I/O must be over before its buffer, event or OVERLAPPED go away.
void CancelAndAwait(HANDLE pipe, OVERLAPPED& ov) noexcept
{
    DWORD ignored = 0;
    CancelIoEx(pipe, &ov);
    GetOverlappedResult(pipe, &ov, &ignored, TRUE);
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

private:
    bool infinite_;
    ULONGLONG end_;
};

// A flush has no time-out of its own: past the bound, the system call is
// cancelled from a timer. The timer is gone before the thread does more I/O.
class FlushBound {
public:
    explicit FlushBound(DWORD timeoutMs)
    {
        if (timeoutMs == INFINITE) {
            return;
        }
        if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                             thread_.put(), THREAD_TERMINATE, FALSE, 0)) {
            throw PipeExcepton{};
        }
        timer_ = CreateThreadpoolTimer(&FlushBound::Fire, this, nullptr);
        if (timer_ == nullptr) {
            throw PipeExcepton{};
        }
        ULARGE_INTEGER due{};
        due.QuadPart = static_cast<ULONGLONG>(-static_cast<LONGLONG>(timeoutMs) * 10000);
        FILETIME dueTime{due.LowPart, due.HighPart};
        SetThreadpoolTimer(timer_, &dueTime, 0, 0);
    }
    FlushBound(const FlushBound&) = delete;
    FlushBound& operator=(const FlushBound&) = delete;
    ~FlushBound()
    {
        if (timer_ != nullptr) {
            SetThreadpoolTimer(timer_, nullptr, 0, 0);
            WaitForThreadpoolTimerCallbacks(timer_, TRUE);
            CloseThreadpoolTimer(timer_);
        }
    }
    bool Fired() const noexcept { return fired_; }

private:
    static void CALLBACK Fire(PTP_CALLBACK_INSTANCE, PVOID self, PTP_TIMER) noexcept
    {
        auto* const bound = static_cast<FlushBound*>(self);
        bound->fired_ = true;
        CancelSynchronousIo(bound->thread_.get());
    }

    UniqueHandle thread_;
    PTP_TIMER timer_ = nullptr;
    std::atomic<bool> fired_{false};
};

// False when the stop event or the time-out came before the pending read.
bool AwaitRead(HANDLE pipe, OVERLAPPED& ov, HANDLE stopEvent, DWORD timeoutMs)
{
    const HANDLE handles[2] = {ov.hEvent, stopEvent};
    const DWORD count = stopEvent != nullptr ? 2 : 1;
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
    if (result == WAIT_OBJECT_0) {
        return true;
    }
    CancelAndAwait(pipe, ov);
    if (result == WAIT_TIMEOUT || (stopEvent != nullptr && result == WAIT_OBJECT_0 + 1)) {
        return false;
    }
    throw PipeExcepton{};
}

// Adds the bytes of one ReadFile to done; false when stopped or timed out.
bool ReadOnce(HANDLE pipe, uint8_t* at, DWORD missing, HANDLE stopEvent, DWORD timeoutMs,
              PipeOverlapped& io, DWORD& done)
{
    ResetEvent(io.ov.hEvent);
    if (ReadFile(pipe, at, missing, nullptr, &io.ov)) {
        if (IsSignalled(stopEvent)) {
            return false;
        }
    } else {
        ExpectPending();
        if (!AwaitRead(pipe, io.ov, stopEvent, timeoutMs)) {
            return false;
        }
    }
    DWORD got = 0;
    if (!GetOverlappedResult(pipe, &io.ov, &got, TRUE)) {
        throw PipeExcepton{};
    }
    done += got;
    return true;
}

void WriteFrame(HANDLE pipe, const void* body, int32_t length, bool tolerateFlushFailure,
                DWORD timeoutMs)
{
    WriteAll(pipe, &length, sizeof length, tolerateFlushFailure, timeoutMs);
    WriteAll(pipe, body, static_cast<DWORD>(length), tolerateFlushFailure, timeoutMs);
}

// False when the length did not arrive; a length no peer would send is a failure.
bool ReadFrameLength(HANDLE pipe, HANDLE stopEvent, DWORD timeoutMs, int32_t& length)
{
    bool interrupted = false;
    ReadExact(pipe, &length, sizeof length, stopEvent, &interrupted, timeoutMs);
    if (!interrupted && (length < 0 || length > kMaxPipeFrameLength)) {
        throw PipeExcepton{};
    }
    return !interrupted;
}

// False when the body did not arrive within the time-out.
bool ReadFrameBody(HANDLE pipe, int32_t length, DWORD timeoutMs, std::vector<uint8_t>& body)
{
    try {
        body.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        throw PipeExcepton{};
    }
    bool late = false;
    ReadExact(pipe, body.data(), static_cast<DWORD>(length), nullptr, &late, timeoutMs);
    return !late;
}

void WriteIntFrame(HANDLE pipe, int32_t value, DWORD timeoutMs)
{
    WriteFrame(pipe, &value, sizeof value, false, timeoutMs);
}

int32_t ReadIntFrame(HANDLE pipe, DWORD timeoutMs)
{
    int32_t length = 0;
    std::vector<uint8_t> body;
    if (!ReadFrameLength(pipe, nullptr, timeoutMs, length) || length < 4 ||
        !ReadFrameBody(pipe, length, timeoutMs, body)) {
        throw PipeExcepton{};
    }
    int32_t value = 0;
    memcpy(&value, body.data(), sizeof value);
    return value;
}

} // namespace

void ReadExact(HANDLE pipe, void* buffer, DWORD count, HANDLE stopEvent, bool* interrupted,
               DWORD timeoutMs)
{
    PipeOverlapped io;
    const IoDeadline deadline(timeoutMs);
    auto* const bytes = static_cast<uint8_t*>(buffer);
    DWORD done = 0;
    bool stopped = false;
    while (done < count && !stopped) {
        stopped = !ReadOnce(pipe, bytes + done, count - done, stopEvent, deadline.Remaining(), io,
                            done);
    }
    if (interrupted != nullptr) {
        *interrupted = stopped;
    }
}

void WriteAll(HANDLE pipe, const void* buffer, DWORD count, bool tolerateFlushFailure,
              DWORD timeoutMs)
{
    PipeOverlapped io;
    const IoDeadline deadline(timeoutMs);
    if (!WriteFile(pipe, buffer, count, nullptr, &io.ov)) {
        ExpectPending();
        if (WaitForSingleObject(io.ov.hEvent, deadline.Remaining()) != WAIT_OBJECT_0) {
            CancelAndAwait(pipe, io.ov);
            throw PipeExcepton{};
        }
    }
    DWORD written = 0;
    if (!GetOverlappedResult(pipe, &io.ov, &written, TRUE) || written != count) {
        throw PipeExcepton{};
    }
    // Flushing waits for the reader; a reader that took the bytes and left is no failure.
    const FlushBound bound(deadline.Remaining());
    if (!FlushFileBuffers(pipe) &&
        (bound.Fired() || (!tolerateFlushFailure && GetLastError() != ERROR_PIPE_NOT_CONNECTED))) {
        throw PipeExcepton{};
    }
}

void WriteMapFrame(HANDLE pipe, const RVCParamMap& map, bool tolerateFlushFailure,
                   DWORD timeoutMs)
{
    const size_t size = ParamMapSize(map);
    if (size > static_cast<size_t>(kMaxPipeFrameLength)) {
        throw PipeExcepton{};
    }
    std::vector<uint8_t> body(size);
    uint8_t* cursor = body.data();
    WriteParamMap(map, cursor);
    WriteFrame(pipe, body.data(), static_cast<int32_t>(size), tolerateFlushFailure, timeoutMs);
}

void ReadMapFrame(HANDLE pipe, RVCParamMap& target, HANDLE stopEvent, bool* interrupted,
                  DWORD timeoutMs)
{
    int32_t length = 0;
    const bool arrived = ReadFrameLength(pipe, stopEvent, timeoutMs, length);
    if (interrupted != nullptr) {
        *interrupted = !arrived;
    }
    if (!arrived) {
        return;
    }
    std::vector<uint8_t> body;
    if (!ReadFrameBody(pipe, length, timeoutMs, body)) {
        return;
    }
    // A body that is no map leaves the caller's fresh map empty.
    try {
        ReadParamMap(body.data(), body.size(), target);
    } catch (const rvc::RVCException&) {
    }
}

void WriteHello(HANDLE pipe)
{
    WriteIntFrame(pipe, kPipeHelloValue, INFINITE);
}

bool ReadHello(HANDLE pipe, DWORD timeoutMs)
{
    return ReadIntFrame(pipe, timeoutMs) == kPipeHelloValue;
}

void WriteStatus(HANDLE pipe, int status, DWORD timeoutMs)
{
    WriteIntFrame(pipe, status, timeoutMs);
}

int ReadStatus(HANDLE pipe, DWORD timeoutMs)
{
    return ReadIntFrame(pipe, timeoutMs);
}
