// Sends the commands of an interface through a borrowed processor.
#pragma once

#include "IRVCCommandHandler.h"
#include "IRVCCommandProcessor.h"
#include "RVCCommandInterfaces.h"
#include "RVCCommandTable.h"
#include "RVCParam.h"

#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <set>
#include <string>
#include <variant>

struct RVCAsyncRequest;

// Where one result of a getter goes; a null pointer is not written.
using RVCResultTarget = std::variant<bool*, int*, std::wstring*, RVCPoint3*, RVCMatrix4*>;

// Sender codes of every command operation, beside the receiving handler's own.
enum RVCSenderCode : int {
    RVC_SENDER_NO_PROCESSOR = -1,
    RVC_SENDER_SEND_FAILED = -9999,
    RVC_SENDER_REFUSED = -9998,
    RVC_SENDER_RESULT_MISSING = -9997,
};

class RVCCommandProxy : public IRVCCommandProxy, public virtual RVCCommandInterface {
public:
    // An On...AsyncCompleted operation, called virtually on the sending proxy.
    // Declared once the bases are known, so its form is the same everywhere.
    using Completion = void (RVCCommandProxy::*)(const RVCParamMap* results, void* userValue);

    RVCCommandProxy() = default;
    RVCCommandProxy(const RVCCommandProxy&) = delete;
    RVCCommandProxy& operator=(const RVCCommandProxy&) = delete;
    // Drops every pending request without running its completion.
    ~RVCCommandProxy() override;
    // One operation for both bases that name it.
    std::wstring GetAppId() override = 0;

    virtual int TerminateAsync();
    virtual void OnTerminateAsyncCompleted(const RVCParamMap* results, void* userValue);

    int ClearDocument() override;
    int SetWindowVisibility(bool visible) override;
    int Terminate() override;
    int SetNotificationMessage(const std::wstring& message) override;

    bool IsConnected();
    // 0 done, 2 refused, 1 anything else (no processor included).
    int SendSync(const RVCParamMap& params, RVCParamMap& results, int* handlerReturnCode);
    // 0 accepted, 2 refused, 1 failed. A latest-wins send keeps no request.
    int SendAsync(const RVCParamMap& params, Completion completion, void* userValue,
                  bool latestWins);

    void SetProcessor(IRVCCommandProcessor* newProcessor) noexcept override { processor = newProcessor; }
    IRVCCommandProcessor* GetProcessor() const noexcept { return processor; }
    const std::set<RVCAsyncRequest*>& Pending() const noexcept { return pending; }

protected:
    // The common sender: outputs follow the command's results, args its parameters.
    template <class... Args>
    int RunCommand(RVCCommand command, std::initializer_list<RVCResultTarget> outputs,
                   const Args&... args);
    template <class... Args>
    int RunAsyncCommand(RVCCommand command, Completion completion, bool latestWins,
                        const Args&... args);

private:
    friend void DispatchAsyncCompletion(const RVCParamMap* results, void* userData);

    // False with the code to return when there is no processor or no peer.
    bool BeginCommand(const RVCCommandDescriptor& command, RVCParamMap& params, int& code);
    int FinishSync(const RVCCommandDescriptor& command, const RVCParamMap& params,
                   std::initializer_list<RVCResultTarget> outputs);
    int FinishAsync(const RVCParamMap& params, Completion completion, bool latestWins);

    // The command's map with its parameters, or null with the code to return.
    template <class... Args>
    const RVCCommandDescriptor* PrepareCommand(RVCCommand command, RVCParamMap& params, int& code,
                                               const Args&... args);
    template <class... Args>
    static void PackParams(const RVCCommandDescriptor& command, RVCParamMap& params,
                           const Args&... args);
    static void AddParam(RVCParamMap& params, const RVCParamSpec& spec, RVCValue value);
    // An absent camera sends no key.
    static void AddParam(RVCParamMap& params, const RVCParamSpec& spec, const RVCMatrix4* matrix);
    // Script bytes travel with one zero byte after them.
    static void AddParam(RVCParamMap& params, const RVCParamSpec& spec, const std::string& bytes);

    IRVCCommandProcessor* processor = nullptr;
    std::set<RVCAsyncRequest*> pending;
};

using RVCAsyncCompletion = RVCCommandProxy::Completion;

// One asynchronous command sent and waiting for its result; owned by proxy.
struct RVCAsyncRequest {
    RVCAsyncCompletion completion;
    RVCCommandProxy* proxy;
    void* userValue;
};

// The only callback that proxies hand to a processor; the user data is the
// request, and a value that names no pending request is dropped untouched.
void DispatchAsyncCompletion(const RVCParamMap* results, void* userData);

template <class... Args>
int RVCCommandProxy::RunCommand(RVCCommand command, std::initializer_list<RVCResultTarget> outputs,
                                const Args&... args)
{
    RVCParamMap params;
    int code = 0;
    const RVCCommandDescriptor* descriptor = PrepareCommand(command, params, code, args...);
    return descriptor ? FinishSync(*descriptor, params, outputs) : code;
}

template <class... Args>
int RVCCommandProxy::RunAsyncCommand(RVCCommand command, Completion completion, bool latestWins,
                                     const Args&... args)
{
    RVCParamMap params;
    int code = 0;
    const RVCCommandDescriptor* descriptor = PrepareCommand(command, params, code, args...);
    return descriptor ? FinishAsync(params, completion, latestWins) : code;
}

template <class... Args>
const RVCCommandDescriptor* RVCCommandProxy::PrepareCommand(RVCCommand command,
                                                            RVCParamMap& params, int& code,
                                                            const Args&... args)
{
    const RVCCommandDescriptor& descriptor = CommandDescriptor(command);
    if (!BeginCommand(descriptor, params, code)) {
        return nullptr;
    }
    PackParams(descriptor, params, args...);
    return &descriptor;
}

template <class... Args>
void RVCCommandProxy::PackParams([[maybe_unused]] const RVCCommandDescriptor& command,
                                 [[maybe_unused]] RVCParamMap& params, const Args&... args)
{
    assert(sizeof...(Args) == command.params.size());
    [[maybe_unused]] size_t index = 0;
    (AddParam(params, command.params[index++], args), ...);
}
