#include "RVCPipeHandshake.h"

#include "Firewall.h"
#include "IRVCCommandProcessor.h"
#include "RVCCommandProcessor.h"
#include "RVCPipeNames.h"
#include "RVCRequiredParam.h"

namespace {

constexpr int kSupportedHelloStatus = 0;
constexpr int kRefusedHelloStatus = 1;

bool SameVersion(int a, int b)
{
    return a / 100 == b / 100 && a % 100 == b % 100;
}

// The reply to a handshake request; it names this side's instance only when accepted.
RVCParamMap AnswerRequest(const RVCParamMap& request, const RVCHandshakeSelf& self,
                          const std::function<bool()>& createPipes, std::wstring& peerInstanceId)
{
    if (RequiredString(request, kRVCKeySenderAppId) != self.targetAppId ||
        RequiredString(request, kRVCKeyTargetAppId) != self.appId) {
        return RVCParamMap();
    }
    const std::wstring peerId = RequiredString(request, kRVCKeySenderInstanceId);
    const int version = RequiredInt32(request, kRVCKeyMethodVersion);
    if (!SameVersion(version, self.methodVersion)) {
        return RVCParamMap{
            {kRVCKeyConnectionStatus, RVCValue(int32_t{RVC_STATUS_VERSION_DIFFERS})}};
    }
    if (!createPipes()) {
        return RVCParamMap();
    }
    peerInstanceId = peerId;
    return RVCParamMap{{kRVCKeyConnectionStatus, RVCValue(int32_t{RVC_STATUS_ACCEPTED})},
                       {kRVCKeySenderInstanceId, RVCValue(self.instanceId)}};
}

} // namespace

bool ServerHandshake(RVCPipeIo& io, HANDLE instance, HANDLE stopEvent,
                     const RVCHandshakeSelf& self, const std::function<bool()>& createPipes,
                     std::wstring& peerInstanceId)
{
    return Firewall(false, [&] {
        if (io.ReadIntFrame(instance, stopEvent, kServerWaitMs) != kPipeHelloValue) {
            io.WriteIntFrame(instance, kRefusedHelloStatus, stopEvent, kServerWaitMs);
            return false;
        }
        io.WriteIntFrame(instance, kSupportedHelloStatus, stopEvent, kServerWaitMs);
        RVCParamMap request;
        bool interrupted = false;
        io.ReadMapFrame(instance, request, stopEvent, &interrupted, kServerWaitMs);
        if (interrupted) {
            return false;
        }
        const RVCParamMap reply = AnswerRequest(request, self, createPipes, peerInstanceId);
        io.WriteMapFrame(instance, reply, false, stopEvent, kServerWaitMs);
        return reply.count(kRVCKeySenderInstanceId) != 0;
    });
}

bool ClientHandshake(RVCPipeIo& io, HANDLE listen, const RVCHandshakeSelf& self, int& status,
                     std::wstring& listenerInstanceId)
{
    status = -1;
    return Firewall(false, [&] {
        io.WriteIntFrame(listen, kPipeHelloValue, nullptr, kServerWaitMs);
        const int helloStatus = io.ReadIntFrame(listen, nullptr, kServerWaitMs);
        if (helloStatus < 0 || helloStatus == kRefusedHelloStatus) {
            status = kRefusedHelloStatus;
            return false;
        }
        const RVCParamMap request{{kRVCKeySenderAppId, RVCValue(self.appId)},
                                  {kRVCKeyTargetAppId, RVCValue(self.targetAppId)},
                                  {kRVCKeySenderInstanceId, RVCValue(self.instanceId)},
                                  {kRVCKeyMethodVersion, RVCValue(int32_t{self.methodVersion})}};
        io.WriteMapFrame(listen, request, false, nullptr, kServerWaitMs);
        RVCParamMap reply;
        io.ReadMapFrame(listen, reply, nullptr, nullptr, kServerWaitMs);
        if (reply.count(kRVCKeyConnectionStatus) != 0) {
            status = reply.at(kRVCKeyConnectionStatus).GetInt32();
        }
        const auto id = reply.find(kRVCKeySenderInstanceId);
        // The id becomes part of four pipe names: only the form we make ourselves.
        if (id == reply.end() || id->second.Kind() != RVCValueKind::String ||
            !IsInstanceId(id->second.GetString())) {
            return false;
        }
        listenerInstanceId = id->second.GetString();
        return true;
    });
}
