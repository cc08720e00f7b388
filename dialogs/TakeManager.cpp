// "Take Manager": the takes of the open wave projects that fit an object, sorted by a column,
// heard, and swapped in for what the object plays; and the record positions of objects (set by
// hand, moved back to).
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <vector>

#include "controls/units/TimeUnits.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/ProjektLifecycle.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/EditService.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "dialogs/ObjectDialogs.h"
#include "edit/ObjectDrag.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/ValueDialogs.h"
#include "engine/playback/Transport.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "project/ObjectEdit.h"
#include "project/ObjectValues.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"
#include "view/ViewSetup.h"
#include "view/ZoomScroll.h"

using editui::Item;
using ui::ControlKind;

namespace dialogs {
namespace {

// The template id joins RegisterTakeManager, which builds the dialog from code, and the
// CObjectReplace constructor, which opens it; both must use the same one.
constexpr int32_t kTakeManagerDialog = 2107;
constexpr int32_t kTmList = 1000, kTmPlay = 101, kTmReplace = 3, kTmSameFile = 1001, kTmSameTrack = 1002,
                  kTmMatchTime = 1003, kTmStatVerbose = 4, kTmStatBrief = 95;
// ReplaceWithTake returns 0 when the take was put in, or one of the first two codes; Replace turns
// each code into a message. The kStr values are string ids for the undo step and the prompt of the
// record position commands.
constexpr int32_t kReplaceNoMatch = 1, kReplaceLocked = 2, kStrRecordPosition = 571,
                  kStrSetOriginal = 1050;
// Used when the settings hold no ObjectReplaceFlags yet: the time match filter is on, and the bits
// saved by OnOK replace it from then on.
constexpr uint32_t kDefaultFlags = kTakeMatchTime;
// The row limit also bounds the tracks of the statistic project, because the verbose form gives
// each row a track of its own.
constexpr int32_t kStatisticKind = 34, kStatisticLayout = 9, kMaxStatisticRows = 998;
// Each title starts with a blank that Fill overwrites with the sort mark, so a new title needs
// that spare first character. The order here is also the order of the sort bits: column i is
// chosen by the bit 1 << i.
constexpr const char* kHeaders[4] = {" Name", " Position", " File", " Recorded"};
// Kept between openings of the dialog while the program runs. OnOK stores the widths as the user
// left them; a cancelled dialog leaves the old ones.
int32_t g_ColumnWidths[4] = {100, 100, 100, 200};

PlayListEntry* TakeManagerObj(ListNode* n) { return FromNode<PlayListEntry>(n); }
SampleInfo* Trk(ListNode* n) { return FromNode<SampleInfo>(n); }

// The list, the match test, the shift of a replacement and the statistic all take a take's
// position from here, so they agree on where a take lies.
int32_t TakePosition(const PlayListEntry* range) { return TimeStampToPosition(nullptr, RecordStamp(range), 0); }

// True when row a sorts before row b in the chosen column (equal names and files count as
// before, so an equal one goes after them; positions and times strictly).
bool SortsBefore(const TakeRow& a, const TakeRow& b, uint32_t column) {
    switch (column) {
        case kTakeSortName: return strcasecmp(a.range->ple_Name, b.range->ple_Name) <= 0;
        case kTakeSortFile: return strcasecmp(a.wave->pi_Name, b.wave->pi_Name) <= 0;
        case kTakeSortPosition: return RecordStamp(a.range) < RecordStamp(b.range);
        case kTakeSortRecorded: return RecordTimeOf(a.range) < RecordTimeOf(b.range);
        // A column value that is not exactly one of the four sort bits lands here: every present
        // row counts as before the new one, so CollectTakes appends it.
        default: return true;
    }
}

// The "Recorded" cell in local time. A take without a record time gives 0 and therefore an empty
// cell instead of a date in 1970.
std::string RecordedText(const PlayListEntry* range) {
    const time_t t = time_t(RecordTimeOf(range));
    if (t <= 0) return {};
    // ctime_r writes up to 26 bytes with the closing zero and ends its text with a line feed,
    // which the loop below strips so that it doesn't reach the list cell.
    char buffer[64] = {};
    if (!ctime_r(&t, buffer)) return {};
    std::string s = buffer;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Must run before a CObjectReplace is opened, since the dialog finds its template by id;
// RunTakeManager calls it each time.
void RegisterTakeManager() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kTakeManagerDialog, "Take Manager", 330, 190);
    t.items.push_back(Item(ControlKind::kListView, kTmList, "", 5, 5, 320, 130, ui::LVS_REPORT | ui::LVS_SINGLESEL | ui::LVS_SHOWSELALWAYS));
    t.items.push_back(Item(ControlKind::kCheckBox, kTmSameFile, "Same file only", 5, 140, 80, 10));
    t.items.push_back(Item(ControlKind::kCheckBox, kTmSameTrack, "Same track only", 90, 140, 80, 10));
    t.items.push_back(Item(ControlKind::kCheckBox, kTmMatchTime, "Match time", 175, 140, 80, 10));
    t.items.push_back(Item(ControlKind::kButton, kTmPlay, "&Play / Stop", 5, 170, 60, 14));
    t.items.push_back(Item(ControlKind::kButton, kTmReplace, "Replace !", 70, 170, 60, 14));
    t.items.push_back(Item(ControlKind::kButton, kTmStatVerbose, "Statistic (verbose)", 5, 153, 80, 14));
    t.items.push_back(Item(ControlKind::kButton, kTmStatBrief, "Statistic (brief)", 90, 153, 80, 14));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 205, 170, 55, 14));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 265, 170, 55, 14));
    ui::RegisterDialogTemplate(t);
}

void Say(const char* text) { ShowMessage(text, kMbOk); }

// The row pictures: a take, and the take the object plays now.
HBITMAP TakePicture(uint32_t fill) {
    // A dark frame two pixels wide around a 12 by 12 field in the given colour: columns and rows
    // 0, 1, 14 and 15 belong to the frame.
    uint32_t pixels[16 * 16];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pixels[y * 16 + x] = (x < 2 || x > 13 || y < 2 || y > 13) ? 0x404040u : fill;
    return ui::CreateBitmap(16, 16, 1, 32, pixels);
}
// Brief: a take that starts before the end of the one above it opens the next track.
std::vector<int32_t> StatisticTracks(const std::vector<TakeRow>& rows, bool verbose) {
    // The first row is on track 0, and from row to row the number stays or grows by one.
    // BuildTakeStatistics relies on this when it reads the track count from the last entry.
    std::vector<int32_t> tracks(rows.size(), 0);
    for (size_t i = 1; i < rows.size(); ++i) {
        const PlayListEntry* above = rows[i - 1].range;
        // Each take is compared with its direct neighbour above, in the order the list is sorted.
        // With takes of length 100 starting at 0, 50 and 200 the tracks are 0, 1, 1: 50 lies
        // before the end 100, while 200 lies past the end 150.
        const int64_t aboveEnd = RecordStamp(above) + (int64_t(above->ple_SourceEnd) - above->ple_SourceStart);
        tracks[i] = verbose ? int32_t(i) : tracks[i - 1] + (RecordStamp(rows[i].range) < aboveEnd ? 1 : 0);
    }
    return tracks;
}

// Creates the empty project for the statistic with the length, rate and tempo of the source
// project, one display and the grid off. Returns null when the document can't be created.
ProjektInfo* NewStatisticVip(ProjektInfo* vip, int32_t tracks) {
    char folder[kMaxPath] = {};
    std::snprintf(folder, sizeof folder, "%s", vip->pi_Folder);
    svc::settings::KindFolder(kStatisticKind, folder);
    ProjektInfo* stat = NewVipDocument(folder, "Statistic.VIP", kStatisticLayout, tracks, vip->pi_Length, vip->pi_Rate,
                                       vip->pi_Tempo, vip->pi_TicksPerBeat);
    if (!stat) return nullptr;
    stat->pi_Displays = 1;
    stat->pi_ActiveDisplay = 0;
    // The view state can be absent, and then the grid setting is simply left alone.
    if (ProjektViewState* vs = ViewStateOf(stat, false)) vs->vw_Grid.pg_GridOn = 0;
    MarkActivePane(stat);
    InitProjectView(stat);
    return stat;
}

// Take and object are the same recording when both record time and record track agree. The source
// project isn't compared, and two entries without a record time both count as time 0.
bool PlaysNow(const PlayListEntry* object, const PlayListEntry* range) {
    return RecordTimeOf(range) == RecordTimeOf(object) && RecordTrackOf(range) == RecordTrackOf(object);
}

class CObjectReplace : public ui::Dialog {
public:
    // The whole object is copied before anything can change it, so Cancel can return to this state
    // however many takes were tried. The object must outlive the dialog, which edits it in place.
    CObjectReplace(ProjektInfo* vip, SampleInfo* track, PlayListEntry* object)
        : ui::Dialog(kTakeManagerDialog), vip_(vip), track_(track), object_(object), backup_(*object) {
        flags_ = uint32_t(GetSettingInt("Factors", "ObjectReplaceFlags", int32_t(kDefaultFlags)));
        // From here on column_ holds the current sort choice. The sort bits left in flags_ may be
        // outdated, so Fill and OnOK mask them out and put column_ in.
        column_ = flags_ & kTakeSortMask;
    }

    ~CObjectReplace() override { ui::ImageList_Destroy(images_); }
    bool replaced() const { return replaced_; }

    bool OnInitDialog() override {
        HWND lv = List();
        // Deletes column 0 until the message reports failure, which clears any columns before the
        // four are inserted.
        while (ui::SendMessage(lv, ui::LVM_DELETECOLUMN, 0, 0)) {
        }
        for (int i = 0; i < 4; ++i) ui::ListView_InsertColumn(lv, i, kHeaders[i], g_ColumnWidths[i]);
        images_ = ui::ImageList_Create(16, 16);
        // The order fixes the picture indices: grey becomes 0 for an ordinary take, green becomes
        // 1 for the one the object plays. Fill sets these numbers.
        for (uint32_t fill : {0xC8C8C8u, 0x40C040u}) {
            HBITMAP b = TakePicture(fill);
            ui::ImageList_Add(images_, b);
            ui::DeleteObject(b);
        }
        ui::SendMessage(lv, ui::LVM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_));
        CheckDlgButton(kTmSameFile, (flags_ & kTakeSameFile) ? 1 : 0);
        CheckDlgButton(kTmSameTrack, (flags_ & kTakeSameTrack) ? 1 : 0);
        CheckDlgButton(kTmMatchTime, (flags_ & kTakeMatchTime) ? 1 : 0);
        Fill();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // lParam is a header pointer only for WM_NOTIFY. The cast alone reads nothing, and the
        // test below checks the message and null before it looks at a field.
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (message != WM_NOTIFY || !hdr || hdr->idFrom != uintptr_t(kTmList))
            return ui::Dialog::WindowProc(message, wParam, lParam);
        const auto* nm = reinterpret_cast<const ui::NMLISTVIEW*>(lParam);
        if (hdr->code == ui::LVN_COLUMNCLICK && nm->iSubItem >= 0 && nm->iSubItem < 4) {
            // A click on a title chooses that column, in ascending order; a second click on the
            // same title doesn't reverse it. Sub-item 2, for example, gives bit 4, the "File"
            // column.
            column_ = 1u << nm->iSubItem;
            Fill();
        } else if (hdr->code == ui::NM_CLICK && nm->iItem >= 0 && nm->iItem < int(rows_.size())) {
            // Remembers the row for Replace and marks the take's source range in its wave project.
            chosen_ = nm->iItem;
            const TakeRow& r = rows_[size_t(chosen_)];
            // Starts from a copy of the present mark, so just the left and right edges change and
            // its other fields keep their values.
            MarkedRange m = r.wave->pi_RangeInfo;
            m.ri_Left = r.range->ple_SourceStart, m.ri_Right = r.range->ple_SourceEnd;
            ChangeMarkedRange(r.wave, &r.wave->pi_RangeInfo, &m, 1);
        }
        return 0;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(BN_CLICKED)) {
            switch (id) {
                case kTmSameFile: case kTmSameTrack: case kTmMatchTime: {
                    // The three boxes share one path: the id picks the flag bit, the box state
                    // sets or clears it, and the list is collected anew, which also drops the
                    // chosen row.
                    const uint32_t bit = id == kTmSameFile ? kTakeSameFile : id == kTmSameTrack ? kTakeSameTrack : kTakeMatchTime;
                    if (IsDlgButtonChecked(int32_t(id))) flags_ |= bit;
                    else flags_ &= ~bit;
                    Fill();
                    ui::SetFocus(List());
                    return true;
                }
                case kTmPlay: MySpace(vip_, 0); return true;
                case kTmReplace: Replace(); return true;
                case kTmStatVerbose: case kTmStatBrief: BuildTakeStatistics(vip_, rows_, id == kTmStatVerbose); return true;
                default: break;
            }
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // Filters and sort column go into one number, which the constructor splits again at the
        // next opening. They are written on OK alone, so Cancel keeps the earlier settings.
        flags_ = (flags_ & ~kTakeSortMask) | column_;
        char text[24];
        std::snprintf(text, sizeof text, "%u", unsigned(flags_));
        svc::settings::IniWriteString("Factors", "ObjectReplaceFlags", text);
        for (int i = 0; i < 4; ++i) g_ColumnWidths[i] = int32_t(ui::SendMessage(List(), ui::LVM_GETCOLUMNWIDTH, WPARAM(i), 0));
        StopPlay(1);
        ui::Dialog::OnOK();
    }

    void OnCancel() override {
        // Without a replacement the object is untouched and there is nothing to put back.
        // Otherwise the source range, the name and the source itself return from the backup.
        if (replaced_) {
            object_->ple_SourceStart = backup_.ple_SourceStart;
            object_->ple_SourceEnd = backup_.ple_SourceEnd;
            std::memcpy(object_->ple_Name, backup_.ple_Name, sizeof object_->ple_Name);
            // The sample lock moves with the source. If project and sample are still the old ones
            // the lock already belongs to the right sample and must not be released.
            if (object_->ple_PI != backup_.ple_PI || object_->ple_SI != backup_.ple_SI) {
                UnLockSample(object_->ple_SI);
                object_->ple_PI = backup_.ple_PI;
                object_->ple_SI = LockSample(backup_.ple_SI);
            }
            ObjectChanged(object_, 51, 0x20000);
            ShowObjectSource(object_->ple_PI, object_);
            // Cleared so that replaced() tells RunTakeManager that no change is left to record as
            // an undo step.
            replaced_ = false;
        }
        StopPlay(1);
        ui::Dialog::OnCancel();
    }

private:
    ProjektInfo* vip_;
    SampleInfo* track_;
    PlayListEntry* object_;
    PlayListEntry backup_;  // the fields Cancel puts back
    uint32_t flags_, column_;
    std::vector<TakeRow> rows_;
    // Index into rows_, -1 for none. Each Fill resets it, because a new filter or sort order gives
    // the same index to another take.
    int32_t chosen_ = -1;
    bool replaced_ = false;
    ui::HIMAGELIST images_ = nullptr;

    HWND List() { return ui::GetDlgItem(Handle(), kTmList); }

    // Rebuilds titles and rows together. List row i must stay equal to rows_[i], since a click is
    // turned into a take through that index.
    void Fill() {
        HWND lv = List();
        ui::ListView_DeleteAllItems(lv);
        for (int i = 0; i < 4; ++i) {
            // The sorted column's leading blank becomes a guillemet.
            const std::string h = column_ == (1u << i) ? "\u00AB" + std::string(kHeaders[i] + 1) : kHeaders[i];
            ui::ListView_SetColumnText(lv, i, h.c_str());
        }
        rows_ = CollectTakes(object_, (flags_ & ~kTakeSortMask) | column_);
        chosen_ = -1;
        for (size_t i = 0; i < rows_.size(); ++i) {
            const TakeRow& r = rows_[i];
            ui::ListView_InsertItem(lv, int(i), r.range->ple_Name, LPARAM(i));
            ui::ListView_SetItemImage(lv, int(i), PlaysNow(object_, r.range) ? 1 : 0);
            char position[kTimeTextSize];
            ui::ListView_SetItemText(lv, int(i), 1, FormatProjectTime(position, vip_, TakePosition(r.range), 0, 0));
            ui::ListView_SetItemText(lv, int(i), 2, r.wave->pi_Name);
            ui::ListView_SetItemText(lv, int(i), 3, RecordedText(r.range).c_str());
        }
    }

    void Replace() {
        // The index is tested again here because nothing may have been clicked since the last
        // Fill.
        if (chosen_ < 0 || chosen_ >= int(rows_.size())) return Say("No Selected Region!");
        const int32_t refused = ReplaceWithTake(vip_, object_, rows_[size_t(chosen_)]);
        if (refused == kReplaceNoMatch) return Say("Selected Region does not match");
        if (refused == kReplaceLocked) return Say("The object is locked against moving.");
        // Set after both refusals have returned, so it stands for a real change. Several
        // replacements in one session still end in a single undo step, made by RunTakeManager
        // after OK.
        replaced_ = true;
        svc::view::RedrawTrack(vip_, track_);
    }
};

}  // namespace

int64_t RecordStamp(const PlayListEntry* e) { return RangeTimeStamp(e); }

bool HasRecordStamp(const PlayListEntry* e) {
    const int64_t s = RecordStamp(e);
    // A stamp of 0 is ambiguous: it is a real position when a record track is set (0 or higher),
    // and means "no stamp" when the track is negative. Stamps above 0 count whatever the track.
    return s > 0 || (s == 0 && e->ple_Value3 >= 0);
}

// Stamp and track are set together because HasRecordStamp needs the track to recognise a stamp of
// 0.
void SetRecordStamp(PlayListEntry* e, int64_t stamp, int32_t track) {
    SetRangeTimeStamp(e, stamp);
    e->ple_Value3 = track;
}

int32_t RecordTrackOf(const PlayListEntry* e) { return e->ple_Value3; }
int64_t RecordTimeOf(const PlayListEntry* e) { return e->ple_Value2 > 0 ? e->ple_Value2 : 0; }
// The field holds 32 bits: negative seconds become 0, which RecordTimeOf reports as no time, and
// larger values stop at INT32_MAX.
void SetRecordTime(PlayListEntry* e, int64_t seconds) { e->ple_Value2 = int32_t(std::clamp<int64_t>(seconds, 0, INT32_MAX)); }

int32_t AddObjectOffset64(PlayListEntry* object, int32_t delta) {
    if (!object || !HasRecordStamp(object)) return 0;
    // The sum is formed in 64 bits and stops at 0: a stamp of 500 moved by -800 becomes 0, not
    // -300, which would count as no stamp.
    SetRangeTimeStamp(object, std::max<int64_t>(0, RecordStamp(object) + delta));
    return 1;
}

// A take matches when it covers the object completely at its recorded place. A take at 1000 with
// source 200 to 700 covers 1000 to 1500, so an object from 1100 to 1400 fits and one ending at
// 1501 doesn't.
bool TakeMatches(const PlayListEntry* object, const PlayListEntry* range) {
    if (!object || !range || RecordStamp(range) < 0) return false;
    const int64_t start = TakePosition(range);
    const int64_t end = start + (int64_t(range->ple_SourceEnd) - range->ple_SourceStart);
    return object->ple_StartZeit >= start && object->ple_EndZeit <= end;
}

// Walks the ranges of every project in the list, drops those the flags exclude and returns the
// rest in sort order. The rows hold plain pointers to ranges and projects, so they are valid just
// as long as those exist.
std::vector<TakeRow> CollectTakes(const PlayListEntry* object, uint32_t flags) {
    std::vector<TakeRow> rows;
    if (!object || !Global) return rows;
    const uint32_t column = flags & kTakeSortMask;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
        ProjektInfo* wave = FromNode<ProjektInfo>(n);
        if ((flags & kTakeSameFile) && wave != object->ple_PI) continue;
        for (ListNode* r = ListFirst(&wave->pi_RangeList); r; r = ListNext(r)) {
            PlayListEntry* range = TakeManagerObj(r);
            // An object whose record track is -1 has no track to compare, so with this filter on
            // it gets no takes at all.
            if ((flags & kTakeSameTrack) && (RecordTrackOf(object) == -1 || RecordTrackOf(range) != RecordTrackOf(object)))
                continue;
            if ((flags & kTakeMatchTime) && !TakeMatches(object, range)) continue;
            const TakeRow row{range, wave};
            // Without a sort column the takes stay in project and range order, and no title
            // carries the sort mark.
            if (!column) {
                rows.push_back(row);
                continue;
            }
            // From the last row back: directly after the first one that sorts before it.
            size_t at = 0;
            // With names A, B, C present, a new B passes C, stops at B and goes in after it. If no
            // row sorts before the new one, "at" stays 0 and it becomes the first. The form "i-- >
            // 0" lets the unsigned index end after row 0.
            for (size_t i = rows.size(); i-- > 0;)
                if (SortsBefore(rows[i], row, column)) {
                    at = i + 1;
                    break;
                }
            rows.insert(rows.begin() + ptrdiff_t(at), row);
        }
    }
    return rows;
}

int32_t ReplaceWithTake(ProjektInfo* vip, PlayListEntry* object, const TakeRow& take) {
    // Tested even when the list isn't filtered by time, since the list can then show takes that
    // don't cover the object. All three refusals come before the first change to the object.
    if (!TakeMatches(object, take.range)) return kReplaceNoMatch;
    if ((object->ple_Flags & kPleLocked) && (ObjectLockFlags() & kLockPosition)) return kReplaceLocked;
    // A take from another project also changes what the object plays: the lock on the old sample
    // is released and the first track of the new project is locked in its place.
    if (take.wave != object->ple_PI) {
        SampleInfo* first = FirstTrack(take.wave);
        if (!first) return kReplaceNoMatch;
        UnLockSample(object->ple_SI);
        object->ple_PI = take.wave;
        object->ple_SI = LockSample(first);
    }
    // The distance from the present source start to the one that keeps the recorded time in place.
    // Object at 1100 with source start 50, take at 1000 with source start 200: the wanted start is
    // 200 + 100 = 300, and the shift is 1100 + 200 - 50 - 1000 = 250.
    const int64_t shift = int64_t(object->ple_StartZeit) + take.range->ple_SourceStart - object->ple_SourceStart -
                          TakePosition(take.range);
    SlipObjectContent(object, int32_t(std::clamp<int64_t>(shift, INT32_MIN, INT32_MAX)));
    ShowObjectSource(object->ple_PI, object);
    // An object still named "take...", in any letter case, follows the name of the new take; any
    // other name is kept.
    if (strncasecmp(object->ple_Name, "take", 4) == 0)
        std::snprintf(object->ple_Name, sizeof object->ple_Name, "%s", take.range->ple_Name);
    (void)vip;
    return 0;
}

void RunTakeManager(ProjektInfo* vip) {
    if (!vip) return;
    SampleInfo* track = nullptr;
    PlayListEntry* object = nullptr;
    // Finds the first selected object in track order. Both loops stop as soon as it is found, so
    // further selected objects are ignored.
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t && !object; t = ListNext(t))
        for (ListNode* n = ListFirst(&Trk(t)->si_PlayList); n && !object; n = ListNext(n))
            if (TakeManagerObj(n)->ple_Flags & kPleSelected) track = Trk(t), object = TakeManagerObj(n);
    if (!object) return;
    RegisterTakeManager();
    bool replaced = false;
    {
        CObjectReplace dlg(vip, track, object);
        // Both are needed: OK without a replacement changes nothing, and such a run leaves no undo
        // step and no higher edit count.
        replaced = dlg.DoModal() == IDOK && dlg.replaced();
    }
    if (!replaced) {
        svc::view::RedrawTrack(vip, track);
        return;
    }
    ++vip->pi_EditCount;
    svc::view::RedrawProject(vip);
    CreateUndoProjektNamed(vip, "Replace Take", 0, 0);
}

// Builds a new project with one object per listed take at its recorded position. Returns null for
// no rows, too many rows or a failed document; single takes that can't be inserted are left out.
ProjektInfo* BuildTakeStatistics(ProjektInfo* vip, const std::vector<TakeRow>& rows, bool verbose) {
    if (!vip || rows.empty() || int32_t(rows.size()) > kMaxStatisticRows || !Global) return nullptr;
    const std::vector<int32_t> tracks = StatisticTracks(rows, verbose);
    // The track numbers never fall, so the last one is the highest and one more is the track
    // count. The test for empty rows above makes back() valid.
    ProjektInfo* stat = NewStatisticVip(vip, tracks.back() + 1);
    if (!stat) return nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TakeRow& r = rows[i];
        // The take shown as the marked range of its project is what the insert takes.
        Global->sb_CurrentWave = r.wave;
        // The current range is taken out for the insert and put back right after it, before the
        // null test, so a failed insert restores it too.
        PlayListEntry* current = r.wave->pi_CurrentRange;
        r.wave->pi_CurrentRange = nullptr;
        MarkedRange m = r.wave->pi_RangeInfo;
        m.ri_Left = r.range->ple_SourceStart, m.ri_Right = r.range->ple_SourceEnd;
        ChangeMarkedRange(r.wave, &r.wave->pi_RangeInfo, &m, 1);
        PlayListEntry* o = InsertProjektIntoVIP(stat, TakePosition(r.range), tracks[i], 0xFFFFFFFFu, 0xFFFFFFFFu, 0,
                                                r.range->ple_Name, 0, nullptr, 0, 0);
        r.wave->pi_CurrentRange = current;
        if (!o) continue;
        // Copies stamp, track and record time, so the new object is recognised as the same
        // recording as its take.
        SetRecordStamp(o, RecordStamp(r.range), RecordTrackOf(r.range));
        SetRecordTime(o, RecordTimeOf(r.range));
    }
    svc::view::RedrawProject(stat);
    return stat;
}

// Moves one object to its recorded position; 1 when it moved, 0 when it has no position, is
// already there, is locked or would end at or before 0. All the 0 cases return before the object
// leaves the list.
int32_t MoveObjectToRecordPosition(ProjektInfo* vip, SampleInfo* track, PlayListEntry* object) {
    if (!vip || !track || !object) return 0;
    int64_t position;
    if (HasRecordStamp(object)) {
        // Stamps count on the time code scale, project positions from 0, so the origin is
        // subtracted; SetRecordPositions adds it in the other direction.
        const int64_t origin = vip->pi_TimeCodeOrigin;
        position = RecordStamp(object) - origin;
    } else {
        // Without a stamp of its own, the object's place is derived from the ranges of its source
        // project; -1 means none was found there.
        position = MapPositionByRangeTimeStamp(object->ple_PI, vip, object->ple_SourceStart);
        if (position == -1) return 0;
    }
    const int64_t length = int64_t(object->ple_EndZeit) - object->ple_StartZeit;
    int64_t cut = 0;
    if (position < 0) {
        // Only an object that reaches past 0 keeps its audible rest there.
        if (length <= -position) return 0;
        // The part before 0 is cut off the front. With position -300 and length 1000 the object
        // goes to 0 to 700 and its source start moves on by 300, so the rest sounds at its
        // recorded time.
        cut = -position;
        position = 0;
    }
    position = std::min<int64_t>(position, kMaxObjectStart);
    if (position == object->ple_StartZeit && cut == 0) return 0;
    if ((object->ple_Flags & kPleLocked) && (ObjectLockFlags() & kLockPosition)) return 0;
    {
        ListAccessGuard guard(1);
        // The object leaves the list before its start changes and is inserted again by start at
        // the end, because the list is kept in that order.
        ListUnlink(AsNode(object), &track->si_Objects);
    }
    object->ple_StartZeit = int32_t(position);
    object->ple_EndZeit = object->ple_AltEnd = int32_t(position + length - cut);
    object->ple_SourceStart += int32_t(cut);
    ObjectChanged(object, 3, 0x20000);
    bool grew = false;
    if (object->ple_EndZeit > vip->pi_Length) {
        // The project grows to the object's new end plus pi_Rate: an end of 500000 at a rate of
        // 48000 gives 548000.
        svc::edit::SetProjectLength(vip, object->ple_EndZeit + vip->pi_Rate);
        grew = true;
    }
    CenterPaneOnPosition(vip, ActivePaneView(vip), object->ple_StartZeit, grew ? 0 : 1, 0);
    InsertObjectSorted(object, track);
    return 1;
}

int32_t MoveObjectsToRecordPositions(ProjektInfo* vip) {
    if (!vip) return 0;
    int32_t moved = 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = Trk(t);
        std::vector<PlayListEntry*> done;
        // The limit is read once and allows one scan per object plus a last one that finds nothing
        // more to move: three objects need at most four scans.
        for (int32_t round = 0, limit = si->si_Objects; round <= limit; ++round) {
            bool again = false;
            for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
                PlayListEntry* o = TakeManagerObj(n);
                if (!(o->ple_Flags & kPleSelected) || std::find(done.begin(), done.end(), o) != done.end()) continue;
                // Noted before the move, so an object that was refused isn't tried again and a
                // moved one isn't met again at its new place.
                done.push_back(o);
                if (MoveObjectToRecordPosition(vip, si, o)) {
                    ++moved;
                    again = true;
                    break;  // the order changed: scan the track again
                }
            }
            if (!again) break;
        }
    }
    if (!moved) return 0;
    ++vip->pi_EditCount;
    svc::view::RedrawProject(vip);
    CreateUndoProjekt(vip, kStrRecordPosition, 0, 0);
    return 1;
}

// Asks for a position for each selected object in turn. Cancel ends the questions, but the
// positions already confirmed stay and still get their undo step.
void SetRecordPositions(ProjektInfo* vip) {
    if (!vip) return;
    int32_t set = 0, number = 0;
    bool cancelled = false;
    // The track number counts from 0 along with the outer loop and is stored as the object's
    // record track.
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t && !cancelled; t = ListNext(t), ++number)
        for (ListNode* n = ListFirst(&Trk(t)->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = TakeManagerObj(n);
            if (!(o->ple_Flags & kPleSelected)) continue;
            char prompt[300];
            std::snprintf(prompt, sizeof prompt, GetResString(kStrSetOriginal, "Set Original Time Position of object \"%s\""),
                          o->ple_Name);
            // The present start is offered on the time code scale, origin included, so the
            // confirmed value can be stored as a stamp without conversion.
            CUniTimeInput input(int64_t(o->ple_StartZeit) + vip->pi_TimeCodeOrigin, vip, prompt);
            input.m_Maximum = INT64_MAX;
            if (input.DoModal() != IDOK) {
                cancelled = true;
                break;
            }
            SetRecordStamp(o, input.m_Value, number);
            ++set;
        }
    if (!set) return;
    ++vip->pi_EditCount;
    svc::view::RedrawProject(vip);
    CreateUndoProjekt(vip, kStrRecordPosition, 0, 0);
}

}  // namespace dialogs
