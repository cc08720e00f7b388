/*
 * Runs the edit-mode menu commands and supplies their ticks and greying. EditModeCommand looks the
 * id up among the mouse modes, link modes and grid types; a mouse-mode id first passes
 * EditModesUpdate, which decides whether it is enabled, and then EditModesRun. The mouse mode,
 * old-style flag and draw mode live in the view's settings, where the track view reads them, while
 * the mode that temporary modes fall back to is kept here. Link mode and grid type are plain
 * values in the program settings.
 */
#include "app/frame/EditModes.h"

#include "app/settings/App.h"
#include "app/settings/ProgramSettings.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "edit/ObjectDrag.h"
#include "edit/VipViews.h"
#include "engine/render/MasterSections.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"
#include "view/MouseEdit.h"
#include "view/Redraw.h"
#include "view/TrackView.h"
#include "view/ViewInput.h"
#include "view/ViewSetup.h"

namespace {

// The kDraw values go into DrawMode(), the kMm values into Mode(). kMmRightButton is 0, so it can
// only be tested by equality, not as a bit.
enum : int32_t { kDrawRanges = 1, kDrawWave = 8, kDrawVolume = 16, kMmRightButton = 0, kMmLasso = 256, kMmHold = 16384 };
constexpr int32_t kUniversalBit = 2048;
// Both the cap at which counting stops and the limit for repainting: 39 visible objects still
// repaint, 40 do not.
constexpr int32_t kCrowdedObjects = 40;

// Set when a temporary mode is entered from a mode worth returning to, and read when the same
// command is given again.
int32_t g_returnMode = kMmObjectsVolume;

// These accessors return references, so assigning to Mode() writes the view's setting directly;
// code that needs the previous mode must copy it first.
int32_t& Mode() { return ViewInputSettings.vis_MouseMode; }
int32_t& OldStyle() { return ViewInputSettings.vis_MouseModeOld; }
int32_t& DrawMode() { return MouseEditSettings.mes_WaveMouseMode; }

ProjektInfo* Play() { return GetPlayProject(); }
bool EditModesIsWave(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektWave; }
bool IsWaveView(ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView); }
bool EditModesIsPlainVip(ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView); }
// Also true without a project, so the commands stay available when none is open.
bool VipOnly() { ProjektInfo* pi = Play(); return !pi || EditModesIsPlainVip(pi); }
int32_t Effective() { return EffectiveMouseMode(Play()); }
bool NoScrubOrZoom() { return !(Mode() & (kMmScrub | kMmZoom)); }

void Invalidate(ProjektInfo* pi) {
    if (pi && pi->pi_Window) ui::InvalidateRect(HWND(pi->pi_Window), nullptr, true);
}

// Objects that overlap the first track's visible span in the tracks shown in pane 0.
int32_t VisibleObjects(ProjektInfo* pi) {
    SampleInfo* first = FirstShownTrack(pi, 0);
    // No shown track counts as no objects, so the window still repaints.
    if (!first) return 0;
    const int32_t a = first->si_Panes[0].pv_VisibleStart, b = first->si_Panes[0].pv_VisibleEnd;
    int32_t count = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && count < kCrowdedObjects; t = ListNext(t)) {
        auto* si = FromNode<SampleInfo>(t);
        if (!IsTrackInPane(pi, si, 0)) continue;
        for (ListNode* o = ListFirst(&si->si_PlayList); o && count < kCrowdedObjects; o = ListNext(o)) {
            const auto* ple = FromNode<PlayListEntry>(o);
            // Objects that merely touch the span do not count: for a span of 1000 to 2000, one at
            // 500 to 1000 is left out and one at 1999 to 3000 is counted.
            if (ple->ple_StartZeit < b && ple->ple_EndZeit > a) ++count;
        }
    }
    return count;
}

// Into or out of the universal mode the objects draw differently; a crowded window is left.
void RepaintUniversal(int32_t before, int32_t after) {
    ProjektInfo* pi = Play();
    if (!pi || !pi->pi_Window || (before != kMmUniversal && after != kMmUniversal)) return;
    if (VisibleObjects(pi) < kCrowdedObjects) Invalidate(pi);
}

void SetMode(int32_t mode) {
    const int32_t before = Mode();
    Mode() = mode;
    OldStyle() = 0;
    RepaintUniversal(before, mode);
}

// Draw Volume and Draw Panorama remember more modes than the other temporary ones.
bool KeptByDrawCurves(int32_t m) {
    return m != kMmCut && m != kMmZoom && m != kMmDrawVolume && m != kMmDrawPan && !(m & kMmScrub);
}

// A second press returns to g_returnMode, any other press enters the temporary mode. Only a
// permanent mode is remembered, so chains still find their way back: from 6, Cut then Zoom leaves
// 6 remembered, and Zoom again restores 6.
void ToggleTemporary(UINT id) {
    const int32_t m = Mode();
    int32_t t = 0;
    bool active = false;
    switch (id) {
        case 33578: t = kMmCut, active = m == kMmCut; break;
        case 33302: t = kMmZoom, active = m == kMmZoom; break;
        case 33198: t = kMmScrub, active = (m & kMmScrub) != 0; break;
        case 33758: t = kMmHold, active = (m & kMmHold) != 0; break;
        // Pitch is added to a base mode, universal or objects with volume, depending on the mode
        // it is entered from. It is therefore recognised by its bit and not by equality.
        case 33740: t = (m & kUniversalBit) ? kMmPitch + kMmUniversal : kMmPitch + kMmObjectsVolume;
                    active = (m & kMmPitch) != 0; break;
        default: return;
    }
    const int32_t next = active ? g_returnMode : t;
    if (IsPermanentMouseMode(m)) g_returnMode = m;
    Mode() = next;
    OldStyle() = 0;
    if (id != 33578) DrawMode() = kDrawRanges;
    RepaintUniversal(m, next);
}

// Switching from one curve to the other keeps the remembered mode: 6, Draw Volume, Draw Panorama,
// then Draw Panorama again gives 6.
void DrawCurves(int32_t curve) {
    const int32_t m = Mode();
    Mode() = m == curve ? g_returnMode : curve;
    OldStyle() = 0;
    if (KeptByDrawCurves(m)) g_returnMode = m;
    if (m == kMmUniversal) Invalidate(Play());
}

void EditModesRun(UINT id) {
    ProjektInfo* pi = Play();
    const int32_t m = Mode();
    switch (id) {
        case 33351:
            Mode() = kMmUniversal, OldStyle() = 0;
            // Coming from zoom, cut, scrub or universal itself skips this repaint.
            if (m != kMmZoom && m != kMmUniversal && m != kMmCut && !(m & kMmScrub)) RepaintUniversal(m, kMmUniversal);
            break;
        case 33010:
            // Without a project, in a wave project or in a VIP with the wave view, ranges are a
            // draw mode under the objects and volume mode; only a plain VIP gets the ranges mouse
            // mode.
            if (!pi || EditModesIsWave(pi) || IsWaveView(pi)) DrawMode() = kDrawRanges, Mode() = kMmObjectsVolume;
            else SetMode(kMmRanges);
            break;
        case 33012: SetMode(kMmVolume); break;
        case 33011: SetMode(kMmObjects); break;
        case 33013: SetMode(kMmObjectsVolume); break;
        case 33353:
            if (OldStyle() == 1) {
                OldStyle() = 0, Mode() = kMmUniversal;
                Invalidate(pi);
            } else {
                Mode() = kMmRightButton, OldStyle() = 1;
                if (m == kMmUniversal) Invalidate(pi);
            }
            break;
        case 33578: case 33302: case 33198: case 33758: case 33740: ToggleTemporary(id); break;
        case 33137:
            if (EditModesIsWave(pi)) {
                DrawMode() = DrawMode() == kDrawVolume ? kDrawRanges : kDrawVolume;
                // Scrub and zoom are stripped because the tick of this command requires both to be
                // off.
                Mode() = m & ~(kMmScrub | kMmZoom), OldStyle() = 0;
            } else {
                DrawMode() = kDrawRanges;
                DrawCurves(kMmDrawVolume);
            }
            break;
        case 33139: DrawCurves(kMmDrawPan); break;
        case 33307: Mode() = kMmLasso, OldStyle() = 0; break;
        case 33009: Mode() = kMmRightButton, OldStyle() = 1; break;
        case 33138: DrawMode() = kDrawRanges; break;
        case 33135:
            DrawMode() = DrawMode() == kDrawWave ? kDrawRanges : kDrawWave;
            OldStyle() = 0, Mode() = m & ~(kMmScrub | kMmZoom);
            // Replaces the masked mode set just before, since a VIP in wave view works with this
            // fixed mouse mode.
            if (IsWaveView(pi)) Mode() = kMmObjectsVolume;
            break;
        case 33136: DrawMode() = kDrawVolume, OldStyle() = 0; break;
        default: break;
    }
    if (ProjektInfo* p = Play(); p && p->pi_Window) InvalidateProjectWindow(p, 1 | 2);
}

// Checked and enabled state of a mouse-mode command.
void EditModesUpdate(UINT id, ui::CmdUI* cmd) {
    ProjektInfo* pi = Play();
    // The VIP mode commands and the range command compare the effective mode; the others look at
    // the stored mouse mode or the draw mode.
    const int32_t e = Effective(), m = Mode(), d = DrawMode();
    bool enabled = true, checked = false;
    switch (id) {
        case 33351: enabled = VipOnly(), checked = e == kMmUniversal; break;
        case 33010: checked = e == kMmRanges; break;
        case 33012: enabled = VipOnly(), checked = e == kMmVolume; break;
        case 33011: enabled = VipOnly(), checked = e == kMmObjects; break;
        case 33013: enabled = VipOnly(), checked = e == kMmObjectsVolume; break;
        case 33353: enabled = VipOnly(), checked = OldStyle() == 1 && e == kMmRightButton; break;
        case 33578: enabled = VipOnly(), checked = e == kMmCut; break;
        case 33740: enabled = VipOnly(), checked = (e & kMmPitch) != 0; break;
        case 33137: checked = EditModesIsWave(pi) ? d == kDrawVolume && NoScrubOrZoom() : m == kMmDrawVolume; break;
        case 33139: enabled = !EditModesIsWave(pi), checked = enabled && m == kMmDrawPan; break;
        case 33198: checked = (m & kMmScrub) != 0; break;
        case 33302: checked = m == kMmZoom; break;
        case 33758: checked = (m & kMmHold) != 0; break;
        case 33307: checked = m == kMmLasso; break;
        case 33009: checked = m == kMmRightButton; break;
        case 33138: checked = d == kDrawRanges && NoScrubOrZoom(); break;
        case 33135: enabled = !EditModesIsPlainVip(pi), checked = enabled && d == kDrawWave && NoScrubOrZoom(); break;
        case 33136: checked = d == kDrawVolume && NoScrubOrZoom(); break;
        default: break;
    }
    cmd->Enable(enabled);
    cmd->SetCheck(checked ? 1 : 0);
}

// An id needs an entry here as well as its cases in EditModesRun and EditModesUpdate, or the
// command never reaches them.
const UINT kMouseModeIds[] = {33009, 33010, 33011, 33012, 33013, 33135, 33136, 33137, 33138,
                              33139, 33198, 33302, 33307, 33351, 33353, 33578, 33740, 33758};
struct Valued {
    UINT id;
    int32_t value;
};
const Valued kLinkModes[] = {{33358, 1}, {33359, 2}, {33360, 4}, {33361, 8}, {33670, 16}, {33672, 32}, {33080, 64}};
// The values index the pen styles in GridLinePenStyle. They do not follow id order: 32896 is 3 and
// 32895 is 4.
const Valued kGridTypes[] = {{32892, 0}, {32893, 1}, {32894, 2}, {32896, 3}, {32895, 4}, {33363, 5}};

template <size_t N>
const Valued* Find(const Valued (&table)[N], UINT id) {
    for (const Valued& v : table)
        if (v.id == id) return &v;
    return nullptr;
}

}  // namespace

int32_t ReturnMouseMode() { return g_returnMode; }

void ResetRunTimeEditModes() {
    g_returnMode = kMmObjectsVolume;
    DrawMode() = kDrawRanges;
}

bool IsPermanentMouseMode(int32_t m) {
    // Scrub and pitch are tested as bits because they can be combined with another mode.
    return m != kMmCut && m != kMmZoom && !(m & (kMmScrub | kMmPitch)) && m != kMmDrawVolume && m != kMmDrawPan &&
           m != kMmHold;
}

int32_t GridLinePenStyle(int32_t gridType) {
    static const int32_t kStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL};
    // An out-of-range type falls back to dots: 3 gives PS_DASHDOT, while -1 or 6 gives PS_DOT.
    return gridType >= 0 && gridType <= 5 ? kStyles[gridType] : PS_DOT;
}

void ApplyGridLineStyle() { ViewColours.cs_GridLineStyle = GridLinePenStyle(Settings.NewGridType); }

bool EditModeCommand(UINT id, int code, void* extra) {
    ui::CmdUI* cmd = code == ui::kCommandUpdate ? static_cast<ui::CmdUI*>(extra) : nullptr;
    // Apart from updates, only codes 0 (menu) and 1 (accelerator) run a command; other
    // notifications are passed on.
    if (!cmd && code != 0 && code != 1) return false;
    for (UINT m : kMouseModeIds) {
        if (m != id) continue;
        if (cmd) return EditModesUpdate(id, cmd), true;
        // A key kept from another project kind must not set a mode this one cannot show.
        ui::CmdUI state;
        // The update routine fills a local state, so running and greying follow the same rule. A
        // disabled command does nothing but still counts as handled.
        EditModesUpdate(id, &state);
        if (state.enabled) EditModesRun(id);
        return true;
    }
    if (const Valued* v = Find(kLinkModes, id)) {
        // Entry 33359 is also ticked during a temporary link, so with mode 4 both it and 33360 can
        // show a tick.
        if (cmd) return cmd->SetCheck(Settings.ObjectMode == v->value || (id == 33359 && ObjectEdit.oes_TempLink)), true;
        Settings.ObjectMode = v->value;
        // The editing code reads the mode from the settings file at each drag.
        if (CKor4App* app = TheApp()) app->IniWriteInt("Factors", "ObjectMode", v->value);
        return true;
    }
    if (const Valued* v = Find(kGridTypes, id)) {
        if (cmd) return cmd->SetCheck(Settings.NewGridType == v->value), true;
        Settings.NewGridType = v->value;
        // The view's pen style must be refreshed before the redraw, or the windows would paint the
        // old grid lines.
        ApplyGridLineStyle();
        RedrawAllProjectWindows();
        return true;
    }
    return false;
}
