#include "platform/base/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace plat {
namespace {

bool MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    return MakeFolder(path.substr(0, slash)) && (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

std::string PercentEncoded(const std::string& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string FolderPath(int dirFd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
    char buffer[4096];
    const ssize_t n = readlink(link, buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// The top of the file system holding path: the last folder upwards on the same device.
std::string TopOf(const std::string& path, dev_t device) {
    std::string top = path;
    while (top.size() > 1) {
        const size_t slash = top.rfind('/');
        const std::string up = slash == 0 ? "/" : top.substr(0, slash);
        struct stat st;
        if (stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

// Moves into trash; infoPath is the path the record names. Its files/ and info/ folders
// (and the trash itself) are made only when a step fails, then the step is tried again: a
// trash in use has them, and a folder removed meanwhile is made again as before.
bool MoveInto(const std::string& trash, int dirFd, const char* name, const std::string& infoPath, int* error) {
    bool made = false;
    const auto makeFolders = [&] {
        made = true;
        if (MakeFolder(trash + "/files") && MakeFolder(trash + "/info")) return true;
        *error = errno;
        return false;
    };
    char when[32];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string record = "[Trash Info]\nPath=" + PercentEncoded(infoPath) + "\nDeletionDate=" + when + "\n";
    for (int n = 1; n < 10000; ++n) {
        const std::string unique = n == 1 ? std::string(name) : std::string(name) + "." + std::to_string(n);
        const std::string info = trash + "/info/" + unique + ".trashinfo";
        const int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            // The folders made first, as a fresh trash needs, and the same name tried again.
            if (!made) {
                if (!makeFolders()) return false;
                --n;
                continue;
            }
            *error = errno;
            return false;
        }
        const bool written = write(fd, record.data(), record.size()) == ssize_t(record.size());
        close(fd);
        const std::string file = trash + "/files/" + unique;
        if (written && renameat(dirFd, name, AT_FDCWD, file.c_str()) == 0) return true;
        int failed = written ? errno : EIO;
        // files/ may be the folder missing; the move fails as it did when that cannot be made.
        if (written && !made) {
            if (makeFolders()) {
                if (renameat(dirFd, name, AT_FDCWD, file.c_str()) == 0) return true;
                failed = errno;
            } else {
                failed = *error;
            }
        }
        *error = failed;
        unlink(info.c_str());
        return false;
    }
    *error = EEXIST;
    return false;
}

// The move of the entry of folder (dirFd's path) on the file system device.
bool MoveFrom(int dirFd, const char* name, const std::string& folder, dev_t device, std::string* why) {
    const std::string full = (folder == "/" ? "" : folder) + "/" + name;
    int error = 0;
    const std::string home = HomeTrashFolder();
    // The home trash made only when missing (a status call where a creation was tried each time).
    struct stat homeSt;
    const bool sameDevice =
        (stat(home.c_str(), &homeSt) == 0 || (MakeFolder(home) && stat(home.c_str(), &homeSt) == 0)) &&
        homeSt.st_dev == device;
    if (sameDevice && MoveInto(home, dirFd, name, full, &error)) return true;
    // Another file system: its own trash at its top, the record's path relative to the top.
    if (!sameDevice || error == EXDEV) {
        const std::string top = TopOf(folder, device);
        const std::string trash = (top == "/" ? "" : top) + "/.Trash-" + std::to_string(getuid());
        const std::string relative = top == "/" ? full.substr(1) : full.substr(top.size() + 1);
        if (MoveInto(trash, dirFd, name, relative, &error)) return true;
    }
    if (why) *why = std::strerror(error);
    return false;
}

} // namespace

std::string HomeTrashFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/") + "/.local/share/Trash";
}

bool MoveToTrash(int dirFd, const char* name, std::string* why) {
    const std::string folder = FolderPath(dirFd);
    struct stat item;
    if (folder.empty() || fstatat(dirFd, name, &item, AT_SYMLINK_NOFOLLOW) != 0) {
        if (why) *why = std::strerror(errno ? errno : ENOENT);
        return false;
    }
    return MoveFrom(dirFd, name, folder, item.st_dev, why);
}

bool MoveToTrash(int dirFd, const char* name, dev_t device, std::string* why) {
    const std::string folder = FolderPath(dirFd);
    if (folder.empty()) {
        if (why) *why = std::strerror(errno ? errno : ENOENT);
        return false;
    }
    return MoveFrom(dirFd, name, folder, device, why);
}

} // namespace plat
