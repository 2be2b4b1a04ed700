// View, camera, section and shading exports.
#include "qv_export.h"

#include <cstring>

namespace {

RVCMoxViewerCommandInterface& Commands(qv_viewer_& viewer)
{
    return viewer;
}

// A NULL matrix input sends the identity.
RVCMatrix4 MatrixOrIdentity(const double* m16)
{
    return m16 != nullptr ? MakeMatrix(m16) : RVCMatrix4();
}

std::vector<int> ColorOrEmpty(const int* color)
{
    return color != nullptr ? MakeColor(color) : std::vector<int>();
}

void CopyPoint(const RVCPoint3& point, double* out)
{
    if (out != nullptr) {
        out[0] = point.x;
        out[1] = point.y;
        out[2] = point.z;
    }
}

void CopyMatrix(const RVCMatrix4& matrix, double* out)
{
    if (out != nullptr) {
        std::memcpy(out, matrix.m, sizeof(matrix.m));
    }
}

template <typename Operation>
int Run(qv_state_* state, QvTest test, Operation operation)
{
    return QvCommand(state, test,
                     [&](qv_viewer_& viewer) { return QvResult(operation(viewer)); });
}

} // namespace

extern "C" {

int qv_viewer_setviewdir(qv_state_* state, const double* viewPos, const double* viewDir,
                         const double* viewUp)
{
    return Run(state, QvTest::Connection, [&](qv_viewer_& v) {
        return Commands(v).SetViewDirection(MakePoint(viewPos), MakePoint(viewDir), MakePoint(viewUp));
    });
}

int qv_viewer_captview(qv_state_* state, const char* imgPath, double* camera, int width, int height)
{
    return QvCommand(state, QvTest::Connection, [&](qv_viewer_& v) {
        RVCMatrix4 received;
        const int rc = Commands(v).CaptureView(Utf8ToWide(imgPath), camera != nullptr ? &received : nullptr,
                                               width, height);
        if (rc == 0) {
            CopyMatrix(received, camera);
        }
        return QvResult(rc);
    });
}

int qv_viewer_startsec(qv_state_* state, const double* position, const double* normal,
                       const double* rotateAxis)
{
    return Run(state, QvTest::Connection, [&](qv_viewer_& v) {
        return Commands(v).StartSection(MakePoint(position), MakePoint(normal), MakePoint(rotateAxis));
    });
}

int qv_viewer_snaptosec(qv_state_* state)
{
    return Run(state, QvTest::Connection, [](qv_viewer_& v) { return Commands(v).SnapToSection(); });
}

int qv_viewer_setsecstate(qv_state_* state, int showManipulator, int showSectionPlane, int showCap,
                          int showIntersectionLine, int specifyCapColor, const int* capColor,
                          const int* lineColor, int lineWeight)
{
    return Run(state, QvTest::Connection, [&](qv_viewer_& v) {
        return Commands(v).SetSectionState(showManipulator, showSectionPlane, showCap,
                                           showIntersectionLine, specifyCapColor,
                                           ColorOrEmpty(capColor), ColorOrEmpty(lineColor), lineWeight);
    });
}

int qv_viewer_endsec(qv_state_* state)
{
    return Run(state, QvTest::Connection, [](qv_viewer_& v) { return Commands(v).EndSection(); });
}

int qv_viewer_getsec(qv_state_* state, int* active, double* position, double* normal, double* rotateAxis)
{
    return QvCommand(state, QvTest::Connection, [&](qv_viewer_& v) {
        bool isActive = false;
        RVCPoint3 points[3];
        const int rc = Commands(v).GetSection(&isActive, &points[0], &points[1], &points[2]);
        if (rc == 0) {
            if (active != nullptr) {
                *active = isActive ? 1 : 0;
            }
            CopyPoint(points[0], position);
            CopyPoint(points[1], normal);
            CopyPoint(points[2], rotateAxis);
        }
        return QvResult(rc);
    });
}

int qv_viewer_getmodelviewproj(qv_state_* state, double* modelView, double* projection)
{
    return QvCommand(state, QvTest::Proxy, [&](qv_viewer_& v) {
        RVCMatrix4 view;
        RVCMatrix4 proj;
        const int rc = Commands(v).GetModelviewProjectionMatrix(view, proj);
        if (rc == 0) {
            CopyMatrix(view, modelView);
            CopyMatrix(proj, projection);
        }
        return QvResult(rc);
    });
}

int qv_viewer_setmodelviewproj(qv_state_* state, const double* modelView, const double* projection)
{
    return Run(state, QvTest::Proxy, [&](qv_viewer_& v) {
        return Commands(v).SetModelviewProjectionMatrix(MatrixOrIdentity(modelView),
                                                        MatrixOrIdentity(projection));
    });
}

int qv_viewer_getshadingstate(qv_state_* state, int* shadingState)
{
    return QvCommand(state, QvTest::Proxy, [&](qv_viewer_& v) {
        int value = 0;
        const int rc = Commands(v).GetShadingState(value);
        if (rc == 0 && shadingState != nullptr) {
            *shadingState = value;
        }
        return QvResult(rc);
    });
}

int qv_viewer_setshadingstate(qv_state_* state, int shadingState)
{
    return Run(state, QvTest::Proxy,
               [&](qv_viewer_& v) { return Commands(v).SetShadingState(shadingState); });
}

int qv_viewer_setcamera(qv_state_* state, const double* camera)
{
    return QvCommand(state, QvTest::Connection, [&](qv_viewer_& v) {
        const RVCMatrix4 matrix = MatrixOrIdentity(camera);
        return QvResult(QvResendWhileBusy([&] { return Commands(v).SetCamera(matrix); }));
    });
}

int qv_viewer_setcameraasync(qv_state_* state, const double* camera)
{
    return Run(state, QvTest::Connection,
               [&](qv_viewer_& v) { return v.SetCameraAsync(MatrixOrIdentity(camera)); });
}

} // extern "C"
