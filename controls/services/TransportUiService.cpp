#include "controls/services/TransportUiService.h"

KOR_SERVICE_STORAGE(TransportUiService, transportui)

namespace svc::transportui {

void ToggleTransportConsole() {
    if (g_table.ToggleTransportConsole) g_table.ToggleTransportConsole();
}

void StepTransport(uint32_t now) {
    if (g_table.StepTransport) g_table.StepTransport(now);
}

void WatchSpaceBar(uint32_t now) {
    if (g_table.WatchSpaceBar) g_table.WatchSpaceBar(now);
}

}  // namespace svc::transportui
