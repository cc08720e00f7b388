#pragma once
// Copying entries of the local file system for the file manager: a file's bytes through
// copy_file_range where the kernel offers it (read and write otherwise), then its mode and
// times; a folder with everything in it; links as links. Nothing is ever written over an
// existing entry: the target must not exist.
// thread: any; not real-time safe (file input and output).

#include <cstdint>
#include <string>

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

// The entry `from` (file, folder with all in it, link) as the new entry `to`. Returns 0,
// ECANCELED, or the error of the step that failed with the path in *failedPath (may be null).
// What was written stays when the copy stops early; the caller removes it.
int CopyEntry(const std::string& from, const std::string& to, const CopyCallbacks& callbacks,
              std::string* failedPath);
// The bytes of the regular files below an entry (links not followed).
uint64_t EntryBytes(const std::string& path);
// The entry and everything in it, links as links; 0 or the error with the path.
int RemoveEntry(const std::string& path, std::string* failedPath);

} // namespace plat
