// The processor thread's own end of synchronous requests: it writes a request
// and reads its reply itself, in turn with the pipe window thread, and answers
// what other threads send to it while it waits, so commands from the peer run
// nested there. Used on the processor's thread only.
#pragma once

#include "Handles.h"
#include "RVCNamedPipeHandler.h"
#include "RVCParam.h"
#include "RVCPipeIO.h"

#include <windows.h>

#include <cstdint>

class RVCPipeCaller {
public:
    RVCPipeCaller();
    RVCPipeCaller(const RVCPipeCaller&) = delete;
    RVCPipeCaller& operator=(const RVCPipeCaller&) = delete;

    // False when the link ended, or a pipe failed, before the reply came.
    bool Call(const RVCPipeLinkPtr& link, const RVCParamMap& request, RVCParamMap& reply);
    // A reply that a send lower on this thread's stack waits for can no longer
    // pair with its request (the link ends): that send fails, the turn is free.
    void Abandon() noexcept;
    // Answers a request of the peer on the link it came over.
    void Reply(const RVCPipeLink& link, const RVCParamMap& reply);

private:
    struct Pending;

    bool TakeTurn(const RVCPipeLinkPtr& link);
    void Await(Pending& pending);
    void Step(Pending& pending);
    void HeaderArrived(Pending& pending);
    void CancelRead(Pending& pending) noexcept;
    void Finish(Pending& pending, bool done) noexcept;

    // The request in flight, whose reply is awaited: at most one.
    Pending* pending_ = nullptr;
    RVCPipeIo io_;
    // For the reply's length, the read that waits while messages are answered.
    UniqueEvent lengthRead_;
};
