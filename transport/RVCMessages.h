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

// Every private message number of the transport, here only, so no two meet.
// To the pipe window; every request or result travels as a handed-over map
// that the pipe window takes.
inline constexpr UINT PipeMsgDisconnect = 0x500;
// Reserved: the processor's thread sends its synchronous requests itself.
inline constexpr UINT PipeMsgSendCommandSync = 0x501;
inline constexpr UINT PipeMsgSendCommandAsync = 0x502;
inline constexpr UINT PipeMsgSendCommandAsyncLcfs = 0x503;
inline constexpr UINT PipeMsgNotifyAsyncResult = 0x504;
// To the pipe processor's message window: a client's link is up.
inline constexpr UINT ProcessorMsgConnected = 0x505;
// To the pipe processor's message window: the peer refused an asynchronous request.
inline constexpr UINT ProcessorMsgAsyncFailed = 0x506;
// From the receive thread to the pipe processor's message window, sent without
// waiting: a synchronous command from the peer waits in the processor's queue,
// to run and be answered on the processor's thread. WPARAM and LPARAM unused.
inline constexpr UINT ProcessorMsgCommandSync = 0x507;

namespace rvc_messages {
inline constexpr UINT kPrivateIds[] = {PipeMsgDisconnect,       PipeMsgSendCommandSync,
                                       PipeMsgSendCommandAsync, PipeMsgSendCommandAsyncLcfs,
                                       PipeMsgNotifyAsyncResult, ProcessorMsgConnected,
                                       ProcessorMsgAsyncFailed, ProcessorMsgCommandSync};

constexpr bool DistinctAndInUserRange()
{
    for (size_t i = 0; i < sizeof(kPrivateIds) / sizeof(kPrivateIds[0]); ++i) {
        if (kPrivateIds[i] < kRVCUserMessageFirst || kPrivateIds[i] > kRVCUserMessageLast) {
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            if (kPrivateIds[i] == kPrivateIds[j]) {
                return false;
            }
        }
    }
    return true;
}
} // namespace rvc_messages

static_assert(kRVCUserMessageFirst >= WM_USER && kRVCUserMessageLast < kRVCLcfsMessageFirst &&
                  kRVCLcfsMessageFirst <= kRVCLcfsMessageLast && kRVCLcfsMessageLast < WM_APP,
              "the private ranges overlap each other or the system's");
static_assert(rvc_messages::DistinctAndInUserRange(),
              "private message numbers collide or leave the routed range");

inline constexpr const wchar_t* kRVCWndClassFormat = L"Quorvan_Custom_Window_Class_RVCWnd_%016I64X";

// Process-wide objects of the transport: the message ids, then the window
// registry and its lock. The library's load hook calls RVCTransportLoad and its
// unload hook RVCTransportUnload; programs that link the transport directly call
// the pair themselves.
bool RVCTransportLoad() noexcept;
void RVCTransportUnload() noexcept;

// 0 while the transport is not loaded.
UINT RVCMessageId(RVCMessage message) noexcept;
