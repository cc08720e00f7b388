/*
 * Keeps the spectral filter's shared record: its settings, its curve arrays and the scales of its
 * graph. Each of three sets has a spectrum, a filter and a result, where the result is spectrum
 * times filter; the editing functions change one side and bring the other into line.
 * ResizeSpectralFilterBuffers has to succeed first, because the curve operations return at once
 * while BuffersValid is 0. For drawing, UpdateGlobalSpectrumScale and UpdateGlobalFilterScale turn
 * settings and graph rectangle into factors, which the functions between bins, levels, gains and
 * pixels then read.
 */
#include "DSP/fftfilter/SpectralState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define KOR_CURVE_GUARDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested because a preprocessor without __has_feature could not parse the call within
// the #elif itself.
#define KOR_CURVE_GUARDS 1
#endif
#endif
#ifdef KOR_CURVE_GUARDS
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr MemType kCurveMem = 12;

// The ten curve arrays of a record, in one place for allocation and release.
struct CurveArrays {
    static constexpr int32_t kCount = 10;
};
// Fixes the slot order: 0 to 2 spectra, 3 to 5 filters, 6 to 8 results, 9 FilterAux1. The resize
// indexes its new arrays the same way, and slot 0 is the start of the block, the pointer that gets
// freed.
void Collect(GlobalSpectralState& g, float** out[CurveArrays::kCount]) {
    for (int32_t k = 0; k < 3; ++k) out[k] = &g.Spectrum[k], out[3 + k] = &g.Filter[k], out[6 + k] = &g.Result[k];
    out[9] = &g.FilterAux1;
}

// The ten arrays of n floats are one zeroed block, the first array at its start: one allocation
// instead of ten, and a large block comes zeroed from the system untouched. Under the address
// checker a poisoned gap after each array still catches a run past its end.
#ifdef KOR_CURVE_GUARDS
constexpr int32_t kCurveGap = 64;
#else
constexpr int32_t kCurveGap = 0;
#endif
// Each array has room for n floats, although the curves use n / 2. Without a gap, 2048 gives 8192
// bytes per array and 81920 per block; the largest size, 131072, needs 5242880 and fits the 32-bit
// count.
int32_t CurveStride(int32_t n) { return n * int32_t(sizeof(float)) + kCurveGap; }
int32_t CurveBlockBytes(int32_t n) { return CurveArrays::kCount * CurveStride(n); }

// On failure made is left untouched, so the caller can give up without releasing anything.
bool NewCurves(int32_t n, float* made[CurveArrays::kCount]) {
    auto* block = static_cast<uint8_t*>(MyGlobalAlloc(CurveBlockBytes(n), kCurveMem));
    if (!block) return false;
    for (int32_t i = 0; i < CurveArrays::kCount; ++i) {
        made[i] = reinterpret_cast<float*>(block + size_t(i) * size_t(CurveStride(n)));
#ifdef KOR_CURVE_GUARDS
        ASAN_POISON_MEMORY_REGION(made[i] + n, kCurveGap);
#endif
    }
    return true;
}
// n must be the size the block was made with, since the byte count handed to MyGlobalFree is
// worked out from it.
void FreeCurves(float** slots[CurveArrays::kCount], int32_t n) {
    if (void* block = *slots[0]) {
#ifdef KOR_CURVE_GUARDS
        // The gaps are opened again before the memory goes back, or its next user would trip over
        // them.
        ASAN_UNPOISON_MEMORY_REGION(block, size_t(CurveBlockBytes(n)));
#endif
        MyGlobalFree(block, CurveBlockBytes(n), kCurveMem);
    }
    // The other nine pointers lead into the same block, so they have to go together with the
    // first.
    for (int32_t i = 0; i < CurveArrays::kCount; ++i) *slots[i] = nullptr;
}

// One set's filter and result curve from an old size to a new one: values repeated when the
// size grows, groups averaged when it shrinks.
void ResampleCurve(const float* from, int32_t oldN, float* to, int32_t newN) {
    // Both sizes are powers of two, so the larger divides by the smaller without a remainder. oldN
    // and newN are FFT sizes; the curves hold half as many values.
    const int32_t oldHalf = oldN / 2, newHalf = newN / 2;
    if (newN == oldN) {
        std::memcpy(to, from, sizeof(float) * size_t(newHalf));
    } else if (newN > oldN) {
        const int32_t k = newN / oldN;
        // From 2048 to 8192 k is 4, so new bins 0 to 3 all take old value 0. The min keeps the
        // index inside the old curve.
        for (int32_t i = 0; i < newHalf; ++i) to[i] = from[std::min(i / k, oldHalf - 1)];
    } else {
        const int32_t m = oldN / newN;
        // From 2048 to 512 m is 4, and each of the 256 new values is the mean of 4 old ones, which
        // uses up all 1024. The second condition stops before a group that would run past the old
        // curve.
        for (int32_t i = 0; i < newHalf && (i + 1) * m <= oldHalf; ++i) {
            double sum = 0;
            for (int32_t j = 0; j < m; ++j) sum += from[i * m + j];
            to[i] = float(sum / m);
        }
    }
}

// Bins a curve operation covers: never past the arrays.
int32_t Half(const GlobalSpectralState& g) { return std::max(0, std::min(g.WorkFftSize, g.AllocatedFftSize)) / 2; }
// Mode counts sets from 1; the clamp keeps a stray value from indexing outside the three sets.
int32_t CurrentSet(const GlobalSpectralState& g) { return std::clamp<int32_t>(g.s.Mode, 1, 3); }

// Lowest spectrum value a division meets.
constexpr float kSpectrumFloor = 1.0f;
// Written so that a NaN, which fails the comparison, also yields the floor.
float Floored(float v) { return v > kSpectrumFloor ? v : kSpectrumFloor; }

}  // namespace

int32_t RealtimeSpectralToolMark = 0;

// The record is constructed at the first call, and every caller gets the same one.
GlobalSpectralState& SpectralState() {
    static GlobalSpectralState state;
    return state;
}

bool IsSpectralFftSize(int32_t n) { return SpectralResolutionIndex(n) >= 0; }

// The index counts doublings from the smallest size: 256 is 0, 2048 is 3, 131072 is 9. Anything
// else, zero and negative numbers included, gives -1.
int32_t SpectralResolutionIndex(int32_t n) {
    for (int32_t i = 0, v = kMinSpectralFftSize; v <= kMaxSpectralFftSize; ++i, v *= 2)
        if (v == n) return i;
    return -1;
}

void ApplySpectralDefaults(GlobalSpectralState& g) {
    g.s = SpectralFilterSettings{};
    // AllocatedFftSize stays the arrays' own size: the next resize makes them fit Resolution.
    g.WorkFftSize = 2048;
    // Has to name the same size as WorkFftSize: 256 doubled three times is 2048.
    g.ResolutionIndex = 3;
    g.CurveFlagA = 1, g.CurveFlagB = 0, g.CurveFlagC[0] = g.CurveFlagC[1] = 1;
    g.ZoomLevel = 0, g.ZoomLevelSaved = 0;
    g.Volold = 1.0f;
}

void StoreSpectralSettings(GlobalSpectralState& g) {
    // Mode is left out of both storing and restoring: the stored record keeps its own, and the
    // live one keeps the set the user is on.
    const int16_t mode = g.Saved.Mode;
    g.Saved = g.s;
    g.Saved.Mode = mode;
    g.SavedWorkFftSize = g.WorkFftSize;
    g.SavedResolutionIndex = g.ResolutionIndex;
    g.SavedVolold = g.Volold;
    g.HaveSaved = 1;
}

void RestoreSpectralSettings(GlobalSpectralState& g) {
    // Before the first store Saved holds nothing worth taking, so the settings stay.
    if (!g.HaveSaved) return;
    const int16_t mode = g.s.Mode;
    g.s = g.Saved;
    g.s.Mode = mode;
    g.WorkFftSize = g.SavedWorkFftSize;
    g.ResolutionIndex = g.SavedResolutionIndex;
    g.Volold = g.SavedVolold;
}

int32_t ResizeSpectralFilterBuffers(GlobalSpectralState& g) {
    const int32_t n = g.s.Resolution;
    if (!IsSpectralFftSize(n)) return 0;
    // With nothing allocated so far the old size counts as the new one, and SizeChanged becomes 0.
    const int32_t old = g.AllocatedFftSize > 0 ? g.AllocatedFftSize : n;
    g.SizeChanged = int16_t(n != old);
    // The test of Spectrum[0] matters after FreeSpectralFilterBuffers, which leaves the size but
    // no arrays; the call then goes on and allocates again.
    if (!g.FirstUse && !g.SizeChanged && g.Spectrum[0]) return 1;

    // Every new array first: a failure leaves the old ones and their curves as they were.
    float* made[CurveArrays::kCount] = {};
    if (!NewCurves(n, made)) return 0;
    float** slots[CurveArrays::kCount];
    Collect(g, slots);
    // Filters and results are carried over, spectra are not: they stay zero in the new block until
    // an analysis fills them. Without old arrays the filters start at gain 1.
    const bool carry = !g.FirstUse && g.Spectrum[0];
    for (int32_t k = 0; k < 3; ++k) {
        float* filter = made[3 + k];
        float* result = made[6 + k];
        if (carry && g.Filter[k] && g.Result[k]) {
            ResampleCurve(g.Filter[k], old, filter, n);
            ResampleCurve(g.Result[k], old, result, n);
        } else {
            std::fill_n(filter, n / 2, 1.0f);
        }
    }
    if (carry && g.FilterAux1)
        ResampleCurve(g.FilterAux1, old, made[9], n);
    else
        std::fill_n(made[9], n / 2, 1.0f);
    // Only now may the old block go, as the resampling above read from it. AllocatedFftSize still
    // holds the old size here, which the release needs, so it is updated afterwards.
    FreeCurves(slots, g.AllocatedFftSize > 0 ? g.AllocatedFftSize : n);
    for (int32_t i = 0; i < CurveArrays::kCount; ++i) *slots[i] = made[i];
    g.AllocatedFftSize = n;
    g.FirstUse = 0;
    g.BuffersValid = 1;
    return 1;
}

void FreeSpectralFilterBuffers(GlobalSpectralState& g) {
    // Nothing was ever allocated, so there is nothing to release. A second call after a release
    // finds null pointers and is harmless too.
    if (g.FirstUse && !g.Spectrum[0]) return;
    float** slots[CurveArrays::kCount];
    Collect(g, slots);
    FreeCurves(slots, g.AllocatedFftSize);
    g.BuffersValid = 0;
}

namespace {
// Cuts the scroll positions to whole numbers for the snapshot: 12.5 is remembered as 12, so the
// live 12.5 goes on counting as changed until it is whole itself.
SpectralFilterSettings Comparable(const SpectralFilterSettings& s) {
    SpectralFilterSettings c = s;
    c.Scrollx = float(int16_t(s.Scrollx));
    c.Scrolly = float(int16_t(s.Scrolly));
    return c;
}
// Compared field by field; a setting not listed here does not count as a change.
bool SameSettings(const SpectralFilterSettings& a, const SpectralFilterSettings& b) {
    return a.Resolution == b.Resolution && a.Analyse_Precision == b.Analyse_Precision && a.Drawmode == b.Drawmode &&
           a.Freq_lin_vs_log == b.Freq_lin_vs_log && a.dB_lin_vs_log == b.dB_lin_vs_log && a.Scrollx == b.Scrollx &&
           a.Scrolly == b.Scrolly && a.Zoomy_Filter == b.Zoomy_Filter && a.Zoomx == b.Zoomx && a.Zoomy == b.Zoomy &&
           a.Notes_vs_kHz == b.Notes_vs_kHz && a.Threshold == b.Threshold && a.Edit_Mode == b.Edit_Mode &&
           a.Max_Range == b.Max_Range && a.Min_Range == b.Min_Range && a.Channels == b.Channels && a.Gitter == b.Gitter &&
           a.Number_Figures == b.Number_Figures && a.Filter_Precision == b.Filter_Precision &&
           a.Analyse_Accuracy == b.Analyse_Accuracy && a.Anal_Frames == b.Anal_Frames && a.Mode == b.Mode &&
           a.Morph_Mode == b.Morph_Mode && a.Vol == b.Vol && a.DehissLevel == b.DehissLevel &&
           a.DehissValue == b.DehissValue;
}
}  // namespace

int32_t FftFilterSettingsChanged(const GlobalSpectralState& g) {
    // A scroll position with a fraction never equals its remembered whole number.
    return SameSettings(g.s, g.RedrawSnapshot) ? 0 : 1;
}

void RememberFftFilterSettings(GlobalSpectralState& g) { g.RedrawSnapshot = Comparable(g.s); }

// Volold is the linear gain the filters already contain, so a new level replaces the old one
// instead of adding to it. At Vol -20 the gain is 0.1 and a filter value of 0.5 becomes 0.05; back
// at Vol 0 it is 0.05 / 0.1 * 1, again 0.5.
void ApplyOutputLevelToCurves(GlobalSpectralState& g) {
    if (!g.BuffersValid) return;
    const float gain = float(std::pow(10.0, g.s.Vol * 0.05));
    const int32_t h = Half(g);
    // An exact comparison is enough, since Volold is stored from this same calculation; a repeated
    // call at one level leaves the filters alone.
    if (gain != g.Volold) {
        const float old = g.Volold > 0 ? g.Volold : 1.0f;
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t i = 0; i < h; ++i) g.Filter[k][i] = g.Filter[k][i] / old * gain;
        g.Volold = gain;
    }
    // Runs even with an unchanged gain, so the results also follow filters or spectra that were
    // changed elsewhere.
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < h; ++i) g.Result[k][i] = g.Spectrum[k][i] * g.Filter[k][i];
}

// Limits the current set's result, summed over the bins with the output gain taken out, to the
// larger sum of spectra 1 and 3. With sums of 2000 against 1000 r is 0.5 and every result value is
// halved; a result already within the limit is left as it is.
void CapEditedSpectrum(GlobalSpectralState& g) {
    if (!g.BuffersValid) return;
    const int32_t m = CurrentSet(g), h = Half(g);
    const double gain = std::pow(10.0, g.s.Vol * 0.05);
    float* result = ResultOf(g, m);
    float* filter = FilterOf(g, m);
    const float* spectrum = SpectrumOf(g, m);
    double a = 0, b = 0, c = 0;
    for (int32_t i = 0; i < h; ++i) a += result[i] / gain, b += g.Spectrum[0][i], c += g.Spectrum[2][i];
    // An all-zero result has nothing to limit and would make the division below fail.
    if (a <= 0) return;
    const double r = std::max(b, c) / a;
    if (r >= 1) return;
    for (int32_t i = 0; i < h; ++i) {
        result[i] = float(r * result[i]);
        // The filter is derived from the scaled result so that the two stay in step; the floor
        // keeps the quotient finite where the spectrum is near 0.
        filter[i] = result[i] / Floored(spectrum[i]);
    }
}

void InvertFilterCurve(GlobalSpectralState& g) {
    if (!g.BuffersValid) return;
    const int32_t m = CurrentSet(g), h = Half(g);
    float* filter = FilterOf(g, m);
    float* result = ResultOf(g, m);
    const float* spectrum = SpectrumOf(g, m);
    // A closed bin (gain 0) opens to +120 dB rather than to infinity.
    constexpr float kMinGain = 1e-6f;
    // A gain of 2 becomes 0.5 and the other way round. The result has to follow in the same pass,
    // because CapEditedSpectrum sums it and derives the filter from it.
    for (int32_t i = 0; i < h; ++i) {
        filter[i] = 1.0f / std::max(filter[i], kMinGain);
        result[i] = spectrum[i] * filter[i];
    }
    CapEditedSpectrum(g);
}

void ResetCurveSet(GlobalSpectralState& g) {
    if (!g.BuffersValid) return;
    const int32_t m = CurrentSet(g), h = Half(g);
    for (int32_t i = 0; i < h; ++i) {
        ResultOf(g, m)[i] = SpectrumOf(g, m)[i];
        FilterOf(g, m)[i] = 1.0f;
        // FilterAux1 is reset together with set 1 only; resetting set 2 or 3 leaves it alone.
        if (m == 1) g.FilterAux1[i] = 1.0f;
    }
}

namespace {
// Edit_Mode decides which side leads: in mode 3 the results are what was drawn and the filters are
// derived from them, otherwise the filters lead. Only the first `sets` sets are touched.
void SyncSets(GlobalSpectralState& g, int32_t sets) {
    if (!g.BuffersValid) return;
    const int32_t h = std::min(g.s.Resolution, g.AllocatedFftSize) / 2;
    for (int32_t i = 0; i < h; ++i) {
        if (g.s.Edit_Mode == 3) {
            // Read once per bin, before the loop, since the loop may overwrite Filter[0]. A gain
            // of exactly 1 in set 1 makes the bin pass through unchanged in all the sets handled.
            const bool flat = g.Filter[0][i] == 1.0f;
            for (int32_t k = 0; k < sets; ++k) {
                if (flat)
                    g.Result[k][i] = g.Spectrum[k][i];
                else
                    g.Filter[k][i] = g.Result[k][i] / Floored(g.Spectrum[k][i]);
            }
        } else {
            for (int32_t k = 0; k < sets; ++k) g.Result[k][i] = g.Filter[k][i] * g.Spectrum[k][i];
        }
    }
}
}  // namespace

void SyncCurveSets(GlobalSpectralState& g) { SyncSets(g, 3); }
void SyncCurveSet1(GlobalSpectralState& g) { SyncSets(g, 1); }

// Uses magnitudes directly as gains, so the products get far too large until the cap scales them.
// With 300 in every bin of set 1, Vol 0 and no larger sum in set 3, the result is 90000, r is
// 1/300 and the filter ends at 1.
void CopySpectrumToFilter(GlobalSpectralState& g) {
    if (!g.BuffersValid) return;
    const int32_t m = CurrentSet(g), h = Half(g);
    for (int32_t i = 0; i < h; ++i) FilterOf(g, m)[i] = SpectrumOf(g, m)[i];
    const int32_t all = std::min(g.s.Resolution, g.AllocatedFftSize) / 2;
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < all; ++i) g.Result[k][i] = g.Spectrum[k][i] * g.Filter[k][i];
    CapEditedSpectrum(g);
}

void FloorSpectra(GlobalSpectralState& g, float floor) {
    if (!g.BuffersValid) return;
    // Covers the arrays' whole curve length, not just the part that WorkFftSize uses.
    const int32_t h = g.AllocatedFftSize / 2;
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < h; ++i) g.Spectrum[k][i] = std::max(g.Spectrum[k][i], floor);
}

// Semitone -69 is the lowest named note, "C0"; 0 gives "A5", as 69 is 5 octaves and 9 steps. The
// sharp sign follows the octave, so -68 reads "C0#". The range -87 to -70 yields two blanks, and
// anything outside the table returns false with out untouched.
bool SemitoneToNoteName(int32_t semitone, char* out, int32_t size) {
    if (semitone < -87 || semitone > 72 || !out || size < 3) return false;
    if (semitone < -69) {
        std::snprintf(out, size_t(size), "  ");
        return true;
    }
    static const char* const kNames[12] = {"C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"};
    static const bool kSharp[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
    const int32_t u = semitone + 69;
    std::snprintf(out, size_t(size), "%s%d%s", kNames[u % 12], u / 12, kSharp[u % 12] ? "#" : "");
    return true;
}

// ---- graph mapping ----

void UpdateGlobalSpectrumScale(GlobalSpectralState& g) {
    // Must run after a change of zoom, scroll, size, level range or graph rectangle, because the
    // mapping functions read only the fields set here.
    const float w = float(g.GraphRight - g.GraphLeft), hp = float(g.GraphBottom - g.GraphTop);
    if (g.WorkFftSize <= 0) g.WorkFftSize = 1;
    const float n = float(g.WorkFftSize), h = float(g.WorkFftSize / 2);
    g.s.Zoomx = int16_t(std::clamp<int32_t>(g.s.Zoomx, 0, 1000));
    if (g.s.Freq_lin_vs_log == 2) {
        // The logarithm of 0 is not finite; Zoomx 1 gives 0 percent, the whole axis, and 1000
        // gives 95 percent.
        if (g.s.Zoomx == 0) g.s.Zoomx = 1;
        g.ZoomPercent = float(std::log(double(g.s.Zoomx)) * 95.0 / std::log(1000.0));
        g.Octaves = float(std::log(n * 0.5) / std::log(2.0));
        // At size 2048 the axis has 10 octaves. Zoomx 1 shows them all with a span factor of 1024;
        // Zoomx 1000 leaves half an octave, a factor of about 1.41.
        g.VisibleOctaves = (100 - g.ZoomPercent) * g.Octaves * 0.01f;
        g.SpanFactor = float(std::pow(2.0, double(g.VisibleOctaves)));
        g.MaxStartBin = n * 0.5f / g.SpanFactor;
        g.ScrollOffset = (g.s.Scrollx + 1) / 1000.0f * g.MaxStartBin;
        // The added 1 keeps the first bin above 0, where the logarithms below are defined.
        g.FirstBin = g.FirstDrawBin = g.ScrollOffset + 1;
        g.LastDrawBin = std::min(g.FirstBin * g.SpanFactor, h);
        if (g.LastDrawBin <= g.FirstDrawBin) g.LastDrawBin = g.FirstDrawBin + 1;
        const double k = w / std::log(std::max(2.0, double(n) * 0.5));
        g.LogFirst = float(k * std::log(double(g.FirstBin)));
        g.LogLast = float(k * std::log(double(g.LastDrawBin)));
        g.LogZero = 0;
        g.LogFull = float(k * std::log(std::max(2.0, double(n) * 0.5)));
        g.LogStretch = (g.LogFull - g.LogZero) / std::max(1e-6f, g.LogLast - g.LogFirst);
        // GlobalGraphXToBin reads FirstDrawBin and LastDrawBin, so both must be set by now. The
        // point lies one graph width left of the edge, which makes the measure negative, as in the
        // linear branch.
        g.ViewSpanMeasure = GlobalGraphXToBin(g, float(g.GraphLeft) - w) - g.FirstDrawBin;
    } else {
        g.ZoomPercent = g.s.Zoomx * 0.095f;
        // At size 2048 Zoomx 0 shows all 1024 bins and Zoomx 1000 shows 51.2. The remaining 972.8
        // are hidden, and Scrollx 500 starts the view halfway through them, at bin 486.4.
        g.VisibleBins = n * 0.005f * (100 - g.ZoomPercent);
        g.PixelsPerBin = g.VisibleBins > 0 ? w / g.VisibleBins : 0;
        g.HiddenBins = h - g.VisibleBins;
        g.ScrollOffset = g.s.Scrollx * 0.1f;
        g.FirstBin = g.FirstDrawBin = g.HiddenBins * g.ScrollOffset * 0.01f;
        g.LastDrawBin = g.FirstBin + g.VisibleBins;
        g.ViewSpanMeasure = -g.VisibleBins;
    }
    // Level axis.
    const float lmin = std::max(g.LevelMin, 1e-30f), lmax = std::max(g.LevelMax, 1e-30f);
    if (g.s.dB_lin_vs_log == 2) {
        // Works against the 790 in LevelScale: at Zoomy 490 the divisor is 790 and the level range
        // fills the graph height exactly; a smaller Zoomy stretches it, a larger one shrinks it.
        g.LevelZoomDivisor = float(g.s.Zoomy + 300);
        g.LevelOffset = float(std::log10(double(lmin)));
        float top = float(std::log10(double(g.LevelHeadroom) * lmax));
        // An empty or inverted range spans one decade above the floor.
        if (top <= g.LevelOffset) top = g.LevelOffset + 1;
        g.LevelShift = top;
        g.LevelScale = 790.0f * hp / (top - g.LevelOffset);
    } else {
        g.LevelZoomDivisor = float(g.s.Zoomy + 1);
        g.LevelOffset = g.LevelMin;
        g.LevelScale = hp * 500.0f / std::max(1e-30f, g.LevelHeadroom * lmax);
    }
}

float GlobalLevelToGraphY(const GlobalSpectralState& g, float level) {
    float y = level;
    const float b = g.GraphBottom;
    if (g.s.dB_lin_vs_log == 2) {
        // Level 0 has no logarithm and is drawn like level 1.
        const double v = level == 0 ? 1.0 : std::fabs(double(level));
        y = float(b - g.LevelScale / std::max(1.0f, g.LevelZoomDivisor) * (std::log10(v) - g.LevelOffset));
    } else if (g.s.dB_lin_vs_log == 1) {
        y = b - (level - g.LevelOffset) * g.LevelScale / std::max(1.0f, g.LevelZoomDivisor);
    }
    // Written as a negation so that a NaN lands on the bottom edge as well.
    if (!(y <= b)) y = b;
    if (y < g.GraphTop) y = g.GraphTop;
    return y;
}

// Undoes GlobalLevelToGraphY for levels that were not clamped to the graph's edges. A scale that
// is not set up yet gives level 1.
float GlobalGraphYToLevel(const GlobalSpectralState& g, float y) {
    const float div = std::max(1.0f, g.LevelZoomDivisor);
    if (g.LevelScale <= 0) return 1.0f;
    if (g.s.dB_lin_vs_log == 2) return float(std::pow(10.0, (g.GraphBottom - y) * div / g.LevelScale + g.LevelOffset));
    return (g.GraphBottom - y) * div / g.LevelScale + g.LevelOffset;
}

void UpdateGlobalFilterScale(GlobalSpectralState& g) {
    const float hp = float(g.GraphBottom - g.GraphTop);
    int32_t maxRange = g.s.Max_Range, minRange = g.s.Min_Range;
    // Corrected only in the local copies, so the division below never meets a zero or negative
    // range and the settings stay as they are.
    if (minRange >= maxRange) minRange = maxRange - 1;
    const float perDb = hp / float(maxRange - minRange);
    // With a range of 20 to -60 dB over 400 pixels, one dB is 5 pixels and the 0 dB line lies 100
    // below the top. Zoomy_Filter stretches the curve about this line, up to twice the height at
    // 1000.
    g.FilterZeroY = std::floor(g.GraphTop + perDb * maxRange + 0.5f);
    g.FilterPixelsPerDb = perDb * (g.s.Zoomy_Filter * 0.001f + 1);
}

float GlobalGainToGraphY(const GlobalSpectralState& g, float gain) {
    // The lower limit stands for -240 dB and keeps a closed bin, gain 0, out of the logarithm; the
    // clamp then draws it at the graph's edge.
    const double db = 20.0 * std::log10(std::max(double(gain), 1e-12));
    const float y = float(g.FilterZeroY - db * g.FilterPixelsPerDb);
    return std::clamp(y, float(g.GraphTop), float(g.GraphBottom));
}

float GlobalGraphYToGain(const GlobalSpectralState& g, float y) {
    if (g.FilterPixelsPerDb <= 0) return 1.0f;
    // Pixels above the 0 dB line become dB and then a factor: at 5 pixels per dB, 50 pixels are 10
    // dB, a gain of about 3.16.
    return float(std::pow(10.0, (g.FilterZeroY - y) / (g.FilterPixelsPerDb * 20.0)));
}

float GlobalBinToGraphX(const GlobalSpectralState& g, float bin) {
    const float w = float(g.GraphRight - g.GraphLeft);
    if (g.s.Freq_lin_vs_log == 2) {
        if (bin <= 0) return g.GraphLeft;
        // With bins 1 to 1024 in view, bin 32 lies in the middle, 5 of 10 octaves. Bins left of
        // the view are held at the left edge, while those beyond the right one give an x outside
        // the graph.
        const double x = g.GraphLeft + w * std::log(bin / g.FirstDrawBin) / std::log(g.LastDrawBin / g.FirstDrawBin);
        return float(std::max(x, double(g.GraphLeft)));
    }
    const float span = g.LastDrawBin - g.FirstDrawBin;
    // The linear axis does not clamp, so bins outside the view give positions outside the graph.
    return span > 0 ? g.GraphLeft + w * (bin - g.FirstDrawBin) / span : g.GraphLeft;
}

float GlobalGraphXToBin(const GlobalSpectralState& g, float x) {
    const float w = float(g.GraphRight - g.GraphLeft);
    if (w <= 0) return g.FirstDrawBin;
    // x may lie outside the graph: u then leaves 0 to 1 and the bin is extrapolated, which
    // UpdateGlobalSpectrumScale uses for its span measure.
    const float u = (x - g.GraphLeft) / w;
    if (g.s.Freq_lin_vs_log == 2) return float(g.FirstDrawBin * std::pow(double(g.LastDrawBin / g.FirstDrawBin), double(u)));
    return g.FirstDrawBin + u * (g.LastDrawBin - g.FirstDrawBin);
}

void ZoomLevelToZoomx(GlobalSpectralState& g) {
    g.ZoomLevel = std::clamp(g.ZoomLevel, 0.0f, 1000.0f);
    int32_t z = 0;
    if (g.s.Freq_lin_vs_log == 2) {
        // Each step of ZoomLevel doubles the zoom: 5 gives 32, and 10 gives 1024, cut to 1000
        // below. The limit of 2000 is applied before the conversion because 2 to the power of 1000
        // fits no integer.
        z = int32_t(std::min(std::pow(2.0, double(g.ZoomLevel)), 2000.0));
        if (z == 1) z = 0;
    } else {
        z = int32_t(std::min(g.ZoomLevel * 100.0, 2000.0));
    }
    g.s.Zoomx = int16_t(std::clamp(z, 0, 1000));
}

// Solves the formulas of UpdateGlobalSpectrumScale for Scrollx, so that after a zoom the view
// starts at ZoomAnchorBin again. A change to either formula there has to be repeated here.
void KeepGlobalZoomAnchor(GlobalSpectralState& g) {
    const float n = float(std::max(1, g.WorkFftSize)), h = float(g.WorkFftSize / 2);
    if (g.s.Freq_lin_vs_log == 2) {
        const float zoom = float(std::max<int16_t>(1, g.s.Zoomx));
        const float percent = float(std::log(double(zoom)) * 95.0 / std::log(1000.0));
        const float octaves = float(std::log(n * 0.5) / std::log(2.0));
        const float span = float(std::pow(2.0, double((100 - percent) * octaves * 0.01f)));
        const float maxStart = n * 0.5f / span;
        const float offset = g.ZoomAnchorBin - 1;
        // The scale sets the first bin to (Scrollx + 1) / 1000 * maxStart + 1, and this is that
        // line turned round.
        g.s.Scrollx = offset * 1000.0f / std::max(1e-6f, maxStart) - 1;
    } else {
        const float percent = g.s.Zoomx * 0.095f;
        const float hidden = h - n * 0.005f * (100 - percent);
        // With 972.8 hidden bins an anchor at bin 486.4 gives Scrollx 500. When no bins are hidden
        // there is nothing to scroll.
        g.s.Scrollx = hidden > 0 ? g.ZoomAnchorBin * 100 / hidden * 10 : 0;
    }
    // At zoom 0 the whole axis is in view, so the scroll goes back to its start whatever the
    // anchor says.
    if (g.s.Zoomx == 0) g.s.Scrollx = 0;
    g.s.Scrollx = std::clamp(g.s.Scrollx, 0.0f, 1000.0f);
}

void ClearDrawnPoints(GlobalSpectralState& g) { std::fill(std::begin(g.DrawnPoints), std::end(g.DrawnPoints), 0.0f); }
