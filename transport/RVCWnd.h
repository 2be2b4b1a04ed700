// The hidden top-level window of a command processor and the process-wide
// registry that routes its messages to the owner.
#pragma once

#include <windows.h>

// What a message window hands each message to. The first eight receive the
// sending window (WPARAM) and LPARAM.
class IRVCWndMsgCallback {
public:
    virtual bool OnFindTargetApp(HWND sender, HANDLE payload) = 0;
    virtual bool OnFindTargetAppReply(HWND sender, int status) = 0;
    virtual bool OnConnect(HWND sender) = 0;
    virtual bool OnDisconnect(HWND sender) = 0;
    virtual HANDLE OnCommand(HWND sender, HANDLE request) = 0;
    virtual bool OnCommandAsync(HWND sender, HANDLE request) = 0;
    virtual bool OnCommandAsyncLcfs(HWND sender, HANDLE request) = 0;
    virtual void OnNotifyAsyncResult(HWND sender, HANDLE results) = 0;
    virtual LRESULT OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void OnLcfsMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~IRVCWndMsgCallback() = default;
};

class RVCWnd {
public:
    RVCWnd() noexcept = default;
    RVCWnd(const RVCWnd&) = delete;
    RVCWnd& operator=(const RVCWnd&) = delete;
    // Only on the thread that called Create.
    virtual ~RVCWnd();

    bool Create(IRVCWndMsgCallback* callback) noexcept;
    // From here on messages go to another callback, as when the owner stops
    // answering for itself.
    void HandOver(IRVCWndMsgCallback* to) noexcept { callback = to; }
    HWND GetHwnd() const noexcept { return hwnd; }
    IRVCWndMsgCallback* GetCallback() const noexcept { return callback; }

    // False when the message is not ours (not a registered window, or not a
    // message we route).
    static bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                              LRESULT* result);

private:
    IRVCWndMsgCallback* callback = nullptr;
    HWND hwnd = nullptr;
};

LRESULT CALLBACK RVCWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// The class name of this copy of the library.
const wchar_t* RVCWndClassName() noexcept;
