/*
 * Runs a modal dialog that edits the aux sends of one track or one object, a page of eight busses
 * at a time. Each handler finds the bus of its column, changes a private copy of the send table,
 * swaps the copy into the owner's slot and then calls Refresh, which reads the slot again and
 * redraws all controls. Publishing therefore has to come before refreshing. The position of an
 * entry in the table matters: the first visible_ entries are the visible sends, the rest still
 * count as sends but are not shown on the strip or object.
 */
#include "mixer/window/AuxRouting.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/IntTable.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/services/ObjectEditorService.h"
#include "edit/TrackEdit.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerTrackOps.h"
#include "mixer/model/AuxSends.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

using ui::ControlKind;

namespace mixer {

namespace {

// Also the number of control ids used from each base id; the bases lie 20 or more apart, so the
// ranges of eight do not overlap.
constexpr int32_t kColumns = 8;
constexpr int32_t kStrBusses = 903, kStrTrackSends = 904, kStrObjectSends = 905;

// Used just to order the entries of lastUse_; the absolute value has no meaning.
int32_t NowMs() {
    using namespace std::chrono;
    return int32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

HWND AuxRoutingOwner() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// The send table (a track's or an object's) edited on a copy and handed over whole.
class SendEdit {
public:
    // The constructor clones the current table, so nothing done through Table() reaches the slot
    // until Publish. An edit that is dropped without Publish is freed by the destructor.
    explicit SendEdit(int32_t** slot) : slot_(slot) { table_ = CloneSendTable(*slot); }
    ~SendEdit() { FreeSendTable(table_); }
    int32_t*& Table() { return table_; }
    void Publish() {
        // Only free entries left: no sends.
        bool any = false;
        // Removed sends keep their entry with a negative key, so the number of entries alone does
        // not tell whether a send is left.
        for (int32_t i = 0; i < IntTableCount(table_); ++i) any = any || IntTableAt(table_, i)->it_Key >= 0;
        if (!any) IntTableFree(&table_);
        // The slot gets the new table in one exchange, and only the table that came out of it is
        // released. The slot therefore never points at a table already given up.
        FreeSendTable(__atomic_exchange_n(slot_, table_, __ATOMIC_SEQ_CST));
        // The slot owns the table now; without this the destructor would free it too.
        table_ = nullptr;
    }

private:
    // Points into the track or object itself, which has to outlive the edit.
    int32_t** slot_;
    int32_t* table_ = nullptr;
};

class CAuxRouting : public ui::Dialog {
public:
    // For an object the track is still needed: its index decides which busses lie after it, while
    // the sends are read from and written to the object's own table.
    CAuxRouting(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, int32_t visible)
        : ui::Dialog(kAuxRoutingDialogId, AuxRoutingOwner()), pi_(pi), track_(track), object_(object),
          slot_(object ? &object->ple_LoopTable : &track->si_Rt.tr_Sends), visible_(visible) {
        for (int32_t& t : lastUse_) t = -1;
        index_ = TrackIndexOf(pi, track);
        busses_ = CountTracksWithRoutingFlags(pi, kBusIsAux);
        // The page that holds the first bus after the track.
        int32_t o = 0;
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) {
            SampleInfo* t = FromNode<SampleInfo>(n);
            if (!(LoadBusFlags(t) & kBusIsAux)) continue;
            // Counts the aux busses up to the track, which works because the list is walked in
            // track order.
            if (TrackIndexOf(pi, t) > index_) break;
            ++o;
        }
        // Rounds down to a page start. With 20 busses, 10 of them before the track, o is 10 and
        // the page starts at 8. When no bus follows the track, o equals busses_ and the first page
        // is shown.
        first_ = (o < busses_ ? o : 0) / kColumns * kColumns;
    }

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        SetEffectDialogTitle(Handle(), object_ ? 2 : 3, index_);
        // The fader works in hundredths of linear gain: 100 is unity, 200 is a gain of 2. The
        // range has to be set before Refresh, because a trackbar limits positions to its range.
        for (int32_t k = 0; k < kColumns; ++k)
            ui::SendDlgItemMessage(Handle(), kArFader + k, TBM_SETRANGE, 1, MAKELPARAM(0, 200));
        Refresh();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(BN_CLICKED)) {
            if (i >= kArPre && i < kArPre + kColumns) return Pre(i - kArPre), true;
            if (i >= kArVisible && i < kArVisible + kColumns) return Visible(i - kArVisible), true;
            switch (i) {
            case kArPrevious: first_ = first_ >= kColumns ? first_ - kColumns : 0; Refresh(); return true;
            case kArNext:
                // Moves on only when a further page exists: with 8 busses the page stays at 0,
                // with 9 it goes to 8.
                if (first_ + kColumns < busses_) first_ += kColumns;
                Refresh();
                return true;
            case kArReset: {
                SendEdit e(slot_);
                // Empties the copy as a whole, so sends to busses on other pages go as well.
                IntTableFree(&e.Table());
                e.Publish();
                Refresh();
                return true;
            }
            case kArNewBus:
                AddVipTracks(pi_, kAddTrkAux | kAddTrkAppend, 1);
                // busses_ is a cached count and has to be taken again after the track list
                // changes. The last page is then shown: 17 busses give 16 / 8 * 8 = 16.
                busses_ = CountTracksWithRoutingFlags(pi_, kBusIsAux);
                first_ = busses_ > 0 ? (busses_ - 1) / kColumns * kColumns : 0;
                Refresh();
                return true;
            case kArPlayStop: MySpace(pi_, 0); return true;
            default: break;
            }
        }
        // A typed level is taken when the field loses the focus, not at each keystroke, so
        // half-typed numbers are not applied.
        if (code == int(EN_KILLFOCUS) && i >= kArEdit && i < kArEdit + kColumns) return Edit(i - kArEdit), true;
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Trackbars report to their parent with WM_HSCROLL and their own handle in lParam; a
        // window's own scroll bar sends null there. The position is asked from the control, since
        // wParam carries it only for some scroll codes.
        if (message == WM_HSCROLL && lParam) {
            for (int32_t k = 0; k < kColumns; ++k)
                if (reinterpret_cast<HWND>(lParam) == GetDlgItem(kArFader + k)) {
                    Fader(k, int32_t(ui::SendMessage(GetDlgItem(kArFader + k), TBM_GETPOS, 0, 0)));
                    return 0;
                }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    // The bus of column k when it lies after the track; its ordinal among busses in *ordinal.
    SampleInfo* Bus(int32_t k, bool* enabled) {
        // Looked up anew for each event, as the page may have changed. A missing bus gives enabled
        // false, so callers test that before they use the pointer.
        SampleInfo* bus = GetBusTrack(pi_, first_ + k);
        *enabled = bus && TrackIndexOf(pi_, bus) > index_;
        return bus;
    }
    IntTableEntry* Send(int32_t** table, SampleInfo* bus, bool create) {
        int32_t at = -1;
        // Sends are keyed by the track index of the bus. Without create the answer is null when
        // the bus has no send yet, which each caller checks.
        return IntTableFindOrAdd(table, TrackIndexOf(pi_, bus), create ? 1 : 0, &at);
    }

    void Pre(int32_t k) {
        bool ok = false;
        SampleInfo* bus = Bus(k, &ok);
        if (!ok) return Refresh();
        const bool on = IsDlgButtonChecked(kArPre + k) == BST_CHECKED;
        SendEdit e(slot_);
        // Only switching on may create an entry; clearing the box of a bus without a send leaves
        // the table as it is.
        if (IntTableEntry* s = Send(&e.Table(), bus, on))
            SetSendEntryFlags(s, on ? (s->it_Word1 | kSendPre) : (s->it_Word1 & ~kSendPre));
        e.Publish();
        Refresh();
    }

    void Fader(int32_t k, int32_t position) {
        bool ok = false;
        SampleInfo* bus = Bus(k, &ok);
        if (!ok) return Refresh();
        SendEdit e(slot_);
        // Position 150 becomes gain 1.5. Position 0 adds no entry, but an existing one stays with
        // level 0 and so keeps its flags and its place in the table.
        if (IntTableEntry* s = Send(&e.Table(), bus, position != 0)) SetSendEntryLevel(s, float(position) * 0.01f);
        e.Publish();
        Refresh();
    }

    void Edit(int32_t k) {
        bool ok = false;
        SampleInfo* bus = Bus(k, &ok);
        // Refresh hides and disables controls, which can take the focus from an edit field and
        // send its notification in the middle of the update. Such a call must not publish or start
        // another Refresh.
        if (!ok || refreshing_) return;
        const std::string text = GetDlgItemText(kArEdit + k);
        char* end = nullptr;
        double db = std::strtod(text.c_str(), &end);
        // Text without a leading number, such as the "off" that Refresh writes, counts as -100 dB,
        // the silent end of the scale.
        if (end == text.c_str()) db = -100.0;
        SendEdit e(slot_);
        if (db > -100.0) {
            // Decibels to linear gain: -6 gives 10^-0.3, about 0.501. No upper limit is applied
            // here, so a level typed above about 6 dB goes past the fader's range.
            if (IntTableEntry* s = Send(&e.Table(), bus, true)) SetSendEntryLevel(s, float(std::pow(10.0, db * 0.05)));
        } else if (IntTableEntry* s = Send(&e.Table(), bus, false)) {
            SetSendEntryLevel(s, 0.0f);
        }
        e.Publish();
        Refresh();
    }

    void Visible(int32_t k) {
        bool ok = false;
        SampleInfo* bus = Bus(k, &ok);
        if (!ok) return Refresh();
        const bool on = IsDlgButtonChecked(kArVisible + k) == BST_CHECKED;
        SendEdit e(slot_);
        // A reference, because adding an entry may put a different table pointer into the edit;
        // the lines below have to use the current one.
        int32_t*& table = e.Table();
        int32_t at = -1;
        IntTableEntry* s = IntTableFindOrAdd(&table, TrackIndexOf(pi_, bus), on ? 1 : 0, &at);
        if (s) {
            const int32_t n = visible_;
            // The send exists but lies behind the visible places. It is swapped with a free
            // visible place or, failing that, with the one whose stamp is oldest; the send pushed
            // out goes to position at and stays active there.
            if (on && at >= n && IntTableCount(table) > n) {
                int32_t slot = -1;
                for (int32_t i = 0; i < n && slot < 0; ++i)
                    if (IntTableAt(table, i)->it_Key < 0) slot = i;
                if (slot < 0) {
                    slot = 0;
                    // Places that have not been taken over hold -1 and are chosen first; equal
                    // stamps go to the lowest index.
                    for (int32_t i = 1; i < n; ++i)
                        if (lastUse_[i] < lastUse_[slot]) slot = i;
                    lastUse_[slot] = NowMs();
                }
                std::swap(*IntTableAt(table, slot), *IntTableAt(table, at));
            } else if (!on && s->it_Word1 == 0 && SendEntryLevel(s) < 0.00001f) {
                SetSendEntryKey(s, -1);
            }
            Compact(table);
        }
        e.Publish();
        Refresh();
    }

    // Free visible slots filled from behind, then the visible sends by bus.
    void Compact(int32_t* table) {
        // Limits the work to entries that exist; as visible_ is at most 16, it also keeps the
        // indices inside lastUse_.
        const int32_t n = std::min(visible_, IntTableCount(table));
        for (int32_t i = 0; i < n; ++i) {
            if (IntTableAt(table, i)->it_Key >= 0) continue;
            for (int32_t j = i + 1; j < IntTableCount(table); ++j)
                if (IntTableAt(table, j)->it_Key >= 0) {
                    std::swap(*IntTableAt(table, i), *IntTableAt(table, j));
                    if (j < n) std::swap(lastUse_[i], lastUse_[j]);
                    // The stamp travels with its send. One that comes from behind the visible
                    // places has none, so it starts at -1.
                    lastUse_[i] = j < n ? lastUse_[i] : -1;
                    break;
                }
        }
        // With four visible places, keys 5, -1, 3, -1, 7 first become 5, 3, 7, -1, -1, and this
        // pass orders them 3, 5, 7, -1. Free entries go last.
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i + 1; j < n; ++j) {
                IntTableEntry* a = IntTableAt(table, i);
                IntTableEntry* b = IntTableAt(table, j);
                if (b->it_Key >= 0 && (a->it_Key < 0 || b->it_Key < a->it_Key)) {
                    std::swap(*a, *b);
                    std::swap(lastUse_[i], lastUse_[j]);
                }
            }
    }

    void Show(int32_t id, bool on) { ui::ShowWindow(GetDlgItem(id), on ? SW_SHOW : SW_HIDE); }
    void Enable(int32_t id, bool on) { ui::EnableWindow(GetDlgItem(id), on); }

    void Refresh() {
        refreshing_ = true;
        while (first_ > 0 && first_ >= busses_) first_ -= kColumns;
        // Together with the loop above this brings the page back into range when there are fewer
        // busses than before.
        if (first_ < 0) first_ = 0;
        int32_t* table = *slot_;
        int32_t used = 0, active = 0, pre = 0, o = 0;
        for (ListNode* node = ListFirst(&pi_->pi_Tracks); node; node = ListNext(node)) {
            SampleInfo* t = FromNode<SampleInfo>(node);
            if (!(LoadBusFlags(t) & kBusIsAux)) continue;
            const int32_t position = TrackIndexOf(pi_, t);
            const bool enabled = position > index_;
            int32_t at = -1;
            // Only looks up, through a local pointer and without creating, so that drawing does
            // not change the published table.
            const IntTableEntry* s = enabled ? IntTableFindOrAdd(&table, position, 0, &at) : nullptr;
            if (s && SendEntryLevel(s) > 0.0f) ++active;
            if (s && (s->it_Word1 & kSendPre)) ++pre;
            // The counts above cover every aux bus; from here on only busses of the current page
            // get a column.
            if (o++ < first_ || used >= kColumns) continue;
            const int32_t k = used++;
            char name[64];
            // The precision bounds the read, so a name that fills its whole array needs no
            // terminator.
            if (t->si_Name[0]) std::snprintf(name, sizeof name, "%.*s", int(std::min(sizeof name - 1, sizeof t->si_Name)), t->si_Name);
            else std::snprintf(name, sizeof name, "Track %d", position);
            SetDlgItemText(kArName + k, name);
            for (int32_t id : {kArName, kArPre, kArVisible, kArFader, kArEdit, kArFrame}) Show(id + k, true);
            if (object_) Show(kArPre + k, false);  // object sends are post only
            for (int32_t id : {kArPre, kArVisible, kArFader, kArEdit}) Enable(id + k, enabled);
            CheckDlgButton(kArPre + k, s && (s->it_Word1 & kSendPre) ? BST_CHECKED : BST_UNCHECKED);
            // The place in the table decides: with four visible sends an entry at index 3 is
            // ticked and one at index 4 is not.
            CheckDlgButton(kArVisible + k, s && at >= 0 && at < visible_ ? BST_CHECKED : BST_UNCHECKED);
            const float gain = s ? SendEntryLevel(s) : 0.0f;
            ui::SendDlgItemMessage(Handle(), kArFader + k, TBM_SETPOS, 1, LPARAM(std::lround(gain * 100.0f)));
            char db[32];
            // 0.00001 is -100 dB, the same limit Edit uses for silence.
            if (gain < 0.00001f) std::snprintf(db, sizeof db, "off");
            else std::snprintf(db, sizeof db, "%.2f", 20.0 * std::log10(gain));
            SetDlgItemText(kArEdit + k, db);
        }
        for (int32_t k = used; k < kColumns; ++k)
            for (int32_t id : {kArName, kArPre, kArVisible, kArFader, kArEdit, kArFrame}) Show(id + k, false);
        char text[256];
        // The loaded string is itself the format, so any replacement has to take exactly one int
        // here, and two ints, active before pre, in the next one.
        std::snprintf(text, sizeof text, LoadResString(kStrBusses, "Project:\t%d AUX Busses"), busses_);
        SetDlgItemText(kArBusCount, text);
        std::snprintf(text, sizeof text,
                      object_ ? LoadResString(kStrObjectSends, "Object: \t%d AUX Sends active, %d AUX Sends Pre Fader")
                              : LoadResString(kStrTrackSends, "Track:  \t%d AUX Sends active, %d AUX Sends Pre Fader"),
                      active, pre);
        SetDlgItemText(kArSendCount, text);
        Enable(kArPrevious, first_ > 0);
        Enable(kArNext, first_ + kColumns < busses_);
        if (object_) svc::objecteditor::RefreshObjectEditor();
        else MixerUpdateAuxSends(pi_, track_);
        // Cleared last, so that focus changes caused by any of the updates above are ignored by
        // Edit.
        refreshing_ = false;
    }

    ProjektInfo* pi_;
    SampleInfo* track_;
    PlayListEntry* object_;
    int32_t** slot_;
    int32_t visible_;
    int32_t index_ = 0, busses_ = 0, first_ = 0;
    // For each visible place, when a send last took it over from another, or -1. OpenAuxRouting
    // limits visible_ to the 16 entries here.
    int32_t lastUse_[16];
    bool refreshing_ = false;
};

ui::DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

// Registers the layout once per run. Column k uses each base id plus k, the same sum the handlers
// take apart. The columns stand in two rows of four: k 5 is at x 108, y 56.
void RegisterTemplate() {
    static bool done = false;
    if (done) return;
    done = true;
    ui::DialogTemplate t = ui::NewDialogTemplate(kAuxRoutingDialogId, "AUX Routing", 420, 190);
    for (int32_t k = 0; k < kColumns; ++k) {
        const int x = 4 + (k % 4) * 104, y = 4 + (k / 4) * 52;
        t.items.push_back(Item(ControlKind::kGroupBox, kArFrame + k, "", x, y, 100, 48));
        t.items.push_back(Item(ControlKind::kSlider, kArFader + k, "", x + 4, y + 8, 60, 14, WS_TABSTOP));
        t.items.push_back(Item(ControlKind::kEdit, kArEdit + k, "", x + 66, y + 8, 30, 12, WS_TABSTOP));
        t.items.push_back(Item(ControlKind::kStatic, kArName + k, "", x + 4, y + 28, 30, 9));
        t.items.push_back(Item(ControlKind::kCheckBox, kArPre + k, "Pre", x + 34, y + 27, 26, 10));
        t.items.push_back(Item(ControlKind::kCheckBox, kArVisible + k, "visible", x + 61, y + 27, 37, 10));
    }
    t.items.push_back(Item(ControlKind::kButton, kArPrevious, "<<", 4, 112, 24, 14));
    t.items.push_back(Item(ControlKind::kGroupBox, 3801, "Info", 32, 108, 250, 36));
    t.items.push_back(Item(ControlKind::kStatic, kArBusCount, "", 38, 118, 240, 9));
    t.items.push_back(Item(ControlKind::kStatic, kArSendCount, "", 38, 130, 240, 9));
    t.items.push_back(Item(ControlKind::kButton, kArNewBus, "New AUX Bus", 288, 112, 60, 14));
    t.items.push_back(Item(ControlKind::kButton, kArReset, "Reset AUX Sends", 288, 130, 60, 14));
    t.items.push_back(Item(ControlKind::kButton, kArNext, ">>", 392, 112, 24, 14));
    t.items.push_back(Item(ControlKind::kButton, kArPlayStop, "Play / Stop", 4, 170, 60, 14));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "&OK", 240, 170, 54, 14));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "&Cancel", 300, 170, 54, 14));
    t.items.push_back(Item(ControlKind::kButton, kArHelp, "&Help", 360, 170, 54, 14));
    ui::RegisterDialogTemplate(t);
}

}  // namespace

void OpenAuxRouting(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, int32_t visible) {
    if (!pi || !track) return;
    RegisterTemplate();
    // Values outside 1 to 16 fall back to the default. The upper limit must not exceed the size of
    // lastUse_.
    const int32_t n = visible >= 1 && visible <= 16 ? visible : object ? 2 : 4;
    CAuxRouting dlg(pi, track, object, n);
    dlg.DoModal();
    MixerRefresh(pi);
}

}  // namespace mixer
