#pragma once
// File access of the sample store and of most of the program: buffered files with fallbacks
// for read-only files, files that cannot be opened for a moment and older file names; reads
// and writes with one retry and a message; delete, rename with a copy fallback and file
// length. On top, the raw sample bytes of a file-backed SampleInfo move between memory and
// its file, its large-wave part files or its reader object.
//
// None of the plain file operations takes a lock; a handle is used by one thread at a time.
#include <cstdint>

#include "platform/base/Mmio.h"

struct SampleInfo;

// Open flags (the values callers pass; the buffered-file layer takes the same values).
constexpr uint32_t kOfRead = 0x0000;
constexpr uint32_t kOfWrite = 0x0001;
constexpr uint32_t kOfReadWrite = 0x0002;
constexpr uint32_t kOfDenyNone = 0x0040;  // always added
constexpr uint32_t kOfDelete = 0x0200;
constexpr uint32_t kOfCreate = 0x1000;
constexpr uint32_t kOfExist = 0x4000;     // existence test: the token is not counted as an open file
static_assert(kOfRead == uint32_t(plat::kMmioRead) && kOfWrite == uint32_t(plat::kMmioWrite) &&
              kOfReadWrite == uint32_t(plat::kMmioReadWrite) && kOfDenyNone == uint32_t(plat::kMmioDenyNone) &&
              kOfDelete == uint32_t(plat::kMmioDelete) && kOfCreate == uint32_t(plat::kMmioCreate) &&
              kOfExist == uint32_t(plat::kMmioExist));

// File attributes of this layer.
enum : uint32_t {
    kFaReadOnly = 0x01,
    kFaHidden = 0x02,
    kFaSystem = 0x04,
    kFaDirectory = 0x10,
    kFaArchive = 0x20,
    kFaMask = 0x3F,
};

// Room for the longest sample path (259 characters) with a part extension or the legacy
// name byte: the size of path buffers handed to OpenMmioFile by the sample store.
constexpr int32_t kSamplePathBuffer = 272;

// --- attributes (thread: any) ---
// 0 and the attributes (masked with kFaMask); 1 when the file does not exist.
int32_t GetFileAttrib(const char* path, uint32_t* attributes);
// 0 on success, 1 on failure.
int32_t SetFileAttrib(const char* path, uint32_t attributes);

// --- plain file operations (thread: any; not real-time safe) ---

// Opens with flags | kOfDenyNone. On failure: clears a read-only attribute (or falls back to
// reading), then, when the name does not exist and nothing is to be created, tries the
// legacy variants in place (the name + byte 0xB0 for names ending in h0/h1/s0/s1, the name
// without a trailing 0xB0 or "x"); a name that exists but does not open is tried 10 more
// times 50 ms apart, pumping messages. The path buffer needs room for one more character;
// it holds the name that opened, and is unchanged when nothing opened. Null on failure
// (shown with showError). Every handle but an existence token counts in OpenFileCount.
plat::MmioHandle OpenMmioFile(char* path, uint32_t flags, int32_t showError);
// One open with flags | kOfDenyNone, counted as OpenMmioFile counts it, and nothing else: no
// attribute cleared, no older name, no retry, no message. Null when it does not open.
plat::MmioHandle OpenMmioFileOnce(const char* path, uint32_t flags);
// The close result; 0 for null. Existence tokens are closed here too.
int32_t CloseMmioFile(plat::MmioHandle h);
// mode 1 from the start, 2 from the current position, 3 from the end: the new position
// (-1 on failure); 0 for null; any other mode returns the offset without seeking.
int64_t SeekMmioFile(plat::MmioHandle h, int64_t offset, int32_t mode);
// length, or -1 when even a second read after emptying the buffer falls short.
int32_t ReadMmioFile(plat::MmioHandle h, void* buffer, int32_t length);
// The count read; -1 when it is short while a write-error message is open.
int32_t ReadMmioFileRaw(plat::MmioHandle h, void* buffer, int32_t length);
// length on success. A short write shows one message when showError is set and none is
// open, and returns the (short) count written; otherwise -1.
int32_t WriteMmioFile(plat::MmioHandle h, const void* buffer, int32_t length, const char* path, int32_t showError);
// 1 when deleted; when the name is missing, a name ending in 0xB0 or "x" is deleted without
// that character. 0 on failure, with a message when showError is set.
int32_t DeleteMmioFile(const char* path, int32_t showError);
// Size of the file (-1 when it cannot be opened); for ".wav" (any case) plus the part files
// .W01, .W02, ... beside it up to the first missing or empty one.
int64_t GetLargeWaveSize(const char* path);
// Sets the length of a file. With a slot, its handle is closed first and reopened for
// reading and writing afterwards. The requested length; -1 for a negative length, a file
// system error or a failed reopen; 0 when the file cannot be opened; the actual length
// (after a message) when the reopened file's end differs.
int32_t SetMmioFileLength(plat::MmioHandle* slot, int32_t length, int32_t unused, const char* path);
// Moves a file, copying it when the rename fails (other file system). -1 when done (also
// for equal names or a missing old file), 0 when not done. An existing new file is deleted
// first, after a question when interactive and not overwrite.
int32_t RenameFileOrCopy(const char* oldPath, const char* newPath, int32_t interactive, int32_t overwrite);

// --- drive queries used by the file layer (thread: any) ---
// Free bytes for the user on the file system of the path; -1 (all bits set) when unknown.
// While recording runs, an answer of the last 2 s for the same file system is reused.
int64_t GetDiskFreeBytes(const char* path);
// 1 when the path lies on a removable, optical or network file system.
int32_t IsOnRemovableDrive(const char* path);
// Test seam: replaces the answers of the two queries above; null entries (or null) restore them.
struct DriveQueryHooks {
    int64_t (*FreeBytes)(const char* path);
    int32_t (*Removable)(const char* path);
};
void SetDriveQueryHooksForTests(const DriveQueryHooks* hooks);

// --- sample data (positions are byte offsets into the sample's data) ---

// thread: any; called under PageAccess by the page cache and the read-ahead. Not real-time
// safe. Bytes read (-1 or a short count on failure). Beyond the end of the data the buffer
// is zero-filled and the length cut. A missing file on a removable drive asks for the
// medium (declined in the quiet state: StopRequested, silence, 0).
int32_t ReadSampleData(SampleInfo* si, void* buffer, int64_t position, int32_t length, int32_t unused);
// thread: any; takes PageAccess. Bytes written (-1 or a short count on failure); new part
// files are added for data past the last part.
int32_t WriteSampleData(SampleInfo* si, const void* buffer, int64_t position, int32_t length, int32_t showErrors);
// thread: any, under PageAccess. direction 1 read, 2 write (other: 1). 1 when the whole
// length moved; otherwise 0 and si_State gets kSsIoError (later write messages are quiet).
int32_t MovePosition(SampleInfo* si, void* buffer, int32_t length, int64_t position, int32_t direction);
// thread: any; take PageAccess. The page cache's entry points. 1 or 0; reading cuts the
// length at the end of the data (0 when nothing is left).
int32_t ReadPosition(SampleInfo* si, void* buffer, int32_t length, int64_t position);
int32_t WritePosition(SampleInfo* si, void* buffer, int32_t length, int64_t position);
