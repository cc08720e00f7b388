#include "ui/spectral/SpectralGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DSP/fftfilter/SpectralState.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Window.h"

namespace {

constexpr COLORREF kSpectrumColour = 0x00FFFF, kResultColour = 0xFFFF00, kFilterColour = 0x0000FF;
constexpr COLORREF kGridColour = 0x008000, kGraphColour = 0, kLevelTextColour = 0xFF0000;

// A pen or brush released by its owner.
template <class H>
struct Gdi {
    H h;
    explicit Gdi(H handle) : h(handle) {}
    ~Gdi() {
        if (h) ui::DeleteObject(h);
    }
    Gdi(const Gdi&) = delete;
    Gdi& operator=(const Gdi&) = delete;
};

int32_t Px(float v) { return int32_t(std::lround(v)); }

void Text(ui::DC* dc, int32_t x, int32_t y, const char* text) { ui::TextOut(dc, x, y, text, int(std::strlen(text))); }

void DrawFreqAxis(GlobalSpectralState& g, ui::DC* dc, HPEN grid) {
    const int32_t l = g.GraphLeft, t = g.GraphTop, r = g.GraphRight, b = g.GraphBottom, w = r - l;
    const int32_t n = std::max(1, g.WorkFftSize);
    const bool lines = g.s.Gitter == 2;
    ui::SelectObject(dc, grid);
    ui::SetTextColor(dc, 0);
    char text[32];
    if (g.s.Notes_vs_kHz == 2 && g.s.Freq_lin_vs_log == 2) {
        const double f0 = g.FirstDrawBin * g.SampleRate / double(n), f1 = g.LastDrawBin * g.SampleRate / double(n);
        if (f0 <= 0 || f1 <= f0) return;
        const double span = 12 * std::log2(f1 / f0);
        const int32_t step = std::max(1, int32_t(span / 12));
        const int32_t m = int32_t(12 * std::log2(f0 / 880));
        for (int32_t k = 1; k <= std::max(150, int32_t(span)) + 1; ++k) {
            const int32_t note = m + k * step;
            const double bin = 880 * std::pow(2.0, note / 12.0) * n / g.SampleRate;
            const int32_t x = Px(GlobalBinToGraphX(g, float(bin)));
            if (x <= l || x > r) continue;
            if (lines) ui::MoveTo(dc, x, t), ui::LineTo(dc, x, b);
            if (SemitoneToNoteName(note, text, sizeof text)) Text(dc, x - 6, t - 16, text);
        }
        return;
    }
    for (int32_t k = 0; k <= 6; ++k) {
        const int32_t x = l + k * w / 6;
        const double hz = GlobalGraphXToBin(g, float(x)) * double(g.SampleRate) / n;
        if (lines) ui::MoveTo(dc, x, t), ui::LineTo(dc, x, b);
        if (hz <= 0)
            std::snprintf(text, sizeof text, "0");
        else if (hz >= 1000)
            std::snprintf(text, sizeof text, "%d", int32_t(hz));
        else
            std::snprintf(text, sizeof text, "%#.1f", hz);
        Text(dc, k == 0 ? x : std::min(x - 10, r - 30), t - 16, text);
    }
}

void DrawLevelAxes(GlobalSpectralState& g, ui::DC* dc, HPEN grid) {
    const int32_t l = g.GraphLeft, t = g.GraphTop, r = g.GraphRight, b = g.GraphBottom, hp = b - t;
    char text[32];
    ui::SelectObject(dc, grid);
    ui::SetTextColor(dc, kLevelTextColour);
    for (int32_t j = 0; j <= 6; ++j) {
        const int32_t y = t + j * hp / 6;
        const double db = 20 * std::log10(std::max(1e-30f, GlobalGraphYToLevel(g, float(y)))) - 120;
        if ((g.s.Edit_Mode == 1 || g.s.Edit_Mode == 3) && g.s.Gitter == 2) ui::MoveTo(dc, l, y), ui::LineTo(dc, r, y);
        if (db > -100)
            std::snprintf(text, sizeof text, "%.1f", db);
        else
            std::snprintf(text, sizeof text, "%d", int32_t(db));
        Text(dc, std::max(0, l - 32), j == 0 ? y : y - (j == 6 ? 15 : 5), text);
    }
    UpdateGlobalFilterScale(g);
    ui::SetTextColor(dc, kFilterColour);
    const int32_t s = int32_t(std::floor((t - b) / 8.0 + 0.5));
    if (s == 0) return;
    for (int32_t j = -38; j <= 38; ++j) {
        const float y = g.FilterZeroY + float(j * s);
        if (!(y > t && y < b)) continue;
        const float db = (g.FilterZeroY - y) / g.FilterPixelsPerDb;
        if (g.s.Edit_Mode == 2 && g.s.Gitter == 2) ui::MoveTo(dc, l, Px(y)), ui::LineTo(dc, r, Px(y));
        if (j < -8 || j > 8) continue;
        if (j == 0)
            std::snprintf(text, sizeof text, "0.0");
        else if (db <= -10 || db >= 10)
            std::snprintf(text, sizeof text, "%d", int32_t(db));
        else
            std::snprintf(text, sizeof text, "%.1f", db);
        Text(dc, r + (j == 0 ? 8 : 7) - 2, Px(y) - 5, text);
    }
}

// Bins from the first shown to one past the last, within the curve.
void BinSpan(const GlobalSpectralState& g, int32_t* first, int32_t* last) {
    const int32_t half = std::min(g.WorkFftSize, g.AllocatedFftSize) / 2;
    *first = std::clamp(int32_t(g.FirstDrawBin), 0, std::max(0, half - 1));
    *last = std::clamp(int32_t(g.LastDrawBin) + 3, *first, half);
}

int32_t BinX(const GlobalSpectralState& g, int32_t bin) {
    return std::clamp(Px(GlobalBinToGraphX(g, float(bin))), int32_t(g.GraphLeft), int32_t(g.GraphRight));
}

void DrawLevelCurve(GlobalSpectralState& g, ui::DC* dc, const float* c) {
    int32_t first = 0, last = 0;
    BinSpan(g, &first, &last);
    const int32_t b = g.GraphBottom;
    for (int32_t i = first; i < last; ++i) {
        const int32_t x = BinX(g, i), y = Px(GlobalLevelToGraphY(g, c[i]));
        if (g.s.Drawmode == 2) {
            ui::MoveTo(dc, x, b);
        } else {
            const int32_t p = i > 0 ? i - 1 : 0;
            ui::MoveTo(dc, BinX(g, p), Px(GlobalLevelToGraphY(g, c[p])));
        }
        ui::LineTo(dc, x, y);
    }
}

void DrawFilterCurve(GlobalSpectralState& g, ui::DC* dc, const float* c) {
    int32_t first = 0, last = 0;
    BinSpan(g, &first, &last);
    for (int32_t i = first; i < last; ++i) {
        const int32_t p = i > 0 ? i - 1 : 0;
        ui::MoveTo(dc, BinX(g, p), Px(GlobalGainToGraphY(g, c[p])));
        ui::LineTo(dc, BinX(g, i), Px(GlobalGainToGraphY(g, c[i])));
    }
}

}  // namespace

void PlaceSpectralGraph(GlobalSpectralState& g, int32_t width, int32_t height) {
    g.GraphLeft = int16_t(kGraphMarginLeft);
    g.GraphTop = int16_t(kGraphMarginTop);
    g.GraphRight = int16_t(std::max(kGraphMarginLeft + 2, width - kGraphMarginRight));
    g.GraphBottom = int16_t(std::max(kGraphMarginTop + 2, height - kGraphMarginBottom));
}

void DrawGlobalSpectrum(GlobalSpectralState& g, ui::DC* dc, int32_t width, int32_t height, COLORREF background) {
    if (!dc) return;
    PlaceSpectralGraph(g, width, height);
    Gdi<HBRUSH> back(ui::CreateSolidBrush(background)), black(ui::CreateSolidBrush(kGraphColour));
    Gdi<HPEN> frame(ui::CreatePen(PS_SOLID, 1, kGraphColour)), grid(ui::CreatePen(PS_SOLID, 1, kGridColour));
    Gdi<HPEN> spectrumPen(ui::CreatePen(PS_SOLID, 1, kSpectrumColour)), resultPen(ui::CreatePen(PS_SOLID, 1, kResultColour));
    Gdi<HPEN> filterPen(ui::CreatePen(PS_SOLID, 1, kFilterColour));
    const RECT all{0, 0, width, height};
    ui::FillRect(dc, &all, back.h);
    const RECT plot{g.GraphLeft, g.GraphTop, g.GraphRight, g.GraphBottom + 1};
    ui::FillRect(dc, &plot, black.h);
    if (!g.BuffersValid) return;
    ui::SetBkMode(dc, TRANSPARENT);
    UpdateGlobalSpectrumScale(g);
    DrawFreqAxis(g, dc, grid.h);
    DrawLevelAxes(g, dc, grid.h);
    const int32_t m = std::clamp<int32_t>(g.s.Mode, 1, 3);
    const float* spectrum = SpectrumOf(g, m);
    const float* result = ResultOf(g, m);
    const float* filter = FilterOf(g, m);
    const int32_t figures = std::clamp<int32_t>(g.s.Number_Figures, 1, 3);
    bool showSpectrum = false, showResult = false, showFilter = false;
    switch (g.s.Edit_Mode) {
        case 1: showSpectrum = true; break;
        case 3: showSpectrum = figures >= 2, showResult = true, showFilter = figures == 3; break;
        default: showSpectrum = figures == 3, showResult = figures >= 2, showFilter = true; break;
    }
    if (showSpectrum) ui::SelectObject(dc, spectrumPen.h), DrawLevelCurve(g, dc, spectrum);
    if (showResult) ui::SelectObject(dc, resultPen.h), DrawLevelCurve(g, dc, result);
    if (showFilter) ui::SelectObject(dc, filterPen.h), DrawFilterCurve(g, dc, filter);
    ui::SelectObject(dc, frame.h);
    RememberFftFilterSettings(g);
    if (g.ZoomLevel != 0) g.ZoomAnchorBin = g.FirstDrawBin;
}

void RedrawGlobalSpectrum(GlobalSpectralState& g, HWND window, COLORREF background) {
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
        DrawGlobalSpectrum(g, mem, w, h, background);
        ui::BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
        ui::SelectObject(mem, old);
    }
    if (bitmap) ui::DeleteObject(bitmap);
    if (mem) ui::DeleteDC(mem);
    ui::ReleaseDC(window, dc);
}

// ---- mouse editing ----

namespace {
bool InsidePlot(const GlobalSpectralState& g, int32_t x, int32_t y) {
    return x > g.GraphLeft && x < g.GraphRight && y > g.GraphTop && y < g.GraphBottom && x >= 0 && x < kDrawnColumns;
}
}  // namespace

void StartCurveDrag(GlobalSpectralState& g, int32_t x, int32_t y) {
    if (!g.BuffersValid || !InsidePlot(g, x, y)) return;
    g.Edited = 1;
    ClearDrawnPoints(g);
    g.CurrentX = int16_t(x);
    g.LastX = g.PreviousX;
    g.MouseDown = 1;
}

void RecordCurveDrag(GlobalSpectralState& g, int32_t x, int32_t y) {
    if (!g.BuffersValid || g.MouseDown != 1 || !InsidePlot(g, x, y)) return;
    g.Edited = 1;
    g.DrawnPoints[x + 1] = float(y);
    const int32_t px = g.PreviousX;
    if (x != px) {
        if (g.HavePrevious == 1 && px >= 0 && px < kDrawnColumns) {
            const int32_t step = x < px ? 1 : -1;
            for (int32_t c = x; c != px; c += step) {
                const float u = float(c - x) / float(px - x);
                g.DrawnPoints[c + 1] = float(y) + u * float(g.LastY - y);
            }
            g.LastX = int16_t(px);
            g.CurrentX = int16_t(x);
            if (g.DrawnPoints[px + 1] == 0 && px > 1) g.DrawnPoints[px + 1] = g.DrawnPoints[px];
        }
        g.HavePrevious = 1;
    }
    g.PreviousX = int16_t(x);
    g.LastY = int16_t(y);
}

void ApplyDrawnPointsToCurve(GlobalSpectralState& g) {
    if (!g.BuffersValid || (g.s.Edit_Mode != 2 && g.s.Edit_Mode != 3)) return;
    UpdateGlobalSpectrumScale(g);
    UpdateGlobalFilterScale(g);
    const int32_t m = std::clamp<int32_t>(g.s.Mode, 1, 3);
    float* s = SpectrumOf(g, m);
    float* f = FilterOf(g, m);
    float* r = ResultOf(g, m);
    const int32_t half = std::min(g.WorkFftSize, g.AllocatedFftSize) / 2;
    const float threshold = float(std::pow(10.0, (g.s.Threshold + 120) * 0.05));
    for (int32_t c = 0; c < kDrawnColumns - 1; ++c) {
        const float yc = g.DrawnPoints[c + 1];
        if (yc == 0) continue;
        const float next = g.DrawnPoints[c + 2];
        const float slope = next != 0 ? next - yc : 1.0f;
        const float b = GlobalGraphXToBin(g, float(c + 1)) - GlobalGraphXToBin(g, float(c));
        const float step = b > 0 ? std::min(1.0f, 0.2f / b) : 0.4f;
        for (float u = float(c); u < float(c + 1); u += step) {
            const int32_t a = int32_t(GlobalGraphXToBin(g, u));
            if (a < 0 || a >= half) continue;
            const float yy = yc + (u - float(c)) * slope;
            if (g.s.Edit_Mode == 3) {
                r[a] = s[a] < threshold ? s[a] : GlobalGraphYToLevel(g, yy);
                f[a] = r[a] / std::max(s[a], 1e-6f);
            } else {
                f[a] = GlobalGraphYToGain(g, yy);
                r[a] = s[a] * f[a];
            }
        }
    }
}

void MoveCurveDrag(GlobalSpectralState& g, int32_t x, int32_t y) {
    if (g.MouseDown != 1) return;
    RecordCurveDrag(g, x, y);
    ApplyDrawnPointsToCurve(g);
    ClearDrawnPoints(g);
    RecordCurveDrag(g, x, y);
}

void EndCurveDrag(GlobalSpectralState& g, int32_t x, int32_t y) {
    if (g.MouseDown != 1) return;
    ClearDrawnPoints(g);
    RecordCurveDrag(g, x, y);
    g.HavePrevious = 0;
    g.MouseDown = 0;
    ApplyDrawnPointsToCurve(g);
}
