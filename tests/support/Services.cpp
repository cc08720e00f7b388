/*
 * Remembers one wiring function, which ResetServices runs again after each reset.
 */
#include "support/Services.h"

#include "core/services/Service.h"

namespace kortest {

namespace {
void (*g_wire)() = nullptr;
}  // namespace

void ResetServices() {
    svc::ResetAllServices();
    if (g_wire) g_wire();
}

// Stored before the reset, so that reset already runs the new wiring.
void UseWiring(void (*wire)()) {
    g_wire = wire;
    ResetServices();
}

}  // namespace kortest
