#pragma once
// Master sections: the record's defaults, the project-wide real-time state around
// playback, and the master stages on each play buffer (the placeholders' stages of the master
// chain, the master device's final stage, the surround output pairs).
#include <cstdint>

#include "mixer/model/MasterRecords.h"  // the lookup

struct ProjektInfo;
struct MasterSection;

MasterSection* InitMasterSection(MasterSection* ms);
// The template new projects copy (made once).
const MasterSection& DefaultMasterSection();
// GetMasterFxChainSlots is the effect framework's (AudioEffects/ProjectChains.h).
// The project whose master section the stages use (null: the idle master section).
void SetPlayProject(ProjektInfo* project);
ProjektInfo* GetPlayProject();
void InitProjectRtState(ProjektInfo* project);
void ReloadProjectRtState(ProjektInfo* project, int32_t freeTracks);
void PrepareProjectRtState(ProjektInfo* project, int32_t keepEffects);
void StopProjectRtEffects(ProjektInfo* project);
void FreeProjectRtState(ProjektInfo* project);
// masterOnly 0: also the chains of tracks and objects and the surround channels.
void ResetProjectDspState(ProjektInfo* project, int32_t masterOnly);
void MultibandParamSync(MasterSection* ms, ProjektInfo* project);
void EnhancerParamSync(MasterSection* ms, ProjektInfo* project);
// The master section the stages use: the play project's first, else the idle one.
MasterSection* ActiveMasterSection();
// While set (a bounce without master effects, a freeze render) the master stages do nothing.
void SetMasterEffectsExcluded(bool excluded);
bool MasterEffectsExcluded();
// While an offline mixdown renders: the mono sum only for a VIP view of a wave project.
void SetMasterBouncing(bool bouncing);
bool MasterBouncing();
// The settings-changed flags of the multiband and enhancer engines (0, 1); cleared by their owner.
bool TakeMasterSettingsChanged(int32_t engine);
// thread: audio. One master stage (2 equalizer, 69 distortion, 70 plug-ins before, 38 after,
// 71 volume) on the play project's stereo buffer of the mix format.
void RunMasterStage(int32_t stage, void* buffer, int32_t bytes);
// Whether the render makes each buffer one ahead, for the stages that look into the next
// one: surround play, or a master section whose multiband or spectral stage is on.
bool MasterHoldsLookAhead(ProjektInfo* project);
void RunMasterOutputStage16(ProjektInfo* project, int16_t* buffer, int32_t frames);
void RunMasterOutputStageFloat(ProjektInfo* project, float* buffer, int32_t frames);
// One surround output pair (0..2); nextBuffer is the following block (pair 0 only).
void RunSurroundPair16(ProjektInfo* project, int16_t* buffer, int16_t* nextBuffer, int32_t frames, int32_t pair);
void RunSurroundPairFloat(ProjektInfo* project, float* buffer, float* nextBuffer, int32_t frames, int32_t pair);
