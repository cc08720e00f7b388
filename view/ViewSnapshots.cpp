/*
 * Saves and restores what a project window shows, in numbered slots. The two command functions
 * first pass through SlotCommandButtons, which updates a row of four buttons and decides whether a
 * store or recall follows at all. Storing reads the pane views from the first track, while
 * recalling writes them back to the tracks as the mode bits allow. Mute, solo, lock, arming and
 * height are kept on the tracks themselves, one word and one height factor per slot. A full state
 * recall therefore restores panes first, then tracks, then applies mute and solo, and lays out the
 * window last.
 */
#include "view/ViewSnapshots.h"

#include <algorithm>
#include <cstdlib>

#include "controls/services/AppService.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "view/HeaderClicks.h"
#include "view/MarkedRange.h"
#include "view/TrackHeader.h"
#include "view/TrackLayoutDrag.h"
#include "view/TrackView.h"
#include "view/ViewSetup.h"

namespace {

// The stored bit is what permits a recall, and the on bit marks the slot used last.
// SlotCommandButtons leaves at most one button of a row on.
enum : uint32_t { kButtonOn = 0x1, kButtonStored = 0x2 };
// These bits belong to the saved word and differ from the track's own flags: solo is 0x2 here but
// 0x4 in si_Flags, so the words can't be copied across directly.
enum : uint32_t { kWordMuted = 0x1, kWordSoloed = 0x2, kWordMinimised = 0x10, kWordArmed = 0x20, kWordLocked = 0x40 };

bool UserSlot(int32_t slot) { return slot >= 0 && slot < 4; }

// The first track stands for the whole project here: its pane views are the ones saved, and a
// recall gives them to the other tracks too.
void StorePanes(ProjektInfo* pi, ViewSnapshotSlot* s) {
    const int32_t panes = PaneCount(pi);
    SampleInfo* first = FirstTrack(pi);
    for (int32_t p = 0; p < panes && first; ++p) {
        ViewSnapshotPane& sp = s->vss_Panes[p];
        const PaneView& v = first->si_Panes[p];
        sp.vsp_Start = v.pv_VisibleStart;
        sp.vsp_Stop = v.pv_VisibleEnd;
        if (pi->pi_Kind == kProjektVip) {
            ShownTracks(pi, p, &sp.vsp_First, &sp.vsp_End);
        } else {
            // Outside a kProjektVip project the extent is a pair of float values. The casts drop
            // the fraction, so 12.7 is recalled as 12.
            sp.vsp_First = int32_t(v.pv_UpperValue);
            sp.vsp_End = int32_t(v.pv_LowerValue);
        }
    }
    s->vss_PaneCount = panes;
    s->vss_Stored = 1;
}

// Steps 2 and 3 of a recall: the stored spans and vertical extents by the mode bits.
void RecallPanes(ProjektInfo* pi, const ViewSnapshotSlot& s, uint32_t mode) {
    const int32_t count = TrackCount(pi);
    // Zoom alone keeps the position and changes the width, position alone keeps the width and
    // moves the start, and both bits together restore the stored span.
    const uint32_t horizontal = mode & (kSnapHorizontalZoom | kSnapHorizontalPosition);
    for (int32_t p = 0; p < s.vss_PaneCount; ++p) {
        const ViewSnapshotPane& sp = s.vss_Panes[p];
        for (int32_t t = 0; t < count; ++t) {
            PaneView* pv = &TrackAt(pi, t)->si_Panes[p];
            if (horizontal == kSnapHorizontalZoom) {
                ZoomPaneToWidth(pi, pv, std::abs(sp.vsp_Stop - sp.vsp_Start), -1);
            } else if (horizontal && sp.vsp_Start < sp.vsp_Stop) {
                int32_t start = sp.vsp_Start, end = sp.vsp_Stop;
                // Position only: a pane showing 1000 to 3000 with a stored start of 5000 becomes
                // 5000 to 7000.
                if (horizontal == kSnapHorizontalPosition) end = start + (pv->pv_VisibleEnd - pv->pv_VisibleStart);
                // The project may have become shorter since the store, so the end is cut to its
                // length. If the start then lies beyond the end, the view begins at 0.
                end = std::min(end, pi->pi_Length);
                if (start > end) start = 0;
                pv->pv_VisibleStart = start;
                pv->pv_VisibleEnd = end;
            }
            if ((mode & (kSnapVerticalZoom | kSnapVerticalPosition)) && pi->pi_Kind != kProjektVip) {
                pv->pv_UpperValue = float(sp.vsp_First);
                pv->pv_LowerValue = float(sp.vsp_End);
            }
        }
        // A kProjektVip project keeps its vertical extent as a track range per pane in the
        // project, so it is written once per pane, outside the track loop. Tracks may have been
        // removed since the store, hence the limits against the count.
        if ((mode & (kSnapVerticalZoom | kSnapVerticalPosition)) && pi->pi_Kind == kProjektVip) {
            pi->pi_VisibleStartChannels[p] = sp.vsp_First > count ? 0 : sp.vsp_First;
            pi->pi_VisibleEndChannels[p] = std::min(sp.vsp_End, count);
        }
    }
}

void RedrawButtonRow(ProjektInfo* pi) {
    for (int32_t i = 0; i < 4; ++i) DrawProjectButton(i, nullptr, pi);
}

// Steps 1 to 3 of the commands; false when nothing more happens.
bool SlotCommandButtons(ProjektInfo* pi, uint32_t* row, ViewSnapshotSlot* slots, int32_t slot, int32_t mode) {
    uint32_t& button = row[slot];
    // Deleting clears the button bits and the stored mark but leaves the saved panes in place.
    if (mode == -1) {
        button &= ~(kButtonOn | kButtonStored);
        slots[slot].vss_Stored = 0;
        RedrawButtonRow(pi);
        return false;
    }
    // An empty slot accepts a store and nothing else. The return comes before the row is changed,
    // so the previously lit button stays lit.
    if (!(button & kButtonStored)) {
        if (mode != 1) return false;
        button |= kButtonStored;
    }
    for (int32_t i = 0; i < 4; ++i) row[i] = i == slot ? (row[i] | kButtonOn) : (row[i] & ~kButtonOn);
    RedrawButtonRow(pi);
    return true;
}

void StatusText(int32_t id, const char* text) { svc::app::SetStatusText(0, LoadResString(id, text), 0); }

}  // namespace

// After the buttons are done, a mode other than 1 means recall, because -1 has already ended in
// SlotCommandButtons.
void StateSnapshotCommand(ProjektInfo* pi, int32_t slot, int32_t mode) {
    if (!pi || !UserSlot(slot)) return;
    ProjektViewRecord& r = pi->pi_ViewRecord;
    if (!SlotCommandButtons(pi, r.pvr_StateButtons, r.pvr_StateSlots, slot, mode)) return;
    if (mode == 1)
        StoreStateSnapshot(pi, slot);
    else
        RecallStateSnapshot(pi, slot, 0);
}

void ZoomSnapshotCommand(ProjektInfo* pi, int32_t slot, int32_t mode) {
    if (!pi || !UserSlot(slot)) return;
    ProjektViewRecord& r = pi->pi_ViewRecord;
    if (!SlotCommandButtons(pi, r.pvr_ZoomButtons, r.pvr_ZoomSlots, slot, mode)) return;
    if (mode == 1)
        StoreZoomSnapshot(pi, slot);
    else
        RecallZoomSnapshot(pi, slot, 1);
}

void StoreZoomSnapshot(ProjektInfo* pi, int32_t slot) {
    if (!pi || !UserSlot(slot)) return;
    StorePanes(pi, &pi->pi_ViewRecord.pvr_ZoomSlots[slot]);
}

void RecallZoomSnapshot(ProjektInfo* pi, int32_t slot, int32_t redraw) {
    if (!pi || !UserSlot(slot) || TrackCount(pi) == 0) return;
    const ViewSnapshotSlot& s = pi->pi_ViewRecord.pvr_ZoomSlots[slot];
    // The pane count indexes the pane arrays in RecallPanes and becomes the number of displays, so
    // it is checked before either use.
    if (!s.vss_Stored || s.vss_PaneCount < 1 || s.vss_PaneCount > 3) return;
    pi->pi_Displays = s.vss_PaneCount;
    RecallPanes(pi, s, ViewSettings.vs_ZoomStatusStoreFlags);
    if (!redraw) return;
    InvalidateProjectWindow(pi, 0);
    StatusText(322, "With Shift+left mouse click you can store the actual zoom level.");
}

void StoreStateSnapshot(ProjektInfo* pi, int32_t slot) {
    if (!pi || slot < 0 || slot >= kStateSnapshotSlots || slot == 4) return;
    // Slots above 3 save no panes and only fill the track words below.
    if (UserSlot(slot)) StorePanes(pi, &pi->pi_ViewRecord.pvr_StateSlots[slot]);
    const int32_t count = TrackCount(pi);
    for (int32_t t = 0; t < count; ++t) {
        SampleInfo* si = TrackAt(pi, t);
        const uint32_t f = si->si_Flags;
        const int32_t height = si->si_Panes[0].pv_HeightFactor;
        uint32_t word = 0;
        if (f & 0x1) word |= kWordMuted;
        if (f & 0x4) word |= kWordSoloed;
        if (f & 0x40) word |= kWordLocked;
        if (f & (0x100 | 0x10000000)) word |= kWordArmed;
        // A height factor of -1 marks a minimised track. The factor itself is saved as well, so a
        // recall can put back the exact height.
        if (height == -1) word |= kWordMinimised;
        si->si_Snapshots.tsw_State[slot] = word;
        si->si_Snapshots.tsw_HeightFactor[slot] = height;
    }
}

void RecallStateSnapshot(ProjektInfo* pi, int32_t slot, uint32_t flags) {
    if (!pi || slot < 0 || slot >= kStateSnapshotSlots || slot == 4) return;
    const ViewSnapshotSlot& s = pi->pi_ViewRecord.pvr_StateSlots[slot];
    uint32_t mode;
    if (flags == 0) {
        if (!UserSlot(slot) || s.vss_PaneCount < 1 || s.vss_PaneCount > 3) return;
        pi->pi_Displays = s.vss_PaneCount;
        mode = ViewSettings.vs_StatusStoreFlags & ~kSnapSolo;
        // Solo follows the mute bit in a user recall: an option value of 0x1 becomes 0x3, while
        // 0x2 alone becomes 0.
        if (mode & kSnapMuteSolo) mode |= kSnapSolo;
        RecallPanes(pi, s, mode);
    } else {
        // The flags argument has its own bit values: 0x2 asks for mute, which is kSnapMuteSolo
        // (0x1), and 0x4 asks for solo, which is kSnapSolo (0x2).
        mode = (flags & 0x2 ? kSnapMuteSolo : 0u) | (flags & 0x4 ? kSnapSolo : 0u);
    }
    const int32_t count = TrackCount(pi);
    for (int32_t t = 0; t < count; ++t) {
        SampleInfo* si = TrackAt(pi, t);
        const uint32_t word = si->si_Snapshots.tsw_State[slot];
        auto take = [&](uint32_t bit, bool on) { si->si_Flags = on ? (si->si_Flags | bit) : (si->si_Flags & ~bit); };
        if (mode & kSnapMuteSolo) take(0x1, word & kWordMuted);
        if (mode & kSnapSolo) take(0x4, word & kWordSoloed);
        if (mode & kSnapRecord) SetTrackRecordArm(pi, t, (word & kWordArmed) ? 1 : 0);
        if (mode & kSnapLock) {
            take(0x40, word & kWordLocked);
            DrawTrackButton(&TrackControlsOf(si)->tc_Controls[kTcLock], pi, nullptr);
        }
        if (mode & kSnapVerticalZoom) {
            SetTrackMinimized(pi, t, (word & kWordMinimised) ? 1 : 0, 0);
            // Written after SetTrackMinimized, so that the stored factor is the value that
            // remains.
            si->si_Panes[0].pv_HeightFactor = si->si_Snapshots.tsw_HeightFactor[slot];
        }
    }
    // Runs once after the loop, when the mute and solo flags of the whole project are final.
    ApplyMuteSoloStates(pi, 0);
    if (flags) return;
    if (CKor4View* view = ViewOfProjekt(pi)) view->LayoutProjectView();
    InvalidateProjectWindow(pi, 0);
    StatusText(320, "With Shift+left mouse click you can store the actual zoom level , scroll position, mute and solo states ");
}

void ResetViewSnapshots(ProjektInfo* pi) {
    if (!pi) return;
    ProjektViewRecord& r = pi->pi_ViewRecord;
    const int32_t count = TrackCount(pi);
    const SampleInfo* first = FirstTrack(pi);
    // One template slot is copied into both sets. Its stored mark is 0, so RecallZoomSnapshot
    // ignores a slot until something is stored in it.
    ViewSnapshotSlot whole{};
    whole.vss_PaneCount = 1;
    whole.vss_Panes[0].vsp_Stop = std::max(0, pi->pi_Length);
    if (pi->pi_Kind == kProjektVip) {
        whole.vss_Panes[0].vsp_End = count;
    } else if (first) {
        whole.vss_Panes[0].vsp_First = first->si_MaxValue;
        whole.vss_Panes[0].vsp_End = first->si_MinValue;
    }
    for (ViewSnapshotSlot& s : r.pvr_StateSlots) s = whole;
    for (ViewSnapshotSlot& s : r.pvr_ZoomSlots) s = whole;
    for (int32_t i = 0; i < 4; ++i) r.pvr_StateButtons[i] = r.pvr_ZoomButtons[i] = 0;
}
