#include "vexlink.h"

extern "C" int qv_info_getinterfacever(void)
{
    return 1;
}
