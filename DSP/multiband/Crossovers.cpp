/*
 * Builds and runs the linear-phase band splitter. Settings become pass and stop edges, the edges
 * give odd tap counts, and each low-pass is designed or copied from a store of recent designs.
 * Each filter also gets a history line and a delay equal to its group delay, so the high side is
 * the delayed input minus the low side. A finished set is published through the engine's
 * crossoverSet pointer, and the set it replaces is retired. SplitBands then cascades the stages,
 * carrying filter and delay memory from chunk to chunk.
 */
#include "DSP/multiband/Crossovers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <span>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/FilterDesign.h"
#include "DSP/multiband/KeptResults.h"
#include "DSP/ParamBridge.h"
#include "core/RtRetire.h"

namespace {

// Both in dB: ripple is the allowed deviation in the pass band, level the height of the stop band.
// CrossoverTapCount turns them into linear deviations.
struct QualityRow {
    double ripple, level;
};
constexpr QualityRow kQuality[4] = {{0.2, -30.0}, {0.1, -35.0}, {0.1, -45.0}, {0.05, -75.0}};
constexpr double kWidthIndex = 15.0;

QualityRow Row(int32_t quality) { return kQuality[quality >= 1 && quality <= 4 ? quality - 1 : 0]; }

// o and v of the edge rule.
void WidthFactors(double* o, double* v) {
    *o = std::pow(2.0, kWidthIndex / 4.0 + 0.75);
    *v = (*o - 1.0) * 0.5 + 1.0;
}

void Widen(CrossoverEdge& upper, const CrossoverEdge& lower, double minimum, bool self) {
    // Only the stop edge moves, and only upwards. For 20 Hz at 44100 the edges are 0.0000384 and
    // 0.000869, closer than 0.00095, so stop becomes 0.000988. This bounds the filter length at
    // low frequencies.
    const double from = self ? upper.pass : lower.pass;
    if (upper.stop - from < minimum) upper.stop = from + minimum;
}

void Bound(CrossoverEdge* e, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // Keeps the stop edge below 0.5, half the rate, so some stop band remains. Only the first
        // pass edge gets a floor below.
        if (e[i].stop >= 0.476) e[i].stop = 0.476;
        if (e[i].stop <= 1e-8) e[i].stop = 1e-8;
    }
    if (e[0].pass <= 1e-8) e[0].pass = 1e-8;
}

void DelayStereoRing(StereoDelay& d, const float* in, float* out, int32_t n) {
    if (d.frames <= 0 || !d.ring) {
        if (out != in) std::memmove(out, in, size_t(2 * n) * sizeof(float));
        return;
    }
    const int32_t size = 2 * d.frames;
    int32_t at = d.at;
    for (int32_t i = 0; i < 2 * n; ++i) {
        // The input is read before the output is written, which lets in and out be the same
        // buffer. The slot read holds the sample of d.frames frames ago, as the ring is exactly
        // that long.
        const float x = in[i];
        out[i] = d.ring[at];
        d.ring[at] = x;
        if (++at >= size) at = 0;
    }
    d.at = at;
}

// One tap at a time over the whole chunk: the inner loop has no dependency and vectorises.
void FilterStereo(CrossoverSet& s, int32_t k, const float* in, float* out, int32_t n) {
    // The history line holds the last m inputs of a channel followed by the new chunk. The line
    // and scratch[0] have room for kCrossoverChunk new samples, so n must not exceed that.
    const int32_t taps = s.taps[k], m = taps - 1;
    const float* h = s.lowpass[k];  // symmetric: its own reverse
    float* acc = s.scratch[0];
    for (int32_t ch = 0; ch < 2; ++ch) {
        float* line = s.history[k][ch];
        for (int32_t i = 0; i < n; ++i) line[m + i] = in[2 * i + ch];
        std::fill(acc, acc + n, 0.0f);
        for (int32_t t = 0; t < taps; ++t) {
            const float c = h[taps - 1 - t];
            const float* x = line + t;
            for (int32_t i = 0; i < n; ++i) acc[i] += c * x[i];
        }
        for (int32_t i = 0; i < n; ++i) out[2 * i + ch] = acc[i];
        // The last m inputs move to the front as the past of the next chunk. The regions overlap
        // when n < m, hence memmove.
        std::memmove(line, line + n, size_t(m) * sizeof(float));
    }
}

// Mode 4 needs no filter: the input is then one band.
int32_t LayoutFilters(int32_t mode) { return mode == 1 ? 1 : mode == 2 ? 2 : mode == 3 ? 3 : 0; }

struct MultibandSettings {
    int32_t mode = 0, quality = 0, remez = 0;
    float freq[3] = {};
};

MultibandSettings ReadSettings(CDSPAEngine& e) {
    MultibandSettings m;
    CAudioEffect* fx = e.multibandEffect;
    // Mode 0 means no effect is attached, and MakeMultibandCrossovers makes no set from it. With
    // an effect the mode is 1..4.
    if (!fx) return m;
    CDSPAParamBridge bridge;
    bridge.engine = &e;
    bridge.effect = fx;
    const int32_t type = int32_t(bridge.GetCrossoverParam("FilterType"));
    m.mode = type >= 1 && type <= 4 ? type : 4;  // 0 acts as the single band
    m.quality = std::clamp(int32_t(bridge.GetCrossoverParam("Quality")), 1, 4);
    m.freq[0] = bridge.GetCrossoverParam("freq1");
    m.freq[1] = bridge.GetCrossoverParam("freq2");
    m.freq[2] = bridge.GetCrossoverParam("freq3");
    m.remez = fx->GetParameterValue(140) > 0.5f ? 1 : 0;
    return m;
}

// The last designs made: a design is a function of its length, edges and method only, and
// every project load and settings change designs the same few filters again (the equiripple
// exchange of a 999-tap filter takes milliseconds).
struct Design {
    // method is 0 for the windowed sinc, 1 for DesignRemezLowpass, 2 for the direct RemezFir call.
    // It records what was asked for, so a sinc made after a failed exchange is found again under 1
    // or 2.
    int32_t n = 0, method = 0;
    double pass = 0.0, stop = 0.0;
    bool whole = false;  // the whole row was written (the windowed sinc), else its n taps
    float taps[kMultibandTapBufferFloats] = {};
};
KeptResults<Design, 8>& TheDesigns() {
    // Allocated once and never deleted, so no destructor runs on it at program exit.
    static auto* d = new KeptResults<Design, 8>;
    return *d;
}

bool FindDesign(int32_t n, int32_t method, const CrossoverEdge& edge, float* taps) {
    // The edges are compared exactly, so the smallest change of a frequency is a different design.
    return TheDesigns().Find(
        [&](const Design& k) { return k.n == n && k.method == method && k.pass == edge.pass && k.stop == edge.stop; },
        [&](const Design& k) { std::memcpy(taps, k.taps, sizeof(float) * size_t(k.whole ? kMultibandTapBufferFloats : n)); });
}

void KeepDesign(int32_t n, int32_t method, const CrossoverEdge& edge, const float* taps, bool whole) {
    TheDesigns().Keep([&](Design& k) {
        k.n = n, k.method = method, k.pass = edge.pass, k.stop = edge.stop, k.whole = whole;
        std::memcpy(k.taps, taps, sizeof(float) * size_t(whole ? kMultibandTapBufferFloats : n));
    });
}

}  // namespace

int32_t CrossoverTapCount(int32_t quality, double pass, double stop, int32_t lo, int32_t hi) {
    const QualityRow r = Row(quality);
    const double a = std::pow(10.0, 0.05 * r.ripple), s = std::pow(10.0, 0.05 * r.level);
    // With quality 4 the deviations are 0.00577 and 0.000178, so l is 4.99. A width of 0.1038
    // (2500 Hz at 44100) gives 32.05, cut to 32, then lowered to 31 to be odd.
    const double l = std::log10(1.0 / (s * (a - 1.0) * 10.0));
    const double width = std::max(stop - pass, 1e-9);
    double t = std::trunc(l / width * 2.0 / 3.0);
    // Clamped while still a double, so a tiny width cannot overflow the conversion to int32_t.
    t = std::clamp(t, double(lo), double(hi));
    int32_t taps = int32_t(t);
    if (taps % 2 == 0) --taps;
    // Lowering an even count by one may fall below lo; this returns to the smallest odd length
    // allowed.
    return std::max(taps, lo % 2 ? lo : lo + 1);
}

void MultibandCrossoverEdges(int32_t quality, const float freqIn[3], int32_t mode, int32_t rate, CrossoverEdge e[3]) {
    double o = 0, v = 0;
    WidthFactors(&o, &v);
    double f[3] = {freqIn[0], freqIn[1], freqIn[2]};
    // Defaults go in before the ordering, so an unset third crossover sorts as 10000 Hz and not as
    // the lowest.
    if (f[0] <= 0) f[0] = 200;
    if (f[1] <= 0) f[1] = 2500;
    if (f[2] <= 0) f[2] = 10000;
    // Three bands use only the first two frequencies, so only those are ordered. Mode 1 uses the
    // first as it stands.
    if (mode == 2) f[0] = std::min(f[0], f[1]);
    if (mode == 3) std::sort(f, f + 3);
    const double r = rate > 0 ? rate : 44100;
    for (int32_t i = 0; i < 3; ++i) {
        // v is (o + 1) / 2, which puts the crossover frequency midway between the edges. With o =
        // 22.63 and v = 11.81, 2500 Hz at 44100 is 0.0567, with pass 0.0048 and stop 0.1086.
        e[i].pass = f[i] / r / v;
        e[i].stop = o * e[i].pass;
    }
    // Each stop edge must clear its own pass edge and those of the lower crossovers by the minimum
    // width.
    Widen(e[0], e[0], 0.00095, true);
    Widen(e[1], e[1], 0.0095, true);
    Widen(e[1], e[0], 0.0095, false);
    Widen(e[2], e[2], 0.019, true);
    Widen(e[2], e[1], 0.019, false);
    Widen(e[2], e[0], 0.019, false);
    // Follows the widening, which may push a stop edge past the limit, and precedes the tap
    // counts, which need the final width.
    Bound(e, 3);
    e[0].taps = CrossoverTapCount(quality, e[0].pass, e[0].stop, 7, 1023);
    e[1].taps = CrossoverTapCount(quality, e[1].pass, e[1].stop, 5, 301);
    e[2].taps = CrossoverTapCount(quality, e[2].pass, e[2].stop, 3, 151);
}

void OldMultibandCrossoverEdges(int32_t quality, const int32_t freqIn[3], int32_t layout, int32_t rate,
                                CrossoverEdge e[3]) {
    double o = 0, v = 0;
    WidthFactors(&o, &v);
    const double r = rate > 0 ? rate : 44100;
    const double fallback[3] = {200, 2500, 10000};
    double x[3];
    for (int32_t i = 0; i < 3; ++i) x[i] = (freqIn[i] > 0 ? freqIn[i] : fallback[i]) / r;
    // The older engine's order rule, not a sort: a crossover that overtakes the next is moved
    // onto it.
    if (layout == 3) {
        // Crossovers at 5000, 2500 and 1000 Hz all end at 1000 here, where a sort would keep three
        // different ones.
        if (x[0] > x[1] || x[0] > x[2]) x[0] = std::min(x[1], x[2]);
        if (x[1] > x[2]) x[1] = x[2];
        if (x[1] < x[0]) x[1] = x[0];
        if (x[2] < x[1] || x[2] < x[0]) x[2] = std::max(x[0], x[1]);
    } else if (layout == 2 && x[0] > x[1]) {
        x[0] = x[1];
    }
    for (int32_t i = 0; i < 3; ++i) {
        e[i].pass = x[i] / v;
        e[i].stop = o * e[i].pass;
    }
    Widen(e[0], e[0], 0.00095, true);
    Widen(e[1], e[1], 0.0095, true);
    Widen(e[1], e[0], 0.0095, false);
    Widen(e[2], e[2], 0.019, true);
    Widen(e[2], e[1], 0.019, false);
    Widen(e[2], e[0], 0.019, false);
    for (CrossoverEdge& k : std::span(e, 3))
        if (k.stop >= 0.476) k.stop = 0.476;
    if (e[0].pass <= 1e-8) e[0].pass = 1e-8;
    // Odd lengths throughout (999 for the first), so each crossover delays a whole number of
    // samples and the bands sum to the delayed input.
    e[0].taps = CrossoverTapCount(quality, e[0].pass, e[0].stop, 3, 999);
    e[1].taps = CrossoverTapCount(quality, e[1].pass, e[1].stop, 3, 301);
    e[2].taps = CrossoverTapCount(quality, e[2].pass, e[2].stop, 3, 151);
}

void EnhancerCrossoverEdges(int32_t quality, float freq1, float freq2, int32_t rate, CrossoverEdge e[2]) {
    double o = 0, v = 0;
    WidthFactors(&o, &v);
    const double r = rate > 0 ? rate : 44100;
    // A first crossover above the second is moved onto it. There are no defaults here: a frequency
    // of 0 stays 0 until the widening and bounds act on its edges.
    const double f[2] = {std::min(freq1, freq2), double(freq2)};
    for (int32_t i = 0; i < 2; ++i) {
        e[i].pass = f[i] / r / v;
        e[i].stop = o * e[i].pass;
    }
    Widen(e[0], e[0], 0.00095, true);
    Widen(e[1], e[1], 0.0095, true);
    Widen(e[1], e[0], 0.0095, false);
    Bound(e, 2);
    // At most 499 taps, which fits kEnhancerTapBufferFloats.
    e[0].taps = CrossoverTapCount(quality, e[0].pass, e[0].stop, 7, 499);
    e[1].taps = CrossoverTapCount(quality, e[1].pass, e[1].stop, 5, 301);
}

bool MakeStereoDelay(StereoDelay& d, int32_t frames) {
    // A negative length counts as 0, which needs no ring and makes the delay a plain copy. An
    // earlier ring is overwritten, not freed, so the delay must be empty on entry.
    d.frames = std::max(frames, 0);
    d.at = 0;
    if (d.frames == 0) return true;
    d.ring = new (std::nothrow) float[size_t(2 * d.frames)]();
    return d.ring != nullptr;
}

void ClearStereoDelay(StereoDelay& d) {
    if (d.ring) std::fill(d.ring, d.ring + 2 * d.frames, 0.0f);
    d.at = 0;
}

void RunStereoDelay(StereoDelay& d, const float* in, float* out, int32_t n) { DelayStereoRing(d, in, out, n); }

void SwapInCrossoverSet(CDSPAEngine& e, CrossoverSet* made) {
    // The exchange publishes the finished set, so made must be complete before the call and
    // belongs to the engine afterwards. The old set is retired because the audio thread may still
    // be using it.
    void* old = __atomic_exchange_n(&e.crossoverSet, static_cast<void*>(made), __ATOMIC_ACQ_REL);
    if (old) RtRetire(old, [](void* p) { FreeCrossoverSet(static_cast<CrossoverSet*>(p)); });
}

bool DesignCrossoverFilter(CrossoverSet& s, int32_t k, const CrossoverEdge& edge, bool remez) {
    // At least 1, so that made = 0 below can never be taken for a successful design.
    const int32_t n = std::clamp(edge.taps, 1, kMultibandTapBufferFloats - 1);
    float* taps = s.lowpass[k];
    // The direct exchange is used only above 500 taps and only when the set asks for it through
    // longRemez.
    const int32_t method = !remez ? 0 : n > 500 && s.longRemez ? 2 : 1;
    if (!FindDesign(n, method, edge, taps)) {
        int32_t made = 0;
        if (method == 2) {
            const double bands[4] = {0.0, edge.pass, edge.stop, 0.5};
            // The pass band error weighs twice as much as the stop band error.
            const double desired[2] = {1.0, 0.0}, weights[2] = {2.0, 1.0};
            made = RemezFir(taps, n, 2, bands, desired, weights, 1) ? n : 0;
        } else if (method == 1) {
            made = DesignRemezLowpass(taps, n, edge.pass, edge.stop);
        }
        // Reached by method 0 and by an exchange that failed. The row is cleared first, and
        // KeepDesign is told to store all of it.
        if (made != n) {
            std::fill(taps, taps + kMultibandTapBufferFloats, 0.0f);
            WindowedSincLowpassMid(taps, n, edge.pass, edge.stop);
        }
        KeepDesign(n, method, edge, taps, made != n);
    }
    s.taps[k] = n;
    for (float*& line : s.history[k]) {
        // n - 1 past samples plus one chunk, zeroed so the filter starts from silence. Call this
        // once per filter of a fresh set, since existing lines would be overwritten without being
        // freed.
        line = new (std::nothrow) float[size_t(n - 1 + kCrossoverChunk)]();
        if (!line) return false;
    }
    // A symmetric filter of odd length n delays by (n - 1) / 2 whole frames, so 31 taps need 15.
    return MakeStereoDelay(s.highDelay[k], (n - 1) / 2);
}

bool MakeChunkScratch(CrossoverSet& s) {
    s.chunkFrames = kCrossoverChunk;
    s.scratch[0] = new (std::nothrow) float[kCrossoverChunk];
    s.scratch[1] = new (std::nothrow) float[kCrossoverChunk];
    return s.scratch[0] && s.scratch[1];
}

void FreeCrossoverSet(CrossoverSet* s) {
    // Pointers in a new set start null and delete[] ignores null, so a half-built set can be freed
    // here too.
    if (!s) return;
    delete[] s->align.ring;
    delete[] s->tail[0].ring;
    delete[] s->tail[1].ring;
    for (float* w : s->work) delete[] w;
    for (int32_t k = 0; k < 3; ++k) {
        delete[] s->history[k][0];
        delete[] s->history[k][1];
        delete[] s->highDelay[k].ring;
    }
    delete[] s->scratch[0];
    delete[] s->scratch[1];
    delete s;
}

CrossoverSet* MakeMultibandCrossovers(CDSPAEngine& e, int32_t rate) {
    const MultibandSettings m = ReadSettings(e);
    if (!m.mode) return nullptr;
    auto* s = new (std::nothrow) CrossoverSet();
    if (!s) return nullptr;
    s->rate = rate;
    s->mode = m.mode;
    s->quality = m.quality;
    s->remezFirst = m.remez;
    // The frequencies are kept as read, before defaults and ordering, because CrossoverSetCurrent
    // compares them with freshly read ones.
    std::memcpy(s->freq, m.freq, sizeof s->freq);
    s->filterCount = LayoutFilters(m.mode);
    bool ok = MakeChunkScratch(*s);
    CrossoverEdge edge[3];
    MultibandCrossoverEdges(m.quality, m.freq, m.mode, rate, edge);
    CAudioEffect* fx = e.multibandEffect;
    // The second and third filters ask for the exchange every time, the first only when parameter
    // 140 is on.
    for (int32_t k = 0; k < s->filterCount && ok; ++k)
        ok = DesignCrossoverFilter(*s, k, edge[k], k > 0 || m.remez);
    if (!ok) {
        FreeCrossoverSet(s);
        return nullptr;
    }
    // Written back only after every filter was made, so a failed build leaves the effect's values
    // as they were.
    if (fx) {
        static const char* const kOrders[3] = {"filterordnung1", "filterordnung2", "filterordnung3"};
        CDSPAParamBridge bridge;
        bridge.engine = &e;
        bridge.effect = fx;
        for (int32_t k = 0; k < s->filterCount; ++k) {
            bridge.SetCrossoverParam(kOrders[k], float(s->taps[k]));
            if (float* kof = bridge.GetMultibandBuffer(k, kMultibandTapBufferFloats * 4))
                std::memcpy(kof, s->lowpass[k], sizeof s->lowpass[k]);
        }
    }
    return s;
}

bool CrossoverSetCurrent(const CrossoverSet* s, CDSPAEngine& e, int32_t rate) {
    if (!s) return false;
    const MultibandSettings m = ReadSettings(e);
    // A set without filters ignores the frequencies, so moving them in single-band mode causes no
    // rebuild.
    return s->rate == rate && s->mode == m.mode && s->quality == m.quality && s->remezFirst == m.remez &&
           (s->filterCount == 0 || std::memcmp(s->freq, m.freq, sizeof s->freq) == 0);
}

CrossoverSet* CurrentCrossovers(CDSPAEngine& e) {
    return static_cast<CrossoverSet*>(RtLatchedPointer(&e.crossoverSet));
}

int32_t UpdateMultibandCrossovers(CDSPAEngine& e, int32_t rate) {
    auto* now = static_cast<CrossoverSet*>(__atomic_load_n(&e.crossoverSet, __ATOMIC_ACQUIRE));
    if (CrossoverSetCurrent(now, e, rate)) return 1;
    CrossoverSet* made = MakeMultibandCrossovers(e, rate);
    // When no new set can be made the engine keeps its old one, stale but usable, and the result
    // is still 1.
    if (!made) return now ? 1 : 0;
    SwapInCrossoverSet(e, made);
    return 1;
}

void ResetCrossoverMemory(CrossoverSet& s) {
    for (int32_t k = 0; k < s.filterCount; ++k) {
        // Only the past samples need clearing, as each chunk overwrites the rest of the line
        // before it is read.
        for (float* line : s.history[k])
            if (line) std::fill(line, line + s.taps[k] - 1, 0.0f);
        ClearStereoDelay(s.highDelay[k]);
    }
    ClearStereoDelay(s.align);
    ClearStereoDelay(s.tail[0]);
    ClearStereoDelay(s.tail[1]);
}

void ReleaseEngineCrossovers(CDSPAEngine& e) {
    // Frees at once instead of retiring, so no thread may still be using the set.
    FreeCrossoverSet(static_cast<CrossoverSet*>(e.crossoverSet));
    e.crossoverSet = nullptr;
}

void BandPathDelays(const CrossoverSet& s, int32_t d[4]) {
    // Lengths of 999, 301 and 151 give 499, 150 and 75. In mode 3 the bands then leave 499, 649,
    // 724 and 724 frames late, so a caller must align them before summing.
    const int32_t g1 = s.filterCount >= 1 ? (s.taps[0] - 1) / 2 : 0;
    const int32_t g2 = s.filterCount >= 2 ? (s.taps[1] - 1) / 2 : 0;
    const int32_t g3 = s.filterCount >= 3 ? (s.taps[2] - 1) / 2 : 0;
    d[0] = g1;
    switch (s.mode) {
    case 1: d[1] = d[2] = 0; d[3] = g1; break;
    case 2: d[1] = g1 + g2; d[2] = 0; d[3] = g1 + g2; break;
    case 3: d[1] = g1 + g2; d[2] = d[3] = g1 + g2 + g3; break;
    default: d[0] = 0; d[1] = d[2] = d[3] = 0; break;
    }
}

void SplitBands(CrossoverSet& s, const float* in, int32_t n, float* const bands[4]) {
    // A chunk that is too long is dropped whole and the bands keep their old contents, so longer
    // blocks must be cut up by the caller.
    if (n <= 0 || n > s.chunkFrames) return;
    if (s.filterCount == 0) {
        if (bands[0]) std::memcpy(bands[0], in, size_t(2 * n) * sizeof(float));
        return;
    }
    // Each stage: low = LP(x); rest = x delayed by the low-pass's group delay - low. The
    // remainder goes on to the next stage, and the last remainder is the top band.
    float* order[3] = {bands[0], bands[1], bands[2]};
    const float* x = in;
    for (int32_t k = 0; k < s.filterCount; ++k) {
        float* low = order[k];
        // The top band's buffer carries the remainder between stages, so bands[3] must be given
        // whenever the layout has a filter.
        float* rest = bands[3];
        // The filter must run before the delay: from the second stage on, x is the rest buffer,
        // which the delay overwrites in place.
        FilterStereo(s, k, x, low, n);
        RunStereoDelay(s.highDelay[k], x, rest, n);
        for (int32_t i = 0; i < 2 * n; ++i) rest[i] -= low[i];
        x = rest;
    }
}
