#pragma once
// "Ampsimulation" (template 2192): the valve amplifier's editor over the effect's parameters,
// each change heard from the next buffer: the model, the speaker response ("va_*.wav" of the
// data folder's "fx-preset/AmpSim/", or none), tone, drive, gains and the speaker mix, bypass
// and bright, Play / Stop, the ".vas" presets of that folder. Cancel puts back every parameter
// and the speaker of the opening. Window tier, ui thread only.
#include <cstdint>
#include <string>

#include "platform/ui/Types.h"

struct DspHostService;

constexpr int32_t kAmpSimDialogId = 2192;
// Controls of the dialog.
constexpr int32_t kAsModelId = 4059, kAsSpeakerId = 4060, kAsLowId = 4042, kAsMidId = 4043, kAsHighId = 4044,
                  kAsDistortionId = 4045, kAsMasterId = 4046, kAsInputId = 4053, kAsMixId = 4052, kAsLowEditId = 4047,
                  kAsMidEditId = 4048, kAsHighEditId = 4049, kAsDistortionEditId = 4050, kAsMasterEditId = 4051,
                  kAsInputEditId = 4054, kAsMixEditId = 4055, kAsBypassId = 301, kAsBrightId = 302,
                  kAsPresetListId = 1002, kAsLoadId = 190, kAsSaveId = 191, kAsDeleteId = 194, kAsPlayId = 3964,
                  kAsCreateCopyId = 303, kAsCrossfadeId = 4056, kAsMeterAnchorId = 835, kAsMeterResetId = 236;

// The speaker mix m (0..100 %) as the convolution's wet and dry levels (dB; ranges -40..0).
void AmpMixToDryWet(float mix, float* wetDb, float* dryDb);
// The speaker list's name of a file name ("va_Closed 1x12#48kHz.wav" gives "Closed 1x12").
bool AmpSpeakerName(const char* fileName, char* name, int32_t size);

// The title of an effect editor on its host ({kind, index} as the hosts pass it): " - " and the
// host for the Object Editor (2), a mixer track (3, with its number index + 1), the mixer master
// (4) and surround (5); the batch setup's own title (6); the base alone otherwise.
std::string EffectHostTitle(const char* base, const int32_t* placement);

// The running dialog's meters after one timer tick: the input and output levels they show
// (dB); false when `dialog` is not the running amp simulation dialog.
bool AmpSimShownLevels(HWND dialog, float* inDb, float* outDb);

// Chains the editor of the valve amplifier's engine into the DSP host entries.
void InstallAmpSimEditor(DspHostService& host);
