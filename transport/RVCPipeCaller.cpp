#include "RVCPipeCaller.h"

#include "Firewall.h"
#include "RVCSendPump.h"

// A reply read that can be carried on by any frame of this thread: the one
// that wrote the request, or one nested above it that needs the turn.
struct RVCPipeCaller::Pending {
    enum class State { Waiting, Done, Failed };

    RVCPipeLinkPtr link;
    RVCParamMap* reply = nullptr;
    OVERLAPPED ov{};
    bool reading = false;
    int32_t length = 0;
    DWORD got = 0;
    State state = State::Waiting;
};

RVCPipeCaller::RVCPipeCaller() : lengthRead_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    if (!lengthRead_) {
        throw PipeExcepton{};
    }
    ++PipeCounters().eventsCreated;
}

bool RVCPipeCaller::TakeTurn(const RVCPipeLinkPtr& link)
{
    // The send lower on the stack holds the turn until its reply is read, and
    // cannot read it before this frame returns: read it here for that send.
    // In a chain that needs this send first, both wait as the peer's end does,
    // until a goodbye ends the link.
    while (pending_ != nullptr) {
        Await(*pending_);
    }
    return link->Turn().Take(link->Ending(), nullptr, true);
}

bool RVCPipeCaller::Call(const RVCPipeLinkPtr& link, const RVCParamMap& request,
                         RVCParamMap& reply)
{
    if (!TakeTurn(link)) {
        return false;
    }
    Pending pending;
    pending.link = link;
    pending.reply = &reply;
    pending_ = &pending;
    try {
        if (link->Ended()) {
            throw PipeExcepton{};
        }
        link->WriteRequest(io_, request, false, nullptr);
    } catch (...) {
        Finish(pending, false);
        return false;
    }
    Await(pending);
    return pending.state == Pending::State::Done;
}

void RVCPipeCaller::Await(Pending& pending)
{
    while (pending.state == Pending::State::Waiting) {
        Step(pending);
    }
}

void RVCPipeCaller::Step(Pending& pending)
{
    const RVCPipeLink& link = *pending.link;
    const HANDLE pipe = link.Get(RVC_PIPE_REPLY_IN);
    if (!pending.reading) {
        if (link.Ended()) {
            Finish(pending, false);
            return;
        }
        pending.ov = OVERLAPPED{};
        pending.ov.hEvent = lengthRead_.get();
        ++PipeCounters().reads;
        auto* const at = reinterpret_cast<uint8_t*>(&pending.length) + pending.got;
        if (!ReadFile(pipe, at, sizeof pending.length - pending.got, nullptr, &pending.ov) &&
            GetLastError() != ERROR_IO_PENDING) {
            Finish(pending, false);
            return;
        }
        pending.reading = true;
    }
    const HANDLE waits[2] = {lengthRead_.get(), link.Ending()};
    const DWORD woke = WaitOrAnswerSends(2, waits);
    // What the answered messages ran may have read this reply, or given it up.
    if (pending.state != Pending::State::Waiting || woke == 2) {
        return;
    }
    if (woke != 0) {
        CancelRead(pending);
        Finish(pending, false);
        return;
    }
    DWORD done = 0;
    const BOOL ok = GetOverlappedResult(pipe, &pending.ov, &done, TRUE);
    pending.reading = false;
    pending.got += done;
    if (!ok) {
        Finish(pending, false);
    } else if (pending.got == sizeof pending.length) {
        HeaderArrived(pending);
    }
}

// The body follows its length at once: read without answering messages, so
// no nested frame can read the reply pipe in the middle of a frame.
void RVCPipeCaller::HeaderArrived(Pending& pending)
{
    const bool read = Firewall(false, [&] {
        io_.ReadMapBody(pending.link->Get(RVC_PIPE_REPLY_IN), pending.length, *pending.reply,
                        pending.link->Ending(), INFINITE);
        return true;
    });
    Finish(pending, read);
}

void RVCPipeCaller::CancelRead(Pending& pending) noexcept
{
    if (pending.reading) {
        const HANDLE pipe = pending.link->Get(RVC_PIPE_REPLY_IN);
        CancelIoEx(pipe, &pending.ov);
        DWORD ignored = 0;
        GetOverlappedResult(pipe, &pending.ov, &ignored, TRUE);
        pending.reading = false;
    }
}

void RVCPipeCaller::Finish(Pending& pending, bool done) noexcept
{
    pending.state = done ? Pending::State::Done : Pending::State::Failed;
    if (!done) {
        // A reply not read whole leaves the pipe out of step: no request of
        // this link may read it any more.
        pending.link->EndRequests();
    }
    if (pending_ == &pending) {
        pending_ = nullptr;
        pending.link->Turn().Give();
    }
}

void RVCPipeCaller::Abandon() noexcept
{
    if (pending_ != nullptr) {
        CancelRead(*pending_);
        Finish(*pending_, false);
    }
}

void RVCPipeCaller::Reply(const RVCPipeLink& link, const RVCParamMap& reply)
{
    link.WriteReply(io_, reply, false, link.Ending());
}
