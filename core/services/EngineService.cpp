#include "core/services/EngineService.h"

KOR_SERVICE_STORAGE(EngineService, engine)

namespace svc::engine {

void StopPlay(int32_t flags) {
    if (auto* f = Provider().StopPlay) f(flags);
}

void SetPlayCursor(ProjektInfo* pi, int32_t position, int32_t flags) {
    if (auto* f = Provider().SetPlayCursor) f(pi, position, flags);
}

void RestartPlayback(ProjektInfo* pi) {
    if (auto* f = Provider().RestartPlayback) f(pi);
}

void SetPlayProject(ProjektInfo* vip) {
    if (auto* f = Provider().SetPlayProject) f(vip);
}

void FreeTrackResources(SampleInfo* si, uint32_t flags) {
    if (auto* f = Provider().FreeTrackResources) f(si, flags);
}

void UpdateObjectResampleMode(PlayListEntry* ple) {
    if (auto* f = Provider().UpdateObjectResampleMode) f(ple);
}

void SetBeatMode(PlayListEntry* ple) {
    if (auto* f = Provider().SetBeatMode) f(ple);
}

void CloseAudioDriver() {
    if (auto* f = Provider().CloseAudioDriver) f();
}

void PrepareObjectResampler(EffectSourceReader* reader) {
    if (auto* f = Provider().PrepareObjectResampler) f(reader);
}

void FreeObjectResampler(EffectSourceReader* reader) {
    if (auto* f = Provider().FreeObjectResampler) f(reader);
}
ProjektInfo* GetPlayProject() {
    if (auto* f = Provider().GetPlayProject) return f();
    return nullptr;
}
void ProcessMasterEffectByNumber(int32_t effectNumber, void* buffer, int32_t bytes) {
    if (auto* f = Provider().ProcessMasterEffectByNumber) f(effectNumber, buffer, bytes);
}

void ResetProjectDspState(ProjektInfo* pi, int32_t masterOnly) {
    if (auto* f = Provider().ResetProjectDspState) f(pi, masterOnly);
}

int32_t DefaultPlayDevice() {
    if (auto* f = Provider().DefaultPlayDevice) return f();
    return 0;
}

void UpdateDynamicsCoefficients(DynamicsRecord* record) {
    if (auto* f = Provider().UpdateDynamicsCoefficients) f(record);
}

void ReloadProjectRtState(ProjektInfo* pi, int32_t freeTracks) {
    if (auto* f = Provider().ReloadProjectRtState) f(pi, freeTracks);
}

ProjektInfo* RestoreFreezeOnLoad(const char* sourcePath, ProjektInfo* owner, uint32_t* state) {
    if (auto* f = Provider().RestoreFreezeOnLoad) return f(sourcePath, owner, state);
    return nullptr;
}

int32_t ApplyDeferredFreeze(ProjektInfo* vip, SampleInfo* track, const char* sourcePath, int32_t start, int32_t end,
                            int32_t sourceStart, uint32_t flags) {
    if (auto* f = Provider().ApplyDeferredFreeze) return f(vip, track, sourcePath, start, end, sourceStart, flags);
    return 0;
}

}  // namespace svc::engine
