// Sends the commands that every graphics viewer understands.
#pragma once

#include "RVCCommandInterfaces.h"
#include "RVCCommandProxy.h"

class RVCGraphicsViewerCommandProxy : public RVCCommandProxy,
                                      public virtual RVCGraphicsViewerCommandInterface {
public:
    int Highlight(const std::list<std::wstring>& ids) override;
    int ClearHighlight() override;
    int SetCamera(const RVCMatrix4& camera) override;

    virtual int HighlightAsync(const std::list<std::wstring>& ids);
    virtual void OnHighlightAsyncCompleted(const RVCParamMap* results, void* userValue);
    virtual int ClearHighlightAsync();
    virtual void OnClearHighlightAsyncCompleted(const RVCParamMap* results, void* userValue);
    // Latest-wins: no result ever comes back, so its completion never runs.
    virtual int SetCameraAsync(const RVCMatrix4& camera);
    virtual void OnSetCameraAsyncCompleted(const RVCParamMap* results, void* userValue);
};
