// Any rate the driver takes, through the kernel's second terminal interface (its header and
// <termios.h> cannot meet in one file).
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

namespace plat {

bool SetSerialRawRate(int fd, uint32_t baud) {
    struct termios2 t {};
    if (fd < 0 || baud == 0 || ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &t) == 0;
}

} // namespace plat
