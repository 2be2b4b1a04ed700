#include "zlklib.h"

extern "C" int GetVersionZLK(void)
{
    return 1;
}
