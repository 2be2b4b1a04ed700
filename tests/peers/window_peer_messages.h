// What the window peers of the arrangement tests and the tests that start
// them tell each other, beside the arrangement library's own messages.
#pragma once

#include <windows.h>

// Peer -> report window: the peer is up; wParam its process id, lParam its window.
constexpr UINT kPeerUp = WM_APP;

// Test -> peer, posted: post kPeerMarker back. A marker leaves the peer's
// thread after everything that thread posted before it, so once it has
// arrived no earlier report of that peer is still on its way.
constexpr UINT kPeerMarkerRequest = WM_APP + 5;
// Peer -> report window: the marker; lParam the peer's window.
constexpr UINT kPeerMarker = WM_APP + 5;

// Test -> pair peer, sent: destroy the window while it handles the next
// arrangement system message whose code is wParam.
constexpr UINT kPeerDestroyOnOrder = WM_APP + 3;

// Test -> pair peer, posted: stop handling messages for wParam milliseconds.
constexpr UINT kPeerStall = WM_APP + 4;
// Pair peer -> report window: wParam 1 when the stall begins, 0 when it ends;
// lParam the peer's window.
constexpr UINT kPeerStalled = WM_APP + 4;
