#include "platform/base/Handles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace plat {

bool SignalHandle::Create(int* error) {
    Close();
    fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0 && error) *error = errno;
    return fd_ >= 0;
}

void SignalHandle::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void SignalHandle::Set() {
    const uint64_t one = 1;
    // A full counter (never reached) is still a set signal, so a failed write loses nothing.
    if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
}

bool SignalHandle::Take() {
    uint64_t value = 0;
    return fd_ >= 0 && read(fd_, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

int WaitForHandles(const int* handles, size_t count, uint32_t timeoutMs, int* error) {
    constexpr size_t kMax = 8;
    int dummy = 0;
    if (!error) error = &dummy;
    if (count == 0 || count > kMax) {
        *error = EINVAL;
        return -1;
    }
    pollfd fds[kMax];
    for (size_t i = 0; i < count; ++i) {
        // poll skips negative descriptors; a wait on an empty handle is a failed wait.
        if (handles[i] < 0) {
            *error = EBADF;
            return -1;
        }
        fds[i] = {handles[i], POLLIN, 0};
    }
    const int timeout = timeoutMs == 0xFFFFFFFFu ? -1 : static_cast<int>(timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeoutMs);
    for (;;) {
        const int n = poll(fds, static_cast<nfds_t>(count), timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = errno;
            return -1;
        }
        if (n == 0) return -2;
        for (size_t i = 0; i < count; ++i) {
            if (fds[i].revents & POLLNVAL) {
                *error = EBADF;
                return -1;
            }
            if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) return static_cast<int>(i);
        }
    }
}

const char* SystemErrorText(int code, char* buffer, size_t size) {
    if (!buffer || size == 0) return "";
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(code, buffer, size);
    if (text != buffer) snprintf(buffer, size, "%s", text);
    return buffer;
}

} // namespace plat
