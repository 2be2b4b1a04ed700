// The host end's command handler: hands each command the viewer sends to the
// host's registered callback.
#pragma once

#include "RVCMoxConsoleCommandHandler.h"
#include "vexlink.h"

#include <memory>

struct qv_console_data {
    std::wstring appId;
    qv_ismodelloaded_cb onIsModelLoaded = nullptr;
    qv_loadmodel_cb onLoadModel = nullptr;
    qv_selrelated_cb onSelectRelated = nullptr;
    qv_synccamera_cb onSyncCamera = nullptr;
    qv_notifyready_cb onNotifyReady = nullptr;
    qv_notifytermination_cb onNotifyTermination = nullptr;
    qv_notifywarning_cb onNotifyWarning = nullptr;
    qv_exportcheckresults_cb onExportCheckResults = nullptr;
    qv_showwindow_cb onShowWindow = nullptr;
    qv_terminate_cb onTerminate = nullptr;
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
