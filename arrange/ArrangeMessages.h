// The six registered messages between the host side and the docked windows'
// clients, their codes, and the small helpers that send or classify them.
#pragma once

#include <windows.h>

#include <cstdint>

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

// A send between host and client waits at most this long; false when the
// message was not answered. A window that let a send run out is not waited
// for again until it has answered a probe: messages to it meanwhile are
// queued in order without waiting, so a hung window holds the sender once.
constexpr UINT kSendTimeoutMs = 1000;
bool SendArrangeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
bool SendSystemMessage(HWND window, SystemMessageCode code, LPARAM lParam) noexcept;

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
