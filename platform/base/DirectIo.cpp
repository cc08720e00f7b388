#include "platform/base/DirectIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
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
    return v > 0 && v <= (1 << 20) ? int32_t(v) : 0;
}

bool IsMemoryPath(const char* path) { return std::strncmp(path, "mem:/", 5) == 0; }

}  // namespace

int32_t LogicalBlockSize(const char* path) {
    struct stat st {};
    if (!path || IsMemoryPath(path) || stat(path, &st) != 0) return 512;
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

void* AllocPageAligned(size_t bytes) {
    if (bytes == 0) return nullptr;
    void* block = nullptr;
    if (posix_memalign(&block, MemoryPageSize(), bytes) != 0) return nullptr;
    std::memset(block, 0, bytes);
    return block;
}

void FreePageAligned(void* block) { std::free(block); }

UnbufferedFile::~UnbufferedFile() { Close(); }

bool UnbufferedFile::Open(const char* path) {
    Close();
    if (!path || IsMemoryPath(path)) return false;
    fd_ = ::open(path, O_RDWR | O_DIRECT | O_CLOEXEC);
    direct_ = fd_ >= 0;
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
    while (done < length) {
        const ssize_t n = ::pwrite(fd_, p + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EINVAL && direct_) {
            // The file system wants another alignment: go on through the file cache.
            const int flags = fcntl(fd_, F_GETFL);
            if (flags >= 0 && fcntl(fd_, F_SETFL, flags & ~O_DIRECT) == 0) {
                direct_ = false;
                continue;
            }
        }
        if (n <= 0) return done > 0 ? done : -1;
        done += n;
    }
    return done;
}

}  // namespace plat
