#include "platform/base/SystemInfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

namespace plat {

int64_t FreeVirtualMemoryBytes() {
    struct sysinfo si {};
    if (sysinfo(&si) != 0) return -1;
    return (int64_t(si.freeram) + int64_t(si.freeswap)) * int64_t(si.mem_unit);
}

int64_t PhysicalMemoryBytes() {
    struct sysinfo si {};
    if (sysinfo(&si) != 0) return -1;
    return int64_t(si.totalram) * int64_t(si.mem_unit);
}

std::string SystemDescription() {
    struct utsname u {};
    if (uname(&u) != 0) return "Linux";
    return std::string(u.sysname) + " " + u.release + " (" + u.machine + ")";
}

} // namespace plat
