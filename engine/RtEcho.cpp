// Neutral bodies until the pass that owns them lands: nothing is processed, queries answer none.
#include "engine/RtEcho.h"

void RunEcho16(EchoLine*, int16_t*, int32_t, int32_t, EchoParams*, int32_t) {}
void RunEchoFloat(EchoLine*, float*, int32_t, int32_t, EchoParams*, int32_t) {}
void RunReverb16(EchoParams*, int32_t, int16_t*, int32_t, int32_t, int32_t, int32_t) {}
void RunReverbFloat(EchoParams*, int32_t, float*, int32_t, int32_t, int32_t, int32_t) {}
