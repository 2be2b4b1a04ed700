/* C interface of ZLKLib.dll: keeps two top-level windows docked side by side. */
#ifndef ZLKLIB_H
#define ZLKLIB_H

#ifdef ZLKLIB_BUILD
#define ZLKLIB_API __declspec(dllexport)
#else
#define ZLKLIB_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the module table's interface: 1. */
ZLKLIB_API int GetVersionZLK(void);

#ifdef __cplusplus
}
#endif

#endif /* ZLKLIB_H */
