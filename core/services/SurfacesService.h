#pragma once
// Service: Control surfaces. The transport console and the automation controllers.
// Provider: control surfaces
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;

struct SurfacesService {
    // The transport console follows the transport state. none: nothing.
    void (*NotifyTransportState)(int32_t state) = nullptr;
    // Follower: controllers. none: nothing.
    void (*SendAutomationControllers)(ProjektInfo* pi, int32_t position) = nullptr;
};
KOR_SERVICE(SurfacesService, surfaces)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::surfaces {
void NotifyTransportState(int32_t state);
void SendAutomationControllers(ProjektInfo* pi, int32_t position);
}  // namespace svc::surfaces
