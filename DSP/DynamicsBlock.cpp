/*
 * Delays stereo audio in a ring and steers its gain from samples that lie further ahead in the
 * same ring. For every block the input is written to the line, the delayed block is read back, the
 * gain is applied in place and the result goes to the engine's output. The read must come before
 * the gain, because it leaves the block's start in read2, from which the detector measures its
 * look-ahead. A first block fills the line in advance, and later blocks keep that distance by
 * writing as much as they read.
 */
#include "DSP/DynamicsBlock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "DSP/BlockIO.h"
#include "DSP/DspEngine.h"
#include "DSP/Dynamics.h"
#include "DSP/EffectMeters.h"
#include "DSP/dynamics/OldDynamics.h"
#include "DSP/EngineBuffers.h"
#include "core/ProgramState.h"
#include "core/services/DspHostService.h"

namespace {

bool DynamicsBlockRunning() { return ContinueProcessing != 0; }

int32_t RingSize(const DelayLine& line) { return line.allocated; }

// The remainder takes the sign of i in C++, so a negative one is lifted: -3 in a ring of 10 gives
// -3, then 7. The size must not be zero.
int32_t Wrap(int64_t i, int32_t size) {
    int64_t r = i % size;
    return int32_t(r < 0 ? r + size : r);
}

// One sample into the segment peak; a finished segment sets the ramp toward the curve's gain.
inline void PeakStep(DynamicsRecord& s, float x, float inputGain) {
    s.blockPeak = std::max(s.blockPeak, std::fabs(inputGain * x));
    // A countdown of 3 returns for two samples and closes the segment on the third, so blockLength
    // is the segment's sample count.
    if (s.countdown-- > 1) return;
    s.countdown = s.blockLength;
    // The level is first the previous segment's peak, approached with the release time. Only when
    // the new segment is louder do its own peak and the attack time replace both, so a fall in
    // level takes effect one segment later than a rise.
    s.level = s.previousPeak / 32767.0f;
    // Times below one sample reach the target within one sample.
    float step = (DynamicsStaticGain(s) - s.gain) / std::max(s.releaseSamples, 1.0f);
    if (s.blockPeak > s.previousPeak) {
        s.level = s.blockPeak / 32767.0f;
        step = (DynamicsStaticGain(s) - s.gain) / std::max(s.attackSamples, 1.0f);
    }
    if (!(std::fabs(step) >= 1e-30f)) step = 0.0f;  // also a step of 0/0
    s.gainStep = step;
    s.lookaheadMark = s.previousPeak;
    s.previousPeak = s.blockPeak;
    s.blockPeak = 0.0f;
}

EffectMeter g_OldDynamicsMeters[3];

}  // namespace

EffectMeter* OldDynamicsMeters() { return g_OldDynamicsMeters; }

void ReadDelayLine(int32_t n, float* destination, int32_t first, int32_t mono, DelayLine* line) {
    if (!line || !line->start || !destination || n <= 0) return;
    const int32_t size = RingSize(*line);
    if (first) {
        line->read1 = line->read2 = 0;
        line->counter2 = line->counter3 = 0;
    }
    // The old read position becomes the start of this block before the position moves on; the gain
    // computer counts its look-ahead from there.
    line->read2 = line->read1;
    line->counter3 = line->counter2;
    const int32_t count = mono ? n : 2 * n;
    int32_t r = Wrap(line->read1, size);
    // The run flag is asked for every sample. When it drops, the rest of the destination keeps
    // what it held.
    for (int32_t i = 0; i < count && DynamicsBlockRunning(); ++i) {
        destination[i] = line->start[r];
        if (++r >= size) r = 0;
    }
    line->read1 = r;
    line->counter2 += n;
}

void WriteDelayLine(int32_t n, const float* source, int32_t d, int32_t first, int32_t mono, DelayLine* line) {
    if (!line || !line->start || !source || n <= 0) return;
    const int32_t size = RingSize(*line);
    if (first) {
        line->write = 0;
        line->counter = 0;
    }
    const int32_t ch = mono ? 1 : 2;
    const int32_t count = ch * n;
    // The shift by d applies to this store only, as the position below advances from the unshifted
    // value. With write at 2, d at 3 and stereo in a ring of 100, storing starts at 2 - 6 = -4,
    // which wraps to 96.
    int32_t w = Wrap(int64_t(line->write) - int64_t(d) * ch, size);
    for (int32_t i = 0; i < count; ++i) {
        line->start[w] = source[i];
        if (++w >= size) w = 0;
    }
    line->write = Wrap(int64_t(line->write) + count, size);
    line->counter += n;
}

void LookAheadLength(int32_t enabled, float attackMs, float releaseMs, int32_t rate, int32_t channels,
                     int32_t prevLen, int32_t forceMax, int32_t* lookAheadOut, int32_t* maxOut) {
    // A negative prevLen asks for the longest look-ahead. Otherwise prevLen is capped at twice the
    // shorter time: at 44100 Hz stereo, 5 ms attack and 100 ms release give 441 and 8820 samples,
    // so a prevLen of 2000 becomes 882.
    int32_t length = 0;
    if (enabled) {
        if (prevLen < 0) {
            length = kMaxLookAhead;
        } else {
            const double e = double(rate) * double(channels);
            const float a = float(e * attackMs * 0.001);
            const double r = e * releaseMs * 0.001;
            const double shorter = std::min(double(a), r);
            double l = prevLen;
            // Twice the shorter time, when that is smaller (kept in range before the cast).
            const double bound = 2.0 * std::trunc(std::min(shorter, double(INT32_MAX / 2)));
            if (bound < l) l = bound;
            length = int32_t(std::clamp(l, 0.0, double(kMaxLookAhead)));
        }
    }
    if (lookAheadOut) *lookAheadOut = length;
    if (maxOut) *maxOut = forceMax ? kMaxLookAhead : length;
}

float ApplyLookAheadGain(int32_t editorOpen, EffectMeter* meter, DynamicsRecord* state, float* samples, int32_t n,
                         int32_t channels, float inputGain, int32_t, int32_t lookAheadLimit, int32_t,
                         DelayLine* line, CDSPAEngine*) {
    if (!state || !samples || n <= 0 || channels <= 0) return 0.0f;
    // The loop works on a copy that is stored back once at the end, so the running state carries
    // over to the next block.
    DynamicsRecord s = *state;
    TakeDynamicsSettings(s);  // this block works from the record's own settings
    const int32_t count = n * channels;
    double gainSum = 0.0;
    float makeup = 1.0f;
    // The samples are on the 16-bit scale here, so the gate is computed for that scale whatever
    // full scale the record was last prepared with.
    s.gateThreshold = std::pow(10.0f, s.gateDb / 20.0f) * 32767.0f;
    if (s.type == 7) makeup = std::pow(10.0f, s.outputGainDb / 20.0f);
    // The look-ahead distance, kept within the line.
    int64_t m = 0;
    const bool haveLine = line && line->start && RingSize(*line) > count;
    if (haveLine && int64_t(2) * s.blockLength <= INT32_MAX) {
        // The last bound keeps the furthest read, count + m samples from the block's start, within
        // one turn of the ring.
        m = std::min<int64_t>({line->delay, lookAheadLimit, int64_t(2) * s.blockLength, RingSize(*line) - count});
        m = std::max<int64_t>(m, 0);
    }
    // This comes after m is chosen, so a length of zero still means no look-ahead.
    if (s.blockLength <= 0) s.blockLength = 1;  // a segment of at least one sample
    const int32_t size = haveLine ? RingSize(*line) : 0;
    const int32_t blockStart = haveLine ? Wrap(line->read2, size) : 0;
    auto ahead = [&](int64_t i) { return haveLine ? line->start[Wrap(blockStart + i, size)] : samples[i]; };
    // After a reset the detector first runs over the m samples ahead, so the gain has already
    // moved when the first sample leaves. The main loop goes on at i + m, and no sample is
    // measured twice.
    if (s.lookaheadMark == -1.0f) {
        for (int64_t i = 0; i < m; ++i) {
            PeakStep(s, ahead(i), inputGain);
            s.gain += s.gainStep;
        }
        s.lookaheadMark = 0.0f;
    }
    for (int32_t i = 0; i < count && DynamicsBlockRunning(); ++i) {
        PeakStep(s, haveLine ? ahead(i + m) : samples[i], inputGain);
        samples[i] *= s.gain * makeup;
        gainSum += s.gain;
        s.gain += s.gainStep;
    }
    *state = s;
    // A steady gain of 0.5 gives about -6 dB. The floor of -200 also stands in for a sum of zero,
    // whose logarithm has no finite value.
    const float meanDb = gainSum > 0.0 ? float(std::max(-200.0, 20.0 * std::log10(gainSum / count))) : -200.0f;
    if (editorOpen) StoreGainReduction(meter, meanDb, 0);
    return meanDb;
}

// ---- the block process of the two dynamics effects ----

namespace {

// The first block's pre-roll: L + n frames in chunks of at most n frames.
template <class Read>
void FillLookAhead(int32_t n, int32_t lookAhead, Read read) {
    if (n >= lookAhead) {
        read(n, 1);
        if (lookAhead > 0) read(lookAhead, 0);
        return;
    }
    // The odd-sized chunk goes first and full chunks follow. With n 1000 and look-ahead 2500, k is
    // 4 and f is 500: 500 + 3 * 1000 = 3500. With 2300, k is 3 and f is 1300, more than one chunk
    // holds, so 300 is read first and one more full chunk at the end makes 3300.
    const int32_t k = int32_t(double(n + lookAhead) / n + 0.5);
    const int32_t f = lookAhead + (2 - k) * n;
    read(n < f ? lookAhead - n * (k - 1) : f, 1);
    for (int32_t i = 1; i < k; ++i) read(n, 0);
    if (n < f) read(n, 0);
}

}  // namespace

// The two effects share the steps; `advanced` picks the input, the gain computer and the meters.
static int32_t ProcessDynamicsKind(CDSPAEngine& e, bool advanced, int32_t width, int32_t first, int32_t n) {
    DynState* d = e.dynState;
    if (!d || !e.ioBlock || !e.controlWords || !e.bridge || n <= 0 || (width != 0 && width != 1)) return 0;
    if (advanced ? !e.advancedDynamics : !e.dynamicsBands) return 0;
    DelayLine& line = e.ioBlock->lines[0];
    DspBuffer& work = d->blocks[0];
    const int32_t lookAhead = std::clamp(d->lookAhead, 0, kMaxLookAhead);
    // The ring holds the look-ahead and the block with room to spare; else the block passes.
    if (!line.start || !work.data || work.floats < 2 * n || RingSize(line) < 2 * (lookAhead + n) + 2) {
        ++e.passedThrough;
        svc::dsphost::PostBufferReallocation(&e);
        return 0;
    }
    auto readChunk = [&](int32_t frames, int32_t firstChunk) {
        // Frames the reader does not fill count as silence instead of repeating the previous
        // chunk.
        std::memset(work.data, 0, size_t(2 * frames) * sizeof(float));
        if (advanced)
            ReadDynamicsInput(e, work.data, frames, width, firstChunk);
        else
            e.ReadOldDynamicsInput(work.data, frames, width, firstChunk);
        WriteDelayLine(frames, work.data, 0, 0, 0, &line);
    };
    if (first) {
        ResetDelayLine(&line);
        FillLookAhead(n, lookAhead, readChunk);
    } else {
        readChunk(n, 0);
    }
    // After the first fill of lookAhead + n frames this read takes n, leaving lookAhead frames in
    // front of the read position. The gain computer depends on that reserve.
    ReadDelayLine(n, work.data, 0, 0, &line);

    const CDSPAParamBridge& b = *e.bridge;
    const int32_t meterMode = width == 0 ? 1 : 0;
    EffectMeter* meters = nullptr;
    EffectMeter* reduction = nullptr;
    if (advanced) {
        if (e.controlWords[kCwDynamicsOpen] && e.controlWords[kCwDynamicsWindow]) meters = e.dynamicsMeters;
    } else if (e.controlWords[kCwOldDynamicsWindow]) {
        meters = OldDynamicsMeters();
        reduction = &meters[1];
    }
    EffectMeter* outMeter = meters ? (advanced ? &meters[1] : &meters[2]) : nullptr;
    if (meters) MeterPeakScaled(&meters[0], work.data, 2 * n, meterMode, 1.0f);

    // Pushed settings are taken before the bypass is read and the gain runs, so they count for
    // this block.
    if (!advanced) TakeOldDynamicsPush(e);
    const float bypass = advanced ? b.GetDynamicsParam("bypass") : b.GetOldDynamicsParam("bypass");
    // The audio has already passed the delay line, so bypass skips the gain alone and the latency
    // stays the same when it is switched.
    if (bypass == 0.0f) {
        if (advanced) {
            const int32_t arg = b.GetDynamicsParam("time_mode") >= 4.0f ? 0 : int32_t(b.GetDynamicsParam("PrevLen"));
            svc::dsphost::AdvancedDynamicsBlock(e.advancedDynamics, work.data, n, 2, 1.0f, width, arg, 1, &line, &e);
        } else {
            // A limit of 0 turns off the detector's look-ahead, while the audio stays delayed as
            // before.
            const int32_t arg = b.GetOldDynamicsParam("DisPrevFlag") != 0.0f
                                    ? 0
                                    : int32_t(b.GetOldDynamicsParam("PrevLen"));
            ApplyLookAheadGain(reduction != nullptr, reduction, &e.dynamicsBands[0], work.data, n, 2, 1.0f, width, arg,
                               -1, &line, &e);
        }
    }
    e.WriteEngineOutput(work.data, n, width);
    if (outMeter) MeterPeakScaled(outMeter, work.data, 2 * n, meterMode, 1.0f);
    return 1;
}

int32_t CDSPAEngine::ProcessOldDynamicsBlock(int32_t width, int32_t first, int32_t n) {
    return ProcessDynamicsKind(*this, false, width, first, n);
}

int32_t CDSPAEngine::ProcessDynamicsBlock(int32_t width, int32_t first, int32_t n) {
    return ProcessDynamicsKind(*this, true, width, first, n);
}
