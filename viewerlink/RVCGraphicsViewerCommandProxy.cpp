#include "RVCGraphicsViewerCommandProxy.h"

namespace {

using Self = RVCGraphicsViewerCommandProxy;

RVCAsyncCompletion AsCompletion(void (Self::*completion)(const RVCParamMap*, void*))
{
    return static_cast<RVCAsyncCompletion>(completion);
}

} // namespace

int RVCGraphicsViewerCommandProxy::Highlight(const std::list<std::wstring>& ids)
{
    return RunCommand(RVCCommand::Highlight, {}, ids);
}

int RVCGraphicsViewerCommandProxy::ClearHighlight()
{
    return RunCommand(RVCCommand::ClearHighlight, {});
}

int RVCGraphicsViewerCommandProxy::SetCamera(const RVCMatrix4& camera)
{
    return RunCommand(RVCCommand::SetCamera, {}, camera);
}

int RVCGraphicsViewerCommandProxy::HighlightAsync(const std::list<std::wstring>& ids)
{
    return RunAsyncCommand(RVCCommand::Highlight, AsCompletion(&Self::OnHighlightAsyncCompleted),
                           false, ids);
}

void RVCGraphicsViewerCommandProxy::OnHighlightAsyncCompleted(const RVCParamMap*, void*) {}

int RVCGraphicsViewerCommandProxy::ClearHighlightAsync()
{
    return RunAsyncCommand(RVCCommand::ClearHighlight,
                           AsCompletion(&Self::OnClearHighlightAsyncCompleted), false);
}

void RVCGraphicsViewerCommandProxy::OnClearHighlightAsyncCompleted(const RVCParamMap*, void*) {}

int RVCGraphicsViewerCommandProxy::SetCameraAsync(const RVCMatrix4& camera)
{
    return RunAsyncCommand(RVCCommand::SetCamera, AsCompletion(&Self::OnSetCameraAsyncCompleted),
                           true, camera);
}

void RVCGraphicsViewerCommandProxy::OnSetCameraAsyncCompleted(const RVCParamMap*, void*) {}
