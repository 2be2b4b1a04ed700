// The named-pipe channel: a listen pipe named after the own application id, a
// handshake on it, and four per-connection pipes named after the listening
// side's instance id; plus the three threads that serve them.
#pragma once

#include "CriticalSection.h"
#include "Handles.h"
#include "RVCMessages.h"
#include "RVCParam.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class RVCNamedPipeHandler;

inline constexpr const wchar_t* kRVCPipeListenPrefix =
    L"QRN_PIPE_LISTEN_F6E53FAF-149D-4714-9D7D-A21C09B9EA51_";
inline constexpr const wchar_t* kRVCPipeSendMsg = L"QRN_PIPE_SEND_MSG_";
inline constexpr const wchar_t* kRVCPipeReceiveMsg = L"QRN_PIPE_RECEIVE_MSG_";
inline constexpr const wchar_t* kRVCPipeWriteData = L"QRN_PIPE_WRITE_DATA_";
inline constexpr const wchar_t* kRVCPipeReadData = L"QRN_PIPE_READ_DATA_";

// Handshake keys beside the transport's own "$SenderAppId", "$TargetAppId" and "$MethodVersion".
inline constexpr const wchar_t* kRVCKeySenderInstanceId = L"$SenderInstanceId";
inline constexpr const wchar_t* kRVCKeyConnectionStatus = L"$ConnectionStatus";

// What the channel needs of the processor that owns it; the bodies of the
// receive and pipe window threads belong to the request exchange.
class IRVCNamedPipeOwner {
public:
    virtual std::wstring GetPipeAppId() = 0;
    virtual std::wstring GetPipeTargetAppId() = 0;
    virtual HWND GetPipeMessageWindow() = 0;
    virtual int GetMethodVersion() = 0;
    // Called just before the link reads as up, while nothing else uses it yet.
    virtual void OnLinkReady() = 0;
    virtual void RunReceiveThread(RVCNamedPipeHandler& handler) = 0;
    virtual void RunPipeWindowThread(RVCNamedPipeHandler& handler) = 0;

protected:
    ~IRVCNamedPipeOwner() = default;
};

std::wstring NewInstanceId();
// 36 characters: hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by hyphens.
bool IsInstanceId(const std::wstring& id);
// host "." names this machine; the listening side always creates on ".".
std::wstring ListenPipeName(const std::wstring& host, const std::wstring& appId);

// The four pipes of a link, in the order the handler keeps them.
enum RVCPipeRole : int {
    RVC_PIPE_REQUEST_OUT = 0,
    RVC_PIPE_REQUEST_IN = 1,
    RVC_PIPE_REPLY_OUT = 2,
    RVC_PIPE_REPLY_IN = 3,
};
std::wstring ConnectionPipeName(RVCPipeRole role, bool listeningSide, const std::wstring& host,
                                const std::wstring& listenerInstanceId);

class RVCNamedPipeHandler {
public:
    // nullDacl: pipes get the handler's own descriptor (the creating user full
    // access, other authenticated users pipe data only); otherwise the caller's
    // attributes as given, null meaning the process default.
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

    bool ClientHandshake(const std::wstring& host, int& status);
    void ClosePipes() noexcept;
    // Ends the link from this side, on the pipe window thread; the pipes stay
    // open until the receive thread has the peer's answering "Disconnect".
    void DisconnectPipes() noexcept;

    bool IsConnected() const noexcept { return connected; }
    void SetConnected(bool value) noexcept { connected = value; }
    HWND GetPipeWindow() const noexcept { return pipeWindow; }
    void SetPipeWindow(HWND window) noexcept { pipeWindow = window; }
    HANDLE GetPipe(RVCPipeRole role) const noexcept { return pipes[role].get(); }
    HANDLE GetStopReceiveEvent() const noexcept { return stopReceive.get(); }
    std::wstring GetPeerInstanceId() const;
    // For the request exchange: a receive thread that ends the link itself
    // does so under the receive lock, and the side that ends it forgets its peer.
    CriticalSection& GetReceiveLock() noexcept { return receiveLock; }
    void MarkNoReceiveThread() noexcept;
    void ClearPeerInstanceId();
    SECURITY_ATTRIBUTES* GetPipeSecurity() noexcept;

private:
    enum class ClientWait { Connected, Stopped, Failed };

    static DWORD WINAPI ListenThreadMain(LPVOID self) noexcept;
    static DWORD WINAPI ReceiveThreadMain(LPVOID self) noexcept;
    static DWORD WINAPI PipeWindowThreadMain(LPVOID self) noexcept;

    bool BuildOwnSecurity();
    HANDLE CreateSecuredPipe(const std::wstring& name, DWORD maxInstances);
    bool StartThread(UniqueHandle& field, LPTHREAD_START_ROUTINE body);
    void StopThread(UniqueHandle& field, HANDLE stopEvent, DWORD waitMs);
    bool IsCurrentThread(const UniqueHandle& thread) const;
    void ReleaseOwnThread(UniqueHandle& thread);
    void ListenThread();
    ClientWait AwaitClient(HANDLE instance);
    bool ServeClient(UniqueFile& instance);
    bool ServerHandshake(HANDLE instance);
    RVCParamMap AnswerHandshake(const RVCParamMap& request);
    bool CreatePipes();
    bool ConnectAllPipes();
    bool OpenPipes(const std::wstring& searchHost);
    void SetPeerInstanceId(const std::wstring& id);

    IRVCNamedPipeOwner* processor;
    bool nullDacl;
    SECURITY_ATTRIBUTES* callerSecurity;
    SECURITY_DESCRIPTOR ownDescriptor{};
    std::vector<BYTE> ownAcl;
    SECURITY_ATTRIBUTES ownSecurity{};
    bool ownSecurityBuilt = false;
    std::wstring host;
    std::wstring instanceId;
    std::wstring peerInstanceId;
    mutable std::mutex peerLock;
    UniqueFile pipes[4];
    // Guards only the three thread fields; never held while waiting.
    mutable std::mutex threadsLock;
    UniqueHandle listenThread;
    UniqueHandle pipeWindowThread;
    UniqueHandle receiveThread;
    UniqueEvent listenReady;
    UniqueEvent stopListen;
    UniqueEvent stopReceive;
    std::atomic<HWND> pipeWindow{nullptr};
    CriticalSection listenLock;
    CriticalSection receiveLock;
    std::atomic<bool> connected{false};
};
