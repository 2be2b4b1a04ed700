// What the command-layer tests that cross processes share: the transport
// loaded once per program, a connection that counts what it is told, a
// handler, the peer process, and ids that no other test uses.
#pragma once

#include "Handles.h"
#include "RVCConnection.h"
#include "RVCMessages.h"
#include "command_peer_keys.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace command_test {

class TransportEnvironment : public testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(RVCTransportLoad()); }
    void TearDown() override { RVCTransportUnload(); }
};

// Discovery broadcasts reach every test's windows: ids carry the process and a count.
inline std::wstring UniqueAppId(const std::wstring& stem)
{
    static LONG counter = 0;
    return stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(InterlockedIncrement(&counter));
}

// Dispatches this thread's messages until done() holds or timeoutMs passed.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 15000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        if (done()) {
            return true;
        }
        if (GetTickCount() - start > timeoutMs) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

struct Counters {
    int connected = 0;
    int disconnected = 0;
    int handlerFactory = 0;
    int proxyFactory = 0;
    bool handlerDeleted = false;
};

class TestHandler : public RVCCommandHandler {
public:
    TestHandler(std::wstring appId, Counters& counters)
        : appId_(std::move(appId)), counters_(counters)
    {
    }
    ~TestHandler() override { counters_.handlerDeleted = true; }

    std::wstring GetAppId() override { return appId_; }
    int ClearDocument() override { return 0; }
    int SetWindowVisibility(bool) override { return 0; }
    int Terminate() override { return 0; }
    int SetNotificationMessage(const std::wstring&) override { return 0; }

    bool CanAcceptConnection() override { return accept; }
    int HandleCommand(const RVCParamMap&, RVCParamMap&) override { return 0; }

    bool accept = true;

private:
    std::wstring appId_;
    Counters& counters_;
};

// Counts live outside it, so they can be read after it is gone.
class TestConnection : public RVCConnection {
public:
    TestConnection(RVCCommandHandler* handler, RVCCommandProxy* proxy, Counters& counters,
                   int version = 100)
        : RVCConnection(handler, proxy), counters_(counters), version_(version)
    {
    }

    RVCCommandHandler* CreateCommandHandler() override
    {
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

    std::function<RVCCommandHandler*()> makeHandler;
    std::function<RVCCommandProxy*()> makeProxy;

private:
    Counters& counters_;
    int version_;
};

inline std::wstring ExeDir()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring full(path);
    return full.substr(0, full.find_last_of(L"\\/") + 1);
}

// A command_peer process; killed on destruction if still running.
class PeerProcess {
public:
    explicit PeerProcess(const std::wstring& arguments)
    {
        std::wstring commandLine = L"\"" + ExeDir() + L"command_peer.exe\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &info)) {
            process_.reset(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
    ~PeerProcess()
    {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.get(), 1);
            WaitForSingleObject(process_.get(), 5000);
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const { return static_cast<bool>(process_); }

    // The exit code, or STILL_ACTIVE when the peer did not end in time; pumps
    // meanwhile so that the peer's sends to this process are answered.
    DWORD Wait(DWORD timeoutMs = 20000)
    {
        PumpUntil([this] { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; },
                  timeoutMs);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    UniqueHandle process_;
};

inline RVCParamMap Named(const wchar_t* name, RVCParamMap params = {})
{
    params[L"$Command"] = RVCValue(std::wstring(name));
    return params;
}

// Sends one scripting command to the peer; its result map, or empty on failure.
inline RVCParamMap AskPeer(IRVCCommandProcessor& processor, const RVCParamMap& command)
{
    RVCParamMap results;
    int code = 0;
    if (processor.SendCommandSync(command, results, &code) != RVC_PROCESSOR_OK) {
        results.clear();
    }
    return results;
}

inline bool ScriptPeer(IRVCCommandProcessor& processor, const RVCParamMap& answer, int returnCode)
{
    using namespace command_peer;
    return !AskPeer(processor, Named(kScript, {{kAnswer, ParamMapToValue(answer)},
                                               {kReturnCode, RVCValue(int32_t{returnCode})}}))
                .empty();
}

struct PeerReport {
    std::vector<RVCParamMap> received;
    int connected = -1;
    int disconnected = -1;
};

inline PeerReport TakeFromPeer(IRVCCommandProcessor& processor)
{
    using namespace command_peer;
    const RVCParamMap results = AskPeer(processor, Named(kTake));
    PeerReport report;
    if (results.empty()) {
        return report;
    }
    const RVCValue& received = results.at(kReceived);
    for (int32_t i = 0; i < received.Count(); ++i) {
        report.received.push_back(ValueToParamMap(received.At(i)));
    }
    report.connected = results.at(kConnected).GetInt32();
    report.disconnected = results.at(kDisconnected).GetInt32();
    return report;
}

} // namespace command_test
