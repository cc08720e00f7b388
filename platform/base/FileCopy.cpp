/*
 * Copies, measures, renames and removes entries, choosing for each path between direct system
 * calls and a PlaceFiles object registered for the path's prefix. SetPlaceFiles fills the table
 * that PlaceOf searches, both under one lock, so a scheme has to be registered before its paths
 * are used. CopyEntry makes a Copier when both sides are local and a PlaceCopier otherwise. Either
 * one walks the tree depth first: Entry calls Folder, which calls Entry for each name. The first
 * error ends the walk and is handed up unchanged.
 */
#include "platform/base/FileCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/File.h"

namespace plat {

namespace {

// Upper bound of one copy_file_range call, 8 * 1048576 = 8388608 bytes, so a large file still
// comes back regularly to the cancel check and the progress call.
constexpr size_t kBlock = size_t(8) << 20;

// Closes the descriptor on every early return of Copier::File; -1 means there is nothing to close.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// The list is read in full and the directory closed before the caller goes down into it, so a deep
// tree does not hold one open descriptor per level. When the folder cannot be opened the list is
// empty, and only *error tells that from an empty folder.
std::vector<std::string> Names(const std::string& folder, int* error) {
    std::vector<std::string> out;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) {
        *error = errno;
        return out;
    }
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
    closedir(d);
    *error = 0;
    return out;
}

class Copier {
public:
    Copier(const CopyCallbacks& c, std::string* failed) : c_(c), failed_(failed) {}

    int Entry(const std::string& from, const std::string& to) {
        if (Cancelled()) return ECANCELED;
        struct stat st {};
        // lstat describes a link itself, so the link branch below is reached and a link to a
        // folder is not walked into.
        if (lstat(from.c_str(), &st) != 0) return Fail(from);
        if (c_.entry) c_.entry(c_.context, from);
        if (S_ISLNK(st.st_mode)) return Link(from, to);
        if (S_ISDIR(st.st_mode)) return Folder(from, to, st);
        if (!S_ISREG(st.st_mode)) return Fail(from, EINVAL);  // devices, pipes, sockets
        return File(from, to, st);
    }

private:
    bool Cancelled() const { return c_.cancelled && c_.cancelled(c_.context); }
    // errno is read here as an argument, before the path is assigned: that assignment may allocate
    // and change errno.
    int Fail(const std::string& path) { return Fail(path, errno); }
    int Fail(const std::string& path, int error) {
        if (failed_) *failed_ = path;
        return error;
    }
    static void KeepTimes(const std::string& to, const struct stat& st, int flags) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        utimensat(AT_FDCWD, to.c_str(), times, flags);
    }

    int Link(const std::string& from, const std::string& to) {
        std::vector<char> target(4096);
        const ssize_t n = readlink(from.c_str(), target.data(), target.size() - 1);
        if (n < 0) return Fail(from);
        // readlink adds no terminator. It was given one byte less than the buffer holds, so n is
        // at most 4095 and this index exists.
        target[size_t(n)] = 0;
        if (symlink(target.data(), to.c_str()) != 0) return Fail(to);
        return 0;
    }

    int Folder(const std::string& from, const std::string& to, const struct stat& st) {
        // Mode 0700 lets the copy create entries inside even when the source folder is read-only,
        // such as 0555; the real mode follows after the contents. An existing target fails here
        // with EEXIST, so two folders are not merged.
        if (mkdir(to.c_str(), 0700) != 0) return Fail(to);
        int error = 0;
        const std::vector<std::string> names = Names(from, &error);
        if (error != 0) return Fail(from, error);
        for (const std::string& n : names)
            if (const int e = Entry(from + "/" + n, to + "/" + n); e != 0) return e;
        // The folder's own mode and times once its contents no longer change it.
        if (chmod(to.c_str(), st.st_mode & 07777) != 0) return Fail(to);
        KeepTimes(to, st, 0);
        return 0;
    }

    // Moves blocks until a call returns 0 at the end of the source, then sets mode and times
    // through the open descriptor. If each call moves all it can, a 20 MiB file goes as 8, 8 and 4
    // MiB, with progress at 8388608, 16777216 and 20971520 bytes for a first file.
    int File(const std::string& from, const std::string& to, const struct stat& st) {
        Fd in, out;
        in.fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in.fd < 0) return Fail(from);
        // O_EXCL refuses an existing target with EEXIST. Mode 0600 keeps other users out of the
        // half-written file until fchmod gives the final mode.
        out.fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out.fd < 0) return Fail(to);
        bool ranges = true;
        std::vector<char> buffer;
        for (;;) {
            if (Cancelled()) return ECANCELED;
            ssize_t n = -1;
            if (ranges) {
                // With null offsets the kernel uses and advances both descriptors' own positions,
                // so a later switch to read and write goes on where the last block ended.
                n = copy_file_range(in.fd, nullptr, out.fd, nullptr, kBlock, 0);
                // These errors are taken to mean that the call does not work for this pair of
                // files; the loop then stays with read and write for the rest of the file. Any
                // other error ends the copy.
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    ranges = false;
                    continue;
                }
                if (n < 0) return Fail(to);
            } else {
                if (buffer.empty()) buffer.resize(size_t(1) << 20);
                n = read(in.fd, buffer.data(), buffer.size());
                if (n < 0) return Fail(from);
                // write may take less than it was given; the rest is offered again from `done`.
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = write(out.fd, buffer.data() + done, size_t(n - done));
                    if (w < 0) return Fail(to);
                    done += w;
                }
            }
            if (n == 0) break;
            bytes_ += uint64_t(n);
            if (c_.progress) c_.progress(c_.context, bytes_);
        }
        // Comes after the last write, because writing moves the modification time and can clear
        // the set-user-ID and set-group-ID bits. The mask drops the file type: 0100644 & 07777 is
        // 0644.
        if (fchmod(out.fd, st.st_mode & 07777) != 0) return Fail(to);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out.fd, times);
        const int fd = out.fd;
        // Given up before the close, so that ~Fd does not close the same number a second time,
        // when another thread may already have it for a new file. The result of close counts
        // because some file systems report a delayed write error only there.
        out.fd = -1;
        if (close(fd) != 0) return Fail(to);
        return 0;
    }

    const CopyCallbacks& c_;
    std::string* failed_;
    // Grows across the whole recursion and is not reset per file, so progress covers the tree.
    uint64_t bytes_ = 0;
};


// Guards the table, not the objects in it: PlaceOf lets go of the lock before its caller uses the
// pointer.
std::mutex g_placesLock;
std::map<std::string, PlaceFiles*>& Places() {
    static std::map<std::string, PlaceFiles*> places;
    return places;
}

PlaceFiles* PlaceOf(const std::string& path) {
    std::lock_guard<std::mutex> hold(g_placesLock);
    for (const auto& p : Places())
        if (path.compare(0, p.first.size(), p.first) == 0) return p.second;
    return nullptr;
}

// The local file system in the shape of a scheme's, for copies between the two.
class LocalFiles final : public PlaceFiles {
public:
    int Stat(const std::string& path, PlaceStat* st) override {
        struct stat s {};
        // A link goes to another file system as what it points at.
        if (stat(path.c_str(), &s) != 0) return errno;
        st->folder = S_ISDIR(s.st_mode);
        if (!st->folder && !S_ISREG(s.st_mode)) return EINVAL;
        st->size = uint64_t(s.st_size);
        st->modified = int64_t(s.st_mtim.tv_sec);
        return 0;
    }
    int List(const std::string& folder, std::vector<std::string>* names) override {
        int error = 0;
        *names = Names(folder, &error);
        return error;
    }
    int MakeFolder(const std::string& path) override { return mkdir(path.c_str(), 0755) == 0 ? 0 : errno; }
    int OpenRead(const std::string& path, intptr_t* file) override {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        *file = fd;
        return fd >= 0 ? 0 : errno;
    }
    int CreateNew(const std::string& path, intptr_t* file) override {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        *file = fd;
        return fd >= 0 ? 0 : errno;
    }
    int64_t Read(intptr_t file, void* buffer, size_t size) override {
        const ssize_t n = read(int(file), buffer, size);
        // Folds the -1 and errno of read into one value: a failure with EIO returns -EIO, the end
        // of the file returns 0.
        return n >= 0 ? int64_t(n) : -int64_t(errno);
    }
    int64_t Write(intptr_t file, const void* buffer, size_t size) override {
        const ssize_t n = write(int(file), buffer, size);
        return n >= 0 ? int64_t(n) : -int64_t(errno);
    }
    int Close(intptr_t file) override { return close(int(file)) == 0 ? 0 : errno; }
    int SetModified(const std::string& path, int64_t modified) override {
        // PlaceStat carries whole seconds and no access time, so both times get the same value.
        const struct timespec times[2] = {{time_t(modified), 0}, {time_t(modified), 0}};
        return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
    }
    int Remove(const std::string& path, bool folder) override {
        return (folder ? rmdir(path.c_str()) : unlink(path.c_str())) == 0 ? 0 : errno;
    }
    int Rename(const std::string& from, const std::string& to) override {
        return RenameNoReplace(from.c_str(), to.c_str());
    }
};

LocalFiles& Local() {
    static LocalFiles local;
    return local;
}

// The fallback to Local() lets PlaceCopier treat both sides through one interface, whichever of
// them is the scheme's.
PlaceFiles& FilesOf(const std::string& path) {
    PlaceFiles* p = PlaceOf(path);
    return p != nullptr ? *p : Local();
}

// A copy where either side is a scheme's file system: plain reads and writes of blocks.
class PlaceCopier {
public:
    PlaceCopier(const CopyCallbacks& c, std::string* failed) : c_(c), failed_(failed) {}

    int Entry(const std::string& from, const std::string& to) {
        if (Cancelled()) return ECANCELED;
        PlaceFiles& in = FilesOf(from);
        PlaceStat st;
        if (const int e = in.Stat(from, &st); e != 0) return Fail(from, e);
        if (c_.entry) c_.entry(c_.context, from);
        return st.folder ? Folder(from, to, st) : File(from, to, st);
    }

private:
    bool Cancelled() const { return c_.cancelled && c_.cancelled(c_.context); }
    int Fail(const std::string& path, int error) {
        if (failed_) *failed_ = path;
        return error;
    }

    int Folder(const std::string& from, const std::string& to, const PlaceStat& st) {
        PlaceFiles& out = FilesOf(to);
        if (const int e = out.MakeFolder(to); e != 0) return Fail(to, e);
        std::vector<std::string> names;
        if (const int e = FilesOf(from).List(from, &names); e != 0) return Fail(from, e);
        for (const std::string& n : names) {
            // Another file system's names never lead out of the folder they are copied into.
            if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos) return Fail(from + "/" + n, EINVAL);
            if (const int e = Entry(from + "/" + n, to + "/" + n); e != 0) return e;
        }
        // Set last, since entries made inside move the folder's time. The result is dropped, so a
        // file system that cannot set times does not fail the copy.
        out.SetModified(to, st.modified);
        return 0;
    }

    int File(const std::string& from, const std::string& to, const PlaceStat& st) {
        PlaceFiles& in = FilesOf(from);
        PlaceFiles& out = FilesOf(to);
        intptr_t src = -1, dst = -1;
        if (const int e = in.OpenRead(from, &src); e != 0) return Fail(from, e);
        if (const int e = out.CreateNew(to, &dst); e != 0) {
            in.Close(src);
            return Fail(to, e);
        }
        // Errors in the loop are stored instead of returned, so that every way out of it passes
        // the two Close calls below.
        int error = 0;
        std::string where;
        std::vector<char> buffer(size_t(1) << 20);
        for (;;) {
            if (Cancelled()) {
                error = ECANCELED;
                break;
            }
            const int64_t n = in.Read(src, buffer.data(), buffer.size());
            if (n < 0) {
                error = int(-n);
                where = from;
                break;
            }
            if (n == 0) break;
            for (int64_t done = 0; done < n && error == 0;) {
                const int64_t w = out.Write(dst, buffer.data() + done, size_t(n - done));
                // A write that moves 0 bytes becomes EIO; otherwise `done` would stand still and
                // the loop would not end.
                if (w <= 0) {
                    error = w < 0 ? int(-w) : EIO;
                    where = to;
                }
                done += w > 0 ? w : 0;
            }
            if (error != 0) break;
            bytes_ += uint64_t(n);
            if (c_.progress) c_.progress(c_.context, bytes_);
        }
        in.Close(src);
        // A failed close of the target fails the copy, but an earlier error is kept, as it came
        // first.
        if (const int e = out.Close(dst); e != 0 && error == 0) {
            error = e;
            where = to;
        }
        // A cancelled copy has no failing entry, so *failedPath is left as it was.
        if (error != 0) return error == ECANCELED ? error : Fail(where, error);
        out.SetModified(to, st.modified);
        return 0;
    }

    const CopyCallbacks& c_;
    std::string* failed_;
    uint64_t bytes_ = 0;
};

} // namespace

void SetPlaceFiles(const std::string& scheme, PlaceFiles* files) {
    std::lock_guard<std::mutex> hold(g_placesLock);
    // A second call for the same scheme replaces its object; null for an unknown scheme changes
    // nothing.
    if (files != nullptr) Places()[scheme] = files;
    else Places().erase(scheme);
}

bool IsPlacePath(const std::string& path) { return PlaceOf(path) != nullptr; }

// Compares the objects, not the prefixes: a local path against a scheme's is null against non-null
// and gives EXDEV, while two schemes registered with one object count as the same file system.
int RenameEntry(const std::string& from, const std::string& to) {
    PlaceFiles* a = PlaceOf(from);
    PlaceFiles* b = PlaceOf(to);
    if (a != b) return EXDEV;
    if (a == nullptr) return RenameNoReplace(from.c_str(), to.c_str());
    return a->Rename(from, to);
}

bool EntryExists(const std::string& path) {
    if (PlaceFiles* p = PlaceOf(path)) {
        PlaceStat st;
        return p->Stat(path, &st) == 0;
    }
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

namespace {

// An entry whose Stat fails adds 0 instead of stopping the sum, so the result covers what could be
// read.
uint64_t PlaceBytes(PlaceFiles& files, const std::string& path) {
    PlaceStat st;
    if (files.Stat(path, &st) != 0) return 0;
    if (!st.folder) return st.size;
    std::vector<std::string> names;
    files.List(path, &names);
    uint64_t sum = 0;
    for (const std::string& n : names) sum += PlaceBytes(files, path + "/" + n);
    return sum;
}

// Empties a folder before removing it. ENOENT counts as success both at Stat and at Remove, so an
// entry that someone else deletes meanwhile does not stop the removal.
int RemovePlace(PlaceFiles& files, const std::string& path, std::string* failedPath) {
    PlaceStat st;
    if (const int e = files.Stat(path, &st); e != 0) {
        if (e == ENOENT) return 0;
        if (failedPath) *failedPath = path;
        return e;
    }
    if (st.folder) {
        std::vector<std::string> names;
        files.List(path, &names);
        for (const std::string& n : names)
            if (const int e = RemovePlace(files, path + "/" + n, failedPath); e != 0) return e;
    }
    if (const int e = files.Remove(path, st.folder); e != 0 && e != ENOENT) {
        if (failedPath) *failedPath = path;
        return e;
    }
    return 0;
}

} // namespace

int CopyEntry(const std::string& from, const std::string& to, const CopyCallbacks& callbacks, std::string* failedPath) {
    if (IsPlacePath(from) || IsPlacePath(to)) {
        PlaceCopier c(callbacks, failedPath);
        return c.Entry(from, to);
    }
    Copier c(callbacks, failedPath);
    return c.Entry(from, to);
}

// Adds up sizes name by name: a folder with a 100-byte file, a subfolder holding 50 bytes and a
// link gives 150. A file with two hard links below the folder counts twice.
uint64_t EntryBytes(const std::string& path) {
    if (PlaceFiles* p = PlaceOf(path)) return PlaceBytes(*p, path);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return uint64_t(st.st_size);
    if (!S_ISDIR(st.st_mode)) return 0;
    int error = 0;
    uint64_t sum = 0;
    for (const std::string& n : Names(path, &error)) sum += EntryBytes(path + "/" + n);
    return sum;
}

int RemoveEntry(const std::string& path, std::string* failedPath) {
    if (PlaceFiles* p = PlaceOf(path)) return RemovePlace(*p, path, failedPath);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        // Saved before the path is assigned, which may change errno.
        const int error = errno;
        if (error == ENOENT) return 0;
        if (failedPath) *failedPath = path;
        return error;
    }
    if (S_ISDIR(st.st_mode)) {
        int error = 0;
        // A folder that cannot be opened yields no names here; rmdir then reports the failure
        // unless the folder was empty.
        for (const std::string& n : Names(path, &error))
            if (const int e = RemoveEntry(path + "/" + n, failedPath); e != 0) return e;
        if (rmdir(path.c_str()) != 0) {
            const int e = errno;
            if (failedPath) *failedPath = path;
            return e;
        }
        return 0;
    }
    if (unlink(path.c_str()) != 0) {
        const int e = errno;
        if (failedPath) *failedPath = path;
        return e;
    }
    return 0;
}

} // namespace plat
