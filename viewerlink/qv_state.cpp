#include "qv_export.h"

qv_connection_::qv_connection_(const char* consoleAppId, const char* viewerAppId)
    : RVCConnection(nullptr, nullptr),
      consoleAppId_(consoleAppId != nullptr ? consoleAppId : ""),
      viewerAppId_(viewerAppId != nullptr ? viewerAppId : ""),
      data_(new qv_connection_data())
{
    data_->consoleAppId = consoleAppId != nullptr ? consoleAppId_.c_str() : nullptr;
    data_->viewerAppId = viewerAppId != nullptr ? viewerAppId_.c_str() : nullptr;
}

qv_state_::~qv_state_()
{
    delete connection;
}

qv_connection_::~qv_connection_()
{
    data_.reset();
}

RVCCommandHandler* qv_connection_::CreateCommandHandler()
{
    auto* console = new qv_console_();
    if (data_->consoleAppId != nullptr) {
        console->SetAppId(Utf8ToWide(data_->consoleAppId));
    }
    return console;
}

RVCCommandProxy* qv_connection_::CreateCommandProxy()
{
    auto* viewer = new qv_viewer_();
    if (data_->viewerAppId != nullptr) {
        viewer->SetAppId(Utf8ToWide(data_->viewerAppId));
    }
    return viewer;
}

int qv_connection_::GetMethodVersion()
{
    return kQvMethodVersion;
}

void qv_connection_::OnConnected()
{
    const qv_notify_cb callback = data_ ? data_->onConnected.load() : nullptr;
    if (callback != nullptr) {
        callback();
    }
}

void qv_connection_::OnDisconnected()
{
    const qv_notify_cb callback = data_ ? data_->onDisconnected.load() : nullptr;
    if (callback != nullptr) {
        callback();
    }
}

namespace {

qv_state_* NewState(const char* consoleAppId, const char* viewerAppId)
{
    std::unique_ptr<qv_state_> state(new qv_state_());
    std::unique_ptr<qv_connection_> connection(new qv_connection_(consoleAppId, viewerAppId));
    if (!connection->Open(false, false, nullptr)) {
        return nullptr;
    }
    state->console = dynamic_cast<qv_console_*>(connection->GetCommandHandler());
    state->viewer = dynamic_cast<qv_viewer_*>(connection->GetCommandProxy());
    if (state->console == nullptr || state->viewer == nullptr) {
        return nullptr;
    }
    state->connection = connection.release();
    return state.release();
}

} // namespace

extern "C" {

qv_state_* qv_state_new(const char* consoleAppId, const char* viewerAppId)
{
    RVCCallScope scope;
    return Firewall(static_cast<qv_state_*>(nullptr),
                    [&] { return NewState(consoleAppId, viewerAppId); });
}

void qv_state_delete(qv_state_* state)
{
    RVCCallScope scope;
    Firewall([&] {
        if (!QvUsable(state)) {
            return;
        }
        state->deleted = true;
        // Inert from here on, though freed only once the outermost call returns.
        state->connection->Close();
        RVCDeleteWhenIdle(std::unique_ptr<qv_state_>(state));
    });
}

int qv_conn_connect(qv_state_* state)
{
    return QvConnection(state, [](qv_connection_& c) { return c.Connect(nullptr) ? 0 : 1; });
}

int qv_conn_disconnect(qv_state_* state)
{
    return QvConnection(state, [](qv_connection_& c) { return c.Disconnect() ? 0 : 1; });
}

int qv_conn_isconnected(qv_state_* state)
{
    return QvConnection(state, [](qv_connection_& c) { return c.IsConnected() ? 1 : 0; });
}

void qv_conn_onconnected(qv_state_* state, qv_notify_cb callback)
{
    QvSetter(state, [&](qv_state_& s) { s.connection->Data().onConnected = callback; });
}

void qv_conn_ondisconnected(qv_state_* state, qv_notify_cb callback)
{
    QvSetter(state, [&](qv_state_& s) { s.connection->Data().onDisconnected = callback; });
}

} // extern "C"
