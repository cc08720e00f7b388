/*
 * Keeps one inotify instance and the set of watch ids that callers still care about. Open must
 * succeed before Add can watch anything; TakeChanged then drains the queue and reduces it to the
 * ids that changed. The set is also the filter for late events: once an id leaves it, what is
 * still queued for that id is ignored.
 */
#include "platform/base/FolderSetWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

bool FolderSetWatch::Open() {
    std::lock_guard<std::mutex> hold(lock_);
    if (fd_ < 0) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return fd_ >= 0;
}

void FolderSetWatch::Close() {
    std::lock_guard<std::mutex> hold(lock_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    ids_.clear();
}

int FolderSetWatch::Add(const char* path, size_t most, int* error) {
    std::lock_guard<std::mutex> hold(lock_);
    if (error) *error = 0;
    if (fd_ < 0 || !path) {
        if (error) *error = EBADF;
        return 0;
    }
    constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
    // An existing watch comes back with its id; a new one only within the limit.
    const int wd = inotify_add_watch(fd_, path, kEvents);
    if (wd <= 0) {
        if (error) *error = errno;
        return 0;
    }
    // Only the kernel can tell whether the path is a folder already watched, so the watch is made
    // first and undone if it is new and over the limit. With `most` 2 and two folders watched,
    // adding one of them again returns its id, while a third gives ENOSPC.
    if (!ids_.count(wd) && ids_.size() >= most) {
        inotify_rm_watch(fd_, wd);
        if (error) *error = ENOSPC;
        return 0;
    }
    ids_.insert(wd);
    return wd;
}

void FolderSetWatch::Remove(int id) {
    std::lock_guard<std::mutex> hold(lock_);
    if (fd_ >= 0 && ids_.erase(id)) inotify_rm_watch(fd_, id);
}

size_t FolderSetWatch::Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return ids_.size();
}

std::vector<int> FolderSetWatch::TakeChanged(bool folderNamesOnly) {
    std::lock_guard<std::mutex> hold(lock_);
    std::set<int> changed;
    alignas(inotify_event) char buffer[16384];
    while (fd_ >= 0) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        // A signal only interrupts the read; an empty queue ends the loop through EAGAIN.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // The system dropped changes it could not queue: any folder may have had one.
            if (e->mask & IN_Q_OVERFLOW) changed.insert(ids_.begin(), ids_.end());
            constexpr uint32_t kNames = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
            const bool counts = !folderNamesOnly || ((e->mask & kNames) && (e->mask & IN_ISDIR)) ||
                                (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF));
            // Runs before the id is erased below, so a deleted folder is still reported once.
            if (counts && e->wd > 0 && ids_.count(e->wd)) changed.insert(e->wd);
            // A folder that went is no longer watched by the system.
            if (e->mask & IN_IGNORED) ids_.erase(e->wd);
            at += ssize_t(sizeof(inotify_event)) + ssize_t(e->len);
        }
    }
    return std::vector<int>(changed.begin(), changed.end());
}

} // namespace plat
