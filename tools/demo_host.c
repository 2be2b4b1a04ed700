/*
 * A sample host in plain C: it starts the viewer stand-in, links to it through
 * vexlink.dll and walks through a short session, printing what both ends did.
 * Lines from this program start with "host  |", the stand-in's log lines with
 * "viewer|".
 *
 *   demo_host [consoleId viewerId]
 *
 * The ids default to the library's own defaults; tests pass unique ones.
 */
#include "vexlink.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#define TEXT_SIZE 256

/* What the stand-in answers: the model loads on the third try, and while it
 * loads the viewer asks the host to select related elements. */
static const char* const kScript =
    "# The viewer stand-in's answers for the demo.\n"
    "send-on-connect NotifyReady Hwnd int32 65552\n"
    "reply LoadModel -999 -999 0\n"
    "send-on LoadModel SelectRelated ElemIDs strings E-101|E-102|E-205\n"
    "result GetViewerType ViewerType string Stand-in viewer\n"
    "result GetCurrentDataInfo ComponentName string Bridge deck\n"
    "result GetCurrentDataInfo DataVersion string 2026.12-r3\n";

static const int kRed[3] = {255, 0, 0};
/* Sixteen doubles in the order the viewer reads them; this one moves the eye. */
static const double kCamera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, -25, 8, 1};

static HANDLE viewerLog = INVALID_HANDLE_VALUE;
static char viewerLine[4096];
static size_t viewerLineLength;
static int viewerReady;

#define MAX_SELECTED 16
static char selectedTexts[MAX_SELECTED][TEXT_SIZE];
static const char* selected[MAX_SELECTED];
static int selectedCount;

/* Prints the stand-in's new log lines. It flushes each line before it answers,
 * so everything it did before its last answer is already there. */
static void FollowViewer(void)
{
    char chunk[1024];
    DWORD got = 0;
    while (viewerLog != INVALID_HANDLE_VALUE && ReadFile(viewerLog, chunk, sizeof chunk, &got, NULL) &&
           got > 0) {
        DWORD i;
        for (i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                printf("viewer| %.*s\n", (int)viewerLineLength, viewerLine);
                viewerLineLength = 0;
            } else if (viewerLineLength < sizeof viewerLine) {
                viewerLine[viewerLineLength++] = chunk[i];
            }
        }
    }
    fflush(stdout);
}

static void Say(const char* format, ...)
{
    va_list args;
    FollowViewer();
    printf("host  | ");
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}

static const char* Meaning(int rc)
{
    switch (rc) {
    case 0: return "ok";
    case 1: return "not connected";
    case 2: return "command failed";
    case 3: return "text too long for the buffer";
    default: return "unexpected";
    }
}

static int failures;

static int Check(const char* what, int rc)
{
    Say("%s -> %d (%s)", what, rc, Meaning(rc));
    if (rc != 0)
        ++failures;
    return rc;
}

/* ---- Callbacks: they run on this thread, inside an export or while it pumps ---- */

static void OnConnected(void)
{
    Say("callback: link established");
}

static void OnDisconnected(void)
{
    Say("callback: link ended");
}

static int OnNotifyReady(int hwnd)
{
    Say("callback: the viewer is ready (its window %d)", hwnd);
    viewerReady = 1;
    return 0;
}

/* The texts are valid only during the callback: keep copies to highlight later. */
static int OnSelectRelated(const char** elemIds, int count)
{
    int i;
    Say("callback: the viewer asks to select %d related element(s):", count);
    selectedCount = 0;
    for (i = 0; i < count; ++i) {
        Say("            %s", elemIds[i]);
        if (selectedCount < MAX_SELECTED) {
            snprintf(selectedTexts[selectedCount], TEXT_SIZE, "%s", elemIds[i]);
            selected[selectedCount] = selectedTexts[selectedCount];
            ++selectedCount;
        }
    }
    return 0;
}

/* ---- The stand-in process ---- */

static int WriteTextFile(const wchar_t* path, const char* text)
{
    FILE* file = _wfopen(path, L"wb");
    size_t length = strlen(text);
    int ok = file != NULL && fwrite(text, 1, length, file) == length;
    if (file != NULL && fclose(file) != 0)
        ok = 0;
    return ok;
}

static HANDLE StartViewer(const wchar_t* scriptPath, const wchar_t* logPath, const wchar_t* consoleId,
                          const wchar_t* viewerId)
{
    wchar_t exe[MAX_PATH];
    wchar_t commandLine[4 * MAX_PATH + 128];
    wchar_t* slash;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    HANDLE nul;
    BOOL started;

    DWORD length = GetModuleFileNameW(NULL, exe, MAX_PATH);
    if (length == 0 || length == MAX_PATH || (slash = wcsrchr(exe, L'\\')) == NULL)
        return NULL;
    wcscpy(slash + 1, L"viewer_standin.exe");
    _snwprintf(commandLine, sizeof commandLine / sizeof *commandLine - 1,
               L"\"%ls\" --console-id \"%ls\" --viewer-id \"%ls\" --script \"%ls\" --log \"%ls\" "
               L"--timeout-ms 60000",
               exe, consoleId, viewerId, scriptPath, logPath);
    commandLine[sizeof commandLine / sizeof *commandLine - 1] = L'\0';

    /* Its console output would repeat the log that this program prints. */
    nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherit, OPEN_EXISTING, 0, NULL);
    if (nul == INVALID_HANDLE_VALUE)
        return NULL;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    started = CreateProcessW(exe, commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process);
    CloseHandle(nul);
    if (!started)
        return NULL;
    CloseHandle(process.hThread);
    return process.hProcess;
}

static void SayScript(void)
{
    const char* line = kScript;
    Say("started viewer_standin.exe with this reply script:");
    while (*line != '\0') {
        const char* end = strchr(line, '\n');
        Say("    %.*s", (int)(end - line), line);
        line = end + 1;
    }
}

/* The thread that owns the link must dispatch messages for the viewer's commands to arrive. */
static void PumpUntilReady(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (!viewerReady && GetTickCount() - start < timeoutMs) {
        MSG msg;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
}

static int ConnectWithRetries(qv_state_* state, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    int tries = 0;
    Say("qv_conn_connect: looking for the viewer, which may still be starting");
    do {
        ++tries;
        if (qv_conn_connect(state) == 0) {
            Say("qv_conn_connect -> 0 (connected after %d search(es))", tries);
            return 0;
        }
        Sleep(200);
    } while (GetTickCount() - start < timeoutMs);
    Say("qv_conn_connect -> 1 (no viewer found in %lu ms)", (unsigned long)timeoutMs);
    ++failures;
    return 1;
}

/* ---- The session ---- */

static void Session(qv_state_* state)
{
    char viewerType[TEXT_SIZE];
    char componentName[TEXT_SIZE];
    char dataVersion[TEXT_SIZE];
    DWORD start;
    int rc;

    if (!viewerReady) {
        Say("waiting for the viewer's NotifyReady (pumping messages)");
        PumpUntilReady(5000);
    }
    if (!viewerReady) {
        Say("the viewer did not say it is ready");
        ++failures;
    }

    Say("qv_viewer_loadmodel: the viewer answers -999 while busy, so the call resends every 500 ms");
    start = GetTickCount();
    rc = qv_viewer_loadmodel(state, "C:\\models\\bridge.tqx", NULL, 1);
    Say("qv_viewer_loadmodel returned after %lu ms", (unsigned long)(GetTickCount() - start));
    Check("qv_viewer_loadmodel", rc);

    if (Check("qv_viewer_getviewertype", qv_viewer_getviewertype(state, sizeof viewerType, viewerType)) == 0)
        Say("viewer type: \"%s\"", viewerType);
    rc = qv_viewer_getdatainfo(state, TEXT_SIZE, componentName, dataVersion);
    if (Check("qv_viewer_getdatainfo", rc) == 0)
        Say("component \"%s\", data version \"%s\"", componentName, dataVersion);

    Say("highlighting in red the %d element(s) the viewer selected", selectedCount);
    Check("qv_viewer_starthl", qv_viewer_starthl(state));
    Check("qv_viewer_hlelems", qv_viewer_hlelems(state, kRed, selected, selectedCount, 1, 1));
    Check("qv_viewer_endhl", qv_viewer_endhl(state));

    Say("moving the camera back and up");
    Check("qv_viewer_setcamera", qv_viewer_setcamera(state, kCamera));

    Check("qv_conn_disconnect", qv_conn_disconnect(state));
}

static int WaitForViewer(HANDLE viewer)
{
    DWORD code = 1;
    if (WaitForSingleObject(viewer, 10000) != WAIT_OBJECT_0) {
        Say("the viewer did not exit; stopping it");
        TerminateProcess(viewer, 1);
        WaitForSingleObject(viewer, 5000);
    }
    GetExitCodeProcess(viewer, &code);
    Say("the viewer exited with code %lu", (unsigned long)code);
    return code == 0 ? 0 : 1;
}

static void Widen(const char* text, wchar_t* wide, int size)
{
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, size) == 0)
        wide[0] = L'\0';
}

int main(int argc, char** argv)
{
    const char* consoleId = argc == 3 ? argv[1] : "MoxConsole";
    const char* viewerId = argc == 3 ? argv[2] : "MoxViewer";
    wchar_t consoleIdW[TEXT_SIZE], viewerIdW[TEXT_SIZE];
    wchar_t folder[MAX_PATH], scriptPath[MAX_PATH], logPath[MAX_PATH];
    qv_state_* state;
    HANDLE viewer;

    _setmode(_fileno(stdout), _O_BINARY);
    Widen(consoleId, consoleIdW, TEXT_SIZE);
    Widen(viewerId, viewerIdW, TEXT_SIZE);
    Say("vexlink C interface version %d; this host is \"%s\", it looks for \"%s\"",
        qv_info_getinterfacever(), consoleId, viewerId);

    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"qvs", 0, scriptPath) ||
        !GetTempFileNameW(folder, L"qvl", 0, logPath) || !WriteTextFile(scriptPath, kScript)) {
        Say("cannot write the viewer's script");
        return 1;
    }
    viewerLog = CreateFileW(logPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            NULL, OPEN_EXISTING, 0, NULL);
    viewer = StartViewer(scriptPath, logPath, consoleIdW, viewerIdW);
    if (viewer == NULL) {
        Say("cannot start viewer_standin.exe (error %lu)", (unsigned long)GetLastError());
        return 1;
    }
    SayScript();

    state = qv_state_new(consoleId, viewerId);
    if (state == NULL) {
        Say("qv_state_new failed");
        ++failures;
    } else {
        qv_conn_onconnected(state, OnConnected);
        qv_conn_ondisconnected(state, OnDisconnected);
        qv_console_onnotifyready(state, OnNotifyReady);
        qv_console_onselrelated(state, OnSelectRelated);
        if (ConnectWithRetries(state, 10000) == 0)
            Session(state);
    }
    failures += WaitForViewer(viewer);
    if (state != NULL)
        qv_state_delete(state);
    FollowViewer();
    CloseHandle(viewer);
    CloseHandle(viewerLog);
    DeleteFileW(scriptPath);
    DeleteFileW(logPath);
    if (failures == 0)
        Say("demo finished: every step succeeded");
    else
        Say("demo finished with %d failure(s)", failures);
    return failures == 0 ? 0 : 1;
}
