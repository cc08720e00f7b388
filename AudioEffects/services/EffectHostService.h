#pragma once
// Service: EffectHost. The playback engine's part of an effect's source reader.
// Provider: engine (waiting)
#include "core/services/Service.h"

struct EffectSourceReader;

struct EffectHostService {
    // Sets up the engine's per-object state in a new source reader. none: nothing.   [waiting]
    void (*PrepareObjectResampler)(EffectSourceReader* reader) = nullptr;
    // Releases what the engine attached to a reader before it is deleted. none: nothing.   [waiting]
    void (*FreeObjectResampler)(EffectSourceReader* reader) = nullptr;
};
KOR_SERVICE(EffectHostService, effecthost)
namespace svc::effecthost {
void PrepareObjectResampler(EffectSourceReader* reader);
void FreeObjectResampler(EffectSourceReader* reader);
}
