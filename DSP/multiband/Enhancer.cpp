/*
 * Adjusts the stereo width and balance of audio blocks, either on the whole signal or on three
 * bands cut by two crossovers. The effect object holds the parameters; a change to a split setting
 * builds a new crossover set off the audio thread and swaps it into the engine.
 * ProcessEnhancerBlock picks up the engine's current set for each block and moves the audio chunk
 * by chunk from the input reader through the width stage to the output. A start must be flagged
 * with `first`, since that clears the filter memory and, with three bands, fills the delay lines.
 */
#include "DSP/multiband/Enhancer.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <new>

#include "AudioEffects/AudioEffect.h"
#include "DSP/BlockIO.h"
#include "DSP/BlockOps.h"
#include "DSP/DspEngine.h"
#include "DSP/multiband/Crossovers.h"
#include "DSP/multiband/MultibandEngine.h"
#include "core/services/DspHostService.h"

namespace {

struct EnhancerRow {
    int32_t id;
    const char* name;
    float minimum, maximum, def;
};
// The rows are added in this order, so the ids run out of sequence. The code reads values by id
// and not by row position.
constexpr EnhancerRow kEnhancerParams[] = {
    {0, "filtertype", 0, 4, 2},      {3, "quality", 1, 3, 2},       {1, "freq1", 0, 20000, 400},
    {2, "freq2", 0, 20000, 8000},    {4, "scalex", 1, 2, 2},        {5, "scaley", 1, 2, 1},
    {6, "flankensteil", 0, 30, 15},  {8, "volume", -20, 20, 0},     {7, "twochannel", 0, 1, 0},
    {9, "dirpan", 0, 1, 0},          {10, "mute", 0, 1, 0},         {11, "mutechannel", 0, 3, 0},
    {12, "stereo1", 0, 200, 100},    {13, "stereo2", 0, 200, 100},  {14, "stereo3", 0, 200, 100},
    {15, "pan1", 0, 200, 100},       {16, "pan2", 0, 200, 100},     {17, "pan3", 0, 200, 100},
    {50, "SpektrMin", 1, 100000, 8}, {51, "SpektrMax", 1, 100000, 8}, {19, "oldvip", 0, 1, 0},
};

struct EnhancerSettings {
    int32_t quality = 1, twoChannel = 0;
    float freq1 = 0, freq2 = 0;
};
// Without an effect the defaults stand: one band, quality 1 and both frequencies 0.
EnhancerSettings ReadEnhancer(CAudioEffect* fx) {
    EnhancerSettings m;
    if (!fx) return m;
    m.quality = std::clamp(int32_t(fx->GetParameterValue(3)), 1, 4);
    m.twoChannel = fx->GetParameterValue(7) >= 0.5f ? 1 : 0;
    m.freq1 = fx->GetParameterValue(1);
    m.freq2 = fx->GetParameterValue(2);
    return m;
}

// With one band the quality and frequencies are not compared, because no filter was designed from
// them: moving freq1 then keeps the set. With three bands a change in either one makes it stale.
// The exact float comparison works because the set holds plain copies of the parameter values.
bool Current(const CrossoverSet* s, CAudioEffect* fx, int32_t rate) {
    if (!s || !s->enhancer) return false;
    const EnhancerSettings m = ReadEnhancer(fx);
    if (s->rate != rate || s->twoChannel != m.twoChannel) return false;
    return !m.twoChannel || (s->quality == m.quality && s->freq[0] == m.freq1 && s->freq[1] == m.freq2);
}

// Gives a complete set or nullptr. Each design step runs only while `ok` holds, and a failure
// anywhere frees the set at the end.
CrossoverSet* MakeEnhancerSet(CAudioEffect* fx, int32_t rate) {
    const EnhancerSettings m = ReadEnhancer(fx);
    auto* s = new (std::nothrow) CrossoverSet();
    if (!s) return nullptr;
    s->enhancer = 1;
    s->rate = rate;
    s->twoChannel = m.twoChannel;
    s->quality = m.quality;
    s->freq[0] = m.freq1;
    s->freq[1] = m.freq2;
    bool ok = MakeChunkScratch(*s);
    // Two floats per frame for stereo. The loop goes on after a failed allocation, so each entry
    // ends up either valid or null before the set may be freed.
    for (float*& w : s->work) {
        w = new (std::nothrow) float[2 * size_t(kCrossoverChunk)]();
        ok = ok && w;
    }
    if (ok && m.twoChannel) {
        CrossoverEdge edge[2];
        EnhancerCrossoverEdges(m.quality, m.freq1, m.freq2, rate, edge);
        // Mode 2 keeps its three bands in slots 0, 1 and 3 and leaves slot 2 unused;
        // ProcessEnhancerBlock picks its bands by the same slots.
        s->mode = 2;
        s->filterCount = 2;
        ok = DesignCrossoverFilter(*s, 0, edge[0], false) && DesignCrossoverFilter(*s, 1, edge[1], edge[1].taps < 101);
        int32_t d[4] = {};
        if (ok) BandPathDelays(*s, d);
        // The low band waits for the second filter; every band then waits for the latency.
        ok = ok && MakeStereoDelay(s->align, d[1] - d[0]) && MakeStereoDelay(s->tail[1], kEnhancerLatency - d[1]);
        // The effect's two buffers receive a copy of the taps. The size is asked for in bytes,
        // four per float. A buffer that cannot be had is skipped and the set still counts as good.
        if (ok && fx)
            for (int32_t k = 0; k < 2; ++k)
                if (void* kof = fx->GetParameterBufferData(k, kEnhancerTapBufferFloats * 4))
                    std::memcpy(kof, s->lowpass[k], kEnhancerTapBufferFloats * sizeof(float));
    }
    if (!ok) {
        FreeCrossoverSet(s);
        return nullptr;
    }
    return s;
}

// Takes `c` stereo frames at 16-bit scale and puts them at frame `at` of the output. Float output
// is scaled down, so 16384 becomes 0.5. Without an output pointer nothing is written.
void WriteOut(CDSPAEngine& e, const float* block, int32_t at, int32_t c, int32_t isFloat) {
    DspIoBlock& io = *e.ioBlock;
    if (isFloat) {
        if (float* o = io.floatOut)
            for (int32_t i = 0; i < 2 * c; ++i) o[2 * at + i] = block[i] * (1.0f / 32768.0f);
    } else if (int16_t* o = io.shortOut) {
        for (int32_t i = 0; i < 2 * c; ++i) {
            const float v = block[i];
            // The limits come before the cast, because converting a float that does not fit the
            // integer is undefined. 40000 becomes 32767, -40000 becomes -32767, and 1.9 is cut to
            // 1.
            o[2 * at + i] = int16_t(v >= 32767.0f ? 32767 : v <= -32767.0f ? -32767 : int32_t(v));
        }
    }
}

}  // namespace

CMultibandEnhancer::CMultibandEnhancer() : CRealTimeEffect(RtGroup::Enhancer) {
    ReserveParameters(int32_t(std::size(kEnhancerParams)), 2);
    for (const EnhancerRow& p : kEnhancerParams) AddParameter(p.id, p.name, p.minimum, p.maximum, p.def, 0);
    AddFloatBuffer(0, "kof1", kEnhancerTapBufferFloats, nullptr, kBufferMadeOnUse);
    AddFloatBuffer(1, "kof2", kEnhancerTapBufferFloats, nullptr, kBufferMadeOnUse);
    ResetToDefaults();
}

void CMultibandEnhancer::UpdateCrossovers() {
    // Building a set allocates memory, so a change that arrives on the audio thread leaves the
    // present set in place.
    if (IsEffectAudioThread()) return;
    if (CAECInterface* a = GetAdapter())
        if (CDSPAEngine* e = a->Engine()) UpdateEnhancerCrossovers(*e, CrossoverDesignRate());
}

int32_t CMultibandEnhancer::OnGlobalInit() {
    const int32_t r = CRealTimeEffect::OnGlobalInit();
    UpdateCrossovers();
    return r;
}

int32_t CMultibandEnhancer::OnParameterChanged(int32_t id) {
    // These are the settings ReadEnhancer takes into the set. One added there must be added here
    // too, or changing it would not start a redesign.
    if (id == 1 || id == 2 || id == 3 || id == 7) UpdateCrossovers();
    return CRealTimeEffect::OnParameterChanged(id);
}

int32_t UpdateEnhancerCrossovers(CDSPAEngine& e, int32_t rate) {
    auto* now = static_cast<CrossoverSet*>(__atomic_load_n(&e.crossoverSet, __ATOMIC_ACQUIRE));
    if (Current(now, e.enhancerEffect, rate)) return 1;
    CrossoverSet* made = MakeEnhancerSet(e.enhancerEffect, rate);
    // A failed build leaves the old set in the engine, so 1 then means only that some set is
    // there.
    if (!made) return now ? 1 : 0;
    SwapInCrossoverSet(e, made);
    return 1;
}

int32_t ProcessEnhancerBlock(CDSPAEngine& e, int32_t isFloat, int32_t first, int32_t n) {
    CAudioEffect* fx = e.enhancerEffect;
    CrossoverSet* s = CurrentCrossovers(e);
    if (!fx || !e.ioBlock || n <= 0 || !s || !s->enhancer || (isFloat != 0 && isFloat != 1)) {
        ++e.passedThrough;
        return 0;
    }
    if (first) ResetCrossoverMemory(*s);
    const bool off = fx->IsPaused(false);
    const int32_t noCompensation = fx->GetParameterValue(19) != 0.0f ? 1 : 0;
    const int32_t mode = int32_t(fx->GetParameterValue(9));
    // Both the set and the parameter must say three bands. The switch may already be on while the
    // current set was still built without filters, and the one-band path then has to serve.
    const bool three = s->twoChannel && fx->GetParameterValue(7) >= 0.5f;
    float* in = s->work[0];
    float* const bands[4] = {s->work[1], s->work[2], nullptr, s->work[3]};
    float* sum = s->work[4];
    // One chunk of input through the width stage and the latency's lines into `sum`.
    auto run = [&](int32_t c, int32_t firstChunk) {
        // Cleared first, so frames the reader does not fill are silence and not the previous
        // chunk.
        std::memset(in, 0, size_t(2 * c) * sizeof(float));
        ReadEnhancerInput(e, in, c, isFloat, firstChunk);
        if (!three) {
            // The one band uses the middle band's controls, ids 13 and 16.
            if (!off) StereoWidthBlock(in, c, fx->GetParameterValue(13), fx->GetParameterValue(16), mode, noCompensation);
            std::memcpy(sum, in, size_t(2 * c) * sizeof(float));
            return;
        }
        SplitBands(*s, in, c, bands);
        RunStereoDelay(s->align, bands[0], bands[0], c);
        const float* order[3] = {bands[0], bands[1], bands[3]};
        if (!off)
            for (int32_t k = 0; k < 3; ++k)
                StereoWidthBlock(const_cast<float*>(order[k]), c, fx->GetParameterValue(12 + k),
                                 fx->GetParameterValue(15 + k), mode, noCompensation);
        std::memset(sum, 0, size_t(2 * c) * sizeof(float));
        // A paused effect ignores the mute switch as well as the width controls, but the signal
        // still takes the same path through the lines.
        const int32_t listen = !off && fx->GetParameterValue(10) >= 0.5f ? 1 : 0;
        SelectOrSumBands(sum, order[0], order[1], order[2], 0, c, 0, int32_t(fx->GetParameterValue(11)), listen);
        RunStereoDelay(s->tail[1], sum, sum, c);
    };
    // The one-band path needs no delay. The bands' lines are read ahead from the input queue, as
    // the dynamics engines do: a start fills them from the queue (rewound to where the output
    // stands), so the output is the input's own frame and a restart (an edit copy taking over)
    // goes on where the run was; the reported latency is the queue's lag in front of both.
    if (first && three)
        for (int32_t at = 0; at < kEnhancerLatency; at += kCrossoverChunk)
            run(std::min(kCrossoverChunk, kEnhancerLatency - at), at == 0 ? 1 : 0);
    // What the fill above left in `sum` is dropped; only the chunks from here on reach the output.
    // The last one may be shorter.
    for (int32_t at = 0; at < n; at += kCrossoverChunk) {
        const int32_t c = std::min(kCrossoverChunk, n - at);
        run(c, 0);
        WriteOut(e, sum, at, c, isFloat);
    }
    return 1;
}
