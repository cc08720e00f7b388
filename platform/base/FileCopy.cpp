#include "platform/base/FileCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace plat {

namespace {

constexpr size_t kBlock = size_t(8) << 20;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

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
        if (lstat(from.c_str(), &st) != 0) return Fail(from);
        if (c_.entry) c_.entry(c_.context, from);
        if (S_ISLNK(st.st_mode)) return Link(from, to);
        if (S_ISDIR(st.st_mode)) return Folder(from, to, st);
        if (!S_ISREG(st.st_mode)) return Fail(from, EINVAL);  // devices, pipes, sockets
        return File(from, to, st);
    }

private:
    bool Cancelled() const { return c_.cancelled && c_.cancelled(c_.context); }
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
        target[size_t(n)] = 0;
        if (symlink(target.data(), to.c_str()) != 0) return Fail(to);
        return 0;
    }

    int Folder(const std::string& from, const std::string& to, const struct stat& st) {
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

    int File(const std::string& from, const std::string& to, const struct stat& st) {
        Fd in, out;
        in.fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in.fd < 0) return Fail(from);
        out.fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out.fd < 0) return Fail(to);
        bool ranges = true;
        std::vector<char> buffer;
        for (;;) {
            if (Cancelled()) return ECANCELED;
            ssize_t n = -1;
            if (ranges) {
                n = copy_file_range(in.fd, nullptr, out.fd, nullptr, kBlock, 0);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    ranges = false;
                    continue;
                }
                if (n < 0) return Fail(to);
            } else {
                if (buffer.empty()) buffer.resize(size_t(1) << 20);
                n = read(in.fd, buffer.data(), buffer.size());
                if (n < 0) return Fail(from);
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
        if (fchmod(out.fd, st.st_mode & 07777) != 0) return Fail(to);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out.fd, times);
        const int fd = out.fd;
        out.fd = -1;
        if (close(fd) != 0) return Fail(to);
        return 0;
    }

    const CopyCallbacks& c_;
    std::string* failed_;
    uint64_t bytes_ = 0;
};

} // namespace

int CopyEntry(const std::string& from, const std::string& to, const CopyCallbacks& callbacks, std::string* failedPath) {
    Copier c(callbacks, failedPath);
    return c.Entry(from, to);
}

uint64_t EntryBytes(const std::string& path) {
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
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT) return 0;
        if (failedPath) *failedPath = path;
        return error;
    }
    if (S_ISDIR(st.st_mode)) {
        int error = 0;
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
