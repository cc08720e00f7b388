/*
 * Applies a block-wise dynamics gain and a table-driven distortion to audio buffers in place, in
 * 16-bit and float form. UpdateDynamicsCoefficients turns settings into working values and a
 * distortion table, written straight into the record while playback is stopped and left as pending
 * while it runs. The processors pick pending values up at the start of a call, so one buffer is
 * worked through with one consistent set. Gain, peaks and countdown carry over from buffer to
 * buffer. Tables move from pending to current to retired, and the render itself frees none of
 * them.
 */
#include "engine/render/RtDynamics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "DSP/Dynamics.h"
#include "DSP/EffectMeters.h"
#include "DSP/dynamics/DistortionTable.h"
#include "core/Memory.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtHandoff.h"
#include "core/RtRecords.h"
#include "core/services/EngineService.h"
#include "engine/render/EffectMeterWindow.h"
#include "engine/devices/EngineState.h"
#include "engine/render/VipMix.h"
#include "engine/render/MasterSections.h"
#include "core/RenderWords.h"
#include "platform/base/Untraced.h"

namespace {

// Filled by position, so the order here must match the field order of DynamicsWorking; a field
// added there needs its place here and in SetWorking.
DynamicsWorking WorkingOf(const DynamicsRecord& r) {
    return {r.attackSamples, r.releaseSamples, r.threshold,   r.gateThreshold, r.lowGain,
            r.p,             r.knee,           r.slope,       r.offset,        r.maximizerGain,
            r.blockLength,   r.workType,       r.workDistortionOn, r.workRatio, r.workGateDb,
            r.workThresholdDb, r.workOutputGainDb};
}
// Counterpart of WorkingOf. It leaves gain, gainStep, the peaks and the countdown alone, so a new
// set arriving during playback continues from the gain reached instead of jumping.
void SetWorking(DynamicsRecord& r, const DynamicsWorking& w) {
    r.attackSamples = w.attackSamples, r.releaseSamples = w.releaseSamples;
    r.threshold = w.threshold, r.gateThreshold = w.gateThreshold;
    r.lowGain = w.lowGain, r.p = w.p, r.knee = w.knee, r.slope = w.slope, r.offset = w.offset;
    r.maximizerGain = w.maximizerGain;
    r.blockLength = w.blockLength;
    r.workType = w.type, r.workDistortionOn = w.distortionOn;
    r.workRatio = w.ratio, r.workGateDb = w.gateDb, r.workThresholdDb = w.thresholdDb;
    r.workOutputGainDb = w.outputGainDb;
}

// Start of a processor call, the render's buffer boundary for this record: what the main
// thread changed meanwhile comes in whole.
void TakePending(DynamicsRecord& r) {
    if (HandoffBeginTake(&r.pendingState)) {
        SetWorking(r, r.pendingWorking);
        HandoffTaken(&r.pendingState);
    }
}
void TakePendingTable(DynamicsRecord& r) {
    if (!RenderTake(r.pendingTable) || RenderTake(r.retiredTable))
        return;  // nothing new, or the main thread has not yet freed the last one
    // The slot is emptied in the same step that reads it, so a table has one owner at a time. The
    // result can still be null, as the updating side may have withdrawn the table after the check
    // above.
    int16_t* next = __atomic_exchange_n(&r.pendingTable, nullptr, __ATOMIC_ACQ_REL);
    if (!next) return;
    RenderPublish(r.retiredTable, r.distortionTable);
    RenderPublish(r.distortionTable, next);
}

bool DynamicsMeterOn(const DynamicsRecord& r) { return EffectMeterWindowOpen() && (r.meterFlags & 1); }
bool DistortionMeterOn(const DynamicsRecord& r) { return EffectMeterWindowOpen() && (r.meterFlags & 2); }

void MeterIn(const int16_t* b, int32_t n) { MeterPeak16(&EffectMeterWindow().input, b, n, 49); }
void MeterIn(const float* b, int32_t n) { MeterPeakFloat(&EffectMeterWindow().input, b, n, 48); }
void MeterOut(const int16_t* b, int32_t n) { MeterPeak16(&EffectMeterWindow().output, b, n, 81); }
void MeterOut(const float* b, int32_t n) { MeterPeakFloat(&EffectMeterWindow().output, b, n, 80); }

struct Limits {
    float lo, hi;
    bool clamp;
};

// Type 3 uses its threshold as a hard ceiling. In 16 bits the fraction is cut off: a threshold of
// 16422.7 gives -16422 to 16422, and anything above 32766 becomes 32767. Other types get the plain
// 16-bit range, or no limit at all in float, where values above full scale may pass on.
Limits LimitsFor(const DynamicsRecord& r, bool sixteen) {
    if (sixteen) {
        if (r.workType != 3) return {-32768.0f, 32767.0f, true};
        // The threshold is on the 16-bit scale already.
        float hi = std::trunc(r.threshold);
        if (hi > 32766.0f) hi = 32767.0f;
        return {std::max(-hi, -32768.0f), hi, true};
    }
    if (r.workType == 3) return {-r.threshold, r.threshold, true};
    return {0.0f, 0.0f, false};
}

inline float AsFloat(int16_t v) { return float(v); }
inline float AsFloat(float v) { return v; }

// Stores one output; true when it had to be limited.
inline bool Put(int16_t* p, float v, const Limits& l) {
    // Rounding comes before the comparison, so 32767.4 becomes 32767 and does not count as
    // clipped.
    float y = std::nearbyint(v);
    bool clipped = false;
    if (y > l.hi) y = l.hi, clipped = true;
    if (y < l.lo) y = l.lo, clipped = true;
    *p = int16_t(y);
    return clipped;
}
// Reports false even when it clamps, so the float path adds nothing to the clip counters.
inline bool Put(float* p, float v, const Limits& l) {
    if (l.clamp) v = std::clamp(v, l.lo, l.hi);
    *p = v;
    return false;
}

void ScaleOutput(int16_t* p, int32_t count, int32_t step, int32_t factor, bool stereo) {
    MixClipCounters& c = ThreadClipCounters();
    for (int32_t i = 0; i < count; ++i, p += step) {
        // The factor has 16 fraction bits. At +6 dB it is 130759, and a sample of 20000 gives
        // 39904, which is then limited to 32767. The product needs 64 bits, but after the shift it
        // fits 32 again.
        const int32_t v = int32_t((int64_t(*p) * factor) >> 16);
        if (v > 32767 || v < -32768) {
            *p = v > 0 ? 32767 : -32768;
            // In the interleaved stream even positions are left and odd ones right. With a single
            // channel the side is unknown here, so the clip goes to the working counter.
            ++(!stereo ? c.working : ((i & 1) == 0 ? c.left : c.right));
        } else {
            *p = int16_t(v);
        }
    }
}
void ScaleOutput(float* p, int32_t count, int32_t step, int32_t factor, bool) {
    const float k = float(factor) / 65535.0f;
    for (int32_t i = 0; i < count; ++i, p += step) *p *= k;
}

// count samples, step apart (1: the stereo stream, 2: one channel of it).
template <typename S>
void Process(DynamicsRecord* record, S* buffer, int32_t frames, int32_t count, int32_t step, bool outputGain) {
    if (!record || !buffer || frames < 1) return;
    constexpr bool k16 = std::is_same_v<S, int16_t>;
    DynamicsRecord& r = *record;
    // Must come before LimitsFor and the loop, which read the working values that a pending set
    // replaces.
    TakePending(r);
    // Flushes a gain that has decayed to almost nothing, so the float loop does not go on
    // multiplying with denormal values.
    if (!k16 && std::fabs(r.gain) < 1e-20f) r.gain = 0.0f;
    const Limits limits = LimitsFor(r, k16);
    const bool meters = DynamicsMeterOn(r);
    const int32_t meterCount = step == 1 ? count : 2 * frames;
    if (meters) MeterIn(buffer, meterCount);

    const float full = k16 ? 32767.0f : 1.0f;
    // The running state is kept in locals during the loop and written back after it. Blocks
    // therefore run on across buffer boundaries, whatever the buffer size.
    float blockPeak = r.blockPeak, previousPeak = r.previousPeak, gain = r.gain, gainStep = r.gainStep;
    int32_t countdown = r.countdown;
    double targetSum = 0.0;
    int32_t blocks = 0, clipped = 0;
    S* p = buffer;
    for (int32_t i = 0; i < count; ++i, p += step) {
        const float x = AsFloat(*p);
        blockPeak = std::max(blockPeak, std::fabs(x));
        clipped += Put(p, gain * x, limits) ? 1 : 0;
        gain += gainStep;
        // A block ends when the countdown reaches zero, or on the first sample if it starts at
        // zero or below. In the stereo stream it counts the samples of both channels, which share
        // one peak and one gain and so keep their balance.
        if (--countdown > 0) continue;
        // DynamicsStaticGain is handed the record and not the locals, so the finished block's peak
        // and level are stored before the call.
        r.blockPeak = blockPeak;
        r.level = blockPeak / full;
        const float target = DynamicsStaticGain(r);  // the law, the maximizer's lift and the gate
        const float time = blockPeak > previousPeak ? r.attackSamples : r.releaseSamples;
        // Aims at the target from the gain reached so far. From 1.0 to 0.5 over 100 samples the
        // step is -0.005 per sample, and the next block end works it out anew. The lower bound of
        // 1 keeps a zero time from dividing by zero.
        gainStep = (target - gain) / std::max(time, 1.0f);
        targetSum += target;
        ++blocks;
        countdown = r.blockLength;
        previousPeak = blockPeak;
        blockPeak = 0.0f;
    }
    r.blockPeak = blockPeak, r.previousPeak = previousPeak, r.gain = gain, r.gainStep = gainStep;
    r.countdown = countdown;
    if (clipped) ThreadClipCounters().working += clipped;

    // Comes after the limiting above, so a positive output gain can lift a type 3 signal over its
    // threshold again; in 16 bits ScaleOutput then limits to the sample range.
    if (outputGain && std::fabs(r.workOutputGainDb) > 0.0001f) {
        const int32_t factor = int32_t(std::pow(10.0, double(r.workOutputGainDb) / 20.0) * 65535.1);
        ScaleOutput(buffer, count, step, factor, step == 1);
    }
    if (meters) {
        MeterOut(buffer, meterCount);
        // Shows the mean of the block targets in dB: a mean of 0.5 reads about -6. Without a
        // finished block, or with a sum of zero, there is no logarithm to take and the meter keeps
        // its value.
        if (blocks > 0 && targetSum > 0.0)
            StoreGainReduction(&EffectMeterWindow().reduction, float(20.0 * std::log10(targetSum / blocks)), 0);
    }
}

// The table holds the curve for non-negative input, and negative samples use it mirrored. -32768
// has no positive 16-bit counterpart and shares entry 32767.
inline void LookUp(int16_t* p, const int16_t* table) {
    const int32_t x = *p;
    *p = x >= 0 ? table[x] : int16_t(-table[x == -32768 ? 32767 : -x]);
}
inline void LookUp(float* p, const int16_t* table) {
    const float x = *p;
    // Input beyond full scale uses the last entry, so the result stays within the curve. For
    // example, -0.5 looks up entry 16384 and returns its value negated.
    const int32_t i = std::min(int32_t(std::lround(std::fabs(x) * 32767.0f)), 32767);
    const float y = float(table[i]) / 32767.0f;
    *p = x < 0.0f ? -y : y;
}

// With two channels the whole interleaved stream is worked through, otherwise every second sample
// from the buffer's start. Without a table the audio passes unchanged.
template <typename S>
void Distort(DynamicsRecord* record, S* buffer, int32_t frames, int32_t channels) {
    if (!record || !buffer || frames < 1) return;
    TakePendingTable(*record);
    // Loaded once, so the whole buffer goes through the same curve.
    const int16_t* table = RenderTake(record->distortionTable);
    if (!table) return;
    const bool meters = DistortionMeterOn(*record);
    if (meters) MeterIn(buffer, 2 * frames);
    const int32_t count = channels == 2 ? 2 * frames : frames;
    const int32_t step = channels == 2 ? 1 : 2;
    S* p = buffer;
    for (int32_t i = 0; i < count; ++i, p += step) LookUp(p, table);
    if (meters) MeterOut(buffer, 2 * frames);
}

int32_t PlayRate() {
    const ProjektInfo* p = GetPlayProject();
    return p && p->pi_Rate > 0 ? p->pi_Rate : 44100;
}

// The last tables made, by their two settings: a load makes one for every record whose
// distortion is on, often alike, and a table is a fixed function of those settings (its
// entries a square root each). A table made again is copied from the one made before.
struct MadeTable {
    int32_t distortion = 0, level = 0;
    int16_t entries[kDistortionEntries];
};
constexpr int kMadeTables = 4;
// Guards g_Made and g_MadeNext; it stays held while a missing table is built.
std::mutex g_MadeLock;
MadeTable* g_Made[kMadeTables] = {};
// The slot to fill next. Slots are reused in turn, and finding a table does not renew its place.
int g_MadeNext = 0;

// Which tables are kept depends on earlier inputs, not on this one: untraced, as a fuzzer
// would otherwise prize settings that merely differ from the last ones.

KOR_UNTRACED int16_t* MakeDistortionTable(int32_t distortion, int32_t level, int16_t* table) {
    // Distortion 0 goes straight to the builder and takes up none of the kept slots.
    if (distortion == 0) return BuildDistortionTable(distortion, level, table);
    std::lock_guard<std::mutex> guard(g_MadeLock);
    for (const MadeTable* m : g_Made)
        if (m && m->distortion == distortion && m->level == level) {
            // With no table passed in, the caller gets a block of its own. It is a copy, so
            // freeing it leaves the kept entries intact.
            if (!table) table = static_cast<int16_t*>(MyGlobalAllocUnfilled(kDistortionTableBytes, kDistortionMemType));
            if (table) std::memcpy(table, m->entries, kDistortionTableBytes);
            return table;
        }
    table = BuildDistortionTable(distortion, level, table);
    if (!table) return nullptr;
    MadeTable*& slot = g_Made[g_MadeNext];
    g_MadeNext = (g_MadeNext + 1) % kMadeTables;
    if (!slot) slot = new MadeTable;  // kept for the program's life
    slot->distortion = distortion;
    slot->level = level;
    std::memcpy(slot->entries, table, kDistortionTableBytes);
    return table;
}

// Empties the slot before freeing, so it never points at freed memory and a second call does
// nothing.
void FreeTable(int16_t** slot) {
    if (int16_t* t = __atomic_exchange_n(slot, nullptr, __ATOMIC_ACQ_REL)) FreeDistortionCurve(t);
}

}  // namespace

// To be called after a setting has changed. The stopped path may write the record directly; the
// playing path touches only the pending and retired slots.
void UpdateDynamicsCoefficients(DynamicsRecord* record) {
    if (!record) return;
    DynamicsRecord& r = *record;
    const bool playing = PlaybackRunning != 0;
    FreeTable(&r.retiredTable);  // the render took its successor: it is past it
    if (r.distortionOn != 0) {
        if (!playing) {
            // A table still waiting from playback would otherwise replace the one made here at the
            // next buffer. The current table's memory is reused for the new curve.
            FreeTable(&r.pendingTable);
            r.distortionTable = MakeDistortionTable(r.distortionOn, r.distortionAmount, r.distortionTable);
        } else if (int16_t* fresh = MakeDistortionTable(r.distortionOn, r.distortionAmount, nullptr)) {
            // Never rewritten under the render: a new table, switched at its next buffer.
            if (int16_t* dropped = __atomic_exchange_n(&r.pendingTable, fresh, __ATOMIC_ACQ_REL))
                FreeDistortionCurve(dropped);
        }
    }
    if (!playing) {
        // Withdraws a set left from playback, which would otherwise overwrite the newer values at
        // the next processor call.
        HandoffCancel(&r.pendingState);
        UpdateDynamicsCoefficients(r, PlayRate(), FloatEngine(), false);
        return;
    }
    // Made from the settings alone: the running state is the render's.
    DynamicsRecord next;
    next.attackMs = r.attackMs, next.releaseMs = r.releaseMs, next.thresholdDb = r.thresholdDb;
    next.ratio = r.ratio, next.gateDb = r.gateDb, next.type = r.type;
    next.distortionOn = r.distortionOn, next.distortionAmount = r.distortionAmount;
    next.outputGainDb = r.outputGainDb;
    UpdateDynamicsCoefficients(next, PlayRate(), FloatEngine(), true);
    HandoffBeginWrite(&r.pendingState);
    r.pendingWorking = WorkingOf(next);
    HandoffPublish(&r.pendingState);
}

// Judges by the working values, so the answer matches what the processors would use. The strict
// form asks only for a threshold other than 0 dB (types 3 and 5) or a ratio other than 1; the
// loose form also accepts an open gate setting above -100 dB or an output gain. A meter being
// shown keeps a neutral record active, as the processors feed it.
bool IsDynamicsActive(const DynamicsRecord* record, bool strict) {
    if (!record) return false;
    const DynamicsRecord& r = *record;
    if (DynamicsMeterOn(r)) return true;
    if (strict) return (r.workType == 3 || r.workType == 5) ? r.workThresholdDb != 0.0f : r.workRatio != 1.0f;
    return r.workRatio != 1.0f || r.workGateDb > -100.0f || std::fabs(r.workOutputGainDb) > 0.0001f;
}

bool IsDistortionActive(const DynamicsRecord* record) {
    return record && (DistortionMeterOn(*record) || record->workDistortionOn != 0);
}

void TakeDynamicsChanges(DynamicsRecord* record) {
    if (record) TakePending(*record);
}

// The record owns up to three tables, and all are released here. The render must no longer be
// using the record, since the current table goes too.
void FreeDistortionTable(DynamicsRecord* record) {
    if (!record) return;
    FreeTable(&record->distortionTable);
    FreeTable(&record->pendingTable);
    FreeTable(&record->retiredTable);
}

void RunDynamicsStereo16(DynamicsRecord* record, int16_t* buffer, int32_t frames) {
    Process(record, buffer, frames, 2 * frames, 1, true);
}
void RunDynamicsStereoFloat(DynamicsRecord* record, float* buffer, int32_t frames) {
    Process(record, buffer, frames, 2 * frames, 1, true);
}
// Handles one channel of an interleaved buffer: as many samples as frames, two apart, with the
// other channel left untouched.
void RunDynamicsChannel16(DynamicsRecord* record, int16_t* buffer, int32_t frames) {
    Process(record, buffer, frames, frames, 2, true);
}
void RunDynamicsChannelFloat(DynamicsRecord* record, float* buffer, int32_t frames) {
    Process(record, buffer, frames, frames, 2, true);
}
// Like the channel form but without the output gain, which is left to the caller.
void RunDynamicsSurround16(DynamicsRecord* record, int16_t* buffer, int32_t frames) {
    Process(record, buffer, frames, frames, 2, false);
}
void RunDynamicsSurroundFloat(DynamicsRecord* record, float* buffer, int32_t frames) {
    Process(record, buffer, frames, frames, 2, false);
}
void RunDistortion16(DynamicsRecord* record, int16_t* buffer, int32_t frames, int32_t channels) {
    Distort(record, buffer, frames, channels);
}
void RunDistortionFloat(DynamicsRecord* record, float* buffer, int32_t frames, int32_t channels) {
    Distort(record, buffer, frames, channels);
}
