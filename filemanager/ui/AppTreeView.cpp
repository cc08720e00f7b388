/*
 * Shows the folder tree in a tree control and keeps the current place. folders_ owns the nodes;
 * the control mirrors them, each entry carrying its node's id, and entries_ maps ids back to
 * entries. Changes go to the model first and Mirror then brings the control into line, with
 * mirroring_ raised so that its own expansions are not taken for the user's. A mouse selection
 * settles on a timer before it becomes current_, which SetCurrent reports to the parent window.
 * Watchers, linked computers and network listings come in as window messages, and WindowProc hands
 * them to the matching method.
 */
#include "filemanager/ui/AppTreeView.h"

#include "filemanager/ui/DragRoute.h"
#include "filemanager/ui/LinkWindows.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <mutex>
#include <set>
#include <utility>
#include <strings.h>
#include <vector>

#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "filemanager/Shortcut.h"
#include "filemanager/ui/ChangePoster.h"
#include "filemanager/ui/FileOperation.h"
#include "filemanager/ui/NetworkLogin.h"
#include "filemanager/ui/Properties.h"
#include "filemanager/ui/TreeImages.h"
#include "platform/base/File.h"
#include "platform/base/Mounts.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Timer.h"

namespace fm {

namespace {

// Both timers use this delay: a selection must rest this long before it is opened, and drive
// changes must pause this long before they are shown.
constexpr uint32_t kSettleMs = 250;
// Posted by GoToDrive to this same window for a retry; driveAgain_ holds the drive meanwhile.
constexpr UINT kMsgGoToDrive = 32849;
// FinishRename refuses a name with one of these. Its message spells the characters out in its own
// text, so the two have to be changed together.
constexpr const char* kIllegalCharacters = "/\\:=?<>|";

// A local folder or drive the user may open: it can be listed. (The process's own folder
// stays where it is.)
bool IsAccessible(const std::string& path) {
    // opendir fails on a missing path, on a file and on a folder without read permission, so one
    // call covers all three. The answer holds for this moment only; callers still have to handle a
    // later failure.
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return false;
    closedir(d);
    return true;
}

// The text before the last slash: "/home/a" gives "/home", and "/usr" gives "/" because its only
// slash is the root itself. A path without a slash gives an empty string. A trailing slash is not
// stripped, so "/a/b/" gives "/a/b".
std::string ParentPathOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The root already ends in a slash: "/" and "usr" give "/usr", not "//usr", which would no longer
// compare equal to the path of the same node.
std::string ChildPathOf(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Shows the wait cursor for the lifetime of the object and puts the former one back on every way
// out, early returns included. Nested objects work too: the inner one restores the wait cursor of
// the outer one.
class WaitCursor {
public:
    WaitCursor() : old_(ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_WAIT))) {}
    ~WaitCursor() { ui::SetCursor(old_); }

private:
    ui::HCURSOR old_;
};

} // namespace

// The poster exists from the start but gets its window only in Create, before the folder tree that
// posts through it is made.
CAppTreeView::CAppTreeView() : tree_(ui::ControlKind::kTreeView), poster_(std::make_unique<ChangePoster>()) {}

// WM_DESTROY normally has released folders_ already; the reset here then does nothing and matters
// only if that message never came.
CAppTreeView::~CAppTreeView() {
    // Every watcher stops before the window goes.
    folders_.reset();
    if (images_ != nullptr) ui::ImageList_Destroy(images_);
}

// Returns false when the view or the control cannot be made; folders_ is then still null, which
// the message handlers test for. The order counts: the poster needs its window before folders_ is
// built on it, and the roots can be mirrored only once both the control and folders_ exist.
bool CAppTreeView::Create(ui::FrameWindow* frame) {
    if (!CreateView(frame, nullptr, WS_CHILD | WS_VISIBLE)) return false;
    const RECT r = GetClientRect();
    if (!tree_.CreateControl("",
                             WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ui::TVS_HASBUTTONS | ui::TVS_HASLINES |
                                 ui::TVS_LINESATROOT | ui::TVS_EDITLABELS | ui::TVS_SHOWSELALWAYS,
                             r, Handle(), kTreeControlId))
        return false;
    images_ = CreateTreeImages();
    ui::TreeView_SetImageList(Tree(), images_);
    ui::DragAcceptFiles(Handle(), true);
    poster_->SetWindow(Handle());
    // The linked computers' listings come back as notices for this window.
    NetworkBrowser::Get().SetProfile(FileManagerProfile());
    folders_ = std::make_unique<xFolderTree>(poster_.get(), FileManagerLinkTable(), uintptr_t(Handle()));
    // This registration and the login window below are taken back in WM_DESTROY.
    ListenForLinkNotices(Handle(), true);
    SetNetworkLoginWindow(Handle());
    MirrorRoots();
    return true;
}

// A linked computer's answer for a node: its entry shows what came and opens.
void CAppTreeView::RemoteArrived(const xNotice& n) {
    if (!folders_) return;
    const uintptr_t item = uintptr_t(n.lParam);
    switch (n.message) {
    case kNoticeDrives: folders_->RemoteDrivesArrived(item, n.drives); break;
    case kNoticeFolders: folders_->RemoteFoldersArrived(item, n.entries); break;
    case kNoticeHasSubfolders: folders_->HasSubfoldersArrived(item, n.wParam != 0); break;
    default: return;
    }
    ShowArrived(item);
}

// The network's answer for a node: its entry shows what came and opens.
void CAppTreeView::NetworkArrived(uintptr_t item) {
    if (!folders_ || !folders_->NetworkListed(item)) return;
    ShowArrived(item);
}

// The node's entry mirrors what an answer brought, and opens when the node is open.
void CAppTreeView::ShowArrived(uintptr_t item) {
    xTreeNode* node = folders_->Find(item);
    const ui::HTREEITEM entry = EntryOf(item);
    // The node can have been closed or removed while the answer was on its way; there is then
    // nothing left to show it on.
    if (node == nullptr || entry == nullptr) return;
    ++mirroring_;
    Mirror(node, entry);
    // Mirror sets the open state of an entry's children but leaves the entry itself alone, so the
    // entry is opened here, after its children are in the control.
    if (node->IsExpanded()) ui::TreeView_Expand(Tree(), entry, ui::TVE_EXPAND);
    --mirroring_;
}

// Returns true when the server has a node, even if its shares are still to come. Navigate relies
// on this: it stops on true and takes its ordinary way on false.
bool CAppTreeView::GoToNetworkServer(const std::string& text) {
    if (!folders_) return false;
    xTreeNode* server = folders_->ConfiguredServer(text);
    MirrorRoots();
    if (server == nullptr) return false;
    const ui::HTREEITEM entry = EntryOf(server->Item());
    // A quiet selection starts no settle timer, so the place has to be set by hand right after it.
    SelectQuietly(entry);
    SetCurrent(server->Place());
    // Its shares are read behind; they show when they come.
    if (entry != nullptr && !server->IsExpanded() && folders_->Expand(server->Item())) {
        ++mirroring_;
        Mirror(server, entry);
        --mirroring_;
    }
    return true;
}

// Closes the TCP/IP and serial roots in the model and the control alike, so the next opening asks
// the linked computer again instead of showing the folders of the former link.
void CAppTreeView::LinkChanged() {
    if (!folders_) return;
    const xTreeNode* remote = folders_->FindRoot(kRemoteConnection);
    if (remote == nullptr) return;
    for (const auto& c : remote->Children()) {
        if (c->Kind() != kTcpIpLinkRoot && c->Kind() != kSerialLinkRoot) continue;
        // A current place somewhere below this root is about to lose its node; the root becomes
        // the place before the collapse.
        if (current_.Kind() == c->Kind() && !current_.IsEmpty()) SetCurrent(c->Place());
        folders_->Collapse(c->Item());
        if (const ui::HTREEITEM e = EntryOf(c->Item())) {
            ++mirroring_;
            Mirror(c.get(), e);
            ui::TreeView_Expand(Tree(), e, ui::TVE_COLLAPSE);
            --mirroring_;
        }
    }
}

// Null when the node has no entry in the control. Callers that go on to use the entry have to
// allow for that.
ui::HTREEITEM CAppTreeView::EntryOf(uintptr_t item) const {
    const auto it = entries_.find(item);
    return it == entries_.end() ? nullptr : it->second;
}

// Entries carry the node's id, not its address. An entry whose node has gone thus yields null from
// the lookup instead of a dangling pointer.
xTreeNode* CAppTreeView::NodeOf(ui::HTREEITEM entry) const {
    if (entry == nullptr || !folders_) return nullptr;
    return folders_->Find(uintptr_t(ui::TreeView_GetItemData(Tree(), entry)));
}

// ---- the control as a mirror of the folder tree -----------------------------------------

void CAppTreeView::ForgetEntries(ui::HTREEITEM entry) {
    for (ui::HTREEITEM c = ui::TreeView_GetNextItem(Tree(), entry, ui::TVGN_CHILD); c;
         c = ui::TreeView_GetNextItem(Tree(), c, ui::TVGN_NEXT))
        ForgetEntries(c);
    entries_.erase(uintptr_t(ui::TreeView_GetItemData(Tree(), entry)));
}

// The entry's children become the node's, in its order; children the node lists open or
// closed as the node's are. The entry itself is left as it is.
void CAppTreeView::Mirror(const xTreeNode* node, ui::HTREEITEM entry) {
    HWND tv = Tree();
    const auto& kids = node != nullptr ? node->Children() : folders_->Roots();
    std::unordered_map<uintptr_t, const xTreeNode*> wanted;
    for (const auto& k : kids) wanted[k->Item()] = k.get();
    ui::HTREEITEM first = ui::TreeView_GetNextItem(tv, entry, ui::TVGN_CHILD);
    for (ui::HTREEITEM c = first; c;) {
        // The next sibling is read first, because the current one may be deleted in this round.
        const ui::HTREEITEM next = ui::TreeView_GetNextItem(tv, c, ui::TVGN_NEXT);
        if (!wanted.count(uintptr_t(ui::TreeView_GetItemData(tv, c)))) {
            ForgetEntries(c);
            ui::TreeView_DeleteItem(tv, c);
        }
        c = next;
    }
    // Runs along with the loop as the entry just handled, so a new entry lands right behind its
    // predecessor in the node's order.
    ui::HTREEITEM after = ui::TVI_FIRST;
    for (const auto& k : kids) {
        ui::HTREEITEM e = EntryOf(k->Item());
        if (e == nullptr) {
            e = ui::TreeView_InsertItemWithImages(tv, entry, k->Label().c_str(), LPARAM(k->Item()), k->Image(),
                                                  SelectedImageOf(k->Image()), after);
            // An entry that could not be inserted is passed over with its subtree; the next one
            // goes behind the last that succeeded.
            if (e == nullptr) continue;
            entries_[k->Item()] = e;
        } else if (ui::TreeView_GetItemText(tv, e) != k->Label()) {
            ui::TreeView_SetItemText(tv, e, k->Label().c_str());
        }
        after = e;
        Mirror(k.get(), e);
        // Compared after the recursive call, so an entry is opened when its children are already
        // there. Expand is called only on a difference, which keeps an unchanged subtree quiet.
        const bool open = (ui::TreeView_GetItemState(tv, e, ui::TVIS_EXPANDED) & ui::TVIS_EXPANDED) != 0;
        if (open != k->IsExpanded()) ui::TreeView_Expand(tv, e, k->IsExpanded() ? ui::TVE_EXPAND : ui::TVE_COLLAPSE);
    }
}

// Brings the whole control into line with the model. mirroring_ is a counter, not a flag, so calls
// may nest.
void CAppTreeView::MirrorRoots() {
    ++mirroring_;
    Mirror(nullptr, ui::TVI_ROOT);
    --mirroring_;
}

// Runs before the control opens or closes the entry; false makes OnTreeNotify refuse the change.
// Expansions made while mirroring pass straight through, as the model already has that state.
// Otherwise the model opens or closes first and its children are mirrored, so the control finds
// them when it goes on.
bool CAppTreeView::OnExpanding(uintptr_t item, bool expand) {
    if (mirroring_) return true;
    xTreeNode* node = folders_->Find(item);
    if (node == nullptr) return false;
    WaitCursor wait;
    if (expand && !folders_->Expand(item)) return false;
    if (!expand) folders_->Collapse(item);
    ++mirroring_;
    Mirror(node, EntryOf(item));
    --mirroring_;
    // Closing can take away the entry that was selected. The control's selection has then moved on
    // and the current place has to follow.
    if (!expand) SyncCurrentWithSelection();
    return true;
}

// ---- places ---------------------------------------------------------------------------------

void CAppTreeView::SetCurrent(const xAppPath& place) {
    current_ = place;
    if (HWND parent = ui::GetParent(Handle())) ui::SendMessage(parent, kMsgCurrentPlaceChanged, WPARAM(Handle()), 0);
}

// Selects without opening the place: the notice comes neither from the mouse nor with
// selectionRequest_ set, so OnTreeNotify starts no settle timer. The caller sets the current place
// itself.
void CAppTreeView::SelectQuietly(ui::HTREEITEM entry) {
    if (entry == nullptr) return;
    ui::TreeView_SelectItem(Tree(), entry);
    ui::TreeView_EnsureVisible(Tree(), entry);
}

// Locating may open levels in the model that the control has not seen, so the roots are mirrored
// before the entry is looked up. The mirroring also happens when the place is not found. current_
// is left to the caller.
bool CAppTreeView::LocateAndSelect(const xAppPath& place) {
    xTreeNode* node = folders_->LocatePath(place, false);
    MirrorRoots();
    if (node == nullptr) return false;
    SelectQuietly(EntryOf(node->Item()));
    return true;
}

// Goes to the place or, if the tree cannot reach it, stays at the current one; if that has gone
// too, it goes to the default root. Nothing happens while a message box is open or when the place
// is already current.
void CAppTreeView::Navigate(const xAppPath& place) {
    if (messageBoxOpen_ || (!current_.IsEmpty() && current_.Equals(place))) return;
    WaitCursor wait;
    xAppPath target = place;
    // Only the first call tests the starting place for access, so a starting folder that cannot be
    // opened leads to the default root instead of nowhere.
    if (firstNavigation_) {
        firstNavigation_ = false;
        if (!place.IsVirtual() && !IsAccessible(place.Path())) target = xAppPath::DefaultRoot();
    }
    // A configured server not shown yet (picked from the location tree) opens its levels.
    if (target.Kind() == kNetworkServer && target.IsVirtual() && folders_->FindItemForPath(target) == nullptr &&
        GoToNetworkServer(target.Path()))
        return;
    if (LocateAndSelect(target)) {
        SetCurrent(target);
        return;
    }
    if (current_.IsEmpty() || !LocateAndSelect(current_)) {
        const xAppPath root = xAppPath::DefaultRoot();
        LocateAndSelect(root);
        SetCurrent(root);
        return;
    }
    // The place is unchanged but reported once more, so the parent's other views return to it
    // after the failed attempt.
    SetCurrent(current_);
}

// Relisting, closing or deleting can move the control's selection without a mouse click, and the
// settle timer ignores such moves. Callers use this afterwards to bring current_ along. A
// placeholder entry is no place and is passed over.
void CAppTreeView::SyncCurrentWithSelection() {
    const xTreeNode* node = NodeOf(ui::TreeView_GetSelection(Tree()));
    if (node != nullptr && !node->IsPlaceholder() && !node->Place().Equals(current_)) SetCurrent(node->Place());
}

// Messages are still dispatched while the box is open, and messageBoxOpen_ makes Navigate ignore
// requests until it is answered.
int CAppTreeView::ShowViewMessage(const std::string& text, uint32_t type) {
    messageBoxOpen_ = true;
    const int answer = ShowMessage(text.c_str(), type);
    messageBoxOpen_ = false;
    return answer;
}

// The user stayed on an entry for the settle time: it becomes the current place, unless a
// local folder cannot be opened (the previous entry is selected again, Retry tries anew).
void CAppTreeView::SettleSelection() {
    // A timer repeats until it is killed; without this the same selection would be opened again
    // every 250 ms.
    ui::KillTimer(Handle(), kTimerSelectionSettle);
    const xTreeNode* node = folders_->Find(newItem_);
    if (node == nullptr || node->IsPlaceholder()) return;
    // Virtual entries and places on a linked computer or the network have no local path to test,
    // so they become current at once.
    if (node->LinkRootKind() != kThisComputer || IsVirtualKind(node->Kind())) {
        SetCurrent(node->Place());
        return;
    }
    if (IsAccessible(node->Path())) {
        SetCurrent(xAppPath(node->Path(), kThisComputer));
        return;
    }
    // The message box lets other messages through, and a new selection could overwrite newItem_
    // before the answer comes.
    const uintptr_t wanted = newItem_;
    SelectQuietly(EntryOf(previousItem_));
    const std::string text =
        std::string(LoadResString(195, "The folder cannot be opened")) + ":\n'" + node->Path() + "'";
    if (ShowViewMessage(text, kMbRetryCancel) == kIdRetry) {
        if (ui::HTREEITEM e = EntryOf(wanted)) {
            // Makes this selection count like a click: OnTreeNotify starts the timer and the
            // folder is tested again after 250 ms. It is set only if the entry still exists.
            selectionRequest_ = true;
            ui::TreeView_SelectItem(Tree(), e);
        }
    }
}

// ---- watchers -------------------------------------------------------------------------------

void CAppTreeView::SubtreeChanged(uintptr_t item) {
    // A burst of changes is handled once; another drive's waiting news goes first.
    if (subtreeWaiting_ != 0 && subtreeWaiting_ != item) SyncSubtree(subtreeWaiting_);
    // One item waits at a time, and 0 means none.
    subtreeWaiting_ = item;
    // Setting a running timer starts its time anew: changes at 0, 100 and 200 ms lead to one sync
    // at about 450 ms.
    ui::SetTimer(Handle(), kTimerSubtreeSettle, kSettleMs);
}

// The model reports which nodes changed, and each is mirrored by itself. An id is looked up again
// before use, because a node on the list may have gone with a parent handled in the same call.
void CAppTreeView::SyncSubtree(uintptr_t item) {
    xTreeNode* drive = folders_ ? folders_->Find(item) : nullptr;
    if (drive == nullptr) return;
    ++mirroring_;
    for (uintptr_t changed : folders_->SubtreeChanged(item))
        if (const xTreeNode* n = folders_->Find(changed)) Mirror(n, EntryOf(changed));
    --mirroring_;
    if (xTreeChangeThread* w = drive->SubtreeWatcher(); w != nullptr && w->TakeOutOfWatches())
        GetUserServices()->PostStatusText(
            "Not every folder of the tree is watched: the system's limit of folder watches is reached.");
}

// Lists the folder again in the model and mirrors it. It also finishes NewFolder and FinishRename:
// they leave a name in pendingNewFolder_ or pendingNewName_ and call this, and the child of that
// name is selected and opened.
void CAppTreeView::FolderChanged(uintptr_t item) {
    xTreeNode* node = folders_->Find(item);
    if (node == nullptr) return;
    WaitCursor wait;
    // Read before the model lists again, since the folder may turn out to be gone and its node
    // with it.
    const xTreeNode* parent = node->Parent();
    folders_->FolderChanged(item);
    ++mirroring_;
    // If the node survived, its own children are mirrored; if not, the parent's are, which removes
    // the entry. A node without a parent was a root, and the roots are mirrored instead.
    if (folders_->Find(item) != nullptr) Mirror(node, EntryOf(item));
    else Mirror(parent, parent != nullptr ? EntryOf(parent->Item()) : ui::TVI_ROOT);
    --mirroring_;
    if (!pendingNewFolder_.empty() && (node = folders_->Find(item)) != nullptr) {
        const std::string name = pendingNewFolder_;
        // The name is used up before Navigate runs, as that reports to the parent window and could
        // lead back here. One call consumes it whether or not the child is found.
        pendingNewFolder_.clear();
        for (const auto& c : node->Children())
            if (!c->IsPlaceholder() && c->Label() == name) {
                const xAppPath before = current_;
                SelectQuietly(EntryOf(c->Item()));
                Navigate(c->Place());
                // The label opens for editing only if the view really went to the new folder;
                // Navigate leaves current_ alone while a message box is open.
                if (!current_.Equals(before)) StartRename();
                return;
            }
    }
    if (!pendingNewName_.empty() && (node = folders_->Find(item)) != nullptr) {
        const std::string name = pendingNewName_;
        pendingNewName_.clear();
        for (const auto& c : node->Children())
            if (!c->IsPlaceholder() && c->Label() == name) {
                SelectQuietly(EntryOf(c->Item()));
                Navigate(c->Place());
                return;
            }
    }
    SyncCurrentWithSelection();
}

// ---- renaming -------------------------------------------------------------------------------

void CAppTreeView::StartRename() {
    const ui::HTREEITEM entry = ui::TreeView_GetSelection(Tree());
    const xTreeNode* node = NodeOf(entry);
    // Folders of this computer only: the linked computer and the network have no rename here.
    if (node == nullptr || !IsFolderKind(node->Kind()) || node->LinkRootKind() != kThisComputer) return;
    // An open folder closes first: its watcher lets it go and its entries would name old paths.
    if (node->IsExpanded()) ui::TreeView_Expand(Tree(), entry, ui::TVE_COLLAPSE);
    renameStarted_ = true;
    if (!ui::TreeView_EditLabel(Tree(), entry)) renameStarted_ = false;
}

// Ends every label edit, whether accepted or not, so both rename fields are reset before any
// return. The folder on disk is renamed first; the tree follows through FolderChanged on the
// parent.
void CAppTreeView::FinishRename(uintptr_t item, const char* label) {
    const std::string oldPath = oldPath_;
    renameStarted_ = false;
    oldPath_.clear();
    const xTreeNode* node = folders_->Find(item);
    // The label is null when the user gave up the edit. The path taken at the start must still be
    // the node's, or the rename would hit a folder the user did not pick.
    if (label == nullptr || node == nullptr || oldPath.empty() || node->Path() != oldPath) return;
    const std::string name = label;
    if (name.empty() || name == node->Label()) return;
    if (name.find_first_of(kIllegalCharacters) != std::string::npos) {
        ShowViewMessage("Illegal character(s) used.\n(Characters /\\:=?<>| are not allowed)", kMbOk);
        return;
    }
    if (name == "." || name == "..") {
        ShowViewMessage("The names \".\" and \"..\" cannot be given to a folder.", kMbOk);
        return;
    }
    const xTreeNode* parent = node->Parent();
    if (parent == nullptr) return;
    for (const auto& c : parent->Children())
        if (!c->IsPlaceholder() && strcasecmp(c->Label().c_str(), name.c_str()) == 0) {
            ShowViewMessage("A folder with the chosen name already exists.", kMbOk);
            return;
        }
    // Built from the old path, not the parent's label: "/home/a/Old" and "New" give "/home/a/New",
    // and "/Old" gives "/New".
    const std::string newPath = ChildPathOf(ParentPathOf(oldPath), name);
    // The loop above knows only the names the tree lists; a name taken on disk but not listed
    // shows up as an error here.
    if (const int error = plat::RenameNoReplace(oldPath.c_str(), newPath.c_str()); error != 0) {
        ShowViewMessage("The folder could not be renamed:\n'" + oldPath + "'\nto '" + name + "': " +
                            std::strerror(error),
                        kMbOk);
        return;
    }
    // Set before the relisting, which looks for this name to select the folder under its new path.
    pendingNewName_ = name;
    FolderChanged(parent->Item());
}

// Works on the selected local folder, creates the folder on disk and leaves selecting, opening and
// renaming it to FolderChanged.
void CAppTreeView::NewFolder() {
    const ui::HTREEITEM entry = ui::TreeView_GetSelection(Tree());
    const xTreeNode* node = NodeOf(entry);
    if (node == nullptr || node->Kind() != kLocalFolder) return;
    const uintptr_t item = node->Item();
    std::string name = "New Folder", path = ChildPathOf(node->Path(), name);
    int error = 0;
    // Only an existing name leads to another try: "New Folder", then "New Folder (2)", "New Folder
    // (3)" and so on up to "New Folder (999)". Any other error ends the loop at once, and the
    // message below names the last path tried.
    for (int n = 2; (error = plat::CreateFolder(path.c_str())) == EEXIST && n < 1000; ++n) {
        name = "New Folder (" + std::to_string(n) + ")";
        path = ChildPathOf(node->Path(), name);
    }
    if (error != 0) {
        ShowViewMessage("The folder could not be created:\n'" + path + "': " + std::strerror(error), kMbOk);
        return;
    }
    pendingNewFolder_ = name;
    // A closed folder opens (and so lists the new one); an open one lists it now.
    if (!node->IsExpanded()) ui::TreeView_Expand(Tree(), entry, ui::TVE_EXPAND);
    // Needed even when the expansion above has listed the new folder already, because it is this
    // call that uses pendingNewFolder_.
    if (folders_->Find(item) != nullptr) FolderChanged(item);
    // If the folder's node has gone, nobody used the name; left standing, it would select a folder
    // at some later, unrelated change.
    pendingNewFolder_.clear();
}

// The selected entry and the current place must be the same folder. A selection whose settle time
// is still running therefore deletes nothing.
void CAppTreeView::DeleteFolder() {
    const xTreeNode* node = NodeOf(ui::TreeView_GetSelection(Tree()));
    if (node == nullptr || node->Kind() != kLocalFolder || !current_.IsSubfolder() || node->Path() != current_.Path())
        return;
    // Path and parent id are copied because the tree may change while the question and the delete
    // are on screen, which would leave the node pointers invalid.
    const std::string path = node->Path();
    const xTreeNode* parent = node->Parent();
    if (parent == nullptr) return;
    const uintptr_t parentItem = parent->Item();
    if (ShowViewMessage("Are you sure you want to delete the selected item(s)?", kMbYesNo) != kIdYes) return;
    // Links inside are removed as links: nothing outside the folder is touched. A cancelled
    // or failed delete leaves the rest in place.
    messageBoxOpen_ = true;
    RunDelete(Handle(), {path});
    messageBoxOpen_ = false;
    FolderChanged(parentItem);
    // The parent becomes selected and current whatever came of the delete, if it is still in the
    // tree.
    if (const xTreeNode* p = folders_->Find(parentItem)) {
        SelectQuietly(EntryOf(p->Item()));
        SyncCurrentWithSelection();
    }
}

// Finds the first entry, in the order the control holds them from top to bottom, whose label
// begins with the text, regardless of case: "mus" finds "Music", while "music2" does not. Entries
// the control holds under closed parents count too; folders not listed yet are not searched.
bool CAppTreeView::SelectByLabel(const std::string& text) {
    if (text.empty()) return false;
    HWND tv = Tree();
    const auto matches = [&](const std::string& label) {
        if (label.size() == text.size()) return strcasecmp(label.c_str(), text.c_str()) == 0;
        return text.size() < label.size() && strncasecmp(label.c_str(), text.c_str(), text.size()) == 0;
    };
    std::vector<ui::HTREEITEM> stack;
    // Each root goes to the front of the vector, so the first root ends up at the back and is
    // taken first: roots A, B are stacked as B, A.
    for (ui::HTREEITEM r = ui::TreeView_GetNextItem(tv, nullptr, ui::TVGN_ROOT); r; r = ui::TreeView_GetNextItem(tv, r, ui::TVGN_NEXT))
        stack.insert(stack.begin(), r);
    while (!stack.empty()) {
        const ui::HTREEITEM e = stack.back();
        stack.pop_back();
        const xTreeNode* node = NodeOf(e);
        if (node != nullptr && !node->IsPlaceholder() && matches(ui::TreeView_GetItemText(tv, e))) {
            // Lets the selection open the place after the settle time, as a click would.
            selectionRequest_ = true;
            ui::TreeView_SelectItem(tv, e);
            ui::TreeView_EnsureVisible(tv, e);
            return true;
        }
        std::vector<ui::HTREEITEM> kids;
        for (ui::HTREEITEM c = ui::TreeView_GetNextItem(tv, e, ui::TVGN_CHILD); c; c = ui::TreeView_GetNextItem(tv, c, ui::TVGN_NEXT))
            kids.push_back(c);
        // Pushed in reverse, so the first child is taken next and its whole subtree comes before
        // its siblings.
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    return false;
}

// As with deleting, the selected folder must also be the current place. The shortcut is a file on
// the desktop named after the entry's label with ".desktop" added.
void CAppTreeView::DesktopShortcut() {
    const xTreeNode* node = NodeOf(ui::TreeView_GetSelection(Tree()));
    if (node == nullptr || node->Kind() != kLocalFolder || node->LinkRootKind() != kThisComputer ||
        node->Path() != current_.Path())
        return;
    const std::string desktop = DesktopFolder();
    if (desktop.empty()) {
        ShowViewMessage("Unable to find desktop folder information", kMbOk | kMbIconStop);
        return;
    }
    ShortcutSettings s;
    // Adds a slash only where the desktop path does not already end in one.
    s.linkFile = desktop + (desktop.back() == '/' ? "" : "/") + node->Label() + ".desktop";
    s.target = node->Path();
    s.workingFolder = node->Parent() != nullptr ? node->Parent()->Path() : std::string();
    s.description = "Shortcut";
    s.showCommand = 1;
    CShortcut shortcut;
    if (!shortcut.SetAndSave(s))
        ShowViewMessage("The shortcut could not be written:\n'" + s.linkFile + "'\n" + std::strerror(shortcut.Error()), kMbOk | kMbIconStop);
}

// Files another program dropped onto an entry: copied into that local folder or drive, while
// the current place is one; onto itself, outside the entries or onto a root nothing happens.
void CAppTreeView::DropFiles(ui::HDROP drop) {
    const std::vector<std::string> paths = DroppedPaths(drop);
    POINT p{};
    ui::DragQueryPoint(drop, &p);
    // Releases the drop's data, so the paths and the point have to be read before it.
    ui::DragFinish(drop);
    if (paths.empty() || !folders_ || current_.Kind() != kThisComputer || current_.IsVirtual()) return;
    // The drop point is relative to this view, the hit test wants it relative to the tree control;
    // the screen position is the step between.
    ui::ClientToScreen(Handle(), &p);
    ui::ScreenToClient(Tree(), &p);
    ui::TVHITTESTINFO hit{p, 0, nullptr};
    const ui::HTREEITEM entry = ui::TreeView_HitTest(Tree(), &hit);
    const xTreeNode* node = (hit.flags & ui::TVHT_ONITEM) ? NodeOf(entry) : nullptr;
    if (node != nullptr && !node->IsPlaceholder() && node->LinkRootKind() == kThisComputer &&
        (node->Kind() == kLocalFolder || node->Kind() == kLocalDrive) && paths.front() != node->Path()) {
        // Copied, because the node may be replaced while the copy runs and its messages are
        // handled.
        const std::string folder = node->Path();
        messageBoxOpen_ = true;
        RunCopy(Handle(), paths, folder, false);
        messageBoxOpen_ = false;
        // Brings this tree up to date; onWritten then tells the other views.
        FolderWritten(folder);
        if (onWritten) onWritten(folder);
    }
    GetUserServices()->PostStatusText("Ready");
}

// For a drive, the path is the root of the mount that holds the current place, or the default root
// if the place is not a real local folder. Otherwise it is the selected entry's path, and virtual
// entries and those of other computers are left out.
void CAppTreeView::ShowPlaceProperties(bool drive) {
    std::string path;
    if (drive) {
        path = xAppPath::DefaultRoot().Path();
        if (current_.IsLocal() && !current_.IsVirtual()) {
            const auto mounts = plat::ListMounts();
            if (const plat::Mount* m = plat::DeepestMount(mounts, current_.Path())) path = m->root;
        }
    } else {
        const xTreeNode* node = NodeOf(ui::TreeView_GetSelection(Tree()));
        if (node == nullptr || IsVirtualKind(node->Kind()) || node->LinkRootKind() != kThisComputer) return;
        path = node->Path();
    }
    if (path.empty()) return;
    messageBoxOpen_ = true;
    ShowProperties(path);
    messageBoxOpen_ = false;
}

// ---- dragging ----------------------------------------------------------------------------------

// A local folder goes with the mouse: the left button moves it where it is let go, the right
// one copies it; Escape drops nothing, nor does a folder let go onto itself or inside itself.
void CAppTreeView::BeginDrag(uintptr_t item, bool right) {
    const xTreeNode* node = folders_ ? folders_->Find(item) : nullptr;
    if (node == nullptr || node->Kind() != kLocalFolder || node->LinkRootKind() != kThisComputer || !dropFolderAt)
        return;
    dragging_ = true;
    dragRight_ = right;
    // The path is kept, not the node, since a watcher may relist the tree during the drag.
    dragSource_ = node->Path();
    GetUserServices()->PostStatusText(right ? "Copying selected item(s)." : "Moving selected item(s).");
    // Escape reaches the tree while the mouse is taken.
    ui::SetFocus(Tree());
    ui::SetCapture(Handle());
}

void CAppTreeView::CancelDrag() {
    if (!dragging_) return;
    EndDrag(false, POINT{0, 0});
    GetUserServices()->PostStatusText("Drag and drop operation cancelled");
}

// Ends a drag with or without a drop. The target is asked for first, then the mark and the capture
// go, and only then does the copy or move run, so no mouse state is left behind while its windows
// are open.
void CAppTreeView::EndDrag(bool drop, POINT client) {
    if (!dragging_) return;
    // Lowered first: the messages that ReleaseCapture brings are then no longer routed as part of
    // a drag.
    dragging_ = false;
    std::string folder;
    POINT screen = client;
    ui::ClientToScreen(Handle(), &screen);
    // Target and question both depend on what lies under the point, so they are read before the
    // mark is taken away below.
    if (drop) folder = dropFolderAt(screen, false);
    const bool ask = !drop || !dropAsks || dropAsks(screen);
    // A point far outside any screen hits no entry, which removes the drop mark.
    dropFolderAt(POINT{-100000, -100000}, false);
    if (ui::GetCapture() == Handle()) ui::ReleaseCapture();
    const std::string source = std::move(dragSource_);
    dragSource_.clear();
    if (!drop) return;
    // True for the folder itself and for anything below it. The slash test keeps siblings apart:
    // "/a/b/c" is within "/a/b", but "/a/bc" is not, though it begins with the same text.
    const auto within = [](const std::string& path, const std::string& folder) {
        return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                  path[folder.size()] == '/');
    };
    // Onto itself or into its own subtree: nothing at all.
    if (!folder.empty() && !within(folder, source)) {
        const bool move = !dragRight_;
        // Parent and place are worked out before the copy, because after a move the source's node
        // may no longer be there to ask.
        const xTreeNode* sourceNode = folders_->FindItemForPath(xAppPath(source, kThisComputer));
        const uintptr_t parentItem = sourceNode && sourceNode->Parent() ? sourceNode->Parent()->Item() : 0;
        const std::string parentPath = sourceNode && sourceNode->Parent() ? sourceNode->Parent()->Path() : std::string();
        const bool placeInside = within(current_.Path(), source);
        messageBoxOpen_ = true;
        RunCopy(Handle(), {source}, folder, move, ask);
        messageBoxOpen_ = false;
        FolderWritten(folder);
        if (move && parentItem != 0 && folders_->Find(parentItem) != nullptr) {
            FolderChanged(parentItem);
            // The place went with the folder: its parent is the place now.
            if (std::error_code ec; placeInside && !std::filesystem::is_directory(source, ec)) {
                if (const xTreeNode* p = folders_->Find(parentItem)) {
                    SelectQuietly(EntryOf(p->Item()));
                    SyncCurrentWithSelection();
                }
            }
        }
        if (onWritten) {
            onWritten(folder);
            // A move changes two folders, so the one the source came from is reported too.
            if (move && !parentPath.empty()) onWritten(parentPath);
        }
    }
    GetUserServices()->PostStatusText("Ready");
}

// ---- keys -------------------------------------------------------------------------------------

void CAppTreeView::ExpandLevels(ui::HTREEITEM entry, int depth) {
    if (entry == nullptr || depth <= 0) return;
    ui::TreeView_Expand(Tree(), entry, ui::TVE_EXPAND);
    std::vector<ui::HTREEITEM> kids;
    for (ui::HTREEITEM c = ui::TreeView_GetNextItem(Tree(), entry, ui::TVGN_CHILD); c;
         c = ui::TreeView_GetNextItem(Tree(), c, ui::TVGN_NEXT))
        kids.push_back(c);
    for (ui::HTREEITEM c : kids) ExpandLevels(c, depth - 1);
}

// Closes the entries the given number of levels below, not the entry itself: a depth of 1 closes
// its children, 2 its grandchildren while the children stay as they are. The list is gathered
// first because closing changes the control.
void CAppTreeView::CollapseLevels(ui::HTREEITEM entry, int depth) {
    std::vector<ui::HTREEITEM> kids;
    for (ui::HTREEITEM c = ui::TreeView_GetNextItem(Tree(), entry, ui::TVGN_CHILD); c;
         c = ui::TreeView_GetNextItem(Tree(), c, ui::TVGN_NEXT))
        kids.push_back(c);
    for (ui::HTREEITEM c : kids) {
        if (EntryOf(uintptr_t(ui::TreeView_GetItemData(Tree(), c))) != c) continue;  // went meanwhile
        if (depth <= 1) ui::TreeView_Expand(Tree(), c, ui::TVE_COLLAPSE);
        else CollapseLevels(c, depth - 1);
    }
}

// True means the key is used up and the control does not see it. Ctrl with a digit opens that many
// levels, Shift with a digit closes at that depth; with both or neither the key is left to the
// control.
bool CAppTreeView::OnKey(UINT vk, UINT flags) {
    // The keypad's '*' would open every folder below the entry, on "/" the whole disk: Ctrl
    // with a digit opens as deep as asked instead. (Shift+8 is a digit key here.)
    if (vk == VK_MULTIPLY) return true;
    if (vk < '1' || vk > '9' || (flags & (MK_CONTROL | MK_SHIFT)) == (MK_CONTROL | MK_SHIFT) ||
        !(flags & (MK_CONTROL | MK_SHIFT)))
        return false;
    const ui::HTREEITEM entry = ui::TreeView_GetSelection(Tree());
    const xTreeNode* node = NodeOf(entry);
    if (node == nullptr) return true;
    const ItemKind category = node->LinkRootKind();
    // Folders of a linked computer arrive later as notices, so there would be no children yet to
    // go down into. The key is still swallowed.
    if (category == kSerialLinkRoot || category == kTcpIpLinkRoot) return true;
    const ui::HTREEITEM top = ui::TreeView_GetNextItem(Tree(), nullptr, ui::TVGN_FIRSTVISIBLE);
    // The top visible entry is kept by id, as opening and closing may replace entries; the view is
    // scrolled back to it if it still exists.
    const uintptr_t topItem = top != nullptr ? uintptr_t(ui::TreeView_GetItemData(Tree(), top)) : 0;
    if (flags & MK_CONTROL) ExpandLevels(entry, int(vk - '0'));
    else CollapseLevels(entry, int(vk - '0'));
    if (ui::HTREEITEM again = EntryOf(topItem)) ui::TreeView_EnsureVisible(Tree(), again);
    return true;
}

// ---- the context menu -----------------------------------------------------------------------

namespace {

constexpr const char* kFolderMenu = "~file-manager-folder";  // submenu 2 of menu 197
constexpr const char* kDriveMenu = "~file-manager-drive";    // submenu 3

// Registers both menus by name on the first call; later calls do nothing.
void RegisterContextMenus() {
    static bool done = false;
    if (done) return;
    done = true;
    auto item = [](const char* text, UINT id) { return ui::MenuItem{text, id, 0, {}}; };
    const ui::MenuItem separator{"", 0, ui::MF_SEPARATOR, {}};
    ui::RegisterMenu(kFolderMenu, {ui::MenuItem{kFolderMenu, 0, 0,
                                                {item("&New Folder", kCmdNewFolder), item("&Rename", kCmdRename), item("&Delete", kCmdDelete),
                                                 item("Desktop &Shortcut", kCmdDesktopShortcut),
                                                 item("&Properties", kCmdFolderProperties), separator,
                                                 item("&Up One Level", kCmdUpOneLevel), item("Re&fresh", kCmdRefreshTree)}}});
    ui::RegisterMenu(kDriveMenu, {ui::MenuItem{kDriveMenu, 0, 0,
                                               {item("&Properties", kCmdDriveProperties), separator,
                                                item("&Up One Level", kCmdUpOneLevel), item("Re&fresh", kCmdRefreshTree)}}});
}

} // namespace

// The right button on a folder or a drive: the view goes there and offers what applies to it.
void CAppTreeView::ShowContextMenu(POINT client) {
    ui::TVHITTESTINFO hit{client, 0, nullptr};
    const xTreeNode* node = NodeOf(ui::TreeView_HitTest(Tree(), &hit));
    if (node == nullptr || !(hit.flags & ui::TVHT_ONITEM) || node->IsPlaceholder() || IsVirtualKind(node->Kind())) return;
    const xAppPath place(node->Path(), node->LinkRootKind());
    const char* menu = nullptr;
    if (place.IsSubfolder() || place.IsUncShare()) {
        menu = kFolderMenu;
    } else if (IsDriveKind(node->Kind())) {
        // Asks again as long as the user chooses Retry and the drive cannot be opened; any other
        // answer ends without a menu.
        while (place.IsLocal() && !IsAccessible(place.Path())) {
            const std::string text =
                std::string(LoadResString(195, "The folder cannot be opened")) + ":\n'" + place.Path() + "'";
            if (ShowViewMessage(text, kMbRetryCancel) != kIdRetry) return;
        }
        menu = kDriveMenu;
    }
    if (menu == nullptr) return;
    // The commands work on the selection and the current place, so the view has to be there before
    // the menu opens.
    Navigate(place);
    RegisterContextMenus();
    POINT screen = client;
    ui::ClientToScreen(Tree(), &screen);
    HWND frame = GetParentFrame() != nullptr ? GetParentFrame()->Handle() : Handle();
    ui::TrackPopupMenu(menu, ui::TPM_RIGHTBUTTON, screen.x, screen.y, frame);
}

// ---- commands and messages ------------------------------------------------------------------

void CAppTreeView::UpOneLevel() {
    const xTreeNode* node = NodeOf(ui::TreeView_GetSelection(Tree()));
    if (node == nullptr || node->Parent() == nullptr) return;
    if (!IsVirtualKind(node->Kind()) && !IsDriveKind(node->Kind()) && !IsFolderKind(node->Kind())) return;
    Navigate(node->Parent()->Place());
}

// Throws away entries and nodes and builds both anew, then returns to the current place. If that
// place can no longer be found, the default root takes over.
void CAppTreeView::RebuildTree() {
    if (!current_.IsVirtual() && !IsAccessible(current_.Path())) Navigate(xAppPath::DefaultRoot());
    ui::TreeView_DeleteItem(Tree(), ui::TVI_ROOT);
    // Must follow the deletion: Mirror would find the old ids and take deleted entries for
    // existing ones instead of inserting new ones.
    entries_.clear();
    folders_->RebuildTree();
    MirrorRoots();
    if (!LocateAndSelect(current_)) {
        // Emptied so that Navigate does not return early because the place seems to be current
        // already.
        current_ = xAppPath();
        Navigate(xAppPath::DefaultRoot());
    }
}

// Called after entries were copied or moved into a folder. An open folder is listed again; a
// closed one has only its placeholder child brought up to date. A folder the tree does not hold
// needs nothing, as it is read when its parent opens.
void CAppTreeView::FolderWritten(const std::string& path) {
    const xTreeNode* node = folders_ ? folders_->FindItemForPath(xAppPath(path, kThisComputer)) : nullptr;
    if (node == nullptr) return;
    const uintptr_t item = node->Item();
    if (node->IsExpanded()) {
        FolderChanged(item);
        return;
    }
    if (folders_->SyncPlaceholder(item)) {
        ++mirroring_;
        Mirror(node, EntryOf(item));
        --mirroring_;
    }
}

// Commands of other ids go to the base class. With the update code the method only enables or
// disables the command; with code 0 or 1 it carries it out. The last branch is the refresh, the
// one id of the list not named before it.
bool CAppTreeView::OnCmdMsg(UINT id, int code, void* extra) {
    if (id != kCmdRename && id != kCmdUpOneLevel && id != kCmdRefreshTree && id != kCmdNewFolder && id != kCmdDelete &&
        id != kCmdDesktopShortcut && id != kCmdDriveProperties && id != kCmdFolderProperties)
        return ui::View::OnCmdMsg(id, code, extra);
    if (code == ui::kCommandUpdate) {
        auto* cmd = static_cast<ui::CmdUI*>(extra);
        if (cmd == nullptr) return false;
        if (id == kCmdRename || id == kCmdDelete) cmd->Enable(current_.IsSubfolder());
        else if (id == kCmdDesktopShortcut) cmd->Enable(current_.IsSubfolder() && current_.Kind() == kThisComputer);
        else if (id == kCmdFolderProperties) cmd->Enable(!current_.IsRemote());
        else if (id == kCmdNewFolder) {
            // The other commands are judged by the current place; a new folder goes into the
            // selected entry, so that is what counts here.
            const xTreeNode* node = NodeOf(ui::TreeView_GetSelection(Tree()));
            cmd->Enable(node != nullptr && node->Kind() == kLocalFolder);
        } else {
            cmd->Enable(true);
        }
        return true;
    }
    if (code != 0 && code != 1) return false;
    if (id == kCmdNewFolder) NewFolder();
    else if (id == kCmdDelete) DeleteFolder();
    else if (id == kCmdRename) StartRename();
    else if (id == kCmdUpOneLevel) UpOneLevel();
    else if (id == kCmdDesktopShortcut) DesktopShortcut();
    else if (id == kCmdDriveProperties || id == kCmdFolderProperties) ShowPlaceProperties(id == kCmdDriveProperties);
    else RebuildTree();
    return true;
}

// The return value decides: 1 refuses an expansion or a label edit and swallows a key, 0 lets the
// control go on.
LRESULT CAppTreeView::OnTreeNotify(const NMHDR* hdr) {
    switch (hdr->code) {
    case ui::TVN_ITEMEXPANDING: {
        const auto* nm = reinterpret_cast<const ui::NMTREEVIEW*>(hdr);
        return OnExpanding(uintptr_t(nm->itemNew.lParam), nm->action == ui::TVE_EXPAND) ? 0 : 1;
    }
    case ui::TVN_SELCHANGED: {
        const auto* nm = reinterpret_cast<const ui::NMTREEVIEW*>(hdr);
        // Only a mouse click or a selection announced by selectionRequest_ leads to a new place.
        // The control's own moves and SelectQuietly end here, which keeps Navigate from setting
        // off itself.
        if (nm->action != ui::TVC_BYMOUSE && !selectionRequest_) return 0;
        selectionRequest_ = false;
        previousItem_ = uintptr_t(nm->itemOld.lParam);
        newItem_ = uintptr_t(nm->itemNew.lParam);
        // Each further selection restarts the timer, so passing quickly over several entries opens
        // only the last one.
        ui::SetTimer(Handle(), kTimerSelectionSettle, kSettleMs);
        return 0;
    }
    case ui::TVN_BEGINLABELEDIT: {
        const auto* nm = reinterpret_cast<const ui::NMTVDISPINFO*>(hdr);
        const xTreeNode* node = folders_->Find(uintptr_t(nm->item.lParam));
        // Refuses an edit the control starts by itself, for example by a second click on a label;
        // StartRename is the one way in.
        if (!renameStarted_ || node == nullptr || !IsFolderKind(node->Kind())) {
            renameStarted_ = false;
            return 1;
        }
        // Kept to be compared in FinishRename, in case the tree changes while the label is open.
        oldPath_ = node->Path();
        return 0;
    }
    case ui::TVN_ENDLABELEDIT: {
        const auto* nm = reinterpret_cast<const ui::NMTVDISPINFO*>(hdr);
        // The entry is replaced by the parent's listing when the rename succeeded.
        FinishRename(uintptr_t(nm->item.lParam), nm->item.pszText);
        // With 0 the control does not take the typed text itself, so after a refused name the
        // entry still shows the old one.
        return 0;
    }
    case ui::NM_RCLICK:
        ShowContextMenu(reinterpret_cast<const ui::NMTREEVIEW*>(hdr)->ptDrag);
        return 1;
    case ui::TVN_KEYDOWN: {
        const auto* nm = reinterpret_cast<const ui::NMTVKEYDOWN*>(hdr);
        // During a drag the tree has the focus; all keys are swallowed so that none moves the
        // selection, and Escape ends the drag.
        if (dragging_) {
            if (nm->wVKey == VK_ESCAPE) CancelDrag();
            return 1;
        }
        return OnKey(nm->wVKey, nm->flags) ? 1 : 0;
    }
    case ui::TVN_BEGINDRAG:
    case ui::TVN_BEGINRDRAG:
        BeginDrag(uintptr_t(reinterpret_cast<const ui::NMTREEVIEW*>(hdr)->itemNew.lParam), hdr->code == ui::TVN_BEGINRDRAG);
        return 0;
    default:
        return 0;
    }
}

// Opens the drive or offers a retry. An empty root does nothing.
void CAppTreeView::GoToDrive(const std::string& root) {
    if (root.empty()) return;
    if (IsAccessible(root)) {
        Navigate(xAppPath(root, kThisComputer));
        return;
    }
    const std::string text = std::string(LoadResString(196, "The drive cannot be opened")) + ": '" + root + "'";
    if (ShowViewMessage(text, kMbRetryCancel | kMbIconStop) != kIdRetry) return;
    driveAgain_ = root;
    // Posted, not called, so this call is finished before the next attempt and repeated retries do
    // not pile up on the stack.
    ui::PostMessage(Handle(), kMsgGoToDrive, 0, 0);
}

LRESULT CAppTreeView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMsgGoToDrive) {
        // Taken out before the call, because GoToDrive fills driveAgain_ again when the user asks
        // for another retry.
        const std::string root = std::move(driveAgain_);
        driveAgain_.clear();
        GoToDrive(root);
        return 0;
    }
    // Stands before the switch so that a running drag gets the first look at each message; those
    // it does not use go on as usual. The three callbacks mark the target under the mouse, end the
    // drag, and clear its state without a drop.
    if (dragging_ && fmui::RouteDragMessage(Handle(), dragRight_, message, wParam, lParam,
                                            {[this](POINT screen) { if (dropFolderAt) dropFolderAt(screen, true); },
                                             [this](bool drop, POINT client) { drop ? EndDrag(true, client) : CancelDrag(); },
                                             [this] {
                                                 dragging_ = false;
                                                 dragSource_.clear();
                                                 if (dropFolderAt) dropFolderAt(POINT{-100000, -100000}, false);
                                             }}))
        return 0;
    switch (message) {
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        // folders_ is null while the control is being created and again after WM_DESTROY; notices
        // at those times go to the base class.
        if (hdr != nullptr && hdr->idFrom == uintptr_t(kTreeControlId) && folders_) return OnTreeNotify(hdr);
        break;
    }
    case WM_SIZE:
        if (tree_.Handle() != nullptr) ui::MoveWindow(Tree(), 0, 0, LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_TIMER:
        if (wParam == kTimerSelectionSettle) {
            SettleSelection();
            return 0;
        }
        if (wParam == kTimerSubtreeSettle) {
            ui::KillTimer(Handle(), kTimerSubtreeSettle);
            const uintptr_t item = subtreeWaiting_;
            // Cleared before the sync, so that a change reported while it runs is kept for a new
            // timer and not wiped out afterwards.
            subtreeWaiting_ = 0;
            SyncSubtree(item);
            return 0;
        }
        break;
    case WM_DROPFILES:
        DropFiles(reinterpret_cast<ui::HDROP>(wParam));
        return 0;
    case WM_DESTROY:
        ListenForLinkNotices(Handle(), false);
        SetNetworkLoginWindow(nullptr);
        // The watchers post through the poster, so they end before its window is taken away. The
        // handlers below test folders_ for messages still in the queue.
        folders_.reset();
        poster_->SetWindow(nullptr);
        break;
    default:
        if (message == kMsgLinkNotices) {
            // One message may stand for several notices, so all that are waiting are handled in
            // turn.
            for (const xNotice& n : TakeLinkNotices(Handle())) RemoteArrived(n);
            return 0;
        }
        if (message == kMsgFolderChanged && folders_) {
            // The poster is told that the message has left the queue before the folder is listed,
            // not after.
            poster_->Taken(message, uintptr_t(wParam));
            FolderChanged(uintptr_t(wParam));
            return 0;
        }
        if (message == kMsgNetworkListed && folders_) {
            poster_->Taken(message, uintptr_t(wParam));
            NetworkArrived(uintptr_t(wParam));
            return 0;
        }
        if (message == kMsgNetworkLogin) {
            AskWaitingNetworkLogins(Handle());
            return 0;
        }
        if (message == kMsgSubtreeChanged && folders_) {
            poster_->Taken(message, uintptr_t(wParam));
            SubtreeChanged(uintptr_t(wParam));
            return 0;
        }
        break;
    }
    return ui::View::WindowProc(message, wParam, lParam);
}

} // namespace fm
