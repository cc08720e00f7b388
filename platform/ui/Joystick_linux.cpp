// The Linux joystick device: /dev/input/js<n> read without blocking, in whole event records.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/ui/Types.h"

namespace ui {

bool OpenJoystickDevice(UINT joystickId, int* handle) {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/input/js%u", joystickId);
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    *handle = fd;
    return true;
}

void CloseJoystickDevice(int handle) { ::close(handle); }

bool ReadJoystickDevice(int handle, std::vector<uint8_t>* bytes) {
    uint8_t buffer[8 * 64];
    for (;;) {
        const ssize_t n = ::read(handle, buffer, sizeof buffer);
        if (n > 0) {
            bytes->insert(bytes->end(), buffer, buffer + (n / 8) * 8);
            if (size_t(n) < sizeof buffer) return true;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        return false;  // 0: the device went away; other errors likewise
    }
}

}  // namespace ui
