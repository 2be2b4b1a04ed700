// The handshake on the listen pipe, from either side. Every step waits at
// most kServerWaitMs, so a peer that goes quiet cannot hold either side.
#pragma once

#include "RVCPipeIO.h"

#include <windows.h>

#include <functional>
#include <string>

// Handshake keys beside the transport's own "$SenderAppId", "$TargetAppId" and "$MethodVersion".
inline constexpr const wchar_t* kRVCKeySenderInstanceId = L"$SenderInstanceId";
inline constexpr const wchar_t* kRVCKeyConnectionStatus = L"$ConnectionStatus";

// Who this side is.
struct RVCHandshakeSelf {
    std::wstring appId;
    std::wstring targetAppId;
    std::wstring instanceId;
    int methodVersion;
};

// Listening side, on a connected listen pipe instance. createPipes makes the
// four pipes of the link once the request is accepted. True, with the
// peer's instance id, when the link may come up; stopEvent ends it early.
bool ServerHandshake(RVCPipeIo& io, HANDLE instance, HANDLE stopEvent,
                     const RVCHandshakeSelf& self, const std::function<bool()>& createPipes,
                     std::wstring& peerInstanceId);

// Connecting side, on the peer's listen pipe. status: 1 for a refused hello,
// the reply's "$ConnectionStatus" when it had one, else -1. True, with the
// listener's instance id, when the pipes may be opened.
bool ClientHandshake(RVCPipeIo& io, HANDLE listen, const RVCHandshakeSelf& self, int& status,
                     std::wstring& listenerInstanceId);
