/*
 * Serves folders of this machine as drives named by letter, and packs and unpacks the listings
 * sent over the link. A wire path such as "B:\Music\a.wav" goes through Resolve, which turns it
 * into a share index and checked components, and then through OpenBeneath, which opens them below
 * the share's root without following symlinks. Listing, renaming, moving, deleting and measuring
 * then work on the descriptors obtained this way, not on path texts. The data builders and their
 * readers share one byte layout and must change together.
 */
#include "filemanager/LinkShares.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/base/Trash.h"

namespace fm {
namespace {

// Lowest byte first whatever the machine's own order: 0x01020304 is written as 04 03 02 01, which
// GetWord puts together again.
void PutWord(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char(uint8_t(v >> (8 * i))));
}

uint32_t GetWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void FileTime(const timespec& t, uint32_t* low, uint32_t* high) {
    // Converts Unix time to the Windows file time, which counts 100 ns ticks from 1601: Unix
    // second 0 becomes 116444736000000000. Times before 1601 would be negative and are set to 0.
    const int64_t ticks = (int64_t(t.tv_sec) + 11644473600LL) * 10000000LL + t.tv_nsec / 100;
    const uint64_t u = ticks > 0 ? uint64_t(ticks) : 0;
    *low = uint32_t(u);
    *high = uint32_t(u >> 32);
}

// The entries of an open folder: name and its own (not followed) status; symlinks and
// anything that is neither a file nor a folder left out. Takes the descriptor.
struct Item {
    std::string name;
    struct stat st;
};
std::vector<Item> ReadFolder(int fd, size_t most) {
    std::vector<Item> items;
    DIR* d = fdopendir(fd);
    // fdopendir takes the descriptor over only when it succeeds. Closing it here keeps the rule
    // that the caller never closes what it passed in; on success closedir does it.
    if (!d) {
        close(fd);
        return items;
    }
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        Item it;
        it.name = e->d_name;
        if (fstatat(dirfd(d), e->d_name, &it.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(it.st.st_mode) && !S_ISREG(it.st.st_mode)) continue;
        items.push_back(std::move(it));
        // The cut falls in the order readdir delivers, which is not sorted, so which entries of a
        // very large folder are left out is not defined.
        if (items.size() >= most) break;
    }
    closedir(d);
    return items;
}

// A folder that cannot be opened counts as having no subfolder. Only the first kMostListedEntries
// files and folders are looked at.
bool FolderHasSubfolder(int dirFd, const char* name) {
    const int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    for (const Item& it : ReadFolder(fd, kMostListedEntries))
        if (S_ISDIR(it.st.st_mode)) return true;
    return false;
}

// Takes over fd as ReadFolder does. Sizes are the files' lengths, not the disk blocks used, and
// entries that cannot be read add nothing.
uint64_t SizeBelow(int fd, int depth) {
    uint64_t total = 0;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return 0;
    }
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            total += uint64_t(st.st_size);
        } else if (S_ISDIR(st.st_mode) && depth < 256) {
            const int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) total += SizeBelow(sub, depth + 1);
        }
    }
    closedir(d);
    return total;
}

} // namespace

// A backslash is legal in a Linux name but separates folders in a wire path, so the peer could not
// name such an item back to Resolve.
bool SendableName(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '\\') return false;
    return !name.empty() && name.size() <= kMostComponentBytes;
}

// The components are later joined with '/', so one holding a slash would become two, and ".."
// would step upwards. Backslashes need no test, as Resolve has already split on them.
bool GoodComponent(const std::string& c) {
    if (c.empty() || c == "." || c == ".." || c.size() > kMostComponentBytes) return false;
    for (unsigned char ch : c)
        if (ch < 0x20 || ch == 0x7F || ch == '/') return false;
    return true;
}

// Returns a new descriptor the caller must close, or -1. With no components it duplicates dirFd,
// without using flags, so that the caller can close the result in every case. The components must
// have passed GoodComponent, since they reach the system calls as they stand.
int OpenAtBeneath(int dirFd, const std::vector<std::string>& components, int flags, int mode) {
    if (components.empty()) return fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    // Joined in place: a piece made for each component cost an allocation per component.
    size_t bytes = 0;
    for (const std::string& c : components) bytes += c.size() + 1;
    std::string path;
    path.reserve(bytes);
    for (const std::string& c : components) {
        if (!path.empty()) path.push_back('/');
        path += c;
    }
    open_how how{};
    how.flags = uint64_t(flags | O_NOFOLLOW | O_CLOEXEC);
    // openat2 fails with EINVAL when a mode is given without a flag that creates a file.
    how.mode = (flags & O_CREAT) ? uint64_t(mode) : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = int(syscall(SYS_openat2, dirFd, path.c_str(), &how, sizeof how));
    // Only a kernel without the call leads to the walk; other errors, such as a missing file or a
    // symlink on the way, are final.
    if (fd < 0 && errno == ENOSYS) {
        // No openat2: walk the components ourselves, none of them followed.
        int dir = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
        // For {"a", "b", "c"} this opens a and then b, closing each folder once the next is open
        // or has failed; c is then opened with the caller's own flags.
        for (size_t i = 0; dir >= 0 && i + 1 < components.size(); ++i) {
            const int next = openat(dir, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            close(dir);
            dir = next;
        }
        fd = dir >= 0 ? openat(dir, components.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode) : -1;
        if (dir >= 0) close(dir);
    }
    return fd;
}

xLinkShares::xLinkShares(std::vector<TLinkShare> shares) : shares_(std::move(shares)) {
    // A share's index is its drive letter, so shares beyond the limit are dropped and the rest
    // keep their letters.
    if (shares_.size() > kMostShares) shares_.resize(kMostShares);
}

// "b:\Music\a.wav" gives share 1 and {"Music", "a.wav"}; "B:" and "B:\" both give the share's root
// with no components. "B:Music" is refused, as is an empty component in the middle. A refused path
// may leave components already collected in out, so the result has to be tested first. why may be
// null.
bool xLinkShares::Resolve(const std::string& wirePath, Resolved* out, std::string* why) const {
    *out = Resolved{};
    const auto refuse = [&](const char* text) {
        if (why) *why = text;
        return false;
    };
    if (wirePath.size() > kMostPathBytes) return refuse("Path too long.");
    if (wirePath.size() < 2 || wirePath[1] != ':') return refuse("Path not found.");
    const int letter = std::toupper(static_cast<unsigned char>(wirePath[0])) - 'A';
    if (letter < 0 || letter >= int(shares_.size())) return refuse("Path not found.");
    size_t at = 2;
    if (at < wirePath.size() && wirePath[at] != '\\') return refuse("Path not found.");
    if (at < wirePath.size()) ++at;
    while (at < wirePath.size()) {
        size_t end = wirePath.find('\\', at);
        if (end == std::string::npos) end = wirePath.size();
        std::string c = wirePath.substr(at, end - at);
        // A single trailing backslash names the folder itself.
        if (c.empty() && end == wirePath.size()) break;
        if (!GoodComponent(c)) return refuse("Access denied.");
        out->components.push_back(std::move(c));
        at = end + 1;
    }
    out->share = letter;
    return true;
}

// The caller owns the returned descriptor; -1 stands for every failure.
int xLinkShares::OpenBeneath(const Resolved& r, int flags) const {
    if (r.share < 0 || r.share >= int(shares_.size())) return -1;
    const int root = open(shares_[size_t(r.share)].root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return -1;
    if (r.components.empty()) {
        // The root itself is handed out only for reading as a folder, so no flags can open it for
        // writing.
        if ((flags & O_ACCMODE) == O_RDONLY && (flags & O_DIRECTORY)) return root;
        close(root);
        return -1;
    }
    const int fd = OpenAtBeneath(root, r.components, flags);
    close(root);
    return fd;
}

namespace {

// The item's folder opened beneath its share, and the item's name in it.
struct Parent {
    // The destructor closes fd, and -1 means nothing was opened. Objects are passed by pointer,
    // because a copy would close the same descriptor twice.
    int fd = -1;
    std::string name;
    int share = -1;
    ~Parent() {
        if (fd >= 0) close(fd);
    }
};

// For "A:\docs\x.txt" this opens docs and keeps "x.txt" as the name. Whether the item exists is
// not tested, which lets RenameItem use it for the new name too. A share's root has no parent
// here, so it cannot be renamed, moved or deleted. why must not be null.
bool OpenParent(const xLinkShares& s, const std::string& path, bool writable, Parent* out, std::string* why) {
    xLinkShares::Resolved r;
    if (!s.Resolve(path, &r, why)) return false;
    if (r.components.empty() || (writable && !s.Shares()[size_t(r.share)].writable)) {
        *why = "Access denied.";
        return false;
    }
    out->name = r.components.back();
    r.components.pop_back();
    out->share = r.share;
    out->fd = s.OpenBeneath(r, O_RDONLY | O_DIRECTORY);
    if (out->fd < 0) *why = "Path not found.";
    return out->fd >= 0;
}

bool Renamed(int fromDir, const std::string& from, int toDir, const std::string& to, std::string* why) {
    // RENAME_NOREPLACE lets the kernel test for an existing target and rename in one step; a
    // separate test beforehand could be overtaken by another process creating the name.
    if (syscall(SYS_renameat2, fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    *why = errno == EEXIST ? "An item of that name exists." : std::strerror(errno);
    return false;
}

} // namespace

bool xLinkShares::RenameItem(const std::string& from, const std::string& to, std::string* why) const {
    Parent a, b;
    if (!OpenParent(*this, from, true, &a, why) || !OpenParent(*this, to, true, &b, why)) return false;
    // The two paths may lie in different folders, so this can also move an item, but only within
    // one share.
    if (a.share != b.share) {
        *why = "Access denied.";
        return false;
    }
    return Renamed(a.fd, a.name, b.fd, b.name, why);
}

// Unlike RenameItem this may go from one share to another, provided both are writable. The item
// keeps its name. Nothing is copied, so a target on another file system fails with the system's
// error text.
bool xLinkShares::MoveItem(const std::string& item, const std::string& folder, std::string* why) const {
    Parent a;
    if (!OpenParent(*this, item, true, &a, why)) return false;
    Resolved r;
    if (!Resolve(folder, &r, why) || !shares_[size_t(r.share)].writable) {
        // Resolve leaves its own reason when it fails; an empty text here means that the target
        // share is read-only.
        if (why->empty()) *why = "Access denied.";
        return false;
    }
    const int to = OpenBeneath(r, O_RDONLY | O_DIRECTORY);
    if (to < 0) {
        *why = "Path not found.";
        return false;
    }
    const bool ok = Renamed(a.fd, a.name, to, a.name, why);
    close(to);
    return ok;
}

bool xLinkShares::DeleteItem(const std::string& item, std::string* why) const {
    Parent a;
    return OpenParent(*this, item, true, &a, why) && plat::MoveToTrash(a.fd, a.name.c_str(), why);
}

std::vector<TRemoteDriveEntry> xLinkShares::Drives() const {
    std::vector<TRemoteDriveEntry> drives;
    for (size_t i = 0; i < shares_.size(); ++i) {
        TRemoteDriveEntry d;
        d.letter = char('A' + i);
        d.driveType = kDriveFixed;
        d.displayText = std::string(1, d.letter) + ":\\ - " + shares_[i].name;
        drives.push_back(d);
    }
    return drives;
}

bool xLinkShares::Matches(const std::string& pattern, const std::string& name) {
    // As on Windows, "*.*" also takes names without a dot, which the loop below would refuse.
    if (pattern == "*.*" || pattern == "*") return true;
    // Iterative wildcard match with one back-tracking point.
    size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                                           std::tolower(static_cast<unsigned char>(name[n])))) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            // On a mismatch the last '*' takes one more character and the rest of the pattern
            // starts again. With "*.wav" and "a.b.wav" the first dot matches but 'b' is not 'w',
            // so mark moves on until the second dot, where the rest fits.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool xLinkShares::List(const std::string& wirePath, const std::vector<std::string>& patterns, bool folders,
                       std::vector<TWin32FindData>* entries, std::string* why) const {
    entries->clear();
    Resolved r;
    if (!Resolve(wirePath, &r, why)) return false;
    const int fd = OpenBeneath(r, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        if (why) *why = "Path not found.";
        return false;
    }
    const int keep = dup(fd); // for the subfolder test after the listing closed fd
    const std::vector<Item> items = ReadFolder(fd, kMostListedEntries);
    const bool readOnly = !shares_[size_t(r.share)].writable;
    std::vector<bool> taken(items.size(), false);
    bool unsendable = false;
    for (const std::string& pattern : patterns) {
        for (size_t i = 0; i < items.size(); ++i) {
            const Item& it = items[i];
            // taken keeps an entry that fits several patterns from being listed twice. The result
            // follows the order of the patterns, then that of the folder.
            if (taken[i] || S_ISDIR(it.st.st_mode) != folders || !Matches(pattern, it.name)) continue;
            taken[i] = true;
            if (!SendableName(it.name)) {
                // Such a name is left out but does not fail the listing; it only sets the note
                // returned in why.
                unsendable = true;
                continue;
            }
            TWin32FindData e;
            e.attributes = (folders ? kAttributeFolder : kAttributeNormal) | (readOnly ? kAttributeReadOnly : 0);
            // stat has no creation time, so the time of the last write stands in for it.
            FileTime(it.st.st_mtim, &e.creationLow, &e.creationHigh);
            FileTime(it.st.st_atim, &e.accessLow, &e.accessHigh);
            FileTime(it.st.st_mtim, &e.writeLow, &e.writeHigh);
            if (!folders) {
                // The size travels as two words: 5368709120 bytes are high 1 and low 1073741824.
                e.sizeHigh = uint32_t(uint64_t(it.st.st_size) >> 32);
                e.sizeLow = uint32_t(uint64_t(it.st.st_size));
            } else if (keep >= 0) {
                // This opens and reads every listed folder once more, which is the costly part of
                // listing folders.
                e.hasSubfolders = FolderHasSubfolder(keep, it.name.c_str()) ? 1 : 0;
            }
            e.name = it.name;
            entries->push_back(std::move(e));
        }
    }
    if (keep >= 0) close(keep);
    // On success why may still hold a note, so callers have to go by the return value and not by
    // whether the text is empty.
    if (why) *why = unsendable ? "Names holding '\\' or control characters were not sent." : "";
    return true;
}

bool xLinkShares::HasSubfolders(const std::string& wirePath) const {
    Resolved r;
    if (!Resolve(wirePath, &r, nullptr)) return false;
    const int fd = OpenBeneath(r, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    for (const Item& it : ReadFolder(fd, kMostListedEntries))
        if (S_ISDIR(it.st.st_mode)) return true;
    return false;
}

uint64_t xLinkShares::FreeBytes(const std::string& wirePath) const {
    Resolved r;
    if (!Resolve(wirePath, &r, nullptr)) return 0;
    const int fd = OpenBeneath(r, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return 0;
    struct statvfs s;
    const bool ok = fstatvfs(fd, &s) == 0;
    close(fd);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. A failure also
    // gives 0 and cannot be told from a full disk.
    return ok ? uint64_t(s.f_bavail) * uint64_t(s.f_frsize) : 0;
}

uint64_t xLinkShares::FolderSize(const std::string& wirePath) const {
    Resolved r;
    if (!Resolve(wirePath, &r, nullptr)) return 0;
    const int fd = OpenBeneath(r, O_RDONLY | O_DIRECTORY);
    // SizeBelow closes fd, so it is not closed here.
    return fd < 0 ? 0 : SizeBelow(fd, 0);
}

std::string DriveListData(const std::vector<TRemoteDriveEntry>& drives) {
    std::string out(1, char(uint8_t(drives.size())));
    for (const TRemoteDriveEntry& d : drives) {
        out.push_back(d.letter);
        out.push_back(d.driveType);
        out.append(d.displayText).push_back('\0');
    }
    return out;
}

bool ReadDriveList(const uint8_t* data, uint32_t n, std::vector<TRemoteDriveEntry>* drives) {
    drives->clear();
    if (!data || n == 0) return false;
    const unsigned count = data[0];
    uint32_t at = 1;
    while (at < n) {
        // The shortest record is a letter, a type and the zero of an empty text. The search for
        // that zero stops at n, so a text without an end is refused and not read past the data.
        if (n - at < 3) return false;
        const void* end = std::memchr(data + at + 2, 0, n - at - 2);
        if (!end) return false;
        TRemoteDriveEntry d;
        d.letter = char(data[at]);
        d.driveType = char(data[at + 1]);
        const uint32_t len = uint32_t(static_cast<const uint8_t*>(end) - (data + at + 2));
        d.displayText.assign(reinterpret_cast<const char*>(data + at + 2), len);
        drives->push_back(std::move(d));
        at += 2 + len + 1;
    }
    // The count byte must agree with the records found. A mismatch empties the list, whereas the
    // earlier returns leave the drives read so far.
    if (drives->size() != count || count > kMostShares) {
        drives->clear();
        return false;
    }
    return true;
}

// The folder's text and a zero come first; each entry is then ten words, 40 bytes, followed by its
// name and a zero, so "a.wav" takes 46 bytes. The order of the words must stay that of the fields
// array in ReadListing.
std::string ListingData(const std::string& folder, const std::vector<TWin32FindData>& entries) {
    std::string out = folder;
    out.push_back('\0');
    for (const TWin32FindData& e : entries) {
        for (uint32_t v : {e.attributes, e.creationLow, e.creationHigh, e.accessLow, e.accessHigh, e.writeLow, e.writeHigh,
                           e.sizeHigh, e.sizeLow, e.hasSubfolders})
            PutWord(&out, v);
        out.append(e.name).push_back('\0');
    }
    return out;
}

bool ReadListing(const uint8_t* data, uint32_t n, std::string* folder, std::vector<TWin32FindData>* entries) {
    entries->clear();
    folder->clear();
    // No data at all counts as an empty listing, not as an error.
    if (!data) return true;
    const void* end = std::memchr(data, 0, n);
    // Without a zero the whole data is the folder's text, and no entries follow.
    const uint32_t len = end ? uint32_t(static_cast<const uint8_t*>(end) - data) : n;
    folder->assign(reinterpret_cast<const char*>(data), len);
    uint32_t at = end ? len + 1 : n;
    while (at < n) {
        // 41 is the 40 bytes of words plus the zero of an empty name. On this failure and the next
        // the entries already read stay in the list.
        if (n - at < 41 || entries->size() >= kMostListedEntries) return false;
        const uint8_t* p = data + at;
        const void* nameEnd = std::memchr(p + 40, 0, n - at - 40);
        if (!nameEnd) return false;
        TWin32FindData e;
        uint32_t* fields[] = {&e.attributes, &e.creationLow, &e.creationHigh, &e.accessLow, &e.accessHigh,
                              &e.writeLow,   &e.writeHigh,   &e.sizeHigh,     &e.sizeLow,   &e.hasSubfolders};
        for (int i = 0; i < 10; ++i) *fields[i] = GetWord(p + 4 * i);
        const uint32_t nameLen = uint32_t(static_cast<const uint8_t*>(nameEnd) - (p + 40));
        e.name.assign(reinterpret_cast<const char*>(p + 40), nameLen);
        entries->push_back(std::move(e));
        at += 40 + nameLen + 1;
    }
    return true;
}

} // namespace fm
