// What the processor tests share: the transport loaded once per test program,
// a processor and handler that record what reached them, the peer process,
// and ids no other test uses.
#pragma once

#include "PeerCommandHandler.h"
#include "TestSupport.h"
#include "TransportEnvironment.h"
#include "Handles.h"
#include "RVCCommandHandler.h"
#include "RVCCommandProcessor.h"
#include "RVCMessages.h"
#include "processor_peer_script.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class TestProcessor : public RVCCommandProcessor {
public:
    explicit TestProcessor(int version = 100, int* disconnectedCounter = nullptr)
        : version_(version), disconnectedCounter_(disconnectedCounter)
    {
    }
    int GetMethodVersion() override { return version_; }
    void OnConnected() override { ++connected; }
    void OnDisconnected() override
    {
        ++disconnected;
        if (disconnectedCounter_)
            ++*disconnectedCounter_;
    }

    int connected = 0;
    int disconnected = 0;

private:
    int version_;
    int* disconnectedCounter_;
};

class TestHandler : public PeerCommandHandler {
public:

    bool CanAcceptConnection() override { return accept; }
    int HandleCommand(const RVCParamMap& params, RVCParamMap& results) override
    {
        received.push_back(GetParam(params, kRVCKeyCommand, RVCValue()).GetString());
        return onCommand ? onCommand(params, results) : 0;
    }

    bool accept = true;
    std::vector<std::wstring> received;
    std::function<int(const RVCParamMap&, RVCParamMap&)> onCommand;
};

// A processor_peer process; killed on destruction if still running.
class ProcessorPeer : public PeerProcess {
public:
    explicit ProcessorPeer(const std::wstring& arguments) : PeerProcess(L"processor_peer.exe", arguments) {}
};

// Searches until the peer's window exists and answers.
inline bool ConnectTo(RVCCommandProcessor& processor, DWORD peerProcessId)
{
    return PumpUntil([&] { return processor.FindTargetApp(peerProcessId, nullptr); }, 15000);
}

inline RVCParamMap Command(const std::wstring& name, RVCParamMap params = {})
{
    params[kRVCKeyCommand] = RVCValue(name);
    return params;
}

inline HWND HwndOf(const RVCCommandProcessor& processor) { return processor.GetWindow(); }

inline size_t ProcessWindowCount()
{
    struct Count {
        DWORD process;
        size_t windows;
    } count{GetCurrentProcessId(), 0};
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            auto* c = reinterpret_cast<Count*>(lParam);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == c->process)
                ++c->windows;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count.windows;
}

// Wine answers GetProcessHandleCount with 0; there the open handle values are
// counted instead (it hands out the lowest free value, so they stay low).
inline DWORD HandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0)
        return count;
    constexpr uintptr_t kHighestCounted = 4 * 16384;
    for (uintptr_t value = 4; value <= kHighestCounted; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return count;
}

// Maps compare by their bytes on the wire.
inline std::vector<uint8_t> Serialized(const RVCParamMap& map)
{
    std::vector<uint8_t> bytes(ParamMapSize(map));
    uint8_t* cursor = bytes.data();
    WriteParamMap(map, cursor);
    return bytes;
}

// The peer's processor window exists once it can be found.
inline bool WaitForWindowOf(DWORD processId)
{
    return PumpUntil([processId] {
        struct Find {
            DWORD process;
            bool found;
        } find{processId, false};
        EnumWindows(
            [](HWND hwnd, LPARAM lParam) -> BOOL {
                auto* f = reinterpret_cast<Find*>(lParam);
                DWORD owner = 0;
                GetWindowThreadProcessId(hwnd, &owner);
                f->found = f->found || owner == f->process;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&find));
        return find.found;
    });
}
