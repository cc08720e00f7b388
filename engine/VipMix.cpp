/*
 * Keeps clip counters per thread and picks the mix sample format.
 */
#include "engine/VipMix.h"

#include "engine/EngineState.h"

MixClipCounters& ClipCounters() {
    thread_local MixClipCounters counters{};
    return counters;
}

int32_t MixFormat() { return FloatEngine() ? kMixFloat : kMix16; }
