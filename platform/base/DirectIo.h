#pragma once
// Unbuffered file access: a descriptor opened past the system's file cache where the file
// system allows it (where it refuses, as tmpfs does, the same descriptor writes buffered),
// page-aligned memory for its buffers, and the logical block size of the device behind a
// path. thread: any; one handle is used by one thread at a time. Not real-time safe.
#include <cstddef>
#include <cstdint>

namespace plat {

// The logical block size in bytes of the block device holding the path; 512 when it cannot
// be told (no such path, no block device behind it, a memory file).
int32_t LogicalBlockSize(const char* path);

// The memory page size.
size_t MemoryPageSize();
// Zero-filled memory aligned to the page size; null on failure. Free with FreePageAligned.
void* AllocPageAligned(size_t bytes);
void FreePageAligned(void* block);

class UnbufferedFile {
public:
    UnbufferedFile() = default;
    ~UnbufferedFile();
    UnbufferedFile(const UnbufferedFile&) = delete;
    UnbufferedFile& operator=(const UnbufferedFile&) = delete;

    // Opens an existing file for reading and writing; false when it cannot be opened at all
    // (memory files are refused). Direct() tells whether the file system took the
    // unbuffered mode.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    bool Direct() const { return direct_; }
    // Writes at a 64-bit file offset; bytes written, -1 on failure before any byte. Unbuffered
    // writes need the buffer, offset and length aligned to the logical block size; a write the
    // system refuses for its alignment (EINVAL) is done once more without the unbuffered mode.
    int64_t WriteAt(const void* buffer, int64_t length, int64_t offset);

private:
    int fd_ = -1;
    bool direct_ = false;
};

// Reads that bypass the system file cache: sector-aligned positions and lengths into
// page-aligned buffers; where the file system refuses it (tmpfs) the file is read buffered.
// A handle may be read by several threads at once (positional reads); allocates nothing
// after Open.
class DirectFile {
public:
    DirectFile() = default;
    DirectFile(const DirectFile&) = delete;
    DirectFile& operator=(const DirectFile&) = delete;
    ~DirectFile() { Close(); }
    // Unbuffered when the file system allows it, else buffered; false when it cannot be opened.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // True while reads bypass the system cache.
    bool Unbuffered() const { return direct_; }
    // Bytes read at `offset` (short at the end of the file), -1 on error. Unbuffered reads need
    // a page-aligned buffer and sector-aligned offset and length; a refused unbuffered read
    // switches the handle to buffered reads and is retried.
    int64_t ReadAt(void* buffer, int64_t length, int64_t offset);
    // The logical block size of the device the file lies on; 512 when unknown.
    int32_t SectorSize() const { return sector_; }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    bool direct_ = false;
    int32_t sector_ = 512;
    char path_[4096] = {};
};

// Asks the system to drop its cached pages of the file (benchmarks read from disk).
bool DropFileCache(const char* path);

}  // namespace plat
