// Plays the other side of the named-pipe channel tests.
//   listen <ownId> <targetId> <version> <readyEvent>
//       listens; once a client's link is up, asks it one request, then waits
//       for the link to break. Exit 0 when all that worked.
//   client <ownId> <targetId> <version> [retry [<triedEvent>]]
//       searches "." (for 15 s with retry, signalling triedEvent after the
//       first search that found nothing); a refusal exits 10 + status + 1,
//       a link asks one request and waits for the link to break (exit 0).
//   raw-hello <pipeName> <value>
//       sends a frame holding value and exits 20 + the status read back.
//   raw-stall <pipeName> mute <holdingEvent> | hello <holdingEvent> | reply <ownId> <targetId>
//       sends the hello and then holds the pipe for 30 s without reading the
//       status (mute) or after it (hello), signalling holdingEvent as it starts
//       to hold, or goes on to a mirrored request, reads the reply and leaves
//       without opening pipes.
//   raw-listen <pipeName> <readyEvent> refuse | reply <instanceId>
//       a listener of its own: refuses the hello, or answers the request
//       naming instanceId, with four pipes of that id waiting; exit 0 when
//       no client opened them within 2 s, 6 when one did.
// Exit 4 when the link did not come up, 5 when the exchange failed, 2 on bad
// arguments; a watchdog exits 3 after a minute.
#include "PeerSignals.h"
#include "../transport/pipe_fake_owner.h"
#include "RVCCommandProcessor.h"

#include <windows.h>

#include <string>

namespace {

constexpr DWORD kWaitMs = 20000;

// Asks the far side once and waits until it closes the link.
int UseLink(RVCNamedPipeHandler& handler, PipeFakeOwner& owner)
{
    const RVCParamMap reply =
        PipeFakeOwner::Ask(handler, {{L"From", RVCValue(owner.GetPipeAppId())}});
    const auto by = reply.find(L"EchoedBy");
    if (by == reply.end() || by->second.GetString() != owner.GetPipeTargetAppId()) {
        return 5;
    }
    const bool ended = WaitForSingleObject(owner.ReceiveEnded(), kWaitMs) == WAIT_OBJECT_0;
    handler.StopReceive();
    handler.ClosePipes();
    return ended ? 0 : 5;
}

int Listen(wchar_t** argv)
{
    PipeFakeOwner owner(argv[2], argv[3], _wtoi(argv[4]));
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    handler.StartListen();
    SignalNamedEvent(argv[5]);
    if (!owner.WaitForConnectedNotice(kWaitMs) || !handler.IsConnected()) {
        handler.StopListen();
        return 4;
    }
    return UseLink(handler, owner);
}

int Client(int argc, wchar_t** argv)
{
    PipeFakeOwner owner(argv[2], argv[3], _wtoi(argv[4]));
    RVCNamedPipeHandler handler(&owner, true, nullptr);
    const bool retry = argc > 5 && std::wstring(argv[5]) == L"retry";
    const ULONGLONG end = GetTickCount64() + 15000;
    int status = -1;
    bool linked = handler.ClientHandshake(L".", status);
    if (!linked && argc > 6) {
        SignalNamedEvent(argv[6]);
    }
    while (!linked && retry && GetTickCount64() < end) {
        Sleep(20);
        linked = handler.ClientHandshake(L".", status);
    }
    if (!linked) {
        return 10 + status + 1;
    }
    handler.StartReceive();
    return UseLink(handler, owner);
}

UniqueFile OpenWithRetry(const wchar_t* name)
{
    const ULONGLONG end = GetTickCount64() + 10000;
    for (;;) {
        UniqueFile pipe(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        if (pipe || GetTickCount64() >= end) {
            return pipe;
        }
        Sleep(10);
    }
}

int RawHello(wchar_t** argv)
{
    const UniqueFile pipe = OpenWithRetry(argv[2]);
    if (!pipe) {
        return 4;
    }
    const int32_t frame[2] = {4, _wtoi(argv[3])};
    WriteAll(pipe.get(), frame, sizeof frame, false);
    return 20 + ReadStatus(pipe.get(), kWaitMs);
}

// Keeps the pipe open and silent until the test kills this process.
int Hold(const wchar_t* holdingEvent)
{
    SignalNamedEvent(holdingEvent);
    Sleep(30000);
    return 0;
}

int RawStall(int argc, wchar_t** argv)
{
    const UniqueFile pipe = OpenWithRetry(argv[2]);
    if (!pipe) {
        return 4;
    }
    const int32_t hello[2] = {4, 100};
    WriteAll(pipe.get(), hello, sizeof hello, false, kWaitMs);
    const std::wstring mode = argv[3];
    if (mode == L"mute" && argc > 4) {
        return Hold(argv[4]);
    }
    if (ReadStatus(pipe.get(), kWaitMs) != 0) {
        return 5;
    }
    if (mode == L"hello" && argc > 4) {
        return Hold(argv[4]);
    }
    if (argc < 6) {
        return 2;
    }
    const RVCParamMap request{{kRVCKeySenderAppId, RVCValue(argv[4])},
                              {kRVCKeyTargetAppId, RVCValue(argv[5])},
                              {kRVCKeySenderInstanceId, RVCValue(NewInstanceId())},
                              {kRVCKeyMethodVersion, RVCValue(int32_t{100})}};
    WriteMapFrame(pipe.get(), request, false);
    RVCParamMap reply;
    ReadMapFrame(pipe.get(), reply, nullptr, nullptr, kWaitMs);
    return reply.count(kRVCKeySenderInstanceId) == 1 ? 0 : 5;
}

bool AwaitClient(HANDLE pipe, DWORD timeoutMs)
{
    const UniqueEvent event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    if (ConnectNamedPipe(pipe, &ov) || GetLastError() == ERROR_PIPE_CONNECTED) {
        return true;
    }
    const bool connected = WaitForSingleObject(event.get(), timeoutMs) == WAIT_OBJECT_0;
    DWORD ignored = 0;
    CancelIoEx(pipe, &ov);
    GetOverlappedResult(pipe, &ov, &ignored, TRUE);
    return connected;
}

int RawListen(int argc, wchar_t** argv)
{
    const UniqueFile listen(CreateNamedPipeW(argv[2], PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                             0, 1, 1024, 1024, 1000, nullptr));
    SignalNamedEvent(argv[3]);
    if (!listen || !AwaitClient(listen.get(), kWaitMs) || !ReadHello(listen.get(), kWaitMs)) {
        return 4;
    }
    if (std::wstring(argv[4]) == L"refuse") {
        WriteStatus(listen.get(), 1);
        return 0;
    }
    if (argc < 6) {
        return 2;
    }
    const std::wstring id = argv[5];
    UniqueFile pipes[4];
    for (int role = 0; role < 4; ++role) {
        pipes[role].reset(CreateNamedPipeW(
            ConnectionPipeName(static_cast<RVCPipeRole>(role), true, L".", id).c_str(),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, 0, 1, 1024, 1024, 1000, nullptr));
    }
    WriteStatus(listen.get(), 0);
    RVCParamMap request;
    ReadMapFrame(listen.get(), request, nullptr, nullptr, kWaitMs);
    WriteMapFrame(listen.get(),
                  {{kRVCKeyConnectionStatus, RVCValue(int32_t{0})},
                   {kRVCKeySenderInstanceId, RVCValue(id)}},
                  false);
    bool opened = false;
    for (UniqueFile& pipe : pipes) {
        opened = (pipe && AwaitClient(pipe.get(), 500)) || opened;
    }
    return opened ? 6 : 0;
}

int Run(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"listen" && argc > 5) {
        return Listen(argv);
    }
    if (mode == L"client" && argc > 4) {
        return Client(argc, argv);
    }
    if (mode == L"raw-hello" && argc > 3) {
        return RawHello(argv);
    }
    if (mode == L"raw-stall" && argc > 3) {
        return RawStall(argc, argv);
    }
    if (mode == L"raw-listen" && argc > 4) {
        return RawListen(argc, argv);
    }
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    StartWatchdog(60000);
    try {
        return Run(argc, argv);
    } catch (const PipeExcepton&) {
        return 5;
    } catch (...) {
        return 1;
    }
}
