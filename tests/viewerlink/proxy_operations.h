// The table of every proxy operation: how to call it, the map it must send,
// and the results it reads, in order. Shared by the in-process and the
// cross-process proxy tests.
#pragma once

#include "RVCMoxViewerCommandProxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace proxy_ops {

using Bytes = std::vector<uint8_t>;

// Turns a value into its serialized bytes, so that two values can be compared exactly as they
// would travel without relying on an equality operator.
inline Bytes WireOf(const RVCValue& value)
{
    // The buffer gets its full size up front, because Write stores through a raw pointer and
    // cannot make it grow. SerializedSize must therefore not be smaller than what Write puts out.
    Bytes out(value.SerializedSize());
    uint8_t* cursor = out.data();
    value.Write(cursor);
    return out;
}

// Expected values are spelled out element by element, not through the list constructors.
inline RVCValue Arr(std::vector<RVCValue> elements)
{
    return RVCValue(std::move(elements));
}

inline RVCValue Ints(std::initializer_list<int32_t> values)
{
    std::vector<RVCValue> elements;
    // Each number becomes an element of its own, and an empty list gives an Array without
    // elements.
    for (int32_t v : values) {
        elements.emplace_back(v);
    }
    return Arr(std::move(elements));
}

inline RVCValue Strs(std::initializer_list<const wchar_t*> values)
{
    std::vector<RVCValue> elements;
    for (const wchar_t* v : values) {
        // Builds the wide string explicitly, so an empty literal still becomes a string element:
        // Strs({L"t1", L""}) has two elements, not one.
        elements.emplace_back(std::wstring(v));
    }
    return Arr(std::move(elements));
}

// Makes the points handed to the proxy. They are marked valid, unlike the expected points made by
// Pt.
inline RVCPoint3 P(double x, double y, double z)
{
    return RVCPoint3{x, y, z, true};
}

// Makes a point as expected on the wire. It is marked invalid on purpose, while the matching input
// from P is valid: equal bytes from WireOf then show that the flag does not reach the serialized
// form.
inline RVCValue Pt(double x, double y, double z)
{
    return RVCValue(RVCPoint3{x, y, z, false});
}

inline RVCMatrix4 Matrix(double first)
{
    RVCMatrix4 m;
    for (int i = 0; i < 16; ++i) {
        // Sixteen different values in a row, so an element that is moved, transposed or lost
        // changes the bytes. Matrix(0.5) runs from 0.5 to 15.5, and Matrix(-3.0) from -3 to 12.
        m.m[i] = first + i;
    }
    return m;
}

inline RVCValue Blob(const std::string& bytes)
{
    // The explicit length keeps zero bytes inside the blob. PlayScript sends its text with a
    // closing zero, so the four bytes of "ab\xC3\xA9" are expected as a blob of five, and an empty
    // script as a blob of one zero byte.
    return RVCValue(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Builds the full map that a call must send: the command name under $Command plus the given
// parameters. Their order here has no effect on the comparison, since they are stored by key.
inline RVCParamMap Cmd(const wchar_t* name,
                       std::initializer_list<std::pair<const wchar_t*, RVCValue>> params = {})
{
    RVCParamMap map;
    map[L"$Command"] = RVCValue(std::wstring(name));
    for (const auto& p : params) {
        // A key given twice keeps its last value.
        map[p.first] = p.second;
    }
    return map;
}

// One completion callback as it was received; TestProxy appends these in the order in which the
// callbacks run.
struct Completed {
    std::string name;
    // The pointer handed to the callback, with no copy of the map behind it. Comparing it with
    // null is fine at any time, but it may be followed only while the map it points to is still
    // alive.
    const RVCParamMap* results;
    // The pointer is stored exactly as it came in, so a test can compare it with the one it passed
    // along.
    void* userValue;
};

// Completions are logged outside the proxy so that they can be checked after it is gone.
class TestProxy : public RVCMoxViewerCommandProxy {
public:
    // Only a reference to the log is kept, so the vector must outlive the proxy, including
    // completions that run late.
    explicit TestProxy(std::vector<Completed>& log, std::wstring appId = L"ProxyTestViewer")
        : log_(log), appId_(std::move(appId))
    {
    }
    std::wstring GetAppId() override { return appId_; }

    void OnTerminateAsyncCompleted(const RVCParamMap* r, void* u) override
    {
        // The names passed to Log are the ones that the operation table lists as completion; a
        // spelling that differs between the two would make a correct callback look like a wrong
        // one.
        Log("Terminate", r, u);
    }
    void OnHighlightAsyncCompleted(const RVCParamMap* r, void* u) override
    {
        Log("Highlight", r, u);
    }
    void OnClearHighlightAsyncCompleted(const RVCParamMap* r, void* u) override
    {
        Log("ClearHighlight", r, u);
    }
    void OnSetCameraAsyncCompleted(const RVCParamMap* r, void* u) override
    {
        // SetCameraAsync has no completion in the table. This override still logs one, so that a
        // call which should not have come becomes visible.
        Log("SetCamera", r, u);
    }
    void OnLoadModelAsyncCompleted(const RVCParamMap* r, void* u) override
    {
        Log("LoadModel", r, u);
    }
    void OnNotifyConsoleReadyAsyncCompleted(const RVCParamMap* r, void* u) override
    {
        Log("NotifyConsoleReady", r, u);
    }
    void OnPlayScriptAsyncCompleted(const RVCParamMap* r, void* u) override
    {
        Log("PlayScript", r, u);
    }

    // Optional hook that runs after a completion has been logged. It may delete the proxy from
    // inside its own callback.
    std::function<void()> onCompleted;

private:
    void Log(const char* name, const RVCParamMap* r, void* u)
    {
        // Logged before the hook runs, so the hook can already see the entry and the record
        // survives even if the hook deletes the proxy.
        log_.push_back({name, r, u});
        // A copy: the hook may delete this proxy, and with it onCompleted.
        const std::function<void()> hook = onCompleted;
        // Nothing after this call touches a member, because the object may be gone by then. Code
        // added below the hook would have to keep to that.
        if (hook) {
            hook();
        }
    }
    std::vector<Completed>& log_;
    std::wstring appId_;
};

// Outputs preset to values that no answer below uses.
struct Outputs {
    Outputs()
    {
        // No answer in the table is the point (-1, -1, -1); GetSection answers with the three unit
        // axes. A point that was not written can therefore be told from one that was.
        for (RVCPoint3& p : point) {
            p = RVCPoint3{-1.0, -1.0, -1.0, false};
        }
        for (RVCMatrix4& m : matrix) {
            for (double& d : m.m) {
                // Sixteen equal values differ from both kM and kM2, whose elements count upwards.
                d = 7.0;
            }
            m.valid = false;
        }
    }
    // True because the boolean answers in the table are all false. A new operation that answers
    // true would need another preset, or a missing write would go unnoticed.
    bool flag = true;
    int number = -77;
    // Two slots with different presets, so an operation that returns two strings, such as
    // GetCurrentDataInfo, shows it when they are swapped.
    std::wstring text[2] = {L"preset0", L"preset1"};
    RVCPoint3 point[3];
    RVCMatrix4 matrix[2];
};

// Ties one key of an answer to the output it must fill.
struct ResultCase {
    const wchar_t* key;
    // Must differ from the preset in Outputs, or ExpectOutputs could not tell a written output
    // from an untouched one.
    RVCValue answer;
    // Reads the matching slot and wraps it as a value, so that booleans, numbers, strings, points
    // and matrices can all be compared through WireOf.
    std::function<RVCValue(const Outputs&)> output;
};

// A row of the table. The trailing members have defaults, so a synchronous operation without
// results stops after the expected map, while an asynchronous one gives an empty result list to
// reach the flag.
struct Operation {
    const char* label;
    // Runs the operation with fixed arguments and returns its code. Outputs go to the second
    // parameter, which must stay alive for the length of the call; operations without results
    // leave it alone.
    std::function<int(TestProxy&, Outputs&)> call;
    // The complete map, so a key too many is as wrong as a missing one. LoadModel with a null
    // camera expects no Camera key, while an empty color in SetSectionState is expected as an
    // empty Array.
    RVCParamMap expected;
    // Kept in the order in which the operation reads them, because ExpectOutputs takes its count
    // of written outputs from the front of this list.
    std::vector<ResultCase> results = {};
    // Asynchronous operations: the completion that must run, or none for latest-wins.
    bool async = false;
    // Name that TestProxy must log. It stays null for synchronous operations as well, so check
    // async before drawing a conclusion from null.
    const char* completion = nullptr;
};

// These have static storage, so the lambdas below can use them without a capture. The two differ
// in every element, which exposes a swap of model view and projection.
const RVCMatrix4 kM = Matrix(0.5);
const RVCMatrix4 kM2 = Matrix(-3.0);

// Builds the table anew on each call and returns it by value, so a test may change its copy
// without affecting another.
inline std::vector<Operation> Operations()
{
    const std::vector<int> color{10, 20, 30};
    const std::vector<std::vector<int>> colors{{1, 2, 3}, {4, 5, 6}};
    const std::vector<std::wstring> ids{L"e1", L"e2"};
    // Nine different coordinates, so swapping two points or two axes changes the expected bytes.
    // StartSection passes the points in reverse order, which tells its arguments apart from those
    // of SetViewDirection.
    const RVCPoint3 p1 = P(1, 2, 3), p2 = P(4, 5, 6), p3 = P(7, 8, 9);
    using O = Outputs;
    // Rows that use the local lists or points capture them by copy, since the lambdas outlive this
    // function. The others need no capture.
    return {
        {"ClearDocument", [](TestProxy& x, O&) { return x.ClearDocument(); },
         Cmd(L"ClearDocument")},
        {"SetWindowVisibility", [](TestProxy& x, O&) { return x.SetWindowVisibility(true); },
         Cmd(L"SetWindowVisibility", {{L"Visible", RVCValue(true)}})},
        {"Terminate", [](TestProxy& x, O&) { return x.Terminate(); }, Cmd(L"Terminate")},
        {"SetNotificationMessage",
         [](TestProxy& x, O&) { return x.SetNotificationMessage(L"note"); },
         Cmd(L"SetNotificationMessage", {{L"Message", RVCValue(L"note")}})},
        {"TerminateAsync",
         [](TestProxy& x, O&) { return x.TerminateAsync(); },
         Cmd(L"Terminate"),
         {},
         true,
         "Terminate"},

        {"Highlight",
         [](TestProxy& x, O&) {
             return x.Highlight({L"a", L"b"});
         },
         Cmd(L"Highlight", {{L"IDs", Strs({L"a", L"b"})}})},
        {"ClearHighlight", [](TestProxy& x, O&) { return x.ClearHighlight(); },
         Cmd(L"ClearHighlight")},
        {"SetCamera", [](TestProxy& x, O&) { return x.SetCamera(kM); },
         Cmd(L"SetCamera", {{L"Camera", RVCValue(kM)}})},
        {"HighlightAsync",
         [](TestProxy& x, O&) {
             // The asynchronous form must send the same map as Highlight, with nothing in it that
             // tells the two apart. Only the flag and the completion name differ between the rows.
             return x.HighlightAsync({L"a", L"b"});
         },
         Cmd(L"Highlight", {{L"IDs", Strs({L"a", L"b"})}}),
         {},
         true,
         "Highlight"},
        {"ClearHighlightAsync",
         [](TestProxy& x, O&) { return x.ClearHighlightAsync(); },
         Cmd(L"ClearHighlight"),
         {},
         true,
         "ClearHighlight"},
        {"SetCameraAsync",
         [](TestProxy& x, O&) { return x.SetCameraAsync(kM2); },
         Cmd(L"SetCamera", {{L"Camera", RVCValue(kM2)}}),
         {},
         true,
         nullptr},

        {"StartAppendHighlight", [](TestProxy& x, O&) { return x.StartAppendHighlight(); },
         Cmd(L"StartAppendHighlight")},
        {"EndAppendHighlight", [](TestProxy& x, O&) { return x.EndAppendHighlight(); },
         Cmd(L"EndAppendHighlight")},
        {"AppendHighlightElements",
         [=](TestProxy& x, O&) { return x.AppendHighlightElements(color, ids, true, false); },
         Cmd(L"AppendHighlightElements", {{L"Color", Ints({10, 20, 30})},
                                          {L"ElemIDs", Strs({L"e1", L"e2"})},
                                          {L"Contour", RVCValue(true)},
                                          {L"Zoomable", RVCValue(false)}})},
        {"AppendHighlightElements no ids",
         [=](TestProxy& x, O&) { return x.AppendHighlightElements(color, {}, false, true); },
         Cmd(L"AppendHighlightElements", {{L"Color", Ints({10, 20, 30})},
                                          {L"ElemIDs", Arr({})},
                                          {L"Contour", RVCValue(false)},
                                          {L"Zoomable", RVCValue(true)}})},
        {"AppendHighlightRefElements",
         [=](TestProxy& x, O&) { return x.AppendHighlightRefElements(ids, true); },
         Cmd(L"AppendHighlightRefElements",
             {{L"ElemIDs", Strs({L"e1", L"e2"})}, {L"Zoomable", RVCValue(true)}})},
        {"RemoveHighlightElements",
         [=](TestProxy& x, O&) { return x.RemoveHighlightElements(ids); },
         Cmd(L"RemoveHighlightElements", {{L"ElemIDs", Strs({L"e1", L"e2"})}})},
        {"AppendHighlightArrow",
         [=](TestProxy& x, O&) {
             // The neighbouring flags are true and false, so exchanging DoubleHeaded and
             // ReverseHead is noticed.
             return x.AppendHighlightArrow(color, p1, p2, true, false, 2.5, true);
         },
         Cmd(L"AppendHighlightArrow", {{L"Color", Ints({10, 20, 30})},
                                       {L"Start", Pt(1, 2, 3)},
                                       {L"End", Pt(4, 5, 6)},
                                       {L"DoubleHeaded", RVCValue(true)},
                                       {L"ReverseHead", RVCValue(false)},
                                       {L"HeadLength", RVCValue(2.5)},
                                       {L"Zoomable", RVCValue(true)}})},
        {"AppendHighlightCircle",
         [=](TestProxy& x, O&) { return x.AppendHighlightCircle(color, p1, p2, 3.25, false); },
         Cmd(L"AppendHighlightCircle", {{L"Color", Ints({10, 20, 30})},
                                        {L"Center", Pt(1, 2, 3)},
                                        {L"Normal", Pt(4, 5, 6)},
                                        {L"Radius", RVCValue(3.25)},
                                        {L"Zoomable", RVCValue(false)}})},
        {"AppendHighlightText",
         [=](TestProxy& x, O&) {
             // Width comes before height. With 4.5 and 1.5 the two cannot be mixed up unseen.
             return x.AppendHighlightText(color, p3, L"label", 4.5, 1.5, true);
         },
         Cmd(L"AppendHighlightText", {{L"Color", Ints({10, 20, 30})},
                                      {L"Position", Pt(7, 8, 9)},
                                      {L"Text", RVCValue(L"label")},
                                      {L"Width", RVCValue(4.5)},
                                      {L"Height", RVCValue(1.5)},
                                      {L"Zoomable", RVCValue(true)}})},
        {"AppendHighlightPoints",
         [=](TestProxy& x, O&) {
             // The empty second text must stay in the list as an empty string, so that the texts
             // still line up with the two points.
             return x.AppendHighlightPoints(colors, {p1, p2}, {L"t1", L""}, false);
         },
         Cmd(L"AppendHighlightPoints", {{L"Colors", Arr({Ints({1, 2, 3}), Ints({4, 5, 6})})},
                                        {L"Points", Arr({Pt(1, 2, 3), Pt(4, 5, 6)})},
                                        {L"Texts", Strs({L"t1", L""})},
                                        {L"Zoomable", RVCValue(false)}})},
        {"AppendHighlightPolyline",
         [=](TestProxy& x, O&) {
             // The width of a line travels as an Int32, unlike the text width above, which is a
             // double. The check on kinds would catch a conversion.
             return x.AppendHighlightPolyline(color, {p1, p2, p3}, 3, true);
         },
         Cmd(L"AppendHighlightPolyline", {{L"Color", Ints({10, 20, 30})},
                                          {L"Points", Arr({Pt(1, 2, 3), Pt(4, 5, 6), Pt(7, 8, 9)})},
                                          {L"Width", RVCValue(int32_t{3})},
                                          {L"Zoomable", RVCValue(true)}})},
        {"AppendHighlightPolylines one colour",
         [=](TestProxy& x, O&) {
             // A list of exactly one color is sent flat under Color, as 9, 8, 7. The lines have
             // two points and one point, so the expected nesting shows that the grouping is kept
             // and not flattened.
             return x.AppendHighlightPolylines({{9, 8, 7}}, {{p1, p2}, {p3}}, 2, false);
         },
         Cmd(L"AppendHighlightPolylines",
             {{L"Color", Ints({9, 8, 7})},
              {L"PointsList", Arr({Arr({Pt(1, 2, 3), Pt(4, 5, 6)}), Arr({Pt(7, 8, 9)})})},
              {L"Width", RVCValue(int32_t{2})},
              {L"Zoomable", RVCValue(false)}})},
        {"AppendHighlightPolylines two colours",
         [=](TestProxy& x, O&) {
             // With two colors the key changes to Colors and holds an Array of Arrays. The next
             // row shows that an empty list uses Colors too, so only a count of one selects the
             // singular form.
             return x.AppendHighlightPolylines(colors, {{p1}, {p2}}, 1, true);
         },
         Cmd(L"AppendHighlightPolylines",
             {{L"Colors", Arr({Ints({1, 2, 3}), Ints({4, 5, 6})})},
              {L"PointsList", Arr({Arr({Pt(1, 2, 3)}), Arr({Pt(4, 5, 6)})})},
              {L"Width", RVCValue(int32_t{1})},
              {L"Zoomable", RVCValue(true)}})},
        {"AppendHighlightPolylines no colour",
         [=](TestProxy& x, O&) { return x.AppendHighlightPolylines({}, {}, 0, false); },
         Cmd(L"AppendHighlightPolylines", {{L"Colors", Arr({})},
                                           {L"PointsList", Arr({})},
                                           {L"Width", RVCValue(int32_t{0})},
                                           {L"Zoomable", RVCValue(false)}})},
        {"AppendHighlightPolygon",
         [=](TestProxy& x, O&) {
             // Index 5 lies beyond the two points and is still expected unchanged: the proxy
             // passes indices on without checking them against the points.
             return x.AppendHighlightPolygon(colors, {p1, p2}, {0, 1, 5}, {L"t1", L"t2"}, true);
         },
         Cmd(L"AppendHighlightPolygon", {{L"Colors", Arr({Ints({1, 2, 3}), Ints({4, 5, 6})})},
                                         {L"Points", Arr({Pt(1, 2, 3), Pt(4, 5, 6)})},
                                         {L"PointIndices", Ints({0, 1, 5})},
                                         {L"Texts", Strs({L"t1", L"t2"})},
                                         {L"Zoomable", RVCValue(true)}})},
        {"ClearHighlightNonElements",
         [](TestProxy& x, O&) { return x.ClearHighlightNonElements(); },
         Cmd(L"ClearHighlightNonElements")},
        {"DisplayOnlyAroundHighlighted",
         [](TestProxy& x, O&) { return x.DisplayOnlyAroundHighlighted(); },
         Cmd(L"DisplayOnlyAroundHighlighted")},
        {"ZoomToHighlighted", [](TestProxy& x, O&) { return x.ZoomToHighlighted(1.5); },
         Cmd(L"ZoomToHighlighted", {{L"Magnification", RVCValue(1.5)}})},
        {"SetViewDirection", [=](TestProxy& x, O&) { return x.SetViewDirection(p1, p2, p3); },
         Cmd(L"SetViewDirection",
             {{L"ViewPos", Pt(1, 2, 3)}, {L"ViewDir", Pt(4, 5, 6)}, {L"ViewUp", Pt(7, 8, 9)}})},
        {"CaptureView",
         [](TestProxy& x, O& o) { return x.CaptureView(L"C:\\img.png", &o.matrix[0], 640, 480); },
         Cmd(L"CaptureView", {{L"ImgPath", RVCValue(L"C:\\img.png")},
                              {L"Width", RVCValue(int32_t{640})},
                              {L"Height", RVCValue(int32_t{480})}}),
         {{L"Camera", RVCValue(kM2), [](const O& o) { return RVCValue(o.matrix[0]); }}}},
        {"IsModelLoaded",
         [](TestProxy& x, O& o) { return x.IsModelLoaded(&o.flag); },
         Cmd(L"IsModelLoaded"),
         {{L"Loaded", RVCValue(false), [](const O& o) { return RVCValue(o.flag); }}}},
        {"LoadModel", [](TestProxy& x, O&) { return x.LoadModel(L"m.tqx", &kM, true); },
         Cmd(L"LoadModel", {{L"TqxPath", RVCValue(L"m.tqx")},
                            {L"Camera", RVCValue(kM)},
                            {L"Force", RVCValue(true)}})},
        {"LoadModel without camera",
         [](TestProxy& x, O&) { return x.LoadModel(L"m.tqx", nullptr, false); },
         Cmd(L"LoadModel", {{L"TqxPath", RVCValue(L"m.tqx")}, {L"Force", RVCValue(false)}})},
        {"StartSection", [=](TestProxy& x, O&) { return x.StartSection(p3, p2, p1); },
         Cmd(L"StartSection",
             {{L"Position", Pt(7, 8, 9)}, {L"Normal", Pt(4, 5, 6)}, {L"RotateAxis", Pt(1, 2, 3)}})},
        {"SnapToSection", [](TestProxy& x, O&) { return x.SnapToSection(); },
         Cmd(L"SnapToSection")},
        {"SetSectionState",
         [](TestProxy& x, O&) {
             // The first five arguments are plain integers, not booleans, and values such as 5 and
             // -1 must arrive as they are. They all differ, so an exchange of any two is seen.
             return x.SetSectionState(1, 0, 5, -1, 2, {1, 2, 3}, {}, 4);
         },
         Cmd(L"SetSectionState", {{L"ShowManipulator", RVCValue(int32_t{1})},
                                  {L"ShowSectionPlane", RVCValue(int32_t{0})},
                                  {L"ShowCap", RVCValue(int32_t{5})},
                                  {L"ShowIntersectionLine", RVCValue(int32_t{-1})},
                                  {L"SpecifyCapColor", RVCValue(int32_t{2})},
                                  {L"CapColor", Ints({1, 2, 3})},
                                  {L"IntersectionLineColor", Arr({})},
                                  {L"IntersectionLineWeight", RVCValue(int32_t{4})}})},
        {"EndSection", [](TestProxy& x, O&) { return x.EndSection(); }, Cmd(L"EndSection")},
        {"GetSection",
         [](TestProxy& x, O& o) {
             // Each pointer has its own slot. The answers for position, normal and axis are three
             // different unit vectors, so a result stored through the wrong pointer is detected.
             return x.GetSection(&o.flag, &o.point[0], &o.point[1], &o.point[2]);
         },
         Cmd(L"GetSection"),
         {{L"Active", RVCValue(false), [](const O& o) { return RVCValue(o.flag); }},
          {L"Position", Pt(1, 0, 0), [](const O& o) { return RVCValue(o.point[0]); }},
          {L"Normal", Pt(0, 1, 0), [](const O& o) { return RVCValue(o.point[1]); }},
          {L"RotateAxis", Pt(0, 0, 1), [](const O& o) { return RVCValue(o.point[2]); }}}},
        {"ExportTqxData", [](TestProxy& x, O&) { return x.ExportTqxData(L"out.tqx"); },
         Cmd(L"ExportTqxData", {{L"TqxPath", RVCValue(L"out.tqx")}})},
        {"GetCurrentDataInfo",
         [](TestProxy& x, O& o) { return x.GetCurrentDataInfo(o.text[0], o.text[1]); },
         Cmd(L"GetCurrentDataInfo"),
         {{L"ComponentName", RVCValue(L"comp"), [](const O& o) { return RVCValue(o.text[0]); }},
          {L"DataVersion", RVCValue(L"v2"), [](const O& o) { return RVCValue(o.text[1]); }}}},
        {"WriteToPrivateStorage",
         [](TestProxy& x, O&) { return x.WriteToPrivateStorage(L"k", L"C:\\f"); },
         Cmd(L"WriteToPrivateStorage",
             {{L"Key", RVCValue(L"k")}, {L"FilePath", RVCValue(L"C:\\f")}})},
        {"ReadFromPrivateStorage",
         [](TestProxy& x, O&) { return x.ReadFromPrivateStorage(L"k2", L"C:\\g"); },
         Cmd(L"ReadFromPrivateStorage",
             {{L"Key", RVCValue(L"k2")}, {L"FilePath", RVCValue(L"C:\\g")}})},
        {"WriteValueToPrivateStorage",
         [](TestProxy& x, O&) { return x.WriteValueToPrivateStorage(L"k", L""); },
         Cmd(L"WriteValueToPrivateStorage", {{L"Key", RVCValue(L"k")}, {L"Value", RVCValue(L"")}})},
        {"ReadValueFromPrivateStorage",
         [](TestProxy& x, O& o) { return x.ReadValueFromPrivateStorage(L"k", o.text[0]); },
         Cmd(L"ReadValueFromPrivateStorage", {{L"Key", RVCValue(L"k")}}),
         {{L"Value", RVCValue(L"stored"), [](const O& o) { return RVCValue(o.text[0]); }}}},
        {"SetProperty", [](TestProxy& x, O&) { return x.SetProperty(L"p", L"v"); },
         Cmd(L"SetProperty", {{L"Key", RVCValue(L"p")}, {L"Value", RVCValue(L"v")}})},
        {"GetProperty",
         [](TestProxy& x, O& o) { return x.GetProperty(L"p", o.text[0]); },
         Cmd(L"GetProperty", {{L"Key", RVCValue(L"p")}}),
         {{L"Value", RVCValue(L"abc"), [](const O& o) { return RVCValue(o.text[0]); }}}},
        {"NotifyBeforeChecking",
         [](TestProxy& x, O& o) { return x.NotifyBeforeChecking(&o.flag); },
         Cmd(L"NotifyBeforeChecking"),
         {{L"Stop", RVCValue(false), [](const O& o) { return RVCValue(o.flag); }}}},
        {"NotifyAfterChecking", [](TestProxy& x, O&) { return x.NotifyAfterChecking(); },
         Cmd(L"NotifyAfterChecking")},
        {"NotifyConsoleReady", [](TestProxy& x, O&) { return x.NotifyConsoleReady(); },
         Cmd(L"NotifyConsoleReady")},
        {"NotifyTermination", [](TestProxy& x, O&) { return x.NotifyTermination(); },
         Cmd(L"NotifyTermination")},
        {"NotifyModelLoaded", [](TestProxy& x, O&) { return x.NotifyModelLoaded(L"part", L"no7"); },
         Cmd(L"NotifyModelLoaded",
             {{L"PartName", RVCValue(L"part")}, {L"PartNumber", RVCValue(L"no7")}})},
        {"GetViewerType",
         [](TestProxy& x, O& o) { return x.GetViewerType(o.text[0]); },
         Cmd(L"GetViewerType"),
         {{L"ViewerType", RVCValue(L"Mox"), [](const O& o) { return RVCValue(o.text[0]); }}}},
        {"GetModelviewProjectionMatrix",
         [](TestProxy& x,
            O& o) { return x.GetModelviewProjectionMatrix(o.matrix[0], o.matrix[1]); },
         Cmd(L"GetModelviewProjectionMatrix"),
         {{L"ModelView", RVCValue(kM), [](const O& o) { return RVCValue(o.matrix[0]); }},
          {L"Projection", RVCValue(kM2), [](const O& o) { return RVCValue(o.matrix[1]); }}}},
        {"SetModelviewProjectionMatrix",
         [](TestProxy& x, O&) { return x.SetModelviewProjectionMatrix(kM, kM2); },
         Cmd(L"SetModelviewProjectionMatrix",
             {{L"ModelView", RVCValue(kM)}, {L"Projection", RVCValue(kM2)}})},
        {"GetShadingState",
         [](TestProxy& x, O& o) { return x.GetShadingState(o.number); },
         Cmd(L"GetShadingState"),
         {{L"ShadingState", RVCValue(int32_t{3}),
           [](const O& o) { return RVCValue(int32_t{o.number}); }}}},
        {"SetShadingState", [](TestProxy& x, O&) { return x.SetShadingState(2); },
         Cmd(L"SetShadingState", {{L"ShadingState", RVCValue(int32_t{2})}})},
        {"PlayScript", [](TestProxy& x, O&) { return x.PlayScript("ab\xC3\xA9"); },
         Cmd(L"PlayScript", {{L"PlayScriptUtf8", Blob(std::string("ab\xC3\xA9\0", 5))}})},
        {"PlayScript empty", [](TestProxy& x, O&) { return x.PlayScript(""); },
         Cmd(L"PlayScript", {{L"PlayScriptUtf8", Blob(std::string("\0", 1))}})},
        {"LoadModelAsync",
         [](TestProxy& x, O&) { return x.LoadModelAsync(L"a.tqx", &kM, false); },
         Cmd(L"LoadModel", {{L"TqxPath", RVCValue(L"a.tqx")},
                            {L"Camera", RVCValue(kM)},
                            {L"Force", RVCValue(false)}}),
         {},
         true,
         "LoadModel"},
        {"NotifyConsoleReadyAsync",
         [](TestProxy& x, O&) { return x.NotifyConsoleReadyAsync(); },
         Cmd(L"NotifyConsoleReady"),
         {},
         true,
         "NotifyConsoleReady"},
        {"PlayScriptAsync",
         [](TestProxy& x, O&) { return x.PlayScriptAsync("x"); },
         Cmd(L"PlayScript", {{L"PlayScriptUtf8", Blob(std::string("x\0", 2))}}),
         {},
         true,
         "PlayScript"},
    };
}

// Checks the keys first, then the kind and the bytes of each value. A difference in keys ends this
// helper but not the calling test, as ASSERT only returns from the function it stands in.
inline void ExpectSameMap(const RVCParamMap& expected, const RVCParamMap& actual)
{
    std::vector<std::wstring> expectedKeys, actualKeys;
    for (const auto& e : expected) {
        expectedKeys.push_back(e.first);
    }
    for (const auto& a : actual) {
        actualKeys.push_back(a.first);
    }
    // Must come before the loop below: once the keys are equal, at() cannot throw. Comparing lists
    // of names also makes the failure message show which key is missing or extra.
    ASSERT_EQ(expectedKeys, actualKeys);
    for (const auto& e : expected) {
        const RVCValue& value = actual.at(e.first);
        // Checked apart from the bytes so that a value of the wrong type, such as a double in
        // place of an Int32, is reported as such and not only as a row of differing bytes.
        EXPECT_EQ(e.second.Kind(), value.Kind()) << "kind of " << testing::PrintToString(e.first);
        EXPECT_EQ(WireOf(e.second), WireOf(value))
            << "value of " << testing::PrintToString(e.first);
    }
}

// Each output, compared as it travels: equal to its answer or to its preset.
inline void ExpectOutputs(const Operation& op, const Outputs& actual, size_t written)
{
    // A fresh object holds the values that an output has before a call, so the presets need not be
    // repeated here.
    const Outputs preset;
    for (size_t i = 0; i < op.results.size(); ++i) {
        const ResultCase& r = op.results[i];
        // The first outputs, up to the count in written, must hold their answers and the rest
        // their presets. For GetSection with written = 2, Active and Position come from the
        // answer, while Normal and RotateAxis stay at (-1, -1, -1). The conditional yields a
        // temporary value, and binding it to the const reference keeps it alive for the
        // comparison.
        const RVCValue& want = i < written ? r.answer : r.output(preset);
        EXPECT_EQ(WireOf(want), WireOf(r.output(actual)))
            << testing::PrintToString(std::wstring(r.key))
            << (i < written ? " written" : " untouched");
    }
}

// Builds the reply in which every result of the operation is present; after it, written should
// equal the size of the result list. An operation that reads nothing gets an empty map.
inline RVCParamMap FullAnswer(const Operation& op)
{
    RVCParamMap answer;
    for (const ResultCase& r : op.results) {
        answer[r.key] = r.answer;
    }
    return answer;
}

} // namespace proxy_ops
