// The module table: test, start and stop the docking of two windows.
#pragma once

#include "zlklib.h"

// The table that GetModuleZLK_V1 hands out.
ModuleZLK_V1* ModuleTable() noexcept;
