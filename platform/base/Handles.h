#pragma once
// Waitable system handles: a signal one thread gives and another waits for beside other
// handles (an eventfd), and a wait on several handles at once (poll). A handle is a file
// descriptor; -1 is the empty handle.

#include <cstddef>
#include <cstdint>

namespace plat {

// An auto-reset signal that can be waited for together with other handles.
// thread: any for Set; the waiter takes it with Take.
class SignalHandle {
public:
    SignalHandle() = default;
    SignalHandle(const SignalHandle&) = delete;
    SignalHandle& operator=(const SignalHandle&) = delete;
    ~SignalHandle() { Close(); }
    // Unsignalled. false with the system's error code in *error (when not null).
    bool Create(int* error = nullptr);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    void Set();
    // Resets the signal; true when it was set.
    bool Take();

private:
    int fd_ = -1;
};

// Waits for the first of `count` handles to be signalled (readable), earlier ones first.
// Returns its index, or -1 when the wait itself failed, with the system's error code in *error
// (an empty or closed handle is EBADF). A timeout of 0xFFFFFFFF waits for ever; a timeout
// returns -2. thread: any.
int WaitForHandles(const int* handles, size_t count, uint32_t timeoutMs, int* error);

// The system's text for an error code. thread: any.
const char* SystemErrorText(int code, char* buffer, size_t size);

} // namespace plat
