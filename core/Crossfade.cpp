/*
 * Mixes the start of one sample into another under two opposite linear gains that move by a fixed
 * step per value. CrossfadeIntoSample picks a Setup wrapper by the bytes per value, Setup opens
 * two read cursors and one write cursor, and a loop moves all three forward together. Two cursors
 * run over the same target range, so each pass has to read a target value before writing its
 * replacement. ContinueProcessing is the shared stop switch, looked at before every value.
 */
#include "core/Crossfade.h"

#include <initializer_list>

#include "core/Memory.h"
#include "core/Overview.h"
#include "core/ProgramState.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"

namespace {

constexpr const char* kCrossfadeModule = "Crossfade.cpp";

// Values from the cursor's place to the end of its sample.
int64_t Remaining(const VPointer* vp) {
    // The block's first value plus the byte distance into the page divided by the bytes per value:
    // with be_Start 1000, 200 bytes in and 2 bytes per value the cursor is at 1100, so a sample of
    // 1500 has 400 left. The cursor must already have a block.
    const int64_t at = int64_t(vp->vp_Block->be_Start) + (vp->vp_Pos - vp->vp_PageStart) / vp->vp_Bytes;
    return vp->vp_SI->si_Size - at;
}

// A cursor stops on the last value of its sample: going on would mix into that one value
// again and again.
int64_t ValuesToWrite(const VPointer* targetRead, const VPointer* sourceRead, const VPointer* targetWrite,
                      int64_t count) {
    int64_t n = count;
    for (const VPointer* vp : {targetRead, sourceRead, targetWrite}) {
        const int64_t left = Remaining(vp);
        n = left < n ? left : n;
    }
    return n;
}

bool CursorsUsable(const VPointer* a, const VPointer* b, const VPointer* c, int32_t line) {
    // Remaining goes through vp_SI of all three cursors, so this check has to come before
    // ValuesToWrite.
    if (a && b && c && a->vp_SI && b->vp_SI && c->vp_SI) return true;
    DeadLocksDetected("No VPointer in Crossfade", kCrossfadeModule, line, 0);
    return false;
}

int32_t IntegerFade(VPointer* targetRead, VPointer* sourceRead, VPointer* targetWrite, int64_t count) {
    if (count <= 0) return 1;
    if (!CursorsUsable(targetRead, sourceRead, targetWrite, __LINE__)) return 0;
    // The division rounds down, so count steps never add up to more than 2^31 and targetGain
    // cannot wrap below 0. For count 3 the step is 715827882 and targetGain ends at 2.
    const uint32_t step = uint32_t(uint64_t(0x80000000u) / uint64_t(count));
    uint32_t targetGain = 0x80000000u;
    uint32_t sourceGain = 0;
    // The step above comes from count, not from n: a fade cut short by a sample's end breaks off
    // partway instead of getting steeper.
    const int64_t n = ValuesToWrite(targetRead, sourceRead, targetWrite, count);
    for (int64_t i = 0; i < n; ++i) {
        if (!ContinueProcessing) return 0;
        const int32_t t = int32_t(ReadSampleFwd(targetRead));
        const int32_t s = int32_t(ReadSampleFwd(sourceRead));
        // Both gains together are 1.0, so the sum stays within 2^30 in magnitude.
        const int32_t mix = (s * int32_t(sourceGain >> 16) + t * int32_t(targetGain >> 16)) >> 15;
        // With count 4, the second pass has gains of 8192 and 24576 after the shift; s = 1000 and
        // t = 200 then give 13107200 >> 15 = 400, a quarter of the source plus three quarters of
        // the target.
        WriteSampleFwd(targetWrite, float(mix));
        targetGain -= step;
        sourceGain += step;
    }
    return 1;
}

using Creator = VPointer* (*)(SampleInfo*, uint32_t, uint32_t, const char*, int32_t, int32_t);
using Loop = int32_t (*)(VPointer*, VPointer*, VPointer*, int64_t);

int32_t Setup(SampleInfo* source, SampleInfo* target, int64_t position, int64_t count, Creator create, Loop loop) {
    if (!source || !target) {
        DeadLocksDetected("No SI in Crossfade", kCrossfadeModule, __LINE__, 0);
        return 0;
    }
    // Comes before the range check, so an empty fade succeeds whatever its position.
    if (count <= 0) return 1;
    if (position < 0 || position >= target->si_Size) {
        DeadLocksDetected("Position outside the target in Crossfade", kCrossfadeModule, __LINE__, 0);
        return 0;
    }
    // Each cursor is made only if the one before it was; a failure leaves the later ones null, and
    // the frees below release just those that exist.
    VPointer* targetRead = create(target, uint32_t(position), kVpRead, kCrossfadeModule, __LINE__, 0);
    VPointer* sourceRead = targetRead ? create(source, 0, kVpRead, kCrossfadeModule, __LINE__, 0) : nullptr;
    // The target's first overview level follows each block written.
    VPointer* targetWrite =
        sourceRead ? create(target, uint32_t(position), kVpWrite | kVpOverview, kCrossfadeModule, __LINE__, 0) : nullptr;
    const int32_t done = targetWrite ? loop(targetRead, sourceRead, targetWrite, count) : 0;
    if (targetWrite) FreeVPointer(targetWrite, kCrossfadeModule, __LINE__);
    if (sourceRead) FreeVPointer(sourceRead, kCrossfadeModule, __LINE__);
    if (targetRead) FreeVPointer(targetRead, kCrossfadeModule, __LINE__);
    return done;
}

} // namespace

// The 8-bit and 16-bit forms can share one loop because values pass through the cursors as floats
// and the gains do not depend on the width.
int32_t CrossfadeInto8(VPointer* targetRead, VPointer* sourceRead, VPointer* targetWrite, int64_t count) {
    return IntegerFade(targetRead, sourceRead, targetWrite, count);
}

int32_t CrossfadeInto16(VPointer* targetRead, VPointer* sourceRead, VPointer* targetWrite, int64_t count) {
    return IntegerFade(targetRead, sourceRead, targetWrite, count);
}

int32_t CrossfadeIntoFloat(VPointer* targetRead, VPointer* sourceRead, VPointer* targetWrite, int64_t count) {
    if (count <= 0) return 1;
    if (!CursorsUsable(targetRead, sourceRead, targetWrite, __LINE__)) return 0;
    const float step = 1.0f / float(count);
    float targetGain = 1.0f;
    float sourceGain = 0.0f;
    const int64_t n = ValuesToWrite(targetRead, sourceRead, targetWrite, count);
    for (int64_t i = 0; i < n; ++i) {
        if (!ContinueProcessing) return 0;
        const float t = ReadSampleFwd(targetRead);
        const float s = ReadSampleFwd(sourceRead);
        WriteSampleFwdDither(targetWrite, s * sourceGain + t * targetGain);
        targetGain -= step;
        sourceGain += step;
    }
    return 1;
}

int32_t CrossfadeInto8Setup(SampleInfo* source, SampleInfo* target, int64_t position, int64_t count) {
    return Setup(source, target, position, count, CreateBytePointer, CrossfadeInto8);
}

int32_t CrossfadeInto16Setup(SampleInfo* source, SampleInfo* target, int64_t position, int64_t count) {
    return Setup(source, target, position, count, CreateShortPointer, CrossfadeInto16);
}

int32_t CrossfadeIntoFloatSetup(SampleInfo* source, SampleInfo* target, int64_t position, int64_t count) {
    return Setup(source, target, position, count, CreateSamplePointer, CrossfadeIntoFloat);
}

int32_t CrossfadeIntoSample(SampleInfo* source, SampleInfo* target, int64_t position, int64_t count) {
    if (!source || !target) {
        DeadLocksDetected("No SI in CrossfadeIntoSample", kCrossfadeModule, __LINE__, 0);
        return 0;
    }
    if (source->si_SampleBytes != target->si_SampleBytes) {
        DeadLocksDetected("Crossfade of samples of different formats", kCrossfadeModule, __LINE__, 0);
        return 0;
    }
    // Stays 1 for a count of 0 or less, which skips the mix but still reaches the overview step at
    // the end.
    int32_t done = 1;
    if (count > 0) {
        switch (target->si_SampleBytes) {
        case 1:
            done = CrossfadeInto8Setup(source, target, position, count);
            break;
        case 2:
            done = CrossfadeInto16Setup(source, target, position, count);
            break;
        case 4:
            done = CrossfadeIntoFloatSetup(source, target, position, count);
            break;
        default:
            DeadLocksDetected("Bad si_SampleBytes in CrossfadeIntoSample", kCrossfadeModule, __LINE__, 0);
            return 0;
        }
    }
    // Also runs when done is 0: a stopped loop has already replaced some values, and the overview
    // has to follow them.
    if (target->si_SubSample) BuildSubPeaks(target, position, count, 0);
    return done;
}
