#include "ArrangeMessages.h"

#include "Firewall.h"

#include <algorithm>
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

// The windows that let a wait run out and have not answered since. The host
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

// The end of the outermost budget of this thread; 0 while none is open.
thread_local DWORD budgetEnd = 0;

bool OfThisThread(HWND window)
{
    return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

bool TimedSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs)
{
    DWORD_PTR ignored = 0;
    if (timeoutMs == 0 ||
        !SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, timeoutMs, &ignored))
        return false;
    // What the window's thread sent back before it answered is queued here now.
    TakeSentMessages();
    return true;
}

// A timed WM_NULL: harmless when it runs out and is dropped, or when it is
// handled after all. What was sent to the thread before it is handled first,
// unless the thread takes it while it waits in a send of its own.
bool Probe(HWND window, UINT timeoutMs)
{
    return TimedSend(window, WM_NULL, 0, 0, timeoutMs);
}

} // namespace

WaitBudget::WaitBudget() noexcept : outermost(budgetEnd == 0)
{
    if (outermost)
        budgetEnd = (GetTickCount() + kSendTimeoutMs) | 1;
}

WaitBudget::~WaitBudget()
{
    if (outermost)
        budgetEnd = 0;
}

DWORD WaitBudget::Remaining() noexcept
{
    if (budgetEnd == 0)
        return kSendTimeoutMs;
    const LONG left = static_cast<LONG>(budgetEnd - GetTickCount());
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

bool SendArrangeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    return SendNotifyMessageW(window, message, wParam, lParam) != 0;
}

bool SendSystemMessage(HWND window, SystemMessageCode code, LPARAM lParam) noexcept
{
    return SendArrangeMessage(window, SystemMessage(), code, lParam);
}

void TakeSentMessages() noexcept
{
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

bool AwaitHandled(HWND window, bool retry) noexcept
{
    return Firewall(false, [&] {
        if (!IsWindow(window))
            return false;
        if (OfThisThread(window))
            return true;
        UnansweredWindows& unanswered = UnansweredWindows::Instance();
        if (!retry && unanswered.Contains(window))
            return false;
        if (Probe(window, std::min<DWORD>(kSendTimeoutMs, WaitBudget::Remaining()))) {
            unanswered.Erase(window);
            return true;
        }
        if (IsWindow(window))
            unanswered.Insert(window);
        return false;
    });
}

bool SendAnswered(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    return Firewall(false, [&] {
        if (TimedSend(window, message, wParam, lParam, std::min<DWORD>(kSendTimeoutMs, WaitBudget::Remaining()))) {
            UnansweredWindows::Instance().Erase(window);
            return true;
        }
        MarkUnanswered(window);
        return false;
    });
}

bool AwaitCondition(const std::function<bool()>& done) noexcept
{
    return Firewall(false, [&] {
        const DWORD start = GetTickCount();
        const DWORD bound = WaitBudget::Remaining();
        for (;;) {
            if (done())
                return true;
            const DWORD spent = GetTickCount() - start;
            if (spent >= bound)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(bound - spent, 10), QS_SENDMESSAGE);
            TakeSentMessages();
        }
    });
}

bool IsUnanswered(HWND window) noexcept
{
    return Firewall(false, [&] { return UnansweredWindows::Instance().Contains(window); });
}

void MarkUnanswered(HWND window) noexcept
{
    Firewall([&] {
        if (IsWindow(window) && !OfThisThread(window))
            UnansweredWindows::Instance().Insert(window);
    });
}

bool ProbeUnanswered(HWND window, UINT timeoutMs) noexcept
{
    return Firewall(false, [&] {
        if (!Probe(window, timeoutMs))
            return false;
        UnansweredWindows::Instance().Erase(window);
        return true;
    });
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
