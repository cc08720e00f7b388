/*
 * Paints the In and Out spectra of the current filter mode straight onto a device context:
 * background, grid, then the curves one over the other. RedrawNoiseSpectrum borrows the window's
 * context around DrawNoiseSpectrum and gives it back. The scale is brought up to date before the
 * curves are placed by it, and the pens and brushes live for one draw.
 */
#include "ui/dsp/NoiseSpectrumView.h"

#include <algorithm>

#include "platform/ui/Gdi.h"
#include "platform/ui/Window.h"
#include "ui/dsp/SpectrumViewDraw.h"

void DrawNoiseSpectrum(SpectrumView& v, int32_t xFrom, int32_t xTo, ui::DC* dc, const NoiseCurves& curves) {
    if (!dc) return;
    SpectrumGdiSet gdi;
    CreateSpectrumGdi(v.layout, gdi);
    const SpectrumGraphLayout& l = v.layout;
    HBRUSH oldBrush = ui::SelectObject(dc, gdi.faceBrush);
    HPEN oldPen = ui::SelectObject(dc, gdi.facePen);
    // Compared before the clamp, so only an exact full-width request repaints the margins. A wider
    // one is clamped below and repaints the plot alone.
    if (xFrom == l.left && xTo == l.right) {
        FillSpectrumBox(dc, 5, l.top - 20, l.right, l.top + 20, gdi.faceBrush);
        FillSpectrumBox(dc, 5, l.top - 30, l.left, l.bottom + 5, gdi.faceBrush);
        FillSpectrumBox(dc, l.right - 1, l.top - 30, l.right + 30, l.bottom + 5, gdi.faceBrush);
        FillSpectrumBox(dc, l.left, l.top, l.right, l.bottom, gdi.backBrush);
    } else {
        xFrom = std::clamp<int32_t>(xFrom, l.left, l.right);
        xTo = std::clamp<int32_t>(xTo, l.left, l.right);
        ui::SelectObject(dc, gdi.backPen);
        ui::SelectObject(dc, gdi.backBrush);
        // The outline takes the background pen, so the strip shows no border.
        ui::Rectangle(dc, xFrom, l.top, xTo, l.bottom);
    }
    HFONT oldFont = ui::SelectObject(dc, SpectrumFontOf(gdi));
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SelectObject(dc, gdi.gridPen);
    UpdateNoiseSpectrumScale(v);
    SpectrumGrid grid;
    SpectrumNoiseFreqGrid(v, grid);
    SpectrumNoiseLevelGrid(v, grid);
    DrawSpectrumGrid(dc, grid);
    // The mode indexes the curve arrays, so 0 becomes 1 and 5 becomes 3.
    const int32_t mode = std::clamp<int32_t>(v.settings.filterMode, 1, 3);
    const SpectrumCurveChoice show = ChooseSpectrumCurves(v.settings.displayLevel, v.settings.displaySelect);
    const SpectrumSetPens pens = SpectrumPensFor(gdi, int16_t(mode));
    struct Item {
        bool on;
        HPEN pen;
        float* values;
    };
    const Item inItem{show.in, pens.in, curves.in[mode - 1]}, outItem{show.out, pens.out, curves.out[mode - 1]};
    // The reduction factor decides which of the two lies on top.
    const Item order[2] = {curves.ampFactor >= 1 ? outItem : inItem, curves.ampFactor >= 1 ? inItem : outItem};
    // The sample lines sit 48 and then 62 pixels under the plot, in drawing order; a lone curve
    // takes 48.
    int32_t legendRow = 48;
    for (const Item& it : order) {
        if (!it.on) continue;
        ui::SelectObject(dc, it.pen);
        DrawNoiseCurve(v, dc, it.values, xFrom, xTo);
        if (mode == 1) {
            ui::MoveTo(dc, l.left - 18, l.bottom + legendRow);
            ui::LineTo(dc, l.left + 50, l.bottom + legendRow);
            legendRow = 62;
        }
    }
    KeepSpectrumAnchor(v);
    // The old objects go back first, since a pen or brush must not be deleted while it is
    // selected.
    ui::SelectObject(dc, oldFont);
    ui::SelectObject(dc, oldBrush);
    ui::SelectObject(dc, oldPen);
    FreeSpectrumGdi(gdi);
}

int32_t RedrawNoiseSpectrum(SpectrumView& v, int32_t xFrom, int32_t xTo, HWND window, const NoiseCurves& curves) {
    if (!window) return 0;
    ui::DC* dc = ui::GetDC(window);
    if (!dc) return 0;
    DrawNoiseSpectrum(v, xFrom, xTo, dc, curves);
    ui::ReleaseDC(window, dc);
    return 1;
}
