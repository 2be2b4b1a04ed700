// The one place that reads a monitor's rectangles.
#pragma once

#include <windows.h>

// The monitor rectangle and work area of monitor; false when there is no
// monitor or its information cannot be read, and then out is left as it was.
bool ReadMonitorInfo(HMONITOR monitor, MONITORINFO* out) noexcept;
