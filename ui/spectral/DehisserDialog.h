#pragma once
// "Dehisser " (effect 35, "Dehissing..."): absorption and reduction, resolution and overlap,
// bypass and inverse dehissing, the ".deh" presets of list 981; Play / Stop, Links, Rechts and
// Test Mono through the dehisser in real time, a rendered Preview, the original played; on OK
// the range dehissed by the processing step of the effect dispatcher in one undo step. The
// values stay for the next opening. Window tier, ui thread only.
#include <cstdint>

struct EffectCall;

constexpr int32_t kDehisserDialogId = 1564;
// Controls of the dialog.
constexpr int32_t kDhGraphId = 507, kDhAbsorptionId = 984, kDhAbsorptionEditId = 467, kDhReductionId = 985,
                  kDhReductionEditId = 498, kDhBypassId = 500, kDhInverseId = 502, kDhOverlapLowId = 343,
                  kDhOverlapNormalId = 344, kDhOverlapSmoothId = 345, kDhResLowId = 369, kDhResNormalId = 370,
                  kDhResHighId = 371, kDhSaveId = 191, kDhLoadId = 190, kDhDeleteId = 196, kDhPresetListId = 981,
                  kDhPlayId = 195, kDhPreviewId = 189, kDhPlayOriginalId = 351, kDhLeftId = 192, kDhRightId = 194,
                  kDhTestMonoId = 193, kDhCreateCopyId = 302, kDhCrossfadeId = 4054;

// The dispatcher's dialog runner of effect 35: 1 after OK.
int32_t RunDehisserDialog(EffectCall& call);
// The dispatcher's entry of effect 35.
void InstallDehisserEntries();
