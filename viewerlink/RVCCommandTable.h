// Every command that the proxies send: its name, its parameters in packing
// order and its results in reading order. One sender reads these rows.
#pragma once

#include "RVCParam.h"

#include <vector>

struct RVCParamSpec {
    const wchar_t* key;
    RVCValueKind kind;
};

struct RVCResultSpec {
    const wchar_t* key;
    RVCValueKind kind;
    // Looked up only when its output pointer is not null; otherwise required always.
    bool onlyWhenWanted;
};

struct RVCCommandDescriptor {
    const wchar_t* name;
    std::vector<RVCParamSpec> params;
    std::vector<RVCResultSpec> results;
};

enum class RVCCommand {
    // base commands
    ClearDocument,
    SetWindowVisibility,
    Terminate,
    SetNotificationMessage,
    // graphics viewer
    Highlight,
    ClearHighlight,
    SetCamera,
    // console to viewer
    StartAppendHighlight,
    EndAppendHighlight,
    AppendHighlightElements,
    AppendHighlightRefElements,
    RemoveHighlightElements,
    AppendHighlightArrow,
    AppendHighlightCircle,
    AppendHighlightText,
    AppendHighlightPoints,
    AppendHighlightPolyline,
    AppendHighlightPolylinesOneColor,
    AppendHighlightPolylines,
    AppendHighlightPolygon,
    ClearHighlightNonElements,
    DisplayOnlyAroundHighlighted,
    ZoomToHighlighted,
    SetViewDirection,
    CaptureView,
    IsModelLoaded,
    LoadModel,
    StartSection,
    SnapToSection,
    SetSectionState,
    EndSection,
    GetSection,
    ExportTqxData,
    GetCurrentDataInfo,
    WriteToPrivateStorage,
    ReadFromPrivateStorage,
    WriteValueToPrivateStorage,
    ReadValueFromPrivateStorage,
    SetProperty,
    GetProperty,
    NotifyBeforeChecking,
    NotifyAfterChecking,
    NotifyConsoleReady,
    NotifyTermination,
    NotifyModelLoaded,
    GetViewerType,
    GetModelviewProjectionMatrix,
    SetModelviewProjectionMatrix,
    GetShadingState,
    SetShadingState,
    PlayScript,
};

const RVCCommandDescriptor& CommandDescriptor(RVCCommand command);
