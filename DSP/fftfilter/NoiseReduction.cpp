/*
 * Measures the average spectrum of a noise sample and takes it away from audio spectra bin by bin.
 * AnalyseNoiseProfile yields the profile; ReduceNoiseSpectrum turns it and a block's magnitudes
 * into gains, smooths them and mixes the result with the input. NoiseReductionRule applies that to
 * single frames and needs Prepare first, while ReduceNoiseBlock adds the transforms around it. The
 * shared settings live in g_State and g_Params, and the reduction gets them as a snapshot. The
 * rest writes these settings and the spectral filter's curves to files and reads them back,
 * bounding the values on the way in.
 */
#include "DSP/fftfilter/NoiseReduction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DSP/FilterDesign.h"
#include "DSP/fftfilter/SpectralState.h"
#include "core/Memory.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/dsp/Fft.h"

namespace {

constexpr MemType kNrMem = 12;
constexpr int32_t kNrBytes = kNrBufferFloats * int32_t(sizeof(float));
// The window of the noise profile is computed with this rounded value; more digits would change
// its weights, and so the profile, slightly.
constexpr double kPiWritten = 3.14159;

NoiseReductionState g_State;
NoiseReductionParams g_Params;
NoiseReductionBuffers g_Buffers;

float* AllocNr() { return static_cast<float*>(MyGlobalAlloc(kNrBytes, kNrMem)); }
// Clears the caller's pointer, so that the next allocation sees an empty slot and a second free
// does nothing.
void FreeNr(float*& p) {
    if (p) MyGlobalFree(p, kNrBytes, kNrMem);
    p = nullptr;
}

// The buffers in their fixed order.
float** BufferSlot(int32_t i) {
    NoiseReductionState& s = g_State;
    NoiseReductionBuffers& b = g_Buffers;
    float** slots[] = {&s.ProfileLeft, &s.ProfileRight, &s.ProfileMean, &b.unprocessed, &b.scratch,
                       &b.gain,        &b.reduced,      &b.smoothing[0], &b.smoothing[1]};
    return slots[i];
}
// Must equal the number of entries in BufferSlot, which does not check its index.
constexpr int32_t kBufferCount = 9;

}  // namespace

NoiseReductionState& NrState() { return g_State; }
NoiseReductionParams& NrParams() { return g_Params; }
NoiseReductionBuffers& NrBuffers() { return g_Buffers; }

// When a slot cannot be filled, ready stays 0 and the slots already made are kept; the next call
// reuses and clears them. Once ready, the contents are left alone, so a profile survives a
// repeated call. resetRequest is cleared in either case, as FreeNoiseReductionBuffers does nothing
// while it is set.
int32_t AllocNoiseReductionBuffers() {
    g_Buffers.resetRequest = 0;
    if (g_Buffers.ready) return 1;
    for (int32_t i = 0; i < kBufferCount; ++i) {
        float** slot = BufferSlot(i);
        if (!*slot) *slot = AllocNr();
        if (!*slot) return 0;
        std::memset(*slot, 0, size_t(kNrBytes));
    }
    g_Buffers.ready = 1;
    return 1;
}

void FreeNoiseReductionBuffers() {
    if (!g_Buffers.ready || g_Buffers.resetRequest) return;
    for (int32_t i = 0; i < kBufferCount; ++i) FreeNr(*BufferSlot(i));
    g_Buffers.ready = 0;
}

// One fine step weighs 1/6.66 upwards and 1/12.33 downwards. With strength 4, fine 20 gives about
// 7.0 and fine -20 about 2.38.
float AbsorptionFactorOf(int32_t strength, int32_t fine) {
    return fine < 0 ? float(strength + fine * 0.081103005) : float(strength + fine * 0.15015015);
}

// The conversion truncates towards zero: factor 5.0 over strength 4 gives 6.66, so 6, which
// AbsorptionFactorOf turns into about 4.9.
int32_t AbsorptionFineOf(float factor, int32_t strength) {
    const double d = double(factor) - strength;
    return int32_t(factor >= float(strength) ? d * 6.66 : d * 12.33);
}

void ComputeAbsorptionFactor() { g_State.AbsorptionFactor = AbsorptionFactorOf(g_State.Strength, g_State.StrengthFine); }

void AbsorptionFactorToFine() {
    // A factor far from the strength would leave the fine range: 8.0 over strength 4 gives 26 and
    // is held at 20.
    g_State.StrengthFine = int16_t(std::clamp(AbsorptionFineOf(g_State.AbsorptionFactor, g_State.Strength), -20, 20));
}

// Without strict, the precision is compared with the snapshot alone; strict also asks that the
// analysis itself was made with it.
void CheckNoiseProfileCurrent(int32_t fftSize, int32_t precision, bool strict) {
    NoiseReductionState& s = g_State;
    bool same = precision == s.PrecisionSnapshot && fftSize == s.AnalysedFftSize && s.SelectedSample == s.AnalysedSample;
    if (strict) same = same && precision == s.AnalysedPrecision;
    s.Reanalyse = same ? 0 : 1;
}

// A copy by value, so a block's settings stay the same while the globals change.
NrBlockSettings CurrentNrBlockSettings() {
    NrBlockSettings b;
    b.factor = g_State.AbsorptionFactor;
    b.attack = g_Params.Attack, b.release = g_Params.Release, b.smooth = g_Params.Smooth, b.mix = g_Params.Mix;
    b.islandLevelBase = g_Params.IslandLevelBase;
    return b;
}

// ---- the noise profile ----

void NoiseProfileGeometry(int32_t n, int32_t precision, int32_t* length, int32_t* hop) {
    int32_t m = n, t = 0;
    // For n = 4096 the length and hop are 6143 and 3072 for code 10, 4095 and 1024 for 4, 16384
    // and 2340 for 7, 16384 and 2048 for 2 and 8, and 4096 and 1365 otherwise.
    switch (precision) {
        case 10: m = int32_t(1.5 * n - 1), t = int32_t((m + 1) * 0.5); break;
        case 4: m = n - 1, t = int32_t(n * 0.25); break;
        case 7: m = 4 * n, t = int32_t((4.0 * n + 1) * 0.14285715f); break;
        case 2: case 8: m = 4 * n, t = int32_t((4.0 * n + 1) * 0.125); break;
        default: m = n, t = int32_t((n + 1) * 0.33333334f); break;
    }
    *length = m, *hop = std::max(t, 1);
}

// Averages the power of overlapping windowed frames and writes n/2 magnitudes. Bad arguments or a
// failed first read return 0. A stop by ContinueProcessing gives the average of the frames made so
// far, and none at all leaves the profile untouched.
int32_t AnalyseNoiseProfile(SpectralSampleReader read, void* context, int64_t length, int32_t n, int32_t precision,
                            float* profile) {
    if (!read || !profile || !IsSpectralFftSize(n) || n > kNrMaxFftSize) return 0;
    int64_t L = std::min(length, kNrMaxNoiseSamples);
    // Whole half blocks only: with n = 4096, 100000 samples become 48 * 2048 = 98304. Input
    // shorter than n keeps its length.
    if (L / (n / 2) >= 2) L = L / (n / 2) * (n / 2);
    if (L < 2) return 1;
    int32_t m = 0, t = 0;
    NoiseProfileGeometry(n, precision, &m, &t);
    // The window runs from -c to c: a length of 4096 gives c = 2047 and 4095 weights.
    const int32_t c = (m - 1) / 2;
    if (!plat::dsp::PrepareFft(n)) return 1;
    std::vector<float> window, input, block;
    std::vector<double> power;
    try {
        window.assign(size_t(2 * c + 1), 0.0f);
        input.assign(size_t(2 * c + 1), 0.0f);
        block.assign(size_t(n + 2), 0.0f);
        power.assign(size_t(n / 2), 0.0);
    } catch (...) {
        return 1;
    }
    // h points at the middle weight, so negative indices are valid down to -c.
    float* h = window.data() + c;
    MakeHammingWindow(h, c);
    double sum = h[0];
    for (int32_t i = 1; i <= c; ++i) {
        const double x = kPiWritten * i;
        // The Hamming weight times a sinc whose first zero lies about n samples from the middle.
        // The centre weight is left out of the loop: the sinc is 1 there, and the formula would
        // divide by 0.
        h[-i] = h[i] = float(h[i] * n * std::sin(x / n) / x);
        sum += 2.0 * h[i];
    }
    // Weights that add up to 2 let a sine of amplitude A centred on a bin add up to A rather than
    // A / 2, any scaling by the transform aside.
    if (sum > 0)
        for (int32_t i = -c; i <= c; ++i) h[i] = float(h[i] * (2.0 / sum));

    // The input ends after sample L - 2.
    const int64_t last = L - 2;
    int64_t frames = 0, exhausted = 0;
    StartGlobalProgress(0, std::max<int64_t>(1, (last + c) / t + 1), 205, 0, 1);
    for (int64_t j = 0;; ++j) {
        // The first frame touches the input only with its last weight, and frames go on until the
        // window has left the input, so the edges pass under the whole window too.
        const int64_t z = -c + j * t;
        if (z - c > last) break;
        if (!ContinueProcessing) break;
        const int64_t from = std::max<int64_t>(0, z - c), to = std::min<int64_t>(last, z + c);
        std::fill(input.begin(), input.end(), 0.0f);
        const int32_t want = int32_t(to - from + 1);
        // Only a failure of the first read ends the analysis; after a later one the frame goes on
        // with what the zeroed input holds.
        if (want > 0 && read(context, from, input.data() + (from - (z - c)), want) <= 0 && j == 0) {
            EndGlobalProgress();
            return 0;
        }
        std::fill(block.begin(), block.end(), 0.0f);
        for (int64_t x = z - c; x <= z + c; ++x) {
            const float v = input[size_t(x - (z - c))];
            // A window longer than n is folded, so samples n apart add up. The double modulo keeps
            // positions before the start in range: with n = 4096, x = -1 lands at 4095. Folding by
            // absolute position merely rotates the block, which does not change the power of a
            // bin.
            if (v != 0.0f) block[size_t(((x % n) + n) % n)] += h[x - z] * v;
        }
        plat::dsp::RealFftForward(block.data(), n);
        for (int32_t k = 0; k < n / 2; ++k) {
            const double re = block[size_t(2 * k)], im = block[size_t(2 * k + 1)];
            power[size_t(k)] += re * re + im * im;
        }
        ++frames;
        // Frames until the input was read up to fewer than 3 unread samples count.
        if (!exhausted && L - std::min<int64_t>(z + c + 1, L - 1) < 3) exhausted = frames;
        SetProgressPos(j, 0);
    }
    EndGlobalProgress();
    // Frames after that one still add their power but are not counted in the divisor.
    const int64_t H = exhausted ? exhausted : frames;
    // The factor 3 puts the profile about 4.8 dB above the root mean square.
    if (H > 0)
        for (int32_t k = 0; k < n / 2; ++k) profile[k] = float(std::sqrt(3.0 * power[size_t(k)] / double(H)));
    return 1;
}

// ---- the reduction ----

void SuppressGainIslands(const float* test, float* out, const float* reduced, int32_t n, float thresholdDb) {
    const int32_t half = n / 2;
    // The bounds keep k - 1 and k + 2 inside the half spectrum and spare the lowest n/64 bins, 128
    // of them for n = 8192.
    for (int32_t k = std::max(1, n / 64); k <= half - 3; ++k) {
        if (test[k] <= 2e-5f) continue;
        // A single open bin between two closed ones is closed when its reduced level lies under
        // the threshold plus 90 dB, so under -10 dB for a threshold of -100.
        if (test[k - 1] <= 1e-5f && test[k + 1] <= 1e-5f) {
            if (20.0f * std::log10(reduced[k]) < thresholdDb + 90) out[k] = 1e-5f;
        } else if (test[k - 1] <= 1e-5f && test[k + 1] > 2e-5f && test[k + 2] <= 1e-5f) {
            // Two open neighbours are judged by their mean, against a limit 5 dB lower, and close
            // together.
            if (20.0f * std::log10((reduced[k] + reduced[k + 1]) * 0.5f) < thresholdDb + 85) out[k] = out[k + 1] = 1e-5f;
        }
    }
}

// state carries the smoothed gains from block to block, so each channel needs its own. Attack 50
// gives a = 0.49: a gain jumping from 0 to 1 comes out as 0.51, then 0.76. Release 100 gives r =
// 1, so a gain that has risen does not fall again.
void SmoothGainsAttackRelease(float* gains, float* state, int32_t n, int32_t attack, int32_t release) {
    const float a = float(attack * 0.009803922), r = float(release * 0.01);
    for (int32_t k = 0; k < n / 2; ++k) {
        const float g = gains[k];
        state[k] = g >= state[k] ? state[k] * a + g * (1 - a) : state[k] * r + g * (1 - r);
        gains[k] = state[k];
    }
}

// Averages blocks of 2 * width bins and draws straight lines between the means. With width 4 the
// blocks are bins 0 to 7, 7 to 14 and 14 to 21; the second mean is reached at bin 11 and the third
// at bin 18, with a ramp between them. The input must be a separate array, because the lowest bins
// are copied back from it at the end.
void SmoothGainsOverBins(const float* in, float* out, int32_t n, int32_t width) {
    const int32_t half = n / 2;
    if (out != in) std::memcpy(out, in, sizeof(float) * size_t(half));
    if (width < 1) return;
    const int32_t block = 2 * width;
    // Means placed at bin 10 or below draw nothing; they only set the value the first ramp starts
    // from.
    int32_t anchor = 10;
    float value = 0;
    double sum = 0;
    int32_t count = 0;
    for (int32_t i = 0; i < half; ++i) {
        sum += in[i];
        if (++count < block) continue;
        const float mean = float(sum / block);
        const int32_t at = i - width / 2 - 1;
        if (at > anchor) {
            for (int32_t j = anchor + 1; j <= at; ++j) out[j] = value + (mean - value) * float(j - anchor) / float(at - anchor);
            anchor = at;
        }
        value = mean;
        // The boundary bin opens the next block too.
        sum = in[i], count = 1;
    }
    // The last mean holds up to the end, and a block left unfinished is dropped.
    for (int32_t j = anchor + 1; j < half; ++j) out[j] = value;
    // The lowest bins get their unsmoothed gains back, 33 of them for n = 4096.
    const int32_t keep = std::min(half, n / 128 + 1);
    std::memcpy(out, in, sizeof(float) * size_t(keep));
}

// Sizes under 8192 other than 4096 give -1000, which ReduceNoiseSpectrum takes as the sign to
// leave the island pass out.
float IslandThresholdDb(int32_t n, int32_t base, int32_t smooth) {
    if (n >= 8192) return float(base + smooth);
    if (n == 4096) return float(base + smooth - 15);
    return -1000.0f;
}

// Subtracts the profile in the form of a gain, 1 - f * profile / magnitude. With factor 4, f is 2:
// over a profile of 10, a magnitude of 50 gets 0.6 and one of 20 or less gets 0. X holds n + 2
// floats, of which the pair at X[n] passes unchanged. The work arrays are overwritten, so calls
// that overlap in time need a set each.
void ReduceNoiseSpectrum(float* X, int32_t n, const float* profile, float* state, const NrBlockSettings& s,
                         const NrWork& w) {
    const int32_t half = n / 2;
    // A low strength with negative fine steps gives a negative factor, about -0.62 for 1 and -20,
    // whose root would be NaN.
    const float f = std::sqrt(std::max(s.factor, 0.0f));
    float* m = w.magnitude;
    float* g = w.gain;
    float* r = w.reduced;
    for (int32_t k = 0; k < half; ++k) {
        float& re = X[2 * k];
        float& im = X[2 * k + 1];
        // Keeps the magnitude above 0, as the plain path below divides by it without a check.
        if (re == 0.0f) re = 0.0001f;
        if (im == 0.0f) im = 0.0001f;
        m[k] = re * re + im * im;
    }
    plat::dsp::VectorSqrt(m, half);
    // Copied before any bin is silenced, because the mix at the end needs the input spectrum.
    std::memcpy(w.unprocessed, X, sizeof(float) * size_t(n + 2));
    const bool timed = s.attack > 0 || s.release > 0;
    const bool smoothed = s.smooth > 0;
    // A floored bin is silenced: its processed share stays 0 whatever the smoothing makes of
    // its gain.
    auto floor = [&](int32_t k) { g[k] = 0, X[2 * k] = 0, X[2 * k + 1] = 0; };
    if (!timed && !smoothed) {
        for (int32_t k = 0; k < half; ++k) g[k] = std::max(0.0f, 1.0f - f * profile[k] / m[k]);
    } else if (!smoothed) {
        for (int32_t k = 0; k < half; ++k) {
            if (m[k] == 0) m[k] = 1e-12f;
            g[k] = 1.0f - f * profile[k] / m[k];
            if (g[k] <= 0) floor(k), m[k] = 0.01f;
        }
    } else {
        for (int32_t k = 0; k < half; ++k) {
            if (m[k] == 0) m[k] = 1e-12f;
            r[k] = m[k] - f * profile[k];
            g[k] = r[k] / m[k];
            if (g[k] <= 0) {
                floor(k), r[k] = 0;
                if (timed) m[k] = 0.01f;
            }
        }
    }
    if (smoothed) {
        // Islands are closed before the smoothing, which would otherwise spread them to
        // neighbouring bins and later blocks.
        const float l0 = IslandThresholdDb(n, s.islandLevelBase, s.smooth);
        if (l0 > -1000.0f) {
            std::memcpy(w.scratch, g, sizeof(float) * size_t(half));
            SuppressGainIslands(w.scratch, g, r, n, l0);
        }
    }
    if (timed) SmoothGainsAttackRelease(g, state, n, s.attack, s.release);
    // Smooth 1 asks for the island pass alone; from 2 on the gains are also averaged over bins,
    // with a width one less than the setting.
    if (s.smooth > 1) {
        std::memcpy(w.scratch, g, sizeof(float) * size_t(half));
        SmoothGainsOverBins(w.scratch, g, n, s.smooth - 1);
    }
    const float* U = w.unprocessed;
    if (s.mix >= 40) {
        for (int32_t k = 0; k < half; ++k) X[2 * k] *= g[k], X[2 * k + 1] *= g[k];
    } else {
        // mix sets how many dB down the input is added back: 20 gives d = 0.1 and e = 0.9, and 0
        // returns the input alone. From 40 on this share is left out.
        const float d = float(std::pow(10.0, -s.mix * 0.05)), e = 1.0f - d;
        for (int32_t k = 0; k < half; ++k) {
            X[2 * k] = e * g[k] * X[2 * k] + d * U[2 * k];
            X[2 * k + 1] = e * g[k] * X[2 * k + 1] + d * U[2 * k + 1];
        }
    }
}

// block needs room for n + 2 floats, since the spectrum replaces the samples in place.
void ReduceNoiseBlock(float* block, int32_t n, const float* profile, float* state, const NrBlockSettings& s,
                      const NrWork& w) {
    plat::dsp::RealFftForward(block, n);
    ReduceNoiseSpectrum(block, n, profile, state, s, w);
    plat::dsp::RealFftInverse(block, n);
}

// ---- the frame rule ----

NoiseReductionRule::~NoiseReductionRule() {
    if (block_) plat::dsp::FreeFftBuffer(block_);
}

// Carves the work arrays and both smoothing states out of one buffer, 4098 + 6 * 2049 = 16392
// floats for n = 4096. The old buffer goes only once the new one exists, so a failure leaves the
// rule as it was.
int32_t NoiseReductionRule::Prepare(int32_t n) {
    if (!IsSpectralFftSize(n) || n > kNrMaxFftSize) return 0;
    const int64_t half = n / 2 + 1;
    // unprocessed, magnitude, scratch, gain, reduced, two smoothing states
    float* block = plat::dsp::AllocFftBuffer(int64_t(n) + 2 + 6 * half);
    if (!block) return 0;
    if (block_) plat::dsp::FreeFftBuffer(block_);
    block_ = block, n_ = n;
    work_.unprocessed = block;
    float* p = block + n + 2;
    work_.magnitude = p, p += half;
    work_.scratch = p, p += half;
    work_.gain = p, p += half;
    work_.reduced = p, p += half;
    state_[0] = p, p += half;
    state_[1] = p;
    return 1;
}

void NoiseReductionRule::ResetSmoothing() {
    if (!block_) return;
    // The two states lie side by side with n/2 + 1 floats each, so n + 2 floats clear both; this
    // depends on the layout made in Prepare.
    std::memset(state_[0], 0, sizeof(float) * size_t(n_ + 2));
}

// Frames of another size or channel pass unchanged. Both channels share the work arrays, so their
// frames must be shaped one after the other; only the smoothing state is separate.
void NoiseReductionRule::ShapeFrame(float* spectrum, int32_t n, int32_t channel, float) {
    if (bypass_ || n != n_ || channel < 0 || channel > 1) return;
    if (only_ >= 0 && channel != only_) return;
    // A profile set for channel 0 alone serves channel 1 too.
    const float* profile = profile_[channel] ? profile_[channel] : profile_[0];
    if (!profile) return;
    ReduceNoiseSpectrum(spectrum, n, profile, state_[channel], settings_, work_);
}

// ---- presets ----

namespace {

const char* const kNrd = kNoiseReductionPresetSection;

void PutNrdInt(const char* path, const char* key, long v) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", v);
    plat::IniWriteString(path, kNrd, key, text);
}

int32_t GetNrdInt(const char* path, const char* key, int32_t fallback, int32_t lo, int32_t hi) {
    return std::clamp(plat::IniGetInt(path, kNrd, key, fallback), lo, hi);
}

// Code 7 has a case in NoiseProfileGeometry but is not accepted from files; the readers put 3 in
// its place, as for unknown codes.
bool OfferedPrecision(int32_t code) { return code == 2 || code == 3 || code == 4 || code == 8 || code == 10; }

}  // namespace

int32_t WriteNrdValues(const char* path, const NrdValues& v) {
    if (!path || !*path) return 0;
    // Writes are held until the closing call, whose result alone decides the return value.
    plat::IniHoldWrites(path, true);
    PutNrdInt(path, "Presaudio", v.Presaudio);
    PutNrdInt(path, "Presnoise", v.Presnoise);
    PutNrdInt(path, "Precision", v.Precision);
    PutNrdInt(path, "StrengthFine", v.StrengthFine);
    PutNrdInt(path, "Strength", v.Strength);
    PutNrdInt(path, "Stren", v.Stren);
    PutNrdInt(path, "Res", v.Res);
    PutNrdInt(path, "Attack", v.Attack);
    PutNrdInt(path, "Release", v.Release);
    PutNrdInt(path, "Smooth", v.Smooth);
    PutNrdInt(path, "MixKor50", v.Mix);
    PutNrdInt(path, "Histo", v.Histo);
    PutNrdInt(path, "Scalex", v.Scalex);
    PutNrdInt(path, "Scaley", v.Scaley);
    return plat::IniHoldWrites(path, false) ? 1 : 0;
}

// The values are gathered in a local and copied at the end, so a refused path leaves the caller's
// record alone.
int32_t ReadNrdValues(const char* path, NrdValues* out) {
    if (!out || !path || !*path || !plat::FileExists(path)) return 0;
    NrdValues v;
    v.Presaudio = GetNrdInt(path, "Presaudio", 1, 0, 4);
    v.Presnoise = GetNrdInt(path, "Presnoise", 1, 0, 6);
    // The fallback 1 is not an offered code, so a missing key ends up as 3.
    const int32_t precision = plat::IniGetInt(path, kNrd, "Precision", 1);
    v.Precision = OfferedPrecision(precision) ? precision : 3;
    v.StrengthFine = GetNrdInt(path, "StrengthFine", 0, -20, 20);
    v.Strength = GetNrdInt(path, "Strength", 4, 1, 9);
    v.Stren = GetNrdInt(path, "Stren", 2, 1, 3);
    v.Res = GetNrdInt(path, "Res", 2, 1, 3);
    v.Smooth = GetNrdInt(path, "Smooth", 1, 0, 20);
    v.Release = GetNrdInt(path, "Release", 10, 0, 100);
    v.Mix = GetNrdInt(path, "MixKor50", 40, 0, 40);
    char probe[8] = {};
    // The marker given as default tells whether a key named Mix exists; if so, Mix becomes 40
    // whatever MixKor50 says.
    if (plat::IniGetString(path, kNrd, "Mix", "\x01", probe, sizeof probe) >= 0 && probe[0] != '\x01') v.Mix = 40;
    v.Attack = GetNrdInt(path, "Attack", 1, 0, 100);
    v.Histo = GetNrdInt(path, "Histo", 1, 1, 2);
    v.Scalex = GetNrdInt(path, "Scalex", 1, 1, 2);
    v.Scaley = GetNrdInt(path, "Scaley", 2, 1, 2);
    *out = v;
    return 1;
}

int32_t WriteNoiseReductionPreset(const char* path) {
    const NoiseReductionState& s = NrState();
    const NoiseReductionParams& p = NrParams();
    const SpectralFilterSettings& g = SpectralState().s;
    // Filled by position, so the order must follow the fields of NrdValues; two swapped entries
    // would still compile.
    NrdValues v{s.Presaudio, s.Presnoise, g.Filter_Precision, s.StrengthFine, s.Strength, s.Stren,  s.Res,
                p.Attack,    p.Release,   p.Smooth,           p.Mix,          g.Drawmode, g.Freq_lin_vs_log, g.dB_lin_vs_log};
    return WriteNrdValues(path, v);
}

int32_t ReadNoiseReductionPreset(const char* path) {
    NrdValues v;
    if (!ReadNrdValues(path, &v)) return 0;
    NoiseReductionState& s = NrState();
    NoiseReductionParams& p = NrParams();
    SpectralFilterSettings& g = SpectralState().s;
    s.Presaudio = int16_t(v.Presaudio), s.Presnoise = int16_t(v.Presnoise);
    g.Filter_Precision = int16_t(v.Precision);
    s.StrengthFine = int16_t(v.StrengthFine), s.Strength = int16_t(v.Strength), s.Stren = int16_t(v.Stren);
    s.Res = int16_t(v.Res);
    p.Smooth = int16_t(v.Smooth), p.Release = int16_t(v.Release), p.Mix = int16_t(v.Mix), p.Attack = int16_t(v.Attack);
    g.Drawmode = int16_t(v.Histo), g.Freq_lin_vs_log = int16_t(v.Scalex), g.dB_lin_vs_log = int16_t(v.Scaley);
    // Only the number changes here; the spectral buffers are not resized as they are in
    // ReadNoiseSetupFile.
    g.Resolution = s.Res == 1 ? 2048 : s.Res == 3 ? 8192 : 4096;
    // The factor is derived from Strength and StrengthFine, so this has to follow their
    // assignment.
    ComputeAbsorptionFactor();
    return 1;
}

// ---- setup files ----

namespace {

const char* const kSetupRange = "Spektral-Filter";
const char* const kSetupParams = "Spektral-Filter-Parameter";

void PutSetupInt(const char* path, const char* key, long v) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", v);
    plat::IniWriteString(path, kSetupParams, key, text);
}

// The field's present value is the default, so a missing key keeps it, clamped like a value from
// the file.
template <class T>
void GetSetupInt(const char* path, const char* key, T* field, int32_t lo, int32_t hi) {
    *field = T(std::clamp(plat::IniGetInt(path, kSetupParams, key, int32_t(*field)), lo, hi));
}

// Text that is no finite number gives 1.0, and so does anything below it, such as 0.2.
float GetSetupReal(const char* path, const char* key) {
    char text[101];
    plat::IniGetString(path, kSetupRange, key, "1.0", text, sizeof text);
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end != text && std::isfinite(v) ? float(std::clamp(v, 1.0, 100000.0)) : 1.0f;
}

std::string SetupCurvePath(const char* path) { return std::string(path) + "x"; }

// The curves the companion holds for the edit mode: the filters (2) or the results (3).
float* const* SetupCurves(GlobalSpectralState& g) { return g.s.Edit_Mode == 3 ? g.Result : g.Filter; }

}  // namespace

// The return value speaks for the settings alone; the curves report through curvesWritten. They
// are written only when the buffers match Resolution: 4096 gives 3 * 2048 floats, 24576 bytes, the
// length ReadNoiseSetupFile expects.
int32_t WriteNoiseSetupFile(const char* path, bool* curvesWritten) {
    if (curvesWritten) *curvesWritten = false;
    if (!path || !*path) return 0;
    GlobalSpectralState& g = SpectralState();
    const SpectralFilterSettings& s = g.s;
    const int32_t half = s.Resolution / 2;
    if (g.BuffersValid && g.AllocatedFftSize == s.Resolution) {
        plat::RawFile f;
        // A companion that cannot be made is left out.
        if (f.Open(SetupCurvePath(path).c_str(), plat::RawFile::kWrite, true, true)) {
            bool ok = true;
            for (int32_t k = 0; k < 3 && ok; ++k) ok = f.Write(SetupCurves(g)[k], int64_t(half) * 4) == int64_t(half) * 4;
            if (curvesWritten) *curvesWritten = ok;
        }
    }
    return WriteNoiseSetupSettings(path, s, g.LevelMin, g.LevelMax);
}

int32_t WriteNoiseSetupSettings(const char* path, const SpectralFilterSettings& s, float spektrMin, float spektrMax) {
    if (!path || !*path) return 0;
    plat::IniHoldWrites(path, true);
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(spektrMin));
    plat::IniWriteString(path, kSetupRange, "Spektr_Min", text);
    std::snprintf(text, sizeof text, "%f", double(spektrMax));
    plat::IniWriteString(path, kSetupRange, "Spektr_Max", text);
    PutSetupInt(path, "Resolution", s.Resolution);
    PutSetupInt(path, "Mode", s.Mode);
    PutSetupInt(path, "Analyse_Precision", s.Analyse_Precision);
    PutSetupInt(path, "Morph_Mode", s.Morph_Mode);
    PutSetupInt(path, "Drawmode", s.Drawmode);
    PutSetupInt(path, "Notes_vs_kHz", s.Notes_vs_kHz);
    PutSetupInt(path, "Threshold", s.Threshold);
    PutSetupInt(path, "Freq_lin_vs_log", s.Freq_lin_vs_log);
    PutSetupInt(path, "dB_lin_vs_log", s.dB_lin_vs_log);
    PutSetupInt(path, "Edit_Mode", s.Edit_Mode);
    PutSetupInt(path, "Max_Range", s.Max_Range);
    PutSetupInt(path, "Min_Range", s.Min_Range);
    PutSetupInt(path, "Channels", s.Channels);
    PutSetupInt(path, "Gitter", s.Gitter);
    PutSetupInt(path, "Number_Figures", s.Number_Figures);
    PutSetupInt(path, "Filter_Precision", s.Filter_Precision);
    // The same value goes under both keys, because the reader lets this one win.
    PutSetupInt(path, "Filter_Precision_Realtime", s.Filter_Precision);
    PutSetupInt(path, "Analyse_Accuracy", s.Analyse_Accuracy);
    // The scroll positions and the filter zoom are stored as whole numbers: 2.7 comes back as 2.
    PutSetupInt(path, "Scrollx", long(s.Scrollx));
    PutSetupInt(path, "Scrolly", long(s.Scrolly));
    PutSetupInt(path, "Zoomx", s.Zoomx);
    PutSetupInt(path, "Zoomy", s.Zoomy);
    PutSetupInt(path, "Zoomy_Filter", long(s.Zoomy_Filter));
    PutSetupInt(path, "Anal_Frames", s.Anal_Frames);
    return plat::IniHoldWrites(path, false) ? 1 : 0;
}

// Works on a copy, so a refusal leaves the caller's settings as they were. Resolution is the one
// value that can cause it; the others are clamped or replaced.
bool ParseNoiseSetupSettings(const char* path, SpectralFilterSettings* out, float* spektrMin, float* spektrMax) {
    SpectralFilterSettings s = *out;
    s.Resolution = plat::IniGetInt(path, kSetupParams, "Resolution", s.Resolution);
    if (!IsSpectralFftSize(s.Resolution) || s.Resolution > kNrMaxFftSize) return false;
    GetSetupInt(path, "Analyse_Precision", &s.Analyse_Precision, 0, 1);
    GetSetupInt(path, "Morph_Mode", &s.Morph_Mode, 1, 4);
    GetSetupInt(path, "Drawmode", &s.Drawmode, 1, 2);
    GetSetupInt(path, "Mode", &s.Mode, 1, 3);
    GetSetupInt(path, "Notes_vs_kHz", &s.Notes_vs_kHz, 1, 2);
    GetSetupInt(path, "Threshold", &s.Threshold, -200, 100);
    GetSetupInt(path, "Freq_lin_vs_log", &s.Freq_lin_vs_log, 1, 2);
    GetSetupInt(path, "dB_lin_vs_log", &s.dB_lin_vs_log, 1, 2);
    GetSetupInt(path, "Edit_Mode", &s.Edit_Mode, 2, 3);
    GetSetupInt(path, "Max_Range", &s.Max_Range, -50, 200);
    GetSetupInt(path, "Min_Range", &s.Min_Range, -200, 0);
    // Keeps the range at least 1 wide: Max_Range -10 with Min_Range 0 gives Min_Range -11.
    if (s.Min_Range >= s.Max_Range) s.Min_Range = int16_t(s.Max_Range - 1);
    GetSetupInt(path, "Channels", &s.Channels, 1, 3);
    GetSetupInt(path, "Gitter", &s.Gitter, 1, 2);
    GetSetupInt(path, "Number_Figures", &s.Number_Figures, 1, 3);
    int32_t precision = plat::IniGetInt(path, kSetupParams, "Filter_Precision", s.Filter_Precision);
    // The real-time key, read with the value just read as its default, wins where present.
    precision = plat::IniGetInt(path, kSetupParams, "Filter_Precision_Realtime", precision);
    s.Filter_Precision = OfferedPrecision(precision) ? precision : 3;
    GetSetupInt(path, "Analyse_Accuracy", &s.Analyse_Accuracy, 1, 2);
    GetSetupInt(path, "Zoomx", &s.Zoomx, 0, 1000);
    GetSetupInt(path, "Zoomy", &s.Zoomy, 0, 1000);
    int32_t v = int32_t(s.Zoomy_Filter);
    GetSetupInt(path, "Zoomy_Filter", &v, 0, 1000), s.Zoomy_Filter = float(v);
    v = int32_t(s.Scrollx), GetSetupInt(path, "Scrollx", &v, 0, 1000), s.Scrollx = float(v);
    v = int32_t(s.Scrolly), GetSetupInt(path, "Scrolly", &v, 0, 1000), s.Scrolly = float(v);
    GetSetupInt(path, "Anal_Frames", &s.Anal_Frames, 1, 60);
    *out = s;
    // A file without the range section gives 1.0 .. 1.0.
    if (spektrMin) *spektrMin = GetSetupReal(path, "Spektr_Min");
    if (spektrMax) *spektrMax = GetSetupReal(path, "Spektr_Max");
    return true;
}

int32_t ReadNoiseSetupFile(const char* path) {
    if (!path || !*path || !plat::FileExists(path)) return kNoiseSetupRefused;
    GlobalSpectralState& g = SpectralState();
    SpectralFilterSettings s = g.s;
    float lo = 1, hi = 1;
    if (!ParseNoiseSetupSettings(path, &s, &lo, &hi)) return kNoiseSetupRefused;
    // The curves are checked before anything changes.
    const int32_t half = s.Resolution / 2;
    const int64_t bytes = int64_t(half) * 4 * 3;
    const std::string curvePath = SetupCurvePath(path);
    std::vector<float> curves;
    // The length must match the new Resolution exactly; otherwise the setup loads without curves.
    if (plat::FileSize(curvePath.c_str()) == bytes) {
        plat::RawFile f;
        curves.resize(size_t(half) * 3);
        if (!f.Open(curvePath.c_str(), plat::RawFile::kRead) || f.Read(curves.data(), bytes) != bytes) curves.clear();
        for (float& c : curves)
            if (!std::isfinite(c) || c < 0) c = 0;
    }
    const SpectralFilterSettings old = g.s;
    // The resize receives only g, so the new settings must be in place before it; if it fails, the
    // old ones return.
    g.s = s;
    if (!ResizeSpectralFilterBuffers(g)) {
        g.s = old;
        return kNoiseSetupRefused;
    }
    g.LevelMin = lo, g.LevelMax = hi;
    g.ResolutionIndex = int16_t(SpectralResolutionIndex(s.Resolution));
    g.WorkFftSize = s.Resolution;
    // SetupCurves goes by the Edit_Mode just loaded, and its arrays are looked up after the
    // resize.
    if (!curves.empty())
        for (int32_t k = 0; k < 3; ++k) std::copy_n(curves.data() + size_t(k) * size_t(half), half, SetupCurves(g)[k]);
    // The sets brought into step: results from the filters (2) or filters from the results (3).
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < half; ++i) {
            // With a spectrum value of 3, a result of 6 gives a filter of 2, and in the other mode
            // a filter of 2 gives a result of 6. A bin without spectrum has no quotient, so its
            // filter becomes 1.0.
            const float a = g.Spectrum[k][i];
            if (g.s.Edit_Mode == 3)
                g.Filter[k][i] = a > 0 ? g.Result[k][i] / a : 1.0f;
            else
                g.Result[k][i] = a * g.Filter[k][i];
        }
    return curves.empty() ? kNoiseSetupNoCurves : kNoiseSetupLoaded;
}
