/*
 * Reports folder changes to the tree view from worker threads, as posted messages that carry the
 * item of the entry concerned. One kind of watcher covers a folder or its subtree; the other holds
 * a counted set of folders that the ui thread adds and removes while the worker runs. That worker
 * only notes the changed ids under the lock and posts, and the ui thread then collects the paths.
 * Both kinds stop their thread before closing the watch it waits on.
 */
#include "filemanager/xChangeThread.h"

#include <cerrno>
#include <climits>
#include <cstdio>

#include "core/UserServices.h"

namespace fm {

xChangeThreadBase::xChangeThreadBase(const char* path, xChangeWindow* window, uintptr_t item, uint32_t message,
                                     plat::FolderWatch::Scope scope, plat::FolderWatch::Filter filter)
    : window_(window), item_(item), message_(message), path_(path ? path : "") {
    if (!watch_.Open(path_.c_str(), scope, filter)) openError_ = watch_.Error();
}

xChangeThreadBase::~xChangeThreadBase() {
    Stop();
    watch_.Close();
}

void xChangeThreadBase::OnStarted() {
    const size_t below = watch_.WatchSubtree(
        [](void* self) { return static_cast<xChangeThreadBase*>(self)->StopRequested(); }, this);
    if (watch_.OutOfWatches()) outOfWatches_ = true;
    // A folder changed before its watch was added went unseen: the view looks again.
    if (below > 0 && window_ && !StopRequested()) window_->Post(message_, item_, 0);
}

bool xChangeThreadBase::OnEvent() {
    const plat::FolderWatch::Changes changes = watch_.TakeChanges();
    if (watch_.OutOfWatches()) outOfWatches_ = true;
    if (changes.count > 0 && window_) window_->Post(message_, item_, 0);
    // When the watch is no longer armed this returns false, and the base loop then waits for the
    // stop event alone.
    return changes.armed;
}

void xChangeThreadBase::OnWaitFailed(int code) {
    // With no open error the wait itself failed, so the base's report of the code is right.
    // Otherwise the code only tells of the empty handle, and the reason kept from opening is shown
    // with the path.
    if (openError_ == 0) {
        xEventThread::OnWaitFailed(code);
        return;
    }
    char reason[200];
    char text[4400];
    plat::SystemErrorText(openError_, reason, sizeof reason);
    std::snprintf(text, sizeof text, "%s\n%s", path_.c_str(), reason);
    DeferMessageBox(text, kMbOk | kMbIconStop);
}

xTreeChangeThread::xTreeChangeThread(xChangeWindow* window, uintptr_t item) : window_(window), item_(item) {
    // Not open: the thread waits on an empty handle, which ends it with the failure shown.
    set_.Open();
    Start(set_.Handle());
}

xTreeChangeThread::~xTreeChangeThread() {
    Stop();
    set_.Close();
}

bool xTreeChangeThread::Watch(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    Watched& w = byPath_[path];
    // A path that could not be added stays in the map with id 0, so further calls return false
    // without another try until its count is back to zero.
    if (w.count++ > 0) return w.id != 0;
    int error = 0;
    w.id = set_.Add(path.c_str(), SIZE_MAX, &error);
    if (w.id == 0) {
        if (error == ENOSPC) outOfWatches_ = true;
        return false;
    }
    // The same folder under another name (a link) shares its id.
    byId_[w.id] = path;
    return true;
}

void xTreeChangeThread::Unwatch(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = byPath_.find(path);
    // Watch twice and Unwatch once leaves a count of 1, and the watch stays. An unknown path is
    // ignored.
    if (it == byPath_.end() || --it->second.count > 0) return;
    const int id = it->second.id;
    byPath_.erase(it);
    if (id == 0) return;
    const auto named = byId_.find(id);
    if (named != byId_.end() && named->second == path) {
        byId_.erase(named);
        bool shared = false;
        for (const auto& [other, w] : byPath_)
            if (w.id == id) {
                byId_[id] = other;
                shared = true;
                break;
            }
        if (shared) return;
    }
    set_.Remove(id);
    changed_.erase(id);
}

std::vector<std::string> xTreeChangeThread::TakeChangedFolders() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> out;
    for (int id : changed_) {
        const auto it = byId_.find(id);
        if (it != byId_.end()) out.push_back(it->second);
    }
    changed_.clear();
    return out;
}

size_t xTreeChangeThread::WatchedFolders() {
    std::lock_guard<std::mutex> hold(lock_);
    return byId_.size();
}

bool xTreeChangeThread::OnEvent() {
    const std::vector<int> ids = set_.TakeChanged(true);
    if (ids.empty()) return true;
    {
        // The ids are stored before the message is posted, so a view that handles it at once finds
        // them.
        std::lock_guard<std::mutex> hold(lock_);
        changed_.insert(ids.begin(), ids.end());
    }
    if (window_) window_->Post(kMsgSubtreeChanged, item_, 0);
    return true;
}

} // namespace fm
