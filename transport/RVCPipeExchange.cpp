#include "RVCPipeExchange.h"

#include "Firewall.h"
#include "RVCMessages.h"
#include "RVCNamedPipeHandler.h"
#include "RVCParam.h"
#include "RVCPipeIO.h"
#include "RVCRequiredParam.h"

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
            handler->DisconnectPipes(io);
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
    const RVCPipeLinkPtr link = handler->GetLink();
    if (!request || !link || !handler->IsConnected()) {
        return 0;
    }
    const HANDLE stop = handler->GetStopPipeWindowEvent();
    try {
        (*request)[kRVCKeyMessageType] = RVCValue(RequestType(message));
        io.WriteMapFrame(link->Get(RVC_PIPE_REQUEST_OUT), *request, false, stop, kServerWaitMs);
        auto reply = std::make_unique<RVCParamMap>();
        // A viewer may take minutes over a command: the reply ends only with
        // the pipe or a stop.
        io.ReadMapFrame(link->Get(RVC_PIPE_REPLY_IN), *reply, stop, nullptr, INFINITE);
        if (message == PipeMsgSendCommandSync) {
            return static_cast<LRESULT>(HandOverMap(std::move(reply)));
        }
        const int32_t code = RequiredInt32(*reply, kRVCKeyProcessorReturnCode);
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
    const RVCPipeLinkPtr link = handler->GetLink();
    if (!result || !link || !handler->IsConnected()) {
        return;
    }
    try {
        (*result)[kRVCKeyMessageType] = RVCValue(kRVCTypeNotifyAsyncResult);
        io.WriteMapFrame(link->Get(RVC_PIPE_REQUEST_OUT), *result, false,
                         handler->GetStopPipeWindowEvent(), kServerWaitMs);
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
