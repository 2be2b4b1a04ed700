#include "ZLKLibApp.h"
#include "zlklib.h"

CZLKLibApp theApp;

extern "C" int GetVersionZLK(void)
{
    return 1;
}
