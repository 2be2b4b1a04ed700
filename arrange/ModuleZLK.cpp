#include "ModuleZLK.h"

#include "ArrangeMessages.h"
#include "Firewall.h"
#include "LayoutPair.h"
#include "LayoutServer.h"
#include "PairGeometry.h"

namespace {

bool OfThisProcess(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

// The first visible unowned top-level window of this process, in z-order.
HWND FindServerWindow()
{
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (GetWindowLongPtrW(w, GWLP_HWNDPARENT) == 0 && IsWindowVisible(w) && OfThisProcess(w))
            return w;
    }
    return nullptr;
}

HWND Widen(uint32_t value)
{
    return static_cast<HWND>(WidenHandle(value));
}

int Start(uint32_t serverValue, uint32_t value1, uint32_t value2)
{
    if (value1 == 0 || value2 == 0)
        return 1;
    const HWND server = serverValue ? Widen(serverValue) : FindServerWindow();
    if (!server)
        return 2;
    LayoutPair& pair = LayoutPair::Instance();
    LayoutServer& layoutServer = LayoutServer::Instance();
    // An earlier docking ends even when this call is refused below.
    if (layoutServer.IsRunning())
        pair.Stop();
    const HWND window1 = Widen(value1);
    const HWND window2 = Widen(value2);
    if (!IsWindow(server) || !IsWindow(window1) || !IsWindow(window2) || window1 == window2 ||
        !OfThisProcess(server) || !isProcessDpiAware() || !layoutServer.Start(server, window1, window2))
        return 3;
    // Nothing of an earlier docking carries over, whatever ended it.
    pair.Reset();
    pair.window1 = window1;
    pair.window2 = window2;
    // A window destroyed while the pair is set up has ended the docking.
    layoutServer.Connect(window1);
    if (layoutServer.IsRunning())
        layoutServer.Connect(window2);
    if (!layoutServer.IsRunning())
        return 3;
    pair.SetDocked(true, SideBySide);
    return layoutServer.IsRunning() ? 0 : 3;
}

int IsRunning(int* running) noexcept
{
    return Firewall(1, [&] {
        if (!running)
            return 1;
        *running = LayoutServer::Instance().IsRunning() ? 1 : 0;
        return 0;
    });
}

int StartLayout(uint32_t serverWindow, uint32_t window1, uint32_t window2) noexcept
{
    return Firewall(3, [&] {
        const WaitBudget budget;
        return Start(serverWindow, window1, window2);
    });
}

int StopLayout() noexcept
{
    return Firewall(1, [] {
        const WaitBudget budget;
        return LayoutPair::Instance().Stop() ? 0 : 1;
    });
}

// Constant from the start, so concurrent first callers find it filled.
ModuleZLK_V1 table{IsRunning, StartLayout, StopLayout};

} // namespace

ModuleZLK_V1* ModuleTable() noexcept
{
    return &table;
}
