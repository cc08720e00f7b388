/*
 * Shows the undo states of a project as menus and dialogs and carries the user's choice back into
 * the project. Two models run side by side: a VIP jumps straight to a stored copy by its index,
 * while a wave project walks single steps. UndoHistoryItems encodes the target in the command ids
 * and ApplyUndoHistoryItem decodes it, so the two must change together. The popup and the history
 * dialog both restore VIP copies through RestoreAt. The options dialog stands apart and edits the
 * "Factors" settings.
 */
#include "app/doc/UndoDialogs.h"

#include <algorithm>
#include <cstdio>

#include "app/settings/App.h"
#include "app/settings/ProgramSettings.h"
#include "app/settings/WaitWindows.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/RecordParts.h"
#include "core/SampleInfo.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/UndoCopies.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "controls/PopupContext.h"
#include "controls/services/AppService.h"
#include "controls/services/WorkspaceService.h"
#include "edit/WaveUndo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "project/SpecialProjects.h"
#include "view/Redraw.h"
#include "view/TitleDisplay.h"
#include "view/TrackView.h"

namespace {

using ui::ControlKind;
using ui::DialogItem;

// Undo switches of "UndoFlags" the options dialog owns.
enum : int32_t { kUfVip = 0x1, kUfWave = 0x2, kUfHdCopies = 0x10, kUfNoPluginUndo = 0x20 };

// Null counts as not a VIP, so callers that test this first need no null check of their own.
bool UndoDialogsIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }

HWND MainFrameWindow() { return svc::app::MainFrameWindow(); }

// After a restore that changed the track count or CD markers the whole window is laid out anew.
void ShowRestored(ProjektInfo* pi, int32_t changed) {
    if (changed)
        InvalidateProjectWindow(pi, 0);
    else
        RedrawProjectWindow(pi, nullptr, 0);
}

// The tied wave steps run while pi_UndoIndex still holds the old position, with the target passed
// beside it. The index must be set before RestoreUndoProjekt, which gets nothing but the project
// to tell it which copy is meant.
void RestoreAt(ProjektInfo* vip, int32_t index) {
    ApplyTiedWaveSteps(vip, index);
    vip->pi_UndoIndex = index;
    ShowRestored(vip, RestoreUndoProjekt(vip));
}

// The wave project's step names, newest first.
std::vector<const char*> WaveStepNames(ProjektInfo* pi) {
    // The pointers lead into the list entries, so they hold just as long as the undo list is
    // unchanged. UndoHistoryItems copies the texts into strings before any step can run.
    std::vector<const char*> names;
    for (ListNode* n = ListFirst(&pi->pi_WaveUndoList); n; n = ListNext(n))
        names.push_back(FromNode<PlayListEntry>(n)->ple_Name);
    return names;
}

// Positions and sizes are narrowed to 16 bits, and id -1 marks items that are never looked up.
DialogItem UndoDialogsItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

void RegisterHistoryTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kUndoHistoryDialogId, "Undo History", 220, 160);
    t.items.push_back(UndoDialogsItem(ControlKind::kListBox, kUndoHistoryListId, "", 7, 7, 150, 146, WS_TABSTOP | WS_VSCROLL));
    t.items.push_back(UndoDialogsItem(ControlKind::kDefButton, IDOK, "OK", 163, 7, 50, 14, WS_TABSTOP));
    t.items.push_back(UndoDialogsItem(ControlKind::kButton, IDCANCEL, "Cancel", 163, 25, 50, 14, WS_TABSTOP));
    ui::RegisterDialogTemplate(t);
}

void RegisterOptionsTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kUndoOptionsDialogId, "Undo Options", 250, 172);
    t.items.push_back(UndoDialogsItem(ControlKind::kGroupBox, -1, "Virtual Actions", 7, 7, 180, 62));
    t.items.push_back(UndoDialogsItem(ControlKind::kCheckBox, kUoVipEnabled, "Undo enabled", 14, 19, 100, 10, WS_TABSTOP));
    t.items.push_back(UndoDialogsItem(ControlKind::kStatic, -1, "Undo Steps:", 14, 34, 50, 8));
    t.items.push_back(UndoDialogsItem(ControlKind::kEdit, kUoVipSteps, "", 68, 32, 30, 12, WS_TABSTOP));
    t.items.push_back(UndoDialogsItem(ControlKind::kCheckBox, kUoPluginSettings, "Undo for DirectX plugin settings", 14, 52, 160,
                           10, WS_TABSTOP));
    t.items.push_back(UndoDialogsItem(ControlKind::kGroupBox, -1, "Wave (destructive)", 7, 75, 180, 90));
    t.items.push_back(UndoDialogsItem(ControlKind::kCheckBox, kUoWaveEnabled, "Undo enabled", 14, 87, 100, 10, WS_TABSTOP));
    t.items.push_back(UndoDialogsItem(ControlKind::kStatic, -1, "Undo Steps:", 14, 102, 50, 8));
    t.items.push_back(UndoDialogsItem(ControlKind::kEdit, kUoWaveSteps, "", 68, 100, 30, 12, WS_TABSTOP));
    t.items.push_back(UndoDialogsItem(ControlKind::kCheckBox, kUoHdCopies,
                           "Create temporary Undo file for RAM wave projects as HD wave project", 14, 120, 166, 20,
                           WS_TABSTOP));
    t.items.push_back(UndoDialogsItem(ControlKind::kDefButton, IDOK, "OK", 193, 7, 50, 14, WS_TABSTOP));
    t.items.push_back(UndoDialogsItem(ControlKind::kButton, IDCANCEL, "Cancel", 193, 25, 50, 14, WS_TABSTOP));
    t.items.push_back(UndoDialogsItem(ControlKind::kButton, 57670, "Help", 193, 43, 50, 14, WS_TABSTOP));
    ui::RegisterDialogTemplate(t);
}

// A selection takes effect on the project at once, not on OK. The dialog keeps no way back itself;
// RunUndoHistoryDialog remembers the starting index and restores it on any other exit.
class UndoHistoryDialog : public ui::Dialog {
public:
    explicit UndoHistoryDialog(ProjektInfo* vip) : ui::Dialog(kUndoHistoryDialogId, MainFrameWindow()), vip_(vip) {}

    bool OnInitDialog() override {
        HWND list = ui::GetDlgItem(Handle(), kUndoHistoryListId);
        // Copies are fetched until the first null. Row i has to stay copy i, because the row
        // number goes to RestoreAt as the undo index; a sorted list would restore the wrong copy.
        for (int32_t i = 0; ProjektInfo* copy = GetUndoCopy(vip_, i); ++i)
            ui::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(copy->pi_UndoName));
        // The row can be selected once the list is filled. LB_SETCURSEL sends no LBN_SELCHANGE, so
        // showing the current position does not restore it again.
        ui::SendMessage(list, LB_SETCURSEL, WPARAM(vip_->pi_UndoIndex), 0);
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == UINT(kUndoHistoryListId) && code == int(LBN_SELCHANGE)) {
            const LRESULT sel = ui::SendMessage(ui::GetDlgItem(Handle(), kUndoHistoryListId), LB_GETCURSEL, 0, 0);
            // With no row selected the list box answers a negative value, which must not reach
            // RestoreAt.
            if (sel >= 0) RestoreAt(vip_, int32_t(sel));
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

private:
    ProjektInfo* vip_;
};

// Carries plain values between the caller and the controls: RunUndoOptionsDialog fills the fields
// before DoModal and reads them back after IDOK. Settings are untouched in here.
class UndoOptionsDialog : public ui::Dialog {
public:
    // The bindings hold addresses of this object's own fields, so it must stay in place while the
    // dialog is in use.
    UndoOptionsDialog() : ui::Dialog(kUndoOptionsDialogId, MainFrameWindow()) {
        BindBool(kUoVipEnabled, &vip);
        BindBool(kUoWaveEnabled, &wave);
        BindBool(kUoHdCopies, &hdCopies);
        BindBool(kUoPluginSettings, &pluginUndo);
        BindInt(kUoVipSteps, &vipSteps);
        BindInt(kUoWaveSteps, &waveSteps);
    }

    // The step counts outside 1 to 100 are refused; the focus goes to the count.
    void OnOK() override {
        // The fields get the typed values here; if that transfer fails the dialog stays open. The
        // range test below must come after it, or it would check the values from before the edit.
        if (!UpdateData(true)) return;
        // The virtual count is tested first, so with 0 in both fields the focus goes to the
        // virtual one. 100 passes and 101 keeps the dialog open.
        for (auto [id, value] : {std::pair{kUoVipSteps, vipSteps}, std::pair{kUoWaveSteps, waveSteps}})
            if (value < 1 || value > 100) {
                ui::SetFocus(ui::GetDlgItem(Handle(), id));
                return;
            }
        EndDialog(IDOK);
    }

    bool vip = false, wave = false, hdCopies = false, pluginUndo = true;
    int vipSteps = 10, waveSteps = 10;
};

// The field in memory changes even when there is no application object to write the setting.
void WriteFactor(const char* key, int32_t value, int32_t* field) {
    *field = value;
    if (CKor4App* app = TheApp()) app->IniWriteIntEx("Factors", key, value, nullptr);
}

}  // namespace

// For a VIP, the name of copy i labels the step between copies i and i + 1, and the id holds the
// absolute index to restore. With 4 copies and index 1, undo offers copies 2 and 3 as first id + 2
// and + 3, and redo offers copy 0 as the first id itself. For a wave project the id holds a number
// of steps instead.
std::vector<UndoHistoryItem> UndoHistoryItems(ProjektInfo* pi, int32_t redo) {
    std::vector<UndoHistoryItem> items;
    if (!pi) return items;
    if (UndoDialogsIsVip(pi)) {
        const int32_t p = pi->pi_UndoIndex;
        // The last copy has no older one behind it, so it labels no step; with one copy or none
        // the menu is empty.
        for (int32_t i = 0; i + 1 < pi->pi_UndoCount; ++i) {
            ProjektInfo* copy = GetUndoCopy(pi, i);
            if (!copy) break;
            // Inserting at the front turns the order round: at index 2 the redo menu shows copy 1
            // before copy 0, the nearest step first.
            if (redo && i < p) items.insert(items.begin(), {kCmdUndoHistoryFirst + UINT(i), copy->pi_UndoName});
            if (!redo && i >= p) items.push_back({kCmdUndoHistoryFirst + 1 + UINT(i), copy->pi_UndoName});
        }
        return items;
    }
    const std::vector<const char*> names = WaveStepNames(pi);
    const bool afterUndo = pi->pi_WaveUndoAction == 1;
    // q parts the names: those below it can be redone, the others undone. With index 2 and action
    // 1, q is 3, so of five names 2, 1, 0 go to redo and 3, 4 to undo.
    const int32_t q = pi->pi_WaveUndoIndex + (afterUndo ? 1 : 0);
    UINT next = kCmdUndoHistoryFirst;
    for (int32_t i = 0; i < int32_t(names.size()); ++i) {
        // The id offset is the distance from q less one: with q at 3, name 2 gets the first id
        // (one step) and name 0 the first id + 2 (three steps). Undo ids start at the same number,
        // so the redo flag must go with the id.
        if (redo && i < q) items.insert(items.begin(), {kCmdUndoHistoryFirst - 1 + UINT(q - i), names[size_t(i)]});
        if (!redo && (afterUndo ? i > pi->pi_WaveUndoIndex : i >= pi->pi_WaveUndoIndex))
            items.push_back({next++, names[size_t(i)]});
    }
    return items;
}

void ApplyUndoHistoryItem(ProjektInfo* pi, int32_t redo, UINT id) {
    if (!pi || id < kCmdUndoHistoryFirst) return;
    if (UndoDialogsIsVip(pi)) {
        const int32_t k = int32_t(id - kCmdUndoHistoryFirst);
        // The id names the copy itself, so redo plays no part for a VIP. An id past the last copy,
        // as from a menu built before the history shrank, does nothing.
        if (k < pi->pi_UndoCount) RestoreAt(pi, k);
        return;
    }
    // The first id stands for one step, hence the + 1; the first id + 2 runs three.
    const int32_t steps = int32_t(id - kCmdUndoHistoryFirst) + 1;
    // Taken before the loop, since the steps can change pi_Length and the panes are compared with
    // the old value.
    const int32_t lengthBefore = pi->pi_Length;
    // A step that fails ends the run. Those already done remain, and the length and redraw work
    // below still follows for them.
    for (int32_t i = 0; i < steps; ++i)
        if (!(redo ? UndoHistRedo(pi) : UndoHistUndo(pi))) break;
    FollowUndoneLength(pi, lengthBefore);
    RedrawProjectWindow(pi, nullptr, 0);
    // VIPs that use this wave show its contents too, so their windows are invalidated as well;
    // without Global there is no list to walk.
    for (ListNode* v = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; v; v = ListNext(v)) {
        ProjektInfo* vip = FromNode<ProjektInfo>(v);
        if (VipUsesProject(vip, pi)) InvalidateProjectWindow(vip, 0);
    }
}

// A pane that showed 0 to 48000 of a 48000 long project shows 0 to 40000 after a step that leaves
// 40000. Zoomed or scrolled panes keep their range. The title is updated even when the length is
// unchanged.
void FollowUndoneLength(ProjektInfo* pi, int32_t lengthBefore) {
    if (!pi) return;
    const int32_t length = pi->pi_Length;
    if (length != lengthBefore && lengthBefore > 0) {
        auto follow = [&](PaneView& v) {
            if (v.pv_VisibleStart == 0 && v.pv_VisibleEnd == lengthBefore) v.pv_VisibleEnd = length;
        };
        for (PaneView& v : pi->pi_PaneViews) follow(v);
        // Tracks hold panes of their own besides those of the project, and both sets have to
        // follow.
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
            for (PaneView& v : FromNode<SampleInfo>(t)->si_Panes) follow(v);
    }
    UpdateProjectTitle(pi);
}

void BuildUndoHistoryMenu(ProjektInfo* pi, int32_t redo, int32_t x, int32_t y) {
    std::vector<ui::MenuItem> items;
    for (const UndoHistoryItem& h : UndoHistoryItems(pi, redo)) {
        ui::MenuItem m;
        m.text = h.text;
        m.id = h.id;
        items.push_back(m);
    }
    // Filtering can remove items, so the test for an empty menu has to come after it.
    svc::workspaces::FilterMenu(&items);
    if (items.empty()) return;
    ui::HMENU menu = ui::RegisterMenu("~undo-history", items);
    // The scope lasts to the end of the function, so the popup context holds while the menu is up
    // and while the choice is applied.
    PopupScope open(redo ? kPopupRedoHistory : kPopupUndoHistory, -1, pi);
    // TPM_RETURNCMD hands the chosen id back here instead of sending a command; 0 means the menu
    // was dismissed.
    const int chosen = ui::TrackPopupMenu(menu, ui::TPM_LEFTALIGN | ui::TPM_RETURNCMD, x, y, MainFrameWindow());
    ui::RegisterMenu("~undo-history", {});
    if (chosen > 0) ApplyUndoHistoryItem(pi, redo, UINT(chosen));
}

// Answers 0 for null and for wave projects, whose history is steps rather than copies.
int32_t RunUndoHistoryDialog(ProjektInfo* pi) {
    if (!UndoDialogsIsVip(pi)) return 0;
    RegisterHistoryTemplate();
    const int32_t before = pi->pi_UndoIndex;
    CLongOperation busy(pi);
    UndoHistoryDialog dlg(pi);
    const int result = dlg.DoModal();
    // Selections have already changed the project, so leaving without OK means another restore. It
    // is skipped when the index never moved or came back to its start.
    if (result != IDOK && pi->pi_UndoIndex != before) RestoreAt(pi, before);
    return result == IDOK ? 1 : 0;
}

int32_t RunUndoOptionsDialog() {
    RegisterOptionsTemplate();
    UndoOptionsDialog dlg;
    // The default 3 switches both virtual and wave undo on.
    const int32_t flags = GetSettingInt("Factors", "UndoFlags", 3);
    dlg.vip = flags & kUfVip;
    dlg.wave = flags & kUfWave;
    dlg.hdCopies = flags & kUfHdCopies;
    // This bit is stored inverted: set means no plugin undo, while the check box asks for undo. It
    // is turned round here and back again before writing.
    dlg.pluginUndo = !(flags & kUfNoPluginUndo);
    // A stored 500 opens as 100, so the dialog does not start with a count that its own OK would
    // refuse.
    dlg.vipSteps = std::clamp(GetSettingInt("Factors", "UndoLevels", 10), 1, 100);
    dlg.waveSteps = PhysicalUndoLevels();
    if (dlg.DoModal() != IDOK) return 0;
    // Clears just the four switches of the dialog and keeps foreign bits. From 0x107, with virtual
    // undo unticked and wave and plugin undo ticked, 0x104 remains and 0x106 is written.
    int32_t next = flags & ~(kUfVip | kUfWave | kUfHdCopies | kUfNoPluginUndo);
    if (dlg.vip) next |= kUfVip;
    if (dlg.wave) next |= kUfWave;
    if (dlg.hdCopies) next |= kUfHdCopies;
    if (!dlg.pluginUndo) next |= kUfNoPluginUndo;
    WriteFactor("UndoLevels", dlg.vipSteps, &Settings.UndoLevels);
    WriteFactor("PhysicalUndoLevels", dlg.waveSteps, &Settings.PhysicalUndoLevels);
    WriteFactor("UndoFlags", next, &Settings.UndoFlags);
    return 1;
}

int32_t UndoFrameCommand(ProjektInfo* pi, UINT id, int code, void* extra) {
    (void)pi;
    (void)extra;
    if (id != kCmdUndoDefinitions) return 0;
    // An update request is claimed without touching the menu item's state.
    if (code == ui::kCommandUpdate) return 1;
    // Code 0 comes from a menu and 1 from a key; notifications with other codes are left to
    // others.
    if (code != 0 && code != 1) return 0;
    RunUndoOptionsDialog();
    return 1;
}
