#pragma once
// Service: Undo. The wave undo history (the VIP undo copies are the sample store's own).
// Provider: wave undo
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;

struct UndoService {
    // The whole-project wave undo step; 0 when the user aborted it. none: 1, nothing stored.
    int32_t (*StoreWaveUndo)(ProjektInfo* pi) = nullptr;
    // One step back in the wave undo history. none: nothing.
    void (*WaveUndo)(ProjektInfo* pi) = nullptr;
    // One step forward in the wave undo history. none: nothing.
    void (*WaveRedo)(ProjektInfo* pi) = nullptr;
};
KOR_SERVICE(UndoService, undo)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::undo {
int32_t StoreWaveUndo(ProjektInfo* pi);
void WaveUndo(ProjektInfo* pi);
void WaveRedo(ProjektInfo* pi);
}  // namespace svc::undo
