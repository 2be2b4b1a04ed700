// Window peers of the arrangement tests: a process started with its command
// line whose window is known once it has posted kPeerUp (process id, window)
// to the test's server window.
#pragma once

#include "TestSupport.h"
#include "../peers/window_peer_messages.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

// The hidden window of this thread that the peers and their clients report
// to, of a class named after stem and this process.
inline HWND CreateServerWindow(WNDPROC proc, const wchar_t* stem)
{
    wchar_t className[64];
    std::swprintf(className, 64, L"%ls_%lu", stem, GetCurrentProcessId());
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    return CreateWindowExW(0, className, L"", WS_OVERLAPPEDWINDOW, 1500, 900, 200, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

// One function-message report, or a peer's marker, that reached the test's
// server window.
struct Report {
    HWND from;
    int code;
};

// The code a marker is filed under; no client reports it.
constexpr int kMarkerCode = -1;

// What the server window procedure records of a peer's marker.
inline bool RecordMarker(std::vector<Report>& reports, UINT message, LPARAM lParam)
{
    if (message != kPeerMarker)
        return false;
    reports.push_back({reinterpret_cast<HWND>(lParam), kMarkerCode});
    return true;
}

// The codes that one window's process reported since the last call. The peer
// posts a marker behind them, so once it is here nothing that the peer
// reported earlier is still on its way; a peer that sends no marker fails the
// test, so a check that nothing was reported cannot pass on a dead channel.
inline std::vector<int> TakeReportedCodes(std::vector<Report>& reports, HWND from)
{
    const auto marked = [&] {
        return std::any_of(reports.begin(), reports.end(),
                           [&](const Report& r) { return r.from == from && r.code == kMarkerCode; });
    };
    PostMessageW(from, kPeerMarkerRequest, 0, 0);
    if (!PumpUntil(marked))
        ADD_FAILURE() << "no marker came back from the peer";
    std::vector<int> codes;
    for (const Report& r : reports) {
        if (r.from == from && r.code != kMarkerCode)
            codes.push_back(r.code);
    }
    reports.clear();
    return codes;
}

// The same once the window has reported code: for reports that follow input,
// which the peer takes from its queue only after posted requests.
inline std::vector<int> TakeReportedCodesAfter(std::vector<Report>& reports, HWND from, int code)
{
    PumpUntil([&] {
        return std::any_of(reports.begin(), reports.end(),
                           [&](const Report& r) { return r.from == from && r.code == code; });
    });
    return TakeReportedCodes(reports, from);
}

struct Peer {
    PROCESS_INFORMATION process{};
    HWND window = nullptr;
};

// Closes every peer's window and waits for its process to end; a closing
// client may still report to the server window meanwhile.
inline void CloseWindowPeers(std::vector<Peer>& peers)
{
    for (Peer& p : peers)
        PostMessageW(p.window, WM_CLOSE, 0, 0);
    for (Peer& p : peers) {
        if (!PumpUntil([&] { return WaitForSingleObject(p.process.hProcess, 0) == WAIT_OBJECT_0; }))
            TerminateProcess(p.process.hProcess, 1);
        CloseHandle(p.process.hProcess);
        CloseHandle(p.process.hThread);
    }
    peers.clear();
}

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
