/*
 * Maps FFT bins, magnitudes and gains to pixels of a spectrum graph and back, collects grid lines
 * and labels as lists, and turns mouse strokes into filter curves. The shared state is the view:
 * its settings, layout and FFT size go into the scale fields, which the mapping functions and grid
 * builders then read. UpdateSpectrumScale (or UpdateNoiseSpectrumScale) therefore has to run after
 * a change of settings, layout or level range and before pixels are asked for.
 * UpdateFilterGainScale does the same for the gain axis. A stroke is gathered column by column in
 * drawPoints and written to the target's buffers by ApplyCurveDrawing.
 */
#include "DSP/fftfilter/SpectrumView.h"

#include "DSP/fftfilter/SpectralState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

float Width(const SpectrumView& v) { return float(v.layout.right - v.layout.left); }
float Height(const SpectrumView& v) { return float(v.layout.bottom - v.layout.top); }
// At least 1, so an FFT size of 0 or 1 still gives a range that can be divided by; its logarithm
// is then 0, which LogU tests for.
int32_t Half(const SpectrumView& v) { return std::max<int32_t>(v.fftSize / 2, 1); }

// Zoom share and span of the logarithmic axis for a zoom factor.
void LogSpan(SpectrumView& v) {
    SpectrumScale& s = v.scale;
    const double h = double(Half(v));
    // Zoom 1 gives 0 percent and zoom 1000 gives 95, so at least 5 percent of the octaves stays
    // visible. With 1024 bins and zoom 1000, 0.5 of 10 octaves is left: binRatio is 1.414 and
    // maxFirstBin about 724.
    s.zoomPercent = float(95.0 * std::log(double(std::max<int16_t>(v.settings.freqZoom, 1))) / std::log(1000.0));
    s.totalOctaves = float(std::log2(h));
    s.visibleOctaves = (100 - s.zoomPercent) * s.totalOctaves * 0.01f;
    s.binRatio = float(std::pow(2.0, double(s.visibleOctaves)));
    // The highest first bin at which a window binRatio wide still ends at the last bin.
    s.maxFirstBin = float(h / double(s.binRatio));
}

void LinearSpan(SpectrumView& v) {
    SpectrumScale& s = v.scale;
    // Zoom 0..1000 becomes 0..95 percent hidden. For an FFT of 2048, zoom 0 shows all 1024 bins
    // and leaves nothing to scroll; zoom 1000 shows 51.2 bins and leaves a scroll range of 972.8.
    s.zoomPercent = float(v.settings.freqZoom) * 0.095f;
    s.visibleBins = (100 - s.zoomPercent) * float(v.fftSize) * 0.005f;
    s.scrollRangeBins = float(Half(v)) - s.visibleBins;
}

// x offset of a bin on the unzoomed logarithmic axis.
double LogU(const SpectrumView& v, double bin) {
    const double h = double(Half(v));
    // Bins at or below 0 have no logarithm and go to the left end; with a single bin log(h) is 0
    // and would divide by zero.
    if (h <= 1 || bin <= 0) return 0;
    return double(Width(v)) * std::log(bin) / std::log(h);
}

void Label(SpectrumGrid& out, double x, double y, const char* text, ViewColour c) {
    // Coordinates are cut towards zero, not rounded; callers that want rounding add 0.5
    // themselves.
    out.labels.push_back({int32_t(x), int32_t(y), text, c});
}
void Line(SpectrumGrid& out, double x0, double y0, double x1, double y1) {
    out.lines.push_back({int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)});
}

double BinFrequency(const SpectrumView& v, double bin) {
    return v.fftSize > 0 ? bin * double(v.scale.sampleRate) / double(v.fftSize) : 0;
}

// Integer part of a frequency computed through floats that should land on a whole number.
int32_t WholeHz(double f) { return int32_t(f + f * 1e-6); }

constexpr ViewColour kLabelBlue = 0xFF0000;

// The level axis from Smin to the top value smaxk over the plot's height.
void SetLevelScale(SpectrumView& v, float smin, float smaxk, float dbDivisor, float linearDivisor) {
    // The divisor is the vertical zoom: one dB takes levelScale / levelDivisor pixels, so a
    // divisor of 790 makes the range fill the height exactly. On the linear axis 500 plays that
    // part.
    SpectrumScale& s = v.scale;
    const float hp = Height(v);
    if (v.settings.levelAxis == 2) {
        s.levelDivisor = dbDivisor;
        const double lmin = 20 * std::log10(std::max(double(smin), 1e-30));
        const double lmax = 20 * std::log10(std::max(double(smaxk), 1e-30));
        // An empty or inverted range (no analysis yet) leaves the scale flat: everything on the bottom.
        if (lmax > lmin && std::isfinite(lmax - lmin)) {
            // Example with height 200, a range of 20 to 120 dB and divisor 790: levelScale is
            // 1580, levelOffset 40 and levelOffset2 0, which makes 2 pixels per dB, and 70 dB lies
            // 100 pixels above the bottom.
            s.levelScale = float(double(hp) * 790.0 / (lmax - lmin));
            s.levelOffset = float(double(hp) * lmin / (lmax - lmin));
            // Chosen so that (levelOffset + levelOffset2) * levelDivisor / levelScale gives lmin
            // again. LevelToSpectrumY and SpectrumYToLevelDb rely on this sum, so the two offsets
            // must change together.
            s.levelOffset2 = float(lmin * s.levelScale / s.levelDivisor - s.levelOffset);
        } else {
            s.levelScale = 0;
            s.levelOffset = 0;
            // With a flat scale this field holds the lower limit in dB itself, and
            // SpectrumYToLevelDb reads it that way when levelScale is 0.
            s.levelOffset2 = float(lmin);
        }
    } else {
        s.levelDivisor = linearDivisor;
        // A top value of 0 or less gives scale 0, which puts each value on the bottom edge instead
        // of dividing by zero.
        s.levelScale = smaxk > 0 ? hp * 500 / smaxk : 0.0f;
        s.levelOffset = smin;
    }
}

}  // namespace

void SetSpectrumTextMetrics(SpectrumView& v, SpectrumTextMetrics m) {
    v.text.charWidth = std::max<int32_t>(m.charWidth, 1);
    v.text.height = std::max<int32_t>(m.height, 1);
}

// Derives the frequency and level mapping from the settings. It also corrects its inputs in the
// view: an FFT size of 0 becomes 1, and the zoom is held in 0..1000, with 1 as the lowest value on
// the logarithmic axis.
void UpdateSpectrumScale(SpectrumView& v) {
    SpectrumScale& s = v.scale;
    SpectrumViewSettings& st = v.settings;
    if (v.fftSize == 0) v.fftSize = 1;
    st.freqZoom = int16_t(std::clamp<int32_t>(st.freqZoom, 0, 1000));
    const float w = Width(v), h = float(Half(v));
    if (st.freqAxis == 2) {
        if (st.freqZoom == 0) st.freqZoom = 1;
        LogSpan(v);
        // At zoom 1 the whole range is visible, so the scroll position is ignored. Otherwise
        // scroll 999 reaches maxFirstBin; SyncSpectrumScroll inverts exactly this formula, so both
        // have to change together.
        s.scrollOffset = st.freqZoom > 1 ? (st.freqScroll + 1) / 1000.0f * s.maxFirstBin : 0.0f;
        // The logarithmic axis begins at bin 1, since bin 0 has no logarithm.
        s.firstBin = s.startBin = s.scrollOffset + 1;
        // The added 1 can push the window past the last bin: with 1024 bins, zoom 1000 and scroll
        // 999 it starts at about 725.1 and would end near 1025.4, so it is cut to 1024.
        s.endBin = std::min(s.binRatio * s.startBin, h);
        s.visibleBins = s.endBin - s.startBin;
        s.fullWidth = w;
        s.xFirst = float(LogU(v, s.startBin));
        s.xLast = float(LogU(v, s.endBin));
        s.xOne = 0;
        const float span = s.xLast - s.xFirst;
        // Stretches the visible part of the unzoomed axis to the full width; an empty span keeps
        // the factor at 1.
        s.logZoom = span > 0 ? (s.fullWidth - s.xOne) / span : 1.0f;
        // On the logarithmic axis this is just an average over the window; SpectrumBinOffset and
        // its inverse use logZoom and xFirst there instead.
        s.pixelsPerBin = s.visibleBins > 0 ? w / s.visibleBins : 0.0f;
    } else {
        LinearSpan(v);
        // Scroll 0..1000 becomes a percentage of scrollRangeBins, so 500 starts the window halfway
        // through the range that can be scrolled.
        s.scrollOffset = st.freqScroll * 0.1f;
        s.pixelsPerBin = s.visibleBins > 0 ? w / s.visibleBins : 0.0f;
        s.firstBin = s.startBin = s.scrollOffset * s.scrollRangeBins * 0.01f;
        s.endBin = s.startBin + s.visibleBins;
    }
    s.visibleBinSpan = s.endBin - s.startBin;

    // On the dB axis a levelZoom of 490 fits the range to the height (490 + 300 = 790). A larger
    // zoom value shrinks the curve: 600 uses 790/900 of the height. A smaller one pushes the
    // loudest levels over the top.
    SetLevelScale(v, v.spektrMin, v.spektrMax * v.levelHeadroom, float(st.levelZoom) + 300, float(st.levelZoom) + 1);
}

float LevelToSpectrumY(const SpectrumView& v, float value, bool clamp) {
    const SpectrumScale& s = v.scale;
    const float top = v.layout.top, bottom = v.layout.bottom;
    float y = top;
    if (v.settings.levelAxis == 2) {
        // Zero and negative magnitudes count as 1, which is 0 dB here and the -120 dB of the
        // labels.
        const double val = value > 0 ? double(value) : 1.0;
        if (s.levelScale > 0) {
            // Recovers the dB value of the bottom edge from the two offsets SetLevelScale stored.
            const double lmin = double(s.levelOffset2 + s.levelOffset) * s.levelDivisor / s.levelScale;
            y = float(bottom - (20 * std::log10(val) - lmin) * s.levelScale / s.levelDivisor);
        } else {
            y = bottom;
        }
    } else if (v.settings.levelAxis == 1) {
        y = bottom - (value - s.levelOffset) * s.levelScale / s.levelDivisor;
    }
    // Must come before the clamp, which would let a NaN through. An infinite result also goes to
    // the bottom, not to the top.
    if (!std::isfinite(y)) y = bottom;
    if (clamp) y = std::clamp(y, top, bottom);
    return y;
}

// Gives the level in label decibels, 120 below the raw value: magnitude 1 reads -120 and magnitude
// 1000000 reads 0. Axis values other than 2 are read as linear.
float SpectrumYToLevelDb(const SpectrumView& v, float y) {
    const SpectrumScale& s = v.scale;
    const double fromBottom = double(v.layout.bottom) - y;
    if (v.settings.levelAxis == 2) {
        // A flat scale cannot be inverted, so each pixel answers with the lower limit.
        if (s.levelScale <= 0) return s.levelOffset2 - 120;
        return float((fromBottom + s.levelOffset + s.levelOffset2) * s.levelDivisor / s.levelScale - 120);
    }
    if (s.levelScale <= 0) return -120;
    const double val = fromBottom * s.levelDivisor / s.levelScale + s.levelOffset;
    return float(20 * std::log10(val > 0 ? val : 1.0) - 120);
}

void UpdateFilterGainScale(SpectrumView& v) {
    SpectrumScale& s = v.scale;
    const float top = v.layout.top, hp = Height(v);
    const float gmax = v.settings.gainMaxDb, gmin = v.settings.gainMinDb;
    const float range = gmax - gmin;
    // The 0 dB line divides the height in the ratio of maximum to range and is rounded to a whole
    // pixel. With top 0, height 288 and limits of 30 and -114 dB it lies at 288 * 30 / 144 = 60.
    s.gainZeroY = range > 0 ? float(int32_t(top + hp * gmax / range + 0.5f)) : top + float(int32_t(hp / 2));
    // The zoom stretches the gain axis around the 0 dB line, which stays in place: in the example
    // above, 2 pixels per dB become 3 at gainZoom 500.
    const float stretch = 1 + v.settings.gainZoom * 0.001f;
    // Taken from the rounded line, so that the maximum gain meets the top edge exactly at zoom 0.
    // With no range above 0 dB the whole height serves as the measure instead.
    if (gmax > 0)
        s.gainPixelsPerDb = (s.gainZeroY - top) / gmax * stretch;
    else
        s.gainPixelsPerDb = (range > 0 ? hp / range : 1.0f) * stretch;
}

float GainToSpectrumY(const SpectrumView& v, float gain) {
    const float top = v.layout.top, bottom = v.layout.bottom;
    // Written as a negation so that NaN also ends on the bottom, together with zero and negative
    // gains.
    if (!(gain > 0)) return bottom;
    const float y = v.scale.gainZeroY - 20 * std::log10(gain) * v.scale.gainPixelsPerDb;
    return std::isfinite(y) ? std::clamp(y, top, bottom) : bottom;
}

// The result counts from the plot's left edge, so layout.left still has to be added for a window
// position. On the logarithmic axis startBin gives 0 and endBin the full width.
float SpectrumBinOffset(const SpectrumView& v, float bin) {
    const SpectrumScale& s = v.scale;
    if (v.settings.freqAxis == 2)
        return float(s.logZoom * LogU(v, bin) - (double(s.xFirst) * s.logZoom - s.xOne));
    return (bin - s.firstBin) * s.pixelsPerBin;
}

// Exact inverse of SpectrumBinOffset on both axes; a change to one formula needs the same change
// in the other. If the axis has no usable scale, it answers the first visible bin.
float SpectrumBinAtOffset(const SpectrumView& v, float offset) {
    const SpectrumScale& s = v.scale;
    if (v.settings.freqAxis == 2) {
        const double w = Width(v), h = Half(v);
        if (w <= 0 || s.logZoom <= 0) return s.startBin;
        const double p = double(s.xFirst) * s.logZoom - s.xOne;
        return float(std::pow(10.0, (offset + p) * std::log10(h) / (w * s.logZoom)));
    }
    return s.pixelsPerBin > 0 ? offset / s.pixelsPerBin + s.firstBin : s.firstBin;
}

void ApplySpectrumZoomStep(SpectrumView& v) {
    SpectrumScale& s = v.scale;
    // The negated test also turns NaN into 0.
    if (!(s.zoomStep >= 0)) s.zoomStep = 0;
    if (s.zoomStep > 1000) s.zoomStep = 1000;
    double z;
    if (v.settings.freqAxis == 2) {
        // Each step doubles the logarithmic zoom: step 9 gives 512, and step 10 gives 1024, which
        // is limited to 1000 below.
        z = std::trunc(std::pow(2.0, std::min(double(s.zoomStep), 30.0)));
        // A factor of 1 means unzoomed and is stored as 0, the value SyncSpectrumScroll tests to
        // reset the scroll position.
        if (z == 1) z = 0;
    } else {
        z = std::trunc(double(s.zoomStep) * 100);
    }
    v.settings.freqZoom = int16_t(std::clamp(z, 0.0, 1000.0));
}

// Sets the scroll so that the window starts at anchorBin under the current zoom. It recomputes the
// spans itself, so it can run after a zoom change and before UpdateSpectrumScale.
void SyncSpectrumScroll(SpectrumView& v) {
    SpectrumScale& s = v.scale;
    float scroll;
    if (v.settings.freqAxis == 2) {
        LogSpan(v);
        // Example with maxFirstBin 724 and anchor 363: 362 / 724 * 1000 - 1 = 499, and
        // UpdateSpectrumScale turns 499 back into start bin 363.
        scroll = s.maxFirstBin > 0 ? (s.anchorBin - 1) / s.maxFirstBin * 1000 - 1 : 0.0f;
    } else {
        LinearSpan(v);
        scroll = s.scrollRangeBins > 0 ? s.anchorBin / s.scrollRangeBins * 1000 : 0.0f;
    }
    if (v.settings.freqZoom == 0 || !std::isfinite(scroll)) scroll = 0;
    // An anchor too close to the upper end stops at the last scroll position, so the window then
    // starts below it.
    v.settings.freqScroll = std::clamp(scroll, 0.0f, 1000.0f);
}

// 0 marks a column without a point, which is how ApplyCurveDrawing knows what to skip.
void ClearCurveDrawPoints(SpectrumView& v) { std::fill(std::begin(v.scale.drawPoints), std::end(v.scale.drawPoints), 0.0f); }

// ---- grids and labels ----

namespace {

void HzGrid(SpectrumView& v, int32_t xFrom, int32_t xTo, bool labels, SpectrumGrid& out) {
    SpectrumScale& s = v.scale;
    const SpectrumGraphLayout& l = v.layout;
    s.freqGridLines = int16_t(std::max<int32_t>(l.hzDivisions, 1));
    const double w = Width(v), step = w / s.freqGridLines;
    for (int32_t i = 0; i <= s.freqGridLines; ++i) {
        const double x = l.left + i * step;
        const double f = BinFrequency(v, SpectrumBinAtOffset(v, float(i * step)));
        // xFrom and xTo limit the lines alone; labels are produced for the whole axis on each
        // call.
        if (v.settings.gridMode == 2 && x >= xFrom && x <= xTo) Line(out, x, l.top, x, l.bottom);
        if (!labels) continue;
        char text[32];
        if (f == 0)
            std::snprintf(text, sizeof text, "0");
        else if (f >= 1000)
            std::snprintf(text, sizeof text, "%d", WholeHz(f));
        else
            std::snprintf(text, sizeof text, "%#.1f", f);
        const double lx = i == 0 ? l.left : l.left / 2 + i * step + (i == s.freqGridLines ? 0 : 10);
        Label(out, lx, l.top - 16, text, 0);
    }
}

void NoteGrid(SpectrumView& v, int32_t xFrom, int32_t xTo, bool labels, SpectrumGrid& out) {
    SpectrumScale& s = v.scale;
    const SpectrumGraphLayout& l = v.layout;
    const double w = Width(v);
    const double f0 = BinFrequency(v, SpectrumBinAtOffset(v, 0));
    const double f1 = BinFrequency(v, SpectrumBinAtOffset(v, float(w)));
    // The notes are counted by logarithms, so both edges need a frequency above 0 and the right
    // one must be higher.
    if (!(f0 > 0) || !(f1 > f0)) return;
    const double semi = std::log(std::pow(2.0, 1.0 / 12));
    // Semitones are counted from 880 Hz, the A5 that SemitoneToNoteName takes as 0.
    const double s0 = std::log(f0 / 880) / semi, span = std::log(f1 / 880) / semi - s0;
    int32_t st = int32_t(s0);
    // Whole semitones per line, at least 1: a span of 120 semitones over 12 divisions puts a line
    // every 10.
    const int32_t stepSemis = std::max<int32_t>(int32_t(span / std::max<int32_t>(l.noteDivisions, 1)), 1);
    // An upper bound for the loop, not the number of lines drawn: positions outside the plot are
    // skipped below.
    const int32_t lines = std::max<int32_t>(int32_t(span), 150);
    s.freqGridLines = int16_t(std::min<int32_t>(lines, INT16_MAX));
    const double h = Half(v), shift = double(s.logZoom) * s.xFirst - s.xOne;
    for (int32_t i = 0; i <= lines; ++i) {
        st += stepSemis;
        if (st > 200) break;  // far above any sampled frequency
        // The note's frequency as a bin: semitone 0 with an FFT of 2048 at 44100 Hz is bin 40.87.
        const double bin = std::pow(2.0, st / 12.0) * 880 * v.fftSize / std::max<int32_t>(s.sampleRate, 1);
        // The same mapping as SpectrumBinOffset on the logarithmic axis, written out with the
        // shift computed once.
        const double d = s.logZoom * w * std::log(bin) / std::log(h) - shift;
        if (!(d > 0) || l.left + d > l.right) continue;
        const double x = l.left + d;
        if (v.settings.gridMode == 2 && x >= xFrom && x <= xTo) Line(out, x, l.top, x, l.bottom);
        char name[16];
        // A semitone outside the named range keeps its line but gets no label.
        if (!labels || !SemitoneToNoteName(st, name, sizeof name)) continue;
        Label(out, l.left / 2 + d + (i == lines ? 9 : 20), l.top - 16, name, 0);
    }
}

void LevelLabels(const SpectrumView& v, int32_t xFrom, int32_t xTo, bool lines, bool labels, int32_t zeroX,
                 SpectrumGrid& out) {
    const SpectrumGraphLayout& l = v.layout;
    const int32_t hp = l.bottom - l.top, divs = std::max<int32_t>(l.levelDivisions, 1);
    for (int32_t i = 0; i <= divs; ++i) {
        // Multiplying before dividing makes the last line land on the bottom edge: height 100 in 3
        // divisions gives 0, 33, 66 and 100, where a rounded step of 33 would end at 99.
        const int32_t y = l.top + i * hp / divs;
        if (lines) Line(out, xFrom, y, xTo, y);
        if (!labels) continue;
        const double val = SpectrumYToLevelDb(v, float(y));
        char text[32];
        if (val > -100)
            std::snprintf(text, sizeof text, "%.1f", val);
        else
            std::snprintf(text, sizeof text, "%d", int32_t(val));
        // Shifts the text left for two-digit values and back by 3 pixels where there is no minus
        // sign.
        int32_t x = l.left - (std::fabs(val) >= 10 ? 29 : 23) + (val >= 0 ? 3 : 0);
        // A non-zero zeroX gives the label for exactly 0 dB a column of its own.
        if (zeroX && val == 0) x = zeroX;
        // The first label hangs below its line and the last sits above it, so neither leaves the
        // plot's height.
        Label(out, x, i == 0 ? y : y - (i == divs ? 15 : 5), text, kLabelBlue);
    }
}

void GainText(char* text, size_t size, double db) {
    // From 10 dB up in either direction the decimals are cut, not rounded: -12.7 reads -12.
    if (db <= -10 || db >= 10)
        std::snprintf(text, size, "%d", int32_t(db));
    else
        std::snprintf(text, size, "%.1f", db);
}

}  // namespace

void SpectrumFreqGrid(SpectrumView& v, int32_t xFrom, int32_t xTo, SpectrumGrid& out) {
    const SpectrumGraphLayout& l = v.layout;
    xFrom = std::max<int32_t>(xFrom, l.left);
    xTo = std::max<int32_t>(xTo, l.left);
    xFrom = std::min<int32_t>(xFrom, l.right);
    xTo = std::min<int32_t>(xTo, l.right);
    // Notes need a frequency above 0 at the left edge, which only the logarithmic axis has.
    if (v.settings.freqUnit == 2 && v.settings.freqAxis == 2)
        NoteGrid(v, xFrom, xTo, !l.noLabels, out);
    else
        HzGrid(v, xFrom, xTo, !l.noLabels, out);
}

void SpectrumLevelGrid(SpectrumView& v, int32_t xFrom, int32_t xTo, SpectrumGrid& out) {
    const SpectrumGraphLayout& l = v.layout;
    const SpectrumViewSettings& st = v.settings;
    // std::clamp needs its lower bound not above its upper one, so a layout with right below left
    // collapses to the left edge.
    xFrom = std::clamp<int32_t>(xFrom, l.left, std::max(l.left, l.right));
    xTo = std::clamp<int32_t>(xTo, l.left, std::max(l.left, l.right));
    LevelLabels(v, xFrom, xTo, (st.displaySelect == 1 || st.displaySelect == 3) && st.gridMode == 2, !l.noLabels, 0,
                out);

    const int32_t hp = l.bottom - l.top;
    // The gain labels below read gainZeroY and gainPixelsPerDb, so these are brought up to date
    // first.
    UpdateFilterGainScale(v);
    const SpectrumScale& s = v.scale;
    const int32_t steps = std::max<int32_t>(l.gainSteps, 1);
    const double g = double(hp) / steps;
    const bool gainLines = st.displaySelect == 2 && st.gridMode == 2;
    ViewColour colour = l.filterColour;
    // The loop has no end condition of its own and stops when y rises above the top, which needs a
    // step greater than 0.
    if (g > 0) {
        // Runs from below the plot upwards. The lines keep their pixel spacing at any gainZoom and
        // the labelled values change instead: 24 pixels per step at 2 pixels per dB makes 12 dB.
        for (int32_t k = -(steps + 30);; ++k) {
            const double yf = s.gainZeroY - k * g;
            const int32_t y = k == 0 ? int32_t(s.gainZeroY + 0.01f) : int32_t(yf + 0.5);
            if (y < l.top) break;
            if (y > l.bottom) continue;
            int32_t lineEnd = xTo;
            if (!l.noLabels && (k == 0 || (k >= -steps && k <= steps))) {
                char text[32];
                if (k == 0)
                    std::snprintf(text, sizeof text, l.gainLabelsInside ? "0" : "%.1f", 0.0);
                else
                    GainText(text, sizeof text, k * g / s.gainPixelsPerDb);
                if (l.gainLabelsInside) {
                    colour = l.gridColour;
                    const int32_t tw = int32_t(std::string(text).size()) * v.text.charWidth, th = v.text.height;
                    // A label that would stick out of the plot is dropped, and its line then runs
                    // the full width; otherwise the line stops 2 pixels before the text.
                    if (y - th / 2 >= l.top && y + th / 2 <= l.bottom) {
                        Label(out, l.right - tw - 3, y - th / 2, text, colour);
                        lineEnd = l.right - tw - 5;
                    }
                } else if (k == 0) {
                    Label(out, l.right + 8, s.gainZeroY - 5, text, colour);
                } else {
                    Label(out, l.right + 7, yf - 5, text, colour);
                }
            }
            if (gainLines) Line(out, xFrom, y, lineEnd, y);
        }
    }
    // The steps are counted from the 0 dB line and need not meet the top edge, so that edge gets
    // its own line.
    if (gainLines) Line(out, xFrom, l.top, xTo, l.top);
}

void SpectrumKHzAxis(SpectrumView& v, SpectrumGrid& out) {
    SpectrumScale& s = v.scale;
    const SpectrumGraphLayout& l = v.layout;
    // Does nothing for the note unit; the labels here are in kHz, while HzGrid writes Hz.
    if (v.settings.freqUnit != 1) return;
    s.freqGridLines = int16_t(std::max<int32_t>(l.hzDivisions, 1));
    const double step = double(Width(v)) / s.freqGridLines;
    for (int32_t i = 0; i <= s.freqGridLines; ++i) {
        const bool last = i == s.freqGridLines;
        const double f = BinFrequency(v, SpectrumBinAtOffset(v, float(i * step)));
        int32_t x = int32_t(l.left + i * step + 0.5);
        if (last) x = std::min<int32_t>(x, l.right);
        if (v.settings.gridMode == 2) Line(out, x, v.settings.viewKind == 1 ? l.top + 3 : l.top, x, l.bottom);
        char text[32];
        if (f == 0)
            std::snprintf(text, sizeof text, "0");
        else
            std::snprintf(text, sizeof text, f >= 1000 ? "%#.1f" : "%#.2f", f / 1000);
        const double lx = i == 0 ? l.left - 5 : l.left / 2 + i * step + (last ? 0 : 5);
        Label(out, lx, l.top - 16, text, 0);
    }
}

void SpectrumLevelAxis(SpectrumView& v, SpectrumGrid& out) {
    SpectrumGraphLayout& l = v.layout;
    SpectrumScale& s = v.scale;
    // Both replacements are stored in the view to avoid dividing by zero below. The scale of 1
    // therefore stays in effect for later mapping calls until the scale is computed again.
    if (l.levelDivisions == 0) l.levelDivisions = 1;
    if (s.levelScale == 0) s.levelScale = 1;
    const double hp = Height(v);
    if (v.settings.viewKind == 0) {
        const int32_t divs = l.levelDivisions;
        for (int32_t i = 0; i <= divs; ++i) {
            const double yf = l.top + i * hp / divs;
            const int32_t y = std::min<int32_t>(int32_t(yf + 0.5), l.bottom);
            if (v.settings.gridMode == 2) Line(out, l.left, y, l.right, y);
            if (l.noLabels) continue;
            double val;
            const double fromBottom = double(l.bottom) - y;
            if (v.settings.levelAxis == 2) {
                // Labels never fall below about -120 dB.
                const double lin = std::pow(10.0, (fromBottom + s.levelOffset + s.levelOffset2) * s.levelDivisor / s.levelScale / 20);
                val = 20 * std::log10(lin > 1 ? lin : 1.0001) - 120;
            } else {
                val = SpectrumYToLevelDb(v, float(y));
            }
            char text[32];
            if (val > -10)
                std::snprintf(text, sizeof text, "%#.1f", val);
            else
                std::snprintf(text, sizeof text, "%d", int32_t(val));
            const int32_t w = val == 0 ? 22 : 23;
            const int32_t x = l.left - w - 1 - (val >= 0 ? 3 : 0) + (val < -100 ? 6 : 0);
            Label(out, x, yf - (i == 0 ? 2 : i == divs ? 8 : 3), text, 0);
        }
        return;
    }
    // The remaining view kinds show gain instead of level on the left side.
    UpdateFilterGainScale(v);
    const int32_t steps = std::max<int32_t>(l.gainSteps, 1);
    // Rounded to whole pixels so that the lines are evenly spaced; the label is computed from this
    // rounded step and so matches the line's real position.
    const int32_t step = int32_t(hp / steps + 0.5);
    for (int32_t k = -(steps + 30); k <= steps + 30; ++k) {
        // k counts downwards here, the reverse of SpectrumLevelGrid, which is why the label below
        // takes -k.
        const int32_t y = k == 0 ? int32_t(s.gainZeroY + 0.01f) : int32_t(s.gainZeroY) + k * step;
        if (y >= l.bottom + 5 || y <= l.top) continue;
        char text[32];
        if (k == 0) {
            // The 0 dB line is drawn whatever displaySelect says; the other lines need
            // displaySelect 2.
            Line(out, l.left, y, l.right, y);
            std::snprintf(text, sizeof text, "%.1f", 0.0);
            Label(out, l.left - 22, y - 8, text, 0);
            continue;
        }
        if (v.settings.displaySelect == 2) Line(out, l.left, y, l.right, y);
        if (k < -steps || k > steps || s.gainPixelsPerDb == 0) continue;
        GainText(text, sizeof text, -k * step / s.gainPixelsPerDb);
        Label(out, l.left - 22, y - 8, text, 0);
    }
}

// ---- drawing the filter with the mouse ----

namespace {

bool InsidePlot(const SpectrumView& v, int32_t x, int32_t y) {
    // The borders are excluded. With a top edge at 0 or below it in the window, an accepted y is
    // at least 1 and cannot be mistaken for the 0 that marks an empty column.
    const SpectrumGraphLayout& l = v.layout;
    return l.left < x && x < l.right && l.top < y && y < l.bottom;
}

}  // namespace

// Note the argument order, y before x, shared with TrackCurveDrawing. Old points are cleared even
// when the press lies outside the plot, but curveModified is set just for a press inside it.
void BeginCurveDrawing(SpectrumView& v, CurveDrawState& d, int32_t y, int32_t x, bool windowHasCapture) {
    if (windowHasCapture) return;
    if (InsidePlot(v, x, y)) d.curveModified = 1;
    ClearCurveDrawPoints(v);
    d.segmentStart = d.lastColumn;
    d.segmentEnd = int16_t(x);
}

void TrackCurveDrawing(SpectrumView& v, CurveDrawState& d, int32_t y, int32_t x, bool buttonDown,
                       bool windowHasCapture) {
    if (!buttonDown || windowHasCapture || !InsidePlot(v, x, y)) return;
    // Only the window's first 1000 columns can hold a point.
    if (x < 0 || x >= kViewDrawColumns) return;
    float* p = v.scale.drawPoints;
    d.curveModified = 1;
    // Points are indexed by window column, not by distance from the plot's left edge;
    // ApplyCurveDrawing subtracts layout.left later.
    p[x] = float(y);
    if (x != d.lastColumn) {
        const int32_t last = std::clamp<int32_t>(d.lastColumn, 0, kViewDrawColumns - 1);
        // The mouse can skip columns between two calls, so the gap is filled with a straight line.
        // From column 10 at y 100 to column 14 at y 120 the slope is 5, and columns 13, 12 and 11
        // get 115, 110 and 105.
        const float slope = float(d.lastY - y) / float(last - x);
        // Without a previous point there is nothing to connect, so just the single column is set.
        if (d.havePrevious == 1) {
            d.segmentStart = int16_t(last);
            d.segmentEnd = int16_t(x);
            int32_t i = x;
            if (x < last) {
                for (; i < last; ++i) p[i] = float(y) + slope * float(i - x);
            } else {
                for (; i > last; --i) p[i] = float(y) + slope * float(i - x);
            }
            // The fill stops at the previous column, which normally has its point already; if it
            // was cleared in between, it takes the value of its left neighbour.
            if (i > 1 && i < kViewDrawColumns && p[i] == 0.0f) p[i] = p[i - 1];
        }
        d.havePrevious = 1;
    }
    d.lastColumn = int16_t(x);
    d.lastY = int16_t(y);
}

bool EndCurveDrawing(CurveDrawState& d, bool windowHasCapture) {
    if (!windowHasCapture) return false;
    d.segmentStart = d.lastColumn = d.segmentEnd = 0;
    return true;
}

// Converts the drawn columns into gains and results for the bins they cover. The input spectrum is
// read but not changed, and bins without a drawn point keep their values.
void ApplyCurveDrawing(SpectrumView& v, const CurveDrawTarget& t) {
    if (!t.in || !t.out || !t.filter || t.bins <= 0) return;
    const int32_t mode = v.settings.filterMode;
    if (mode < 1 || mode > 3) return;
    // The threshold in label decibels as a magnitude: -120 gives 1 and -60 gives 1000.
    const float floor = float(std::pow(10.0, (v.settings.threshold + 120) * 0.05));
    // The points are plain pixels, so they are decoded with the scale of the current settings;
    // drawing and applying must see the same zoom, scroll and layout.
    UpdateSpectrumScale(v);
    UpdateFilterGainScale(v);
    const SpectrumScale& s = v.scale;
    const float* p = s.drawPoints;
    const bool logAxis = v.settings.freqAxis == 2;
    // The buffers hold the bins below N/2; a point can never reach past them.
    const int32_t bins = std::min<int32_t>(t.bins, Half(v));
    auto binAt = [&](double x) {
        return logAxis ? double(SpectrumBinAtOffset(v, float(x - v.layout.left)))
                       : (x - v.layout.left) / s.pixelsPerBin + s.firstBin;
    };
    for (int32_t k = 0; k < kViewDrawColumns; ++k) {
        if (p[k] == 0.0f) continue;
        // Runs in a straight line towards the next column's point; where that column is empty, y
        // moves by 1 pixel.
        const float delta = (k + 1 < kViewDrawColumns && p[k + 1] != 0.0f) ? p[k + 1] - p[k] : 1.0f;
        double f;
        if (logAxis)
            f = binAt(k + 1) - binAt(k);
        else
            f = s.pixelsPerBin > 0 ? 1.0 / s.pixelsPerBin : 0.0;
        if (!logAxis && s.pixelsPerBin <= 0) continue;
        // f is the number of bins per pixel column, so this takes about five samples per bin and
        // no bin under the stroke is missed: at 4 bins per column the step is 0.05. If several
        // samples hit one bin, the last one stays.
        const double step = f > 0 ? 0.2 / f : 0.4;
        for (double x = k; x < k + 1; x += step) {
            const double cb = binAt(x);
            if (!(cb >= 0) || cb >= bins) continue;
            const int32_t c = int32_t(cb);
            const double y = p[k] + (x - k) * delta;
            // With displaySelect 3 the stroke is the wanted result level and the gain follows from
            // it; with 2 the stroke is the gain and the result follows. Other values write
            // nothing.
            if (v.settings.displaySelect == 3) {
                double level;
                if (v.settings.levelAxis == 1)
                    level = s.levelScale > 0 ? (v.layout.bottom - y) * s.levelDivisor / s.levelScale + s.levelOffset : 0;
                else
                    level = s.levelScale > 0 ? std::pow(10.0, (v.layout.bottom - y + s.levelOffset + s.levelOffset2) *
                                                                  s.levelDivisor / (s.levelScale * 20))
                                             : 0;
                float out = float(level);
                // Input below the threshold passes unchanged, which makes its gain 1.
                if (t.in[c] < floor) out = t.in[c];
                t.out[c] = out;
                // Nothing came in: the gain cannot be measured and stays neutral.
                t.filter[c] = t.in[c] > 0 ? out / t.in[c] : 1.0f;
            } else if (v.settings.displaySelect == 2) {
                // Inverse of GainToSpectrumY: at 2 pixels per dB, a point 40 pixels above the 0 dB
                // line is 20 dB, a gain of 10.
                const float g = s.gainPixelsPerDb > 0
                                    ? float(std::pow(10.0, (s.gainZeroY - y) / (double(s.gainPixelsPerDb) * 20)))
                                    : 1.0f;
                t.filter[c] = g;
                t.out[c] = t.in[c] * g;
            }
        }
    }
}

// ---- the noise-reduction view ----

void UpdateNoiseSpectrumScale(SpectrumView& v) {
    SpectrumScale& s = v.scale;
    SpectrumViewSettings& st = v.settings;
    if (v.fftSize == 0) v.fftSize = 1;
    if (st.freqZoom == 0) st.freqZoom = 2;
    if (s.visibleBins == 0) s.visibleBins = 1;
    if (s.startBin == 0) s.startBin = 1.0001f;
    if (s.endBin == 0) s.endBin = 1.0001f;
    const float w = Width(v), h = float(Half(v));
    // The noise display always shows the whole range, whatever the zoom says.
    if (st.freqAxis == 2) {
        // With xFirst and xOne at 0 and logZoom at 1, SpectrumBinOffset reduces to the unzoomed
        // axis from bin 1 to the last bin.
        s.startBin = s.firstBin = 1;
        s.endBin = h;
        s.xFirst = s.xOne = 0;
        s.xLast = s.fullWidth = w;
        s.logZoom = 1;
        s.visibleBins = s.endBin - s.startBin;
        s.pixelsPerBin = s.visibleBins > 0 ? w / s.visibleBins : 0.0f;
    } else {
        s.zoomPercent = 0;
        s.scrollOffset = 0.1f;
        s.visibleBins = h;
        s.scrollRangeBins = 0;
        s.firstBin = s.startBin = 0;
        s.endBin = h;
        s.pixelsPerBin = w / s.visibleBins;
    }
    s.visibleBinSpan = s.endBin - s.startBin;
    // The added 2 keeps the lower limit above 0 dB even for a minimum of 0, and the factor 20
    // leaves about 26 dB above the loudest value. A minimum of 0 and a maximum of 999 give a dB
    // range of about 6 to 86.
    const float smin = v.spektrMin + 2, smax = v.spektrMax;
    // Divisors of 800 and 501 are just above the exact fits of 790 and 500, so the range stays
    // slightly below the top edge.
    SetLevelScale(v, smin, st.levelAxis == 2 ? (smax + 1) * 20 : smax * 20, 800, 501);
}

float NoiseLevelToY(const SpectrumView& v, float value) { return LevelToSpectrumY(v, value, true); }

void SpectrumNoiseFreqGrid(SpectrumView& v, SpectrumGrid& out) {
    const SpectrumGraphLayout& l = v.layout;
    // Notes get their lines but no names here.
    if (v.settings.freqUnit == 2 && v.settings.freqAxis == 2)
        NoteGrid(v, l.left, l.right, false, out);
    else
        HzGrid(v, l.left, l.right, true, out);
}

void SpectrumNoiseLevelGrid(SpectrumView& v, SpectrumGrid& out) {
    SpectrumGraphLayout& l = v.layout;
    if (l.levelDivisions == 0) l.levelDivisions = 1;
    // As in SpectrumLevelAxis, the replacement stays in the view after the call.
    if (v.scale.levelScale == 0) v.scale.levelScale = 1;
    // Labels are requested whatever noLabels says, and the 0 dB label gets its own column 19
    // pixels left of the plot.
    LevelLabels(v, l.left, l.right, v.settings.gridMode == 2, true, l.left - 19, out);
}
