// The state handle behind the C interface, and the connection it owns.
#pragma once

#include "RVCConnection.h"
#include "qv_console.h"
#include "qv_viewer.h"

#include <atomic>
#include <string>

// The id texts point into copies taken at construction, so the caller's texts
// need not outlive qv_state_new; NULL stays NULL.
struct qv_connection_data {
    const char* consoleAppId = nullptr;
    const char* viewerAppId = nullptr;
    std::atomic<qv_notify_cb> onConnected{nullptr};
    std::atomic<qv_notify_cb> onDisconnected{nullptr};
};

class qv_connection_ : public RVCConnection {
public:
    qv_connection_(const char* consoleAppId, const char* viewerAppId);
    ~qv_connection_() override;

    qv_connection_data& Data() { return *data_; }

    RVCCommandHandler* CreateCommandHandler() override;
    RVCCommandProxy* CreateCommandProxy() override;
    int GetMethodVersion() override;
    void OnConnected() override;
    void OnDisconnected() override;

private:
    std::string consoleAppId_;
    std::string viewerAppId_;
    std::unique_ptr<qv_connection_data> data_;
};

struct qv_state_ {
    qv_state_() = default;
    // Destroys the connection, and with it the console, the viewer and the processor.
    ~qv_state_();
    qv_state_(const qv_state_&) = delete;
    qv_state_& operator=(const qv_state_&) = delete;

    qv_connection_* connection = nullptr;
    qv_console_* console = nullptr;
    qv_viewer_* viewer = nullptr;
    // Set by qv_state_delete; the handle then answers as a NULL one until the
    // outermost call on the thread returns and frees it.
    bool deleted = false;
};

// The protocol version both ends send and compare.
constexpr int kQvMethodVersion = 100;
