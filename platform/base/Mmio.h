#pragma once
// Buffered files with RIFF chunk navigation: the file layer the sample store and the
// project files are written against. thread: any; one handle is used by one thread at a time. Not real-time safe.
#include <cstdint>

namespace plat {

struct MmioFile;
using MmioHandle = MmioFile*;

// Open flags (the values the callers pass).
enum : uint32_t {
    kMmioRead = 0x0000,
    kMmioWrite = 0x0001,
    kMmioReadWrite = 0x0002,
    kMmioDenyNone = 0x0040,   // accepted; Linux does not lock files
    kMmioDelete = 0x0200,     // delete the file; no handle is returned
    kMmioCreate = 0x1000,     // create or truncate
    kMmioExist = 0x4000,      // test for existence; no handle is kept open
};

// Error codes of MmioOpen and the chunk functions.
enum : int {
    kMmioOk = 0,
    kMmioErrFileNotFound = 257,
    kMmioErrOutOfMemory = 258,
    kMmioErrCannotOpen = 259,
    kMmioErrCannotRead = 261,
    kMmioErrCannotWrite = 262,
    kMmioErrCannotSeek = 263,
    kMmioErrCannotExpand = 264,
    kMmioErrChunkNotFound = 265,
    kMmioErrAccessDenied = 268,
    kMmioErrSharingViolation = 269,
};

// Chunk search and create flags.
enum : uint32_t {
    kMmioFindChunk = 0x0010,
    kMmioFindRiff = 0x0020,
    kMmioFindList = 0x0040,
    kMmioCreateRiff = 0x0020,
    kMmioCreateList = 0x0040,
    kMmioChunkDirty = 0x10000000,  // in MmioChunk::flags: size to be fixed on ascend
};

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

struct MmioChunk {
    uint32_t ckid = 0;
    uint32_t cksize = 0;
    uint32_t fccType = 0;     // form or list type for RIFF and LIST chunks
    uint32_t dataOffset = 0;  // file offset right after the size field (for RIFF and LIST the type comes first there)
    uint32_t flags = 0;
};

// Opens or creates; with kMmioExist returns a non-null token when the file exists, which
// must still be passed to MmioClose. On failure returns null and sets *error when given.
MmioHandle MmioOpen(const char* path, uint32_t flags, int* error = nullptr);
int MmioClose(MmioHandle h);  // 0, or an error code when pending data could not be written
// Count of bytes read (short at the end of file), -1 on error.
int32_t MmioRead(MmioHandle h, void* buffer, int32_t length);
// Count of bytes written, -1 on error (a full disk gives a short count).
int32_t MmioWrite(MmioHandle h, const void* buffer, int32_t length);
// The new position, or -1 for a negative one or a handle that is not an open file.
int64_t MmioSeekTo(MmioHandle h, int64_t position);
// origin 0, 1 or 2: from the current position or the end (and any other origin, -1).
int64_t MmioSeekFrom(MmioHandle h, int64_t offset, int origin);
// origin 0 from the start, 1 from the current position, 2 from the end; new position or -1.
// Inline so that a seek from the start, most seeks and every chunk walk's, costs no test of
// the origin where the origin is a constant.
inline int64_t MmioSeek(MmioHandle h, int64_t offset, int origin) {
    return origin == 0 ? MmioSeekTo(h, offset) : MmioSeekFrom(h, offset, origin);
}
int MmioFlush(MmioHandle h);
// Writes pending data and forgets the read-ahead, so the next read goes to the file.
void MmioDiscardBuffer(MmioHandle h);
// The descriptor (-1 for a memory file); its offset is the handle's position only right after
// MmioFlush or MmioDiscardBuffer.
int MmioFd(MmioHandle h);
// An open file, not the token of an existence test.
bool MmioIsFile(MmioHandle h);

// Finds a chunk from the current position inside the parent (or to the end of file) and
// stands on its data. Without a find flag the next chunk is taken whatever its id.
int MmioDescend(MmioHandle h, MmioChunk* chunk, const MmioChunk* parent, uint32_t flags);
// Leaves a chunk: after a descend, moves past the chunk and its pad byte; after a create,
// writes the final size (and a pad byte for an odd size).
int MmioAscend(MmioHandle h, MmioChunk* chunk);
// Writes a chunk header at the current position (with the form or list type for RIFF and LIST).
int MmioCreateChunk(MmioHandle h, MmioChunk* chunk, uint32_t flags);

} // namespace plat
