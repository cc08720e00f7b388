#pragma once
// The in-memory files behind paths under "mem:/" (see File.h), for the file layer's own
// sources only. thread: any; every call takes the name-space lock or the file's own lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace plat::memfs {

struct Node;

extern std::atomic<bool> g_enabled;

// The one check ordinary paths pay.
inline bool IsMemoryPath(const char* path) {
    return g_enabled.load(std::memory_order_relaxed) && path && std::strncmp(path, "mem:", 4) == 0 &&
           (path[4] == '/' || path[4] == '\0');
}

struct Info {
    bool directory = false;
    int64_t size = 0;
    uint64_t id = 0;       // one per file, never reused
    uint64_t version = 0;  // changes with every change of the content
};

// false when nothing of that name (file or folder) exists.
bool Stat(const char* path, Info* info);
// A counted reference to the file, made (create) or emptied (truncate) as asked; null when
// the file is missing or the name is a folder.
Node* Open(const char* path, bool create, bool truncate);
void Release(Node* node);
int64_t Read(Node* node, void* data, int64_t length, int64_t offset);
// Writes past the end fill the gap with zeros, as a sparse file reads.
int64_t Write(Node* node, const void* data, int64_t length, int64_t offset);
int64_t Size(Node* node);
bool SetLength(Node* node, int64_t length);
bool Remove(const char* path);
bool Rename(const char* from, const char* to);
bool MakeFolder(const char* path);
bool Append(const char* path, const void* data, size_t length);

} // namespace plat::memfs
