/*
 * Draws the spectrum and filter curves of a global spectral record and turns mouse strokes into
 * edits of those curves. The record leads: the view is refilled from it before a draw or a stroke,
 * so a setting changed only in the view is lost at the next call. InitGlobalSpectrumGraph has to
 * run first, because it makes the pens and the plot rectangle the drawing uses. A stroke runs from
 * button down through moves to button up, with buttonDown and draw.havePrevious carrying it
 * between the calls.
 */
#include "ui/spectral/SpectralGraph.h"

#include <algorithm>

#include "DSP/fftfilter/SpectralState.h"
#include "platform/ui/Input.h"
#include "platform/ui/Window.h"

namespace {

// The buffered path's margins around the plot (labels left and above, gains right).
constexpr int32_t kMarginLeft = 37, kMarginTop = 20, kMarginRight = 32, kMarginBottom = 20;
// A stroke's strip is widened by this much on each side, for the joins of the curves.
constexpr int32_t kStripMargin = 30;

// A high byte of 2 marks a Windows colour value as palette-relative; the low three bytes stay
// plain RGB.
constexpr ViewColour kPaletteRelativeFlag = 0x02000000;
constexpr ViewColour Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// Mode picks the curve set and is clamped to 1..3 first. Half of the smaller FFT size bounds the
// stroke: a working size of 4096 with 2048 allocated gives 1024 bins.
CurveDrawTarget TargetOf(GlobalSpectralState& g) {
    const int32_t m = std::clamp<int32_t>(g.s.Mode, 1, 3);
    CurveDrawTarget t;
    t.in = SpectrumOf(g, m);
    t.out = ResultOf(g, m);
    t.filter = FilterOf(g, m);
    t.bins = std::min(g.WorkFftSize, g.AllocatedFftSize) / 2;
    return t;
}

// A null window must not count: GetCapture also returns null when no window has the capture, and
// the two would compare equal.
bool HasCapture(HWND window) { return window && ui::GetCapture() == window; }

// Only edit modes 2 and 3 change curves; in the others the recorded points have no effect. The
// caller clears the points afterwards.
void ApplyStroke(GlobalSpectralState& g, GlobalSpectrumGraph& gr) {
    SyncGlobalSpectrumView(g, gr);
    if (g.s.Edit_Mode == 2 || g.s.Edit_Mode == 3) ApplyCurveDrawing(gr.view, TargetOf(g));
}

}  // namespace

void InitGlobalSpectrumGraph(GlobalSpectrumGraph& gr, int32_t width, int32_t height) {
    SpectrumGraphLayout& l = gr.view.layout;
    l.left = int16_t(kMarginLeft);
    l.top = int16_t(kMarginTop);
    // The edges are inclusive: a width of 500 gives 500 - 32 - 1 = 467. The maximum keeps a tiny
    // window from producing an empty or reversed plot.
    l.right = int16_t(std::max(kMarginLeft + 2, width - kMarginRight - 1));
    l.bottom = int16_t(std::max(kMarginTop + 2, height - kMarginBottom - 1));
    // The FFT filter's colours (its view set-up); palette-relative ones draw as their RGB.
    l.backColour = 0;
    l.gridColour = Rgb(0, 128, 0);
    l.filterColour = Rgb(255, 0, 0);
    l.inColour = Rgb(255, 255, 0);
    l.outColour = Rgb(0, 255, 255) | kPaletteRelativeFlag;
    l.filter2Colour = l.filter3Colour = Rgb(255, 0, 0) | kPaletteRelativeFlag;
    l.out2Colour = l.out3Colour = Rgb(0, 255, 255) | kPaletteRelativeFlag;
    l.in2Colour = l.in3Colour = Rgb(255, 255, 0) | kPaletteRelativeFlag;
    l.hzDivisions = 6, l.noteDivisions = 12, l.levelDivisions = 6, l.gainSteps = 8;
    SpectrumGraphLayout pens = l;
    // Only the copy loses the flag, 0x02FFFF00 becoming 0x00FFFF00; the view's layout keeps it. A
    // colour that gets the flag above has to be listed here too.
    for (ViewColour* c : {&pens.outColour, &pens.filter2Colour, &pens.filter3Colour, &pens.out2Colour,
                          &pens.out3Colour, &pens.in2Colour, &pens.in3Colour})
        *c &= 0x00FFFFFF;
    CreateSpectrumGdi(pens, gr.gdi);
    gr.view.levelHeadroom = 1.0f;
    gr.view.settings.drawPath = 1;
    ClearCurveDrawPoints(gr.view);
}

void SyncGlobalSpectrumView(GlobalSpectralState& g, GlobalSpectrumGraph& gr) {
    SpectrumView& v = gr.view;
    SpectrumViewSettings& d = v.settings;
    const SpectralFilterSettings& s = g.s;
    d.fftSize = s.Resolution;
    d.analysePrecision = s.Analyse_Precision;
    d.drawStyle = s.Drawmode;
    d.freqAxis = s.Freq_lin_vs_log;
    d.levelAxis = s.dB_lin_vs_log;
    d.freqScroll = s.Scrollx;
    d.scrollY = s.Scrolly;
    d.gainZoom = s.Zoomy_Filter;
    d.freqZoom = s.Zoomx;
    d.levelZoom = s.Zoomy;
    d.freqUnit = s.Notes_vs_kHz;
    d.threshold = s.Threshold;
    d.displaySelect = s.Edit_Mode;
    d.gainMaxDb = s.Max_Range;
    d.gainMinDb = s.Min_Range;
    d.channels = s.Channels;
    d.gridMode = s.Gitter;
    d.displayLevel = s.Number_Figures;
    d.filterPrecision = s.Filter_Precision;
    d.analyseAccuracy = s.Analyse_Accuracy;
    d.analFrames = s.Anal_Frames;
    d.filterMode = s.Mode;
    d.morphMode = s.Morph_Mode;
    d.outputLevel = s.Vol;
    d.drawPath = 1;
    // The curves hold the bins of the smaller of the working and the allocated size.
    v.fftSize = std::max(2, std::min(g.WorkFftSize, g.AllocatedFftSize));
    v.levelHeadroom = g.LevelHeadroom;
    v.spektrMin = g.LevelMin;
    v.spektrMax = g.LevelMax;
    v.analysisReady = g.BuffersValid;
    v.scale.sampleRate = g.SampleRate;
    v.scale.zoomStep = g.ZoomLevel;
    // The record numbers its sets 1..3, the view 0..2.
    for (int32_t m = 1; m <= 3; ++m) v.sets[m - 1] = {SpectrumOf(g, m), FilterOf(g, m), ResultOf(g, m)};
}

int32_t DrawGlobalSpectrumGraph(GlobalSpectralState& g, GlobalSpectrumGraph& gr, int32_t xFrom, int32_t xTo,
                                HWND window, ui::DC* dc) {
    if (!g.BuffersValid || (!window && !dc)) return 0;
    SyncGlobalSpectrumView(g, gr);
    const int32_t drawn = DrawSpectrumBuffered(gr.view, gr.gdi, xFrom, xTo, dc ? nullptr : window, nullptr, nullptr,
                                               nullptr, dc);
    if (!drawn) return 0;
    // Reached only after a successful draw, so a refused one leaves the old snapshot and the
    // change still counts as not drawn.
    RememberFftFilterSettings(g);
    // At zoom step 0 the record keeps its earlier anchor.
    if (g.ZoomLevel != 0) g.ZoomAnchorBin = gr.view.scale.anchorBin;
    return 1;
}

int32_t RedrawWholeGlobalSpectrum(GlobalSpectralState& g, GlobalSpectrumGraph& gr, HWND window) {
    return DrawGlobalSpectrumGraph(g, gr, gr.view.layout.left, gr.view.layout.right, window, nullptr);
}

// buttonDown is set even without valid buffers; moves then return false and the button going up
// merely clears the state.
void SpectrumGraphButtonDown(GlobalSpectralState& g, GlobalSpectrumGraph& gr, HWND window, int32_t x, int32_t y) {
    gr.draw.segmentStart = gr.draw.segmentEnd = 200;
    if (g.BuffersValid) {
        SyncGlobalSpectrumView(g, gr);
        // The curve drawing calls take y before x, the reverse of these handlers.
        BeginCurveDrawing(gr.view, gr.draw, y, x, HasCapture(window));
        if (gr.draw.curveModified) g.Edited = 1;
    }
    gr.buttonDown = 1;
}

// The order matters: record the point, apply the segment, clear the points, redraw, then record
// the point once more. Edited is set and true returned even for the first point, when there is no
// segment to redraw yet.
bool SpectrumGraphMouseMove(GlobalSpectralState& g, GlobalSpectrumGraph& gr, HWND window, int32_t x, int32_t y) {
    if (gr.buttonDown != 1 || !g.BuffersValid) return false;
    const bool capture = HasCapture(window);
    SyncGlobalSpectrumView(g, gr);
    TrackCurveDrawing(gr.view, gr.draw, y, x, true, capture);
    ApplyStroke(g, gr);
    ClearCurveDrawPoints(gr.view);
    if (gr.draw.havePrevious == 1) {
        const SpectrumGraphLayout& l = gr.view.layout;
        const float span = gr.view.scale.visibleBinSpan;
        // The strip needs at least 200 visible bins, or 300 on frequency axis 2: a span of 250
        // redraws the whole plot there and a strip on the other axes. A segment from column 250
        // back to 240 redraws columns 210 to 280.
        const bool strip = span >= (gr.view.settings.freqAxis == 2 ? 300.0f : 200.0f);
        const int32_t a = std::min(gr.draw.segmentStart, gr.draw.segmentEnd) - kStripMargin;
        const int32_t b = std::max(gr.draw.segmentStart, gr.draw.segmentEnd) + kStripMargin;
        DrawGlobalSpectrumGraph(g, gr, strip ? a : l.left, strip ? b : l.right, window, nullptr);
    }
    // Recorded again: the next segment starts from this point.
    TrackCurveDrawing(gr.view, gr.draw, y, x, true, capture);
    g.Edited = 1;
    return true;
}

bool SpectrumGraphButtonUp(GlobalSpectralState& g, GlobalSpectrumGraph& gr, HWND window, int32_t x, int32_t y) {
    if (gr.buttonDown != 1) return false;
    bool changed = false;
    if (g.BuffersValid) {
        const bool capture = HasCapture(window);
        if (EndCurveDrawing(gr.draw, capture) && window) {
            ui::ReleaseCapture();
            ui::InvalidateRect(window, nullptr, false);
        }
        SyncGlobalSpectrumView(g, gr);
        // Drops the start point the last move left behind; the release point is then recorded with
        // capture false.
        ClearCurveDrawPoints(gr.view);
        TrackCurveDrawing(gr.view, gr.draw, y, x, true, false);
        changed = true;
    }
    // Without this reset the next stroke would be taken as continuing from the end of this one.
    gr.draw.havePrevious = 0;
    gr.buttonDown = 0;
    if (changed) {
        ApplyStroke(g, gr);
        ClearCurveDrawPoints(gr.view);
        g.Edited = 1;
        RedrawWholeGlobalSpectrum(g, gr, window);
    }
    return changed;
}
