#pragma once
// Service: Transport UI. Calls from the windows into the transport console: its window, its
// position and markers, and its housekeeping steps.
// Provider: transport console (waiting)
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct TransportUiService {
    // Start-up: shows or hides the transport console. none: nothing.  [waiting]
    void (*ToggleTransportConsole)() = nullptr;
    // Housekeeping tick: winding, held buttons and a deferred start. none: nothing.  [waiting]
    void (*StepTransport)(uint32_t now) = nullptr;
    // Housekeeping tick: the space bar while another program is in front. none: nothing.  [waiting]
    void (*WatchSpaceBar)(uint32_t now) = nullptr;
};
KOR_SERVICE(TransportUiService, transportui)

namespace svc::transportui {
void ToggleTransportConsole();
void StepTransport(uint32_t now);
void WatchSpaceBar(uint32_t now);
}  // namespace svc::transportui
