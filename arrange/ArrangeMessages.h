// The six registered messages between the host side and the docked windows'
// clients, their codes, and the small helpers that send or classify them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

UINT SystemMessage();
UINT FunctionMessage();
UINT MonitorInfoRequestPos();
UINT MonitorInfoRequestSize();
UINT MonitorInfoReplyPos();
UINT MonitorInfoReplySize();

enum SystemMessageCode : WPARAM {
    Connect = 1,
    Disconnect = 2,
    ClientDpiAware = 3,
    BeginMove = 4,
    EndMove = 5,
    MaximizeModeOn = 6,
    MaximizeModeOff = 7,
    MoveTo = 8,
    SizeTo = 9,
    ClientDestroyed = 10,
};

enum FunctionMessageCode : int {
    Moved = 1,
    Sizing = 2,
    Activated = 3,
    Restored = 4,
    Minimized = 5,
    Maximized = 6,
    LeaveMaximized = 7,
    RecentreAndLeaveMaximized = 8,
    DragStarted = 9,
    DragEnded = 10,
};

// Receivers read only the low 32 bits of a SystemMessage's wParam.
inline DWORD SystemCodeOf(WPARAM wParam) noexcept
{
    return static_cast<DWORD>(wParam);
}

// A FunctionMessage's wParam: the code in bits 0-15, the sizing edge above.
inline WPARAM MakeFunctionWParam(int code, int edge = 0) noexcept
{
    return (static_cast<WPARAM>(edge & 0xFFFF) << 16) | static_cast<WPARAM>(code & 0xFFFF);
}
inline int FunctionCodeOf(WPARAM wParam) noexcept
{
    return static_cast<int16_t>(wParam & 0xFFFF);
}
inline int SizingEdgeOf(WPARAM wParam) noexcept
{
    return static_cast<int>((wParam >> 16) & 0xFFFF);
}

// Two 16-bit values in one LPARAM; each travels unchanged within a short.
struct PackedPair {
    int first;
    int second;
};
inline LPARAM PackPair(int first, int second) noexcept
{
    return static_cast<LPARAM>(first & 0xFFFF) |
           static_cast<LPARAM>(static_cast<uint64_t>(static_cast<int64_t>(second)) << 16);
}
inline PackedPair UnpackPair(LPARAM value) noexcept
{
    return {static_cast<int16_t>(value & 0xFFFF), static_cast<int16_t>((value >> 16) & 0xFFFF)};
}

// The key under which the host files a monitor's rectangles.
inline uint32_t MonitorKey(HMONITOR monitor) noexcept
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(monitor));
}

// Handles that arrive as 32 bits are widened as the system documents it.
inline HANDLE WidenHandle(uint32_t value) noexcept
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(static_cast<int32_t>(value)));
}

// Orders and the clients' messages are queued to the receiving thread and
// never dropped: they arrive exactly once, in the order sent to that thread,
// however long it is busy. Only the host waits, and only for an answer.
bool SendArrangeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
bool SendSystemMessage(HWND window, SystemMessageCode code, LPARAM lParam) noexcept;

// The host's waits for other threads' windows during one call into the
// library (a table entry, a report's dispatch, an upkeep round) share this
// much time; a budget opened inside another adds nothing.
constexpr DWORD kSendTimeoutMs = 1000;
class WaitBudget {
public:
    WaitBudget() noexcept;
    ~WaitBudget();
    WaitBudget(const WaitBudget&) = delete;
    WaitBudget& operator=(const WaitBudget&) = delete;
    static DWORD Remaining() noexcept;

private:
    bool outermost;
};

// Waits, within the budget, until window's thread has handled everything
// sent to it before, taking in what that thread sent back meanwhile. A window
// that lets the wait run out is marked unanswered and not waited for again
// (false at once) until it answers a probe; retry asks even a marked window.
bool AwaitHandled(HWND window, bool retry = false) noexcept;
// Waits within the budget until done() holds, taking in sent messages.
bool AwaitCondition(const std::function<bool()>& done) noexcept;
// A send that waits within the budget for its handling; a window that lets
// it run out is marked unanswered. The message may then have been dropped.
bool SendAnswered(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
bool IsUnanswered(HWND window) noexcept;
void MarkUnanswered(HWND window) noexcept;
// A short timed probe of a marked window; true, and the mark gone, when it answered.
bool ProbeUnanswered(HWND window, UINT timeoutMs) noexcept;
// Handles the messages other threads have sent to this one, and nothing else.
void TakeSentMessages() noexcept;

bool NotifyMoveEnd(HWND window) noexcept;
bool PostActivated(HWND server, HWND own) noexcept;
bool PostLeaveMaximized(HWND server, HWND own) noexcept;
bool PostFunctionMessage(HWND server, HWND own, int code, int edge = 0) noexcept;
bool IsMonitorInfoMessage(UINT message);
int ClassifyMonitorInfoMessage(const MSG& msg);

// The process's DPI awareness, asked through a replaceable query so that the
// unaware path can be driven where every process reports itself aware.
using DpiAwarenessQuery = BOOL(WINAPI*)();
extern DpiAwarenessQuery isProcessDpiAware;
