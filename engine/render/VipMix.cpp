/*
 * Keeps clip counters for each thread, derives the mix format from the engine's float switch and
 * adds float blocks.
 */
#include "engine/render/VipMix.h"

#include "engine/devices/EngineState.h"

MixClipCounters& ThreadClipCounters() {
    thread_local MixClipCounters counters{};
    return counters;
}

int32_t MixFormat() { return FloatEngine() ? kMixFloat : kMix16; }

void AddFloats(float* d, const float* s, int32_t count) {
    for (int32_t i = 0; i < count; ++i) d[i] += s[i];
}
