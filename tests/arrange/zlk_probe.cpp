// The arrangement library with entry points for the cross-process tests: the
// same code as ZLKLib.dll, so the hooks load this module into the peers.
#include "ArrangeMessages.h"
#include "Firewall.h"
#include "LayoutPair.h"
#include "LayoutServer.h"
#include "ZLKLibApp.h"

#include <cwchar>

CZLKLibApp theApp;

#define PROBE_API extern "C" __declspec(dllexport)

namespace {

BOOL WINAPI NotDpiAware()
{
    return FALSE;
}

} // namespace

PROBE_API int ProbeStart(HWND server, HWND window1, HWND window2, wchar_t* error, int capacity)
{
    return Firewall(-1, [&] {
        LayoutServer& s = LayoutServer::Instance();
        const bool started = s.Start(server, window1, window2);
        std::swprintf(error, capacity, L"%ls", s.lastError.c_str());
        if (started) {
            LayoutPair::Instance().Reset();
            LayoutPair::Instance().window1 = window1;
            LayoutPair::Instance().window2 = window2;
        }
        return started ? 1 : 0;
    });
}

PROBE_API int ProbeStop()
{
    return Firewall(-1, [] { return LayoutPair::Instance().Stop() ? 1 : 0; });
}

// Ends the hooks as a host does whose disconnects all went astray.
PROBE_API int ProbeEndWithoutDisconnect()
{
    return Firewall(-1, [] {
        LayoutPair::Instance().Reset();
        return LayoutServer::Instance().End() ? 1 : 0;
    });
}

PROBE_API int ProbeIsRunning()
{
    return Firewall(-1, [] { return LayoutServer::Instance().IsRunning() ? 1 : 0; });
}

PROBE_API int ProbeConnect(HWND client)
{
    return Firewall(-1, [&] { return LayoutServer::Instance().Connect(client) ? 1 : 0; });
}

PROBE_API int ProbeMoveClient(HWND client, const RECT* rect)
{
    return Firewall(-1, [&] {
        LayoutServer::Instance().MoveClient(client, *rect);
        return 1;
    });
}

PROBE_API int ProbeLookup(uint32_t key, RECT* out)
{
    return Firewall(-1, [&] { return LayoutServer::Instance().monitorRects.Lookup(key, out) ? 1 : 0; });
}

PROBE_API int ProbeDpiAware(int index)
{
    return Firewall(-1, [&] {
        const LayoutPair& pair = LayoutPair::Instance();
        return (index == 1 ? pair.dpiAware1 : pair.dpiAware2) ? 1 : 0;
    });
}

PROBE_API void ProbeMakeProcessDpiUnaware()
{
    isProcessDpiAware = NotDpiAware;
}

PROBE_API UINT ProbeMessageId(int index)
{
    UINT (*const ids[])() = {SystemMessage,         FunctionMessage,     MonitorInfoRequestPos,
                             MonitorInfoRequestSize, MonitorInfoReplyPos, MonitorInfoReplySize};
    return index >= 0 && index < 6 ? ids[index]() : 0;
}
