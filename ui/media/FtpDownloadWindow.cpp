/*
 * Runs one modeless window that browses an FTP server in a tree, downloads one selected file at a
 * time into the configured folder and then opens it. Connecting and downloading run on a worker
 * thread, while folders are listed directly on the ui thread as they are expanded. The worker
 * stores its result, clears its bit in running_ and posts a message; WorkDone then joins it and
 * finishes the job on the window's side. While a running_ bit is set, no other connect,
 * disconnect, listing or download starts. Closing stops and joins the worker before the window
 * ends.
 */
#include "ui/media/FtpDownloadWindow.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/services/AppService.h"
#include "core/Paths.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "platform/base/File.h"
#include "platform/net/Transfer.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "view/OpenFiles.h"

namespace ftpdl {

using ui::ControlKind;
using ui::DialogItem;
namespace net = plat::net;

constexpr UINT kMsgProgress = WM_USER + 0x3B1;  // wParam percent, or -2 activity
constexpr UINT kMsgWorkDone = WM_USER + 0x3B2;
constexpr int32_t kStaticId = -1;
constexpr int32_t kUnusedButtonId = 1009, kUnusedListId = 678, kUnusedAddId = 680, kUnusedRemoveId = 681;
constexpr int kRecentAddresses = 5;
constexpr size_t kMaxCredential = 100;
// Used both as an entry's picture and as its item data, by which the later code tells folders,
// files and placeholders apart.
enum : int32_t { kImageMessage = 0, kImageFolder = 1, kImageFile = 2, kImageAudio = 3 };
// Shared by running_ (the worker is still busy) and requested_ (which job WorkDone has to finish).
enum : uint32_t { kDownloadBit = 1, kConnectBit = 2 };

ui::DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return ui::MakeDialogItem(kind, id, text, x, y, cx, cy, style);
}

void RegisterFtpDialog() {
    // A template already registered under this id is reused when the window is opened again.
    if (ui::FindDialogTemplate(kFtpDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kFtpDialogId, "FTP-Download", 300, 236);
    auto add = [&t](DialogItem item) { t.items.push_back(std::move(item)); };
    add(Item(ControlKind::kStatic, kStaticId, "&Address (FTP URL or server name):", 6, 6, 200, 9));
    add(Item(ControlKind::kComboDropDown, kFtpAddressId, "", 6, 17, 180, 80, WS_GROUP));
    add(Item(ControlKind::kDefButton, kFtpConnectId, "Connect", 192, 16, 50, 14));
    add(Item(ControlKind::kButton, kFtpDisconnectId, "Disconnect", 244, 16, 50, 14));
    add(Item(ControlKind::kStatic, kStaticId, "User", 6, 36, 24, 9));
    add(Item(ControlKind::kEdit, kFtpUserId, "", 32, 35, 70, 12, WS_GROUP));
    add(Item(ControlKind::kStatic, kStaticId, "Password", 108, 36, 36, 9));
    add(Item(ControlKind::kEdit, kFtpPasswordId, "", 146, 35, 70, 12, ES_PASSWORD));
    add(Item(ControlKind::kTreeView, kFtpTreeId, "", 6, 54, 288, 176,
             WS_GROUP | ui::TVS_HASBUTTONS | ui::TVS_HASLINES | ui::TVS_SHOWSELALWAYS));
    add(Item(ControlKind::kButton, kFtpDownloadId, "Download", 220, 34, 36, 14, WS_GROUP));
    add(Item(ControlKind::kButton, kFtpStopId, "Stop", 258, 34, 36, 14));
    // Kept from the window's layout; they do nothing.
    add(Item(ControlKind::kButton, kUnusedButtonId, "", 0, 0, 0, 0));
    add(Item(ControlKind::kListBox, kUnusedListId, "", 0, 0, 0, 0));
    add(Item(ControlKind::kButton, kUnusedAddId, "Add", 0, 0, 0, 0));
    add(Item(ControlKind::kButton, kUnusedRemoveId, "Remove", 0, 0, 0, 0));
    ui::RegisterDialogTemplate(t);
}

// An unknown id gives an empty text; building a std::string from a null pointer would be
// undefined.
std::string StringOf(UINT id) {
    const char* s = ui::LoadString(id);
    return s ? s : "";
}

// Step of the moving mark in the caption; a shown percentage also overwrites it.
int32_t g_activity = 0;

// Decides only which picture a file gets; audio and other files are downloaded alike.
bool IsAudioName(const std::string& name) {
    for (const char* ext : {".wav", ".WAV", ".mp3", ".MP3", ".vip", ".VIP"})
        if (name.find(ext) != std::string::npos) return true;
    return false;
}

// The result ends in "/" so that a file name can be appended directly. An unset folder stays empty
// instead of turning into the root "/", and StartDownload refuses it.
std::string FtpFolder() {
    char folder[kMaxPath] = "";
    svc::app::GetProgramSettingText("Paths", "FTPDirectory", folder, int32_t(sizeof folder));
    std::string f = folder;
    if (f.empty()) return f;
    if (f.back() != '/') f += '/';
    return f;
}

class FtpDownloadWindow;
std::unique_ptr<FtpDownloadWindow> g_window;
// Close runs inside the window's own message handler, so the object can't be deleted there. It is
// parked here until the next OpenFtpDownloadWindow.
std::unique_ptr<FtpDownloadWindow> g_retired;

// Apart from the two thread lambdas, the members run on the ui thread. The worker writes result_
// and bytes_, and WorkDone reads them only after joining it, so these fields need no lock.
class FtpDownloadWindow : public ui::Dialog {
public:
    FtpDownloadWindow() : ui::Dialog(kFtpDialogId, ui::GetMainFrame() ? ui::GetMainFrame()->Handle() : nullptr) {}
    // Destroying a std::thread that is still joinable would end the program. This only waits; it
    // doesn't ask a running download to stop.
    ~FtpDownloadWindow() override { JoinWorker(); }

    bool OnInitDialog() override {
        LoadRecent();
        FillRecent("");
        FillTree(false, "");
        UpdateButtons(true);
        SetProgressCaption(-1);
        return true;
    }
    void OnOK() override { Connect(); }
    void OnCancel() override { Close(); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_COMMAND:
                if (HIWORD(wParam) == BN_CLICKED) {
                    switch (LOWORD(wParam)) {
                        case kFtpConnectId: Connect(); return 0;
                        case kFtpDisconnectId: Disconnect(); return 0;
                        case kFtpDownloadId: StartDownload(); return 0;
                        // Only raises the flag; the download's progress callback sees it at its
                        // next call, and the window is updated later through WorkDone.
                        case kFtpStopId: stop_ = true; return 0;
                        default: break;
                    }
                }
                break;
            case WM_NOTIFY: {
                const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
                if (!hdr || hdr->idFrom != uintptr_t(kFtpTreeId)) break;
                if (hdr->code == ui::TVN_ITEMEXPANDING) {
                    const auto* nm = reinterpret_cast<const ui::NMTREEVIEW*>(lParam);
                    // A nonzero result refuses the expansion, so the folder stays closed.
                    if (nm->action == ui::TVE_EXPAND) return Expanding(nm->itemNew.hItem) ? 0 : 1;
                    return 0;
                }
                if (hdr->code == ui::NM_DBLCLK) {
                    ui::HTREEITEM item = ui::TreeView_GetSelection(Tree());
                    // Folders are left to the tree's own double-click handling, which expands or
                    // collapses them.
                    if (item && ui::TreeView_GetItemData(Tree(), item) != kImageFolder) StartDownload();
                    return 0;
                }
                break;
            }
            case kMsgProgress: SetProgressCaption(int32_t(wParam)); return 0;
            case kMsgWorkDone: WorkDone(); return 0;
            case WM_SETCURSOR:
                if (running_) {
                    ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_WAIT));
                    // Reporting the message as handled keeps the default handling from putting the
                    // normal cursor back.
                    return 1;
                }
                break;
            case WM_SIZE: Stretch(); break;
            case WM_CLOSE: Close(); return 0;
            default: break;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    void Close() {
        // The flag must be raised before the join, or closing would wait for the whole download.
        // Connecting doesn't read the flag, so in that case the join lasts until the attempt
        // returns.
        stop_ = true;
        JoinWorker();
        EndDialog(IDCANCEL);
        // Ownership moves last, because this object is still executing; resetting g_window here
        // would delete it under its own feet.
        if (g_window.get() == this) g_retired = std::move(g_window);
    }

    void JoinWorker() {
        // The check makes repeated calls harmless, as joining a thread twice throws.
        if (worker_.joinable()) worker_.join();
    }

private:
    HWND Tree() const { return GetDlgItem(kFtpTreeId); }

    // ---- the caption and the buttons ----

    void SetProgressCaption(int32_t value) {
        // -1 restores the plain title, any other negative value moves the activity mark, and 0 or
        // more is shown as a percentage.
        if (value == -1) {
            SetWindowText("FTP-Download");
            return;
        }
        if (value < 0) {
            // The counter wraps from 100 to -1, so the mark's index lies between 14 and 24: a
            // counter of 12 puts it at 17. That is behind the 12 characters of the title and
            // inside the 38 reserved.
            if (++g_activity > 100) g_activity = -1;
            std::string caption = "FTP-Download";
            caption.resize(38, ' ');
            caption[size_t(15 + g_activity % 10)] = '|';
            SetWindowText(caption.c_str());
            return;
        }
        g_activity = value;
        char caption[64];
        std::snprintf(caption, sizeof caption, "FTP-Download (%2d%%)", value);
        SetWindowText(caption);
    }

    void UpdateButtons(bool enable) {
        // The state comes from session_, so a caller must set or reset the session before calling
        // this. Pass false while the worker runs: Connect or Disconnect stays visible but can't be
        // pressed.
        const bool connected = session_ != nullptr;
        auto set = [this](int32_t id, bool shown, bool enabled) {
            ui::ShowWindow(GetDlgItem(id), shown ? SW_SHOW : SW_HIDE);
            ui::EnableWindow(GetDlgItem(id), enabled);
        };
        set(kFtpConnectId, !connected, !connected && enable);
        set(kFtpDisconnectId, connected, connected && enable);
        ui::EnableWindow(GetDlgItem(kFtpDownloadId), connected && enable);
        // Stop: only while a download runs.
        const bool downloading = (running_ & kDownloadBit) != 0;
        set(kFtpStopId, downloading, downloading);
        for (int32_t id : {kUnusedButtonId, kUnusedListId, kUnusedAddId, kUnusedRemoveId}) set(id, false, false);
    }

    // The tree keeps its left and top; right and bottom margins equal its left margin.
    void Stretch() {
        HWND tree = Tree();
        RECT r{}, client = GetClientRect();
        if (!tree || !ui::GetWindowRect(tree, &r)) return;
        POINT tl{r.left, r.top};
        ui::ScreenToClient(Handle(), &tl);
        const int margin = int(tl.x);
        // The margin counts twice in the width: a client 600 wide with the tree at 9 gives 582.
        // The lower limit of 20 keeps a very small window from producing a negative size.
        ui::MoveWindow(tree, tl.x, tl.y, std::max(20, int(client.right) - 2 * margin),
                       std::max(20, int(client.bottom) - margin - int(tl.y)));
    }

    // ---- recent addresses (kept without user or password) ----

    void LoadRecent() {
        recent_.clear();
        for (int i = 0; i < kRecentAddresses; ++i) {
            char key[24], value[kMaxPath] = "";
            std::snprintf(key, sizeof key, "Address%d", i + 1);
            svc::settings::IniGetString("FTP Download", key, "", value, int32_t(sizeof value));
            // Empty slots are skipped, so gaps in the stored list close up.
            if (*value) recent_.emplace_back(value);
        }
    }
    void SaveRecent() {
        for (int i = 0; i < kRecentAddresses; ++i) {
            char key[24];
            std::snprintf(key, sizeof key, "Address%d", i + 1);
            // Unused slots are written as empty, or addresses from an earlier, longer list would
            // come back at the next start.
            svc::settings::IniWriteString("FTP Download", key, size_t(i) < recent_.size() ? recent_[size_t(i)].c_str() : "");
        }
    }
    void FillRecent(const std::string& current) {
        HWND box = GetDlgItem(kFtpAddressId);
        ui::SendMessage(box, CB_RESETCONTENT, 0, 0);
        for (const std::string& a : recent_) ui::SendMessage(box, CB_ADDSTRING, 0, LPARAM(a.c_str()));
        // The text is set last because resetting the combo also clears its edit field.
        SetDlgItemText(kFtpAddressId, current.c_str());
    }

    // ---- the tree ----

    void FillTree(bool connected, const std::string& startPath) {
        HWND tree = Tree();
        ui::TreeView_DeleteItem(tree, ui::TVI_ROOT);
        if (!connected) {
            ui::TreeView_InsertItemWithImages(tree, ui::TVI_ROOT, StringOf(104).c_str(), kImageMessage, kImageMessage,
                                              kImageMessage);
            return;
        }
        ui::HTREEITEM root = ui::TreeView_InsertItemWithImages(tree, ui::TVI_ROOT, "/", kImageFolder, kImageFolder,
                                                               kImageFolder);
        // The placeholder child makes the folder expandable before its contents are known.
        // Expanding it sends the notification that lets Expanding replace the placeholder with the
        // real listing.
        ui::TreeView_InsertItem(tree, root, ".", kImageMessage);
        ui::TreeView_Expand(tree, root, ui::TVE_EXPAND);
        if (!ui::TreeView_GetNextItem(tree, root, ui::TVGN_CHILD)) return;
        ui::HTREEITEM at = root;
        size_t from = 0;
        // Opens the start path part by part: for "music/live/a.wav" it expands "music", then
        // "live", and selects "a.wav". Empty parts, as in "a//b", are skipped, and a part that
        // isn't found ends the walk with the folders so far left open. A folder that shows no
        // children after expanding is selected like a file.
        while (from < startPath.size()) {
            size_t end = startPath.find('/', from);
            if (end == std::string::npos) end = startPath.size();
            const std::string part = startPath.substr(from, end - from);
            from = end + 1;
            if (part.empty()) continue;
            ui::HTREEITEM match = nullptr;
            for (ui::HTREEITEM c = ui::TreeView_GetNextItem(tree, at, ui::TVGN_CHILD); c;
                 c = ui::TreeView_GetNextItem(tree, c, ui::TVGN_NEXT))
                if (ui::TreeView_GetItemText(tree, c) == part) {
                    match = c;
                    break;
                }
            if (!match) break;
            if (ui::TreeView_GetItemData(tree, match) == kImageFolder) {
                ui::TreeView_Expand(tree, match, ui::TVE_EXPAND);
                if (ui::TreeView_GetNextItem(tree, match, ui::TVGN_CHILD)) {
                    at = match;
                    continue;
                }
            }
            ui::TreeView_SelectItem(tree, match);
            ui::TreeView_EnsureVisible(tree, match);
            break;
        }
    }

    // Climbs from the entry to the root and puts each name in front: "b" inside "a" gives "/b",
    // then "/a/b". The root adds nothing itself and alone yields "/".
    std::string ItemPath(ui::HTREEITEM item) const {
        HWND tree = Tree();
        std::string path;
        for (ui::HTREEITEM i = item; i; i = ui::TreeView_GetNextItem(tree, i, ui::TVGN_PARENT)) {
            const std::string text = ui::TreeView_GetItemText(tree, i);
            if (!ui::TreeView_GetNextItem(tree, i, ui::TVGN_PARENT)) break;  // the root "/"
            path = "/" + text + path;
        }
        return path.empty() ? "/" : path;
    }

    // Lists the folder before it opens; false keeps it closed.
    bool Expanding(ui::HTREEITEM item) {
        // While the worker runs the expansion is refused, since the worker may be using the same
        // session. Idle without a session, there is nothing to list and the tree may go ahead.
        if (running_ || !session_ || !item) return running_ == 0;
        HWND tree = Tree();
        if (ui::TreeView_GetItemData(tree, item) != kImageFolder) return true;
        while (ui::HTREEITEM c = ui::TreeView_GetNextItem(tree, item, ui::TVGN_CHILD)) ui::TreeView_DeleteItem(tree, c);
        SetProgressCaption(-2);
        std::vector<net::RemoteEntry> entries;
        net::NetResult result;
        // This call blocks the ui thread until the server has answered. The old children are
        // already gone by now, so every opening shows a fresh listing.
        const bool ok = session_->List(ItemPath(item), &entries, &result);
        SetProgressCaption(-1);
        if (!ok) {
            ShowError(result);
            if (result.error == net::NetError::kLost || result.error == net::NetError::kConnect ||
                result.error == net::NetError::kLogin) {
                // Disconnect rebuilds the tree, which makes item invalid; it must not be used
                // after this. Other errors keep the session and merely leave the folder empty.
                Disconnect();
                return false;
            }
            return true;
        }
        std::vector<ui::HTREEITEM> folders;
        for (const net::RemoteEntry& e : entries) {
            // Leaves out "." and ".." along with every other name that starts with a dot.
            if (e.name.empty() || e.name[0] == '.') continue;
            const int32_t image = e.folder ? kImageFolder : IsAudioName(e.name) ? kImageAudio : kImageFile;
            ui::HTREEITEM child = ui::TreeView_InsertItemWithImages(tree, item, e.name.c_str(), image, image, image);
            if (e.folder) folders.push_back(child);
        }
        // Gives each subfolder its own placeholder, so that it can be expanded and listed in turn.
        for (ui::HTREEITEM f : folders) ui::TreeView_InsertItem(tree, f, ".", kImageMessage);
        return true;
    }

    void ShowError(const net::NetResult& result) {
        const std::string text = result.text.empty() ? StringOf(114) : result.text;
        ShowMessage(text.c_str(), kMbOk);
    }

    // ---- connecting ----

    void Connect() {
        if (running_) return;
        // The old session goes before the address is checked, so a bad address also leaves the
        // window disconnected.
        session_.reset();
        const std::string address = GetDlgItemText(kFtpAddressId);
        // The address moves to the front without duplicates: A, B, C with C entered becomes C, A,
        // B, and a sixth address pushes out the last. The list stores it without user and
        // password, while the edit field keeps what was typed.
        const std::string kept = net::AddressWithoutCredentials(address);
        for (size_t i = 0; i < recent_.size(); ++i)
            if (recent_[i] == kept) {
                recent_.erase(recent_.begin() + long(i));
                break;
            }
        if (!kept.empty()) recent_.insert(recent_.begin(), kept);
        if (recent_.size() > size_t(kRecentAddresses)) recent_.resize(size_t(kRecentAddresses));
        SaveRecent();
        FillRecent(address);
        net::FtpAccount account;
        std::string path;
        if (address.empty() || !net::ParseFtpAddress(address, &account, &path)) {
            ShowMessage(StringOf(105).c_str(), kMbOk);
            FillTree(false, "");
            UpdateButtons(true);
            return;
        }
        // The worker gets copies of the texts; the password lives only in the session.
        const std::string user = GetDlgItemText(kFtpUserId).substr(0, kMaxCredential);
        // A typed user overrides the one from the address. The password is always taken from its
        // field, even when that is empty.
        if (!user.empty()) account.user = user;
        account.password = GetDlgItemText(kFtpPasswordId).substr(0, kMaxCredential);
        server_ = account.host;
        startPath_ = path;
        requested_ |= kConnectBit;
        // Must be set before the thread starts: a quick worker could otherwise clear the bit first
        // and leave it set for good.
        running_ |= kConnectBit;
        stop_ = false;
        UpdateButtons(false);
        SetProgressCaption(-2);
        // The session waits in pending_ until the login has succeeded, so that the buttons and the
        // tree don't treat it as connected yet.
        pending_ = std::make_unique<net::FtpSession>(std::move(account));
        const HWND self = Handle();
        net::FtpSession* session = pending_.get();
        worker_ = std::thread([this, self, session] {
            net::NetResult r;
            session->Connect(&r);
            // The order matters: the result is stored first, then the bit is cleared, then the
            // message is posted. WorkDone ignores a message that arrives while the bit is still
            // set, so posting earlier could lose the completion.
            result_ = std::move(r);
            running_ &= ~kConnectBit;
            ui::PostMessage(self, kMsgWorkDone, 0, 0);
        });
    }

    void Disconnect() {
        // A running download holds a plain pointer to the session, which must therefore not be
        // destroyed now.
        if (running_) return;
        session_.reset();
        FillTree(false, "");
        UpdateButtons(true);
    }

    // ---- downloading ----

    // 1 started, 0 not, -1 a folder with children (it opens instead).
    int32_t StartDownload() {
        HWND tree = Tree();
        ui::HTREEITEM item = ui::TreeView_GetSelection(tree);
        if (!item) return 0;
        if (ui::TreeView_GetItemData(tree, item) == kImageFolder)
            return ui::TreeView_GetNextItem(tree, item, ui::TVGN_CHILD) ? -1 : 0;
        if (running_ || !session_ || ui::TreeView_GetItemData(tree, item) == kImageMessage) return 0;
        const std::string folder = FtpFolder();
        // The remote name is cleaned before it becomes part of a local path; if nothing usable
        // remains, the download isn't started.
        const std::string name = FtpLocalFileName(ui::TreeView_GetItemText(tree, item));
        if (folder.empty() || name.empty() || !plat::CreateFolders(folder.c_str())) {
            ShowMessage("The FTP folder could not be made.", kMbOk);
            return 0;
        }
        localPath_ = folder + name;
        // The data first goes to a separate name in the same folder, such as ".download-1-a.wav",
        // so an incomplete file never appears under the final name. The counter keeps the names of
        // successive downloads apart.
        tempPath_ = folder + ".download-" + std::to_string(++downloads_) + "-" + name;
        remotePath_ = ItemPath(item);
        requested_ |= kDownloadBit;
        running_ |= kDownloadBit;
        stop_ = false;
        UpdateButtons(false);
        SetProgressCaption(0);
        const HWND self = Handle();
        // A plain pointer is enough: Connect and Disconnect refuse to drop the session while the
        // bit is set, and closing joins the worker first.
        net::FtpSession* session = session_.get();
        const std::string remote = remotePath_, temp = tempPath_;
        worker_ = std::thread([this, self, session, remote, temp] {
            int lastPercent = 0;
            const net::Progress progress = [&](int64_t done, int64_t total) {
                // 50 of 200 bytes gives 25; with an unknown total, -2 asks for the activity mark
                // instead. Only a changed value is posted, which keeps the message queue from
                // filling up with one message per block.
                const int percent = total > 0 ? int(done * 100 / total) : -2;
                if (percent != lastPercent) {
                    lastPercent = percent;
                    ui::PostMessage(self, kMsgProgress, WPARAM(percent), 0);
                }
                // Returning false asks the transfer to end.
                return !stop_.load();
            };
            net::NetResult r;
            int64_t bytes = 0;
            session->Download(remote, temp, progress, &bytes, &r);
            result_ = std::move(r);
            bytes_ = bytes;
            running_ &= ~kDownloadBit;
            ui::PostMessage(self, kMsgWorkDone, 0, 0);
        });
        return 1;
    }

    void WorkDone() {
        if (running_) return;
        // Makes the worker's results readable here and frees worker_ for the next job, since
        // assigning to a joinable std::thread would end the program.
        JoinWorker();
        SetProgressCaption(-1);
        if (requested_ & kConnectBit) {
            requested_ &= ~kConnectBit;
            // The session has to be in place before UpdateButtons and FillTree, which both depend
            // on it. After a failed login it is dropped by the reset below.
            if (result_.error == net::NetError::kNone) session_ = std::move(pending_);
            pending_.reset();
            UpdateButtons(true);
            if (session_) FillTree(true, startPath_);
            else {
                FillTree(false, "");
                ShowError(result_);
            }
            return;
        }
        // A message with no job left to finish is ignored.
        if (!(requested_ & kDownloadBit)) return;
        requested_ &= ~kDownloadBit;
        UpdateButtons(true);
        std::error_code ec;
        if (result_.error != net::NetError::kNone) {
            // Removes whatever part had arrived. A stop by the user is reported without a message,
            // and a lost connection also closes the session.
            std::filesystem::remove(tempPath_, ec);
            if (result_.error != net::NetError::kCancelled) ShowError(result_);
            if (result_.error == net::NetError::kLost || result_.error == net::NetError::kConnect) Disconnect();
            return;
        }
        // An existing file of the same name is replaced.
        std::filesystem::rename(tempPath_, localPath_, ec);
        if (ec) {
            std::filesystem::remove(tempPath_, ec);
            ShowMessage("The downloaded file could not be put into the FTP folder.", kMbOk);
            return;
        }
        // An empty file is kept but not opened.
        if (bytes_ > 0) OpenFileByPath(localPath_.c_str(), 1, 0, nullptr, nullptr, 0);
    }

    // session_ is the logged-in connection, pending_ the one whose login is still running.
    std::unique_ptr<net::FtpSession> session_, pending_;
    std::thread worker_;
    // Atomic because both threads use them: the worker clears bits in running_ and reads stop_.
    std::atomic<uint32_t> running_{0};
    std::atomic<bool> stop_{false};
    // Touched by the ui thread only. A bit here outlives the one in running_ until WorkDone has
    // dealt with the job.
    uint32_t requested_ = 0;
    net::NetResult result_;
    int64_t bytes_ = 0;
    int64_t downloads_ = 0;
    std::string remotePath_, localPath_, tempPath_, server_, startPath_;
    std::vector<std::string> recent_;
};

}  // namespace ftpdl

using namespace ftpdl;

// Turns a server's name into a single file name without path separators: "../a.txt" becomes "..
// a.txt" and then "_.. a.txt". A name made up only of spaces, separators or control characters
// gives an empty result.
std::string FtpLocalFileName(const std::string& remoteName) {
    std::string name;
    for (char c : remoteName) {
        const auto u = static_cast<unsigned char>(c);
        // Replacing comes before trimming, so separators at the ends vanish: "/a/" becomes "a".
        name.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7F ? ' ' : c);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    name.erase(0, first);
    if (name[0] == '.') name.insert(0, "_");
    // Counts bytes, and comes after the underscore so that the limit includes it.
    if (name.size() > 255) name.resize(255);
    return name;
}

void OpenFtpDownloadWindow() {
    // Frees the window closed last time, now outside its own Close.
    g_retired.reset();
    if (g_window && ui::IsWindow(g_window->Handle())) {
        ui::SetFocus(g_window->Handle());
        return;
    }
    RegisterFtpDialog();
    g_window = std::make_unique<FtpDownloadWindow>();
    // After a failed creation no window is kept, so the next call tries again.
    if (!g_window->Create()) g_window.reset();
}

HWND FtpDownloadWindowHandle() {
    return g_window && ui::IsWindow(g_window->Handle()) ? g_window->Handle() : nullptr;
}

// Waits without asking the worker to stop. The job is finished only when the posted message later
// reaches WorkDone, so the file may not have its final name yet on return.
void FtpDownloadWaitForWork() {
    if (g_window) g_window->JoinWorker();
}
