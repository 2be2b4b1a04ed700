#include "LayoutServer.h"

#include "ArrangeMessages.h"
#include "Firewall.h"
#include "LayoutClient.h"
#include "LayoutPair.h"

bool LayoutServer::MonitorToRectMap::Lookup(uint32_t key, RECT* out) const
{
    const auto position = positions.find(key);
    const auto size = sizes.find(key);
    if (position == positions.end() || size == sizes.end())
        return false;
    const Position& p = position->second;
    const Size& s = size->second;
    *out = RECT{p.x, p.y, p.x + s.width, p.y + s.height};
    return true;
}

void LayoutServer::MonitorToRectMap::Erase(uint32_t key)
{
    positions.erase(key);
    sizes.erase(key);
}

void LayoutServer::MonitorToRectMap::Clear() noexcept
{
    positions.clear();
    sizes.clear();
}

LayoutServer& LayoutServer::Instance()
{
    static LayoutServer server;
    return server;
}

LayoutServer::~LayoutServer()
{
    StopUpkeep();
}

namespace {

constexpr UINT kUpkeepMs = 200;

VOID CALLBACK OnUpkeep(HWND, UINT, UINT_PTR, DWORD) noexcept
{
    Firewall([] { LayoutPair::Instance().Upkeep(); });
}

} // namespace

void LayoutServer::StopUpkeep() noexcept
{
    if (upkeepTimer)
        KillTimer(nullptr, upkeepTimer);
    upkeepTimer = 0;
}

bool LayoutServer::IsRunning() const noexcept
{
    return LocalHookServer.IsRunning();
}

bool LayoutServer::Start(HWND server, HWND window1, HWND window2)
{
    lastError.clear();
    if (IsRunning()) {
        lastError = L"Already running\n";
        return false;
    }
    if (!server || !window1 || !window2) {
        lastError = L"Wrong args\n";
        return false;
    }
    monitorRects.Clear();
    serverWindow = server;
    LocalHookServer.callWndProcRetProc = ServerCallWndRetProc;
    LocalHookServer.getMessageProc = ServerGetMessageProc;
    if (!LocalHookServer.Start()) {
        lastError = L"Cannot start LocalHookServer: " + LocalHookServer.lastError;
        return false;
    }
    if (!StartClientHook(RemoteThreadHookClient1, window1, L"Cannot start RemoteThreadHookClient1: ")) {
        LocalHookServer.End();
        return false;
    }
    if (!StartClientHook(RemoteThreadHookClient2, window2, L"Cannot start RemoteThreadHookClient2: ")) {
        RemoteThreadHookClient1.End();
        LocalHookServer.End();
        return false;
    }
    upkeepTimer = SetTimer(nullptr, 0, kUpkeepMs, OnUpkeep);
    return true;
}

bool LayoutServer::StartClientHook(RemoteThreadHook& hook, HWND window, const wchar_t* name)
{
    hook.callWndProcRetProc = RemoteCallWndRetProc;
    hook.threadId = GetWindowThreadProcessId(window, nullptr);
    if (hook.threadId != 0 && hook.Start())
        return true;
    lastError = name + hook.lastError;
    return false;
}

bool LayoutServer::End()
{
    lastError.clear();
    if (!IsRunning()) {
        lastError = L"Not running\n";
        return false;
    }
    StopUpkeep();
    const bool ended1 = EndClientHook(RemoteThreadHookClient1, L"Cannot end RemoteThreadHookClient1: ");
    const bool ended2 = EndClientHook(RemoteThreadHookClient2, L"Cannot end RemoteThreadHookClient2: ");
    LocalHookServer.callWndProcRetProc = nullptr;
    LocalHookServer.getMessageProc = nullptr;
    if (!LocalHookServer.End()) {
        lastError += L"Cannot end LocalHookServer: " + LocalHookServer.lastError;
        return false;
    }
    if (!ended1 || !ended2)
        return false;
    serverWindow = nullptr;
    monitorRects.Clear();
    return true;
}

bool LayoutServer::EndClientHook(RemoteThreadHook& hook, const wchar_t* name)
{
    hook.callWndProcRetProc = nullptr;
    if (hook.End())
        return true;
    lastError += name + hook.lastError;
    return false;
}

// The client answers ClientDpiAware while it connects, so the host waits for
// the whole handling, within its budget; a fresh docking asks again even a
// window that did not answer before. A Connect that runs out may have been
// dropped or may be under way: it is queued once more, which is safe because
// a Connect only gives the window a fresh client, and nothing else was sent
// to the window in between.
bool LayoutServer::Connect(HWND client)
{
    if (!serverWindow)
        return true;
    const LPARAM server = reinterpret_cast<LPARAM>(serverWindow);
    if (SendAnswered(client, SystemMessage(), ::Connect, server))
        AwaitHandled(client, true);
    else
        SendSystemMessage(client, ::Connect, server);
    // A stop nested in the wait may have reached the window before the
    // Connect under way there took effect: it is told once more.
    if (!IsRunning())
        SendSystemMessage(client, Disconnect, 0);
    return true;
}

void LayoutServer::MoveClient(HWND client, const RECT& rect)
{
    if (!serverWindow)
        return;
    SendSystemMessage(client, MoveTo, PackPair(rect.left, rect.top));
    SendSystemMessage(client, SizeTo, PackPair(rect.right - rect.left, rect.bottom - rect.top));
}

void LayoutServer::SetMaximizeMode(HWND client, bool on)
{
    if (serverWindow)
        SendSystemMessage(client, on ? MaximizeModeOn : MaximizeModeOff, 0);
}

namespace {

void OnServerSystemMessage(const CWPRETSTRUCT& message)
{
    LayoutPair& pair = LayoutPair::Instance();
    const HWND window = reinterpret_cast<HWND>(message.lParam);
    switch (SystemCodeOf(message.wParam)) {
    case ClientDpiAware:
        if (window)
            pair.OnClientDpiAware(window);
        break;
    case ClientDestroyed:
        // A window of an earlier docking whose goodbye crossed its Disconnect
        // does not end this one.
        if (!window || window == pair.window1 || window == pair.window2)
            pair.Stop();
        break;
    default:
        break;
    }
}

void OnServerMessage(const CWPRETSTRUCT& message)
{
    if (message.message == SystemMessage()) {
        OnServerSystemMessage(message);
        return;
    }
    LayoutServer::MonitorToRectMap& rects = LayoutServer::Instance().monitorRects;
    const uint32_t key = static_cast<uint32_t>(message.wParam);
    const PackedPair pair = UnpackPair(message.lParam);
    if (message.message == MonitorInfoReplyPos())
        rects.positions[key] = {pair.first, pair.second};
    else if (message.message == MonitorInfoReplySize())
        rects.sizes[key] = {pair.first, pair.second};
}

} // namespace

LRESULT CALLBACK ServerCallWndRetProc(int code, WPARAM wParam, LPARAM lParam) noexcept
{
    return RunHookProcedure(code, wParam, lParam,
                            [&] { OnServerMessage(*reinterpret_cast<const CWPRETSTRUCT*>(lParam)); });
}

LRESULT CALLBACK ServerGetMessageProc(int code, WPARAM wParam, LPARAM lParam) noexcept
{
    return RunHookProcedure(code, wParam, lParam, [&] {
        const MSG& msg = *reinterpret_cast<const MSG*>(lParam);
        // A message only peeked at comes by again when it is removed.
        if ((wParam & PM_REMOVE) && msg.message == FunctionMessage())
            LayoutPair::Instance().DispatchFunctionMessage(msg);
    });
}
