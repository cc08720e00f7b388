/*
 * Turns mouse presses in the track view into changes of track and project state. A press is tried
 * against the project buttons, then the shown tracks' faders and buttons, then the pane zoom
 * buttons and the scroll bars, and the first taker ends the search by returning 1. The setters in
 * the lower half change bits in si_Flags, carry the change to a linked partner where it applies
 * and redraw the buttons concerned; several of them record an undo step. Mute and solo changes
 * that the mixer service does not take itself come together in ApplyMuteSoloStates, which derives
 * the dependent bits and copies the result into the words the mix reads.
 */
#include "view/HeaderClicks.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "controls/services/DialogsUiService.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/RecordUiService.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RenderWords.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "edit/TrackProperties.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/WaveDevices.h"
#include "engine/render/VipTrackMix.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "project/Envelopes.h"
#include "view/DrawModes.h"
#include "view/EnvelopePainter.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/PaneScroll.h"
#include "view/Redraw.h"
#include "view/TrackHeader.h"
#include "view/TrackLayoutDrag.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewSetup.h"
#include "view/ViewSnapshots.h"
#include "view/ZoomScroll.h"

namespace {

constexpr int32_t kStrButtonFader = 584;
constexpr uint32_t kHeaderClicksKeyShift = 0x4;
constexpr uint32_t kFMuted = 0x1, kFSoloed = 0x4, kFSoloElsewhere = 0x10, kFLocked = 0x40, kFArmed = 0x100,
                   kFMonitoring = 0x800, kFVolumeCurve = 0x4000, kFLinked = 0x8000, kFSurround = 0x10000,
                   kFPanCurve = 0x40000, kFGrayMeters = 0x80000, kFMidiArmed = 0x10000000,
                   kFSurroundHeld = 0x40000000, kFAudibility = 0x80000000;
// Single project buttons by their place in pc_Singles.
enum { kSingleMultiIo, kSingleSurround, kSingleMarkers, kSingleGrid, kSingleGlobalMute, kSingleGlobalSolo,
       kSingleMixFx, kSingleHideBusses, kSingleLockMarkers };
enum { kZoomVIn, kZoomVOut, kZoomHIn, kZoomHOut, kZoomHMenu, kZoomVMenu };

// Row kind and slot of the store button whose popup was opened last, kept for
// GetSnapshotPopupSlot. Both are -1 until a first popup.
int32_t g_PopupKind = -1, g_PopupSlot = -1;

// The right and bottom edges are exclusive: with he_X 10 and he_Width 20, x from 10 to 29 hits and
// 30 does not. An element without width or height is never hit, so a zero size is enough to take
// it out of play.
bool Hit(const HeaderElement& he, int32_t x, int32_t y) {
    return he.he_Height > 0 && he.he_Width > 0 && x >= he.he_X && x < he.he_X + he.he_Width && y >= he.he_Y &&
           y < he.he_Y + he.he_Height;
}

// Callers ask this before testing track rectangles, since Hit looks at geometry alone and knows
// nothing of the project kind or the draw mode.
bool HasHeaderControls(const ProjektInfo* pi) {
    return pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView) && (DrawModeOf(pi)->dm_ObjectFlags & kDmButtons);
}
bool IsWaveOrView(const ProjektInfo* pi) { return pi->pi_Kind == kProjektWave || (pi->pi_State & kPsVipView); }

void Undo(ProjektInfo* pi) { CreateUndoProjekt(pi, kStrButtonFader, 0, 0); }

HWND View(ProjektInfo* pi) { return ViewWindowOf(pi); }

void SetBit(SampleInfo* si, uint32_t bit, bool on) { si->si_Flags = on ? (si->si_Flags | bit) : (si->si_Flags & ~bit); }

bool Armed(const SampleInfo* si) { return (si->si_Flags & (kFArmed | kFMidiArmed)) != 0; }

// The partner when the pair is linked (its link bit set).
SampleInfo* LinkedPartner(ProjektInfo* pi, SampleInfo* si) {
    SampleInfo* partner = GetPairedTrack(pi, si);
    return partner && (si->si_Flags & kFLinked) ? partner : nullptr;
}

void RedrawButton(ProjektInfo* pi, SampleInfo* si, int32_t control) {
    DrawTrackButton(&TrackControlsOf(si)->tc_Controls[control], pi, nullptr);
}

void RedrawTrackAndPartner(ProjektInfo* pi, SampleInfo* si) {
    RedrawTrackInPanes(pi, si);
    if (SampleInfo* partner = LinkedPartner(pi, si)) RedrawTrackInPanes(pi, partner);
}

bool RecordRunning() { return RecordingRunning != 0; }

// Level and pan of one track with its envelope rescaled from the old value.
void ApplyLevel(ProjektInfo* pi, SampleInfo* si, int32_t level) {
    const int32_t old = si->si_Volume;
    // The first call erases the curve and has to run while the old level and points still stand;
    // the second, after the rescale, draws the new one. Without the first, the old curve would
    // stay on screen.
    InvertEnvelope(pi, si, 0, -1, nullptr);
    SetTrackVolume(pi, si, level);
    // The scale uses the level the track ended up with, which SetTrackVolume may have altered from
    // the requested one.
    RescaleEnvelope(si, old, si->si_Volume, 0);
    InvertEnvelope(pi, si, 0, -1, nullptr);
    FormatTrackVolume(pi, si);
    TrackControls* tc = TrackControlsOf(si);
    DrawTrackSlider(pi, &tc->tc_Controls[kTcVolume], si->si_Volume, &tc->tc_Controls[kTcVolumeLabel]);
}

// The pair's level in proportion to the track's change.
int32_t PairLevel(int32_t oldLevel, int32_t level, int32_t pairLevel) {
    // Levels are shifted by 32768 so that the bottom of the scale counts as zero, then scaled by
    // the same factor. A move from 0 to -16384 is a factor of 0.5, so a pair at -16384 goes to
    // 8192 - 32768 = -24576. Raising old to at least -32767 keeps the divisor at 1 or more.
    const double old = std::max(oldLevel, -32767);
    const int32_t v =
        int32_t(std::trunc((double(level) + 32768.0) / (old + 32768.0) * (double(pairLevel) + 32768.0))) - 32768;
    // The result stops one above the bottom, because a pair at exactly -32768 would have a shifted
    // level of 0 and no factor could raise it again.
    return v <= -32768 ? -32767 : v;
}

// Step 2 of a press: the faders and value boxes of one track. 1 when taken.
int32_t ClickTrackFaders(ProjektInfo* pi, SampleInfo* si, int32_t index, int32_t x, int32_t y) {
    HeaderElement* c = TrackControlsOf(si)->tc_Controls;
    if (Hit(c[kTcVolume], x, y)) {
        const int32_t old = si->si_Volume;
        const int32_t kind = ClickTrackSlider(pi, si, &c[kTcVolume], x, y);
        if (kind == 1 || kind == 2) {
            // For these kinds the slider has already written the new level into si_Volume. It is
            // read out and the old one put back, because SetHeaderTrackLevel takes the starting
            // level for the envelope rescale and the pair's proportion from that field.
            const int32_t level = RenderLoad(si->si_Volume);
            // The render reads the level while this drag writes it.
            RenderStore(si->si_Volume, old);
            SetHeaderTrackLevel(pi, index, level);
            RedrawTrackAndPartner(pi, si);
        }
        if (si->si_Volume != old) Undo(pi);
        return kind ? 1 : 0;
    }
    if (Hit(c[kTcPan], x, y)) {
        const int32_t old = si->si_Pan;
        const int32_t kind = ClickTrackSlider(pi, si, &c[kTcPan], x, y);
        if (si->si_Pan != old) Undo(pi);
        return kind ? 1 : 0;
    }
    for (int32_t box : {kTcVolumeLabel, kTcPanLabel}) {
        if (!Hit(c[box], x, y)) continue;
        BeginSliderDrag(si, &c[box], x, y);
        return 1;
    }
    return 0;
}

void ToggleMonitoring(ProjektInfo* pi, SampleInfo* si) {
    // Only the low-latency driver has a monitor matrix to switch; elsewhere the bit is cleared.
    if (IO_IsAsioMode()) {
        SetBit(si, kFMonitoring, !(si->si_Flags & kFMonitoring));
        IO_UpdateAsioMonitorMatrix(pi, 1);
    } else {
        SetBit(si, kFMonitoring, false);
    }
    DrawTrackRecordControls(pi, si, nullptr);
    svc::mixerui::UpdateInputLabel(pi, si);
}

void ToggleLink(ProjektInfo* pi, SampleInfo* si) {
    SampleInfo* partner = GetPairedTrack(pi, si);
    SetBit(si, kFLinked, !(si->si_Flags & kFLinked));
    // The whole flag word is copied, not the link bit alone: the partner also takes over the
    // track's mute, solo, lock, arm and curve bits, both when linking and when unlinking.
    if (partner) partner->si_Flags = si->si_Flags;
    DrawTrackButton(&TrackControlsOf(si)->tc_Controls[kTcPanCurve], pi, nullptr);
    InvalidateProjectWindow(pi, 1);
    Undo(pi);
}

void ToggleMinimised(ProjektInfo* pi, int32_t index, SampleInfo* si) {
    const PaneView& v = si->si_Panes[ActivePaneIndex(pi)];
    // A track counts as small when it is flagged minimised or its height in the active pane is
    // under the full header height, so a low track that was never flagged is restored by the press
    // instead of being minimised.
    const bool restore = IsTrackMinimized(pi, index) || v.pv_Height < SkinFullTrackHeight();
    SetTrackMinimized(pi, index, restore ? 0 : 1, 1);
    if (CKor4View* view = ViewOfProjekt(pi)) view->LayoutProjectView();
    InvalidateProjectWindow(pi, 1);
}

int32_t ClickPluginSlot(ProjektInfo* pi, int32_t index, int32_t x, int32_t y) {
    RECT r{};
    uint32_t flags = 0;
    const int32_t slot = FindPluginSlotAt(pi, index, x, y, &r, &flags);
    if (slot < 0) return 0;
    // Bit 0x1 from FindPluginSlotAt says the press was on the menu part; elsewhere on the slot it
    // toggles the effect. Without a provider for the action nothing happens, but the press is
    // still taken, so no later control gets it.
    if (flags & 0x1) {
        if (!svc::effectsui::Provider().ShowEffectInsertMenu) return 1;
        SetCurrentTrack(pi, index, 0, 1);
        svc::effectsui::ShowEffectInsertMenu(pi, index, slot, x, y);
    } else if (svc::effectsui::Provider().ToggleTrackFxSlot) {
        svc::effectsui::ToggleTrackFxSlot(pi, index, slot);
        SampleInfo* si = TrackOfIndex(pi, index);
        DrawTrackPluginSlots(pi, si, &si->si_Panes[0], nullptr);
    }
    return 1;
}

// Step 3: the buttons of one track. 1 when one took the press.
int32_t ClickTrackButtons(ProjektInfo* pi, SampleInfo* si, int32_t index, int32_t x, int32_t y, uint32_t keys) {
    HeaderElement* c = TrackControlsOf(si)->tc_Controls;
    const bool shift = (keys & kHeaderClicksKeyShift) != 0;
    const POINT at{x, y};
    auto hit = [&](int32_t k) { return Hit(c[k], x, y); };
    // The second track of a linked pair shows none of the state buttons.
    if (!IsSecondOfLinkedPair(pi, si)) {
        if (hit(kTcLock)) return SetTrackLock(pi, index, shift ? 1 : 0), 1;
        // The same element serves as link button on tracks with one of the 0x1800 format bits and
        // as pan curve button on the others, so this test must stay ahead of the plain pan curve
        // test below.
        if (hit(kTcPanCurve) && (si->si_Format & 0x1800)) return ToggleLink(pi, si), 1;
        if (hit(kTcVolumeCurve)) return SetVolumeCurveActive(pi, index, -1), 1;
        if (hit(kTcPanCurve)) {
            // A track that is not stereo keeps its pan curve state, yet the press is used up.
            if (si->si_Channels == 2) TogglePanCurveActive(pi, index);
            return 1;
        }
        if (hit(kTcTrackInfo)) {
            if (shift) {
                BeginTrackDrag(pi, index);
            } else if (svc::dialogsui::Provider().EditTrackProperties) {
                SetCurrentTrack(pi, index, 0, 1);
                svc::dialogsui::EditTrackProperties(pi, index);
            }
            return 1;
        }
        if (hit(kTcMute)) return ToggleTrackMuteInMixer(pi, index), 1;
        if (hit(kTcSolo)) return SetTrackSolo(pi, index, shift ? 1 : 0, -1), 1;
        if (hit(kTcRecord)) return ToggleTrackRecordArm(pi, index, shift ? 1 : 0), 1;
        if (hit(kTcMonitoring)) return ToggleMonitoring(pi, si), 1;
    }
    if (hit(kTcTrackType)) {
        SetCurrentTrack(pi, index, 0, 1);
        ShowGeneralPopup(pi, View(pi), at, "POPUP_TRACKTYPE", nullptr);
        return 1;
    }
    if (hit(kTcRecordDevice)) {
        SetCurrentTrack(pi, index, 0, 1);
        ShowRecordInputMenu(pi, 0, at, View(pi));
        return 1;
    }
    if (hit(kTcPlayDevice)) {
        SetCurrentTrack(pi, index, 0, 1);
        ShowTrackOutputMenu(pi, 0, at, View(pi), index, -1, 0, "POPUP_TRACKOUTPUT");
        return 1;
    }
    if (hit(kTcPlugins)) return svc::effectsui::OpenTrackPluginDialog(pi, index), 1;
    if (hit(kTcFx)) return svc::mixerui::OpenTrackEffectOrder(pi, index), 1;
    if (hit(kTcMinimize)) return ToggleMinimised(pi, index, si), 1;
    return ClickPluginSlot(pi, index, x, y);
}

bool FoldedBus(const ProjektInfo* pi, const SampleInfo* si) { return IsTrackHiddenInView(pi, si) != 0; }

// The store buttons: row 0 the state snapshots (popup kind 19), row 1 the zoom ones (20).
int32_t ClickStoreButtons(ProjektInfo* pi, ProjectControls* pc, int32_t x, int32_t y, uint32_t flags) {
    for (int32_t row = 0; row < 2; ++row) {
        for (int32_t i = 0; i < 4; ++i) {
            if (!Hit(pc->pc_Rows[row][i], x, y)) continue;
            const ProjektViewRecord& r = pi->pi_ViewRecord;
            // Bit 0x1 tells an ordinary press. Without it the button opens its popup, and the kind
            // and slot have to be stored before the menu runs.
            if (!(flags & 0x1)) {
                g_PopupKind = row == 0 ? 19 : 20;
                g_PopupSlot = i;
                TrackNamedPopupMenu("POPUP_SNAPSHOT_VIP", POINT{x, y}, ui::TPM_RIGHTBUTTON, View(pi));
                return 1;
            }
            const uint32_t button = row == 0 ? r.pvr_StateButtons[i] : r.pvr_ZoomButtons[i];
            // Mode 1 applies when the button lacks bit 0x2 or bit 0x4 is in flags, which
            // ClickHeaderControls passes on from Shift. A button with 0x2 gives 0 for flags 0x1
            // and 1 for flags 0x5.
            const int32_t mode = !(button & 0x2) || (flags & 0x4) ? 1 : 0;
            if (row == 0)
                StateSnapshotCommand(pi, i, mode);
            else
                ZoomSnapshotCommand(pi, i, mode);
            return 1;
        }
    }
    return 0;
}

// Global mute and solo: release all into the memory, or bring the memory back.
void GlobalMuteOrSolo(ProjektInfo* pi, bool solo) {
    if (svc::mixerui::SetTrackMuteSolo(pi, nullptr, nullptr, 0, solo ? 4 : 2, 0)) return;
    const uint32_t bit = solo ? kFSoloed : kFMuted;
    const int32_t memory = solo ? kSoloMemorySlot : kMuteMemorySlot;
    bool any = false;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) any = any || (FromNode<SampleInfo>(n)->si_Flags & bit);
    if (any) {
        // Stored before clearing, or the memory slot would hold the cleared states and the next
        // press could bring nothing back.
        StoreStateSnapshot(pi, memory);
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) SetBit(FromNode<SampleInfo>(n), bit, false);
    } else {
        // No track has the bit, so the memory is recalled instead; the last argument tells mute
        // (0x2) from solo (0x4), the same codes the mixer call uses.
        RecallStateSnapshot(pi, memory, solo ? 0x4 : 0x2);
    }
    ApplyMuteSoloStates(pi, 0);
}

}  // namespace

void SetHeaderTrackLevel(ProjektInfo* pi, int32_t track, int32_t level) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    if (!si) return;
    // Read before ApplyLevel overwrites it; the pair's proportion is measured from this level.
    const int32_t old = si->si_Volume;
    ApplyLevel(pi, si, level);
    // The pair follows the fader's value, not the unity snap of the track's own level.
    if (SampleInfo* partner = LinkedPartner(pi, si)) ApplyLevel(pi, partner, PairLevel(old, level, partner->si_Volume));
    svc::mixerui::SetTrackLevel(pi, si, si->si_Volume);
}

int32_t ClickHeaderControls(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keyFlags) {
    if (!pi) return 0;
    if (HasHeaderControls(pi)) {
        if (ClickProjectButtons(pi, x, y, 0x1 | (keyFlags & kHeaderClicksKeyShift))) return 1;
        int32_t first = 0, end = 0;
        ShownTracks(pi, 0, &first, &end);
        for (int32_t i = first; i < end; ++i) {
            SampleInfo* si = TrackOfIndex(pi, i);
            if (!si) continue;
            if (ClickTrackFaders(pi, si, i, x, y)) return 1;
            // Faders are tried first and for folded busses too; the buttons of a folded bus take
            // no press.
            if (!FoldedBus(pi, si) && ClickTrackButtons(pi, si, i, x, y, keyFlags)) return 1;
        }
    }
    if (ClickPaneButtons(pi, x, y, keyFlags)) return 1;
    if (ProjectControls* pc = ProjectControlsOf(pi)) {
        if (IsWaveOrView(pi)) {
            const UINT command = Hit(pc->pc_BypassLeft, x, y) ? 33835 : Hit(pc->pc_BypassRight, x, y) ? 33834 : 0;
            if (command) {
                // Posted, not sent, so the command runs after this handler has returned. Without a
                // view window nothing is posted, but the press still counts as taken.
                if (HWND view = View(pi)) ui::PostMessage(ui::GetTopLevel(view), WM_COMMAND, command, 0);
                return 1;
            }
        } else if (HasHeaderControls(pi) && Hit(pc->pc_Singles[kSingleHideBusses], x, y) &&
                   pc->pc_Singles[kSingleHideBusses].he_Id) {
            SetBussesHidden(pi, AreBussesHidden(pi) ? 0 : 1);
            return 1;
        }
    }
    if (const int32_t bar = FindScrollBarAt(pi, x, y); bar >= 0) {
        PressScrollBar(pi, bar, x, y, keyFlags);
        return 1;
    }
    return 0;
}

int32_t ClickProjectButtons(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    if (!pi || !HasHeaderControls(pi)) return 0;
    ProjectControls* pc = ProjectControlsOf(pi);
    if (ClickStoreButtons(pi, pc, x, y, flags)) return 1;
    // The buttons from here on react to an ordinary press only; the store buttons above also
    // answer without bit 0x1, with their popup.
    if (!(flags & 0x1)) return 0;
    HeaderElement* s = pc->pc_Singles;
    if (Hit(s[kSingleGlobalMute], x, y)) return GlobalMuteOrSolo(pi, false), 1;
    if (Hit(s[kSingleGlobalSolo], x, y)) return GlobalMuteOrSolo(pi, true), 1;
    if (Hit(s[kSingleMultiIo], x, y)) {
        // Playback blocks the change but not the press, which is consumed all the same.
        if (!PlaybackRunning) svc::mixerui::SetMasterOutputMode(pi, pi->pi_OutputMode == 1 ? 1 : 0);
        return 1;
    }
    if (Hit(s[kSingleSurround], x, y)) {
        if (!PlaybackRunning && svc::mixerui::Provider().SetProjectSurround) {
            const bool on = !(pi->pi_Surround.sl_Switch & 1);
            // Leaving surround puts the output mode at 1 before the mixer is told, so the mode is
            // already in place when that call runs.
            if (!on) pi->pi_OutputMode = 1;
            svc::mixerui::SetProjectSurround(pi, on ? 1 : 0);
            DrawTrackButton(&s[kSingleSurround], pi, nullptr);
        }
        return 1;
    }
    if (Hit(s[kSingleGrid], x, y)) {
        ShowGeneralPopup(pi, View(pi), POINT{x, y}, "POPUP_GRID", nullptr);
        return 1;
    }
    if (Hit(s[kSingleMarkers], x, y)) {
        ShowMarkerListPopup(pi, 0, POINT{x, y}, View(pi));
        return 1;
    }
    if (Hit(s[kSingleLockMarkers], x, y)) {
        pi->pi_ViewRecord.pvr_Flags ^= kPvMarkersLocked;
        DrawTrackButton(&ProjectControlsOf(pi)->pc_Singles[kSingleLockMarkers], pi, nullptr);
    }
    return 0;
}

int32_t ClickPaneButtons(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keyFlags) {
    ProjektViewState* vs = pi ? ViewStateOf(pi, false) : nullptr;
    if (!vs) return 0;
    for (int32_t p = 0; p < PaneCount(pi); ++p) {
        for (int32_t z = 0; z < 6; ++z) {
            HeaderElement& he = vs->vw_ZoomButtons[p][z];
            if (!he.he_Id || !Hit(he, x, y)) continue;
            if (z == kZoomHMenu || z == kZoomVMenu) {
                // Bars are numbered with the vertical ones from 0 and the horizontal ones from 3:
                // for pane 1 the popup gets 1 for vertical and 4 for horizontal.
                ShowScrollBarPopup(pi, View(pi), POINT{x, y}, z == kZoomHMenu ? 3 + p : p);
                return 1;
            }
            // The zoom calls below take no pane number, so the pane whose button was pressed is
            // made the active one first.
            SetActivePane(pi, p);
            // The button is drawn lit, the zoom call runs, then it is drawn normal again; the on
            // state does not outlive this press.
            he.he_State |= kHeOn;
            DrawTrackButton(&he, pi, nullptr);
            switch (z) {
                case kZoomVIn: ZoomInVertical(pi); break;
                case kZoomVOut: ZoomOutVertical(pi); break;
                case kZoomHIn: ZoomInPane(pi, (keyFlags & kHeaderClicksKeyShift) ? 1 : 0); break;
                default: ZoomOutPane(pi, (keyFlags & kHeaderClicksKeyShift) ? 1 : 0); break;
            }
            he.he_State &= ~kHeOn;
            DrawTrackButton(&he, pi, nullptr);
            return 1;
        }
    }
    return 0;
}

int32_t DoubleClickHeaderControls(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi) return 0;
    if (HasHeaderControls(pi)) {
        int32_t first = 0, end = 0;
        ShownTracks(pi, 0, &first, &end);
        for (int32_t i = first; i < end; ++i) {
            SampleInfo* si = TrackOfIndex(pi, i);
            if (!si) continue;
            HeaderElement* c = TrackControlsOf(si)->tc_Controls;
            if (Hit(c[kTcVolume], x, y)) {
                const int32_t old = si->si_Volume;
                // Resetting uses the same path as the fader, so a linked partner moves in
                // proportion instead of jumping to its own default.
                SetHeaderTrackLevel(pi, i, c[kTcVolume].he_Default);
                RedrawTrackAndPartner(pi, si);
                if (si->si_Volume != old) Undo(pi);
                return 1;
            }
            if (Hit(c[kTcPan], x, y)) {
                const int32_t old = si->si_Pan;
                SetTrackPan(pi, si, c[kTcPan].he_Default);
                if (si->si_Pan != old) Undo(pi);
                return 1;
            }
            if (IsSecondOfLinkedPair(pi, si) || FoldedBus(pi, si)) continue;
            if (Hit(c[kTcMute], x, y)) return ToggleTrackMuteInMixer(pi, i), 1;
            // Passing the current state instead of -1 keeps this track's solo as it is while the
            // exclusive flag clears the other tracks, a linked partner excepted. If the first
            // press has just soloed the track, the double click leaves it soloed alone.
            if (Hit(c[kTcSolo], x, y)) return SetTrackSolo(pi, i, 1, (si->si_Flags & kFSoloed) ? 1 : 0), 1;
            if (Hit(c[kTcVolumeLabel], x, y)) return OpenValueEdit(pi, si, 0), 1;
            if (Hit(c[kTcPanLabel], x, y)) return OpenValueEdit(pi, si, 1), 1;
        }
    }
    if (ClickPaneButtons(pi, x, y)) return 1;
    int32_t row = 0, index = 0;
    if (FindTimeEditAt(pi, x, y, &row, &index)) return OpenTimeEdit(pi, row, index), 1;
    return 0;
}

void GetSnapshotPopupSlot(int32_t* kind, int32_t* slot) {
    if (kind) *kind = g_PopupKind;
    if (slot) *slot = g_PopupSlot;
}

// ---- right-button hit tests -------------------------------------------------------------

namespace {

// Tracks are searched in view order and, within a track, the controls in the order given, so the
// first entry wins where two overlap. found is left untouched on a miss and may be null.
int32_t TrackWithControlAt(ProjektInfo* pi, int32_t x, int32_t y, std::initializer_list<int32_t> which, int32_t* found) {
    if (!pi || !HasHeaderControls(pi)) return -1;
    int32_t first = 0, end = 0;
    ShownTracks(pi, 0, &first, &end);
    for (int32_t i = first; i < end; ++i) {
        SampleInfo* si = TrackOfIndex(pi, i);
        if (!si) continue;
        HeaderElement* c = TrackControlsOf(si)->tc_Controls;
        for (int32_t k : which)
            if (Hit(c[k], x, y)) {
                if (found) *found = k;
                return i;
            }
    }
    return -1;
}

}  // namespace

int32_t FindMuteSoloOutputButtonAt(ProjektInfo* pi, int32_t x, int32_t y, int32_t* pane, int32_t* kind) {
    int32_t control = -1;
    const int32_t t = TrackWithControlAt(pi, x, y, {kTcMute, kTcSolo, kTcPlayDevice}, &control);
    // On a miss pane and kind keep whatever the caller had in them. On a hit kind is 1 for mute, 2
    // for solo and 4 for the output button.
    if (t < 0) return -1;
    if (pane) *pane = 0;
    if (kind) *kind = control == kTcMute ? 1 : control == kTcSolo ? 2 : 4;
    return t;
}

int32_t RightClickTrackTypeOrEffects(ProjektInfo* pi, int32_t x, int32_t y) {
    int32_t control = -1;
    const int32_t t = TrackWithControlAt(pi, x, y, {kTcTrackType, kTcFx}, &control);
    if (t < 0) return 0;
    SetCurrentTrack(pi, t, 0, 1);
    if (control == kTcTrackType)
        ShowGeneralPopup(pi, View(pi), POINT{x, y}, "POPUP_TRACKTYPE", nullptr);
    else
        svc::effectsui::ShowEffectInsertMenu(pi, t, -1, x, y);
    return 1;
}

int32_t RightClickTrackProperties(ProjektInfo* pi, int32_t x, int32_t y) {
    const int32_t t = TrackWithControlAt(pi, x, y, {kTcTrackInfo}, nullptr);
    if (t < 0) return 0;
    SetCurrentTrack(pi, t, 0, 1);
    ShowGeneralPopup(pi, View(pi), POINT{x, y}, "POPUP_TRACKTYPE", nullptr);
    return 1;
}

int32_t RightReleasePluginControls(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi || !HasHeaderControls(pi)) return 0;
    int32_t first = 0, end = 0;
    ShownTracks(pi, 0, &first, &end);
    for (int32_t t = first; t < end; ++t) {
        const int32_t slot = FindPluginSlotAt(pi, t, x, y, nullptr, nullptr);
        if (slot < 0) continue;
        SetCurrentTrack(pi, t, 0, 1);
        svc::effectsui::ShowEffectInsertMenu(pi, t, slot, x, y);
        return 1;
    }
    return 0;
}

int32_t FindRecordButtonAt(ProjektInfo* pi, int32_t x, int32_t y) {
    return TrackWithControlAt(pi, x, y, {kTcRecord, kTcRecordDevice, kTcMonitoring}, nullptr);
}

int32_t FindPanControlAt(ProjektInfo* pi, int32_t x, int32_t y) {
    return TrackWithControlAt(pi, x, y, {kTcPanCurve, kTcPan}, nullptr);
}

int32_t FindTimeEditAt(ProjektInfo* pi, int32_t x, int32_t y, int32_t* row, int32_t* index) {
    const ProjektViewState* vs = pi ? ViewStateOf(pi, false) : nullptr;
    if (!vs) return 0;
    // The inner loop is bounded by the array size as well as the stored count, so a larger count
    // cannot read past the array. The row reported is the pane number.
    for (int32_t p = 0; p < PaneCount(pi); ++p)
        for (int32_t i = 0; i < vs->vw_TimeDisplayCount[p] && i < kPaneTimeDisplays; ++i)
            if (Hit(vs->vw_TimeDisplays[p][i], x, y)) {
                if (row) *row = p;
                if (index) *index = i;
                return 1;
            }
    return 0;
}

int32_t FindPluginSlotAt(ProjektInfo* pi, int32_t track, int32_t x, int32_t y, RECT* rect, uint32_t* flags) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    if (!si || !HasHeaderControls(pi)) return -1;
    TrackControls* tc = TrackControlsOf(si);
    const HeaderElement& tpl = tc->tc_Controls[kTcPluginSlot];
    const HeaderElement& menu = tc->tc_Controls[kTcPluginMenu];
    if (tpl.he_Height <= 0) return -1;
    const PaneView& pv = si->si_Panes[0];
    const int32_t bottom = pv.pv_Top + pv.pv_Height;
    for (int32_t i = 0;; ++i) {
        HeaderElement slot = tpl;
        // Slots repeat downwards from the template by its height plus the skin's gap. With he_Y
        // 40, height 14 and gap 2, slot 2 starts at 40 + 2 * 16 = 72.
        slot.he_Y = tpl.he_Y + i * (tpl.he_Height + SkinPluginSlotGap());
        // A slot may overhang the pane by up to 2 pixels and still count; from 3 on the search
        // ends.
        if (slot.he_Y + slot.he_Height - 3 >= bottom) break;
        HeaderElement part = menu;
        part.he_Y = slot.he_Y;
        const bool onMenu = Hit(part, x, y);
        if (onMenu || Hit(slot, x, y)) {
            if (rect) *rect = RECT{slot.he_X, slot.he_Y, slot.he_X + slot.he_Width, slot.he_Y + slot.he_Height};
            if (flags) *flags = onMenu ? 0x1 : 0;
            return i;
        }
        // Slots past the last effect are not drawn.
        uint32_t state = 0;
        char name[8];
        // Asked after the hit test, so the first slot this call fails for can still be pressed.
        // When it first fails at i = 2, slots 0, 1 and 2 are found and slot 3 is not.
        if (!svc::effectsui::GetTrackFxSlot(pi, si, i, name, sizeof name, &state)) break;
    }
    return -1;
}

// ---- track states ------------------------------------------------------------------------

int32_t SetTrackRecordArm(ProjektInfo* pi, int32_t track, int32_t mode) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    // Arming through this function is frozen while a recording runs. The return value 0 covers
    // this case, a request that changes nothing and a track just disarmed alike.
    if (!si || RecordRunning()) return 0;
    int32_t armedNow = 0;
    if (Armed(si)) {
        // Mode 1 arms, 0 disarms and anything else, such as the -1 of ToggleTrackRecordArm,
        // toggles. A request for the state the track already has returns before any redraw or
        // reopening of the monitoring.
        if (mode == 1) return 0;
        SetBit(si, kFArmed | kFMidiArmed, false);
    } else {
        if (mode == 0) return 0;
        if (IsMidiTrack(si)) {
            SetBit(si, kFMidiArmed, true);
        } else {
            SetBit(si, kFArmed, true);
            DisarmConflictingTracks(pi, si->si_TrackSettings[kTsRecordDeviceSlot], track,
                                    si->si_TrackSettings[kTsRecordChannels]);
        }
        armedNow = 1;
    }
    if (IsTrackShownInView(pi, track)) DrawTrackRecordControls(pi, si, nullptr);
    svc::mixerui::UpdateInputLabel(pi, si);
    // An armed MIDI track plays its input through.
    if (IsMidiTrack(si)) svc::midiui::OpenProjectMidiOutputs(pi);
    // Monitoring follows the armed tracks.
    if (svc::recordui::IsInputMonitoringOn()) {
        svc::recordui::CloseInputMonitoring(pi);
        svc::recordui::OpenInputMonitoring(pi, pi->pi_Rate);
    }
    return armedNow;
}

namespace {

void SwitchTrackKind(ProjektInfo* pi, int32_t track, bool midi) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    // A track already of the wanted kind is left alone, including its arm state.
    if (!si || IsMidiTrack(si) == midi) return;
    // Choosing the kind is choosing to record it: the track comes out armed for that kind.
    SetBit(si, kFArmed | kFMidiArmed, false);
    SetBit(si, midi ? kFMidiArmed : kFArmed, true);
    si->si_MidiSettings[0] = midi ? 1 : 0;
    UpdateTrackInputLabel(pi, si, 0);
    // The device handed to the conflict check depends on the new kind: the MIDI record device or
    // the audio record device slot.
    DisarmConflictingTracks(pi, midi ? si->si_MidiRecordDevice : si->si_TrackSettings[kTsRecordDeviceSlot], track,
                            si->si_TrackSettings[kTsRecordChannels]);
    if (IsTrackShownInView(pi, track)) DrawTrackRecordControls(pi, si, nullptr);
    svc::midiui::OpenProjectMidiOutputs(pi);
    svc::mixerui::UpdateInputLabel(pi, si);
    if (svc::recordui::IsInputMonitoringOn()) {
        svc::recordui::CloseInputMonitoring(pi);
        svc::recordui::OpenInputMonitoring(pi, pi->pi_Rate);
    }
}

}  // namespace

void MakeMidiTrack(ProjektInfo* pi, int32_t track) { SwitchTrackKind(pi, track, true); }
void MakeAudioTrack(ProjektInfo* pi, int32_t track) { SwitchTrackKind(pi, track, false); }

void ToggleTrackRecordArm(ProjektInfo* pi, int32_t track, int32_t all) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    if (!si || RecordRunning()) return;
    if (all) {
        const bool midi = IsMidiTrack(si);
        // The new state is worked out from the clicked track before anything changes and then
        // asked of all the others, so mixed states are brought into line. Conflict handling in
        // SetTrackRecordArm may still disarm some again.
        const bool arm = !(si->si_Flags & (midi ? kFMidiArmed : kFArmed));
        for (int32_t t = TrackCount(pi) - 1; t >= 0; --t)
            if (t != track) SetTrackRecordArm(pi, t, arm ? 1 : 0);
    }
    // Last in order, so no DisarmConflictingTracks call made for another track can come after this
    // one has been armed.
    SetTrackRecordArm(pi, track, -1);
    Undo(pi);
}

void ToggleTrackMuteInMixer(ProjektInfo* pi, int32_t track) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    if (!si) return;
    const bool mute = !(si->si_Flags & kFMuted);
    // Nonzero means the mixer has taken the change over, so the flags are not touched and no undo
    // step is made here.
    if (svc::mixerui::SetTrackMuteSolo(pi, si, LinkedPartner(pi, si), mute ? 1 : 0, 2, 0)) return;
    SetBit(si, kFMuted, mute);
    if (SampleInfo* partner = LinkedPartner(pi, si)) SetBit(partner, kFMuted, mute);
    ApplyMuteSoloStates(pi, 0);
    Undo(pi);
}

void SetTrackSolo(ProjektInfo* pi, int32_t track, int32_t exclusive, int32_t value) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    if (!si) return;
    // A negative value toggles, 0 and positive values set the state directly. SetTrackSoloRemote
    // hands its value through with exclusive 0, so unrelated tracks keep their solo.
    const bool solo = value < 0 ? !(si->si_Flags & kFSoloed) : value != 0;
    SampleInfo* partner = LinkedPartner(pi, si);
    if (svc::mixerui::SetTrackMuteSolo(pi, si, partner, solo ? 1 : 0, 4, exclusive)) return;
    if (exclusive)
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) SetBit(FromNode<SampleInfo>(n), kFSoloed, false);
    // Set after the clearing loop, which runs over every track including this one and its partner.
    SetBit(si, kFSoloed, solo);
    if (partner) SetBit(partner, kFSoloed, solo);
    ApplyMuteSoloStates(pi, 0);
}

void SetTrackSoloRemote(ProjektInfo* pi, int32_t track, int32_t value) { SetTrackSolo(pi, track, 0, value); }

void ApplyMuteSoloStates(ProjektInfo* pi, int32_t fromMixer) {
    if (!pi) return;
    bool anySolo = false, anyMute = false, changed = false;
    // Two passes are needed: whether a track is silenced by another's solo is known only once
    // every track's solo bit has been seen.
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        // With fromMixer set the mixer block is the source and si_Flags follows; otherwise
        // si_Flags stands and only the second pass writes the block.
        if (fromMixer) {
            const uint32_t block = si->si_Rt.tr_Flags;
            SetBit(si, kFSoloed, block & kMixerSolo);
            SetBit(si, kFMuted, block & kMixerMute);
        }
        anySolo = anySolo || (si->si_Flags & kFSoloed);
    }
    int32_t index = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++index) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        const uint32_t before = si->si_Flags;
        if (!(si->si_Flags & kFMuted)) SetBit(si, kFMuted | kFGrayMeters | kFAudibility, false);
        // Among tracks 0, 1 and 2 with only 1 soloed, 0 and 2 get the solo-elsewhere bit. With no
        // solo at all the bit is cleared everywhere.
        const bool silent = anySolo && !(si->si_Flags & kFSoloed);
        SetBit(si, kFSoloElsewhere, silent);
        anyMute = anyMute || (si->si_Flags & kFMuted);
        // The whole window is redrawn only when the solo-elsewhere bit flipped or the audibility
        // bit was set on entry; otherwise the button updates below are all that is drawn.
        changed = changed || (before & kFAudibility) || ((before ^ si->si_Flags) & kFSoloElsewhere);
        // The mix reads the mixer blocks: they take the states until the mixer keeps them.
        // One word the render reads while it plays.
        uint32_t& block = si->si_Rt.tr_Flags;
        // The block's solo-elsewhere bit is set on every track as soon as one is soloed, the
        // soloed ones included, unlike the bit in si_Flags. The new word is put together first and
        // stored once, so the render cannot meet a state with the old bits cleared and the new
        // ones missing.
        __atomic_store_n(&block,
                         (block & ~(kMixerMute | kMixerSolo | kMixerSoloElsewhere)) |
                             ((si->si_Flags & kFMuted) ? kMixerMute : 0u) | ((si->si_Flags & kFSoloed) ? kMixerSolo : 0u) |
                             (anySolo ? kMixerSoloElsewhere : 0u),
                         __ATOMIC_RELAXED);
        const bool shown = IsTrackShownInView(pi, index);
        UpdateTrackMuteButton(pi, si, shown ? 1 : 0, 1);
        if (shown) RedrawButton(pi, si, kTcSolo);
    }
    UpdateGlobalMuteSoloButtons(pi);
    if (changed) InvalidateProjectWindow(pi, 1);
}

void UpdateGlobalMuteSoloButtons(ProjektInfo* pi) {
    if (!pi) return;
    bool solo = false, mute = false;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) {
        solo = solo || (FromNode<SampleInfo>(n)->si_Flags & kFSoloed);
        mute = mute || (FromNode<SampleInfo>(n)->si_Flags & kFMuted);
    }
    ProjectControls* pc = ProjectControlsOf(pi);
    auto set = [&](HeaderElement& he, bool on) {
        // The state is stored even when the header controls are not shown; only the drawing
        // depends on them.
        he.he_State = on ? (he.he_State | kHeOn) : (he.he_State & ~kHeOn);
        if (HasHeaderControls(pi)) DrawTrackButton(&he, pi, nullptr);
    };
    set(pc->pc_Singles[kSingleGlobalSolo], solo);
    set(pc->pc_Singles[kSingleGlobalMute], mute);
}

void SetTrackLock(ProjektInfo* pi, int32_t track, int32_t mode) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    if (!si) return;
    const bool lock = !(si->si_Flags & kFLocked);
    auto set = [&](SampleInfo* t, bool on) {
        if (((t->si_Flags & kFLocked) != 0) == on) return;
        SetBit(t, kFLocked, on);
        RedrawButton(pi, t, kTcLock);
    };
    if (mode == 0) {
        set(si, lock);
    } else {
        // Mode 1 gives every track the new state of this one. Mode -1 leaves this track alone and
        // gives the others the opposite of the first other track's state: with that one locked,
        // all others end up unlocked. If there is no other track, nothing is set.
        bool other = lock;
        if (mode == -1)
            for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n))
                if (FromNode<SampleInfo>(n) != si) {
                    other = !(FromNode<SampleInfo>(n)->si_Flags & kFLocked);
                    break;
                }
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) {
            SampleInfo* t = FromNode<SampleInfo>(n);
            if (mode == 1)
                set(t, lock);
            else if (t != si)
                set(t, other);
        }
    }
    Undo(pi);
}

void SetVolumeCurveActive(ProjektInfo* pi, int32_t track, int32_t mode) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    if (!si) return;
    const bool active = (si->si_Flags & kFVolumeCurve) != 0;
    // Mode 1 switches on, 0 switches off, and asking for the present state does nothing, not even
    // an undo step. Other values, such as the -1 a button press passes, toggle.
    if ((mode == 1 && active) || (mode == 0 && !active)) return;
    SetBit(si, kFVolumeCurve, !active);
    // The partner is set to the same state rather than toggled, so a pair that had drifted apart
    // agrees afterwards.
    if (SampleInfo* partner = LinkedPartner(pi, si)) SetBit(partner, kFVolumeCurve, !active);
    RedrawButton(pi, si, kTcVolumeCurve);
    RedrawTrackAndPartner(pi, si);
    Undo(pi);
}

void TogglePanCurveActive(ProjektInfo* pi, int32_t track) {
    SampleInfo* si = pi ? TrackOfIndex(pi, track) : nullptr;
    if (!si) return;
    const bool on = !(si->si_Flags & kFPanCurve);
    SetBit(si, kFPanCurve, on);
    // The held bit follows the pan curve only if the project or this track is in surround;
    // elsewhere it keeps its value. The partner gets the curve bit alone.
    if ((pi->pi_Surround.sl_Switch & 1) || (si->si_Flags & kFSurround)) SetBit(si, kFSurroundHeld, on);
    if (SampleInfo* partner = LinkedPartner(pi, si)) SetBit(partner, kFPanCurve, on);
    RedrawButton(pi, si, kTcPanCurve);
    RedrawTrackAndPartner(pi, si);
    Undo(pi);
}

// ---- busses and markers ------------------------------------------------------------------

int32_t IsTrackHiddenInView(const ProjektInfo* pi, const SampleInfo* si) {
    return si && AreBussesHidden(pi) && (si->si_StripGroup.sg_Kind & 0x6) ? 1 : 0;
}

int32_t AreBussesHidden(const ProjektInfo* pi) {
    // Wave projects and VIP views report no hidden busses even if the fold flag is set in their
    // view record.
    if (!pi || IsWaveOrView(pi)) return 0;
    return (pi->pi_ViewRecord.pvr_Flags & kPvBussesFolded) ? 1 : 0;
}

int32_t LastNonBusTrack(ProjektInfo* pi) {
    if (!pi) return 0;
    for (int32_t i = TrackCount(pi) - 1; i >= 0; --i)
        if (!(TrackOfIndex(pi, i)->si_StripGroup.sg_Kind & 0x6)) return i;
    // 0 is also returned when every track is a bus, so a caller cannot tell that from an ordinary
    // track at index 0. SetBussesHidden then works with a limit of 1.
    return 0;
}

void SetBussesHidden(ProjektInfo* pi, int32_t hidden) {
    if (!pi || IsWaveOrView(pi)) return;
    uint32_t& flags = pi->pi_ViewRecord.pvr_Flags;
    flags = hidden ? (flags | kPvBussesFolded) : (flags & ~kPvBussesFolded);
    if (hidden) {
        // limit is one past the last ordinary track, since the end of a visible range is
        // exclusive. With 10 tracks and the last ordinary one at 6, limit is 7: a pane showing 8
        // to 10 moves to 0 to 7, one showing 3 to 9 is cut to 3 to 7. Busses between ordinary
        // tracks stay inside the range and are covered by IsTrackHiddenInView.
        const int32_t limit = LastNonBusTrack(pi) + 1;
        for (int32_t p = 0; p < 3; ++p) {
            int32_t first = 0, end = 0;
            ShownTracks(pi, p, &first, &end);
            if (first >= limit) first = 0;
            pi->pi_VisibleStartChannels[p] = first;
            pi->pi_VisibleEndChannels[p] = std::min(end, limit);
        }
    }
    // The layout has to see the new flag and ranges, and the repaint has to follow the layout.
    // Unfolding does not widen the ranges here.
    if (CKor4View* view = ViewOfProjekt(pi)) view->LayoutProjectView();
    InvalidateProjectWindow(pi, 1);
}

bool AreMarkersLocked(const ProjektInfo* pi) { return pi && (pi->pi_ViewRecord.pvr_Flags & kPvMarkersLocked); }
