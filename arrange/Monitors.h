// The one place that reads a monitor's rectangles.
#pragma once

#include <windows.h>

// The monitor information query, replaceable so that a work area that does
// not start at the screen origin can be driven where the system has none.
using MonitorInfoQuery = BOOL(WINAPI*)(HMONITOR, LPMONITORINFO);
extern MonitorInfoQuery getMonitorInfo;

// The monitor rectangle and work area of monitor; false when there is no
// monitor or its information cannot be read, and then out is left as it was.
bool ReadMonitorInfo(HMONITOR monitor, MONITORINFO* out) noexcept;
