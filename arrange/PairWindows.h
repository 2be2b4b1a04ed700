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

// Whether a move waits until the window is there. A move that does not wait
// is queued to the window's thread when that is another thread, so that a
// hung window cannot hold the caller; it cannot be read back right away.
enum class MoveMode { Wait, NoWait };
void MoveWindowByFrame(HWND w, const RECT& frame, MoveMode mode = MoveMode::Wait);
bool OfOtherThread(HWND w);
bool FrameNearlyEquals(HWND w, const RECT& frame);
void PlaceBehind(HWND w, HWND insertAfter);
bool IsSnapped(HWND w);

// The placement's showCmd; 0 when it cannot be read.
UINT ShowCmdOf(HWND w);
// Writes w's placement back with showCmd changed.
void SetShowCmd(HWND w, UINT showCmd);

// Sends BeginMove now and EndMove when it goes out of scope, so that the
// window's client does not report the host's own change back.
class MoveBracket {
public:
    explicit MoveBracket(HWND window) noexcept;
    ~MoveBracket();
    MoveBracket(const MoveBracket&) = delete;
    MoveBracket& operator=(const MoveBracket&) = delete;

    // False when the window did not answer BeginMove: its thread is busy or
    // hung, so no change that waits for that thread may follow.
    bool Answered() const noexcept;

private:
    HWND window;
    bool answered;
};
