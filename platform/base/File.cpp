/*
 * Wraps POSIX file calls for the rest of the program, with an in-memory file system beside the
 * real one. Many of the path functions first ask memfs::IsMemoryPath and answer from memfs, going
 * to the kernel only for other paths. RawFile makes that choice once, in Open: afterwards either
 * mem_ or fd_ is set, and its methods branch on mem_. Questions about a file system climb to the
 * nearest existing folder first, so they also work for a path that is yet to be created. The write
 * fault hook at the end is one process-wide atomic pointer.
 */
#include "platform/base/File.h"

#include <atomic>
#include "platform/base/Process.h"

#include "platform/base/MemoryFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace plat {

namespace {

// The folder part of a path, for walking up to an existing folder; "" when none is left.
std::string ParentOf(const std::string& path) {
    // Trailing slashes go first, so "/a/b/" gives "/a". A bare name "a" gives ".", and both "."
    // and "/" give "", which ends the climb in NearestExisting.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return p == "." ? std::string() : std::string(".");
    if (slash == 0) return p == "/" ? std::string() : std::string("/");
    return p.substr(0, slash);
}

// The path itself when it exists, else its nearest existing parent folder.
std::string NearestExisting(const char* path) {
    // A null or empty path counts as the current folder. The result is empty only when even the
    // last parent cannot be looked up.
    std::string p = (path && *path) ? path : ".";
    struct stat st;
    while (!p.empty()) {
        if (stat(p.c_str(), &st) == 0) return p;
        p = ParentOf(p);
    }
    return p;
}

std::string WithSlash(std::string s) {
    // An empty string becomes "/", the root, so callers replace empty values before they come
    // here.
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// write may take only part of the data, so the loop goes on from where it stopped. A false result
// can leave some of the bytes written.
bool WriteAll(int fd, const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

} // namespace

bool GetFileAttributes(const char* path, uint32_t* attributes) {
    if (memfs::IsMemoryPath(path)) {
        memfs::Info info;
        if (!memfs::Stat(path, &info)) return false;
        if (attributes) *attributes = info.directory ? kAttrDirectory : kAttrArchive;
        return true;
    }
    struct stat st;
    if (!path || stat(path, &st) != 0) return false;
    uint32_t a = 0;
    if (S_ISDIR(st.st_mode))
        a |= kAttrDirectory;
    else if (S_ISREG(st.st_mode))
        a |= kAttrArchive;
    // Looks at the owner's write bit alone, not at whether this process may write; it mirrors the
    // bit SetFileAttributes restores.
    if (!(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // The hidden test needs the last name only: "/home/.cache/" has lost its slash and yields
    // ".cache", while "." and ".." do not count as hidden.
    size_t slash = p.rfind('/');
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (!base.empty() && base[0] == '.' && base != "." && base != "..") a |= kAttrHidden;
    if (attributes) *attributes = a;
    return true;
}

bool SetFileAttributes(const char* path, uint32_t attributes) {
    if (memfs::IsMemoryPath(path)) {
        memfs::Info info;
        // Memory files hold no attributes here, so setting them changes nothing and succeeds
        // whenever the entry exists.
        return memfs::Stat(path, &info);
    }
    struct stat st;
    if (!path || stat(path, &st) != 0) return false;
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    // Mode 0664 made read-only becomes 0444; lifting that gives 0644, since the group's write bit
    // is not remembered.
    mode_t mode = st.st_mode & 07777;
    if (attributes & kAttrReadOnly)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    // Without a change chmod is skipped, so the call also succeeds on a file whose mode this user
    // may not alter.
    if (mode == (st.st_mode & 07777)) return true;
    return chmod(path, mode) == 0;
}

bool FileExists(const char* path) {
    if (memfs::IsMemoryPath(path)) {
        memfs::Info info;
        return memfs::Stat(path, &info);
    }
    struct stat st;
    // stat follows links, so a link whose target is gone counts as missing.
    return path && stat(path, &st) == 0;
}

bool IsDirectory(const char* path) {
    if (memfs::IsMemoryPath(path)) {
        memfs::Info info;
        return memfs::Stat(path, &info) && info.directory;
    }
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const char* path) {
    if (memfs::IsMemoryPath(path)) return memfs::Remove(path);
    return path && unlink(path) == 0;
}

bool RenameFile(const char* from, const char* to) {
    const bool a = memfs::IsMemoryPath(from), b = memfs::IsMemoryPath(to);
    // A rename between memory and disk fails, just as one across two real file systems does.
    if (a || b) return a && b && memfs::Rename(from, to);  // across "file systems"
    return from && to && rename(from, to) == 0;
}

int RenameNoReplace(const char* from, const char* to) {
    if (!from || !to) return EINVAL;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only these two errors mean the flag is not supported. Any other, such as EEXIST, is the real
    // answer and goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a link keeps a file from being replaced; a folder is
    // checked first (what appears between the check and the rename is the rare loss left).
    struct stat st;
    // lstat looks at the entry itself, so a link to a folder is treated as a non-folder and takes
    // the link route.
    if (lstat(from, &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        // link fails with EEXIST if the new name is taken, which makes the check and the creation
        // a single step.
        if (link(from, to) != 0) return errno;
        // When the old name cannot be removed, the new one is taken back so the file does not end
        // up with two names. errno is saved first because the second unlink may overwrite it.
        if (unlink(from) != 0) {
            const int e = errno;
            unlink(to);
            return e;
        }
        return 0;
    }
    if (lstat(to, &st) == 0) return EEXIST;
    return rename(from, to) == 0 ? 0 : errno;
}

int CreateFolder(const char* path) {
    if (!path) return EINVAL;
    return mkdir(path, 0777) == 0 ? 0 : errno;
}

int64_t FileSize(const char* path) {
    if (memfs::IsMemoryPath(path)) {
        memfs::Info info;
        // A memory folder gives -1, whereas a folder on disk gives whatever size stat reports.
        return memfs::Stat(path, &info) && !info.directory ? info.size : -1;
    }
    struct stat st;
    if (!path || stat(path, &st) != 0) return -1;
    return int64_t(st.st_size);
}

// Size and last change (the content version of a memory file) from one look; false where the
// file is missing or a memory folder.
static bool SizeAndTime(const char* path, int64_t* size, uint64_t* time) {
    if (memfs::IsMemoryPath(path)) {
        memfs::Info info;
        if (!memfs::Stat(path, &info) || info.directory) return false;
        *size = info.size;
        *time = info.version;
        return true;
    }
    struct stat st;
    if (stat(path, &st) != 0) return false;
    // Shifts the Unix epoch to 1601 and counts in 100-ns steps: a file dated 1970-01-01 00:00:00
    // UTC gives 116444736000000000. Nanoseconds are cut, not rounded, so 250 ns adds 2.
    constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ull;
    *size = int64_t(st.st_size);
    *time = (uint64_t(st.st_mtim.tv_sec) + kSecondsFrom1601To1970) * 10000000ull + uint64_t(st.st_mtim.tv_nsec) / 100;
    return true;
}

bool FileLastWriteTime(const char* path, uint64_t* time) {
    int64_t size = 0;
    // The null checks belong here and in FileSizeAndTime, because SizeAndTime writes through both
    // pointers unchecked.
    return path && time && SizeAndTime(path, &size, time);
}

bool FileSizeAndTime(const char* path, int64_t* size, uint64_t* time) {
    return path && size && time && SizeAndTime(path, size, time);
}

bool SetFileLength(const char* path, int64_t length) {
    if (memfs::IsMemoryPath(path)) {
        memfs::Node* n = memfs::Open(path, false, false);
        const bool ok = n && memfs::SetLength(n, length);
        memfs::Release(n);
        return ok;
    }
    return path && length >= 0 && truncate(path, off_t(length)) == 0;
}

int64_t FreeDiskBytes(const char* path) {
    // A memory path reports a fixed 1 TiB, so checks for enough space pass.
    if (memfs::IsMemoryPath(path)) return int64_t(1) << 40;
    std::string p = NearestExisting(path);
    struct statvfs vfs;
    if (p.empty() || statvfs(p.c_str(), &vfs) != 0) return -1;
    // f_bavail leaves out the blocks reserved for root and is counted in f_frsize units. Both are
    // widened first so the product is formed in 64 bits.
    return int64_t(uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize));
}

bool IsOnRemovableOrNetwork(const char* path) {
    if (memfs::IsMemoryPath(path)) return false;
    std::string p = NearestExisting(path);
    struct statfs fs;
    if (p.empty() || statfs(p.c_str(), &fs) != 0) return false;
    // f_type is a signed type; the cast lets constants with the top bit set, such as 0xFF534D42,
    // compare equal whatever its width.
    switch (uint32_t(fs.f_type)) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x65735546u:  // FUSE
    case 0x9660u:      // ISO 9660
    case 0x15013346u:  // UDF
        return true;
    default:
        return false;
    }
}

bool IsOnOpticalDisc(const char* path) {
    if (memfs::IsMemoryPath(path)) return false;
    std::string p = NearestExisting(path);
    struct statfs fs;
    if (p.empty() || statfs(p.c_str(), &fs) != 0) return false;
    return uint32_t(fs.f_type) == 0x9660u || uint32_t(fs.f_type) == 0x15013346u;  // ISO 9660, UDF
}

bool FileSystemId(const char* path, uint64_t* id) {
    if (memfs::IsMemoryPath(path)) {
        if (!id) return false;
        *id = ~uint64_t(0);  // no device has this number
        return true;
    }
    std::string p = NearestExisting(path);
    // The id is the device number of the nearest existing entry, so two paths with equal ids lie
    // on the same file system.
    struct stat st;
    if (!id || p.empty() || stat(p.c_str(), &st) != 0) return false;
    *id = uint64_t(st.st_dev);
    return true;
}

// Has the kernel copy the range out of this very process: an unmapped page then makes the call
// fail instead of raising a signal. The copied bytes are never looked at. A length of 10000 is
// checked in pieces of 4096, 4096 and 1808; a length of 0 is true for any non-null address.
bool IsReadableMemory(const void* address, size_t length) {
    if (!address) return false;
    static char sink[4096];
    for (size_t done = 0; done < length;) {
        const size_t n = std::min(length - done, sizeof sink);
        iovec local{sink, n};
        iovec remote{const_cast<char*>(static_cast<const char*>(address)) + done, n};
        if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != ssize_t(n)) return false;
        done += n;
    }
    return true;
}

bool CreateFolders(const char* path) {
    if (!path || !*path) return false;
    if (memfs::IsMemoryPath(path)) return memfs::MakeFolder(path);
    std::string p = path;
    // Each slash after the first character, and the end of the string, closes one prefix to
    // create: "/a/b" makes "/a", then "/a/b". Starting at 1 avoids an empty prefix before a
    // leading slash.
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        std::string part = p.substr(0, i);
        // An existing folder may answer with another error than EEXIST, for instance on a
        // read-only file system, so it is looked up before giving up.
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST && !IsDirectory(part.c_str())) return false;
    }
    // EEXIST is also what a plain file of that name gives, so the last word is whether the path is
    // a folder.
    return IsDirectory(path);
}

bool AppendToFile(const char* path, const void* data, size_t length) {
    if (!path) return false;
    if (memfs::IsMemoryPath(path)) return memfs::Append(path, data, length);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, length);
    // Some file systems report a failed write only at close, so its result counts. EINTR is left
    // out because Linux has released the descriptor by then.
    if (close(fd) != 0 && errno != EINTR) ok = false;
    return ok;
}

std::string TempFolder() {
    const char* t = getenv("TMPDIR");
    return WithSlash(t && *t ? t : "/tmp");
}

std::string PrivateTempFolder() {
    const std::string folder = TempFolder() + "koravant-" + std::to_string(getuid());
    // EEXIST is accepted for now, since the folder may come from an earlier run; the checks below
    // decide whether it can be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    struct stat st {};
    // lstat does not follow a link, so a link put at this name fails the folder test even if it
    // points to a folder.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return std::string();
    if ((st.st_mode & 0077) && chmod(folder.c_str(), 0700) != 0) return std::string();
    return folder + "/";
}

std::string ProgramFolder() {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned count.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "./";
    std::string exe(buf, size_t(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return "./";
    return exe.substr(0, slash + 1);
}

std::string ConfigFolder() {
    std::string folder;
    const char* over = getenv("KORAVANT_CONFIG_DIR");
    const char* xdg = getenv("XDG_CONFIG_HOME");
    // The first usable source wins: the override, then an absolute XDG_CONFIG_HOME, then the home
    // folder from HOME or the user database, and /tmp as the last resort.
    if (over && *over) {
        folder = over;
    } else if (xdg && xdg[0] == '/') {  // relative values are invalid and ignored
        folder = WithSlash(xdg) + "koravant";
    } else {
        const char* home = getenv("HOME");
        std::string h = home && *home ? home : "";
        if (h.empty()) {
            struct passwd pw, *res = nullptr;
            char pbuf[4096];
            if (getpwuid_r(getuid(), &pw, pbuf, sizeof(pbuf), &res) == 0 && res && res->pw_dir)
                h = res->pw_dir;
        }
        if (h.empty()) h = "/tmp";
        folder = WithSlash(h) + ".config/koravant";
    }
    folder = WithSlash(folder);
    // The result is not checked: the path is returned even when the folder could not be made, and
    // the caller finds out on using it.
    CreateFolders(folder.c_str());
    return folder;
}

std::string ConfigFolderNaming() {
    std::string key;
    for (const char* name : {"KORAVANT_CONFIG_DIR", "XDG_CONFIG_HOME", "HOME"}) {
        const char* v = getenv(name);
        key += v ? v : "";
        // The zero byte keeps neighbouring values apart: "ab" then "c" differs from "a" then "bc".
        // Unset and empty give the same key, which fits because ConfigFolder treats them alike.
        key += '\0';
    }
    return key;
}

std::string DataFolder() {
    const char* over = getenv("KORAVANT_DATA_DIR");
    // Follows the same order as ConfigFolder, but creates nothing on the way.
    if (over && *over) return WithSlash(over);
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return WithSlash(xdg) + "koravant/";
    const char* home = getenv("HOME");
    std::string h = home && *home ? home : "";
    if (h.empty()) {
        struct passwd pw, *res = nullptr;
        char pbuf[4096];
        if (getpwuid_r(getuid(), &pw, pbuf, sizeof(pbuf), &res) == 0 && res && res->pw_dir) h = res->pw_dir;
    }
    if (h.empty()) h = "/tmp";
    return WithSlash(h) + ".local/share/koravant/";
}

LocalTime GetLocalTime() {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

uint32_t SecondsSince1970() { return uint32_t(time(nullptr)); }

bool IsMemoryFilePath(const char* path) { return memfs::IsMemoryPath(path); }

// --- RawFile ---

bool RawFile::Open(const char* path, Mode mode, bool create, bool truncate) {
    // Drops whatever the handle held, so after a failed Open it is closed and not still on the old
    // file.
    Close();
    if (!path) return false;
    int flags = O_CLOEXEC;
    switch (mode) {
    case kRead: flags |= O_RDONLY; break;
    case kWrite: flags |= O_WRONLY; break;
    case kReadWrite: flags |= O_RDWR; break;
    default: return false;
    }
    if (create) flags |= O_CREAT;
    // Truncation is ignored for a read-only open, where POSIX leaves the effect of O_TRUNC
    // undefined; the memory branch follows the same rule.
    if (truncate && mode != kRead) flags |= O_TRUNC;
    if (memfs::IsMemoryPath(path)) {
        mem_ = memfs::Open(path, create, truncate && mode != kRead);
        memPos_ = 0;
        return mem_ != nullptr;
    }
    int fd;
    do {
        fd = open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st;
    // A folder can be opened for reading without an error, so it has to be turned away here.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void RawFile::Close() {
    // Both kinds of handle are reset, so Close can be called again, as Open and the destructor do.
    memfs::Release(mem_);
    mem_ = nullptr;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

int64_t RawFile::Read(void* buffer, int64_t length) {
    if (mem_) {
        const int64_t n = memfs::Read(mem_, buffer, length, memPos_);
        if (n > 0) memPos_ += n;
        return n;
    }
    if (fd_ < 0 || length < 0) return -1;
    char* p = static_cast<char*>(buffer);
    int64_t done = 0;
    // Keeps reading until the request is filled, so a short count means the end of the file or an
    // error after some bytes. With no bytes read, an error gives -1.
    while (done < length) {
        ssize_t n = read(fd_, p + done, size_t(length - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t RawFile::ReadAt(int64_t offset, void* buffer, int64_t length) const {
    if (offset < 0 || length < 0) return -1;
    if (mem_) return memfs::Read(mem_, buffer, length, offset);
    if (fd_ < 0) return -1;
    char* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < length) {
        // pread takes its own offset and leaves the descriptor's position untouched; the memory
        // branch likewise does not move memPos_.
        const ssize_t n = pread(fd_, p + done, size_t(length - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t RawFile::Write(const void* buffer, int64_t length) {
    if (mem_) {
        const int64_t n = memfs::Write(mem_, buffer, length, memPos_);
        if (n > 0) memPos_ += n;
        return n;
    }
    if (fd_ < 0 || length < 0) return -1;
    const char* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < length) {
        ssize_t n = write(fd_, p + done, size_t(length - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;  // a full disk after some bytes gives the short count
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t RawFile::Seek(int64_t offset, int origin) {
    if (mem_) {
        // An unknown origin gives base -1 and is refused. From position 100, offset -30 with
        // origin 1 gives 70; a sum that overflows or falls below 0 leaves the position unchanged.
        const int64_t base = origin == 0 ? 0 : origin == 1 ? memPos_ : origin == 2 ? memfs::Size(mem_) : -1;
        int64_t target;
        if (base < 0 || __builtin_add_overflow(base, offset, &target) || target < 0) return -1;
        return memPos_ = target;
    }
    if (fd_ < 0) return -1;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    off_t r = lseek(fd_, off_t(offset), whence);
    return r < 0 ? -1 : int64_t(r);
}

int64_t RawFile::Size() {
    if (mem_) return memfs::Size(mem_);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
    return int64_t(st.st_size);
}

bool RawFile::SetLength(int64_t length) {
    if (mem_) return memfs::SetLength(mem_, length);
    if (fd_ < 0 || length < 0) return false;
    int r;
    do {
        r = ftruncate(fd_, off_t(length));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool RawFile::Flush() {
    if (mem_) return true;
    if (fd_ < 0) return false;
    // Pipes and some devices cannot be synced; nothing is pending for them.
    return fsync(fd_) == 0 || errno == EINVAL || errno == EROFS;
}


bool OpenWithDesktop(const char* path) {
    if (!path || !*path) return false;
    // No shell: the opener is found on PATH and gets the path as its one argument.
    const char* env = std::getenv("PATH");
    std::string dirs = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t from = 0;
    while (from <= dirs.size()) {
        // find gives npos for the last entry, which min turns into the string's length. For
        // "/a:/b" the entries end at 2 and 5; from then becomes 6, past the length of 5, and the
        // loop ends.
        const size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::string dir = dirs.substr(from, to - from);
        from = to + 1;
        // An empty PATH entry would mean the current folder, and here would name "/xdg-open", so
        // it is skipped.
        if (dir.empty()) continue;
        const std::string opener = dir + "/xdg-open";
        // The first executable opener settles the result; if it fails to start, later folders are
        // not tried.
        if (IsExecutableFile(opener.c_str())) return StartDetachedProcess(opener.c_str(), {path}) == 0;
    }
    return false;
}

} // namespace plat

namespace plat {
namespace {
std::atomic<WriteFaultHook> gWriteFault{nullptr};
}  // namespace
void SetWriteFaultHook(WriteFaultHook hook) { gWriteFault.store(hook); }
int WriteFault(int64_t bytes) {
    // Loaded once into a local, so the pointer tested is the one called even if another thread
    // clears the hook in between.
    WriteFaultHook h = gWriteFault.load(std::memory_order_relaxed);
    return h ? h(bytes) : 0;
}
}  // namespace plat
