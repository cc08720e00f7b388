#pragma once
// "Change Sample Rate" (CDSP8) and the command behind "Ch&ange Sample Rate..." and "DSP 8": the
// new rate (five buttons or any rate typed) and the quality, then the name of the new
// project, and a resampled copy of the wave project in a window of its own. The dialog's values
// stay for the program run. Window tier, ui thread only.
#include <cstdint>

struct ProjektInfo;

constexpr int32_t kDsp8DialogId = 1563;
constexpr int32_t kD8Standard = 471, kD8High = 472, kD8VeryHigh = 473, kD8Ultra1 = 474, kD8Ultra2 = 481;
constexpr int32_t kD8RateEdit = 475, kD8Rate96 = 476, kD8Rate48 = 477, kD8Rate441 = 478, kD8Rate32 = 479,
                  kD8Rate2205 = 480;

// The dialog's values as they stand (after the last opening).
struct SampleRateChoice {
    int32_t src_RateButton;  // 1..5 for 96, 48, 44.1, 32, 22.05 kHz; -3 a typed rate
    int32_t src_NewRate;
    int32_t src_Quality;        // 1..5
    int32_t src_ChosenQuality;  // the user's last explicit pick
};
const SampleRateChoice& CurrentSampleRateChoice();
// Back to the first opening's values (44,100 Hz, "Very high"); at program start.
void ResetSampleRateChoice();
// The dialog over a project of oldRate; true on OK (the choice then holds the answers).
bool ShowSampleRateDialog(int32_t oldRate);
// The command: checks, dialog, file name, conversion. The new project, or null (nothing
// changed, cancelled, refused or failed).
ProjektInfo* ChangeSampleRate(ProjektInfo* pi, int32_t openWindow);
