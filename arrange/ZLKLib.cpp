#include "ModuleZLK.h"
#include "ZLKLibApp.h"
#include "zlklib.h"

CZLKLibApp theApp;

extern "C" ModuleZLK_V1* GetModuleZLK_V1(void)
{
    return ModuleTable();
}

extern "C" int GetVersionZLK(void)
{
    return 1;
}
