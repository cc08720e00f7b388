/*
 * Runs one worker thread that sleeps on two handles, the stop event and the watched one. Start
 * waits until the worker signals that it runs; the worker then loops, calling OnEvent for the
 * watched handle, and returns on a stop or a failed wait. Stop signals, joins and only then closes
 * the event, after which Start can be called again.
 */
#include "filemanager/xEventThread.h"

#include "core/UserServices.h"

namespace fm {

xEventThread::~xEventThread() {
    watchedHandle_ = -1;
    threadId_ = 0;
}

bool xEventThread::Start(int watchedHandle) {
    if (thread_.Joinable()) return false;
    watchedHandle_ = watchedHandle;
    startedEvent_.Reset();
    if (!stopEvent_.Create()) {
        watchedHandle_ = -1;
        return false;
    }
    if (!thread_.Start(&xEventThread::Entry, this, "fm-watch")) {
        stopEvent_.Close();
        watchedHandle_ = -1;
        return false;
    }
    startedEvent_.Wait();
    threadId_ = thread_.Id();
    return true;
}

void xEventThread::Stop() {
    if (!thread_.Joinable()) return;
    stopEvent_.Set();
    thread_.Join();
    stopEvent_.Close();
    watchedHandle_ = -1;
    threadId_ = 0;
}

void xEventThread::Entry(void* self) { static_cast<xEventThread*>(self)->Run(); }

bool xEventThread::StopRequested() const {
    int error = 0;
    const int handle = stopEvent_.Handle();
    // A zero timeout makes this a poll. Any result but -2, a failed wait included, counts as a
    // stop request.
    return plat::WaitForHandles(&handle, 1, 0, &error) != -2;
}

void xEventThread::Run() {
    // Signalled before OnStarted, so long work there does not hold up the caller of Start.
    startedEvent_.Set();
    OnStarted();
    const int handles[2] = {stopEvent_.Handle(), watchedHandle_};
    size_t count = 2;
    for (;;) {
        int error = 0;
        const int which = plat::WaitForHandles(handles, count, 0xFFFFFFFFu, &error);
        if (which == 0) return;
        if (which == 1) {
            if (!OnEvent()) count = 1;
            continue;
        }
        if (which == -1) {
            if (error != 0) OnWaitFailed(error);
            return;
        }
    }
}

void xEventThread::OnWaitFailed(int code) {
    char text[256];
    // Never a box on this thread: the ui thread shows it.
    DeferMessageBox(plat::SystemErrorText(code, text, sizeof text), kMbOk | kMbIconStop);
}

} // namespace fm
