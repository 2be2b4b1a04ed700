/*
 * vexlink.dll: drive a separate 3D model viewer process and answer the
 * commands it sends back.
 *
 * Texts are NUL-terminated UTF-8; they pass through the thread's ANSI code page
 * on their way to and from the viewer. A point is three doubles, a colour three
 * ints (red, green, blue), a matrix sixteen doubles.
 *
 * Command exports return:
 *   0  success
 *   1  not connected (nothing was sent or written)
 *   2  the command failed (send failed, or the viewer's handler answered non-zero)
 *   3  an output text did not fit its buffer (the buffer then holds "")
 *
 * Threads: the thread that calls qv_state_new and qv_conn_connect owns the hidden
 * message window. Every callback runs on it while it dispatches messages or waits
 * inside a synchronous export, so that thread must pump messages and call the
 * exports.
 */
#ifndef VEXLINK_H
#define VEXLINK_H

#include <stddef.h>

#ifdef VEXLINK_BUILD
#define VEXLINK_API __declspec(dllexport)
#else
#define VEXLINK_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque state handle: one link to one viewer. */
typedef struct qv_state_ qv_state_;

/* A notification with no arguments. */
typedef void (*qv_notify_cb)(void);

/*
 * Callbacks for the commands the viewer sends. Return 0 when done, non-zero
 * when it failed. Every pointer passed is valid only until the callback returns.
 */
typedef int (*qv_ismodelloaded_cb)(int* loaded);               /* store non-zero when loaded */
typedef int (*qv_loadmodel_cb)(const char* tqxPath, const double* camera, int force); /* camera NULL: none */
typedef int (*qv_selrelated_cb)(const char** elemIds, int count); /* (NULL, 0) when empty */
typedef int (*qv_synccamera_cb)(const double* camera);        /* 16 doubles */
typedef int (*qv_notifyready_cb)(int hwnd);                   /* 0 when the viewer sent none */
typedef int (*qv_notifytermination_cb)(void);
typedef int (*qv_notifywarning_cb)(const char* message);
/* dataVersion and timestamp: buffers of 1024 bytes, holding "" on entry. */
typedef int (*qv_exportcheckresults_cb)(const char* kvrPath, char* dataVersion, char* timestamp);
typedef int (*qv_showwindow_cb)(int visible);                 /* 1 show, 0 hide */
typedef int (*qv_terminate_cb)(void);

/* ---- State and connection ---- */

/* New handle, not yet connected; NULL ids or "" mean "MoxConsole" and "MoxViewer". NULL on failure. */
VEXLINK_API qv_state_* qv_state_new(const char* consoleAppId, const char* viewerAppId);
/* Disconnects when connected, then frees everything. */
VEXLINK_API void qv_state_delete(qv_state_* state);
/* Looks for the viewer once: 0 connected, 1 not. */
VEXLINK_API int qv_conn_connect(qv_state_* state);
/* 0 disconnected (also when there was no link), 1 otherwise. */
VEXLINK_API int qv_conn_disconnect(qv_state_* state);
/* 1 connected, 0 not. */
VEXLINK_API int qv_conn_isconnected(qv_state_* state);
/* Called when a link is established / ends; NULL removes. */
VEXLINK_API void qv_conn_onconnected(qv_state_* state, qv_notify_cb callback);
VEXLINK_API void qv_conn_ondisconnected(qv_state_* state, qv_notify_cb callback);
/* The version of this C interface: 1. */
VEXLINK_API int qv_info_getinterfacever(void);

/* ---- Callbacks for the viewer's commands (NULL removes; the command then answers -900) ---- */

VEXLINK_API void qv_console_onismodelloaded(qv_state_* state, qv_ismodelloaded_cb callback);
VEXLINK_API void qv_console_onloadmodel(qv_state_* state, qv_loadmodel_cb callback);
VEXLINK_API void qv_console_onselrelated(qv_state_* state, qv_selrelated_cb callback);
VEXLINK_API void qv_console_onsynccamera(qv_state_* state, qv_synccamera_cb callback);
VEXLINK_API void qv_console_onnotifyready(qv_state_* state, qv_notifyready_cb callback);
VEXLINK_API void qv_console_onnotifytermination(qv_state_* state, qv_notifytermination_cb callback);
VEXLINK_API void qv_console_onnotifywarning(qv_state_* state, qv_notifywarning_cb callback);
VEXLINK_API void qv_console_onexportcheckresults(qv_state_* state, qv_exportcheckresults_cb callback);
VEXLINK_API void qv_console_onshowwindow(qv_state_* state, qv_showwindow_cb callback);
VEXLINK_API void qv_console_onterminate(qv_state_* state, qv_terminate_cb callback);

/* ---- Model, data, notification, window and script commands: 0, 1, 2 (3 for text outputs) ---- */

/* Loads a model; camera is 16 doubles or NULL. Resends every 500 ms while the viewer answers -999. */
VEXLINK_API int qv_viewer_loadmodel(qv_state_* state, const char* tqxPath, const double* camera, int force);
/* Hands the load to the viewer and returns; the qv_viewer_onmodelloadedasync callback runs when done. */
VEXLINK_API int qv_viewer_loadmodelasync(qv_state_* state, const char* tqxPath, const double* camera, int force);
/* *loaded = 1 when a model is loaded, else 0; loaded may be NULL. */
VEXLINK_API int qv_viewer_ismodelloaded(qv_state_* state, int* loaded);
VEXLINK_API int qv_viewer_unloadmodel(qv_state_* state);
/* Sends the script's bytes unchanged; the qv_viewer_onplayscriptfinished callback runs when done. */
VEXLINK_API int qv_viewer_playscriptasync(qv_state_* state, const char* script);
VEXLINK_API int qv_viewer_exporttqxdata(qv_state_* state, const char* tqxPath);
/* Both buffers have bufLen bytes; either may be NULL. 3 when a text did not fit. */
VEXLINK_API int qv_viewer_getdatainfo(qv_state_* state, size_t bufLen, char* componentName, char* dataVersion);
/* 3 when the text did not fit len bytes. */
VEXLINK_API int qv_viewer_getviewertype(qv_state_* state, size_t len, char* viewerType);
/* *stop = 1 when the viewer asks to stop the check; stop may be NULL. */
VEXLINK_API int qv_viewer_notifybeforechecking(qv_state_* state, int* stop);
VEXLINK_API int qv_viewer_notifyafterchecking(qv_state_* state);
VEXLINK_API int qv_viewer_notifyready(qv_state_* state);
VEXLINK_API int qv_viewer_notifytermination(qv_state_* state);
VEXLINK_API int qv_viewer_notifymodelloaded(qv_state_* state, const char* partName, const char* partNumber);
VEXLINK_API int qv_viewer_showwindow(qv_state_* state, int visible);
VEXLINK_API int qv_viewer_terminate(qv_state_* state);
/* Completion notifications of the two asynchronous commands; NULL removes. */
VEXLINK_API void qv_viewer_onmodelloadedasync(qv_state_* state, qv_notify_cb callback);
VEXLINK_API void qv_viewer_onplayscriptfinished(qv_state_* state, qv_notify_cb callback);

#ifdef __cplusplus
}
#endif

#endif /* VEXLINK_H */
