// Neutral bodies until the pass that owns them lands: nothing is processed, queries answer none.
#include "engine/MasterSections.h"

// The lookups answer null and the stages return with their buffers as they came, so audio passes
// through unchanged. No play project is kept: GetPlayProject answers null even right after
// SetPlayProject was given one.
MasterSection* InitMasterSection(MasterSection*) { return nullptr; }
MasterSection* FindMasterSectionByDevice(ProjektInfo*, int32_t) { return nullptr; }
// The count behind countOut is not written, so it means nothing after the null answer.
void** GetMasterFxChainSlots(ProjektInfo*, int32_t**, int32_t) { return nullptr; }
void SetPlayProject(ProjektInfo*) {}
ProjektInfo* GetPlayProject() { return nullptr; }
void InitProjectRtState(ProjektInfo*) {}
void ReloadProjectRtState(ProjektInfo*, int32_t) {}
void PrepareProjectRtState(ProjektInfo*, int32_t) {}
void StopProjectRtEffects(ProjektInfo*) {}
void FreeProjectRtState(ProjektInfo*) {}
void RunMasterStage(int32_t, void*, int32_t) {}
void RunMasterOutputStage16(ProjektInfo*, int16_t*, int32_t) {}
void RunMasterOutputStageFloat(ProjektInfo*, float*, int32_t) {}
void RunSurroundPair16(ProjektInfo*, int16_t*, int16_t*, int32_t, int32_t) {}
void RunSurroundPairFloat(ProjektInfo*, float*, float*, int32_t, int32_t) {}
