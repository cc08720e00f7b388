/*
 * Turns numbered surface commands into mixer, transport and view actions. A decoded command enters
 * through MixerSurfaceCommand, which finds the mixer root and picks a mode handler or
 * SurfaceCommand. There ValueCommand gets the first look, since its codes need releases or signed
 * values, and PressCommand sees what is left for positive values. Held buttons such as shift, stop
 * and marker store live in the SurfaceCommands global, so the effect of a later code depends on
 * the presses and releases before it. Held navigation continues from SurfaceRepeatTick, and the
 * jog wheel turns step timing into playback speed through the shared SurfaceJog state.
 */
#include "mixer/console/SurfaceCommands.h"

#include <algorithm>
#include <cmath>

#include "controls/services/AppService.h"
#include "controls/services/SurfaceHostService.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/RecordParts.h"
#include "core/services/MixerService.h"
#include "edit/MarkerDelete.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/Transport.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/console/SurfaceBinding.h"
#include "mixer/console/TransportActions.h"
#include "mixer/console/TransportConsole.h"
#include "platform/base/Thread.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"
#include "view/Rulers.h"
#include "view/ViewInput.h"
#include "view/ZoomScroll.h"

namespace mixer {

KOR_TEST_SEAM(SurfaceWaitSeam, g_SurfaceWait)

SurfaceCommandState SurfaceCommands;

namespace {

enum : int32_t { kSurfaceCommandsMasterEqKnob = 212, kSurfaceCommandsMasterSteKnob = 214 };

// Application state bits the transport codes look at.
constexpr uint32_t kStatePlayCommand = 0x8000000;
constexpr uint32_t kStateRecordCommand = 0x800000;
// Two bits in one mask (0x4000000 and 0x2000000); either one being set is enough for the test in
// AnswerOpenBoxes.
constexpr uint32_t kStateAskOk = 0x6000000;       // a box with two or three choices is open
constexpr uint32_t kStateAskCancel = 0x1000000;   // a message box is open
// The play and record command bits together, 0x8000000 | 0x800000.
constexpr uint32_t kStateStopCancels = 0x8800000;

constexpr uint32_t kSurfaceCommandsFlagsRelease = kSctrlPropagate | kSctrlNoSurface | kSctrlCallRelease;  // 26
// Pause between the first step of a held navigation button and its auto-repeat, so a short tap
// moves one step.
constexpr uint32_t kRepeatWaitMs = 200;
constexpr int32_t kJogRing = 4;
constexpr uint32_t kJogPauseMs = 1000;

SurfaceCommandState& S() { return SurfaceCommands; }
SurfaceSettings* SurfaceCommandsHost() { return svc::surfacehost::Settings(); }

uint32_t SurfaceCommandsNow() { return g_SurfaceClock.Now ? g_SurfaceClock.Now() : plat::TickCount(); }

void Wait(uint32_t ms) {
    if (g_SurfaceWait.Wait) g_SurfaceWait.Wait(ms);
    else plat::SleepMs(ms);
}

ProjektInfo* Project(SctrlControl* root) { return SctrlRootProject(root); }
// Transport commands go to the project that is playing, which may differ from the one in the
// mixer; with none playing they fall back to the mixer's project so that it can be started.
ProjektInfo* PlayTarget(SctrlControl* root) {
    ProjektInfo* play = GetPlayProject();
    return play ? play : Project(root);
}

// Strips are counted from 0 within the bank. With firstStrip at 8, strip 2 is track 10.
int32_t StripTrack(SctrlControl* root, int32_t n) { return root->firstStrip + n; }
bool TrackExists(SctrlControl* root, int32_t track) { return GetVipTrack(Project(root), track) != nullptr; }

// Flip lasts as long as the configured key is held. A key number outside 0..255 counts as not
// flipped and keeps the lookup inside the slot table.
bool Flipped() {
    const SurfaceSettings* s = SurfaceCommandsHost();
    if (!s) return false;
    const int32_t key = s->ss_PanFlipKey;
    return key >= 0 && key < 256 && SurfaceKeys.slots[key].held != 0;
}

// With flip on, the strip's long fader drives the pan knob, so fader codes must fetch their target
// here instead of asking for the volume fader directly.
SctrlControl* StripFader(SctrlControl* root, int32_t n, bool flipped) {
    return SctrlFind(root, flipped ? kElPanKnob : kElVolumeFader, StripTrack(root, n), -1);
}

// The encoders' element and column, PAN_KNOB column 0 until the surface assigns another.
int32_t EncoderElement() {
    const SurfaceSettings* s = SurfaceCommandsHost();
    return s && s->ss_EncoderElement ? s->ss_EncoderElement : kElPanKnob;
}
int32_t EncoderColumn() {
    const SurfaceSettings* s = SurfaceCommandsHost();
    return s && s->ss_EncoderElement ? s->ss_EncoderColumn : 0;
}
SctrlControl* EncoderControl(SctrlControl* root, int32_t n) {
    return SctrlFind(root, EncoderElement(), StripTrack(root, n), EncoderColumn());
}

// Points all eight encoders at another knob type. The positions of the new knobs are then sent
// out, because the surface would otherwise go on showing those of the previous assignment. Strips
// without such a control are skipped.
void Assign(SctrlControl* root, int32_t element, int32_t column) {
    if (SurfaceSettings* s = SurfaceCommandsHost()) {
        s->ss_EncoderElement = element;
        s->ss_EncoderColumn = column;
    }
    for (int32_t n = 0; n < 8; ++n)
        if (SctrlControl* c = EncoderControl(root, n)) SctrlValueToSurface(c, c->position);
}

// 268's sub-index: 0..3 the EQ gains, 4..7 their frequencies, columns high band first.
void AssignEq(SctrlControl* root, int32_t sub) {
    static const int32_t kColumn[4] = {2, 3, 1, 0};
    if (sub < 0 || sub > 7) return;
    // The low two bits pick the band and the upper half selects frequency. Sub-index 5 gives
    // kElEqFreqKnob with 5 & 3 = 1, which is column 3.
    Assign(root, sub < 4 ? kElEqKnob : kElEqFreqKnob, kColumn[sub & 3]);
}

bool AutoOn(SctrlControl* root, int32_t track) { return SctrlFindButtonState(root, kElAutoButton, track, -1) != 0; }

void SurfaceCommandsToggle(SctrlControl* c) {
    // -1.0 lies outside the 0 to 1 range of positions, so it cannot be confused with a value to
    // move to.
    if (c) SctrlSetPosition(c, -1.0, kSctrlCallChange);
}

HWND MainFrameWindow() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}
// The window the user works in: the top-level window of the focus (a dialog or message box
// while one is open), else the main frame.
HWND ActiveWindow() {
    HWND focus = ui::GetFocus();
    return focus ? ui::GetTopLevel(focus) : MainFrameWindow();
}
void PostMainCommand(uint32_t command) {
    // Posted, not sent: the surface handler returns before the command runs, so a command that
    // opens a dialog does not hold it up.
    if (HWND h = MainFrameWindow()) ui::PostMessage(h, WM_COMMAND, command, 0);
}
void PostActiveCommand(int32_t id) {
    if (HWND h = ActiveWindow()) ui::PostMessage(h, WM_COMMAND, WPARAM(id), 0);
}
void PostActiveKey(UINT key) {
    // The lParam of 1 is the key message's repeat count, one press.
    if (HWND h = ActiveWindow()) ui::PostMessage(h, WM_KEYDOWN, key, 1);
}
// A box waiting for its answer takes the transport key as OK, a message box as cancel.
void AnswerOpenBoxes() {
    if (ProgramStateFlags & kStateAskOk) PostActiveCommand(IDOK);
    if (ProgramStateFlags & kStateAskCancel) PostActiveCommand(IDCANCEL);
}

// The computer keyboard's shift key, not the surface's own shift in SurfaceCommandState.
// GetKeyState returns a negative value while the key is down.
bool SurfaceCommandsShift() { return ui::GetKeyState(int(VK_SHIFT)) < 0; }

// The repeatable navigation commands: one step of each.
void Navigate(ProjektInfo* pi, int32_t code) {
    if (!pi) return;
    switch (code) {
    case 262: ZoomOutPane(pi, 0); break;
    case 263: ZoomInPane(pi, 0); break;
    case 264: ZoomInVertical(pi); break;
    case 265: ZoomOutVertical(pi); break;
    case 299: ScrollPaneHalfLeft(pi); break;
    case 300: ScrollPaneHalfRight(pi); break;
    case 301: SetCurrentTrack(pi, GetCurrentTrack(pi) - 1, -1, 1); break;
    case 302: SetCurrentTrack(pi, GetCurrentTrack(pi) + 1, -1, 1); break;
    default: break;
    }
}

// Status line text for the repeated steps. Track selection, 301 and 302, has none, and the caller
// then leaves the status line alone.
const char* RepeatText(int32_t code) {
    switch (code) {
    case 262: return "Zoom OUT Horizontal";
    case 263: return "Zoom IN Horizontal";
    case 264: return "Zoom IN Vertical";
    case 265: return "Zoom OUT Vertical";
    case 299: return "Einen Halben Ausschnitt nach links";
    case 300: return "Einen Halben Ausschnitt nach rechts";
    default: return nullptr;
    }
}

// A release of any navigation code ends the repeat, whichever code started it. A press takes one
// step at once, pauses, and then arms the repeat; arming last keeps the timer from adding steps
// during the first one.
void NavigateHeld(SctrlControl* root, int32_t code, int32_t value) {
    if (!value) {
        SurfaceRepeatStop();
        return;
    }
    Navigate(Project(root), code);
    // This pause blocks the ui thread. Code 262 skips it, so its second step comes with the next
    // timer tick.
    if (code != 262) Wait(kRepeatWaitMs);
    SurfaceRepeatStart(code, value);
}

// Moves the bank relative to the first visible strip, by 2 or 8 from the callers. The automation
// state is sent again afterwards because the strips now stand for other tracks.
void Bank(SctrlControl* root, int32_t delta) {
    ProjektInfo* pi = Project(root);
    MixerScrollTo(pi, root->firstStrip + delta, 0);
    SurfaceSendAutoState(root, GetCurrentTrack(pi));
}

// Knobs other than pan step directly. Pan depends on two switches: with automation and pan touch
// both off it takes a plain step, with both on it takes the automation step, and with just one of
// them on the knob stays where it is. Surface shift picks the fine variant of either step.
void SurfaceCommandsEncoder(SctrlControl* root, int32_t n, int32_t value) {
    SurfaceCommandState& st = S();
    const SurfaceSettings* s = SurfaceCommandsHost();
    const bool panTouch = s && s->ss_PanTouch;
    if (!panTouch) st.encoderTouch[n] = false;
    SctrlControl* c = EncoderControl(root, n);
    if (!c) return;
    if (EncoderElement() != kElPanKnob) {
        SurfaceEncoderStep(c, value);
        return;
    }
    const bool automation = AutoOn(root, StripTrack(root, n));
    if (!automation && !panTouch)
        st.shift ? SurfaceEncoderStepFine(c, value) : SurfaceEncoderStep(c, value);
    else if (automation && panTouch)
        st.shift ? SurfacePanEncoderStepFine(c, value) : SurfacePanEncoderStep(c, value);
}

// Handles a finger landing on or leaving a fader. With surface shift held the touch resets the
// strip to its default instead. Otherwise the press just sets the flag, and the release ends the
// move: through SurfaceReleaseHeldFaders when the track has automation on, else on the fader
// itself.
void FaderTouch(SctrlControl* root, int32_t n, int32_t value) {
    SurfaceCommandState& st = S();
    if (!TrackExists(root, StripTrack(root, n))) return;
    if (st.shift) {
        SurfaceResetToDefault(StripFader(root, n, Flipped()));
        return;
    }
    if (value) {
        st.faderTouch[n] = true;
        return;
    }
    SctrlControl* fader = StripFader(root, n, false);
    if (AutoOn(root, StripTrack(root, n)))
        SurfaceReleaseHeldFaders(root);
    else if (fader)
        SctrlSetPosition(fader, -1.0, kSurfaceCommandsFlagsRelease);
    // The flag is still set when the release calls above are made and is cleared after them, so
    // the strip counts as touched until the move has ended.
    st.faderTouch[n] = false;
    if (fader) SctrlRedraw(fader);
}

// Leaves scrubbing with the transport stopped and the speed back at 1.0, so the next normal play
// does not inherit a jog speed.
void ScrubOff(SctrlControl* root) {
    S().scrub = false;
    TransportStop(PlayTarget(root));
    SetPlaybackSpeed(1.0);
}

// Serves both kinds of button. One that reports its release scrubs while held; one that reports
// presses alone switches scrubbing on with the first and off with the second.
void Scrub(SctrlControl* root, int32_t value) {
    SurfaceCommandState& st = S();
    if (!value) {
        if (st.scrub) ScrubOff(root);
        return;
    }
    if (st.scrub) {
        ScrubOff(root);
        return;
    }
    st.scrub = true;
    TransportStop(PlayTarget(root));
    st.scrubSavedSpeed = GetPlaybackSpeed();
    // At speed 0 nothing moves until the first jog step sets a speed.
    if (!PlaybackRunning) SetPlaybackSpeed(0.0);
}

// The wheel has three uses, tested in this order: scrubbing while scrub is on, extending the
// marked range while stop is held, and otherwise plain winding.
void Jog(SctrlControl* root, int32_t forward, int32_t value) {
    ProjektInfo* pi = Project(root);
    if (S().scrub) {
        JogTimeoutRestart();
        // The speed is set before StartScrub below, so scrubbing begins at the speed of this step.
        SurfaceJogStep(forward, value);
        if (!IsScrubbing() && pi) {
            StartScrub(pi, 3, ActivePaneIndex(pi));
            // Scrubbing modes 2 and 3 also start the jog timeout; it is restarted by each further
            // step above.
            if (PlaySettings.ScrubbingMode == 2 || PlaySettings.ScrubbingMode == 3) JogTimeoutStart();
        }
    } else if (S().stopHeld) {
        SurfaceWindSelect(pi, forward);
    } else {
        SurfaceWind(forward);
    }
}

// Play toggles between start and stop. The state bit is set around the transport call, so a press
// that arrives while that call is still busy, for instance with a message box open, answers the
// box and does not start a second play.
void SurfaceCommandsPlay(SctrlControl* root) {
    if (ProgramStateFlags & kStatePlayCommand) {
        AnswerOpenBoxes();
        return;
    }
    ProgramStateFlags |= kStatePlayCommand;
    if (PlaybackRunning) TransportStop(PlayTarget(root));
    else TransportStartPlay(PlayTarget(root));
    ProgramStateFlags &= ~kStatePlayCommand;
}

// A press stops playback and opens the stop-held phase in which the jog wheel marks a range; the
// release just ends that phase.
void Stop(SctrlControl* root, int32_t value) {
    SurfaceCommandState& st = S();
    if (!value) {
        st.stopHeld = false;
        return;
    }
    // If a play or record command is still under way, stop first cancels the window that has the
    // focus.
    if (ProgramStateFlags & kStateStopCancels) PostActiveCommand(IDCANCEL);
    ProjektInfo* play = PlayTarget(root);
    if (PlaybackRunning && play) MySpace(play, 0);
    // A play postponed by SurfaceWind would otherwise start again after the stop.
    TransportCancelDeferredPlay();
    st.stopHeld = true;
    // Read after the stop calls, so it holds the range start as they left it. SurfaceWindSelect
    // uses it as the fixed end of the range.
    if (ProjektInfo* pi = Project(root)) st.stopRangeStart = pi->pi_RangeInfo.ri_Left;
}

// Winding lasts while the button is held: the press starts it, the release ends it and hands the
// transport to TransportResume.
void Wind(SctrlControl* root, int32_t forward, int32_t value) {
    ProjektInfo* play = PlayTarget(root);
    if (value) {
        SetWindMode(0);
        forward ? TransportFastForward(play) : TransportRewind(play);
    } else {
        StopWind();
        TransportResume(play);
    }
}

// A second press while the record bit is set answers open boxes and issues no new record command.
void Record(SctrlControl* root) {
    if (ProgramStateFlags & kStateRecordCommand) {
        AnswerOpenBoxes();
        return;
    }
    ProgramStateFlags |= kStateRecordCommand;
    TransportRecordCommand(PlayTarget(root));
}

// The held buttons rank shift, store, delete. With none held the key jumps to its marker, or sets
// it at the cursor if that number does not exist yet. Shift sets the marker even when the number
// is taken.
void Marker(SctrlControl* root, int32_t m) {
    SurfaceCommandState& st = S();
    ProjektInfo* pi = Project(root);
    if (!pi) return;
    if (st.shift) {
        SetMarkerAtCursor(pi, m, PlaybackRunning ? 1 : 0, 0);
    } else if (st.markerStore) {
        // Store uses the start of the marked range, not the playback position that the other two
        // set calls take into account.
        svc::surfacehost::MarkRangeToMarker(pi, m, pi->pi_RangeInfo.ri_Left);
    } else if (st.markerDelete) {
        if (PlayListEntry* marker = FindNumberedMarker(pi, m)) {
            DeleteMarker(pi, marker);
            DrawTimeRulers(pi);
        }
        TransportUpdateMarkerButtons(pi);
    } else if (FindNumberedMarker(pi, m)) {
        GotoMarkerNumber(pi, m);
    } else {
        SetMarkerAtCursor(pi, m, PlaybackRunning ? 1 : 0, 0);
    }
}

// Takes effect while the encoders are assigned to pan. Letting go releases the held faders, which
// ends writing that the touch had begun.
void PanTouch(SctrlControl* root, int32_t value) {
    SurfaceSettings* s = SurfaceCommandsHost();
    if (!s || EncoderElement() != kElPanKnob) return;
    s->ss_PanTouch = value ? 1 : 0;
    if (!value) SurfaceReleaseHeldFaders(root);
}

// Scrolls to the strip already shown first, so the bank stays the same while the mixer and the
// surface are brought up to date.
void SurfaceCommandsRefresh(SctrlControl* root) {
    ProjektInfo* pi = Project(root);
    MixerRefresh(pi);
    MixerScrollTo(pi, root->firstStrip, 0);
    SctrlSurfaceResync(SctrlFind(root, kGroupTracks, -1, -1), 1);
}

// Codes whose action is the same for press and release, or that look at the value themselves.
bool ValueCommand(SctrlControl* root, int32_t code, int32_t value, int32_t sub) {
    SurfaceCommandState& st = S();
    // The comma form runs the handler and then returns true.
    if (code >= 1 && code <= 16) return SurfaceChannelButton(root, code, value), true;
    if (code >= 17 && code <= 24) {
        const int32_t n = code - 17;
        // The strip's track is checked before the fader is looked up; faders beyond the last track
        // are swallowed without effect.
        if (TrackExists(root, StripTrack(root, n))) SurfaceFaderMove(StripFader(root, n, Flipped()), value, code);
        return true;
    }
    if (code >= 33 && code <= 48) return SurfaceMuteToggleRange(root, code, value), true;
    if (code >= 49 && code <= 64) return SurfaceSoloToggleRange(root, code, value), true;
    if (code >= 97 && code <= 104) return SurfaceCommandsEncoder(root, code - 97, value), true;
    if (code >= 113 && code <= 120) {
        const int32_t track = StripTrack(root, code - 113);
        SetCurrentTrack(Project(root), track, -1, 1);
        SurfaceSendAutoState(root, track);
        return true;
    }
    if (code >= 129 && code <= 136) return FaderTouch(root, code - 129, value), true;
    switch (code) {
    case 25: case 174: SurfaceFaderMove(SctrlFind(root, kMasterVolumeFader, -1, 0), value, code); return true;
    case 26: SurfaceFaderMove(SctrlFind(root, kMasterVolumeFader, -1, 1), value, code); return true;
    case 27: SurfaceFaderMove(SctrlFind(root, kSurfaceCommandsMasterEqKnob, -1, 0), value, code); return true;
    case 28: SurfaceFaderMove(SctrlFind(root, kSurfaceCommandsMasterEqKnob, -1, 1), value, code); return true;
    // Columns 3 and 2 are crossed against the code order: 29 drives column 3 and 30 drives column
    // 2.
    case 29: SurfaceFaderMove(SctrlFind(root, kSurfaceCommandsMasterEqKnob, -1, 3), value, code); return true;
    case 30: SurfaceFaderMove(SctrlFind(root, kSurfaceCommandsMasterEqKnob, -1, 2), value, code); return true;
    case 31: SurfaceFaderMove(SctrlFind(root, kSurfaceCommandsMasterSteKnob, -1, -1), value, code); return true;
    case 32: svc::surfacehost::ShuttleValue(value); return true;
    // Modifiers must be handled here and not in PressCommand, because their release has to clear
    // the flag.
    case 146: st.shift = value > 0; return true;
    case 182: Scrub(root, value); return true;
    case 184: case 185: Jog(root, code == 184 ? 1 : 0, value); return true;
    case 252: Stop(root, value); return true;
    case 253: case 254: Wind(root, code == 253 ? 1 : 0, value); return true;
    case 262: case 263: case 264: case 265: case 299: case 300: case 301: case 302:
        NavigateHeld(root, code, value);
        return true;
    case 267: Assign(root, kElPanKnob, 0); return true;
    case 268: AssignEq(root, sub); return true;
    // Auxiliary sends 0 to 5; another sub-index is consumed without changing the assignment.
    case 269: if (sub >= 0 && sub <= 5) Assign(root, kElAuxKnob, sub); return true;
    case 403: Assign(root, kElVolumeFader, 0); return true;
    case 292: st.modifier = value > 0; return true;
    case 293: SurfaceAutoToggle(root, code, value); return true;
    case 296: PanTouch(root, value); return true;
    case 372: st.markerStore = value > 0; return true;
    case 373: st.markerDelete = value > 0; return true;
    default: return false;
    }
}

// Codes that act on the press only. Posted commands count among them: a surface button sends
// its release too, which must not save, undo or toggle a second time.
void PressCommand(SctrlControl* root, int32_t code) {
    SurfaceCommandState& st = S();
    ProjektInfo* pi = Project(root);
    // Strip buttons with surface shift: plain press arms the track for recording, shifted press
    // toggles its monitoring.
    if (code >= 81 && code <= 88) {
        if (!st.shift) SurfaceRecordArmToggle(root, code, 1);
        else SurfaceCommandsToggle(SctrlFind(root, kElTrackMonitoring, StripTrack(root, code - 81), -1));
        return;
    }
    if (code >= 186 && code <= 193) {
        SurfaceResetToDefault(EncoderControl(root, code - 186));
        return;
    }
    if (code >= 271 && code <= 278) {
        // Codes 271 to 278 become marker numbers 1 to 8.
        Marker(root, code - 270);
        return;
    }
    switch (code) {
    case 243: if (st.shift) SurfaceResetToDefault(SctrlFind(root, kMasterVolumeFader, -1, 0)); break;
    case 251: SurfaceCommandsPlay(root); break;
    case 255: Record(root); break;
    case 257: Bank(root, 2); break;
    case 258: Bank(root, -2); break;
    case 259: Bank(root, 8); break;
    case 260: Bank(root, -8); break;
    case 281: PostMainCommand(39692); break;  // "Loop Mode"
    case 286: CursorToNextMarker(pi, SurfaceCommandsShift() ? 1 : 0); break;
    case 287: CursorToPrevMarker(pi, SurfaceCommandsShift() ? 1 : 0); break;
    case 288: PostActiveKey(VK_RETURN); break;
    case 289: PostActiveKey(VK_ESCAPE); break;
    case 290: PostMainCommand(st.shift ? 57604 : 57603); break;  // "Save Project &as...", "&Save Project"
    case 291: PostMainCommand(st.shift ? 32969 : 32968); break;  // Redo, Undo
    case 303: ToggleMixerWindow(pi); break;
    case 371: PostMainCommand(32942); break;  // "&Split Objects"
    case 374: PostMainCommand(33954); break;  // "S&elect next Object"
    case 375: PostMainCommand(33955); break;  // "S&elect previous Object"
    case 402: SurfaceCommandsRefresh(root); break;
    default: break;
    }
}

double JogSpeed(int32_t direction, uint32_t t, uint32_t average) {
    const double sign = direction == 1 ? 1.0 : -1.0;
    double s = average < 50 ? 2.25 - 0.025 * average : 50.0 / average;
    const double current = GetPlaybackSpeed(), limit = PlaySettings.ScrubbingSpeed;
    SurfaceJogState& j = SurfaceJog;
    switch (PlaySettings.ScrubbingMode) {
    case 1: {
        // While skip is positive, steps return speed 0 and count it down, which holds the wheel at
        // rest for a moment. A gap of more than a second clears the count.
        if (t > kJogPauseMs) j.skip = 0;
        if (j.skip > 0) {
            --j.skip;
            return 0.0;
        }
        // Mode 1 accumulates: at a 50 ms average each step adds or removes 0.2. Slowing from above
        // the limit to within it lands on 0. With a limit of 0.5, 0.6 - 0.2 = 0.4 becomes 0.
        double next = current + s * 0.2 * sign;
        if (std::fabs(next) <= limit && std::fabs(current) > limit) {
            next = 0.0;
            j.skip = 5;
            JogStateReset();
        }
        return next;
    }
    case 2: return s * sign;
    case 3: {
        // Gives mode 3 hysteresis between the slow limit and full speed. From a speed between 0
        // and 1 in either direction, s must exceed 1.5, an average under 30 ms, to reach 1.0; once
        // at full speed it holds while s stays above 1.0, an average under 50 ms.
        const double v = (current > 0.0 && current < 1.0 && s > 1.0) || (current > -1.0 && current < 0.0) ? 1.5 : 1.0;
        return (s > v ? 1.0 : limit) * sign;
    }
    default: return s;
    }
}

}  // namespace

// Puts the held buttons and the repeat back to their defaults. The encoder assignment is kept in
// the surface settings and SurfaceJog is separate, so neither changes here.
void ResetSurfaceCommands() { SurfaceCommands = SurfaceCommandState{}; }

// The unit argument is ignored. Modes 12 and 14 take the command over completely and do not
// receive the sub-index.
void MixerSurfaceCommand(int32_t code, int32_t value, int32_t, int32_t subIndex) {
    ProjektInfo* pi = svc::mixer::GetMixerProject();
    SctrlControl* root = MixerRootOf(pi);
    if (!root) return;
    const SurfaceSettings* s = SurfaceCommandsHost();
    if (s && s->ss_Mode == 12) return SurfaceCommandMode12(root, code, value);
    if (s && s->ss_Mode == 14) return SurfaceCommandMode14(root, code, value);
    SurfaceCommand(root, code, value, subIndex);
}

void SurfaceCommand(SctrlControl* root, int32_t code, int32_t value, int32_t subIndex) {
    if (!root) return;
    if (ValueCommand(root, code, value, subIndex)) return;
    if (value > 0) PressCommand(root, code);
}

// Measures the time since the previous step and sets the playback speed from an average over this
// and the last four intervals.
void SurfaceJogStep(int32_t direction, int32_t value) {
    SurfaceJogState& j = SurfaceJog;
    const uint32_t now = SurfaceCommandsNow();
    // Unsigned subtraction, so the interval stays right when the millisecond counter wraps around.
    const uint32_t t = now - j.lastTime;
    if (j.lastDirection != -1 && direction != j.lastDirection) {
        // The first step after a turn of direction changes no speed; it just clears the direction,
        // and the next step either way is accepted. A single stray step therefore cannot reverse
        // playback.
        j.lastDirection = -1;
    } else {
        j.lastDirection = direction;
        if (!j.hasRing) {
            j.hasRing = true;
            std::fill(std::begin(j.intervals), std::end(j.intervals), 0u);
            j.writePosition = 0;
        }
        // Empty ring slots are 0 and are left out of the count. With t = 20 and stored intervals
        // 30, 40, 0, 0 the sum is 90 over 3, an average of 30. The sum is 64 bits wide because
        // long pauses could overflow 32.
        uint64_t sum = t;
        uint32_t count = 1;
        for (uint32_t interval : j.intervals)
            if (interval > 0) sum += interval, ++count;
        const uint32_t average = uint32_t(sum / count);
        j.intervals[j.writePosition] = t;
        j.writePosition = (j.writePosition + 1) % kJogRing;
        // The clamp matters for very fast turning, since the formula gives up to 2.25, and for
        // mode 1, whose speed builds up from step to step.
        SetPlaybackSpeed(std::clamp(JogSpeed(direction, t, average), -2.0, 2.0));
    }
    j.lastValue = value;
    j.lastTime = now;
}

void SurfaceWind(int32_t forward) {
    ProjektInfo* play = GetPlayProject();
    // Read before winding, because the transport call may change whether playback is running.
    const bool wasPlaying = PlaybackRunning != 0;
    forward ? TransportFastForward(play) : TransportRewind(play);
    if (wasPlaying) TransportRequestDeferredPlay();
    Transport.deferredTicks = 0;
}

// The wind must come first, since the range start read below is taken as the new cursor.
void SurfaceWindSelect(ProjektInfo* pi, int32_t forward) {
    SurfaceWind(forward);
    MarkedRange* range = pi ? GetRangeRecord(pi) : nullptr;
    if (!range) return;
    MarkedRange next = *range;
    const int32_t cursor = range->ri_Left, end = S().stopRangeStart;
    // Orders the ends whichever way the wheel went. With stop pressed at 96000 and the cursor now
    // at 48000, the range becomes 48000 to 96000.
    next.ri_Left = std::min(cursor, end);
    next.ri_Right = std::max(cursor, end);
    FillRangeTracks(pi, &next);
    ChangeMarkedRange(pi, range, &next, 1);
}

// Zero ticks make the very next timer tick perform a step. A second start replaces the code in
// progress, so one command repeats at a time.
void SurfaceRepeatStart(int32_t code, int32_t value) {
    SurfaceCommandState& st = S();
    st.repeatArmed = true;
    st.repeatCode = code;
    st.repeatValue = value;
    st.repeatTicks = st.repeatSteps = 0;
}

void SurfaceRepeatStop() {
    SurfaceCommandState& st = S();
    st.repeatArmed = false;
    st.repeatCode = st.repeatValue = st.repeatTicks = st.repeatSteps = 0;
}

int32_t SurfaceRepeatGap(int32_t steps) { return steps < 11 ? 11 : steps < 21 ? 7 : steps < 31 ? 5 : 3; }

void SurfaceRepeatTick() {
    SurfaceCommandState& st = S();
    if (!st.repeatArmed) return;
    // A step is taken when the counter is at 0, and the counter then runs up to the gap. Steps 1
    // to 10 are each followed by 11 ticks, steps 11 to 20 by 7, steps 21 to 30 by 5, and later
    // ones by 3.
    if (st.repeatTicks == 0) {
        ++st.repeatSteps;
        if (st.repeatValue) {
            // The mixer project is looked up afresh for each step, so the repeat holds no project
            // pointer between ticks.
            Navigate(svc::mixer::GetMixerProject(), st.repeatCode);
            if (const char* text = RepeatText(st.repeatCode)) svc::app::SetStatusText(0, text, 0);
        }
    }
    if (++st.repeatTicks >= SurfaceRepeatGap(st.repeatSteps)) st.repeatTicks = 0;
}

}  // namespace mixer
