/*
 * Keeps one descriptor and reads it by position, starting with O_DIRECT and dropping to cached
 * reads when the open or a later read is refused. Open stores the path beside the descriptor
 * because ReadAt must reopen by name to make that switch. The sector size found through sysfs lets
 * ReadAt recognise the end of the file. The free functions supply page-aligned buffers, the memory
 * size and a way to empty the cache for a file.
 */
#include "platform/base/DirectFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat {

namespace {

// Gives 0 both for a file that cannot be opened and for text that is not a number, so the caller's
// one test covers both.
int32_t ReadSysInt(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    int v = 0;
    if (std::fscanf(f, "%d", &v) != 1) v = 0;
    std::fclose(f);
    return v;
}

int OpenRead(const char* path, bool direct) {
    int flags = O_RDONLY | O_CLOEXEC;
    if (direct) flags |= O_DIRECT;
    int fd;
    do fd = ::open(path, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

int32_t SectorSizeOfPath(const char* path) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0) return 512;
    char sys[128];
    // A partition has no queue of its own; its parent disk's holds the size.
    std::snprintf(sys, sizeof sys, "/sys/dev/block/%u:%u/queue/logical_block_size", major(st.st_dev),
                  minor(st.st_dev));
    int32_t v = ReadSysInt(sys);
    if (v <= 0) {
        std::snprintf(sys, sizeof sys, "/sys/dev/block/%u:%u/../queue/logical_block_size", major(st.st_dev),
                      minor(st.st_dev));
        v = ReadSysInt(sys);
    }
    // Only a power of two is accepted: 4096 & 4095 is 0 and passes, while 520 & 519 is 512 and
    // falls back to 512.
    return v > 0 && (v & (v - 1)) == 0 ? v : 512;
}

bool DirectFile::Open(const char* path) {
    Close();
    if (!path || !*path) return false;
    std::snprintf(path_, sizeof path_, "%s", path);
    fd_ = OpenRead(path, true);
    direct_ = fd_ >= 0;
    if (fd_ < 0) fd_ = OpenRead(path, false);
    if (fd_ < 0) return false;
    sector_ = SectorSizeOfPath(path);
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
            if (fd < 0) return -1;
            ::close(fd_);
            fd_ = fd;
            direct_ = false;
            // `done` is kept, so the retry resumes where the refused read began.
            continue;
        }
        if (n < 0) return -1;
        if (n == 0) break;
        // With 512-byte sectors and 1300 bytes left, 1300 % 512 is 276, so the loop ends without
        // trying an unaligned offset.
        done += n;
        // A short unbuffered read ends at the end of the file.
        if (direct_ && (n % sector_) != 0) break;
    }
    return done;
}

void* AllocPageAligned(size_t bytes) {
    if (bytes == 0) return nullptr;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null.
    return p == MAP_FAILED ? nullptr : p;
}

void FreePageAligned(void* p, size_t bytes) {
    if (p && bytes) ::munmap(p, bytes);
}

int64_t PhysicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? int64_t(pages) * size : 0;
}

bool DropFileCache(const char* path) {
    const int fd = OpenRead(path, false);
    if (fd < 0) return false;
    ::fdatasync(fd);
    // Length 0 means up to the end of the file. Dirty pages are not dropped, hence the sync first.
    const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

} // namespace plat
