#pragma once
// The editor of the real-time dehisser, FFT filter and vocoder (one dialog class, three
// templates chosen by the program-wide template number the effect's adapter sets): every
// control writes the edited effect's parameters at once, so the playing chain is heard
// changed from its next buffer; Cancel puts the parameters and the user curve back as they
// were when the dialog opened. Presets ".frf", ".deh" and ".voc" with their curve companions.
// The FFT filter's editor analyses the mixer project's selected object when it opens: the graph
// shows that spectrum under the curve, and Reset Filter makes it the match target.
// Window tier, ui thread.
#include <cstdint>

struct DspHostService;

// Controls (the template numbers are DSP/EffectAdapters.h's).
constexpr int32_t kSeGraphId = 509, kSePresetListId = 981, kSeSaveId = 507, kSeLoadId = 508, kSeDeleteId = 510,
                  kSePlayId = 195, kSeDrawLinesId = 315, kSeDrawBarsId = 316, kSeFreqLinId = 312,
                  kSeFreqLogId = 313, kSeDbLinId = 311, kSeDbLogId = 309, kSeHzId = 324, kSeNotesId = 325;
// Dehisser.
constexpr int32_t kSeAbsorptionFader = 984, kSeReductionFader = 985, kSeAbsorptionEdit = 467,
                  kSeReductionEdit = 498, kSeDehissBypassId = 500, kSeInverseId = 502, kSeOverlapNormalId = 343,
                  kSeOverlapHighId = 344;
// FFT filter and vocoder.
constexpr int32_t kSeLevelFader = 767, kSeLevelEdit = 468, kSeFilterBypassId = 501, kSeResetFilterId = 352,
                  kSeZoomInId = 333, kSeZoomOutId = 334, kSeZoomAllId = 349, kSeZoomMaxId = 348,
                  kSeScrollYFader = 1127, kSeScrollYFilterFader = 1128, kSeScrollXFader = 1129, kSeDownId = 1141,
                  kSeUpId = 1142, kSeMeterResetId = 236;
// Vocoder.
constexpr int32_t kSeVocLevelEdit = 4076, kSeReleaseKnob = 4121, kSeDynamicKnob = 4122, kSeBandsKnob = 4123,
                  kSePitchKnob = 4124, kSeFormantKnob = 4125, kSeReleaseEdit = 4075, kSeDynamicEdit = 4073,
                  kSeBandsEdit = 4078, kSePitchEdit = 4082, kSeFormantEdit = 4080, kSeSampleFader = 4070,
                  kSeNoiseFader = 4069, kSeSampleEdit = 4074, kSeNoiseEdit = 4072, kSeStereoCarrierId = 4102,
                  kSeFlipId = 4101, kSeVocNormalId = 347, kSeVocSmoothId = 350, kSeCarrierListId = 319,
                  kSeCarrierPlayId = 4068, kSeCarrierLoadId = 336, kSeCreateCopyId = 303;

// Chains the spectral slot of CreateEffectDialog, RunEffectDialog and DestroyDialog in front
// of what the table holds.
void InstallSpectralEffectEditor(DspHostService& host);

// The edited dialog's zoom level (0..10), -1 without one: what In, Out, All and Max leave.
int32_t SpectralEditorZoom(void* dialogWindow);
