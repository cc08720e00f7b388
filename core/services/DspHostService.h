#pragma once
// Service: DSP host. What the DSP engine core asks of subsystems that are not built yet.
// Provider: engine, effects, dialogs, equalizers
#include <cstdint>

#include "core/services/Service.h"

struct CDSPAEngine;
struct DelayLine;
struct ProjektInfo;
struct MasterSection;
class CAudioEffect;

// What CreateSpectrumGdiObject makes: a pen or brush of the colour, or of the program's dialog
// background, or the label font of the engine's spectrum view ("Arial", 12 pixels).
enum SpectrumGdiKind : int32_t {
    kSpectrumGdiPen = 1,
    kSpectrumGdiBrush,
    kSpectrumGdiBackgroundPen,
    kSpectrumGdiBackgroundBrush,
    kSpectrumGdiLabelFont,
};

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
    // kDefaultPlayBlock).
    int32_t (*GetPlayBlockSize)() = nullptr;
    // thread: audio, never blocks or allocates. A block passed through for want of room: the
    // main thread is asked to make the engine's buffers anew for it. none: nothing (the
    // request stays flagged).
    void (*PostBufferReallocation)(CDSPAEngine* engine) = nullptr;
    // The noise-reduction dialog object every context holds. none: null (no object).
    void* (*CreateNoiseDialog)(CDSPAEngine* engine) = nullptr;
    // Destroys a dialog object of a context's slot. none: nothing.
    void (*DestroyDialog)(void* dialog) = nullptr;
    // Deletes one pen, brush or bitmap of a context's spectrum display. none: nothing.
    void (*DeleteGdiObject)(void* object) = nullptr;
    // thread: ui. One pen, brush or font of a context's spectrum display (SpectrumGdiKind;
    // colour 0x00BBGGRR, a palette-relative flag ignored). none: null (the display draws with
    // the window tier's own objects).
    void* (*CreateSpectrumGdiObject)(int32_t kind, uint32_t colour) = nullptr;
    // Frees the loaded impulse samples of a room or amplifier engine. none: nothing.
    void (*FreeImpulseSamples)(CDSPAEngine* engine) = nullptr;
    // The advanced dynamics processor over one stereo block (16-bit scale, in place) with
    // its settings and state block and the look-ahead line; audio thread, never blocks.
    // none: the block passes unchanged.
    void (*AdvancedDynamicsBlock)(void* settings, float* block, int32_t n, int32_t channels, float gain,
                                  int32_t width, int32_t lookAhead, int32_t flag, DelayLine* line,
                                  CDSPAEngine* engine) = nullptr;
    // The editor dialog object of a context's slot (multiband, old dynamics, dynamics, the
    // spectral dialog, enhancer), made with no parent and the engine linked. none: null.
    void* (*CreateEffectDialog)(CDSPAEngine* engine, int32_t slot) = nullptr;
    // Runs a dialog object modally, linked to the project and placed by the two words (or not);
    // thread: ui. The dialog's result, 1 OK. none: 2, nothing opens.
    // (not RunEffectDialog: the mixer's opens an effect's own editor, no dialog object)
    int32_t (*RunEffectDialog)(void* dialog, ProjektInfo* project, const int32_t* placement) = nullptr;
    // Loads one parameter family through the context's bridge. none: nothing loaded.
    void (*LoadEngineParams)(CDSPAEngine* engine, int32_t family) = nullptr;
    // Designs the multiband (enhancer 0) or enhancer (1) crossovers for the rate; hasCurve:
    // the effect's curve buffer holds data. none: nothing designed.
    void (*DesignCrossovers)(CDSPAEngine* engine, int32_t enhancer, int32_t rate, int32_t hasCurve) = nullptr;
    // thread: audio. The spectral filterbank over one block (process kind 3 compound, 5
    // vocoder), reading the effect's input; reset primes it. none: 0, the block stays as it was.
    int32_t (*FilterbankProcess)(CDSPAEngine* engine, int32_t kind, CAudioEffect* input, const void* source,
                                 int32_t reset) = nullptr;
    // thread: audio. The multiband dynamics block. none: the block stays as it was.
    void (*ProcessMultibandBlock)(CDSPAEngine* engine, int32_t isFloat, int32_t restart, int32_t frames) = nullptr;
    // thread: audio. The stereo enhancer block. none: the block stays as it was.
    void (*ProcessEnhancerBlock)(CDSPAEngine* engine, int32_t isFloat, int32_t first, int32_t frames) = nullptr;
    // The noise-reduction analysis of a project range (-1, -1 the whole project) into the
    // analysis buffer. none: nothing analysed.
    void (*AnalyseNoiseSample)(CDSPAEngine* engine, ProjektInfo* project, float level, int32_t mode, int32_t start,
                               int32_t end) = nullptr;
    // The bytes of one sample of the playback mixing format (2 the 16-bit engine, 4 float).
    // none: 4.
    int32_t (*PlayMixSampleBytes)() = nullptr;
    // thread: audio. One stereo block of the master's real-time stage through the multiband
    // engine (prime: first block since a reset, load the section's band settings), its
    // look-ahead following in `lookahead`; 16-bit or float samples in place. Never blocks.
    // none: the block stays as it was.
    void (*MasterMultibandBlock)(MasterSection* ms, int32_t isFloat, void* block, const void* lookahead,
                                 int32_t frames, int32_t prime) = nullptr;
    // thread: audio. The same through the stereo enhancer engine (prime: load the section's
    // enhancer settings). none: the block stays as it was.
    void (*MasterEnhancerBlock)(MasterSection* ms, int32_t isFloat, void* block, const void* lookahead,
                                int32_t frames, int32_t prime) = nullptr;
    // thread: audio. A play buffer through the spectral FFT filter with the FFT length and hop
    // the stage chose; value selects the settings (surround LFE or master). none: the buffer
    // stays as it was.
    void (*MasterSpectralBlock)(MasterSection* ms, int32_t isFloat, void* buffer, const void* lookahead,
                                int32_t frames, int32_t fftLength, int32_t hop, int32_t value) = nullptr;
    // Releases the master stage's multiband engine (1), enhancer (2) or spectral buffers (3);
    // from the audio thread only flags are set. none: nothing.
    void (*ReleaseMasterEngine)(int32_t which) = nullptr;

    // thread: ui (the preparing thread), never audio. The impulse file a room simulation names
    // (path of up to 260 bytes) at the rate: with both buffers given, up to maxFrames frames of
    // each channel written (a mono file's channel into both), else only counted. The frames per
    // channel. none: 0 (no impulse; the room passes its input).
    int32_t (*ReadImpulseFile)(const char* path, int32_t rate, float* left, float* right, int32_t maxFrames) = nullptr;
};
KOR_SERVICE(DspHostService, dsphost)

namespace svc::dsphost {
int32_t GetPlayBlockSize();
void PostBufferReallocation(CDSPAEngine* engine);
void* CreateNoiseDialog(CDSPAEngine* engine);
void DestroyDialog(void* dialog);
void DeleteGdiObject(void* object);
void* CreateSpectrumGdiObject(int32_t kind, uint32_t colour);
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
int32_t PlayMixSampleBytes();
void MasterMultibandBlock(MasterSection* ms, int32_t isFloat, void* block, const void* lookahead, int32_t frames,
                          int32_t prime);
void MasterEnhancerBlock(MasterSection* ms, int32_t isFloat, void* block, const void* lookahead, int32_t frames,
                         int32_t prime);
void MasterSpectralBlock(MasterSection* ms, int32_t isFloat, void* buffer, const void* lookahead, int32_t frames,
                         int32_t fftLength, int32_t hop, int32_t value);
void ReleaseMasterEngine(int32_t which);
int32_t ReadImpulseFile(const char* path, int32_t rate, float* left, float* right, int32_t maxFrames);
}  // namespace svc::dsphost
