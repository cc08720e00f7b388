/*
 * Reads the Windows network one level at a time and hands each level to a folder tree without
 * holding up its thread. Request queues ReadLevel as network work, files the answer under the
 * node's item and posts a message; Take then fetches it. The lister never touches the process's
 * cache: a level gets there only when Store is called with it, and Cached serves it afterwards.
 * The configured servers are a separate list, loaded from the profile at first use. One mutex
 * guards the browser's state, another each lister's answers.
 */
#include "filemanager/xNetworkBrowser.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "platform/base/Ini.h"
#include "platform/net/Smb.h"

namespace fm {

namespace {

constexpr const char* kSection = "Network";
constexpr int kMaxConfigured = 100;

bool SameNetworkName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The server part of "\\host[:port]\..." with its port; empty when there is none.
std::string ServerPart(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.size() < 3 || text[0] != '\\' || text[1] != '\\') return std::string();
    // The search starts after the leading pair of backslashes; with no further one, the whole text
    // is the server. "\\nas:4450\films" gives "\\nas:4450", while "\\\films" leaves just the pair
    // and is refused below.
    const size_t end = text.find('\\', 2);
    std::string server = text.substr(0, end);
    if (server.size() <= 2) return std::string();
    // A name the layer's addresses cannot carry.
    for (char c : server.substr(2))
        if (c == '/' || c == '@' || c == ';' || std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)))
            return std::string();
    return server;
}

// thread: the network layer's. The entries under one level.
int ReadLevel(ItemKind kind, const std::string& remote, std::vector<TNetworkItem>* out) {
    std::string url;
    switch (kind) {
    case kNetworkProvider: url = "smb://"; break;
    case kNetworkDomain: url = "smb://" + remote; break;
    default: url = plat::net::SmbUrlOfUnc(remote); break;
    }
    if (url.empty()) return EINVAL;
    std::vector<plat::net::SmbEntry> entries;
    // Entries delivered along with an error are still converted, so the caller can get a partial
    // list and a nonzero code together.
    const int error = plat::net::SmbList(url, &entries);
    for (const plat::net::SmbEntry& e : entries) {
        TNetworkItem item;
        item.parentName = remote;
        item.comment = e.comment;
        switch (kind) {
        case kNetworkProvider:
            // In these cases `continue` skips the entry altogether, whereas `break` only leaves
            // the switch and lets the item be appended.
            if (e.kind != plat::net::SmbKind::kWorkgroup) continue;
            item.kind = kNetworkDomain;
            item.remoteName = e.name;
            item.displayName = TidyNetworkName(e.name);
            break;
        case kNetworkDomain:
            if (e.kind != plat::net::SmbKind::kServer) continue;
            item.kind = kNetworkServer;
            // The remote name grows level by level, "\\NAS", then "\\NAS\films", then
            // "\\NAS\films\old", so each one can be passed back in as `remote` for the level
            // below.
            item.remoteName = "\\\\" + e.name;
            item.displayName = TidyNetworkName(item.remoteName);
            break;
        case kNetworkServer:
            // Disk shares only; the domain's logon scripts are nothing to browse.
            if (e.kind != plat::net::SmbKind::kFileShare || SameNetworkName(e.name, "Netlogon")) continue;
            item.kind = kNetworkFolder;
            item.remoteName = remote + "\\" + e.name;
            item.displayName = e.name;
            break;
        default:
            // A share is itself stored as kNetworkFolder, so opening a share and opening a folder
            // inside it both come here.
            if (e.kind != plat::net::SmbKind::kFolder) continue;
            item.kind = kNetworkFolder;
            item.remoteName = remote + "\\" + e.name;
            item.displayName = e.name;
            break;
        }
        out->push_back(std::move(item));
    }
    return error;
}

} // namespace

// "WORKGROUP" becomes "Workgroup". "\\SERVER" is first lowered to "\\server", then raised to
// "\\Server". A mixed spelling such as "\\MyHost" fails both tests and is kept.
std::string TidyNetworkName(const std::string& name) {
    std::string n = name;
    if (std::none_of(n.begin(), n.end(), [](unsigned char c) { return std::islower(c); }))
        for (size_t i = 1; i < n.size(); ++i) n[i] = char(std::tolower(static_cast<unsigned char>(n[i])));
    if (n.size() > 2 && n[0] == '\\' && n[1] == '\\' &&
        std::none_of(n.begin(), n.end(), [](unsigned char c) { return std::isupper(c); }))
        n[2] = char(std::toupper(static_cast<unsigned char>(n[2])));
    return n;
}

// ---- the process's cache -----------------------------------------------------------------

// The copies and moves of the file manager reach the network's places from its first use.
NetworkBrowser::NetworkBrowser() { plat::net::EnableSmbPlaces(); }

NetworkBrowser& NetworkBrowser::Get() {
    static NetworkBrowser b;
    return b;
}

// Only forgets the old list; the next call that needs the servers loads the new one. Naming the
// profile already loaded keeps the list in memory, and the cache of read levels is not touched.
void NetworkBrowser::SetProfile(const std::string& file) {
    std::lock_guard<std::mutex> hold(lock_);
    if (file == profile_ && loaded_) return;
    profile_ = file;
    loaded_ = false;
    configured_.clear();
}

// The caller must hold lock_, which is not recursive and so cannot be taken again here. The flag
// is set before the empty-profile test, so having no profile also counts as loaded.
void NetworkBrowser::LoadLocked() {
    if (loaded_) return;
    loaded_ = true;
    if (profile_.empty()) return;
    for (int i = 1; i <= kMaxConfigured; ++i) {
        char value[512] = {};
        plat::IniGetString(profile_.c_str(), kSection, ("Server" + std::to_string(i)).c_str(), "", value, int(sizeof value));
        const std::string server = ServerPart(value);
        // The first missing or unusable key ends the list: with Server1, Server2 and Server4
        // present, Server4 is not read.
        if (server.empty()) break;
        if (std::none_of(configured_.begin(), configured_.end(), [&](const std::string& s) { return SameNetworkName(s, server); }))
            configured_.push_back(server);
    }
}

std::vector<std::string> NetworkBrowser::ConfiguredServers() const {
    std::lock_guard<std::mutex> hold(lock_);
    // The list is loaded lazily even through this const method. The cast is valid because the one
    // instance, the static in Get, is not const.
    const_cast<NetworkBrowser*>(this)->LoadLocked();
    return configured_;
}

// A server already known in another case is not added again: with "\\NAS" in the list,
// "\\nas\films" returns "\\NAS". A full list of kMaxConfigured also returns an empty string.
std::string NetworkBrowser::AddConfiguredServer(const std::string& text) {
    const std::string server = ServerPart(text);
    if (server.empty()) return server;
    std::lock_guard<std::mutex> hold(lock_);
    LoadLocked();
    for (const std::string& s : configured_)
        if (SameNetworkName(s, server)) return s;
    if (int(configured_.size()) >= kMaxConfigured) return std::string();
    configured_.push_back(server);
    if (!profile_.empty())
        plat::IniWriteString(profile_.c_str(), kSection, ("Server" + std::to_string(configured_.size())).c_str(), server.c_str());
    return server;
}

// Walks the whole map because its keys compare case-sensitively and network names must not.
// Entries are appended to `out`, which is left alone on a miss.
bool NetworkBrowser::Cached(ItemKind kind, const std::string& remote, std::vector<TNetworkItem>* out) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& level : cache_) {
        if (level.first.first != kind || !SameNetworkName(level.first.second, remote)) continue;
        out->insert(out->end(), level.second.begin(), level.second.end());
        return true;
    }
    return false;
}

void NetworkBrowser::Store(ItemKind kind, const std::string& remote, const std::vector<TNetworkItem>& items) {
    // Folders change under the user: only the network's own levels are kept.
    if (kind != kNetworkProvider && kind != kNetworkDomain && kind != kNetworkServer) return;
    std::lock_guard<std::mutex> hold(lock_);
    // Replaces an earlier reading under the same key. An empty list is stored too, so Cached then
    // returns true and adds nothing.
    cache_[{kind, remote}] = items;
}

// Finds only servers whose workgroup level has been stored, and tidies the key the same way
// ReadLevel made the workgroup's display name.
std::string NetworkBrowser::DomainOfServer(const std::string& display) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& level : cache_) {
        if (level.first.first != kNetworkDomain) continue;
        for (const TNetworkItem& s : level.second)
            if (SameNetworkName(s.displayName, display)) return TidyNetworkName(level.first.second);
    }
    return std::string();
}

void NetworkBrowser::Reset() {
    std::lock_guard<std::mutex> hold(lock_);
    cache_.clear();
}

// ---- one tree's readings -----------------------------------------------------------------

struct xNetworkLister::Shared {
    // Guards both members below, which the tree's thread and the network thread share.
    std::mutex lock;
    xChangeWindow* window = nullptr;  // null once the tree is gone
    struct Answer {
        std::vector<TNetworkItem> items;
        int error = 0;
    };
    std::map<uintptr_t, Answer> answers;
};

xNetworkLister::xNetworkLister(xChangeWindow* window) : shared_(std::make_shared<Shared>()) { shared_->window = window; }

// Work still queued or running finds the null window and drops its result. The window must outlive
// this object, since a job may post to it until the lock is taken here.
xNetworkLister::~xNetworkLister() {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->window = nullptr;
    shared_->answers.clear();
}

void xNetworkLister::Request(uintptr_t item, ItemKind kind, const std::string& remote) {
    // A weak reference, so that queued work does not keep the state of a deleted tree alive.
    std::weak_ptr<Shared> weak = shared_;
    plat::net::PostSmbWork([weak, item, kind, remote] {
        // Checked before the reading as well, to spare a slow network listing nobody will take.
        // The strong reference ends with this block.
        if (std::shared_ptr<Shared> s = weak.lock()) {
            std::lock_guard<std::mutex> hold(s->lock);
            if (s->window == nullptr) return;
        } else {
            return;
        }
        Shared::Answer a;
        // Read without the lock; otherwise Take and the destructor would wait for the network.
        a.error = ReadLevel(kind, remote, &a.items);
        // Declared before the lock guard, so the mutex is released before this reference, possibly
        // the last one, can free it.
        std::shared_ptr<Shared> s = weak.lock();
        if (!s) return;
        std::lock_guard<std::mutex> hold(s->lock);
        if (s->window == nullptr) return;
        // Stored before the message goes out, so its handler finds the answer. A second answer for
        // the same item replaces one not yet taken.
        s->answers[item] = std::move(a);
        s->window->Post(kMsgNetworkListed, item, 0);
    });
}

// Hands the answer over once: a second call for the item returns false and leaves both outputs
// unchanged.
bool xNetworkLister::Take(uintptr_t item, std::vector<TNetworkItem>* items, int* error) {
    std::lock_guard<std::mutex> hold(shared_->lock);
    const auto it = shared_->answers.find(item);
    if (it == shared_->answers.end()) return false;
    *items = std::move(it->second.items);
    *error = it->second.error;
    shared_->answers.erase(it);
    return true;
}

} // namespace fm
