#pragma once
// Files and folders over POSIX. Paths are plain UTF-8 POSIX paths.
// thread: any; none of these is real-time safe.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {
namespace memfs { struct Node; }

// Attribute bits as the program's file code uses them.
enum : uint32_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,    // a name starting with '.'; cannot be set
    kAttrSystem = 0x04,    // never reported on Linux
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,   // every regular file
    kAttrNormal = 0x80,    // only as an argument of SetFileAttributes
};

// false when the path does not exist.
bool GetFileAttributes(const char* path, uint32_t* attributes);
// Read-only clears the write bits, its absence restores the owner's write bit.
bool SetFileAttributes(const char* path, uint32_t attributes);
bool FileExists(const char* path);       // any kind of entry
bool IsDirectory(const char* path);
bool DeleteFile(const char* path);
// Plain rename; fails across file systems (callers then copy).
bool RenameFile(const char* from, const char* to);
// A rename that never replaces what is at `to` (an entry there fails with EEXIST, also when it
// appears meanwhile); 0 on success, else the errno.
int RenameNoReplace(const char* from, const char* to);
// One new folder (its parent must exist); 0 on success, else the errno (EEXIST when anything has
// the name).
int CreateFolder(const char* path);
int64_t FileSize(const char* path);      // -1 when missing
// Last change of the content in 100-ns steps since 1601 (the count project files store); a
// memory file gives its content version. false when missing.
bool FileLastWriteTime(const char* path, uint64_t* time);
// FileSize and FileLastWriteTime from one look at the file, for callers that ask both in a row:
// false where either would fail (a missing file, a memory folder).
bool FileSizeAndTime(const char* path, int64_t* size, uint64_t* time);
bool SetFileLength(const char* path, int64_t length);
// Free bytes for the user on the file system of the path (or of its nearest existing folder); -1 unknown.
int64_t FreeDiskBytes(const char* path);
// Removable, optical or network file system.
bool IsOnRemovableOrNetwork(const char* path);
// An optical disc's file system (ISO 9660, UDF).
bool IsOnOpticalDisc(const char* path);
// Hands a file the program wrote (an export) to the desktop's opener (xdg-open), which runs
// on without us; false when it could not be started. Not for paths taken from documents.
bool OpenWithDesktop(const char* path);
// The file system of the path (or of its nearest existing folder); false when unknown.
bool FileSystemId(const char* path, uint64_t* id);
// thread: any. The whole range can be read in this process (no fault on touching it).
bool IsReadableMemory(const void* address, size_t length);
bool CreateFolders(const char* path);    // like mkdir -p
bool AppendToFile(const char* path, const void* data, size_t length);

// In-memory files, for tests and fuzzing. Once enabled, every path that starts with "mem:/"
// names a file held in this process: the calls above, RawFile, the Mmio files and the ini
// files read, write, create, rename and delete it without touching the disk (folders there
// always exist, free space is plenty, nothing is read-only). Other paths cost one check.
void EnableMemoryFiles();
// Puts (or replaces) a file there, enabling them; false for a path outside "mem:/".
bool PutMemoryFile(const char* path, const void* data, size_t length);
// The content of a memory file; false when there is none.
bool GetMemoryFile(const char* path, std::string* data);
// Forgets every memory file and folder; open handles keep their file until closed.
void ClearMemoryFiles();
// The path names a memory file (they are enabled and it starts with "mem:/").
bool IsMemoryFilePath(const char* path);

std::string TempFolder();                // $TMPDIR or /tmp, with a trailing '/'
// A folder of the user's own in TempFolder ("koravant-<uid>/", mode 0700, made on first use and
// refused when another user owns it or it is a link); empty when none can be had.
std::string PrivateTempFolder();
std::string ProgramFolder();             // folder of the running executable, trailing '/'
// The user's configuration folder of the program: $XDG_CONFIG_HOME/koravant or ~/.config/koravant,
// trailing '/', created on first use. KORAVANT_CONFIG_DIR overrides it (tests).
std::string ConfigFolder();
// The values ConfigFolder is made from: while they stay the same, so does its answer (a caller
// may keep the folder and ask again only when they change).
std::string ConfigFolderNaming();
// The user's data folder of the program: $XDG_DATA_HOME/koravant or ~/.local/share/koravant,
// trailing '/', not created here. KORAVANT_DATA_DIR overrides it (tests).
std::string DataFolder();

struct LocalTime { int year, month, day, hour, minute, second; };
LocalTime GetLocalTime();
uint32_t SecondsSince1970();

// An unbuffered file over a descriptor.
class RawFile {
public:
    enum Mode { kRead = 0, kWrite = 1, kReadWrite = 2 };
    RawFile() = default;
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;
    ~RawFile() { Close(); }
    bool Open(const char* path, Mode mode, bool create = false, bool truncate = false);
    void Close();
    bool IsOpen() const { return fd_ >= 0 || mem_; }
    int64_t Read(void* buffer, int64_t length);          // -1 on error
    int64_t Write(const void* buffer, int64_t length);   // -1 on error
    int64_t Seek(int64_t offset, int origin);            // origin 0 set, 1 current, 2 end; -1 on error
    // Reads at an offset and leaves the position alone, so several threads may read at once;
    // the bytes read (fewer at the end), -1 on an error before any byte.
    int64_t ReadAt(int64_t offset, void* buffer, int64_t length) const;
    int64_t Size();
    bool SetLength(int64_t length);
    bool Flush();
    int Fd() const { return fd_; }  // -1 for a memory file
private:
    int fd_ = -1;
    memfs::Node* mem_ = nullptr;
    int64_t memPos_ = 0;
};

// Test hook over the data writes of buffered (Mmio) and unbuffered files: called before each
// write with the bytes asked; a result of 0 lets the write run, an errno value (ENOSPC ...)
// fails it with that error. Null: no hook. thread: any.
using WriteFaultHook = int (*)(int64_t bytes);
void SetWriteFaultHook(WriteFaultHook hook);
// 0, or the errno the hook gives for a write of this size.
int WriteFault(int64_t bytes);

} // namespace plat
