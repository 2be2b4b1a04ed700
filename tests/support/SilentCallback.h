// A window callback that takes no message as its own: test windows override
// only what they watch.
#pragma once

#include "RVCWnd.h"

class SilentCallback : public IRVCWndMsgCallback {
public:
    bool OnFindTargetApp(HWND, HANDLE) override { return false; }
    bool OnFindTargetAppReply(HWND, int) override { return false; }
    bool OnConnect(HWND) override { return false; }
    bool OnDisconnect(HWND) override { return true; }
    HANDLE OnCommand(HWND, HANDLE) override { return nullptr; }
    bool OnCommandAsync(HWND, HANDLE) override { return false; }
    bool OnCommandAsyncLcfs(HWND, HANDLE) override { return false; }
    void OnNotifyAsyncResult(HWND, HANDLE) override {}
    LRESULT OnUserMessage(UINT, WPARAM, LPARAM) override { return 0; }
    void OnLcfsMessage(UINT, WPARAM, LPARAM) override {}
};
