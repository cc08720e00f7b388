/*
 * Works out where the parts of a project window go and routes its window messages to the code that
 * draws, edits or runs commands. LayoutProjectView is the centre: it splits the client area into
 * up to three panes, gives each shown track its row, then places buttons, scroll bars and time
 * displays from those results, so its steps depend on their order. The rectangles land in a
 * ProjektViewState kept per project and in the tracks' own pane views, where drawing and hit
 * testing find them. Sizing, erasing and drawing each run the layout again, so it has to cope with
 * being repeated. The end of the code holds redraw requests and a table of replaceable drawing
 * calls.
 */
#include "view/TrackView.h"
#include "view/HoverTips.h"
#include "controls/services/AppService.h"
#include "controls/services/CdUiService.h"
#include "controls/services/EditUiService.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/VideoUiService.h"
#include "core/services/Service.h"
#include "view/PaneTimeDisplays.h"
#include "view/Snap.h"
#include "view/ViewInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Window.h"
#include "view/DrawModes.h"
#include "view/GdiOwners.h"
#include "view/HeaderLabels.h"
#include "view/MarkerSprite.h"
#include "view/ObjectPainter.h"
#include "view/OpenFiles.h"
#include "view/Redraw.h"
#include "view/Rulers.h"
#include "view/TitleDisplay.h"
#include "view/TrackHeader.h"
#include "view/TrackPainter.h"
#include "view/ViewCalls.h"
#include "view/ViewCommands.h"
#include "view/ViewInstall.h"
#include "view/ViewSetup.h"
#include "view/VipSkin.h"
#include "engine/render/TrackMeters.h"

ViewColourScheme ViewColours;
ViewSettingsRecord ViewSettings;

namespace {

constexpr int32_t kTrackViewFallbackRuler = 20;
constexpr uint32_t kPsWaveViewNoRedraw = 0x20;
constexpr uint32_t kTrackViewPsNoWaveform = 0x20000000;

// The list owns its entries through raw pointers: ViewStateOf creates them and ForgetViewState
// deletes them. Since it holds pointers, a ProjektViewState keeps its address when the list grows.
std::vector<ProjektViewState*>& States() {
    static std::vector<ProjektViewState*> states;
    return states;
}

int32_t RulerHeight() {
    // A skin without this tile yields no usable height; the fallback keeps a ruler row above each
    // pane, because pane tops are computed by adding this value.
    const int32_t h = SkinElementHeight(kSkTopMarkerTile, 0, 0);
    return h > 0 ? h : kTrackViewFallbackRuler;
}

bool IsVipWithButtons(const ProjektInfo* pi) {
    return pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView) && (DrawModeOf(pi)->dm_ObjectFlags & kDmButtons);
}

// A placed element's rectangle as a tool; text: a string id, or 0 for a text built at hover
// time from the provider id and track.
void RegisterTool(ProjektViewState* vs, CKor4View* view, const HeaderElement& he, int32_t stringId, int32_t provider,
                  int32_t track) {
    // An element with id 0 or no height was not placed, so it gets no hover area. Without a window
    // there is nothing to attach the tip to.
    if (!he.he_Id || he.he_Height <= 0 || !view->Handle()) return;
    if (!vs->vw_ToolTip) {
        auto* tip = new controls::CToolTip;
        if (!tip->Create(view)) {
            delete tip;
            return;
        }
        // Stored after Create has succeeded, so a failed attempt leaves the pointer null and the
        // next element placed tries again.
        vs->vw_ToolTip = tip;
    }
    const RECT r{he.he_X, he.he_Y, he.he_X + he.he_Width, he.he_Y + he.he_Height};
    // The string id travels inside the pointer value. It is a number, not an address, and must not
    // be read as text; id 0 becomes a null pointer.
    const char* text = stringId ? reinterpret_cast<const char*>(intptr_t(stringId)) : nullptr;
    vs->vw_ToolTip->AddTool(r, text, provider, track);
}

// Header controls of one track row in the header column (virtual projects with buttons).
void PlaceTrackControls(ProjektInfo* pi, ProjektViewState* vs, CKor4View* view, SampleInfo* si, int32_t track,
                        int32_t x, int32_t y, int32_t row) {
    TrackControls* tc = TrackControlsOf(si);
    if (!tc) return;
    static const int32_t ids[][2] = {
        {kTcTrackInfo, kSkTrackInfoButton}, {kTcMute, kSkMuteButton}, {kTcSolo, kSkSoloButton},
        {kTcRecord, kSkRecordButton}, {kTcLock, kSkLockButton}, {kTcVolumeCurve, kSkVolumeCurvesButton},
        {kTcPanCurve, kSkPanCurvesButton}, {kTcRecordDevice, kSkRecordDeviceButton},
        {kTcMonitoring, kSkMonitoringButton}, {kTcPlayDevice, kSkPlayDeviceButton}, {kTcPlugins, kSkPluginsButton},
        {kTcPluginSlot, kSkPluginSlot1}, {kTcPluginMenu, kSkPluginMenu1}, {kTcFx, kSkFxButton},
        {kTcTrackType, kSkTrackTypeButton}, {kTcMinimize, kSkTrackMinimizeButton}, {kTcVolume, kSkVolumeFader},
        {kTcPan, kSkPanFader}, {kTcVolumeLabel, kSkVolumeFaderValue}, {kTcPanLabel, kSkPanFaderValue},
    };
    for (const auto& e : ids) PlaceHeaderElement(&tc->tc_Controls[e[0]], e[1], x, y, y + row);
    tc->tc_Controls[kTcVolumeLabel].he_State |= kHeValueBox;
    tc->tc_Controls[kTcPanLabel].he_State |= kHeValueBox;
    // Tooltips: hover-built texts for the track's own states, fixed strings for the rest.
    static const int32_t tips[][3] = {
        {kTcTrackInfo, 0, 635}, {kTcMute, 0, 640}, {kTcSolo, 0, 636}, {kTcRecord, 0, 641}, {kTcLock, 0, 637},
        {kTcVolumeCurve, 0, 638}, {kTcPanCurve, 0, 639}, {kTcRecordDevice, 1082, 0}, {kTcPlayDevice, 1083, 0},
        {kTcPlugins, 1084, 0}, {kTcFx, 891, 0}, {kTcTrackType, 1081, 0}, {kTcVolume, 0, 644}, {kTcPan, 0, 645},
    };
    // The columns are control, string id and provider id. In each row one of the two ids is 0,
    // which selects fixed or hover-built text in RegisterTool. This has to follow the placing
    // above, because the rectangles are read from the placed elements.
    for (const auto& t : tips) RegisterTool(vs, view, tc->tc_Controls[t[0]], t[1], t[2], track);
    // Level meters where the row holds the meter scale at this row's size.
    if (DrawModeOf(pi)->dm_ObjectFlags & kDmPeakMeters) {
        const int32_t level = ChooseSkinLevel(row, kSkPeakMeterScale);
        const int32_t scale = SkinElementHeight(kSkPeakMeterScale, 0, level);
        // A row lower than the meter scale gets no meters. Their lengths then stay at the 0 that
        // HideTrackControls set earlier in the same layout.
        if (scale > 0 && row >= scale) {
            const int32_t meterIds[2] = {kSkPeakMeterUpper, kSkPeakMeterLower};
            for (int32_t k = 0; k < 2; ++k) {
                HeaderElement he{};
                PlaceHeaderElement(&he, meterIds[k], x, y, y + row);
                // An element the skin did not place counts as length 0, and the meter is left
                // hidden rather than set up with an empty rectangle.
                const int32_t length = he.he_Id && he.he_Height > 0 ? he.he_Width : 0;
                if (length <= 0) continue;
                SkinMeter& m = tc->tc_Meters[k];
                // The layout runs before every paint: a meter that stays where it was keeps
                // its level and hold, a moved one starts afresh.
                if ((m.me_Flags & kMeOn) && m.me_Id == meterIds[k] && m.me_X == he.he_X && m.me_Y == he.he_Y &&
                    m.me_Scale[47] != 0)
                    m.me_Length = length;
                else
                    SetupSkinMeter(&m, meterIds[k], he.he_X, he.he_Y, length);
            }
        }
    }
    // Runs last, once the lengths of both meters are settled, and also when no meter was placed,
    // since HideTrackControls has just cleared the visible flag of the track's meter records.
    SyncTrackMeterRecords(pi, si);
}

// Hides by zeroing sizes and keeps ids, positions and meter state. PlaceTrackControls relies on
// that: it compares the old position with the new one to decide whether a meter may keep its
// level.
void HideTrackControls(SampleInfo* si) {
    TrackControls* tc = TrackControlsOf(si);
    if (!tc) return;
    for (HeaderElement& he : tc->tc_Controls) he.he_Height = 0;
    for (SkinMeter& m : tc->tc_Meters) m.me_Length = 0;
    for (TrackMeter& t : si->si_Meters) t.tm_Flags &= ~uint32_t(kMeterVisible);
}

}  // namespace

// ---- per-project state ------------------------------------------------------------------

ProjektViewState* ViewStateOf(ProjektInfo* pi, bool create) {
    // Returns the state of a project, adding a zeroed one when none exists and create is set. Pass
    // false from code that merely asks, so that a query does not leave an entry behind for a
    // project without a window.
    if (!pi) return nullptr;
    for (ProjektViewState* s : States())
        if (s->vw_Projekt == pi) return s;
    if (!create) return nullptr;
    auto* s = new ProjektViewState{};
    s->vw_Projekt = pi;
    States().push_back(s);
    return s;
}

// Frees the sprites, the tip window and the state itself. Pointers or references into the state
// are dead afterwards, so callers must fetch it again through ViewStateOf.
void ForgetViewState(ProjektInfo* pi) {
    auto& v = States();
    for (auto it = v.begin(); it != v.end(); ++it) {
        if ((*it)->vw_Projekt != pi) continue;
        for (auto& pane : (*it)->vw_Sprites)
            for (CMarkerSprite*& s : pane) delete s, s = nullptr;
        if ((*it)->vw_ToolTip) {
            (*it)->vw_ToolTip->Destroy();
            delete (*it)->vw_ToolTip;
        }
        delete *it;
        // Erasing invalidates the iterator, which is why the function returns at once. One match
        // is enough, as ViewStateOf adds an entry only after finding none for the project.
        v.erase(it);
        return;
    }
}

// ---- track lookup -----------------------------------------------------------------------

int32_t TrackCountOf(const ProjektInfo* pi) {
    if (!pi) return 0;
    int32_t n = 0;
    // The cast removes const merely to fit the list functions; the walk changes nothing.
    for (ListNode* t = ListFirst(const_cast<ListHeader*>(&pi->pi_Tracks)); t; t = ListNext(t)) ++n;
    return n;
}

// Walks the list from its head on each call, so the cost grows with the index. Returns null for a
// negative index or one past the last track.
SampleInfo* TrackOfIndex(ProjektInfo* pi, int32_t index) {
    if (!pi || index < 0) return nullptr;
    int32_t i = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++i)
        if (i == index) return FromNode<SampleInfo>(t);
    return nullptr;
}

// Gives the half-open range first to end of the tracks a pane shows. Limits are clamped to the
// track count, and an empty or reversed range means all tracks: with 5 tracks, 2 to 9 becomes 2 to
// 5, while 3 to 3 becomes 0 to 5. pi must not be null.
void ShownTracks(const ProjektInfo* pi, int32_t pane, int32_t* first, int32_t* end) {
    const int32_t count = TrackCountOf(pi);
    const int32_t p = std::clamp(pane, 0, 2);
    int32_t a = std::clamp(pi->pi_VisibleStartChannels[p], 0, count);
    int32_t b = std::clamp(pi->pi_VisibleEndChannels[p], 0, count);
    if (b <= a) a = 0, b = count;
    *first = a;
    *end = b;
}

int32_t FirstShownIndex(const ProjektInfo* pi, int32_t pane) {
    if (!pi) return -1;
    int32_t a = 0, b = 0;
    ShownTracks(pi, pane, &a, &b);
    // Because ShownTracks falls back to the full range, -1 here means that the project has no
    // tracks at all.
    return b > a ? a : -1;
}

SampleInfo* FirstShownTrack(ProjektInfo* pi, int32_t pane) { return TrackOfIndex(pi, FirstShownIndex(pi, pane)); }

controls::CToolTip* ProjectToolTip(ProjektInfo* pi) {
    ProjektViewState* s = ViewStateOf(pi, false);
    return s ? s->vw_ToolTip : nullptr;
}

CKor4View* ViewOfProjekt(ProjektInfo* pi) {
    ProjektViewState* s = ViewStateOf(pi, false);
    return s ? s->vw_View : nullptr;
}

// ---- layout -----------------------------------------------------------------------------

int32_t TrackInnerHeight(const ProjektInfo* pi, int32_t row) {
    // Subtracts the space for the border or the gap from a row's height and never returns less
    // than 1. The steps make the result jump back at their edges: with a border, a row of 20 gives
    // 16 but a row of 21 gives 15.
    if (pi && (DrawModeOf(pi)->dm_ObjectFlags & kDmShowBorder)) {
        if (row > 20) return row - 6;
        if (row > 8) return row - 4;
        return std::max(1, row - 3);
    }
    return std::max(1, row - 2);
}

// Distributes a pane's height over its shown tracks. A positive height factor is a relative
// weight, 0 counts as the weight 32768, -1 asks for the skin's minimized height, and anything
// lower means folded. foldBusses folds tracks by their strip group kind as well. Returns 0 when
// there is no track to lay out, leaving the pane views untouched.
int32_t LayoutPaneRows(ProjektInfo* pi, int32_t k, const RECT& area, int32_t foldBusses) {
    int32_t F = 0, T = 0;
    ShownTracks(pi, k, &F, &T);
    const int32_t D = T - F;
    if (D <= 0) return 0;
    int32_t fixedH = SkinMinimizedTrackHeight();
    const int32_t C = BottomCornerHeight();
    const int32_t sep = SkinHasSeparatorLine() ? 1 : 0;
    const int32_t H = area.bottom - area.top;

    auto factorOf = [&](SampleInfo* si) { return si->si_Panes[k].pv_HeightFactor; };
    auto isFolded = [&](SampleInfo* si) {
        return (foldBusses && (si->si_StripGroup.sg_Kind & 0x6)) || factorOf(si) < -1;
    };
    // Starting at 1 keeps the average below from being zero when no track is weighted, and pushes
    // it slightly above the true mean. Two tracks of factor 0 give 65537 / 2 = 32768.5, so with a
    // share of 100 each row truncates to 99. The pixels lost this way go to the last row.
    double sum = 1.0;
    int32_t scaled = 0, folded = 0, fixedCount = 0;
    for (int32_t i = F; i < T; ++i) {
        SampleInfo* si = TrackOfIndex(pi, i);
        if (!si) continue;
        const int32_t f = factorOf(si);
        if (isFolded(si)) {
            ++folded;
        } else if (f == -1) {
            ++fixedCount;
        } else if (f > 0) {
            sum += f, ++scaled;
        } else if (f == 0) {
            sum += 32768, ++scaled;
        }
    }
    const double L = scaled ? sum / scaled : sum;
    // The plain share of one track, after the bottom corner is taken off. The early return
    // guarantees that D is not zero.
    int32_t E = (H - C) / D;
    int32_t n = folded;
    // Folding takes effect only if some track stays unfolded and the remaining height gives those
    // at least one pixel each. Otherwise n becomes 0, which switches folding off for the row loop
    // below too.
    if (n > 0 && n < D) {
        const int32_t G = (H - n - C) / (D - n);
        if (G > 0)
            E = int32_t(std::trunc(G * L / 32768.0));
        else
            n = 0;
    } else {
        n = 0;
    }
    // Minimized tracks get the fixed height only where an ordinary row would be taller. With 400
    // pixels, four tracks, one of them minimized to 20, the plain share is 100 and the other three
    // get (400 - 20) / 3 = 126. If the others would gain nothing, fixedH becomes 0 and the
    // minimized tracks take the ordinary share.
    if (fixedH > 0 && fixedCount > 0 && TrackInnerHeight(pi, E) > fixedH) {
        const int32_t K = fixedCount;
        if (K < D - n) {
            const int32_t b = (H - K * fixedH - n - C) / (D - n - K);
            if (b > E)
                E = int32_t(std::trunc(b * L / 32768.0));
            else
                fixedH = 0;
        }
    }
    const int32_t width = area.right - area.left - SkinElementWidth(kSkVScrollBar, 0, 0) + 1;
    // Covers the project's whole track list, not just the shown range, so hidden tracks also carry
    // the pane's current left edge and width.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        PaneView& v = FromNode<SampleInfo>(t)->si_Panes[k];
        v.pv_Left = area.left;
        v.pv_Width = width;
    }
    int32_t y = area.top;
    for (int32_t i = F; i < T; ++i) {
        SampleInfo* si = TrackOfIndex(pi, i);
        if (!si) continue;
        const int32_t f = factorOf(si);
        int32_t row, height;
        if (n > 0 && isFolded(si)) {
            row = 5, height = 1;
        } else {
            if (f == -1 && fixedH > 0)
                row = fixedH;
            else if (f > 0)
                row = int32_t(std::trunc(f / L * E));
            else if (f == 0)
                row = int32_t(std::trunc(32768.0 / L * E));
            else
                row = E;
            height = TrackInnerHeight(pi, row) + 1;
        }
        PaneView& v = si->si_Panes[k];
        // Where the skin has a separator line, the track body starts one pixel lower and leaves
        // that pixel free. The row step in y does not include it.
        v.pv_Top = y + sep;
        v.pv_Height = height;
        v.pv_PaneIndex = k;
        // The last shown track absorbs what truncation left over, so the rows reach down to the
        // bottom corner. It is only ever enlarged: a negative remainder is ignored.
        if (i == T - 1) {
            const int32_t spare = area.bottom - height - v.pv_Top - C - 2;
            if (spare > 0) v.pv_Height += spare, row += spare;
        }
        y += row;
    }
    return 1;
}

CKor4View::CKor4View()
    : paneRect{}, clickPending(1), clickTime(0), clickX(0), clickY(0), timeEditPane(0), timeEditSlot(0),
      timeEdit(nullptr), valueEditTrack(0), valueEditKind(0), valueEdit(nullptr), valueEditElement(nullptr),
      valueEditOldValue(0) {}

// The state can outlive the view, so the back pointer is cleared here. ViewOfProjekt then returns
// null instead of a deleted window.
CKor4View::~CKor4View() {
    for (ProjektViewState* s : States())
        if (s->vw_View == this) s->vw_View = nullptr;
}

// Null as long as no document is attached. Messages can arrive in that condition, so callers test
// the result.
ProjektInfo* CKor4View::GetProjekt() const {
    return GetDocument() ? svc::app::DocumentProjekt(GetDocument()) : nullptr;
}

namespace {

// Step 1: dropped files, the tooltip's tools (registered again below), missing sprites.
void PrepareLayout(CKor4View* view, ProjektInfo* pi, ProjektViewState* vs) {
    vs->vw_View = view;
    if (view->Handle()) ui::DragAcceptFiles(view->Handle(), true);
    // The layout registers its tools afresh each time. Without this, hover areas from earlier
    // layouts would pile up at outdated positions.
    if (vs->vw_ToolTip) vs->vw_ToolTip->RemoveAllTools();
    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t p = 0; p < panes; ++p) {
        for (int32_t k = 0; k < 3; ++k) {
            // Sprites are made once and reused by later layouts. The third one of a pane waits
            // until its settings bit is on, and this function does not remove it when the bit goes
            // off again.
            if (vs->vw_Sprites[p][k]) continue;
            if (k == 2 && !(ViewSettings.vs_Flags3 & 0x200)) continue;
            vs->vw_Sprites[p][k] = new CMarkerSprite(RulerCursorPicture(k));
        }
    }
}

// Steps 2 to 6: the area below the CD strip and the video strip, split into panes; the
// header column of a virtual project with buttons and the video strip's header parts.
void LayoutPanes(ProjektInfo* pi, ProjektViewState* vs, const RECT& client, int32_t R, RECT pr[3]) {
    RECT c = client;
    // In a vertical display the axes are exchanged: the client's top and bottom become left and
    // right here. Everything placed from this rectangle is therefore in swapped coordinates, and
    // ToolTipHitTest swaps the mouse position to match.
    if (IsVerticalDisplay(pi)) c = RECT{client.top + 18, client.left, client.bottom, client.right};
    const int32_t cd = svc::cdui::CountCdMarkers(pi);
    c.top += cd > 0 ? 20 : 2;

    const int32_t clientHeight = client.bottom - client.top;
    const int32_t video = ViewSettings.vs_VideoHeight;
    // The strip appears only if more than 100 pixels of client height remain beside it: a strip of
    // 60 needs a client height of at least 161.
    if (pi->pi_Kind == kProjektVip && (pi->pi_VideoFlags & 0x60) && video + 100 < clientHeight) {
        vs->vw_VideoStrip = RECT{c.left, c.top, c.right, c.top + video};
        c.top += video + 5;
    } else {
        // An empty rectangle marks the strip as absent; later code tests bottom against top.
        vs->vw_VideoStrip = RECT{c.left, c.top, c.left, c.top};
    }

    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    const float split = float(ViewSettings.vs_VerticalViewSplit) * 0.01f;
    const int32_t H = c.bottom - c.top;
    pr[0] = pr[1] = pr[2] = RECT{};
    if (panes == 1) {
        pr[0] = RECT{c.left, c.top + R, c.right, c.bottom};
    } else {
        // Both panes leave R pixels above them for a ruler. With top 2, height 600, R 20 and a
        // split of 50, the upper pane runs from 22 to 302 and the lower one from 322 to 602.
        pr[0] = RECT{c.left, c.top + R, c.right, int32_t(c.top + H * split)};
        pr[1] = RECT{c.left, int32_t(c.top + R + H * split), c.right, c.bottom};
        if (panes == 3) {
            const int32_t mid = c.left + (c.right - c.left) / 2;
            pr[1].right = mid;
            pr[2] = RECT{mid, pr[1].top, c.right, c.bottom};
        }
    }
    if (!IsVipWithButtons(pi)) return;
    // Only pane 0 makes room for the header column; lower panes keep the full width.
    pr[0].left += SkinElementWidth(kSkTrackTile, 0, 0);
    RECT& strip = vs->vw_VideoStrip;
    if (strip.bottom <= strip.top) return;
    strip.left = pr[0].left;
    // The header parts follow the strip's height. Below 51 two narrow parts sit side by side, from
    // 51 to 199 a single part is used, and from 200 on two halves fill the window's width. In that
    // last case the strip shrinks to one pixel of width but keeps its height, so it still counts
    // as present.
    if (video < 51) {
        vs->vw_VideoHeader[0] = RECT{client.left, strip.top, 85, strip.bottom};
        vs->vw_VideoHeader[1] = RECT{86, strip.top, 170, strip.bottom};
    } else if (video > 199) {
        strip.right = strip.left + 1;
        const int32_t half = (client.right - client.left) / 2;
        vs->vw_VideoHeader[0] = RECT{client.left, strip.top, half, strip.bottom};
        vs->vw_VideoHeader[1] = RECT{half + 1, strip.top, client.right, strip.bottom};
    } else {
        vs->vw_VideoHeader[0] = RECT{client.left, strip.top, 170, strip.bottom};
        vs->vw_VideoHeader[1] = RECT{0, 0, 0, 0};
    }
}

// Step 7: the project buttons of a virtual project with buttons.
void PlaceProjectButtons(CKor4View* view, ProjektInfo* pi, ProjektViewState* vs, ProjectControls* pc, const RECT pr[3],
                         int32_t R) {
    for (int32_t i = 0; i < 4; ++i) {
        // On the bottom-left corner below the last track, inside the pane.
        const int32_t storeY = pr[0].bottom - BottomCornerHeight();
        // Adding i relies on the four skin ids of each group being consecutive.
        PlaceHeaderElement(&pc->pc_Rows[0][i], kSkLoadStatus1 + i, 0, storeY, 0);
        PlaceHeaderElement(&pc->pc_Rows[1][i], kSkLoadZoom1 + i, 0, storeY, 0);
        RegisterTool(vs, view, pc->pc_Rows[0][i], 647, 0, -1);
        RegisterTool(vs, view, pc->pc_Rows[1][i], 648, 0, -1);
    }
    static const int32_t singles[8] = {kSkMultiCardButton, kSkSurroundButton, kSkMarkersButton, kSkGridButton,
                                       kSkGlobalMuteButton, kSkGlobalSoloButton, kSkGlobalMixFxButton, kSkHideBusses};
    // Runs parallel to singles, entry by entry; 0 means that the button gets no hover text. Both
    // tables must be changed together.
    static const int32_t singleTips[8] = {642, 643, 588, 589, 894, 895, 0, 896};
    for (int32_t i = 0; i < 8; ++i) {
        if (singles[i] == kSkHideBusses && (pi->pi_State & kPsVipView)) {
            pc->pc_Singles[7].he_Id = 0;
            continue;
        }
        PlaceHeaderElement(&pc->pc_Singles[i], singles[i], 0, pr[0].top - R, 0);
        if (singleTips[i]) RegisterTool(vs, view, pc->pc_Singles[i], singleTips[i], 0, -1);
    }
}

// Steps 8 and 9: every track's header controls hidden, then the rows of each pane and the
// header controls of pane 0's tracks. False when a pane shows no track (the layout ends).
bool LayoutTrackRows(CKor4View* view, ProjektInfo* pi, ProjektViewState* vs, ProjectControls* /*pc*/, const RECT pr[3],
                     const RECT& client, bool buttons) {
    // Tracks outside the shown range are not placed again below and would otherwise keep controls
    // from the previous layout. The clearing must come before any placing.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) HideTrackControls(FromNode<SampleInfo>(t));
    const int32_t foldBusses = buttons && (pi->pi_ViewRecord.pvr_Flags & kPvBussesFolded) ? 1 : 0;
    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t p = 0; p < panes; ++p) {
        if (!LayoutPaneRows(pi, p, pr[p], foldBusses)) return false;
        if (p != 0 || !buttons) continue;
        int32_t first = 0, end = 0;
        ShownTracks(pi, 0, &first, &end);
        for (int32_t i = first; i < end; ++i) {
            SampleInfo* si = TrackOfIndex(pi, i);
            if (!si) continue;
            const PaneView& v = si->si_Panes[0];
            // The header row reaches to the top of the next track, which LayoutPaneRows has
            // already set for the whole pane. The last track has no successor and uses its own
            // height, including any spare pixels it received.
            const int32_t row = (i + 1 < end) ? TrackOfIndex(pi, i + 1)->si_Panes[0].pv_Top - v.pv_Top : v.pv_Height + 2;
            PlaceTrackControls(pi, vs, view, si, i, client.left, v.pv_Top, row);
        }
    }
    return true;
}

// Step 10: pane 0's bypass buttons (wave projects and their views) and lock-markers button.
void PlacePaneZeroExtras(CKor4View* view, ProjektInfo* pi, ProjektViewState* vs, ProjectControls* pc, const RECT pr[3],
                         int32_t R) {
    // Pane 0's time displays start right of the bypass buttons of wave views.
    vs->vw_TimeDisplayOffset = 0;
    // The offset is reset before this exit, so without project controls the time displays start at
    // the pane's left edge.
    if (!pc) return;
    if (pi->pi_Kind == kProjektWave || (pi->pi_State & kPsVipView)) {
        HeaderElement& a = pc->pc_BypassLeft;
        HeaderElement& b = pc->pc_BypassRight;
        // On the bottom strip, as the store buttons: below the pane they would not show.
        const int32_t y = pr[0].bottom - BottomCornerHeight();
        PlaceHeaderElement(&a, kSkBypassLeft, pr[0].left, y, 0);
        PlaceHeaderElement(&b, kSkBypassRight, pr[0].left, y, 0);
        // Takes the farther right edge of the two buttons, counting an unplaced one as 0. With the
        // pane at 10 and edges at 40 and 70, the displays are shifted by 60.
        const int32_t right = std::max(a.he_Id ? a.he_X + a.he_Width : 0, b.he_Id ? b.he_X + b.he_Width : 0);
        vs->vw_TimeDisplayOffset = std::max(0, right - pr[0].left);
    } else {
        pc->pc_BypassLeft.he_Id = pc->pc_BypassRight.he_Id = 0;
    }
    // On the ruler's right corner piece, where the skin draws it.
    PlaceHeaderElement(&pc->pc_Singles[8], kSkLockMarkersButton, pr[0].right - SkinElementWidth(kSkTopRightCorner, 0, 0),
                       pr[0].top - R, 0);
    RegisterTool(vs, view, pc->pc_Singles[8], 649, 0, -1);
}

// Which configured set of time displays pane p shows (-1 none).
int32_t TrackViewTimeDisplaySet(const ProjektInfo* pi, int32_t p) {
    // The first flag suppresses the displays and wins over the second. With the second, pane 0
    // uses set 2 and pane 1 uses set 1; with neither, pane 0 alone shows set 0.
    if (pi->pi_Flags & 0x20000) return -1;
    if (pi->pi_Flags & 0x100000) return p == 0 ? 2 : (p == 1 ? 1 : -1);
    return p == 0 ? 0 : -1;
}

// Step 11: per pane the scroll bars, the zoom buttons on them and the time displays along
// the bottom bar up to the zoom menu button.
void PlacePaneBars(CKor4View* view, ProjektInfo* pi, ProjektViewState* vs, ProjectControls* pc, const RECT pr[3]) {
    const int32_t vbar = SkinElementWidth(kSkVScrollBar, 0, 0);
    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t p = 0; p < panes; ++p) {
        const RECT& r = pr[p];
        // The fixed margins leave room for the zoom buttons. In a pane of 800 by 400 at the origin
        // with a bar element 16 wide, the horizontal bar spans 3 to 753 and the vertical one 6 to
        // 348, which leaves a gap down to the horizontal bar's top at 387.
        vs->vw_HScroll[p] = RECT{r.left + 3, r.bottom - 13, r.left + 3 + (r.right - r.left - vbar - 34), r.bottom - 1};
        vs->vw_VScroll[p] = RECT{r.right - 13, r.top + 6, r.right - 3, r.top + 6 + (r.bottom - r.top - 58)};
        SampleInfo* first = FirstShownTrack(pi, p);
        // A pane this narrow gets bars of zero width. The width comes from LayoutPaneRows, so the
        // track rows must be laid out first.
        if (first && first->si_Panes[p].pv_Width < 5) {
            vs->vw_HScroll[p].right = vs->vw_HScroll[p].left;
            vs->vw_VScroll[p].right = vs->vw_VScroll[p].left;
        }
        static const int32_t zoomIds[6] = {kSkVZoomInButton, kSkVZoomOutButton, kSkHZoomInButton,
                                           kSkHZoomOutButton, kSkHZoomMenuButton, kSkVZoomMenuButton};
        // Vertical zoom buttons in the gap below the vertical bar, horizontal ones right of
        // the horizontal bar, by the skin's anchors (else top-right and bottom-right).
        const RECT& hs = vs->vw_HScroll[p];
        const RECT& vsb = vs->vw_VScroll[p];
        const RECT vArea{vsb.left, vsb.bottom, vsb.right, hs.top};
        const RECT hArea{hs.right, hs.top, r.right, hs.bottom};
        for (int32_t z = 0; z < 6; ++z) {
            const bool horizontal = z >= 2 && z <= 4;
            PlaceHeaderElementAnchored(&vs->vw_ZoomButtons[p][z], zoomIds[z], horizontal ? hArea : vArea,
                                       horizontal ? 3 : 1, nullptr);
            // Copies the four plain zoom buttons into the project's controls; the two menu buttons
            // stay in the view state alone.
            if (pc && z < 4) pc->pc_Zoom[p][z] = vs->vw_ZoomButtons[p][z];
        }
        vs->vw_TimeDisplayCount[p] = 0;
        const int32_t set = TrackViewTimeDisplaySet(pi, p);
        if (set < 0) continue;
        const int32_t count = std::min(ViewSettings.vs_TimeDisplayCount[set], kPaneTimeDisplays);
        const HeaderElement& menu = vs->vw_ZoomButtons[p][4];
        // Displays must end before the zoom menu button, or before the pane's right edge if the
        // skin has none.
        const int32_t limit = menu.he_Id ? menu.he_X : r.right;
        const int32_t step = SkinElementWidth(kSkTimeEdit, 0, 0) + 10;
        int32_t x = r.left + (p == 0 ? vs->vw_TimeDisplayOffset : 0);
        for (int32_t i = 0; i < count; ++i, x += step) {
            HeaderElement& he = vs->vw_TimeDisplays[p][i];
            he = HeaderElement{};
            PlaceHeaderElement(&he, kSkTimeEdit, x, r.bottom - 13, 0);
            // A display that would touch the limit ends the row and is not counted, although its
            // entry has been written. With a width of 80, a step of 90 and a limit of 250,
            // displays at 0 and 90 fit, the third would end at 260, and the count stays 2. Readers
            // must go by the count.
            if (he.he_X + he.he_Width >= limit) break;
            he.he_State = 0x140;
            he.he_Kind = ViewSettings.vs_TimeDisplayKinds[set][i];
            vs->vw_TimeDisplayCount[p] = i + 1;
            RegisterTool(vs, view, he, 590, 0, -1);
        }
    }
}

}  // namespace

// Does nothing for a project without tracks, so earlier rectangles then remain. If a pane turns
// out to have no rows, it stops before the lock button, scroll bars and time displays, which need
// them.
void CKor4View::LayoutProjectView() {
    ProjektInfo* pi = GetProjekt();
    if (!pi || !ListFirst(&pi->pi_Tracks)) return;
    ProjektViewState* vs = ViewStateOf(pi);
    PrepareLayout(this, pi, vs);
    const RECT client = GetClientRect();
    const int32_t R = RulerHeight();
    RECT pr[3];
    LayoutPanes(pi, vs, client, R, pr);
    // The same rectangles are kept in the view, for invalidating, and in the project's state.
    // Unused panes are stored as empty rectangles.
    for (int32_t p = 0; p < 3; ++p) paneRect[p] = vs->vw_PaneRect[p] = pr[p];
    ProjectControls* pc = ProjectControlsOf(pi);
    const bool buttons = IsVipWithButtons(pi);
    if (buttons && pc) PlaceProjectButtons(this, pi, vs, pc, pr, R);
    if (!LayoutTrackRows(this, pi, vs, pc, pr, client, buttons)) return;
    PlacePaneZeroExtras(this, pi, vs, pc, pr, R);
    PlacePaneBars(this, pi, vs, pc, pr);
}

void CKor4View::OnDraw(ui::DC* dc) {
    ProjektInfo* pi = GetProjekt();
    if (!pi) return;
    if (pi->pi_SpecialKind == kSpecialUndoCopy) svc::app::MinimiseProjectWindow(pi);
    // The layout sets this as well, but returns early for a project without tracks; drawing has to
    // find the view in that case too.
    ViewStateOf(pi)->vw_View = this;
    LayoutProjectView();
    RedrawProjectWindowFromView(pi, dc);
    UpdateProjectTitle(pi);
}

void CKor4View::OnPrint(ui::DC* dc, const RECT& printRect) {
    (void)printRect;  // the window layer has no viewport origins: printing draws as the screen does
    OnDraw(dc);
}

int32_t CKor4View::ToolTipHitTest(int32_t x, int32_t y, controls::CToolTip* tip) {
    ProjektInfo* pi = GetProjekt();
    if (pi && IsVerticalDisplay(pi)) std::swap(x, y);
    return ViewHoverText(pi, x, y, tip);
}

int32_t CKor4View::ToolTipText(controls::CToolTip* tip, intptr_t value1, intptr_t value2) {
    ProjektInfo* pi = GetProjekt();
    if (!pi || !tip) return 0;
    char text[512];
    // When no text can be built, the tip is left as it is and 0 is returned.
    if (!svc::mixerui::HeaderToolTipText(pi, int32_t(value1), int32_t(value2), text, sizeof text)) return 0;
    tip->ShowText(text);
    return 1;
}

// Offers a command to the document first if it is reserved for it, then to the track view, then to
// the base class. extra is a CmdUI only when code is the update request, hence the cast inside
// that branch.
bool CKor4View::OnCmdMsg(UINT id, int code, void* extra) {
    if (IsLeftToDocument(id)) return ui::View::OnCmdMsg(id, code, extra);
    ProjektInfo* pi = GetProjekt();
    if (code == ui::kCommandUpdate) {
        if (TrackViewCommandUpdate(pi, static_cast<ui::CmdUI*>(extra))) return true;
    } else if ((code == 0 || code == 1) && TrackViewCommand(pi, id)) {
        return true;
    }
    return ui::View::OnCmdMsg(id, code, extra);
}

LRESULT CKor4View::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Input handling sees each message first and can end it with its own result; the cases below
    // get what it declines.
    if (LRESULT input = 0; TrackViewInputMessage(this, message, wParam, lParam, &input)) return input;
    switch (message) {
    case WM_CREATE: {
        const LRESULT r = ui::View::WindowProc(message, wParam, lParam);
        // Posted rather than called, so the first redraw happens after window creation has
        // finished.
        PostMessage(kMsgViewCreated, 0, 0);
        return r;
    }
    case WM_SIZE: {
        // The base class handles the new size before the layout reads the client rectangle.
        const LRESULT r = ui::View::WindowProc(message, wParam, lParam);
        if (ProjektInfo* pi = GetProjekt()) {
            ViewStateOf(pi)->vw_View = this;
            LayoutProjectView();
        }
        return r;
    }
    case WM_ERASEBKGND: {
        ProjektInfo* pi = GetProjekt();
        if (!pi) return ui::View::WindowProc(message, wParam, lParam);
        ViewStateOf(pi)->vw_View = this;
        // Erasing comes ahead of drawing, so the strip's rectangle must be brought up to date here
        // first.
        LayoutProjectView();
        auto* dc = reinterpret_cast<ui::DC*>(wParam);
        const RECT& s = ViewStateOf(pi)->vw_VideoStrip;
        if (dc && s.bottom > s.top) {
            const RECT client = GetClientRect();
            OwnedBrush b(ui::CreateSolidBrush(ViewColours.cs_Background));
            OwnedPen pen(SolidPen(ViewColours.cs_Background));
            // Declared after the brush and pen, these guards are destroyed before them, so the
            // objects are out of the device context when they are released.
            SelectedInto<HBRUSH> useBrush(dc, b);
            SelectedInto<HPEN> usePen(dc, pen);
            // The extra 5 pixels cover the gap that LayoutPanes leaves below the video strip.
            ui::Rectangle(dc, client.left, s.top, client.right, s.bottom + 5);
        }
        // Reports the background as erased, so that the system does not fill the window and cause
        // flicker before the panes are drawn.
        return 1;
    }
    case WM_DESTROY:
        // The tip window and the sprites belong to this window; the project goes with it.
        if (ProjektInfo* pi = GetProjekt()) {
            ForgetViewState(pi);
            ForgetProjectControls(pi);
        }
        return ui::View::WindowProc(message, wParam, lParam);
    case WM_DROPFILES:
        return HandleDropFilesMessage(GetProjekt(), wParam);
    case kMsgVideoTrackFrames:
        svc::videoui::DrawVideoTrackFrames();
        return 0;
    case WM_COMMAND:
        if (HandleInPlaceEditCommand(wParam, lParam)) return 0;
        return ui::View::WindowProc(message, wParam, lParam);
    case kMsgViewCreated: {
        ProjektInfo* pi = GetProjekt();
        if (!pi) return 0;
        // Bit 0 of wParam asks for the marked tracks alone. The message posted on creation carries
        // 0 and so takes the other branch, which repaints wave projects unless their state forbids
        // it.
        if (wParam & 1) {
            RedrawMarkedTracks(pi);
        } else if (pi->pi_Kind == kProjektWave && !(pi->pi_State & kPsWaveViewNoRedraw)) {
            // The bit has to be cleared before invalidating, because the paint that follows reads
            // the project's state.
            pi->pi_State &= ~kTrackViewPsNoWaveform;
            Invalidate(true);
        }
        return 0;
    }
    default:
        return ui::View::WindowProc(message, wParam, lParam);
    }
}

ui::View* CreateTrackView() { return new CKor4View; }

void RedrawAllProjectWindows() {
    if (!Global) return;
    for (ListHeader* list : {&Global->sb_PLProjektList, &Global->sb_ProjektList})
        for (ListNode* n = ListFirst(list); n && n != ListEnd(list); n = n->ln_Succ)
            InvalidateProjectWindow(FromNode<ProjektInfo>(n), 0);
}

// Bit 0 only marks areas for a later paint; without it the window is redrawn before returning. Bit
// 1 narrows the work to the panes and bit 2 to the header column. Bit 1 takes precedence for a
// virtual project with a view.
void InvalidateProjectWindow(ProjektInfo* pi, uint32_t flags) {
    if (!pi || !pi->pi_Window) return;
    HWND frame = static_cast<HWND>(pi->pi_Window);
    CKor4View* view = ViewOfProjekt(pi);
    const bool vipWithView = pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView) && view;
    if (flags & 1) {
        if (vipWithView && (flags & 2)) {
            const RECT c = view->GetClientRect();
            const RECT r{view->paneRect[0].left, view->paneRect[0].top, c.right, c.bottom};
            view->InvalidateRect(&r, true);
        } else if (flags & 4) {
            // Other projects have no header column here, so this request invalidates nothing for
            // them.
            if (vipWithView) {
                const RECT c = view->GetClientRect();
                const RECT r{0, 0, view->paneRect[0].left, c.bottom};
                view->InvalidateRect(&r, true);
            }
        } else {
            ui::InvalidateRect(frame, nullptr, true);
            // Both windows are marked: the view is a window of its own beside the frame.
            if (view) view->Invalidate(true);
        }
        return;
    }
    if (flags & 2) {
        RedrawProjectWindow(pi, nullptr, 0);
        return;
    }
    ui::InvalidateRect(frame, nullptr, true);
    if (view) {
        view->Invalidate(true);
        view->UpdateWindow();
    }
    ui::UpdateWindow(frame);
}

// ---- the seam of the view's foundations and the steps the other view parts call --------

namespace {

HWND ViewWindowOfProjekt(ProjektInfo* pi) {
    CKor4View* v = ViewOfProjekt(pi);
    return v ? v->Handle() : nullptr;
}

void TrackInPaneSeam(ProjektInfo* pi, int32_t track, int32_t pane) {
    SampleInfo* si = TrackOfIndex(pi, track);
    if (!si || pane < 0 || pane > 2) return;
    // A null device context and object context mark this as a plain track drawn on request, unlike
    // DrawObjectWaveform, which passes on those of its caller.
    DrawTrackInPane(pi, si, &si->si_Panes[pane], 0, ViewColours.cs_Waveform, GetWaveformColor(pi), 1, 1, 1.0, nullptr,
                    1, nullptr);
}

void ScrollBarSeam(ProjektInfo* pi, int32_t pane, int32_t vertical) {
    SampleInfo* si = FirstShownTrack(pi, pane);
    if (!si) return;
    PaneView scratch{};
    DrawPaneScrollBar(pi, si, &si->si_Panes[pane], &scratch, vertical, pane);
}

void RulerCursorSeam(ProjektInfo* pi) { UpdateRulerCursors(pi, nullptr, -1, -1, 0); }
void InvalidateSeam(ProjektInfo* pi) { InvalidateProjectWindow(pi, 1); }
void PositionDisplaySeam(ProjektInfo* pi, int32_t kind, int32_t value) {
    UpdateTimeEdits(pi, value, kind, kTeSkipUnchanged, nullptr);
}

// Entries are matched to the table's members by position, so a change of order in ViewCallTable
// has to be repeated here.
constexpr ViewCallTable kViewCallDefaults{
    ViewWindowOfProjekt, DrawRangeMarkChange, TrackInPaneSeam,     ScrollBarSeam,    DrawTimeRulers,
    RulerCursorSeam,     InvalidateSeam,      PositionDisplaySeam, GetPaneTimeDisplay, LivePlayPosition,
};

}  // namespace

// Being initialised from a constant, the table is filled before any start-up code runs, so other
// files' initialisers can already call through it.
ViewCallTable ViewCalls = kViewCallDefaults;

namespace {
// Registered as a test seam: the reset of the services puts the view's functions back.
svc::ServiceRecord g_viewCallsSeam{"seam:ViewCalls", [] { ViewCalls = kViewCallDefaults; }, &ViewCalls,
                                   sizeof ViewCalls, nullptr};
// The comma expression exists to run the registration at start-up; its value is not used. The
// record is defined above it because objects in one file are initialised in order.
const bool g_viewCallsSeamRegistered = (svc::RegisterService(&g_viewCallsSeam), true);
}  // namespace

void DrawObjectWaveform(ProjektInfo* display, SampleInfo* source, PaneView* objectPane, int32_t waveColour,
                        int32_t backColour, float valueScale, ui::DC* dc, ObjectDrawContext* ctx) {
    DrawTrackInPane(display, source, objectPane, 0, COLORREF(waveColour), COLORREF(backColour), 1, 1, valueScale, dc, 0,
                    ctx);
}

void DrawPaneGrid(ProjektInfo* pi, PaneView* pv, ui::DC* dc, uint32_t gridFlags) {
    // Looks the state up without creating it; a project that has none is drawn with the grid off.
    ProjektViewState* vs = ViewStateOf(pi, false);
    DrawTimeGrid(pi, pv, dc, vs && vs->vw_Grid.pg_GridOn ? 1 : 0, gridFlags);
}

void AutoScaleObjectTrack(ProjektInfo* pi, SampleInfo* track, PaneView* pv) {
    if (svc::editui::VerticalAutoZoom(pi)) AutoScaleTrackHeight(pi, track, pv);
}

void HideProjectToolTip(ProjektInfo* pi) {
    if (controls::CToolTip* t = ProjectToolTip(pi)) t->Hide();
}

void RelayProjectToolTip(ProjektInfo* pi, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    controls::CToolTip* t = ProjectToolTip(pi);
    // The coordinates are extracted as signed values, so positions left of or above the window
    // stay negative while the mouse is captured. Messages other than mouse moves are ignored.
    if (t && message == WM_MOUSEMOVE) t->RelayMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 0);
}
