// Exact reads and flushed writes on overlapped pipe handles, and the frames
// (a 32-bit byte count and that many bytes) that carry every pipe message.
#pragma once

#include "RVCParam.h"

#include <windows.h>

#include <cstdint>

// An input or output failure on a pipe; carries nothing.
struct PipeExcepton {};

// Frames longer than this never come from a conforming peer.
constexpr int32_t kMaxPipeFrameLength = 256 * 1024 * 1024;
constexpr int32_t kPipeHelloValue = 100;

// A time-out or a set stop event is a result (interrupted true), not a failure.
void ReadExact(HANDLE pipe, void* buffer, DWORD count, HANDLE stopEvent, bool* interrupted,
               DWORD timeoutMs);
// Returns once the reader has taken every byte; a reader that has not done so
// within timeoutMs is a failure.
void WriteAll(HANDLE pipe, const void* buffer, DWORD count, bool tolerateFlushFailure,
              DWORD timeoutMs = INFINITE);

void WriteMapFrame(HANDLE pipe, const RVCParamMap& map, bool tolerateFlushFailure,
                   DWORD timeoutMs = INFINITE);
// interrupted reports the length read only; target is left alone when it is set.
void ReadMapFrame(HANDLE pipe, RVCParamMap& target, HANDLE stopEvent, bool* interrupted,
                  DWORD timeoutMs);

void WriteHello(HANDLE pipe);
// A frame that does not arrive within timeoutMs is a failure here.
bool ReadHello(HANDLE pipe, DWORD timeoutMs = INFINITE);
void WriteStatus(HANDLE pipe, int status, DWORD timeoutMs = INFINITE);
int ReadStatus(HANDLE pipe, DWORD timeoutMs = INFINITE);
