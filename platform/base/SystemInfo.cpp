/*
 * Reads facts about the machine from Linux system calls and from text files under /proc and /etc,
 * and maps anonymous memory pages. A failed query comes back as a value: -1 for byte counts, null
 * for pages, empty or fallback text for names. AvailableMemoryBytes falls back on
 * FreeVirtualMemoryBytes, and MountedDrives feeds the live mounts table and StatFree to
 * ParseMountedDrives. Nothing read is kept between calls, so each call asks the system afresh.
 */
#include "platform/base/SystemInfo.h"

#include <sys/mman.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace plat {

int64_t FreeVirtualMemoryBytes() {
    struct sysinfo si {};
    if (sysinfo(&si) != 0) return -1;
    // The counts are in units of mem_unit bytes: 1000 free units of 4096 make 4096000 bytes.
    // Widening comes before the sums so that they run in 64 bits.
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

namespace {

// A file that cannot be opened gives an empty string, which the callers parse as a text without
// lines.
std::string ReadText(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "\040" and the like in mount points.
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7') {
            // Three octal digits make one character: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a
            // space.
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool HasOption(const std::string& options, const char* option) {
    std::stringstream s(options);
    std::string o;
    while (std::getline(s, o, ','))
        if (o == option) return true;
    return false;
}

int64_t StatFree(const char* path) {
    struct statvfs v {};
    if (statvfs(path, &v) != 0) return -1;
    // f_bavail leaves out the blocks reserved for root, so this is what an ordinary user can fill.
    return int64_t(v.f_bavail) * int64_t(v.f_frsize);
}

}  // namespace

int64_t AvailableMemoryBytes() {
    const std::string info = ReadText("/proc/meminfo");
    std::stringstream s(info);
    std::string key;
    int64_t available = -1, swapFree = 0, kb = 0;
    std::string unit;
    while (s >> key >> kb) {
        // Takes the rest of the line, whether "kB" or nothing; reading a word instead would
        // swallow the next key after a line without a unit.
        std::getline(s, unit);
        if (key == "MemAvailable:") available = kb * 1024;
        if (key == "SwapFree:") swapFree = kb * 1024;
    }
    // Reached when /proc/meminfo is unreadable or has no MemAvailable line.
    if (available < 0) return FreeVirtualMemoryBytes();
    return available + swapFree;
}

std::string CpuModelName() {
    std::stringstream s(ReadText("/proc/cpuinfo"));
    std::string line;
    while (std::getline(s, line)) {
        // The comparison is case-sensitive, so the "processor : 0" index lines do not match.
        if (line.compare(0, 10, "model name") != 0 && line.compare(0, 9, "Processor") != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t a = line.find_first_not_of(" \t", colon + 1);
        if (a == std::string::npos) continue;
        return line.substr(a);
    }
    return std::string();
}

std::string OsVersionText() {
    std::string name;
    std::stringstream s(ReadText("/etc/os-release"));
    std::string line;
    while (std::getline(s, line))
        if (line.compare(0, 12, "PRETTY_NAME=") == 0) {
            name = line.substr(12);
            // Drops the first and last characters of a quoted value: "Debian" in quotes is 8
            // characters long and keeps the 6 from index 1.
            if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'')) name = name.substr(1, name.size() - 2);
        }
    struct utsname u {};
    const std::string kernel = uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : std::string("Linux");
    return name.empty() ? kernel : name + ", " + kernel;
}

std::vector<MountedDrive> ParseMountedDrives(const std::string& mounts, int64_t (*freeBytes)(const char* path)) {
    static const std::set<std::string> kOptical = {"iso9660", "udf"};
    static const std::set<std::string> kPseudo = {
        "proc", "sysfs", "devtmpfs", "devpts", "securityfs", "cgroup", "cgroup2", "pstore", "bpf", "tracefs",
        "debugfs", "mqueue", "hugetlbfs", "configfs", "fusectl", "binfmt_misc", "autofs", "rpc_pipefs", "nsfs",
        "efivarfs", "squashfs", "ramfs", "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "nfsd"};
    std::vector<MountedDrive> drives;
    std::set<std::string> seen;
    std::stringstream s(mounts);
    std::string line;
    while (std::getline(s, line)) {
        std::stringstream f(line);
        std::string device, point, type, options;
        if (!(f >> device >> point >> type >> options)) continue;
        // Decoded only after the line is split, since a decoded space would break the mount point
        // into two fields.
        point = Unescape(point);
        const bool optical = kOptical.count(type) || device.compare(0, 7, "/dev/sr") == 0;
        if (kPseudo.count(type) || (type == "tmpfs" && point != "/tmp")) continue;
        if (HasOption(options, "ro") && !optical) continue;
        // The first line for a mount point wins. The point is recorded before its free space is
        // asked for, so a failed query is not repeated for a later duplicate.
        if (!seen.insert(point).second) continue;
        // Without a callback each entry counts as unknown and is dropped, which leaves the list
        // empty.
        const int64_t free = freeBytes ? freeBytes(point.c_str()) : -1;
        if (free < 0) continue;
        drives.push_back({point, free, optical});
    }
    return drives;
}

std::vector<MountedDrive> MountedDrives() { return ParseMountedDrives(ReadText("/proc/self/mounts"), StatFree); }

void* AllocZeroedPages(size_t bytes) {
    if (bytes == 0) return nullptr;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for the callers.
    return p == MAP_FAILED ? nullptr : p;
}

void FreePages(void* block, size_t bytes) {
    if (block && bytes) munmap(block, bytes);
}

} // namespace plat
