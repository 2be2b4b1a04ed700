#include "RVCPipeThread.h"

#include "RVCSendPump.h"

RVCPipeThread::RVCPipeThread() : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

RVCPipeThread::~RVCPipeThread()
{
    Stop();
}

UniqueHandle RVCPipeThread::Take(bool stopping)
{
    std::lock_guard<std::mutex> hold(lock_);
    id_ = 0;
    done_ = false;
    stopping_ = stopping && handle_;
    return UniqueHandle(handle_.release());
}

bool RVCPipeThread::Start(LPTHREAD_START_ROUTINE body, void* argument)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (stopping_ || (handle_ && !done_)) {
            return false;
        }
    }
    const UniqueHandle finished = Take(false);
    if (finished) {
        WaitAnsweringSends(finished.get(), INFINITE);
    }
    ResetEvent(stop_.get());
    std::lock_guard<std::mutex> hold(lock_);
    handle_.reset(CreateThread(nullptr, 0, body, argument, 0, &id_));
    return static_cast<bool>(handle_);
}

void RVCPipeThread::Stop(const std::function<void()>& cancelIo)
{
    SetEvent(stop_.get());
    if (IsCurrentThread()) {
        return;
    }
    CancelSynchronousCall();
    if (cancelIo) {
        cancelIo();
    }
    const UniqueHandle thread = Take(true);
    if (!thread) {
        return;
    }
    WaitAnsweringSends(thread.get(), INFINITE);
    SetStopping(false);
}

void RVCPipeThread::SetStopping(bool value) noexcept
{
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = value;
}

void RVCPipeThread::CancelSynchronousCall() noexcept
{
    std::lock_guard<std::mutex> hold(lock_);
    if (handle_) {
        CancelSynchronousIo(handle_.get());
    }
}

void RVCPipeThread::MarkDone() noexcept
{
    std::lock_guard<std::mutex> hold(lock_);
    if (id_ == GetCurrentThreadId()) {
        done_ = true;
    }
}

bool RVCPipeThread::IsRunning() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return handle_ && !done_;
}

bool RVCPipeThread::IsCurrentThread() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return handle_ && id_ == GetCurrentThreadId();
}
