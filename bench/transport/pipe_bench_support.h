// What the pipe benchmarks share: a clock, the bare overlapped pipe that is
// their baseline, and the summary of a run.
#pragma once

#include "Handles.h"
#include "RVCPipeIO.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// Rounds of the measured body alternate with rounds of the bare baseline; the
// transport's counters are summed over the measured rounds after the warm-up.
struct AlternatedRun {
    std::vector<double> measured;
    std::vector<double> bare;
    double writes = 0, reads = 0, flushes = 0, events = 0, hops = 0;
    bool failed = false;
};

template <typename Measured, typename Bare>
AlternatedRun Alternate(int warmup, int rounds, Measured measured, Bare bareRound)
{
    AlternatedRun run;
    const RVCPipeCounters& counters = PipeCounters();
    for (int i = 0; i < warmup + rounds && !run.failed; ++i) {
        const unsigned long writes = counters.writes, reads = counters.reads;
        const unsigned long flushes = counters.flushes, events = counters.eventsCreated;
        const unsigned long hops = counters.threadHops;
        const double start = NowMicros();
        run.failed = !measured();
        const double middle = NowMicros();
        run.failed = run.failed || !bareRound();
        const double end = NowMicros();
        if (i >= warmup) {
            run.measured.push_back(middle - start);
            run.bare.push_back(end - middle);
            run.writes += counters.writes - writes;
            run.reads += counters.reads - reads;
            run.flushes += counters.flushes - flushes;
            run.events += counters.eventsCreated - events;
            run.hops += counters.threadHops - hops;
        }
    }
    return run;
}

// what names the measured rounds; side says where the counters were taken.
inline void PrintRun(const char* name, const char* what, const char* side,
                     const AlternatedRun& run)
{
    if (run.failed || run.measured.empty()) {
        std::printf("%-10s failed to measure\n", name);
        return;
    }
    const Figures m = Summarise(run.measured);
    const Figures b = Summarise(run.bare);
    const double n = static_cast<double>(run.measured.size());
    std::printf("%-10s %s median %8.1f us p99 %8.1f us | bare median %8.1f us p99 %8.1f us "
                "| ratio median %.2f p99 %.2f\n",
                name, what, m.median, m.p99, b.median, b.p99, m.median / b.median, m.p99 / b.p99);
    std::printf("%-10s each, %s: %.1f WriteFile, %.1f ReadFile, %.1f flushes, %.1f events "
                "created, %.1f thread hops (bare: 1 WriteFile, 2 ReadFile, none of the rest)\n",
                "", side, run.writes / n, run.reads / n, run.flushes / n, run.events / n,
                run.hops / n);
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

