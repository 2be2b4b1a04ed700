#include "RVCCommandTable.h"

#include "RVCCommandNames.h"

#include <cstddef>

namespace {

namespace cmd = rvc_command;
namespace key = rvc_key;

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
        {cmd::ClearDocument, {}, {}},
        {cmd::SetWindowVisibility, {{key::Visible, kBool}}, {}},
        {cmd::Terminate, {}, {}},
        {cmd::SetNotificationMessage, {{key::Message, kString}}, {}},

        {cmd::Highlight, {{key::IDs, kArray}}, {}},
        {cmd::ClearHighlight, {}, {}},
        {cmd::SetCamera, {{key::Camera, kMatrix4}}, {}},

        {cmd::StartAppendHighlight, {}, {}},
        {cmd::EndAppendHighlight, {}, {}},
        {cmd::AppendHighlightElements,
         {{key::Color, kArray}, {key::ElemIDs, kArray}, {key::Contour, kBool}, {key::Zoomable, kBool}},
         {}},
        {cmd::AppendHighlightRefElements, {{key::ElemIDs, kArray}, {key::Zoomable, kBool}}, {}},
        {cmd::RemoveHighlightElements, {{key::ElemIDs, kArray}}, {}},
        {cmd::AppendHighlightArrow,
         {{key::Color, kArray},
          {key::Start, kPoint3},
          {key::End, kPoint3},
          {key::DoubleHeaded, kBool},
          {key::ReverseHead, kBool},
          {key::HeadLength, kDouble},
          {key::Zoomable, kBool}},
         {}},
        {cmd::AppendHighlightCircle,
         {{key::Color, kArray},
          {key::Center, kPoint3},
          {key::Normal, kPoint3},
          {key::Radius, kDouble},
          {key::Zoomable, kBool}},
         {}},
        {cmd::AppendHighlightText,
         {{key::Color, kArray},
          {key::Position, kPoint3},
          {key::Text, kString},
          {key::Width, kDouble},
          {key::Height, kDouble},
          {key::Zoomable, kBool}},
         {}},
        {cmd::AppendHighlightPoints,
         {{key::Colors, kArray}, {key::Points, kArray}, {key::Texts, kArray}, {key::Zoomable, kBool}},
         {}},
        {cmd::AppendHighlightPolyline,
         {{key::Color, kArray}, {key::Points, kArray}, {key::Width, kInt32}, {key::Zoomable, kBool}},
         {}},
        // One colour travels as a plain colour; any other number as a list.
        {cmd::AppendHighlightPolylines,
         {{key::Color, kArray}, {key::PointsList, kArray}, {key::Width, kInt32}, {key::Zoomable, kBool}},
         {}},
        {cmd::AppendHighlightPolylines,
         {{key::Colors, kArray}, {key::PointsList, kArray}, {key::Width, kInt32}, {key::Zoomable, kBool}},
         {}},
        {cmd::AppendHighlightPolygon,
         {{key::Colors, kArray},
          {key::Points, kArray},
          {key::PointIndices, kArray},
          {key::Texts, kArray},
          {key::Zoomable, kBool}},
         {}},
        {cmd::ClearHighlightNonElements, {}, {}},
        {cmd::DisplayOnlyAroundHighlighted, {}, {}},
        {cmd::ZoomToHighlighted, {{key::Magnification, kDouble}}, {}},
        {cmd::SetViewDirection,
         {{key::ViewPos, kPoint3}, {key::ViewDir, kPoint3}, {key::ViewUp, kPoint3}},
         {}},
        {cmd::CaptureView,
         {{key::ImgPath, kString}, {key::Width, kInt32}, {key::Height, kInt32}},
         {{key::Camera, kMatrix4, false}}},
        {cmd::IsModelLoaded, {}, {{key::Loaded, kBool, false}}},
        {cmd::LoadModel, {{key::TqxPath, kString}, {key::Camera, kMatrix4}, {key::Force, kBool}}, {}},
        {cmd::StartSection,
         {{key::Position, kPoint3}, {key::Normal, kPoint3}, {key::RotateAxis, kPoint3}},
         {}},
        {cmd::SnapToSection, {}, {}},
        {cmd::SetSectionState,
         {{key::ShowManipulator, kInt32},
          {key::ShowSectionPlane, kInt32},
          {key::ShowCap, kInt32},
          {key::ShowIntersectionLine, kInt32},
          {key::SpecifyCapColor, kInt32},
          {key::CapColor, kArray},
          {key::IntersectionLineColor, kArray},
          {key::IntersectionLineWeight, kInt32}},
         {}},
        {cmd::EndSection, {}, {}},
        {cmd::GetSection,
         {},
         {{key::Active, kBool, true},
          {key::Position, kPoint3, true},
          {key::Normal, kPoint3, true},
          {key::RotateAxis, kPoint3, true}}},
        {cmd::ExportTqxData, {{key::TqxPath, kString}}, {}},
        {cmd::GetCurrentDataInfo,
         {},
         {{key::ComponentName, kString, false}, {key::DataVersion, kString, false}}},
        {cmd::WriteToPrivateStorage, {{key::Key, kString}, {key::FilePath, kString}}, {}},
        {cmd::ReadFromPrivateStorage, {{key::Key, kString}, {key::FilePath, kString}}, {}},
        {cmd::WriteValueToPrivateStorage, {{key::Key, kString}, {key::Value, kString}}, {}},
        {cmd::ReadValueFromPrivateStorage, {{key::Key, kString}}, {{key::Value, kString, false}}},
        {cmd::SetProperty, {{key::Key, kString}, {key::Value, kString}}, {}},
        {cmd::GetProperty, {{key::Key, kString}}, {{key::Value, kString, false}}},
        {cmd::NotifyBeforeChecking, {}, {{key::Stop, kBool, false}}},
        {cmd::NotifyAfterChecking, {}, {}},
        {cmd::NotifyConsoleReady, {}, {}},
        {cmd::NotifyTermination, {}, {}},
        {cmd::NotifyModelLoaded, {{key::PartName, kString}, {key::PartNumber, kString}}, {}},
        {cmd::GetViewerType, {}, {{key::ViewerType, kString, false}}},
        {cmd::GetModelviewProjectionMatrix,
         {},
         {{key::ModelView, kMatrix4, false}, {key::Projection, kMatrix4, false}}},
        {cmd::SetModelviewProjectionMatrix,
         {{key::ModelView, kMatrix4}, {key::Projection, kMatrix4}},
         {}},
        {cmd::GetShadingState, {}, {{key::ShadingState, kInt32, false}}},
        {cmd::SetShadingState, {{key::ShadingState, kInt32}}, {}},
        {cmd::PlayScript, {{key::PlayScriptUtf8, kBlob}}, {}},
    };
    return table;
}

} // namespace

const RVCCommandDescriptor& CommandDescriptor(RVCCommand command)
{
    return Table().at(static_cast<size_t>(command));
}
