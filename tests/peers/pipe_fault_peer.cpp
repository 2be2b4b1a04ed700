// A misbehaving far end for the pipe transport's fault tests. It signals
// <readyEvent> when it is in place, then holds until it is killed.
//   partial <ownId> <targetId> <readyEvent>
//       joins a listening processor and sends a request's length of 100 and
//       only 10 bytes of its body; it still reads and answers the processor's
//       requests with the empty map.
//   huge <ownId> <targetId> <readyEvent>
//       the same with a claimed length of 256 MiB and 16 bytes.
//   deaf <ownId> <targetId> <readyEvent>
//       joins a listening processor and never reads anything.
//   mute-listener <listenPipeName> <readyEvent>
//       listens and never reads the hello.
//   silent-listener <listenPipeName> <readyEvent>
//       accepts the hello, reads the request and never replies.
// Exit 2 on bad arguments, 4 when no link came up; a watchdog exits 3 after 90 s.
#include "PeerSignals.h"
#include "../transport/pipe_fake_owner.h"
#include "RVCNamedPipeHandler.h"
#include "RVCPipeIO.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr DWORD kSearchMs = 15000;
constexpr DWORD kHoldMs = 85000;

int Hold(const wchar_t* readyEvent)
{
    SignalNamedEvent(readyEvent);
    Sleep(kHoldMs);
    return 0;
}

bool Join(RVCNamedPipeHandler& handler)
{
    int status = -1;
    const ULONGLONG end = GetTickCount64() + kSearchMs;
    while (!handler.ClientHandshake(L".", status)) {
        if (GetTickCount64() >= end) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

bool WriteRaw(HANDLE pipe, const std::vector<uint8_t>& bytes)
{
    const UniqueEvent event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    DWORD done = 0;
    if (!WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING) {
        return false;
    }
    return GetOverlappedResult(pipe, &ov, &done, TRUE) && done == bytes.size();
}

// A frame's length, then only the first bytes of its body.
std::vector<uint8_t> ShortFrame(int32_t length, size_t sent)
{
    std::vector<uint8_t> bytes(sizeof length + sent, 0x0A);
    memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

// Keeps the processor's own requests moving, so only the cut frame is at fault.
DWORD WINAPI Answer(LPVOID self) noexcept
{
    auto& handler = *static_cast<RVCNamedPipeHandler*>(self);
    try {
        RVCPipeIo io;
        for (;;) {
            RVCParamMap request;
            io.ReadMapFrame(handler.GetPipe(RVC_PIPE_REQUEST_IN), request, nullptr, nullptr,
                            INFINITE);
            io.WriteMapFrame(handler.GetPipe(RVC_PIPE_REPLY_OUT), RVCParamMap(), true, nullptr,
                             kSearchMs);
        }
    } catch (const PipeExcepton&) {
    }
    return 0;
}

int Client(const std::wstring& mode, const wchar_t* ownId, const wchar_t* targetId,
           const wchar_t* readyEvent)
{
    PipeFakeOwner owner(ownId, targetId, 100);
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    if (!Join(handler)) {
        return 4;
    }
    const HANDLE out = handler.GetPipe(RVC_PIPE_REQUEST_OUT);
    if (mode != L"deaf") {
        CreateThread(nullptr, 0, Answer, &handler, 0, nullptr);
    }
    if (mode == L"partial" && !WriteRaw(out, ShortFrame(100, 10))) {
        return 5;
    }
    if (mode == L"huge" && !WriteRaw(out, ShortFrame(kMaxPipeFrameLength, 16))) {
        return 5;
    }
    return Hold(readyEvent);
}

int Listener(const std::wstring& mode, const wchar_t* name, const wchar_t* readyEvent)
{
    const UniqueFile instance(CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, 0,
                                               1, 1024, 1024, 1000, nullptr));
    if (!instance) {
        return 4;
    }
    SignalNamedEvent(readyEvent);
    const UniqueEvent event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    DWORD ignored = 0;
    if (!ConnectNamedPipe(instance.get(), &ov) && GetLastError() == ERROR_IO_PENDING) {
        GetOverlappedResult(instance.get(), &ov, &ignored, TRUE);
    }
    if (mode == L"silent-listener") {
        try {
            RVCPipeIo io;
            io.ReadIntFrame(instance.get(), nullptr, kSearchMs);
            io.WriteIntFrame(instance.get(), 0, nullptr, kSearchMs);
            RVCParamMap request;
            io.ReadMapFrame(instance.get(), request, nullptr, nullptr, kSearchMs);
        } catch (const PipeExcepton&) {
            return 5;
        }
    }
    Sleep(kHoldMs);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    StartWatchdog(90000);
    if (argc < 4) {
        return 2;
    }
    const std::wstring mode = argv[1];
    if ((mode == L"partial" || mode == L"huge" || mode == L"deaf") && argc >= 5) {
        return Client(mode, argv[2], argv[3], argv[4]);
    }
    if (mode == L"mute-listener" || mode == L"silent-listener") {
        return Listener(mode, argv[2], argv[3]);
    }
    return 2;
}
