/*
 * Forwards the two source reader calls to the functions in g_table; an unset entry makes the call
 * do nothing.
 */
#include "AudioEffects/services/EffectHostService.h"

KOR_SERVICE_STORAGE(EffectHostService, effecthost)

namespace svc::effecthost {
void PrepareObjectResampler(EffectSourceReader* reader) {
    if (g_table.PrepareObjectResampler) g_table.PrepareObjectResampler(reader);
}
void FreeObjectResampler(EffectSourceReader* reader) {
    if (g_table.FreeObjectResampler) g_table.FreeObjectResampler(reader);
}
}
