#include "RVCCommandProxy.h"

#include "RVCCommandProcessor.h"

#include <memory>
#include <mutex>
#include <type_traits>

namespace {

// Every request that sits in some proxy's pending set, across all threads:
// a result's user data is looked up here before it is ever used as a pointer.
class LiveRequests {
public:
    void Add(RVCAsyncRequest* request)
    {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.insert(request);
    }

    // True when the request was live; it is not live afterwards.
    bool Take(RVCAsyncRequest* request)
    {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_.erase(request) != 0;
    }

private:
    std::mutex lock_;
    std::set<RVCAsyncRequest*> requests_;
};

LiveRequests& Live()
{
    static LiveRequests live;
    return live;
}

int ToProxyStatus(int processorStatus)
{
    switch (processorStatus) {
    case RVC_PROCESSOR_OK:
        return 0;
    case RVC_PROCESSOR_REFUSED:
        return 2;
    default:
        return 1;
    }
}

int ToSenderCode(int proxyStatus)
{
    switch (proxyStatus) {
    case 0:
        return 0;
    case 2:
        return RVC_SENDER_REFUSED;
    default:
        return RVC_SENDER_SEND_FAILED;
    }
}

template <class T>
T ReadAs(const RVCValue& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        return value.GetBool();
    } else if constexpr (std::is_same_v<T, int>) {
        return value.GetInt32();
    } else if constexpr (std::is_same_v<T, std::wstring>) {
        return value.GetString();
    } else if constexpr (std::is_same_v<T, RVCPoint3>) {
        return value.GetPoint();
    } else {
        static_assert(std::is_same_v<T, RVCMatrix4>);
        return value.GetMatrix();
    }
}

bool IsNull(const RVCResultTarget& target)
{
    return std::visit([](auto* output) { return output == nullptr; }, target);
}

// Reads even for a null output, so a value of the wrong kind always raises.
void Store(const RVCValue& value, const RVCResultTarget& target)
{
    std::visit(
        [&value](auto* output) {
            using T = std::remove_pointer_t<decltype(output)>;
            T read = ReadAs<T>(value);
            if (output != nullptr) {
                *output = std::move(read);
            }
        },
        target);
}

} // namespace

RVCCommandProxy::~RVCCommandProxy()
{
    for (RVCAsyncRequest* request : pending) {
        Live().Take(request);
        delete request;
    }
}

int RVCCommandProxy::TerminateAsync()
{
    return RunAsyncCommand(RVCCommand::Terminate, &RVCCommandProxy::OnTerminateAsyncCompleted,
                           false);
}

void RVCCommandProxy::OnTerminateAsyncCompleted(const RVCParamMap*, void*) {}

int RVCCommandProxy::ClearDocument()
{
    return RunCommand(RVCCommand::ClearDocument, {});
}

int RVCCommandProxy::SetWindowVisibility(bool visible)
{
    return RunCommand(RVCCommand::SetWindowVisibility, {}, visible);
}

int RVCCommandProxy::Terminate()
{
    return RunCommand(RVCCommand::Terminate, {});
}

int RVCCommandProxy::SetNotificationMessage(const std::wstring& message)
{
    return RunCommand(RVCCommand::SetNotificationMessage, {}, message);
}

bool RVCCommandProxy::IsConnected()
{
    return processor != nullptr && processor->IsConnected();
}

int RVCCommandProxy::SendSync(const RVCParamMap& params, RVCParamMap& results,
                              int* handlerReturnCode)
{
    if (processor == nullptr) {
        return 1;
    }
    return ToProxyStatus(processor->SendCommandSync(params, results, handlerReturnCode));
}

int RVCCommandProxy::SendAsync(const RVCParamMap& params, Completion completion, void* userValue,
                               bool latestWins)
{
    if (processor == nullptr) {
        return 1;
    }
    if (latestWins) {
        return ToProxyStatus(processor->SendCommandAsync(params, nullptr, nullptr, true));
    }
    std::unique_ptr<RVCAsyncRequest> request(new RVCAsyncRequest{completion, this, userValue});
    const int status =
        processor->SendCommandAsync(params, DispatchAsyncCompletion, request.get(), false);
    if (status != RVC_PROCESSOR_OK) {
        return ToProxyStatus(status);
    }
    // The result is posted, so it cannot arrive before the request is pending.
    Live().Add(request.get());
    try {
        pending.insert(request.get());
    } catch (...) {
        Live().Take(request.get());
        throw;
    }
    request.release();
    return 0;
}

bool RVCCommandProxy::BeginCommand(const RVCCommandDescriptor& command, RVCParamMap& params,
                                   int& code)
{
    if (processor == nullptr) {
        code = RVC_SENDER_NO_PROCESSOR;
        return false;
    }
    params[kRVCKeyCommand] = RVCValue(command.name);
    code = 0;
    return processor->IsConnected();
}

int RVCCommandProxy::FinishSync(const RVCCommandDescriptor& command, const RVCParamMap& params,
                                std::initializer_list<RVCResultTarget> outputs)
{
    assert(outputs.size() == command.results.size());
    RVCParamMap results;
    int handlerCode = 0;
    const int status = SendSync(params, results, &handlerCode);
    if (status != 0) {
        return ToSenderCode(status);
    }
    const RVCResultTarget* target = outputs.begin();
    for (const RVCResultSpec& spec : command.results) {
        const RVCResultTarget& output = *target++;
        if (spec.onlyWhenWanted && IsNull(output)) {
            continue;
        }
        const auto found = results.find(spec.key);
        if (found == results.end()) {
            return RVC_SENDER_RESULT_MISSING;
        }
        found->second.ExpectKind(spec.kind);
        Store(found->second, output);
    }
    return handlerCode;
}

int RVCCommandProxy::FinishAsync(const RVCParamMap& params, Completion completion, bool latestWins)
{
    return ToSenderCode(SendAsync(params, completion, nullptr, latestWins));
}

void RVCCommandProxy::AddParam(RVCParamMap& params, const RVCParamSpec& spec, RVCValue value)
{
    value.ExpectKind(spec.kind);
    params[spec.key] = std::move(value);
}

void RVCCommandProxy::AddParam(RVCParamMap& params, const RVCParamSpec& spec,
                               const RVCMatrix4* matrix)
{
    if (matrix != nullptr) {
        AddParam(params, spec, RVCValue(*matrix));
    }
}

void RVCCommandProxy::AddParam(RVCParamMap& params, const RVCParamSpec& spec,
                               const std::string& bytes)
{
    std::string withZero = bytes;
    withZero.push_back('\0');
    AddParam(params, spec, RVCValue(withZero.data(), static_cast<int32_t>(withZero.size())));
}

void DispatchAsyncCompletion(const RVCParamMap* results, void* userData)
{
    auto* key = static_cast<RVCAsyncRequest*>(userData);
    if (!Live().Take(key)) {
        return;
    }
    std::unique_ptr<RVCAsyncRequest> request(key);
    RVCCommandProxy* proxy = request->proxy;
    // Out of pending before the call: the completion may destroy its proxy.
    proxy->pending.erase(key);
    (proxy->*(request->completion))(results, request->userValue);
}
