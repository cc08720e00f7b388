/*
 * Forwards wave undo calls to the installed table; without an entry, storing must still report
 * success.
 */
#include "core/services/UndoService.h"

KOR_SERVICE_STORAGE(UndoService, undo)

namespace svc::undo {

int32_t StoreWaveUndo(ProjektInfo* pi) {
    if (auto* f = Provider().StoreWaveUndo) return f(pi);
    // 0 would read as a user abort and could stop the caller's edit.
    return 1;
}

void WaveUndo(ProjektInfo* pi) {
    if (auto* f = Provider().WaveUndo) f(pi);
}

void WaveRedo(ProjektInfo* pi) {
    if (auto* f = Provider().WaveRedo) f(pi);
}

}  // namespace svc::undo
