/*
 * Filters sound by overlap-add in the frequency domain and measures magnitude spectra for the
 * curves that do the filtering. WolaFilterBank::Process feeds input into a ring; when a frame's
 * last sample is in, Frame folds, transforms, lets a SpectralFrameRule change the spectra, and
 * adds the result to an output ring. WolaGeometryFor supplies the sizes that Start needs, and
 * until Start succeeds Process passes input through. FftFilterRule is such a rule: it applies
 * gains that MakeFftFilterCurves allocates and TakeFftFilterCurves copies from the global spectral
 * state. AnalyseSpectrum fills that state, while the noise print functions do similar work on the
 * caller's own arrays.
 */
#include "DSP/fftfilter/SpectralFilterEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DSP/FilterDesign.h"
#include "DSP/fftfilter/SpectralState.h"
#include "core/Memory.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/UserServices.h"
#include "platform/dsp/Fft.h"

namespace {

constexpr MemType kEngineMem = 12;
// The windows' sinc factors use this value of pi.
constexpr double kPiWritten = 3.14159;

// Room for a frame's 2 half + 1 values and the hop of outputs still unread while a frame is
// added (Process reads a run's outputs after the frame that ends it).
int64_t RingSize(int32_t half, int32_t hop) {
    // A power of two, so that x & (cap - 1) wraps negative times too. With half 2047 and hop 1024
    // the need is 5120, which gives 8192.
    int64_t cap = 1;
    while (cap < 2 * int64_t(half) + int64_t(hop) + 2) cap *= 2;
    return cap;
}

}  // namespace

// Turns a precision code into window length, overlap and hop. On an unknown code or FFT size it
// returns false and leaves *g as it was.
bool WolaGeometryFor(int32_t n, int32_t precision, WolaGeometry* g) {
    if (!g || !IsSpectralFftSize(n)) return false;
    WolaGeometry r;
    r.n = n;
    switch (precision) {
        case 3: r.length = n, r.overlap = 3, r.extraFrames = 3; break;
        case 4: r.length = n - 1, r.overlap = 4, r.extraFrames = 2; break;
        case 2: case 8: r.length = 2 * n, r.overlap = 4, r.extraFrames = 2; break;
        case 5: r.length = 4 * n - 1, r.overlap = 7, r.extraFrames = n > 8192 ? 2 : 3; break;
        case 7: r.length = 4 * n, r.overlap = 8, r.extraFrames = 3; break;
        case 10: r.length = int32_t(1.5 * n - 1), r.overlap = 2, r.extraFrames = n > 8192 ? 2 : 3; break;
        default: return false;
    }
    // The + 1 evens out lengths of the form n - 1: n 4096 with precision 4 gives length 4095, hop
    // 4096 / 4 = 1024 and half 2047. Where the overlap does not divide, the hop is cut down:
    // precision 3 gives 4097 / 3 = 1365.
    r.hop = int32_t((r.length + 1) / r.overlap);
    r.half = (r.length - 1) / 2;
    *g = r;
    return true;
}

// With length 4095 and overlap 4, 48000 frames give floor(46.88) - 1 = 45. Ranges shorter than
// about one hop give -1, so callers must expect a negative result.
int32_t WolaFrameEstimate(const WolaGeometry& g, int64_t frames) {
    if (g.length <= 0) return 0;
    return int32_t(std::floor(double(frames) * g.overlap / g.length)) - 1;
}

// Near the beginning the whole stretch before start is taken, further on four window lengths: with
// length 4095, start 60000 gives 60000 and start 70000 gives 16380.
int64_t WolaPreRoll(const WolaGeometry& g, int64_t start) {
    return start < 16 * int64_t(g.length) ? start : 4 * int64_t(g.length);
}

// ---- filter bank ----

WolaFilterBank::~WolaFilterBank() { Free(); }

// The rings, frames, windows and gains all lie in this one block, so a null ring_ is the sign of a
// stopped bank that Process and Restart test. floats_ must still hold the allocated size here.
void WolaFilterBank::Free() {
    if (ring_) MyGlobalFree(ring_, int32_t(floats_ * int64_t(sizeof(float))), kEngineMem);
    ring_ = nullptr;
    floats_ = 0;
}

// Sizes everything first and releases the previous block only once the new one is there, so a
// failed call returns 0 and leaves a running bank as it was.
int32_t WolaFilterBank::Start(const WolaGeometry& g, int32_t channels) {
    if (g.n <= 0 || g.hop <= 0 || channels < 1 || channels > 2) return 0;
    if (!plat::dsp::PrepareFftOutOfPlace(g.n)) return 0;
    const int64_t cap = RingSize(g.half, g.hop);
    const int64_t windows = 2 * (2 * int64_t(g.half) + 1);
    // Frames start on 64-byte boundaries: the transforms run the plans made for aligned buffers.
    constexpr int64_t kAlign = 16;
    const int64_t frameFloats = (int64_t(g.n) + 2 + kAlign - 1) / kAlign * kAlign;
    // Two rings per channel, one spectrum per channel plus the shared time frame, both windows and
    // one gain per hop phase. The extra kAlign floats pay for the rounding up of the frame pointer
    // below.
    const int64_t floats = 2 * channels * cap + kAlign + (channels + 1) * frameFloats + windows + g.hop;
    if (floats * int64_t(sizeof(float)) > INT32_MAX) return 0;
    auto* block = static_cast<float*>(MyGlobalAlloc(int32_t(floats * int64_t(sizeof(float))), kEngineMem));
    if (!block) return 0;
    Free();
    ring_ = block;
    floats_ = floats;
    g_ = g;
    channels_ = channels;
    mask_ = cap - 1;
    float* p = block;
    for (int32_t c = 0; c < channels; ++c) in_[c] = p, p += cap, out_[c] = p, p += cap;
    p = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(p) + 4 * kAlign - 1) / (4 * kAlign) * (4 * kAlign));
    frame_[1] = nullptr;
    for (int32_t c = 0; c < channels; ++c) frame_[c] = p, p += frameFloats;
    time_ = p, p += frameFloats;
    const int32_t k = g.half;
    // Both window pointers aim at the centre value, so the valid indexes run from -k to k.
    analysis_ = p + k, p += 2 * k + 1;
    synthesis_ = p + k, p += 2 * k + 1;
    gain_ = p;

    // Hamming windows shaped by the sinc of the FFT size (analysis) and of the hop (synthesis).
    MakeHammingWindow(analysis_, k);
    MakeHammingWindow(synthesis_, k);
    // The sinc is 1 at the centre, so that value stays as it is; the loop starts at 1 because x =
    // 0 would divide by zero.
    double sum = analysis_[0];
    for (int32_t i = 1; i <= k; ++i) {
        const double x = i * kPiWritten;
        analysis_[-i] = analysis_[i] = float(analysis_[i] * g.n * std::sin(x / g.n) / x);
        synthesis_[-i] = synthesis_[i] = float(synthesis_[i] * g.hop * std::sin(x / g.hop) / x);
        sum += 2.0 * analysis_[i];
    }
    // Scales the analysis window to a sum of 2 and the synthesis window by the inverse, so their
    // product, and with it gain_, does not change. What changes is the level of the spectra that
    // the rule sees.
    const double toAnalysis = sum > 0 ? 2.0 / sum : 1.0;
    for (int32_t i = -k; i <= k; ++i) analysis_[i] = float(analysis_[i] * toAnalysis), synthesis_[i] = float(synthesis_[i] / toAnalysis);

    // The chain's response to a constant input, per phase of the hop: what every frame adds
    // at a distance d from its centre, its folded copies included.
    std::fill_n(gain_, g.hop, 0.0f);
    std::vector<double> acc(size_t(g.hop), 0.0);
    for (int32_t d = -k; d <= k; ++d) {
        double folded = 0;
        // Starts at the lowest x in the window that falls on the same FFT slot as d. With n 4096
        // and k 4095, d = 100 starts at -3996 and then adds 100, the two samples that fold
        // together.
        for (int32_t x = d - ((d + k) / g.n) * g.n; x <= k; x += g.n)
            if (x >= -k) folded += analysis_[x];
        acc[size_t(((d % g.hop) + g.hop) % g.hop)] += double(synthesis_[d]) * folded;
    }
    // Kept as its reciprocal: every output sample is multiplied, not divided. The inverse
    // transform leaves its 1/n to this multiply.
    for (int32_t p2 = 0; p2 < g.hop; ++p2)
        gain_[p2] = float((std::fabs(acc[size_t(p2)]) > 1e-12 ? 1.0 / acc[size_t(p2)] : 1.0) / g.n);
    // A frame centred at c runs once input c + k is in, and the first output it adds to is c - k.
    // Reading 2k behind the input is therefore the smallest delay at which no later frame can
    // touch an output already read.
    latency_ = 2 * k;
    Restart();
    return 1;
}

void WolaFilterBank::Restart() {
    if (!ring_) return;
    for (int32_t c = 0; c < channels_; ++c) {
        std::memset(in_[c], 0, sizeof(float) * size_t(mask_ + 1));
        std::memset(out_[c], 0, sizeof(float) * size_t(mask_ + 1));
    }
    // Centres stay multiples of the hop, which gain_ relies on for its phase. With half 2047 and
    // hop 1024 the first centre is -1024; one hop earlier would end at -1 and reach no output.
    fed_ = 0;
    // The first frame reaching time 0, so that every output sample has all its frames.
    nextCentre_ = -int64_t(g_.half / g_.hop) * g_.hop;
    position_ = 1;
}

namespace {

// f[x mod n] += in[x mod ring] * w[x - c] over x = c - k .. c + k, in runs where neither index
// wraps, so that the inner loop is a plain multiply-add over contiguous values.
void Fold(float* f, int32_t n, const float* in, int64_t mask, const float* w, int64_t c, int32_t k) {
    // n and the ring size must be powers of two for these masks. The slot follows absolute time x,
    // not the place in the window, so Unfold finds each sample again with the same index rule.
    for (int64_t x = c - k; x <= c + k;) {
        const int64_t fi = x & (n - 1), ri = x & mask;
        const int64_t run = std::min({int64_t(n) - fi, mask + 1 - ri, c + k - x + 1});
        float* d = f + fi;
        const float* a = in + ri;
        const float* b = w + (x - c);
        for (int64_t j = 0; j < run; ++j) d[j] += a[j] * b[j];
        x += run;
    }
}

// out[x mod ring] += f[x mod n] * w[x - c], the same runs.
void Unfold(float* out, int64_t mask, const float* f, int32_t n, const float* w, int64_t c, int32_t k) {
    for (int64_t x = c - k; x <= c + k;) {
        const int64_t fi = x & (n - 1), ri = x & mask;
        const int64_t run = std::min({int64_t(n) - fi, mask + 1 - ri, c + k - x + 1});
        float* d = out + ri;
        const float* a = f + fi;
        const float* b = w + (x - c);
        for (int64_t j = 0; j < run; ++j) d[j] += a[j] * b[j];
        x += run;
    }
}

}  // namespace

// Each channel's spectrum is ready before the rule is called, so the rule can compare channels.
// position_ is raised first, so the first frame after a Restart is shaped with position 2. The
// inverse is left unscaled, since gain_ already carries the 1/n.
void WolaFilterBank::Frame(SpectralFrameRule& rule) {
    const int32_t n = g_.n, k = g_.half;
    const int64_t c = nextCentre_;
    position_ += 1;
    // Out of place through one time-domain frame: the spectra stay apart for the rule.
    for (int32_t ch = 0; ch < channels_; ++ch) {
        std::memset(time_, 0, sizeof(float) * size_t(n));
        Fold(time_, n, in_[ch], mask_, analysis_, c, k);
        plat::dsp::RealFftForwardTo(time_, frame_[ch], n);
    }
    rule.ShapeFrames(frame_, channels_, n, position_);
    for (int32_t ch = 0; ch < channels_; ++ch) {
        plat::dsp::RealFftInverseUnscaledTo(frame_[ch], time_, n);
        Unfold(out_[ch], mask_, time_, n, synthesis_, c, k);
    }
    nextCentre_ += g_.hop;
}

// Input and output are interleaved and may be the same buffer, because a run's inputs are all
// stored before its outputs are written. Blocks may have any length, as fed_, nextCentre_ and the
// rings carry over. With latency 4094 and hop 1024 the first sample has time -4094, hence phase 2.
void WolaFilterBank::Process(const float* in, float* out, int32_t frames, SpectralFrameRule& rule) {
    if (!ring_) {
        if (out != in) std::memmove(out, in, sizeof(float) * size_t(frames) * size_t(std::max(channels_, 1)));
        return;
    }
    const int32_t k = g_.half, hop = g_.hop, chs = channels_;
    // The output's phase in the hop, carried from sample to sample (no division per sample).
    int32_t phase = int32_t(((fed_ - latency_) % hop + hop) % hop);
    // In runs up to the next frame: a frame due at a run's last input adds only to outputs at
    // and after that input's own output, so the run's earlier outputs are final before it.
    for (int32_t f = 0; f < frames;) {
        const int64_t due = nextCentre_ + k + 1;
        const int32_t run = int32_t(std::min<int64_t>(frames - f, std::max<int64_t>(due - fed_, 1)));
        for (int32_t i = 0; i < run; ++i)
            for (int32_t ch = 0; ch < chs; ++ch) in_[ch][(fed_ + i) & mask_] = in[(f + i) * chs + ch];
        const int64_t first = fed_ - latency_;  // output time of the run's first sample
        fed_ += run;
        if (fed_ == due) Frame(rule);
        for (int32_t i = 0; i < run; ++i) {
            const int64_t t = first + i;
            const float inverse = gain_[phase];
            if (++phase == hop) phase = 0;
            for (int32_t ch = 0; ch < chs; ++ch) {
                float& slot = out_[ch][t & mask_];
                out[(f + i) * chs + ch] = t >= 0 ? slot * inverse : 0.0f;
                // Frames add into the output ring, so each slot must be zero again before its
                // index comes round for a later time.
                slot = 0;
            }
        }
        f += run;
    }
}

// ---- the FFT filter's curves ----

int32_t MakeFftFilterCurves(FftFilterCurves& c, int32_t n) {
    FreeFftFilterCurves(c);
    if (!IsSpectralFftSize(n)) return 0;
    for (float*& p : c.gain) {
        p = static_cast<float*>(MyGlobalAlloc(n / 2 * int32_t(sizeof(float)), kEngineMem));
        if (!p) {
            FreeFftFilterCurves(c);
            return 0;
        }
        // Unity gains leave a spectrum unchanged until TakeFftFilterCurves fills in real ones.
        std::fill_n(p, n / 2, 1.0f);
    }
    c.n = n;
    return 1;
}

void FreeFftFilterCurves(FftFilterCurves& c) {
    for (float*& p : c.gain) {
        if (p) MyGlobalFree(p, c.n / 2 * int32_t(sizeof(float)), kEngineMem);
        p = nullptr;
    }
    // Cleared after the loop, which derives the size to hand back from it.
    c.n = 0;
}

namespace {
// First strict maximum over bins 1 .. n/2 - 6.
int32_t PeakBin(const float* v, int32_t half) {
    // On ties the lower bin stays, so a flat curve gives 1, and two flat curves give equal peaks
    // and no morph shift.
    int32_t best = 1;
    for (int32_t i = 2; i < half - 5; ++i)
        if (v[i] > v[best]) best = i;
    return best;
}
}  // namespace

// Copies the settings and gains that FftFilterRule needs, so that shaping does not read the global
// state. The modes and frame count are taken even when the buffers are not valid; the gains and
// peaks then keep their earlier values.
void TakeFftFilterCurves(FftFilterCurves& c, const GlobalSpectralState& g, int32_t frames) {
    c.editMode = g.s.Edit_Mode;
    c.mode = g.s.Mode;
    c.morphMode = g.s.Morph_Mode;
    c.frames = frames;
    if (!c.gain[0] || !g.BuffersValid) return;
    // The two sizes may differ, so the copy stops at the smaller one and the bins above it get
    // gain 1.
    const int32_t half = std::min(c.n, g.AllocatedFftSize) / 2;
    for (int32_t k = 0; k < 3; ++k) {
        for (int32_t i = 0; i < half; ++i) {
            float v = 1.0f;
            if (c.editMode == 2)
                v = g.Filter[k][i];
            else if (c.editMode == 3)
                v = g.Result[k][i] / std::max(g.Spectrum[k][i], 1.0f);
            c.gain[k][i] = v;
        }
        std::fill(c.gain[k] + half, c.gain[k] + c.n / 2, 1.0f);
    }
    const bool drawn = c.editMode == 3;
    // In edit mode 3 the peaks come from the drawn result itself, not from its ratio to the
    // spectrum.
    c.peak2 = PeakBin(drawn ? g.Result[1] : g.Filter[1], half);
    c.peak3 = PeakBin(drawn ? g.Result[2] : g.Filter[2], half);
}

// Scales the real and imaginary parts of bins 0 to n/2 - 1 alike, so phases stay and bin n/2
// passes unscaled. Without curves of exactly this FFT size, or in another edit mode, the spectrum
// passes unchanged.
void FftFilterRule::ShapeFrame(float* spectrum, int32_t n, int32_t, float position) {
    const FftFilterCurves* c = c_;
    if (!c || c->n != n || (c->editMode != 2 && c->editMode != 3)) return;
    const int32_t half = n / 2;
    const float* g1 = c->gain[0];
    const float* g2 = c->gain[1];
    const float* g3 = c->gain[2];
    auto apply = [spectrum](int32_t k, float gain) {
        spectrum[2 * k] *= gain;
        spectrum[2 * k + 1] *= gain;
    };
    if (c->mode != 2 && c->mode != 3) {
        for (int32_t k = 0; k < half; ++k) apply(k, g1[k]);
        return;
    }
    // Too short a range for a morph: the start curve holds.
    if (c->frames <= 0) {
        for (int32_t k = 0; k < half; ++k) apply(k, g2[k]);
        return;
    }
    // Runs from the start curve towards 1 at the end of the range and is not clamped there. In the
    // default morph, t 0.25 between gains 1 and 0.5 gives 0.875.
    const float t = position / float(c->frames);
    int32_t shift = 0;
    if ((c->morphMode == 2 || c->morphMode == 3) && c->peak2 != c->peak3)
        shift = int32_t(std::floor(position / (float(c->frames) / float(c->peak2 - c->peak3)) + 0.5f));
    for (int32_t k = 0; k < half; ++k) {
        const int32_t j = k + shift;
        const bool inside = j > 0 && j < half;
        float gain;
        switch (c->morphMode) {
            case 2: gain = g2[k] + t * ((inside ? g3[j] : 1.0f) - g2[k]); break;
            // Slides the start curve until its peak reaches the end curve's. With peaks 100 and 40
            // over 200 frames, position 50 gives shift 15, so bin 85 takes g2[100]; at position
            // 200 the shift is 60 and bin 40 takes it.
            case 3: gain = inside ? g2[j] : g2[k]; break;
            default: gain = g2[k] + t * (g3[k] - g2[k]); break;
        }
        apply(k, gain);
    }
}

// ---- analysis ----

int32_t AnalyseSpectrum(GlobalSpectralState& g, SpectralSampleReader read, void* context, int64_t start, int64_t length,
                        int64_t checkLength, int32_t pass, int32_t passes) {
    // Sums block magnitudes into the curve of the current Mode, then averages and scales them. For
    // both channels it is called twice: the pass with BothChannelsPass set clears the curve and
    // leaves raw sums, the other adds to them and finishes.
    const int32_t n = g.s.Resolution;
    if (!IsSpectralFftSize(n) || !g.BuffersValid || !read) return 0;
    const int32_t precision = g.s.Analyse_Precision;
    if (precision == 0 || precision == 1) {
        // Three quarters of a frame, 3072 samples at n 4096. A shorter range returns 1 with the
        // curve untouched, and the message appears once until WarnOnce is set again.
        const int64_t q = n / 4 + n / 2;
        if (checkLength < q && n >= 2048) {
            if (g.WarnOnce) {
                ShowMessage(n == 2048 ? "Sample or Range not long enough! Please increase the lenght! "
                                      : "Sample or Range not long enough! Please choose lower resolution or increase "
                                        "the lenght! ",
                            kMbOk);
                g.WarnOnce = 0;
            }
            return 1;
        }
    }
    float* target = SpectrumOf(g, g.s.Mode);
    const int32_t half = n / 2;
    const bool both = g.s.Channels == 3;
    if (!both || g.BothChannelsPass) std::fill_n(target, half, 0.0f);
    if (!plat::dsp::PrepareFft(n)) return 0;
    float* frame = plat::dsp::AllocFftBuffer(n + 2);
    if (!frame) return 0;

    // f counts whole hops and rest is the tail, which gets a block of its own. With n 4096 and the
    // default case, length 10000 gives f 2, rest 1808 and three blocks; length 30000 gives f 7 and
    // drops the tail.
    int64_t hop = n, f = 0, rest = 0;
    switch (precision) {
        case 1: hop = n / 2, f = 2 * length / n, rest = f < 3 ? length - f * hop : 0; break;
        case 2: hop = n / 8, f = 8 * length / n, rest = length - f * hop; break;
        default: hop = n, f = length / n, rest = f < 6 ? length - f * hop : 0; break;
    }
    const int64_t count = f + (rest ? 1 : 0);
    StartGlobalProgress(0, std::max<int64_t>(count, 1), 312, pass, passes);
    // The bins up to n/2 are summed; bin n/2 has no slot in the curves.
    int64_t done = 0;
    for (int64_t i = 0; i < count && ContinueProcessing; ++i, ++done) {
        std::memset(frame, 0, sizeof(float) * size_t(n + 2));
        read(context, start + i * hop, frame, n);
        if (g.s.Analyse_Accuracy == 2) {
            const float step = 6.283185f / float(n - 1);
            for (int32_t j = 0; j < n; ++j) frame[j] *= float(0.5 * (1 - std::cos(double(j * step))));
        }
        SetProgressPos(i, 1);
        plat::dsp::RealFftForward(frame, n);
        for (int32_t k = 0; k < half; ++k) target[k] += std::sqrt(frame[2 * k] * frame[2 * k] + frame[2 * k + 1] * frame[2 * k + 1]);
    }
    EndGlobalProgress();
    plat::dsp::FreeFftBuffer(frame);
    // The floor acts on the sums, before averaging: after 4 blocks at n 4096 the smallest finished
    // value is 1 / 4 / 4096 * 100, about 0.0061.
    for (int32_t k = 0; k < half; ++k) target[k] = std::max(target[k], 1.0f);
    if (!g.BothChannelsPass) {
        int64_t partial = int64_t(double(rest) / n);
        int64_t blocks = f;
        // A cancelled pass averages over the blocks it did (the first pass of "Both" ran whole).
        if (done < count) blocks = std::min(done, f), partial = 0;
        // Both passes share one sum, so the first pass's f blocks count too: with f 10 and a
        // second pass cancelled after 4, the divisor is 14.
        const int64_t divisor = (both ? f + blocks : blocks) + partial;
        for (int32_t k = 0; k < half; ++k) {
            if (blocks + partial != 0) target[k] /= float(divisor);
            target[k] = target[k] / float(n) * 100.0f;
        }
        // Continues from the stored maximum, while Mode 1 restarts the minimum at the new top, so
        // the later modes widen a common range. Bin 0 and the two highest bins are left out.
        float top = g.LevelMax;
        for (int32_t k = 1; k < half - 2; ++k) top = std::max(top, target[k]);
        g.LevelMax = top;
        if (g.s.Mode == 1) g.LevelMin = g.LevelMax;
        for (int32_t k = 1; k < half - 2; ++k) g.LevelMin = std::min(g.LevelMin, target[k]);
        if (g.LevelMax < g.LevelMin) g.LevelMax = 2 * g.LevelMin;
    }
    return 1;
}

int32_t AnalyseNoisePrintSpectrum(const NoisePrintPass& p, SpectralSampleReader read, void* context, int64_t start,
                                  int64_t length, int64_t available, float* out) {
    // Takes its settings from p and adds into the caller's n/2 values. With two channels, the
    // secondOfTwo call must get the same out array as the firstOfTwo call, untouched in between.
    const int32_t n = p.n, half = n / 2;
    if (!IsSpectralFftSize(n) || !read || !out || length < 0) return 0;
    if (!p.secondOfTwo) std::fill_n(out, half, 0.0f);
    if (!plat::dsp::PrepareFftOutOfPlace(n)) return 0;
    float* frame = plat::dsp::AllocFftBuffer(2 * (int64_t(n) + 2));
    if (!frame) return 0;
    // The second half of the one buffer; each half has n + 2 floats, room for the n/2 + 1 complex
    // bins.
    float* spectrum = frame + n + 2;
    int64_t hop = n, blocks = 0, rest = 0;
    switch (p.resolution) {
        case 1: hop = n / 2, blocks = 2 * length / n, rest = blocks > 2 ? 0 : length - blocks * hop; break;
        case 2: hop = n / 8, blocks = 8 * length / n, rest = available - blocks * hop; break;
        default: hop = n, blocks = length / n, rest = blocks > 5 ? 0 : length - blocks * hop; break;
    }
    const int64_t count = blocks + (rest != 0 ? 1 : 0);
    StartGlobalProgress(0, std::max<int64_t>(count, 1), 312, p.secondOfTwo ? 1 : 0, p.firstOfTwo || p.secondOfTwo ? 2 : 1);
    int64_t done = 0;
    for (int64_t k = 0; k < count && ContinueProcessing; ++k, ++done) {
        const int64_t at = start + k * hop;
        int32_t got = 0;
        // Blocks that reach the end of the data are read in part and repeated: with 1000 samples
        // read, sample 1000 copies sample 0 and sample 4095 copies sample 95. If nothing could be
        // read, the block stays silent.
        if (at + n < available) {
            got = read(context, at, frame, n);
        } else {
            std::memset(frame, 0, sizeof(float) * size_t(n));
            const int64_t want = std::clamp<int64_t>(available - at, 0, n);
            got = want > 0 ? read(context, at, frame, int32_t(want)) : 0;
            // A short block goes on periodically with what it read.
            for (int32_t i = std::max(got, 0); got > 0 && i < n; ++i) frame[i] = frame[i % got];
        }
        if (p.taper)
            for (int32_t i = 0; i < n; ++i) frame[i] *= float((1.0 - std::cos(6.283185 * i / (n - 1))) * 0.5);
        SetProgressPos(k, 1);
        plat::dsp::RealFftForwardTo(frame, spectrum, n);
        for (int32_t b = 0; b < half; ++b)
            out[b] += std::sqrt(spectrum[2 * b] * spectrum[2 * b] + spectrum[2 * b + 1] * spectrum[2 * b + 1]);
    }
    EndGlobalProgress();
    plat::dsp::FreeFftBuffer(frame);
    for (int32_t b = 0; b < half; ++b) out[b] = std::max(out[b], 1.0f);
    // The sums stay unscaled here, because the second channel's pass adds to them and divides once
    // for both.
    if (p.firstOfTwo) return 1;
    int64_t full = blocks, partial = rest / n;
    if (done < count) full = std::min(done, blocks), partial = 0;
    // The first channel's pass ran whole.
    const int64_t divisor = (p.secondOfTwo ? blocks + full : full) + partial;
    for (int32_t b = 0; b < half; ++b) {
        // Skipped when no block was counted, for example on a cancel before the first one, which
        // would otherwise divide by zero.
        if (full + partial != 0) out[b] /= float(divisor);
        out[b] = out[b] * 100.0f / float(n);
    }
    return 1;
}

// Finds the display range over bins 5 to n/2 - 1. Mode 1 starts afresh, and other modes only widen
// the range passed in, so mode 1 has to come first. With n/2 of 5 or less nothing is written.
void NoisePrintSpectrumRange(const float* bins, int32_t n, int32_t mode, float* spektrMin, float* spektrMax) {
    if (!bins || !spektrMin || !spektrMax || n / 2 <= 5) return;
    float top = mode == 1 ? 0.0f : *spektrMax;
    for (int32_t b = 5; b < n / 2; ++b) top = std::max(top, bins[b]);
    float bottom = mode == 1 ? top : *spektrMin;
    for (int32_t b = 5; b < n / 2; ++b) bottom = std::min(bottom, bins[b]);
    *spektrMax = top, *spektrMin = bottom;
}
