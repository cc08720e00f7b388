/*
 * Composes spectrum curves, grids and labels in an off-screen bitmap and copies the result to a
 * window or device context in one block. RedrawSpectrum picks one of two paths; each try-locks its
 * own mutex, opens a picture, draws and closes it. Opening moves the view's layout into bitmap
 * coordinates and closing moves it back, so all plot drawing of these paths belongs between the
 * two. The curves share one routine, whose kind argument selects the vertical mapping and the
 * clipping. The pens and brushes belong to the caller's set and outlive the draw.
 */
#include "ui/dsp/SpectrumViewDraw.h"

#include <algorithm>
#include <cmath>

#include "controls/ColorScheme.h"
#include "core/services/DspHostService.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Window.h"

namespace {

// Counts only a pen that existed and clears the slot, so freeing the set again deletes nothing and
// returns 0.
void DeletePen(HPEN& p, int32_t& n) {
    if (p) {
        ui::DeleteObject(p);
        ++n;
    }
    p = nullptr;
}

}  // namespace

// Choice 1 shows In alone at every level. Otherwise level 1 shows one curve (choice 2 the filter,
// else Out), level 2 shows Out with the filter for choice 2 or with In, and higher levels show all
// three.
SpectrumCurveChoice ChooseSpectrumCurves(int16_t level, int16_t select) {
    if (select == 1) return {true, false, false};
    if (level <= 1) return select == 2 ? SpectrumCurveChoice{false, false, true} : SpectrumCurveChoice{false, true, false};
    if (level == 2) return select == 2 ? SpectrumCurveChoice{false, true, true} : SpectrumCurveChoice{true, true, false};
    return {true, true, true};
}

// Any mode but 2 and 3 takes the first set's pens.
SpectrumSetPens SpectrumPensFor(const SpectrumGdiSet& g, int16_t mode) {
    if (mode == 2) return {g.in2Pen, g.out2Pen, g.filter2Pen};
    if (mode == 3) return {g.in3Pen, g.out3Pen, g.filter3Pen};
    return {g.inPen, g.outPen, g.filterPen};
}

namespace {

// The result is a copy of the set's pointers, so replacing In and Out here leaves the view's own
// sets alone. Only mode 1 accepts the caller's buffers; a null one keeps the stored curve.
SpectrumCurveSet CurvesFor(const SpectrumView& v, const float* in, const float* out) {
    const int32_t mode = std::clamp<int32_t>(v.settings.filterMode, 1, 3);
    SpectrumCurveSet c = v.sets[mode - 1];
    if (mode == 1) {
        if (in) c.in = in;
        if (out) c.out = out;
    }
    return c;
}

// The x offset of bin i (j bins after the first drawn) on the current axis.
float CurveOffset(const SpectrumView& v, int32_t i, int32_t j, bool fullWidthEnds) {
    const SpectrumScale& s = v.scale;
    const float w = float(v.layout.right - v.layout.left);
    // The logarithmic axis places a bin by its absolute number, the linear one by its distance j
    // from the first drawn bin. With fullWidthEnds, bins past the end are pinned to the right edge
    // so that a connected curve reaches it.
    if (v.settings.freqAxis == 2) {
        if (fullWidthEnds && i > int32_t(s.endBin) + 1) return w;
        return std::max(0.0f, SpectrumBinOffset(v, float(i)));
    }
    if (fullWidthEnds && i >= int32_t(s.endBin)) return w;
    const float span = s.endBin - s.startBin;
    // For a plot 400 wide and a span of 100 bins, j = 25 gives 100. An empty span gives 0 instead
    // of dividing by zero.
    return span > 0 ? w * float(j) / span : 0.0f;
}

// Levels and noise can be drawn as bars, gains use the gain scale, and noise stops at the last
// bin. Compound curves are connected level curves that are never cut at the strip's edges by
// interpolation.
enum class CurveKind { kLevel, kGain, kCompound, kNoise };

// Walks the bins from the first visible one and draws, for each, the segment from the previous
// bin's value to its own, or one vertical bar. Only what ends inside xFrom..xTo is drawn, which
// lets a narrow redraw leave its neighbours alone.
void DrawCurve(SpectrumView& v, ui::DC* dc, const float* values, int32_t xFrom, int32_t xTo, CurveKind kind) {
    if (!values || !dc) return;
    const SpectrumGraphLayout& l = v.layout;
    const SpectrumScale& s = v.scale;
    const bool bars = v.settings.drawStyle == 2 && (kind == CurveKind::kLevel || kind == CurveKind::kNoise);
    const bool noise = kind == CurveKind::kNoise;
    const bool connected = !bars;
    const bool logAxis = v.settings.freqAxis == 2;
    // Bins can lie many pixels apart on the logarithmic axis, so segments crossing a strip edge
    // are cut there.
    const bool interpolate = logAxis && !noise && kind != CurveKind::kCompound && (kind == CurveKind::kGain || !bars);
    const bool fullEnds = v.settings.drawStyle != 2;
    const int32_t half = std::max<int32_t>(v.fftSize / 2, 1);
    const float top = l.top, bottom = l.bottom;
    auto yOf = [&](float value) {
        if (kind == CurveKind::kGain) return GainToSpectrumY(v, value);
        return LevelToSpectrumY(v, value, bars || noise || kind == CurveKind::kCompound);
    };
    const int32_t i0 = std::max<int32_t>(int32_t(s.startBin), 0);
    // The noise view stops at its last bin; the others run three bins on to reach the edge.
    const float last = noise ? s.endBin - s.startBin : s.endBin - s.startBin + 3;
    float prevX = CurveOffset(v, i0, 0, fullEnds);
    for (int32_t j = 0; float(j) <= last; ++j) {
        const int32_t i = i0 + j;
        if (i >= half) break;  // the buffers hold the bins below N/2
        if (noise && i >= int32_t(s.endBin)) break;
        // A segment starts at the value of the bin before; bin 0 has none and uses its own.
        float y0 = yOf(values[std::max(i - 1, 0)]), y1 = yOf(values[i]);
        float x = CurveOffset(v, i, j, fullEnds);
        if ((kind == CurveKind::kCompound || (noise && fullEnds)) && logAxis) x = std::min(x, float(l.right - l.left));
        float x0 = prevX;
        prevX = x;
        // The first bin only supplies the starting x for the next one.
        if (j == 0) continue;
        // y grows downwards. A segment is dropped when both ends lie beyond the same edge; one
        // that crosses an edge is kept and its ends are clamped when drawn.
        const bool visible = !(y0 < top && y1 < top) && !(y0 > bottom && y1 > bottom);
        float ax = l.left + x0, bx = l.left + x;
        if (interpolate && bx > ax) {
            // From (100, 50) to (120, 70) with xFrom = 110, the start becomes (110, 60). The
            // right-hand cut then works from this new start: xTo = 115 ends the segment at (115,
            // 65).
            if (ax < xFrom && bx > xFrom) {
                y0 = y0 + (y1 - y0) * (xFrom - ax) / (bx - ax);
                ax = float(xFrom);
            }
            if (ax < xTo && bx > xTo) {
                y1 = y0 + (y1 - y0) * (xTo - ax) / (bx - ax);
                bx = float(xTo);
            }
        }
        if (connected && ax > xFrom - 25 && ax < xTo + 5)
            ui::MoveTo(dc, int32_t(ax), int32_t(std::clamp(y0, top, bottom)));
        // A segment cut at xTo now ends exactly on it and passes this test. Without the cut, a
        // segment running past the strip is left out.
        if (!visible || bx < xFrom || bx > xTo) continue;
        if (bars) {
            ui::MoveTo(dc, int32_t(bx), l.bottom);
            ui::LineTo(dc, int32_t(bx), int32_t(std::clamp(y1, top, bottom)));
        } else {
            ui::LineTo(dc, int32_t(bx), int32_t(std::clamp(y1, top, bottom)));
        }
    }
}

}  // namespace

// With a zoom step of 0 the old anchor stays. Needs the scale of the draw just made, so the draws
// call it last.
void KeepSpectrumAnchor(SpectrumView& v) {
    if (v.scale.zoomStep != 0)
        v.scale.anchorBin = v.settings.freqAxis == 2 ? SpectrumBinAtOffset(v, 0) : v.scale.firstBin;
}

void FillSpectrumBox(ui::DC* dc, int32_t l, int32_t t, int32_t r, int32_t b, HBRUSH brush) {
    const RECT rc{l, t, r, b};
    ui::FillRect(dc, &rc, brush);
}

namespace {

// Positions come from the layout as it stands, so inside an open picture they are bitmap
// coordinates. The text colour is put back for whoever draws next.
void Legend(ui::DC* dc, const SpectrumView& v, bool filterToo) {
    const SpectrumGraphLayout& l = v.layout;
    const COLORREF before = ui::GetTextColor(dc);
    ui::SetTextColor(dc, l.inColour);
    ui::TextOut(dc, l.right - 38, l.top, "In", -1);
    ui::SetTextColor(dc, l.outColour);
    ui::TextOut(dc, l.right - 18, l.top, "Out", -1);
    if (filterToo) {
        // The height of the font now selected lifts the label so that it ends at the plot's bottom
        // edge.
        TEXTMETRIC tm{};
        ui::GetTextMetrics(dc, &tm);
        ui::SetTextColor(dc, l.filterColour);
        ui::TextOut(dc, l.left + 8, l.bottom - tm.tmHeight, "F i l t e r", -1);
    }
    ui::SetTextColor(dc, before);
}

// One off-screen picture of the plot and its margins, in bitmap coordinates while it lives.
struct Picture {
    ui::DC* target = nullptr;
    ui::DC* mem = nullptr;
    HBITMAP bitmap = nullptr, oldBitmap = nullptr;
    // The origin is where the bitmap's top left corner lands on the target.
    int32_t originX = 0, originY = 0, width = 0, height = 0;
};

// Creates the bitmap and shifts the layout into it. With left 40, right 440 and margins 37 and 32,
// the picture is 469 wide, starts at x = 3 on the target, and the plot runs from 37 to 437. On
// false the layout is untouched and nothing is left to release, so ClosePicture must not follow.
bool OpenPicture(SpectrumView& v, Picture& p, ui::DC* target, int32_t ml, int32_t mt, int32_t mr, int32_t mb,
                 int32_t extra) {
    SpectrumGraphLayout& l = v.layout;
    const int32_t w = l.right - l.left, h = l.bottom - l.top;
    p.target = target;
    p.width = w + ml + mr + extra;
    p.height = h + mt + mb + extra;
    p.originX = l.left - ml;
    p.originY = l.top - mt;
    if (p.width <= 0 || p.height <= 0) return false;
    p.mem = ui::CreateCompatibleDC(target);
    p.bitmap = p.mem ? ui::CreateCompatibleBitmap(target, p.width, p.height) : nullptr;
    if (!p.bitmap) {
        if (p.mem) ui::DeleteDC(p.mem);
        p.mem = nullptr;
        return false;
    }
    p.oldBitmap = ui::SelectObject(p.mem, p.bitmap);
    // Saved only after the last failure exit; ClosePicture restores from these fields.
    l.savedLeft = l.left;
    l.savedTop = l.top;
    l.savedRight = l.right;
    l.savedBottom = l.bottom;
    l.left = int16_t(ml);
    l.top = int16_t(mt);
    l.right = int16_t(ml + w);
    l.bottom = int16_t(mt + h);
    return true;
}

// Must follow each successful OpenPicture, or the layout stays in bitmap coordinates. The copy
// comes before the bitmap is deselected, and the bitmap is deleted only once no context holds it.
void ClosePicture(SpectrumView& v, Picture& p) {
    SpectrumGraphLayout& l = v.layout;
    l.left = l.savedLeft;
    l.top = l.savedTop;
    l.right = l.savedRight;
    l.bottom = l.savedBottom;
    ui::BitBlt(p.target, p.originX, p.originY, p.width, p.height, p.mem, 0, 0, SRCCOPY);
    ui::SelectObject(p.mem, p.oldBitmap);
    ui::DeleteDC(p.mem);
    ui::DeleteObject(p.bitmap);
}

}  // namespace

// The stock font is returned without being stored in the set, so FreeSpectrumGdi never deletes it.
HFONT SpectrumFontOf(const SpectrumGdiSet& g) {
    return g.font ? g.font : static_cast<HFONT>(ui::GetStockObject(DEFAULT_GUI_FONT));
}

namespace {

// Call it with the label font already selected. If the query fails, the view keeps its earlier
// metrics.
void MeasureFont(SpectrumView& v, ui::DC* dc) {
    TEXTMETRIC tm{};
    if (ui::GetTextMetrics(dc, &tm)) SetSpectrumTextMetrics(v, {tm.tmAveCharWidth, tm.tmHeight});
}

}  // namespace

// Frees the old objects first, so it can be called again after a colour change without leaking.
// That also deletes a font held in the set, and none is made here; a slot must therefore be null
// or valid on entry.
void CreateSpectrumGdi(const SpectrumGraphLayout& l, SpectrumGdiSet& g) {
    FreeSpectrumGdi(g);
    auto pen = [](ViewColour c) { return ui::CreatePen(PS_SOLID, 1, COLORREF(c)); };
    g.backPen = pen(l.backColour);
    g.sparePen = pen(l.spareColour);
    g.gridPen = pen(l.gridColour);
    // The face colour comes from the dialog colour scheme and not from the layout, so a change of
    // scheme needs the set made again.
    g.facePen = ui::CreatePen(PS_SOLID, 1, DialogColor);
    g.outPen = pen(l.outColour);
    g.filterPen = pen(l.filterColour);
    g.inPen = pen(l.inColour);
    g.extraPen = pen(l.extraColour);
    g.filter2Pen = pen(l.filter2Colour);
    g.filter3Pen = pen(l.filter3Colour);
    g.out2Pen = pen(l.out2Colour);
    g.out3Pen = pen(l.out3Colour);
    g.in2Pen = pen(l.in2Colour);
    g.in3Pen = pen(l.in3Colour);
    g.backBrush = ui::CreateSolidBrush(COLORREF(l.backColour));
    g.faceBrush = ui::CreateSolidBrush(DialogColor);
}

// The saved pen and brush are what a device context held before a draw. The set does not own them,
// so they are left out of the lists.
int32_t FreeSpectrumGdi(SpectrumGdiSet& g) {
    int32_t n = 0;
    for (HPEN* p : {&g.backPen, &g.sparePen, &g.gridPen, &g.facePen, &g.outPen, &g.filterPen, &g.inPen, &g.extraPen,
                    &g.filter2Pen, &g.filter3Pen, &g.out2Pen, &g.out3Pen, &g.in2Pen, &g.in3Pen})
        DeletePen(*p, n);
    for (HBRUSH* b : {&g.backBrush, &g.faceBrush}) {
        if (*b) {
            ui::DeleteObject(*b);
            ++n;
        }
        *b = nullptr;
    }
    if (g.font) {
        ui::DeleteObject(g.font);
        ++n;
    }
    g.font = nullptr;
    return n;
}

void* CreateSpectrumGdiObject(int32_t kind, uint32_t colour) {
    // Drops the top byte, so 0xFF102030 becomes 0x102030. The two background kinds ignore the
    // colour altogether.
    const COLORREF c = COLORREF(colour & 0x00FFFFFF);
    switch (kind) {
        case kSpectrumGdiPen: return ui::CreatePen(PS_SOLID, 1, c);
        case kSpectrumGdiBrush: return ui::CreateSolidBrush(c);
        case kSpectrumGdiBackgroundPen: return ui::CreatePen(PS_SOLID, 1, DialogColor);
        case kSpectrumGdiBackgroundBrush: return ui::CreateSolidBrush(DialogColor);
        case kSpectrumGdiLabelFont:
            return ui::CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FF_SWISS, "Arial");
        default: return nullptr;
    }
}

void DeleteSpectrumGdiObject(void* object) {
    if (object) ui::DeleteObject(static_cast<HGDIOBJ>(object));
}

// Function-local statics are constructed once, on first use, even with several threads. Any path
// other than 2 shares the buffered lock.
std::mutex& SpectrumDrawMutex(int32_t path) {
    static std::mutex buffered, direct;
    return path == 2 ? direct : buffered;
}

void DrawLevelCurve(SpectrumView& v, ui::DC* dc, const float* values, int32_t xFrom, int32_t xTo) {
    DrawCurve(v, dc, values, xFrom, xTo, CurveKind::kLevel);
}
void DrawGainCurve(SpectrumView& v, ui::DC* dc, const float* gains, int32_t xFrom, int32_t xTo) {
    // The gain scale is refreshed here because DrawCurve maps gains through it.
    UpdateFilterGainScale(v);
    DrawCurve(v, dc, gains, xFrom, xTo, CurveKind::kGain);
}
void DrawCompoundLevelCurve(SpectrumView& v, ui::DC* dc, const float* values, int32_t xFrom, int32_t xTo) {
    DrawCurve(v, dc, values, xFrom, xTo, CurveKind::kCompound);
}

void DrawSpectrumGrid(ui::DC* dc, const SpectrumGrid& grid) {
    for (const SpectrumGridLine& l : grid.lines) {
        ui::MoveTo(dc, l.x0, l.y0);
        ui::LineTo(dc, l.x1, l.y1);
    }
    const COLORREF before = ui::GetTextColor(dc);
    for (const SpectrumLabel& l : grid.labels) {
        // Colour 0 means the context's own colour, so a label cannot ask for black this way.
        ui::SetTextColor(dc, l.colour ? COLORREF(l.colour) : before);
        ui::TextOut(dc, l.x, l.y, l.text.c_str(), -1);
    }
    ui::SetTextColor(dc, before);
}

bool DrawSpectrumFrame(const SpectrumView& v, ui::DC* dc) {
    const SpectrumGraphLayout& l = v.layout;
    bool ok = ui::MoveToEx(dc, l.left, l.top, nullptr) != 0;
    // The call stands left of the &&, so the remaining sides are still drawn after one has failed.
    ok = ui::LineTo(dc, l.right, l.top) && ok;
    ok = ui::LineTo(dc, l.right, l.bottom) && ok;
    ok = ui::LineTo(dc, l.left, l.bottom) && ok;
    ok = ui::LineTo(dc, l.left, l.top) && ok;
    return ok;
}

int32_t RedrawSpectrum(SpectrumView& v, SpectrumGdiSet& gdi, int32_t xFrom, int32_t xTo, HWND window,
                       const float* in, const float* out, ui::DC* targetDC) {
    // The target is passed as targetDC and not as legendDC, so a draw through here has no legend.
    if (v.settings.drawPath == 1) return DrawSpectrumBuffered(v, gdi, xFrom, xTo, window, in, out, nullptr, targetDC);
    if (v.settings.drawPath == 2) return DrawSpectrumDirect(v, gdi, xFrom, xTo, window, targetDC, in, out);
    return v.settings.drawPath;
}

int32_t DrawSpectrumBuffered(SpectrumView& v, SpectrumGdiSet& gdi, int32_t xFrom, int32_t xTo, HWND window,
                             const float* in, const float* out, ui::DC* legendDC, ui::DC* targetDC) {
    if (!window && !legendDC && !targetDC) return 0;
    // A busy path returns 0 at once instead of making the caller wait. The lock also covers the
    // time the layout is shifted.
    std::unique_lock<std::mutex> lock(SpectrumDrawMutex(1), std::try_to_lock);
    if (!lock.owns_lock()) return 0;
    SpectrumGraphLayout& l = v.layout;
    int32_t ml = 37, mt = 20, mr = 32, mb = 20;
    // Missing or inside labels drop every margin; the flags after it drop one side each.
    if (l.noLabels || l.gainLabelsInside) ml = mt = mr = mb = 0;
    if (l.noTopMargin) mt = 0;
    if (l.noBottomMargin) mb = 0;
    if (l.noLeftMargin) ml = 0;
    if (l.noRightMargin) mr = 0;
    const bool legend = !window && legendDC;
    xFrom = std::clamp<int32_t>(xFrom, l.left, l.right);
    xTo = std::clamp<int32_t>(xTo, l.left, l.right);
    // Tested after the clamp, so a request wider than the plot counts as a full redraw.
    const bool full = xFrom == l.left && xTo == l.right;
    ui::DC* target = window ? ui::GetDC(window) : legendDC ? legendDC : targetDC;
    if (!target) return 0;
    Picture p;
    if (!OpenPicture(v, p, target, ml, mt, mr, mb, 0)) {
        if (window) ui::ReleaseDC(window, target);
        return 0;
    }
    // Brings the strip into bitmap coordinates like the layout: with the plot's left at 40 and a
    // margin of 37 the shift is -3, and x = 100 becomes 97.
    const int32_t shift = l.left - l.savedLeft;
    xFrom += shift;
    xTo += shift;
    ui::DC* dc = p.mem;
    // The whole bitmap is copied back at the end, so what this draw does not repaint has to be
    // fetched from the target first.
    if (!full || legend) ui::BitBlt(dc, 0, 0, p.width, p.height, target, p.originX, p.originY, SRCCOPY);
    gdi.savedBrush = ui::SelectObject(dc, gdi.faceBrush);
    gdi.savedPen = ui::SelectObject(dc, gdi.facePen);
    // A full legend draw fills nothing and paints over the fetched picture. FillRect leaves out
    // the right and bottom edges, hence the added 1 that covers the plot's last column and row.
    if (full && !legend) {
        FillSpectrumBox(dc, l.left - ml, l.top - mt, l.right + mr, l.top, gdi.faceBrush);
        FillSpectrumBox(dc, l.left - ml, l.bottom + 1, l.right + mr, l.bottom + 1 + mb, gdi.faceBrush);
        FillSpectrumBox(dc, l.left - ml, l.top - mt, l.left, l.bottom + mb, gdi.faceBrush);
        FillSpectrumBox(dc, l.right, l.top - mt, l.right + mr + 1, l.bottom + mb, gdi.faceBrush);
        FillSpectrumBox(dc, l.left, l.top, l.right + 1, l.bottom + 1, gdi.backBrush);
    } else if (!full) {
        FillSpectrumBox(dc, xFrom, l.top, xTo + 1, l.bottom + 1, gdi.backBrush);
    }
    HFONT oldFont = ui::SelectObject(dc, SpectrumFontOf(gdi));
    ui::SetBkMode(dc, TRANSPARENT);
    MeasureFont(v, dc);
    ui::SelectObject(dc, gdi.gridPen);
    UpdateSpectrumScale(v);
    const SpectrumCurveSet c = CurvesFor(v, in, out);
    const SpectrumCurveChoice show = ChooseSpectrumCurves(v.settings.displayLevel, v.settings.displaySelect);
    const SpectrumSetPens pens = SpectrumPensFor(gdi, v.settings.filterMode);
    SpectrumGrid grid;
    SpectrumFreqGrid(v, xFrom, xTo, grid);
    SpectrumLevelGrid(v, xFrom, xTo, grid);
    DrawSpectrumGrid(dc, grid);
    // Later curves cover earlier ones, so the filter lies on top.
    if (show.in) {
        ui::SelectObject(dc, pens.in);
        DrawLevelCurve(v, dc, c.in, xFrom, xTo);
    }
    if (show.out) {
        ui::SelectObject(dc, pens.out);
        DrawLevelCurve(v, dc, c.out, xFrom, xTo);
    }
    if (show.filter) {
        ui::SelectObject(dc, pens.filter);
        DrawGainCurve(v, dc, c.filter, xFrom, xTo);
    }
    if (legend) {
        ui::SelectObject(dc, gdi.gridPen);
        Legend(dc, v, true);
    }
    ui::SelectObject(dc, oldFont);
    ui::SelectObject(dc, gdi.savedPen);
    ui::SelectObject(dc, gdi.savedBrush);
    // The copy needs the target, so the window's context is released only afterwards.
    ClosePicture(v, p);
    if (window) ui::ReleaseDC(window, target);
    KeepSpectrumAnchor(v);
    return 1;
}

int32_t DrawSpectrumDirect(SpectrumView& v, SpectrumGdiSet& gdi, int32_t xFrom, int32_t xTo, HWND window, ui::DC* dc,
                           const float* in, const float* out) {
    if (!window && !dc) return 0;
    std::unique_lock<std::mutex> lock(SpectrumDrawMutex(2), std::try_to_lock);
    if (!lock.owns_lock()) return 0;
    SpectrumViewSettings& st = v.settings;
    // A preset overwrites the stored zoom and scroll at each draw and the values stay in the
    // settings; any other preset number leaves them as they are.
    if (st.zoomPreset == 1) {
        st.freqZoom = 1;
        st.freqScroll = 1.0f;
    } else if (st.zoomPreset == 2) {
        st.freqZoom = 69;
        st.freqScroll = 4.0f;
    } else if (st.zoomPreset == 3) {
        st.freqZoom = 26;
        st.freqScroll = 1000.0f;
    }
    SpectrumGraphLayout& l = v.layout;
    const bool dcMode = !window;
    int32_t ml = 25, mt = 20, mr = 10, mb = 5;
    if (dcMode) ml = mt = mr = mb = 0;
    xFrom = std::clamp<int32_t>(xFrom, l.left, l.right);
    xTo = std::clamp<int32_t>(xTo, l.left, l.right);
    const bool full = xFrom == l.left && xTo == l.right;
    ui::DC* target = window ? ui::GetDC(window) : dc;
    if (!target) return 0;
    Picture p;
    // The extra pixel makes room for the inclusive right and bottom edges: a plot 400 wide without
    // margins gets 401 columns, and the frame's right side falls in column 400.
    if (!OpenPicture(v, p, target, ml, mt, mr, mb, 1)) {
        if (window) ui::ReleaseDC(window, target);
        return 0;
    }
    const int32_t shift = l.left - l.savedLeft;
    xFrom += shift;
    xTo += shift;
    ui::DC* mem = p.mem;
    if (!full || dcMode) ui::BitBlt(mem, 0, 0, p.width, p.height, target, p.originX, p.originY, SRCCOPY);
    gdi.savedBrush = ui::SelectObject(mem, gdi.faceBrush);
    gdi.savedPen = ui::SelectObject(mem, gdi.facePen);
    const bool curveView = st.viewKind == 1;
    if (full && !dcMode) {
        const int32_t up = curveView ? 5 : 10;
        FillSpectrumBox(mem, l.left - ml, l.top - mt, l.right + mr, l.top, gdi.faceBrush);
        FillSpectrumBox(mem, l.left - ml, l.bottom + 1, l.right + mr, l.bottom + mb + 1, gdi.faceBrush);
        FillSpectrumBox(mem, l.right, l.top - mt - up, l.right + mr + 1, l.bottom + mb + 1, gdi.faceBrush);
        FillSpectrumBox(mem, l.left - ml, l.top - mt - up, l.left, l.bottom + mb, gdi.faceBrush);
        FillSpectrumBox(mem, l.left, l.top, l.right + 1, l.bottom + (curveView ? 6 : 1), gdi.backBrush);
    } else if (full) {
        FillSpectrumBox(mem, l.left, l.top, l.right + 1, l.bottom + 1, gdi.backBrush);
    } else {
        FillSpectrumBox(mem, xFrom, l.top, xTo + 1, l.bottom + 1, gdi.backBrush);
    }
    HFONT oldFont = ui::SelectObject(mem, SpectrumFontOf(gdi));
    ui::SetBkMode(mem, TRANSPARENT);
    ui::SelectObject(mem, gdi.gridPen);
    UpdateSpectrumScale(v);
    const SpectrumCurveSet c = CurvesFor(v, in, out);
    const SpectrumCurveChoice show = ChooseSpectrumCurves(st.displayLevel, st.displaySelect);
    const SpectrumSetPens pens = SpectrumPensFor(gdi, st.filterMode);
    SpectrumGrid axis, levels;
    SpectrumKHzAxis(v, axis);
    DrawSpectrumGrid(mem, axis);
    // Level labels without a colour of their own take this one: red in the curve view, blue
    // otherwise.
    const COLORREF before = ui::SetTextColor(mem, curveView ? RGB(255, 0, 0) : RGB(0, 0, 255));
    SpectrumLevelAxis(v, levels);
    DrawSpectrumGrid(mem, levels);
    ui::SetTextColor(mem, before);
    if (!curveView) {
        auto drawIn = [&] {
            if (!show.in) return;
            ui::SelectObject(mem, pens.in);
            DrawLevelCurve(v, mem, c.in, xFrom, xTo);
        };
        auto drawOut = [&] {
            if (!show.out) return;
            ui::SelectObject(mem, pens.out);
            DrawLevelCurve(v, mem, c.out, xFrom, xTo);
        };
        // The order decides which spectrum is on top: In when drawing into a given context, Out in
        // a window.
        if (dcMode) {
            drawOut();
            drawIn();
        } else {
            drawIn();
            drawOut();
        }
        if (show.filter) {
            ui::SelectObject(mem, gdi.filter2Pen);
            // Drawn on the level scale and not as a gain. Mode 3 takes the third set's filter,
            // every other mode the second's, with the same pen for both.
            DrawCompoundLevelCurve(v, mem, st.filterMode == 3 ? v.sets[2].filter : v.sets[1].filter, xFrom, xTo);
        }
    } else {
        ui::SelectObject(mem, gdi.filterPen);
        // The curve view shows the first set's filter whatever the filter mode.
        DrawGainCurve(v, mem, v.sets[0].filter, xFrom, xTo);
    }
    if (dcMode) {
        ui::SelectObject(mem, gdi.gridPen);
        // Comes after the curves so that they cannot cover the frame.
        DrawSpectrumFrame(v, mem);
        Legend(mem, v, false);
    }
    ui::SelectObject(mem, oldFont);
    ui::SelectObject(mem, gdi.savedPen);
    ui::SelectObject(mem, gdi.savedBrush);
    ClosePicture(v, p);
    if (window) ui::ReleaseDC(window, target);
    KeepSpectrumAnchor(v);
    return 1;
}

void DrawNoiseCurve(SpectrumView& v, ui::DC* dc, float* values, int32_t xFrom, int32_t xTo) {
    if (!values || !dc) return;
    // Bin 0 is skipped by moving the view's start bin itself, so the change remains after the
    // draw.
    if (v.scale.startBin == 0) v.scale.startBin = 1;
    // Silent bins count as 1 in the buffer itself, so the dB axis has something to show.
    const int32_t half = std::max<int32_t>(v.fftSize / 2, 1);
    const int32_t i0 = std::max<int32_t>(int32_t(v.scale.startBin), 0);
    const int32_t i1 = std::min<int32_t>(int32_t(v.scale.endBin), half - 1);
    // Starts one bin early because DrawCurve also reads the value before the first bin. The end
    // stays inside the buffer: with an FFT size of 2048 and an end bin of 1024 the last index is
    // 1023.
    for (int32_t i = std::max(i0 - 1, 0); i <= i1; ++i)
        if (values[i] == 0.0f) values[i] = 1.0f;
    DrawCurve(v, dc, values, xFrom, xTo, CurveKind::kNoise);
}
