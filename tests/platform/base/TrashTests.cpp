// The trash's moves against the way they were first made (kept below as the reference): the
// same items go to the same names with the same records, the same folders are made, and a
// move that fails fails with the same reason, whatever state the trash was left in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/base/Trash.h"

namespace {

namespace fs = std::filesystem;

// The moves as they were: every folder made before each move, the item's status taken again.
namespace reference {

// Tries the folder itself first and climbs only on ENOENT, so a path whose parent exists costs one
// call. With home missing, home/Trash fails, home is made by the recursive call, then home/Trash
// is made on the second try. EEXIST counts as success even when the entry is a plain file, so that
// case fails later, when something is opened or moved beneath it.
bool MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    const size_t slash = path.rfind('/');
    // A relative name without a slash, or an entry directly below "/", has no parent left to make,
    // which ends the recursion.
    if (slash == std::string::npos || slash == 0) return false;
    return MakeFolder(path.substr(0, slash)) && (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

// Works byte by byte, so a multi-byte UTF-8 character becomes one escape per byte. The unsigned
// char keeps c >> 4 within 0 to 15 and the argument of isalnum valid. "with space %.txt" becomes
// "with%20space%20%25.txt".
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
    // The kernel's link for an open descriptor gives the folder's path, which is needed because
    // callers pass a descriptor and a name, while the record stores a path.
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
    char buffer[4096];
    const ssize_t n = readlink(link, buffer, sizeof buffer - 1);
    // readlink writes no terminating null, so the string is built from the returned length. An
    // empty result tells the caller that the path could not be read.
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// Climbs while the parent is still on the given device and returns the highest folder reached. If
// /mnt/disk is a mount point, "/mnt/disk/a/b" goes to "/mnt/disk/a" and "/mnt/disk", then stops
// because /mnt has another device. A parent that cannot be read stops the climb too.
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

// Writes the record before moving the item, so the record's name reserves the item's name in
// files/. A failed move takes its record away again. On false, *error holds the reason, and
// MoveToTrash looks at it for EXDEV.
bool MoveInto(const std::string& trash, int dirFd, const char* name, const std::string& infoPath, int* error) {
    if (!MakeFolder(trash + "/files") || !MakeFolder(trash + "/info")) {
        *error = errno;
        return false;
    }
    char when[32];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string record = "[Trash Info]\nPath=" + PercentEncoded(infoPath) + "\nDeletionDate=" + when + "\n";
    // The first try keeps the plain name and later ones add a number from 2 up. With records for
    // "a.txt" and "a.txt.2" present, the item becomes "a.txt.3".
    for (int n = 1; n < 10000; ++n) {
        const std::string unique = n == 1 ? std::string(name) : std::string(name) + "." + std::to_string(n);
        const std::string info = trash + "/info/" + unique + ".trashinfo";
        // O_EXCL makes creating the record the check that the name is free, so two moves at the
        // same time cannot both claim it.
        const int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *error = errno;
            return false;
        }
        const bool written = write(fd, record.data(), record.size()) == ssize_t(record.size());
        close(fd);
        if (written && renameat(dirFd, name, AT_FDCWD, (trash + "/files/" + unique).c_str()) == 0) return true;
        *error = written ? errno : EIO;
        // The error is stored before this call, since unlink may change errno. Leaving the record
        // would list an item that is not in files/.
        unlink(info.c_str());
        return false;
    }
    *error = EEXIST;
    // Reached when the plain name and the numbers 2 to 9999 all have records.
    return false;
}

bool MoveToTrash(int dirFd, const char* name, std::string* why) {
    const std::string folder = FolderPath(dirFd);
    struct stat item;
    // The link itself is examined and not its target, so a symbolic link is moved as a link and
    // its own device decides which trash takes it.
    if (folder.empty() || fstatat(dirFd, name, &item, AT_SYMLINK_NOFOLLOW) != 0) {
        if (why) *why = std::strerror(errno ? errno : ENOENT);
        return false;
    }
    const std::string full = (folder == "/" ? "" : folder) + "/" + name;
    int error = 0;
    const std::string home = plat::HomeTrashFolder();
    struct stat homeSt;
    // The home trash has to be made before its status is taken, because a missing folder has no
    // device to compare.
    const bool sameDevice = (MakeFolder(home) && stat(home.c_str(), &homeSt) == 0 && homeSt.st_dev == item.st_dev);
    if (sameDevice && MoveInto(home, dirFd, name, full, &error)) return true;
    // A rename can fail with EXDEV even when the device numbers agree, for example between two
    // mounts of one file system, so that error also leads to the trash at the top of the item's
    // own file system. Other errors from the home trash are final.
    if (!sameDevice || error == EXDEV) {
        const std::string top = TopOf(folder, item.st_dev);
        const std::string trash = (top == "/" ? "" : top) + "/.Trash-" + std::to_string(getuid());
        // Records in a top folder's trash hold paths relative to that folder: with top
        // "/mnt/disk", "/mnt/disk/a/x" is stored as "a/x". The root case drops just the leading
        // slash.
        const std::string relative = top == "/" ? full.substr(1) : full.substr(top.size() + 1);
        if (MoveInto(trash, dirFd, name, relative, &error)) return true;
    }
    if (why) *why = std::strerror(error);
    return false;
}

} // namespace reference

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the next step looks at it.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Every entry below root: kind, permission bits and contents, the root's own path written as
// "ROOT" and the record's time as its shape, so trees made in two folders compare.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    const std::string prefix = root.string();
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        // lstat reports a symbolic link as itself, so a moved link shows up as "l" and not as the
        // kind of its target.
        lstat(it->path().c_str(), &st);
        std::ostringstream what;
        what << (S_ISLNK(st.st_mode) ? "l" : S_ISDIR(st.st_mode) ? "d" : "f") << std::oct << (st.st_mode & 07777) << ' ';
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(it->path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Records in the home trash hold absolute paths, which differ between the three roots.
            // The search is for the plain path, so it matches only while percent encoding leaves
            // the root's path unchanged.
            for (size_t at; (at = text.find(prefix)) != std::string::npos;) text.replace(at, prefix.size(), "ROOT");
            // The 13 is the length of "DeletionDate=" and the 19 that of a time such as
            // "2001-02-03T04:05:06". The runs may fall in different seconds, so a well-shaped time
            // is replaced, while a misshapen one stays visible in the comparison.
            if (const size_t at = text.find("DeletionDate="); at != std::string::npos) {
                const std::string date = text.substr(at + 13, 19);
                const bool shaped = date.size() == 19 && date[4] == '-' && date[7] == '-' && date[10] == 'T' &&
                                    date[13] == ':' && date[16] == ':';
                text.replace(at + 13, 19, shaped ? "<date>" : "<bad date " + date + ">");
            }
            what << text;
        }
        out[fs::relative(it->path(), root).string()] = what.str();
    }
    return out;
}

// The values serve as indexes into the results and trees and as folder names, so Reference has to
// stay 0, the entry the other two are compared with.
enum class Way { Reference, Plain, GivenDevice };

struct Result {
    bool moved = false;
    std::string why;
    bool gone = false;  // given a device, for an item gone since its status was taken
};

// Moves root/work/<name> with XDG_DATA_HOME at root/home.
Result Move(const fs::path& root, const std::string& name, Way way) {
    // Set before each move because the trash's place is looked up during the move, and each way
    // has a root of its own.
    setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
    const int dir = open((root / "work").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(dir, 0);
    Result r;
    if (way == Way::Reference) {
        r.moved = reference::MoveToTrash(dir, name.c_str(), &r.why);
    } else if (way == Way::Plain) {
        r.moved = plat::MoveToTrash(dir, name.c_str(), &r.why);
    } else {
        // An item gone has its folder's device, as it had when its status was taken.
        struct stat st {};
        r.gone = fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
        if (r.gone) fstat(dir, &st);
        r.moved = plat::MoveToTrash(dir, name.c_str(), st.st_dev, &r.why);
    }
    close(dir);
    return r;
}

// setUp runs once for each way on a fresh root, so it must build the same state every time. An
// empty between is skipped.
struct Case {
    const char* what;
    std::function<void(const fs::path& root)> setUp;
    std::vector<std::string> items;  // moved in turn
    std::function<void(const fs::path& root)> between;  // after each move but the last
};

TEST(Trash, MovesLeaveWhatTheyLeftBeforeWhateverStateTheTrashIsIn) {
    const auto items = [](const fs::path& root) {
        fs::create_directories(root / "work" / "folder" / "below");
        Write(root / "work" / "a.txt", "a");
        Write(root / "work" / "b.txt", "bb");
        Write(root / "work" / "with space %.txt", "c");
        Write(root / "work" / "folder" / "below" / "x", "x");
        fs::create_symlink("a.txt", root / "work" / "link");
    };
    const auto trash = [](const fs::path& root) { return root / "home" / "Trash"; };
    const std::vector<Case> cases = {
        {"no trash and no data folder yet", items, {"a.txt"}, nullptr},
        {"a trash in use",
         [&](const fs::path& root) {
             items(root);
             fs::create_directories(trash(root) / "files");
             fs::create_directories(trash(root) / "info");
         },
         {"a.txt", "folder", "link", "with space %.txt"},
         nullptr},
        {"the name taken in the trash",
         [&](const fs::path& root) {
             items(root);
             fs::create_directories(trash(root) / "files");
             fs::create_directories(trash(root) / "info");
             Write(trash(root) / "info" / "a.txt.trashinfo", "old");
             Write(trash(root) / "files" / "a.txt", "old");
             // With the first two record names taken, the search for a free name has to go on to
             // ".3".
             Write(trash(root) / "info" / "a.txt.2.trashinfo", "old");
         },
         {"a.txt"},
         nullptr},
        {"files/ missing",
         [&](const fs::path& root) {
             items(root);
             fs::create_directories(trash(root) / "info");
         },
         {"a.txt"},
         nullptr},
        {"info/ missing",
         [&](const fs::path& root) {
             items(root);
             fs::create_directories(trash(root) / "files");
         },
         {"a.txt"},
         nullptr},
        {"info/ a file",
         [&](const fs::path& root) {
             items(root);
             fs::create_directories(trash(root));
             // Making info/ meets EEXIST, which MakeFolder accepts, so the reference fails only
             // when it opens the record beneath a plain file.
             Write(trash(root) / "info", "not a folder");
         },
         {"a.txt"},
         nullptr},
        {"files/ a file",
         [&](const fs::path& root) {
             items(root);
             fs::create_directories(trash(root) / "info");
             // Here the record can be written and the rename is what fails, so the tree also shows
             // whether the record was taken away again.
             Write(trash(root) / "files", "not a folder");
         },
         {"a.txt"},
         nullptr},
        {"the item gone", items, {"missing.txt", "a.txt"}, nullptr},
        {"the trash removed between moves", items, {"a.txt", "b.txt", "folder"},
         [&](const fs::path& root) { fs::remove_all(trash(root)); }},
        {"files/ removed between moves", items, {"a.txt", "b.txt"},
         [&](const fs::path& root) { fs::remove_all(trash(root) / "files"); }},
        {"info/ removed between moves", items, {"a.txt", "b.txt"},
         [&](const fs::path& root) { fs::remove_all(trash(root) / "info"); }},
    };
    const char* const was = std::getenv("XDG_DATA_HOME");
    // The text is copied because setenv may invalidate the pointer getenv returned. Afterwards
    // that pointer serves only to tell an unset variable from an empty one.
    const std::string kept = was ? was : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::map<std::string, std::string> trees[3];
        std::vector<Result> results[3];
        for (Way way : {Way::Reference, Way::Plain, Way::GivenDevice}) {
            // All three roots lie in one temporary folder, so the ways start from equal states on
            // the same file system.
            const fs::path root = fs::path(dir.Path()) / std::to_string(int(way));
            fs::create_directories(root);
            c.setUp(root);
            for (size_t i = 0; i < c.items.size(); ++i) {
                results[int(way)].push_back(Move(root, c.items[i], way));
                if (c.between && i + 1 < c.items.size()) c.between(root);
            }
            trees[int(way)] = Tree(root);
        }
        for (int way : {1, 2}) {
            SCOPED_TRACE(way == 1 ? "the status taken by the move" : "the device given");
            ASSERT_EQ(results[way].size(), results[0].size());
            bool gone = false;
            for (size_t i = 0; i < results[0].size(); ++i) {
                EXPECT_EQ(results[way][i].moved, results[0][i].moved) << c.items[i];
                EXPECT_EQ(results[way][i].why, results[0][i].why) << c.items[i];
                gone = gone || results[way][i].gone;
            }
            // That race may leave the trash's folders made, as the next move would make them.
            if (!gone) {
                EXPECT_EQ(trees[way], trees[0]);
            }
        }
    }
    if (was) setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

} // namespace
