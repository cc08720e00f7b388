/*
 * Gives the buttons of a mixer strip their click and context actions. BindStripRoutingButtons runs
 * BindOne over the strip's children, which picks handlers and style bits by elementId. When a
 * control fires, its handler receives the project and a track index, and hands on to a menu, an
 * editor or a track setting. The menu handlers first make the track current, because some menu
 * calls get no track index. The handlers keep no state of their own here; what they change lives
 * in the track record and the project.
 */
#include "mixer/window/StripButtons.h"

#include "controls/services/DialogsUiService.h"
#include "core/SampleInfo.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/WaveDevices.h"
#include "mixer/window/AuxRouting.h"
#include "mixer/window/EffectRouting.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/StripLabels.h"
#include "mixer/model/AuxSends.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"
#include "view/HeaderClicks.h"
#include "view/HeaderLabels.h"
#include "view/TrackHeader.h"
#include "view/ViewCalls.h"

namespace mixer {

namespace {

// Bit 11 of si_Flags; SetTrackInputMonitoring sets and clears it without touching the other bits.
constexpr uint32_t kTrackMonitoring = 0x800;

// The project's own view takes the chosen command, as from the track header: the main frame
// would hand it to whichever project window is active.
HWND PopupOwner(ProjektInfo* pi) {
    // The result is null when there is neither a view nor a main frame; CursorIn then leaves the
    // point in screen coordinates.
    if (HWND view = ViewWindowOf(pi)) return view;
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

POINT Cursor() {
    POINT p{0, 0};
    ui::GetCursorPos(&p);
    return p;
}

// A point at the cursor for the menus that take the owner's client coordinates.
POINT CursorIn(HWND owner) {
    POINT p = Cursor();
    if (owner) ui::ScreenToClient(owner, &p);
    return p;
}

// The menu call gets no track index, so the track has to be made current before the menu opens. An
// index without a track changes nothing, not even the selection.
void NamedPopup(ProjektInfo* pi, int32_t track, const char* name) {
    if (!GetVipTrack(pi, track)) return;
    SetCurrentTrack(pi, track, -1, 1);
    TrackNamedPopupMenu(name, Cursor(), ui::TPM_RIGHTBUTTON, PopupOwner(pi));
}

void OutputMenu(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    if (!GetVipTrack(pi, track)) return;
    SetCurrentTrack(pi, track, -1, 1);
    ShowTrackOutputMenu(pi, ui::TPM_RIGHTBUTTON, Cursor(), PopupOwner(pi), track, -1, 0x2, "POPUP_TRACKOUTPUT");
}

void InputMenu(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    if (!GetVipTrack(pi, track)) return;
    SetCurrentTrack(pi, track, -1, 1);
    // Fetched once, so that the point is converted for the same window that is passed as the
    // menu's owner.
    HWND owner = PopupOwner(pi);
    ShowRecordInputMenu(pi, ui::TPM_RIGHTBUTTON, CursorIn(owner), owner);
}

void OnTrackInfo(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    if (!GetVipTrack(pi, track)) return;
    svc::dialogsui::EditTrackProperties(pi, track);
    MarkProjectModified(pi, 0);
}
void OnTrackTypePopup(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    NamedPopup(pi, track, "POPUP_TRACKTYPEMIXER");
}
void OnTrackRouting(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) { EditTrackEffectOrder(pi, track); }
void OnTrackRoutingPopup(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    NamedPopup(pi, track, "POPUP_TRACKROUTING");
}
void OnFxInsert(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    SampleInfo* t = GetVipTrack(pi, track);
    if (!t) return;
    NamedPopup(pi, track, "POPUP_TRACK_FXINSERT");
    MixerUpdateFxIndicator(pi, t);
    MarkProjectModified(pi, 0);
}
// The button's value is ignored: the arm state is toggled, not set from the control.
void OnRecordArm(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    if (GetVipTrack(pi, track)) ToggleTrackRecordArm(pi, track, 0);
}
void OnMonitoring(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float value) {
    // A value of 1.0 switches on; exactly 0.5 or less switches off. A missing track needs no check
    // here, since SetTrackInputMonitoring returns on null.
    SetTrackInputMonitoring(pi, GetVipTrack(pi, track), value > 0.5f ? 1 : 0);
}
void OnAuxRoutingButton(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    OpenAuxRouting(pi, GetVipTrack(pi, track), nullptr, VisibleAuxes());
}
void OnDistContext(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    if (SampleInfo* t = GetVipTrack(pi, track)) {
        OpenTrackEffectEditor(pi, t, 69, 3);
        MarkProjectModified(pi, 0);
    }
}

// A right click on the DYN button: the dynamics dialog over the track's record.
void OnDynContext(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    if (SampleInfo* t = GetVipTrack(pi, track)) {
        OpenTrackEffectEditor(pi, t, 4, 3);
        MarkProjectModified(pi, 0);
    }
}

// A right click on the EQ button: the parametric equalizer over the track's bands.
void OnEqContext(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    if (SampleInfo* t = GetVipTrack(pi, track)) {
        OpenTrackEffectEditor(pi, t, 2, 3);
        MarkProjectModified(pi, 0);
    }
}

// A right click on the DELAY button: the echo dialog over the track's echo.
void StripOnDelayContext(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    if (SampleInfo* t = GetVipTrack(pi, track)) {
        OpenTrackEffectEditor(pi, t, 39, 3);
        MarkProjectModified(pi, 0);
    }
}

// Style bits are only added, so those already on the control stay. Controls with other ids are
// left untouched, and the result is false in every case.
bool BindOne(SctrlControl* c, void*) {
    switch (c->elementId) {
    case kElTrackInfo2:
        c->style |= kSctrlStyleShadowText;
        // Gets the shadow bit and then the same handlers and button style as kElTrackInfo.
        [[fallthrough]];
    case kElTrackInfo:
        c->onChange = OnTrackInfo;
        c->onContext = OnTrackTypePopup;
        c->buttonStyle |= kSctrlButtonFixed;
        break;
    case kElTrackRouting:
        c->onChange = OnTrackRouting;
        c->onContext = OnTrackRoutingPopup;
        break;
    case kElTrackDest:
        c->onChange = c->onContext = OutputMenu;
        c->style |= kSctrlStyleCentred | kSctrlStyleRightText;
        break;
    case kElTrackInput:
        c->onChange = OnRecordArm;
        c->onContext = InputMenu;
        c->buttonStyle |= kSctrlButtonFixed;
        break;
    case kElTrackInput2:
        c->onChange = c->onContext = InputMenu;
        c->buttonStyle |= kSctrlButtonMomentary;
        break;
    case kElTrackMonitoring:
        c->onChange = OnMonitoring;
        c->onContext = InputMenu;
        break;
    case kElTrackFxPage: c->onChange = c->onContext = OnFxInsert; break;
    case kElAuxRouting:
        c->onChange = OnAuxRoutingButton;
        c->buttonStyle |= kSctrlButtonMomentary;
        break;
    // For this and the next three buttons only the right click is set; whatever onChange they
    // already have is kept.
    case kElDistButton: c->onContext = OnDistContext; break;
    case kElEqButton: c->onContext = OnEqContext; break;
    case kElDynButton: c->onContext = OnDynContext; break;
    case kElDelayButton: c->onContext = StripOnDelayContext; break;
    default: break;
    }
    return false;
}

}  // namespace

// Monitoring can only be on in ASIO mode. In other modes the bit is cleared even when on is 1, and
// the redraw below then shows the resulting state instead of the requested one. Example: flags
// 0x801 with on = 0 become 0x001.
void SetTrackInputMonitoring(ProjektInfo* pi, SampleInfo* t, int32_t on) {
    if (!pi || !t) return;
    if (IO_IsAsioMode()) {
        if (on) t->si_Flags |= kTrackMonitoring;
        else t->si_Flags &= ~kTrackMonitoring;
        // This call gets the project but neither the track nor the new state, so the flag must be
        // written before it.
        IO_UpdateAsioMonitorMatrix(pi, 1);
    } else {
        t->si_Flags &= ~kTrackMonitoring;
    }
    DrawTrackRecordControls(pi, t, nullptr);
    MixerUpdateInputLabel(pi, t);
}

// A null strip is ignored. Binding the same strip twice does no harm, as the same handlers are
// assigned and the same bits set again.
void BindStripRoutingButtons(SctrlControl* strip) {
    if (strip) SctrlForEachChild(strip, BindOne, nullptr);
}

}  // namespace mixer
