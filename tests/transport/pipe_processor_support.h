// What the pipe processor tests share: a pipe processor that counts what it
// was told, a handler that echoes, and the peer program.
#pragma once

#include "RVCPipeExchange.h"
#include "RVCRemoteCommandProcessor.h"
#include "pipe_processor_script.h"
#include "processor_test_support.h"

#include <functional>
#include <vector>

class TestRemoteProcessor : public RVCRemoteCommandProcessor {
public:
    explicit TestRemoteProcessor(int version = 100)
        : RVCRemoteCommandProcessor(true, nullptr), version_(version)
    {
    }
    int GetMethodVersion() override { return version_; }
    void OnConnected() override { ++connected; }
    void OnDisconnected() override
    {
        ++disconnected;
        if (onDisconnected)
            onDisconnected();
    }
    void OnAsyncCommandFailed(int code) override { failedCodes.push_back(code); }

    int connected = 0;
    // Runs inside OnDisconnected, after the count.
    std::function<void()> onDisconnected;
    int disconnected = 0;
    std::vector<int> failedCodes;

private:
    int version_;
};

// Echoes the payload back, as the peer's handler does.
class EchoHandler : public TestHandler {
public:
    EchoHandler()
    {
        onCommand = [this](const RVCParamMap& params, RVCParamMap& results) {
            const auto payload = params.find(pipe_script::kPayload);
            if (payload != params.end())
                results[pipe_script::kEcho] = payload->second;
            return extra ? extra(params, results) : 0;
        };
    }
    std::function<int(const RVCParamMap&, RVCParamMap&)> extra;
};

// A pipe_processor_peer; "serve" and "raw-listen" peers are listening when this returns.
class PipeProcessorPeer {
public:
    PipeProcessorPeer(const std::wstring& mode, const std::wstring& ownId,
                      const std::wstring& targetId, const std::wstring& more = L"")
        : ready_(CreateEventW(nullptr, TRUE, FALSE,
                              (L"pipe-peer-ready-" + ownId).c_str())),
          process_(L"pipe_processor_peer.exe",
                   mode + L" " + ownId + L" " + targetId + L" pipe-peer-ready-" + ownId + L" " +
                       more)
    {
        if (mode == L"serve" || mode == L"raw-listen")
            listening_ = WaitForSingleObject(ready_.get(), 20000) == WAIT_OBJECT_0;
    }

    bool Listening() const { return listening_; }
    PeerProcess& Process() { return process_; }
    DWORD Wait(DWORD timeoutMs = 20000) { return process_.Wait(timeoutMs); }

private:
    UniqueEvent ready_;
    PeerProcess process_;
    bool listening_ = false;
};

inline const RVCValue& At(const RVCParamMap& map, const wchar_t* key)
{
    static const RVCValue none;
    const auto it = map.find(key);
    return it == map.end() ? none : it->second;
}
