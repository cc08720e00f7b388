#pragma once
// Test support shared by every test folder: one reset for all services and test seams.
namespace kortest {

// Empties every service table and test seam (svc::ResetAllServices), so a test starts from
// the neutral answers; a fixture then changes single entries with svc::<ns>::Patch().
void ResetServices();

// Resets in the constructor and again in the destructor, for fixtures and single tests.
class ServiceScope {
public:
    ServiceScope() { ResetServices(); }
    ~ServiceScope() { ResetServices(); }
    ServiceScope(const ServiceScope&) = delete;
    ServiceScope& operator=(const ServiceScope&) = delete;
};

}  // namespace kortest
