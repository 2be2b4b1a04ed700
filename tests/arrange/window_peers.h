// Window peers of the arrangement tests: a process started with its command
// line whose window is known once it has posted WM_APP (process id, window) to
// the test's server window.
#pragma once

#include "TestSupport.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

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
