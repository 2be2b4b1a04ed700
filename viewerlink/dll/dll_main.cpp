#include <windows.h>

// Nothing to do at load yet.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
