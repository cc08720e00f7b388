// The file manager's folder tree view: the tree control mirrors the folder tree of
// filemanager/xFolderTree.h entry for entry (each entry's data is its node's item). It keeps the
// current place the other panes show, moves it when the user settles on an entry, opens the
// entries of a place asked for, follows the folder watchers' messages and renames folders by
// editing their labels.
// thread: ui.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "filemanager/xAppPath.h"
#include "filemanager/xFolderTree.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/View.h"

namespace fm {

class ChangePoster;

// Sent to the parent frame each time the current place changes (WPARAM the view).
constexpr UINT kMsgCurrentPlaceChanged = 32850;
// The view's commands.
constexpr UINT kCmdRename = 191, kCmdUpOneLevel = 192, kCmdNewFolder = 116, kCmdDelete = 115, kCmdRefreshTree = 32882,
               kCmdDesktopShortcut = 33830, kCmdDriveProperties = 190, kCmdFolderProperties = 33831;
// The view's selection settle timer (250 ms).
constexpr uintptr_t kTimerSelectionSettle = 2;
// The drives' subtree news settle timer (250 ms).
constexpr uintptr_t kTimerSubtreeSettle = 1;
constexpr int32_t kTreeControlId = 100;

class CAppTreeView : public ui::View {
public:
    CAppTreeView();
    ~CAppTreeView() override;

    // The view as the frame's client window with its tree; false when it cannot be made.
    bool Create(ui::FrameWindow* frame);
    HWND Tree() const { return tree_.Handle(); }
    xFolderTree* Folders() const { return folders_.get(); }
    const xAppPath& CurrentPlace() const { return current_; }
    // The entry of a node's item; null when it shows none.
    ui::HTREEITEM EntryOf(uintptr_t item) const;
    xTreeNode* NodeOf(ui::HTREEITEM entry) const;

    // Opens the entries down to the place and makes it the current place; a place that cannot
    // be reached keeps the current one (the first navigation falls back to the default drive).
    void Navigate(const xAppPath& place);
    // The drive's root when it can be listed; otherwise the question with Retry (asked again,
    // through message 32849) and Cancel (the place stays).
    void GoToDrive(const std::string& root);
    // The selected folder's label opens for editing (command 191).
    void StartRename();
    // A folder "New Folder" (or "New Folder (2)" ...) in the selected local folder, selected
    // with its label open for the name (command 116).
    void NewFolder();
    // The current place's folder and everything in it, once the user confirmed (command 115).
    void DeleteFolder();
    void UpOneLevel();
    // The first entry, depth first through what the tree shows, whose label is the text or,
    // for a shorter text, begins with it (without regard to case) is selected; the settle
    // timer then makes it the place. False when none.
    bool SelectByLabel(const std::string& text);
    // A shortcut to the selected local folder on the user's desktop (command 33830): a link
    // entry named after the folder, never over an entry already there.
    void DesktopShortcut();
    // The properties of the current place's drive (command 190) or of its folder (33831).
    void ShowPlaceProperties(bool drive);
    // Lists the tree afresh, opening again what was open (command 32882).
    void RebuildTree();
    // Entries were put into the local folder: its entry shows them (a closed one its button),
    // as no watcher looks into closed folders.
    void FolderWritten(const std::string& path);
    // The server typed as "\\host[:port]" joins "Configured Servers" (remembered) and becomes
    // the current place, its shares read; false when the text names no server.
    bool GoToNetworkServer(const std::string& text);
    // The links changed (a TCP/IP link made or closed): their roots close and list anew when
    // opened; a place on them is left for the root.
    void LinkChanged();

    bool OnCmdMsg(UINT id, int code, void* extra) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Where a dragged folder may go: the local folder under the screen point (a tree entry or
    // a list's folder row), marked while `show`; empty when none (and the mark goes).
    std::function<std::string(POINT screen, bool show)> dropFolderAt;
    // False where a drop asks nothing (a drive button: entries already there are passed over).
    std::function<bool(POINT screen)> dropAsks;
    // A drag put entries into the folder or took them from it.
    std::function<void(const std::string& folder)> onWritten;
    bool Dragging() const { return dragging_; }

private:
    LRESULT OnTreeNotify(const NMHDR* hdr);
    bool OnExpanding(uintptr_t item, bool expand);
    void Mirror(const xTreeNode* node, ui::HTREEITEM entry);
    void ForgetEntries(ui::HTREEITEM entry);
    void RemoteArrived(const xNotice& n);
    void ShowArrived(uintptr_t item);
    void NetworkArrived(uintptr_t item);
    void MirrorRoots();
    void FolderChanged(uintptr_t item);
    void SubtreeChanged(uintptr_t item);
    void SyncSubtree(uintptr_t item);
    void SettleSelection();
    void SelectQuietly(ui::HTREEITEM entry);
    void SetCurrent(const xAppPath& place);
    void SyncCurrentWithSelection();
    bool LocateAndSelect(const xAppPath& place);
    void FinishRename(uintptr_t item, const char* label);
    bool OnKey(UINT vk, UINT flags);
    void ShowContextMenu(POINT client);
    void ExpandLevels(ui::HTREEITEM entry, int depth);
    void CollapseLevels(ui::HTREEITEM entry, int depth);
    int ShowViewMessage(const std::string& text, uint32_t type);
    void BeginDrag(uintptr_t item, bool right);
    void EndDrag(bool drop, POINT client);
    void CancelDrag();
    void DropFiles(ui::HDROP drop);

    ui::Control tree_;
    std::unique_ptr<ChangePoster> poster_;
    std::unique_ptr<xFolderTree> folders_;
    ui::HIMAGELIST images_ = nullptr;
    std::unordered_map<uintptr_t, ui::HTREEITEM> entries_;
    xAppPath current_;
    bool firstNavigation_ = true;
    bool selectionRequest_ = false;
    bool messageBoxOpen_ = false;
    std::string driveAgain_;  // the drive Retry asks for once more
    int mirroring_ = 0;  // the view changes the control itself: nothing is asked of the tree
    uintptr_t previousItem_ = 0, newItem_ = 0;
    bool dragging_ = false;
    bool dragRight_ = false;  // the right button copies, the left one moves
    std::string dragSource_;
    uintptr_t subtreeWaiting_ = 0;  // the drive whose subtree news wait for timer 1
    bool renameStarted_ = false;
    std::string oldPath_;
    std::string pendingNewName_;
    std::string pendingNewFolder_;
};

} // namespace fm
