// The command sets that one end of a link can ask the other to carry out.
// A proxy implements them by sending, a handler by executing; every command
// operation returns int.
#pragma once

#include "RVCParam.h"

#include <list>
#include <string>
#include <vector>

// Virtual bases throughout, so every object holds exactly one of each interface.
// Nothing is deleted through an interface, hence the protected destructors.
class RVCCommandInterface {
public:
    // The id of the end the object stands for: a handler's own, a proxy's peer.
    virtual std::wstring GetAppId() = 0;
    virtual int ClearDocument() = 0;
    virtual int SetWindowVisibility(bool visible) = 0;
    virtual int Terminate() = 0;
    virtual int SetNotificationMessage(const std::wstring& message) = 0;

protected:
    ~RVCCommandInterface() = default;
};

class RVCGraphicsViewerCommandInterface : public virtual RVCCommandInterface {
public:
    virtual int Highlight(const std::list<std::wstring>& ids) = 0;
    virtual int ClearHighlight() = 0;
    virtual int SetCamera(const RVCMatrix4& camera) = 0;

protected:
    ~RVCGraphicsViewerCommandInterface() = default;
};

// What the console end sends to the viewer.
class RVCMoxViewerCommandInterface : public virtual RVCGraphicsViewerCommandInterface {
public:
    virtual int StartAppendHighlight() = 0;
    virtual int EndAppendHighlight() = 0;
    virtual int AppendHighlightElements(const std::vector<int>& color,
                                        const std::vector<std::wstring>& elemIds, bool contour,
                                        bool zoomable) = 0;
    virtual int AppendHighlightRefElements(const std::vector<std::wstring>& elemIds,
                                           bool zoomable) = 0;
    virtual int RemoveHighlightElements(const std::vector<std::wstring>& elemIds) = 0;
    virtual int AppendHighlightArrow(const std::vector<int>& color, const RVCPoint3& start,
                                     const RVCPoint3& end, bool doubleHeaded, bool reverseHead,
                                     double headLength, bool zoomable) = 0;
    virtual int AppendHighlightCircle(const std::vector<int>& color, const RVCPoint3& center,
                                      const RVCPoint3& normal, double radius, bool zoomable) = 0;
    virtual int AppendHighlightText(const std::vector<int>& color, const RVCPoint3& position,
                                    const std::wstring& text, double width, double height,
                                    bool zoomable) = 0;
    virtual int AppendHighlightPoints(const std::vector<std::vector<int>>& colors,
                                      const std::vector<RVCPoint3>& points,
                                      const std::vector<std::wstring>& texts, bool zoomable) = 0;
    virtual int AppendHighlightPolyline(const std::vector<int>& color,
                                        const std::vector<RVCPoint3>& points, int width,
                                        bool zoomable) = 0;
    virtual int AppendHighlightPolylines(const std::vector<std::vector<int>>& colors,
                                         const std::vector<std::vector<RVCPoint3>>& pointLists,
                                         int width, bool zoomable) = 0;
    virtual int AppendHighlightPolygon(const std::vector<std::vector<int>>& colors,
                                       const std::vector<RVCPoint3>& points,
                                       const std::vector<int>& pointIndices,
                                       const std::vector<std::wstring>& texts, bool zoomable) = 0;
    virtual int ClearHighlightNonElements() = 0;
    virtual int DisplayOnlyAroundHighlighted() = 0;
    virtual int ZoomToHighlighted(double magnification) = 0;
    virtual int SetViewDirection(const RVCPoint3& viewPos, const RVCPoint3& viewDir,
                                 const RVCPoint3& viewUp) = 0;
    // camera may be null: the result is still required.
    virtual int CaptureView(const std::wstring& imgPath, RVCMatrix4* camera, int width,
                            int height) = 0;
    virtual int IsModelLoaded(bool* loaded) = 0;
    // camera null sends no camera.
    virtual int LoadModel(const std::wstring& tqxPath, const RVCMatrix4* camera, bool force) = 0;
    virtual int StartSection(const RVCPoint3& position, const RVCPoint3& normal,
                             const RVCPoint3& rotateAxis) = 0;
    virtual int SnapToSection() = 0;
    virtual int SetSectionState(int showManipulator, int showSectionPlane, int showCap,
                                int showIntersectionLine, int specifyCapColor,
                                const std::vector<int>& capColor,
                                const std::vector<int>& intersectionLineColor,
                                int intersectionLineWeight) = 0;
    virtual int EndSection() = 0;
    // Only the results whose pointer is not null are looked up.
    virtual int GetSection(bool* active, RVCPoint3* position, RVCPoint3* normal,
                           RVCPoint3* rotateAxis) = 0;
    virtual int ExportTqxData(const std::wstring& tqxPath) = 0;
    virtual int GetCurrentDataInfo(std::wstring& componentName, std::wstring& dataVersion) = 0;
    virtual int WriteToPrivateStorage(const std::wstring& key, const std::wstring& filePath) = 0;
    virtual int ReadFromPrivateStorage(const std::wstring& key, const std::wstring& filePath) = 0;
    virtual int WriteValueToPrivateStorage(const std::wstring& key, const std::wstring& value) = 0;
    virtual int ReadValueFromPrivateStorage(const std::wstring& key, std::wstring& value) = 0;
    virtual int SetProperty(const std::wstring& key, const std::wstring& value) = 0;
    virtual int GetProperty(const std::wstring& key, std::wstring& value) = 0;
    virtual int NotifyBeforeChecking(bool* stop) = 0;
    virtual int NotifyAfterChecking() = 0;
    virtual int NotifyConsoleReady() = 0;
    virtual int NotifyTermination() = 0;
    virtual int NotifyModelLoaded(const std::wstring& partName, const std::wstring& partNumber) = 0;
    virtual int GetViewerType(std::wstring& viewerType) = 0;
    virtual int GetModelviewProjectionMatrix(RVCMatrix4& modelView, RVCMatrix4& projection) = 0;
    virtual int SetModelviewProjectionMatrix(const RVCMatrix4& modelView,
                                             const RVCMatrix4& projection) = 0;
    virtual int GetShadingState(int& shadingState) = 0;
    virtual int SetShadingState(int shadingState) = 0;
    // The script's bytes, whatever their encoding.
    virtual int PlayScript(const std::string& utf8Script) = 0;

protected:
    ~RVCMoxViewerCommandInterface() = default;
};

// What the viewer sends to the console end.
class RVCMoxConsoleCommandInterface : public virtual RVCCommandInterface {
public:
    virtual int IsModelLoaded(bool* loaded) = 0;
    virtual int LoadModel(const std::wstring& tqxPath, const RVCMatrix4* camera, bool force) = 0;
    virtual int SelectRelated(const std::vector<std::wstring>& elemIds) = 0;
    virtual int SyncCamera(const RVCMatrix4& camera) = 0;
    virtual int NotifyReady(int hwnd) = 0;
    virtual int NotifyTermination() = 0;
    virtual int NotifyWarning(const std::wstring& message) = 0;
    virtual int ExportCheckResults(const std::wstring& kvrPath, std::wstring& dataVersion,
                                   std::wstring& timestamp) = 0;

protected:
    ~RVCMoxConsoleCommandInterface() = default;
};
