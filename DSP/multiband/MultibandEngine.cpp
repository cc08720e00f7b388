/*
 * Runs the multiband dynamics on a block of audio and connects it, with the enhancer, to the
 * host's function table. Input is read ahead through the crossovers into one delay line per band
 * plus one for the unsplit signal; the bands are then read back, given their gain and summed. Each
 * block first copies changed parameters from the effect into the engine's records. A run must
 * begin with a block marked `first`, which fixes the delay and fills the lines. A separate group
 * of band states for the advanced dynamics is allocated here and loaded from the same parameters.
 */
#include "DSP/multiband/MultibandEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "AudioEffects/AudioEffect.h"
#include "DSP/Dynamics.h"
#include "DSP/DynamicsBlock.h"
#include "DSP/DspEngine.h"
#include "DSP/EngineBuffers.h"
#include "DSP/EffectMeters.h"
#include "DSP/dynamics/AdvancedDynamics.h"
#include "DSP/multiband/Crossovers.h"
#include "DSP/multiband/Enhancer.h"
#include "core/Memory.h"
#include "core/ProjektInfo.h"
#include "core/services/DspHostService.h"
#include "core/services/EngineService.h"

namespace {

// Gain-computer bands of each layout (index into the band lines), with their input factors.
struct LayoutBands {
    int32_t count;
    int32_t line[4];
    int32_t meter[4];
};
LayoutBands BandsOf(int32_t mode) {
    switch (mode) {
    case 1: return {2, {0, 3, 0, 0}, {1, 4, 0, 0}};
    case 2: return {3, {0, 1, 3, 0}, {1, 2, 4, 0}};
    case 3: return {4, {0, 1, 2, 3}, {1, 2, 3, 4}};
    default: return {1, {0, 0, 0, 0}, {1, 0, 0, 0}};
    }
}

// The peak of n values in dB of full scale, -100 for silence.
float BlockPeakDb(const float* v, int32_t n, float fullScale) {
    float peak = 0.0f;
    for (int32_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(v[i]));
    // Silence is caught before the logarithm, which would give minus infinity. A peak of 0.5 at
    // full scale 1 gives about -6 dB.
    return peak > 0.0f ? std::max(-100.0f, 20.0f * std::log10(peak / fullScale)) : -100.0f;
}

// Takes the effect's own rate if it has one, then the play project's, and 44100 as the last
// resort.
int32_t EffectRate(CAudioEffect* fx) {
    int32_t r = 0;
    if (fx) fx->GetFormat(1, &r);
    return r > 0 ? r : CrossoverDesignRate();
}

bool Fits(const DspBuffer& b, int32_t floats) { return b.data && b.floats >= floats; }

// The ring holds the delay, one block and the filters' tails.
bool LineFits(const DelayLine& l, int32_t delay, int32_t n) {
    // Sizes are in floats, two per frame, hence the factor 2 on the whole sum.
    return l.start && l.allocated >= 2 * (delay + n + kCrossoverChunk + 1100);
}

// The write position counts floats and the counter frames: a delay of 100 sets 200 and 100. A
// delay of 0 clears nothing and leaves the line empty. The line must have passed LineFits first.
void Prime(DelayLine& l, int32_t delay) {
    ResetDelayLine(&l);
    std::memset(l.start, 0, size_t(2 * delay) * sizeof(float));
    l.write = 2 * delay;
    l.counter = delay;
}

}  // namespace

int32_t CrossoverDesignRate() {
    ProjektInfo* p = svc::engine::GetPlayProject();
    return p && p->pi_Rate > 0 ? p->pi_Rate : 44100;
}

// Returns 1 when the family was handled and 0 when it is unknown or something it needs is absent.
// With `resetState` the bands' running state is cleared too, which mid-run would make the gain
// jump.
int32_t LoadMultibandFamily(CDSPAEngine& e, int32_t family, bool resetState) {
    CAudioEffect* fx = e.multibandEffect;
    if (!fx || !e.bridge) return 0;
    // Works on a copy, so pointing it at the multiband effect does not redirect the engine's own
    // bridge.
    CDSPAParamBridge b = *e.bridge;
    b.effect = fx;
    if (family == kParamsEnhancer || family == kParamsEnhancerDerived)
        return e.enhancerEffect ? 1 : 0;  // the enhancer's block reads its effect's values
    if (family == kParamsCrossover) {
        if (DynState* d = e.dynState) {
            d->faktor1 = b.GetMultibandParam("faktor1");
            d->faktor2 = b.GetMultibandParam("faktor2");
            d->faktor3 = b.GetMultibandParam("faktor3");
            d->faktor4 = b.GetMultibandParam("faktor4");
        }
        return 1;
    }
    if (family != kParamsMultibandBands || !e.dynamicsBands) return 0;
    const int32_t rate = EffectRate(fx);
    for (int32_t k = 0; k < kDynamicsBands; ++k) {
        DynamicsRecord& r = e.dynamicsBands[k];
        const int32_t band = k + 1;
        const float attack = b.GetBandParam("attack", band), release = b.GetBandParam("release", band);
        // The names cross over here: "center" sets the record's threshold, while the parameter
        // called "threshold" sets its gate.
        const float threshold = b.GetBandParam("center", band), ratio = b.GetBandParam("ratio", band);
        const float gate = b.GetBandParam("threshold", band), gain = b.GetBandParam("volband", band);
        // The parameter can be 0, which the clamp turns into type 1.
        const int32_t type = std::clamp(int32_t(b.GetBandParam("typ", band)), 1, 7);
        const bool same = r.attackMs == attack && r.releaseMs == release && r.thresholdDb == threshold &&
                          r.ratio == ratio && r.gateDb == gate && r.outputGainDb == gain && r.type == type;
        // This runs on every block, so an unchanged band skips the coefficient work. A reset goes
        // on regardless, since its state must be cleared even when no value moved.
        if (same && !resetState) continue;
        r.attackMs = attack;
        r.releaseMs = release;
        r.thresholdDb = threshold;
        r.ratio = ratio;
        r.gateDb = gate;
        r.outputGainDb = gain;
        r.type = type;
        UpdateDynamicsCoefficients(r, rate, false, !resetState);
        if (resetState) ResetDynamicsState(r);
    }
    return 1;
}

// Returns 1 when the block was written and 0 when the output was left untouched. The order
// matters: checks, parameters, feeding the lines, reading them back, gain, sum, meters, output.
int32_t ProcessMultibandBlock(CDSPAEngine& e, int32_t isFloat, int32_t first, int32_t n) {
    DynState* d = e.dynState;
    CAudioEffect* fx = e.multibandEffect;
    CrossoverSet* set = CurrentCrossovers(e);
    if (!d || !e.ioBlock || !e.bridge || !e.dynamicsBands || !fx || n <= 0 || (isFloat != 0 && isFloat != 1))
        return 0;
    DspIoBlock& io = *e.ioBlock;
    // The delay is fixed at a first block (the latency reported then) and kept until the next.
    if (first) e.workState[0] = std::clamp(fx->GetLatency(), 0, 1 << 20);
    const int32_t delay = e.workState[0];
    // The band buffers hold two floats per frame, so a chunk may be at most half their length.
    const int32_t chunk = std::min(kCrossoverChunk, d->bandLength / 2);
    bool ok = set && chunk > 0 && Fits(d->blocks[4], 2 * n);
    for (int32_t k = 0; k < 5 && ok; ++k) ok = Fits(d->bands[k], 2 * chunk) && Fits(d->blocks[k], 2 * n) &&
                                                 LineFits(io.lines[k], delay, n);
    // Every buffer is checked before a sample is read. One that is too small is not grown here on
    // the spot; a reallocation is posted and this block is passed through.
    if (!ok) {
        ++e.passedThrough;
        svc::dsphost::PostBufferReallocation(&e);
        return 0;
    }
    CDSPAParamBridge b = *e.bridge;
    b.effect = fx;
    LoadMultibandFamily(e, kParamsCrossover, false);
    LoadMultibandFamily(e, kParamsMultibandBands, first != 0);
    const int32_t mode = set->mode;
    const LayoutBands layout = BandsOf(mode);
    DelayLine* full = &io.lines[4];
    int32_t pathDelay[4] = {};
    BandPathDelays(*set, pathDelay);

    // Input: frames through the split into the lines.
    float* const split[4] = {d->bands[0].data, d->bands[1].data, d->bands[2].data, d->bands[3].data};
    float* in = d->bands[4].data;
    const float fullScale = isFloat ? 1.0f : 32767.0f;
    float inDb = -100.0f;
    // Moves `frames` of input through the split into the lines. Only the first chunk may rewind
    // the queue, otherwise each later one would read the same frames again. The input peak builds
    // up over the chunks.
    auto feed = [&](int32_t frames, int32_t rewind) {
        for (int32_t at = 0; at < frames; at += chunk) {
            const int32_t c = std::min(chunk, frames - at);
            std::memset(in, 0, size_t(2 * c) * sizeof(float));
            e.ReadMultibandInput(in, c, isFloat, rewind && at == 0 ? 1 : 0);
            inDb = std::max(inDb, BlockPeakDb(in, 2 * c, fullScale));
            WriteDelayLine(c, in, 0, 0, 0, full);
            SplitBands(*set, in, c, split);
            for (int32_t j = 0; j < layout.count; ++j) {
                const int32_t k = layout.line[j];
                // The filters delay the bands by different amounts, so each write passes its
                // band's path delay; the bands are later added sample by sample and must line up.
                // Mode 4 takes the unsplit input.
                WriteDelayLine(c, mode == 4 ? in : split[k], pathDelay[k], 0, 0, &io.lines[k]);
            }
        }
    };
    // The delay is read ahead from the input queue, as the dynamics engines do: a first block
    // fills the lines from the queue (rewound to where the output stands), so the output is the
    // input's own frame and a restart (an edit copy taking over) goes on where the run was; the
    // reported latency is the queue's lag in front of the effect.
    if (first) {
        // The lines and the filter memory are emptied before the fill, which writes through both;
        // leftovers from an earlier run would sound at the start.
        for (DelayLine& l : io.lines) Prime(l, 0);
        ResetCrossoverMemory(*set);
        feed(delay, 1);
        // The peak of the frames read ahead is dropped, so the input meter shows this block alone.
        inDb = -100.0f;
    }
    // With no delay the fill above read nothing and so never rewound the queue; this call does it
    // then.
    feed(n, first && delay == 0 ? 1 : 0);

    float* out = d->blocks[4].data;
    // `out` starts as the delayed unsplit input. In bypass it goes out like this, with the same
    // delay as the processed sound, so switching does not shift the audio in time.
    ReadDelayLine(n, out, first, 0, full);
    const float factors[4] = {d->faktor1, d->faktor2, d->faktor3, d->faktor4};
    const int32_t limit = b.GetMultibandParam("DisPrevFlag") != 0.0f ? 0 : int32_t(b.GetMultibandParam("PrevLen"));
    const bool bypass = b.GetMultibandParam("bypflag") != 0.0f;
    float* bandBlock[4] = {};
    EffectMeter* meters = e.multibandMeters;
    if (meters) meters[0].lastDb = inDb;
    float bandDb[4] = {0, 0, 0, 0};
    for (int32_t j = 0; j < layout.count; ++j) {
        const int32_t k = layout.line[j];
        bandBlock[k] = d->blocks[k].data;
        // Read in bypass too, so the band lines keep pace with the input and are in place when
        // bypass ends.
        ReadDelayLine(n, bandBlock[k], first, 0, &io.lines[k]);
        if (!bypass && !e.controlWords[kCwMultibandBypass])
            bandDb[layout.meter[j] - 1] =
                ApplyLookAheadGain(0, nullptr, &e.dynamicsBands[layout.meter[j] - 1], bandBlock[k], n, 2, factors[j], isFloat,
                                   limit, layout.meter[j], &io.lines[k], &e);
    }
    // Meter 0 is the input, 1 the output and 2 to 5 the bands. A band without gain processing
    // shows 0 dB.
    for (int32_t k = 0; meters && k < 4; ++k) meters[2 + k].lastDb = bandDb[k];
    if (!bypass) {
        const bool listen = b.GetCrossoverParam("MuteFlag") == 1.0f;
        const int32_t which = std::clamp(int32_t(b.GetCrossoverParam("Band")), 1, 4);
        if (mode == 4) {
            std::memcpy(out, bandBlock[0], size_t(2 * n) * sizeof(float));
        } else if (!listen) {
            // `out` still holds the delayed input, which would otherwise be added to the bands.
            std::memset(out, 0, size_t(2 * n) * sizeof(float));
            for (int32_t j = 0; j < layout.count; ++j)
                for (int32_t i = 0; i < 2 * n; ++i) out[i] += bandBlock[layout.line[j]][i];
        } else {
            // The listened band; one the layout lacks is silence.
            const int32_t line = which == 4 ? 3 : which - 1;
            if (bandBlock[line]) std::memcpy(out, bandBlock[line], size_t(2 * n) * sizeof(float));
            else std::memset(out, 0, size_t(2 * n) * sizeof(float));
        }
        const float vol = b.GetMultibandParam("vol");
        if (vol != 0.0f) {
            // Decibels to a factor: 20 gives 10 and -20 gives 0.1. Bypass skips the volume as
            // well.
            const float g = std::pow(10.0f, vol / 20.0f);
            for (int32_t i = 0; i < 2 * n; ++i) out[i] *= g;
        }
    }
    if (meters) meters[1].lastDb = BlockPeakDb(out, 2 * n, fullScale);
    e.WriteEngineOutput(out, n, isFloat);
    return 1;
}

// The entries are lambdas without captures that accept a null engine and drop the results of the
// calls. Loading through this entry also resets the bands' state.
void FillMultibandHostEntries(DspHostService& host) {
    host.LoadEngineParams = [](CDSPAEngine* e, int32_t family) {
        if (e) LoadMultibandFamily(*e, family, true);
    };
    host.DesignCrossovers = [](CDSPAEngine* e, int32_t enhancer, int32_t rate, int32_t) {
        if (!e) return;
        // A redesign allocates memory, so on the audio thread only the filter memory below is
        // cleared and the present set is kept.
        if (!IsEffectAudioThread()) {
            if (enhancer) UpdateEnhancerCrossovers(*e, rate);
            else UpdateMultibandCrossovers(*e, rate);
        }
        if (CrossoverSet* s = CurrentCrossovers(*e)) ResetCrossoverMemory(*s);
    };
    host.ProcessEnhancerBlock = [](CDSPAEngine* e, int32_t isFloat, int32_t first, int32_t frames) {
        if (e) ProcessEnhancerBlock(*e, isFloat, first, frames);
    };
    host.ProcessMultibandBlock = [](CDSPAEngine* e, int32_t isFloat, int32_t restart, int32_t frames) {
        if (e) ProcessMultibandBlock(*e, isFloat, restart, frames);
    };
}

// Freed by the engine's destructor with the same sizes and memory type.
int32_t AllocAdvancedMultibandBuffers(CDSPAEngine& e) {
    // Each part is allocated only if absent, so a repeated call is harmless, and after a partial
    // failure it tries just the missing one.
    if (!e.advancedBands) {
        e.advancedBands = static_cast<uint8_t*>(MyGlobalAlloc(kDynamicsBands * kAdvancedDynamicsBytes, kDspMemType));
        // The allocator gives raw memory, so each state is constructed in place. The step is the
        // fixed byte size, not sizeof, and AdvancedBandState must use the same one.
        for (int32_t k = 0; e.advancedBands && k < kDynamicsBands; ++k)
            new (e.advancedBands + k * kAdvancedDynamicsBytes) DynamicsState();
    }
    if (!e.advancedMeters) {
        e.advancedMeters = static_cast<EffectMeter*>(MyGlobalAlloc(int32_t(2 * sizeof(EffectMeter)), kDspMemType));
        for (int32_t k = 0; e.advancedMeters && k < 2; ++k) new (e.advancedMeters + k) EffectMeter();
    }
    return e.advancedBands && e.advancedMeters ? 1 : 0;
}

// Bands count from 1: band 2 starts one step into the block. Outside the range, or before
// allocation, the result is nullptr.
DynamicsState* AdvancedBandState(CDSPAEngine& e, int32_t band) {
    if (!e.advancedBands || band < 1 || band > kDynamicsBands) return nullptr;
    return reinterpret_cast<DynamicsState*>(e.advancedBands + (band - 1) * kAdvancedDynamicsBytes);
}

// Copies the effect's band values into the advanced states, then writes the limited values back so
// that the parameters show what is in force. Returns the number of bands done.
int32_t PushAdvancedBandDynamics(CDSPAEngine& e, int32_t band) {
    const CDSPAParamBridge* b = e.bridge;
    if (!b || !e.multibandEffect || !e.advancedBands) return 0;
    // While a preset is loading the values may be half old and half new, so nothing is pushed.
    if (b->GetBandParam("preset_loading_flag", 1) > 0.5f) return 0;
    int32_t pushed = 0;
    for (int32_t i = 1; i <= kDynamicsBands; ++i) {
        // A band in range is pushed alone; any other number, such as 0, pushes them all.
        if (band >= 1 && band <= kDynamicsBands && i != band) continue;
        AdvancedDynamicsSettings& s = AdvancedBandState(e, i)->settings;
        s.center = b->GetBandParam("center", i), s.ratio = b->GetBandParam("ratio", i);
        s.attack = b->GetBandParam("attack", i), s.release = b->GetBandParam("release", i);
        s.threshold = b->GetBandParam("threshold", i), s.typ = int32_t(b->GetBandParam("typ", i));
        s.soft = b->GetBandParam("soft", i), s.comp_mode = int32_t(b->GetBandParam("comp_mode", i));
        s.limit_thres = b->GetBandParam("limit_thres", i), s.comp_gain = b->GetBandParam("comp_gain", i);
        s.expan_thres = b->GetBandParam("expan_thres", i), s.expan_ratio = b->GetBandParam("expan_ratio", i);
        s.time_mode = int16_t(b->GetBandParam("time_mode", i));
        const float volband = b->GetBandParam("volband", i);
        // The rate and the clamp come before SetupDynamicsTimes, so that it works from the final
        // settings.
        s.rate = CrossoverDesignRate();
        ClampDynamicsSettings(s);
        SetupDynamicsTimes(s);
        b->SetBandParam("center", s.center, i, false), b->SetBandParam("ratio", s.ratio, i, false);
        b->SetBandParam("attack", s.attack, i, false), b->SetBandParam("release", s.release, i, false);
        b->SetBandParam("threshold", s.threshold, i, false), b->SetBandParam("typ", float(s.typ), i, false);
        // The volume has no place in these settings and goes back as it was read.
        b->SetBandParam("volband", volband, i, false), b->SetBandParam("soft", s.soft, i, false);
        b->SetBandParam("comp_mode", float(s.comp_mode), i, false);
        b->SetBandParam("limit_thres", s.limit_thres, i, false), b->SetBandParam("comp_gain", s.comp_gain, i, false);
        b->SetBandParam("expan_thres", s.expan_thres, i, false), b->SetBandParam("expan_ratio", s.expan_ratio, i, false);
        b->SetBandParam("time_mode", float(s.time_mode), i, false);
        ++pushed;
    }
    return pushed;
}
