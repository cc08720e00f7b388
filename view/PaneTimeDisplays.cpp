/*
 * Keeps the texts of the time displays current in the project's view state and paints them into
 * the view window. Both the update and the draw path pass through UpdateKinds, which makes a text,
 * stores it in vw_TimeEdits and paints it if wanted; painting reads only that stored text. Texts
 * and kinds are indexed by row but rectangles by pane, so the row of a pane has to be looked up
 * before either is used.
 */
#include "view/PaneTimeDisplays.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/services/AppService.h"
#include "controls/units/TimeUnits.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "platform/ui/Window.h"
#include "view/HeaderLabels.h"
#include "view/ViewCalls.h"
#include "view/ViewSetup.h"
#include "view/VipSkin.h"

namespace {

constexpr uint32_t kPfNoTimeDisplays = 0x20000;
constexpr uint32_t kPfSecondPaneDisplays = 0x100000;

int32_t KindOf(int32_t row, int32_t slot) { return ViewSettings.vs_TimeDisplayKinds[row][slot]; }

int32_t SlotCount(const ProjektViewState* vs, int32_t pane) {
    // The clamp keeps every slot loop inside the arrays, whatever count the layout left.
    return std::clamp(vs->vw_TimeDisplayCount[pane], 0, kPaneTimeDisplays);
}

void FormatValue(ProjektInfo* pi, int32_t value, int32_t kind, char* text, int32_t size) {
    if (svc::app::FormatTimeDisplayText(pi, value, kind, text, size)) {
        text[size - 1] = 0;
        return;
    }
    // Kind 1 alone is formatted as a length; the other kinds are formatted without flags.
    FormatProjectTime(text, pi, value, kind == 1 ? uint32_t(kTtfLength) : 0u, 0, size_t(size));
}

// 0: the kind has no source here and its text stays.
int32_t SourceText(ProjektInfo* pi, int32_t kind, char* text, int32_t size) {
    // known stays 0 unless the service sets it, and the caller then leaves the display as it was.
    if (int32_t known = 0; svc::app::TimeDisplaySourceText(pi, kind, text, size, &known)) {
        text[size - 1] = 0;
        return known;
    }
    const MarkedRange& r = pi->pi_RangeInfo;
    if (r.ri_Left < 0 || kind < 0 || kind > 2) return 0;
    // The borders may come in either order: left 500 and right 200 give 200 for kind 0, 300 for
    // kind 1 and 500 for kind 2.
    const int32_t a = std::min(r.ri_Left, r.ri_Right), b = std::max(r.ri_Left, r.ri_Right);
    FormatValue(pi, kind == 0 ? a : kind == 1 ? b - a : b, kind, text, size);
    return 1;
}

void DrawDisplay(ProjektInfo* pi, const ProjektViewState* vs, int32_t pane, int32_t row, int32_t slot, ui::DC* dc) {
    // The text goes into a copy, so the element placed by the layout is not changed by drawing.
    HeaderElement he = vs->vw_TimeDisplays[pane][slot];
    if (he.he_Id == 0 || he.he_Height <= 0) return;
    std::snprintf(he.he_Text, sizeof he.he_Text, "%s", vs->vw_TimeEdits[row][slot].te_Text);
    DrawHeaderElement(pi, &he, dc, 0);
}

// A given text wins over the kind's own source, and that over value. The window's DC is fetched at
// the first display to be painted and released after the loops, so a run that paints nothing never
// asks for it.
void UpdateKinds(ProjektInfo* pi, ProjektViewState* vs, int32_t value, int32_t kind, uint32_t flags, const char* text) {
    HWND hwnd = nullptr;
    ui::DC* dc = nullptr;
    for (int32_t pane = 0; pane < 3; ++pane) {
        const int32_t row = TimeEditRowOfPane(pi, pane);
        if (row < 0) continue;
        for (int32_t slot = 0; slot < SlotCount(vs, pane); ++slot) {
            const int32_t k = KindOf(row, slot);
            if (!(flags & kTeAllKinds) && k != kind) continue;
            char t[sizeof vs->vw_TimeEdits[0][0].te_Text] = "";
            if (text)
                std::snprintf(t, sizeof t, "%s", text);
            else if (flags & kTeOwnSource) {
                if (!SourceText(pi, k, t, int32_t(sizeof t))) continue;
            } else
                FormatValue(pi, value, k, t, int32_t(sizeof t));
            PaneTimeEdit& e = vs->vw_TimeEdits[row][slot];
            // The kind is compared too, since a slot that now shows another kind must be stored
            // anew even if the text is equal.
            if ((flags & kTeSkipUnchanged) && e.te_Kind == k && std::strcmp(e.te_Text, t) == 0) continue;
            e.te_Kind = k;
            std::memcpy(e.te_Text, t, sizeof t);
            // The text is already stored here, so a display skipped because of an open edit shows
            // the new one at its next draw.
            if ((flags & kTeNoRedraw) || TimeEditOpenAt(pi, pane, slot)) continue;
            if (!dc && (hwnd = ViewWindowOf(pi)) != nullptr) dc = ui::GetDC(hwnd);
            if (dc) DrawDisplay(pi, vs, pane, row, slot, dc);
        }
    }
    if (dc) ui::ReleaseDC(hwnd, dc);
}

}  // namespace

int32_t TimeEditRowOfPane(const ProjektInfo* pi, int32_t pane) {
    if (!pi || pane < 0 || pane > 2 || (pi->pi_Flags & kPfNoTimeDisplays)) return -1;
    if (pi->pi_Flags & kPfSecondPaneDisplays) return pane == 0 ? 2 : pane == 1 ? 1 : -1;
    return pane == 0 ? 0 : -1;
}

void UpdateTimeEdits(ProjektInfo* pi, int32_t value, int32_t kind, uint32_t flags, const char* text) {
    ProjektViewState* vs = ViewStateOf(pi, false);
    if (!vs) return;
    UpdateKinds(pi, vs, value, kind, flags, text);
    if (!(pi->pi_Flags & kPfSecondPaneDisplays) || RecordingRunning) return;
    // kTeNoRedraw is passed on so that a texts-only call stays one in the follow-up passes.
    const uint32_t refresh = (flags & kTeNoRedraw) | kTeOwnSource | kTeSkipUnchanged;
    for (int32_t k : {9, 10}) UpdateKinds(pi, vs, 0, k, refresh, nullptr);
    if (!(flags & kTeAllKinds))
        for (int32_t k = 18; k <= 21; ++k) UpdateKinds(pi, vs, 0, k, refresh, nullptr);
}

void DrawTimeEdits(ProjektInfo* pi, int32_t pane, ui::DC* dc) {
    ProjektViewState* vs = ViewStateOf(pi, false);
    const int32_t row = TimeEditRowOfPane(pi, pane);
    if (!vs || row < 0) return;
    // Texts only, because the loop below paints the slots anyway.
    UpdateKinds(pi, vs, 0, 0, kTeOwnSource | kTeNoRedraw, nullptr);
    HWND hwnd = nullptr;
    ui::DC* own = nullptr;
    // own is set only for a DC fetched here; one passed in stays with the caller.
    if (!dc && (hwnd = ViewWindowOf(pi)) != nullptr) dc = own = ui::GetDC(hwnd);
    if (!dc) return;
    for (int32_t slot = 0; slot < SlotCount(vs, pane); ++slot)
        if (!TimeEditOpenAt(pi, pane, slot)) DrawDisplay(pi, vs, pane, row, slot, dc);
    if (own) ui::ReleaseDC(hwnd, own);
}

int32_t GetPaneTimeDisplay(ProjektInfo* pi, int32_t pane, int32_t slot, int32_t* kind, RECT* rect) {
    const ProjektViewState* vs = ViewStateOf(pi, false);
    const int32_t row = TimeEditRowOfPane(pi, pane);
    if (!vs || row < 0 || slot < 0 || slot >= SlotCount(vs, pane)) return 0;
    const HeaderElement& he = vs->vw_TimeDisplays[pane][slot];
    if (he.he_Id == 0 || he.he_Height <= 0) return 0;
    if (kind) *kind = KindOf(row, slot);
    if (rect) *rect = RECT{he.he_X, he.he_Y, he.he_X + he.he_Width, he.he_Y + he.he_Height};
    return 1;
}
