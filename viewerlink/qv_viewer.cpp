#include "qv_viewer.h"

qv_viewer_::qv_viewer_() : data_(new qv_viewer_data()) {}

qv_viewer_::~qv_viewer_()
{
    data_.reset();
}

std::wstring qv_viewer_::GetAppId()
{
    return data_->appId.empty() ? std::wstring(L"MoxViewer") : data_->appId;
}

void qv_viewer_::SetAppId(const std::wstring& appId)
{
    data_->appId = appId;
}

void qv_viewer_::SetOnModelLoadedAsync(qv_notify_cb callback)
{
    data_->onModelLoadedAsync = callback;
}

void qv_viewer_::SetOnPlayScriptFinished(qv_notify_cb callback)
{
    data_->onPlayScriptFinished = callback;
}

void qv_viewer_::OnLoadModelAsyncCompleted(const RVCParamMap*, void*)
{
    const qv_notify_cb callback = data_ ? data_->onModelLoadedAsync.load() : nullptr;
    if (callback != nullptr) {
        callback();
    }
}

void qv_viewer_::OnPlayScriptAsyncCompleted(const RVCParamMap*, void*)
{
    const qv_notify_cb callback = data_ ? data_->onPlayScriptFinished.load() : nullptr;
    if (callback != nullptr) {
        callback();
    }
}
