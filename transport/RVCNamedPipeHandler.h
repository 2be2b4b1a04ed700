// The named-pipe channel's link state: the listen thread that accepts a
// link, the search that makes one, the four pipes of the link that is up,
// and the three threads that serve them.
#pragma once

#include "Handles.h"
#include "RVCMessages.h"
#include "RVCParam.h"
#include "RVCPipeHandshake.h"
#include "RVCPipeIO.h"
#include "RVCPipeNames.h"
#include "RVCPipeSecurity.h"
#include "RVCPipeThread.h"
#include "RVCPipeTurn.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class RVCNamedPipeHandler;

// What the channel needs of the processor that owns it; the bodies of the
// receive and pipe window threads belong to the request exchange.
class IRVCNamedPipeOwner {
public:
    virtual std::wstring GetPipeAppId() = 0;
    virtual std::wstring GetPipeTargetAppId() = 0;
    virtual HWND GetPipeMessageWindow() = 0;
    virtual int GetMethodVersion() = 0;
    virtual void RunReceiveThread(RVCNamedPipeHandler& handler) = 0;
    virtual void RunPipeWindowThread(RVCNamedPipeHandler& handler) = 0;

protected:
    ~IRVCNamedPipeOwner() = default;
};

// The four pipes of one link. Whoever uses them holds the link, so a handle
// is closed only once nobody uses it, and its value cannot come back as a
// pipe of the next link while an old user still has it.
class RVCPipeLink {
public:
    RVCPipeLink();
    HANDLE Get(RVCPipeRole role) const noexcept { return pipes[role].get(); }
    // Ends every overlapped operation on the four pipes, and the requests.
    void CancelIo() const noexcept;
    // No request goes out on this link any more and no reply is awaited: the
    // reply reads under way end now. Set for good, as the link is ending.
    void EndRequests() const noexcept;
    // Manual-reset; set by EndRequests.
    HANDLE Ending() const noexcept { return ending_.get(); }
    RVCPipeTurn& Turn() const noexcept { return turn_; }
    // One frame at a time on each outgoing pipe: the turn's holder and the
    // goodbye write requests, the processor's thread and the receive thread
    // write replies.
    void WriteRequest(RVCPipeIo& io, const RVCParamMap& request, bool tolerateFlushFailure,
                      HANDLE stopEvent) const;
    void WriteReply(RVCPipeIo& io, const RVCParamMap& reply, bool tolerateFlushFailure,
                    HANDLE stopEvent) const;

    UniqueFile pipes[4];
    // Which link of the handler this is: 1 for the first, then counting up.
    unsigned serial = 0;

private:
    UniqueEvent ending_;
    mutable RVCPipeTurn turn_;
    mutable std::mutex requestWrites_;
    mutable std::mutex replyWrites_;
};
using RVCPipeLinkPtr = std::shared_ptr<const RVCPipeLink>;

class RVCNamedPipeHandler {
public:
    RVCNamedPipeHandler(IRVCNamedPipeOwner* processor, bool nullDacl,
                        SECURITY_ATTRIBUTES* securityAttributes);
    virtual ~RVCNamedPipeHandler();
    RVCNamedPipeHandler(const RVCNamedPipeHandler&) = delete;
    RVCNamedPipeHandler& operator=(const RVCNamedPipeHandler&) = delete;

    void StartListen();
    void StopListen();
    void StartReceive();
    void StopReceive();
    // False when the pipe window thread ended without a window.
    bool StartPipeWindow();
    void StopPipeWindow();
    // Ends what the pipe window thread waits for on the pipes now, so that
    // a peer that stopped reading cannot hold a shutdown.
    void CancelPipeWindowIo() noexcept;

    bool ClientHandshake(const std::wstring& host, int& status);
    // Drops the link: its pipes close once the threads that use them let go.
    void ClosePipes() noexcept;
    // Drops the link only while it is still this one; ends its I/O either way.
    void DropLink(const RVCPipeLinkPtr& which) noexcept;
    // Ends the link named by serial from this side, on the pipe window thread,
    // once its flag is down; the pipes stay open until the receive thread has
    // the peer's answering "Disconnect".
    void DisconnectPipes(RVCPipeIo& io, WPARAM serial) noexcept;
    // Hands the goodbye for that link to the pipe window. Posted: a send
    // could run out while the pipe window waits for a reply, and be lost.
    void PostGoodbye(unsigned serial) noexcept;
    // True once the goodbye last posted has gone out (or was not needed).
    bool WaitForGoodbye(DWORD timeoutMs) const noexcept;

    bool IsConnected() const noexcept { return connected; }
    // Clears the flag where the end of the link is learned; true when it was set.
    bool EndConnection() noexcept { return connected.exchange(false); }
    unsigned CurrentLinkSerial() const;
    // The last link whose end the receive thread has seen through.
    unsigned EndedLinkSerial() const noexcept { return endedSerial; }
    void MarkLinkEnded(unsigned serial) noexcept { endedSerial = serial; }
    void SetConnected(bool value) noexcept { connected = value; }
    HWND GetPipeWindow() const noexcept { return pipeWindow; }
    void SetPipeWindow(HWND window) noexcept { pipeWindow = window; }
    RVCPipeLinkPtr GetLink() const;
    // The current link's pipe, INVALID_HANDLE_VALUE without one.
    HANDLE GetPipe(RVCPipeRole role) const;
    HANDLE GetStopReceiveEvent() const noexcept { return receiveThread.StopEvent(); }
    HANDLE GetStopPipeWindowEvent() const noexcept { return pipeWindowThread.StopEvent(); }
    std::wstring GetPeerInstanceId() const;
    // For the receive thread that ended its link itself.
    void MarkNoReceiveThread() noexcept;
    void ClearPeerInstanceId();
    SECURITY_ATTRIBUTES* GetPipeSecurity() noexcept { return security.Get(); }

private:
    enum class ClientWait { Connected, Stopped, Failed };

    static DWORD WINAPI ListenThreadMain(LPVOID self) noexcept;
    static DWORD WINAPI ReceiveThreadMain(LPVOID self) noexcept;
    static DWORD WINAPI PipeWindowThreadMain(LPVOID self) noexcept;

    RVCHandshakeSelf Self();
    UniqueFile CreateSecuredPipe(const std::wstring& name, DWORD maxInstances);
    void ListenThread();
    ClientWait AwaitClient(HANDLE instance);
    bool ServeClient(RVCPipeIo& io, UniqueFile& instance);
    // True, with the listen thread marked done, while a link is up.
    bool StopListeningWhileLinked() noexcept;
    bool CreatePipes(RVCPipeLink& link);
    bool ConnectAllPipes(const RVCPipeLink& link);
    bool OpenPipes(const std::wstring& searchHost, const std::wstring& listenerId);
    void SetLink(std::shared_ptr<RVCPipeLink> link);
    void SetPeerInstanceId(const std::wstring& id);

    IRVCNamedPipeOwner* processor;
    RVCPipeSecurity security;
    // The processor's thread only.
    std::wstring host;
    const std::wstring instanceId;
    // Guards peerInstanceId and link: the listen thread, the processor's
    // thread and the receive thread each replace or drop them.
    mutable std::mutex stateLock;
    std::wstring peerInstanceId;
    std::shared_ptr<const RVCPipeLink> link;
    RVCPipeThread listenThread;
    RVCPipeThread pipeWindowThread;
    RVCPipeThread receiveThread;
    UniqueEvent listenReady;
    // Manual-reset: set while no goodbye waits for the pipe window.
    UniqueEvent goodbyeDone;
    std::atomic<unsigned> lastSerial{0};
    std::atomic<unsigned> endedSerial{0};
    // Written by the pipe window thread only.
    std::atomic<HWND> pipeWindow{nullptr};
    std::atomic<bool> connected{false};
};
