// The command processor over named pipes, locally or to another machine. It
// keeps the window-message processor's state and receiving side; the pipes
// replace how the peer is found, joined, left and sent to.
#pragma once

#include "RVCCommandProcessor.h"
#include "RVCNamedPipeHandler.h"
#include "RVCPipeCaller.h"

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

class RVCRemoteCommandProcessor : public RVCCommandProcessor, private IRVCNamedPipeOwner {
public:
    // The attributes are not owned; both values go to the pipes.
    RVCRemoteCommandProcessor(bool nullDacl, SECURITY_ATTRIBUTES* securityAttributes);
    ~RVCRemoteCommandProcessor() override;

    // False, with no thread started, when a window cannot be made.
    bool Init(const wchar_t* appId, const wchar_t* targetAppId) override;
    // processId is not used; a null host is this machine.
    bool FindTargetApp(DWORD processId, const wchar_t* host) override;
    bool Disconnect() override;
    bool IsConnected() override;
    int SendCommandSync(const RVCParamMap& params, RVCParamMap& results,
                        int* handlerReturnCode) override;
    int SendCommandAsync(const RVCParamMap& params, RVCAsyncCallback callback, void* userData,
                         bool latestWins) override;

    bool AnswersFindTargetApp() override;
    void NotifyAsyncResult(HANDLE resultMapping) override;

    // Afterwards the processor neither listens nor sends.
    virtual void Shutdown();
    // The peer answered an asynchronous command from here with this code, not 0.
    virtual void OnAsyncCommandFailed(int processorReturnCode);

protected:
    bool OnDisconnect(HWND sender) override;
    LRESULT OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::wstring GetPipeAppId() override;
    std::wstring GetPipeTargetAppId() override;
    HWND GetPipeMessageWindow() override;
    void RunReceiveThread(RVCNamedPipeHandler& pipeHandler) override;
    void RunPipeWindowThread(RVCNamedPipeHandler& pipeHandler) override;

    // The receive thread's own state: its link, its I/O and its stop event.
    struct Receiving;
    struct IncomingSync;
    void ReceiveThread();
    // False when the link ended with this request.
    bool HandleRequest(Receiving& at, RVCParamMap& request);
    void AnswerSync(Receiving& at, RVCParamMap& request);
    void ExecuteSync();
    void AnswerAsync(Receiving& at, RVCParamMap& request, bool latestWins);
    void WriteReply(Receiving& at, RVCParamMap reply, bool tolerateFlushFailure);
    // Hands a map to this processor's own window, as the peer window would.
    bool PostToOwnWindow(RVCMessage message, const RVCParamMap& map) noexcept;
    void EndLink(Receiving& at, bool peerAsked);
    void StopAll();
    void StopThreads();
    // Acts once on each link that the receive thread has ended.
    void HearLinkEnd();
    void AdoptLink() noexcept;
    // The link is over here: listen again (unless searching) and tell the owner once.
    void ForgetLink();
    // OnConnected once per link, on this thread.
    void AnnounceLink();

    std::unique_ptr<RVCNamedPipeHandler> handler;
    // The processor's thread only.
    bool searching = false;
    bool linkAnnounced = false;
    // The processor's thread's synchronous requests and its replies to the peer's.
    RVCPipeCaller caller;
    // Synchronous requests from the peer, from the receive thread to the
    // processor's thread; at most one from a peer that waits for each reply.
    std::mutex incomingLock;
    std::deque<IncomingSync> incoming;
    unsigned heardEnd = 0;
};
