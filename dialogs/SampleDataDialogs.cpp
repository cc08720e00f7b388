// The dialogs in front of the operations that rewrite or copy the sample data behind virtual
// projects: which wave projects "Remove unused Samples" cuts, the options of saving a VIP
// complete, and the warning before the sample data is halved. They only collect choices;
// the operations are the editing layer's.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <cstring>
#include <vector>

#include "controls/DataExchange.h"
#include "controls/DialogUtil.h"
#include "controls/Presets.h"
#include "controls/services/AppService.h"
#include "controls/units/TimeUnits.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/MediaService.h"
#include "dialogs/ProjectDialogs.h"
#include "edit/RemoveUnused.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

using ui::ControlKind;

namespace {

constexpr int32_t kMaxMargin = 441000;
// A project with this bit in pi_Flags is left out of the list of files to cut.
constexpr uint32_t kFrozenData = 0x80000000u;

ui::DialogItem SampleDataDialogsItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy,
                    uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

HWND Owner() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// The margin lives in the program settings, not in the dialog alone. ComputeRemovableLength is
// handed only the project, so a new margin has to be stored before the lengths are computed again.
int32_t ProgramMargin() { return RemoveUnusedMargin(); }
void SetProgramMargin(int32_t margin) {
    svc::app::SetProgramSetting("Factors", "AddSamplesForRemoveUnused", double(margin));
}

std::string Size(int64_t bytes) {
    char text[64];
    FormatByteSize(text, bytes, sizeof text);
    return text;
}

// Folder a begins with folder b, compared over b's length without regard to case.
bool FolderWithin(const char* a, const char* b) {
    // An empty b matches nothing. Without the test on n, a compare over zero characters would
    // succeed and every project would be skipped.
    const size_t n = std::strlen(b);
    return n && strncasecmp(a, b, n) == 0;
}

// The statics 706 to 709 are not meant to be seen: they carry the column titles, which
// OnInitDialog reads for the list header after hiding them.
void RegisterRemoveUnusedTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kRemoveUnusedDialogId, "Remove unused Samples", 400, 262);
    t.items = {
        SampleDataDialogsItem(ControlKind::kStatic, -1, "Warning !", 8, 6, 384, 9),
        SampleDataDialogsItem(ControlKind::kStatic, -1,
             "This operation changes all physical projects and may take a long time !\nIf multiple VIPs access the "
             "same physical projects all VIPs must be opened to avoid data loss !\nUndo is not available after this "
             "operation. ",
             8, 18, 384, 34),
        SampleDataDialogsItem(ControlKind::kStatic, -1, "Save additional samples for each object:", 8, 58, 160, 9),
        SampleDataDialogsItem(ControlKind::kEdit, kSdMargin, "", 172, 56, 60, 12, WS_TABSTOP | WS_GROUP),
        SampleDataDialogsItem(ControlKind::kStatic, -1, "Used Audio files:", 8, 74, 160, 9),
        SampleDataDialogsItem(ControlKind::kListView, kSdFileList, "", 8, 85, 384, 136, ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS | WS_TABSTOP),
        SampleDataDialogsItem(ControlKind::kStatic, 706, "Process", 0, 0, 1, 1, 0),
        SampleDataDialogsItem(ControlKind::kStatic, 707, "File", 0, 0, 1, 1, 0),
        SampleDataDialogsItem(ControlKind::kStatic, 708, "Size", 0, 0, 1, 1, 0),
        SampleDataDialogsItem(ControlKind::kStatic, 709, "Unused", 0, 0, 1, 1, 0),
        SampleDataDialogsItem(ControlKind::kStatic, kSdTotals, "", 8, 225, 384, 9),
        SampleDataDialogsItem(ControlKind::kDefButton, IDOK, "C&ontinue", 270, 240, 58, 14, WS_TABSTOP | WS_GROUP),
        SampleDataDialogsItem(ControlKind::kButton, IDCANCEL, "&Cancel", 334, 240, 58, 14, WS_TABSTOP),
    };
    ui::RegisterDialogTemplate(t);
}

// Lists wave projects with their removable sample data and lets the user tick the ones to cut. The
// choice leaves the dialog through kPfUnusedSamples in each listed project's pi_Flags, the margin
// through m_Margin. Filling, totals and check box clicks share m_Rows, whose index is the item
// data of each list row.
class CRemoveUnusedSamples : public ui::Dialog {
public:
    CRemoveUnusedSamples(ProjektInfo* wave, int32_t margin)
        : ui::Dialog(kRemoveUnusedDialogId, Owner()), m_Projekt(wave), m_Margin(margin) {}

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        HWND d = Handle();
        for (int32_t id : {706, 707, 708, 709}) ui::ShowWindow(ui::GetDlgItem(d, id), SW_HIDE);
        ui::SetDlgItemInt(d, kSdMargin, m_Margin);
        HWND list = ui::GetDlgItem(d, kSdFileList);
        ui::ListView_SetExtendedListViewStyle(list, ui::LVS_EX_CHECKBOXES | ui::LVS_EX_FULLROWSELECT);
        const int formats[4] = {ui::LVCFMT_CENTER, ui::LVCFMT_LEFT, ui::LVCFMT_RIGHT, ui::LVCFMT_RIGHT};
        const int widths[4] = {55, 390, 63, 63};
        for (int i = 0; i < 4; ++i)
            ui::ListView_InsertColumn(list, i, GetDlgItemText(706 + i).c_str(), widths[i], formats[i]);
        FillUnusedSamplesList();
        return true;
    }

    // A refused margin keeps the dialog open. The last call of UpdateUnusedSamplesTotals makes the
    // project flags agree with the boxes as they stand at OK.
    void OnOK() override {
        int32_t margin = 0;
        if (!ExchangeMargin(&margin)) return;
        m_Margin = margin;
        UpdateUnusedSamplesTotals();
        ui::Dialog::OnOK();
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == UINT(kSdMargin) && code == int(EN_KILLFOCUS)) {
            int32_t margin = 0;
            // The range message shown inside ExchangeMargin takes the focus and sends a second
            // EN_KILLFOCUS; m_Exchanging stops that one from starting another check.
            if (m_Exchanging || !ExchangeMargin(&margin)) return true;
            m_Margin = margin;
            // Refilling sets every check mark anew from the computed lengths, so an unchanged
            // margin must not trigger it or the user's ticks would be lost. The setting is stored
            // first because the refill depends on it.
            if (margin != ProgramMargin()) {
                SetProgramMargin(margin);
                FillUnusedSamplesList();
            }
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY) {
            const auto* h = reinterpret_cast<const NMHDR*>(lParam);
            if (h && h->idFrom == UINT(kSdFileList) && h->code == ui::LVN_ITEMCHANGED) {
                OnRowChanged(*reinterpret_cast<const ui::NMLISTVIEW*>(lParam));
                return 0;
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    // Null means that all projects of the global list are offered; otherwise only this one is, and
    // the folder filter is not applied to it.
    ProjektInfo* m_Projekt;
    int32_t m_Margin;

private:
    HWND List() { return ui::GetDlgItem(Handle(), kSdFileList); }
    // The message of a refused margin takes the focus from the edit: that is no leaving.
    bool ExchangeMargin(int32_t* margin) {
        m_Exchanging = true;
        const bool ok = controls::ExchangeIntFrom(Handle(), kSdMargin, 0, kMaxMargin, margin);
        m_Exchanging = false;
        return ok;
    }

    void FillUnusedSamplesList() {
        // Inserting rows and setting their checks raises LVN_ITEMCHANGED. With m_Filling on these
        // are ignored, and the totals are computed once at the end instead of once per row.
        m_Filling = true;
        m_Rows.clear();
        ui::ListView_DeleteAllItems(List());
        if (m_Projekt) {
            AddUnusedSamplesRow(m_Projekt);
        } else if (Global) {
            char presets[kMaxPath];
            controls::GetFxPresetFolder(presets);
            const std::string temp = GetTempFilesDir();
            for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
                ProjektInfo* pi = FromNode<ProjektInfo>(n);
                // Projects in the effect preset folder and in the folder for temporary files are
                // not offered.
                if (FolderWithin(pi->pi_Folder, presets) || FolderWithin(pi->pi_Folder, temp.c_str())) continue;
                AddUnusedSamplesRow(pi);
            }
        }
        m_Filling = false;
        UpdateUnusedSamplesTotals();
    }

    void AddUnusedSamplesRow(ProjektInfo* pi) {
        SampleInfo* first = FirstTrack(pi);
        if (!first || pi->pi_Kind != kProjektWave) return;
        const uint32_t kind = first->si_Format & 0xF;
        if (kind == kSdkRam || kind == kSdkMidi || (pi->pi_Flags & kFrozenData) || svc::media::IsCompressedProject(pi))
            return;
        const int64_t unused = ComputeRemovableLength(pi);
        // Pre-ticked when the unused part reaches pi_Rate, a second's worth of frames: at 44100 a
        // project with 44099 unused frames starts unticked, one with 44100 ticked.
        const bool checked = unused >= pi->pi_Rate;
        int32_t isFloat = 0;
        int32_t bits = svc::media::GetProjectSampleBits(pi, &isFloat);
        // If the media service knows no sample size, the first track's own bits are used.
        if (bits <= 0) bits = first->si_Bits;
        // Bytes of one frame over all tracks: two 16 bit tracks of one channel give 2 * 2 * 1 = 4.
        // A channel count of 0 is taken as 1.
        const int64_t frameBytes = int64_t(TrackCount(pi)) * (bits / 8) * std::max(1, first->si_Channels);
        HWND list = List();
        // Ticked rows go in at the top, the others at the end, so list order differs from m_Rows
        // order. The item data therefore holds the index that the push_back below will fill.
        const int row = ui::ListView_InsertItem(list, checked ? 0 : ui::ListView_GetItemCount(list), "",
                                                LPARAM(m_Rows.size()));
        // Leaving before the push keeps the indexes in step: the next row takes the number this
        // one would have had.
        if (row < 0) return;
        char path[kMaxPath];
        std::snprintf(path, sizeof path, "%s", GetProjektFilePath(pi));
        ui::ListView_SetItemText(list, row, 1, path);
        ui::ListView_SetItemText(list, row, 2, Size(int64_t(pi->pi_Length) * frameBytes).c_str());
        ui::ListView_SetItemText(list, row, 3, Size(unused * frameBytes).c_str());
        // Unused space is kept in whole kilobytes, cut downwards: 3000 bytes count as 2, which the
        // totals show as 2048 bytes, while the row itself shows the exact size.
        m_Rows.push_back({pi, unused * frameBytes / 1024, int64_t(pi->pi_Length) * frameBytes});
        ui::ListView_SetCheckState(list, row, checked);
    }

    // Besides adding up the sizes this writes the choice into the projects. The sense of the flag
    // is inverted: a ticked row clears kPfUnusedSamples, an unticked one sets it.
    void UpdateUnusedSamplesTotals() {
        if (m_Filling) return;
        HWND list = List();
        int64_t complete = 0, unused = 0, remove = 0;
        int32_t count = 0;
        for (int i = 0; i < ui::ListView_GetItemCount(list); ++i) {
            const size_t k = size_t(ui::ListView_GetItemData(list, i));
            if (k >= m_Rows.size()) continue;
            const Row& r = m_Rows[k];
            complete += r.bytes;
            unused += r.unusedKb * 1024;
            if (ui::ListView_GetCheckState(list, i)) {
                remove += r.unusedKb * 1024;
                ++count;
                r.project->pi_Flags &= ~kPfUnusedSamples;
            } else {
                r.project->pi_Flags |= kPfUnusedSamples;
            }
        }
        // OnRowChanged compares this count before and after to tell a check box click from a mere
        // change of selection.
        m_Checked = count;
        char text[129];
        std::snprintf(text, sizeof text, GetResString(1134, "  Complete size: %s    Unused size: %s    Size to remove: %s"),
                      Size(complete).c_str(), Size(unused).c_str(), Size(remove).c_str());
        ui::SetDlgItemText(Handle(), kSdTotals, text);
    }

    // A click on the check box of one row of a multiple selection sets them all.
    void OnRowChanged(const ui::NMLISTVIEW& nm) {
        if (m_Filling || m_Spreading) return;
        const int32_t before = m_Checked;
        UpdateUnusedSamplesTotals();
        HWND list = List();
        if (m_Checked == before || !(nm.uChanged & ui::LVIF_STATE)) return;
        // Spreading the tick changes further rows and would call back into this method for each of
        // them; the flag holds that off and the totals follow once afterwards.
        m_Spreading = true;
        controls::SpreadCheckOverSelection(list, nm.iItem);
        m_Spreading = false;
        UpdateUnusedSamplesTotals();
    }

    struct Row {
        ProjektInfo* project;
        int64_t unusedKb;
        int64_t bytes;
    };
    std::vector<Row> m_Rows;
    bool m_Filling = false, m_Spreading = false, m_Exchanging = false;
    int32_t m_Checked = 0;
};

void RegisterSaveCompleteTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kSaveCompleteDialogId, "Save complete VIP", 250, 122);
    t.items = {
        SampleDataDialogsItem(ControlKind::kStatic, -1, "Complete File Space:", 8, 8, 120, 9),
        SampleDataDialogsItem(ControlKind::kStatic, kScComplete, "0 MB", 130, 8, 110, 9),
        SampleDataDialogsItem(ControlKind::kStatic, -1, "File Space not used in VIP:", 8, 22, 120, 9),
        SampleDataDialogsItem(ControlKind::kStatic, kScUnused, "0 MB", 130, 22, 110, 9),
        SampleDataDialogsItem(ControlKind::kGroupBox, -1, "Options", 4, 36, 242, 56),
        SampleDataDialogsItem(ControlKind::kCheckBox, kScUsedOnly, "Copy only Samples used in VIP", 10, 48, 200, 10, WS_TABSTOP | WS_GROUP),
        SampleDataDialogsItem(ControlKind::kStatic, -1, "Save additional samples for each object:", 10, 66, 150, 9),
        SampleDataDialogsItem(ControlKind::kEdit, kSdMargin, "", 164, 64, 60, 12, WS_TABSTOP),
        SampleDataDialogsItem(ControlKind::kDefButton, IDOK, "C&ontinue", 120, 100, 58, 14, WS_TABSTOP | WS_GROUP),
        SampleDataDialogsItem(ControlKind::kButton, IDCANCEL, "&Cancel", 184, 100, 58, 14, WS_TABSTOP),
    };
    ui::RegisterDialogTemplate(t);
}

// Works on copies of the options. The members change only in OnOK, after the margin has been
// accepted, and the caller fetches them once DoModal has returned IDOK.
class CSaveCompleteVIP : public ui::Dialog {
public:
    CSaveCompleteVIP(int32_t usedOnly, int32_t margin, int64_t used, int64_t unused)
        : ui::Dialog(kSaveCompleteDialogId, Owner()), m_UsedOnly(usedOnly), m_Margin(margin), m_Used(used),
          m_Unused(unused) {}

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        HWND d = Handle();
        // The complete size is the sum of both parts; the caller passes used and unused bytes
        // separately.
        ui::SetDlgItemText(d, kScComplete, Size(m_Used + m_Unused).c_str());
        ui::SetDlgItemText(d, kScUnused, Size(m_Unused).c_str());
        ui::CheckDlgButton(d, kScUsedOnly, m_UsedOnly ? BST_CHECKED : BST_UNCHECKED);
        ui::SetDlgItemInt(d, kSdMargin, m_Margin);
        return true;
    }
    void OnOK() override {
        int32_t margin = 0;
        if (!controls::ExchangeIntFrom(Handle(), kSdMargin, 0, kMaxMargin, &margin)) return;
        m_Margin = margin;
        m_UsedOnly = ui::IsDlgButtonChecked(Handle(), kScUsedOnly) == BST_CHECKED ? 1 : 0;
        ui::Dialog::OnOK();
    }

    int32_t m_UsedOnly, m_Margin;
    int64_t m_Used, m_Unused;
};

void RegisterWarningTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kHalveWarningDialogId, "Warning !", 260, 100);
    t.items = {
        SampleDataDialogsItem(ControlKind::kStatic, -1,
             "This operation changes all physical projects and may take a long time!\n\nIf multiple VIPs access the "
             "same physical projects all VIPs must be opened to avoid data loss!\n\nUndo is not available after this "
             "operation. ",
             8, 8, 244, 64),
        SampleDataDialogsItem(ControlKind::kDefButton, IDOK, "C&ontinue", 130, 80, 58, 14, WS_TABSTOP | WS_GROUP),
        SampleDataDialogsItem(ControlKind::kButton, IDCANCEL, "&Cancel", 194, 80, 58, 14, WS_TABSTOP),
    };
    ui::RegisterDialogTemplate(t);
}

}  // namespace

// Returns 1 for OK and 2 otherwise. Because the dialog stores a changed margin while it is still
// open, the value from before is kept here and written back on Cancel.
int32_t RunRemoveUnusedSamplesDialog(ProjektInfo* wave) {
    RegisterRemoveUnusedTemplate();
    const int32_t before = ProgramMargin();
    CRemoveUnusedSamples d(wave, before);
    if (d.DoModal() == IDOK) {
        // A margin confirmed by OK may not have passed through the focus handler, so it is stored
        // here once more.
        SetProgramMargin(d.m_Margin);
        return 1;
    }
    SetProgramMargin(before);
    return 2;
}

// Returns 2 without showing anything if a pointer is missing. *usedOnly and the stored margin
// change only after OK.
int32_t RunSaveCompleteVipDialog(ProjektInfo* vip, int32_t* usedOnly, int64_t usedBytes, int64_t unusedBytes) {
    if (!vip || !usedOnly) return 2;
    RegisterSaveCompleteTemplate();
    CSaveCompleteVIP d(*usedOnly, ProgramMargin(), usedBytes, unusedBytes);
    if (d.DoModal() != IDOK) return 2;
    *usedOnly = d.m_UsedOnly;
    SetProgramMargin(d.m_Margin);
    return 1;
}

int32_t RunWarningDialog() {
    RegisterWarningTemplate();
    // The plain dialog class is enough, since only the closing button matters.
    ui::Dialog d(kHalveWarningDialogId, Owner());
    return d.DoModal() == IDOK ? 1 : 2;
}
