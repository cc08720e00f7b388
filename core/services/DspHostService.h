#pragma once
// Service: DSP host. What the DSP engine core asks of subsystems that are not built yet.
// Provider: engine, effects, dialogs, equalizers (waiting)
#include <cstdint>

#include "core/services/Service.h"

struct CDSPAEngine;
struct DelayLine;
struct ProjektInfo;
class CAudioEffect;

// Parameter families the effect dialogs' engines load into a context (LoadEngineParams).
enum DspParamFamily : int32_t {
    kParamsCrossover = 1,      // crossover and general multiband settings into dynState
    kParamsMultibandBands,     // the four band blocks
    kParamsOldDynamics,
    kParamsDynamics,           // the advanced dynamics, with its running state reset
    kParamsEnhancer,           // every enhancer parameter into the enhancer state
    kParamsEnhancerDerived,    // the enhancer dialog engine's derived values
};

struct DspHostService {
    // Playback: the current play block length in frames. none: 0 (the engine assumes
    // kDefaultPlayBlock).   [waiting]
    int32_t (*GetPlayBlockSize)() = nullptr;
    // Main thread: make an engine's buffers anew for a larger block, posted by a block that
    // passed through for want of room. none: nothing (the request stays flagged).   [waiting]
    void (*PostBufferReallocation)(CDSPAEngine* engine) = nullptr;
    // The noise-reduction dialog object every context holds. none: null (no object).   [waiting]
    void* (*CreateNoiseDialog)(CDSPAEngine* engine) = nullptr;
    // Destroys a dialog object of a context's slot. none: nothing.   [waiting]
    void (*DestroyDialog)(void* dialog) = nullptr;
    // Deletes one pen, brush or bitmap of a context's spectrum display. none: nothing.   [waiting]
    void (*DeleteGdiObject)(void* object) = nullptr;
    // Frees the loaded impulse samples of a room or amplifier engine. none: nothing.   [waiting]
    void (*FreeImpulseSamples)(CDSPAEngine* engine) = nullptr;
    // The advanced dynamics processor over one stereo block (16-bit scale, in place) with
    // its settings and state block and the look-ahead line; audio thread, never blocks.
    // none: the block passes unchanged.   [waiting]
    void (*AdvancedDynamicsBlock)(void* settings, float* block, int32_t n, int32_t channels, float gain,
                                  int32_t width, int32_t lookAhead, int32_t flag, DelayLine* line,
                                  CDSPAEngine* engine) = nullptr;
    // The editor dialog object of a context's slot (multiband, old dynamics, dynamics, the
    // spectral dialog, enhancer), made with no parent and the engine linked. none: null.
    // [waiting]
    void* (*CreateEffectDialog)(CDSPAEngine* engine, int32_t slot) = nullptr;
    // Runs a dialog object modally, linked to the project and placed by the two words (or not);
    // thread: ui. The dialog's result, 1 OK. none: 2, nothing opens.   [waiting]
    int32_t (*RunEffectDialog)(void* dialog, ProjektInfo* project, const int32_t* placement) = nullptr;
    // Loads one parameter family through the context's bridge. none: nothing loaded. [waiting]
    void (*LoadEngineParams)(CDSPAEngine* engine, int32_t family) = nullptr;
    // Designs the multiband (enhancer 0) or enhancer (1) crossovers for the rate; hasCurve:
    // the effect's curve buffer holds data. none: nothing designed.   [waiting]
    void (*DesignCrossovers)(CDSPAEngine* engine, int32_t enhancer, int32_t rate, int32_t hasCurve) = nullptr;
    // thread: audio. The spectral filterbank over one block (process kind 3 compound, 5
    // vocoder), reading the effect's input; reset primes it. none: 0, the block stays as it was.
    // [waiting]
    int32_t (*FilterbankProcess)(CDSPAEngine* engine, int32_t kind, CAudioEffect* input, const void* source,
                                 int32_t reset) = nullptr;
    // thread: audio. The multiband dynamics block. none: the block stays as it was.   [waiting]
    void (*ProcessMultibandBlock)(CDSPAEngine* engine, int32_t isFloat, int32_t restart, int32_t frames) = nullptr;
    // thread: audio. The stereo enhancer block. none: the block stays as it was.   [waiting]
    void (*ProcessEnhancerBlock)(CDSPAEngine* engine, int32_t isFloat, int32_t first, int32_t frames) = nullptr;
    // The noise-reduction analysis of a project range (-1, -1 the whole project) into the
    // analysis buffer. none: nothing analysed.   [waiting]
    void (*AnalyseNoiseSample)(CDSPAEngine* engine, ProjektInfo* project, float level, int32_t mode, int32_t start,
                               int32_t end) = nullptr;
};
KOR_SERVICE(DspHostService, dsphost)

namespace svc::dsphost {
int32_t GetPlayBlockSize();
void PostBufferReallocation(CDSPAEngine* engine);
void* CreateNoiseDialog(CDSPAEngine* engine);
void DestroyDialog(void* dialog);
void DeleteGdiObject(void* object);
void FreeImpulseSamples(CDSPAEngine* engine);
void AdvancedDynamicsBlock(void* settings, float* block, int32_t n, int32_t channels, float gain, int32_t width,
                           int32_t lookAhead, int32_t flag, DelayLine* line, CDSPAEngine* engine);
void* CreateEffectDialog(CDSPAEngine* engine, int32_t slot);
int32_t RunEffectDialog(void* dialog, ProjektInfo* project, const int32_t* placement);
void LoadEngineParams(CDSPAEngine* engine, int32_t family);
void DesignCrossovers(CDSPAEngine* engine, int32_t enhancer, int32_t rate, int32_t hasCurve);
int32_t FilterbankProcess(CDSPAEngine* engine, int32_t kind, CAudioEffect* input, const void* source, int32_t reset);
void ProcessMultibandBlock(CDSPAEngine* engine, int32_t isFloat, int32_t restart, int32_t frames);
void ProcessEnhancerBlock(CDSPAEngine* engine, int32_t isFloat, int32_t first, int32_t frames);
void AnalyseNoiseSample(CDSPAEngine* engine, ProjektInfo* project, float level, int32_t mode, int32_t start,
                        int32_t end);
}  // namespace svc::dsphost
