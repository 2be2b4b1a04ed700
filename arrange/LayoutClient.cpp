#include "LayoutClient.h"

#include "ArrangeMessages.h"
#include "Monitors.h"
#include "WindowsHook.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

// The process's clients by window, and one hook set per thread that holds
// clients. Clients are shared so that a client whose window is disconnected
// inside its own handling stays alive until that handling returns.
class ClientRegistry {
public:
    static ClientRegistry& Instance()
    {
        static ClientRegistry registry;
        return registry;
    }

    std::shared_ptr<LayoutClient> Find(HWND own)
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = clients.find(own);
        return found == clients.end() ? nullptr : found->second.client;
    }

    std::vector<std::shared_ptr<LayoutClient>> OnCurrentThread()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::shared_ptr<LayoutClient>> found;
        for (const auto& entry : clients) {
            if (entry.second.thread == GetCurrentThreadId())
                found.push_back(entry.second.client);
        }
        return found;
    }

    // A Connect gives own a fresh client for that server, replacing the one
    // it had: when the Disconnect of an earlier docking never arrived, the old
    // link must not keep the window from being docked again. The host sends
    // Connect once per docking. False when the thread cannot be hooked.
    bool Connect(HWND own, HWND server)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!HookCurrentThread())
            return false;
        auto client = std::make_shared<LayoutClient>();
        client->serverWindow = server;
        client->ownWindow = own;
        clients[own] = {client, GetCurrentThreadId()};
        return true;
    }

    void Disconnect(HWND own)
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = clients.find(own);
        if (found == clients.end())
            return;
        const DWORD thread = found->second.thread;
        clients.erase(found);
        for (const auto& entry : clients) {
            if (entry.second.thread == thread)
                return;
        }
        const auto hook = hooks.find(thread);
        if (hook == hooks.end())
            return;
        hook->second->callWndProcRetProc = nullptr;
        hook->second->mouseProc = nullptr;
        hook->second->End();
        hooks.erase(hook);
    }

private:
    struct Entry {
        std::shared_ptr<LayoutClient> client;
        DWORD thread;
    };

    bool HookCurrentThread()
    {
        std::unique_ptr<LocalHook>& hook = hooks[GetCurrentThreadId()];
        if (!hook)
            hook = std::make_unique<LocalHook>();
        if (hook->IsRunning())
            return true;
        hook->callWndProcRetProc = ClientCallWndRetProc;
        hook->mouseProc = ClientMouseProc;
        if (hook->Start())
            return true;
        hooks.erase(GetCurrentThreadId());
        return false;
    }

    std::mutex lock;
    std::map<HWND, Entry> clients;
    std::map<DWORD, std::unique_ptr<LocalHook>> hooks;
};

bool IsKeyDown(int key)
{
    return (GetAsyncKeyState(key) & 0x8000) != 0;
}

void AnswerMonitorRequest(const LayoutClient& client, const CWPRETSTRUCT& message, int kind)
{
    const auto monitor = static_cast<HMONITOR>(WidenHandle(static_cast<uint32_t>(message.wParam)));
    MONITORINFO info{};
    if (!ReadMonitorInfo(monitor, &info))
        return;
    const RECT& r = info.rcMonitor;
    if (kind == 1)
        SendArrangeMessage(client.serverWindow, MonitorInfoReplyPos(), message.wParam, PackPair(r.left, r.top));
    else
        SendArrangeMessage(client.serverWindow, MonitorInfoReplySize(), message.wParam,
                           PackPair(r.right - r.left, r.bottom - r.top));
}

void OnClientMessage(const CWPRETSTRUCT& message)
{
    const std::shared_ptr<LayoutClient> client = LayoutClient::Instance(message.hwnd);
    if (!client)
        return;
    if (message.message == SystemMessage()) {
        client->OnSystemMessage(MSG{message.hwnd, message.message, message.wParam, message.lParam, 0, {0, 0}});
        return;
    }
    const int kind = ClassifyMonitorInfoMessage(MSG{message.hwnd, message.message, 0, 0, 0, {0, 0}});
    if (kind == 1 || kind == 2)
        AnswerMonitorRequest(*client, message, kind);
    else if (kind == 0)
        client->RelayWindowMessage(message);
}

void OnRemoteMessage(const CWPRETSTRUCT& message)
{
    if (message.message != SystemMessage() || SystemCodeOf(message.wParam) != Connect || !message.lParam)
        return;
    const HWND server = reinterpret_cast<HWND>(message.lParam);
    if (ClientRegistry::Instance().Connect(message.hwnd, server) && isProcessDpiAware())
        SendSystemMessage(server, ClientDpiAware, reinterpret_cast<LPARAM>(message.hwnd));
}

} // namespace

std::shared_ptr<LayoutClient> LayoutClient::Instance(HWND own)
{
    return ClientRegistry::Instance().Find(own);
}

void LayoutClient::Post(int code, int edge) const
{
    PostFunctionMessage(serverWindow, ownWindow, code, edge);
}

void LayoutClient::RelayWindowMessage(const CWPRETSTRUCT& message)
{
    if (suspendCount > 0 || message.hwnd != ownWindow)
        return;
    TrackMouse(ownWindow);
    switch (message.message) {
    case WM_DESTROY:
        SendSystemMessage(serverWindow, ClientDestroyed, reinterpret_cast<LPARAM>(ownWindow));
        break;
    case WM_MOVE:
        if (sizingEdge == 0)
            Post(Moved);
        break;
    case WM_SIZE:
        if (sizingEdge == 0 && !moving)
            OnSize(message.wParam);
        break;
    case WM_ACTIVATE:
        if (LOWORD(message.wParam) == WA_INACTIVE || HIWORD(message.wParam) != 0)
            break;
        if (IsAnyMouseButtonDown())
            zorderPending = true;
        else
            PostActivated(serverWindow, ownWindow);
        break;
    case WM_SIZING:
        CheckLeftMaximizedLayout(ownWindow);
        Post(Sizing, LOWORD(message.wParam));
        if (leftButtonDrag && message.wParam >= WMSZ_LEFT && message.wParam <= WMSZ_BOTTOMRIGHT) {
            if (sizingEdge == 0)
                zorderPending = true;
            sizingEdge = static_cast<int>(message.wParam);
        }
        break;
    case WM_MOVING:
        CheckLeftMaximizedLayout(ownWindow);
        if (!moving && leftButtonDrag) {
            moving = true;
            Post(DragStarted);
            zorderPending = true;
        }
        break;
    default:
        break;
    }
}

void LayoutClient::OnSize(WPARAM kind)
{
    switch (kind) {
    case SIZE_MINIMIZED:
        Post(Minimized);
        break;
    case SIZE_MAXIMIZED:
        if (maximizeMode && !maximizeExitRequested) {
            PostLeaveMaximized(serverWindow, ownWindow);
            maximizeExitRequested = true;
        } else {
            Post(Maximized);
        }
        break;
    case SIZE_RESTORED:
        Post(Restored);
        break;
    default:
        break;
    }
}

void LayoutClient::TrackMouse(HWND own)
{
    bool down = IsKeyDown(VK_LBUTTON);
    if (down && !leftButtonDrag) {
        // Only a press on the window itself starts a drag, not one on a child.
        POINT cursor{};
        down = GetCursorPos(&cursor) && WindowFromPoint(cursor) == own;
    }
    if (down != leftButtonDrag) {
        leftButtonDrag = down;
        if (down)
            OnPress();
        else
            OnRelease();
    }
    if (zorderPending && !IsAnyMouseButtonDown()) {
        zorderPending = false;
        PostActivated(serverWindow, ownWindow);
    }
}

void LayoutClient::OnPress()
{
    leftMaximizedLayout = false;
    sizingEdge = 0;
    moving = false;
}

void LayoutClient::OnRelease()
{
    if (leftMaximizedLayout) {
        leftMaximizedLayout = false;
        if (moving || sizingEdge == WMSZ_TOP)
            Post(RecentreAndLeaveMaximized);
        else
            PostLeaveMaximized(serverWindow, ownWindow);
        maximizeExitRequested = true;
    }
    sizingEdge = 0;
    if (moving) {
        moving = false;
        Post(DragEnded);
    }
}

void LayoutClient::CheckLeftMaximizedLayout(HWND own)
{
    if (!maximizeMode || leftMaximizedLayout || (sizingEdge == 0 && !moving))
        return;
    RECT window{};
    if (!GetWindowRect(own, &window))
        return;
    MONITORINFO info{};
    info.rcWork = window;
    ReadMonitorInfo(MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &info);
    if (LeavesMaximizedLayout(window, info.rcWork))
        leftMaximizedLayout = true;
}

bool LeavesMaximizedLayout(const RECT& window, const RECT& workArea) noexcept
{
    const int gaps[] = {window.top - workArea.top, workArea.right - window.right, window.left - workArea.left,
                        workArea.bottom - window.bottom};
    int touching = 0;
    for (const int gap : gaps) {
        if (gap < 3)
            ++touching;
    }
    return touching < 3;
}

void LayoutClient::OnSystemMessage(const MSG& msg)
{
    const PackedPair pair = UnpackPair(msg.lParam);
    RECT window{};
    switch (SystemCodeOf(msg.wParam)) {
    case Disconnect:
        ClientRegistry::Instance().Disconnect(ownWindow);
        Reset();
        break;
    case BeginMove:
        ++suspendCount;
        break;
    case EndMove:
        if (suspendCount != 0)
            --suspendCount;
        break;
    case MaximizeModeOn:
        maximizeMode = true;
        break;
    case MaximizeModeOff:
        maximizeMode = false;
        leftMaximizedLayout = false;
        maximizeExitRequested = false;
        break;
    case MoveTo:
        if (GetWindowRect(ownWindow, &window))
            MoveWindow(ownWindow, pair.first, pair.second, window.right - window.left, window.bottom - window.top,
                       TRUE);
        break;
    case SizeTo:
        if (GetWindowRect(ownWindow, &window))
            MoveWindow(ownWindow, window.left, window.top, pair.first, pair.second, TRUE);
        break;
    default:
        break;
    }
}

void LayoutClient::Reset() noexcept
{
    serverWindow = nullptr;
    ownWindow = nullptr;
    zorderPending = false;
    maximizeMode = false;
    leftMaximizedLayout = false;
    maximizeExitRequested = false;
    leftButtonDrag = false;
    moving = false;
    sizingEdge = 0;
    suspendCount = 0;
}

bool IsAnyMouseButtonDown()
{
    return IsKeyDown(VK_LBUTTON) || IsKeyDown(VK_RBUTTON) || IsKeyDown(VK_MBUTTON);
}

LRESULT CALLBACK RemoteCallWndRetProc(int code, WPARAM wParam, LPARAM lParam) noexcept
{
    return RunHookProcedure(code, wParam, lParam,
                            [&] { OnRemoteMessage(*reinterpret_cast<const CWPRETSTRUCT*>(lParam)); });
}

LRESULT CALLBACK ClientCallWndRetProc(int code, WPARAM wParam, LPARAM lParam) noexcept
{
    return RunHookProcedure(code, wParam, lParam,
                            [&] { OnClientMessage(*reinterpret_cast<const CWPRETSTRUCT*>(lParam)); });
}

LRESULT CALLBACK ClientMouseProc(int code, WPARAM wParam, LPARAM lParam) noexcept
{
    return RunHookProcedure(code, wParam, lParam, [] {
        for (const auto& client : ClientRegistry::Instance().OnCurrentThread()) {
            if (client->suspendCount <= 0)
                client->TrackMouse(client->ownWindow);
        }
    });
}
