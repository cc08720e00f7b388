/*
 * Translates between the mixer's controls and a control surface, in both directions. Incoming
 * codes enter through SurfaceCommandMode12 or SurfaceCommandMode14, which look up a control under
 * the given root and then move, step, toggle or reset it. Outgoing changes enter through
 * SctrlValueToSurface and SctrlButtonToSurface, which turn a track into a strip of the visible
 * bank and the strip into a feedback code. Both directions share SurfaceKeys, indexed by code:
 * held keys change what later commands do, and the last value sent suppresses repeated feedback.
 */
#include "mixer/console/SurfaceBinding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/services/AppService.h"
#include "controls/services/SurfaceHostService.h"
#include "controls/services/SurfacesUiService.h"
#include "core/services/MixerService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/Transport.h"
#include "core/ProgramState.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/console/TransportActions.h"
#include "platform/base/Thread.h"
#include "view/HeaderClicks.h"
#include "view/HeaderLabels.h"

namespace mixer {

KOR_TEST_SEAM(SurfaceClockSeam, g_SurfaceClock)

SurfaceKeyState SurfaceKeys = [] {
    // lastSent starts at -1 because 0 is a real fader value: with 0 here, SendChanged would take a
    // first move to the bottom for a repeat and drop it. startTime stays 0 until ResetSurfaceKeys
    // runs.
    SurfaceKeyState k{};
    for (SurfaceKeySlot& s : k.slots) s = {0, -1, 0.0};
    return k;
}();

namespace {

// Element ids the surface reaches.
enum : int32_t {
    kPlayButtonConsole = 100,
    kStopButtonConsole = 101,
    kRecordButtonConsole = 105,
    kLoopButtonConsole = 107,
    kPanKnob = 201,
    kAuxKnob = 202,
    kEqKnob = 203,
    kDelayKnob = 204,
    kDynKnob = 205,
    kEqFreqKnob = 208,
    kMasterAuxKnob = 211,
    kMasterEqKnob = 212,
    kMasterFftKnob = 213,
    kMasterSteKnob = 214,
    kMasterCompressKnob = 215,
    kMasterLimiterKnob = 216,
    kTrackInputButton = 279,
    kTrackLinkButton = 300,
    kMuteButton = 301,
    kSoloButton = 302,
    kDirxButton = 303,
    kTrackInfoButton = 304,
    kAutoButton = 305,
    kMasterTrackLinkButton = 310,
    kMasterNormButton = 312,
    kMixerPlayButton = 400,
    kRecordAutoButton = 426,
    kSurfaceBindingScrollLeft = 503,
    kSurfaceBindingScrollRight = 504,
};

// Feedback kinds of the host.
enum : int32_t { kKindRaw = 2, kKindButton = 3, kKindDisplay = 4, kKindBank = 6, kKindWide = 16 };

// Measured on the 0 to 1 position scale. With an ss_Range of 127 it is a little under four fader
// steps, as 0.03 * 127 = 3.81.
constexpr double kPickUpWindow = 0.03;
// After a pause this long between two moves, a fader has to meet the control again even if it had
// already picked it up.
constexpr double kPickUpTimeoutMs = 1000.0;
// Many toggles below pass a plain 1 instead, which is the call-change bit without the propagate
// bit.
constexpr uint32_t kFlagsNotify = kSctrlCallChange | kSctrlPropagate;                  // 3
constexpr uint32_t kFlagsQuiet = kFlagsNotify | kSctrlNoSurface;                       // 11
constexpr uint32_t kFlagsRelease = kSctrlPropagate | kSctrlNoSurface | kSctrlCallRelease;  // 26

SurfaceSettings* Host() { return svc::surfacehost::Settings(); }

double Now() { return double(g_SurfaceClock.Now ? g_SurfaceClock.Now() : plat::TickCount()); }

// Feedback codes reach beyond the table (281 and 293, for example), so a code outside 0 to 255
// gets null instead of an index past the end. Held then reports such a code as not held.
SurfaceKeySlot* Slot(int32_t code) { return code >= 0 && code < 256 ? &SurfaceKeys.slots[code] : nullptr; }
bool Held(int32_t code) {
    const SurfaceKeySlot* s = Slot(code);
    return s && s->held != 0;
}

void Send(int32_t code, int32_t value, int32_t kind) { svc::surfacesui::SendParameterFeedback(code, value, kind); }

// Raw values go out only when they changed since the last one sent for the code.
void SendChanged(int32_t code, int32_t value, int32_t kind) {
    // A code without a slot has no remembered value, so it is sent each time.
    SurfaceKeySlot* s = Slot(code);
    if (s && s->lastSent == value) return;
    if (s) s->lastSent = value;
    Send(code, value, kind);
}

// The display call takes a 32-bit integer, so the float's bit pattern is copied unchanged; a plain
// cast would convert the number instead. For example, 1.0 becomes 0x3F800000.
uint32_t FloatBits(double value) {
    const float f = float(value);
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The strip comes in one-based from SurfaceStripOfControl and goes out zero-based, so strip 3 is
// sent as 2. The number shown is the control's user value, not its 0 to 1 position.
void SendDisplayValue(SctrlControl* c, int32_t code, int32_t strip) {
    svc::surfacehost::SendDisplay(code, 0, kKindDisplay, strip - 1, FloatBits(SurfaceUserValue(c)));
}

bool IsConsoleControl(const SctrlControl* c) { return c->root && c->root->kind == SctrlConsoleRoot; }

int32_t FirstTrack(SctrlControl* root) { return root ? root->firstStrip : 0; }

// Below 2, the no-surface bit is added, so a move that came from the surface is not sent back to
// it. From 2 upward the bit is left out.
uint32_t SetFlags(const SurfaceSettings* s) { return s->ss_MotorFaders >= 2 ? kFlagsNotify : kFlagsQuiet; }

SctrlControl* TrackControl(SctrlControl* root, int32_t id, int32_t track) { return SctrlFind(root, id, track, -1); }
SctrlControl* MasterControl(SctrlControl* root, int32_t id, int32_t column) { return SctrlFind(root, id, -1, column); }

// Positions run from 0 to 1, so -1.0 can serve as the request to flip. The null check lets callers
// pass the result of a lookup straight in.
void Toggle(SctrlControl* c, uint32_t flags) {
    if (c) SctrlSetPosition(c, -1.0, flags);
}

// The link button lives on the odd track of a pair.
int32_t LinkTrack(int32_t t) { return t % 2 == 0 ? t + 1 : t; }

// Drops the bits without setting the position again, so no release call goes out; ReleaseWriting
// is the variant that makes one. A control that is held but not writing keeps its held bit.
void EndWriting(SctrlControl* c) {
    if (c && (c->state & kSurfaceWriting)) c->state &= ~(kSurfaceHeld | kSurfaceWriting);
}

// The bits are cleared before the position is set again, so the set that carries the release flag
// finds the write already ended. A second call returns at the first test, which lets
// SurfaceReleaseHeldFaders sweep over controls that are not writing.
void ReleaseWriting(SctrlControl* c) {
    if (!c || !(c->state & kSurfaceWriting)) return;
    c->state &= ~(kSurfaceHeld | kSurfaceWriting);
    SctrlSetPosition(c, c->position, kFlagsRelease);
}

void Status(const char* text) { svc::app::SetStatusText(0, text, 0); }

void ResetWithText(SctrlControl* c, const char* text) {
    SurfaceResetToDefault(c);
    Status(text);
}

// Rule 1: without automation a pick-up fader takes over only within 0.03 of the control.
void PickUpMove(SctrlControl* c, const SurfaceSettings* s, double v, double previous, double now) {
    // Take a control at 0.50 and a fader that first reports 0.40: the gap of 0.10 is too wide, so
    // only the second marker goes to 0.40. At 0.48 the gap is 0.02, the fader picks the control
    // up, and later moves apply at any distance until a pause of 1000 ms. The previous time must
    // be the one from before this move, or the pause would never be seen.
    const bool stale = now - previous >= kPickUpTimeoutMs;
    const bool picked = (c->state & kSurfacePickedUp) != 0;
    if (s->ss_PickUp && (stale || !picked)) {
        if (std::fabs(v - c->position) >= kPickUpWindow) {
            // Needed after a pause: the next move comes soon after this one and is no longer
            // stale, so a bit left set would let the control jump to the fader.
            c->state &= ~kSurfacePickedUp;
            c->secondPosition = v;
            SctrlRedraw(c);
            return;
        }
        c->state |= kSurfacePickedUp;
    }
    SctrlSetPosition(c, v, SetFlags(s));
}

bool AutomationOn(SctrlControl* c) { return SctrlFindButtonState(c->root, kAutoButton, c->track, -1) != 0; }

// The start of a surface move: the time kept, the second marker cleared.
double NoteMove(SctrlControl* c, double now) {
    // The old time has to be read before it is overwritten, since PickUpMove measures the pause
    // from it. PickUpMove sets the second marker again if the fader has not met the control.
    const double previous = c->surfaceMoveTime;
    c->surfacePreviousMoveTime = previous;
    c->surfaceMoveTime = now;
    c->secondPosition = -1.0;
    return previous;
}

// The bits go on the target while the value goes to c, and the two can differ, as when a volume
// fader is moved with pan as the target. Held is set before the position and writing after it, so
// during the first set of a touch the target is held but not yet writing.
void HoldAndSet(SctrlControl* target, SctrlControl* c, double v, uint32_t flags) {
    if (target) target->state |= kSurfaceHeld;
    SctrlSetPosition(c, v, flags);
    if (target) target->state |= kSurfaceWriting;
}

double EncoderPosition(const SctrlControl* c, int32_t value, double coarse) {
    const bool down = (value & 0x40) != 0;
    const int32_t magnitude = value & 0x3F;
    const double delta = (down ? value < 79 : value < 15) ? magnitude * 0.005 : coarse;
    return std::clamp(c->position + (down ? -delta : delta), 0.0, 1.0);
}

void Encoder(SctrlControl* c, int32_t value, double coarse) {
    const SurfaceSettings* s = Host();
    if (!s || !SctrlIsSlider(c)) return;
    SctrlSetPosition(c, EncoderPosition(c, value, coarse), SetFlags(s));
}

void PanEncoder(SctrlControl* c, int32_t value, double coarse) {
    const SurfaceSettings* s = Host();
    if (!s || !SctrlIsSlider(c)) return;
    double p = EncoderPosition(c, value, coarse);
    // Repeated steps of 0.005 gather rounding errors, so a result this close to the middle is made
    // exactly 0.5.
    if (p >= 0.499 && p <= 0.501) p = 0.5;
    if (s->ss_PanTouch) {
        c->state |= kSurfaceHeld;
        SctrlSetPosition(c, p, kFlagsNotify);
        c->state |= kSurfaceWriting;
    } else {
        EndWriting(c);
    }
}

// Channel n of a code range, or -1 outside.
int32_t ChannelOf(int32_t code, int32_t first, int32_t last) { return code >= first && code <= last ? code - first : -1; }

// A negative n is what ChannelOf returns for a code outside its range, and it ends here without an
// effect. Link buttons go through LinkTrack, so tracks 4 and 5 both reach the button on track 5.
void ToggleChannel(SctrlControl* root, int32_t n, int32_t id, uint32_t flags) {
    if (n < 0) return;
    const int32_t t = FirstTrack(root) + n;
    Toggle(TrackControl(root, id, id == kTrackLinkButton ? LinkTrack(t) : t), flags);
}

void ToggleByBank(SctrlControl* root, int32_t n, int32_t bank) {
    // Bank 0 is the state with no bank key held. Bank 4 comes only from SurfaceBankMode, through
    // key 14; SurfaceBankModeMode14 stops at 3.
    switch (bank) {
    case 0: ToggleChannel(root, n, kMuteButton, 1); break;
    case 1: case 4: ToggleChannel(root, n, kAutoButton, 1); break;
    case 2: ToggleChannel(root, n, kDirxButton, 1); break;
    case 3: ToggleChannel(root, n, kTrackLinkButton, 1); break;
    default: break;
    }
}

// For keys that act only while they are down: the slot follows press and release, so callers must
// pass both on. ToggleKey is the latching counterpart.
void NoteKey(int32_t code, int32_t value) {
    if (SurfaceKeySlot* s = Slot(code)) {
        s->held = value ? 127 : 0;
        s->pressedAt = Now();
    }
}

// A toggle key: pressing it while on turns it off and lets go of every held fader.
void ToggleKey(SctrlControl* root, int32_t code) {
    SurfaceKeySlot* s = Slot(code);
    if (!s) return;
    // Callers must filter out releases, because each call flips the latch and a release would undo
    // its own press.
    if (s->held) {
        s->held = 0;
        SurfaceReleaseHeldFaders(root);
    } else {
        s->held = 127;
    }
}

SctrlControl* ChannelFader(SctrlControl* root, int32_t n, bool pan) {
    return TrackControl(root, pan ? kPanKnob : kVolumeFader, FirstTrack(root) + n);
}

void Speed(double speed) { SetPlaybackSpeed(speed); }

void WhilePlayingReleaseAndToggleAuto(SctrlControl* root) {
    // Reads the running state as it is now, so it has to be called before the command that starts
    // or stops playback.
    if (!PlaybackRunning) return;
    SurfaceReleaseHeldFaders(root);
    Toggle(TrackControl(root, kRecordAutoButton, -1), 1);
}

}  // namespace

void ResetSurfaceKeys() {
    // A pressedAt of 0 also stands for never pressed, which the double-press test in
    // SurfaceChannelButton relies on.
    for (SurfaceKeySlot& s : SurfaceKeys.slots) s = {0, -1, 0.0};
    SurfaceKeys.startTime = Now();
}

bool SurfaceHasFeedback() {
    const SurfaceSettings* s = Host();
    if (!s) return false;
    // An extended surface is judged by its motor faders alone, whatever its mode.
    if (s->ss_Extended) return s->ss_MotorFaders != 0;
    return s->ss_Mode == 12 || s->ss_Mode == 14 || s->ss_Mode == 15;
}

bool SurfaceOnTracksPage() {
    const SurfaceSettings* s = Host();
    // Mode 15 counts as being on the tracks page whatever ss_Page holds.
    return s && (s->ss_Mode == 15 || s->ss_Page == 0);
}

int32_t SurfaceStripOfControl(SctrlControl* c) {
    if (!c) return 0;
    // One-based, so that 0 is free to mean left of the bank. With a first strip of 8, track 10
    // gives 3 and track 7 gives 0.
    const int32_t first = FirstTrack(c->root);
    return c->track < first ? 0 : c->track - first + 1;
}

int32_t SurfaceBankFirstTrack(ProjektInfo* pi) {
    SctrlControl* root = ShownMixerRoot();
    // The bank belongs to the mixer being shown, so a project other than that mixer's gets 0
    // instead of a foreign scroll position.
    return root && pi && SctrlRootProject(root) == pi ? root->firstStrip : 0;
}

int32_t SurfaceMeterCode(ProjektInfo* pi, int32_t track) {
    const SurfaceSettings* s = Host();
    if (!s || !s->ss_Extended || !s->ss_MeterFlag) return 0;
    const int32_t first = SurfaceBankFirstTrack(pi);
    // The eight visible strips map to codes 312 to 319, and 0 means no meter. With a first strip
    // of 8, track 10 gives 314 and track 16 gives 0.
    return track >= first && track < first + 8 ? 312 + (track - first) : 0;
}

double SurfaceUserValue(SctrlControl* c) {
    if (!c || !c->getUserValue) return 0.0;
    return c->getUserValue(c, svc::mixer::GetMixerProject(), c->track, c->column, c->position);
}

void SctrlValueToSurface(SctrlControl* c, double p) {
    const SurfaceSettings* s = Host();
    if (!c || !s || !s->ss_MotorFaders) return;
    // This mode takes the element id, track, column and position as they are. It is handled before
    // the console test, so console controls are passed on here as well.
    if (s->ss_Mode == 15) {
        svc::surfacehost::ValueFeedback15(c->elementId, c->track, c->column, p);
        return;
    }
    if (IsConsoleControl(c)) return;
    const int32_t strip = SurfaceStripOfControl(c);
    const bool wide = s->ss_Extended != 0;
    // Rounded: a surface fader put at 64 of 127 must get 64 back, not 63.
    const int32_t raw = int32_t(std::lround(p * s->ss_Range));
    switch (c->elementId) {
    case kVolumeFader:
        // The wide form scales to 14 bits and truncates, so 0.5 goes out as 8191. The raw form is
        // limited to page 0 because on page 1 codes 19 and 20 carry the master AUX knobs and would
        // clash with the faders of strips 3 and 4.
        if (wide) {
            Send(strip + 16, int32_t(p * 16383), kKindWide);
            SendDisplayValue(c, strip + 16, strip);
        } else if (s->ss_Page == 0) {
            SendChanged(strip + 16, raw, kKindRaw);
        }
        break;
    case kPanKnob: case kAuxKnob: case kEqKnob: case kEqFreqKnob:
        // All these knobs share one code per strip, strip + 96. Only the element and column now
        // assigned to the encoders may send, or another knob's change would overwrite the value
        // shown.
        if (c->elementId != s->ss_EncoderElement || c->column != s->ss_EncoderColumn) break;
        if (wide) SendDisplayValue(c, strip + 96, strip);
        else Send(strip + 96, raw, kKindDisplay);
        break;
    case kMasterVolumeFader:
        if (wide) Send(174, int32_t(p * 16383), kKindWide);
        break;
    case kMasterAuxKnob:
        if (!wide && s->ss_Page == 1) SendChanged(c->column == 1 ? 20 : 19, raw, kKindRaw);
        break;
    default: break;
    }
}

void SctrlButtonToSurface(SctrlControl* c, int32_t on) {
    const SurfaceSettings* s = Host();
    if (!c || !s) return;
    if (s->ss_Mode == 15 && !s->ss_Extended) {
        svc::surfacehost::ButtonFeedback15(c->elementId, c->track, c->column, on);
        return;
    }
    const int32_t value = on ? 127 : 0;
    if (IsConsoleControl(c)) {
        switch (c->elementId) {
        case kPlayButtonConsole: Send(251, value, kKindButton); break;
        case kStopButtonConsole: Send(252, value, kKindButton); break;
        case kRecordButtonConsole: Send(255, value, kKindButton); break;
        case kLoopButtonConsole: Send(281, value, kKindButton); break;
        default: break;
        }
        return;
    }
    const int32_t strip = SurfaceStripOfControl(c);
    switch (c->elementId) {
    case kTrackInputButton: Send(strip + 80, value, kKindButton); break;
    case kMuteButton: Send(strip + 32, value, kKindButton); break;
    case kSoloButton: Send(strip + 48, value, kKindButton); break;
    // An extended surface has a single automation lamp instead of one per strip, matching
    // SurfaceAutoToggle, which then acts on the current track.
    case kAutoButton: Send(s->ss_Extended ? 293 : strip + 112, value, kKindButton); break;
    case kRecordAutoButton: Send(294, value, kKindButton); break;
    case kTrackInfoButton: {
        // Eight characters over eight spaces; a shorter name keeps its terminating zero.
        char text[8];
        std::memset(text, ' ', sizeof text);
        const size_t length = strnlen(c->caption, sizeof text);
        std::memcpy(text, c->caption, length);
        if (length < sizeof text) text[length] = 0;
        // Each word carries four characters, the first in the lowest byte. "Kick" gives
        // 0x6B63694B, then 0x20202000 for the zero and three spaces. The cast to uint8_t keeps a
        // character above 127 from sign-extending over its neighbours.
        for (int32_t word = 0; word < 2; ++word) {
            uint32_t packed = 0;
            for (int32_t i = 0; i < 4; ++i) packed |= uint32_t(uint8_t(text[word * 4 + i])) << (8 * i);
            svc::surfacehost::SendDisplay(404 + word, 0, kKindDisplay, strip - 1, packed);
        }
        break;
    }
    case kScrollBar:
        if (s->ss_Extended) {
            SctrlControl* root = c->root;
            // Near the end of the project the bank has fewer than eight tracks, and the faders
            // without one are set to 0. With 13 strips and a first strip of 8, 5 remain, so codes
            // 22 to 24 are cleared. The max keeps the loop from starting below code 17.
            const int32_t remaining = root ? root->stripCount - root->firstStrip : 8;
            if (remaining < 8)
                for (int32_t code = 17 + std::max(remaining, 0); code <= 24; ++code) Send(code, 0, kKindRaw);
            Send(0, on, kKindBank);
        }
        break;
    default: break;
    }
}

void SurfaceResetToDefault(SctrlControl* c) {
    if (c) SctrlSetPosition(c, c->defaultPosition, kFlagsNotify);
}

void SurfaceFaderMove(SctrlControl* c, int32_t raw, int32_t code) {
    const SurfaceSettings* s = Host();
    // ss_Range is the divisor below, so zero or less is refused.
    if (!s || !SctrlIsSlider(c) || s->ss_Range <= 0) return;
    // Moved by hand: the surface's fader is no longer where the last value sent put it.
    if (SurfaceKeySlot* slot = Slot(code)) slot->lastSent = -1;
    const double v = double(raw) / s->ss_Range, now = Now();
    const double previous = NoteMove(c, now);
    if (!AutomationOn(c)) {
        PickUpMove(c, s, v, previous, now);
        return;
    }
    SctrlControl* pan = TrackControl(c->root, kPanKnob, c->track);
    SctrlControl* volume = TrackControl(c->root, kVolumeFader, c->track);
    // With the touch key up, the host's touch sensing decides. A touched fader sets the value and
    // marks the target as writing; an untouched one only ends the write, and its value is dropped.
    if (!Held(s->ss_TouchKey)) {
        SctrlControl* target = s->ss_PanTouch ? pan : volume;
        if (svc::surfacehost::IsFaderTouched(code))
            HoldAndSet(target, c, v, kFlagsQuiet);
        else
            EndWriting(target);
    } else {
        // The touch key stands in for touch sensing, so the value is applied without asking the
        // host, and the flip key can make pan the target.
        SctrlControl* target = s->ss_PanTouch || Held(s->ss_PanFlipKey) ? pan : volume;
        if (SctrlIsSlider(target)) HoldAndSet(target, c, v, SetFlags(s));
    }
}

void SurfaceFaderMoveMode12(SctrlControl* c, int32_t raw, int32_t code) {
    const SurfaceSettings* s = Host();
    if (!s || !SctrlIsSlider(c) || s->ss_Range <= 0) return;
    const double v = double(raw) / s->ss_Range, now = Now();
    const double previous = NoteMove(c, now);
    if (!AutomationOn(c)) {
        PickUpMove(c, s, v, previous, now);
    } else {
        // With automation on, a move counts only while the touch key or the fader's own code is
        // held. Otherwise it ends a running write with a release call and the new value is
        // dropped.
        SctrlControl* target = TrackControl(c->root, Held(s->ss_PanFlipKey) ? kPanKnob : kVolumeFader, c->track);
        if (!Held(s->ss_TouchKey) && !Held(code))
            ReleaseWriting(target);
        else
            HoldAndSet(target, c, v, SetFlags(s));
    }
    // Done after the move here, so it also wipes whatever feedback stored during the move, and the
    // next value for this code is sent even if it is equal. SurfaceFaderMove clears it beforehand
    // and keeps what was stored.
    if (SurfaceKeySlot* slot = Slot(code)) slot->lastSent = -1;
}

void SurfaceReleaseHeldFaders(SctrlControl* root) {
    if (!root) return;
    // Goes over every strip, not just the visible eight, because a fader may still be writing
    // after the bank has scrolled away from it.
    for (int32_t t = 0; t < root->stripCount; ++t) {
        ReleaseWriting(TrackControl(root, kPanKnob, t));
        ReleaseWriting(TrackControl(root, kVolumeFader, t));
    }
}

void SurfaceEncoderStep(SctrlControl* c, int32_t value) { Encoder(c, value, 0.5); }
void SurfaceEncoderStepFine(SctrlControl* c, int32_t value) { Encoder(c, value, 0.2); }
void SurfacePanEncoderStep(SctrlControl* c, int32_t value) { PanEncoder(c, value, 0.5); }
void SurfacePanEncoderStepFine(SctrlControl* c, int32_t value) { PanEncoder(c, value, 0.2); }

int32_t SurfaceBankMode() {
    // With several keys down, the lowest code wins. Keys 11 to 13 count while pressed, but 14 is
    // latched by ToggleKey and stays in force until its next press.
    if (Held(11)) return 1;
    if (Held(12)) return 2;
    if (Held(13)) return 3;
    if (Held(14)) return 4;
    return 0;
}

int32_t SurfaceBankModeMode14() {
    if (Held(9)) return 1;
    if (Held(10)) return 2;
    if (Held(11)) return 3;
    return 0;
}

void SurfaceChannelButton(SctrlControl* root, int32_t code, int32_t value) {
    const SurfaceSettings* s = Host();
    if (!s || !root) return;
    const bool press = value != 0;
    if (code >= 1 && code <= 8) {
        if (!press) return;
        const int32_t n = code - 1, bank = SurfaceBankMode();
        if (bank == 0) {
            // With ss_DoublePressMs at 300 and presses at 1000 and 1200, the first toggles mute
            // and the second toggles solo and mute, so mute ends as it began. The test for
            // pressedAt above 0 keeps the first press after a reset from counting as a second one.
            SurfaceKeySlot* slot = Slot(code);
            const double now = Now();
            // A double press toggles solo; its second mute toggle undoes the first.
            if (slot->pressedAt > 0.0 && now - slot->pressedAt < s->ss_DoublePressMs)
                ToggleChannel(root, n, kSoloButton, 1);
            slot->pressedAt = now;
        }
        ToggleByBank(root, n, bank);
        return;
    }
    switch (code) {
    case 9: if (press) Toggle(MasterControl(root, kMasterTrackLinkButton, -1), 1); break;
    case 10: if (press) Toggle(MasterControl(root, kMasterNormButton, -1), 1); break;
    case 11: case 12: case 13: NoteKey(code, value); break;
    case 14: if (press) ToggleKey(root, 14); break;
    case 15: svc::surfacehost::PlayToggle(press ? 1 : 0); break;
    case 16: if (press) Toggle(MasterControl(root, kMixerPlayButton, -1), 1); break;
    default: break;
    }
}

void SurfaceChannelButtonMode14(SctrlControl* root, int32_t code, int32_t value) {
    if (!Host() || !root) return;
    const bool press = value != 0;
    if (code >= 1 && code <= 8) {
        if (press) ToggleByBank(root, code - 1, SurfaceBankModeMode14());
        return;
    }
    switch (code) {
    case 9: case 10: case 11: NoteKey(code, value); break;
    case 13: if (press) Toggle(MasterControl(root, kMasterTrackLinkButton, -1), 1); break;
    case 14: if (press) Toggle(MasterControl(root, kMasterNormButton, -1), 1); break;
    default: break;
    }
}

void SurfaceSoloToggle(SctrlControl* root, int32_t code, int32_t value) {
    if (value) ToggleChannel(root, ChannelOf(code, 49, 56), kSoloButton, 1);
}

void SurfaceMuteToggleRange(SctrlControl* root, int32_t code, int32_t value) {
    if (!value) return;
    // Two code ranges reach the same eight channels: 35 and 43 both give channel 2.
    const int32_t n = code <= 40 ? ChannelOf(code, 33, 40) : ChannelOf(code, 41, 48);
    ToggleChannel(root, n, kMuteButton, kFlagsNotify);
}

void SurfaceSoloToggleRange(SctrlControl* root, int32_t code, int32_t value) {
    if (!value) return;
    const int32_t n = code <= 56 ? ChannelOf(code, 49, 56) : ChannelOf(code, 57, 64);
    ToggleChannel(root, n, kSoloButton, kFlagsNotify);
}

void SurfaceRecordArmToggle(SctrlControl* root, int32_t code, int32_t value) {
    if (!value || !root) return;
    const int32_t n = code <= 88 ? ChannelOf(code, 81, 88) : ChannelOf(code, 89, 96);
    if (n >= 0) SetTrackRecordArm(SctrlRootProject(root), FirstTrack(root) + n, -1);
}

void SurfaceAutoToggle(SctrlControl* root, int32_t code, int32_t value) {
    const SurfaceSettings* s = Host();
    if (!value || !root || !s) return;
    // An extended surface ignores the code and toggles the current track. On the others, a code
    // outside both ranges falls back to channel 0, whereas the sibling toggles ignore it.
    if (s->ss_Extended) {
        Toggle(TrackControl(root, kAutoButton, GetCurrentTrack(SctrlRootProject(root))), 1);
        return;
    }
    int32_t n = code <= 72 ? ChannelOf(code, 65, 72) : ChannelOf(code, 73, 80);
    if (n < 0) n = 0;
    ToggleChannel(root, n, kAutoButton, 1);
}

void SurfaceLinkToggle(SctrlControl* root, int32_t code, int32_t value) {
    if (!value) return;
    const int32_t n = code <= 120 ? ChannelOf(code, 113, 120) : ChannelOf(code, 121, 128);
    ToggleChannel(root, n, kTrackLinkButton, kFlagsNotify);
}

void SurfaceSendAutoState(SctrlControl* root, int32_t track) {
    // Sends the stored state again without changing the button; a track that has no such button
    // sends nothing.
    if (SctrlControl* c = TrackControl(root, kAutoButton, track)) SctrlButtonToSurface(c, c->buttonState);
}

void SurfaceCommandMode14(SctrlControl* root, int32_t c, int32_t a) {
    if (!Host() || !root) return;
    const bool press = a != 0;
    if (c >= 17 && c <= 24) {
        // While key 10 is held the strip faders drive pan. The fader's own code is still passed
        // on, since the touch query and the last-sent slot go by it.
        SurfaceFaderMove(ChannelFader(root, c - 17, Held(10)), a, c);
        return;
    }
    if (c >= 49 && c <= 56) {
        SurfaceSoloToggle(root, c, a);
        return;
    }
    switch (c) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
    case 10: case 11: case 13: case 14: SurfaceChannelButtonMode14(root, c, a); break;
    case 9:
        // The flag has to follow the key both ways, so this runs on release as well as on press.
        svc::surfacehost::SetSurfaceFlag(press ? 1 : 0);
        SurfaceChannelButtonMode14(root, c, a);
        break;
    case 12: if (press) ToggleKey(root, 12); break;
    case 15: Speed(1.0); break;
    case 25: SurfaceFaderMove(MasterControl(root, kMasterEqKnob, 0), a, c); break;
    case 26: SurfaceFaderMove(MasterControl(root, kMasterEqKnob, 1), a, c); break;
    case 27: SurfaceFaderMove(MasterControl(root, kMasterEqKnob, 3), a, c); break;
    case 28: SurfaceFaderMove(MasterControl(root, kMasterEqKnob, 2), a, c); break;
    case 29: SurfaceFaderMove(MasterControl(root, kMasterVolumeFader, 0), a, c); break;
    case 30: SurfaceFaderMove(MasterControl(root, kMasterVolumeFader, 1), a, c); break;
    case 31: svc::surfacehost::ShuttleValue(a); break;
    case 57: ResetWithText(MasterControl(root, kMasterEqKnob, 0), "Set EQ Low on default"); break;
    case 58: ResetWithText(MasterControl(root, kMasterEqKnob, 1), "Set EQ Mid on default"); break;
    case 59: ResetWithText(MasterControl(root, kMasterEqKnob, 2), "Set EQ Hi on default"); break;
    case 60: ResetWithText(MasterControl(root, kMasterAuxKnob, 0), "Set AUX1 on default"); break;
    case 61:
        Speed(1.0);
        RemoteTransportDown(kRemoteStop);
        RemoteTransportUp(kRemoteStop + 1);
        break;
    case 62:
        Speed(1.0);
        if (press) Toggle(MasterControl(root, kMixerPlayButton, -1), 1);
        break;
    default: break;
    }
}

namespace {

// Mode 12's channel encoders: the mode keys 155 to 157 choose the knob.
void Mode12Encoder(SctrlControl* root, const SurfaceSettings* s, int32_t n, int32_t a) {
    if (s->ss_Page == 1) return;
    const int32_t t = FirstTrack(root) + n;
    const int32_t* modes = s->ss_EncoderModes;
    SctrlControl* knob = nullptr;
    if (modes[0] == 1) knob = SctrlFind(root, kEqKnob, t, 2 - std::clamp(s->ss_EqBand, 0, 2));
    else if (modes[0] == 2) knob = SctrlFind(root, kAuxKnob, t, 0);
    else if (modes[1] == 1) knob = TrackControl(root, kDynKnob, t);
    else if (modes[1] == 2) knob = SctrlFind(root, kAuxKnob, t, 1);
    else if (modes[2] == 1) knob = TrackControl(root, kDelayKnob, t);
    // A mode that selects a knob the track lacks does nothing, because the pan fallback also
    // requires the first two modes to be 0. The third mode at 2 selects no knob and still falls
    // back to pan.
    if (knob)
        SurfaceEncoderStep(knob, a);
    else if (modes[0] == 0 && modes[1] == 0 && modes[2] != 1)
        SurfacePanEncoderStep(TrackControl(root, kPanKnob, t), a);
}

int32_t LampValue(int32_t state) { return state == 1 ? 127 : state == 2 ? 64 : 0; }

void Mode12ModeKey(SurfaceSettings* s, int32_t c) {
    const int32_t pressed = c - 155;
    // The pressed key steps through 0, 1, 2 and back to 0 while the other two drop to 0, so at
    // most one mode is active. From {1, 0, 0}, two presses of 156 give {0, 1, 0} and then {0, 2,
    // 0}, with its lamp at 127 and then 64.
    for (int32_t k = 0; k < 3; ++k) {
        s->ss_EncoderModes[k] = k == pressed ? (s->ss_EncoderModes[k] + 1) % 3 : 0;
        Send(155 + k, LampValue(s->ss_EncoderModes[k]), kKindButton);
    }
}

void Mode12Page(SctrlControl* root, SurfaceSettings* s, int32_t page) {
    // The page must be set before the resync, because the value feedback reads it to choose codes.
    // Forgetting the last values is needed too: codes 19 and 20 change meaning with the page, and
    // an equal number would otherwise be held back.
    s->ss_Page = page;
    for (SurfaceKeySlot& slot : SurfaceKeys.slots) slot.lastSent = -1;
    SctrlSurfaceResync(SctrlFind(root, page == 0 ? kGroupTracks : kGroupMaster, -1, -1), 1);
}

void Pitch(int32_t a) {
    // Each message moves the speed by one step of 0.01, whatever its magnitude. Bit 0x40 raises
    // the speed here, the reverse of EncoderPosition: at 1.0, a value of 65 gives 1.01. The limits
    // allow reverse speeds down to -2.0.
    const double speed = std::clamp(GetPlaybackSpeed() + ((a & 0x40) ? 0.01 : -0.01), -2.0, 2.0);
    SetPlaybackSpeed(speed);
    char text[64];
    std::snprintf(text, sizeof text, "PitchLevel: %f", speed);
    Status(text);
}

}  // namespace

void SurfaceCommandMode12(SctrlControl* root, int32_t c, int32_t a) {
    SurfaceSettings* s = Host();
    if (!s || !root) return;
    const bool press = a != 0;
    if (c >= 17 && c <= 24) return SurfaceFaderMoveMode12(ChannelFader(root, c - 17, Held(12)), a, c);
    if (c >= 33 && c <= 48) return SurfaceMuteToggleRange(root, c, a);
    if (c >= 49 && c <= 64) return SurfaceSoloToggleRange(root, c, a);
    if (c >= 65 && c <= 80) return SurfaceAutoToggle(root, c, a);
    if (c >= 81 && c <= 88) {
        // Releases are skipped because each pass flips the latch. It works like ToggleKey but also
        // sends the new state back, so the surface can show it.
        if (!press) return;
        SurfaceKeySlot* slot = Slot(c);
        if (slot->held) {
            slot->held = 0;
            SurfaceReleaseHeldFaders(root);
            Send(c, 0, kKindButton);
        } else {
            slot->held = 127;
            Send(c, 127, kKindButton);
        }
        return;
    }
    if (c >= 97 && c <= 104) return Mode12Encoder(root, s, c - 97, a);
    if (c >= 113 && c <= 120) return SurfaceLinkToggle(root, c, a);
    switch (c) {
    case 25: SurfaceFaderMoveMode12(MasterControl(root, kMasterVolumeFader, 0), a, c); break;
    case 26: SurfaceFaderMoveMode12(MasterControl(root, kMasterVolumeFader, 1), a, c); break;
    case 27: SurfaceFaderMoveMode12(MasterControl(root, kMasterAuxKnob, 0), a, c); break;
    case 28: SurfaceFaderMoveMode12(MasterControl(root, kMasterAuxKnob, 1), a, c); break;
    case 32: svc::surfacehost::ShuttleValue(a); break;
    case 89: ResetWithText(MasterControl(root, kMasterFftKnob, -1), "Set Dehisser on default"); break;
    case 90: ResetWithText(MasterControl(root, kMasterSteKnob, -1), "Set Master Pan on default"); break;
    case 91: ResetWithText(MasterControl(root, kMasterEqKnob, 0), "Set EQ Low on default"); break;
    case 92: ResetWithText(MasterControl(root, kMasterEqKnob, 1), "Set EQ Mid on default"); break;
    case 93: ResetWithText(MasterControl(root, kMasterEqKnob, 2), "Set EQ Hi on default"); break;
    case 94: ResetWithText(MasterControl(root, kMasterCompressKnob, -1), "Set Ratio on default"); break;
    case 95: ResetWithText(MasterControl(root, kMasterLimiterKnob, -1), "Set Threshold on default"); break;
    case 96: case 128: Speed(1.0); break;
    case 105: SurfaceEncoderStep(MasterControl(root, kMasterFftKnob, -1), a); break;
    case 106: SurfaceEncoderStep(MasterControl(root, kMasterSteKnob, -1), a); break;
    case 107: SurfaceEncoderStep(MasterControl(root, kMasterEqKnob, 0), a); break;
    case 108: SurfaceEncoderStep(MasterControl(root, kMasterEqKnob, 1), a); break;
    case 109: SurfaceEncoderStep(MasterControl(root, kMasterEqKnob, 2), a); break;
    case 110: SurfaceEncoderStep(MasterControl(root, kMasterCompressKnob, -1), a); break;
    case 111: SurfaceEncoderStep(MasterControl(root, kMasterLimiterKnob, -1), a); break;
    case 112: Pitch(a); break;
    case 121: if (press) Toggle(MasterControl(root, kMasterTrackLinkButton, -1), 1); break;
    case 122: if (press) Toggle(MasterControl(root, kMasterNormButton, -1), 1); break;
    case 123: ResetWithText(MasterControl(root, kMasterAuxKnob, 0), "Set AUX1 on default"); break;
    case 124: ResetWithText(MasterControl(root, kMasterAuxKnob, 1), "Set AUX2 on default"); break;
    case 153: if (press) Toggle(TrackControl(root, kRecordAutoButton, -1), 1); break;
    case 155: case 156: case 157: if (press) Mode12ModeKey(s, c); break;
    // Scrolling the bank is tied to the tracks page; on page 1 both scroll keys are ignored.
    case 159: if (press && s->ss_Page == 0) Toggle(MasterControl(root, kSurfaceBindingScrollLeft, -1), 1); break;
    case 160: if (press && s->ss_Page == 0) Toggle(MasterControl(root, kSurfaceBindingScrollRight, -1), 1); break;
    case 161: case 162: if (press) Mode12Page(root, s, c - 161); break;
    case 163: case 164: case 165:
        // There is no press test, so a release selects the same band and sends the same three
        // lamps again. Code 164 selects band 1 and sends 0, 64, 0.
        s->ss_EqBand = c - 163;
        for (int32_t k = 0; k < 3; ++k) Send(163 + k, k == s->ss_EqBand ? 64 : 0, kKindButton);
        break;
    case 251: {
        // Normal speed and forward direction are restored on press and release alike. On a press
        // the held faders are let go before MySpace runs, while PlaybackRunning still has its
        // value from before the key.
        Speed(1.0);
        ProjektInfo* play = GetPlayProject();
        if (play) ProjectPlayMode(play) &= ~kPlayReverse;
        if (press) {
            WhilePlayingReleaseAndToggleAuto(root);
            if (play) MySpace(play, 0);
        }
        Status("Start/Stop");
        break;
    }
    case 252:
        // The faders are released first for the same reason as in code 251, and the host is told
        // of both press and release.
        if (press) WhilePlayingReleaseAndToggleAuto(root);
        svc::surfacehost::PlayToggle(press ? 1 : 0);
        break;
    // Works only while held: a press doubles the speed and letting go returns it to 1.0. The next
    // key does the same with reverse at -1.0.
    case 253: Speed(press ? 2.0 : 1.0); break;
    case 254: Speed(press ? -1.0 : 1.0); break;
    default: break;
    }
}

}  // namespace mixer
