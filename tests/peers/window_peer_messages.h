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

// Test -> pair peer, sent: stall for wParam milliseconds inside the next
// change of the window's position, size, placement or z-order, which the
// peer does not make itself meanwhile: the host's own change of it.
constexpr UINT kPeerStallOnChange = WM_APP + 6;

// Sent to a pair peer: answer the send at once, then stall for wParam
// milliseconds, so that the sender goes on while this thread is busy.
constexpr UINT kPeerStallAfterReply = WM_APP + 7;

// Test -> pair peer, sent: when the next arrangement system message whose
// code is wParam reaches the window, first make the window lParam stall for
// kPartnerStallMs (through kPeerStallAfterReply): that window is then busy
// when the host's next order to it comes, whatever the host sends in between.
constexpr UINT kPeerStallPartnerOnOrder = WM_APP + 8;
constexpr DWORD kPartnerStallMs = 2500;

// Test -> pair peer, sent: when the next arrangement system message whose
// code is wParam reaches the window, first close the window lParam and wait
// until it is gone.
constexpr UINT kPeerCloseOnOrder = WM_APP + 9;

// Pair peer -> report window, posted after the window is destroyed and its
// thread has finished with it; lParam the peer's former window. Whatever the
// window's client sent on its way out has been handled once this arrives.
constexpr UINT kPeerClosed = WM_APP + 10;

// Pair peer -> report window: the window received an arrangement system
// message; wParam its code, lParam the window.
constexpr UINT kPeerOrderSeen = WM_APP + 11;

// Unload host -> report window: docked; lParam the host's server window.
constexpr UINT kHostReady = WM_APP + 12;
// Test -> unload host's server window, posted: stop the docking and unload
// the library now.
constexpr UINT kHostUnload = WM_APP + 12;
// Unload host -> report window: done; wParam what StopLayout answered (0
// when the host did not stop first).
constexpr UINT kHostUnloaded = WM_APP + 13;
