/*
 * Builds a modal options dialog and maps its radio buttons and check boxes to bits of one settings
 * word. The template is registered first; then OnInitDialog turns the bits into checked controls,
 * and OnOK turns the controls back into bits. Nothing is stored before OK, so Cancel leaves the
 * word untouched. The two conversions mirror each other: a new option needs a control, a line in
 * each of them and a bit covered by the mask.
 */
#include "ui/media/FormatImportOptions.h"

#include "controls/services/AppService.h"
#include "media/ImportList.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"

namespace {

using ui::ControlKind;

ui::DialogItem FormatImportOptionsItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style | WS_TABSTOP};
}

void Register() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kImportOptionsDialogId, "Options for loading audio files", 236, 166);
    // A group runs from one WS_GROUP control to the next, so the three order buttons form one
    // choice and the two track buttons another.
    t.items.push_back(FormatImportOptionsItem(ControlKind::kRadioButton, kIoSelectionOrderId, "Use selection order of file dialog", 7, 7, 220, 10, WS_GROUP));
    t.items.push_back(FormatImportOptionsItem(ControlKind::kRadioButton, kIoAlphabeticalId, "Load files in alphabetical order", 7, 19, 220, 10));
    t.items.push_back(FormatImportOptionsItem(ControlKind::kRadioButton, kIoSyncPositionsId, "Use sync positions (Timestamp) of waves", 7, 31, 220, 10));
    t.items.push_back(FormatImportOptionsItem(ControlKind::kRadioButton, kIoSelectedTrackId, "Load all files to selected track", 7, 49, 220, 10, WS_GROUP));
    t.items.push_back(FormatImportOptionsItem(ControlKind::kRadioButton, kIoOwnTracksId, "Load files to different tracks", 7, 61, 220, 10));
    // WS_GROUP here also ends the track buttons' group.
    t.items.push_back(FormatImportOptionsItem(ControlKind::kCheckBox, kIoGroupId, "Group loaded objects", 7, 79, 220, 10, WS_GROUP));
    t.items.push_back(FormatImportOptionsItem(ControlKind::kCheckBox, kIoNoPreviewId, "Deactivate Preview", 7, 95, 220, 10, WS_GROUP));
    t.items.push_back(FormatImportOptionsItem(ControlKind::kCheckBox, kIoNoPreviewAsioId,
                           "Deactivate Preview during using of ASIO\n(prevents trouble with some ASIO drivers)", 7, 107, 220, 20,
                           WS_GROUP));
    t.items.push_back(FormatImportOptionsItem(ControlKind::kDefButton, IDOK, "OK", 118, 145, 50, 14, WS_GROUP));
    t.items.push_back(FormatImportOptionsItem(ControlKind::kButton, IDCANCEL, "Cancel", 176, 145, 50, 14, WS_GROUP));
    ui::RegisterDialogTemplate(t);
}

class CFormatImportOptions : public ui::Dialog {
public:
    explicit CFormatImportOptions(HWND parent) : ui::Dialog(kImportOptionsDialogId, parent) {}

    bool OnInitDialog() override {
        const uint32_t f = svc::app::GetFlags5();
        // One button must be chosen even if both order bits are set: alphabetical then wins over
        // sync positions. With neither bit set it is the selection order.
        const int32_t order = (f & kImportAlphabetical) ? kIoAlphabeticalId
                              : (f & kImportSyncPositions) ? kIoSyncPositionsId
                                                           : kIoSelectionOrderId;
        CheckDlgButton(order, BST_CHECKED);
        CheckDlgButton((f & kImportOwnTracks) ? kIoOwnTracksId : kIoSelectedTrackId, BST_CHECKED);
        CheckDlgButton(kIoNoPreviewId, (f & kImportNoPreview) ? BST_CHECKED : BST_UNCHECKED);
        // Inverted: the bit keeps the preview, the box turns it off, so a clear bit shows a
        // checked box.
        CheckDlgButton(kIoNoPreviewAsioId, (f & kImportKeepPreviewAsio) ? BST_UNCHECKED : BST_CHECKED);
        CheckDlgButton(kIoGroupId, (f & kImportGroup) ? BST_CHECKED : BST_UNCHECKED);
        return ui::Dialog::OnInitDialog();
    }
    void OnOK() override {
        // The word is read afresh, so changes made to its other bits while the dialog was open
        // survive. Clearing the mask first lets unchecked options go back to 0; selection order
        // and selected track have no bit of their own and are stored as that 0.
        uint32_t f = svc::app::GetFlags5() & ~kImportOptionMask;
        if (IsDlgButtonChecked(kIoAlphabeticalId)) f |= kImportAlphabetical;
        if (IsDlgButtonChecked(kIoSyncPositionsId)) f |= kImportSyncPositions;
        if (IsDlgButtonChecked(kIoOwnTracksId)) f |= kImportOwnTracks;
        if (IsDlgButtonChecked(kIoNoPreviewId)) f |= kImportNoPreview;
        if (!IsDlgButtonChecked(kIoNoPreviewAsioId)) f |= kImportKeepPreviewAsio;
        if (IsDlgButtonChecked(kIoGroupId)) f |= kImportGroup;
        svc::app::SetFlags5(f);
        EndDialog(IDOK);
    }
};

}  // namespace

// Any result other than IDOK counts as not accepted.
int32_t RunFormatImportOptions(HWND parent) {
    Register();
    CFormatImportOptions dlg(parent);
    return dlg.DoModal() == IDOK ? 1 : 0;
}
