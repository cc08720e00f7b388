// The file manager's folder tree: the roots "This Computer", "Network Neighbourhood" and
// "Remote Connection", each node listing its children when it expands, a placeholder child
// standing in while they are not listed, and a watcher on each expanded local folder so that
// outside changes show. The view mirrors it entry for entry; an item is a number that is never
// reused, so a message for a node deleted meanwhile finds nothing.
// thread: ui (the tree's owner) for everything; the watchers only post to the window.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/xAppPath.h"
#include "filemanager/xChangeThread.h"
#include "filemanager/xLinkTable.h"
#include "filemanager/xNetworkBrowser.h"

namespace fm {

class xFolderTree;

class xTreeNode {
public:
    ItemKind Kind() const { return kind_; }
    int Image() const { return image_; }
    const std::string& Path() const { return path_; }
    const std::string& Label() const { return label_; }
    uintptr_t Item() const { return item_; }
    xTreeNode* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<xTreeNode>>& Children() const { return children_; }
    bool IsPlaceholder() const { return placeholder_; }
    bool HasPlaceholder() const { return !children_.empty() && children_.front()->placeholder_; }
    bool IsExpanded() const { return expanded_; }
    bool HasFolderWatcher() const { return folderWatcher_ != nullptr; }
    xTreeChangeThread* SubtreeWatcher() const { return treeWatcher_.get(); }
    // The place the panes show for this entry (its label for a virtual one).
    xAppPath Place() const;
    // The kind of the nearest virtual node at or above (0 below "This Computer").
    ItemKind LinkRootKind() const;
    bool MayHaveChildren() const;
    bool StillExists() const;

private:
    friend class xFolderTree;
    ItemKind kind_ = kNoKind;
    int image_ = -1;
    std::string path_;
    std::string label_;
    uintptr_t item_ = 0;
    xTreeNode* parent_ = nullptr;
    bool placeholder_ = false;
    bool expanded_ = false;
    std::vector<std::unique_ptr<xTreeNode>> children_;
    std::unique_ptr<xFolderChangeThread> folderWatcher_;
    std::unique_ptr<xTreeChangeThread> treeWatcher_;  // a fixed or RAM drive's subtree watcher
    bool subtreeWatched_ = false;                     // the drive's watcher watches this folder
};

class xFolderTree {
public:
    // The watchers post their messages to `window` (the view), which hands them to OnMessage.
    // The link roots ask `links` (none: they cannot open); the answers go to `replyWindow` with
    // the node's item as cookie, and come back through the ...Arrived calls.
    explicit xFolderTree(xChangeWindow* window, xLinkTable* links = nullptr, uintptr_t replyWindow = 0);
    ~xFolderTree();
    xFolderTree(const xFolderTree&) = delete;
    xFolderTree& operator=(const xFolderTree&) = delete;

    const std::vector<std::unique_ptr<xTreeNode>>& Roots() const { return roots_; }
    // Null when the item's node is gone.
    xTreeNode* Find(uintptr_t item) const;
    xTreeNode* FindRoot(ItemKind kind) const;

    // Lists the children in place of the placeholder; false (nothing changes) when the node
    // cannot be listed: a folder that cannot be read, a place with no listing here.
    bool Expand(uintptr_t item);
    // Drops the children, puts the placeholder back when the node may have some and stops the
    // folder's watcher.
    void Collapse(uintptr_t item);
    // Adds children that appeared since the listing, keeping the others and their state.
    void Refresh(uintptr_t item);
    void DeleteItem(uintptr_t item);
    // A collapsed node's placeholder follows whether it may have children; true when it changed.
    bool SyncPlaceholder(uintptr_t item);

    // The watchers' messages (kMsgFolderChanged, kMsgSubtreeChanged); false for others.
    bool OnMessage(uint32_t message, uintptr_t item);
    // The drive's subtree watcher told of changes: the closed entries whose folders changed
    // follow whether they have subfolders; the entries whose placeholder came or went.
    std::vector<uintptr_t> SubtreeChanged(uintptr_t driveItem);
    void FolderChanged(uintptr_t item);

    // Lists the whole tree afresh, opening again every place that was open.
    void RebuildTree();

    // The linked computer's answers for the item's node; dropped when the node is gone.
    void RemoteDrivesArrived(uintptr_t item, const std::vector<TRemoteDriveEntry>& drives);
    void RemoteFoldersArrived(uintptr_t item, const std::vector<TWin32FindData>& entries);
    void HasSubfoldersArrived(uintptr_t item, bool has);
    // The network's answer posted for the item (kMsgNetworkListed): the node shows what was
    // read; false when the node is gone or nothing waited.
    bool NetworkListed(uintptr_t item);
    // The configured server's entry ("\\host[:port]"), its levels above opened; null when the
    // text is no server's.
    xTreeNode* ConfiguredServer(const std::string& text);

    // Opens the entries down to a local place, expanding each level on the way; the node, or
    // null when a level is missing or cannot be listed.
    xTreeNode* LocatePath(const xAppPath& place, bool expandLast);
    // The entry of a place already listed, without expanding anything.
    xTreeNode* FindItemForPath(const xAppPath& place) const;

private:
    xTreeNode* AddNode(xTreeNode* parent, ItemKind kind, std::string path, std::string label, int image,
                       bool sorted);
    void BuildRoots();
    void AddPlaceholder(xTreeNode* node);
    void RemovePlaceholder(xTreeNode* node);
    bool Populate(xTreeNode* node, bool refresh);
    void ReleaseSubtree(xTreeNode* node);
    void Forget(xTreeNode* node);
    static xTreeChangeThread* SubtreeWatcherOf(const xTreeNode* node);
    void WatchForPlaceholder(xTreeNode* node);
    xTreeNode* FindLocalNode(xTreeNode* drive, const std::string& path) const;
    xTreeNode* DriveNodeFor(const std::string& path, bool expand);
    static xTreeNode* MatchChild(const xTreeNode* node, const std::string& name);

    xFInterpreter* LinkOf(const xTreeNode* node) const;
    void AddNetworkItems(xTreeNode* node, const std::vector<TNetworkItem>& items);
    bool PopulateNetwork(xTreeNode* node);

    xChangeWindow* const window_;
    xLinkTable* const links_;
    const uintptr_t replyWindow_;
    std::vector<std::unique_ptr<xTreeNode>> roots_;
    std::map<uintptr_t, xTreeNode*> live_;
    std::unique_ptr<xNetworkLister> network_;  // none without a window to answer
    uintptr_t nextItem_ = 1;
};

// The label of a drive: its root, and for a network drive what is mounted there.
std::string DriveDisplayText(const plat::Mount& mount);

} // namespace fm
