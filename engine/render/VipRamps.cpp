/*
 * Scales interleaved blocks in place by a linear gain ramp, picking an integer kernel or the float
 * loop by the block's format; a null block, an empty count or an unknown device format leaves the
 * data as it was.
 */
#include "engine/render/VipRamps.h"

#include "core/FixedPoint.h"
#include "engine/devices/PlayUnit.h"

namespace {

// The gain moves after every value, as the integer ramps do.
void RampFloat(float* s, int32_t values, uint32_t level0, uint32_t level1) {
    // Value i gets g0 + step * i, so the ramp stops one step short of level1: 0 to 16384 over 4
    // values gives the gains 0, 0.25, 0.5 and 0.75.
    const double g0 = level0 / 16384.0, step = (double(level1) - double(level0)) / 16384.0 / values;
    for (int32_t i = 0; i < values; ++i) s[i] = float(double(s[i]) * (g0 + step * i));
}

} // namespace

void RampMixBlock(void* block, int32_t mixFormat, int32_t values, uint32_t level0, uint32_t level1) {
    if (!block || values <= 0) return;
    if (mixFormat == 1)
        RampGain16Scaled(static_cast<int16_t*>(block), values, level0, level1, 65536);
    else
        RampFloat(static_cast<float*>(block), values, level0, level1);
}

void RampDeviceBlock(void* block, int32_t sampleFormat, int32_t values, uint32_t level0, uint32_t level1) {
    if (!block || values <= 0) return;
    switch (sampleFormat) {
    case kFmt16: RampGain16Scaled(static_cast<int16_t*>(block), values, level0, level1, 65536); break;
    case kFmt24: RampGain24Scaled(static_cast<uint8_t*>(block), values, level0, level1, 65536); break;
    case kFmt32: RampGain32Scaled(static_cast<int32_t*>(block), values, level0, level1, 65536); break;
    case kFmtFloat: RampFloat(static_cast<float*>(block), values, level0, level1); break;
    default: break;
    }
}
