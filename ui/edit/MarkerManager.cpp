// "Marker / CD Index Manager", the quick marker list entry and the marker list report.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cd/CdMarkers.h"
#include "cd/CdTrackMove.h"
#include "controls/ReportFiles.h"
#include "controls/services/CdUiService.h"
#include "controls/TimeCodeEdit.h"
#include "controls/units/TimeUnits.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/RecordParts.h"
#include "core/SampleFile.h"
#include "core/ResourceStrings.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/EditService.h"
#include "core/services/ViewService.h"
#include "edit/MarkerDelete.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/MarkerManagers.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"
#include "view/ZoomScroll.h"

using namespace editui;
using ui::ControlKind;

// Called by ExportMarkerList with the path of a finished report. While it is null the report is
// just left on disk, and its return value is ignored.
bool (*ReportFileOpenHook)(const char* path) = nullptr;

namespace {

// The first two serve as undo action ids for VipUndo; kStrTitle and kStrDeleteAllMarkers go
// through LoadResString with an English fallback text.
constexpr int32_t kMarkerManagerStrRemoveMarker = 573, kMarkerManagerStrCreateMarker = 574, kStrDeleteAllMarkers = 1052,
                  kStrDeleteButton = 501, kStrCancelButton = 21368, kStrTitle = 47;
constexpr uint32_t kFlags3NoDeleteAllQuestion = 0x40;
constexpr uint32_t kSecondKindFlag2 = 0x100;
constexpr uint32_t kPunchBits = 0x6000;
// Sent by the list input dialog to its owner after it changes a marker; CCursorMan answers by
// filling its list again.
constexpr UINT kMsgMarkerListChanged = WM_USER + 1139;

PlayListEntry* Entry(ListNode* n) { return FromNode<PlayListEntry>(n); }

// An edit counts for a virtual project whose kPsVipView state bit is clear; for other projects
// CountChange does nothing, so callers need not test the kind themselves.
bool CountsChanges(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView); }
void CountChange(ProjektInfo* pi) {
    if (CountsChanges(pi)) ++pi->pi_EditCount;
}

// Settings are stored as doubles. SetFlags writes the word as a signed number, so 0x80000000 is
// kept as -2147483648.0. Going through int64_t here brings the same 32 bits back, while converting
// a negative double straight to uint32_t would be undefined.
uint32_t Flags(const char* key, uint32_t fallback) { return uint32_t(int64_t(Setting("Factors", key, double(fallback)))); }
void SetFlags(const char* key, uint32_t value) { SetSetting("Factors", key, double(int32_t(value))); }

// Undo copies are the virtual projects' history; a wave project's markers have none.
void VipUndo(ProjektInfo* pi, int32_t actionId) {
    if (pi && pi->pi_Kind == kProjektVip) CreateUndoProjekt(pi, actionId, 0, 0);
}

// In the manager of an object's source, positions are shown in the view project's time.
int32_t TimeOffset(ProjektInfo* pi, ProjektInfo* sourceView, int32_t position) {
    if (!sourceView) return 0;
    const int32_t mapped = MapPositionByRangeTimeStamp(pi, sourceView, position);
    return mapped >= 0 ? mapped - position : 0;
}

// The caller's format must take exactly three strings, in the order type, time, name. The list box
// and the report pass different separators through it.
std::string ListLine(ProjektInfo* pi, ProjektInfo* sourceView, const PlayListEntry* m, const char* format) {
    char time[kTimeTextSize];
    const int32_t p = m->ple_SourceStart;
    // The sum is formed in 64 bits and clamped, so a large position plus its offset cannot
    // overflow the 32-bit time.
    FormatProjectTime(time, pi, int32_t(std::clamp<int64_t>(int64_t(p) + TimeOffset(pi, sourceView, p), 0, INT32_MAX)),
                      0, 0);
    char line[400];
    std::snprintf(line, sizeof line, format, MarkerTypeText(m).c_str(), time, m->ple_Name);
    return line;
}

// Filter bits mean "hide": a marker is shown while the bit of its kind is clear, so a filter of 0
// shows them all.
bool Shown(const PlayListEntry* m, uint32_t filter) { return !(filter & MarkerFilterKind(m)); }

constexpr char kReportMark[] = " - Marker List   ";

std::string ShortDate() {
    const plat::LocalTime t = plat::GetLocalTime();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

// ---- the quick marker list entry ----

std::string g_ListPrefix;  // program-wide, kept from the last use

// Run from the dialog's constructor, so the template is registered before the window is created
// from it. The time field is a custom item, which CreateCustomControl has to supply.
void RegisterMarkerListInput() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kMarkerListInputDialogId, "Marker List Input", 230, 100);
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Time:", 7, 7, 60, 8));
    t.items.push_back(Item(ControlKind::kCustom, kMlTimeId, "", 7, 16, 110, 18));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Name:", 125, 7, 60, 8));
    t.items.push_back(Item(ControlKind::kEdit, kMlNameId, "", 125, 18, 98, 12));
    t.items.push_back(Item(ControlKind::kCheckBox, kMlAutoNameId, "Auto Name", 7, 42, 60, 10));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Prefix:", 70, 42, 28, 8));
    t.items.push_back(Item(ControlKind::kEdit, kMlPrefixId, "", 100, 40, 60, 12));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Number:", 165, 42, 30, 8));
    t.items.push_back(Item(ControlKind::kEdit, kMlNumberId, "", 197, 40, 26, 12));
    t.items.push_back(Item(ControlKind::kDefButton, kMlNextId, "&Next", 7, 79, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDOK, "OK", 115, 79, 50, 14));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 173, 79, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// Modal entry of markers one after another. NextEntry puts a real marker into the project at once,
// and Commit later moves it to the typed time and gives it its name. Cancel therefore has to
// delete the marker in hand, while those finished earlier with Next stay.
class CMarkerListInput : public ui::Dialog {
public:
    CMarkerListInput(ProjektInfo* pi, int32_t timeOffset, HWND manager)
        : ui::Dialog(kMarkerListInputDialogId, manager), pi_(pi), offset_(timeOffset), manager_(manager) {
        RegisterMarkerListInput();
    }
    // The dialog owns both the time field and its font; the field goes first because it was
    // initialised with that font.
    ~CMarkerListInput() override {
        delete time_;
        if (font_) ui::DeleteObject(font_);
    }

    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        // One time field per dialog: a second request, or another custom id, yields null. The new
        // control is stored only once its window exists, so time_ is either null or usable.
        if (item.id != kMlTimeId || time_) return nullptr;
        auto* e = new controls::CSmpteEdit;
        if (!e->CreateFromItem(item, Handle())) {
            delete e;
            return nullptr;
        }
        time_ = e;
        return e;
    }

    bool OnInitDialog() override {
        if (!font_) font_ = ui::CreatePointFont(120, "Arial");
        if (time_) time_->Init(pi_, 0, controls::kSeParentKeys, font_);
        CheckDlgButton(kMlAutoNameId, 1);
        // Setting an edit's text raises EN_CHANGE, which would run AutoName before the first entry
        // has its number. updating_ marks such changes as the dialog's own.
        updating_ = true;
        SetDlgItemText(kMlPrefixId, g_ListPrefix.c_str());
        updating_ = false;
        NextEntry();
        // NextEntry has already put the focus into the time field; returning false keeps the
        // dialog from moving it to the default control.
        return false;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == kMlPrefixId || id == kMlNumberId) {
            if (code == int(EN_CHANGE) && !updating_) AutoName();
            return true;
        }
        if (id == kMlAutoNameId && code == int(BN_CLICKED)) return AutoName(), true;
        if (id == kMlNextId && code == int(BN_CLICKED)) {
            if (Commit()) NextEntry();
            return true;
        }
        if ((id == kMlTimeId || id == kMlNameId) && code == int(EN_KILLFOCUS)) {
            // Leaving the time or the name for another place writes the entry straight away, so
            // the ruler and the manager's list follow the typing. On the way to Cancel a commit
            // would be wasted, since the marker is about to be deleted.
            const HWND focus = ui::GetFocus();
            // Leaving for the buttons: they commit themselves.
            if (focus != ui::GetDlgItem(Handle(), kMlNextId) && focus != ui::GetDlgItem(Handle(), IDOK) &&
                focus != ui::GetDlgItem(Handle(), IDCANCEL))
                Commit();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // A refused time keeps the dialog open, with the corrected time in the field.
        if (!Commit()) return;
        // Needed here because AutoName reads the prefix only while Auto Name is checked; this way
        // the prefix is remembered either way.
        ReadPrefix();
        EndDialog(IDOK);
    }
    void OnCancel() override {
        // entry_ is the marker made by the last NextEntry. It is in the project even if nothing
        // was typed, so it has to be taken out again.
        if (entry_) {
            DeleteMarker(pi_, entry_);
            entry_ = nullptr;
            Tell();
        }
        EndDialog(IDCANCEL);
    }

    int32_t m_Entries = 0;  // markers committed

private:
    ProjektInfo* pi_;
    int32_t offset_;
    HWND manager_;
    controls::CSmpteEdit* time_ = nullptr;
    HFONT font_ = nullptr;
    PlayListEntry* entry_ = nullptr;
    int32_t number_ = 0;
    bool updating_ = false;

    // Redraws the rulers and lets the manager refill its list while this dialog is still open.
    // Without a manager window just the rulers are redrawn.
    void Tell() {
        svc::view::DrawTimeRulers(pi_);
        if (manager_) ui::SendMessage(manager_, kMsgMarkerListChanged, 0, 0);
    }

    // The cut at 63 characters keeps prefix plus number well inside the 96-byte name buffer of
    // AutoName.
    void ReadPrefix() { g_ListPrefix = GetDlgItemText(kMlPrefixId).substr(0, 63); }

    // Builds the name from prefix and number: prefix "Take " with 7 gives "Take 07", an empty
    // prefix gives a plain "7". An empty number field leaves number_ as it was. A typed number is
    // taken over, so after typing 12 the next entry is 13.
    void AutoName() {
        if (!IsDlgButtonChecked(kMlAutoNameId)) return;
        const std::string digits = GetDlgItemText(kMlNumberId);
        if (!digits.empty()) number_ = std::atoi(digits.c_str());
        ReadPrefix();
        char name[96];
        if (g_ListPrefix.empty()) std::snprintf(name, sizeof name, "%d", int(number_));
        else std::snprintf(name, sizeof name, "%s%02d", g_ListPrefix.c_str(), int(number_));
        SetDlgItemText(kMlNameId, name);
    }

    // Steps the number, names the entry and creates its marker at the cursor. The number field
    // must be written before AutoName, which reads the number back from it. The marker sits at the
    // cursor until Commit moves it.
    void NextEntry() {
        ++number_;
        updating_ = true;
        SetDlgItemInt(kMlNumberId, number_);
        updating_ = false;
        AutoName();
        entry_ = SetMarkerAtCursor(pi_, -1, 0, 0);
        if (time_) {
            time_->SetValue(0);
            ui::SetFocus(time_->Handle());
            time_->SelectAllText();
        }
    }

    // Moves the marker in hand to the typed time and names it. It can run several times for one
    // entry, since each run unlinks and reinserts the same marker. False means the time lay beyond
    // a project that cannot grow.
    bool Commit() {
        // With no marker in hand there is nothing to write; true lets Next and OK go on.
        if (!entry_ || !time_) return true;
        // The field shows time with the offset added, so it comes off again here. A time that
        // would fall before the start becomes 0.
        int64_t position = std::max<int64_t>(time_->GetValue() - offset_, 0);
        bool ok = true;
        if (position > pi_->pi_Length) {
            if (pi_->pi_Kind == kProjektVip) {
                // A virtual project grows to one second past the marker: at a rate of 44100,
                // position 500000 asks for a length of 544100. The sum is capped at the 32-bit
                // limit.
                svc::edit::SetProjectLength(pi_, int32_t(std::min<int64_t>(position + pi_->pi_Rate, INT32_MAX)));
            } else {
                ui::MessageBeep();
                ShowMessage("Number larger than project", kMbOk);
                ok = false;
            }
            // Applies to both kinds of project. In the refused case the marker is still placed, at
            // the very end of the project.
            position = std::min<int64_t>(position, pi_->pi_Length);
        }
        // The list is kept in order of position, so the marker leaves it before its position
        // changes and is then inserted at its new place.
        ListUnlink(AsNode(entry_), &pi_->pi_Markers);
        entry_->ple_SourceStart = entry_->ple_SourceEnd = int32_t(position);
        std::snprintf(entry_->ple_Name, sizeof entry_->ple_Name, "%s", GetDlgItemText(kMlNameId).substr(0, 127).c_str());
        InsertMarkerSorted(pi_, entry_);
        CountChange(pi_);
        Tell();
        // Shows the position the marker really got, converted back to displayed time.
        if (!ok) time_->SetValue(int64_t(entry_->ple_SourceStart) + offset_);
        else ++m_Entries;
        return ok;
    }
};

// ---- the manager ----

bool g_ManagerOpen = false;

// Ties a check box to a flag bit. The two tables use it in opposite senses: a checked filter box
// means the bit is clear in filter_, a checked option box means the bit is set in the marker's
// ple_Flags.
struct Box {
    int32_t id;
    const char* text;
    uint32_t bit;
};
// RegisterMarkerManager lays these out with a fixed count of 6, and kOptionBoxes with 3; a new row
// needs that count raised as well. Position in the table decides position in the dialog.
constexpr Box kFilterBoxes[] = {
    {kMmFilterPlainId, "Markers", kMfPlain},          {kMmFilterSecondId, "Other Markers", kMfSecondKind},
    {kMmFilterPunchId, "Punch Markers", kMfPunch},    {kMmFilterTrackId, "CD Tracks", kMfTrackAndEnd},
    {kMmFilterSubIndexId, "CD SubIndices", kMfSubIndex}, {kMmFilterPauseId, "CD Pauses", kMfPause},
};
constexpr Box kOptionBoxes[] = {
    {kMmPreEmphasisId, "Preemphasis", kMarkerPreEmphasis},
    {kMmCopyProtectionId, "Copy Protection", kMarkerCopyProtection},
    {kMmCopyGenerationId, "Sec. Gen. Prot.", kMarkerCopyGeneration},
};
// Hidden when the manager works on an object's source.
constexpr int32_t kCdControls[] = {kMmPreEmphasisId, kMmCopyProtectionId, kMmCopyGenerationId, kMmIsrcId,
                                   kMmApplyToAllId, kMmCdTextId};

void RegisterMarkerManager() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kMarkerManagerDialogId, "Marker / CD Index Manager", 400, 212);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kListBox, kMmListId, "", 5, 5, 170, 150);
    add(ControlKind::kStatic, kStaticId, "Time:", 180, 5, 60, 8);
    add(ControlKind::kStatic, kMmPositionInAudioId, "Position in Audio", 240, 5, 60, 8);
    // A one-unit item that serves as storage: OnInitDialog hides it and uses its text as the start
    // of the window title in source mode.
    add(ControlKind::kStatic, kMmAudioTitleId, "Audio Marker Manager", 240, 5, 1, 1);
    add(ControlKind::kCustom, kMmTimeId, "", 180, 14, 115, 16);
    add(ControlKind::kStatic, kStaticId, "Name:", 180, 33, 60, 8);
    add(ControlKind::kEdit, kMmNameId, "", 180, 42, 115, 12);
    add(ControlKind::kGroupBox, kStaticId, "CD Index Options", 180, 57, 115, 72, WS_GROUP);
    for (int i = 0; i < 3; ++i)
        add(ControlKind::kCheckBox, kOptionBoxes[i].id, kOptionBoxes[i].text, 185, 67 + i * 11, 72, 10);
    add(ControlKind::kButton, kMmCdTextId, "CD Text", 258, 67, 34, 13);
    add(ControlKind::kStatic, kStaticId, "ISRC Code", 185, 102, 60, 8);
    add(ControlKind::kEdit, kMmIsrcId, "", 185, 111, 60, 12);
    add(ControlKind::kButton, kMmApplyToAllId, "Apply to All", 248, 110, 42, 13);
    add(ControlKind::kButton, kMmDeleteId, "Delete selected...", 180, 133, 115, 13);
    add(ControlKind::kButton, kMmDeleteAllId, "Delete all Markers", 180, 148, 115, 13);
    add(ControlKind::kGroupBox, kStaticId, "New", 5, 158, 170, 30, WS_GROUP);
    add(ControlKind::kButton, kMmNewMarkerId, "&Marker", 8, 169, 34, 13);
    add(ControlKind::kButton, kMmNewTrackId, "CD &Track", 44, 169, 40, 13);
    add(ControlKind::kButton, kMmNewSubIndexId, "CD Sub&Index", 86, 169, 48, 13);
    add(ControlKind::kButton, kMmNewPauseId, "CD Pa&use", 136, 169, 37, 13);
    add(ControlKind::kCheckBox, kMmWideId, "More >>", 180, 170, 60, 10);
    add(ControlKind::kButton, kMmPlayId, "&Play Marker", 5, 193, 55, 14);
    add(ControlKind::kButton, kMmPlayLoopId, "Play &Loop", 63, 193, 55, 14);
    add(ControlKind::kButton, kMmStopId, "&Stop", 121, 193, 54, 14);
    add(ControlKind::kDefButton, IDOK, "OK", 245, 193, 50, 14, WS_GROUP);
    // This and kMmWideEdgeId are invisible rulers. ApplyForm measures where they ended up on
    // screen to find the right edge of the narrow and the wide form.
    add(ControlKind::kStatic, kMmNarrowEdgeId, "", 300, 0, 1, 1);
    add(ControlKind::kGroupBox, kStaticId, "Show", 305, 5, 90, 80, WS_GROUP);
    for (int i = 0; i < 6; ++i)
        add(ControlKind::kCheckBox, kFilterBoxes[i].id, kFilterBoxes[i].text, 310, 15 + i * 11, 80, 10);
    add(ControlKind::kButton, kMmMoveBackId, "Move Track Back", 305, 90, 90, 13);
    add(ControlKind::kButton, kMmMoveForwardId, "Move Track Forward", 305, 105, 90, 13);
    add(ControlKind::kButton, kMmExportId, "Export List...", 305, 133, 90, 13);
    add(ControlKind::kButton, kMmListInputId, "List Input...", 305, 148, 90, 13);
    add(ControlKind::kStatic, kMmWideEdgeId, "", 400, 0, 1, 1);
    ui::RegisterDialogTemplate(t);

    std::vector<ui::MenuItem> apply = {
        ui::MenuItem{"Automatically increment ISRC", kMmApplyIncrementIsrc, 0, {}},
        ui::MenuItem{"Copy ISRC", kMmApplyCopyIsrc, 0, {}},
        ui::MenuItem{"Copy \"Preemphasis\"", kMmApplyPreEmphasis, 0, {}},
        ui::MenuItem{"Copy \"Copy Protection\"", kMmApplyCopyProtection, 0, {}},
        ui::MenuItem{"Copy \"Sec. Gen. Prot.\"", kMmApplyCopyGeneration, 0, {}},
        ui::MenuItem{"Copy all three properties", kMmApplyAllThree, 0, {}},
    };
    ui::RegisterMenu("POPUP_CURSORMAN_APPLY", {ui::MenuItem{"POPUP_CURSORMAN_APPLY", 0, 0, apply}});
}

// The manager dialog. shown_ holds the markers in the same order as the list box lines, so a line
// number is an index into it; Fill rebuilds both together. pi_CurrentMarker in the project carries
// the selection across a refill. The markers belong to the project, so code that frees one must
// call Fill before shown_ is used again.
class CCursorMan : public ui::Dialog {
public:
    CCursorMan(ProjektInfo* pi, ProjektInfo* view, PlayListEntry* object, int32_t mode)
        : ui::Dialog(kMarkerManagerDialogId), pi_(pi), view_(view), object_(object), mode_(mode) {}
    ~CCursorMan() override { delete time_; }

    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kMmTimeId || time_) return nullptr;
        auto* e = new controls::CSmpteEdit;
        if (!e->CreateFromItem(item, Handle())) {
            delete e;
            return nullptr;
        }
        time_ = e;
        return e;
    }

    bool OnInitDialog() override {
        if (time_) time_->Init(pi_, 0, controls::kSeParentKeys, nullptr);
        ui::SendDlgItemMessage(Handle(), kMmNameId, EM_LIMITTEXT, 126, 0);
        ui::SendDlgItemMessage(Handle(), kMmIsrcId, EM_LIMITTEXT, kIsrcLength, 0);
        // Mode 1 keeps its filter under a key of its own. Other modes share "Flags4", which also
        // holds the wide form bit, so SetFilter has to mask when it writes there.
        filter_ = mode_ == 1 ? Flags("CDMarkerManager_FilterFlags", 0x1C00000) : Flags("Flags4", 0);
        for (const Box& b : kFilterBoxes) CheckDlgButton(b.id, (filter_ & b.bit) ? 0 : 1);
        CheckDlgButton(kMmWideId, (Flags("Flags4", 0) & kMfWideForm) ? 1 : 0);
        ShowItem(kMmAudioTitleId, false);
        ShowItem(kMmPositionInAudioId, SourceMode());
        if (SourceMode()) {
            // Takes the file title without its last extension: "take.one.vip" becomes "take.one"
            // and is shown as "take.one.WAV". A missing title gives an empty name.
            const char* file = GetProjektFileTitle(pi_);
            std::string name = file ? file : "";
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos) name.resize(dot);
            const std::string title = GetDlgItemText(kMmAudioTitleId) + " \"" + name + ".WAV\"";
            ui::SetWindowText(Handle(), title.c_str());
            for (const Box& b : kFilterBoxes) ShowItem(b.id, false);
            for (int32_t id : kCdControls) ShowItem(id, false);
        }
        // CD tracks move in virtual projects only.
        for (int32_t id : {kMmMoveBackId, kMmMoveForwardId})
            ui::EnableWindow(ui::GetDlgItem(Handle(), id), !SourceMode() && pi_->pi_Kind == kProjektVip);
        // Comes after the wide box has been checked from the settings, because ApplyForm reads the
        // box and not the setting.
        ApplyForm();
        Fill();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (i == kMmListId) {
            if (code == int(LBN_SELCHANGE)) Selected(true);
            else if (code == int(LBN_DBLCLK)) ShowInView();
            return true;
        }
        if (i == kMmNameId) {
            if (code == int(EN_CHANGE) && !updating_) Rename();
            return true;
        }
        if (i == kMmTimeId) {
            if (code == int(EN_KILLFOCUS)) MoveSelected();
            return true;
        }
        if (i == kMmIsrcId) {
            if (code == int(EN_KILLFOCUS)) CommitIsrc();
            return true;
        }
        // The fields above react to their own notification codes. From here on the ids are buttons
        // and check boxes, where just a click counts.
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        for (const Box& b : kOptionBoxes)
            if (b.id == i) return SetOption(b), true;
        for (const Box& b : kFilterBoxes)
            if (b.id == i) return SetFilter(b), true;
        switch (i) {
            case kMmApplyToAllId: ApplyToAll(); return true;
            case kMmCdTextId: {
                // Opens the page of the selected marker's track. Marker kinds other than track and
                // subindex, or no selection, open page 0.
                const PlayListEntry* m = Current();
                const int32_t page = m && (IsCdTrackMarker(m) || IsCdSubIndexMarker(m)) ? m->ple_Group : 0;
                svc::cdui::ShowCdTextDialog(Handle(), pi_, page, Handle());
                return true;
            }
            case kMmNewMarkerId: case kMmNewTrackId: case kMmNewSubIndexId: case kMmNewPauseId: New(i); return true;
            case kMmMoveBackId: case kMmMoveForwardId: MoveTrack(i == kMmMoveForwardId); return true;
            case kMmDeleteId: DeleteSelected(); return true;
            case kMmDeleteAllId: DeleteAll(); return true;
            case kMmPlayId: Play(false); return true;
            case kMmPlayLoopId: Play(true); return true;
            case kMmStopId: StopPlay(0); return true;
            case kMmWideId: {
                // Read, change one bit and write back, as the filter bits of the other modes live
                // in the same word.
                uint32_t flags4 = Flags("Flags4", 0) & ~kMfWideForm;
                if (IsDlgButtonChecked(kMmWideId)) flags4 |= kMfWideForm;
                SetFlags("Flags4", flags4);
                ApplyForm();
                return true;
            }
            case kMmExportId:
                // Source mode lists the markers unfiltered, so the export gets filter 0 to match
                // what is on screen.
                ExportMarkerList(pi_, SourceMode() ? 0 : filter_, SourceMode() ? view_ : nullptr, nullptr);
                return true;
            case kMmListInputId: ListInput(); return true;
            default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kMsgMarkerListChanged) return Fill(), 0;
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool PreTranslateMessage(MSG& msg) override {
        if (msg.message == WM_KEYDOWN) {
            const HWND focus = ui::GetFocus();
            // Delete must go on editing text inside the three fields; elsewhere it removes the
            // selected marker. Space is passed to MySpace from the time field too, but stays a
            // character in the name and the ISRC.
            const bool inName = focus == Item(kMmNameId), inIsrc = focus == Item(kMmIsrcId);
            const bool inTime = time_ && focus == time_->Handle();
            if (msg.wParam == VK_DELETE && !inName && !inIsrc && !inTime) return DeleteSelected(), true;
            if (msg.wParam == VK_SPACE && !inName && !inIsrc) return MySpace(pi_, 0), true;
            if ((msg.wParam == VK_UP || msg.wParam == VK_DOWN) && (inName || inIsrc)) {
                // Up and Down change the line without leaving the field, so no EN_KILLFOCUS
                // arrives. The code has to be stored now, before Selected overwrites the field
                // with the next marker's.
                CommitIsrc();
                const int32_t line = Line() + (msg.wParam == VK_UP ? -1 : 1);
                if (line >= 0 && line < int32_t(shown_.size())) {
                    List(LB_SETCURSEL, WPARAM(line), 0);
                    Selected(true);
                }
                return true;
            }
        }
        return ui::Dialog::PreTranslateMessage(msg);
    }

    void OnOK() override {
        // Enter can close the dialog while the ISRC field still has the focus, so a typed code is
        // stored explicitly.
        CommitIsrc();
        EndDialog(IDOK);
    }

private:
    ProjektInfo* pi_;
    ProjektInfo* view_;
    PlayListEntry* object_;
    int32_t mode_;
    uint32_t filter_ = 0;
    controls::CSmpteEdit* time_ = nullptr;
    std::vector<PlayListEntry*> shown_;
    bool updating_ = false;

    // Needs both the view project and the object. A view alone does not switch the mode, though
    // Shown() still returns it.
    bool SourceMode() const { return view_ && object_; }
    HWND Item(int32_t id) const { return ui::GetDlgItem(Handle(), id); }
    void ShowItem(int32_t id, bool show) { ui::ShowWindow(Item(id), show ? SW_SHOW : SW_HIDE); }
    LRESULT List(UINT message, WPARAM w, LPARAM l) { return ui::SendDlgItemMessage(Handle(), kMmListId, message, w, l); }
    int32_t Line() { return int32_t(List(LB_GETCURSEL, 0, 0)); }
    // The list box reports -1 when nothing is selected; that, or an index beyond shown_, gives
    // null, which callers have to expect.
    PlayListEntry* Current() {
        const int32_t line = Line();
        return line >= 0 && line < int32_t(shown_.size()) ? shown_[size_t(line)] : nullptr;
    }
    int32_t Offset(int32_t position) const { return TimeOffset(pi_, SourceMode() ? view_ : nullptr, position); }
    ProjektInfo* Shown() const { return view_ ? view_ : pi_; }

    void ApplyForm() {
        RECT edge{}, window{}, client{};
        // Dialog units turn into pixels depending on the font, so the width is measured at the
        // marker item and not computed. An edge at client x 450 with a 16 pixel frame gives a
        // window 466 wide; the height is kept.
        ui::GetWindowRect(Item(IsDlgButtonChecked(kMmWideId) ? kMmWideEdgeId : kMmNarrowEdgeId), &edge);
        POINT left{edge.left, edge.top};
        ui::ScreenToClient(Handle(), &left);
        ui::GetWindowRect(Handle(), &window);
        ui::GetClientRect(Handle(), &client);
        const int frame = (window.right - window.left) - (client.right - client.left);
        ui::SetWindowPos(Handle(), nullptr, window.left, window.top, left.x + frame, window.bottom - window.top,
                         SWP_NOZORDER | SWP_NOMOVE);
    }

    // The selected CD track one place back or forward; the moved track's line selected.
    void MoveTrack(bool forward) {
        PlayListEntry* m = Current();
        if (SourceMode() || pi_->pi_Kind != kProjektVip || !IsCdTrackMarker(m)) return;
        int32_t at = 0;
        if (!MoveCdTrackOnePlace(pi_, m->ple_SourceStart, forward, &at)) return;
        // Fill selects the line of pi_CurrentMarker, so the moved track has to become current
        // first. It is looked up again by its new position, which MoveCdTrackOnePlace returns in
        // at.
        if (PlayListEntry* moved = FindMarkerAt(pi_, at, 0)) pi_->pi_CurrentMarker = moved;
        svc::view::DrawTimeRulers(pi_);
        Fill();
    }

    // The list again with the current marker's line selected; showSelected fills the edits.
    void Fill(bool showSelected = true) {
        // Compared by address only. If the current marker is filtered out or null, current stays
        // -1 and LB_SETCURSEL clears the selection.
        PlayListEntry* keep = pi_->pi_CurrentMarker;
        List(LB_RESETCONTENT, 0, 0);
        shown_.clear();
        int32_t current = -1;
        for (ListNode* n = ListFirst(&pi_->pi_MarkerList); n; n = ListNext(n)) {
            PlayListEntry* m = Entry(n);
            // The leading :: picks the filter test at namespace level; inside the class Shown()
            // names the member that returns a project.
            if (!SourceMode() && !::Shown(m, filter_)) continue;
            if (m == keep) current = int32_t(shown_.size());
            shown_.push_back(m);
            const std::string line = ListLine(pi_, SourceMode() ? view_ : nullptr, m, "%s\t%s\t%s");
            List(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        }
        List(LB_SETCURSEL, WPARAM(current), 0);
        // Rename passes false here because rewriting the name field on each keystroke would
        // disturb the caret.
        if (showSelected) Selected(false);
    }

    // The selected line's marker in the edits; made current when the user chose it.
    void Selected(bool chosen) {
        PlayListEntry* m = Current();
        if (chosen && m) pi_->pi_CurrentMarker = m;
        updating_ = true;
        SetDlgItemText(kMmNameId, m ? m->ple_Name : "");
        if (time_) time_->SetValue(m ? int64_t(m->ple_SourceStart) + Offset(m->ple_SourceStart) : 0);
        for (const Box& b : kOptionBoxes) CheckDlgButton(b.id, m && (m->ple_Flags & b.bit) ? 1 : 0);
        const bool track = IsCdTrackMarker(m) != 0;
        SetDlgItemText(kMmIsrcId, track ? MarkerIsrc(m) : "");
        ui::EnableWindow(Item(kMmIsrcId), track);
        updating_ = false;
    }

    void Redraw() { svc::view::DrawTimeRulers(pi_); }

    void ShowInView() {
        PlayListEntry* m = Current();
        if (!m) return;
        pi_->pi_CurrentMarker = m;
        ProjektInfo* shown = Shown();
        // The active display number serves as an index into pi_PaneViews, so it is limited to 0..2
        // first.
        const int32_t pane = std::clamp(shown->pi_ActiveDisplay, 0, 2);
        // The view may be another project than the one holding the marker, hence the conversion to
        // the view's time.
        CenterPaneOnPosition(shown, &shown->pi_PaneViews[pane], m->ple_SourceStart + Offset(m->ple_SourceStart), 1, 1);
    }

    // Runs on each change of the name field, so the list and the rulers follow the typing.
    void Rename() {
        PlayListEntry* m = Current();
        if (!m) return;
        std::string text = GetDlgItemText(kMmNameId);
        // Names of CD tracks and subindices may not hold double quotes: Say "hi" becomes Say hi,
        // with a beep. The cleaned text goes back under updating_, or it would call this method
        // again.
        if ((m->ple_Flags & (kMarkerCdTrack | kMarkerCdSubIndex)) && text.find('"') != std::string::npos) {
            text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
            ui::MessageBeep();
            updating_ = true;
            SetDlgItemText(kMmNameId, text.c_str());
            updating_ = false;
        }
        std::snprintf(m->ple_Name, sizeof m->ple_Name, "%s", text.substr(0, 127).c_str());
        CountChange(pi_);
        pi_->pi_CurrentMarker = m;
        Fill(false);
        Redraw();
    }

    // Runs when the time field loses the focus. The order is: back to the project's own time, fit
    // to the length, snap, check the spacing, and only then touch the list, so a refused track
    // stays linked where it was.
    void MoveSelected() {
        PlayListEntry* m = Current();
        if (!m || !time_) return;
        const int32_t old = m->ple_SourceStart;
        // With an offset of 44000 a marker at 1000 is shown as 45000; typing 46000 gives 2000. The
        // offset is the one at the old position, the same that Selected used to fill the field.
        int64_t p = std::max<int64_t>(time_->GetValue() - Offset(old), 0);
        // Leaving the field unedited ends here, so it counts no change and does not scroll the
        // view.
        if (p == old) return;
        if (p > pi_->pi_Length) {
            if (pi_->pi_Kind == kProjektVip)
                svc::edit::SetProjectLength(pi_, int32_t(std::min<int64_t>(p + pi_->pi_Rate, INT32_MAX)));
            // If the project still ends before the wanted position, the marker goes to its end.
            p = std::min<int64_t>(p, pi_->pi_Length);
        }
        int32_t at = int32_t(p);
        // CD markers have to lie on CD frames, 75 to the second. Plain markers keep the exact
        // position.
        if (m->ple_Flags & (kMarkerCdTrack | kMarkerCdSubIndex)) at = SnapToCdFrame(pi_, at, 0);
        else if (m->ple_Flags & (kMarkerCdPause | kMarkerCdEnd)) at = SnapToCdFrame(pi_, at, 1);
        if (IsCdTrackMarker(m) && !CheckTrackMarkerSpacing(pi_, m, at, 0)) {
            // Puts the old time back into the field.
            Selected(false);
            return;
        }
        ListUnlink(AsNode(m), &pi_->pi_Markers);
        m->ple_SourceStart = m->ple_SourceEnd = at;
        InsertMarkerSorted(pi_, m);
        // Moving a CD marker past another one can change the track and index numbers, which follow
        // the order in the list.
        if (m->ple_Flags & kMarkerCdKinds) RenumberCdMarkers(pi_);
        CountChange(pi_);
        pi_->pi_CurrentMarker = m;
        Redraw();
        // Refill before ShowInView, which takes its marker from the selected line.
        Fill();
        ShowInView();
    }

    void SetOption(const Box& b) {
        PlayListEntry* m = Current();
        if (!m) return;
        if (IsDlgButtonChecked(b.id)) m->ple_Flags |= b.bit;
        else m->ple_Flags &= ~b.bit;
        CountChange(pi_);
    }

    // A text that fails the ISRC rule is refused: the marker keeps its code and the edit shows it.
    void CommitIsrc() {
        PlayListEntry* m = Current();
        if (!IsCdTrackMarker(m)) return;
        const std::string typed = GetDlgItemText(kMmIsrcId);
        if (typed == MarkerIsrc(m)) return;
        // CheckIsrc gets a writable copy, and it is this copy, not the typed text, that is
        // compared and stored afterwards.
        char isrc[kIsrcBytes + 64];
        std::snprintf(isrc, sizeof isrc, "%s", typed.c_str());
        if (!CheckIsrc(isrc)) {
            char text[512];
            std::snprintf(text, sizeof text, LoadResString(kStrIllegalIsrc, "Illegal ISRC%s !"), "");
            ShowMessage(text, kMbOk);
        } else if (std::strcmp(isrc, MarkerIsrc(m)) != 0 && SetMarkerIsrc(m, isrc)) {
            CountChange(pi_);
        }
        updating_ = true;
        SetDlgItemText(kMmIsrcId, MarkerIsrc(m));
        updating_ = false;
    }

    void ApplyToAll() {
        // Settles the field first: a refused code is replaced by the marker's own, so the code
        // read below is not the refused text.
        CommitIsrc();
        RECT r{};
        ui::GetWindowRect(Item(kMmApplyToAllId), &r);
        // TPM_RETURNCMD makes the menu return the chosen id and not post a command. Dismissing it
        // returns 0, which the default case turns into no change.
        const UINT choice = UINT(ui::TrackPopupMenu("POPUP_CURSORMAN_APPLY", ui::TPM_RETURNCMD, r.left, r.bottom, Handle()));
        uint32_t bits = 0;
        switch (choice) {
            case kMmApplyPreEmphasis: bits = kMarkerPreEmphasis; break;
            case kMmApplyCopyProtection: bits = kMarkerCopyProtection; break;
            case kMmApplyCopyGeneration: bits = kMarkerCopyGeneration; break;
            case kMmApplyAllThree: bits = kMarkerPreEmphasis | kMarkerCopyProtection | kMarkerCopyGeneration; break;
            case kMmApplyIncrementIsrc: case kMmApplyCopyIsrc: break;
            default: return;
        }
        // The values come from the check boxes, which show the selected marker. bits says which
        // properties are copied, set says to which state.
        uint32_t set = 0;
        for (const Box& b : kOptionBoxes)
            if (IsDlgButtonChecked(b.id)) set |= b.bit;
        const std::string isrc = GetDlgItemText(kMmIsrcId);
        int32_t k = 0;
        // Walks the project's list and not shown_, so markers hidden by the filter are included.
        for (ListNode* n = ListFirst(&pi_->pi_MarkerList); n; n = ListNext(n)) {
            PlayListEntry* m = Entry(n);
            // With bits for one property, just that one is replaced; the two ISRC commands leave
            // bits at 0 and the flags unchanged.
            m->ple_Flags = (m->ple_Flags & ~bits) | (set & bits);
            if (bits || !IsCdTrackMarker(m)) continue;
            char code[kIsrcBytes + 64];
            std::snprintf(code, sizeof code, "%s", isrc.c_str());
            // An empty or invalid code is not incremented, as there would be no digits to count
            // from.
            if (choice == kMmApplyIncrementIsrc && *code && CheckIsrc(code)) {
                // The last seven characters are counted as one number: DEABC0700001 holds 700001,
                // and with k at 2 the track gets DEABC0700003. "%07ld" restores the leading zero,
                // and the modulo takes 9999999 plus 1 to 0000000 so the length never grows. k
                // counts tracks, so the first one keeps the code itself.
                const long held = std::strtol(code + 5, nullptr, 10);
                char digits[24];
                std::snprintf(digits, sizeof digits, "%07ld", (held + k) % 10000000L);
                // Eight bytes: the seven digits and the terminating zero.
                std::memcpy(code + 5, digits, 8);
            }
            SetMarkerIsrc(m, code);
            ++k;
        }
        CountChange(pi_);
        Selected(false);
    }

    void New(int32_t id) {
        // The two ends of the range can be in either order, so the smaller one is the start.
        const int32_t start = std::min(pi_->pi_RangeInfo.ri_Left, pi_->pi_RangeInfo.ri_Right);
        if (id == kMmNewMarkerId) {
            SetMarkerAtCursor(pi_, -1, 0, 0);
            if (view_) svc::view::RedrawProject(view_);
            else Redraw();
        } else {
            PlayListEntry* made = nullptr;
            if (id == kMmNewTrackId) {
                int32_t at = SnapToCdFrame(pi_, start, 0);
                // A CD track needs at least four seconds, so a place too close to another track is
                // moved on by four seconds, 176400 samples at 44100, for at most 19 steps. Past
                // the end the search goes on from 0. Four seconds are 300 whole CD frames, so a
                // step keeps the frame position.
                for (int32_t tries = 0; tries < 19 && !CheckTrackMarkerSpacing(pi_, nullptr, at, 0); ++tries) {
                    at += 4 * pi_->pi_Rate;
                    if (at >= pi_->pi_Length) at = 0;
                }
                SetCdMarker(pi_, kCdTrack, "", at, 0, 0, 1, 1, &made);
            } else {
                // Placed 40 ms after the start of the range, 1764 samples or three CD frames at
                // 44100.
                SetCdMarker(pi_, id == kMmNewSubIndexId ? kCdSubIndex : kCdPause, "", start + pi_->pi_Rate / 25, 0, 0, 1,
                            1, &made);
            }
            // made stays null if no marker was handed back; the current one is then kept.
            if (made) pi_->pi_CurrentMarker = made;
            VipUndo(pi_, kMarkerManagerStrCreateMarker);
        }
        CountChange(pi_);
        Fill();
    }

    // The following line is remembered before the marker goes, so repeated Delete works down the
    // list. After the last line nothing is selected.
    void DeleteSelected() {
        PlayListEntry* m = Current();
        if (!m) return;
        const int32_t line = Line();
        PlayListEntry* next = line + 1 < int32_t(shown_.size()) ? shown_[size_t(line + 1)] : nullptr;
        ListUnlink(AsNode(m), &pi_->pi_Markers);
        // Cleared before the entry is freed, so that RenumberCdMarkers does not run with a current
        // marker that no longer exists.
        if (pi_->pi_CurrentMarker == m) pi_->pi_CurrentMarker = nullptr;
        FreePlayListEntry(m);
        RenumberCdMarkers(pi_);
        pi_->pi_CurrentMarker = next;
        CountChange(pi_);
        Redraw();
        // shown_ still holds the freed entry up to this call.
        Fill();
    }

    void DeleteAll() {
        uint32_t flags3 = Flags("Flags3", 2);
        if (!(flags3 & kFlags3NoDeleteAllQuestion)) {
            // Goes in as 1; a zero afterwards means the question is not to be asked again, which
            // is kept in "Flags3".
            int32_t ask = 1;
            const int32_t answer = AskTwoChoices(LoadResString(kStrDeleteAllMarkers, "Would you delete all markers ?"),
                                                 kStrDeleteButton, kStrCancelButton, &ask, kTwoChoicesDontAsk);
            if (!ask) SetFlags("Flags3", flags3 | kFlags3NoDeleteAllQuestion);
            if (answer != 1) return;
        }
        // An empty project gets no undo step. The range spans the full 32-bit span, so neither the
        // marked range nor the filter limits the deletion.
        if (pi_->pi_Markers > 0) {
            DeleteMarkersInRange(pi_, INT32_MIN, INT32_MAX, nullptr, -1, 0);
            VipUndo(pi_, kMarkerManagerStrRemoveMarker);
        }
        Fill();
        svc::view::RedrawProject(Shown());
    }

    void Play(bool loop) {
        PlayListEntry* m = Current();
        if (!m) return;
        // Running playback is stopped before the cursor is set to the marker.
        if (PlaybackRunning) StopPlay(0);
        SetPlayCursor(pi_, m->ple_SourceStart, 0);
        if (loop) {
            // Starts from a copy so that the other fields of the range survive. The loop runs half
            // a second to each side: a marker at 100000 with a rate of 44100 gives 77950 to
            // 122050, cut at the project's start and end.
            MarkedRange next = pi_->pi_RangeInfo;
            next.ri_Left = std::max(m->ple_SourceStart - pi_->pi_Rate / 2, 0);
            next.ri_Right = int32_t(std::min<int64_t>(int64_t(m->ple_SourceStart) + pi_->pi_Rate / 2, pi_->pi_Length));
            ChangeMarkedRange(pi_, &pi_->pi_RangeInfo, &next, 1);
        }
        ProjectPlayMode(pi_) &= ~0x400000;
        // Playback starts only if preloading succeeded.
        if (PreLoadPlay(pi_)) StartPlay(pi_, 0);
    }

    // A checked box shows its kind, so checking clears the hide bit. In "Flags4" just the bits in
    // kMfKinds are replaced, which keeps the wide form bit and the other settings there.
    void SetFilter(const Box& b) {
        if (IsDlgButtonChecked(b.id)) filter_ &= ~b.bit;
        else filter_ |= b.bit;
        if (mode_ == 1) SetFlags("CDMarkerManager_FilterFlags", filter_);
        else SetFlags("Flags4", (Flags("Flags4", 0) & ~kMfKinds) | (filter_ & kMfKinds));
        Fill();
    }

    void ListInput() {
        // One offset, taken at position 0, is used for all entries of this dialog.
        CMarkerListInput dlg(pi_, SourceMode() ? Offset(0) : 0, Handle());
        dlg.DoModal();
        // The dialog has reported its changes as they happened; this last refill settles the
        // selection after it has closed.
        Fill();
        VipUndo(pi_, kMarkerManagerStrCreateMarker);
    }
};

}  // namespace

// Track 3 gives "T: 3". The subindex value is counted from 0 and shown from 1, so track 3 with
// value 1 gives "S: 3  2". A marker of no CD kind gives an empty text, which leaves the type
// column blank.
std::string MarkerTypeText(const PlayListEntry* m) {
    char text[32] = "";
    if (IsCdTrackMarker(m)) std::snprintf(text, sizeof text, "T:%2ld", long(m->ple_Group));
    else if (IsCdSubIndexMarker(m)) std::snprintf(text, sizeof text, "S:%2ld %2ld", long(m->ple_Group), long(m->ple_Value1) + 1);
    else if (IsCdPauseMarker(m)) std::snprintf(text, sizeof text, "P:");
    else if (IsCdEndMarker(m)) std::snprintf(text, sizeof text, "E:");
    return text;
}

// Gives exactly one bit per marker, the first match in this order, so a CD marker that also has
// punch bits counts as CD. Tracks and the end marker share a bit and are shown or hidden together.
uint32_t MarkerFilterKind(const PlayListEntry* m) {
    const uint32_t f = m->ple_Flags;
    if (f & (kMarkerCdTrack | kMarkerCdEnd)) return kMfTrackAndEnd;
    if (f & kMarkerCdSubIndex) return kMfSubIndex;
    if (f & kMarkerCdPause) return kMfPause;
    if (f & kPunchBits) return kMfPunch;
    if (m->ple_Flags2 & kSecondKindFlag2) return kMfSecondKind;
    return kMfPlain;
}

// Builds the whole report in memory and writes it in one go. It returns 1 on success and 0 on
// failure; pathOut is filled and the hook called only once the file is written and closed. The
// filter has the same "hide" sense as in the manager, and pathOut may be null.
int32_t ExportMarkerList(ProjektInfo* pi, uint32_t filter, ProjektInfo* sourceView, std::string* pathOut) {
    if (!pi) return 0;
    std::string text;
    char line[1200];
    // A very long project path is cut at the buffer size and not written past it.
    std::snprintf(line, sizeof line, "%s%s\t\t\t%s\r\nProject: \"%s\"\r\n\r\n", LoadResString(kStrTitle, "Koravant"),
                  kReportMark, ShortDate().c_str(), GetProjektFilePath(pi));
    text += line;
    const std::string stars(57, '*');
    text += stars + "\r\nType\tStart Time\tName\r\n" + stars + "\r\n\r\n";
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (!(filter & MarkerFilterKind(Entry(n)))) text += ListLine(pi, sourceView, Entry(n), "%s \t%s \t%s\r\n");
    char path[kSamplePathBuffer] = {};
    plat::MmioHandle file = CreateReportFile(pi, path, 0);
    if (!file) return 0;
    const bool written = WriteMmioFile(file, text.data(), int32_t(text.size()), path, 1) == int32_t(text.size());
    // The close stands first in the condition so that the file is closed even after a short write.
    if (CloseMmioFile(file) != 0 || !written) return 0;
    if (pathOut) *pathOut = path;
    if (ReportFileOpenHook) ReportFileOpenHook(path);
    return 1;
}

// Returns when the dialog has closed. A null project or a manager already open makes it do
// nothing.
void RunMarkerManager(ProjektInfo* pi, ProjektInfo* view, PlayListEntry* object, int32_t mode) {
    if (!pi || g_ManagerOpen) return;
    RegisterMarkerManager();
    g_ManagerOpen = true;
    {
        // The inner block destroys the dialog before the flag is cleared, so a new manager cannot
        // start while the old one still exists.
        CCursorMan dlg(pi, view, object, mode);
        dlg.DoModal();
    }
    g_ManagerOpen = false;
    VipUndo(pi, 0);
}
