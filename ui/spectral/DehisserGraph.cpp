/*
 * Paints the dehisser's spectrum graph from the shared spectral record and the dehisser state.
 * DrawGlobalDehisserGraph sets the plot rectangle and the FFT size in the record, updates the
 * scale, and then draws the axes and the curves through the record's bin and level mapping, so
 * that order has to be kept. Without a fitting analysis it stops after the background.
 * RedrawGlobalDehisserGraph runs the same drawing into a bitmap and copies it to the window in one
 * step, which avoids flicker.
 */
#include "ui/spectral/DehisserGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DSP/fftfilter/Dehisser.h"
#include "DSP/fftfilter/SpectralState.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Window.h"
#include "ui/spectral/SpectralGraph.h"

namespace {

// Six divisions give seven lines and labels, since both axis loops include the last index.
constexpr int32_t kFreqDivisions = 6, kLevelDivisions = 6;

// A pen or brush released by its owner.
template <class H>
struct Gdi {
    H h;
    explicit Gdi(H handle) : h(handle) {}
    ~Gdi() {
        if (h) ui::DeleteObject(h);
    }
    // Copying is ruled out because two owners would delete the same handle twice.
    Gdi(const Gdi&) = delete;
    Gdi& operator=(const Gdi&) = delete;
};

int32_t Px(float v) { return int32_t(std::lround(v)); }

void Text(ui::DC* dc, int32_t x, int32_t y, const std::string& text) {
    ui::TextOut(dc, x, y, text.c_str(), int(text.size()));
}

void DrawFreqAxis(GlobalSpectralState& g, ui::DC* dc) {
    // Note labels are the FFT filter's; this graph labels Hz only.
    if (g.s.Notes_vs_kHz != 1) return;
    const int32_t l = g.GraphLeft, t = g.GraphTop, r = g.GraphRight, b = g.GraphBottom;
    const int32_t n = std::max(1, g.WorkFftSize);
    ui::SetTextColor(dc, kDehissThresholdColour);
    for (int32_t i = 0; i <= kFreqDivisions; ++i) {
        const int32_t x = l + i * (r - l) / kFreqDivisions;
        // Bin times sample rate over FFT size: bin 512 at 44100 Hz and size 2048 is 11025 Hz,
        // labelled 11.0. The lower limit of 1 on n prevents a division by zero.
        const double hz = double(GlobalGraphXToBin(g, float(x))) * g.SampleRate / n;
        if (g.s.Gitter == 2) ui::MoveTo(dc, x, t), ui::LineTo(dc, x, b);
        // Middle labels start 10 pixels left of their line. The first moves only 5, and the last,
        // where x equals r, starts at r - 24.
        const int32_t at = i == 0 ? x - 5 : i == kFreqDivisions ? std::min(x - 20, r - 24) : x - 10;
        Text(dc, std::max(0, at), t - 16, DehisserFrequencyLabel(hz));
    }
}

void DrawLevelAxis(GlobalSpectralState& g, ui::DC* dc) {
    const int32_t l = g.GraphLeft, t = g.GraphTop, r = g.GraphRight, b = g.GraphBottom;
    ui::SetTextColor(dc, kDehissThresholdColour);
    for (int32_t i = 0; i <= kLevelDivisions; ++i) {
        const int32_t y = t + i * (b - t) / kLevelDivisions;
        float v = GlobalGraphYToLevel(g, float(y));
        // On this scale levels up to 1 are lifted just above it, which gives slightly more than
        // -120 dB; the label cuts that to -119.
        if (g.s.dB_lin_vs_log == 2 && v <= 1) v = 1.0001f;
        // A level of 1000000 is 0 dB, as 20 * 6 - 120 = 0. The floor of 1e-30 keeps the logarithm
        // away from zero.
        const double db = 20 * std::log10(std::max(v, 1e-30f)) - 120;
        if (g.s.Gitter == 2) ui::MoveTo(dc, l, y), ui::LineTo(dc, r, y);
        const std::string label = DehisserLevelLabel(db);
        // An estimate of the label's width in pixels, used to end it just left of the plot: at -60
        // dB it is 23, so with l = 34 the text starts at 10.
        const int32_t w = (label == "0.0" ? 22 : 23) - (db >= 0 ? 3 : 0) + (db < -100 ? 6 : 0);
        Text(dc, std::max(0, l - w - 1), i == 0 ? y : y - (i == kLevelDivisions ? 15 : 5), label);
    }
}

// Bins from the first shown to a few past the last, within the curve.
void BinSpan(const GlobalSpectralState& g, int32_t half, int32_t* first, int32_t* last) {
    *first = std::clamp(int32_t(g.FirstDrawBin), 0, std::max(0, half - 1));
    *last = std::clamp(int32_t(g.LastDrawBin) + 3, *first, half);
}

// The clamp is needed because BinSpan runs up to two bins past the last shown one, which would
// otherwise land outside the plot.
int32_t BinX(const GlobalSpectralState& g, int32_t bin) {
    return std::clamp(Px(GlobalBinToGraphX(g, float(bin))), int32_t(g.GraphLeft), int32_t(g.GraphRight));
}

// As a line, each bin is joined to the one before it, and the first bin to itself. As bars, each
// bin rises from the bottom edge. c must hold at least half values.
void DrawCurve(GlobalSpectralState& g, ui::DC* dc, const float* c, int32_t half, bool bars) {
    int32_t first = 0, last = 0;
    BinSpan(g, half, &first, &last);
    for (int32_t i = first; i < last; ++i) {
        const int32_t x = BinX(g, i), y = Px(GlobalLevelToGraphY(g, c[i]));
        if (bars) {
            ui::MoveTo(dc, x, g.GraphBottom);
        } else {
            const int32_t p = i > first ? i - 1 : i;
            ui::MoveTo(dc, BinX(g, p), Px(GlobalLevelToGraphY(g, c[p])));
        }
        ui::LineTo(dc, x, y);
    }
}

}  // namespace

// The # flag keeps the decimal point. 250 Hz gives 0.25 and 11025 Hz gives 11.0.
std::string DehisserFrequencyLabel(double hz) {
    if (hz == 0) return "0";
    char text[32];
    std::snprintf(text, sizeof text, hz < 1000 ? "%#.2f" : "%#.1f", hz / 1000.0);
    return text;
}

std::string DehisserLevelLabel(double db) {
    char text[32];
    // From -10 dB down the cast drops the fraction towards zero, so -10.7 reads -10, while -9.5
    // keeps its decimal.
    if (db > -10) std::snprintf(text, sizeof text, "%#.1f", db);
    else std::snprintf(text, sizeof text, "%d", int32_t(db));
    return text;
}

namespace {
// The plot inside the graph window, with room for the labels round it.
void PlaceDehisserPlot(GlobalSpectralState& g, int32_t width, int32_t height) {
    // A window of 640 by 200 gets a plot from 34,20 to 606,190. In a tiny window the limits of
    // left + 2 and top + 2 keep the plot from collapsing or turning inside out.
    constexpr int32_t left = 34, top = 20, right = 34, bottom = 10;
    g.GraphLeft = int16_t(left);
    g.GraphTop = int16_t(top);
    g.GraphRight = int16_t(std::max(left + 2, width - right));
    g.GraphBottom = int16_t(std::max(top + 2, height - bottom));
}
}  // namespace

void DrawGlobalDehisserGraph(ui::DC* dc, int32_t width, int32_t height, COLORREF background) {
    if (!dc) return;
    GlobalSpectralState& g = SpectralState();
    const DehisserState& d = DehissState();
    PlaceDehisserPlot(g, width, height);
    Gdi<HBRUSH> back(ui::CreateSolidBrush(background)), black(ui::CreateSolidBrush(0));
    Gdi<HPEN> grid(ui::CreatePen(PS_SOLID, 1, kDehissGridColour)), measuredPen(ui::CreatePen(PS_SOLID, 1, kDehissMeasuredColour));
    Gdi<HPEN> remainingPen(ui::CreatePen(PS_SOLID, 1, kDehissRemainingColour));
    Gdi<HPEN> thresholdPen(ui::CreatePen(PS_SOLID, 1, kDehissThresholdColour));
    const RECT all{0, 0, width, height};
    ui::FillRect(dc, &all, back.h);
    // FillRect leaves out the bottom row of a rectangle, hence the + 1 to blacken the row at
    // GraphBottom.
    const RECT plot{g.GraphLeft, g.GraphTop, g.GraphRight, g.GraphBottom + 1};
    ui::FillRect(dc, &plot, black.h);
    // Before the first analysis the graph stays empty.
    if (!g.BuffersValid || g.AllocatedFftSize < d.DisplayFftSize) return;
    g.WorkFftSize = d.DisplayFftSize;
    ui::SetBkMode(dc, TRANSPARENT);
    UpdateGlobalSpectrumScale(g);
    ui::SelectObject(dc, grid.h);
    DrawFreqAxis(g, dc);
    DrawLevelAxis(g, dc);
    // Half the FFT size is the number of bins, 1024 for 2048, capped by the length of the display
    // curves.
    const int32_t half = std::min(d.DisplayFftSize / 2, kDehissDisplayFloats);
    const int32_t s = std::clamp<int32_t>(d.VisibleSet, 1, 3), e = std::clamp<int32_t>(g.s.Edit_Mode, 1, 3);
    // With Edit_Mode 2, as the dialog lends it, the threshold shows in each visible set, the
    // remaining curve from set 2 on and the measured one only in set 3.
    const bool measured = s == 3 || (s == 2 && e != 2) || (s == 1 && e == 1);
    const bool remaining = (s >= 2 && e >= 2) || (s == 1 && e == 3);
    const bool threshold = (s == 3 && e >= 2) || (s <= 2 && e == 2);
    const bool bars = g.s.Drawmode == 2;
    if (measured) ui::SelectObject(dc, measuredPen.h), DrawCurve(g, dc, SpectrumOf(g, 1), half, bars);
    if (remaining) ui::SelectObject(dc, remainingPen.h), DrawCurve(g, dc, d.Remaining, half, bars);
    // The threshold stays a line even in bar mode and is drawn last, on top of the other curves.
    if (threshold) ui::SelectObject(dc, thresholdPen.h), DrawCurve(g, dc, d.ThresholdLine, half, false);
    ui::SelectObject(dc, grid.h);
}

void RedrawGlobalDehisserGraph(HWND window, COLORREF background) {
    if (!window) return;
    RECT rc{};
    ui::GetClientRect(window, &rc);
    const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return;
    ui::DC* dc = ui::GetDC(window);
    if (!dc) return;
    ui::DC* mem = ui::CreateCompatibleDC(dc);
    HBITMAP bitmap = ui::CreateCompatibleBitmap(dc, w, h);
    if (mem && bitmap) {
        HBITMAP old = ui::SelectObject(mem, bitmap);
        DrawGlobalDehisserGraph(mem, w, h, background);
        ui::BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
        // The old bitmap goes back into the memory DC first, because GDI does not delete a bitmap
        // that is still selected.
        ui::SelectObject(mem, old);
    }
    // Each object is tested on its own, so a failure to create one still releases the other and
    // the window's DC.
    if (bitmap) ui::DeleteObject(bitmap);
    if (mem) ui::DeleteDC(mem);
    ui::ReleaseDC(window, dc);
}
