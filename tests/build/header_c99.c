/* The public headers must compile as strict C99 with every warning an error. */
#include "vexlink.h"
#include "zlklib.h"

int header_c99_uses(qv_state_* state)
{
    qv_notify_cb notify = 0;
    qv_conn_onconnected(state, notify);
    return qv_info_getinterfacever() + GetVersionZLK();
}
