/*
 * Passes transport and automation updates to the installed table; while an entry is null its call
 * is dropped without any sign to the caller.
 */
#include "core/services/SurfacesService.h"

KOR_SERVICE_STORAGE(SurfacesService, surfaces)

namespace svc::surfaces {

void NotifyTransportState(int32_t state) {
    if (auto* f = Provider().NotifyTransportState) f(state);
}

void SendAutomationControllers(ProjektInfo* pi, int32_t position) {
    if (auto* f = Provider().SendAutomationControllers) f(pi, position);
}

}  // namespace svc::surfaces
