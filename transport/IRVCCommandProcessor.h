// The interface that proxies send through, that calls the command handler,
// and that a connection opens and re-opens.
#pragma once

#include "RVCParam.h"

#include <windows.h>

class IRVCCommandHandler;

// Completion of an asynchronous command; results are valid only during the call.
typedef void (*RVCAsyncCallback)(const RVCParamMap* results, void* userData);

// Processor return codes.
enum RVCProcessorCode : int {
    RVC_PROCESSOR_OK = 0,
    RVC_PROCESSOR_FAILED = 1,
    RVC_PROCESSOR_REFUSED = 2,
};

// Connection status, also the status of a discovery reply.
enum RVCConnectionStatus : int {
    RVC_STATUS_ACCEPTED = 0,
    RVC_STATUS_UNREADABLE_REQUEST = 1,
    RVC_STATUS_VERSION_DIFFERS = 2,
};

class IRVCCommandProcessor {
public:
    virtual ~IRVCCommandProcessor() = default;

    virtual bool Init(const wchar_t* appId, const wchar_t* targetAppId) = 0;
    virtual void SetCommandHandler(IRVCCommandHandler* handler) = 0;
    virtual bool FindTargetApp(DWORD processId, const wchar_t* host) = 0;
    virtual bool Connect(HWND peerWindow) = 0;
    virtual bool Disconnect() = 0;
    virtual bool IsConnected() = 0;
    virtual int GetConnectionStatus() = 0;
    virtual int GetMethodVersion() = 0;
    virtual int SendCommandSync(const RVCParamMap& params, RVCParamMap& results,
                                int* handlerReturnCode) = 0;
    virtual int SendCommandAsync(const RVCParamMap& params, RVCAsyncCallback callback,
                                 void* userData, bool latestWins) = 0;
};
