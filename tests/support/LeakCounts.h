// What this process holds, counted before and after work that must give it all
// back: handles, threads, top-level windows and committed memory.
#pragma once

#include "Handles.h"
#include "TestSupport.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdint>

// Wine answers GetProcessHandleCount with 0; there the open handle values are
// counted instead (it hands out the lowest free value, so they stay low).
inline DWORD HandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0)
        return count;
    constexpr uintptr_t kHighestCounted = 4 * 16384;
    for (uintptr_t value = 4; value <= kHighestCounted; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return count;
}

// This process's threads for which keep(threadId) holds.
template <typename Keep>
DWORD ThreadCountWhere(Keep keep)
{
    const UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD count = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && keep(entry.th32ThreadID))
            ++count;
    }
    return count;
}

inline DWORD ThreadCount()
{
    return ThreadCountWhere([](DWORD) { return true; });
}

// Threads that start in this program, where the transport is linked: the
// system's own thread-pool workers come and go by themselves.
inline DWORD ProgramThreadCount()
{
    using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    constexpr int kWin32StartAddress = 9;
    const auto query = reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    MODULEINFO image{};
    GetModuleInformation(GetCurrentProcess(), GetModuleHandleW(nullptr), &image, sizeof image);
    const auto* const first = static_cast<const uint8_t*>(image.lpBaseOfDll);
    return ThreadCountWhere([&](DWORD threadId) {
        const UniqueHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId));
        const uint8_t* start = nullptr;
        return thread && query != nullptr &&
               query(thread.get(), kWin32StartAddress, &start, sizeof start, nullptr) == 0 &&
               start >= first && start < first + image.SizeOfImage;
    });
}

inline size_t ProcessWindowCount()
{
    struct Count {
        DWORD process;
        size_t windows;
    } count{GetCurrentProcessId(), 0};
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            auto* c = reinterpret_cast<Count*>(lParam);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == c->process)
                ++c->windows;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count.windows;
}

// Memory that the process has committed for itself (its private commit).
inline SIZE_T CommittedBytes(HANDLE process = GetCurrentProcess())
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(process, &counters, sizeof counters);
    return counters.PagefileUsage;
}

// What a stopped thread or a closed link gives back may take a moment to go:
// pumps until count() is at most `most`, for 5 s at the longest.
template <typename Count>
bool SettlesAtMost(Count count, decltype(count()) most)
{
    return PumpUntil([&] { return count() <= most; }, 5000);
}
