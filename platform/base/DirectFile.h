#pragma once
// Reads that bypass the system file cache: O_DIRECT with sector-aligned positions, lengths and
// page-aligned buffers; where the file system refuses it (tmpfs) the file is read buffered.
// Offsets are 64-bit.
//
// thread: any; a handle may be read by several threads at once (positional reads, no shared
// file position). Not real-time safe (disk input); allocates nothing after Open.
#include <cstddef>
#include <cstdint>

namespace plat {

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

// The logical block size of the device holding the path (512 when unknown).
int32_t SectorSizeOfPath(const char* path);
// Page-aligned, zero-filled memory; null on failure. Free with the same size.
void* AllocPageAligned(size_t bytes);
void FreePageAligned(void* p, size_t bytes);
// Total physical memory in bytes; 0 when unknown.
int64_t PhysicalMemoryBytes();
// Asks the system to drop its cached pages of the file (benchmarks read from disk).
bool DropFileCache(const char* path);

} // namespace plat
