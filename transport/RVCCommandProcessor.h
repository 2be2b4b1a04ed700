// The command processor over registered window messages and shared memory.
#pragma once

#include "Handles.h"
#include "IRVCCommandProcessor.h"
#include "RVCMapping.h"
#include "RVCParam.h"
#include "RVCRequiredParam.h"
#include "RVCWnd.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

// Parameter keys of the transport itself.
inline constexpr const wchar_t* kRVCKeyHandlerReturnCode = L"$HandlerReturnCode";
inline constexpr const wchar_t* kRVCKeyCallbackFuncPtr = L"$CallbackFuncPtr";
inline constexpr const wchar_t* kRVCKeyUserDataPtr = L"$UserDataPtr";
inline constexpr const wchar_t* kRVCKeyMethodVersion = L"$MethodVersion";
inline constexpr const wchar_t* kRVCKeySenderAppId = L"$SenderAppId";
inline constexpr const wchar_t* kRVCKeyTargetAppId = L"$TargetAppId";

// Belongs to the thread that calls Init: every operation runs there, and that
// thread must dispatch messages.
class RVCCommandProcessor : public IRVCCommandProcessor, private IRVCWndMsgCallback {
public:
    RVCCommandProcessor();
    ~RVCCommandProcessor() override;
    RVCCommandProcessor(const RVCCommandProcessor&) = delete;
    RVCCommandProcessor& operator=(const RVCCommandProcessor&) = delete;

    bool Init(const wchar_t* appId, const wchar_t* targetAppId) override;
    void SetCommandHandler(IRVCCommandHandler* handler) override;
    bool FindTargetApp(DWORD processId, const wchar_t* host) override;
    bool Connect(HWND peerWindow) override;
    bool Disconnect() override;
    bool IsConnected() override;
    int GetConnectionStatus() override;
    int SendCommandSync(const RVCParamMap& params, RVCParamMap& results,
                        int* handlerReturnCode) override;
    int SendCommandAsync(const RVCParamMap& params, RVCAsyncCallback callback, void* userData,
                         bool latestWins) override;

    virtual bool CanAcceptConnection();
    virtual bool AnswersFindTargetApp();
    virtual void OnConnected();
    virtual void OnDisconnected();
    virtual void NotifyAsyncResult(HANDLE resultMapping);

    // Used directly by the pipe processor.
    int PostCommandAsync(const RVCParamMap& params, RVCAsyncCallback callback, void* userData,
                         bool latestWins);
    bool SendDisconnectMessage();
    HANDLE MapToMapping(const RVCParamMap& map);
    RVCParamMap ReadPeerMapping(HANDLE mapping);
    void RememberCompletion(RVCAsyncCallback callback, void* userData);
    bool TakeCompletion(RVCAsyncCallback callback, void* userData);

    HWND GetWindow() const noexcept;
    HWND GetPeerWindow() const noexcept { return peerWindow; }

protected:
    // Destruction has begun: the window hands this object no message any
    // more, so searches and connect requests find a processor that does not
    // accept, and nothing of the object runs while its goodbye waits (what the
    // peer hands over meanwhile is only released). The most derived class
    // calls it first thing in its destructor; this class's own destructor
    // calls it too.
    void MarkClosing() noexcept;

    // The state that the pipe processor shares with this class.
    // A new peer, or none, drops the outstanding completions of the old link.
    void SetPeerWindow(HWND window) noexcept;
    // The private id of a latest-wins command name; 0 once all ids are taken.
    UINT LatestWinsMessageId(const std::wstring& name);
    const std::wstring& GetCurrentCommand() const noexcept { return currentCommand; }
    IRVCCommandHandler* GetCommandHandler() const noexcept { return commandHandler; }
    const std::wstring& GetOwnAppId() const noexcept { return appId; }
    const std::wstring& GetTargetAppId() const noexcept { return targetAppId; }
    void SetConnectionStatus(int status) noexcept { connectionStatus = status; }
    // Runs the handler on a received command, as the executing command;
    // results get "$HandlerReturnCode". A missing handler raises.
    void ExecuteCommand(const RVCParamMap& params, RVCParamMap& results);

    bool OnFindTargetApp(HWND sender, HANDLE payload) override;
    bool OnFindTargetAppReply(HWND sender, int status) override;
    bool OnConnect(HWND sender) override;
    bool OnDisconnect(HWND sender) override;
    HANDLE OnCommand(HWND sender, HANDLE request) override;
    bool OnCommandAsync(HWND sender, HANDLE request) override;
    bool OnCommandAsyncLcfs(HWND sender, HANDLE request) override;
    void OnNotifyAsyncResult(HWND sender, HANDLE results) override;
    LRESULT OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLcfsMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    using Completion = std::pair<uintptr_t, uintptr_t>;

    // Answers for a processor whose destruction has begun: it accepts and runs
    // nothing, but a mapping that the peer hands over is still released in the
    // peer, as reading it would have done.
    class ClosingAnswers : public IRVCWndMsgCallback {
    public:
        void Arm(HWND peer) noexcept;
        bool OnFindTargetApp(HWND, HANDLE) override { return false; }
        bool OnFindTargetAppReply(HWND, int) override { return false; }
        bool OnConnect(HWND) override { return false; }
        bool OnDisconnect(HWND) override { return false; }
        HANDLE OnCommand(HWND sender, HANDLE request) override;
        bool OnCommandAsync(HWND sender, HANDLE request) override;
        bool OnCommandAsyncLcfs(HWND sender, HANDLE request) override;
        void OnNotifyAsyncResult(HWND sender, HANDLE results) override;
        LRESULT OnUserMessage(UINT, WPARAM, LPARAM) override { return 0; }
        void OnLcfsMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    private:
        void Release(HWND sender, HANDLE mapping) noexcept;

        HWND peer = nullptr;
        UniqueHandle peerProcess;
    };

    bool PostToPeer(UINT message, HANDLE mapping) noexcept;
    // Maps from the peer are read through its process handle, kept open for as
    // long as the peer stays the same; any other window's process is opened afresh.
    RVCParamMap ReadMapFrom(HWND owner, HANDLE mapping, bool closeSource);
    // A large map may leave a large Blob block kept; it is freed once the
    // processor has handled no large map for a while.
    void ReleaseBlobCacheWhenIdle(const RVCParamMap& map) noexcept;
    HANDLE PeerProcess() noexcept;
    bool IsFromPeer(HWND sender);
    void ReleaseRequest(HWND sender, HANDLE request) noexcept;
    // Reads and executes a request of the peer; false when there is nothing
    // to answer (unreadable, or the link changed while it ran).
    bool RunRequest(HWND sender, HANDLE request, RVCParamMap& results);
    // Synchronous maps only: the peer reads them before it sends again.
    HANDLE WriteSyncMap(const RVCParamMap& map, RVCKeptMapping& kept);

    std::wstring appId;
    std::wstring targetAppId;
    std::unique_ptr<RVCWnd> messageWindow;
    HWND peerWindow = nullptr;
    UniqueHandle peerProcess;
    HWND peerProcessWindow = nullptr;
    // Kept for the current peer only, so no other process ever holds them.
    RVCKeptMapping syncRequests;
    RVCKeptMapping syncResults;
    // A send nested inside another must not rewrite the request still in flight.
    bool syncRequestInFlight = false;
    int connectionStatus = RVC_STATUS_ACCEPTED;
    std::wstring currentCommand;
    UINT nextLatestWinsId;
    std::map<std::wstring, UINT> latestWinsIds;
    IRVCCommandHandler* commandHandler = nullptr;
    DWORD processIdFilter = 0;
    std::multiset<Completion> outstandingCompletions;
    ClosingAnswers closingAnswers;
};
