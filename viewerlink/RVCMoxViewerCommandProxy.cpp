#include "RVCMoxViewerCommandProxy.h"

namespace {

using Self = RVCMoxViewerCommandProxy;
using C = RVCCommand;

RVCAsyncCompletion AsCompletion(void (Self::*completion)(const RVCParamMap*, void*))
{
    return static_cast<RVCAsyncCompletion>(completion);
}

} // namespace

int RVCMoxViewerCommandProxy::StartAppendHighlight()
{
    return RunCommand(C::StartAppendHighlight, {});
}

int RVCMoxViewerCommandProxy::EndAppendHighlight()
{
    return RunCommand(C::EndAppendHighlight, {});
}

int RVCMoxViewerCommandProxy::AppendHighlightElements(const std::vector<int>& color,
                                                      const std::vector<std::wstring>& elemIds,
                                                      bool contour, bool zoomable)
{
    return RunCommand(C::AppendHighlightElements, {}, color, elemIds, contour, zoomable);
}

int RVCMoxViewerCommandProxy::AppendHighlightRefElements(const std::vector<std::wstring>& elemIds,
                                                         bool zoomable)
{
    return RunCommand(C::AppendHighlightRefElements, {}, elemIds, zoomable);
}

int RVCMoxViewerCommandProxy::RemoveHighlightElements(const std::vector<std::wstring>& elemIds)
{
    return RunCommand(C::RemoveHighlightElements, {}, elemIds);
}

int RVCMoxViewerCommandProxy::AppendHighlightArrow(const std::vector<int>& color,
                                                   const RVCPoint3& start, const RVCPoint3& end,
                                                   bool doubleHeaded, bool reverseHead,
                                                   double headLength, bool zoomable)
{
    return RunCommand(C::AppendHighlightArrow, {}, color, start, end, doubleHeaded, reverseHead,
                      headLength, zoomable);
}

int RVCMoxViewerCommandProxy::AppendHighlightCircle(const std::vector<int>& color,
                                                    const RVCPoint3& center,
                                                    const RVCPoint3& normal, double radius,
                                                    bool zoomable)
{
    return RunCommand(C::AppendHighlightCircle, {}, color, center, normal, radius, zoomable);
}

int RVCMoxViewerCommandProxy::AppendHighlightText(const std::vector<int>& color,
                                                  const RVCPoint3& position,
                                                  const std::wstring& text, double width,
                                                  double height, bool zoomable)
{
    return RunCommand(C::AppendHighlightText, {}, color, position, text, width, height, zoomable);
}

int RVCMoxViewerCommandProxy::AppendHighlightPoints(const std::vector<std::vector<int>>& colors,
                                                    const std::vector<RVCPoint3>& points,
                                                    const std::vector<std::wstring>& texts,
                                                    bool zoomable)
{
    return RunCommand(C::AppendHighlightPoints, {}, colors, points, texts, zoomable);
}

int RVCMoxViewerCommandProxy::AppendHighlightPolyline(const std::vector<int>& color,
                                                      const std::vector<RVCPoint3>& points,
                                                      int width, bool zoomable)
{
    return RunCommand(C::AppendHighlightPolyline, {}, color, points, width, zoomable);
}

int RVCMoxViewerCommandProxy::AppendHighlightPolylines(
    const std::vector<std::vector<int>>& colors,
    const std::vector<std::vector<RVCPoint3>>& pointLists, int width, bool zoomable)
{
    if (colors.size() == 1) {
        return RunCommand(C::AppendHighlightPolylinesOneColor, {}, colors.front(), pointLists,
                          width, zoomable);
    }
    return RunCommand(C::AppendHighlightPolylines, {}, colors, pointLists, width, zoomable);
}

int RVCMoxViewerCommandProxy::AppendHighlightPolygon(const std::vector<std::vector<int>>& colors,
                                                     const std::vector<RVCPoint3>& points,
                                                     const std::vector<int>& pointIndices,
                                                     const std::vector<std::wstring>& texts,
                                                     bool zoomable)
{
    return RunCommand(C::AppendHighlightPolygon, {}, colors, points, pointIndices, texts, zoomable);
}

int RVCMoxViewerCommandProxy::ClearHighlightNonElements()
{
    return RunCommand(C::ClearHighlightNonElements, {});
}

int RVCMoxViewerCommandProxy::DisplayOnlyAroundHighlighted()
{
    return RunCommand(C::DisplayOnlyAroundHighlighted, {});
}

int RVCMoxViewerCommandProxy::ZoomToHighlighted(double magnification)
{
    return RunCommand(C::ZoomToHighlighted, {}, magnification);
}

int RVCMoxViewerCommandProxy::SetViewDirection(const RVCPoint3& viewPos, const RVCPoint3& viewDir,
                                               const RVCPoint3& viewUp)
{
    return RunCommand(C::SetViewDirection, {}, viewPos, viewDir, viewUp);
}

int RVCMoxViewerCommandProxy::CaptureView(const std::wstring& imgPath, RVCMatrix4* camera,
                                          int width, int height)
{
    return RunCommand(C::CaptureView, {camera}, imgPath, width, height);
}

int RVCMoxViewerCommandProxy::IsModelLoaded(bool* loaded)
{
    return RunCommand(C::IsModelLoaded, {loaded});
}

int RVCMoxViewerCommandProxy::LoadModel(const std::wstring& tqxPath, const RVCMatrix4* camera,
                                        bool force)
{
    return RunCommand(C::LoadModel, {}, tqxPath, camera, force);
}

int RVCMoxViewerCommandProxy::StartSection(const RVCPoint3& position, const RVCPoint3& normal,
                                           const RVCPoint3& rotateAxis)
{
    return RunCommand(C::StartSection, {}, position, normal, rotateAxis);
}

int RVCMoxViewerCommandProxy::SnapToSection()
{
    return RunCommand(C::SnapToSection, {});
}

int RVCMoxViewerCommandProxy::SetSectionState(int showManipulator, int showSectionPlane,
                                              int showCap, int showIntersectionLine,
                                              int specifyCapColor, const std::vector<int>& capColor,
                                              const std::vector<int>& intersectionLineColor,
                                              int intersectionLineWeight)
{
    return RunCommand(C::SetSectionState, {}, showManipulator, showSectionPlane, showCap,
                      showIntersectionLine, specifyCapColor, capColor, intersectionLineColor,
                      intersectionLineWeight);
}

int RVCMoxViewerCommandProxy::EndSection()
{
    return RunCommand(C::EndSection, {});
}

int RVCMoxViewerCommandProxy::GetSection(bool* active, RVCPoint3* position, RVCPoint3* normal,
                                         RVCPoint3* rotateAxis)
{
    return RunCommand(C::GetSection, {active, position, normal, rotateAxis});
}

int RVCMoxViewerCommandProxy::ExportTqxData(const std::wstring& tqxPath)
{
    return RunCommand(C::ExportTqxData, {}, tqxPath);
}

int RVCMoxViewerCommandProxy::GetCurrentDataInfo(std::wstring& componentName,
                                                 std::wstring& dataVersion)
{
    return RunCommand(C::GetCurrentDataInfo, {&componentName, &dataVersion});
}

int RVCMoxViewerCommandProxy::WriteToPrivateStorage(const std::wstring& key,
                                                    const std::wstring& filePath)
{
    return RunCommand(C::WriteToPrivateStorage, {}, key, filePath);
}

int RVCMoxViewerCommandProxy::ReadFromPrivateStorage(const std::wstring& key,
                                                     const std::wstring& filePath)
{
    return RunCommand(C::ReadFromPrivateStorage, {}, key, filePath);
}

int RVCMoxViewerCommandProxy::WriteValueToPrivateStorage(const std::wstring& key,
                                                         const std::wstring& value)
{
    return RunCommand(C::WriteValueToPrivateStorage, {}, key, value);
}

int RVCMoxViewerCommandProxy::ReadValueFromPrivateStorage(const std::wstring& key,
                                                          std::wstring& value)
{
    return RunCommand(C::ReadValueFromPrivateStorage, {&value}, key);
}

int RVCMoxViewerCommandProxy::SetProperty(const std::wstring& key, const std::wstring& value)
{
    return RunCommand(C::SetProperty, {}, key, value);
}

int RVCMoxViewerCommandProxy::GetProperty(const std::wstring& key, std::wstring& value)
{
    return RunCommand(C::GetProperty, {&value}, key);
}

int RVCMoxViewerCommandProxy::NotifyBeforeChecking(bool* stop)
{
    return RunCommand(C::NotifyBeforeChecking, {stop});
}

int RVCMoxViewerCommandProxy::NotifyAfterChecking()
{
    return RunCommand(C::NotifyAfterChecking, {});
}

int RVCMoxViewerCommandProxy::NotifyConsoleReady()
{
    return RunCommand(C::NotifyConsoleReady, {});
}

int RVCMoxViewerCommandProxy::NotifyTermination()
{
    return RunCommand(C::NotifyTermination, {});
}

int RVCMoxViewerCommandProxy::NotifyModelLoaded(const std::wstring& partName,
                                                const std::wstring& partNumber)
{
    return RunCommand(C::NotifyModelLoaded, {}, partName, partNumber);
}

int RVCMoxViewerCommandProxy::GetViewerType(std::wstring& viewerType)
{
    return RunCommand(C::GetViewerType, {&viewerType});
}

int RVCMoxViewerCommandProxy::GetModelviewProjectionMatrix(RVCMatrix4& modelView,
                                                           RVCMatrix4& projection)
{
    return RunCommand(C::GetModelviewProjectionMatrix, {&modelView, &projection});
}

int RVCMoxViewerCommandProxy::SetModelviewProjectionMatrix(const RVCMatrix4& modelView,
                                                           const RVCMatrix4& projection)
{
    return RunCommand(C::SetModelviewProjectionMatrix, {}, modelView, projection);
}

int RVCMoxViewerCommandProxy::GetShadingState(int& shadingState)
{
    return RunCommand(C::GetShadingState, {&shadingState});
}

int RVCMoxViewerCommandProxy::SetShadingState(int shadingState)
{
    return RunCommand(C::SetShadingState, {}, shadingState);
}

int RVCMoxViewerCommandProxy::PlayScript(const std::string& utf8Script)
{
    return RunCommand(C::PlayScript, {}, utf8Script);
}

int RVCMoxViewerCommandProxy::LoadModelAsync(const std::wstring& tqxPath, const RVCMatrix4* camera,
                                             bool force)
{
    return RunAsyncCommand(C::LoadModel, AsCompletion(&Self::OnLoadModelAsyncCompleted), false,
                           tqxPath, camera, force);
}

void RVCMoxViewerCommandProxy::OnLoadModelAsyncCompleted(const RVCParamMap*, void*) {}

int RVCMoxViewerCommandProxy::NotifyConsoleReadyAsync()
{
    return RunAsyncCommand(C::NotifyConsoleReady,
                           AsCompletion(&Self::OnNotifyConsoleReadyAsyncCompleted), false);
}

void RVCMoxViewerCommandProxy::OnNotifyConsoleReadyAsyncCompleted(const RVCParamMap*, void*) {}

int RVCMoxViewerCommandProxy::PlayScriptAsync(const std::string& utf8Script)
{
    return RunAsyncCommand(C::PlayScript, AsCompletion(&Self::OnPlayScriptAsyncCompleted), false,
                           utf8Script);
}

void RVCMoxViewerCommandProxy::OnPlayScriptAsyncCompleted(const RVCParamMap*, void*) {}
