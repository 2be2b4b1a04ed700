/* C interface of ZLKLib.dll: keeps two top-level windows docked side by side. */
#ifndef ZLKLIB_H
#define ZLKLIB_H

#include <stdint.h>

#ifdef ZLKLIB_BUILD
#define ZLKLIB_API __declspec(dllexport)
#else
#define ZLKLIB_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Window handles travel as 32-bit values. Call every entry on the thread that
 * owns the server window and keep that thread retrieving its messages while
 * the windows are docked. */
typedef struct ModuleZLK_V1 {
    /* NULL: returns 1. Otherwise writes 1 while a docking runs, else 0, and returns 0. */
    int (*IsRunning)(int* running);
    /* Docks window1 left of window2, ending any earlier docking. serverWindow 0
     * takes the first visible unowned top-level window of the calling process.
     * 0 docked; 1 window1 or window2 is 0; 2 no server window found;
     * 3 invalid or equal windows, a server window of another process,
     * a process that is not DPI-aware, or hooks that did not start. */
    int (*StartLayout)(uint32_t serverWindow, uint32_t window1, uint32_t window2);
    /* 0 when a docking was ended, 1 when none ran. */
    int (*StopLayout)(void);
} ModuleZLK_V1;

/* The module's one table; the same address on every call. */
ZLKLIB_API ModuleZLK_V1* GetModuleZLK_V1(void);

/* The version of the module table's interface: 1. */
ZLKLIB_API int GetVersionZLK(void);

#ifdef __cplusplus
}
#endif

#endif /* ZLKLIB_H */
