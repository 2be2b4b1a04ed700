#include "ArrangeMessages.h"

#include <atomic>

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

bool SendArrangeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                               &result) != 0;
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
