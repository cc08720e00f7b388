#pragma once
// Folder-change watches over inotify. A watch is a handle (see Handles.h) that is signalled
// while changes are queued; TakeChanges reads them and leaves it unsignalled, ready for the
// next ones. A subtree watch watches the folder and every folder below it on the same file
// system, including folders made while it runs (inotify itself watches one folder at a time):
// Open watches the root, WatchSubtree walks the folders below (long on a large drive, so on the
// watching thread).

#include <cstddef>
#include <memory>

namespace plat {

class FolderWatch {
public:
    enum class Scope { Folder, Subtree };
    // FolderNames: folders created, deleted or renamed; AllNames: files too.
    enum class Filter { FolderNames, AllNames };

    struct Changes {
        int count = 0;       // changes that pass the filter; the watched folder's own removal counts
        bool armed = true;   // false: no further changes will come (folder gone, read failed)
    };

    FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch();

    // thread: the owner's, while no thread waits on the handle. false with the system's error
    // code in Error(); the handle stays empty.
    bool Open(const char* path, Scope scope, Filter filter);
    void Close();
    int Handle() const;
    int Error() const;
    // A folder of a subtree could not be watched because the system's limit of watches was
    // reached; the others are still watched.
    bool OutOfWatches() const;
    // Folders watched at the moment.
    size_t WatchedFolders() const;

    // thread: the one waiting on the handle, once after Open. Adds the folders below the root
    // of a subtree watch; `cancelled` (may be null) is asked between folders. Changes made
    // meanwhile in folders already watched are queued; those in a folder not yet watched are
    // lost, so the caller treats a walk that added folders as a change. Returns how many.
    size_t WatchSubtree(bool (*cancelled)(void*), void* context);

    // thread: the one waiting on the handle. Reads every queued change without blocking.
    Changes TakeChanges();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
