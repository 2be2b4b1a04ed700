// The arrangement library's module table in a library that can also be told
// that its process is not DPI-aware, which every process here reports itself to be.
#include "ArrangeMessages.h"
#include "ModuleZLK.h"
#include "ZLKLibApp.h"

CZLKLibApp theApp;

namespace {

BOOL WINAPI NotDpiAware()
{
    return FALSE;
}

} // namespace

extern "C" ModuleZLK_V1* GetModuleZLK_V1(void)
{
    return ModuleTable();
}

extern "C" __declspec(dllexport) void ProbeMakeProcessDpiUnaware()
{
    isProcessDpiAware = NotDpiAware;
}
