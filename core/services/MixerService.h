#pragma once
// Service: Mixer. Master sections, mixer strips and the track routing the mixer keeps.
// Provider: mixer; the mixer project: the skinned windows
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct MasterSection;
struct TrackSendList;
class CAudioEffect;

struct MixerService {
    // The project's current master section. none: the one inside the record.
    MasterSection* (*CurrentMasterSection)(ProjektInfo* pi) = nullptr;
    // Master section n of a project (engine/render/MasterSections.h). none: the project's own first
    // master section for n 0 / 65535, null otherwise.
    MasterSection* (*GetMasterSection)(ProjektInfo* pi, int32_t n) = nullptr;
    // The mixer's master output list index, -1 none. none: -1.
    int32_t (*GetMixerMasterDevice)(ProjektInfo* pi) = nullptr;
    // The project's mixer flag word (0x20000 no view follow, 0x200000 cursor follows, 0x4000000
    // first track follows the master). none: 0.
    uint32_t (*GetProjectMixerFlags)(ProjektInfo* pi) = nullptr;
    // The master output changed. none: nothing.
    void (*MixerUpdateMasterDestination)(ProjektInfo* pi, int32_t master) = nullptr;
    // The output displays follow the routing. none: nothing.
    void (*RefreshOutputDisplays)() = nullptr;
    // The monitor matrix follows the routing. none: nothing.
    void (*UpdateAsioMonitorMatrix)(ProjektInfo* pi, int32_t flag) = nullptr;
    // Frees the bus input buffer of a track. none: nothing, there is none.
    void (*FreeTrackBusBuffer)(SampleInfo* track) = nullptr;
    // Multichannel decision at a base entry: 1 when the project routes a track to that device
    // number, 0 when not. Asked outside the single-unit play mode only. none: -1, the device layer
    // decides (an open virtual project with a track on it whose unit plays for the project).
    int32_t (*RoutesProjectToDevice)(ProjektInfo* pi, int32_t device) = nullptr;
    // Moves track devices beyond the available pairs to the last pair. none: nothing.
    void (*ClampTrackDevices)(int32_t outputPairs, int32_t inputPairs) = nullptr;
    // The six master peak-hold levels to -100 dB. none: nothing.
    void (*ResetMasterPeakHolds)() = nullptr;
    // The mixer's speed display follows playback. none: nothing.
    void (*ShowPlaybackSpeed)(double speed) = nullptr;
    // Applies the first master section to the project (older settings block). none: nothing.
    void (*ApplyMasterSection)(ProjektInfo* pi) = nullptr;
    // Mixer strips detached before an undo copy is restored. none: nothing.
    void (*DetachMixerStrips)(ProjektInfo* vip) = nullptr;
    // Mixer strips rebuilt with the monitor matrix. none: nothing.
    void (*RebuildMixerStrips)(ProjektInfo* vip) = nullptr;
    // Surround panners follow the range start. none: nothing.
    void (*UpdateSurroundPanners)(ProjektInfo* vip) = nullptr;
    // The front and rear tracks of newly made surround objects placed for them (mode 1 in a
    // stereo project, 0 in 5.1), their surround automation reset. none: nothing.
    void (*SetSurroundSplitPositions)(ProjektInfo* vip, int32_t front, int32_t rear, int32_t mode) = nullptr;
    // Before the chunks of a mixer setup: graphs, master plug-ins and their dialogs removed, mixing
    // buffers released. none: nothing.
    void (*PrepareMixerSetupLoad)(ProjektInfo* pi) = nullptr;
    // 1 when the VIP has a mixer. none: every VIP, 1.
    int32_t (*HasMixer)(ProjektInfo* pi) = nullptr;
    // Applies one of the mixer memories. none: nothing.
    void (*ApplyMixerMemory)(ProjektInfo* pi, int32_t memory) = nullptr;
    // The virtual project shown in the mixer; effect editors link their dialog to it. none: null.
    ProjektInfo* (*GetMixerProject)() = nullptr;
    // Runs the mixer's master-section action for an EffectNumber (the equalizer, distortion or
    // plug-in chain dialog) on the VIP's current master section; thread: ui. none: nothing
    // opens.
    void (*OpenMasterEffectEditor)(int32_t effectNumber, ProjektInfo* vip) = nullptr;
    // The mixer follows the new play project. none: nothing.
    void (*MixerFollowPlayProject)(ProjektInfo* pi) = nullptr;
    // The adaptive meter step back to its minimum 2000. none: nothing.
    void (*ResetAdaptiveMeterStep)() = nullptr;
    // A surround VIP was read: its surround output record is in use and the program's surround
    // display bits 0xA0 are raised. none: nothing.
    void (*MarkSurroundOutputsInUse)(ProjektInfo* pi) = nullptr;
    // The mixer's buttons follow the switches of the VIP's master section; thread: ui. none:
    // nothing.
    void (*MixerUpdateButtonStates)(ProjektInfo* vip) = nullptr;
    // thread: audio, real-time safe. A play buffer of the project at position is about to go out
    // (the mixer's automation follows it later on the ui thread). none: nothing.
    void (*PlayBufferHook)(ProjektInfo* pi, int32_t position) = nullptr;
    // The peaks of a meter entry the engine's meter path passed: a track index or a master unit
    // (-1 - its list index). none: nothing, no mixer meter shows them.
    void (*MixerFeedMeters)(ProjektInfo* pi, int32_t unit, int32_t peakLeft, int32_t peakRight) = nullptr;
    // The meter path's step of the 30 ms timer: the mixer's meters fall back and are drawn, the
    // automation follows the buffers played since. none: nothing.
    void (*MixerMeterStep)(ProjektInfo* pi) = nullptr;
    // The companion dynamics of a multiband effect: in the mixer project's current master chain
    // its dynamics stage (EffectNumber 76 on a project with flag 0x40000000, else 4), in the
    // object editor's object's chain the advanced dynamics (made when switched on). state -2
    // asks, 0 and 1 switch it; 1 when it is then on and not bypassed, 0 otherwise or when the
    // effect is in neither place; thread: ui. none: 0.
    int32_t (*SwitchCompanionDynamics)(int32_t state, CAudioEffect* effect) = nullptr;
    // The companion switched on and its editor opened; the answer as above. none: 0.
    int32_t (*EditCompanionDynamics)(CAudioEffect* effect) = nullptr;
};
KOR_SERVICE(MixerService, mixer)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::mixer {
MasterSection* CurrentMasterSection(ProjektInfo* pi);
MasterSection* GetMasterSection(ProjektInfo* pi, int32_t n);
int32_t GetMixerMasterDevice(ProjektInfo* pi);
uint32_t GetProjectMixerFlags(ProjektInfo* pi);
void MixerUpdateMasterDestination(ProjektInfo* pi, int32_t master);
void RefreshOutputDisplays();
void UpdateAsioMonitorMatrix(ProjektInfo* pi, int32_t flag);
void FreeTrackBusBuffer(SampleInfo* track);
int32_t RoutesProjectToDevice(ProjektInfo* pi, int32_t device);
void ClampTrackDevices(int32_t outputPairs, int32_t inputPairs);
void ResetMasterPeakHolds();
void ShowPlaybackSpeed(double speed);
void ApplyMasterSection(ProjektInfo* pi);
void DetachMixerStrips(ProjektInfo* vip);
void RebuildMixerStrips(ProjektInfo* vip);
void UpdateSurroundPanners(ProjektInfo* vip);
void SetSurroundSplitPositions(ProjektInfo* vip, int32_t front, int32_t rear, int32_t mode);
void PrepareMixerSetupLoad(ProjektInfo* pi);
int32_t HasMixer(ProjektInfo* pi);
void ApplyMixerMemory(ProjektInfo* pi, int32_t memory);
ProjektInfo* GetMixerProject();
void OpenMasterEffectEditor(int32_t effectNumber, ProjektInfo* vip);
void MixerFollowPlayProject(ProjektInfo* pi);
void ResetAdaptiveMeterStep();
void MarkSurroundOutputsInUse(ProjektInfo* pi);
void MixerUpdateButtonStates(ProjektInfo* vip);
void PlayBufferHook(ProjektInfo* pi, int32_t position);
void MixerFeedMeters(ProjektInfo* pi, int32_t unit, int32_t peakLeft, int32_t peakRight);
void MixerMeterStep(ProjektInfo* pi);
int32_t SwitchCompanionDynamics(int32_t state, CAudioEffect* effect);
int32_t EditCompanionDynamics(CAudioEffect* effect);
}  // namespace svc::mixer
