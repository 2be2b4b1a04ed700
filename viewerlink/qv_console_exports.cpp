// The ten registrations of host callbacks; each replaces the earlier one.
#include "qv_export.h"

namespace {

template <typename Callback>
void Register(qv_state_* state, std::atomic<Callback> qv_console_data::*field, Callback callback)
{
    QvSetter(state, [&](qv_state_& s) { s.console->Data().*field = callback; });
}

} // namespace

extern "C" {

void qv_console_onismodelloaded(qv_state_* state, qv_ismodelloaded_cb callback)
{
    Register(state, &qv_console_data::onIsModelLoaded, callback);
}

void qv_console_onloadmodel(qv_state_* state, qv_loadmodel_cb callback)
{
    Register(state, &qv_console_data::onLoadModel, callback);
}

void qv_console_onselrelated(qv_state_* state, qv_selrelated_cb callback)
{
    Register(state, &qv_console_data::onSelectRelated, callback);
}

void qv_console_onsynccamera(qv_state_* state, qv_synccamera_cb callback)
{
    Register(state, &qv_console_data::onSyncCamera, callback);
}

void qv_console_onnotifyready(qv_state_* state, qv_notifyready_cb callback)
{
    Register(state, &qv_console_data::onNotifyReady, callback);
}

void qv_console_onnotifytermination(qv_state_* state, qv_notifytermination_cb callback)
{
    Register(state, &qv_console_data::onNotifyTermination, callback);
}

void qv_console_onnotifywarning(qv_state_* state, qv_notifywarning_cb callback)
{
    Register(state, &qv_console_data::onNotifyWarning, callback);
}

void qv_console_onexportcheckresults(qv_state_* state, qv_exportcheckresults_cb callback)
{
    Register(state, &qv_console_data::onExportCheckResults, callback);
}

void qv_console_onshowwindow(qv_state_* state, qv_showwindow_cb callback)
{
    Register(state, &qv_console_data::onShowWindow, callback);
}

void qv_console_onterminate(qv_state_* state, qv_terminate_cb callback)
{
    Register(state, &qv_console_data::onTerminate, callback);
}

} // extern "C"
