// The public headers must compile as C++17 with every warning an error.
#include "vexlink.h"
#include "zlklib.h"

int header_cxx_uses(qv_state_* state)
{
    qv_conn_onconnected(state, nullptr);
    return qv_info_getinterfacever() + GetVersionZLK();
}
