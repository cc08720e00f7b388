/*
 * Adds file information, a preview player and recent folders to the import file dialog. A
 * selection goes through OnSelectionChange, which writes the information text and, where preview
 * is allowed, passes the file to the player with HandToPlayer. When the player fails there,
 * PreviewFailed turns the preview off until DoModal runs again. lastInfo_ holds the file last
 * described and lastPath_ the one last given to the player, so repeated notices for the same file
 * do no work twice.
 */
#include "ui/media/FormatImportDialog.h"

#include <sys/stat.h>

#include "controls/RecentFolders.h"
#include "controls/WindowText.h"
#include "controls/services/AppService.h"
#include "core/FileNames.h"
#include "engine/devices/WaveDevices.h"
#include "media/FileInfoText.h"
#include "media/ImportList.h"
#include "ui/media/FormatImportOptions.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

// Shared by all import dialogs, so the next one opens with the choice made in the last.
bool ImportAutoPlay = false;

namespace {

using ui::ControlKind;

constexpr int16_t kWidth = 354;  // 530 pixels

// stat follows symbolic links, so a link to a regular file counts; folders and missing paths do
// not.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Callback for BuildFileInfoText: the context is the text control whose width a line has to fit.
void FitLine(void* context, char* text, size_t size) { controls::TruncateTextForWindow(static_cast<HWND>(context), text, size); }

void FormatImportDialogEnable(ui::Dialog* dlg, int32_t id, bool on) {
    if (HWND h = dlg->GetDlgItem(id)) ui::EnableWindow(h, on);
}

}  // namespace

// The no-preview flag wins over everything. In ASIO mode the preview is off as well, unless the
// second flag keeps it.
int32_t IsPreviewEnabled() {
    const uint32_t f = svc::app::GetFlags5();
    if (f & kImportNoPreview) return 0;
    if (IO_IsAsioMode() && !(f & kImportKeepPreviewAsio)) return 0;
    return 1;
}

int32_t FormatFileInfoText(HWND dialog, const char* path) {
    HWND text = ui::GetDlgItem(dialog, kFidInfoTextId);
    std::string info;
    // Lines are shortened only when there is a control to measure them against.
    const int32_t previewable = BuildFileInfoText(path, &info, text ? FitLine : nullptr, text);
    if (!text) return 1;
    ui::SetWindowText(text, info.c_str());
    return previewable;
}

void JumpToRecentFolder(HWND dialog, int32_t comboId) {
    const int32_t i = controls::ChosenRecentFolder(dialog, comboId);
    if (i < 0) return;
    // Copied, because the list itself is changed further down.
    const std::string folder = controls::RecentFolders()[size_t(i)];
    struct stat st {};
    auto* dlg = dynamic_cast<ui::Dialog*>(ui::FromHandle(dialog));
    if (dlg && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // The file dialog opens a folder typed as its name; the name typed before comes back.
        const std::string before = dlg->GetDlgItemText(controls::kFileNameId);
        dlg->SetDlgItemText(controls::kFileNameId, folder.c_str());
        dlg->OnOK();
        dlg->SetDlgItemText(controls::kFileNameId, before.c_str());
        return;
    }
    // A folder that no longer exists is dropped from the list. The box is then refilled, since its
    // indices have to match the shortened list.
    ui::SendDlgItemMessage(dialog, comboId, CB_SETCURSEL, WPARAM(-1), 0);
    controls::RemoveRecentFolder(size_t(i));
    controls::FillRecentFolderCombo(dialog, comboId);
}

int32_t CFormatImportDialog::DoModal(int32_t titleId, char* folder, int32_t filterId, int32_t* filterIndex,
                                     std::vector<std::string>* paths) {
    // Reset on each run, so a preview that failed in an earlier run gets a new chance.
    previewOff_ = false;
    lastPath_.clear();
    lastInfo_.clear();
    // The filter is a string id carried in a pointer parameter, not the address of a text.
    const int32_t r = controls::RequestFileNamesEx(titleId, folder, reinterpret_cast<const char*>(uintptr_t(filterId)),
                                                   filterIndex, paths, this);
    player_.Stop();
    return r;
}

int16_t CFormatImportDialog::Width() const { return kWidth; }

int16_t CFormatImportDialog::AddItems(std::vector<ui::DialogItem>* items, int16_t top) {
    auto add = [&](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style) {
        items->push_back({kind, id, text, int16_t(x), int16_t(top + y), int16_t(cx), int16_t(cy), style});
    };
    add(ControlKind::kStatic, kFidInfoTextId, "", 7, 0, 246, 84, 0);
    add(ControlKind::kStatic, kFidPlayerId, "MediaPlayer", 262, 0, 85, 9, 0);
    // The player: 44 pixels high in the audio dialog, the placeholder's height with video.
    add(ControlKind::kButton, kFidPlayButtonId, "Play", 262, 10, 85, video_ ? 40 : 14, WS_TABSTOP);
    // Follows the Play button's height: with video the button ends at 50 and the row starts at 52,
    // otherwise at 24 and 27.
    const int y = video_ ? 52 : 27;
    add(ControlKind::kCheckBox, kFidAutoPlayId, "Auto Play", 262, y, 85, 10, WS_TABSTOP);
    add(ControlKind::kStatic, kFidSelectionId, "No File selected", 262, y + 13, 85, 9, 0);
    if (!video_) add(ControlKind::kButton, kFidOptionsId, "Options", 262, y + 27, 85, 14, WS_TABSTOP);
    return 90;
}

// Switching off only clears the check mark. ImportAutoPlay keeps its value, so switching on again
// shows the user's choice.
void CFormatImportDialog::SetPlayerEnabled(ui::Dialog* dlg, bool on) {
    FormatImportDialogEnable(dlg, kFidPlayButtonId, on);
    FormatImportDialogEnable(dlg, kFidAutoPlayId, on);
    dlg->CheckDlgButton(kFidAutoPlayId, on && ImportAutoPlay ? BST_CHECKED : BST_UNCHECKED);
    if (!on) dlg->SetDlgItemText(kFidSelectionId, "");
}

void CFormatImportDialog::OnInit(ui::Dialog* dlg) {
    dlg->CheckDlgButton(kFidAutoPlayId, ImportAutoPlay ? BST_CHECKED : BST_UNCHECKED);
    player_.SetAutoStart(ImportAutoPlay);
    if (!IsPreviewEnabled()) SetPlayerEnabled(dlg, false);
    // The 500-pixel height of the settings' tall dialogs.
    RECT rc{};
    if ((GetSettingInt("Factors", "Flags3", 0) & 0x20000000) && ui::GetWindowRect(dlg->Handle(), &rc) &&
        rc.bottom - rc.top < 500)
        ui::SetWindowPos(dlg->Handle(), nullptr, 0, 0, rc.right - rc.left, 500, SWP_NOMOVE);
}

void CFormatImportDialog::OnFolderChange(ui::Dialog* dlg, const std::string&) {
    dlg->SetDlgItemText(kFidInfoTextId, "");
    // Lets the same file be described again after returning to its folder. lastPath_ stays, so the
    // player does not load it a second time.
    lastInfo_.clear();
}

void CFormatImportDialog::OnSelectionChange(ui::Dialog* dlg, const std::string& path) {
    if (path == lastInfo_ || !IsFile(path) || path.empty() || path[0] != '/') return;
    lastInfo_ = path;
    // Comes before the preview tests, so the information appears even when the preview is off.
    const bool previewable = FormatFileInfoText(dlg->Handle(), path.c_str()) != 0;
    if (!IsPreviewEnabled() || previewOff_ || path == lastPath_) return;
    HandToPlayer(dlg, path, previewable);
    // PreviewFailed has put its reason into the selection field, which the file name must not
    // overwrite.
    if (previewOff_) return;
    // The path is known to start with '/', so a slash is always found: "/music/a.wav" shows
    // "a.wav".
    const size_t slash = path.rfind('/');
    dlg->SetDlgItemText(kFidSelectionId, path.c_str() + slash + 1);
}

void CFormatImportDialog::HandToPlayer(ui::Dialog* dlg, const std::string& path, bool previewable) {
    bool ok = player_.Stop();
    if (previewable) {
        ok = ok && player_.Open(path);
    } else {
        // A file that cannot be previewed empties the player, so Play does not start the file
        // selected before. Each step runs only if the one before succeeded.
        ok = ok && player_.Open("") && player_.Rewind() && player_.SetAutoStart(ImportAutoPlay);
    }
    lastPath_ = path;
    if (!ok) PreviewFailed(dlg);
}

// For the rest of this dialog: the player off, and the reason where the file's name stood.
void CFormatImportDialog::PreviewFailed(ui::Dialog* dlg) {
    previewOff_ = true;
    // The error is read before Stop is called on the player. The text is shown last, because
    // SetPlayerEnabled blanks the same field.
    const std::string why = "No preview: " + player_.Error();
    player_.Stop();
    SetPlayerEnabled(dlg, false);
    dlg->SetDlgItemText(kFidSelectionId, why.c_str());
}

bool CFormatImportDialog::OnCommand(ui::Dialog* dlg, UINT id, int code) {
    if (id == UINT(kFidAutoPlayId) && code == int(BN_CLICKED)) {
        ImportAutoPlay = dlg->IsDlgButtonChecked(kFidAutoPlayId) == BST_CHECKED;
        if (!player_.SetAutoStart(ImportAutoPlay)) PreviewFailed(dlg);
        return true;
    }
    if (id == UINT(kFidPlayButtonId) && code == int(BN_CLICKED)) {
        // One button for both: it stops a running preview and starts one otherwise, and a failure
        // of either turns the preview off.
        if (player_.IsPlaying() ? !player_.Stop() : !player_.Play()) PreviewFailed(dlg);
        return true;
    }
    if (id == UINT(kFidRecentFolderId) && code == int(CBN_SELCHANGE)) {
        dlg->SetDlgItemText(kFidInfoTextId, "");
        lastInfo_.clear();
        JumpToRecentFolder(dlg->Handle(), kFidRecentFolderId);
        return true;
    }
    if (id == UINT(kFidOptionsId) && code == int(BN_CLICKED)) {
        if (!RunFormatImportOptions(dlg->Handle())) return true;
        // Allowing the preview in the options does not revive a player that failed earlier in this
        // dialog.
        if (IsPreviewEnabled() && !previewOff_) {
            SetPlayerEnabled(dlg, true);
        } else {
            player_.Stop();
            player_.Open("");
            player_.Rewind();
            // Forgotten so that a later selection of the same file loads it into the emptied
            // player again.
            lastPath_.clear();
            SetPlayerEnabled(dlg, false);
        }
        return true;
    }
    return false;
}

// Playback ends with the dialog, whether it is closed by OK or Cancel.
void CFormatImportDialog::OnClose(ui::Dialog*, bool) { player_.Stop(); }
