#pragma once
// "Declipping" (effect 10, "D&eclipping..."): the clip definition (minimum run of clipped
// samples, their level in dB, the samples after a clip rebuilt too), the switch that brings the
// result to 0 dB, a rendered Preview; on OK the range rebuilt by the processing step of the
// effect dispatcher in one undo step. Window tier, ui thread only.
#include <cstdint>

struct EffectCall;
class EffectProcessor;

constexpr int32_t kDeclipEffect = 10;
constexpr int32_t kDeclipDialogId = 1561;
// The call context of a batch job's setup: the dialog without project, on the parameters only.
constexpr int32_t kDeclipBatchContext = 6;
constexpr int32_t kDcSamplesId = 323, kDcLevelId = 324, kDcScaleId = 325, kDcSmoothId = 326, kDcPreviewId = 3,
                  kDcCreateCopyId = 302, kDcCrossfadeId = 4054;
// The ".dcl" presets and the clip level taken from the marked range's height.
constexpr int32_t kDcPresetListId = 981, kDcLoadId = 190, kDcSaveId = 191, kDcDeleteId = 194, kDcLevelFromHeightId = 173;

// The dispatcher's entry of effect 10.
void InstallDeclipEntries();
// The processing step with the program-wide parameters (DSP/restore/Declip.h).
EffectProcessor* MakeDeclipProcessor();
