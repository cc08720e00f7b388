// Kept apart: the sample store's fixed-point header names its own clip counters, which the
// mix's per-thread counters would shadow.
#include "core/FixedPoint.h"
#include "engine/render/VipObjects.h"

void ObjectRamp16(int16_t* block, int32_t values, uint32_t gain0, uint32_t gain1) {
    RampGain16(block, values, gain0, gain1);
}
