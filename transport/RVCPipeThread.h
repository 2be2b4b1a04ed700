// One thread of the named-pipe channel and the only owner of its handle and
// its stop event. A stop never abandons the thread: it signals, cancels the
// thread's I/O, and waits for the end before anything the thread uses goes.
#pragma once

#include "Handles.h"

#include <windows.h>

#include <functional>
#include <mutex>

class RVCPipeThread {
public:
    RVCPipeThread();
    ~RVCPipeThread();
    RVCPipeThread(const RVCPipeThread&) = delete;
    RVCPipeThread& operator=(const RVCPipeThread&) = delete;

    // Starts body(argument) unless a thread holds the slot and has not said it
    // is done, or a stop is waiting for one (a send answered meanwhile must
    // not start another); a thread that is done is waited for first. True
    // when started.
    bool Start(LPTHREAD_START_ROUTINE body, void* argument);
    // Sets the stop event, cancels a synchronous call of the thread, calls
    // cancelIo for its overlapped I/O, then waits for the thread, answering
    // what other threads send to this one meanwhile. From the thread itself
    // it only signals.
    void Stop(const std::function<void()>& cancelIo = {});
    // Cancels the thread's synchronous call now, without stopping it.
    void CancelSynchronousCall() noexcept;
    // For the thread itself: its work is done, and the next Start may replace it.
    void MarkDone() noexcept;

    bool IsRunning() const;
    bool IsCurrentThread() const;
    // Manual-reset, so that every wait of the thread after a stop sees it.
    HANDLE StopEvent() const noexcept { return stop_.get(); }

private:
    // Takes the thread out of the slot; the caller waits for it and closes it.
    // stopping: until the caller is done waiting, nothing starts in the slot.
    UniqueHandle Take(bool stopping);
    void SetStopping(bool value) noexcept;

    // Guards handle_, id_, done_ and stopping_; never held while waiting.
    mutable std::mutex lock_;
    UniqueHandle handle_;
    DWORD id_ = 0;
    bool done_ = false;
    bool stopping_ = false;
    UniqueEvent stop_;
};
