#pragma once
// The master section's spectral stage ("Dehisser/ FFT-Filter Mixmaster", in a 5.1 project the
// LFE channel's FFT filter): the dehisser in master-section mode with the section's 1024-value
// filter curve, over a stereo filter bank of its own, on the play buffers. The next buffer is
// its look-ahead, so the output stays aligned with the input: the stage adds no latency.
//
// The audio thread reads two blocks the ui thread replaces whole (core/RtRetire.h): the engine
// (filter bank, rule and work buffers for one FFT size, overlap and buffer length) and the
// settings (the words and curve of the section). A buffer the prepared engine does not fit
// passes unchanged and asks the ui thread for one (ServiceMasterSpectralStage); the stream
// then starts from that buffer.
//
// thread: ui unless said otherwise.
#include <cstdint>

struct MasterSection;

// The section's settings words, in their order.
enum : int32_t {
    kMsSpAbsorption = 0, kMsSpResolution = 1, kMsSpReduction = 2, kMsSpBypassDehiss = 3, kMsSpBypassFilter = 4,
    kMsSpOutputLevel = 5, kMsSpRange = 6, kMsSpLastGain = 7, kMsSpSmooth = 8,
};

// The overlap code of a buffer of `frames` at FFT size n: "Smooth" (8) when asked for and its
// window's latency still fits into one buffer, else "Normal" (3).
int32_t MasterSpectralOverlap(int32_t n, int32_t frames, int32_t smooth);

// The settings the stage plays from the next buffer on: absorption, reduction, the bypasses and
// the smooth flag from `words` (the section's ten), the curve (1024 linear gains, the output
// level already in it) from `curve`. `section` is the section they belong to: another section's
// buffers pass unchanged. Returns 0 when the memory is missing (the old settings stay).
int32_t PublishMasterSpectralSettings(const MasterSection* section, const int32_t* words, const float* curve);
// Whether the published settings are these.
bool MasterSpectralSettingsAre(const MasterSection* section, const int32_t* words, const float* curve);

// Makes the engine a buffer last asked for (or, with n > 0, the one for n, the smooth flag and
// `frames`); frees the engine after a release no buffer followed. 1 when an engine fits.
int32_t ServiceMasterSpectralStage(int32_t n = 0, int32_t frames = 0, int32_t smooth = 0);
// Both blocks freed now (no render may run: program end, tests).
void FreeMasterSpectralStage();

// thread: audio; real-time safe. The stage's MasterSpectralBlock: the buffer (16-bit or float,
// stereo) in place, `lookahead` the buffer after it (null: silence follows).
void RunMasterSpectralBlock(MasterSection* ms, int32_t isFloat, void* buffer, const void* lookahead, int32_t frames,
                            int32_t fftLength);
// thread: any. The stage lets go: the next buffer starts the stream again, and the ui thread
// frees the engine unless a buffer asks for it before.
void ReleaseMasterSpectralStage();

// What the stage did with its buffers so far (tests and the bench): processed, passed through.
struct MasterSpectralCounts {
    int64_t processed, passed;
};
MasterSpectralCounts MasterSpectralStageCounts();
