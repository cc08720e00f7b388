#pragma once
// What the real-time dehisser, FFT filter and vocoder editor does to its effect: the output
// level's law and its bookkeeping in the user curve, the curve exponent, the dehisser's
// reduction curve, the overlap codes, and the editor's presets (".frf", ".deh", ".voc" with a
// 4096-byte companion of the curve; ".dhf" read too). Readers take the files' bytes, so that
// a fuzz target drives them from memory.
//
// thread: ui. The user curve the engine reads on the playback thread is only ever replaced
// whole, under the DSP lock (its blocks try that lock and pass through while it is held).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CAudioEffect;

enum SpectralEditMode : int32_t {
    kSpectralEditDehisser = 1,
    kSpectralEditFftFilter = 2,
    kSpectralEditVocoder = 3,
};

// Parameter ids of the edited effects (the effects' own).
constexpr int32_t kSeAbsorption = 0;   // dehisser "strenghtdehiss"
constexpr int32_t kSeMix = 1;          // dehisser reduction; FFT filter curve exponent control
constexpr int32_t kSeDehissBypass = 6;
constexpr int32_t kSeLevel = 7;        // "vol2", dB
constexpr int32_t kSeLevelOld = 9;     // "vol2old", the linear gain already in the user curve
constexpr int32_t kSeInverse = 11;
constexpr int32_t kSeFilterBypass = 14;
constexpr int32_t kSeOverlapMode = 15;  // "modefftfilter"
constexpr int32_t kSeScrollX = 16;
constexpr int32_t kSeScrollY = 17;
constexpr int32_t kSeScrollYFilter = 18;
constexpr int32_t kSeZoomX = 19;
constexpr int32_t kSeDrawmode = 20;
constexpr int32_t kSeNotes = 21;
constexpr int32_t kSeFreqScale = 22;
constexpr int32_t kSeLevelScale = 23;
constexpr int32_t kSeSpecSim = 29;
constexpr int32_t kSeMixOld = 30;
constexpr int32_t kSeUserCurve = 10;    // buffer "bufferfilter"
constexpr int32_t kSeAnalysis = 13;     // buffer "analyse_temp"
constexpr int32_t kSeCarrierPath = 17;  // the vocoder's text buffer "convrt_vocoderfilepath"
constexpr int32_t kSeCurveFloats = 2048;
constexpr int32_t kSeCompanionBytes = 4096;

constexpr float kSeLevelMin = -40.0f, kSeLevelMax = 20.0f;

float ClampSpectralLevel(float db);
// 10^(L/20) of the clamped level: 0 dB leaves the curve as drawn.
float SpectralLevelGain(float db);
// The exponent the control m (0..40) asks for: 20 gives 1, 0 gives 0.05, 40 gives 2.
float SpectralCurveExponent(float m);
// The overlap code of an overlap mode (1 8, 2 3, 3 7, 4 4, 6 6, 8 9); -1 for any other mode.
int32_t SpectralOverlapCode(int32_t mode);

// A parameter of the edited effect by id; the bypass ids (6 of the dehisser, 14) are the
// effect's pause, which is what the engine follows.
float GetSpectralParam(CAudioEffect* fx, int32_t id);
void SetSpectralParam(CAudioEffect* fx, int32_t id, float value);

// Keeps the effect's user curve (buffer 10, first n values) in step with its level (7) and,
// with exponent set (the FFT filter's spectral simulation), its exponent control (1), the
// markers 9 and 30 recording what the curve holds; rebuilds working[i] = analysis[i] * U[i]
// for i < n/2 when the curve changed or force is set (analysis or working null: no rebuild).
// Returns true when the user curve was replaced.
bool UpdateFilterCurve(CAudioEffect* fx, int32_t n, const float* analysis, float* working, bool force, bool exponent);

// The dehisser's display curves: t = 10^(0.02 absorption) - 1; working = analysis - t where
// above 0, else 0.0001; threshold = spektrMin + t.
void BuildDehisserCurve(float absorption, const float* analysis, int32_t half, float spektrMin, float* working,
                        float* threshold);

// ---- presets ----

// The mode's file kind: its own extension, the extension list shows besides (or null), and
// whether its preset folder is "fx-preset/Vocoder/".
const char* SpectralPresetExtension(int32_t mode);
bool SpectralPresetInVocoderFolder(int32_t mode);

struct SpectralEffectPreset {
    std::vector<std::pair<int32_t, float>> params;       // by id, in the order applied
    std::vector<std::pair<std::string, float>> named;    // vocoder parameters by name
    bool hasCurve = false;
    std::vector<float> curve;                            // 1024 linear gains when hasCurve
    bool reinit = false;                                 // the engine restarts its overlap state
};

enum SpectralPresetResult : int32_t {
    kSpectralPresetRead = 1,
    kSpectralPresetBadCompanion = -1,  // a companion that is not exactly 4096 bytes of finite values
    kSpectralPresetSimulator = -2,     // SpectralSim not 0 (string 62060)
};

// The keys of an FFT filter preset's text (".frf", section [FFT-Filter-Parameter]; dhf: a
// global-state ".dhf"/".fff", section [Spektral-Filter-Parameter]), the one reader of the
// real-time editor and of the compound's own loader: the parameters by id in the order applied,
// clamped to their controls (the view's zoom and scroll from "Range" too); "SpectralSim"; and
// "Mix"/"Mixold" (the curve exponent control and what the curve holds of it; 20 when missing),
// which only the compound's presets carry.
struct FftFilterPresetKeys {
    std::vector<std::pair<int32_t, float>> params;
    int32_t spectralSim = 0;
    float mix = 20, mixOld = 20;
};
FftFilterPresetKeys ReadFftFilterPresetKeys(std::string_view text, bool dhf);

// Reads the preset's text (ini) for the mode; companion: the companion's bytes, or null when
// the preset has none. dhf: the file is a global-state preset (".dhf"/".fff": the FFT filter
// reads section [Spektral-Filter-Parameter]). Values are clamped to their controls. Nothing in
// `out` is meaningful unless the result is kSpectralPresetRead.
int32_t ParseSpectralEffectPreset(int32_t mode, bool dhf, const std::string& text, const std::string* companion,
                                  SpectralEffectPreset* out);
// Applies a read preset to the effect (parameters, the curve replaced whole under the DSP lock).
void ApplySpectralEffectPreset(CAudioEffect* fx, const SpectralEffectPreset& p);
// The preset text of the effect's settings for the mode and its 4096-byte companion.
std::string FormatSpectralEffectPreset(int32_t mode, CAudioEffect* fx);
std::string SpectralPresetCompanion(CAudioEffect* fx);
// Whether a path names a global-state preset (".dhf" or ".fff", any case).
bool IsGlobalSpectralPresetPath(const std::string& path);

// Replaces the effect's user curve (n values) whole under the DSP lock.
void ReplaceUserCurve(CAudioEffect* fx, const float* values, int32_t n);

// ---- the master section's presets ----

// ".dhf" (section [Dehisser]) of the master section's dehisser and FFT filter, and its
// companion (the path + "x"): the 1024 gains of the filter curve, exactly 4096 bytes.
struct MasterDehissPreset {
    int32_t range = 1, absorption = 20, reduction = 1, bypassDehiss = 0, bypassFilter = 0, smooth = 0;
    float level = 0, lastGain = 1;
    bool hasCurve = false;
    std::vector<float> curve;  // 1024 values when hasCurve
};
// The keys clamped to their controls (a last gain of 0 reads 1); companion: its bytes, or null
// when the preset has none (the curve then stays). kSpectralPresetRead, or
// kSpectralPresetBadCompanion for a companion of another size or with values that are no
// finite gains.
int32_t ParseMasterDehisserPreset(const std::string& text, const std::string* companion, MasterDehissPreset* out);
std::string FormatMasterDehisserPreset(const MasterDehissPreset& p);
std::string MasterDehisserCompanion(const MasterDehissPreset& p);
