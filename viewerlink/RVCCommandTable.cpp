#include "RVCCommandTable.h"

#include <cstddef>

namespace {

constexpr RVCValueKind kBool = RVCValueKind::Bool;
constexpr RVCValueKind kInt32 = RVCValueKind::Int32;
constexpr RVCValueKind kDouble = RVCValueKind::Double;
constexpr RVCValueKind kPoint3 = RVCValueKind::Point3;
constexpr RVCValueKind kMatrix4 = RVCValueKind::Matrix4;
constexpr RVCValueKind kString = RVCValueKind::String;
constexpr RVCValueKind kBlob = RVCValueKind::Blob;
constexpr RVCValueKind kArray = RVCValueKind::Array;

// Rows in the order of RVCCommand.
const std::vector<RVCCommandDescriptor>& Table()
{
    static const std::vector<RVCCommandDescriptor> table{
        {L"ClearDocument", {}, {}},
        {L"SetWindowVisibility", {{L"Visible", kBool}}, {}},
        {L"Terminate", {}, {}},
        {L"SetNotificationMessage", {{L"Message", kString}}, {}},

        {L"Highlight", {{L"IDs", kArray}}, {}},
        {L"ClearHighlight", {}, {}},
        {L"SetCamera", {{L"Camera", kMatrix4}}, {}},

        {L"StartAppendHighlight", {}, {}},
        {L"EndAppendHighlight", {}, {}},
        {L"AppendHighlightElements",
         {{L"Color", kArray}, {L"ElemIDs", kArray}, {L"Contour", kBool}, {L"Zoomable", kBool}},
         {}},
        {L"AppendHighlightRefElements", {{L"ElemIDs", kArray}, {L"Zoomable", kBool}}, {}},
        {L"RemoveHighlightElements", {{L"ElemIDs", kArray}}, {}},
        {L"AppendHighlightArrow",
         {{L"Color", kArray},
          {L"Start", kPoint3},
          {L"End", kPoint3},
          {L"DoubleHeaded", kBool},
          {L"ReverseHead", kBool},
          {L"HeadLength", kDouble},
          {L"Zoomable", kBool}},
         {}},
        {L"AppendHighlightCircle",
         {{L"Color", kArray},
          {L"Center", kPoint3},
          {L"Normal", kPoint3},
          {L"Radius", kDouble},
          {L"Zoomable", kBool}},
         {}},
        {L"AppendHighlightText",
         {{L"Color", kArray},
          {L"Position", kPoint3},
          {L"Text", kString},
          {L"Width", kDouble},
          {L"Height", kDouble},
          {L"Zoomable", kBool}},
         {}},
        {L"AppendHighlightPoints",
         {{L"Colors", kArray}, {L"Points", kArray}, {L"Texts", kArray}, {L"Zoomable", kBool}},
         {}},
        {L"AppendHighlightPolyline",
         {{L"Color", kArray}, {L"Points", kArray}, {L"Width", kInt32}, {L"Zoomable", kBool}},
         {}},
        // One colour travels as a plain colour; any other number as a list.
        {L"AppendHighlightPolylines",
         {{L"Color", kArray}, {L"PointsList", kArray}, {L"Width", kInt32}, {L"Zoomable", kBool}},
         {}},
        {L"AppendHighlightPolylines",
         {{L"Colors", kArray}, {L"PointsList", kArray}, {L"Width", kInt32}, {L"Zoomable", kBool}},
         {}},
        {L"AppendHighlightPolygon",
         {{L"Colors", kArray},
          {L"Points", kArray},
          {L"PointIndices", kArray},
          {L"Texts", kArray},
          {L"Zoomable", kBool}},
         {}},
        {L"ClearHighlightNonElements", {}, {}},
        {L"DisplayOnlyAroundHighlighted", {}, {}},
        {L"ZoomToHighlighted", {{L"Magnification", kDouble}}, {}},
        {L"SetViewDirection",
         {{L"ViewPos", kPoint3}, {L"ViewDir", kPoint3}, {L"ViewUp", kPoint3}},
         {}},
        {L"CaptureView",
         {{L"ImgPath", kString}, {L"Width", kInt32}, {L"Height", kInt32}},
         {{L"Camera", kMatrix4, false}}},
        {L"IsModelLoaded", {}, {{L"Loaded", kBool, false}}},
        {L"LoadModel", {{L"TqxPath", kString}, {L"Camera", kMatrix4}, {L"Force", kBool}}, {}},
        {L"StartSection",
         {{L"Position", kPoint3}, {L"Normal", kPoint3}, {L"RotateAxis", kPoint3}},
         {}},
        {L"SnapToSection", {}, {}},
        {L"SetSectionState",
         {{L"ShowManipulator", kInt32},
          {L"ShowSectionPlane", kInt32},
          {L"ShowCap", kInt32},
          {L"ShowIntersectionLine", kInt32},
          {L"SpecifyCapColor", kInt32},
          {L"CapColor", kArray},
          {L"IntersectionLineColor", kArray},
          {L"IntersectionLineWeight", kInt32}},
         {}},
        {L"EndSection", {}, {}},
        {L"GetSection",
         {},
         {{L"Active", kBool, true},
          {L"Position", kPoint3, true},
          {L"Normal", kPoint3, true},
          {L"RotateAxis", kPoint3, true}}},
        {L"ExportTqxData", {{L"TqxPath", kString}}, {}},
        {L"GetCurrentDataInfo",
         {},
         {{L"ComponentName", kString, false}, {L"DataVersion", kString, false}}},
        {L"WriteToPrivateStorage", {{L"Key", kString}, {L"FilePath", kString}}, {}},
        {L"ReadFromPrivateStorage", {{L"Key", kString}, {L"FilePath", kString}}, {}},
        {L"WriteValueToPrivateStorage", {{L"Key", kString}, {L"Value", kString}}, {}},
        {L"ReadValueFromPrivateStorage", {{L"Key", kString}}, {{L"Value", kString, false}}},
        {L"SetProperty", {{L"Key", kString}, {L"Value", kString}}, {}},
        {L"GetProperty", {{L"Key", kString}}, {{L"Value", kString, false}}},
        {L"NotifyBeforeChecking", {}, {{L"Stop", kBool, false}}},
        {L"NotifyAfterChecking", {}, {}},
        {L"NotifyConsoleReady", {}, {}},
        {L"NotifyTermination", {}, {}},
        {L"NotifyModelLoaded", {{L"PartName", kString}, {L"PartNumber", kString}}, {}},
        {L"GetViewerType", {}, {{L"ViewerType", kString, false}}},
        {L"GetModelviewProjectionMatrix",
         {},
         {{L"ModelView", kMatrix4, false}, {L"Projection", kMatrix4, false}}},
        {L"SetModelviewProjectionMatrix",
         {{L"ModelView", kMatrix4}, {L"Projection", kMatrix4}},
         {}},
        {L"GetShadingState", {}, {{L"ShadingState", kInt32, false}}},
        {L"SetShadingState", {{L"ShadingState", kInt32}}, {}},
        {L"PlayScript", {{L"PlayScriptUtf8", kBlob}}, {}},
    };
    return table;
}

} // namespace

const RVCCommandDescriptor& CommandDescriptor(RVCCommand command)
{
    return Table().at(static_cast<size_t>(command));
}
