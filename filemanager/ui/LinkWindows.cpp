/*
 * Holds the sources of the link table and settings, the profile name, and one notice queue for
 * each listening window. DeliverLinkNotice puts a notice into the queues from any thread; a window
 * is told by one posted message and empties its queue with TakeLinkNotices. One mutex guards the
 * queues, and a window must be registered through ListenForLinkNotices before it can receive.
 */
#include "filemanager/ui/LinkWindows.h"

#include <map>
#include <mutex>

namespace fm {
namespace {

FileManagerLinks& Links() {
    static FileManagerLinks l;
    return l;
}

struct Queues {
    std::mutex lock;
    std::map<uintptr_t, std::vector<xNotice>> waiting;
};
Queues& Q() {
    static Queues q;
    return q;
}

// With the lock held: one message per window while its queue is not taken.
bool QueueFor(uintptr_t window, const xNotice& n) {
    auto it = Q().waiting.find(window);
    if (it == Q().waiting.end()) return false;
    // Read before the push: only the notice that finds the queue empty posts, so three in a row
    // cost one message.
    const bool post = it->second.empty();
    it->second.push_back(n);
    if (post) ui::PostMessage(reinterpret_cast<HWND>(window), kMsgLinkNotices, 0, 0);
    return true;
}

} // namespace

void SetFileManagerLinks(FileManagerLinks links) { Links() = std::move(links); }
xLinkTable* FileManagerLinkTable() { return Links().table ? Links().table() : nullptr; }
TLinkSettings* FileManagerLinkSettings() { return Links().settings ? Links().settings() : nullptr; }
const std::string& FileManagerProfile() { return Links().profile; }

void ListenForLinkNotices(HWND window, bool on) {
    std::lock_guard<std::mutex> hold(Q().lock);
    if (on) Q().waiting.emplace(uintptr_t(window), std::vector<xNotice>{});
    else Q().waiting.erase(uintptr_t(window));
}

bool IsLinkWindow(uintptr_t window) {
    std::lock_guard<std::mutex> hold(Q().lock);
    return Q().waiting.count(window) != 0;
}

bool IsSessionNotice(uint32_t message) {
    return message >= kNoticeTransferDenied && message <= kNoticeTotalBytes;
}

bool DeliverLinkNotice(const xNotice& n) {
    std::lock_guard<std::mutex> hold(Q().lock);
    if (n.window != 0) return QueueFor(n.window, n);
    if (!IsSessionNotice(n.message)) return false;
    bool taken = false;
    // QueueFor stands left of the || so that it runs for each window even after one has taken the
    // notice.
    for (auto& w : Q().waiting) taken = QueueFor(w.first, n) || taken;
    return taken;
}

std::vector<xNotice> TakeLinkNotices(HWND window) {
    std::lock_guard<std::mutex> hold(Q().lock);
    auto it = Q().waiting.find(uintptr_t(window));
    if (it == Q().waiting.end()) return {};
    std::vector<xNotice> out;
    // The swap leaves an empty queue in the map, so the window stays registered and the next
    // notice posts again.
    out.swap(it->second);
    return out;
}

} // namespace fm
