#include "RVCWnd.h"

#include "CriticalSection.h"
#include "Firewall.h"
#include "RVCCallScope.h"
#include "RVCMessages.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace {

using Routine = LRESULT (*)(RVCWnd& wnd, WPARAM wParam, LPARAM lParam);

HWND Sender(WPARAM wParam) { return reinterpret_cast<HWND>(wParam); }
HANDLE Handle(LPARAM lParam) { return reinterpret_cast<HANDLE>(lParam); }

// The same order as RVCMessage.
const Routine kRoutines[] = {
    [](RVCWnd& wnd, WPARAM w, LPARAM l) -> LRESULT {
        // A broadcast also reaches the window that sent it.
        if (Sender(w) != wnd.GetHwnd())
            wnd.GetCallback()->OnFindTargetApp(Sender(w), Handle(l));
        return 0;
    },
    [](RVCWnd& wnd, WPARAM w, LPARAM l) -> LRESULT {
        return wnd.GetCallback()->OnFindTargetAppReply(Sender(w), static_cast<int>(l)) ? 1 : 0;
    },
    [](RVCWnd& wnd, WPARAM w, LPARAM) -> LRESULT {
        return wnd.GetCallback()->OnConnect(Sender(w)) ? 1 : 0;
    },
    [](RVCWnd& wnd, WPARAM w, LPARAM) -> LRESULT {
        return wnd.GetCallback()->OnDisconnect(Sender(w)) ? 1 : 0;
    },
    [](RVCWnd& wnd, WPARAM w, LPARAM l) -> LRESULT {
        return reinterpret_cast<LRESULT>(wnd.GetCallback()->OnCommand(Sender(w), Handle(l)));
    },
    [](RVCWnd& wnd, WPARAM w, LPARAM l) -> LRESULT {
        return wnd.GetCallback()->OnCommandAsync(Sender(w), Handle(l)) ? 1 : 0;
    },
    [](RVCWnd& wnd, WPARAM w, LPARAM l) -> LRESULT {
        return wnd.GetCallback()->OnCommandAsyncLcfs(Sender(w), Handle(l)) ? 1 : 0;
    },
    [](RVCWnd& wnd, WPARAM w, LPARAM l) -> LRESULT {
        wnd.GetCallback()->OnNotifyAsyncResult(Sender(w), Handle(l));
        return 0;
    },
};
static_assert(sizeof(kRoutines) / sizeof(kRoutines[0]) == static_cast<size_t>(RVCMessage::Count));

using RVCWndRegistry = std::map<HWND, RVCWnd*>;
using RoutingTable = std::map<UINT, Routine>;

// Members in creation order, so destruction runs in reverse: the routing table,
// then the lock, then the registry.
struct TransportState {
    TransportState() noexcept
    {
        for (int i = 0; i < static_cast<int>(RVCMessage::Count); ++i)
            ids[i] = RegisterWindowMessageW(kRVCMessageNames[i]);
    }

    UINT ids[static_cast<int>(RVCMessage::Count)];
    RVCWndRegistry registry;
    CriticalSection registryLock;
    std::once_flag tableOnce;
    std::unique_ptr<RoutingTable> routingTable;
};

TransportState* g_state = nullptr;

const RoutingTable& Routing(TransportState& state)
{
    std::call_once(state.tableOnce, [&state] {
        auto table = std::make_unique<RoutingTable>();
        for (int i = 0; i < static_cast<int>(RVCMessage::Count); ++i)
            table->emplace(state.ids[i], kRoutines[i]);
        state.routingTable = std::move(table);
    });
    return *state.routingTable;
}

RVCWnd* FindWnd(TransportState& state, HWND hwnd)
{
    std::lock_guard<CriticalSection> guard(state.registryLock);
    const auto it = state.registry.find(hwnd);
    return it == state.registry.end() ? nullptr : it->second;
}

// Its address names the class, so each loaded copy of the library has its own.
std::atomic<ATOM> g_classAtom{0};

struct ClassName {
    wchar_t text[1024];
    ClassName() noexcept
    {
        swprintf_s(text, 1024, kRVCWndClassFormat,
                   static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&g_classAtom)));
    }
};

void RegisterWndClass() noexcept
{
    if (g_classAtom.load() != 0)
        return;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = RVCWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = RVCWndClassName();
    g_classAtom.store(RegisterClassExW(&wc));
}

} // namespace

bool RVCTransportLoad() noexcept
{
    if (g_state)
        return true;
    g_state = new (std::nothrow) TransportState();
    return g_state != nullptr;
}

void RVCTransportUnload() noexcept
{
    delete g_state;
    g_state = nullptr;
}

UINT RVCMessageId(RVCMessage message) noexcept
{
    return g_state ? g_state->ids[static_cast<int>(message)] : 0;
}

const wchar_t* RVCWndClassName() noexcept
{
    static const ClassName name;
    return name.text;
}

bool RVCWnd::Create(IRVCWndMsgCallback* cb) noexcept
{
    callback = cb;
    if (!g_state || hwnd)
        return false;
    RegisterWndClass();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    HWND created = CreateWindowExW(0, RVCWndClassName(), L"", WS_OVERLAPPEDWINDOW, 0, 0, 1, 1,
                                   nullptr, nullptr, instance, nullptr);
    if (!created)
        return false;
    const bool registered = Firewall(false, [&] {
        std::lock_guard<CriticalSection> guard(g_state->registryLock);
        g_state->registry[created] = this;
        return true;
    });
    if (!registered) {
        DestroyWindow(created);
        return false;
    }
    hwnd = created;
    return true;
}

RVCWnd::~RVCWnd()
{
    if (!hwnd)
        return;
    if (g_state) {
        std::lock_guard<CriticalSection> guard(g_state->registryLock);
        g_state->registry.erase(hwnd);
    }
    DestroyWindow(hwnd);
    hwnd = nullptr;
}

bool RVCWnd::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                           LRESULT* result)
{
    if (!g_state)
        return false;
    const RoutingTable& routing = Routing(*g_state);
    RVCWnd* wnd = FindWnd(*g_state, hwnd);
    if (!wnd || !wnd->callback)
        return false;
    if (message >= kRVCUserMessageFirst && message <= kRVCUserMessageLast) {
        *result = wnd->callback->OnUserMessage(message, wParam, lParam);
        return true;
    }
    if (message >= kRVCLcfsMessageFirst && message <= kRVCLcfsMessageLast) {
        wnd->callback->OnLcfsMessage(message, wParam, lParam);
        *result = 0;
        return true;
    }
    const auto it = routing.find(message);
    if (it == routing.end())
        return false;
    *result = it->second(*wnd, wParam, lParam);
    return true;
}

LRESULT CALLBACK RVCWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // What a host callback deletes below this message lives until it is handled.
    RVCCallScope scope;
    // A callback that throws ends the handling of its message with 0.
    return Firewall(LRESULT(0), [&] {
        LRESULT result = 0;
        if (RVCWnd::HandleMessage(hwnd, message, wParam, lParam, &result))
            return result;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    });
}
