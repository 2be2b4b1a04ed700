#include "RVCMessages.h"

#include <windows.h>

// Loading registers the transport's messages, then creates the window registry
// and its lock; unloading destroys them in reverse. Nothing else happens here.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return RVCTransportLoad() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        RVCTransportUnload();
        break;
    default:
        break;
    }
    return TRUE;
}
