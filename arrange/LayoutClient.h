// The client side of the arrangement, inside each docked window's thread:
// reports what the user does to the window and carries out the host's orders.
#pragma once

#include <windows.h>

#include <memory>

// One client per docked window, so that two docked windows of one process
// are each served and counted on their own.
class LayoutClient {
public:
    // The client serving own, or null when own is not docked.
    static std::shared_ptr<LayoutClient> Instance(HWND own);

    void RelayWindowMessage(const CWPRETSTRUCT& message);
    void OnSystemMessage(const MSG& msg);
    void TrackMouse(HWND own);
    void CheckLeftMaximizedLayout(HWND own);

    HWND serverWindow = nullptr;
    HWND ownWindow = nullptr;
    bool zorderPending = false;
    bool maximizeMode = false;
    bool leftMaximizedLayout = false;
    bool maximizeExitRequested = false;
    bool leftButtonDrag = false;
    bool moving = false;
    int sizingEdge = 0;
    // BeginMove orders not yet matched by EndMove; the client reports nothing
    // while the host itself changes the window.
    int suspendCount = 0;

private:
    void Post(int code, int edge = 0) const;
    void OnSize(WPARAM kind);
    void OnPress();
    void OnRelease();
    void Reset() noexcept;
};

bool IsAnyMouseButtonDown();

// True when fewer than three edges of the window touch the work area, each
// within 3 pixels or beyond it.
bool LeavesMaximizedLayout(const RECT& window, const RECT& workArea) noexcept;

LRESULT CALLBACK RemoteCallWndRetProc(int code, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT CALLBACK ClientCallWndRetProc(int code, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT CALLBACK ClientMouseProc(int code, WPARAM wParam, LPARAM lParam) noexcept;
