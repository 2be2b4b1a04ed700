// The registered window messages of the window-message transport, in the
// order they are registered at load.
#pragma once

#include <windows.h>

enum class RVCMessage : int {
    FindTargetApp,
    FindTargetAppReply,
    Connect,
    Disconnect,
    Command,
    CommandAsync,
    CommandAsyncLcfs,
    NotifyAsyncResult,
    Count,
};

inline constexpr const wchar_t* kRVCMessageNames[] = {
    L"Quorvan_Custom_Message_FindTargetApp",
    L"Quorvan_Custom_Message_FindTargetApp_Reply",
    L"Quorvan_Custom_Message_Connect",
    L"Quorvan_Custom_Message_Disconnect",
    L"Quorvan_Custom_Message_Command",
    L"Quorvan_Custom_Message_Command_Async",
    L"Quorvan_Custom_Message_Command_AsyncLcfs",
    L"Quorvan_Custom_Message_Notify_Async_Result",
};
static_assert(sizeof(kRVCMessageNames) / sizeof(kRVCMessageNames[0]) ==
              static_cast<size_t>(RVCMessage::Count));

// Private message ranges owned by the window's callback.
inline constexpr UINT kRVCUserMessageFirst = 0x500;
inline constexpr UINT kRVCUserMessageLast = 0x13FF;
inline constexpr UINT kRVCLcfsMessageFirst = 0x1400;
inline constexpr UINT kRVCLcfsMessageLast = 0x23FF;

inline constexpr const wchar_t* kRVCWndClassFormat = L"Quorvan_Custom_Window_Class_RVCWnd_%016I64X";

// Process-wide objects of the transport: the message ids, then the window
// registry and its lock. The library's load hook calls RVCTransportLoad and its
// unload hook RVCTransportUnload; programs that link the transport directly call
// the pair themselves.
bool RVCTransportLoad() noexcept;
void RVCTransportUnload() noexcept;

// 0 while the transport is not loaded.
UINT RVCMessageId(RVCMessage message) noexcept;
