#pragma once
// Test support for the services: every registered service emptied, so each entry gives its
// neutral answer until a test patches it (svc::<ns>::Patch()) or the program's wiring runs.
#include "core/services/Service.h"

namespace kortest {

inline void ResetServices() { svc::ResetAllServices(); }

// Empties the services when made and when gone: a test's patches never reach the next one.
struct ServiceScope {
    ServiceScope() { ResetServices(); }
    ~ServiceScope() { ResetServices(); }
    ServiceScope(const ServiceScope&) = delete;
    ServiceScope& operator=(const ServiceScope&) = delete;
};

}  // namespace kortest
