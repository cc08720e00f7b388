#pragma once
// Copying entries of the local file system (and of the schemes' file systems below) for the file manager: a file's bytes through
// copy_file_range where the kernel offers it (read and write otherwise), then its mode and
// times; a folder with everything in it; links as links. Nothing is ever written over an
// existing entry: the target must not exist.
// thread: any; not real-time safe (file input and output).

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct CopyCallbacks {
    // Asked between blocks and entries; true stops the copy.
    bool (*cancelled)(void* context) = nullptr;
    // The bytes copied so far by this call (all files counted).
    void (*progress)(void* context, uint64_t bytes) = nullptr;
    // Before each file, link or folder with its source path.
    void (*entry)(void* context, const std::string& path) = nullptr;
    void* context = nullptr;
};

// A file system reached by path names of a scheme ("smb://host/share/..."): the copy, sizes,
// removal, renames and existence below hand such paths to it, so entries go between it and the
// local file system (either way) and within it. Errors are errno values; files are its handles.
// thread: the layer's own rule; the calls below may come from any thread.
struct PlaceStat {
    bool folder = false;
    uint64_t size = 0;
    int64_t modified = 0;  // seconds since 1970
};
class PlaceFiles {
public:
    virtual ~PlaceFiles() = default;
    virtual int Stat(const std::string& path, PlaceStat* st) = 0;
    virtual int List(const std::string& folder, std::vector<std::string>* names) = 0;
    virtual int MakeFolder(const std::string& path) = 0;
    virtual int OpenRead(const std::string& path, intptr_t* file) = 0;
    // Fails with EEXIST when the entry is there.
    virtual int CreateNew(const std::string& path, intptr_t* file) = 0;
    // Bytes moved or -errno.
    virtual int64_t Read(intptr_t file, void* buffer, size_t size) = 0;
    virtual int64_t Write(intptr_t file, const void* buffer, size_t size) = 0;
    virtual int Close(intptr_t file) = 0;
    virtual int SetModified(const std::string& path, int64_t modified) = 0;
    virtual int Remove(const std::string& path, bool folder) = 0;
    // Never over an entry already there (EEXIST).
    virtual int Rename(const std::string& from, const std::string& to) = 0;
};
// Paths beginning with the scheme ("smb://") go to `files` from now on; null takes it away.
// The object stays the caller's and must outlive every call that may reach it.
void SetPlaceFiles(const std::string& scheme, PlaceFiles* files);
// Whether the path belongs to a scheme's file system.
bool IsPlacePath(const std::string& path);

// The entry `from` (file, folder with all in it, link) as the new entry `to`. Returns 0,
// ECANCELED, or the error of the step that failed with the path in *failedPath (may be null).
// What was written stays when the copy stops early; the caller removes it.
int CopyEntry(const std::string& from, const std::string& to, const CopyCallbacks& callbacks,
              std::string* failedPath);
// The bytes of the regular files below an entry (links not followed).
uint64_t EntryBytes(const std::string& path);
// The entry and everything in it, links as links; 0 or the error with the path.
int RemoveEntry(const std::string& path, std::string* failedPath);
// The entry under a new name, never over another; EXDEV between file systems.
int RenameEntry(const std::string& from, const std::string& to);
// Whether an entry of that path exists (links not followed).
bool EntryExists(const std::string& path);

} // namespace plat
