/*
 * Keeps an in-memory tree of browsable places: local drives and folders, the network
 * neighbourhood, and computers reached over a serial or TCP/IP link. Parents own their children,
 * while live_ maps item numbers to raw pointers, so messages and late answers name a node by
 * number and find nothing once it is gone. Expand fills a node through Populate. Local levels are
 * listed at once; link levels, and network levels that are not cached, are requested and filled by
 * the ...Arrived methods or NetworkListed. An unlisted node holds a placeholder child. Before a
 * node is destroyed, ReleaseSubtree or Forget must unregister it.
 */
#include "filemanager/xFolderTree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <strings.h>
#include <unordered_set>

namespace fm {

namespace {

constexpr const char* kPlaceholderLabel = ">> PlusItem <<";

// The type readdir gives settles most entries without a stat. Links and unknown types need one,
// and since stat follows links, a link to a folder counts as a folder while a broken link does
// not.
bool IsFolderEntry(const std::string& folder, const dirent* e) {
    if (e->d_type == DT_DIR) return true;
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return stat((folder + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Matches exactly "." and "..". A hidden folder such as ".git" fails both tests and is listed like
// the others.
bool IsDotName(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// The subfolder names of a local folder; false when it cannot be read.
bool ListSubfolders(const std::string& path, std::vector<std::string>* names, bool firstOnly = false) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    while (const dirent* e = readdir(dir)) {
        if (IsDotName(e->d_name) || !IsFolderEntry(path, e)) continue;
        names->emplace_back(e->d_name);
        // One name is enough for a caller that only asks whether subfolders exist, which spares
        // reading the rest of a big folder.
        if (firstOnly) break;
    }
    closedir(dir);
    return true;
}

// Under "/" the name "usr" gives "/usr", not "//usr". Paths are compared as plain strings
// throughout the tree, so each folder needs this one spelling.
std::string ChildPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool IsFolderPath(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The order of the tree's sorted entries: by name without regard to case, then by case.
bool SortsBefore(const std::string& a, const std::string& b) {
    // "Docs" and "docs" tie in the first comparison, then the byte order puts "Docs" first.
    // Different names therefore never compare as equal, and their order is stable from one listing
    // to the next.
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

// Decides whether an expanded folder gets its own change watcher. A path that belongs to no known
// mount counts as not fixed.
bool OnFixedDrive(const std::string& path) {
    const auto mounts = plat::ListMounts();
    const plat::Mount* m = plat::DeepestMount(mounts, path);
    return m != nullptr && (m->drive == plat::DriveType::Fixed || m->drive == plat::DriveType::RamDisk);
}

} // namespace

std::string DriveDisplayText(const plat::Mount& mount) {
    // Only a remote mount with a known source gets the longer text: root "/mnt/docs" with source
    // "//SRV/Docs" reads "/mnt/docs - //srv/docs". This is the label alone; the node's path stays
    // the mount root.
    if (mount.drive != plat::DriveType::Remote || mount.source.empty()) return mount.root;
    std::string name = mount.source;
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 would be where char is signed.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return mount.root + " - " + name;
}

// ---- nodes -----------------------------------------------------------------------------------

xAppPath xTreeNode::Place() const {
    // A virtual place is identified by its label, and FindItemForPath searches by that label.
    // Other places carry their path plus the kind of the root above them, which tells a local path
    // from one on a linked computer.
    if (IsVirtualKind(kind_)) return xAppPath(label_, kind_);
    return xAppPath(path_, LinkRootKind());
}

// Walks up from the node itself to the nearest virtual one. A placeholder carries kThisComputer as
// its kind, so it is skipped; otherwise one below a serial link would claim to be local.
ItemKind xTreeNode::LinkRootKind() const {
    for (const xTreeNode* n = this; n != nullptr; n = n->parent_)
        if (IsVirtualKind(n->kind_) && !n->placeholder_) return n->kind_;
    return kNoKind;
}

// Only a local folder is looked at on disk. The other kinds accepted here answer yes unseen, so
// expanding them may still show nothing.
bool xTreeNode::MayHaveChildren() const {
    if (placeholder_) return false;
    if (IsVirtualKind(kind_) || IsDriveKind(kind_) || kind_ == kFtpFolder || kind_ == kNetworkFolder) return true;
    if (kind_ == kLocalFolder) {
        std::vector<std::string> one;
        // A folder that cannot be read counts as having no subfolders, so it gets no placeholder.
        return ListSubfolders(path_, &one, true) && !one.empty();
    }
    return false;
}

bool xTreeNode::StillExists() const {
    // Only local folders are checked. Drives, remote folders and network folders are taken as
    // present without asking anyone.
    if (kind_ == kLocalFolder) return IsFolderPath(path_);
    return kind_ == kLocalDrive || kind_ == kRemoteDrive || kind_ == kRemoteFolder || kind_ == kNetworkFolder;
}

// ---- the tree --------------------------------------------------------------------------------

xFolderTree::xFolderTree(xChangeWindow* window, xLinkTable* links, uintptr_t replyWindow)
    : window_(window), links_(links), replyWindow_(replyWindow) {
    // Network answers are announced to the window, so without one there is no lister, and code
    // using network_ has to test it for null.
    if (window_ != nullptr) network_ = std::make_unique<xNetworkLister>(window_);
    BuildRoots();
}

void xFolderTree::BuildRoots() {
    // The roots are created closed, with a placeholder each; nothing below them is listed until
    // Expand is called.
    for (ItemKind k : {kThisComputer, kNetworkNeighbourhood, kRemoteConnection}) {
        xTreeNode* root = AddNode(nullptr, k, std::string(), KindRootName(k), kImageByKind, false);
        AddPlaceholder(root);
    }
}

namespace {

// A parent is recorded before its children. RebuildTree relies on that order, because LocatePath
// finds virtual and network places only among nodes already listed. A closed node ends the
// descent.
void CollectExpanded(const xTreeNode* node, std::vector<xAppPath>* places) {
    if (!node->IsExpanded()) return;
    places->push_back(node->Place());
    for (const auto& c : node->Children()) CollectExpanded(c.get(), places);
}

} // namespace

// Closes everything and reopens the recorded places in new nodes. Item numbers keep counting up,
// so numbers and pointers held from before the call no longer lead to a node.
void xFolderTree::RebuildTree() {
    std::vector<xAppPath> open;
    for (const auto& r : roots_) CollectExpanded(r.get(), &open);
    for (auto& r : roots_) ReleaseSubtree(r.get());
    roots_.clear();
    BuildRoots();
    for (const xAppPath& place : open) LocatePath(place, true);
}

xFolderTree::~xFolderTree() {
    // Must run while the whole tree still stands: Forget climbs through the parents to the drive's
    // watcher to end each watch.
    for (auto& r : roots_) ReleaseSubtree(r.get());
}

// Gives null for a number whose node was removed. Numbers come from a counter that only goes up,
// so a late message does not hit a newer node by mistake.
xTreeNode* xFolderTree::Find(uintptr_t item) const {
    const auto it = live_.find(item);
    return it == live_.end() ? nullptr : it->second;
}

xTreeNode* xFolderTree::FindRoot(ItemKind kind) const {
    for (const auto& r : roots_)
        if (r->kind_ == kind) return r.get();
    return nullptr;
}

// Creates, registers and inserts a node; a null parent puts it among the roots. The returned
// pointer stays good while the list grows, since the vector moves the unique_ptr and not the node,
// but it dies with the node.
xTreeNode* xFolderTree::AddNode(xTreeNode* parent, ItemKind kind, std::string path, std::string label, int image,
                                bool sorted) {
    auto node = std::make_unique<xTreeNode>();
    node->kind_ = kind;
    // The image is worked out from the path, so this has to come before the path is moved into the
    // node.
    node->image_ = image == kImageByKind ? KindImageIndex(kind, path) : image;
    node->path_ = std::move(path);
    node->label_ = std::move(label);
    node->parent_ = parent;
    node->item_ = nextItem_++;
    xTreeNode* raw = node.get();
    live_[raw->item_] = raw;
    auto& list = parent != nullptr ? parent->children_ : roots_;
    auto at = list.end();
    // With "Alpha" and "gamma" listed, a new "Beta" stops at "gamma", the first folder it sorts
    // before, and goes in front of it. If none sorts after it, it is appended.
    if (sorted) {
        // The placeholder stays first; the folders keep the tree's order.
        at = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<xTreeNode>& n) {
            return !n->placeholder_ && IsFolderKind(n->kind_) && SortsBefore(raw->label_, n->label_);
        });
    }
    list.insert(at, std::move(node));
    return raw;
}

// Marks a node as closed but openable. Clearing expanded_ makes the next Expand list it again, and
// a second call while the placeholder is there does nothing.
void xFolderTree::AddPlaceholder(xTreeNode* node) {
    if (node->HasPlaceholder()) return;
    node->expanded_ = false;
    auto ph = std::make_unique<xTreeNode>();
    ph->kind_ = kThisComputer;
    ph->image_ = KindImageIndex(kThisComputer, std::string());
    ph->label_ = kPlaceholderLabel;
    ph->placeholder_ = true;
    ph->parent_ = node;
    ph->item_ = nextItem_++;
    // The placeholder has an item number like a real node, so Find can return it. That is why
    // Expand, Collapse and Refresh test placeholder_ first.
    live_[ph->item_] = ph.get();
    // It has to be the first child, because RemovePlaceholder takes the front one.
    node->children_.insert(node->children_.begin(), std::move(ph));
}

void xFolderTree::RemovePlaceholder(xTreeNode* node) {
    if (!node->HasPlaceholder()) return;
    Forget(node->children_.front().get());
    node->children_.erase(node->children_.begin());
}

// Unregisters a node without freeing it. The watcher is found through parent_, so the node must
// still hang below its drive, and the drive must still own its watcher.
void xFolderTree::Forget(xTreeNode* node) {
    if (node->subtreeWatched_)
        if (xTreeChangeThread* w = SubtreeWatcherOf(node)) w->Unwatch(node->path_);
    node->subtreeWatched_ = false;
    live_.erase(node->item_);
}

// Climbs to the local drive, whose single watcher serves the folders below it. The result is null
// outside a local drive, and also for a drive that was given no watcher.
xTreeChangeThread* xFolderTree::SubtreeWatcherOf(const xTreeNode* node) {
    for (const xTreeNode* n = node; n != nullptr; n = n->parent_)
        if (n->kind_ == kLocalDrive) return n->treeWatcher_.get();
    return nullptr;
}

// The flag pairs each Watch with one Unwatch: a second call for the same node is ignored, and
// Forget undoes the watch only when the flag is set.
void xFolderTree::WatchForPlaceholder(xTreeNode* node) {
    xTreeChangeThread* w = SubtreeWatcherOf(node);
    if (w == nullptr || node->subtreeWatched_) return;
    w->Watch(node->path_);
    // Counted even when it failed: Unwatch balances it.
    node->subtreeWatched_ = true;
}

// Turns the folder paths reported by the drive's watcher into nodes and brings their placeholders
// up to date. Paths not listed in the tree are skipped, and only items whose placeholder appeared
// or vanished are returned.
std::vector<uintptr_t> xFolderTree::SubtreeChanged(uintptr_t driveItem) {
    std::vector<uintptr_t> changed;
    xTreeNode* drive = Find(driveItem);
    if (drive == nullptr || drive->treeWatcher_ == nullptr) return changed;
    for (const std::string& path : drive->treeWatcher_->TakeChangedFolders())
        if (xTreeNode* n = FindLocalNode(drive, path); n != nullptr && SyncPlaceholder(n->item_)) changed.push_back(n->item_);
    return changed;
}

xTreeNode* xFolderTree::FindLocalNode(xTreeNode* drive, const std::string& path) const {
    xTreeNode* n = drive;
    while (n != nullptr && n->path_ != path) {
        xTreeNode* next = nullptr;
        for (const auto& c : n->children_) {
            const std::string& p = c->path_;
            if (c->placeholder_ || c->kind_ != kLocalFolder || p.size() > path.size() || path.compare(0, p.size(), p) != 0)
                continue;
            // The prefix must end at a path separator: "/home/al" begins "/home/alice", but the
            // next character is "i", so it is not a parent. Null comes back when no listed child
            // leads further.
            if (p.size() == path.size() || path[p.size()] == '/') {
                next = c.get();
                break;
            }
        }
        n = next;
    }
    return n;
}

// Children before parents: every watcher is stopped before any node goes.
void xFolderTree::ReleaseSubtree(xTreeNode* node) {
    // Stops watchers and clears live_ entries but leaves the nodes in their lists. The caller
    // erases them afterwards; erasing without this call would leave dangling pointers in live_.
    for (auto& c : node->children_) ReleaseSubtree(c.get());
    node->folderWatcher_.reset();
    Forget(node);
    // The drive's watcher goes after every folder below it stopped being watched.
    node->treeWatcher_.reset();
}

// False means the node could not be listed, and Expand then leaves it closed. True does not
// promise children: for links and network levels it can mean only that the request is on its way.
bool xFolderTree::Populate(xTreeNode* node, bool refresh) {
    switch (node->kind_) {
    case kThisComputer:
        for (const plat::Mount& m : plat::ListMounts()) {
            xTreeNode* drive = AddNode(node, kLocalDrive, m.root, DriveDisplayText(m), DriveTypeImage(m.drive), false);
            // Only fixed and RAM drives are watched. The watcher is given the drive's item number,
            // the one SubtreeChanged uses to find the drive again. It must exist before the drive
            // is expanded, since WatchForPlaceholder looks it up for each child.
            if (window_ != nullptr && (m.drive == plat::DriveType::Fixed || m.drive == plat::DriveType::RamDisk))
                drive->treeWatcher_ = std::make_unique<xTreeChangeThread>(window_, drive->item_);
            AddPlaceholder(drive);
        }
        return true;
    case kRemoteConnection:
        for (ItemKind k : {kSerialLinkRoot, kTcpIpLinkRoot}) {
            xTreeNode* link = AddNode(node, k, std::string(), KindRootName(k), kImageByKind, false);
            AddPlaceholder(link);
        }
        return true;
    case kLocalDrive:
    case kLocalFolder: {
        std::vector<std::string> names;
        if (!ListSubfolders(node->path_, &names)) return false;
        // A big folder (a shared /tmp holds thousands) costs a sort, not a search per name: a
        // fresh listing goes in sorted, a refresh looks the names it has up by hash.
        std::unordered_set<std::string> known;
        if (refresh)
            for (const auto& c : node->children_) known.insert(c->path_);
        else
            std::sort(names.begin(), names.end(), SortsBefore);
        for (const std::string& name : names) {
            std::string path = ChildPath(node->path_, name);
            // POSIX names differ by case: only the same path is the same child.
            if (refresh && known.count(path)) continue;
            // The refresh flag doubles as the sorted flag. A fresh listing is already in order and
            // is simply appended, while a refresh has to find each new name's position among the
            // existing children.
            xTreeNode* child = AddNode(node, kLocalFolder, std::move(path), name, kImageByKind, refresh);
            // Watched before it is looked into: a subfolder made meanwhile is not missed.
            WatchForPlaceholder(child);
            if (child->MayHaveChildren()) AddPlaceholder(child);
        }
        return true;
    }
    case kSerialLinkRoot:
    case kTcpIpLinkRoot: {
        // The answer comes later, as RemoteDrivesArrived.
        xFInterpreter* link = LinkOf(node);
        if (link == nullptr) return false;
        // The item number travels with the request, so that the answer can be matched to this
        // node, or dropped if the node has gone by then.
        link->RequestDrives(replyWindow_, uint32_t(node->item_));
        return true;
    }
    case kRemoteDrive:
    case kRemoteFolder:
        if (xFInterpreter* link = LinkOf(node))
            link->RequestFoldersWithin(replyWindow_, uint32_t(node->item_), node->path_, "*.*");
        return true;
    case kNetworkNeighbourhood:
    case kNetworkProvider:
    case kNetworkDomain:
    case kNetworkServer:
    case kNetworkFolder:
        return PopulateNetwork(node);
    default:
        // The FTP places are listed by their own service.
        return false;
    }
}

// The network's levels: the provider and the configured servers at once, the rest from the
// cache or, read on the network's thread, when the answer comes (NetworkListed).
bool xFolderTree::PopulateNetwork(xTreeNode* node) {
    NetworkBrowser& browser = NetworkBrowser::Get();
    switch (node->kind_) {
    case kNetworkNeighbourhood: {
        xTreeNode* p = AddNode(node, kNetworkProvider, kNetworkProviderName, kNetworkProviderName, kImageByKind, false);
        AddPlaceholder(p);
        return true;
    }
    case kNetworkDomain:
        // An empty path marks the configured servers entry among the domains; AddNetworkItems
        // recognises it the same way.
        if (node->path_.empty()) {  // "Configured Servers"
            for (const std::string& s : browser.ConfiguredServers()) {
                // Refresh comes through here too, so servers already shown are kept with whatever
                // is open below them, and only new ones are added.
                if (std::any_of(node->children_.begin(), node->children_.end(),
                                [&](const std::unique_ptr<xTreeNode>& n) { return !n->placeholder_ && n->path_ == s; }))
                    continue;
                xTreeNode* server = AddNode(node, kNetworkServer, s, TidyNetworkName(s), kImageByKind, false);
                AddPlaceholder(server);
            }
            return true;
        }
        break;
    case kNetworkProvider:
        // Tested by label so that listing the provider again does not add a second entry.
        if (MatchChild(node, kConfiguredServersName) == nullptr) {
            xTreeNode* c = AddNode(node, kNetworkDomain, std::string(), kConfiguredServersName, kImageByKind, false);
            AddPlaceholder(c);
        }
        break;
    default:
        break;
    }
    std::vector<TNetworkItem> items;
    if (browser.Cached(node->kind_, node->path_, &items)) {
        AddNetworkItems(node, items);
        return true;
    }
    // Without a window nothing can answer: the provider shows its configured servers only.
    if (network_ == nullptr) return node->kind_ == kNetworkProvider;
    network_->Request(node->item_, node->kind_, node->path_);
    return true;
}

// Replaces the node's children as a whole, placeholder included. Items the caller holds for the
// old children stop resolving.
void xFolderTree::AddNetworkItems(xTreeNode* node, const std::vector<TNetworkItem>& items) {
    // A provider's workgroups come before its configured servers.
    std::unique_ptr<xTreeNode> configured;
    if (node->kind_ == kNetworkProvider) {
        auto& kids = node->children_;
        const auto it = std::find_if(kids.begin(), kids.end(), [](const std::unique_ptr<xTreeNode>& n) {
            return !n->placeholder_ && n->kind_ == kNetworkDomain && n->path_.empty();
        });
        if (it != kids.end()) {
            // Moved out so that the clearing below spares it and the servers open under it. The
            // emptied slot must be erased before the loop, which would otherwise pass a null
            // pointer to ReleaseSubtree.
            configured = std::move(*it);
            kids.erase(it);
        }
    }
    for (auto& c : node->children_) ReleaseSubtree(c.get());
    node->children_.clear();
    for (const TNetworkItem& i : items) {
        xTreeNode* child = AddNode(node, i.kind, i.remoteName, i.displayName, kImageByKind, false);
        AddPlaceholder(child);
    }
    if (configured) node->children_.push_back(std::move(configured));
}

bool xFolderTree::NetworkListed(uintptr_t item) {
    std::vector<TNetworkItem> items;
    int error = 0;
    if (network_ == nullptr || !network_->Take(item, &items, &error)) return false;
    xTreeNode* node = Find(item);
    if (node == nullptr) return false;
    // A level read whole is kept; a failed one is read again next time.
    if (error == 0) NetworkBrowser::Get().Store(node->kind_, node->path_, items);
    if (node->kind_ == kNetworkFolder || node->kind_ == kNetworkServer)
        std::sort(items.begin(), items.end(),
                  [](const TNetworkItem& a, const TNetworkItem& b) { return SortsBefore(a.displayName, b.displayName); });
    AddNetworkItems(node, items);
    // The node may have been collapsed while the request ran. Its placeholder has just been
    // replaced by real children, so it has to count as expanded again.
    node->expanded_ = true;
    return true;
}

// Adds the server, then opens the neighbourhood, the provider and the configured servers entry in
// turn, because each level exists only once the one above it is listed. Null is returned as soon
// as one step fails.
xTreeNode* xFolderTree::ConfiguredServer(const std::string& text) {
    const std::string server = NetworkBrowser::Get().AddConfiguredServer(text);
    xTreeNode* root = FindRoot(kNetworkNeighbourhood);
    if (server.empty() || root == nullptr || !Expand(root->item_)) return nullptr;
    xTreeNode* provider = MatchChild(root, kNetworkProviderName);
    if (provider == nullptr || !Expand(provider->item_)) return nullptr;
    xTreeNode* configured = MatchChild(provider, kConfiguredServersName);
    if (configured == nullptr) return nullptr;
    // Expand returns at once for an open node and would not show the new server, so an open entry
    // is refreshed instead.
    if (configured->expanded_) Refresh(configured->item_);
    else if (!Expand(configured->item_)) return nullptr;
    for (const auto& c : configured->children_)
        if (!c->placeholder_ && strcasecmp(c->path_.c_str(), server.c_str()) == 0) return c.get();
    return nullptr;
}

bool xFolderTree::Expand(uintptr_t item) {
    xTreeNode* node = Find(item);
    if (node == nullptr || node->placeholder_) return false;
    if (node->expanded_) return true;
    if (IsVirtualKind(node->kind_) && !IsListableKind(node->kind_)) return false;
    const bool hadPlaceholder = node->HasPlaceholder();
    // Without a placeholder the node may already have children, so it is filled as a refresh,
    // which for local folders skips those present. The placeholder goes only after success; on
    // failure it stays and the node can be opened again.
    if (!Populate(node, !hadPlaceholder)) return false;
    RemovePlaceholder(node);
    node->expanded_ = true;
    // This watcher reports changes directly inside the open folder under its item number, which
    // FolderChanged handles. Closed folders rely on the drive's subtree watcher instead.
    if (window_ != nullptr && (node->kind_ == kLocalDrive || node->kind_ == kLocalFolder) && OnFixedDrive(node->path_))
        node->folderWatcher_ = std::make_unique<xFolderChangeThread>(node->path_.c_str(), window_, node->item_);
    return true;
}

// Throws the children away and does not just hide them, so the next Expand lists the place anew.
// Pointers to nodes below this one are invalid afterwards.
void xFolderTree::Collapse(uintptr_t item) {
    xTreeNode* node = Find(item);
    if (node == nullptr || node->placeholder_) return;
    node->folderWatcher_.reset();
    for (auto& c : node->children_) ReleaseSubtree(c.get());
    node->children_.clear();
    node->expanded_ = false;
    if (node->MayHaveChildren()) AddPlaceholder(node);
}

void xFolderTree::Refresh(uintptr_t item) {
    xTreeNode* node = Find(item);
    if (node == nullptr || node->placeholder_) return;
    // For local folders this only adds what is new; FolderChanged removes vanished children before
    // it calls here.
    Populate(node, true);
    // AddPlaceholder also marks the node closed, so an open node left without children, but able
    // to have some, can be expanded again.
    if (node->children_.empty() && node->MayHaveChildren()) AddPlaceholder(node);
}

void xFolderTree::DeleteItem(uintptr_t item) {
    xTreeNode* node = Find(item);
    if (node == nullptr) return;
    // Comes before the erase because it needs the node and its parents alive. After the erase the
    // node pointer is dangling.
    ReleaseSubtree(node);
    auto& list = node->parent_ != nullptr ? node->parent_->children_ : roots_;
    list.erase(std::find_if(list.begin(), list.end(),
                            [&](const std::unique_ptr<xTreeNode>& n) { return n.get() == node; }));
}

// Makes a closed node's placeholder agree with whether it can have children now, and returns true
// only if something was added or removed. Open nodes show their real children and are left alone.
bool xFolderTree::SyncPlaceholder(uintptr_t item) {
    xTreeNode* node = Find(item);
    if (node == nullptr || node->placeholder_ || node->expanded_) return false;
    if (node->MayHaveChildren()) {
        if (!node->children_.empty()) return false;
        AddPlaceholder(node);
        return true;
    }
    if (!node->HasPlaceholder()) return false;
    RemovePlaceholder(node);
    return true;
}

// True means the message was one of the tree's own, even if its item is gone or nothing changed.
bool xFolderTree::OnMessage(uint32_t message, uintptr_t item) {
    if (message == kMsgFolderChanged) {
        FolderChanged(item);
        return true;
    }
    if (message == kMsgSubtreeChanged) {
        SubtreeChanged(item);
        return true;
    }
    return false;
}

void xFolderTree::FolderChanged(uintptr_t item) {
    xTreeNode* node = Find(item);
    if (node == nullptr) return;
    if (!node->StillExists()) {
        DeleteItem(item);
        return;
    }
    if (!node->expanded_) {
        const ItemKind category = node->LinkRootKind();
        // A folder on a linked computer cannot be examined from here. The question is sent over
        // the link, and HasSubfoldersArrived sets the placeholder when the answer comes.
        if (category == kSerialLinkRoot || category == kTcpIpLinkRoot) {
            if (xFInterpreter* link = LinkOf(node))
                link->RequestHasSubFolders(replyWindow_, uint32_t(node->item_), node->path_);
            return;
        }
        SyncPlaceholder(item);
        return;
    }
    // One listing tells what went (not a look at every child: a big folder changes often).
    std::unordered_set<std::string> present;
    std::vector<std::string> names;
    // If the folder cannot be listed, an empty result would make every child look deleted, so each
    // child's path is then checked on its own.
    const bool listed = ListSubfolders(node->path_, &names);
    for (const std::string& n : names) present.insert(ChildPath(node->path_, n));
    // Collected first because DeleteItem erases from children_, which would invalidate the loop
    // running over it.
    std::vector<uintptr_t> gone;
    for (const auto& c : node->children_)
        if (!c->placeholder_ && c->kind_ == kLocalFolder && (listed ? !present.count(c->path_) : !IsFolderPath(c->path_)))
            gone.push_back(c->item_);
    for (uintptr_t g : gone) DeleteItem(g);
    Refresh(item);
}

// Null for nodes outside the two link roots and when there is no link table, so callers test the
// result before sending.
xFInterpreter* xFolderTree::LinkOf(const xTreeNode* node) const {
    if (links_ == nullptr) return nullptr;
    switch (node->LinkRootKind()) {
    case kSerialLinkRoot: return links_->SerialLink();
    case kTcpIpLinkRoot: return links_->CurrentTcpLink();
    default: return nullptr;
    }
}

namespace {

// The linked computer's drive types are the other system's numbers.
int RemoteDriveImage(char type) {
    switch (type) {
    case 2: return DriveTypeImage(plat::DriveType::Removable);
    case 3: return DriveTypeImage(plat::DriveType::Fixed);
    case 4: return DriveTypeImage(plat::DriveType::Remote);
    case 6: return DriveTypeImage(plat::DriveType::RamDisk);
    default: return DriveTypeImage(plat::DriveType::CdRom);
    }
}

} // namespace

void xFolderTree::RemoteDrivesArrived(uintptr_t item, const std::vector<TRemoteDriveEntry>& drives) {
    xTreeNode* node = Find(item);
    if (node == nullptr) return;
    // The answer replaces whatever is there, placeholder included, so receiving it twice does not
    // double the drives.
    for (auto& c : node->children_) ReleaseSubtree(c.get());
    node->children_.clear();
    for (const TRemoteDriveEntry& d : drives) {
        // Letter C without display text gives "C:\". The path is the first three characters of the
        // label, so a display text has to begin with the drive root in that form.
        const std::string label = !d.displayText.empty() ? d.displayText : std::string(1, d.letter) + ":\\";
        xTreeNode* drive = AddNode(node, kRemoteDrive, label.substr(0, 3), label, RemoteDriveImage(d.driveType), false);
        AddPlaceholder(drive);
    }
    node->expanded_ = true;
}

void xFolderTree::RemoteFoldersArrived(uintptr_t item, const std::vector<TWin32FindData>& entries) {
    xTreeNode* node = Find(item);
    if (node == nullptr) return;
    for (auto& c : node->children_) ReleaseSubtree(c.get());
    node->children_.clear();
    // Avoids a doubled separator: "C:\" stays as it is, giving "C:\Temp", while "C:\Temp" gains
    // one and gives "C:\Temp\logs".
    const std::string base = !node->path_.empty() && node->path_.back() == '\\' ? node->path_ : node->path_ + "\\";
    for (const TWin32FindData& e : entries) {
        // The request asks for all names, so files come back as well; they are dropped here
        // together with the two dot entries.
        if ((e.attributes & kAttributeFolder) == 0 || e.name == "." || e.name == "..") continue;
        xTreeNode* folder = AddNode(node, kRemoteFolder, base + e.name, e.name, kImageByKind, true);
        if (e.hasSubfolders != 0) AddPlaceholder(folder);
    }
    node->expanded_ = true;
}

void xFolderTree::HasSubfoldersArrived(uintptr_t item, bool has) {
    xTreeNode* node = Find(item);
    // An answer that comes after the node was expanded is out of date: the real children are
    // already shown.
    if (node == nullptr || node->expanded_) return;
    if (has) {
        AddPlaceholder(node);
    } else {
        RemovePlaceholder(node);
    }
}

// Compares labels exactly, case included. For local folders the label is the plain folder name, so
// this follows one path step.
xTreeNode* xFolderTree::MatchChild(const xTreeNode* node, const std::string& name) {
    for (const auto& c : node->children_)
        if (!c->placeholder_ && c->label_ == name) return c.get();
    return nullptr;
}

xTreeNode* xFolderTree::DriveNodeFor(const std::string& path, bool expand) {
    xTreeNode* computer = FindRoot(kThisComputer);
    // With expand false the tree is left unchanged, and a computer entry that is still closed
    // yields no drive.
    if (computer == nullptr || (expand ? !Expand(computer->item_) : !computer->expanded_)) return nullptr;
    xTreeNode* best = nullptr;
    for (const auto& c : computer->children_) {
        if (c->kind_ != kLocalDrive) continue;
        const std::string& r = c->path_;
        // For "/home/ann" both "/" and "/home" hold the path, and the longer root wins.
        // "/homework" is not held by "/home", since the character after the prefix is "w" and not
        // a slash.
        const bool holds = r == "/" ? path.size() >= 1 && path[0] == '/'
                                    : path == r || (path.compare(0, r.size(), r) == 0 && path.size() > r.size() &&
                                                    path[r.size()] == '/');
        if (holds && (best == nullptr || r.size() > best->path_.size())) best = c.get();
    }
    return best;
}

xTreeNode* xFolderTree::LocatePath(const xAppPath& place, bool expandLast) {
    // Network levels come later: only what is listed already can be found.
    if (place.IsVirtual() || IsNetworkKind(place.Kind())) {
        xTreeNode* node = FindItemForPath(place);
        if (node != nullptr && expandLast) Expand(node->item_);
        return node;
    }
    if (place.Kind() != kThisComputer || place.Path().empty() || place.Path()[0] != '/') return nullptr;
    xTreeNode* node = DriveNodeFor(place.Path(), true);
    if (node == nullptr) return nullptr;
    // On the drive "/home", the path "/home/ann" leaves "/ann". The leading slash yields an empty
    // first name, which the loop skips, as it does doubled or trailing slashes.
    std::string rest = place.Path().substr(node->path_ == "/" ? 1 : node->path_.size());
    size_t at = 0;
    while (at < rest.size()) {
        const size_t slash = rest.find('/', at);
        const std::string name = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        at = slash == std::string::npos ? rest.size() : slash + 1;
        if (name.empty()) continue;
        // The child exists only once its parent is listed. Folders opened along the way stay open
        // even if a later name is not found.
        if (!Expand(node->item_)) return nullptr;
        node = MatchChild(node, name);
        if (node == nullptr) return nullptr;
    }
    // The result is ignored on purpose: a folder that cannot be opened has still been located.
    if (expandLast) Expand(node->item_);
    return node;
}

namespace {

// The virtual entry of a label among the entries already listed (labels compare exactly).
xTreeNode* FindVirtual(const std::vector<std::unique_ptr<xTreeNode>>& list, const std::string& label) {
    for (const auto& n : list) {
        // The search goes down only through virtual entries, so local folders with the same label
        // are neither matched nor searched. The first match in depth-first order wins.
        if (n->IsPlaceholder() || !IsVirtualKind(n->Kind())) continue;
        if (n->Label() == label) return n.get();
        if (xTreeNode* inner = FindVirtual(n->Children(), label)) return inner;
    }
    return nullptr;
}

// A network share or folder among the entries already listed (names compare without regard
// to case, as the servers do).
xTreeNode* FindNetworkFolder(const std::vector<std::unique_ptr<xTreeNode>>& list, const std::string& path) {
    for (const auto& n : list) {
        if (n->IsPlaceholder() || (!IsNetworkKind(n->Kind()) && n->Kind() != kNetworkNeighbourhood)) continue;
        if (n->Kind() == kNetworkFolder && strcasecmp(n->Path().c_str(), path.c_str()) == 0) return n.get();
        if (xTreeNode* inner = FindNetworkFolder(n->Children(), path)) return inner;
    }
    return nullptr;
}

} // namespace

// Looks a place up without opening anything, unlike LocatePath, so it finds only what is listed at
// the moment.
xTreeNode* xFolderTree::FindItemForPath(const xAppPath& place) const {
    if (place.IsEmpty()) return nullptr;
    if (place.IsVirtual()) return FindVirtual(roots_, place.Path());
    if (IsNetworkKind(place.Kind())) return FindNetworkFolder(roots_, place.Path());
    if (place.Kind() != kThisComputer || place.Path()[0] != '/') return nullptr;
    // The cast is sound because passing false keeps DriveNodeFor from expanding the computer
    // entry.
    xTreeNode* node = const_cast<xFolderTree*>(this)->DriveNodeFor(place.Path(), false);
    if (node == nullptr) return nullptr;
    const std::string rest = place.Path().substr(node->path_ == "/" ? 1 : node->path_.size());
    size_t at = 0;
    while (node != nullptr && at < rest.size()) {
        const size_t slash = rest.find('/', at);
        const std::string name = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        at = slash == std::string::npos ? rest.size() : slash + 1;
        // A closed folder holds no matching child, so the node becomes null here and ends the
        // loop.
        if (!name.empty()) node = MatchChild(node, name);
    }
    return node;
}

} // namespace fm
