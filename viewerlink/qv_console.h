// The host end's command handler: hands each command the viewer sends to the
// host's registered callback.
#pragma once

#include "RVCMoxConsoleCommandHandler.h"
#include "vexlink.h"

#include <atomic>
#include <memory>

// Callbacks are atomic so that a host may register them from another thread.
struct qv_console_data {
    std::wstring appId;
    std::atomic<qv_ismodelloaded_cb> onIsModelLoaded{nullptr};
    std::atomic<qv_loadmodel_cb> onLoadModel{nullptr};
    std::atomic<qv_selrelated_cb> onSelectRelated{nullptr};
    std::atomic<qv_synccamera_cb> onSyncCamera{nullptr};
    std::atomic<qv_notifyready_cb> onNotifyReady{nullptr};
    std::atomic<qv_notifytermination_cb> onNotifyTermination{nullptr};
    std::atomic<qv_notifywarning_cb> onNotifyWarning{nullptr};
    std::atomic<qv_exportcheckresults_cb> onExportCheckResults{nullptr};
    std::atomic<qv_showwindow_cb> onShowWindow{nullptr};
    std::atomic<qv_terminate_cb> onTerminate{nullptr};
};

class qv_console_ : public RVCMoxConsoleCommandHandler {
public:
    // Answered when no callback is registered, or the host end has no such command.
    static constexpr int kNoCallback = -900;

    qv_console_();
    ~qv_console_() override;

    void SetAppId(const std::wstring& appId);
    qv_console_data& Data() { return *data_; }

    std::wstring GetAppId() override;
    int ClearDocument() override;
    int SetWindowVisibility(bool visible) override;
    int Terminate() override;
    int SetNotificationMessage(const std::wstring& message) override;

    int IsModelLoaded(bool* loaded) override;
    int LoadModel(const std::wstring& tqxPath, const RVCMatrix4* camera, bool force) override;
    int SelectRelated(const std::vector<std::wstring>& elemIds) override;
    int SyncCamera(const RVCMatrix4& camera) override;
    int NotifyReady(int hwnd) override;
    int NotifyTermination() override;
    int NotifyWarning(const std::wstring& message) override;
    int ExportCheckResults(const std::wstring& kvrPath, std::wstring& dataVersion,
                           std::wstring& timestamp) override;

private:
    std::unique_ptr<qv_console_data> data_;
};
