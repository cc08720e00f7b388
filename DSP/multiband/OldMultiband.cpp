/*
 * Runs the older multiband dynamics engine on interleaved stereo floats and keeps one engine per
 * master section in a fixed slot table. An engine is built whole off the audio thread: filters
 * first, then buffers, response curves and band processors, since each step reads what the
 * previous ones set. Each chunk is split into band lines, evened out in delay, written to one ring
 * per line, read back the look-ahead later, put through the band's gain processor and summed. New
 * band settings reach a running engine through a flagged pending set, while new crossovers need a
 * new engine, swapped into the slot. The master stage hides the latency by feeding the engine the
 * following block and taking the current one out.
 */
#include "DSP/multiband/OldMultiband.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "DSP/DspEngine.h"
#include "DSP/Dynamics.h"
#include "DSP/DynamicsBlock.h"
#include "DSP/multiband/Crossovers.h"
#include "DSP/multiband/KeptResults.h"
#include "core/RtRetire.h"
#include "core/services/DspHostService.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A layout of n bands needs n - 1 crossover filters; type 4 gives 0, so loops over the filters do
// nothing for it.
int32_t LayoutFilters(int32_t type) { return type == 1 ? 1 : type == 2 ? 2 : type == 3 ? 3 : 0; }

// The split lines that carry each band number (SplitBands: 0..2 the low-passes, 3 the rest).
int32_t LineOfBand(int32_t filtertype, int32_t band) {
    if (filtertype == 4) return band == 1 ? 0 : -1;
    if (band == 1) return 0;
    if (band == 4) return 3;
    if (band == 2 && filtertype >= 2) return 1;
    if (band == 3 && filtertype == 3) return 2;
    return -1;
}

// The memory comes zeroed. Null means either no memory or a count of 0, so a caller must not ask
// for 0 floats and take null for a failure.
float* NewFloats(int32_t n) { return n > 0 ? new (std::nothrow) float[size_t(n)]() : nullptr; }

OldMultibandSettings Clamped(OldMultibandSettings s) {
    s.Filtertype = std::clamp(s.Filtertype, 1, 4);
    s.Quality = std::clamp(s.Quality, 1, 4);
    s.Band = std::clamp(s.Band, 1, 4);
    s.MuteFlag = s.MuteFlag ? 1 : 0;
    s.DisPrev = s.DisPrev ? 1 : 0;
    s.PrevLen = std::clamp(s.PrevLen, 0, kOldMultibandMaxLookAhead);
    // A NaN would pass through clamp unchanged and spoil every output sample, so a non-finite gain
    // becomes 0 dB first.
    s.Vol = std::isfinite(s.Vol) ? std::clamp(s.Vol, -20.0f, 20.0f) : 0.0f;
    return s;
}

// |H| of the taps (low) and of their complement, a unit impulse at the middle less the taps
// (high), at bin j of 1024 over 0..rate/2, in double. Both sums share each bin's rotation, and
// four bins go in step, each with its own rotation: every value is the bin-by-bin sum's.
void Magnitudes(const float* taps, int32_t n, double* low, double* high) {
    constexpr int32_t kLanes = 4;
    static_assert(kOldMultibandBins % kLanes == 0);
    // For an odd tap count this is the centre tap, 499 of 999, where a linear-phase filter has its
    // delay; the unit impulse must sit there for the difference to be the matching high-pass.
    const int32_t mid = n / 2;
    for (int32_t j0 = 0; j0 < kOldMultibandBins; j0 += kLanes) {
        double cw[kLanes], sw[kLanes], c[kLanes], s[kLanes];
        double re[kLanes] = {}, im[kLanes] = {}, reH[kLanes] = {}, imH[kLanes] = {};
        for (int32_t l = 0; l < kLanes; ++l) {
            // Bin j lies at pi * j / 1024 radians per sample, so the last bin stops one step short
            // of half the rate.
            const double w = kPi * (j0 + l) / kOldMultibandBins;
            cw[l] = std::cos(w), sw[l] = std::sin(w);
            c[l] = 1, s[l] = 0;  // e^{-jwi} by rotation
        }
        for (int32_t i = 0; i < n; ++i) {
            const double h = double(taps[i]);
            double g = -double(taps[i]);
            if (i == mid) g += 1.0;
            for (int32_t l = 0; l < kLanes; ++l) {
                re[l] += h * c[l];
                im[l] -= h * s[l];
                reH[l] += g * c[l];
                imH[l] -= g * s[l];
                // Angle addition turns the phase by one more tap without calling cos and sin for
                // each tap. The new cosine waits in nc because the sine update still needs the old
                // one.
                const double nc = c[l] * cw[l] - s[l] * sw[l];
                s[l] = s[l] * cw[l] + c[l] * sw[l];
                c[l] = nc;
            }
        }
        for (int32_t l = 0; l < kLanes; ++l) {
            low[j0 + l] = std::sqrt(re[l] * re[l] + im[l] * im[l]);
            high[j0 + l] = std::sqrt(reH[l] * reH[l] + imH[l] * imH[l]);
        }
    }
}

// Fractional index where the curve first falls below half its power (from its peak on).
double FallToHalf(const float* c) {
    const int32_t peak = int32_t(std::max_element(c, c + kOldMultibandBins) - c);
    // The curve holds magnitudes, so half the power is the peak times 0.7071: a peak of 920000
    // gives about 650538.
    const float half = c[peak] * float(M_SQRT1_2);
    for (int32_t j = peak + 1; j < kOldMultibandBins; ++j)
        if (c[j] < half) return j - 1 + (c[j - 1] - half) / std::max(c[j - 1] - c[j], 1e-9f);
    // A curve that never falls that far counts as reaching to the last bin.
    return kOldMultibandBins - 1;
}
double RiseToHalf(const float* c) {
    const int32_t peak = int32_t(std::max_element(c, c + kOldMultibandBins) - c);
    const float half = c[peak] * float(M_SQRT1_2);
    // Searches up from the bottom and takes the first bin at or above the threshold, then
    // interpolates back towards the bin before it. With 8 before, 12 after and a threshold of 10,
    // the result is j - 0.5.
    for (int32_t j = 1; j <= peak; ++j)
        if (c[j] >= half) return j - 1 + (half - c[j - 1]) / std::max(c[j] - c[j - 1], 1e-9f);
    return 0;
}
double PeakCentre(const float* c) {
    // The centre is the midpoint of the outermost bins at or above half power, so ripple or a dip
    // between them does not move it: first 100 and last 200 give 150.
    const float top = *std::max_element(c, c + kOldMultibandBins) * float(M_SQRT1_2);
    int32_t first = -1, last = -1;
    for (int32_t j = 0; j < kOldMultibandBins; ++j)
        if (c[j] >= top) {
            if (first < 0) first = j;
            last = j;
        }
    return first < 0 ? 0 : 0.5 * (first + last);
}
// Where the upper band's curve rises through the lower one's, looked for from the lower band's
// peak on (below it both curves lie in the stop bands, where they cross at random).
double Crossing(const float* lower, const float* upper) {
    const int32_t peak = int32_t(std::max_element(lower, lower + kOldMultibandBins) - lower);
    // The search starts at bin 1 at the earliest because each step also reads the bin before.
    for (int32_t j = std::max(peak, 1); j < kOldMultibandBins; ++j)
        if (upper[j] >= lower[j] && upper[j - 1] < lower[j - 1]) {
            // a is the gap before the crossing and b the gap after it, and the crossing divides
            // the bin in that ratio: a = 3 and b = 1 give j - 0.25. With no crossing the result is
            // 0.
            const double a = lower[j - 1] - upper[j - 1], b = upper[j] - lower[j];
            return j - 1 + a / std::max(a + b, 1e-12);
        }
    return 0;
}

// The response curves, the detection gains and the markers of a designed engine.
void ComputeResponseNow(OldMultibandEngine& e) {
    const int32_t type = e.settings.Filtertype;
    const int32_t filters = LayoutFilters(type);
    std::vector<double> curves(size_t(6 * kOldMultibandBins));
    double* lp[3] = {&curves[0], &curves[kOldMultibandBins], &curves[2 * kOldMultibandBins]};
    double* hp[3] = {&curves[3 * kOldMultibandBins], &curves[4 * kOldMultibandBins], &curves[5 * kOldMultibandBins]};
    for (int32_t k = 0; k < filters; ++k) Magnitudes(e.set->lowpass[k], e.taps[k], lp[k], hp[k]);
    // On the scale of the 2048-point transforms of the coefficients times 2e9, each further
    // factor scaled by 2^-20: the gains come out near 0.94 .. 1.09.
    const double unit = 2e9 / 2048.0, down = 1.0 / 1048576.0;
    auto product = [&](int32_t slot, std::initializer_list<const double*> factors) {
        for (int32_t j = 0; j < kOldMultibandBins; ++j) {
            double v = 1.0;
            int32_t count = 0;
            // A lone factor of gain 1 comes out at 976562.5, and each further one multiplies by
            // about 0.9313. One, two and three factors thus peak near 976563, 909495 and 847033,
            // and scaling them to 920000 takes gains of about 0.942, 1.012 and 1.086.
            for (const double* f : factors) v *= f[j] * unit * (count++ ? down : 1.0);
            e.curves[slot][j] = float(v);
        }
    };
    switch (type) {
    case 3:
        product(0, {lp[0]});
        product(1, {hp[0], lp[1]});
        product(2, {hp[0], hp[1], lp[2]});
        product(3, {hp[0], hp[1], hp[2]});
        break;
    case 2:
        product(0, {lp[0]});
        product(1, {hp[0], lp[1]});
        product(2, {hp[1]});
        break;
    case 1:
        product(0, {lp[0]});
        product(1, {hp[0]});
        break;
    default:
        // The one-band layout gets a flat curve already at the common peak; its slot count below
        // is 0, so no scaling touches it.
        std::fill(e.curves[1], e.curves[1] + kOldMultibandBins, kOldMultibandCurvePeak);
        break;
    }
    const int32_t slots = type == 3 ? 4 : type == 2 ? 3 : type == 1 ? 2 : 0;
    float slotGain[4] = {1, 1, 1, 1};
    for (int32_t s = 0; s < slots; ++s) {
        const float peak = *std::max_element(e.curves[s], e.curves[s] + kOldMultibandBins);
        // One factor serves twice: it lifts the drawn curve's peak to 920000 and becomes the
        // detection gain of the band. A curve without a positive peak keeps 1, which avoids a
        // division by zero.
        slotGain[s] = peak > 0 ? kOldMultibandCurvePeak / peak : 1.0f;
        for (float& v : e.curves[s]) v *= slotGain[s];
    }
    // Detection gains by band number: the high band is the last slot of the layout.
    e.bandGain[0] = slotGain[0];
    // In a layout without band 2 or 3 these entries may hold another slot's gain; RunChunk looks
    // gains up by the layout's own band numbers and so does not read them.
    e.bandGain[1] = slotGain[1];
    e.bandGain[2] = slotGain[2];
    e.bandGain[3] = slots ? slotGain[slots - 1] : 1.0f;
    // Without split bands there are no edges or crossings to mark. The return is also needed
    // because slots - 1 would index the curves at -1 below.
    if (type == 4) {
        e.bandGain[0] = 1.0f;
        e.EdgeLow1 = e.EdgeHigh4 = e.CentreBand2 = e.CentreBand3 = e.Cross12 = e.Cross23 = e.Cross34 = 0;
        return;
    }
    // Index j stands for j * (rate / 2) / 1024 Hz, so in units of 1/1024 Hz it is simply j * rate
    // / 2. At 44100, index 100 becomes 2205000, which is about 2153 Hz.
    const double unitHz = e.rate * 0.5;  // one curve index times this, in 1/1024 Hz
    auto mark = [&](double index) { return int32_t(index * unitHz); };
    e.EdgeLow1 = mark(FallToHalf(e.curves[0]));
    e.EdgeHigh4 = mark(RiseToHalf(e.curves[slots - 1]));
    // The markers of bands the layout lacks are not written and keep the 0 of a new engine.
    if (slots >= 3) e.CentreBand2 = mark(PeakCentre(e.curves[1]));
    if (slots == 4) e.CentreBand3 = mark(PeakCentre(e.curves[2]));
    e.Cross12 = mark(Crossing(e.curves[0], e.curves[1]));
    if (slots >= 3) e.Cross23 = mark(Crossing(e.curves[1], e.curves[2]));
    if (slots == 4) e.Cross34 = mark(Crossing(e.curves[2], e.curves[3]));
}

// The last responses computed: a response is a function of the layout, the rate and the
// low-passes' taps only, and every load, play start and settings change of a master section
// makes its engine anew from the same few designs (the bin-by-bin response of a 999-tap
// crossover costs milliseconds). Kept by the taps themselves, so a kept one is exact.
struct KeptResponse {
    int32_t type = 0, rate = 0;
    int32_t taps[3] = {};
    float lowpass[3][kMultibandTapBufferFloats] = {};
    float curves[4][kOldMultibandBins] = {};
    float bandGain[4] = {};
    // The order is EdgeLow1, EdgeHigh4, CentreBand2, CentreBand3, Cross12, Cross23, Cross34;
    // ComputeResponse must store and load them in the same order.
    int32_t marks[7] = {};
};
KeptResults<KeptResponse, 8>& TheResponses() {
    // Made at first use and never deleted, so no destructor takes it away at program end while an
    // engine is still being made.
    static auto* r = new KeptResults<KeptResponse, 8>;
    return *r;
}

bool SameResponseInputs(const KeptResponse& k, const OldMultibandEngine& e) {
    // Frequencies and quality are not compared because they act on the response only through the
    // taps, which are compared bit for bit over the length in use.
    if (k.type != e.settings.Filtertype || k.rate != e.rate) return false;
    for (int32_t f = 0; f < LayoutFilters(e.settings.Filtertype); ++f)
        if (k.taps[f] != e.taps[f] ||
            std::memcmp(k.lowpass[f], e.set->lowpass[f], sizeof(float) * size_t(e.taps[f])) != 0)
            return false;
    return true;
}

void ComputeResponse(OldMultibandEngine& e) {
    const int32_t filters = LayoutFilters(e.settings.Filtertype);
    // Taps that do not fit a kept record can be neither compared nor stored, so such a response is
    // computed each time.
    for (int32_t f = 0; f < filters; ++f)
        if (e.taps[f] < 0 || e.taps[f] > kMultibandTapBufferFloats) {
            ComputeResponseNow(e);
            return;
        }
    const bool kept = TheResponses().Find([&](const KeptResponse& k) { return SameResponseInputs(k, e); },
                                          [&](const KeptResponse& k) {
                                              std::memcpy(e.curves, k.curves, sizeof e.curves);
                                              std::memcpy(e.bandGain, k.bandGain, sizeof e.bandGain);
                                              e.EdgeLow1 = k.marks[0], e.EdgeHigh4 = k.marks[1];
                                              e.CentreBand2 = k.marks[2], e.CentreBand3 = k.marks[3];
                                              e.Cross12 = k.marks[4], e.Cross23 = k.marks[5], e.Cross34 = k.marks[6];
                                          });
    if (kept) return;
    ComputeResponseNow(e);
    TheResponses().Keep([&](KeptResponse& k) {
        k.type = e.settings.Filtertype, k.rate = e.rate;
        for (int32_t f = 0; f < 3; ++f) {
            // Filters the layout does not use get a length of 0. Whatever taps the record held for
            // them may stay, as the comparison stops at the layout's filter count.
            k.taps[f] = f < filters ? e.taps[f] : 0;
            if (f < filters) std::memcpy(k.lowpass[f], e.set->lowpass[f], sizeof(float) * size_t(e.taps[f]));
        }
        std::memcpy(k.curves, e.curves, sizeof k.curves);
        std::memcpy(k.bandGain, e.bandGain, sizeof k.bandGain);
        const int32_t marks[7] = {e.EdgeLow1, e.EdgeHigh4, e.CentreBand2, e.CentreBand3, e.Cross12, e.Cross23, e.Cross34};
        std::memcpy(k.marks, marks, sizeof marks);
    });
}

bool MakeSet(OldMultibandEngine& e) {
    auto* s = new (std::nothrow) CrossoverSet();
    if (!s) return false;
    // The engine owns the set from here on, so when a later step fails, FreeOldMultiband in
    // MakeOldMultiband releases it with the rest.
    e.set = s;
    const OldMultibandSettings& m = e.settings;
    s->rate = e.rate;
    s->mode = m.Filtertype;
    s->quality = m.Quality;
    s->remezFirst = 1;
    s->longRemez = 1;
    s->filterCount = LayoutFilters(m.Filtertype);
    if (!MakeChunkScratch(*s)) return false;
    CrossoverEdge edge[3];
    const int32_t freq[3] = {m.Freq_1, m.Freq_2, m.Freq_3};
    OldMultibandCrossoverEdges(m.Quality, freq, m.Filtertype, e.rate, edge);
    // The lengths are kept in the engine because the delay, the alignment and the response are all
    // worked out from them.
    for (int32_t k = 0; k < 3; ++k) e.taps[k] = edge[k].taps;
    for (int32_t k = 0; k < s->filterCount; ++k)
        if (!DesignCrossoverFilter(*s, k, edge[k], true)) return false;
    return true;
}

bool MakeBuffers(OldMultibandEngine& e) {
    const int32_t chunk = kCrossoverChunk;
    // RunChunk writes up to one chunk and then reads a chunk that begins the look-ahead earlier,
    // so the ring must hold both at once, two values per frame, with 4 frames to spare. A smaller
    // ring would overwrite samples before they are read.
    e.ringFloats = 2 * (chunk + e.maxLookAhead + 4);
    int32_t paths[4] = {};
    BandPathDelays(*e.set, paths);
    const int32_t deepest = OldMultibandCrossoverDelay(e);
    for (int32_t k = 0; k < 4; ++k) {
        // Each line waits for what its own path lacks of the total crossover delay, so that the
        // bands add up in phase. With 999 and 499 taps the total is 499 + 249 = 748 frames, and a
        // path that delays by 499 waits another 249.
        e.alignFrames[k] = e.settings.Filtertype == 4 ? 0 : std::max(deepest - paths[k], 0);
        if (!(e.ring[k] = NewFloats(e.ringFloats)) || !(e.split[k] = NewFloats(2 * chunk)) ||
            !(e.work[k] = NewFloats(2 * chunk)))
            return false;
        // A line that needs no waiting has no buffer, and AlignBand tells this from alignFrames
        // being 0.
        if (e.alignFrames[k] && !(e.align[k] = NewFloats(2 * e.alignFrames[k]))) return false;
    }
    return (e.in = NewFloats(2 * chunk)) && (e.discard = NewFloats(2 * chunk));
}

void AlignBand(OldMultibandEngine& e, int32_t k, const float* src, float* dst, int32_t n) {
    const int32_t d = e.alignFrames[k];
    if (d == 0) {
        if (dst != src) std::memcpy(dst, src, size_t(2 * n) * sizeof(float));
        return;
    }
    const int32_t size = 2 * d;
    int32_t at = e.alignAt[k];
    float* r = e.align[k];
    for (int32_t i = 0; i < 2 * n; ++i) {
        const float x = src[i];
        // The old value leaves before the new one takes its place, which makes the delay exactly d
        // frames. The input was read first, so src and dst may be the same buffer, as they are in
        // RunChunk.
        dst[i] = r[at];
        r[at] = x;
        if (++at >= size) at = 0;
    }
    e.alignAt[k] = at;
}

void PushRing(OldMultibandEngine& e, int32_t k, const float* src, int32_t n) {
    float* r = e.ring[k];
    // The shared position is read but not moved: every line of a chunk has to be written at the
    // same place, and RunChunk advances it once afterwards.
    int32_t w = e.write;
    for (int32_t i = 0; i < 2 * n; ++i) {
        r[w] = src[i];
        if (++w >= e.ringFloats) w = 0;
    }
}

// One chunk of at most kCrossoverChunk frames.
// A published band set taken in: the settings and working values, the running state kept.
void TakePendingBands(OldMultibandEngine& e) {
    int32_t ready = 1;
    // Only a ready set (1) is claimed, by moving the flag to 2, which makes a publisher wait until
    // the copy is done. The acquire pairs with the release store in PublishOldMultibandBands, so
    // the whole set is visible here.
    if (!e.pendingFlag.compare_exchange_strong(ready, 2, std::memory_order_acquire)) return;
    for (int32_t k = 0; k < 4; ++k) {
        DynamicsRecord& r = e.processors[k];
        const DynamicsRecord& p = e.pendingProcessors[k];
        DynamicsRecord next = p;
        // Peaks, level, gain and countdown come from the live record, so the gain goes on from
        // where it was instead of jumping. A running field added to the record must be carried
        // over here too.
        next.blockPeak = r.blockPeak, next.previousPeak = r.previousPeak, next.lookaheadMark = r.lookaheadMark;
        next.level = r.level, next.maximizerGain = r.maximizerGain, next.gain = r.gain, next.gainStep = r.gainStep;
        next.countdown = r.countdown;
        r = next;
    }
    OldMultibandSettings& m = e.settings;
    // Only values that leave filters and buffers as they are can change here; the layout, the
    // frequencies and the look-ahead bound need a new engine.
    m.MuteFlag = e.pendingMuteFlag, m.Band = e.pendingBand, m.Vol = e.pendingVol;
    m.BypassAll = e.pendingBypassAll, m.BypassDynamics = e.pendingBypassDynamics;
    e.pendingFlag.store(0, std::memory_order_release);
}

void RunChunk(OldMultibandEngine& e, const float* in, float* out, int32_t n) {
    const OldMultibandSettings& m = e.settings;
    const bool bypassAll = m.BypassAll != 0;
    // A full bypass runs the chunk as the one-band layout: the input enters ring 0 unsplit and
    // comes out after the look-ahead.
    const int32_t type = bypassAll ? 4 : m.Filtertype;
    int32_t numbers[4];
    const int32_t count = OldMultibandBandNumbers(type, numbers);
    if (type == 4) {
        PushRing(e, 0, in, n);
    } else {
        SplitBands(*e.set, in, n, e.split);
        for (int32_t j = 0; j < count; ++j) {
            const int32_t k = LineOfBand(type, numbers[j]);
            AlignBand(e, k, e.split[k], e.split[k], n);
            PushRing(e, k, e.split[k], n);
        }
    }
    const int32_t values = 2 * n;
    // The block to output starts the look-ahead and the block behind the newest value.
    const int32_t newest = e.write + values;
    // This equals the write position before the chunk less the look-ahead. In a ring of 1000
    // values, with write at 100, 50 frames and a look-ahead of 200 frames, it is (200 - 100 - 400)
    // % 1000 = -300, and the next line wraps it to 700; the C++ remainder keeps the sign.
    int32_t start = (newest - values - 2 * e.lookAhead) % e.ringFloats;
    if (start < 0) start += e.ringFloats;
    e.write = newest % e.ringFloats;
    // Counted in values, two per frame: a PrevLen of 12000 against a look-ahead of 8000 frames
    // gives min(12000, 16000) = 12000. DisPrev sets only this limit to 0; the delay through the
    // ring stays the same.
    const int32_t limit = m.DisPrev ? 0 : std::min(m.PrevLen, 2 * e.lookAhead);
    for (int32_t j = 0; j < count; ++j) {
        const int32_t band = numbers[j], k = LineOfBand(type, band);
        float* w = e.work[k];
        const float* r = e.ring[k];
        // The delayed block is copied out of the ring into a straight buffer, where the gain can
        // be applied in place.
        for (int32_t i = 0, at = start; i < values; ++i) {
            w[i] = r[at];
            if (++at >= e.ringFloats) at = 0;
        }
        // The band has already been delayed at this point, so skipping its dynamics does not shift
        // it in time.
        if (bypassAll || m.BypassDynamics) {
            e.bandGainDb[band - 1].store(0.0f, std::memory_order_relaxed);
            continue;
        }
        // The processor also gets the ring itself: from the block's position, the values up to the
        // look-ahead further on are input that has not been output yet.
        DelayLine line;
        line.start = e.ring[k];
        line.allocated = e.ringFloats;
        line.read2 = start;
        line.delay = 2 * e.lookAhead;
        e.bandGainDb[band - 1].store(ApplyLookAheadGain(0, nullptr, &e.processors[band - 1], w, n, 2, e.bandGain[band - 1],
                                                        0, limit, band, &line, nullptr),
                                     std::memory_order_relaxed);
    }
    // Returns before the solo and the output gain, so neither acts on a bypassed signal.
    if (bypassAll) {
        std::memcpy(out, e.work[0], size_t(values) * sizeof(float));
        return;
    }
    // Solo only chooses what is output. All bands of the layout have been processed above, so
    // their levels stay current when solo is switched off.
    if (m.MuteFlag) {
        // A band the layout lacks is silence.
        const int32_t k = LineOfBand(type, m.Band);
        if (k < 0) std::memset(out, 0, size_t(values) * sizeof(float));
        else std::memcpy(out, e.work[k], size_t(values) * sizeof(float));
    } else {
        std::memcpy(out, e.work[LineOfBand(type, numbers[0])], size_t(values) * sizeof(float));
        for (int32_t j = 1; j < count; ++j) {
            const float* w = e.work[LineOfBand(type, numbers[j])];
            for (int32_t i = 0; i < values; ++i) out[i] += w[i];
        }
    }
    if (m.Vol != 0.0f) {
        // Decibels to an amplitude factor: 6 dB gives 10^0.3, about 1.995.
        const float g = std::pow(10.0f, m.Vol / 20.0f);
        for (int32_t i = 0; i < values; ++i) out[i] *= g;
    }
}

// ---- the master sections' engines ----

struct MasterSlot {
    // Null marks a free slot; otherwise this is the key by which SlotOf finds the section's
    // engine.
    std::atomic<const MasterSection*> section{nullptr};
    void* engine = nullptr;  // OldMultibandEngine, swapped whole
    std::atomic<void*> running{nullptr};  // the engine the stage last primed
};
// When all slots are taken, a further section gets none and its preparation returns false.
constexpr int32_t kMasterSlots = 8;
MasterSlot g_Master[kMasterSlots];

void RetireEngine(void* p) { FreeOldMultiband(static_cast<OldMultibandEngine*>(p)); }

MasterSlot* SlotOf(const MasterSection* ms, bool make) {
    for (MasterSlot& s : g_Master)
        if (s.section.load(std::memory_order_acquire) == ms) return &s;
    if (!make) return nullptr;
    // A slot is free only with both its section and its engine gone.
    for (MasterSlot& s : g_Master)
        if (!s.section.load(std::memory_order_acquire) && !s.engine) {
            s.section.store(ms, std::memory_order_release);
            return &s;
        }
    return nullptr;
}

void Replace(MasterSlot& s, OldMultibandEngine* made) {
    // The exchange puts the new engine, or null, in place in one step. The old one goes to
    // RtRetire instead of being deleted here, because the audio thread may still be running it.
    void* old = __atomic_exchange_n(&s.engine, static_cast<void*>(made), __ATOMIC_ACQ_REL);
    if (old) RtRetire(old, RetireEngine);
}

template <class S>
void ToFloat(const S* in, float* out, int32_t values) {
    if (!in) {
        std::memset(out, 0, size_t(values) * sizeof(float));
        return;
    }
    // A four-byte sample is a float on the unit scale and is raised to the 16-bit scale the engine
    // works on, 0.5 becoming 16384; 16-bit samples already are on it.
    for (int32_t i = 0; i < values; ++i) out[i] = sizeof(S) == 4 ? float(in[i]) * 32768.0f : float(in[i]);
}
void FromFloat(const float* in, int16_t* out, int32_t values) {
    // Clamping comes before rounding so that the value fits: 40000 becomes 32767 instead of
    // wrapping round to a negative number.
    for (int32_t i = 0; i < values; ++i) out[i] = int16_t(std::lrint(std::clamp(in[i], -32767.0f, 32767.0f)));
}
void FromFloat(const float* in, float* out, int32_t values) {
    for (int32_t i = 0; i < values; ++i) out[i] = in[i] * (1.0f / 32768.0f);
}

template <class S>
void MasterBlock(OldMultibandEngine& e, S* block, const S* lookahead, int32_t frames, bool prime) {
    // One block of delay, taken from the look-ahead: the output stays aligned with the block.
    if (prime) {
        // The look-ahead fills up what the crossovers leave of one block. With 4000 frames and a
        // crossover delay of 748 it is 3252, 4000 in all, so feeding the next block brings out
        // exactly the current one.
        RestartOldMultiband(e, frames - OldMultibandCrossoverDelay(e));
        for (int32_t at = 0; at < frames; at += kCrossoverChunk) {
            const int32_t n = std::min(kCrossoverChunk, frames - at);
            ToFloat(block + 2 * at, e.in, 2 * n);
            // Priming only loads the current block into the filters and rings; what comes out
            // meanwhile is the silence of the restart and is dropped.
            RunOldMultiband(e, e.in, e.discard, n);
        }
    }
    for (int32_t at = 0; at < frames; at += kCrossoverChunk) {
        const int32_t n = std::min(kCrossoverChunk, frames - at);
        // Without priming, the old contents of block are never read: its output comes from what
        // the previous call fed as look-ahead. A missing look-ahead is fed as silence, so the last
        // block still comes out.
        ToFloat(lookahead ? lookahead + 2 * at : nullptr, e.in, 2 * n);
        RunOldMultiband(e, e.in, e.in, n);
        FromFloat(e.in, block + 2 * at, 2 * n);
    }
}

}  // namespace

int32_t OldMultibandBandNumbers(int32_t filtertype, int32_t numbers[4]) {
    // Entries past the returned count are left unset, so callers must loop by the count.
    switch (filtertype) {
    case 1: numbers[0] = 1, numbers[1] = 4; return 2;
    case 2: numbers[0] = 1, numbers[1] = 2, numbers[2] = 4; return 3;
    case 3: numbers[0] = 1, numbers[1] = 2, numbers[2] = 3, numbers[3] = 4; return 4;
    default: numbers[0] = 1; return 1;
    }
}

int32_t OldMultibandCrossoverDelay(const OldMultibandEngine& e) {
    int32_t d = 0;
    // A linear-phase filter of N taps delays by (N - 1) / 2 frames, 499 for 999 taps. The one-band
    // layout has no filters and gives 0.
    for (int32_t k = 0; k < LayoutFilters(e.settings.Filtertype); ++k) d += (e.taps[k] - 1) / 2;
    return d;
}

void CommitOldMultibandBands(OldMultibandEngine& e, const DynamicsRecord* bands) {
    for (int32_t k = 0; k < 4; ++k) {
        // Without records the bands get default ones.
        DynamicsRecord r = bands ? bands[k] : DynamicsRecord{};
        // The copy owns no table: the band processors never distort.
        r.distortionTable = r.pendingTable = r.retiredTable = nullptr;
        r.pendingState = 0;
        r.ratio = std::max(r.ratio, 0.1f);
        UpdateDynamicsCoefficients(r, e.rate, false, false);
        // This clears the running state and writes straight into the live processors, so it suits
        // an engine that is not running; for a running one PublishOldMultibandBands keeps the
        // state.
        ResetDynamicsState(r);
        e.processors[k] = r;
    }
}

void PublishOldMultibandBands(OldMultibandEngine& e, const DynamicsRecord* bands, const OldMultibandSettings& s) {
    // A set not yet taken is taken back; one being copied is waited for (a short copy).
    for (;;) {
        int32_t ready = 1;
        // A failed exchange leaves the flag's current value in ready: 0 means nothing is pending
        // and the set may be written, 2 means the audio thread is copying it and the loop tries
        // again.
        if (e.pendingFlag.compare_exchange_strong(ready, 0, std::memory_order_acquire) || ready == 0) break;
        std::this_thread::yield();
    }
    for (int32_t k = 0; k < 4; ++k) {
        DynamicsRecord r = bands ? bands[k] : DynamicsRecord{};
        r.distortionTable = r.pendingTable = r.retiredTable = nullptr;
        r.pendingState = 0;
        r.ratio = std::max(r.ratio, 0.1f);
        // The running state is not reset here because TakePendingBands replaces it with the live
        // one.
        UpdateDynamicsCoefficients(r, e.rate, false, false);
        e.pendingProcessors[k] = r;
    }
    const OldMultibandSettings c = Clamped(s);
    e.pendingMuteFlag = c.MuteFlag, e.pendingBand = c.Band, e.pendingVol = c.Vol;
    e.pendingBypassAll = c.BypassAll, e.pendingBypassDynamics = c.BypassDynamics;
    // Must come last: the release store makes all the writes above visible to the thread that then
    // sees 1.
    e.pendingFlag.store(1, std::memory_order_release);
}

bool OldMultibandNeedsRedesign(const OldMultibandSettings& a, const OldMultibandSettings& b) {
    // DisPrev and PrevLen are compared along with the filter settings because a published set does
    // not carry them. Solo, band, gain and bypasses are left out, as publishing is enough for
    // them.
    return a.Filtertype != b.Filtertype || a.Freq_1 != b.Freq_1 || a.Freq_2 != b.Freq_2 || a.Freq_3 != b.Freq_3 ||
           a.Quality != b.Quality || a.Steepness != b.Steepness || a.DisPrev != b.DisPrev || a.PrevLen != b.PrevLen;
}

OldMultibandEngine* MakeOldMultiband(const OldMultibandSettings& settings, const DynamicsRecord* bands, int32_t rate,
                                     int32_t maxLookAheadFrames) {
    auto* e = new (std::nothrow) OldMultibandEngine();
    if (!e) return nullptr;
    e->settings = Clamped(settings);
    e->rate = rate > 0 ? rate : 44100;
    // The upper bound of 1048576 frames keeps the ring size within 32 bits.
    e->maxLookAhead = std::clamp(maxLookAheadFrames, 0, 1 << 20);
    // The order matters: MakeBuffers sizes the alignment from the filters and tap counts that
    // MakeSet leaves.
    if (!MakeSet(*e) || !MakeBuffers(*e)) {
        FreeOldMultiband(e);
        return nullptr;
    }
    ComputeResponse(*e);
    CommitOldMultibandBands(*e, bands);
    // The engine starts with no look-ahead; whoever runs it asks for its own with another restart.
    RestartOldMultiband(*e, 0);
    return e;
}

void FreeOldMultiband(OldMultibandEngine* e) {
    // A half-made engine may come here too: buffers not yet obtained are null, and deleting null
    // does nothing.
    if (!e) return;
    FreeCrossoverSet(e->set);
    for (int32_t k = 0; k < 4; ++k) {
        delete[] e->ring[k];
        delete[] e->align[k];
        delete[] e->split[k];
        delete[] e->work[k];
    }
    delete[] e->in;
    delete[] e->discard;
    delete e;
}

void RestartOldMultiband(OldMultibandEngine& e, int32_t lookAheadFrames) {
    e.lookAhead = std::clamp(lookAheadFrames, 0, e.maxLookAhead);
    if (e.set) ResetCrossoverMemory(*e.set);
    for (int32_t k = 0; k < 4; ++k) {
        // The whole ring is cleared because the next reads begin the look-ahead behind the write
        // position, where old sound would otherwise come out.
        if (e.ring[k]) std::fill(e.ring[k], e.ring[k] + e.ringFloats, 0.0f);
        if (e.align[k]) std::fill(e.align[k], e.align[k] + 2 * e.alignFrames[k], 0.0f);
        e.alignAt[k] = 0;
        ResetDynamicsState(e.processors[k]);
    }
    e.write = 0;
}

void RunOldMultiband(OldMultibandEngine& e, const float* in, float* out, int32_t n) {
    if (!e.set || !e.in) return;
    // Taken once per call and not per chunk, so that one call runs under one set of settings
    // throughout.
    TakePendingBands(e);
    // A chunk's input is taken whole before its output is written, so in may be out.
    for (int32_t at = 0; at < n; at += kCrossoverChunk)
        RunChunk(e, in + 2 * at, out + 2 * at, std::min(kCrossoverChunk, n - at));
}

OldMultibandSettings MasterMultibandSettings(const MasterSection& ms) {
    const int32_t* w = ms.ms_MultibandSettings;
    OldMultibandSettings s;
    s.Quality = w[0];
    s.Freq_1 = w[1];
    s.Freq_2 = w[2];
    s.Freq_3 = w[3];
    float steep = 15.0f;
    // This word holds the bits of a float, so they are copied; a conversion would read them as a
    // whole number.
    std::memcpy(&steep, &w[4], sizeof steep);
    s.Steepness = std::isfinite(steep) ? steep : 15.0f;
    s.Filtertype = w[6];
    s.MuteFlag = w[7];
    s.Vol = float(w[11]);
    s.Band = w[12];
    s.DisPrev = w[14];
    s.PrevLen = 12000;  // the real-time bound
    return Clamped(s);
}

bool PrepareMasterMultiband(MasterSection* ms, int32_t rate) {
    if (!ms) return false;
    if (!(ms->ms_Flags & kMsMultiband)) {
        ReleaseMasterMultiband(ms);
        return false;
    }
    return PrepareMasterMultibandFrom(ms, MasterMultibandSettings(*ms), ms->ms_MultibandBand, rate);
}

bool PrepareMasterMultibandFrom(const MasterSection* ms, const OldMultibandSettings& settings,
                                const DynamicsRecord* bands, int32_t rate) {
    MasterSlot* slot = ms ? SlotOf(ms, true) : nullptr;
    if (!slot) return false;
    // The largest sub-block the stage hands over (a quarter of 32000 frames).
    OldMultibandEngine* made = MakeOldMultiband(settings, bands, rate, 8000);
    if (!made) return false;  // the previous engine, if any, keeps playing
    // The new engine has not been primed. It differs from the slot's running pointer, and this
    // makes the stage prime it at its next block.
    Replace(*slot, made);
    return true;
}

void ReleaseMasterMultiband(const MasterSection* ms) {
    if (MasterSlot* slot = ms ? SlotOf(ms, false) : nullptr) {
        // The engine goes before the section, so the slot does not look free while it still holds
        // an engine.
        Replace(*slot, nullptr);
        slot->section.store(nullptr, std::memory_order_release);
    }
}

void FreeMasterMultibands() {
    for (MasterSlot& s : g_Master) {
        // Frees directly, without RtRetire, so no audio block may be using an engine by then.
        FreeOldMultiband(static_cast<OldMultibandEngine*>(s.engine));
        s.engine = nullptr;
        s.running = nullptr;
        s.section.store(nullptr);
    }
}

OldMultibandEngine* MasterMultibandEngine(const MasterSection* ms) {
    MasterSlot* s = SlotOf(ms, false);
    // Null both for a section without a slot and for a slot whose engine has gone.
    return s ? static_cast<OldMultibandEngine*>(RtLatchedPointer(&s->engine)) : nullptr;
}

void FillOldMultibandHostEntries(DspHostService& host) {
    host.MasterMultibandBlock = [](MasterSection* ms, int32_t isFloat, void* block, const void* lookahead,
                                   int32_t frames, int32_t prime) {
        MasterSlot* s = SlotOf(ms, false);
        auto* e = s ? static_cast<OldMultibandEngine*>(RtLatchedPointer(&s->engine)) : nullptr;
        // Without an engine the block is left as it came.
        if (!e || !block || frames <= 0) return;
        // A new engine, or a stage that restarted, primes with the block itself.
        const bool restart = prime || s->running.load(std::memory_order_relaxed) != e;
        if (isFloat)
            MasterBlock(*e, static_cast<float*>(block), static_cast<const float*>(lookahead), frames, restart);
        else
            MasterBlock(*e, static_cast<int16_t*>(block), static_cast<const int16_t*>(lookahead), frames, restart);
        s->running.store(e, std::memory_order_relaxed);
    };
    host.ReleaseMasterEngine = [](int32_t which) {
        if (which != 1) return;
        // Only the note of the primed engine is cleared, so each engine stays and primes again at
        // its next block.
        for (MasterSlot& s : g_Master) s.running.store(nullptr, std::memory_order_relaxed);
    };
}
