/*
 * Hands the DSP engine's requests for dialogs, spectrum drawing objects, block processing and
 * impulse data to the provider entries in the service table. Each wrapper tests its own entry, so
 * a partly filled table works. Where an entry is missing, the void calls do nothing and the others
 * return a fixed neutral value. Arguments pass through unchanged, and only a few wrappers also
 * turn away a null pointer before the provider sees it.
 */
#include "core/services/DspHostService.h"

KOR_SERVICE_STORAGE(DspHostService, dsphost)

namespace svc::dsphost {

int32_t GetPlayBlockSize() { return g_table.GetPlayBlockSize ? g_table.GetPlayBlockSize() : 0; }
void PostBufferReallocation(CDSPAEngine* engine) {
    if (g_table.PostBufferReallocation) g_table.PostBufferReallocation(engine);
}
void* CreateNoiseDialog(CDSPAEngine* engine) {
    return g_table.CreateNoiseDialog ? g_table.CreateNoiseDialog(engine) : nullptr;
}
// The null test matters because CreateNoiseDialog and CreateEffectDialog return null when they
// have no entry: a context can hand its empty slot back here and the provider is not called.
void DestroyDialog(void* dialog) {
    if (g_table.DestroyDialog && dialog) g_table.DestroyDialog(dialog);
}
void DeleteGdiObject(void* object) {
    if (g_table.DeleteGdiObject && object) g_table.DeleteGdiObject(object);
}
void* CreateSpectrumGdiObject(int32_t kind, uint32_t colour) {
    return g_table.CreateSpectrumGdiObject ? g_table.CreateSpectrumGdiObject(kind, colour) : nullptr;
}
void FreeImpulseSamples(CDSPAEngine* engine) {
    if (g_table.FreeImpulseSamples) g_table.FreeImpulseSamples(engine);
}
void AdvancedDynamicsBlock(void* settings, float* block, int32_t n, int32_t channels, float gain, int32_t width,
                           int32_t lookAhead, int32_t flag, DelayLine* line, CDSPAEngine* engine) {
    if (g_table.AdvancedDynamicsBlock)
        g_table.AdvancedDynamicsBlock(settings, block, n, channels, gain, width, lookAhead, flag, line, engine);
}

void* CreateEffectDialog(CDSPAEngine* engine, int32_t slot) {
    return g_table.CreateEffectDialog ? g_table.CreateEffectDialog(engine, slot) : nullptr;
}
// Without an entry or a dialog the answer is 2, which a caller testing for the 1 of OK does not
// mistake for a confirmation. A null from CreateEffectDialog can therefore be passed straight in;
// project and placement are not tested here.
int32_t RunEffectDialog(void* dialog, ProjektInfo* project, const int32_t* placement) {
    return g_table.RunEffectDialog && dialog ? g_table.RunEffectDialog(dialog, project, placement) : 2;
}
void LoadEngineParams(CDSPAEngine* engine, int32_t family) {
    if (g_table.LoadEngineParams) g_table.LoadEngineParams(engine, family);
}
void DesignCrossovers(CDSPAEngine* engine, int32_t enhancer, int32_t rate, int32_t hasCurve) {
    if (g_table.DesignCrossovers) g_table.DesignCrossovers(engine, enhancer, rate, hasCurve);
}
int32_t FilterbankProcess(CDSPAEngine* engine, int32_t kind, CAudioEffect* input, const void* source, int32_t reset) {
    return g_table.FilterbankProcess ? g_table.FilterbankProcess(engine, kind, input, source, reset) : 0;
}
void ProcessMultibandBlock(CDSPAEngine* engine, int32_t isFloat, int32_t restart, int32_t frames) {
    if (g_table.ProcessMultibandBlock) g_table.ProcessMultibandBlock(engine, isFloat, restart, frames);
}
void ProcessEnhancerBlock(CDSPAEngine* engine, int32_t isFloat, int32_t first, int32_t frames) {
    if (g_table.ProcessEnhancerBlock) g_table.ProcessEnhancerBlock(engine, isFloat, first, frames);
}
void AnalyseNoiseSample(CDSPAEngine* engine, ProjektInfo* project, float level, int32_t mode, int32_t start,
                        int32_t end) {
    if (g_table.AnalyseNoiseSample) g_table.AnalyseNoiseSample(engine, project, level, mode, start, end);
}

// The fallback has to be a usable sample size, since 0 would wipe out any byte count derived from
// it: 512 stereo frames at 4 bytes give 4096 bytes.
int32_t PlayMixSampleBytes() { return g_table.PlayMixSampleBytes ? g_table.PlayMixSampleBytes() : 4; }
void MasterMultibandBlock(MasterSection* ms, int32_t isFloat, void* block, const void* lookahead, int32_t frames,
                          int32_t prime) {
    if (g_table.MasterMultibandBlock) g_table.MasterMultibandBlock(ms, isFloat, block, lookahead, frames, prime);
}
void MasterEnhancerBlock(MasterSection* ms, int32_t isFloat, void* block, const void* lookahead, int32_t frames,
                         int32_t prime) {
    if (g_table.MasterEnhancerBlock) g_table.MasterEnhancerBlock(ms, isFloat, block, lookahead, frames, prime);
}
void MasterSpectralBlock(MasterSection* ms, int32_t isFloat, void* buffer, const void* lookahead, int32_t frames,
                         int32_t fftLength, int32_t hop, int32_t value) {
    if (g_table.MasterSpectralBlock)
        g_table.MasterSpectralBlock(ms, isFloat, buffer, lookahead, frames, fftLength, hop, value);
}
void ReleaseMasterEngine(int32_t which) {
    if (g_table.ReleaseMasterEngine) g_table.ReleaseMasterEngine(which);
}

// Only the path is tested: missing buffers are a valid request for the frame count alone, so
// rejecting them here would break counting first and reading afterwards. A null path gives 0, the
// same answer as no provider.
int32_t ReadImpulseFile(const char* path, int32_t rate, float* left, float* right, int32_t maxFrames) {
    return g_table.ReadImpulseFile && path ? g_table.ReadImpulseFile(path, rate, left, right, maxFrames) : 0;
}
}  // namespace svc::dsphost
