// Plays the far end of one pipe for the frame tests: opens the pipe named on
// its command line and carries out each map frame it reads, by "PeerDo":
//   "Echo"      writes the map back without "PeerDo"
//   "Hello"     writes a hello; "Status" writes a status of "Value"
//   "Raw"       writes the bytes of the Blob "Bytes" as they are
//   "ReadHello" reads one frame and answers {"IsHello" = Bool}
//   "Pause"     waits for the named event "Event" before it reads again
//   "Exit"      ends, closing its end of the pipe
// It ends with 0 when the test closes its end, 2 on a bad start, and a
// watchdog ends it with 3 after a minute whatever happens.
#include "PeerSignals.h"
#include "RVCPipeIO.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

RVCParamMap Without(RVCParamMap map, const wchar_t* key)
{
    map.erase(key);
    return map;
}

bool WaitForNamedEvent(const std::wstring& name)
{
    const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (event == nullptr) {
        return false;
    }
    const bool signalled = WaitForSingleObject(event, 10000) == WAIT_OBJECT_0;
    CloseHandle(event);
    return signalled;
}

// False when the peer should end.
bool Carry(HANDLE pipe, const RVCParamMap& request)
{
    const std::wstring what = GetParam(request, L"PeerDo", RVCValue(L"")).GetString();
    if (what == L"Echo") {
        WriteMapFrame(pipe, Without(request, L"PeerDo"), false);
    } else if (what == L"Hello") {
        WriteHello(pipe);
    } else if (what == L"Status") {
        WriteStatus(pipe, GetParam(request, L"Value", RVCValue()).GetInt32());
    } else if (what == L"Raw") {
        const RVCValue& bytes = GetParam(request, L"Bytes", RVCValue());
        std::vector<uint8_t> whole(bytes.SerializedSize());
        uint8_t* cursor = whole.data();
        bytes.Write(cursor);
        WriteAll(pipe, whole.data() + 8, static_cast<DWORD>(whole.size() - 8), false);
    } else if (what == L"ReadHello") {
        RVCParamMap answer;
        answer[L"IsHello"] = RVCValue(ReadHello(pipe));
        WriteMapFrame(pipe, answer, false);
    } else if (what == L"Pause") {
        return WaitForNamedEvent(GetParam(request, L"Event", RVCValue()).GetString());
    } else {
        return false;
    }
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    StartWatchdog(60000);
    if (argc < 2) {
        return 2;
    }
    const HANDLE pipe = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        return 2;
    }
    int code = 0;
    try {
        for (;;) {
            RVCParamMap request;
            ReadMapFrame(pipe, request, nullptr, nullptr, INFINITE);
            if (!Carry(pipe, request)) {
                break;
            }
        }
    } catch (const PipeExcepton&) {
        code = 0;
    } catch (...) {
        code = 1;
    }
    CloseHandle(pipe);
    return code;
}
