#pragma once
// The real-time denoiser's own blocks of an engine (its settings and smoothing) and the stage
// that reduces the compound's frames with the denoiser's noise profiles.
//
// The dialog writes the words on the ui thread; the audio thread reads them at every block, so
// each is an atomic word. The profiles ("NBQKanal1", "NBQKanal2") are written only under the DSP
// lock, which the compound's block takes with a try: a block never sees half a profile. A
// profile measured at another FFT size than the bank's plays unprocessed.
#include <atomic>
#include <cstdint>

#include "DSP/fftfilter/NoiseReduction.h"
#include "DSP/fftfilter/SpectralState.h"

struct CDSPAEngine;
class CAudioEffect;

struct DenoiserBlocks {
    // DenoiserSettings.
    std::atomic<int32_t> Presaudio{1}, Presnoise{1};
    std::atomic<int32_t> StrengthFine{0}, Strength{4}, Stren{2}, Res{2};
    std::atomic<int32_t> Overlap{3};          // the overlap code (8, 3, 4, 10)
    std::atomic<int32_t> AnalysedFftSize{0};  // the FFT size the profiles were measured at; 0 none
    std::atomic<int32_t> AnalysedWindowMode{3};  // and the bank's window mode they were measured with
    std::atomic<int32_t> BackupFftSize{0};    // the same for the backed-up profiles (buffers 14..16)
    std::atomic<int32_t> BackupWindowMode{3};
    std::atomic<int32_t> DefaultsRequest{1};  // 1: the next opening loads the first-open values
    // DenoiserSmoothing.
    std::atomic<int32_t> Attack{1}, Release{10}, Smooth{1};
    std::atomic<int32_t> IslandLevelBase{-65};
    // The analysis and display settings of the dialog's "Advanced Settings" (ui thread only; the
    // audio thread reads none of them: the overlap code it hears is Overlap above).
    SpectralFilterSettings View;
};

// What the compound's block reads for its denoiser rule, once per block.
struct DenoiserRule {
    bool on = false;
    const float* profile[2] = {};
    NrBlockSettings settings;
};

// ui, under the DSP lock (the audio thread reads them): the denoiser's buffers 11..16 made to
// hold n/2 + 1 values for a bank of FFT size n, what they held kept where it fits, the rest 0.
// False when one could not be made (it keeps its old size).
bool SizeDenoiserBuffers(CAudioEffect* denoiser, int32_t n);
// The resolution step (1, 2, 3) of an FFT size, 0 for a size without one.
int32_t DenoiserResOfSize(int32_t n);

// The absorption factor of the settings and "ampfaktor" (0..100, 50 the plain factor).
float DenoiserAbsorptionFactor(int32_t strength, int32_t fine, float ampfaktor);

// audio: the rule for a bank of FFT size n (off without a bound, enabled and unbypassed
// denoiser, without blocks, or with profiles of another size or window mode than the bank's).
DenoiserRule ReadDenoiserRule(CDSPAEngine& e, int32_t n);
