#pragma once
// "Echo / Delay / Reverb" (CEcho): the mode, delay or reverb time, feedback or room, damping,
// wet and dry levels, ping-pong and link, the impulse graph, presets (".ech") and the preview.
// Three hosts: the destructive echo over a wave range (effect number 39, preview kind 101),
// a mixer track's echo and a surround output channel's echo, both live while playback runs.
// Window tier, ui thread only.
#include <cstdint>
#include <functional>

struct ProjektInfo;
struct SampleInfo;
struct EchoLine;
struct EchoParams;

constexpr int32_t kEchoDialogId = 111;
// Controls of the dialog.
constexpr int32_t kEcModeButtons[5] = {429, 430, 431, 432, 433};
constexpr int32_t kEcDelayFader = 851, kEcBpmEdit = 188, kEcDelayEdit = 4025;
constexpr int32_t kEcFeedbackFader = 853, kEcFeedbackEdit = 566;
constexpr int32_t kEcDampingFader = 854, kEcDampingEdit = 568;
constexpr int32_t kEcWetFader = 852, kEcWetEdit = 569, kEcDryFader = 855, kEcDryEdit = 570;
constexpr int32_t kEcReverbTimeEdit = 567;
constexpr int32_t kEcPingPong = 304, kEcLink = 303, kEcBypass = 301;
constexpr int32_t kEcPresets = 843, kEcSave = 191, kEcLoad = 190, kEcDelete = 194, kEcPlay = 3;
constexpr int32_t kEcCreateCopy = 302, kEcCrossfade = 4054, kEcExtended = 4144, kEcGraph = 848;

// The dialog over the project's range (effect 39's runner). 1 on OK with EchoPreviewBlock
// holding what the processing runs, 0 on Cancel.
int32_t RunEchoDialog(ProjektInfo* pi);

// A mixer host: every change goes into the records at once (heard from the next buffer);
// Cancel puts back the records as they were and prepares them again. hostText: "Mixer Track"
// with track (0-based index), or "Mixer Surround". bypass (may be null): 0 off, 1 on, -2 the
// state. Feedback is at most 100 % (32767) in every host. 1 on OK.
int32_t EditHostEcho(ProjektInfo* pi, EchoLine* line, EchoParams* params, const char* hostText, int32_t track,
                     std::function<int32_t(int32_t)> bypass);

// Effect number 39 in the effect dispatcher: this dialog, then the echo over the work range.
void InstallEchoEffectEntries();
