// Element and geometry highlight exports.
#include "qv_export.h"

namespace {

RVCMoxViewerCommandInterface& Commands(qv_viewer_& viewer)
{
    return viewer;
}

template <typename Operation>
int Highlight(qv_state_* state, Operation operation)
{
    return QvCommand(state, QvTest::Connection,
                     [&](qv_viewer_& viewer) { return QvResult(operation(Commands(viewer))); });
}

// Texts of a point highlight: the caller's, or one empty text per point.
std::vector<std::wstring> TextsOrEmpty(const char* const* texts, int count)
{
    return texts != nullptr ? MakeWideList(texts, count) : MakeEmptyTexts(count);
}

} // namespace

extern "C" {

int qv_viewer_starthl(qv_state_* state)
{
    return Highlight(state, [](RVCMoxViewerCommandInterface& v) { return v.StartAppendHighlight(); });
}

int qv_viewer_endhl(qv_state_* state)
{
    return Highlight(state, [](RVCMoxViewerCommandInterface& v) { return v.EndAppendHighlight(); });
}

int qv_viewer_hlelems(qv_state_* state, const int* color, const char** elemIds, int count, int contour,
                      int zoomable)
{
    return Highlight(state, [&](RVCMoxViewerCommandInterface& v) {
        return v.AppendHighlightElements(MakeColor(color), MakeWideList(elemIds, count), contour != 0,
                                         zoomable != 0);
    });
}

int qv_viewer_hlrefelems(qv_state_* state, const char** elemIds, int count, int zoomable)
{
    return Highlight(state, [&](RVCMoxViewerCommandInterface& v) {
        return v.AppendHighlightRefElements(MakeWideList(elemIds, count), zoomable != 0);
    });
}

int qv_viewer_removehlelems(qv_state_* state, const char** elemIds, int count)
{
    return Highlight(state, [&](RVCMoxViewerCommandInterface& v) {
        return v.RemoveHighlightElements(MakeWideList(elemIds, count));
    });
}

int qv_viewer_aroundhl(qv_state_* state)
{
    return Highlight(state,
                     [](RVCMoxViewerCommandInterface& v) { return v.DisplayOnlyAroundHighlighted(); });
}

int qv_viewer_zoomtohl(qv_state_* state, double magnification)
{
    return Highlight(state, [&](RVCMoxViewerCommandInterface& v) {
        return v.ZoomToHighlighted(magnification);
    });
}

int qv_viewer_clearhl(qv_state_* state)
{
    return Highlight(state, [](RVCMoxViewerCommandInterface& v) { return v.ClearHighlight(); });
}

int qv_viewer_hlarrow(qv_state_* state, const int* color, const double* start, const double* end,
                      int doubleHeaded, int reverseHead, double headLength, int zoomable)
{
    return Highlight(state, [&](RVCMoxViewerCommandInterface& v) {
        return v.AppendHighlightArrow(MakeColor(color), MakePoint(start), MakePoint(end),
                                      doubleHeaded != 0, reverseHead != 0, headLength, zoomable != 0);
    });
}

int qv_viewer_hlcircle(qv_state_* state, const int* color, const double* center, const double* normal,
                       double radius, int zoomable)
{
    return Highlight(state, [&](RVCMoxViewerCommandInterface& v) {
        return v.AppendHighlightCircle(MakeColor(color), MakePoint(center), MakePoint(normal), radius,
                                       zoomable != 0);
    });
}

int qv_viewer_hltext(qv_state_* state, const int* color, const double* position, const char* text,
                     double width, double height, int zoomable)
{
    return Highlight(state, [&](RVCMoxViewerCommandInterface& v) {
        return v.AppendHighlightText(MakeColor(color), MakePoint(position), Utf8ToWide(text), width,
                                     height, zoomable != 0);
    });
}

int qv_viewer_hlpoints(qv_state_* state, const int* const* colors, const double* const* points, int count,
                       const char* const* texts, int zoomable)
{
    return Highlight(state, [&](RVCMoxViewerCommandInterface& v) {
        return v.AppendHighlightPoints(MakeColorList(colors, count), MakePointList(points, count),
                                       TextsOrEmpty(texts, count), zoomable != 0);
    });
}

int qv_viewer_hlpolyline(qv_state_* state, const int* color, const double* const* points, int count,
                         int width, int zoomable)
{
    return Highlight(state, [&](RVCMoxViewerCommandInterface& v) {
        return v.AppendHighlightPolyline(MakeColor(color), MakePointList(points, count), width,
                                         zoomable != 0);
    });
}

int qv_viewer_hlpolylines(qv_state_* state, const int* const* colors,
                          const double* const* const* pointLists, const int* pointCounts, int lineCount,
                          int width, int zoomable)
{
    return Highlight(state, [&](RVCMoxViewerCommandInterface& v) {
        return v.AppendHighlightPolylines(MakeColorList(colors, lineCount),
                                          MakePolylineList(pointLists, pointCounts, lineCount), width,
                                          zoomable != 0);
    });
}

int qv_viewer_hlpolygon(qv_state_* state, const int* const* colors, const double* const* points, int count,
                        const int* indices, int indexCount, const char* const* texts, int zoomable)
{
    return Highlight(state, [&](RVCMoxViewerCommandInterface& v) {
        return v.AppendHighlightPolygon(MakeColorList(colors, count), MakePointList(points, count),
                                        MakeIntList(indices, indexCount), TextsOrEmpty(texts, count),
                                        zoomable != 0);
    });
}

} // extern "C"
