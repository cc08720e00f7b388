#pragma once
// The dialog for opening media files: the program's open dialog with multiple selection,
// extended by a panel that describes the selected file (type, codec, format, length, size),
// previews it with its "Auto Play" box, jumps to recently used folders and opens the import
// options. ui thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "controls/FileDialogs.h"
#include "ui/media/MediaPlayer.h"
#include "platform/ui/Types.h"

// Control ids of the panel.
constexpr int32_t kFidInfoTextId = 673;
constexpr int32_t kFidAutoPlayId = 662;
constexpr int32_t kFidRecentFolderId = 483;  // the open dialog's own recent-folder combo
constexpr int32_t kFidPlayerId = 672;        // the player's place, "MediaPlayer"
constexpr int32_t kFidPlayButtonId = 670;    // the player's play/stop button
constexpr int32_t kFidSelectionId = 123;     // "No File selected", then the file's name
constexpr int32_t kFidOptionsId = 4052;      // not in video mode

// 1 unless the preview is switched off ("Flags5" 0x20) or the ASIO driver is in use without
// the keep-on bit ("Flags5" 0x20000000).
int32_t IsPreviewEnabled();
// The information text of the file into the dialog's control 673; 1 when the file may be
// previewed (also 1 when the dialog has no control 673).
int32_t FormatFileInfoText(HWND dialog, const char* path);
// The chosen entry of the recent-folder combo: an existing folder is opened in the file dialog
// (the name field keeps its text); one that no longer exists leaves the list and the combo.
void JumpToRecentFolder(HWND dialog, int32_t comboId);

class CFormatImportDialog : public controls::FileDialogExtension {
public:
    explicit CFormatImportDialog(bool video) : video_(video) {}
    // The dialog (title and filter: string ids); 1 and the chosen paths on OK, 0 on Cancel.
    // filterIndex (0-based) starts the dialog and receives the filter chosen.
    int32_t DoModal(int32_t titleId, char* folder, int32_t filterId, int32_t* filterIndex,
                    std::vector<std::string>* paths);

    int16_t Width() const override;
    int16_t AddItems(std::vector<ui::DialogItem>* items, int16_t top) override;
    void OnInit(ui::Dialog* dlg) override;
    void OnFolderChange(ui::Dialog* dlg, const std::string& folder) override;
    void OnSelectionChange(ui::Dialog* dlg, const std::string& path) override;
    bool OnCommand(ui::Dialog* dlg, UINT id, int code) override;
    void OnClose(ui::Dialog* dlg, bool ok) override;

    MediaPreviewPlayer& Player() { return player_; }

private:
    void HandToPlayer(ui::Dialog* dlg, const std::string& path, bool previewable);
    void PreviewFailed(ui::Dialog* dlg);
    void SetPlayerEnabled(ui::Dialog* dlg, bool on);
    bool video_;
    bool previewOff_ = false;  // a failure turned the preview off for this dialog
    MediaPreviewPlayer player_;
    std::string lastPath_;  // the path last given to the player
    std::string lastInfo_;  // the path last described
};

// The remembered "Auto Play" state of the program run.
extern bool ImportAutoPlay;
