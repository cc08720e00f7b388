/*
 * Lets the user pick a bit rate, stereo or mono, and variable bit rate in a modal dialog.
 * RunOggBitrateDialog converts bits per second to kbit/s, runs ChooseOggBitrate and converts back
 * after OK. The list depends on the channel choice, so Fill rebuilds it at the start and on each
 * click on a channel button. The values_ vector mirrors the list rows and must change together
 * with them.
 */
#include "controls/ChooseOggBitrate.h"

#include <cstdio>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"

namespace controls {

namespace {

using ui::ControlKind;
using ui::DialogItem;

constexpr int32_t kFirstKbit = 46;

DialogItem ChooseOggBitrateItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy,
                uint32_t style = WS_GROUP) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style | WS_TABSTOP};
}

void RegisterTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kOggBitrateDialogId, "Format Settings", 196, 120);
    t.items.push_back(ChooseOggBitrateItem(ControlKind::kListBox, kObListId, "", 7, 7, 110, 106, WS_GROUP | WS_VSCROLL));
    t.items.push_back(ChooseOggBitrateItem(ControlKind::kRadioButton, kObStereoId, "Stereo", 124, 44, 55, 10));
    // Without WS_GROUP, Mono joins the group that Stereo opens, so checking one clears the other.
    t.items.push_back(ChooseOggBitrateItem(ControlKind::kRadioButton, kObMonoId, "Mono", 124, 57, 55, 10, 0));
    t.items.push_back(ChooseOggBitrateItem(ControlKind::kCheckBox, kObVbrId, "Variable Bitrate", 124, 76, 68, 10));
    t.items.push_back(ChooseOggBitrateItem(ControlKind::kDefButton, IDOK, "OK", 129, 7, 50, 14));
    t.items.push_back(ChooseOggBitrateItem(ControlKind::kButton, IDCANCEL, "Cancel", 129, 25, 50, 14));
    ui::RegisterDialogTemplate(t);
}

class ChooseOggBitrate : public ui::Dialog {
public:
    // A channel count other than 1 is taken as 2.
    ChooseOggBitrate(int32_t kbit, int32_t channels, bool vbr)
        : ui::Dialog(kOggBitrateDialogId), kbit_(kbit), channels_(channels == 1 ? 1 : 2), vbr_(vbr) {}

    bool OnInitDialog() override {
        CheckDlgButton(channels_ == 1 ? kObMonoId : kObStereoId, BST_CHECKED);
        CheckDlgButton(kObVbrId, vbr_ ? BST_CHECKED : BST_UNCHECKED);
        Fill(channels_, kbit_);
        return true;
    }

    void OnOK() override {
        const LRESULT sel = ui::SendMessage(ui::GetDlgItem(Handle(), kObListId), LB_GETCURSEL, 0, 0);
        // With no row selected, the lowest rate, 46, is taken.
        kbit_ = sel >= 0 && size_t(sel) < values_.size() ? values_[size_t(sel)] : kFirstKbit;
        channels_ = IsDlgButtonChecked(kObMonoId) == BST_CHECKED ? 1 : 2;
        vbr_ = IsDlgButtonChecked(kObVbrId) == BST_CHECKED;
        EndDialog(IDOK);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED &&
            (LOWORD(wParam) == kObStereoId || LOWORD(wParam) == kObMonoId)) {
            const LRESULT r = ui::Dialog::WindowProc(message, wParam, lParam);
            const LRESULT sel = ui::SendMessage(ui::GetDlgItem(Handle(), kObListId), LB_GETCURSEL, 0, 0);
            // The selected rate is read before Fill clears values_, so that it can be selected
            // again in the new list. From stereo to mono, 128 survives, but 320 lies above the
            // mono top of 240 and falls back to 46. The 0 used for no selection matches no row.
            const int32_t keep = sel >= 0 && size_t(sel) < values_.size() ? values_[size_t(sel)] : 0;
            Fill(LOWORD(wParam) == kObMonoId ? 1 : 2, keep);
            return r;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    int32_t kbit_, channels_;
    bool vbr_;

private:
    // The list up to the top for the channels, `select` selected when listed, else the first.
    void Fill(int32_t channels, int32_t select) {
        HWND list = ui::GetDlgItem(Handle(), kObListId);
        ui::SendMessage(list, LB_RESETCONTENT, 0, 0);
        values_.clear();
        int32_t at = 0;
        // Stereo gives 228 rows (46 to 500), mono 98 (46 to 240). Only even rates are listed, so
        // an odd one such as 129 selects the first row.
        for (int32_t k = kFirstKbit; k <= OggBitrateListTop(channels); k += 2) {
            char text[32];
            std::snprintf(text, sizeof text, " %3d  kBit/s", k);
            ui::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
            // The size is the index of the row just added, because k is pushed afterwards.
            if (k == select) at = int32_t(values_.size());
            values_.push_back(k);
        }
        ui::SendMessage(list, LB_SETCURSEL, WPARAM(at), 0);
    }

    std::vector<int32_t> values_;
};

}  // namespace

int32_t OggBitrateListTop(int32_t channels) { return channels == 1 ? 240 : 500; }

int32_t RunOggBitrateDialog(int32_t* bitRate, int32_t* channels, int32_t* vbr) {
    if (!bitRate || !channels || !vbr) return 0;
    RegisterTemplate();
    // The division drops the remainder: 128500 opens at 128, and OK then writes back 128000.
    ChooseOggBitrate dlg(*bitRate / 1000, *channels, *vbr != 0);
    if (dlg.DoModal() != IDOK) return 0;
    *bitRate = dlg.kbit_ * 1000;
    *channels = dlg.channels_;
    *vbr = dlg.vbr_ ? 1 : 0;
    return 1;
}

}  // namespace controls
