// Window peers of the arrangement tests: a process started with its command
// line whose window is known once it has posted WM_APP (process id, window) to
// the test's server window.
#pragma once

#include "TestSupport.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// One function-message report that reached the test's server window.
struct Report {
    HWND from;
    int code;
};

// The codes that one window reported since the last call, after pumping for
// pumpMs so that reports still on their way arrive.
inline std::vector<int> TakeReportedCodes(std::vector<Report>& reports, HWND from, DWORD pumpMs)
{
    PumpFor(pumpMs);
    std::vector<int> codes;
    for (const Report& r : reports) {
        if (r.from == from)
            codes.push_back(r.code);
    }
    reports.clear();
    return codes;
}

struct Peer {
    PROCESS_INFORMATION process{};
    HWND window = nullptr;
};

inline bool StartWindowPeer(std::wstring command, const std::vector<std::pair<DWORD, HWND>>& peersUp,
                            Peer& peer)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &peer.process))
        return false;
    const DWORD id = peer.process.dwProcessId;
    PumpUntil([&] {
        for (const auto& up : peersUp) {
            if (up.first == id)
                peer.window = up.second;
        }
        return peer.window != nullptr;
    });
    return true;
}
