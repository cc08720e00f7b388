#pragma once
// Test support shared by every test folder: one reset for all services and test seams.
namespace kortest {

// Empties every service table and test seam (svc::ResetAllServices), then runs the test
// binary's wiring when it named one (UseWiring): a test starts from the providers that are
// built and the neutral answers of the rest, and changes single entries with
// svc::<ns>::Patch().
void ResetServices();

// The wiring ResetServices restores, e.g. WireEngineTierProviders (app/wiring/Wiring.h) for the
// engine-tier tests of behaviour the program wires. Null: none. Runs it once now.
void UseWiring(void (*wire)());

// Resets in the constructor and again in the destructor, for fixtures and single tests.
class ServiceScope {
public:
    ServiceScope() { ResetServices(); }
    ~ServiceScope() { ResetServices(); }
    ServiceScope(const ServiceScope&) = delete;
    ServiceScope& operator=(const ServiceScope&) = delete;
};

}  // namespace kortest
