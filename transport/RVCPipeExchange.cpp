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
    return message == PipeMsgSendCommandAsync ? kRVCTypeSendCommandAsync
                                              : kRVCTypeSendCommandAsyncLcfs;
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
        handler->DisconnectPipes(io, wParam);
        return 0;
    case PipeMsgSendCommandAsync:
    case PipeMsgSendCommandAsyncLcfs:
        SendRequest(message, wParam, lParam, 0);
        return 0;
    case PipeMsgNotifyAsyncResult:
        SendResult(wParam);
        return 0;
    default:
        return 0;
    }
}

void st_WndMsgHandler::OnLcfsMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    SendRequest(PipeMsgSendCommandAsyncLcfs, wParam, lParam, message);
}

void st_WndMsgHandler::SendRequest(UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT latestWinsId)
{
    MapPtr request = TakeHandedMap(wParam);
    const RVCPipeLinkPtr link = handler->GetLink();
    if (!request || !link || !handler->IsConnected()) {
        return;
    }
    if (!link->Turn().Take(link->Ending(), handler->GetStopPipeWindowEvent(), false)) {
        return;
    }
    const RVCPipeTurnHeld held(link->Turn());
    MSG newer;
    // Looked at when its turn has come: a newer request of this command name
    // queued meanwhile goes out instead.
    if (!handler->IsConnected() ||
        (latestWinsId != 0 && PeekMessageW(&newer, handler->GetPipeWindow(), latestWinsId,
                                           latestWinsId, PM_NOREMOVE))) {
        return;
    }
    try {
        (*request)[kRVCKeyMessageType] = RVCValue(RequestType(message));
        link->WriteRequest(io, *request, false, handler->GetStopPipeWindowEvent());
        RVCParamMap reply;
        // The peer's receive thread answers at once; the wait ends with the link.
        io.ReadMapFrame(link->Get(RVC_PIPE_REPLY_IN), reply, link->Ending(), nullptr, INFINITE);
        const int32_t code = RequiredInt32(reply, kRVCKeyProcessorReturnCode);
        if (code != 0) {
            PostMessageW(reinterpret_cast<HWND>(lParam), ProcessorMsgAsyncFailed,
                         static_cast<WPARAM>(code), 0);
        }
    } catch (...) {
        // A reply that did not come whole leaves the reply pipe out of step:
        // no later request of this link may read it.
        link->EndRequests();
    }
}

void st_WndMsgHandler::SendResult(WPARAM wParam)
{
    MapPtr result = TakeHandedMap(wParam);
    const RVCPipeLinkPtr link = handler->GetLink();
    if (!result || !link || !handler->IsConnected()) {
        return;
    }
    if (!link->Turn().Take(link->Ending(), handler->GetStopPipeWindowEvent(), false)) {
        return;
    }
    const RVCPipeTurnHeld held(link->Turn());
    try {
        (*result)[kRVCKeyMessageType] = RVCValue(kRVCTypeNotifyAsyncResult);
        link->WriteRequest(io, *result, false, handler->GetStopPipeWindowEvent());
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
