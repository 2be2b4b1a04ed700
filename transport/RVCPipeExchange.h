// The request exchange over a link's four pipes: the private messages through
// which the pipe processor hands requests to the pipe window thread, that
// thread's window callback, and the keys the requests carry.
#pragma once

#include "RVCMessages.h"
#include "RVCParam.h"
#include "RVCPipeIO.h"
#include "RVCWnd.h"

#include <windows.h>

#include <memory>

class RVCNamedPipeHandler;

inline constexpr const wchar_t* kRVCKeyMessageType = L"$MessageType";
inline constexpr const wchar_t* kRVCKeyProcessorReturnCode = L"$ProcessorReturnCode";
inline constexpr const wchar_t* kRVCTypeSendCommandSync = L"SendCommandSync";
inline constexpr const wchar_t* kRVCTypeSendCommandAsync = L"SendCommandAsync";
inline constexpr const wchar_t* kRVCTypeSendCommandAsyncLcfs = L"SendCommandAsyncLcfs";
inline constexpr const wchar_t* kRVCTypeNotifyAsyncResult = L"NotifyAsyncResult";
inline constexpr const wchar_t* kRVCTypeDisconnect = L"Disconnect";

// Maps travel between the threads of this process as tokens. The windows are
// top-level, so any process can send them these numbers: only a token handed
// out here yields a map.
WPARAM HandOverMap(std::unique_ptr<RVCParamMap> map);
// Null for a token that was never handed out, or was taken already.
std::unique_ptr<RVCParamMap> TakeHandedMap(WPARAM token) noexcept;

// The pipe window's callback: it sends what the processor hands over and
// ignores the window-message transport, whose broadcasts reach it too.
class st_WndMsgHandler : public IRVCWndMsgCallback {
public:
    explicit st_WndMsgHandler(RVCNamedPipeHandler* pipeHandler) noexcept : handler(pipeHandler) {}

    bool OnFindTargetApp(HWND, HANDLE) override { return false; }
    bool OnFindTargetAppReply(HWND, int) override { return false; }
    bool OnConnect(HWND) override { return false; }
    bool OnDisconnect(HWND) override { return false; }
    HANDLE OnCommand(HWND, HANDLE) override { return nullptr; }
    bool OnCommandAsync(HWND, HANDLE) override { return false; }
    bool OnCommandAsyncLcfs(HWND, HANDLE) override { return false; }
    void OnNotifyAsyncResult(HWND, HANDLE) override {}
    LRESULT OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLcfsMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // latestWinsId: the request's own private id, or 0 for one that is not latest-wins.
    void SendRequest(UINT message, WPARAM wParam, LPARAM lParam, UINT latestWinsId);
    void SendResult(WPARAM wParam);

    RVCNamedPipeHandler* handler;
    // The pipe window thread's own I/O state.
    RVCPipeIo io;
};

// The body of the pipe window thread: its window lives from start to WM_QUIT.
void PipeWindowThread(RVCNamedPipeHandler& handler);
