// A worker thread that sleeps until one system handle is signalled, calls OnEvent, and goes
// back to sleep until it is told to stop. The base of the file manager's change watchers.
// Start and Stop run on the owner's thread (the ui thread); OnEvent on the worker thread, so
// a subclass passes its findings on by posting. The handle is not owned: the subclass opens
// it before Start and closes it after Stop.
#pragma once

#include <cstdint>

#include "platform/base/Handles.h"
#include "platform/base/Thread.h"

namespace fm {

// The stop icon of a message box type.
constexpr uint32_t kMbIconStop = 0x10;

class xEventThread {
public:
    xEventThread() = default;
    xEventThread(const xEventThread&) = delete;
    xEventThread& operator=(const xEventThread&) = delete;
    // Only resets: the subclass's destructor calls Stop before it closes the watched handle.
    virtual ~xEventThread();

    // thread: ui. Returns once the worker thread runs. false when an event or the thread
    // could not be made; nothing runs then and nothing is waited for.
    bool Start(int watchedHandle);
    // thread: ui. Ends the thread and waits for it; does nothing when none runs.
    void Stop();
    bool IsRunning() const { return thread_.Joinable(); }
    plat::ThreadId ThreadId() const { return threadId_; }

    // thread: the worker's. Called once, after Start has returned and before the first wait.
    virtual void OnStarted() {}
    // thread: the worker's. True once Stop was asked for (long work in OnStarted asks).
    bool StopRequested() const;
    // thread: the worker's. Called each time the watched handle is signalled; false stops
    // watching it (the thread then waits for Stop alone).
    virtual bool OnEvent() = 0;
    // thread: the worker's. The wait failed with the system's error code (never 0); the
    // thread ends after this returns. The default hands a box with the system's text to the
    // ui thread.
    virtual void OnWaitFailed(int code);

private:
    static void Entry(void* self);
    void Run();

    plat::Thread thread_;
    plat::ThreadId threadId_ = 0;
    plat::SignalHandle stopEvent_;
    plat::Event startedEvent_;
    int watchedHandle_ = -1;
};

} // namespace fm
