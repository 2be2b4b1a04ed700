// The pipes of the named-pipe channel: their names, the instance ids in them,
// and how each side creates or opens one.
#pragma once

#include "Handles.h"

#include <windows.h>

#include <string>

inline constexpr const wchar_t* kRVCPipeListenPrefix =
    L"QRN_PIPE_LISTEN_F6E53FAF-149D-4714-9D7D-A21C09B9EA51_";
inline constexpr const wchar_t* kRVCPipeSendMsg = L"QRN_PIPE_SEND_MSG_";
inline constexpr const wchar_t* kRVCPipeReceiveMsg = L"QRN_PIPE_RECEIVE_MSG_";
inline constexpr const wchar_t* kRVCPipeWriteData = L"QRN_PIPE_WRITE_DATA_";
inline constexpr const wchar_t* kRVCPipeReadData = L"QRN_PIPE_READ_DATA_";

// What the connecting side asks for: data both ways and the attributes, but
// not the right to create pipe instances, which GENERIC_WRITE would include
// and which the listening side's own descriptor gives nobody else.
inline constexpr DWORD kRVCPipeOpenAccess =
    GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES;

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
inline constexpr RVCPipeRole kRVCPipeRoles[4] = {RVC_PIPE_REQUEST_OUT, RVC_PIPE_REQUEST_IN,
                                                 RVC_PIPE_REPLY_OUT, RVC_PIPE_REPLY_IN};
std::wstring ConnectionPipeName(RVCPipeRole role, bool listeningSide, const std::wstring& host,
                                const std::wstring& listenerInstanceId);

// Listening side: overlapped, byte mode, 1024-byte buffers.
UniqueFile CreatePipeInstance(const std::wstring& name, DWORD maxInstances,
                              SECURITY_ATTRIBUTES* security);
// Connecting side: overlapped, no sharing, no retry.
UniqueFile OpenPipeFile(const std::wstring& name);
