#include "support/Services.h"

#include "core/services/Service.h"

namespace kortest {

void ResetServices() { svc::ResetAllServices(); }

}  // namespace kortest
