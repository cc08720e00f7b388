// Fuzz entry point of the paths a linked peer sends: a receiving session is opened into a
// writable share ("A:\in" below a fresh folder), then the input is read as a run of the
// session's packets (a type byte, a flags byte, a 16-bit length and that much payload: paths,
// counts, file data, time stamps) and handed to the interpreter, followed by a relay start and
// a transfer request naming the input's first text as sources and destination. Whatever the
// peer says, nothing may appear, change or go outside the share's "in" folder: the folder
// beside it is compared before and after, and so is the share above "in" (the trash that
// replaced items go to lies beside the share).
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filemanager/LinkTexts.h"
#include "filemanager/xFInterpreter.h"
#include "platform/base/Untraced.h"

namespace {

namespace fs = std::filesystem;

void Check(bool ok) {
    if (!ok) std::abort();
}

class Sink : public fm::xLinkNotices {
public:
    bool PostNotice(fm::xNotice) override { return true; }
    bool WindowExists(uintptr_t) override { return true; }
};

class Quiet : public fm::xFInterpreter {
public:
    explicit Quiet(Sink* sink) : xFInterpreter(sink, 2, 3000, 200, false) {}
    ~Quiet() override { Stop(); }
};

// The entries of a folder but those whose names begin with skip, with their sizes and kinds.
// The folders compared ("outside" and the share above "in") have no folders of their own, so
// a change anywhere below them shows in this one level.
std::map<std::string, std::string> Level(const fs::path& folder, const char* skip = nullptr) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (skip && name.rfind(skip, 0) == 0) continue;
        const auto st = it->symlink_status(ec);
        std::string what = fs::is_symlink(st) ? "l" : fs::is_directory(st) ? "d" : "f";
        if (what == "f") what += std::to_string(fs::file_size(it->path(), ec));
        out[std::move(name)] = what;
    }
    return out;
}

// A folder watched between inputs: while its own times and those of the entries it had stay
// as they were set, nothing was made, removed, renamed or written in it, so its Level() is
// the one taken at the start and the folder need not be read. The times are set to a moment
// before the start: a change writes the time it happens at, which can never be that one.
struct Watched {
    fs::path folder;
    const char* skip = nullptr;
    std::map<std::string, std::string> level;
    std::vector<std::pair<fs::path, struct stat>> stamps;

    static bool Same(const struct stat& a, const struct stat& b) {
        return a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size && a.st_nlink == b.st_nlink &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }
    static struct stat Stamp(const fs::path& p, const timespec& when) {
        const timespec times[2] = {when, when};
        Check(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0);
        struct stat st {};
        Check(lstat(p.c_str(), &st) == 0);
        return st;
    }
    void Take(const fs::path& f, const char* skipPrefix, const timespec& when) {
        folder = f;
        skip = skipPrefix;
        level = Level(folder, skip);
        for (const auto& entry : level) stamps.emplace_back(folder / entry.first, Stamp(folder / entry.first, when));
        stamps.emplace_back(folder, Stamp(folder, when));
    }
    bool Untouched() const {
        for (const auto& [path, was] : stamps) {
            struct stat now {};
            if (lstat(path.c_str(), &now) != 0 || !Same(now, was)) return false;
        }
        return true;
    }
    // Level(folder, skip) == level.
    bool Kept() const { return Untouched() || Level(folder, skip) == level; }
};

// What changed in the compared folders, and in the two the harness empties ("in" and the
// trash's records), told by the system as it happens: one read an input instead of a status
// call for each entry or folder. A folder of its own moved or gone, or a lost notice, and the
// stamps decide from then on (and "in" and the trash are emptied after every input).
// Untraced, as the harness's checks: their branches follow the system's notices, not the input.
struct Notices {
    int fd = -1;
    int outsideWd = -1, shareWd = -1, inWd = -1, infoWd = -1;
    const char* shareSkip = nullptr;
    bool broken = false;
    // Seen while "in" and the trash were emptied: told at the next Read.
    bool outsidePending = false, sharePending = false;

    void Watch(const fs::path& outside, const fs::path& share, const char* skip, const fs::path& in, const fs::path& info) {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) {
            broken = true;
            return;
        }
        constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;
        outsideWd = inotify_add_watch(fd, outside.c_str(), kChanges);
        shareWd = inotify_add_watch(fd, share.c_str(), kChanges);
        inWd = inotify_add_watch(fd, in.c_str(), kChanges);
        infoWd = inotify_add_watch(fd, info.c_str(), kChanges);
        shareSkip = skip;
        broken = outsideWd < 0 || shareWd < 0 || inWd < 0 || infoWd < 0;
    }
    // Whether anything may have changed in each folder since the last call.
    [[gnu::noinline]] KOR_UNTRACED void Read(bool* outsideChanged, bool* shareChanged, bool* inChanged, bool* trashChanged) {
        *outsideChanged = *shareChanged = *inChanged = *trashChanged = broken;
        *outsideChanged |= outsidePending;
        *shareChanged |= sharePending;
        outsidePending = sharePending = false;
        if (broken) return;
        alignas(struct inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
                at += ssize_t(sizeof *e + e->len);
                if ((e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) ||
                    (e->wd != outsideWd && e->wd != shareWd && e->wd != inWd && e->wd != infoWd)) {
                    broken = true;
                } else if (e->wd == outsideWd) {
                    *outsideChanged = true;
                } else if (e->wd == inWd) {
                    *inChanged = true;
                } else if (e->wd == infoWd) {
                    *trashChanged = true;
                } else if (!(e->len > 0 && std::strncmp(e->name, shareSkip, std::strlen(shareSkip)) == 0)) {
                    *shareChanged = true;
                }
            }
        if (broken) *outsideChanged = *shareChanged = *inChanged = *trashChanged = true;
    }
    // After the harness emptied "in" and the trash: their own notices dropped, any other kept
    // for the next Read.
    [[gnu::noinline]] KOR_UNTRACED void Drain() {
        bool outside = false, share = false, in = false, trash = false;
        Read(&outside, &share, &in, &trash);
        outsidePending = outside;
        sharePending = share;
    }
};

struct Place {
    Place() {
        // A memory file system where there is one: the interpreter writes through the
        // system's calls, and on a disk each file made and compared cost its metadata.
        std::error_code ec;
        std::string tmpl = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        tmpl += "/fuzzlinkpathsXXXXXX";
        Check(mkdtemp(tmpl.data()) != nullptr);
        base = tmpl;
        fs::create_directories(base / "share" / "in");
        fs::create_directories(base / "outside");
        std::ofstream(base / "outside" / "keep.txt") << "keep";
        std::ofstream(base / "share" / "kept.txt") << "kept";
        fs::create_directory_symlink(base / "outside", base / "share" / "in" / "out");
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        before = timespec{now.tv_sec - 86400, 123456789};
        outside.Take(base / "outside", nullptr, before);
        share.Take(base / "share", "in", before);
        // The trash beside the share, kept as a user's is: its folders stay, what went into
        // it goes after each input (a trash made afresh for every input was most of a move).
        trashFiles = base / "data" / "Trash" / "files";
        trashInfo = base / "data" / "Trash" / "info";
        fs::create_directories(trashFiles);
        fs::create_directories(trashInfo);
        setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
        in = base / "share" / "in";
        out = in / "out";
        notices.Watch(base / "outside", base / "share", "in", in, trashInfo);
    }
    ~Place() {
        if (notices.fd >= 0) close(notices.fd);
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    // What an input made in "in" goes (the link out of the share stays): every input starts
    // from the same share, and the trees compared stay small however long the run. Anything
    // made in "in" is told by a notice on it; below it there is only the link out of the
    // share, and what is made through that shows outside. Every move into the trash writes a
    // record in info/, even one that failed, and so is told too.
    [[gnu::noinline]] KOR_UNTRACED void Clear(bool inChanged, bool trashChanged) {
        if (trashChanged) {
            for (const fs::path* folder : {&trashFiles, &trashInfo}) {
                if (const int fd = open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
                    EmptyFolder(fd, nullptr);
                    close(fd);
                }
                std::error_code made;
                fs::create_directories(*folder, made);
            }
        }
        if (inChanged) {
            std::error_code ec;
            if (const int fd = open(in.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
                EmptyFolder(fd, "out");
                close(fd);
            }
            if (!fs::is_symlink(fs::symlink_status(out, ec))) {
                fs::remove_all(out, ec);
                fs::create_directory_symlink(base / "outside", out, ec);
            }
        }
        if (inChanged || trashChanged) notices.Drain();
    }
    // Removes every entry of the folder but keep, and what is below them, listing each folder
    // into a buffer on the stack: the library's listing allocated one for every folder, which
    // was most of the harness's time. One pass: removing an entry never hides another from the
    // listing, and nothing else writes here meanwhile.
    [[gnu::noinline]] KOR_UNTRACED static void EmptyFolder(int folder, const char* keep) {
        alignas(8) char buffer[4096];
        for (ssize_t n; (n = getdents64(folder, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += d->d_reclen;
                const char* name = d->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || (keep && std::strcmp(name, keep) == 0))
                    continue;
                if (unlinkat(folder, name, 0) == 0) continue;
                if (const int fd = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
                    EmptyFolder(fd, nullptr);
                    close(fd);
                }
                // What cannot go stays, as it did for the library's removal.
                unlinkat(folder, name, AT_REMOVEDIR);
            }
    }
    fs::path base;
    fs::path in, out;  // the share's "in" and the link out of it
    fs::path trashFiles, trashInfo;
    timespec before {};
    Watched outside, share;
    Notices notices;
};

// A session's packet of the input, sealed as the peer sends it.
void Step(fm::xPacket* p, uint8_t type, uint8_t sequence, uint8_t flags, const uint8_t* data, size_t n) {
    p->SetType(type);
    p->SetSequence(sequence);
    // The payload is copied straight into the frame, as the frame builder gives a received one.
    if (n) std::memcpy(p->Payload(), data, n);
    p->SetFlags(flags, false);
    p->SealHeader();
    p->SealPayload();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    static Sink sink;
    // One share list for every link, as the program's link table gives its links one.
    static const std::shared_ptr<const fm::xLinkShares> shares =
        std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{{"Share", (place.base / "share").string(), true, true}});
    static const uint8_t kTypes[] = {fm::kXferPrepare,    fm::kXferCreateFolders, fm::kXferCreateFile,
                                     fm::kFileData,       fm::kXferTimeStamp,     fm::kXferStatistics,
                                     fm::kXferEnd,        fm::kXferFileDone,      fm::kXferDeleted};
    // The session's request is the same for every input: built once. Its number stays, so an
    // input replays with the number it was found with. A fresh link neither takes the packet
    // over nor changes it (it is not packed and starts no relay).
    static const std::unique_ptr<fm::xPacket> request =
        fm::Build(fm::kXferCopyToRequest, true, 0, {"A:\\in", "1", "C:\\proj"});
    const uint8_t session = request->Sequence();
    {
        Quiet link(&sink);
        link.SetShares(shares);
        link.OnPacket(request.get());
        size_t at = 0;
        std::string firstText;
        while (at + 4 <= size) {
            const uint8_t type = kTypes[data[at] % sizeof kTypes];
            const uint8_t flags = data[at + 1];
            const size_t n = std::min<size_t>(size - at - 4, size_t(data[at + 2] | data[at + 3] << 8));
            if (firstText.empty() && n) firstText.assign(reinterpret_cast<const char*>(data + at + 4), strnlen(reinterpret_cast<const char*>(data + at + 4), n));
            // On the stack: no link here takes a packet over (only a relay does, and none is made).
            fm::xPacket p(false, uint32_t(n));
            Step(&p, type, session, flags, data + at + 4, n);
            Check(link.OnPacket(&p));
            at += 4 + n;
        }
        link.EndSession(false);
        // The text as a peer's sources and destination of the other requests.
        const std::vector<std::string> texts{firstText, "1", firstText};
        for (uint8_t type : {fm::kXferStartMoveTo, fm::kXferMoveFromRequest, fm::kXferCopyToRequest}) {
            auto p = fm::Build(type, true, 0, texts);
            link.OnPacket(p.get());
            link.EndSession(false);
        }
    }
    bool outsideChanged = true, shareChanged = true, inChanged = true, trashChanged = true;
    place.notices.Read(&outsideChanged, &shareChanged, &inChanged, &trashChanged);
    Check(!outsideChanged || place.outside.Kept());
    // Above "in" the share is as it was (every input starts from the same share).
    Check(!shareChanged || place.share.Kept());
    place.Clear(inChanged, trashChanged);
    return 0;
}
