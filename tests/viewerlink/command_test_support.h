// What the command-layer tests that cross processes share: the transport
// loaded once per program, a connection that counts what it is told, a
// handler, the peer process, and ids that no other test uses.
#pragma once

#include "PeerCommandHandler.h"
#include "TestSupport.h"
#include "TransportEnvironment.h"
#include "Handles.h"
#include "RVCCommandProxy.h"
#include "RVCConnection.h"
#include "RVCMessages.h"
#include "command_peer_keys.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace command_test {

using ::PumpUntil;
using ::TransportEnvironment;
using ::UniqueAppId;

struct Counters {
    int connected = 0;
    int disconnected = 0;
    int handlerFactory = 0;
    int proxyFactory = 0;
    // Set by the handler's destructor, so a test can tell whether and when the handler was deleted
    // without touching the dead object.
    bool handlerDeleted = false;
};

class TestHandler : public PeerCommandHandler {
public:
    // Keeps a reference to the counters and writes to it on destruction, so the Counters object
    // must outlive the handler.
    TestHandler(std::wstring appId, Counters& counters)
        : appId_(std::move(appId)), counters_(counters)
    {
    }
    ~TestHandler() override { counters_.handlerDeleted = true; }

    std::wstring GetAppId() override { return appId_; }

    bool CanAcceptConnection() override { return accept; }
    int HandleCommand(const RVCParamMap&, RVCParamMap&) override { return 0; }

    // Tests may change this at any time; CanAcceptConnection reads it afresh on each call.
    bool accept = true;

private:
    std::wstring appId_;
    Counters& counters_;
};

// Counts live outside it, so they can be read after it is gone.
class TestConnection : public RVCConnection {
public:
    TestConnection(IRVCCommandHandler* handler, RVCCommandProxy* proxy, Counters& counters,
                   int version = 100)
        : RVCConnection(handler, proxy), counters_(counters), version_(version)
    {
    }

    IRVCCommandHandler* CreateCommandHandler() override
    {
        // Counted before the hook is looked at, so a call that ends in a null result still shows
        // in the counters.
        ++counters_.handlerFactory;
        return makeHandler ? makeHandler() : nullptr;
    }
    RVCCommandProxy* CreateCommandProxy() override
    {
        ++counters_.proxyFactory;
        return makeProxy ? makeProxy() : nullptr;
    }
    int GetMethodVersion() override { return version_; }
    void OnConnected() override { ++counters_.connected; }
    void OnDisconnected() override { ++counters_.disconnected; }

    using RVCConnection::SetRetryCount;

    // Both hooks start empty, and calling an empty std::function throws. The factories therefore
    // test them first and return null when no hook is set.
    std::function<IRVCCommandHandler*()> makeHandler;
    std::function<RVCCommandProxy*()> makeProxy;

private:
    Counters& counters_;
    int version_;
};

// A command_peer process; killed on destruction if still running.
class CommandPeer : public ::PeerProcess {
public:
    explicit CommandPeer(const std::wstring& arguments) : ::PeerProcess(L"command_peer.exe", arguments) {}
};

inline RVCParamMap Named(const wchar_t* name, RVCParamMap params = {})
{
    // Written last into the by-value copy, so the name wins over a $Command entry already in
    // params, and the caller's map stays as it was.
    params[L"$Command"] = RVCValue(std::wstring(name));
    return params;
}

// Sends one scripting command to the peer; its result map, or empty on failure.
inline RVCParamMap AskPeer(IRVCCommandProcessor& processor, const RVCParamMap& command)
{
    RVCParamMap results;
    int code = 0;
    // Only the processor's code decides failure; the handler's code is dropped. Clearing the map
    // keeps a partly filled reply from passing for a success.
    if (processor.SendCommandSync(command, results, &code) != RVC_PROCESSOR_OK) {
        results.clear();
    }
    return results;
}

inline bool ScriptPeer(IRVCCommandProcessor& processor, const RVCParamMap& answer, int returnCode)
{
    using namespace command_peer;
    // The answer map is nested as a single value, which the peer turns back into a map with
    // ValueToParamMap.
    return !AskPeer(processor, Named(kScript, {{kAnswer, ParamMapToValue(answer)},
                                               {kReturnCode, RVCValue(int32_t{returnCode})}}))
                .empty();
}

// Counts of -1 mark a take that failed, since a peer that answered reports zero or more.
struct PeerReport {
    std::vector<RVCParamMap> received;
    int connected = -1;
    int disconnected = -1;
};

inline PeerReport TakeFromPeer(IRVCCommandProcessor& processor)
{
    using namespace command_peer;
    // Taking empties the peer's list, so a second call returns only commands that arrived in
    // between. The connect and disconnect counts are not reset and keep growing over the peer's
    // life.
    const RVCParamMap results = AskPeer(processor, Named(kTake));
    PeerReport report;
    if (results.empty()) {
        return report;
    }
    // A reply that is not empty but lacks one of the three keys makes at() throw, which fails the
    // test instead of yielding a made-up report.
    const RVCValue& received = results.at(kReceived);
    for (int32_t i = 0; i < received.Count(); ++i) {
        report.received.push_back(ValueToParamMap(received.At(i)));
    }
    report.connected = results.at(kConnected).GetInt32();
    report.disconnected = results.at(kDisconnected).GetInt32();
    return report;
}

} // namespace command_test
