// Dispatch of received commands to the handler's interface operations.
#include "RVCMoxConsoleCommandHandler.h"
#include "RVCRequiredParam.h"

#include "RVCCommandNames.h"

namespace {

namespace cmd = rvc_command;
namespace key = rvc_key;

int IsModelLoaded(RVCMoxConsoleCommandInterface& target, const RVCParamMap&, RVCParamMap& results)
{
    bool loaded = false;
    const int rc = target.IsModelLoaded(&loaded);
    if (rc == 0) {
        results[key::Loaded] = RVCValue(loaded);
    }
    return rc;
}

int LoadModel(RVCMoxConsoleCommandInterface& target, const RVCParamMap& params, RVCParamMap&)
{
    const std::wstring path = Required(params, key::TqxPath).GetString();
    const auto camera = params.find(key::Camera);
    RVCMatrix4 matrix;
    const bool hasCamera = camera != params.end();
    if (hasCamera) {
        matrix = camera->second.GetMatrix();
    }
    const bool force = Required(params, key::Force).GetBool();
    return target.LoadModel(path, hasCamera ? &matrix : nullptr, force);
}

int SelectRelated(RVCMoxConsoleCommandInterface& target, const RVCParamMap& params, RVCParamMap&)
{
    return target.SelectRelated(Required(params, key::ElemIDs).GetStringArray());
}

int SyncCamera(RVCMoxConsoleCommandInterface& target, const RVCParamMap& params, RVCParamMap&)
{
    return target.SyncCamera(Required(params, key::Camera).GetMatrix());
}

int NotifyReady(RVCMoxConsoleCommandInterface& target, const RVCParamMap& params, RVCParamMap&)
{
    return target.NotifyReady(GetParam(params, key::Hwnd, RVCValue(int32_t{0})).GetInt32());
}

int NotifyTermination(RVCMoxConsoleCommandInterface& target, const RVCParamMap&, RVCParamMap&)
{
    return target.NotifyTermination();
}

int NotifyWarning(RVCMoxConsoleCommandInterface& target, const RVCParamMap& params, RVCParamMap&)
{
    return target.NotifyWarning(Required(params, key::Message).GetString());
}

int ExportCheckResults(RVCMoxConsoleCommandInterface& target, const RVCParamMap& params,
                       RVCParamMap& results)
{
    const std::wstring path = Required(params, key::KvrPath).GetString();
    std::wstring dataVersion;
    std::wstring timestamp;
    const int rc = target.ExportCheckResults(path, dataVersion, timestamp);
    if (rc == 0) {
        results[key::DataVersion] = RVCValue(dataVersion);
        results[key::Timestamp] = RVCValue(timestamp);
    }
    return rc;
}

template <typename Target>
struct Route {
    const wchar_t* name;
    int (*run)(Target& target, const RVCParamMap& params, RVCParamMap& results);
};

// Matched in this order, exactly and case-sensitively.
const Route<RVCMoxConsoleCommandInterface> kConsoleRoutes[] = {
    {cmd::IsModelLoaded, IsModelLoaded},
    {cmd::LoadModel, LoadModel},
    {cmd::SelectRelated, SelectRelated},
    {cmd::SyncCamera, SyncCamera},
    {cmd::NotifyReady, NotifyReady},
    {cmd::NotifyTermination, NotifyTermination},
    {cmd::NotifyWarning, NotifyWarning},
    {cmd::ExportCheckResults, ExportCheckResults},
};

const Route<RVCCommandInterface> kBaseRoutes[] = {
    {cmd::ClearDocument, [](RVCCommandInterface& t, const RVCParamMap&, RVCParamMap&) {
         return t.ClearDocument();
     }},
    {cmd::SetWindowVisibility, [](RVCCommandInterface& t, const RVCParamMap& p, RVCParamMap&) {
         return t.SetWindowVisibility(Required(p, key::Visible).GetBool());
     }},
    {cmd::Terminate, [](RVCCommandInterface& t, const RVCParamMap&, RVCParamMap&) {
         return t.Terminate();
     }},
    {cmd::SetNotificationMessage, [](RVCCommandInterface& t, const RVCParamMap& p, RVCParamMap&) {
         return t.SetNotificationMessage(Required(p, key::Message).GetString());
     }},
};

template <typename Target, size_t N>
const Route<Target>* FindRoute(const Route<Target> (&routes)[N], const std::wstring& name)
{
    for (const Route<Target>& route : routes) {
        if (name == route.name) {
            return &route;
        }
    }
    return nullptr;
}

} // namespace

int RVCCommandHandler::HandleCommand(const RVCParamMap& params, RVCParamMap& results)
{
    const auto* route = FindRoute(kBaseRoutes, CommandName(params));
    return route != nullptr ? route->run(*this, params, results) : 0;
}

int RVCMoxConsoleCommandHandler::HandleCommand(const RVCParamMap& params, RVCParamMap& results)
{
    const auto* route = FindRoute(kConsoleRoutes, CommandName(params));
    return route != nullptr ? route->run(*this, params, results)
                            : RVCCommandHandler::HandleCommand(params, results);
}
