/*
 * Paints level meters, gain reduction meters and per-band gain bars with GDI, and clips line
 * segments to a rectangle. DrawMeterValue turns a linear sample value into decibels, caps it,
 * stores it in the meter and passes it to DrawLevelMeter; the two Redraw functions repaint from
 * the stored lastDb. DrawBandGainMeters turns crossover frequencies into column spans and has
 * DrawBandGainBar paint them. The level meter is composed in an off-screen bitmap and copied in
 * one step, while the other meters paint straight onto the window.
 */
#include "ui/dsp/EffectMeterDraw.h"

#include <algorithm>
#include <cmath>

#include "DSP/DspEngine.h"
#include "DSP/EffectMeters.h"
#include "controls/ColorScheme.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Window.h"

namespace {

constexpr COLORREF kFaceGrey = RGB(160, 160, 160);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kOverPeak = RGB(200, 0, 100);
constexpr COLORREF kReduction = RGB(0, 128, 0);
constexpr COLORREF kOverflow = RGB(0, 128, 128);

// A zero size in the meter means the default, 10 columns by 100 rows.
int32_t Width(const EffectMeter& m) { return m.width ? m.width : 10; }
int32_t Height(const EffectMeter& m) { return m.height ? m.height : 100; }

void Fill(ui::DC* dc, int l, int t, int r, int b, COLORREF c) {
    if (r <= l || b <= t) return;
    HBRUSH brush = ui::CreateSolidBrush(c);
    const RECT rect{l, t, r, b};
    ui::FillRect(dc, &rect, brush);
    ui::DeleteObject(brush);
}

// A box of [l, r) x [t, b): face grey, white right and bottom edges, black left and top.
void Box(ui::DC* dc, int l, int t, int r, int b) {
    // The black edges are painted last, so they win at the top right and bottom left corners.
    Fill(dc, l, t, r, b, kFaceGrey);
    Fill(dc, r - 1, t, r, b, kWhite);
    Fill(dc, l, b - 1, r, b, kWhite);
    Fill(dc, l, t, l + 1, b, kBlack);
    Fill(dc, l, t, r, t + 1, kBlack);
}

// A bar outlined with the program's face colour, rows between y0 and y1 in either order.
void Bar(ui::DC* dc, int l, int r, int y0, int y1, COLORREF c) {
    const int t = std::min(y0, y1), b = std::max(y0, y1);
    // Rectangle leaves out the right column and bottom row, and its outline uses up the first and
    // last rows, so a bar 4 rows high shows only 2 rows of colour.
    if (r <= l || b <= t) return;
    HPEN pen = ui::CreatePen(PS_SOLID, 1, DialogColor);
    HBRUSH brush = ui::CreateSolidBrush(c);
    HPEN oldPen = ui::SelectObject(dc, pen);
    HBRUSH oldBrush = ui::SelectObject(dc, brush);
    ui::Rectangle(dc, l, t, r, b);
    // The old pen and brush go back in first, because a GDI object must not be deleted while it is
    // selected into a device context.
    ui::SelectObject(dc, oldPen);
    ui::SelectObject(dc, oldBrush);
    ui::DeleteObject(pen);
    ui::DeleteObject(brush);
}

// The window's device context for the scope.
class WindowDc {
public:
    explicit WindowDc(HWND w) : window_(w), dc_(w ? ui::GetDC(w) : nullptr) {}
    ~WindowDc() {
        if (dc_) ui::ReleaseDC(window_, dc_);
    }
    // A copy would release the same device context twice.
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ui::DC* get() const { return dc_; }

private:
    HWND window_;
    ui::DC* dc_;
};

// Mode 1 caps at 0 dB, mode 0 at +2 dB, and other modes leave the value alone. Only mode 0 sets
// threshold to 1, which DrawLevelMeter reads as 0.01 dB instead of 0, so exactly 0 dB does not yet
// count as over.
float CapByMode(float db, int32_t mode, int32_t* threshold) {
    *threshold = 0;
    if (mode == 1) return db > 0.0f ? 0.0f : db;
    if (mode == 0) {
        *threshold = 1;
        return db > 2.0f ? 2.0f : db;
    }
    return db;
}

}  // namespace

void DrawLevelMeter(HWND window, EffectMeter* meter, float db, int32_t flags, int32_t clipThreshold) {
    if (!window || !meter || meter->x == 0) return;
    const int w = Width(*meter), h = Height(*meter);
    const float threshold = clipThreshold == 1 ? 0.01f : 0.0f;
    const bool clip = flags & kEffectMeterClip;
    WindowDc wdc(window);
    if (!wdc.get()) return;
    // Everything is drawn in memory first, so the window does not flicker between the cleared box
    // and the bars. Each later step depends on the one before, and a failed allocation falls
    // through to the cleanup.
    ui::DC* dc = ui::CreateCompatibleDC(wdc.get());
    HBITMAP picture = dc ? ui::CreateCompatibleBitmap(wdc.get(), w + 2, h + 2) : nullptr;
    HBITMAP old = picture ? ui::SelectObject(dc, picture) : nullptr;
    if (picture) {
        const int bottom = h + 1, right = w + 1;
        Box(dc, 0, 0, right + 1, bottom + 1);
        // The upper range is stretched to 3.333 percent of the height per dB. With h = 100, bottom
        // is 101 and 0 dB gives 89 rows, so the bar top is row 12, just under the red zone that
        // ends at row 11.
        auto warning = [&](float v) { return bottom - int(float(h) * ((v + 10.0f) * 3.333f + 56.0f) * 0.01f); };
        // Below the warning range one dB is one percent of the height: with h = 100, -20 dB fills
        // 48 rows, from row 53 down to 101.
        if (db > -70.0f) Bar(dc, 1, right, bottom - int((db + 68.0f) * float(h) * 0.01f), bottom, kGreen);
        if (db > -10.0f) Bar(dc, 1, right, warning(db), bottom - int(0.6f * float(h)), kYellow);
        const int clipBottom = bottom - int(0.9f * float(h));
        if (clip && db >= threshold) Bar(dc, 1, right, 1, clipBottom, kRed);
        // The held peak only rises here, so the marker stays at the highest level until peakDb is
        // lowered elsewhere.
        meter->peakDb = std::max(float(meter->peakDb), db);
        const float p = meter->peakDb;
        auto tick = [&](int lower, COLORREF c) { Bar(dc, 1, right, lower - 4, lower, c); };
        if (p > -60.0f && p < -10.0f) tick(bottom - int(float(h) * (p + 68.0f) * 0.01f), kGreen);
        if (clip) {
            if (p >= -10.0f && p < threshold) tick(warning(p), kYellow);
            if (p >= threshold) Bar(dc, 1, right, 1, clipBottom, kRed);
        } else {
            if (p >= threshold) tick(warning(p), kOverPeak);
            else if (p >= -10.0f) tick(warning(p), kYellow);
        }
        // The meter's x and y mark its bottom right corner, so the picture is placed up and to the
        // left of them.
        ui::BitBlt(wdc.get(), meter->x - w - 1, meter->y - h - 1, w + 2, h + 2, dc, 0, 0, SRCCOPY);
    }
    // The bitmap has to leave the memory context before it can be deleted.
    if (old) ui::SelectObject(dc, old);
    if (picture) ui::DeleteObject(picture);
    if (dc) ui::DeleteDC(dc);
}

void DrawGainReductionMeter(HWND window, EffectMeter* meter, float db, int32_t flags) {
    // Runs ahead of every early return, so a measure-only call still hands over its reading
    // without painting.
    db = StoreGainReduction(meter, db, flags);
    if ((flags & kMeterMeasureOnly) || !window || !meter || meter->x == 0) return;
    WindowDc wdc(window);
    ui::DC* dc = wdc.get();
    if (!dc) return;
    const int w = Width(*meter), h = Height(*meter), x = meter->x, y = meter->y;
    Box(dc, x - w - 1, y - h - 6, x + 2, y + 2);
    // Two percent of the height per dB, positive values upwards from the zero line. With h = 100
    // and db = 10, zero is y - 53 and the bar ends 20 rows above it. Readings beyond 26.5 dB
    // either way are pinned.
    const float v = std::clamp(2.0f * db, -53.0f, 53.0f);
    const int zero = y - int(float(h) * 53.0f * 0.01f);
    const int end = zero - int(float(h) * v * 0.01f);
    Bar(dc, x - w, x, end, zero, kReduction);
    if (v > 41.0f) Bar(dc, x - w, x, end, zero - 39, kOverflow);
    if (v < -41.0f) Bar(dc, x - w, x, zero + (h / 100) * 41, end, kOverflow);
}

void DrawMeterValue(HWND window, EffectMeter* meter, float value, int32_t mode) {
    int32_t threshold = 0;
    // Full scale 32767 gives 0 dB. A value of 0 gives minus infinity, which fails the bar
    // comparisons, so only the box and the held peak marker appear.
    const float db = CapByMode(20.0f * std::log10(value / 32767.0f), mode, &threshold);
    if (meter) meter->lastDb = db;
    DrawLevelMeter(window, meter, db, mode == 1 ? kEffectMeterClip : 0, threshold);
}

void RedrawLevelMeter(HWND window, EffectMeter* meter, int32_t flags) {
    if (!meter) return;
    // Pairs flag and threshold as DrawMeterValue does for modes 1 and 0, so a repaint keeps the
    // same colour limits.
    DrawLevelMeter(window, meter, meter->lastDb, flags, (flags & kEffectMeterClip) ? 0 : 1);
}

void RedrawGainReductionMeter(HWND window, EffectMeter* meter) {
    if (meter) DrawGainReductionMeter(window, meter, meter->lastDb, 0);
}

// Both left and right are columns inside the bar. The 90 rows above y are cleared with one extra
// column on each side, then the bar grows from the middle, y - 45, at two rows per dB: db = 10
// ends at y - 65. Past 19 dB the part beyond 38 rows is overpainted in the overflow colour.
void DrawBandGainBar(HWND window, EffectMeter* meter, float db, int32_t, int32_t left, int32_t right) {
    if (!window || !meter) return;
    WindowDc wdc(window);
    ui::DC* dc = wdc.get();
    if (!dc) return;
    const int y = meter->y;
    Fill(dc, left - 1, y - 90, right + 2, y + 1, kBlack);
    const float v = std::clamp(2.0f * db, -45.0f, 45.0f);
    const int end = y - 45 - int(v);
    Bar(dc, left, right + 1, end, y - 45, kReduction);
    if (v > 38.0f) Bar(dc, left, right + 1, end, y - 83, kOverflow);
    if (v < -38.0f) Bar(dc, left, right + 1, y - 7, end, kOverflow);
}

void DrawBandGainMeters(HWND window, CDSPAEngine& engine, BandMeterView& view, EffectMeter* meter, float db,
                        int32_t band) {
    if (!window || !meter) return;
    // Band -1 selects the single overall meter instead of a band's span.
    if (band == -1) {
        DrawGainReductionMeter(window, meter, db, 0);
        return;
    }
    if (view.right <= view.left || band < 1 || band > 4 || !engine.bridge) return;
    const CDSPAParamBridge& b = *engine.bridge;
    float floor = -90.0f;
    const bool bypassed = b.GetMultibandParam("bypflag") == 1.0f ||
                          (engine.controlWords && (engine.controlWords[kCwMultibandBypass] & 0xFFFF) == 1);
    // So small a value truncates to zero rows, leaving the cleared background without a bar. The
    // floor changes too, so bands that are not listened to also show empty.
    if (bypassed) db = floor = 0.0001f;
    if (db == 0.0f) db = 0.0001f;
    const float f[3] = {b.GetCrossoverParam("freq1"), b.GetCrossoverParam("freq2"), b.GetCrossoverParam("freq3")};
    const int32_t width = view.right - view.left;
    // Moved crossovers leave old bars at stale columns, so the whole strip is wiped. Only band 1
    // does this, so in a pass over the bands it must come first, or it erases bars already drawn.
    if (band == 1 && (f[0] != view.lastCrossovers[0] || f[1] != view.lastCrossovers[1] ||
                      f[2] != view.lastCrossovers[2])) {
        WindowDc wdc(window);
        if (wdc.get()) Fill(wdc.get(), view.left, meter->y - 90, view.right, meter->y, kBlack);
        for (int i = 0; i < 3; ++i) view.lastCrossovers[i] = f[i];
    }
    const float rate = view.rate ? float(view.rate) : 2.0f;
    const float fft = view.fftLength ? float(view.fftLength) : 2.0f;
    auto offset = [&](float freq) {
        float fraction = freq / (rate / 2.0f);
        if (!view.logAxis) return int(float(width) * (freq * 0.001f / (rate / 2.0f) / fft * view.zoom) * 2.0f);
        if (fraction == 0.0f) fraction = 2.0f;
        return int(float(width) * view.viewZoom * std::log10(fraction) / std::log10(fft / 2.0f) -
                   (view.viewZoom * view.viewStart - view.viewOrigin));
    };
    // Spans of the bands 1..4 (left offset, one past the right), by crossover mode.
    int32_t spans[5][2] = {};
    bool has[5] = {};
    const int32_t mode = int32_t(b.GetCrossoverParam("FilterType"));
    const int32_t x1 = offset(f[0]), x2 = offset(f[1]), x3 = offset(f[2]);
    auto span = [&](int32_t k, int32_t from, int32_t to) {
        spans[k][0] = from;
        spans[k][1] = to;
        has[k] = true;
    };
    // Band 4 is the topmost band whenever there is a split, so mode 1 uses bands 1 and 4. With
    // width 400 and x1 = 150 they cover offsets 0 to 149 and 150 to 399. A band without a span in
    // the current mode draws nothing.
    switch (mode) {
    case 1: span(1, 0, x1), span(4, x1, width); break;
    case 2: span(1, 0, x1), span(2, x1, x2), span(4, x2, width); break;
    case 3: span(1, 0, x1), span(2, x1, x2), span(3, x2, x3), span(4, x3, width); break;
    default: span(1, 0, width); break;
    }
    auto draw = [&](int32_t k, float value) {
        if (has[k]) DrawBandGainBar(window, meter, value, k, view.left + spans[k][0], view.left + spans[k][1] - 1);
    };
    if (b.GetCrossoverParam("MuteFlag") != 1.0f) {
        draw(band, db);
        return;
    }
    const int32_t listened = int32_t(b.GetCrossoverParam("Band"));
    // While one band is listened to, a call for another band repaints all spans, so the listened
    // band's reading is kept here and reused.
    if (listened == band) view.lastValues[band - 1] = db;
    for (int32_t k = 1; k <= 4; ++k) draw(k, k == listened ? view.lastValues[k - 1] : floor);
}

// Returns 1 with the visible part in out0 and out1, or 0 if the segment is rejected; the outputs
// then hold the truncated input points. Rectangle edges count as inside. Endpoints are expected to
// run left to right.
int32_t ClipLineToRect(const RECT& r, float fx0, float fy0, float fx1, float fy1, POINT* out0, POINT* out1) {
    if (!out0 || !out1) return 0;
    const int x0 = int(fx0), y0 = int(fy0), x1 = int(fx1), y1 = int(fy1);
    *out0 = POINT{x0, y0};
    *out1 = POINT{x1, y1};
    auto inside = [&](int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; };
    const bool in0 = inside(x0, y0), in1 = inside(x1, y1);
    if (in0 && in1) return 1;
    const double slope = x1 != x0 ? double(y1 - y0) / double(x1 - x0) : 0.0;
    auto yAt = [&](double x) { return y0 + slope * (x - x0); };
    auto xAt = [&](double y) { return x0 + (y - y0) / slope; };
    if (!in0 && !in1) {
        // With both ends outside, a segment is accepted only if it reaches from the top edge to
        // the bottom edge and is neither vertical nor horizontal.
        const bool spans = std::min(y0, y1) <= r.top && std::max(y0, y1) >= r.bottom;
        if (!spans || r.right <= r.left || r.bottom <= r.top || x0 > x1) return 0;
        if (x0 == x1 || y0 == y1) return 0;
        POINT found[4];
        int count = 0;
        for (int edge : {r.top, r.bottom}) {
            const double x = xAt(edge);
            if (x >= r.left && x <= r.right) found[count++] = POINT{int(x), edge};
        }
        for (int edge : {r.left, r.right}) {
            const double y = yAt(edge);
            if (y >= r.top && y <= r.bottom) found[count++] = POINT{edge, int(y)};
        }
        // For a rectangle 0 to 100 both ways, (20,-50) to (120,150) meets the top at x = 45 and
        // the bottom at x = 95, and misses the sides. A line through a corner is found on two
        // edges at once, so the count exceeds two and it is rejected.
        if (count != 2) return 0;
        // Ordering by x keeps the start point first, since x0 is below x1 here.
        if (found[1].x < found[0].x) std::swap(found[0], found[1]);
        *out0 = found[0];
        *out1 = found[1];
        return 1;
    }
    // One endpoint inside: the other one is brought to the edge along the line.
    POINT& moved = in0 ? *out1 : *out0;
    const int mx = in0 ? x1 : x0, my = in0 ? y1 : y0;
    // A vertical line has no usable slope, so only the row is moved.
    if (x0 == x1) {
        moved = POINT{mx, my < r.top ? r.top : r.bottom};
        return 1;
    }
    const int edgeX = in0 ? std::min(mx, int(r.right)) : std::max(mx, int(r.left));
    double y = yAt(edgeX);
    // The side edge is tried first, then top or bottom. In the same rectangle, (50,50) to
    // (150,250) reaches y = 150 at x = 100, so it is cut at y = 100, giving x = 75. A horizontal
    // line stays on its inside point's row and never gets here, so xAt does not divide by zero.
    if (y < r.top || y > r.bottom) {
        y = y < r.top ? r.top : r.bottom;
        moved = POINT{int(xAt(y)), int(y)};
    } else {
        moved = POINT{edgeX, int(y)};
    }
    return 1;
}
