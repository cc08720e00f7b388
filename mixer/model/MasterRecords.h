#pragma once
// The master sections of a project as records: the lookup the render, the mixer's model and the
// windows share. Their defaults and real-time state are the engine's (engine/render/MasterSections.h).
#include <cstdint>

struct ProjektInfo;
struct MasterSection;

// null project -> null; 0 or 65535 the first; out of range -> null. thread: any.
MasterSection* GetMasterSection(ProjektInfo* project, int32_t n);
// At least 1 for a project (the first is inside its record), 0 without one.
int32_t MasterSectionCount(ProjektInfo* project);
MasterSection* FindMasterSectionByDevice(ProjektInfo* project, int32_t device);
