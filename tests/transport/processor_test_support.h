// What the processor tests share: the transport loaded once per test program,
// a processor and handler that record what reached them, the peer process,
// and ids no other test uses.
#pragma once

#include "LeakCounts.h"
#include "ParamBytes.h"
#include "PeerCommandHandler.h"
#include "TestSupport.h"
#include "TransportEnvironment.h"
#include "Handles.h"
#include "IRVCCommandHandler.h"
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

// A handler with its own application id, for a connection's processor.
class NamedHandler : public TestHandler {
public:
    explicit NamedHandler(std::wstring id) : id_(std::move(id)) {}
    std::wstring GetAppId() override { return id_; }

private:
    std::wstring id_;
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
