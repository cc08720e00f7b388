/*
 * Turns the kernel's mount table into a list of drives and reports when that table changes.
 * ListMounts parses /proc/self/mountinfo line by line, drops kernel file systems and system
 * folders, gives each remaining mount a drive type, and puts the home folder first with the
 * details of the deepest mount that holds it. MountWatch shares no data with that list: its thread
 * polls the same proc file and passes no details to the callback, so a caller who wants the new
 * state calls ListMounts again.
 */
#include "platform/base/Mounts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace plat {

namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string UnescapeMountField(const std::string& text) {
    // Three octal digits make one byte: \040 gives 0*64 + 4*8 + 0 = 32, a space. The first digit
    // is held to 0..3 because a byte ends at \377, and a backslash with fewer than three
    // characters after it is copied as it stands.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
            out += char((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsPseudoFileSystem(const std::string& type) {
    static const char* const kPseudo[] = {
        "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "mqueue", "debugfs", "tracefs",
        "securityfs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "autofs", "binfmt_misc",
        "nsfs", "rpc_pipefs", "efivarfs", "ramfs", "fuse.gvfsd-fuse", "fuse.portal"};
    for (const char* p : kPseudo)
        if (type == p) return true;
    return false;
}

// The slash added to the prefix keeps /device from matching /dev. Mounts below /run/media/ are let
// through, because desktops mount removable disks there; /run/media itself still counts as a
// system folder.
bool UnderSystemFolder(const std::string& root) {
    for (const char* p : {"/proc", "/sys", "/dev", "/run"}) {
        const std::string prefix = p;
        if (root == prefix || root.compare(0, prefix.size() + 1, prefix + "/") == 0)
            return root.compare(0, 11, "/run/media/") != 0;
    }
    return false;
}

bool IsRemovableDevice(const std::string& source) {
    if (source.compare(0, 5, "/dev/") != 0) return false;
    std::string name = source.substr(5);
    // A partition's disk: sdb1 -> sdb, mmcblk0p1 -> mmcblk0, nvme0n1p2 -> nvme0n1.
    for (int pass = 0; pass < 2; ++pass) {
        std::ifstream in("/sys/block/" + name + "/removable");
        int flag = 0;
        if (in >> flag) return flag == 1;
        while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.pop_back();
        if (!name.empty() && name.back() == 'p' && name.size() > 1 && name[name.size() - 2] >= '0' &&
            name[name.size() - 2] <= '9')
            name.pop_back();
    }
    return false;
}

} // namespace

DriveType DriveTypeOfFileSystem(const std::string& type, const std::string& source) {
    if (type == "tmpfs") return DriveType::RamDisk;
    if (type == "iso9660" || type == "udf") return DriveType::CdRom;
    if (type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" || type == "fuse.sshfs" ||
        type == "sshfs")
        return DriveType::Remote;
    return IsRemovableDevice(source) ? DriveType::Removable : DriveType::Fixed;
}

bool ParseMountInfoLine(const std::string& line, Mount* mount) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream in(line);
    std::string id, parent, dev, root, point, word;
    if (!(in >> id >> parent >> dev >> root >> point)) return false;
    bool dash = false;
    // The number of optional fields varies, so only the lone dash tells where type and source
    // begin.
    while (in >> word)
        if (word == "-") {
            dash = true;
            break;
        }
    std::string type, source;
    if (!dash || !(in >> type >> source)) return false;
    mount->root = UnescapeMountField(point);
    mount->source = UnescapeMountField(source);
    mount->type = type;
    // root, source and type are already filled in when this refuses the line, so only the return
    // value tells whether the mount counts.
    if (IsPseudoFileSystem(type) || UnderSystemFolder(mount->root)) return false;
    mount->drive = DriveTypeOfFileSystem(type, mount->source);
    return true;
}

std::vector<Mount> ListMounts() {
    std::vector<Mount> mounts;
    std::vector<Mount> found;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        Mount m;
        if (!ParseMountInfoLine(line, &m)) continue;
        // Erasing the earlier entry and appending the new one keeps the last mount, at its later
        // place in the order.
        for (auto it = found.begin(); it != found.end(); ++it)
            if (it->root == m.root) {
                found.erase(it);
                break;
            }
        found.push_back(m);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        std::string h = home;
        while (h.size() > 1 && h.back() == '/') h.pop_back();
        // holder points into found, so its fields are copied before the erase below can move the
        // elements.
        const Mount* holder = DeepestMount(found, h);
        Mount m;
        m.root = h;
        if (holder != nullptr) {
            m.source = holder->source;
            m.type = holder->type;
            m.drive = holder->drive;
        } else {
            m.drive = DriveType::Fixed;
        }
        mounts.push_back(m);
        for (auto it = found.begin(); it != found.end(); ++it)
            if (it->root == h) {
                found.erase(it);
                break;
            }
    }
    mounts.insert(mounts.end(), found.begin(), found.end());
    return mounts;
}

// Compares whole path parts: /mnt/a holds /mnt/a/x but not /mnt/ab, since a slash must follow the
// root. The longest root wins, the first one on a tie. The result points into mounts and is valid
// only while that vector stays unchanged.
const Mount* DeepestMount(const std::vector<Mount>& mounts, const std::string& path) {
    const Mount* best = nullptr;
    for (const Mount& m : mounts) {
        const std::string& r = m.root;
        const bool holds = r == "/" ? (!path.empty() && path[0] == '/')
                                    : (path == r || (path.size() > r.size() && path.compare(0, r.size(), r) == 0 &&
                                                     path[r.size()] == '/'));
        if (holds && (best == nullptr || r.size() > best->root.size())) best = &m;
    }
    return best;
}

struct MountWatch::Impl {
    int table = -1;
    int stop = -1;  // eventfd: the destructor's word
    std::thread thread;
};

MountWatch::MountWatch(std::function<void()> changed) : impl_(std::make_unique<Impl>()) {
    impl_->table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    impl_->stop = eventfd(0, EFD_CLOEXEC);
    if (impl_->table < 0 || impl_->stop < 0) return;
    char buffer[4096];
    while (read(impl_->table, buffer, sizeof buffer) > 0) {
    }
    // The thread gets copies of the descriptor numbers and owns the callback, so it does not touch
    // impl_.
    impl_->thread = std::thread([table = impl_->table, stop = impl_->stop, changed = std::move(changed)] {
        for (;;) {
            pollfd fds[2] = {{table, POLLPRI, 0}, {stop, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            // The mark clears once the table is read again from its start.
            char buffer[4096];
            lseek(table, 0, SEEK_SET);
            while (read(table, buffer, sizeof buffer) > 0) {
            }
            // Called after the reread, so a change made during the callback wakes the next poll.
            // Several changes can arrive as one call.
            if (fds[0].revents & (POLLPRI | POLLERR)) changed();
        }
    });
}

MountWatch::~MountWatch() {
    // The order matters: the eventfd wakes the poll, which has no timeout, join waits for a
    // running callback, and only then are the descriptors the thread polls closed. Run from inside
    // the callback, this would make the thread join itself.
    if (impl_->thread.joinable()) {
        const uint64_t one = 1;
        if (write(impl_->stop, &one, sizeof one) < 0) {
        }
        impl_->thread.join();
    }
    if (impl_->table >= 0) close(impl_->table);
    if (impl_->stop >= 0) close(impl_->stop);
}

bool MountWatch::Watching() const { return impl_->thread.joinable(); }

} // namespace plat
