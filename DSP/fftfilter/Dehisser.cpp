/*
 * Lowers hiss by scaling each bin of a spectrum according to its magnitude, and in master mode
 * also by a drawn filter curve. One shared state holds the settings; they are copied into a
 * parameter record, turned into a threshold and a floor, and applied either to a ready spectrum
 * through the frame rule or to a block of samples with its own transforms. The rest keeps that
 * state usable: display lines, the output level worked into the curve, a default curve, and
 * presets read from and written to an ini file.
 */
#include "DSP/fftfilter/Dehisser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DSP/fftfilter/SpectralState.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/dsp/Fft.h"

DehisserState& DehissState() {
    static DehisserState s;
    return s;
}

// The numbers are copied, but curve points into the shared state, so a later change of the curve
// reaches frames still using these parameters. Outside master mode it is null and no curve is
// applied.
DehissFrameParams CurrentDehissParams() {
    const DehisserState& s = DehissState();
    DehissFrameParams p;
    p.absorption = s.Absorption, p.reduction = s.Reduction;
    p.masterMode = s.MasterMode, p.bypassDehiss = s.BypassDehiss, p.bypassFilter = s.BypassFilter;
    p.inverse = s.Inverse;
    p.curve = s.MasterMode ? s.FilterCurve : nullptr;
    return p;
}

// Magnitude below which a bin counts as hiss: absorption 0 gives 0, 50 gives 0.7 * (10 - 1) = 6.3,
// 100 gives 69.3.
float DehissThreshold(float absorption) { return float(0.7 * (std::pow(10.0, 0.02 * double(absorption)) - 1.0)); }
// Smallest gain a hiss bin is left with; reduction is in dB, so 0 gives 1 (no reduction) and 20
// gives 0.1.
float DehissFloor(float reduction) { return float(std::pow(10.0, -0.05 * double(reduction))); }

// Bin 2000 of a 4096-point frame reads curve bin 1000, bin 100 of a 1024-point frame reads bin
// 200; the clamp holds results inside the curve.
int32_t DehissCurveIndex(int32_t j, int32_t n) {
    // The curve is laid out for 2048-point frames; other sizes read the bin at the same frequency.
    const int64_t i = n == 2048 ? j : int64_t(j) * 2048 / std::max(n, 1);
    return int32_t(std::clamp<int64_t>(i, 0, kDehissCurveBins - 1));
}

namespace {

// Each curve value serves 2^D neighbouring bins (D fixed, so the compiler vectorises it).
template <int D>
inline void CurveOver(float* __restrict g, const float* __restrict curve, int32_t covered) {
    // With D 1, curve[3] scales g[6] and g[7].
    for (int32_t i = 0; i < (covered >> D); ++i)
        for (int32_t r = 0; r < (1 << D); ++r) g[(i << D) + r] *= curve[i];
}

// The gains of bins 0..k-1 into g, applied to v (times `scale`). Branch-free passes the
// compiler vectorises; on x86-64 a second copy for AVX2 is chosen at load time.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(KOR_NO_TARGET_CLONES)
__attribute__((target_clones("avx2", "default")))
#endif
void DehissGains(float* __restrict v, float* __restrict g, int32_t k, float c, float d, bool dehiss, bool inverse,
                 const float* __restrict curve, int32_t up, int32_t down, float scale) {
    const float e = 1.0f - d;
    // Exact zeros become 0.0001 so that silent bins do not give the divisions by g[j] below a zero
    // divisor.
    for (int32_t j = 0; j < 2 * k; ++j) v[j] = v[j] == 0.0f ? 0.0001f : v[j];
    if (dehiss) {
        for (int32_t j = 0; j < k; ++j) g[j] = std::sqrt(v[2 * j] * v[2 * j] + v[2 * j + 1] * v[2 * j + 1]);
        if (inverse) {
            // The inverse keeps what the filter would remove: bins at or below the threshold pass
            // at 1, louder ones fall to c / magnitude. The floor d plays no part here.
            for (int32_t j = 0; j < k; ++j) g[j] = 1.0f - std::max(0.0f, 1.0f - c / g[j]);
        } else {
            // Gain rises from d at the threshold towards 1 for loud bins. With c 6.3 and d 0.1,
            // magnitude 5 gets 0.1 and magnitude 12.6 gets 0.1 + 0.9 * 0.5 = 0.55.
            for (int32_t j = 0; j < k; ++j) g[j] = d + e * std::max(0.0f, 1.0f - c / g[j]);
        }
    } else {
        for (int32_t j = 0; j < k; ++j) g[j] = 1.0f;
    }
    if (curve) {
        if (up == 0) {
            // Bins past the curve take its last value.
            const int32_t covered = std::min(k, kDehissCurveBins << down);
            switch (down) {
                case 0: CurveOver<0>(g, curve, covered); break;
                case 1: CurveOver<1>(g, curve, covered); break;
                case 2: CurveOver<2>(g, curve, covered); break;
                case 3: CurveOver<3>(g, curve, covered); break;
                default: CurveOver<4>(g, curve, covered); break;
            }
            for (int32_t j = covered; j < k; ++j) g[j] *= curve[kDehissCurveBins - 1];
        } else {
            // Frames shorter than 2048 skip curve values: with up 2 (512 points) bin 10 reads
            // curve[40].
            for (int32_t j = 0; j < k; ++j) g[j] *= curve[std::min(j << up, kDehissCurveBins - 1)];
        }
    }
    if (scale != 1.0f)
        for (int32_t j = 0; j < k; ++j) g[j] *= scale;
    for (int32_t j = 0; j < k; ++j) v[2 * j] *= g[j], v[2 * j + 1] *= g[j];
}

// The gains on a transformed frame, each times `scale`; the Nyquist bin only scaled.
void DehissSpectrumScaled(float* spectrum, int32_t n, const DehissFrameParams& p, float* scratch, float scale) {
    const int32_t k = n / 2;
    const bool master = p.masterMode != 0;
    const bool dehiss = !p.bypassDehiss;
    const bool filter = master && !p.bypassFilter && p.curve;
    // The gain loops stop before bin k, so the Nyquist pair takes its scale here; without it that
    // bin would come out of an unscaled inverse n times too large.
    if (scale != 1.0f) spectrum[2 * k] *= scale, spectrum[2 * k + 1] *= scale;
    if (!master && !dehiss) {
        if (scale != 1.0f)
            for (int32_t j = 0; j < 2 * k; ++j) spectrum[j] *= scale;
        return;
    }
    if (master && !dehiss && !filter) {
        // Both bypassed: only the exact zeros are cleaned, as the gains would have.
        for (int32_t j = 0; j < 2 * k; ++j) spectrum[j] = (spectrum[j] == 0.0f ? 0.0001f : spectrum[j]) * scale;
        return;
    }
    // The curve's bin of frame bin j: j shifted by the frame's size against 2048.
    int32_t up = 0, down = 0;
    // At most one of the two counts is nonzero: 8192 gives down 2, 512 gives up 2, and 2048 leaves
    // both at 0.
    for (int32_t m = n; m > 2048; m >>= 1) ++down;
    for (int32_t m = n; m < 2048 && m > 0; m <<= 1) ++up;
    DehissGains(spectrum, scratch, k, DehissThreshold(p.absorption), DehissFloor(p.reduction), dehiss, p.inverse != 0,
                filter ? p.curve : nullptr, up, down, scale);
}

}  // namespace

void DehissSpectrum(float* spectrum, int32_t n, const DehissFrameParams& p, float* scratch) {
    DehissSpectrumScaled(spectrum, n, p, scratch, 1.0f);
}

// scratch takes the whole spectrum here, n + 2 floats, while DehissSpectrum needs room only for n
// / 2 gains. The frame's samples may be overwritten by gains because the spectrum already holds
// their content.
void ApplyDehisserToFrame(float* frame, int32_t n, float* scratch, const DehissFrameParams& p) {
    // Out of place: the spectrum in scratch, the gains in the frame it came from; the inverse
    // transform's 1/n rides on the gains (one pass over the frame fewer).
    plat::dsp::RealFftForwardTo(frame, scratch, n);
    DehissSpectrumScaled(scratch, n, p, frame, 1.0f / float(n));
    plat::dsp::RealFftInverseUnscaledTo(scratch, frame, n);
}

void ApplyDehisserToFrame(float* frame, int32_t n, float* scratch) {
    ApplyDehisserToFrame(frame, n, scratch, CurrentDehissParams());
}

void UpdateDehisserDisplayCurves() {
    DehisserState& s = DehissState();
    GlobalSpectralState& g = SpectralState();
    const float t = float(std::pow(10.0, 0.02 * double(s.Absorption)) - 1.0);
    const int32_t half = std::min(s.DisplayFftSize / 2, kDehissDisplayFloats);
    if (s.MasterMode) s.LevelFloor = 10.0f;
    else s.LevelFloor = g.LevelMin;
    const float* measured = g.BuffersValid && g.AllocatedFftSize >= s.DisplayFftSize ? SpectrumOf(g, 1) : nullptr;
    for (int32_t i = 0; i < half; ++i) {
        const float r = measured ? measured[i] - t : 0.0f;
        s.Remaining[i] = r > 0 ? r : 0.0001f;
        s.ThresholdLine[i] = s.LevelFloor + t;
    }
}

float DehissOutputGain(float levelDb) {
    // The law is 10^(L/20) on both sides of 0 dB: 0 dB leaves the curve as drawn.
    return float(std::pow(10.0, double(std::clamp(levelDb, -40.0f, 20.0f)) / 20.0));
}

// The output level is multiplied into the stored curve itself, and LastAppliedGain remembers the
// factor in it. Going from 20 dB to -20 dB divides by 10 and multiplies by 0.1, so gains do not
// pile up. Code that replaces the curve has to keep LastAppliedGain in step with the factor the
// new values contain.
void ApplyFilterCurveGain() {
    DehisserState& s = DehissState();
    s.OutputLevel = std::clamp(s.OutputLevel, -40.0f, 20.0f);
    const float b = DehissOutputGain(s.OutputLevel);
    // Zero means no gain has been recorded yet; as a divisor below it would ruin the curve.
    if (s.LastAppliedGain == 0.0f) s.LastAppliedGain = 1.0f;
    if (b == s.LastAppliedGain) return;
    const float p = s.LastAppliedGain;
    for (float& v : s.FilterCurve) v = v / p * b;
    s.LastAppliedGain = b;
}

namespace {

// The hand-tuned LFE curve's given bins; between them it follows straight lines over the
// logarithms of bin and gain.
struct LfeAnchor {
    int32_t bin;
    double gain;
};
constexpr LfeAnchor kLfeAnchors[] = {
    {4, 0.967943},   {5, 0.798310},   {6, 0.687208},   {7, 0.604370},   {8, 0.531517},
    {10, 0.429083},  {12, 0.361543},  {16, 0.276276},  {32, 0.140084},  {64, 0.070157},
    {128, 0.034833}, {256, 0.017240}, {512, 0.008519}, {1023, 0.004114},
};

struct LfeTable {
    float v[kDehissCurveBins];
    LfeTable() {
        v[0] = 0.891251f;
        v[1] = v[2] = v[3] = 0.967063f;
        const int32_t count = int32_t(sizeof kLfeAnchors / sizeof kLfeAnchors[0]);
        // Each pair of anchors spans a power law. Bin 24 between 16 and 32 lies at log(1.5) /
        // log(2) = 0.585 of the way, which gives 0.276276 * exp(-0.679 * 0.585), about 0.186.
        // Neighbouring spans share their anchor bin.
        for (int32_t a = 0; a + 1 < count; ++a) {
            const LfeAnchor lo = kLfeAnchors[a], hi = kLfeAnchors[a + 1];
            const double span = std::log(double(hi.bin) / lo.bin), drop = std::log(hi.gain / lo.gain);
            for (int32_t i = lo.bin; i <= hi.bin; ++i)
                v[i] = float(lo.gain * std::exp(drop * std::log(double(i) / lo.bin) / span));
        }
    }
};

}  // namespace

// The table is built once, on the first call; destination needs room for kDehissCurveBins floats.
void SetDefaultLfeFilterCurve(float* destination) {
    static const LfeTable table;
    if (destination) std::memcpy(destination, table.v, sizeof table.v);
}

// ---- the frame rule ----

DehisserRule::~DehisserRule() {
    if (scratch_) plat::dsp::FreeFftBuffer(scratch_);
}

int32_t DehisserRule::Prepare(int32_t n) {
    if (!IsSpectralFftSize(n) || n > kDehissMaxFftSize) return 0;
    if (n == n_ && scratch_) return 1;
    // The new buffer is made before the old one goes, so after a failed allocation the rule still
    // works at its previous size.
    float* s = plat::dsp::AllocFftBuffer(int64_t(n) / 2 + 2);
    if (!s) return 0;
    if (scratch_) plat::dsp::FreeFftBuffer(scratch_);
    scratch_ = s, n_ = n;
    return 1;
}

// A frame passes unchanged when Prepare has not succeeded for this n, or when only_ names another
// channel. The frame number is not used.
void DehisserRule::ShapeFrame(float* spectrum, int32_t n, int32_t channel, float) {
    if (!scratch_ || n != n_ || (only_ >= 0 && channel != only_)) return;
    DehissSpectrum(spectrum, n, params_, scratch_);
}

// ---- presets ----

namespace {

const char* const S = kDehisserPresetSection;

void PutInt(const char* path, const char* key, long v) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", v);
    plat::IniWriteString(path, S, key, text);
}

bool KnownOverlap(int32_t code) {
    switch (code) {
    case 2: case 3: case 4: case 5: case 7: case 8: case 10: return true;
    default: return false;
    }
}

// Axis settings accept just 1 and 2; another value in the file leaves the current setting.
int32_t AxisValue(int32_t v, int32_t current) { return v == 1 || v == 2 ? v : current; }

}  // namespace

int32_t WriteDehisserPreset(const char* path) {
    if (!path || !*path) return 0;
    const DehisserState& d = DehissState();
    const SpectralFilterSettings& s = SpectralState().s;
    // The writes are held and released together; their own results are ignored, so the answer of
    // the release decides success.
    plat::IniHoldWrites(path, true);
    PutInt(path, "Resolution", d.FftSize);
    PutInt(path, "Drawmode", s.Drawmode);
    PutInt(path, "Freq_lin_vs_log", s.Freq_lin_vs_log);
    PutInt(path, "dB_lin_vs_log", s.dB_lin_vs_log);
    PutInt(path, "Filter_Precision", d.Overlap);
    // Fractions are cut off: an absorption of 49.9 is stored as 49.
    PutInt(path, "Absorption", long(d.Absorption));
    PutInt(path, "Mix", long(d.Reduction));
    return plat::IniHoldWrites(path, false) ? 1 : 0;
}

int32_t ReadDehisserPreset(const char* path, int32_t masterMode) {
    if (!path || !*path || !plat::FileExists(path)) return 0;
    DehisserState& d = DehissState();
    SpectralFilterSettings& s = SpectralState().s;
    const int32_t resolution = plat::IniGetInt(path, S, "Resolution", d.FftSize);
    // Checked before the first assignment, so a preset with an unusable size leaves the settings
    // untouched.
    if (!IsSpectralFftSize(resolution) || resolution > kDehissMaxFftSize) return 0;
    // Master mode stays at 2048 points, the size the filter curve is laid out for, whatever the
    // preset says.
    d.FftSize = masterMode ? 2048 : resolution;
    s.Drawmode = int16_t(AxisValue(plat::IniGetInt(path, S, "Drawmode", s.Drawmode), s.Drawmode));
    s.Freq_lin_vs_log = int16_t(AxisValue(plat::IniGetInt(path, S, "Freq_lin_vs_log", s.Freq_lin_vs_log), s.Freq_lin_vs_log));
    s.dB_lin_vs_log = int16_t(AxisValue(plat::IniGetInt(path, S, "dB_lin_vs_log", s.dB_lin_vs_log), s.dB_lin_vs_log));
    // Filter_Precision wins, then Filter_Precision_Realtime, then the current overlap; an unknown
    // code becomes 3. A ModeFilter of 1 or 2 afterwards overrides all of these with 8 or 3.
    const int32_t realtime = plat::IniGetInt(path, S, "Filter_Precision_Realtime", d.Overlap);
    int32_t overlap = plat::IniGetInt(path, S, "Filter_Precision", realtime);
    if (!KnownOverlap(overlap)) overlap = 3;
    const int32_t modeFilter = plat::IniGetInt(path, S, "ModeFilter", 0);
    if (modeFilter == 1) overlap = 8;
    else if (modeFilter == 2) overlap = 3;
    d.Overlap = overlap;
    d.Absorption = float(std::clamp(plat::IniGetInt(path, S, "Absorption", int32_t(d.Absorption)), 0, 100));
    d.Reduction = float(std::clamp(plat::IniGetInt(path, S, "Mix", int32_t(d.Reduction)), 0, 30));
    d.DisplayFftSize = d.FftSize;
    d.BypassDehiss = 0;
    return 1;
}
