#pragma once
// Services: calls from a lower layer into a subsystem above it, or into one not built yet.
//
// One header per providing subsystem, in the lowest tier that calls it:
//   core/services/<Name>Service.h      engine tier (callers in core, project, engine, ...)
//   controls/services/<Name>Service.h  window tier (callers in controls, view, app, ...)
//
// Shape of a service (the same for all; scripts/gen-seams.py reads it for docs/SEAMS.md):
//
//   // Service: Mixer. Calls into the mixer.
//   // Provider: mixer
//   struct MixerService {
//       // What it does. none: the neutral answer.
//       MasterSection* (*GetMasterSection)(ProjektInfo* pi, int32_t n) = nullptr;
//   };
//   KOR_SERVICE(MixerService, mixer)
//   namespace svc::mixer {
//   MasterSection* GetMasterSection(ProjektInfo* pi, int32_t n);   // the plain call
//   }
//
// Rules:
// - Callers make plain calls (svc::mixer::GetMasterSection(...)); the wrapper, written once
//   in <Name>Service.cpp, gives the neutral answer while the entry is empty.
// - Built or waiting is not written here: scripts/gen-seams.py computes it from what the
//   wiring assigns. A waiting entry whose provider the program already links fails its check;
//   the entry's comment may name the provider "(provider: Name)", set a same-named function
//   aside "(not Name: why)", or say why it waits "(pending: why)".
// - Install: each table is filled whole by the wiring's fill functions in a fixed order and
//   installed once at start-up (app/Wiring.cpp, app/WiringTables.h), through
//   svc::<ns>::Install(table). No other product file installs wiring.
// - Where the provider is in the same or a lower target, the caller calls it directly: no slot.
// - A step that only makes sense when the subsystem is there at all asks a query the service
//   declares beside its calls (e.g. svc::mixer::MixesVirtualProjects()), never the table.
// - Tests reset every service through the shared test support (tests/support/Services.h) and
//   change one entry with svc::<ns>::Patch().
// - A table that only tests fill (the caller's own code answers in the program) is a test
//   seam, not a service: it stays in the caller's header, says "Test seam" there, and is
//   defined with KOR_TEST_SEAM so that the same reset clears it.
#include <cstddef>

namespace svc {

// Each service registers its reset so test support can clear them all.
struct ServiceRecord {
    const char* name;
    void (*reset)();
    // Entries as raw words for the wiring check (every entry is a function pointer).
    const void* table;
    size_t bytes;
    ServiceRecord* next;
};
void RegisterService(ServiceRecord* record);
ServiceRecord* FirstService();
// Empties every registered service and test seam (tests).
void ResetAllServices();
// Test seams register under a name starting with this prefix; they are no services.
constexpr const char kTestSeamPrefix[] = "seam:";

}  // namespace svc

// Declares Install/Provider/Patch/Reset for one service table type in namespace svc::ns.
#define KOR_SERVICE(Type, ns)                                                          \
    namespace svc::ns {                                                                \
    void Install(const Type& provider);                                                \
    const Type& Provider();                                                            \
    /* test support: a writable view of the installed table */                         \
    Type& Patch();                                                                     \
    void Reset();                                                                      \
    }

// Defines them, in the service's .cpp. The table is written only at start-up (and by tests);
// readers on other threads see it complete.
#define KOR_SERVICE_STORAGE(Type, ns)                                                  \
    namespace svc::ns {                                                                \
    namespace {                                                                        \
    Type g_table;                                                                      \
    void ResetTable() { g_table = Type{}; }                                            \
    ServiceRecord g_record{#ns, ResetTable, &g_table, sizeof(Type), nullptr};          \
    struct Registrar {                                                                 \
        Registrar() { RegisterService(&g_record); }                                    \
    } g_registrar;                                                                     \
    }                                                                                  \
    void Install(const Type& provider) { g_table = provider; }                         \
    const Type& Provider() { return g_table; }                                         \
    Type& Patch() { return g_table; }                                                  \
    void Reset() { ResetTable(); }                                                     \
    }

// Defines a caller-local test seam table `var` of `Type` and registers its reset.
#define KOR_TEST_SEAM(Type, var)                                                        \
    Type var;                                                                          \
    namespace {                                                                        \
    svc::ServiceRecord g_seam_##var{"seam:" #var, [] { var = Type{}; }, &var, sizeof(Type), nullptr}; \
    struct SeamRegistrar_##var {                                                       \
        SeamRegistrar_##var() { svc::RegisterService(&g_seam_##var); }                 \
    } g_seamRegistrar_##var;                                                           \
    }
