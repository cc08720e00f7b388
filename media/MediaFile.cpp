/*
 * Reads by offset from a file held in memory or on disk. Open picks the source from the path and
 * records the size once; ReadAt prefers the memory file when one is open. The two helpers at the
 * end repeat partial transfers until the request is done, and do not move the descriptor's file
 * position.
 */
#include "media/MediaFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool MediaFile::Open(const char* path) {
    Close();
    if (!path) return false;
    if (plat::IsMemoryFilePath(path)) {
        if (!memory_.Open(path, plat::RawFile::kRead)) return false;
        size_ = memory_.Size();
        return true;
    }
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st {};
    // Directories and devices open too, but their st_size is no usable length.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    size_ = int64_t(st.st_size);
    return true;
}

void MediaFile::Close() {
    memory_.Close();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

int64_t MediaFile::ReadAt(int64_t offset, void* buffer, int64_t bytes) const {
    if (memory_.IsOpen()) return memory_.ReadAt(offset, buffer, bytes);
    if (fd_ < 0 || offset < 0 || bytes < 0) return -1;
    return ReadFileAt(fd_, offset, buffer, bytes);
}

int64_t ReadFileAt(int fd, int64_t offset, void* buffer, int64_t bytes) {
    int64_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < bytes) {
        const ssize_t n = ::pread(fd, out + done, size_t(bytes - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Bytes already read outweigh the error: a failure after 4096 bytes returns 4096, and -1
        // means nothing was read.
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

bool WriteFileAt(int fd, int64_t offset, const void* buffer, int64_t bytes) {
    int64_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < bytes) {
        const ssize_t n = ::pwrite(fd, in + done, size_t(bytes - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure, since retrying it might never end; bytes written before stay in
        // the file.
        if (n <= 0) return false;
        done += n;
    }
    return true;
}
