/* C interface of vexlink.dll: drives a 3D model viewer process. */
#ifndef VEXLINK_H
#define VEXLINK_H

#ifdef VEXLINK_BUILD
#define VEXLINK_API __declspec(dllexport)
#else
#define VEXLINK_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this C interface: 1. */
VEXLINK_API int qv_info_getinterfacever(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXLINK_H */
