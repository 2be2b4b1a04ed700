// The host's proxy for the viewer end.
#pragma once

#include "RVCMoxViewerCommandProxy.h"
#include "vexlink.h"

#include <atomic>
#include <memory>

struct qv_viewer_data {
    std::wstring appId;
    std::atomic<qv_notify_cb> onModelLoadedAsync{nullptr};
    std::atomic<qv_notify_cb> onPlayScriptFinished{nullptr};
};

class qv_viewer_ : public RVCMoxViewerCommandProxy {
public:
    qv_viewer_();
    ~qv_viewer_() override;

    std::wstring GetAppId() override;
    void SetAppId(const std::wstring& appId);
    void SetOnModelLoadedAsync(qv_notify_cb callback);
    void SetOnPlayScriptFinished(qv_notify_cb callback);

    void OnLoadModelAsyncCompleted(const RVCParamMap* results, void* userValue) override;
    void OnPlayScriptAsyncCompleted(const RVCParamMap* results, void* userValue) override;

private:
    std::unique_ptr<qv_viewer_data> data_;
};
