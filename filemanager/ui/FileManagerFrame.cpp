/*
 * Runs the file manager's single top-level window: a folder tree, a file list that follows it,
 * info lines, a location row and a drive bar. Navigation goes through the tree, whose
 * place-changed message then updates the caption, the list and the info lines. Commands arrive in
 * OnCmdMsg, where the focus decides whether the list or the tree supplies the source paths and the
 * paste folder. Copy and cut fill a program-wide clipboard, and Paste chooses between a plain copy
 * and a transfer session over a link. The child windows reach the frame through callbacks set in
 * Build, and the frame deletes itself when its window is finally destroyed.
 */
#include "filemanager/ui/FileManagerFrame.h"

#include "platform/base/FileCopy.h"
#include "platform/net/Smb.h"

#include <filesystem>

#include <algorithm>

#include "filemanager/ui/FileOperation.h"
#include "filemanager/ui/InfoPane.h"
#include "filemanager/ui/LinkDialogs.h"
#include "filemanager/ui/LinkWindows.h"
#include "filemanager/ui/SerialPortDialog.h"
#include "filemanager/ui/TransferWindow.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "filemanager/xLinkTable.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Shell.h"

namespace fm {

namespace {

constexpr const char* kMenuName = "~file-manager";
constexpr const char* kTitle = "File Manager";
constexpr int32_t kTreeInfoId = 180, kListInfoId = 181;
constexpr uintptr_t kTimerInfo = 1;
constexpr int32_t kListFolderButtonId = 182;
// Posted by a folder button: the views go to the linked folder.
constexpr UINT kMsgGoToLinkedFolder = 32851;
// The one open frame, or null. It is set once Build has succeeded and cleared in OnFinalDestroy,
// so Current never gives a half-built window.
CFileManagerFrame* g_open = nullptr;

// What was last copied or cut here. The link pointer is not owned and may outlive its link, so
// PasteAcrossLink asks the link table about it before using it.
struct FileClipboard {
    std::vector<std::string> paths;
    bool cut = false;
    xFInterpreter* link = nullptr; // the paths are the linked computer's
    std::vector<std::string> onDesktop; // what this program last put on the desktop's clipboard
};
FileClipboard& Clipboard() {
    // One clipboard for the whole program: it outlives the frame, so entries copied before the
    // window was closed can be pasted after it is opened again.
    static FileClipboard c;
    return c;
}

ui::MenuItem Item(const char* text, UINT id) { return ui::MenuItem{text, id, 0, {}}; }
ui::MenuItem Popup(const char* text, std::vector<ui::MenuItem> items) { return ui::MenuItem{text, 0, 0, std::move(items)}; }

std::vector<ui::MenuItem> FrameMenu() {
    // The key names after the tab are only text; the keys themselves work through the accelerators
    // registered in Build, and the two have to be kept alike.
    return {Popup("&Edit", {Item("Cu&t\tCtrl+X", kCmdCut), Item("&Copy\tCtrl+C", kCmdCopy), Item("&Paste\tCtrl+V", kCmdPaste),
                            ui::MenuItem{"", 0, ui::MF_SEPARATOR, {}}, Item("&New Folder", kCmdNewFolder),
                            Item("&Rename", kCmdRename), Item("&Delete", kCmdDelete),
                            ui::MenuItem{"", 0, ui::MF_SEPARATOR, {}}, Item("Desktop &Shortcut", kCmdDesktopShortcut)}),
            Popup("&View", {Item("&Up One Level", kCmdUpOneLevel), Item("&Drive Properties", kCmdDriveProperties),
                            Item("&Folder Properties", kCmdFolderProperties), Item("&Refresh", kCmdRefreshTree),
                            Item("Refresh &List", kCmdRefreshList)}),
            Popup("&Link", {Item("&Serial Link...", kCmdSerialLink), Item("&Tcp/ip Link...", kCmdTcpIpLink),
                            Item("Data &Transfers", kCmdShowTransfers)})};
}

// A local folder as the tree names it: no trailing slash but for the root.
std::string TidyFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

} // namespace

CFileManagerFrame* CFileManagerFrame::Current() { return g_open; }

CFileManagerFrame* CFileManagerFrame::Open(const std::string& folder) {
    // The folder matters only when the frame is made. With a frame already open, the call shows it
    // again and leaves it at its current place.
    if (g_open == nullptr) {
        auto* f = new CFileManagerFrame();
        if (!f->Build()) {
            // Once the window exists, destroying it ends in OnFinalDestroy, which deletes the
            // object; a delete here as well would free it twice. Without a window nothing else
            // would free it.
            if (f->Handle() != nullptr) ui::DestroyWindow(f->Handle());
            else delete f;
            return nullptr;
        }
        g_open = f;
        f->tree_->Navigate(xAppPath(TidyFolder(folder), kThisComputer));
    }
    g_open->Show(SW_SHOW);
    ui::SetFocus(g_open->tree_->Tree());
    return g_open;
}

CFileManagerFrame::~CFileManagerFrame() = default;

bool CFileManagerFrame::Build() {
    ui::FrameWindow* main = ui::GetMainFrame();
    if (!Create(kTitle, WS_OVERLAPPEDWINDOW, RECT{60, 60, 60 + 820, 60 + 520}, main ? main->Handle() : nullptr))
        return false;
    // Turned off because ShowPlace composes the whole caption itself, place included.
    addToTitle = false;
    SetTitle(kTitle);
    SetMenu(ui::RegisterMenu(kMenuName, FrameMenu()));
    SetAccelerators(ui::RegisterAccelerators(kMenuName, {{ui::FVIRTKEY | ui::FCONTROL, 'C', kCmdCopy},
                                                         {ui::FVIRTKEY | ui::FCONTROL, 'X', kCmdCut},
                                                         {ui::FVIRTKEY | ui::FCONTROL, 'V', kCmdPaste}}));
    tree_ = new CAppTreeView();
    tree_->autoDelete = true;
    if (!tree_->Create(this)) {
        // A view whose window was not made is deleted by hand, and the pointer is set to null
        // because the frame's other methods test it before using the view.
        delete tree_;
        tree_ = nullptr;
        return false;
    }
    list_ = new CAppListView();
    list_->autoDelete = true;
    if (!list_->Create(this, ui::kIdwPaneFirst + 1)) {
        delete list_;
        list_ = nullptr;
        return false;
    }
    // A folder opened in the list is sent to the tree, not shown directly: the tree's
    // place-changed message then brings the list, the caption and the info lines along together.
    list_->onNavigate = [this](const xAppPath& place) {
        if (tree_ != nullptr) tree_->Navigate(place);
    };
    list_->onListed = [this] { UpdateInfo(); };
    treeInfo_ = std::make_unique<ui::Control>(ui::ControlKind::kStatic);
    listInfo_ = std::make_unique<ui::Control>(ui::ControlKind::kStatic);
    if (!treeInfo_->CreateControl("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, Handle(), kTreeInfoId) ||
        !listInfo_->CreateControl("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, Handle(), kListInfoId))
        return false;
    treeButton_ = std::make_unique<CInfoPaneButton>();
    listButton_ = std::make_unique<CInfoPaneButton>();
    if (!treeButton_->Create(Handle(), kIdFolderButton) || !listButton_->Create(Handle(), kListFolderButtonId)) return false;
    // Both buttons get the same handlers. Pressing the right button publishes the folder of that
    // button's pane; releasing the left one goes to the linked folder, whichever pane published
    // it.
    for (bool tree : {true, false}) {
        CInfoPaneButton* b = tree ? treeButton_.get() : listButton_.get();
        b->onRightDown = [this, tree] {
            const xAppPath folder = PaneFolder(tree);
            if (!folder.IsEmpty()) PublishFolder(tree, folder);
        };
        b->onLeftUp = [this] {
            // Posted instead of navigating at once, so the views move only after the button has
            // finished with its own mouse message.
            if (!linked_.IsEmpty()) ui::PostMessage(Handle(), kMsgGoToLinkedFolder, 0, 0);
        };
    }
    list_->dropFolderAt = [this](POINT screen, bool show) { return DropFolderAt(screen, show); };
    list_->onWritten = [this](const std::string& folder) {
        if (tree_ != nullptr) tree_->FolderWritten(folder);
    };
    location_ = std::make_unique<ui::Control>(ui::ControlKind::kComboDropDown);
    goButton_ = std::make_unique<ui::Control>(ui::ControlKind::kButton);
    filterButton_ = std::make_unique<ui::Control>(ui::ControlKind::kButton);
    if (!location_->CreateControl("", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{0, 0, 200, 200}, Handle(), kIdLocationEdit) ||
        !goButton_->CreateControl("&Go", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{0, 0, 50, 22}, Handle(), kCmdGoToLocation) ||
        !filterButton_->CreateControl("&Filter", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{0, 0, 50, 22}, Handle(),
                                      kCmdFilterList))
        return false;
    dropButton_ = std::make_unique<ui::Control>(ui::ControlKind::kButton);
    if (!dropButton_->CreateControl("v", WS_CHILD | WS_VISIBLE, RECT{0, 0, 22, 22}, Handle(), kCmdLocationTree)) return false;
    // The history belongs to the program, not to the frame, so a newly built frame starts with the
    // places typed earlier.
    for (const std::string& h : LocationHistory())
        ui::SendMessage(location_->Handle(), CB_ADDSTRING, 0, LPARAM(h.c_str()));
    driveBar_ = std::make_unique<CDriveToolBar>();
    // The drive bar is optional: its Create also fails when there is no drive at all, and the
    // frame then works without it. That is why uses of driveBar_ test for null.
    if (!driveBar_->Create(this)) driveBar_.reset();
    else
        driveBar_->onWritten = [this](const std::string& folder) {
            if (tree_ != nullptr) tree_->FolderWritten(folder);
            if (list_ != nullptr && list_->Folder() == folder) list_->Refresh();
        };
    if (driveBar_) driveBar_->onRebuilt = [this] { RecalcLayout(); };
    // False over a drive button and true everywhere else. The tree gets the same two callbacks
    // below, so a drag from either view treats its targets alike.
    list_->dropAsks = [this](POINT screen) { return DriveButtonAt(screen).empty(); };
    tree_->dropFolderAt = list_->dropFolderAt;
    tree_->dropAsks = list_->dropAsks;
    tree_->onWritten = [this](const std::string& folder) {
        if (list_ != nullptr && list_->Folder() == folder) list_->Refresh();
    };
    // Paired with the call in the WM_DESTROY branch of WindowProc, which ends the listening for
    // this window.
    ListenForLinkNotices(Handle(), true);
    RecalcLayout();
    return true;
}

// The tree takes the left two fifths of what the bars leave, the list the rest; each has its
// info pane's line below it.
void CFileManagerFrame::RecalcLayout() {
    // The base class places the bars first; GetInnerRect below then gives what they leave, so the
    // order matters.
    ui::FrameWindow::RecalcLayout();
    // A layout may be asked for before Build has made both views, and then there is nothing to
    // place yet.
    if (tree_ == nullptr || list_ == nullptr || tree_->Handle() == nullptr || list_->Handle() == nullptr) return;
    const RECT inner = GetInnerRect();
    const int width = inner.right - inner.left, height = inner.bottom - inner.top;
    // The location row on top: the edit, then Go and Filter.
    const int row = location_ && location_->Handle() ? 26 : 0, button = 56;
    if (row > 0) {
        // With a width of 800 the edit gets 800 - 112 - 8 - 24 = 656 and ends at 658. The drop
        // button then covers 659 to 681, Go 684 to 740 and Filter 742 to 798. In a narrow window
        // the edit stays at 40.
        const int edit = std::max(40, width - 2 * button - 8 - 24);
        ui::MoveWindow(location_->Handle(), inner.left + 2, inner.top + 2, edit, 22);
        if (dropButton_ && dropButton_->Handle()) ui::MoveWindow(dropButton_->Handle(), inner.left + 2 + edit + 1, inner.top + 2, 22, 22);
        ui::MoveWindow(goButton_->Handle(), inner.left + width - 2 * button - 4, inner.top + 2, button, 22);
        ui::MoveWindow(filterButton_->Handle(), inner.left + width - button - 2, inner.top + 2, button, 22);
    }
    const int top = inner.top + row, rest = height > row ? height - row : 0;
    // For a width of 800 the tree gets 320 and the list 480. With 374 left below the location row
    // the views are 354 high and the info lines take the last 20; when no more than 20 is left,
    // the views take it all.
    const int left = width * 2 / 5, line = 20, body = rest > line ? rest - line : rest;
    ui::MoveWindow(tree_->Handle(), inner.left, top, left, body);
    ui::MoveWindow(list_->Handle(), inner.left + left, top, width - left, body);
    // The width the folder buttons take from the info lines, including a gap of 2; it is 0 while
    // the buttons have no window, and the texts then start at the pane's edge.
    const int knob = treeButton_ && treeButton_->Handle() ? kFolderButtonWidth + 2 : 0;
    if (knob > 0) {
        ui::MoveWindow(treeButton_->Handle(), inner.left + 2, top + body + 2, kFolderButtonWidth, line - 4);
        ui::MoveWindow(listButton_->Handle(), inner.left + left + 2, top + body + 2, kFolderButtonWidth, line - 4);
    }
    if (treeInfo_ && treeInfo_->Handle())
        ui::MoveWindow(treeInfo_->Handle(), inner.left + 2 + knob, top + body + 2, left - 4 - knob, line - 4);
    if (listInfo_ && listInfo_->Handle())
        ui::MoveWindow(listInfo_->Handle(), inner.left + left + 2 + knob, top + body + 2, width - left - 4 - knob, line - 4);
}

void CFileManagerFrame::UpdateInfo() {
    if (tree_ == nullptr || list_ == nullptr) return;
    const xAppPath& place = tree_->CurrentPlace();
    treeText_ = TreeInfoText(place);
    // A linked drive's free space is asked of the other side once per drive; its answer
    // (32906) shows until another drive is asked. A link without its interpreter keeps the text.
    if (xFInterpreter* link = LinkOfPlace(place)) {
        const xAppPath drive(LinkedDriveRoot(place.Path()), place.Kind());
        if (drive.Path() != freeAsked_.Path() || drive.Kind() != freeAsked_.Kind()) {
            // Noted before the request goes out. The answer comes back as a notice that calls
            // UpdateInfo again, and the same drive is then not asked a second time.
            freeAsked_ = drive;
            link->RequestFreeDiskSpace(uintptr_t(Handle()), uint32_t(place.Kind()), drive.Path());
        }
        if (!remoteFree_.empty()) treeText_ += " " + remoteFree_;
    }
    // An empty folder name means the list shows no folder of its own, so the line names the tree's
    // place instead of giving counts.
    listText_ = list_->Folder().empty() ? "Contents of '" + place.Path() + "'"
                                        : ListInfoText(list_->FolderCount(), list_->FileCount());
    // The texts are not set here but when the timer fires, 100 ms later. A further call within
    // that time starts the same timer again, so a quick run of changes updates the lines once.
    ui::SetTimer(Handle(), kTimerInfo, 100);
}

namespace {
std::string TextOf(const std::unique_ptr<ui::Control>& c) {
    // Holds 511 bytes and the closing zero; a longer text comes back cut. A control that is null
    // or has no window gives an empty string.
    char text[512] = {};
    if (c && c->Handle()) ui::GetWindowText(c->Handle(), text, int(sizeof text));
    return text;
}
} // namespace

std::string CFileManagerFrame::TreeInfo() const { return TextOf(treeInfo_); }

HWND CFileManagerFrame::FolderButton(bool tree) const {
    const auto& b = tree ? treeButton_ : listButton_;
    return b ? b->Handle() : nullptr;
}

bool CFileManagerFrame::FolderButtonPushed(bool tree) const {
    const auto& b = tree ? treeButton_ : listButton_;
    return b && b->Pushed();
}

xAppPath CFileManagerFrame::PaneFolder(bool tree) const {
    if (tree) return tree_ != nullptr ? tree_->CurrentPlace() : xAppPath();
    // The list's folder is always published as one of this computer; an empty place means the pane
    // has nothing to publish.
    return list_ != nullptr && !list_->Folder().empty() ? xAppPath(list_->Folder(), kThisComputer) : xAppPath();
}

// Every pane takes the folder as the linked one; the others' buttons are released.
void CFileManagerFrame::PublishFolder(bool tree, const xAppPath& folder) {
    linked_ = folder;
    // Exactly one button stays pushed after a publish. A pushed tree button also makes WindowProc
    // publish again each time the tree moves.
    if (treeButton_) treeButton_->SetPushed(tree);
    if (listButton_) listButton_->SetPushed(!tree);
}
std::string CFileManagerFrame::ListInfo() const { return TextOf(listInfo_); }

const std::vector<std::string>& CFileManagerFrame::ClipboardPaths() { return Clipboard().paths; }

bool CFileManagerFrame::ListFocused() const {
    if (list_ == nullptr || list_->Handle() == nullptr) return false;
    const HWND focus = ui::GetFocus();
    // The focus may be on the view itself or on a window inside it, such as the list control, so
    // both are accepted.
    return focus != nullptr && (focus == list_->Handle() || ui::IsChild(list_->Handle(), focus));
}

namespace {
// A share's or network folder's place as the copy engine's path; empty for other places.
std::string NetworkFolderPath(const xAppPath& place) {
    // The search for a backslash starts behind the two leading ones: "\\host\share" has one and is
    // turned into a URL, while "\\host" alone names no share and gives an empty string.
    if (!IsNetworkKind(place.Kind()) || place.Path().size() < 3 || place.Path().find('\\', 2) == std::string::npos)
        return std::string();
    return plat::net::SmbUrlOfUnc(place.Path());
}
} // namespace

std::vector<std::string> CFileManagerFrame::SourcePaths() const {
    // The focus decides: the list gives its selected rows, otherwise the tree gives its current
    // place. From the tree a local or linked drive root is not offered, only folders below it. An
    // empty result disables Copy and Cut.
    if (ListFocused()) return list_->SelectedPaths();
    const xAppPath& place = tree_ != nullptr ? tree_->CurrentPlace() : xAppPath();
    if (place.IsLocal() && place.IsSubfolder()) return {place.Path()};
    if (std::string url = NetworkFolderPath(place); !url.empty()) return {url};
    if (LinkOfPlace(place) != nullptr && place.IsSubfolder()) return {place.Path()};
    return {};
}

std::string CFileManagerFrame::PasteFolder() const {
    if (ListFocused()) return list_->Folder();
    const xAppPath& place = tree_ != nullptr ? tree_->CurrentPlace() : xAppPath();
    // A linked computer's folder is returned as its plain path, which looks like a local one.
    // Callers therefore ask LinkOfPlace as well, to learn which computer it belongs to.
    if (LinkOfPlace(place) != nullptr) return place.Path();
    if (std::string url = NetworkFolderPath(place); !url.empty()) return url;
    // Virtual places have no directory to write into, so they give an empty string, and Paste does
    // nothing.
    return place.IsLocal() && !place.IsVirtual() ? place.Path() : std::string();
}

xFInterpreter* CFileManagerFrame::LinkOfPlace(const xAppPath& place) const {
    xLinkTable* table = FileManagerLinkTable();
    // Null means the place is not reached over a link, or that the link is not there at the
    // moment. The place itself does not say which link it came from: the answer is the table's
    // link for that kind at the time of the call.
    if (table == nullptr || place.Path().empty()) return nullptr;
    if (place.Kind() == kTcpIpLinkRoot) return table->CurrentTcpLink();
    if (place.Kind() == kSerialLinkRoot) return table->SerialLink();
    return nullptr;
}

// Entries to or from a linked computer, or between two links: a transfer session with its
// window; the places written show what came once it ends.
void CFileManagerFrame::PasteAcrossLink(xFInterpreter* from, xFInterpreter* to, const std::string& folder,
                                        bool localTarget) {
    FileClipboard& c = Clipboard();
    xLinkTable* table = FileManagerLinkTable();
    // The link may have been closed since the copy. The table is asked by pointer value before
    // anything is called through it, and the entries are dropped because they can no longer be
    // fetched.
    if (from != nullptr && (table == nullptr || !table->HasLink(from))) {
        c.paths.clear();
        if (UserServices* u = GetUserServices()) u->PostStatusText("The link the copied entries came from is closed.");
        return;
    }
    bool started = false;
    // The side that sends runs the session; when local files go out to a link, that is the
    // receiving link's interpreter.
    xFInterpreter* session = from != nullptr ? from : to;
    // Listening before the session starts: its first blocks may come before it is shown.
    const bool fresh = PrepareTransferWindow(nullptr);
    if (from != nullptr && to != nullptr) {
        if (from == to) {
            if (UserServices* u = GetUserServices())
                u->PostStatusText("Copying between folders of the linked computer is not offered.");
            // Here and below, the transfer window is closed again only when this call prepared it,
            // so a window showing earlier transfers stays open.
            if (fresh) CloseTransferWindow();
            return;
        }
        started = c.cut ? from->MoveBetweenLinks(c.paths, folder, to) : from->CopyBetweenLinks(c.paths, folder, to);
    } else if (from != nullptr) {
        started = c.cut ? from->MoveFromRemote(c.paths, folder) : from->CopyFromRemote(c.paths, folder);
    } else {
        started = c.cut ? to->MoveToRemote(c.paths, folder) : to->CopyToRemote(c.paths, folder);
    }
    if (!started) { // the link said why in the status bar
        if (fresh) CloseTransferWindow();
        return;
    }
    // Cut entries can be pasted once. Only the paths go; the cut flag stays, as it still chooses
    // the window's title below.
    if (c.cut) c.paths.clear();
    ShowTransferWindow(nullptr, session, c.cut ? "Moving" : "Copying", [folder, localTarget] {
        // The transfer may end long after this call, so the frame is looked up again instead of
        // captured; if it was closed meanwhile there is nothing to refresh. A target on a linked
        // computer needs no refresh of local views.
        CFileManagerFrame* f = CFileManagerFrame::Current();
        if (f == nullptr || !localTarget) return;
        if (f->tree_ != nullptr) f->tree_->FolderWritten(folder);
        if (f->list_ != nullptr) f->list_->Refresh();
    });
}

void CFileManagerFrame::OpenTcpIpLink() {
    xLinkTable* table = FileManagerLinkTable();
    TLinkSettings* settings = FileManagerLinkSettings();
    // The dialog needs both the table and the settings, so without either one a message is shown
    // and nothing is opened.
    if (table == nullptr || settings == nullptr) {
        ShowMessage("Tcp/ip server not started.", 0x10);
        return;
    }
    fmui::RunTcpIpLinkDialog(Handle(), table, settings, FileManagerProfile().empty() ? nullptr : FileManagerProfile().c_str());
    if (tree_ != nullptr) tree_->LinkChanged();
}

// The ports are rescanned each time (ports other programs freed appear, open ones keep their
// settings); the serial link pauses while its port may be borrowed by the dialog.
void CFileManagerFrame::OpenSerialLink() {
    xLinkTable* table = FileManagerLinkTable();
    TLinkSettings* settings = FileManagerLinkSettings();
    const char* profile = FileManagerProfile().empty() ? nullptr : FileManagerProfile().c_str();
    xSerialManager* ports = table != nullptr ? table->ScanSerialPorts(LoadSerialDevicePaths(profile ? profile : "")) : nullptr;
    TObjectArray<xString> names;
    if (ports != nullptr) ports->ListPorts(&names);
    // Without a link table there are no ports and therefore no names, so this return also guards
    // the uses of table below.
    if (names.Count() == 0 || settings == nullptr) {
        ShowMessage("No serial ports available", kMbOk);
        return;
    }
    if (table->SerialLink() != nullptr) table->SerialLink()->Activate(false);
    int32_t port = table->SelectedSerialPort();
    const int result = fmui::RunSerialPortDialog(Handle(), ports, &port, [table, settings, profile](HWND owner) {
        fmui::RunLinkAccessDialog(owner, table, settings, profile);
    });
    // Link and port are noted before UseSerialPort, which may change both; the comparison at the
    // end tells the tree only when one of them is different.
    const xFInterpreter* before = table->SerialLink();
    const int32_t portBefore = table->SelectedSerialPort();
    // Called after a cancelled dialog too, with false as its first argument, since the link was
    // paused above in either case.
    if (!table->UseSerialPort(result == IDOK, port, *settings)) {
        ShowMessage("Unable to establish communication.", 0x10);
        return;
    }
    if (table->SerialLink() == nullptr) return;
    if (UserServices* u = GetUserServices()) u->PostStatusText("Contacting remote computer");
    if (tree_ != nullptr && (before != table->SerialLink() || portBefore != table->SelectedSerialPort())) tree_->LinkChanged();
}

namespace {
// Files another program put on the desktop's clipboard; what this program left there is its
// own (the in-process clipboard knows better: a cut, or a linked computer's entries since).
std::vector<std::string> OtherProgramsFiles(const FileClipboard& ours) {
    std::vector<std::string> files = ui::ClipboardFiles();
    // Compared with both lists: onDesktop is what this program put there or found there when it
    // copied linked or network entries, and paths is what it holds now. A match with either means
    // that no other program has copied files since.
    if (files == ours.onDesktop || files == ours.paths) files.clear();
    return files;
}
} // namespace

void CFileManagerFrame::Paste() {
    FileClipboard& c = Clipboard();
    const std::string folder = PasteFolder();
    if (folder.empty()) return;
    // Files from another program come first: if the desktop's clipboard changed after the last
    // copy made here, it is the newer choice.
    if (std::vector<std::string> theirs = OtherProgramsFiles(c); !theirs.empty()) {
        // Another program's files: copied here, never moved (its own cut stays its own).
        if (LinkOfPlace(tree_ != nullptr && !ListFocused() ? tree_->CurrentPlace() : xAppPath()) != nullptr) {
            if (UserServices* u = GetUserServices()) u->PostStatusText("Files of other programs are pasted into this computer's folders only.");
            return;
        }
        RunCopy(Handle(), theirs, folder, false);
        if (tree_ != nullptr) tree_->FolderWritten(folder);
        if (list_ != nullptr) list_->Refresh();
        return;
    }
    if (c.paths.empty()) return;
    // With the focus in the list the target is a folder of this computer, so no receiving link is
    // looked up.
    xFInterpreter* to = ListFocused() || tree_ == nullptr ? nullptr : LinkOfPlace(tree_->CurrentPlace());
    if (c.link != nullptr || to != nullptr) {
        PasteAcrossLink(c.link, to, folder, to == nullptr);
        return;
    }
    const OperationResult r = RunCopy(Handle(), c.paths, folder, c.cut);
    // Moved entries are no longer where the clipboard names them.
    if (c.cut && r.done > 0) {
        // The desktop's clipboard is emptied only while it still holds these same files, so that
        // something copied elsewhere in the meantime is kept. The comparison needs paths, which is
        // why they are cleared last.
        if (ui::ClipboardFiles() == c.paths && ui::SetClipboardFiles({})) c.onDesktop.clear();
        c.paths.clear();
    }
    if (tree_ != nullptr) tree_->FolderWritten(folder);
    if (list_ != nullptr) list_->Refresh();
}

// A drop goes into a local folder or drive of the tree, or a folder row of the list.
std::string CFileManagerFrame::DropFolderAt(POINT screen, bool show) {
    // The targets are tried in the order tree, drive bar, list, and the first to give a folder
    // wins. An empty result means that nothing can be dropped at this point.
    std::string folder;
    ui::HTREEITEM target = nullptr;
    if (tree_ != nullptr) {
        POINT p = screen;
        ui::ScreenToClient(tree_->Tree(), &p);
        RECT r{};
        ui::GetClientRect(tree_->Tree(), &r);
        // Points outside the tree's client area are left to the later targets.
        if (p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom) {
            ui::TVHITTESTINFO hit{p, 0, nullptr};
            const ui::HTREEITEM entry = ui::TreeView_HitTest(tree_->Tree(), &hit);
            // Anywhere on the entry's row.
            const xTreeNode* node = (hit.flags & (ui::TVHT_ONITEM | ui::TVHT_ONITEMRIGHT)) ? tree_->NodeOf(entry) : nullptr;
            // Only real local folders and drives accept a drop; placeholders and entries under a
            // network or link root do not.
            if (node != nullptr && !node->IsPlaceholder() && node->LinkRootKind() == kThisComputer &&
                (node->Kind() == kLocalFolder || node->Kind() == kLocalDrive)) {
                folder = node->Path();
                target = entry;
            }
        }
    }
    if (folder.empty()) folder = DriveButtonAt(screen);
    if (folder.empty() && list_ != nullptr) {
        POINT p = screen;
        ui::ScreenToClient(list_->List(), &p);
        ui::LVHITTESTINFO hit{p, 0, -1};
        const int row = ui::ListView_HitTest(list_->List(), &hit);
        if (row >= 0) folder = list_->FolderPathOfRow(row);
    }
    // Also reached without a target in the tree: passing null then removes the highlight from the
    // entry the pointer has left.
    if (tree_ != nullptr) ui::TreeView_SelectDropTarget(tree_->Tree(), show ? target : nullptr);
    return folder;
}

const std::vector<std::string>& CFileManagerFrame::LocationHistory() {
    static std::vector<std::string> history;
    return history;
}

HWND CFileManagerFrame::LocationButton(UINT id) const {
    // Any id other than those of the three buttons gives the location edit itself.
    const auto& b = id == kCmdGoToLocation ? goButton_ : id == kCmdFilterList ? filterButton_ : id == kCmdLocationTree ? dropButton_ : location_;
    return b ? b->Handle() : nullptr;
}

std::string CFileManagerFrame::LocationText() const {
    char text[1024] = {};
    if (location_ && location_->Handle()) ui::GetWindowText(location_->Handle(), text, int(sizeof text));
    return text;
}

void CFileManagerFrame::RememberLocation(const std::string& text) {
    // The accessor hands out a constant reference to a static list that is itself not constant;
    // this is the one place that changes it.
    auto& history = const_cast<std::vector<std::string>&>(LocationHistory());
    // The patterns for every file are not worth keeping, and a text already known keeps its
    // position instead of moving to the front.
    if (text.empty() || text == "*.*" || text == "?.?" || std::find(history.begin(), history.end(), text) != history.end())
        return;
    history.insert(history.begin(), text);
    // One entry is added at a time, so dropping one is enough to stay at ten: the eleventh text
    // pushes out the oldest.
    if (history.size() > 10) history.pop_back();
    if (!location_ || !location_->Handle()) return;
    // The list shows the history newest first; the typed text stays.
    ui::SendMessage(location_->Handle(), CB_RESETCONTENT, 0, 0);
    for (const std::string& h : history) ui::SendMessage(location_->Handle(), CB_ADDSTRING, 0, LPARAM(h.c_str()));
    // Emptying the combo box also clears its edit field, so the text is put back after the list
    // has been filled.
    ui::SetWindowText(location_->Handle(), text.c_str());
}

void CFileManagerFrame::GoToLocation() {
    std::string text = LocationText();
    if (text.empty() || tree_ == nullptr) return;
    RememberLocation(text);
    // "\\host[:port]": a server of the network, kept under "Configured Servers".
    if (text.size() > 2 && text[0] == '\\' && text[1] == '\\' && tree_->GoToNetworkServer(text)) return;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    std::error_code ec;
    // The error code overload does not throw; a folder that cannot be examined counts as no
    // directory and leads to the message.
    if (text[0] == '/' && std::filesystem::is_directory(text, ec)) {
        tree_->Navigate(xAppPath(text, kThisComputer));
        // Navigate reports nothing here, so success is read from the tree's current place. This
        // needs the same spelling, which is why trailing slashes were removed above.
        if (tree_->CurrentPlace().Path() == text) return;
    }
    ShowMessage((std::string(LoadResString(195, "The folder cannot be opened")) + ":\n'" + text + "'").c_str(), kMbOk);
}

CLocationTree* CFileManagerFrame::LocationPopup() const {
    // The object stays after its window has closed, so the window handle tells whether the popup
    // is open.
    return locationTree_ && locationTree_->Handle() != nullptr ? locationTree_.get() : nullptr;
}

// The tree of places under the location edit; the place chosen goes into the edit and the
// tree goes there.
void CFileManagerFrame::DropLocationTree() {
    if (location_ == nullptr || location_->Handle() == nullptr) return;
    RECT r{};
    ui::GetWindowRect(location_->Handle(), &r);
    // Replaces the tree of an earlier drop, so at most one exists at a time.
    locationTree_ = std::make_unique<CLocationTree>(Handle());
    locationTree_->Open(POINT{r.left, r.bottom}, [this](const xAppPath& place) {
        location_->SetWindowText(place.Path().c_str());
        if (tree_ != nullptr) tree_->Navigate(place);
    });
}

void CFileManagerFrame::FilterList() {
    const std::string text = LocationText();
    // Patterns share the history with typed folders. An empty text is not remembered, but it is
    // still passed to the list.
    RememberLocation(text);
    if (list_ != nullptr) list_->SetPatterns(text);
}

std::string CFileManagerFrame::DriveButtonAt(POINT screen) const {
    if (driveBar_ == nullptr || driveBar_->Handle() == nullptr) return {};
    // The button rectangles are in the bar's client coordinates, so the screen point is converted
    // first. The right and bottom edges are outside, and a point shared by two neighbours belongs
    // to one of them only.
    POINT p = screen;
    ui::ScreenToClient(driveBar_->Handle(), &p);
    for (int i = 0; i < driveBar_->GetCount(); ++i) {
        RECT r{};
        ui::ToolButton b;
        if (driveBar_->GetItemRect(i, &r) && driveBar_->GetButton(i, &b) && p.x >= r.left && p.x < r.right &&
            p.y >= r.top && p.y < r.bottom)
            return driveBar_->DriveOfCommand(b.id);
    }
    return {};
}

void CFileManagerFrame::GoToDrive(const std::string& root) {
    if (tree_ == nullptr || root.empty()) return;
    tree_->GoToDrive(root);
    // The focus moves to the tree, so the next copy or paste refers to the drive just chosen.
    ui::SetFocus(tree_->Tree());
}

bool CFileManagerFrame::OnCmdMsg(UINT id, int code, void* extra) {
    if (id == kIdLocationEdit && code == int(CBN_EDITCHANGE)) {
        // What is typed selects the first entry of that name in the tree.
        if (tree_ != nullptr) tree_->SelectByLabel(LocationText());
        return true;
    }
    if (id == kCmdLocationTree && code == 0) {
        DropLocationTree();
        return true;
    }
    if (id == kCmdGoToLocation || id == kCmdFilterList) {
        // The update call only sets whether the command can be used; it must return before the
        // code test below, or it would be taken for an unknown notification.
        if (code == ui::kCommandUpdate) {
            auto* cmd = static_cast<ui::CmdUI*>(extra);
            if (cmd == nullptr) return false;
            cmd->Enable(true);
            return true;
        }
        if (code != 0) return false;
        if (id == kCmdGoToLocation) GoToLocation();
        else FilterList();
        return true;
    }
    // An empty root means the id belongs to no drive, so this doubles as the range test: with
    // three drives only 100 to 102 enter here.
    if (driveBar_ != nullptr && !driveBar_->DriveOfCommand(id).empty()) {
        if (code == ui::kCommandUpdate) {
            auto* cmd = static_cast<ui::CmdUI*>(extra);
            if (cmd == nullptr) return false;
            cmd->Enable(true);
            return true;
        }
        // Code 0 comes from a menu or button and 1 from an accelerator key; other notifications
        // are not handled here.
        if (code != 0 && code != 1) return false;
        GoToDrive(driveBar_->DriveOfCommand(id));
        return true;
    }
    if (id == kCmdCopy || id == kCmdCut || id == kCmdPaste) {
        if (code == ui::kCommandUpdate) {
            auto* cmd = static_cast<ui::CmdUI*>(extra);
            if (cmd == nullptr) return false;
            // Paste needs both something to paste, from here or from another program, and a folder
            // that can take it. Copy and Cut need at least one source path.
            cmd->Enable(id == kCmdPaste ? (!Clipboard().paths.empty() || ui::ClipboardHasFiles()) && !PasteFolder().empty()
                                        : !SourcePaths().empty());
            return true;
        }
        if (code != 0 && code != 1) return false;
        if (id == kCmdPaste) {
            Paste();
        } else if (std::vector<std::string> paths = SourcePaths(); !paths.empty()) {
            // Reached only with something to copy, so pressing Ctrl+C with nothing selected leaves
            // the earlier clipboard contents alone.
            Clipboard().paths = std::move(paths);
            Clipboard().cut = id == kCmdCut;
            // Follows the same focus rule as SourcePaths, so the link always belongs to the view
            // that the paths came from.
            Clipboard().link = ListFocused() || tree_ == nullptr ? nullptr : LinkOfPlace(tree_->CurrentPlace());
            // Other programs get this computer's files as a uri-list (a cut is a copy to them).
            // A linked computer's entries stay in-process; what the desktop holds now is older.
            // A network place is no file of this computer's either.
            if (Clipboard().link != nullptr || plat::IsPlacePath(Clipboard().paths.front())) Clipboard().onDesktop = ui::ClipboardFiles();
            else if (ui::SetClipboardFiles(Clipboard().paths)) Clipboard().onDesktop = Clipboard().paths;
        }
        return true;
    }
    if (id == kCmdSerialLink || id == kCmdTcpIpLink || id == kCmdShowTransfers) {
        if (code == ui::kCommandUpdate) {
            auto* cmd = static_cast<ui::CmdUI*>(extra);
            if (cmd == nullptr) return false;
            cmd->Enable(true);
            return true;
        }
        if (code != 0 && code != 1) return false;
        if (id == kCmdTcpIpLink) OpenTcpIpLink();
        else if (id == kCmdSerialLink) OpenSerialLink();
        else RaiseTransferWindow();
        return true;
    }
    // Refreshing the list works wherever the focus is, while other commands go to the list only
    // when it has the focus. What the list does not take goes to the base class.
    if ((ListFocused() || id == kCmdRefreshList) && list_->OnCmdMsg(id, code, extra)) return true;
    return ui::FrameWindow::OnCmdMsg(id, code, extra);
}

// The caption names the current place.
void CFileManagerFrame::ShowPlace() {
    const xAppPath& place = tree_->CurrentPlace();
    const std::string title = place.IsEmpty() ? std::string(kTitle) : std::string(kTitle) + " - " + place.Path();
    SetTitle(title.c_str());
    OnUpdateFrameTitle();
}

LRESULT CFileManagerFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The hub of navigation: however the tree was moved, this message brings the caption, the list
    // and the info lines to its new place.
    if (message == kMsgCurrentPlaceChanged && tree_ != nullptr) {
        ShowPlace();
        if (list_ != nullptr) list_->ShowPlace(tree_->CurrentPlace());
        UpdateInfo();
        // The list follows the tree and tells no changes of its own: only the tree's pane
        // publishes as its view moves.
        if (treeButton_ && treeButton_->Pushed() && !tree_->CurrentPlace().IsEmpty()) PublishFolder(true, tree_->CurrentPlace());
        return 0;
    }
    if (message == kMsgGoToLinkedFolder) {
        if (tree_ != nullptr && !linked_.IsEmpty()) tree_->Navigate(linked_);
        return 0;
    }
    // No return here: the base class must see the message too.
    if (message == WM_DESTROY) ListenForLinkNotices(Handle(), false);
    if (message == kMsgLinkNotices) {
        bool changed = false;
        for (const xNotice& n : TakeLinkNotices(Handle()))
            if (n.message == kNoticeFreeSpace) {
                const std::string text = RemoteFreeSpaceText(n.number);
                changed = changed || text != remoteFree_;
                // When several answers are waiting the last one counts. The info lines are worked
                // out again only if the text differs from the one shown before.
                remoteFree_ = text;
            }
        if (changed) UpdateInfo();
        return 0;
    }
    if (message == WM_TIMER && wParam == kTimerInfo) {
        // Stopped at once, so each UpdateInfo leads to a single firing. The texts are compared
        // with those on screen first, to avoid repainting a line that has not changed.
        ui::KillTimer(Handle(), kTimerInfo);
        if (TextOf(treeInfo_) != treeText_) treeInfo_->SetWindowText(treeText_.c_str());
        if (TextOf(listInfo_) != listText_) listInfo_->SetWindowText(listText_.c_str());
        return 0;
    }
    return ui::FrameWindow::WindowProc(message, wParam, lParam);
}

void CFileManagerFrame::OnFinalDestroy() {
    // Cleared before the transfer window is closed, so that a transfer's end callback finds no
    // frame instead of one being destroyed. The delete comes last, since no member may be touched
    // after it.
    if (g_open == this) g_open = nullptr;
    CloseTransferWindow();
    delete this;
}

} // namespace fm
