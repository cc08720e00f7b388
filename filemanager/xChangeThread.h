// The folder tree's change watchers: each one a worker thread (xEventThread) waiting on a
// folder-change watch, posting its message with the watched entry's item to the tree view.
// A watcher touches no tree data; deleting it stops and joins its thread before the watch is
// closed, so nothing is posted once it is gone (messages already posted may still arrive for
// an entry that was deleted: the view checks the item).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "filemanager/xEventThread.h"
#include "platform/base/FolderSetWatch.h"
#include "platform/base/FolderWatch.h"

namespace fm {

// Posted by xTreeChangeThread and xFolderChangeThread; WPARAM the item, LPARAM 0.
constexpr uint32_t kMsgSubtreeChanged = 32879;
constexpr uint32_t kMsgFolderChanged = 32880;

// Where a watcher posts: the tree view's window.
class xChangeWindow {
public:
    virtual ~xChangeWindow() = default;
    // thread: any. Queues the message when the window still exists; false when it does not.
    virtual bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

class xChangeThreadBase : public xEventThread {
public:
    // thread: ui. Opens the watch; the subclass's constructor starts the thread, its
    // destructor stops it (so the worker never runs while the object's type changes). A watch
    // that cannot be opened (the folder vanished, the medium is gone) leaves the thread waiting
    // on an empty handle: the failed wait is reported with the reason the watch failed, and it
    // ends.
    xChangeThreadBase(const char* path, xChangeWindow* window, uintptr_t item, uint32_t message,
                      plat::FolderWatch::Scope scope, plat::FolderWatch::Filter filter);
    ~xChangeThreadBase() override;

    uintptr_t Item() const { return item_; }
    // thread: ui. The system ran out of watches for some folder of a subtree; reported once.
    bool TakeOutOfWatches() { return outOfWatches_.exchange(false); }

    void OnStarted() override;
    bool OnEvent() override;
    void OnWaitFailed(int code) override;

protected:
    // thread: ui. Returns once the thread runs.
    void StartWatching() { Start(watch_.Handle()); }

private:
    xChangeWindow* const window_;
    const uintptr_t item_;
    const uint32_t message_;
    const std::string path_;
    plat::FolderWatch watch_;
    int openError_ = 0;
    std::atomic<bool> outOfWatches_{false};
};

// The folder itself: folders made, deleted or renamed in it.
class xFolderChangeThread final : public xChangeThreadBase {
public:
    xFolderChangeThread(const char* path, xChangeWindow* window, uintptr_t item,
                        plat::FolderWatch::Filter filter = plat::FolderWatch::Filter::FolderNames)
        : xChangeThreadBase(path, window, item, kMsgFolderChanged, plat::FolderWatch::Scope::Folder, filter) {
        StartWatching();
    }
    ~xFolderChangeThread() override { Stop(); }
};

// A drive's subtree watcher. It watches each folder of the drive the tree holds, through one
// watch for them all, not every folder on the drive (a home or system drive holds far more
// than the system's watches, and the tree only needs what its closed entries' buttons depend
// on: whether a folder it shows has subfolders). A folder made, deleted or renamed in any of
// them posts the drive entry's message; the view then takes the folders that changed.
class xTreeChangeThread final : public xEventThread {
public:
    xTreeChangeThread(xChangeWindow* window, uintptr_t item);
    ~xTreeChangeThread() override;

    uintptr_t Item() const { return item_; }
    // thread: ui. A folder the tree shows, counted: watched until as many Unwatch calls came.
    // false when it cannot be watched; out of the system's watches is remembered for the view.
    bool Watch(const std::string& path);
    void Unwatch(const std::string& path);
    // thread: ui. The watched folders changed since the last call, each once.
    std::vector<std::string> TakeChangedFolders();
    // thread: ui. Some folder could not be watched for want of watches; reported once.
    bool TakeOutOfWatches() { return outOfWatches_.exchange(false); }
    size_t WatchedFolders();

    bool OnEvent() override;

private:
    struct Watched {
        int id = 0;
        int count = 0;
    };
    xChangeWindow* const window_;
    const uintptr_t item_;
    plat::FolderSetWatch set_;
    std::mutex lock_;  // the maps and the changed ids, shared with the worker
    std::unordered_map<std::string, Watched> byPath_;
    std::unordered_map<int, std::string> byId_;
    std::set<int> changed_;
    std::atomic<bool> outOfWatches_{false};
};

} // namespace fm
