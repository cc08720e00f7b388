#pragma once
// Unbuffered file writes: a descriptor opened past the system's file cache where the file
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

}  // namespace plat
