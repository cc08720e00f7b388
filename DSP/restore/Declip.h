#pragma once
// Declipping: every run of samples at or beyond the clip level that is at least `Samples` long,
// widened by `Smooth` samples on each side, is rebuilt from the samples on both sides by
// least-squares autoregressive interpolation (the AR model estimated from the neighbourhood,
// the missing samples chosen to minimise the prediction error over the gap). Runs longer than
// kDeclipMaxRun are left as they are and counted. Flags bit 0 scales the result to full scale
// afterwards, since rebuilt peaks lie beyond it.
//
// thread: any; allocates (ui-thread processing step, never on the audio thread).
#include <cstdint>

// The program-wide parameters (kept for the program's run).
struct DeclipSettings {
    int32_t Samples = 3;   // 1..30
    float dB = -0.1f;      // -100..0
    int32_t Smooth = 1;    // 1..10
    int32_t Flags = 1;     // bit 0: to 0 dB afterwards
};
DeclipSettings& DeclipParams();

constexpr int32_t kDeclipMaxRun = 2048;
constexpr int32_t kDeclipOrder = 32;

struct DeclipResult {
    int64_t repaired = 0;   // runs rebuilt
    int64_t tooLong = 0;    // runs over kDeclipMaxRun left
};

// Repairs `frames` frames of channel `channel` of an interleaved block of `channels` in place
// (values at the scale where fullScale is full level).
DeclipResult DeclipChannel(float* x, int64_t frames, int32_t channels, int32_t channel, float fullScale,
                           const DeclipSettings& s);
// The gain that brings the block's peak to just under full scale (1 when the block is silent).
float FullScaleGain(const float* x, int64_t count, float fullScale);
// Every channel of an interleaved block repaired, then brought to full scale when Flags bit 0
// asks for it: the whole of one declipping run.
DeclipResult DeclipBlock(float* x, int64_t frames, int32_t channels, float fullScale, const DeclipSettings& s);

// The settings as four 32-bit words (Samples, dB as a float, Smooth, Flags), as batch jobs keep
// them; read back clamped to the dialog's ranges.
void DeclipToWords(const DeclipSettings& s, uint32_t words[4]);
DeclipSettings DeclipFromWords(const uint32_t words[4]);

// ---- presets (".dcl", section [Declipping]) ----

constexpr const char* kDeclipPresetSection = "Declipping";
// Samples, dB, Smooth and Flags in that order. 1 written.
int32_t WriteDeclipPreset(const char* path);
// The four keys into the parameters, missing ones at their defaults (3, -0.1, 1, 1), each
// clamped to its edit (Samples 1..30, dB -100..0, Smooth 1..10, Flags bit 0). 0 for a file
// that does not exist (nothing changes).
int32_t ReadDeclipPreset(const char* path);
// The dB of the marked range's height: 20 log10(max(|top|, |bottom|) / fullScale).
float DeclipLevelOfHeight(int32_t top, int32_t bottom, float fullScale);
