/*
 * Shows a modal dialog for picking a bit rate, with optional settings for algorithm, stereo mode
 * and emphasis. RunBitrateDialog registers the template, copies the caller's values into a
 * BitrateDialog and runs it. OnInitDialog turns those fields into control states, and OnOK reads
 * the controls back into the same fields. They go back through the caller's pointers only after
 * OK, so a cancelled dialog changes nothing.
 */
#include "controls/BitrateDialog.h"

#include <cstdio>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

namespace controls {

namespace {

using ui::ControlKind;
using ui::DialogItem;

// Shared by the "Bitrate:" label and the "Stereo Options" box, which no code here looks up; the
// other two group boxes need ids of their own because OnInitDialog shows or hides them.
constexpr int32_t kBitrateDialogStaticId = -1;

// WS_GROUP is the default, so an item starts a new group unless it passes 0. The second and third
// radio buttons of a set pass 0 to stay in the first one's group; otherwise they would not exclude
// each other.
DialogItem BitrateDialogItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = WS_GROUP) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style | WS_TABSTOP};
}

void RegisterBitrate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kBitrateDialogId, "Format Settings", 236, 150);
    t.items.push_back(BitrateDialogItem(ControlKind::kStatic, kBitrateDialogStaticId, "Bitrate:", 7, 5, 70, 9));
    t.items.push_back(BitrateDialogItem(ControlKind::kListBox, kBrRateListId, "", 7, 15, 70, 128));
    t.items.push_back(BitrateDialogItem(ControlKind::kGroupBox, kBrAlgorithmGroupId, "Algorithm", 84, 5, 90, 46));
    t.items.push_back(BitrateDialogItem(ControlKind::kRadioButton, kBrFastId, "Fast", 90, 15, 80, 10));
    t.items.push_back(BitrateDialogItem(ControlKind::kRadioButton, kBrHighQualityId, "High Quality", 90, 26, 80, 10, 0));
    t.items.push_back(BitrateDialogItem(ControlKind::kRadioButton, kBrEncoderId, "QDesign Encoder", 90, 37, 80, 10, 0));
    t.items.push_back(BitrateDialogItem(ControlKind::kGroupBox, kBitrateDialogStaticId, "Stereo Options", 84, 54, 90, 46));
    t.items.push_back(BitrateDialogItem(ControlKind::kRadioButton, kBrStereoId, "Stereo", 90, 64, 80, 10));
    t.items.push_back(BitrateDialogItem(ControlKind::kRadioButton, kBrJointStereoId, "Joint Stereo", 90, 75, 80, 10, 0));
    t.items.push_back(BitrateDialogItem(ControlKind::kRadioButton, kBrMonoId, "Mono", 90, 86, 80, 10, 0));
    t.items.push_back(BitrateDialogItem(ControlKind::kGroupBox, kBrEmphasisGroupId, "Emphasis", 84, 103, 90, 30));
    t.items.push_back(BitrateDialogItem(ControlKind::kComboDropList, kBrEmphasisId, "", 90, 114, 78, 12));
    t.items.push_back(BitrateDialogItem(ControlKind::kDefButton, IDOK, "OK", 180, 7, 50, 14));
    t.items.push_back(BitrateDialogItem(ControlKind::kButton, IDCANCEL, "Cancel", 180, 25, 50, 14));
    ui::RegisterDialogTemplate(t);
}

class BitrateDialog : public ui::Dialog {
public:
    BitrateDialog(std::vector<int32_t> rates, int32_t current, bool extra)
        : ui::Dialog(kBitrateDialogId), rates_(std::move(rates)), rate_(current), extra_(extra) {}

    // Row i of the list shows rates_[i]; OnOK relies on this to turn the selected row back into a
    // rate.
    std::vector<int32_t> rates_;
    int32_t rate_;
    bool extra_;
    int32_t fast_ = 0, encoder_ = 0, stereo_ = 0, emphasis_ = 0;

    bool OnInitDialog() override {
        HWND list = GetDlgItem(kBrRateListId);
        int32_t selected = 0;
        // The loop has no early exit, so when a rate is listed twice the later row is selected.
        // With rates 96, 128, 192 and a current rate of 128, row 1 is selected; a current rate
        // that is not listed leaves row 0.
        for (size_t i = 0; i < rates_.size(); ++i) {
            char text[32];
            std::snprintf(text, sizeof text, " %3d  kBit/s", rates_[i]);
            ui::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
            if (rates_[i] == rate_) selected = int32_t(i);
        }
        ui::SendMessage(list, LB_SETCURSEL, WPARAM(selected), 0);
        HWND combo = GetDlgItem(kBrEmphasisId);
        for (const char* e : {"None", "50/15 ms", "CCITT J.17"}) ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
        // An index outside 0 to 2 shows as "None".
        ui::SendMessage(combo, CB_SETCURSEL, WPARAM(emphasis_ >= 0 && emphasis_ < 3 ? emphasis_ : 0), 0);
        for (int32_t id : {kBrAlgorithmGroupId, kBrFastId, kBrHighQualityId, kBrEmphasisGroupId, kBrEmphasisId})
            ui::ShowWindow(GetDlgItem(id), extra_ ? SW_SHOW : SW_HIDE);
        ui::ShowWindow(GetDlgItem(kBrEncoderId), SW_HIDE);
        encoder_ = 0;
        if (fast_) CheckDlgButton(kBrFastId, BST_CHECKED);
        else CheckDlgButton(kBrHighQualityId, BST_CHECKED);
        // Mode 2 and negative modes show as stereo too. A mode above 3 checks no button, and OnOK
        // then keeps it unless the user picks one.
        const int32_t mode = stereo_ == 1 ? kBrJointStereoId : stereo_ == 3 ? kBrMonoId : stereo_ <= 2 ? kBrStereoId : 0;
        if (mode) CheckDlgButton(mode, BST_CHECKED);
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        // Without an emphasis choice of its own, the other encoder keeps the combo at none.
        if (id == UINT(kBrEncoderId) && code == int(BN_CLICKED)) {
            const bool on = IsDlgButtonChecked(kBrEncoderId) == BST_CHECKED;
            if (on) ui::SendDlgItemMessage(Handle(), kBrEmphasisId, CB_SETCURSEL, 0, 0);
            ui::EnableWindow(GetDlgItem(kBrEmphasisId), !on);
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        const LRESULT i = ui::SendDlgItemMessage(Handle(), kBrRateListId, LB_GETCURSEL, 0, 0);
        // With no row selected the message returns a negative value, and rate_ keeps the rate the
        // dialog was opened with.
        if (i >= 0 && size_t(i) < rates_.size()) rate_ = rates_[size_t(i)];
        fast_ = IsDlgButtonChecked(kBrFastId) == BST_CHECKED;
        encoder_ = IsDlgButtonChecked(kBrEncoderId) == BST_CHECKED;
        const LRESULT e = ui::SendDlgItemMessage(Handle(), kBrEmphasisId, CB_GETCURSEL, 0, 0);
        if (e >= 0) emphasis_ = int32_t(e);
        if (IsDlgButtonChecked(kBrStereoId) == BST_CHECKED) stereo_ = 0;
        else if (IsDlgButtonChecked(kBrJointStereoId) == BST_CHECKED) stereo_ = 1;
        else if (IsDlgButtonChecked(kBrMonoId) == BST_CHECKED) stereo_ = 3;
        EndDialog(IDOK);
    }
};

}  // namespace

int32_t RunBitrateDialog(const int32_t* rates, int32_t count, int32_t current, int32_t* fast, int32_t* encoder,
                         int32_t* stereoMode, int32_t* emphasis) {
    if (!rates || count <= 0) return current;
    RegisterBitrate();
    // Whether `fast` was given decides alone if the algorithm and emphasis controls show. The
    // fields below must be set before DoModal, because OnInitDialog reads them while it runs.
    BitrateDialog dlg(std::vector<int32_t>(rates, rates + count), current, fast != nullptr);
    if (fast) dlg.fast_ = *fast;
    if (encoder) dlg.encoder_ = *encoder;
    if (stereoMode) dlg.stereo_ = *stereoMode;
    if (emphasis) dlg.emphasis_ = *emphasis;
    if (dlg.DoModal() != IDOK) return current;
    if (fast) *fast = dlg.fast_;
    if (encoder) *encoder = dlg.encoder_;
    if (stereoMode) *stereoMode = dlg.stereo_;
    if (emphasis) *emphasis = dlg.emphasis_;
    return dlg.rate_;
}

}  // namespace controls
