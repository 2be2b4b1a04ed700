// The window calls under the pair layout: a window's visible frame, moving a
// window by it, and z-order and placement tests.
#pragma once

#include <windows.h>

// The extended frame bounds query, replaceable so that a frame that differs
// from the window rectangle can be driven where the system has none.
using WindowAttributeQuery = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);
extern WindowAttributeQuery getWindowAttribute;

RECT GetVisibleFrame(HWND w);
RECT GetWindowRectOf(HWND w);

void MoveWindowByFrame(HWND w, const RECT& frame);
bool OfOtherThread(HWND w);
bool FrameNearlyEquals(HWND w, const RECT& frame);
// For a window of another thread the z-order change is queued to that thread.
void PlaceBehind(HWND w, HWND insertAfter);
bool IsSnapped(HWND w);

// The placement's showCmd; 0 when it cannot be read.
UINT ShowCmdOf(HWND w);
// Writes w's placement back with showCmd changed.
void SetShowCmd(HWND w, UINT showCmd);
// The placement's normal position on the screen.
RECT NormalPositionOf(HWND w);

// Sends BeginMove now and EndMove when it goes out of scope, so that the
// window's client does not report the host's own change back. Both are
// queued behind the orders sent to the window before them.
class MoveBracket {
public:
    explicit MoveBracket(HWND window) noexcept;
    ~MoveBracket();
    MoveBracket(const MoveBracket&) = delete;
    MoveBracket& operator=(const MoveBracket&) = delete;

    // The change is not done yet: whoever takes the bracket sends its EndMove.
    HWND Release() noexcept;

private:
    HWND window;
};
