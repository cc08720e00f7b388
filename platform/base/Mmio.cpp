#include "platform/base/Mmio.h"
#include "platform/base/File.h"

#include "platform/base/MemoryFiles.h"
#include "platform/base/Untraced.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {
constexpr int32_t kBufSize = 8192;
// A memory file's window saves no system calls, only copies: a small one keeps its handles cheap.
constexpr int32_t kMemoryBufSize = 512;
constexpr uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr uint32_t kList = FourCC('L', 'I', 'S', 'T');
} // namespace

// The buffer is a window [bufStart, bufStart + bufValid) whose bytes always equal the file's
// logical content (read from the file or written by the caller); [dirtyLo, dirtyHi) of it is
// not yet on disk. Every descriptor access goes through pread/pwrite after the window has
// been written, so the window can never hide or reorder data.
struct MmioFile {
    int fd = -1;
    memfs::Node* mem = nullptr;  // a memory file instead of the descriptor
    bool existToken = false;
    bool open = false;  // on a descriptor or a memory file; never for the existence token
    bool canRead = false;
    bool canWrite = false;
    int64_t pos = 0;
    int64_t bufStart = 0;
    int32_t bufValid = 0;
    int32_t dirtyLo = 0;
    int32_t dirtyHi = 0;
    int32_t bufSize = 0;
    // The file's size as last asked of the system, raised by this handle's own writes; a chunk
    // walk asks again only when a chunk would pass it (a stat per chunk slowed project loads).
    int64_t knownSize = 0;
    uint8_t* buf = nullptr;  // `small` for a memory file's window, else `large`
    std::unique_ptr<uint8_t[]> large;
    uint8_t small[kMemoryBufSize];
};

namespace {

int MapOpenErrno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR: return kMmioErrFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kMmioErrAccessDenied;
    case ENOMEM: return kMmioErrOutOfMemory;
    default: return kMmioErrCannotOpen;
    }
}

// Bytes read; -1 only when an error came before any byte.
int64_t ReadFully(MmioHandle h, void* data, int64_t length, int64_t offset) {
    if (h->mem) return memfs::Read(h->mem, data, length, offset);
    const int fd = h->fd;
    char* p = static_cast<char*>(data);
    int64_t done = 0;
    while (done < length) {
        ssize_t n = pread(fd, p + done, size_t(length - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

// Bytes written; stops short on an error such as a full disk.
int64_t WriteFully(MmioHandle h, const void* data, int64_t length, int64_t offset) {
    if (h->mem) return std::max<int64_t>(0, memfs::Write(h->mem, data, length, offset));
    const int fd = h->fd;
    const char* p = static_cast<const char*>(data);
    int64_t done = 0;
    if (const int fault = WriteFault(length)) {
        errno = fault;
        return 0;
    }
    while (done < length) {
        ssize_t n = pwrite(fd, p + done, size_t(length - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        done += n;
    }
    h->knownSize = std::max(h->knownSize, offset + done);
    return done;
}

// A handle with a window of bufSize bytes, or null when memory ran out.
MmioFile* NewHandle(int32_t bufSize) {
    auto* h = new (std::nothrow) MmioFile;
    if (!h) return nullptr;
    // One allocation for a memory file's handle and its window.
    if (bufSize <= kMemoryBufSize) {
        h->buf = h->small;
    } else {
        h->large.reset(new (std::nothrow) uint8_t[size_t(bufSize)]);
        h->buf = h->large.get();
    }
    if (!h->buf) {
        delete h;
        return nullptr;
    }
    h->bufSize = bufSize;
    return h;
}

// Asked by every read and seek: one flag, set where the handle gets its file.
bool Usable(MmioHandle h) { return h && h->open; }

// On failure the unwritten rest stays dirty, so nothing the caller wrote is dropped silently.
int WriteBuffer(MmioHandle h) {
    if (h->dirtyHi > h->dirtyLo) {
        int64_t want = h->dirtyHi - h->dirtyLo;
        int64_t n = WriteFully(h, h->buf + h->dirtyLo, want, h->bufStart + h->dirtyLo);
        h->dirtyLo += int32_t(n);
        if (n < want) return kMmioErrCannotWrite;
    }
    h->dirtyLo = h->dirtyHi = 0;
    return kMmioOk;
}

// ask: take the size from the system; otherwise the handle's own idea of it.
int64_t LogicalSize(MmioHandle h, bool ask = true) {
    if (ask) {
        struct stat st;
        h->knownSize = h->mem ? memfs::Size(h->mem) : fstat(h->fd, &st) == 0 ? int64_t(st.st_size) : 0;
    }
    int64_t size = h->knownSize;
    if (h->bufValid > 0) size = std::max(size, h->bufStart + h->bufValid);
    return size;
}

void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool ReadAt(MmioHandle h, int64_t offset, void* data, int32_t length) {
    return MmioSeek(h, offset, 0) == offset && MmioRead(h, data, length) == length;
}

bool WriteAt(MmioHandle h, int64_t offset, const void* data, int32_t length) {
    return MmioSeek(h, offset, 0) == offset && MmioWrite(h, data, length) == length;
}

} // namespace

MmioHandle MmioOpen(const char* path, uint32_t flags, int* error) {
    int dummy;
    int& err = error ? *error : dummy;
    err = kMmioOk;
    if (!path || !*path) {
        err = kMmioErrCannotOpen;
        return nullptr;
    }
    const bool memory = memfs::IsMemoryPath(path);
    if (flags & kMmioDelete) {
        if (memory ? !memfs::Remove(path) : unlink(path) != 0) err = memory ? kMmioErrFileNotFound : MapOpenErrno(errno);
        return nullptr;
    }
    if (flags & kMmioExist) {
        struct stat st;
        memfs::Info info;
        if (memory ? !memfs::Stat(path, &info) : stat(path, &st) != 0) {
            err = kMmioErrFileNotFound;
            return nullptr;
        }
        // One shared token: the test runs on every page read and must not allocate.
        static MmioFile token = [] {
            MmioFile t;
            t.existToken = true;
            return t;
        }();
        return &token;
    }

    uint32_t access = flags & 0x3;
    if (access == 0x3) {
        err = kMmioErrCannotOpen;
        return nullptr;
    }
    if ((flags & kMmioCreate) && access == kMmioRead) access = kMmioWrite;
    int oflags = O_CLOEXEC | (access == kMmioRead ? O_RDONLY : access == kMmioWrite ? O_WRONLY : O_RDWR);
    if (flags & kMmioCreate) oflags |= O_CREAT | O_TRUNC;

    if (memory) {
        memfs::Node* node = memfs::Open(path, flags & kMmioCreate, flags & kMmioCreate);
        if (!node) {
            memfs::Info info;
            err = memfs::Stat(path, &info) ? kMmioErrCannotOpen : kMmioErrFileNotFound;
            return nullptr;
        }
        auto* h = NewHandle(kMemoryBufSize);
        if (!h) {
            memfs::Release(node);
            err = kMmioErrOutOfMemory;
            return nullptr;
        }
        h->mem = node;
        h->open = true;
        h->knownSize = memfs::Size(node);
        h->canRead = access != kMmioWrite;
        h->canWrite = access != kMmioRead;
        return h;
    }

    int fd;
    do {
        fd = open(path, oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        err = MapOpenErrno(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        err = kMmioErrCannotOpen;
        return nullptr;
    }
    auto* h = NewHandle(kBufSize);
    if (!h) {
        close(fd);
        err = kMmioErrOutOfMemory;
        return nullptr;
    }
    h->fd = fd;
    h->open = true;
    h->knownSize = (oflags & O_TRUNC) ? 0 : int64_t(st.st_size);
    h->canRead = access != kMmioWrite;
    h->canWrite = access != kMmioRead;
    return h;
}

int MmioClose(MmioHandle h) {
    if (!h || h->existToken) return kMmioOk;
    int rc = kMmioOk;
    if (h->fd >= 0) {
        rc = WriteBuffer(h);
        if (close(h->fd) != 0 && errno != EINTR && rc == kMmioOk) rc = kMmioErrCannotWrite;
    } else if (h->mem) {
        rc = WriteBuffer(h);
        memfs::Release(h->mem);
    }
    delete h;
    return rc;
}

int32_t MmioRead(MmioHandle h, void* buffer, int32_t length) {
    if (!Usable(h) || !h->canRead || length < 0 || (length > 0 && !buffer)) return -1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // Most reads are a header or a small record the window holds whole: one copy, where the
    // loop below would test and copy the same.
    const int64_t at = h->pos - h->bufStart;
    if (at >= 0 && length > 0 && at <= int64_t(h->bufValid) - length && length < h->bufSize) {
        std::memcpy(out, h->buf + at, size_t(length));
        h->pos += length;
        return length;
    }
    if (length >= h->bufSize) {
        // The window may hold bytes of this range that are not on disk yet.
        if (WriteBuffer(h) != kMmioOk) return -1;
        int64_t n = ReadFully(h, out, length, h->pos);
        if (n < 0) return -1;
        h->pos += n;
        return int32_t(n);
    }
    int32_t done = 0;
    while (done < length) {
        int64_t off = h->pos - h->bufStart;
        if (off >= 0 && off < h->bufValid) {
            int32_t k = int32_t(std::min<int64_t>(length - done, h->bufValid - off));
            std::memcpy(out + done, h->buf + off, size_t(k));
            done += k;
            h->pos += k;
            continue;
        }
        if (WriteBuffer(h) != kMmioOk) return done > 0 ? done : -1;
        h->bufStart = h->pos;
        h->bufValid = 0;
        int64_t n = ReadFully(h, h->buf, h->bufSize, h->pos);
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        h->bufValid = int32_t(n);
    }
    return done;
}

int32_t MmioWrite(MmioHandle h, const void* buffer, int32_t length) {
    if (!Usable(h) || !h->canWrite || length < 0 || (length > 0 && !buffer)) return -1;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    if (length >= h->bufSize) {
        if (WriteBuffer(h) != kMmioOk) return -1;
        int64_t n = WriteFully(h, in, length, h->pos);
        h->bufValid = 0;  // the window may overlap what was just written
        if (n == 0) return -1;
        h->pos += n;
        return int32_t(n);
    }
    int32_t done = 0;
    while (done < length) {
        int64_t off = h->pos - h->bufStart;
        // Only where the window is contiguous: a gap would stand for file bytes never read.
        if (off >= 0 && off <= h->bufValid && off < h->bufSize) {
            int32_t o = int32_t(off);
            int32_t k = std::min(length - done, h->bufSize - o);
            std::memcpy(h->buf + o, in + done, size_t(k));
            if (h->dirtyHi > h->dirtyLo) {
                h->dirtyLo = std::min(h->dirtyLo, o);
                h->dirtyHi = std::max(h->dirtyHi, o + k);
            } else {
                h->dirtyLo = o;
                h->dirtyHi = o + k;
            }
            h->bufValid = std::max(h->bufValid, o + k);
            done += k;
            h->pos += k;
            continue;
        }
        if (WriteBuffer(h) != kMmioOk) return done > 0 ? done : -1;
        h->bufStart = h->pos;
        h->bufValid = 0;
    }
    return done;
}

// Untraced: called for nearly every chunk a load walks; its tests are of the handle, which no
// input decides, and of the position's sign, which every caller tests again on the answer.
[[gnu::noinline]] KOR_UNTRACED int64_t MmioSeekTo(MmioHandle h, int64_t position) {
    if (!Usable(h) || position < 0) return -1;
    h->pos = position;
    return position;
}

int64_t MmioSeekFrom(MmioHandle h, int64_t offset, int origin) {
    if (!Usable(h)) return -1;
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = h->pos; break;
    case 2: base = LogicalSize(h); break;
    default: return -1;
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    h->pos = target;
    return target;
}

int MmioFlush(MmioHandle h) {
    if (!Usable(h)) return kMmioErrCannotWrite;
    int rc = WriteBuffer(h);
    if (h->fd >= 0) lseek(h->fd, off_t(h->pos), SEEK_SET);
    return rc;
}

void MmioDiscardBuffer(MmioHandle h) {
    if (!Usable(h)) return;
    if (WriteBuffer(h) == kMmioOk) h->bufValid = 0;
    if (h->fd >= 0) lseek(h->fd, off_t(h->pos), SEEK_SET);
}

int MmioFd(MmioHandle h) { return Usable(h) ? h->fd : -1; }

bool MmioIsFile(MmioHandle h) { return Usable(h); }

int MmioDescend(MmioHandle h, MmioChunk* chunk, const MmioChunk* parent, uint32_t flags) {
    if (!Usable(h) || !chunk) return kMmioErrChunkNotFound;
    // Sizes come from the file and are not trusted: every step is checked against the limit
    // in 64 bits, and each step moves forward by at least a header.
    const int64_t parentEnd = parent ? int64_t(parent->dataOffset) + int64_t(parent->cksize) : INT64_MAX;
    int64_t limit = std::min(LogicalSize(h, false), parentEnd);
    bool asked = false;
    // True when end lies inside the file, asking the system once before saying no: another
    // descriptor may have grown the file since.
    auto within = [&](int64_t end) {
        if (end <= limit) return true;
        if (asked || end > parentEnd) return false;
        asked = true;
        limit = std::min(LogicalSize(h, true), parentEnd);
        return end <= limit;
    };
    int64_t pos = h->pos;
    for (;;) {
        if (pos < 0 || !within(pos + 8)) return kMmioErrChunkNotFound;
        uint8_t head[12];
        if (!ReadAt(h, pos, head, 8)) return kMmioErrChunkNotFound;
        uint32_t id = GetLe32(head);
        uint32_t size = GetLe32(head + 4);
        bool hasType = id == kRiff || id == kList;
        uint32_t type = 0;
        if (hasType) {
            if (!within(pos + 12) || MmioRead(h, head + 8, 4) != 4) return kMmioErrChunkNotFound;
            type = GetLe32(head + 8);
        }
        bool match;
        if (flags & kMmioFindChunk)
            match = id == chunk->ckid;
        else if (flags & kMmioFindRiff)
            match = id == kRiff && type == chunk->fccType;
        else if (flags & kMmioFindList)
            match = id == kList && type == chunk->fccType;
        else
            match = true;
        if (match) {
            int64_t dataOffset = pos + 8;
            if (dataOffset > int64_t(UINT32_MAX)) return kMmioErrChunkNotFound;
            chunk->ckid = id;
            chunk->cksize = size;
            chunk->fccType = type;
            chunk->dataOffset = uint32_t(dataOffset);
            chunk->flags = 0;
            int64_t stand = dataOffset + (hasType ? 4 : 0);
            return MmioSeek(h, stand, 0) == stand ? kMmioOk : kMmioErrCannotSeek;
        }
        int64_t next = pos + 8 + int64_t(size) + int64_t(size & 1);
        if (!within(next)) return kMmioErrChunkNotFound;
        pos = next;
    }
}

int MmioCreateChunk(MmioHandle h, MmioChunk* chunk, uint32_t flags) {
    if (!Usable(h) || !h->canWrite || !chunk) return kMmioErrCannotWrite;
    int64_t pos = h->pos;
    if (pos + 8 > int64_t(UINT32_MAX)) return kMmioErrCannotExpand;
    if (flags & kMmioCreateRiff)
        chunk->ckid = kRiff;
    else if (flags & kMmioCreateList)
        chunk->ckid = kList;
    bool hasType = chunk->ckid == kRiff || chunk->ckid == kList;
    uint8_t head[12];
    PutLe32(head, chunk->ckid);
    PutLe32(head + 4, chunk->cksize);
    PutLe32(head + 8, chunk->fccType);
    int32_t n = hasType ? 12 : 8;
    if (MmioWrite(h, head, n) != n) return kMmioErrCannotWrite;
    chunk->dataOffset = uint32_t(pos + 8);
    chunk->flags |= kMmioChunkDirty;
    return kMmioOk;
}

int MmioAscend(MmioHandle h, MmioChunk* chunk) {
    if (!Usable(h) || !chunk) return kMmioErrCannotSeek;
    if (chunk->flags & kMmioChunkDirty) {
        int64_t end = h->pos;
        int64_t size = end - int64_t(chunk->dataOffset);
        if (size < 0) return kMmioErrCannotSeek;
        if (size > int64_t(UINT32_MAX)) return kMmioErrCannotWrite;
        if (uint32_t(size) != chunk->cksize) {
            uint8_t le[4];
            PutLe32(le, uint32_t(size));
            if (!WriteAt(h, int64_t(chunk->dataOffset) - 4, le, 4)) return kMmioErrCannotWrite;
            chunk->cksize = uint32_t(size);
        }
        if (size & 1) {
            const uint8_t pad = 0;
            if (!WriteAt(h, end, &pad, 1)) return kMmioErrCannotWrite;
        }
        chunk->flags &= ~kMmioChunkDirty;
        int64_t after = end + (size & 1);
        return MmioSeek(h, after, 0) == after ? kMmioOk : kMmioErrCannotSeek;
    }
    int64_t after = int64_t(chunk->dataOffset) + int64_t(chunk->cksize) + int64_t(chunk->cksize & 1);
    return MmioSeek(h, after, 0) == after ? kMmioOk : kMmioErrCannotSeek;
}

} // namespace plat
