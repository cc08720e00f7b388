/*
 * Keeps one inotify instance and a map from watch descriptors to folder paths, since an event
 * carries only a descriptor and a name inside that folder. Open watches the root, and for a
 * subtree WatchSubtree then walks down and fills the map. TakeChanges drains the queue, counts
 * what passes the filter and keeps the map in step, adding trees that appear and forgetting those
 * that move away. There is no lock, so calls that use the map must not overlap.
 */
#include "platform/base/FolderWatch.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace plat {

namespace {
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;
} // namespace

struct FolderWatch::Impl {
    int fd = -1;
    int error = 0;
    int rootWd = -1;
    Scope scope = Scope::Folder;
    Filter filter = Filter::FolderNames;
    dev_t device = 0;
    bool outOfWatches = false;
    std::unordered_map<int, std::string> folders;  // watch descriptor -> path

    // The root may be reached through a link; below it links are never followed.
    int AddOne(const std::string& path, bool follow = false) {
        const uint32_t mask = kNameEvents | kSelfEvents | IN_ONLYDIR | (follow ? 0u : IN_DONT_FOLLOW);
        const int wd = inotify_add_watch(fd, path.c_str(), mask);
        if (wd >= 0) {
            folders[wd] = path;
        } else if (errno == ENOSPC) {
            outOfWatches = true;
        }
        return wd;
    }

    // Watches `path` and the folders below it that lie on the watched file system. Symbolic
    // links are not followed, so a loop cannot be walked.
    void AddTree(const std::string& path, bool (*cancelled)(void*) = nullptr, void* context = nullptr) {
        // A list of folders still to visit replaces recursion, so the depth of the tree does not
        // use up the stack.
        std::vector<std::string> pending{path};
        while (!pending.empty()) {
            if (cancelled && cancelled(context)) return;
            std::string folder = std::move(pending.back());
            pending.pop_back();
            // Watched before it is read: a subfolder made in between is at least queued as an
            // event, and one seen both ways gets the same descriptor again. When the watch fails,
            // the folders below are skipped too.
            if (AddOne(folder, folder == path) < 0) continue;
            DIR* dir = opendir(folder.c_str());
            if (!dir) continue;
            while (const dirent* entry = readdir(dir)) {
                if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
                // Some file systems do not fill in d_type, so DT_UNKNOWN goes on to lstat, which
                // decides.
                if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
                std::string child = folder + (folder.back() == '/' ? "" : "/") + entry->d_name;
                struct stat st{};
                if (lstat(child.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != device) continue;
                pending.push_back(std::move(child));
            }
            closedir(dir);
        }
    }

    // A folder moved away keeps its watches in inotify; below another parent they would
    // report changes that are no longer in the subtree.
    void ForgetTree(const std::string& path) {
        // The slash keeps siblings apart: forgetting "/r/a" takes "/r/a/x" along but leaves
        // "/r/ab".
        const std::string below = path + "/";
        for (auto it = folders.begin(); it != folders.end();) {
            if (it->first != rootWd && (it->second == path || it->second.compare(0, below.size(), below) == 0)) {
                inotify_rm_watch(fd, it->first);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Folder events pass either filter, so the upkeep of a subtree in TakeChanges works with
    // FolderNames as well.
    bool Passes(uint32_t mask) const { return filter == Filter::AllNames || (mask & IN_ISDIR); }
};

FolderWatch::FolderWatch() : impl_(new Impl) {}
FolderWatch::~FolderWatch() { Close(); }

bool FolderWatch::Open(const char* path, Scope scope, Filter filter) {
    Close();
    Impl& m = *impl_;
    m.scope = scope;
    m.filter = filter;
    struct stat st{};
    if (!path || stat(path, &st) != 0) {
        m.error = path ? errno : EINVAL;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        m.error = ENOTDIR;
        return false;
    }
    m.device = st.st_dev;
    m.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m.fd < 0) {
        m.error = errno;
        return false;
    }
    m.rootWd = m.AddOne(path, true);
    if (m.rootWd < 0) {
        // Saved first, because Close sets the error back to 0.
        const int error = errno ? errno : EINVAL;
        Close();
        m.error = error;
        return false;
    }
    return true;
}

size_t FolderWatch::WatchSubtree(bool (*cancelled)(void*), void* context) {
    Impl& m = *impl_;
    if (m.fd < 0 || m.scope != Scope::Subtree) return 0;
    const auto root = m.folders.find(m.rootWd);
    if (root == m.folders.end()) return 0;
    const std::string path = root->second;
    // The walk puts the root back. inotify returns the same descriptor for a folder it already
    // watches, so rootWd stays valid.
    m.folders.erase(root);
    m.AddTree(path, cancelled, context);
    // The root is not counted: a root with three folders below it gives 3.
    return m.folders.size() > 0 ? m.folders.size() - 1 : 0;
}

void FolderWatch::Close() {
    Impl& m = *impl_;
    // Closing the instance drops all its watches in the kernel, so none is removed singly.
    if (m.fd >= 0) close(m.fd);
    m.fd = -1;
    m.rootWd = -1;
    m.folders.clear();
    m.outOfWatches = false;
    m.error = 0;
}

int FolderWatch::Handle() const { return impl_->fd; }
int FolderWatch::Error() const { return impl_->error; }
bool FolderWatch::OutOfWatches() const { return impl_->outOfWatches; }
size_t FolderWatch::WatchedFolders() const { return impl_->folders.size(); }

FolderWatch::Changes FolderWatch::TakeChanges() {
    Impl& m = *impl_;
    Changes changes;
    if (m.fd < 0) {
        changes.armed = false;
        return changes;
    }
    // Room for 16 events with the longest name; a read whose buffer cannot hold the next event
    // would fail with EINVAL.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t n = read(m.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The queue is empty, which is the normal end; other failures disarm the watch.
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            m.error = n < 0 ? errno : EIO;
            changes.armed = false;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Changes were lost: whoever refreshes must look again.
                ++changes.count;
                continue;
            }
            if (event->mask & IN_IGNORED) {
                m.folders.erase(event->wd);
                if (event->wd == m.rootWd) changes.armed = false;
                continue;
            }
            if (event->mask & kSelfEvents) {
                // Below the root the parent reports the same change by name.
                if (event->wd == m.rootWd) {
                    ++changes.count;
                    changes.armed = false;
                    // A moved root would go on reporting from its new place. Removing the watch
                    // queues IN_IGNORED, which then takes the root out of the map.
                    if (event->mask & IN_MOVE_SELF) inotify_rm_watch(m.fd, m.rootWd);
                }
                continue;
            }
            if (!(event->mask & kNameEvents) || !m.Passes(event->mask)) continue;
            // Counts events, not entries: renaming a folder from "a" to "b" within the root adds
            // two, one for each name.
            ++changes.count;
            if (m.scope != Scope::Subtree || !(event->mask & IN_ISDIR) || !event->len) continue;
            const auto parent = m.folders.find(event->wd);
            // The parent may have been forgotten while its events were still queued; without its
            // path the child cannot be named.
            if (parent == m.folders.end()) continue;
            const std::string& base = parent->second;
            const std::string child = base + (base.back() == '/' ? "" : "/") + event->name;
            // A folder moved within the subtree sends IN_MOVED_FROM first and IN_MOVED_TO after
            // it, so its old paths are forgotten before the tree is added under the new one.
            if (event->mask & (IN_CREATE | IN_MOVED_TO)) m.AddTree(child);
            if (event->mask & IN_MOVED_FROM) m.ForgetTree(child);
        }
    }
    return changes;
}

} // namespace plat
