/*
 * vexlink.dll: drive a separate 3D model viewer process and answer the
 * commands it sends back.
 *
 * Texts are NUL-terminated UTF-8, in and out, and reach the viewer and come back
 * unchanged, whatever the thread's code page: every Unicode character survives.
 * Malformed UTF-8 arrives as U+FFFD. Output buffer sizes count UTF-8 bytes with
 * the NUL. A point is three doubles, a colour three ints (red, green, blue), a
 * matrix sixteen doubles.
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
 * exports. A callback may call qv_state_delete, or qv_conn_disconnect and
 * qv_conn_connect, on the state that called it: the export or command in
 * progress then ends cleanly, and a deleted state is freed once the outermost
 * call into vexlink on that thread returns.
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
/* The three connection functions answer 2 for a NULL handle. */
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

/* ---- Element highlights: 0, 1, 2 ---- */

VEXLINK_API int qv_viewer_starthl(qv_state_* state);
VEXLINK_API int qv_viewer_endhl(qv_state_* state);
/* color: 3 ints; elemIds: count texts (NULL allowed when count is 0). */
VEXLINK_API int qv_viewer_hlelems(qv_state_* state, const int* color, const char** elemIds, int count, int contour, int zoomable);
VEXLINK_API int qv_viewer_hlrefelems(qv_state_* state, const char** elemIds, int count, int zoomable);
VEXLINK_API int qv_viewer_removehlelems(qv_state_* state, const char** elemIds, int count);
VEXLINK_API int qv_viewer_aroundhl(qv_state_* state);
VEXLINK_API int qv_viewer_zoomtohl(qv_state_* state, double magnification);
VEXLINK_API int qv_viewer_clearhl(qv_state_* state);

/* ---- Geometry highlights: 0, 1, 2. Lists are arrays of pointers, one per colour or point. ---- */

VEXLINK_API int qv_viewer_hlarrow(qv_state_* state, const int* color, const double* start, const double* end,
                                  int doubleHeaded, int reverseHead, double headLength, int zoomable);
VEXLINK_API int qv_viewer_hlcircle(qv_state_* state, const int* color, const double* center, const double* normal,
                                   double radius, int zoomable);
VEXLINK_API int qv_viewer_hltext(qv_state_* state, const int* color, const double* position, const char* text,
                                 double width, double height, int zoomable);
/* texts may be NULL: count empty texts are sent. */
VEXLINK_API int qv_viewer_hlpoints(qv_state_* state, const int* const* colors, const double* const* points, int count,
                                   const char* const* texts, int zoomable);
VEXLINK_API int qv_viewer_hlpolyline(qv_state_* state, const int* color, const double* const* points, int count,
                                     int width, int zoomable);
/* pointLists[i] holds pointCounts[i] point pointers. */
VEXLINK_API int qv_viewer_hlpolylines(qv_state_* state, const int* const* colors, const double* const* const* pointLists,
                                      const int* pointCounts, int lineCount, int width, int zoomable);
VEXLINK_API int qv_viewer_hlpolygon(qv_state_* state, const int* const* colors, const double* const* points, int count,
                                    const int* indices, int indexCount, const char* const* texts, int zoomable);

/*
 * Geometry highlights from JSON files; numbersFile may be NULL.
 * 0 sent, 1 not connected, 2 colours file, 3 points/polygon file, 4 numbers file
 * failed to open or parse, 5 the command failed.
 */
VEXLINK_API int qv_viewer_hlpoints_f(qv_state_* state, const char* colorsFile, const char* pointsFile,
                                     const char* numbersFile, int zoomable);
VEXLINK_API int qv_viewer_hlpolygon_f(qv_state_* state, const char* colorsFile, const char* polygonFile,
                                      const char* numbersFile, int zoomable);

/* ---- View, camera, sections and shading: 0, 1, 2 ---- */

/* Three points of 3 doubles each, all required. */
VEXLINK_API int qv_viewer_setviewdir(qv_state_* state, const double* viewPos, const double* viewDir, const double* viewUp);
/* camera: output of 16 doubles, may be NULL. */
VEXLINK_API int qv_viewer_captview(qv_state_* state, const char* imgPath, double* camera, int width, int height);
VEXLINK_API int qv_viewer_startsec(qv_state_* state, const double* position, const double* normal, const double* rotateAxis);
VEXLINK_API int qv_viewer_snaptosec(qv_state_* state);
/* capColor and lineColor: 3 ints each, or NULL. */
VEXLINK_API int qv_viewer_setsecstate(qv_state_* state, int showManipulator, int showSectionPlane, int showCap,
                                      int showIntersectionLine, int specifyCapColor, const int* capColor,
                                      const int* lineColor, int lineWeight);
VEXLINK_API int qv_viewer_endsec(qv_state_* state);
/* Outputs, each may be NULL: active 1/0, three points of 3 doubles. */
VEXLINK_API int qv_viewer_getsec(qv_state_* state, int* active, double* position, double* normal, double* rotateAxis);
/* Outputs of 16 doubles each, may be NULL. */
VEXLINK_API int qv_viewer_getmodelviewproj(qv_state_* state, double* modelView, double* projection);
/* 16 doubles each; NULL sends the identity. */
VEXLINK_API int qv_viewer_setmodelviewproj(qv_state_* state, const double* modelView, const double* projection);
VEXLINK_API int qv_viewer_getshadingstate(qv_state_* state, int* shadingState);
VEXLINK_API int qv_viewer_setshadingstate(qv_state_* state, int shadingState);
/* 16 doubles, NULL sends the identity. Resends every 500 ms while the viewer answers -999. */
VEXLINK_API int qv_viewer_setcamera(qv_state_* state, const double* camera);
/* Hands the camera to the viewer and returns. */
VEXLINK_API int qv_viewer_setcameraasync(qv_state_* state, const double* camera);

/* ---- Private storage and properties: 0, 1, 2 (3 when the value does not fit len bytes) ---- */

VEXLINK_API int qv_viewer_writetostorage(qv_state_* state, const char* key, const char* filePath);
VEXLINK_API int qv_viewer_readfromstorage(qv_state_* state, const char* key, const char* filePath);
VEXLINK_API int qv_viewer_settostorage(qv_state_* state, const char* key, const char* value);
VEXLINK_API int qv_viewer_getfromstorage(qv_state_* state, const char* key, size_t len, char* value);
VEXLINK_API int qv_viewer_setproperty(qv_state_* state, const char* key, const char* value);
VEXLINK_API int qv_viewer_getproperty(qv_state_* state, const char* key, size_t len, char* value);

#ifdef __cplusplus
}
#endif

#endif /* VEXLINK_H */
