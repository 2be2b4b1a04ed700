// Exact reads and flushed writes on overlapped pipe handles, and the frames
// (a 32-bit byte count and that many bytes) that carry every pipe message.
#pragma once

#include "Handles.h"
#include "RVCParam.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// An input or output failure on a pipe; carries nothing.
struct PipeExcepton {};

// Map frames longer than this never come from a conforming peer. Memory for a
// frame follows the bytes that really arrived, never the claimed length.
constexpr int32_t kMaxPipeFrameLength = 256 * 1024 * 1024;
// Hello and status frames carry exactly one int32.
constexpr int32_t kPipeIntFrameLength = 4;
constexpr int32_t kPipeHelloValue = 100;
// The transport's bound on a peer that stops reading or writing mid-frame.
constexpr DWORD kServerWaitMs = 10000;

// One thread's reusable pipe I/O: an event per direction, a frame buffer
// that is never zero-filled, and the timer that bounds a flush. Every
// operation also ends when stopEvent (may be null) is set. Used by the
// thread that made it only.
class RVCPipeIo {
public:
    RVCPipeIo();
    ~RVCPipeIo();
    RVCPipeIo(const RVCPipeIo&) = delete;
    RVCPipeIo& operator=(const RVCPipeIo&) = delete;

    // A time-out or a stop before the first byte is a result (interrupted
    // true, or a failure when interrupted is null); after some bytes were
    // taken it is a failure, since the stream is then out of step.
    void ReadExact(HANDLE pipe, void* buffer, DWORD count, HANDLE stopEvent, bool* interrupted,
                   DWORD timeoutMs);
    // Returns once the reader has taken every byte; a reader that has not
    // done so within timeoutMs, or a stop meanwhile, is a failure.
    void WriteAll(HANDLE pipe, const void* buffer, DWORD count, bool tolerateFlushFailure,
                  HANDLE stopEvent, DWORD timeoutMs);

    // Header and body go out in one write.
    void WriteMapFrame(HANDLE pipe, const RVCParamMap& map, bool tolerateFlushFailure,
                       HANDLE stopEvent, DWORD timeoutMs);
    // interrupted reports the length read only; target is left alone when it
    // is set. A body must follow its length within kServerWaitMs (or
    // timeoutMs, when shorter); a short or late body is a failure.
    void ReadMapFrame(HANDLE pipe, RVCParamMap& target, HANDLE stopEvent, bool* interrupted,
                      DWORD timeoutMs);
    // The body of a map frame whose length was read already; the same bounds.
    void ReadMapBody(HANDLE pipe, int32_t length, RVCParamMap& target, HANDLE stopEvent,
                     DWORD timeoutMs);
    void WriteIntFrame(HANDLE pipe, int32_t value, HANDLE stopEvent, DWORD timeoutMs);
    // A frame that does not arrive within timeoutMs is a failure here.
    int32_t ReadIntFrame(HANDLE pipe, HANDLE stopEvent, DWORD timeoutMs);

private:
    class FlushBound;

    bool ReadSome(HANDLE pipe, uint8_t* at, DWORD missing, HANDLE stopEvent, DWORD timeoutMs,
                  DWORD& got);
    void Flush(HANDLE pipe, bool tolerateFlushFailure, HANDLE stopEvent, DWORD timeoutMs);
    uint8_t* Reserve(size_t bytes, size_t keep);

    UniqueEvent readEvent_;
    UniqueEvent writeEvent_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0;
    std::unique_ptr<FlushBound> flushBound_;
};

// What the pipe transport did in this process, for the benchmarks to show
// per frame: system calls made, events created, and hand-overs between threads.
struct RVCPipeCounters {
    std::atomic<unsigned long> writes{0};
    std::atomic<unsigned long> reads{0};
    std::atomic<unsigned long> flushes{0};
    std::atomic<unsigned long> eventsCreated{0};
    std::atomic<unsigned long> threadHops{0};
};
RVCPipeCounters& PipeCounters() noexcept;

// The same operations, each with I/O state of its own.
void ReadExact(HANDLE pipe, void* buffer, DWORD count, HANDLE stopEvent, bool* interrupted,
               DWORD timeoutMs);
void WriteAll(HANDLE pipe, const void* buffer, DWORD count, bool tolerateFlushFailure,
              DWORD timeoutMs = INFINITE);
void WriteMapFrame(HANDLE pipe, const RVCParamMap& map, bool tolerateFlushFailure,
                   DWORD timeoutMs = INFINITE);
void ReadMapFrame(HANDLE pipe, RVCParamMap& target, HANDLE stopEvent, bool* interrupted,
                  DWORD timeoutMs);

void WriteHello(HANDLE pipe);
bool ReadHello(HANDLE pipe, DWORD timeoutMs = INFINITE);
void WriteStatus(HANDLE pipe, int status, DWORD timeoutMs = INFINITE);
int ReadStatus(HANDLE pipe, DWORD timeoutMs = INFINITE);
