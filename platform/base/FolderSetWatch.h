#pragma once
// Many single folders watched through one handle (one inotify instance): a name made,
// deleted, renamed or written in any of them counts as a change of that folder. The folders
// come and go while it runs; a folder is known by the id its watch got (the same folder
// added twice gets the same id). Changes the system could not queue count for every folder.
// Thread: any (one lock inside); TakeChanged does not block.

#include <cstddef>
#include <mutex>
#include <set>
#include <vector>

namespace plat {

class FolderSetWatch {
public:
    FolderSetWatch() = default;
    FolderSetWatch(const FolderSetWatch&) = delete;
    FolderSetWatch& operator=(const FolderSetWatch&) = delete;
    ~FolderSetWatch() { Close(); }

    bool Open();
    void Close();
    // Readable while changes are queued; -1 when not open.
    int Handle() const { return fd_; }
    // The folder's id (above 0), or 0 when it cannot be watched (gone, no folder, the
    // system's limit of watches, `most` folders watched already), with the system's error code
    // in *error when not null (ENOSPC: out of watches).
    int Add(const char* path, size_t most, int* error = nullptr);
    void Remove(int id);
    size_t Count();
    // The folders changed since the last call, each once, in id order. With `folderNamesOnly`
    // only folders made, deleted or renamed in them count (files and writes are passed over).
    std::vector<int> TakeChanged(bool folderNamesOnly = false);

private:
    std::mutex lock_;
    int fd_ = -1;
    std::set<int> ids_;
};

} // namespace plat
