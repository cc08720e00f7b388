/*
 * Maps a surface's numbered controls straight onto the mixer and transport, and sends mixer
 * changes back under the same numbers. DispatchSurfaceControl sorts incoming controls by number
 * range into faders, touches, buttons, pots and transport keys. The two feedback functions go the
 * other way and pass their values through SendChanged, which drops repeats. Both directions share
 * SurfaceDirect: the touch flags decide whether faders write automation and whether they get
 * feedback, the pot assignment selects both the target and the reported knob, and a fader move
 * voids the value remembered as sent.
 */
#include "mixer/console/SurfaceDirect.h"

#include <algorithm>
#include <cmath>

#include "controls/services/SurfaceHostService.h"
#include "controls/services/SurfacesUiService.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/services/MixerService.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/render/MasterSections.h"
#include "mixer/console/SurfaceBinding.h"
#include "mixer/console/SurfaceCommands.h"
#include "mixer/console/TransportActions.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/MixerMaster.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerWindow.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"
#include "platform/base/Thread.h"

namespace mixer {

SurfaceDirectState SurfaceDirect;

namespace {

// The flags for changes made by hand on the surface; the release of a fader uses a different set
// in Touch.
constexpr uint32_t kNotify = kSctrlCallChange | kSctrlPropagate;
constexpr double kPickUpWindow = 0.03;
constexpr uint32_t kPickUpTimeoutMs = 1000;

SurfaceDirectState& D() { return SurfaceDirect; }

// The raw value that stands for a full fader. Missing or non-positive settings give 127, so the
// division in FaderMove cannot be by zero.
int32_t Range() {
    const SurfaceSettings* s = svc::surfacehost::Settings();
    return s && s->ss_Range > 0 ? s->ss_Range : 127;
}
bool PickUp() {
    const SurfaceSettings* s = svc::surfacehost::Settings();
    return s && s->ss_PickUp;
}
uint32_t Now() { return g_SurfaceClock.Now ? g_SurfaceClock.Now() : plat::TickCount(); }

ProjektInfo* Project(SctrlControl* root) { return SctrlRootProject(root); }
ProjektInfo* PlayTarget(SctrlControl* root) {
    ProjektInfo* play = GetPlayProject();
    return play ? play : Project(root);
}
int32_t Track(SctrlControl* root, int32_t strip) { return root->firstStrip + strip; }

bool AutoOn(SctrlControl* root, int32_t track) { return SctrlFindButtonState(root, kElAutoButton, track, -1) != 0; }

void Toggle(SctrlControl* c) {
    if (c) SctrlSetPosition(c, -1.0, kNotify);
}

// The fader rule: with automation the value is written while the fader is touched; without,
// a pick-up fader takes over once it came within 0.03 of the control (or moved within the last
// second after it had), otherwise the target is only shown.
void FaderMove(SctrlControl* root, SctrlControl* c, int32_t raw, int32_t strip) {
    if (!SctrlIsSlider(c)) return;
    const double v = std::clamp(double(raw) / Range(), 0.0, 1.0);
    // The previous move time has to be read before it is overwritten, as the pick-up test below
    // measures the gap between two moves.
    const uint32_t now = Now(), previous = uint32_t(c->surfaceMoveTime);
    c->surfaceMoveTime = now;
    // The master faders pass strip -1, which skips this branch and keeps the index out of the
    // touched array.
    if (strip >= 0 && AutoOn(root, c->track)) {
        if (D().touched[strip]) {
            c->state |= kSurfaceHeld | kSurfaceWriting;
            SctrlSetPosition(c, v, kNotify);
        } else {
            c->state &= ~(kSurfaceHeld | kSurfaceWriting);
        }
        return;
    }
    // Example with the control at 0.50: a fader at 0.40 is just shown, at 0.48 it takes over. A
    // quick move on to 0.60 still counts, though it is more than 0.03 away, because the last move
    // was under a second ago. After a longer pause the fader must come close again.
    const bool caught = (c->state & kSurfacePickedUp) && now - previous < kPickUpTimeoutMs;
    if (PickUp() && !caught) {
        if (std::fabs(v - c->position) > kPickUpWindow) {
            c->state &= ~kSurfacePickedUp;
            c->secondPosition = v;
            SctrlRedraw(c);
            return;
        }
        c->state |= kSurfacePickedUp;
    }
    // -1.0 removes the pick-up target shown on the control, now that the fader itself drives it.
    c->secondPosition = -1.0;
    SctrlSetPosition(c, v, kNotify);
}

// A touch counts as a move to the fader's last reported raw value, so automation writing starts
// without waiting for the hand to move.
void Touch(SctrlControl* root, int32_t strip, bool pressed) {
    SctrlControl* fader = SctrlFind(root, kElVolumeFader, Track(root, strip), -1);
    if (pressed) {
        // Set before FaderMove, whose automation branch writes only while this flag is on.
        D().touched[strip] = true;
        FaderMove(root, fader, D().raw[strip], strip);
        return;
    }
    D().touched[strip] = false;
    if (!fader) return;
    if (AutoOn(root, fader->track)) {
        // Ends writing just for a fader that had begun it; the position is passed unchanged with
        // the release flags.
        if (fader->state & kSurfaceWriting) {
            fader->state &= ~(kSurfaceHeld | kSurfaceWriting);
            SctrlSetPosition(fader, fader->position, kSctrlPropagate | kSctrlNoSurface | kSctrlCallRelease);
        }
    } else {
        // Letting go gives up the pick-up, so the next move has to meet the control again.
        fader->state &= ~kSurfacePickedUp;
    }
}

// Pan is looked up with column -1, while EQ and aux knobs need the assigned column.
SctrlControl* Pot(SctrlControl* root, int32_t strip) {
    return SctrlFind(root, D().potElement, Track(root, strip), D().potElement == kElPanKnob ? -1 : D().potColumn);
}

// Master EQ columns of the relative pots and their default keys: 0, 1, 3, 2.
int32_t MasterEqColumn(int32_t n) {
    // Maps the third pot to column 3 and the fourth to column 2. The ring table in
    // SurfaceDirectValueFeedback is its inverse, and the two have to change together.
    static const int32_t kColumn[4] = {0, 1, 3, 2};
    return kColumn[n & 3];
}

void PotStep(SctrlControl* c, int32_t value) {
    if (c) SctrlSetPosition(c, SurfaceDirectPotStep(c->position, value), kNotify);
}

void ResetDefault(SctrlControl* c) {
    if (c) SctrlSetPosition(c, c->defaultPosition, kNotify);
}

// Stores the assignment before the loop, because Pot reads it from there. The new knobs' positions
// then go out so the surface shows them.
void AssignPots(SctrlControl* root, int32_t element, int32_t column) {
    D().potElement = element;
    D().potColumn = column;
    for (int32_t n = 0; n < 8; ++n)
        if (SctrlControl* c = Pot(root, n)) SctrlValueToSurface(c, c->position);
}

void MarkerKey(SctrlControl* root, int32_t n) {
    ProjektInfo* pi = Project(root);
    if (!pi) return;
    if (D().markerMode) {
        SetMarkerAtCursor(pi, n, PlaybackRunning ? 1 : 0, 0);
    } else if (D().rangeMode) {
        PlayListEntry* marker = FindNumberedMarker(pi, n);
        // The first key pressed in range mode fixes the anchor at the current range start, even if
        // its marker does not exist. Later keys measure from the same anchor until control 94
        // resets it to -1.
        if (D().rangeFrom < 0) D().rangeFrom = pi->pi_RangeInfo.ri_Left;
        if (!marker) return;
        const int32_t at = marker->ple_StartZeit;
        // With the anchor at 1000 and a marker at 400 the range becomes 400 to 1000.
        SetMarkedRange(pi, std::min(D().rangeFrom, at), std::max(D().rangeFrom, at));
        MarkedRange* r = &pi->pi_RangeInfo;
        r->ri_StartChannel = r->ri_EndChannel = -1;  // all tracks
    } else {
        GotoMarkerNumber(pi, n);
    }
}

// Scrubbing lasts while the key is held. A stopped transport gets speed 0 on the press and waits
// for the wheel; the release stops playback and restores normal speed.
void Scrub(SctrlControl* root, bool pressed) {
    if (pressed) {
        D().scrub = true;
        D().savedSpeed = GetPlaybackSpeed();
        if (!PlaybackRunning) SetPlaybackSpeed(0.0);
        return;
    }
    D().scrub = false;
    TransportStop(PlayTarget(root));
    SetPlaybackSpeed(1.0);
}

void Jog(SctrlControl* root, int32_t forward, int32_t value) {
    if (D().scrub) {
        // The speed is set before playback starts, so a stopped transport begins at the wheel's
        // speed.
        SurfaceJogStep(forward, value);
        if (!PlaybackRunning) TransportStartPlay(PlayTarget(root));
    } else {
        SurfaceWind(forward);
    }
}

void Bank(SctrlControl* root, int32_t first) {
    ProjektInfo* pi = Project(root);
    if (pi) MixerScrollTo(pi, first, 0);
}

void PlayToggle(SctrlControl* root) {
    ProjektInfo* pi = PlayTarget(root);
    // When MMC output is active and SendMmcPlay reports success, the local transport is left
    // untouched.
    if (svc::surfacehost::MmcOutputActive() && svc::surfacehost::SendMmcPlay(pi)) return;
    if (PlaybackRunning) TransportStop(pi);
    else TransportStartPlay(pi);
}

void SendChanged(int32_t number, int32_t value) {
    // Remembers the last value per control number and sends differences only. Numbers outside
    // 0..255 would fall outside the table and are dropped.
    if (number < 0 || number > 255 || D().sent[number] == value) return;
    D().sent[number] = value;
    svc::surfacesui::SendParameterFeedback(number, value, 0);
}

SctrlControl* MixerRoot() { return MixerRootOf(svc::mixer::GetMixerProject()); }

// The strip 1..8 of a track in the bank, 0 outside it.
int32_t StripOf(int32_t track) {
    SctrlControl* root = MixerRoot();
    if (!root) return 0;
    // With firstStrip at 8, track 10 is strip 3, while track 16 gives 9 and is reported as 0.
    const int32_t s = track - root->firstStrip + 1;
    return s >= 1 && s <= 8 ? s : 0;
}

}  // namespace

void ResetSurfaceDirect() { SurfaceDirect = SurfaceDirectState{}; }

double SurfaceDirectPotStep(double position, int32_t value) {
    // Relative pots send 1 to 63 for clockwise steps and count down from 128 for the other way: 1
    // is +1/31 and 127 is -1/31.
    const double step = value >= 1 && value <= 63 ? value / 31.0 : -(128 - value) / 31.0;
    double p = position + step;
    // Snaps to the exact centre: 0.47 + 0.032 = 0.502 becomes 0.5. The window is narrower than the
    // smallest step, so the next step gets out of it again.
    if (p >= 0.49 && p <= 0.51) p = 0.5;
    return std::clamp(p, 0.0, 1.0);
}

void DispatchSurfaceControl(SctrlControl* root, int32_t control, int32_t value) {
    if (!root) return;
    SurfaceDirectState& d = D();
    // Keys act on the press; mode keys, touches, scrub and winding also use the release, which
    // arrives as a value below 1.
    const bool pressed = value >= 1;
    if (control >= 1 && control <= 10) {
        if (pressed) MarkerKey(root, control);
        return;
    }
    if (control >= 17 && control <= 24) {
        const int32_t n = control - 17;
        // Kept so that a later touch on this strip can start from the fader's real place.
        d.raw[n] = value;
        FaderMove(root, SctrlFind(root, kElVolumeFader, Track(root, n), -1), value, n);
        // The hand put the surface's fader where it is: what was sent before says nothing now.
        d.sent[17 + n] = -1;
        return;
    }
    if (control >= 26 && control <= 33) return Touch(root, control - 26, pressed);
    if (control >= 35 && control <= 42) {
        if (pressed) Toggle(SctrlFind(root, kElMuteButton, Track(root, control - 35), -1));
        return;
    }
    if (control >= 43 && control <= 50) {
        if (pressed) Toggle(SctrlFind(root, kElAutoButton, Track(root, control - 43), -1));
        return;
    }
    if (control >= 51 && control <= 58) {
        if (pressed) Toggle(SctrlFind(root, kElSoloButton, Track(root, control - 51), -1));
        return;
    }
    if (control >= 67 && control <= 74) return PotStep(Pot(root, control - 67), value);
    if (control >= 75 && control <= 78)
        return PotStep(SctrlFind(root, kElMasterEqKnob, -1, MasterEqColumn(control - 75)), value);
    if (control >= 79 && control <= 86) {
        if (pressed) ResetDefault(Pot(root, control - 79));
        return;
    }
    if (control >= 87 && control <= 90) {
        if (pressed) ResetDefault(SctrlFind(root, kElMasterEqKnob, -1, MasterEqColumn(control - 87)));
        return;
    }
    if (control >= 112 && control <= 115) {
        // Absolute banks: the four keys start at strip 0, 8, 16 and 24.
        if (pressed) Bank(root, (control - 112) * 8);
        return;
    }
    if (control >= 117 && control <= 120) {
        static const int32_t kEqColumn[4] = {2, 3, 1, 0};
        if (pressed) AssignPots(root, kElEqKnob, kEqColumn[control - 117]);
        return;
    }
    if (control >= 122 && control <= 125) {
        if (pressed) AssignPots(root, kElAuxKnob, control - 122);
        return;
    }
    switch (control) {
    case 25:
        FaderMove(root, SctrlFind(root, kMasterVolumeFader, -1, 0), value, -1);
        d.sent[25] = -1;
        break;
    case 101: FaderMove(root, SctrlFind(root, kMasterVolumeFader, -1, 1), value, -1); break;
    // Both press and release clear the anchor, so each hold of the key starts a new range.
    case 94:
        d.rangeMode = pressed;
        d.rangeFrom = -1;
        break;
    case 95: d.markerMode = pressed; break;
    case 97: Scrub(root, pressed); break;
    case 98:
        d.touchWrite = pressed;
        // Switching touch writing off also ends the writes still held, which would otherwise go on
        // without a release.
        if (!pressed) SurfaceReleaseHeldFaders(root);
        break;
    case 99: case 100: Jog(root, control == 99 ? 1 : 0, value); break;
    case 116: if (pressed) AssignPots(root, kElPanKnob, 0); break;
    case 250: if (pressed) Toggle(SctrlFind(root, kGroupTracks, -1, -1)); break;
    case 251: if (pressed) PlayToggle(root); break;
    case 252: if (pressed && PlaybackRunning) TransportStop(PlayTarget(root)); break;
    case 253: case 254: {
        ProjektInfo* play = PlayTarget(root);
        if (pressed) {
            SetWindMode(0);
            control == 253 ? TransportFastForward(play) : TransportRewind(play);
        } else {
            StopWind();
            TransportResume(play);
        }
        break;
    }
    case 255: if (pressed) TransportStartPlay(PlayTarget(root)); break;
    default: break;
    }
}

// Feedback numbers equal the control numbers of the buttons: strip 1 gives 35 for mute, 43 for
// automation and 51 for solo. Tracks outside the bank are ignored.
void SurfaceDirectButtonFeedback(int32_t elementId, int32_t track, int32_t, int32_t on) {
    const int32_t s = StripOf(track);
    if (!s) return;
    const int32_t value = on ? 127 : 0;
    switch (elementId) {
    case kElMuteButton: SendChanged(34 + s, value); break;
    case kElSoloButton: SendChanged(50 + s, value); break;
    case kElAutoButton: SendChanged(42 + s, value); break;
    default: break;
    }
}

void SurfaceDirectValueFeedback(int32_t elementId, int32_t track, int32_t column, double position) {
    const int32_t range = Range();
    const int32_t raw = int32_t(std::lround(std::clamp(position, 0.0, 1.0) * range));
    if (elementId == kMasterVolumeFader) {
        // Just the first master fader is reported, as 25; column 1, which comes in as control 101,
        // is not sent back.
        if (column <= 0) SendChanged(25, raw);
        return;
    }
    if (elementId == kElMasterEqKnob) {
        // Indexed by column: columns 2 and 3 belong to controls 78 and 77, the reverse of
        // MasterEqColumn.
        static const int32_t kRing[4] = {75, 76, 78, 77};
        if (column >= 0 && column < 4) SendChanged(kRing[column], int32_t(std::lround(position * 31)));
        return;
    }
    const int32_t s = StripOf(track);
    if (!s) return;
    if (elementId == kElVolumeFader) {
        // Nothing is sent to a fader under the hand, so feedback does not work against the
        // movement.
        if (!D().touched[s - 1]) SendChanged(16 + s, raw);
        return;
    }
    const bool assigned = elementId == D().potElement && (elementId == kElPanKnob || column == D().potColumn);
    // Reports the knob type the pots are assigned to, on a scale of 0 to 31. Positions next to the
    // centre are pinned to 16, since 0.4995 * 31 would round to 15 and show the knob off centre.
    if (assigned) SendChanged(66 + s, std::fabs(position - 0.5) < 1e-3 ? 16 : int32_t(std::lround(position * 31)));
}

}  // namespace mixer
