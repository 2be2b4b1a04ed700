#include "RVCPipeNames.h"

#include <rpc.h>

namespace {

constexpr DWORD kPipeBufferBytes = 1024;
constexpr DWORD kPipeDefaultTimeoutMs = 1000;

std::wstring PipePrefix(const std::wstring& host)
{
    return L"\\\\" + host + L"\\pipe\\";
}

bool IsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

} // namespace

std::wstring NewInstanceId()
{
    UUID uuid{};
    RPC_WSTR text = nullptr;
    if (UuidCreate(&uuid) != RPC_S_OK || UuidToStringW(&uuid, &text) != RPC_S_OK) {
        return std::wstring();
    }
    std::wstring id(reinterpret_cast<const wchar_t*>(text));
    RpcStringFreeW(&text);
    return id;
}

bool IsInstanceId(const std::wstring& id)
{
    if (id.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < id.size(); ++i) {
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? id[i] != L'-' : !IsHexDigit(id[i])) {
            return false;
        }
    }
    return true;
}

std::wstring ListenPipeName(const std::wstring& host, const std::wstring& appId)
{
    return PipePrefix(host) + kRVCPipeListenPrefix + appId;
}

std::wstring ConnectionPipeName(RVCPipeRole role, bool listeningSide, const std::wstring& host,
                                const std::wstring& listenerInstanceId)
{
    // Each name is the listening side's: its requests go out on SEND_MSG and
    // its replies on WRITE_DATA.
    static const wchar_t* const listener[4] = {kRVCPipeSendMsg, kRVCPipeReceiveMsg,
                                               kRVCPipeWriteData, kRVCPipeReadData};
    static const wchar_t* const connector[4] = {kRVCPipeReceiveMsg, kRVCPipeSendMsg,
                                                kRVCPipeReadData, kRVCPipeWriteData};
    const wchar_t* stem = listeningSide ? listener[role] : connector[role];
    return PipePrefix(listeningSide ? L"." : host) + stem + listenerInstanceId;
}

UniqueFile CreatePipeInstance(const std::wstring& name, DWORD maxInstances,
                              SECURITY_ATTRIBUTES* security)
{
    return UniqueFile(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, 0,
                                       maxInstances, kPipeBufferBytes, kPipeBufferBytes,
                                       kPipeDefaultTimeoutMs, security));
}

UniqueFile OpenPipeFile(const std::wstring& name)
{
    return UniqueFile(CreateFileW(name.c_str(), kRVCPipeOpenAccess, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr));
}
