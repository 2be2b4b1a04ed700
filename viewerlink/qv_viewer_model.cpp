// Model, data, notification, window and script exports.
#include "qv_export.h"

#include <cstring>

namespace {

// Identity with the flag set; a NULL camera clears the flag so nothing travels.
struct CameraBlock {
    explicit CameraBlock(const double* camera)
    {
        if (camera != nullptr) {
            std::memcpy(matrix.m, camera, sizeof(matrix.m));
        } else {
            matrix.valid = false;
        }
    }
    const RVCMatrix4* Get() const { return matrix.valid ? &matrix : nullptr; }
    RVCMatrix4 matrix;
};

// A bool output copied out as 1 or 0 only after success.
template <typename Operation>
int BoolOutput(qv_state_* state, QvTest test, int* out, Operation operation)
{
    return QvCommand(state, test, [&](qv_viewer_& viewer) {
        bool value = false;
        const int rc = operation(viewer, &value);
        if (rc == 0 && out != nullptr) {
            *out = value ? 1 : 0;
        }
        return QvResult(rc);
    });
}

int WorstCopy(int first, int second)
{
    return first != QV_OK ? first : second;
}

} // namespace

extern "C" {

int qv_viewer_loadmodel(qv_state_* state, const char* tqxPath, const double* camera, int force)
{
    return QvCommand(state, QvTest::Connection, [&](qv_viewer_& viewer) {
        const CameraBlock block(camera);
        RVCMoxViewerCommandInterface& target = viewer;
        // The path is converted afresh on every pass.
        return QvResult(QvResendWhileBusy(
            [&] { return target.LoadModel(Utf8ToWide(tqxPath), block.Get(), force != 0); }));
    });
}

int qv_viewer_loadmodelasync(qv_state_* state, const char* tqxPath, const double* camera, int force)
{
    return QvCommand(state, QvTest::Connection, [&](qv_viewer_& viewer) {
        const CameraBlock block(camera);
        return QvResult(viewer.LoadModelAsync(Utf8ToWide(tqxPath), block.Get(), force != 0));
    });
}

int qv_viewer_ismodelloaded(qv_state_* state, int* loaded)
{
    return BoolOutput(state, QvTest::Connection, loaded, [](qv_viewer_& viewer, bool* value) {
        return static_cast<RVCMoxViewerCommandInterface&>(viewer).IsModelLoaded(value);
    });
}

int qv_viewer_unloadmodel(qv_state_* state)
{
    return QvCommand(state, QvTest::Connection,
                     [](qv_viewer_& viewer) { return QvResult(viewer.ClearDocument()); });
}

int qv_viewer_playscriptasync(qv_state_* state, const char* script)
{
    return QvCommand(state, QvTest::Connection, [&](qv_viewer_& viewer) {
        // A NULL script is outside the interface: it plays nothing and fails.
        if (script == nullptr) {
            return int{QV_FAILED};
        }
        return QvResult(viewer.PlayScriptAsync(std::string(script)));
    });
}

int qv_viewer_exporttqxdata(qv_state_* state, const char* tqxPath)
{
    return QvCommand(state, QvTest::Proxy, [&](qv_viewer_& viewer) {
        return QvResult(viewer.ExportTqxData(Utf8ToWide(tqxPath)));
    });
}

int qv_viewer_getdatainfo(qv_state_* state, size_t bufLen, char* componentName, char* dataVersion)
{
    return QvCommand(state, QvTest::Proxy, [&](qv_viewer_& viewer) {
        std::wstring component;
        std::wstring version;
        if (viewer.GetCurrentDataInfo(component, version) != 0) {
            return int{QV_FAILED};
        }
        const int first = CopyOutText(component, componentName, bufLen);
        return WorstCopy(first, CopyOutText(version, dataVersion, bufLen));
    });
}

int qv_viewer_getviewertype(qv_state_* state, size_t len, char* viewerType)
{
    return QvCommand(state, QvTest::Proxy, [&](qv_viewer_& viewer) {
        std::wstring type;
        if (viewer.GetViewerType(type) != 0) {
            return int{QV_FAILED};
        }
        return CopyOutText(type, viewerType, len);
    });
}

int qv_viewer_notifybeforechecking(qv_state_* state, int* stop)
{
    return BoolOutput(state, QvTest::Proxy, stop, [](qv_viewer_& viewer, bool* value) {
        return viewer.NotifyBeforeChecking(value);
    });
}

int qv_viewer_notifyafterchecking(qv_state_* state)
{
    return QvCommand(state, QvTest::Proxy,
                     [](qv_viewer_& viewer) { return QvResult(viewer.NotifyAfterChecking()); });
}

int qv_viewer_notifyready(qv_state_* state)
{
    return QvCommand(state, QvTest::Proxy,
                     [](qv_viewer_& viewer) { return QvResult(viewer.NotifyConsoleReady()); });
}

int qv_viewer_notifytermination(qv_state_* state)
{
    return QvCommand(state, QvTest::Proxy, [](qv_viewer_& viewer) {
        return QvResult(static_cast<RVCMoxViewerCommandInterface&>(viewer).NotifyTermination());
    });
}

int qv_viewer_notifymodelloaded(qv_state_* state, const char* partName, const char* partNumber)
{
    return QvCommand(state, QvTest::Proxy, [&](qv_viewer_& viewer) {
        return QvResult(viewer.NotifyModelLoaded(Utf8ToWide(partName), Utf8ToWide(partNumber)));
    });
}

int qv_viewer_showwindow(qv_state_* state, int visible)
{
    return QvCommand(state, QvTest::Proxy, [&](qv_viewer_& viewer) {
        return QvResult(viewer.SetWindowVisibility(visible != 0));
    });
}

int qv_viewer_terminate(qv_state_* state)
{
    return QvCommand(state, QvTest::Proxy,
                     [](qv_viewer_& viewer) { return QvResult(viewer.Terminate()); });
}

void qv_viewer_onmodelloadedasync(qv_state_* state, qv_notify_cb callback)
{
    QvSetter(state, [&](qv_state_& s) { s.viewer->SetOnModelLoadedAsync(callback); });
}

void qv_viewer_onplayscriptfinished(qv_state_* state, qv_notify_cb callback)
{
    QvSetter(state, [&](qv_state_& s) { s.viewer->SetOnPlayScriptFinished(callback); });
}

} // extern "C"
