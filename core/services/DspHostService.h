#pragma once
// Service: DSP host. What the DSP engine core asks of subsystems that are not built yet.
// Provider: engine, effects, dialogs, equalizers (waiting)
#include <cstdint>

#include "core/services/Service.h"

struct CDSPAEngine;
struct ShelfBand;
struct EqBandRequest;
struct DelayLine;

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
    // Equalizer design of count bands into band records. none: nothing designed.   [waiting]
    void (*DesignEqBands)(const EqBandRequest* bands, ShelfBand* records, int32_t count) = nullptr;
    // Frees the loaded impulse samples of a room or amplifier engine. none: nothing.   [waiting]
    void (*FreeImpulseSamples)(CDSPAEngine* engine) = nullptr;
    // The advanced dynamics processor over one stereo block (16-bit scale, in place) with
    // its settings and state block and the look-ahead line; audio thread, never blocks.
    // none: the block passes unchanged.   [waiting]
    void (*AdvancedDynamicsBlock)(void* settings, float* block, int32_t n, int32_t channels, float gain,
                                  int32_t width, int32_t lookAhead, int32_t flag, DelayLine* line,
                                  CDSPAEngine* engine) = nullptr;
};
KOR_SERVICE(DspHostService, dsphost)

namespace svc::dsphost {
int32_t GetPlayBlockSize();
void PostBufferReallocation(CDSPAEngine* engine);
void* CreateNoiseDialog(CDSPAEngine* engine);
void DestroyDialog(void* dialog);
void DeleteGdiObject(void* object);
void DesignEqBands(const EqBandRequest* bands, ShelfBand* records, int32_t count);
void FreeImpulseSamples(CDSPAEngine* engine);
void AdvancedDynamicsBlock(void* settings, float* block, int32_t n, int32_t channels, float gain, int32_t width,
                           int32_t lookAhead, int32_t flag, DelayLine* line, CDSPAEngine* engine);
}  // namespace svc::dsphost
