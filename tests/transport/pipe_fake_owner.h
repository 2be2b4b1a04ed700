// A stand-in for the pipe processor: fixed ids and version, a message-only
// window for the link-up notice, a receive thread that echoes every request
// with "EchoedBy" added, and a pipe window thread with an empty window.
#pragma once

#include "RVCNamedPipeHandler.h"
#include "RVCPipeIO.h"

#include <windows.h>

#include <atomic>
#include <string>

class PipeFakeOwner : public IRVCNamedPipeOwner {
public:
    PipeFakeOwner(std::wstring appId, std::wstring targetAppId, int version)
        : appId_(std::move(appId)),
          targetAppId_(std::move(targetAppId)),
          version_(version),
          window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr)),
          // Auto-reset: each wait takes one echo, so a later link cannot pass on an earlier one.
          echoed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          receiveEnded_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    PipeFakeOwner(const PipeFakeOwner&) = delete;
    PipeFakeOwner& operator=(const PipeFakeOwner&) = delete;
    ~PipeFakeOwner()
    {
        DestroyWindow(window_);
    }

    std::wstring GetPipeAppId() override { return appId_; }
    std::wstring GetPipeTargetAppId() override { return targetAppId_; }
    HWND GetPipeMessageWindow() override { return window_; }
    int GetMethodVersion() override { return version_; }

    void RunReceiveThread(RVCNamedPipeHandler& handler) override
    {
        try {
            for (bool more = true; more;) {
                RVCParamMap request;
                bool interrupted = false;
                ReadMapFrame(handler.GetPipe(RVC_PIPE_REQUEST_IN), request,
                             handler.GetStopReceiveEvent(), &interrupted, INFINITE);
                if (interrupted) {
                    break;
                }
                more = Answer(handler, request);
            }
        } catch (const PipeExcepton&) {
        }
        SetEvent(receiveEnded_.get());
    }

    void RunPipeWindowThread(RVCNamedPipeHandler& handler) override
    {
        if (failWindow) {
            return;
        }
        const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                            nullptr, nullptr, nullptr);
        handler.SetPipeWindow(window);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            DispatchMessageW(&msg);
        }
        handler.SetPipeWindow(nullptr);
        DestroyWindow(window);
    }

    // True once the listening side's link-up notice reached the message window.
    bool WaitForConnectedNotice(DWORD timeoutMs)
    {
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        MSG msg;
        while (!PeekMessageW(&msg, window_, ProcessorMsgConnected, ProcessorMsgConnected,
                             PM_REMOVE)) {
            if (GetTickCount64() >= end) {
                return false;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
        }
        return true;
    }

    // One request over the link from this side, answered by the far side's echo.
    static RVCParamMap Ask(RVCNamedPipeHandler& handler, RVCParamMap request)
    {
        WriteMapFrame(handler.GetPipe(RVC_PIPE_REQUEST_OUT), request, false);
        RVCParamMap reply;
        bool interrupted = false;
        // Generous: under a loaded machine the far side may be slow to be scheduled.
        ReadMapFrame(handler.GetPipe(RVC_PIPE_REPLY_IN), reply, nullptr, &interrupted, 30000);
        return reply;
    }

    HANDLE Echoed() const { return echoed_.get(); }
    HANDLE ReceiveEnded() const { return receiveEnded_.get(); }

    std::atomic<bool> failWindow{false};

protected:
    // Answers one request on the receive thread; false ends the loop.
    virtual bool Answer(RVCNamedPipeHandler& handler, RVCParamMap& request)
    {
        request[L"EchoedBy"] = RVCValue(appId_);
        WriteMapFrame(handler.GetPipe(RVC_PIPE_REPLY_OUT), request, false);
        SetEvent(echoed_.get());
        return true;
    }

private:
    std::wstring appId_;
    std::wstring targetAppId_;
    int version_;
    HWND window_;
    UniqueEvent echoed_;
    UniqueEvent receiveEnded_;
};
