#pragma once
// "Noise Reduction" as the editor of the compound's real-time denoiser (template 200, shared
// with the offline noise reduction): every engine gets its dialog object when it is made; the
// compound's adapter runs the one of its engine. The dialog edits the denoiser's parameters
// through the engine's bridge and the engine's denoiser blocks, measures the noise profiles
// from a chosen open wave project into the denoiser's buffers, draws the print's spectrum in
// its graph, chooses the bank's window mode by its overlap radios, opens "Advanced Settings"
// over the engine, and reads and writes "Setup.nrd"; each change is heard from the next block.
// Cancel puts back what was there when it opened. Window tier, ui thread only.
#include <cstdint>
#include <vector>

#include "platform/ui/Types.h"

struct DspHostService;
struct CDSPAEngine;

// Fills CreateNoiseDialog and puts the editor of the noise-reduction slot in front of the
// host's dialog slots.
void InstallDenoiserEditor(DspHostService& host);

// The bridge values and blocks a dialog writes, as a test of the open dialog reads them back.
struct DenoiserSnapshot {
    float ampfaktor = 0, mix = 0, subBass = 0, removed = 0, bypass = 0;
    int32_t attack = 0, release = 0, smooth = 0, strength = 0, fine = 0, stren = 0, res = 0;
    int32_t analysedFftSize = 0;
    int32_t overlap = 0, windowMode = 0, analysedWindowMode = 0;  // the code, the bank's mode, the profiles'
};
DenoiserSnapshot TakeDenoiserSnapshot(CDSPAEngine& e);

// ui: the denoiser's profiles measured again in the bank the engine plays now (its FFT size
// and window mode), which another editor changed, from the print the denoiser names while it
// is at hand (a file of the print folder, or the captured print while its project is open);
// true when they are of that bank (also already), false when none is at hand: those held then
// play unprocessed until a print is measured.
bool FollowDenoiserPrint(CDSPAEngine& e);

// The project of the last captured noise print ("Reset"), open until the next capture; null
// when none is open.
struct ProjektInfo;
ProjektInfo* CapturedNoisePrint();
// 1 while the dialog makes or opens a print's project: its window taking the focus must not
// stop the play the print is heard in (the focus service's block).
int32_t NoisePrintBlocksFocus();

// The open "Advanced Settings" of the real-time denoiser's dialog (null when closed).
HWND DenoiserSettingsWindow();
// The bins of the print's spectrum the open dialog's graph drew at its last paint; -1 without one.
int32_t DenoiserGraphBins();
// The paints of the open dialog's graph so far, -1 without one; the threshold ("Out") it drew
// last (empty without one).
int32_t DenoiserGraphPaints();
std::vector<float> DenoiserGraphThreshold();
