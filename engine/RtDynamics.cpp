// Neutral bodies until the pass that owns them lands: nothing is processed, queries answer none.
#include "engine/RtDynamics.h"

// Both activity queries answer false, and the run functions return without touching their buffers,
// so 16-bit and float samples keep their values. The record is neither read nor changed: no
// coefficients are computed and no distortion table is released.
void UpdateDynamicsCoefficients(DynamicsRecord*) {}
bool IsDynamicsActive(const DynamicsRecord*, bool) { return false; }
bool IsDistortionActive(const DynamicsRecord*) { return false; }
void FreeDistortionTable(DynamicsRecord*) {}
void RunDynamicsStereo16(DynamicsRecord*, int16_t*, int32_t) {}
void RunDynamicsStereoFloat(DynamicsRecord*, float*, int32_t) {}
void RunDynamicsChannel16(DynamicsRecord*, int16_t*, int32_t) {}
void RunDynamicsChannelFloat(DynamicsRecord*, float*, int32_t) {}
void RunDynamicsSurround16(DynamicsRecord*, int16_t*, int32_t) {}
void RunDynamicsSurroundFloat(DynamicsRecord*, float*, int32_t) {}
void RunDistortion16(DynamicsRecord*, int16_t*, int32_t, int32_t) {}
void RunDistortionFloat(DynamicsRecord*, float*, int32_t, int32_t) {}
