// Neutral bodies until the pass that owns them lands: nothing is processed, queries answer none.
#include "engine/RtStage.h"

void RunGeomixStage16(MasterSection*, int16_t*, int16_t*, int32_t, int32_t) {}
void RunGeomixStageFloat(MasterSection*, float*, float*, int32_t, int32_t) {}
void ReleaseSpectralBuffers() {}
void ResetRealtimeStageBuffers() {}
