#pragma once
// A file the readers read at explicit offsets (no shared position, so reads from several
// threads need no seek under a lock).
#include <cstdint>

#include "platform/base/File.h"

class MediaFile {
public:
    MediaFile() = default;
    ~MediaFile() { Close(); }
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return fd_ >= 0 || memory_.IsOpen(); }
    int64_t Size() const { return size_; }
    // Bytes read at offset (fewer at the end), -1 on failure.
    int64_t ReadAt(int64_t offset, void* buffer, int64_t bytes) const;

private:
    int fd_ = -1;
    plat::RawFile memory_;  // a memory file ("mem:/")
    int64_t size_ = 0;
};

// Reads and writes at an offset of a descriptor, going on after interruptions and short
// transfers. Reads give the bytes read (fewer at the end), -1 on a failure before any byte;
// writes are true only when every byte went out.
int64_t ReadFileAt(int fd, int64_t offset, void* buffer, int64_t bytes);
bool WriteFileAt(int fd, int64_t offset, const void* buffer, int64_t bytes);
