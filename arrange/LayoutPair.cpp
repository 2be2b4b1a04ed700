#include "LayoutPair.h"

#include "ArrangeMessages.h"
#include "LayoutServer.h"

// The server is created first so that it outlives the pair, whose
// destruction still asks whether the server runs.
LayoutPair::LayoutPair()
{
    LayoutServer::Instance();
}

LayoutPair& LayoutPair::Instance()
{
    static LayoutPair pair;
    return pair;
}

LayoutPair::~LayoutPair()
{
    try {
        Stop();
    } catch (...) {
    }
}

bool LayoutPair::Stop()
{
    LayoutServer& server = LayoutServer::Instance();
    if (!server.IsRunning())
        return false;
    if (server.serverWindow)
        SendSystemMessage(window1, Disconnect, 0);
    if (server.serverWindow)
        SendSystemMessage(window2, Disconnect, 0);
    Reset();
    return server.End();
}

void LayoutPair::Reset() noexcept
{
    window1 = nullptr;
    window2 = nullptr;
    dpiAware1 = false;
    dpiAware2 = false;
    orientation = 0;
    docked = false;
    maximizedTogether = false;
    savedRect = RECT{};
    draggedWindow = 0;
}

int LayoutPair::IndexOf(HWND window) const noexcept
{
    if (window && window == window1)
        return 1;
    if (window && window == window2)
        return 2;
    return 0;
}

void LayoutPair::DispatchFunctionMessage(const MSG& msg)
{
    if (!LayoutServer::Instance().IsRunning() || !docked || msg.message != FunctionMessage())
        return;
    const int sender = IndexOf(reinterpret_cast<HWND>(msg.lParam));
    switch (FunctionCodeOf(msg.wParam)) {
    case DragStarted:
        draggedWindow = sender;
        break;
    case DragEnded:
        draggedWindow = 0;
        break;
    default:
        break;
    }
}
