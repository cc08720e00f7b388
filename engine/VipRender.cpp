// Neutral bodies until the pass that owns them lands: nothing is processed, queries answer none.
#include "engine/VipRender.h"

int32_t MixVipBuffer(PlayUnit*, int32_t, int32_t, int32_t) { return 0; }
int32_t PullVipMix(EffectSourceReader*) { return 0; }
void GetPlayRange(ProjektInfo*, int32_t*, int32_t*) {}
