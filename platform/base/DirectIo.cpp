/*
 * Gives unbuffered read and write handles, plus page-aligned buffers and block sizes to align
 * their requests with. Both handles try O_DIRECT first and keep in direct_ whether it is still in
 * force. A request the kernel refuses with EINVAL moves the handle to buffered mode for good, and
 * the transfer loop resumes from the bytes already done. UnbufferedFile does this by clearing the
 * flag on its descriptor, DirectFile by reopening the path it kept at Open.
 */
#include "platform/base/DirectIo.h"
#include "platform/base/File.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

int32_t ReadSysInt(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    long v = 0;
    if (std::fscanf(f, "%ld", &v) != 1) v = 0;
    std::fclose(f);
    // Zero stands for every failure, so a missing file, unreadable text and a value outside 1 to
    // 1048576 all send the caller to its next source.
    return v > 0 && v <= (1 << 20) ? int32_t(v) : 0;
}

bool IsMemoryPath(const char* path) { return std::strncmp(path, "mem:/", 5) == 0; }

}  // namespace

int32_t LogicalBlockSize(const char* path) {
    struct stat st {};
    if (!path || IsMemoryPath(path) || stat(path, &st) != 0) return 512;
    // st_dev is the device of the file system that holds the path, so an ordinary file leads to
    // its disk or partition.
    const unsigned maj = major(st.st_dev), min = minor(st.st_dev);
    char sys[128];
    // A partition has no queue of its own: its disk's is one folder up.
    std::snprintf(sys, sizeof sys, "/sys/dev/block/%u:%u/queue/logical_block_size", maj, min);
    int32_t size = ReadSysInt(sys);
    if (!size) {
        std::snprintf(sys, sizeof sys, "/sys/dev/block/%u:%u/../queue/logical_block_size", maj, min);
        size = ReadSysInt(sys);
    }
    return size ? size : 512;
}

size_t MemoryPageSize() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? size_t(page) : 4096;
}

// Mapped, so large pools are zero without touching their pages; the page before the block
// keeps the mapping's size for the free.
void* AllocPageAligned(size_t bytes) {
    if (bytes == 0) return nullptr;
    const size_t page = MemoryPageSize();
    // The extra header page must not wrap the sum; a wrapped size would map far less than the
    // caller asked for.
    if (bytes > SIZE_MAX - page) return nullptr;
    // With 4096-byte pages, a request for 10000 bytes maps 14096 and returns the address 4096 past
    // the start.
    void* p = ::mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    *static_cast<size_t*>(p) = bytes + page;
    return static_cast<char*>(p) + page;
}

void FreePageAligned(void* block) {
    if (!block) return;
    // Steps back to the header page, so the block must be the very pointer AllocPageAligned
    // returned.
    char* base = static_cast<char*>(block) - MemoryPageSize();
    ::munmap(base, *reinterpret_cast<size_t*>(base));
}

UnbufferedFile::~UnbufferedFile() { Close(); }

bool UnbufferedFile::Open(const char* path) {
    Close();
    if (!path || IsMemoryPath(path)) return false;
    fd_ = ::open(path, O_RDWR | O_DIRECT | O_CLOEXEC);
    direct_ = fd_ >= 0;
    // Only EINVAL, the refusal of O_DIRECT, earns a second try; a missing file or denied access
    // fails at once.
    if (fd_ < 0 && errno == EINVAL) fd_ = ::open(path, O_RDWR | O_CLOEXEC);
    return fd_ >= 0;
}

void UnbufferedFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    direct_ = false;
}

int64_t UnbufferedFile::WriteAt(const void* buffer, int64_t length, int64_t offset) {
    if (fd_ < 0 || !buffer || length < 0 || offset < 0) return -1;
    const auto* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    // The hook is asked once for the whole length, before any byte goes out, and not again for the
    // loop's partial writes.
    if (const int fault = WriteFault(length)) {
        errno = fault;
        return -1;
    }
    while (done < length) {
        const ssize_t n = ::pwrite(fd_, p + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EINVAL && direct_) {
            // The file system wants another alignment: go on through the file cache.
            const int flags = fcntl(fd_, F_GETFL);
            if (flags >= 0 && fcntl(fd_, F_SETFL, flags & ~O_DIRECT) == 0) {
                // With direct_ cleared, a second EINVAL falls through to the return below instead
                // of looping forever.
                direct_ = false;
                continue;
            }
        }
        if (n <= 0) return done > 0 ? done : -1;
        done += n;
    }
    return done;
}

namespace {

int OpenRead(const char* path, bool direct) {
    int flags = O_RDONLY | O_CLOEXEC;
    if (direct) flags |= O_DIRECT;
    int fd;
    do fd = ::open(path, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

bool DirectFile::Open(const char* path) {
    Close();
    if (!path || !*path) return false;
    std::snprintf(path_, sizeof path_, "%s", path);
    fd_ = OpenRead(path, true);
    direct_ = fd_ >= 0;
    // Any failure of the unbuffered open leads here, not just EINVAL as in UnbufferedFile::Open.
    if (fd_ < 0) fd_ = OpenRead(path, false);
    if (fd_ < 0) return false;
    sector_ = LogicalBlockSize(path);
    return true;
}

void DirectFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    direct_ = false;
}

int64_t DirectFile::ReadAt(void* buffer, int64_t length, int64_t offset) {
    if (fd_ < 0 || !buffer || length < 0 || offset < 0) return -1;
    int64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EINVAL && direct_) {
            // Accepted at open, refused at the read (or an unaligned tail): read buffered.
            const int fd = OpenRead(path_, false);
            // The new descriptor is opened before the old one is closed, so a failure here leaves
            // the handle as it was.
            if (fd < 0) return -1;
            ::close(fd_);
            fd_ = fd;
            direct_ = false;
            continue;
        }
        if (n < 0) return -1;
        if (n == 0) break;
        // A 1300-byte file with 512-byte sectors returns 1300 for a 4096-byte request. As 1300 %
        // 512 is 276, the loop stops; another read at the unaligned offset 1300 could be refused
        // and would switch the handle to buffered mode.
        done += n;
        // A short unbuffered read ends at the end of the file.
        if (direct_ && (n % sector_) != 0) break;
    }
    return done;
}

bool DropFileCache(const char* path) {
    const int fd = OpenRead(path, false);
    if (fd < 0) return false;
    ::fdatasync(fd);
    // Dirty pages are not dropped by this advice, hence the sync before it; offset 0 with length 0
    // covers the whole file.
    const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

}  // namespace plat
