// Sends the console end's commands to the viewer. The concrete proxy supplies GetAppId.
#pragma once

#include "RVCCommandInterfaces.h"
#include "RVCGraphicsViewerCommandProxy.h"

class RVCMoxViewerCommandProxy : public RVCGraphicsViewerCommandProxy,
                                 public virtual RVCMoxViewerCommandInterface {
public:
    int StartAppendHighlight() override;
    int EndAppendHighlight() override;
    int AppendHighlightElements(const std::vector<int>& color,
                                const std::vector<std::wstring>& elemIds, bool contour,
                                bool zoomable) override;
    int AppendHighlightRefElements(const std::vector<std::wstring>& elemIds,
                                   bool zoomable) override;
    int RemoveHighlightElements(const std::vector<std::wstring>& elemIds) override;
    int AppendHighlightArrow(const std::vector<int>& color, const RVCPoint3& start,
                             const RVCPoint3& end, bool doubleHeaded, bool reverseHead,
                             double headLength, bool zoomable) override;
    int AppendHighlightCircle(const std::vector<int>& color, const RVCPoint3& center,
                              const RVCPoint3& normal, double radius, bool zoomable) override;
    int AppendHighlightText(const std::vector<int>& color, const RVCPoint3& position,
                            const std::wstring& text, double width, double height,
                            bool zoomable) override;
    int AppendHighlightPoints(const std::vector<std::vector<int>>& colors,
                              const std::vector<RVCPoint3>& points,
                              const std::vector<std::wstring>& texts, bool zoomable) override;
    int AppendHighlightPolyline(const std::vector<int>& color, const std::vector<RVCPoint3>& points,
                                int width, bool zoomable) override;
    int AppendHighlightPolylines(const std::vector<std::vector<int>>& colors,
                                 const std::vector<std::vector<RVCPoint3>>& pointLists, int width,
                                 bool zoomable) override;
    int AppendHighlightPolygon(const std::vector<std::vector<int>>& colors,
                               const std::vector<RVCPoint3>& points,
                               const std::vector<int>& pointIndices,
                               const std::vector<std::wstring>& texts, bool zoomable) override;
    int ClearHighlightNonElements() override;
    int DisplayOnlyAroundHighlighted() override;
    int ZoomToHighlighted(double magnification) override;
    int SetViewDirection(const RVCPoint3& viewPos, const RVCPoint3& viewDir,
                         const RVCPoint3& viewUp) override;
    int CaptureView(const std::wstring& imgPath, RVCMatrix4* camera, int width,
                    int height) override;
    int IsModelLoaded(bool* loaded) override;
    int LoadModel(const std::wstring& tqxPath, const RVCMatrix4* camera, bool force) override;
    int StartSection(const RVCPoint3& position, const RVCPoint3& normal,
                     const RVCPoint3& rotateAxis) override;
    int SnapToSection() override;
    int SetSectionState(int showManipulator, int showSectionPlane, int showCap,
                        int showIntersectionLine, int specifyCapColor,
                        const std::vector<int>& capColor,
                        const std::vector<int>& intersectionLineColor,
                        int intersectionLineWeight) override;
    int EndSection() override;
    int GetSection(bool* active, RVCPoint3* position, RVCPoint3* normal,
                   RVCPoint3* rotateAxis) override;
    int ExportTqxData(const std::wstring& tqxPath) override;
    int GetCurrentDataInfo(std::wstring& componentName, std::wstring& dataVersion) override;
    int WriteToPrivateStorage(const std::wstring& key, const std::wstring& filePath) override;
    int ReadFromPrivateStorage(const std::wstring& key, const std::wstring& filePath) override;
    int WriteValueToPrivateStorage(const std::wstring& key, const std::wstring& value) override;
    int ReadValueFromPrivateStorage(const std::wstring& key, std::wstring& value) override;
    int SetProperty(const std::wstring& key, const std::wstring& value) override;
    int GetProperty(const std::wstring& key, std::wstring& value) override;
    int NotifyBeforeChecking(bool* stop) override;
    int NotifyAfterChecking() override;
    int NotifyConsoleReady() override;
    int NotifyTermination() override;
    int NotifyModelLoaded(const std::wstring& partName, const std::wstring& partNumber) override;
    int GetViewerType(std::wstring& viewerType) override;
    int GetModelviewProjectionMatrix(RVCMatrix4& modelView, RVCMatrix4& projection) override;
    int SetModelviewProjectionMatrix(const RVCMatrix4& modelView,
                                     const RVCMatrix4& projection) override;
    int GetShadingState(int& shadingState) override;
    int SetShadingState(int shadingState) override;
    int PlayScript(const std::string& utf8Script) override;

    virtual int LoadModelAsync(const std::wstring& tqxPath, const RVCMatrix4* camera, bool force);
    virtual void OnLoadModelAsyncCompleted(const RVCParamMap* results, void* userValue);
    virtual int NotifyConsoleReadyAsync();
    virtual void OnNotifyConsoleReadyAsyncCompleted(const RVCParamMap* results, void* userValue);
    virtual int PlayScriptAsync(const std::string& utf8Script);
    virtual void OnPlayScriptAsyncCompleted(const RVCParamMap* results, void* userValue);
};
