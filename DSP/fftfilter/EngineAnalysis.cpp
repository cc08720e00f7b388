/*
 * Averages magnitude spectra of audio into the curve arrays of an engine's FFT filter and builds a
 * noise print through windows that may be longer than the transform. AnalyseSpectrum picks its
 * target by the setup's filter mode, sums the frames in a private array and publishes them under
 * the DSP lock. ResetCurveFromAnalysis turns that result into the match target, so it belongs
 * after an analysis. For a two-channel average the caller runs AnalyseSpectrum twice, with
 * fftWork.accumulate set for the first pass and clear for the second. The noise print stays apart
 * from this path: it reads denoiseSetup and adds into the caller's buffer.
 */
#include "DSP/fftfilter/EngineAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "DSP/DspEngine.h"
#include "DSP/ParamBridge.h"
#include "core/Locks.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "platform/dsp/Fft.h"

namespace {

// The windows' sinc factors use this value of pi.
constexpr double kPiWritten = 3.14159;

// 0 stands for no usable setup: a null pointer, a length that IsFftSize turns down or one below
// 16. Callers test for it before they divide by the size.
int32_t FftSizeOf(const FftSetup* s) { return s && plat::dsp::IsFftSize(s->fftLength) && s->fftLength >= 16 ? s->fftLength : 0; }

}  // namespace

float* EngineFftArray(CDSPAEngine& e, int32_t which, int32_t floats) {
    if (which == kFwStaticAnalysis || which == kFwFilterCurve)
        return e.bridge ? e.bridge->GetCurve(which == kFwFilterCurve ? 10 : 13, floats * int32_t(sizeof(float))) : nullptr;
    if (!e.fftWork || which < kFwMatchTarget || which > kFwDynEndTarget || floats <= 0) return nullptr;
    DspBuffer& b = e.fftWork->arrays[which];
    // An array too small for the request is freed and made anew, so its contents are lost and
    // pointers from earlier calls go stale. The free runs under the DSP lock because the playing
    // filter may be reading the block. An array that is large enough is kept as it is.
    if (b.data && b.floats < floats) {
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        FreeDspBuffer(b);
    }
    if (!b.data && !AllocDspBuffer(b, floats)) return nullptr;
    return b.data;
}

float* AnalysisTargetOf(CDSPAEngine& e, int32_t filterMode) {
    const int32_t n = FftSizeOf(e.fftSetup);
    if (!n) return nullptr;
    switch (filterMode) {
    case 1: return EngineFftArray(e, kFwStaticAnalysis, n / 2 + 1);
    case 2: return EngineFftArray(e, kFwDynStartAnalysis, n / 2 + 1);
    case 3: return EngineFftArray(e, kFwDynEndAnalysis, n / 2 + 1);
    default: return nullptr;
    }
}

int32_t AnalyseSpectrum(CDSPAEngine& e, SpectralSampleReader read, void* context, int64_t start, int64_t length,
                        int64_t totalLength, int32_t progressA, int32_t channels) {
    const int32_t n = FftSizeOf(e.fftSetup);
    FftWork* w = e.fftWork;
    float* target = n && w ? AnalysisTargetOf(e, e.fftSetup->filterMode) : nullptr;
    if (!target || !read || length < 0) return 0;
    const FftSetup& s = *e.fftSetup;
    const int32_t half = n / 2;
    const bool both = s.channelMode == 3 && channels == 2;
    // The first of two passes has accumulate set, so this is false and the target gets cleared;
    // the second finds accumulate clear and adds to the sums left there.
    const bool second = both && !w->accumulate;
    if (!plat::dsp::PrepareFftOutOfPlace(n)) return 0;
    float* frame = plat::dsp::AllocFftBuffer(2 * (int64_t(n) + 2));
    if (!frame) return 0;
    float* spectrum = frame + n + 2;
    // The sums are made apart and added under the lock: the playing filter reads the target.
    std::vector<double> sum(size_t(half) + 1, 0.0);
    // The remainder becomes one more block only when there are few whole ones, except at the n/8
    // hop, which always keeps it. With n = 2048 and the default hop, 10000 samples give 4 blocks
    // and a rest of 1808, so 5 frames run; 20000 samples give 9 blocks and the last 1568 samples
    // are dropped.
    int64_t hop = n, blocks = 0, rest = 0;
    switch (s.analysisResolution) {
    case 1: hop = n / 2, blocks = 2 * length / n, rest = blocks > 2 ? 0 : length - blocks * hop; break;
    case 2: hop = n / 8, blocks = 8 * length / n, rest = length - blocks * hop; break;
    default: hop = n, blocks = length / n, rest = blocks > 5 ? 0 : length - blocks * hop; break;
    }
    const int64_t count = blocks + (rest != 0 ? 1 : 0);
    StartGlobalProgress(0, std::max<int64_t>(blocks, 1), 312, progressA, channels);
    int64_t done = 0;
    int32_t ok = 1;
    for (int64_t k = 0; k < count && ContinueProcessing; ++k, ++done) {
        const int64_t at = start + k * hop;
        std::memset(frame, 0, sizeof(float) * size_t(n));
        // A frame may read beyond start + length, since the limit is totalLength: at hop n/8 the
        // later blocks overlap the range's end. Samples past totalLength stay at the zeros just
        // written.
        const int64_t want = at + n < totalLength ? n : std::clamp<int64_t>(totalLength - at, 0, n);
        // A failed read ends the pass before the target is touched, so the earlier analysis
        // survives.
        if (want > 0 && read(context, at, frame, int32_t(want)) < 0) {
            ok = 0;
            break;
        }
        if (s.analysisTaper == 2)
            for (int32_t l = 0; l < n; ++l) frame[l] *= float((1.0 - std::cos(6.283185 * l / (n - 1))) * 0.5);
        SetProgressPos(k, 1);
        plat::dsp::RealFftForwardTo(frame, spectrum, n);
        for (int32_t b = 0; b <= half; ++b)
            sum[size_t(b)] += std::sqrt(double(spectrum[2 * b]) * spectrum[2 * b] + double(spectrum[2 * b + 1]) * spectrum[2 * b + 1]);
    }
    EndGlobalProgress();
    plat::dsp::FreeFftBuffer(frame);
    if (!ok) return 0;

    DSPLockGuard hold(__FILE__, __LINE__, 1);
    if (!second) std::fill_n(target, half + 1, 0.0f);
    // The floor acts on the sum, ahead of averaging and scaling, so that no bin ends at zero.
    for (int32_t b = 0; b <= half; ++b) target[b] = std::max(float(target[b] + sum[size_t(b)]), 1.0f);
    if (w->accumulate) return 1;
    int64_t full = blocks, partial = rest / n;
    // A cancelled pass divides by the blocks it finished. If the second pass stops after 4 of 10
    // blocks, the divisor is 10 + 4 = 14.
    if (done < count) full = std::min(done, blocks), partial = 0;
    // The first channel's pass ran whole.
    const int64_t divisor = (second ? blocks + full : full) + partial;
    for (int32_t b = 0; b <= half; ++b) {
        // A range shorter than one hop has no whole block; its single frame is then left undivided
        // instead of being divided by zero.
        if (full + partial != 0) target[b] /= float(divisor);
        target[b] = target[b] * 100.0f / float(n);
    }
    if (CDSPAParamBridge* br = e.bridge) {
        // The maximum starts from the stored one and can only grow. The static filter finds its
        // minimum afresh, starting from the top, while the dynamic modes also keep the stored
        // minimum, so their start and end analyses share one range. Bin 0 and the three highest
        // bins do not count.
        float top = br->GetSpectrumRange("SpektrMax");
        for (int32_t b = 1; b < half - 2; ++b) top = std::max(top, target[b]);
        float bottom = s.filterMode == 1 ? top : br->GetSpectrumRange("SpektrMin");
        for (int32_t b = 1; b < half - 2; ++b) bottom = std::min(bottom, target[b]);
        if (bottom > top) top = 2 * bottom;
        br->SetSpectrumRange("SpektrMax", top);
        br->SetSpectrumRange("SpektrMin", bottom);
    }
    return 1;
}

void PowerSpectrum(float* frame, int32_t n, float* out) {
    if (!frame || !out || !plat::dsp::IsFftSize(n)) return;
    plat::dsp::RealFftForward(frame, n);
    for (int32_t k = 0; k <= n / 2; ++k) out[k] = frame[2 * k] * frame[2 * k] + frame[2 * k + 1] * frame[2 * k + 1];
}

int32_t AnalyseNoisePrintFolded(CDSPAEngine& e, SpectralSampleReader read, void* context, int64_t length,
                                int64_t length2, float* out) {
    const int32_t n = FftSizeOf(e.denoiseSetup);
    if (!n || !read || !out || length < 0) return 0;
    const int64_t halfN = n / 2;
    int64_t len = length;
    // From one transform length upwards the noise is trimmed to a multiple of n/2; shorter noise
    // is used whole.
    if (len >= 2 * halfN) len -= len % halfN;
    int64_t H = 0, h = 0, F = 0;
    // H is the window length, h the hop and F the expected number of frames. With n = 2048, mode 3
    // gives H = 2048 and h = 683, mode 2 gives H = 8192 and h = 1024. F serves the progress
    // display and denoiseWork only; the loop below finds its own end.
    switch (e.denoiseSetup->windowMode) {
    case 2:
    case 8: H = 4 * int64_t(n), h = (H + 1) / 8, F = 8 * length2 / H - 1; break;
    case 3: H = n, h = (H + 1) / 3, F = 3 * len / n - 1; break;
    case 4: H = n - 1, h = n / 4, F = 4 * len / (n - 1) - 1; break;
    case 7: H = 4 * int64_t(n), h = (H + 1) / 7, F = 7 * length2 / H - 1; break;
    case 10: H = int64_t(1.5 * n - 1), h = (H + 1) / 2, F = 2 * len / H - 1; break;
    default: return 0;  // no hop of its own: such a window would not advance
    }
    if (e.denoiseWork) e.denoiseWork->frames = float(F);
    // The noise at the 16-bit scale, zeros past its end.
    std::vector<float> noise(size_t(std::max<int64_t>(len, 0)));
    if (len > 0 && read(context, 0, noise.data(), int32_t(len)) < 0) return 0;
    const int64_t K = (H - 1) / 2;
    // Hamming of half-length K with the sinc of the transform's bin width, summing to 2.
    std::vector<double> window(size_t(2 * K + 1));
    double total = 0;
    for (int64_t i = -K; i <= K; ++i) {
        double v = K > 0 ? 0.54 + 0.46 * std::cos(M_PI * double(i) / double(K)) : 1.0;
        // The sinc passes through zero at multiples of n samples from the centre. The centre tap
        // is skipped because its quotient would be 0/0; its value there is 1.
        if (i != 0) v *= n * std::sin(double(i) * kPiWritten / n) / (double(i) * kPiWritten);
        window[size_t(i + K)] = v, total += v;
    }
    for (double& v : window) v *= total != 0 ? 2.0 / total : 0.0;
    float* frame = plat::dsp::AllocFftBuffer(int64_t(n) + 2 + halfN + 2);
    if (!frame) return 0;
    float* power = frame + n + 2;
    StartGlobalProgress(0, std::max<int64_t>(F + 8, 1), 205, 0, 1);
    int64_t frames = 0, counted = 0;
    // The centre p starts K samples before the noise and runs past its end, so the first and last
    // samples also pass through the whole window.
    for (int64_t p = -K; p <= len + H / 2 && ContinueProcessing; p += h, ++frames) {
        std::memset(frame, 0, sizeof(float) * size_t(n + 2));
        for (int64_t j = -K; j <= K; ++j) {
            const int64_t at = p + j;
            if (at < 0 || at >= len) continue;
            // Taps n apart are added into one slot, which lets an n-point transform serve a longer
            // window. With n = 2048 and K = 4095, the offsets -4095, -2047, 1 and 2049 all land in
            // slot 1. The added n brings C++'s negative remainders back into range.
            frame[((j % n) + n) % n] += float(window[size_t(j + K)] * noise[size_t(at)]);
        }
        PowerSpectrum(frame, n, power);
        // This adds to what out already holds, so the caller must clear it beforehand.
        for (int64_t b = 0; b < halfN; ++b) out[b] += power[b];
        // Frames whose newest sample lies 3 or more before the noise's end.
        if (p + K + 3 <= len) ++counted;
        SetProgressPos(frames, 1);
    }
    EndGlobalProgress();
    plat::dsp::FreeFftBuffer(frame);
    // With no frame counted, as for noise under 3 samples, out keeps the plain sums without the
    // root.
    if (counted > 0)
        for (int64_t b = 0; b < halfN; ++b) out[b] = std::sqrt(out[b] / float(counted) * 3.0f);
    return 1;
}

void ResampleDisplaySpectrum(CDSPAEngine& e, const float* spectrumA, const float* spectrumB, float* outB,
                             float* outA) {
    const int32_t to = FftSizeOf(e.fftSetup);
    const int32_t from = e.fftWork ? e.fftWork->workSize : 0;
    if (!to || !plat::dsp::IsFftSize(from) || !spectrumA || !spectrumB || !outA || !outB) return;
    // Going from 2048 to 4096, r is 2 and source bin 0 fills output bins 0 and 1. Going from 4096
    // to 1024, r is 0.25 and the mean of source bins 0 to 3 becomes output bin 0. Going up, the
    // outputs must not be the inputs, as writing bin 1 would destroy a source value still to be
    // read. Note that outB comes before outA in the parameters.
    const float r = float(to) / float(from);
    if (r > 1) {
        const int32_t repeat = int32_t(r);
        for (int32_t i = 0, j = 0; i < to / 2; ++i) {
            outA[i] = spectrumA[j], outB[i] = spectrumB[j];
            if ((i + 1) % repeat == 0) ++j;
        }
    } else if (r < 1) {
        const int32_t fold = int32_t(1 / r);
        double a = 0, b = 0;
        for (int32_t j = 0, o = 0; j < from / 2; ++j) {
            a += spectrumA[j], b += spectrumB[j];
            if ((j + 1) % fold == 0) {
                outA[o] = float(a / fold), outB[o] = float(b / fold);
                ++o, a = b = 0;
            }
        }
    }
}

void ResetCurveFromAnalysis(CDSPAEngine& e, int32_t curveSize) {
    if (!e.fftSetup || curveSize < 2) return;
    const int32_t bins = curveSize / 2;
    int32_t analysis = kFwStaticAnalysis, curve = kFwFilterCurve, target = kFwMatchTarget;
    switch (e.fftSetup->filterMode) {
    case 1: break;
    case 2: analysis = kFwDynStartAnalysis, curve = kFwDynStartCurve, target = kFwDynStartTarget; break;
    case 3: analysis = kFwDynEndAnalysis, curve = kFwDynEndCurve, target = kFwDynEndTarget; break;
    default: return;
    }
    // The arrays are fetched before the lock is taken, since EngineFftArray may take it itself and
    // may replace a block. If one is missing, nothing is changed.
    const float* a = EngineFftArray(e, analysis, bins);
    float* c = EngineFftArray(e, curve, bins);
    float* t = EngineFftArray(e, target, bins);
    if (!a || !c || !t) return;
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    std::copy(a, a + bins, t);
    std::fill(c, c + bins, 1.0f);
}
