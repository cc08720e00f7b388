#pragma once
// "Noise Reduction" (effect 34, "No&ise Reduction..."): the noise sample chosen among the open
// wave projects, the noise and material presets, resolution, precision, absorption, mix,
// attack, release and smoothing; Play / Stop and Test Mono through the reduction in real time,
// a rendered Preview, the original and the noise sample played; on OK the range reduced by the
// processing step of the effect dispatcher in one undo step. The settings stay for the next
// opening. Window tier, ui thread only.
#include <cstdint>

#include "DSP/fftfilter/NoiseReduction.h"
#include "platform/ui/Types.h"

struct EffectCall;

constexpr int32_t kNoiseReductionDialogId = 200;
// Controls of the dialog.
constexpr int32_t kNrNoiseListId = 251, kNrPlayNoiseId = 326, kNrPlayId = 491, kNrTestMonoId = 490,
                  kNrPreviewId = 189, kNrPlayOriginalId = 494, kNrCreateCopyId = 302, kNrCrossfadeId = 4054,
                  kNrResLowId = 381, kNrResMediumId = 382, kNrResHighId = 383, kNrAbsLowId = 386, kNrAbsMediumId = 320,
                  kNrAbsHighId = 321, kNrPrecLowId = 384, kNrPrecNormalId = 385, kNrPrecHighId = 322,
                  kNrPrecTestId = 390, kNrNoiseTypeId = 387, kNrMaterialId = 388, kNrFineId = 993, kNrMixId = 994,
                  kNrAttackId = 995, kNrReleaseId = 996, kNrSmoothId = 997, kNrFactorEditId = 463,
                  kNrMixEditId = 255, kNrAttackEditId = 256, kNrReleaseEditId = 258, kNrSmoothEditId = 259;
// The "Setup.nrd" presets: the list of the preset folder's files and its buttons.
constexpr int32_t kNrPresetListId = 981, kNrSaveId = 389, kNrLoadId = 483, kNrDeleteId = 393;
// "Load": a noise sample opened from a file (the noise-print folder first).
constexpr int32_t kNrLoadNoiseId = 998;
// The real-time denoiser's switches (the offline hosting hides them).
constexpr int32_t kNrBypassId = 500, kNrSubBassId = 501, kNrRemovedNoiseId = 502;
// The graph of the noise sample's spectrum and the threshold, and its buttons.
constexpr int32_t kNrGraphId = 507;
constexpr int32_t kNrResetCurveId = 471, kNrAnalyseId = 362, kNrPreventClipId = 373, kNrZoomOutId = 467,
                  kNrZoomInId = 468, kNrZoomMaxId = 469, kNrZoomAllId = 470;
// The graph's scroll bars: level zoom, filter zoom (vertical, 0..1000) and the horizontal
// scroll (0..10000), inverted (the top or left end is the largest value). Their values follow
// Zoomy, Zoomy_Filter and Scrollx: 1000 - Zoomy, 1000 - Zoomy_Filter, (1000 - Scrollx) x 10.
constexpr int32_t kNrLevelZoomId = 464, kNrScrollXId = 465, kNrFilterZoomId = 466;
struct SpectralFilterSettings;
// The three bars set from the settings.
void ShowNoiseGraphScrollBars(HWND dlg, const SpectralFilterSettings& s);
// A scroll message (SB_* code and thumb position) of one of the three bars into the settings:
// a vertical one sets Zoomy and Zoomy_Filter from both zoom bars, the horizontal one Scrollx.
// False for another control.
bool OnNoiseGraphScroll(HWND dlg, HWND bar, UINT code, int32_t pos, SpectralFilterSettings& s);

// The graph's view radios: lines / bars, the frequency axis, the level axis, kHz / notes, the
// edit mode and the curve set shown.
constexpr int32_t kNrLinesId = 485, kNrBarsId = 484, kNrFreqLinId = 486, kNrFreqLogId = 487, kNrDbLinId = 488,
                  kNrDbLogId = 489, kNrKhzId = 475, kNrNotesId = 476, kNrEditFilterId = 478, kNrEditDirectId = 479,
                  kNrSetFilterId = 480, kNrSetStartId = 481, kNrSetEndId = 482;
// "Settings...": the modeless "Advanced Settings" (template 222) with its ".eff" setup files.
constexpr int32_t kNrSettingsId = 1009, kNrSettingsDialogId = 222;
constexpr int32_t kNsResolutionId = 350, kNsSecondsId = 351, kNsNormalId = 160, kNsHighId = 161,
                  kNsPrecisionEditId = 336, kNsThresholdId = 337, kNsMaxRangeId = 346, kNsMinRangeId = 347,
                  kNsFramesEditId = 365, kNsNoiseId = 326, kNsTonesId = 327, kNsLeftId = 353, kNsRightId = 354,
                  kNsBothId = 355, kNsGridOffId = 358, kNsGridOnId = 359, kNsCurves1Id = 360, kNsCurves2Id = 361,
                  kNsCurves3Id = 159, kNsMorph1Id = 375, kNsMorph4Id = 378, kNsTestGermanId = 400,
                  kNsLowGermanId = 401, kNsNormalGermanId = 402, kNsHighGermanId = 403, kNsTestId = 362,
                  kNsLowId = 363, kNsPrecNormalId = 374, kNsPrecHighId = 373, kNsActualizeId = 364,
                  kNsLoadId = 483, kNsSaveId = 389, kNsCloseId = 2;

// The dispatcher's dialog runner of effect 34: non-zero after OK with a noise sample.
int32_t RunNoiseReductionDialog(EffectCall& call);
// The dispatcher's entry of effect 34.
void InstallNoiseReductionEntries();
// The row of the noise and material preset table for the records' Presnoise and Presaudio.
void ApplyNoiseMaterialPreset();
// The table's row itself (the real-time denoiser's dialog applies it to its engine).
NrdValues NoiseMaterialRow(int32_t presnoise, int32_t presaudio);
// Template 200, which the real-time denoiser's dialog shares; the combos' texts.
void EnsureNoiseReductionTemplate();
// Template 222 ("Advanced Settings"), which the real-time denoiser's dialog opens too.
void EnsureNoiseSettingsTemplate();
const char* const* NoiseTypeTexts(int32_t* count);
const char* const* MaterialTexts(int32_t* count);
// The graph's curve operations on the spectral record's curve sets (index 0..2 for sets 1..3):
// set 1's spectrum from the measured mean profile (a value of 0 stored as 1) and its threshold
// the spectrum times the absorption factor, smoothed over Smooth bins when Smooth > 0; Reset
// (threshold = spectrum, ratio 1); the edit mode's rule after an analysis (2: threshold = ratio x
// spectrum; 3: a ratio of exactly 1 gives threshold = spectrum, else ratio = threshold /
// spectrum); prevent clipping (the current set's threshold scaled down to the smaller of the
// spectrum sums of sets 1 and 3, an empty set 3 left out, its ratio following).
void RefreshThresholdCurve();
void ResetThresholdCurve();
void ApplyNoiseEditModeToCurve();
void PreventThresholdClipping();
// The zoom buttons' steps on the record's zoom level (0..10), toggle and saved level.
void NoiseZoomStep(int32_t buttonId);
// The open "Advanced Settings" window of the noise reduction (null when closed).
HWND NoiseReductionSettingsWindow();
// The bins of the noise spectrum the open dialog's graph drew at its last paint; -1 without one.
int32_t NoiseReductionGraphBins();
// The paints of the open dialog's graph so far (-1 without one).
int32_t NoiseReductionGraphPaints();
