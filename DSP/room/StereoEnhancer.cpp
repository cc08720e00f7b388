/*
 * Widens and pans a stereo stream in three bands, or as a whole, for offline ranges, the master
 * section's chunk pair, stream objects and the preview. The ui side publishes a parameter set,
 * MakeDesign turns a set into filters, work blocks and a ring, and StreamPiece runs each piece
 * through such a design. The master section and the preview latch the published design through an
 * atomic pointer, while an offline run and a stream object build their own. Restart flags and a
 * comparison with the last used design decide when the filter memory is cleared.
 */
#include "DSP/room/StereoEnhancer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "DSP/BlockOps.h"
#include "DSP/FilterDesign.h"
#include "DSP/multiband/Crossovers.h"
#include "core/Memory.h"
#include "core/ProgramState.h"
#include "core/RtRecords.h"
#include "core/RtRetire.h"
#include "core/ThreadRoles.h"

namespace {

// Both limits are odd, so clamping a tap count to them keeps it odd; DrawCurves relies on a centre
// tap at n / 2.
constexpr int32_t kMaxN1 = 349, kMaxN2 = 179;
// The work blocks hold this many frames, so the callers of StreamPiece cut longer runs into
// pieces.
constexpr int32_t kPiece = kCrossoverChunk;
constexpr int32_t kOfflineBlock = 8192;
constexpr int32_t kRingFrames = 8192;  // the real-time output delay: chunk - D, at most this
constexpr int32_t kCurvePoints = 1024, kSpectrum = 2048;
constexpr int32_t kDisplayMemType = 12;
constexpr float kCurvePeak = 920000.0f;

struct QualityRow {
    // Both in decibels: StereoEnhancerEdges turns a ripple of 0.1 into a deviation of about 0.0116
    // and an attenuation of 35 into a gain of about 0.0178.
    double ripple, attenuation;
};
constexpr QualityRow kQuality[4] = {{0.2, 30.0}, {0.1, 35.0}, {0.1, 45.0}, {0.05, 75.0}};

// One design: the crossovers with their memory (the user's), the bass alignment, the work
// blocks of one piece and the real-time output delay.
struct EnhancerDesign {
    CrossoverSet* set = nullptr;
    int32_t rate = 0, twochannel = 0, n1 = 0, n2 = 0, delay = 0;
    float* ring = nullptr;  // kRingFrames stereo frames
    // ringLength counts frames while ringAt counts floats, so ringAt runs from 0 to 2 x ringLength
    // - 1.
    int32_t ringLength = 0, ringAt = 0;
};

void FreeDesign(EnhancerDesign* d) {
    if (!d) return;
    FreeCrossoverSet(d->set);
    delete[] d->ring;
    delete d;
}

// Builds the whole design or nothing: after a failed step the partly built object goes to
// FreeDesign and null comes back. A single-band design has no filters, so its lengths and delay
// stay 0. The caller owns the result until it hands it to SwapInDesign.
EnhancerDesign* MakeDesign(const StereoEnhancerParams& p, int32_t rate) {
    auto* d = new (std::nothrow) EnhancerDesign();
    if (!d) return nullptr;
    d->rate = rate;
    d->twochannel = p.twochannel ? 1 : 0;
    auto* s = d->set = new (std::nothrow) CrossoverSet();
    d->ring = new (std::nothrow) float[2 * size_t(kRingFrames)]();
    bool ok = s && d->ring && MakeChunkScratch(*s);
    if (ok) {
        s->enhancer = 1;
        s->rate = rate;
        s->twoChannel = d->twochannel;
        // The offline and master loops use work[0] for input and work[4] for output; StreamPiece
        // keeps the bands in work[1] to work[3].
        for (float*& w : s->work) {
            w = new (std::nothrow) float[2 * size_t(kPiece)]();
            ok = ok && w;
        }
    }
    if (ok && d->twochannel) {
        CrossoverEdge edge[2];
        StereoEnhancerEdges(p, rate, edge);
        s->mode = 2;
        s->filterCount = 2;
        s->quality = p.quality;
        s->freq[0] = p.freq1;
        s->freq[1] = p.freq2;
        ok = DesignCrossoverFilter(*s, 0, edge[0], true) && DesignCrossoverFilter(*s, 1, edge[1], true);
        int32_t delays[4] = {};
        if (ok) BandPathDelays(*s, delays);
        // The bass leaves the split early by the second filter's delay.
        ok = ok && MakeStereoDelay(s->align, delays[1] - delays[0]);
        d->n1 = s->taps[0];
        d->n2 = s->taps[1];
        d->delay = delays[1];
    }
    if (!ok) {
        FreeDesign(d);
        return nullptr;
    }
    return d;
}

// Width, pan and the band mix of one piece; in (n frames) is the stream's next input.
void StreamPiece(EnhancerDesign& d, const StereoEnhancerParams& p, const float* in, int32_t n, float* out,
                 int32_t mono) {
    CrossoverSet& s = *d.set;
    // The whole signal takes the mid band's width and a fixed pan of 100. Only on this road may
    // out be the same block as in.
    if (!d.twochannel) {
        if (out != in) std::memcpy(out, in, size_t(2 * n) * sizeof(float));
        StereoWidthBlock(out, n, p.stereo[1], 100.0f, p.dirpan ? 1 : 0);
    } else {
        // The bands land in slots 0, 1 and 3 and slot 2 stays null, which is why the high band is
        // picked as bands[3] below.
        float* const bands[4] = {s.work[1], s.work[2], nullptr, s.work[3]};
        SplitBands(s, in, n, bands);
        // Delays the bass in place so that it lines up with the mid and high bands before they are
        // summed.
        RunStereoDelay(s.align, bands[0], bands[0], n);
        float* const order[3] = {bands[0], bands[1], bands[3]};
        for (int32_t k = 0; k < 3; ++k) StereoWidthBlock(order[k], n, p.stereo[k], p.pan[k], p.dirpan ? 1 : 0);
        // A solo band outside 1..3 is no solo: the bands are summed.
        const bool solo = p.mute && p.mutechannel >= 1 && p.mutechannel <= 3;
        // All three bands have been run by now, so solo only changes what is copied out and the
        // filter memory goes on without a gap.
        if (solo) {
            std::memcpy(out, order[p.mutechannel - 1], size_t(2 * n) * sizeof(float));
        } else {
            for (int32_t i = 0; i < 2 * n; ++i) out[i] = order[0][i] + order[1][i] + order[2][i];
        }
    }
    // Widths and pans can make the two sides differ, so a mono source gets their mean in both: 100
    // and 300 give 200 and 200.
    if (mono)
        for (int32_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = 0.5f * (out[2 * i] + out[2 * i + 1]);
}

// The split delays by D and the ring by chunk - D, together one chunk: a chunk of 1024 and a D of
// 200 give a ring of 824 frames. With D at or above the chunk the ring is empty and RingDelay does
// nothing.
void ResetDesign(EnhancerDesign& d, int32_t chunk) {
    ResetCrossoverMemory(*d.set);
    d.ringLength = std::clamp(chunk - d.delay, 0, kRingFrames);
    d.ringAt = 0;
    std::fill(d.ring, d.ring + 2 * size_t(kRingFrames), 0.0f);
}

void RingDelay(EnhancerDesign& d, float* block, int32_t n) {
    if (d.ringLength <= 0) return;
    const int32_t size = 2 * d.ringLength;
    for (int32_t i = 0; i < 2 * n; ++i) {
        const float x = block[i];
        // Reading the slot before overwriting it makes the delay exactly ringLength frames.
        block[i] = d.ring[d.ringAt];
        d.ring[d.ringAt] = x;
        if (++d.ringAt >= size) d.ringAt = 0;
    }
}

// The one ui-thread copy of what was published last; the audio side reads a copy replaced whole.
StereoEnhancerParams g_Published;
void* g_AudioParams = nullptr;  // StereoEnhancerParams*

void* g_Design = nullptr;  // EnhancerDesign*, replaced whole
EnhancerDesignKey g_Snapshot;

struct DisplayBuffers {
    float* curve[3] = {};
    float* spectrum = nullptr;
    // Turns 1 only when all four buffers exist; DesignEnhancerFilters and StereoEnhancerCurve
    // check it before they touch a curve.
    int32_t ready = 0;
    EnhancerReadouts readouts;
} g_Display;
// A real transform of 2048 points has 1025 complex bins, hence 2050 floats or 8200 bytes for the
// spectrum. The same sizes go to MyGlobalAlloc and MyGlobalFree.
constexpr int32_t kCurveBytes = (kCurvePoints + 2) * 4, kSpectrumBytes = (kSpectrum + 2) * 4;

// The audio side's state of the master section's stream.
struct RtStream {
    // Only compared with the latched design, not read through, since the design it names may have
    // been retired.
    EnhancerDesign* used = nullptr;
    StereoEnhancerParams params;
    int32_t chunk = 0;
} g_Rt;
// Asks the master stream to start anew. The audio side takes the request with an exchange, so one
// request causes one restart.
std::atomic<int32_t> g_RtRestart{0};

EnhancerDesign* PublishedDesign() { return static_cast<EnhancerDesign*>(__atomic_load_n(&g_Design, __ATOMIC_ACQUIRE)); }

// Publishes a design, or takes the current one out when made is null. The old one is retired
// instead of deleted because a render may still be running on it.
void SwapInDesign(EnhancerDesign* made) {
    void* old = __atomic_exchange_n(&g_Design, static_cast<void*>(made), __ATOMIC_ACQ_REL);
    if (old) RtRetire(old, [](void* p) { FreeDesign(static_cast<EnhancerDesign*>(p)); });
}

// Widths, pans, solo and dirpan are left out: StreamPiece takes them with each piece, so changing
// them needs no new filters.
EnhancerDesignKey KeyOf(const StereoEnhancerParams& p) {
    EnhancerDesignKey k;
    k.freq1 = p.freq1;
    k.freq2 = p.freq2;
    k.freq3 = p.freq3;
    k.quality = p.quality;
    k.scalex = p.scalex;
    k.scaley = p.scaley;
    k.twochannel = p.twochannel;
    return k;
}

bool SameKey(const EnhancerDesignKey& a, const EnhancerDesignKey& b) {
    return a.freq1 == b.freq1 && a.freq2 == b.freq2 && a.freq3 == b.freq3 && a.quality == b.quality &&
           a.scalex == b.scalex && a.scaley == b.scaley && a.twochannel == b.twochannel;
}

// The display curves and readouts of a design (ui thread, the buffers ready).
void DrawCurves(const EnhancerDesign& d) {
    float* spectrum = g_Display.spectrum;
    float magnitude[4][kCurvePoints + 2] = {};
    const CrossoverSet& s = *d.set;
    // Curves 0 and 1 are the low-pass and high-pass of the first crossover, 2 and 3 those of the
    // second. The transform overwrites the spectrum, so each turn fills it again with zeros and
    // taps.
    for (int32_t f = 0; f < 4; ++f) {
        const int32_t k = f / 2, n = s.taps[k];
        std::fill(spectrum, spectrum + kSpectrum + 2, 0.0f);
        for (int32_t i = 0; i < n; ++i) spectrum[i] = s.lowpass[k][i];
        if (f % 2) {  // the complementary high-pass
            for (int32_t i = 0; i < n; ++i) spectrum[i] = -spectrum[i];
            // A unit impulse at the centre tap minus the low-pass leaves the high-pass; with 107
            // taps the centre is index 53. This needs an odd length.
            spectrum[n / 2] += 1.0f;
        }
        RealFftMagnitude(spectrum, kSpectrum);
        // On the graph's scale: unity gain is 2e9 / 2048 (the taps times 2e9, |X| / 2048).
        for (int32_t i = 0; i < kCurvePoints; ++i) magnitude[f][i] = spectrum[i] * 2e9f;
    }
    float* bass = g_Display.curve[0];
    float* mid = g_Display.curve[1];
    float* high = g_Display.curve[2];
    for (int32_t i = 0; i < kCurvePoints + 2; ++i) {
        bass[i] = magnitude[0][i];
        // The mid band passes both filters, so its curve is a product, scaled back to about the
        // height of the others: 976562.5 x 976562.5 / 1048576 is about 909495.
        mid[i] = magnitude[1][i] * magnitude[2][i] * (1.0f / 1048576.0f);
        high[i] = magnitude[3][i];
    }
    // Bins of the 2048-point transform: bin b lies at b x rate / 2048 Hz.
    const double hz = double(d.rate) / kSpectrum;
    EnhancerReadouts& r = g_Display.readouts;
    // The readouts are taken before the scaling below, which divides each curve by its own peak
    // and would shift the crossings between bands.
    r.bassUpper = FindFallToHalfPower(bass, kCurvePoints, 0.0f) * hz;
    r.midCentre = FindPeakRegionCentre(mid, kCurvePoints) * hz;
    r.highLower = FindRiseToHalfPower(high, kCurvePoints, 0.0f) * hz;
    r.bassMid = FindCrossingCentre(bass, mid, kCurvePoints) * hz;
    r.midHigh = FindCrossingCentre(mid, high, kCurvePoints) * hz;
    for (float* c : g_Display.curve) {
        const float peak = *std::max_element(c, c + kCurvePoints);
        if (peak > 0.0f)
            for (int32_t i = 0; i < kCurvePoints; ++i) c[i] *= kCurvePeak / peak;
    }
}

// Used for fresh buffers and single-band designs, where there is no crossover to report, hence the
// zero readouts.
void FlatCurves() {
    for (float* c : g_Display.curve) std::fill(c, c + kCurvePoints, kCurvePeak);
    g_Display.readouts = EnhancerReadouts{};
}

// n counts frames, so 2n samples are converted. A float sample of 0.5 becomes 16384, and a null
// source gives silence.
void ToFloat(int32_t isFloat, const void* from, float* to, int32_t n) {
    if (!from) {
        std::fill(to, to + 2 * n, 0.0f);
    } else if (isFloat) {
        const auto* f = static_cast<const float*>(from);
        for (int32_t i = 0; i < 2 * n; ++i) to[i] = f[i] * 32768.0f;
    } else {
        const auto* s = static_cast<const int16_t*>(from);
        for (int32_t i = 0; i < 2 * n; ++i) to[i] = float(s[i]);
    }
}

// Float output keeps values beyond full scale, so 40000 becomes about 1.22; 16-bit output is
// rounded and limited to -32767..32767.
void FromFloat(int32_t isFloat, const float* from, void* to, int32_t n) {
    if (isFloat) {
        auto* f = static_cast<float*>(to);
        for (int32_t i = 0; i < 2 * n; ++i) f[i] = from[i] * (1.0f / 32768.0f);
    } else {
        auto* s = static_cast<int16_t*>(to);
        for (int32_t i = 0; i < 2 * n; ++i) s[i] = int16_t(std::clamp(std::lrint(from[i]), -32767L, 32767L));
    }
}

// Takes the word's bits as a float, with no numeric conversion; StoreMasterEnhancerParams writes
// such words the same way.
float WordFloat(int32_t w) {
    float f = 0;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

}  // namespace

// Edges are fractions of the rate. With the default parameters at 44100 Hz the first crossover
// falls from about 0.00077 to 0.0174 and gets 107 taps, the second from about 0.0192 to 0.434 and
// gets 3.
void StereoEnhancerEdges(const StereoEnhancerParams& p, int32_t rate, CrossoverEdge e[2]) {
    const double r = rate > 0 ? rate : 44100;
    double f1 = p.freq1 / r, f2 = p.freq2 / r;
    // With freq1 above freq2 both crossovers sit at freq2.
    if (f1 > f2) f1 = f2;
    const QualityRow q = kQuality[std::clamp(p.quality, 1, 4) - 1];
    const double dp = std::pow(10.0, q.ripple / 20.0) - 1.0, ds = std::pow(10.0, -q.attenuation / 20.0);
    const double steep = 15.0;  // every design sets it
    // c is the ratio of stop edge to pass edge, 2^4.5 or about 22.6. Dividing the wanted frequency
    // by d, about 11.8, puts it midway between the two edges.
    const double c = std::pow(2.0, steep * 0.25 + 0.75), d = (c - 1.0) * 0.5 + 1.0;
    e[0].pass = f1 / d;
    e[1].pass = f2 / d;
    e[0].stop = c * e[0].pass;
    e[1].stop = c * e[1].pass;
    // A low first crossover would otherwise ask for a very long filter. At quality 4 this width
    // gives 350, made odd 349, which is just kMaxN1.
    if (e[0].stop - e[0].pass < 0.0095) e[0].stop = e[0].pass + 0.0095;
    // Keeps the stop edges below 0.5, which is half the sampling rate.
    for (int32_t k = 0; k < 2; ++k)
        if (e[k].stop >= 0.476) e[k].stop = 0.476;
    if (e[0].pass <= 1e-7) e[0].pass = 1e-7;
    if (e[1].stop <= 1e-7) e[1].stop = 1e-7;
    const double h = std::log10(1.0 / (10.0 * dp * ds));
    const int32_t limit[2] = {kMaxN1, kMaxN2};
    for (int32_t k = 0; k < 2; ++k) {
        // The clamps above can leave hardly any width. The floor keeps the division defined, and
        // the cap of 1e6 keeps the conversion to int32_t in range before the tap limit applies.
        const double width = std::max(e[k].stop - e[k].pass, 1e-9);
        const double t = std::min((2.0 / 3.0) * h / width, 1e6);
        int32_t n = int32_t(t);
        // An odd length has the middle tap the complementary high-pass needs. A count of 0 becomes
        // -1 here and is lifted to 3 by the clamp.
        if (n % 2 == 0) --n;
        // Below three taps there is no low-pass to speak of.
        e[k].taps = std::clamp(n, 3, limit[k]);
    }
}

// For 107 and 3 taps this is 1 + 53 + 1 = 55. It is only reported; the streams align by the
// design's own delay.
int32_t StereoEnhancerLatencyS(int32_t n1, int32_t n2) { return n2 / 2 + n1 / 2 + 1; }

void SetStereoEnhancerParams(const StereoEnhancerParams& p) {
    g_Published = p;
    auto* copy = new (std::nothrow) StereoEnhancerParams(p);
    // Without memory the audio side keeps its previous copy, although g_Published already holds
    // the new set.
    if (!copy) return;
    void* old = __atomic_exchange_n(&g_AudioParams, static_cast<void*>(copy), __ATOMIC_ACQ_REL);
    if (old) RtRetire(old, [](void* q) { delete static_cast<StereoEnhancerParams*>(q); });
}

StereoEnhancerParams StereoEnhancerParamsNow() { return g_Published; }

// Buffers obtained before a failure are kept, so the next call asks only for the missing ones.
int32_t AllocEnhancerBuffers() {
    if (g_Display.ready) return 1;
    g_RtRestart.store(1, std::memory_order_release);
    for (float*& c : g_Display.curve)
        if (!c) c = static_cast<float*>(MyGlobalAlloc(kCurveBytes, kDisplayMemType));
    if (!g_Display.spectrum) g_Display.spectrum = static_cast<float*>(MyGlobalAlloc(kSpectrumBytes, kDisplayMemType));
    for (float* c : g_Display.curve)
        if (!c) return 0;
    if (!g_Display.spectrum) return 0;
    FlatCurves();
    g_Display.ready = 1;
    return 1;
}

void FreeEnhancerBuffers() {
    SwapInDesign(nullptr);
    for (float*& c : g_Display.curve) {
        MyGlobalFree(c, kCurveBytes, kDisplayMemType);
        c = nullptr;
    }
    MyGlobalFree(g_Display.spectrum, kSpectrumBytes, kDisplayMemType);
    g_Display.spectrum = nullptr;
    g_Display.ready = 0;
    g_Display.readouts = EnhancerReadouts{};
}

// Recording g_Snapshot is left to the callers. A failed build returns before anything is drawn or
// swapped, so the curves and the design stay as they were.
bool DesignEnhancerFilters(int32_t rate) {
    const StereoEnhancerParams p = g_Published;
    EnhancerDesign* made = MakeDesign(p, rate > 0 ? rate : 44100);
    if (!made) return false;
    if (g_Display.ready) {
        if (made->twochannel)
            DrawCurves(*made);
        else
            FlatCurves();
    }
    SwapInDesign(made);
    return true;
}

int32_t EnhancerDesignChanged() { return SameKey(KeyOf(g_Published), g_Snapshot) ? 0 : 1; }

bool RedesignEnhancer(int32_t rate) {
    const int32_t r = rate > 0 ? rate : 44100;
    const EnhancerDesign* now = PublishedDesign();
    AllocEnhancerBuffers();
    if (!EnhancerDesignChanged() && now && now->rate == r) return true;
    // An old design still counts as success, but the snapshot is not renewed, so a pending
    // parameter change is tried again at the next call.
    if (!DesignEnhancerFilters(r)) return PublishedDesign() != nullptr;
    g_Snapshot = KeyOf(g_Published);
    return true;
}

EnhancerDesignInfo StereoEnhancerDesignInfo() {
    EnhancerDesignInfo info;
    const EnhancerDesign* d = PublishedDesign();
    if (!d) return info;
    info.ready = 1;
    info.rate = d->rate;
    info.n1 = d->n1;
    info.n2 = d->n2;
    info.latencyS = d->twochannel ? StereoEnhancerLatencyS(d->n1, d->n2) : 0;
    info.delay = d->delay;
    info.readouts = g_Display.readouts;
    return info;
}

// The taps belong to the published design and live only as long as it does, so a caller must not
// hold the pointer across a redesign.
const float* StereoEnhancerTaps(int32_t k, int32_t* n) {
    const EnhancerDesign* d = PublishedDesign();
    if (n) *n = 0;
    if (!d || !d->twochannel || k < 0 || k > 1) return nullptr;
    if (n) *n = d->set->taps[k];
    return d->set->lowpass[k];
}

// The pointer holds until FreeEnhancerBuffers; a redesign overwrites the points in place.
const float* StereoEnhancerCurve(int32_t band) {
    return g_Display.ready && band >= 0 && band < 3 ? g_Display.curve[band] : nullptr;
}

int64_t EnhanceOfflineRange(EnhancerRead read, EnhancerWrite write, void* context, int64_t start, int64_t end,
                            int32_t mono, int32_t rate) {
    if (!read || !write || end <= start) return 0;
    const StereoEnhancerParams p = g_Published;
    // The run's own design: the master section may be playing on the published one.
    EnhancerDesign* d = MakeDesign(p, rate > 0 ? rate : 44100);
    if (!d) return 0;
    const int32_t delay = d->delay;
    float* in = d->set->work[0];
    float* out = d->set->work[4];
    // Fed from start - D so the filters know what precedes the range; output j is position
    // start - 2D + j.
    int64_t fed = start - delay, written = 0;
    // The tail needs D more frames of input. With D 200 and a range from 1000 to 5000, frames 800
    // to 5199 go in and positions 600 to 4999 come out.
    const int64_t last = end + delay;
    // Tested once per block of at most 8192 frames, so a stop falls between blocks and the
    // returned count is then short of the range.
    while (fed < last && ContinueProcessing) {
        const int64_t blockEnd = std::min(last, fed + kOfflineBlock);
        for (; fed < blockEnd; ) {
            const int32_t n = int32_t(std::min<int64_t>(kPiece, blockEnd - fed));
            read(context, fed, n, in);
            StreamPiece(*d, p, in, n, out, mono);
            const int64_t at = fed - delay;
            // Cuts off what lies outside the range: with start 1000, a 256-frame piece at position
            // 856 is written from 1000 on, 144 frames into out.
            const int64_t from = std::max(at, start), to = std::min(at + n, end);
            if (to > from) {
                write(context, from, int32_t(to - from), out + 2 * (from - at));
                written += to - from;
            }
            fed += n;
        }
    }
    FreeDesign(d);
    return written;
}

void EnhanceMasterChunks(MasterSection* ms, int32_t isFloat, void* block, const void* lookahead, int32_t frames,
                         int32_t prime) {
    if (!ms || !block || frames <= 0) return;
    auto* d = static_cast<EnhancerDesign*>(RtLatchedPointer(&g_Design));
    if (!d) {
        // Forgetting the design makes the next one start with a reset. A restart request is not
        // taken on this road, so it waits until there is a design.
        g_Rt.used = nullptr;
        return;
    }
    float* in = d->set->work[0];
    float* out = d->set->work[4];
    const bool restart = g_RtRestart.exchange(0, std::memory_order_acq_rel) != 0;
    // The chunk length is part of the test because the ring length is derived from it.
    if (prime || restart || d != g_Rt.used || frames != g_Rt.chunk) {
        g_Rt.params = MasterEnhancerParams(*ms);
        g_Rt.used = d;
        g_Rt.chunk = frames;
        ResetDesign(*d, frames);
        // The first chunk goes into the stream; what it gives back lies before the start.
        for (int32_t at = 0; at < frames; at += kPiece) {
            const int32_t n = std::min(kPiece, frames - at);
            ToFloat(isFloat, static_cast<const char*>(block) + at * 2 * (isFloat ? 4 : 2), in, n);
            StreamPiece(*d, g_Rt.params, in, n, out, 0);
            RingDelay(*d, out, n);
        }
    }
    // Widths, pans and the rest are heard from this chunk on; a new split is a new design.
    g_Rt.params = MasterEnhancerParams(*ms);
    // The look-ahead goes in; its output, through the ring, is the first chunk's.
    const int32_t bytes = isFloat ? 4 : 2;
    // The block's own input is not read here: it went in as the previous call's look-ahead, or in
    // the priming above. Successive calls must therefore pass successive chunks, or be primed.
    for (int32_t at = 0; at < frames; at += kPiece) {
        const int32_t n = std::min(kPiece, frames - at);
        ToFloat(isFloat, lookahead ? static_cast<const char*>(lookahead) + at * 2 * bytes : nullptr, in, n);
        StreamPiece(*d, g_Rt.params, in, n, out, 0);
        RingDelay(*d, out, n);
        FromFloat(isFloat, out, static_cast<char*>(block) + at * 2 * bytes, n);
    }
}

StereoEnhancerParams MasterEnhancerParams(const MasterSection& ms) {
    const int32_t* v = ms.ms_EnhancerSettings;
    StereoEnhancerParams p;
    p.quality = std::clamp(v[0], 1, 4);
    p.freq1 = float(v[1]);
    p.freq2 = float(v[2]);
    p.flankensteil = WordFloat(v[3]);
    // Only a stored 1 means multiband; other values select the single band.
    p.twochannel = v[4] == 1 ? 1 : 0;
    p.mute = 0;  // never stored as on
    p.mutechannel = v[6];
    p.dirpan = v[7] ? 1 : 0;
    p.scalex = int16_t(v[8]);
    p.scaley = int16_t(v[9]);
    for (int32_t k = 0; k < 3; ++k) {
        p.stereo[k] = std::clamp(WordFloat(v[10 + k]), 0.0f, 200.0f);
        p.pan[k] = std::clamp(WordFloat(v[15 + k]), 0.0f, 200.0f);
    }
    p.volume = WordFloat(v[13]);
    // Replaces the width just read from v[11]: for the mid band the integer word counts, so 250 in
    // v[14] gives 200.
    p.stereo[1] = float(std::clamp(v[14], 0, 200));
    return p;
}

void PrepareMasterEnhancer(const MasterSection* ms, int32_t rate) {
    if (!ms || !(ms->ms_Flags & kMsEnhancer)) return;
    // Must come before the design step, which reads the published set.
    SetStereoEnhancerParams(MasterEnhancerParams(*ms));
    AllocEnhancerBuffers();
    // The default key has a twochannel of 1000, which the 0 or 1 published here cannot match, so
    // the next RedesignEnhancer designs again.
    if (DesignEnhancerFilters(rate > 0 ? rate : 44100)) g_Snapshot = EnhancerDesignKey{};
    // Also covers a failed design, where the pointer does not change and would not restart the
    // stream by itself.
    g_RtRestart.store(1, std::memory_order_release);
}

void ReleaseMasterEnhancer() {
    g_RtRestart.store(1, std::memory_order_release);
    if (CurrentThreadRole() == ThreadRole::kOther) FreeEnhancerBuffers();
}

// Fills words 0 to 17 for MasterEnhancerParams to read. The round trip loses fractions: 400.7 Hz
// is stored as 400, and a mid width of 99.6 comes back as 99 from v[14].
void StoreMasterEnhancerParams(MasterSection* ms, const StereoEnhancerParams& p) {
    if (!ms) return;
    int32_t* v = ms->ms_EnhancerSettings;
    auto word = [](float f) {
        int32_t w = 0;
        std::memcpy(&w, &f, sizeof w);
        return w;
    };
    v[0] = std::clamp(p.quality, 1, 4);
    v[1] = int32_t(p.freq1);
    v[2] = int32_t(p.freq2);
    v[3] = word(p.flankensteil);
    v[4] = p.twochannel ? 1 : 0;
    v[5] = 0;  // solo is never stored as on
    v[6] = p.mutechannel;
    v[7] = p.dirpan ? 1 : 0;
    v[8] = p.scalex;
    v[9] = p.scaley;
    for (int32_t k = 0; k < 3; ++k) {
        v[10 + k] = word(p.stereo[k]);
        v[15 + k] = word(p.pan[k]);
    }
    v[13] = word(p.volume);
    v[14] = int32_t(std::clamp(p.stereo[1], 0.0f, 200.0f));
}

// ---- the range processor's stream ----

struct EnhancerStream {
    void* design = nullptr;  // the stream's own EnhancerDesign
    // Copied once at creation, so later changes to the published set do not reach this stream.
    StereoEnhancerParams p;
};

namespace {
EnhancerDesign* DesignOf(const EnhancerStream* s) { return static_cast<EnhancerDesign*>(s->design); }
}  // namespace

EnhancerStream* NewEnhancerStream(int32_t rate) {
    auto* s = new (std::nothrow) EnhancerStream();
    if (!s) return nullptr;
    s->p = g_Published;
    EnhancerDesign* d = MakeDesign(s->p, rate > 0 ? rate : 44100);
    // A stream is not handed out without a design, which is why the other stream calls use
    // DesignOf without checking it.
    if (!d) {
        delete s;
        return nullptr;
    }
    s->design = d;
    ResetCrossoverMemory(*d->set);
    return s;
}

void FreeEnhancerStream(EnhancerStream* s) {
    if (!s) return;
    FreeDesign(DesignOf(s));
    delete s;
}

int32_t EnhancerStreamDelay(const EnhancerStream* s) {
    return s && DesignOf(s)->twochannel ? DesignOf(s)->delay : 0;
}

void ResetEnhancerStream(EnhancerStream* s) {
    if (s) ResetCrossoverMemory(*DesignOf(s)->set);
}

// Cutting n into pieces keeps within the work blocks, and the filter memory carries on from one
// piece, and one call, to the next.
void RunEnhancerStream(EnhancerStream* s, const float* in, int32_t n, float* out, int32_t mono) {
    if (!s) return;
    for (int32_t at = 0; at < n; at += kPiece) {
        const int32_t m = std::min(kPiece, n - at);
        StreamPiece(*DesignOf(s), s->p, in + 2 * at, m, out + 2 * at, mono);
    }
}

// ---- the preview's stream ----

namespace {
struct PreviewStream {
    EnhancerDesign* used = nullptr;
    // Set by LatchEnhancerPreview for the current buffer and used by EnhancePreviewPiece; it must
    // be latched again for the next buffer, as the design may be retired in between.
    EnhancerDesign* latched = nullptr;
    const StereoEnhancerParams* params = nullptr;
} g_Pv;
std::atomic<int32_t> g_PvRestart{1};
}  // namespace

int32_t LatchEnhancerPreview(int32_t* delay) {
    auto* d = static_cast<EnhancerDesign*>(RtLatchedPointer(&g_Design));
    g_Pv.params = static_cast<const StereoEnhancerParams*>(RtLatchedPointer(&g_AudioParams));
    // Stored before the check, so after a -1 EnhancePreviewPiece finds a null and leaves its
    // output untouched.
    g_Pv.latched = d;
    if (!d || !g_Pv.params) return -1;
    if (delay) *delay = d->twochannel ? d->delay : 0;
    // Taken only once a design and parameters are there, so an earlier request is not lost.
    const bool restart = g_PvRestart.exchange(0, std::memory_order_acq_rel) != 0;
    if (!restart && d == g_Pv.used) return 0;
    g_Pv.used = d;
    ResetCrossoverMemory(*d->set);
    return 1;
}

void EnhancePreviewPiece(const float* in, int32_t n, float* out, int32_t mono) {
    EnhancerDesign* d = g_Pv.latched;
    if (!d || !g_Pv.params) return;
    for (int32_t at = 0; at < n; at += kPiece) {
        const int32_t m = std::min(kPiece, n - at);
        StreamPiece(*d, *g_Pv.params, in + 2 * at, m, out + 2 * at, mono);
    }
}

void RestartEnhancerPreview() { g_PvRestart.store(1, std::memory_order_release); }
