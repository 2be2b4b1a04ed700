#include "RVCPipeExchange.h"

#include "Firewall.h"
#include "RVCMessages.h"
#include "RVCNamedPipeHandler.h"
#include "RVCParam.h"
#include "RVCPipeIO.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

using MapPtr = std::unique_ptr<RVCParamMap>;

// Tokens, never reused, rather than addresses: a token is reclaimed safely
// after its map was taken and freed, and values from elsewhere name nothing.
std::mutex g_handedLock;
std::map<WPARAM, MapPtr> g_handedMaps;
WPARAM g_nextToken = 1;

const wchar_t* RequestType(UINT message)
{
    switch (message) {
    case PipeMsgSendCommandSync:
        return kRVCTypeSendCommandSync;
    case PipeMsgSendCommandAsync:
        return kRVCTypeSendCommandAsync;
    default:
        return kRVCTypeSendCommandAsyncLcfs;
    }
}

bool IsMapMessage(UINT message)
{
    return (message >= PipeMsgSendCommandSync && message <= PipeMsgNotifyAsyncResult) ||
           (message >= kRVCLcfsMessageFirst && message <= kRVCLcfsMessageLast);
}

// Requests still queued when the window goes would otherwise be lost with their maps.
void DropQueuedRequests(HWND window) noexcept
{
    MSG msg;
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
        if (IsMapMessage(msg.message)) {
            TakeHandedMap(msg.wParam);
        }
    }
}

} // namespace

WPARAM HandOverMap(MapPtr map)
{
    std::lock_guard<std::mutex> lock(g_handedLock);
    const WPARAM token = g_nextToken++;
    g_handedMaps.emplace(token, std::move(map));
    return token;
}

MapPtr TakeHandedMap(WPARAM token) noexcept
{
    return Firewall(MapPtr(), [&] {
        std::lock_guard<std::mutex> lock(g_handedLock);
        const auto it = g_handedMaps.find(token);
        if (it == g_handedMaps.end()) {
            return MapPtr();
        }
        MapPtr map = std::move(it->second);
        g_handedMaps.erase(it);
        return map;
    });
}

LRESULT st_WndMsgHandler::OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case PipeMsgDisconnect:
        if (handler->IsConnected()) {
            handler->DisconnectPipes();
        }
        return 0;
    case PipeMsgSendCommandSync:
    case PipeMsgSendCommandAsync:
    case PipeMsgSendCommandAsyncLcfs:
        return SendRequest(message, wParam, lParam);
    case PipeMsgNotifyAsyncResult:
        SendResult(wParam);
        return 0;
    default:
        return 0;
    }
}

void st_WndMsgHandler::OnLcfsMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG newer;
    if (PeekMessageW(&newer, handler->GetPipeWindow(), message, message, PM_NOREMOVE)) {
        TakeHandedMap(wParam); // a newer request of this command name waits: only it goes out
        return;
    }
    SendRequest(PipeMsgSendCommandAsyncLcfs, wParam, lParam);
}

LRESULT st_WndMsgHandler::SendRequest(UINT message, WPARAM wParam, LPARAM lParam)
{
    MapPtr request = TakeHandedMap(wParam);
    if (!request || !handler->IsConnected()) {
        return 0;
    }
    try {
        (*request)[kRVCKeyMessageType] = RVCValue(RequestType(message));
        WriteMapFrame(handler->GetPipe(RVC_PIPE_REQUEST_OUT), *request, false);
        auto reply = std::make_unique<RVCParamMap>();
        // A viewer may take minutes over a command: the reply ends only with the pipe.
        ReadMapFrame(handler->GetPipe(RVC_PIPE_REPLY_IN), *reply, nullptr, nullptr, INFINITE);
        if (message == PipeMsgSendCommandSync) {
            return static_cast<LRESULT>(HandOverMap(std::move(reply)));
        }
        const int32_t code = GetParam(*reply, kRVCKeyProcessorReturnCode, RVCValue()).GetInt32();
        if (code != 0) {
            PostMessageW(reinterpret_cast<HWND>(lParam), ProcessorMsgAsyncFailed,
                         static_cast<WPARAM>(code), 0);
        }
    } catch (...) {
    }
    return 0;
}

void st_WndMsgHandler::SendResult(WPARAM wParam)
{
    MapPtr result = TakeHandedMap(wParam);
    if (!result || !handler->IsConnected()) {
        return;
    }
    try {
        (*result)[kRVCKeyMessageType] = RVCValue(kRVCTypeNotifyAsyncResult);
        WriteMapFrame(handler->GetPipe(RVC_PIPE_REQUEST_OUT), *result, false);
    } catch (...) {
    }
}

void PipeWindowThread(RVCNamedPipeHandler& handler)
{
    st_WndMsgHandler callback(&handler);
    RVCWnd window;
    if (!window.Create(&callback)) {
        return;
    }
    const HWND hwnd = window.GetHwnd();
    handler.SetPipeWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, hwnd, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    handler.SetPipeWindow(nullptr);
    DropQueuedRequests(hwnd);
}
