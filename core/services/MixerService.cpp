/*
 * Gives callers one plain function per mixer request, so they need not know whether a mixer is
 * present. Each function reads its entry from the provider's table, tests that pointer and calls
 * it with the arguments unchanged; an empty entry leads to a neutral result instead. For actions
 * this means no effect, for queries a fixed value or what the project record itself can supply.
 * Arguments are not checked before they reach the provider, and nothing is cached between calls.
 */
#include "core/services/MixerService.h"

#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/RecordParts.h"

KOR_SERVICE_STORAGE(MixerService, mixer)

namespace svc::mixer {

// The fallback points into the project record, so it is valid only as long as pi is, and is null
// only for a null project.
MasterSection* CurrentMasterSection(ProjektInfo* pi) {
    if (auto* f = Provider().CurrentMasterSection) return f(pi);
    return pi ? &pi->pi_Master : nullptr;
}

MasterSection* GetMasterSection(ProjektInfo* pi, int32_t n) {
    if (auto* f = Provider().GetMasterSection) return f(pi, n);
    if (!pi) return nullptr;
    // Both 0 and 65535 select the section inside the record. With n = 1 the answer is null even
    // for a valid project, and so it is with n = -1, which as an int32_t is not 65535.
    return n == 0 || n == 65535 ? &pi->pi_Master : nullptr;
}

int32_t GetMixerMasterDevice(ProjektInfo* pi) {
    if (auto* f = Provider().GetMixerMasterDevice) return f(pi);
    // 0 would read as a list index, hence -1.
    return -1;
}

uint32_t GetProjectMixerFlags(ProjektInfo* pi) {
    if (auto* f = Provider().GetProjectMixerFlags) return f(pi);
    return 0;
}

void MixerUpdateMasterDestination(ProjektInfo* pi, int32_t master) {
    if (auto* f = Provider().MixerUpdateMasterDestination) f(pi, master);
}

void RefreshOutputDisplays() {
    if (auto* f = Provider().RefreshOutputDisplays) f();
}

void UpdateAsioMonitorMatrix(ProjektInfo* pi, int32_t flag) {
    if (auto* f = Provider().UpdateAsioMonitorMatrix) f(pi, flag);
}

void FreeTrackBusBuffer(SampleInfo* track) {
    if (auto* f = Provider().FreeTrackBusBuffer) f(track);
}

// Three answers, so don't test it as a boolean: -1 means undecided, yet would count as true.
int32_t RoutesProjectToDevice(ProjektInfo* pi, int32_t device) {
    if (auto* f = Provider().RoutesProjectToDevice) return f(pi, device);
    return -1;
}

void ClampTrackDevices(int32_t outputPairs, int32_t inputPairs) {
    if (auto* f = Provider().ClampTrackDevices) f(outputPairs, inputPairs);
}

void ResetMasterPeakHolds() {
    if (auto* f = Provider().ResetMasterPeakHolds) f();
}

void ShowPlaybackSpeed(double speed) {
    if (auto* f = Provider().ShowPlaybackSpeed) f(speed);
}

void ApplyMasterSection(ProjektInfo* pi) {
    if (auto* f = Provider().ApplyMasterSection) f(pi);
}

void DetachMixerStrips(ProjektInfo* vip) {
    if (auto* f = Provider().DetachMixerStrips) f(vip);
}

void RebuildMixerStrips(ProjektInfo* vip) {
    if (auto* f = Provider().RebuildMixerStrips) f(vip);
}

void UpdateSurroundPanners(ProjektInfo* vip) {
    if (auto* f = Provider().UpdateSurroundPanners) f(vip);
}

void SetSurroundSplitPositions(ProjektInfo* vip, int32_t front, int32_t rear, int32_t mode) {
    if (auto* f = Provider().SetSurroundSplitPositions) f(vip, front, rear, mode);
}

void PrepareMixerSetupLoad(ProjektInfo* pi) {
    if (auto* f = Provider().PrepareMixerSetupLoad) f(pi);
}

// The fallback ignores pi, so even a null project is reported as having a mixer.
int32_t HasMixer(ProjektInfo* pi) {
    if (auto* f = Provider().HasMixer) return f(pi);
    return 1;
}

void ApplyMixerMemory(ProjektInfo* pi, int32_t memory) {
    if (auto* f = Provider().ApplyMixerMemory) f(pi, memory);
}

// Without a provider the answer is 0 even for state 1, so take the result, not the request, as the
// new state.
int32_t SwitchCompanionDynamics(int32_t state, CAudioEffect* effect) {
    if (auto* f = Provider().SwitchCompanionDynamics) return f(state, effect);
    return 0;
}
int32_t EditCompanionDynamics(CAudioEffect* effect) {
    if (auto* f = Provider().EditCompanionDynamics) return f(effect);
    return 0;
}

ProjektInfo* GetMixerProject() {
    if (auto* f = Provider().GetMixerProject) return f();
    return nullptr;
}
void OpenMasterEffectEditor(int32_t effectNumber, ProjektInfo* vip) {
    if (auto* f = Provider().OpenMasterEffectEditor) f(effectNumber, vip);
}


void MixerFollowPlayProject(ProjektInfo* pi) {
    if (auto* f = Provider().MixerFollowPlayProject) f(pi);
}

void ResetAdaptiveMeterStep() {
    if (auto* f = Provider().ResetAdaptiveMeterStep) f();
}

void MarkSurroundOutputsInUse(ProjektInfo* pi) {
    if (auto* f = Provider().MarkSurroundOutputsInUse) f(pi);
}

void MixerUpdateButtonStates(ProjektInfo* vip) {
    if (auto* f = Provider().MixerUpdateButtonStates) f(vip);
}

void PlayBufferHook(ProjektInfo* pi, int32_t position) {
    if (auto* f = Provider().PlayBufferHook) f(pi, position);
}

// unit passes through unchanged with its sign: track 2 arrives as 2, the master with list index 2
// as -3.
void MixerFeedMeters(ProjektInfo* pi, int32_t unit, int32_t peakLeft, int32_t peakRight) {
    if (auto* f = Provider().MixerFeedMeters) f(pi, unit, peakLeft, peakRight);
}

void MixerMeterStep(ProjektInfo* pi) {
    if (auto* f = Provider().MixerMeterStep) f(pi);
}

}  // namespace svc::mixer
