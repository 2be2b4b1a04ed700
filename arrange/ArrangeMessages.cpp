#include "ArrangeMessages.h"

#include "Firewall.h"

#include <atomic>
#include <mutex>
#include <set>

namespace {

// Registered on first use; every process gets the same id for a name.
UINT Registered(std::atomic<UINT>& id, const wchar_t* name)
{
    if (id.load() == 0)
        id.store(RegisterWindowMessageW(name));
    return id.load();
}

std::atomic<UINT> systemMessage{0};
std::atomic<UINT> functionMessage{0};
std::atomic<UINT> requestPos{0};
std::atomic<UINT> requestSize{0};
std::atomic<UINT> replyPos{0};
std::atomic<UINT> replySize{0};

} // namespace

UINT SystemMessage()
{
    return Registered(systemMessage, L"QUORVAN_TessellorSystemMessage");
}
UINT FunctionMessage()
{
    return Registered(functionMessage, L"QUORVAN_TessellorFunctionMessage");
}
UINT MonitorInfoRequestPos()
{
    return Registered(requestPos, L"QUORVAN_TessellorMonitorInfoRequestPosMessage");
}
UINT MonitorInfoRequestSize()
{
    return Registered(requestSize, L"QUORVAN_TessellorMonitorInfoRequestSizeMessage");
}
UINT MonitorInfoReplyPos()
{
    return Registered(replyPos, L"QUORVAN_TessellorMonitorInfoReplyPosMessage");
}
UINT MonitorInfoReplySize()
{
    return Registered(replySize, L"QUORVAN_TessellorMonitorInfoReplySizeMessage");
}

namespace {

// The windows that let a send run out and have not answered since. The host
// thread and the client threads of one process share it.
class UnansweredWindows {
public:
    static UnansweredWindows& Instance()
    {
        static UnansweredWindows windows;
        return windows;
    }

    // A destroyed window is forgotten: its handle may come back for another.
    bool Contains(HWND window)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (windows.count(window) == 0)
            return false;
        if (IsWindow(window))
            return true;
        windows.erase(window);
        return false;
    }

    void Insert(HWND window)
    {
        std::lock_guard<std::mutex> guard(lock);
        windows.insert(window);
    }

    void Erase(HWND window)
    {
        std::lock_guard<std::mutex> guard(lock);
        windows.erase(window);
    }

private:
    std::mutex lock;
    std::set<HWND> windows;
};

// Runs on the sending thread once the window's thread has handled the probe.
VOID CALLBACK OnProbeAnswered(HWND window, UINT, ULONG_PTR, LRESULT) noexcept
{
    Firewall([&] { UnansweredWindows::Instance().Erase(window); });
}

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    UnansweredWindows& unanswered = UnansweredWindows::Instance();
    if (unanswered.Contains(window)) {
        SendNotifyMessageW(window, message, wParam, lParam);
        return false;
    }
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result))
        return true;
    if (IsWindow(window)) {
        unanswered.Insert(window);
        SendMessageCallbackW(window, WM_NULL, 0, 0, OnProbeAnswered, 0);
    }
    return false;
}

} // namespace

bool SendArrangeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    return Firewall(false, [&] { return Send(window, message, wParam, lParam); });
}

bool SendSystemMessage(HWND window, SystemMessageCode code, LPARAM lParam) noexcept
{
    return SendArrangeMessage(window, SystemMessage(), code, lParam);
}

bool NotifyMoveEnd(HWND window) noexcept
{
    return SendSystemMessage(window, EndMove, 0);
}

bool PostFunctionMessage(HWND server, HWND own, int code, int edge) noexcept
{
    return PostMessageW(server, FunctionMessage(), MakeFunctionWParam(code, edge),
                        reinterpret_cast<LPARAM>(own)) != 0;
}

bool PostActivated(HWND server, HWND own) noexcept
{
    return PostFunctionMessage(server, own, Activated);
}

bool PostLeaveMaximized(HWND server, HWND own) noexcept
{
    return PostFunctionMessage(server, own, LeaveMaximized);
}

bool IsMonitorInfoMessage(UINT message)
{
    return message == MonitorInfoRequestPos() || message == MonitorInfoRequestSize() ||
           message == MonitorInfoReplyPos() || message == MonitorInfoReplySize();
}

int ClassifyMonitorInfoMessage(const MSG& msg)
{
    const UINT ids[] = {MonitorInfoRequestPos(), MonitorInfoRequestSize(), MonitorInfoReplyPos(),
                        MonitorInfoReplySize()};
    for (int i = 0; i < 4; ++i) {
        if (msg.message == ids[i])
            return i + 1;
    }
    return 0;
}

DpiAwarenessQuery isProcessDpiAware = IsProcessDPIAware;
