#pragma once
// The computer's drives: the home folder, then each real file system mounted (no kernel or
// pseudo file systems), read from /proc/self/mountinfo. Types come from the file system:
// tmpfs a RAM disk, iso9660/udf a CD, nfs/cifs/smb3/sshfs remote, a block device flagged
// removable in /sys/block removable, every other one fixed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

enum class DriveType { Unknown, Removable, Fixed, Remote, CdRom, RamDisk };

struct Mount {
    std::string root;    // the mount point (the home folder for the first)
    std::string source;  // what is mounted there (device, server share)
    std::string type;    // file system
    DriveType drive = DriveType::Unknown;
};

// thread: any. Home first, then the mounts in the system's order; a mount point seen twice
// (mounted over) is listed once, as its last mount.
std::vector<Mount> ListMounts();
// The deepest drive holding the path (a POSIX path); null when none does.
const Mount* DeepestMount(const std::vector<Mount>& mounts, const std::string& path);
// One mountinfo line (for tests): false for lines that are no real file system.
bool ParseMountInfoLine(const std::string& line, Mount* mount);
DriveType DriveTypeOfFileSystem(const std::string& type, const std::string& source);

// Tells when the process's mount table changes (a file system mounted or unmounted), from a
// thread of its own that waits on the kernel's mark on /proc/self/mountinfo. thread: the
// callback runs on the watch's thread; construct and destroy on one thread (the destructor
// stops and joins). Failure: a table that cannot be watched reports nothing (Watching false).
class MountWatch {
public:
    explicit MountWatch(std::function<void()> changed);
    ~MountWatch();
    MountWatch(const MountWatch&) = delete;
    MountWatch& operator=(const MountWatch&) = delete;
    bool Watching() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
