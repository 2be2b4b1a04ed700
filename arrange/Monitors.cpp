#include "Monitors.h"

MonitorInfoQuery getMonitorInfo = GetMonitorInfoW;

bool ReadMonitorInfo(HMONITOR monitor, MONITORINFO* out) noexcept
{
    if (!monitor)
        return false;
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (!getMonitorInfo(monitor, &info))
        return false;
    out->rcMonitor = info.rcMonitor;
    out->rcWork = info.rcWork;
    out->dwFlags = info.dwFlags;
    return true;
}
