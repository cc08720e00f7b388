#pragma once
// Master sections: the record's defaults and lookup, the project-wide real-time state around
// playback, and the master stages on each play buffer (the placeholders' stages of the master
// chain, the master device's final stage, the surround output pairs).
#include <cstdint>

struct ProjektInfo;
struct MasterSection;

MasterSection* InitMasterSection(MasterSection* ms);
// null project -> null; 0 or 65535 the first; out of range -> null.
MasterSection* GetMasterSection(ProjektInfo* project, int32_t n);
MasterSection* FindMasterSectionByDevice(ProjektInfo* project, int32_t device);
void** GetMasterFxChainSlots(ProjektInfo* project, int32_t** countOut, int32_t n);
// The project whose master section the stages use (null: the idle master section).
void SetPlayProject(ProjektInfo* project);
ProjektInfo* GetPlayProject();
void InitProjectRtState(ProjektInfo* project);
void ReloadProjectRtState(ProjektInfo* project, int32_t freeTracks);
void PrepareProjectRtState(ProjektInfo* project, int32_t keepEffects);
void StopProjectRtEffects(ProjektInfo* project);
void FreeProjectRtState(ProjektInfo* project);
// thread: audio. One master stage (2 equalizer, 69 distortion, 70 plug-ins before, 38 after,
// 71 volume) on the play project's stereo buffer of the mix format.
void RunMasterStage(int32_t stage, void* buffer, int32_t bytes);
void RunMasterOutputStage16(ProjektInfo* project, int16_t* buffer, int32_t frames);
void RunMasterOutputStageFloat(ProjektInfo* project, float* buffer, int32_t frames);
// One surround output pair (0..2); nextBuffer is the following block (pair 0 only).
void RunSurroundPair16(ProjektInfo* project, int16_t* buffer, int16_t* nextBuffer, int32_t frames, int32_t pair);
void RunSurroundPairFloat(ProjektInfo* project, float* buffer, float* nextBuffer, int32_t frames, int32_t pair);
