#pragma once
// "FFT Filter/ Spectrum Analyser" (effect 32): the work range analysed into the spectra of
// the Static, Dynamic Start and Dynamic End sets, the filter (or the wanted result) drawn with
// the mouse over the graph, inverted, capped or reset, the modeless "Advanced Settings",
// presets with their curves, Play / Stop through the filter in real time, a rendered Preview,
// and on OK the range filtered by the processing step of the effect dispatcher. The settings
// and curves come back at the next opening. Window tier, ui thread only.
#include <cstdint>

#include "platform/ui/Types.h"

struct EffectCall;
struct SpectrumView;

constexpr int32_t kFftFilterDialogId = 226, kFftFilterSettingsDialogId = 222;
// Controls of the dialog.
constexpr int32_t kFfPlayId = 195, kFfPreviewId = 189, kFfPlayOriginalId = 351, kFfCreateCopyId = 302,
                  kFfCrossfadeId = 4054, kFfHelpId = 57670, kFfPresetListId = 981, kFfSaveId = 1021, kFfLoadId = 1022,
                  kFfDeleteId = 115, kFfGraphId = 507, kFfZoomYId = 1017, kFfZoomFilterId = 1016, kFfScrollXId = 1019,
                  kFfVolId = 1018, kFfVolTextId = 804, kFfZoomInId = 333, kFfZoomOutId = 334, kFfAllId = 349,
                  kFfMaxId = 348, kFfUpId = 1142, kFfDownId = 1141, kFfLinesId = 315, kFfBarsId = 316, kFfHzId = 324,
                  kFfNotesId = 325, kFfFreqLinId = 312, kFfFreqLogId = 313, kFfDbLinId = 311, kFfDbLogId = 309,
                  kFfAnalyseAllId = 362, kFfAnalyseToFilterId = 353, kFfInvertId = 374, kFfCapId = 373, kFfResetId = 352,
                  kFfStaticId = 369, kFfDynStartId = 370, kFfDynEndId = 371, kFfEditAnalyseId = 343,
                  kFfEditFilterId = 344, kFfEditDirectId = 345, kFfSettingsId = 1009, kFfExtendedId = 4144;
// Controls of "Advanced Settings".
constexpr int32_t kFsResolutionId = 350, kFsSecondsId = 351, kFsNormalId = 160, kFsHighId = 161, kFsNoiseId = 326,
                  kFsTonesId = 327, kFsLeftId = 353, kFsRightId = 354, kFsBothId = 355, kFsThresholdId = 337,
                  kFsMaxRangeId = 346, kFsMinRangeId = 347, kFsGridOffId = 358, kFsGridOnId = 359, kFsCurves1Id = 360,
                  kFsCurves2Id = 361, kFsCurves3Id = 159, kFsLowId = 363, kFsPrecNormalId = 374, kFsPrecHighId = 373,
                  kFsMorph1Id = 375, kFsMorph2Id = 376, kFsMorph3Id = 377, kFsCloseId = 2;
// The template's hidden controls: the preset buttons, the fourth morph mode, the test precision,
// the German precision radios and the edit that mirrors the seconds.
constexpr int32_t kFsLoadSetupId = 190, kFsSaveSetupId = 191, kFsMorph4Id = 378, kFsTestId = 362, kFsTest2Id = 400,
                  kFsTest1Id = 379, kFsLowGermanId = 401, kFsNormalGermanId = 402, kFsHighGermanId = 403,
                  kFsFramesEditId = 365;

// The dispatcher's dialog runner of effect 32: non-zero after OK.
int32_t RunFftFilterDialog(EffectCall& call);
// The dispatcher's entry of effect 32 and the preview fill of unit kind 30.
void InstallSpectralEffectEntries();
// The open "Advanced Settings" window (null when closed): for tests and the owner.
HWND FftFilterSettingsWindow();
// The graph window of the open dialog (null when closed).
HWND FftFilterGraphWindow();
// The spectrum view the open dialog's graph draws and edits through (null when closed), in the
// graph window's client coordinates.
SpectrumView* FftFilterGraphView();
