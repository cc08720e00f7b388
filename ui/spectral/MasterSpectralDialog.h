#pragma once
// The master section's spectral stage from the windows: "Dehisser/ FFT-Filter Mixmaster"
// (template 307, the master popup's "Dehisser / FFT-Filter Mixmaster...") and, for a 5.1
// project, "FFT-Filter (Mastersektion LFE-Kanal 5.1 Surround)" (template 2115, the LFE
// settings' "Filter Editing"). The dialog switches the stage on and writes every change into
// the section (the LFE record for the LFE channel's level and curve) and on to the stage, so a
// playing VIP hears it from the next buffer; Cancel puts the section back as it was. The filter
// curve is drawn with the mouse in the graph; ".dhf" presets with their ".dhfx" curve.
//
// SyncMasterSpectralStage hands the playing project's settings to the stage whenever they
// changed (a loaded VIP, an undo) and makes the engine a buffer asked for.
//
// Window tier, ui thread only.
#include <cstdint>

struct ProjektInfo;

constexpr int32_t kMasterSpectralDialogId = 307, kLfeSpectralDialogId = 2115;
// The master popup's item.
constexpr uint32_t kCmdMasterSpectral = 39773;
// Controls of the two templates.
constexpr int32_t kMsdGraphId = 509, kMsdAbsorptionEditId = 467, kMsdReductionEditId = 498, kMsdLevelEditId = 468,
                  kMsdLevelFaderId = 767, kMsdBypassDehissId = 500, kMsdBypassFilterId = 501, kMsdInverseId = 502,
                  kMsdSmoothId = 633, kMsdResetFilterId = 352, kMsdTestId = 195, kMsdSaveId = 507, kMsdLoadId = 508,
                  kMsdDeleteId = 510, kMsdPresetListId = 1061, kMsdCutoffEditId = 533, kMsdDampingEditId = 534,
                  kMsdCalculateId = 353, kMsdResLowId = 369, kMsdResNormalId = 370, kMsdResHighId = 371;

// The dialog on the project's first master section: value 5 the LFE channel's filter (a 5.1
// project), else the Mixmaster. Below a VIP buffer of 8000 it shows message 373 and nothing
// else. 1 after OK.
int32_t RunSpectralSettingsDialog(ProjektInfo* pi, int32_t value);

// The LFE channel's curve from cutoff (Hz) and damping (dB per octave, negative): flat below
// twice the cutoff's bin of a 2048-point frame, then falling by the damping per octave; the
// output level (dB) scales it. 1024 gains.
void CalculateLfeFilterCurve(int32_t cutoff, int32_t damping, int32_t rate, float levelDb, float* curve);

// Housekeeping tick: the playing project's stage settings and engine.
void SyncMasterSpectralStage();
