// What the pipe benchmarks share: a clock, the bare overlapped pipe that is
// their baseline, and the summary of a run.
#pragma once

#include "Handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

inline double NowMicros()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

// Overlapped I/O with one event reused per direction, no flush: the bare platform cost.
class BarePipe {
public:
    explicit BarePipe(HANDLE pipe)
        : pipe_(pipe),
          readEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          writeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }

    bool Write(const void* bytes, DWORD count)
    {
        OVERLAPPED ov{};
        ov.hEvent = writeEvent_.get();
        DWORD done = 0;
        if (!WriteFile(pipe_, bytes, count, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        return GetOverlappedResult(pipe_, &ov, &done, TRUE) && done == count;
    }

    bool Read(void* bytes, DWORD count)
    {
        auto* at = static_cast<uint8_t*>(bytes);
        while (count > 0) {
            OVERLAPPED ov{};
            ov.hEvent = readEvent_.get();
            DWORD done = 0;
            if (!ReadFile(pipe_, at, count, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
                return false;
            }
            if (!GetOverlappedResult(pipe_, &ov, &done, TRUE) || done == 0) {
                return false;
            }
            at += done;
            count -= done;
        }
        return true;
    }

    // A length-prefixed message, as a frame carries it, in one write.
    bool ReadMessage(std::vector<uint8_t>& message)
    {
        int32_t length = 0;
        if (!Read(&length, sizeof length) || length < 0) {
            return false;
        }
        message.resize(sizeof length + static_cast<size_t>(length));
        memcpy(message.data(), &length, sizeof length);
        return Read(message.data() + sizeof length, static_cast<DWORD>(length));
    }

private:
    HANDLE pipe_;
    UniqueEvent readEvent_;
    UniqueEvent writeEvent_;
};

inline void EchoBare(HANDLE pipe)
{
    BarePipe bare(pipe);
    std::vector<uint8_t> message;
    while (bare.ReadMessage(message) &&
           bare.Write(message.data(), static_cast<DWORD>(message.size()))) {
    }
}

struct Figures {
    double median;
    double p99;
};

inline Figures Summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

inline bool AwaitClient(HANDLE pipe)
{
    const UniqueEvent event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    if (ConnectNamedPipe(pipe, &ov) || GetLastError() == ERROR_PIPE_CONNECTED) {
        return true;
    }
    DWORD done = 0;
    return GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(pipe, &ov, &done, TRUE);
}

