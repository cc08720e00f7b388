#pragma once
// The SAC-2k: its mode messages (active for its own use, slave for a host), the greeting that
// follows the switch to slave mode, and its LEDs, rings, mode LEDs and display text. LED and
// ring messages go through the gated sender (nothing while the feedback flag is clear); the
// mode and text messages go out as they are.
//
// Thread: ui (the form's commands, the host's feedback, the panel's tick, the ports' opening).
#include <cstdint>
#include <string>

namespace panel {

// One of the two feedback objects: the SAC-2k object (its greeting and mode LEDs) and the
// feedback object (what the host's feedback reaches). Both are made anew at every opening.
struct SacObject {
    int32_t rings[12] = {};
    int32_t modeId = 230;
};
SacObject& SacDevice();
SacObject& SacFeedback();
// A new pair: rings 0, mode 230; a greeting under way stops.
void ResetSacObjects();

// The LED of a control id (0 for ids without one).
int32_t SacLedNumber(int32_t id);
void SacLedOn(int32_t id);
void SacLedOff(int32_t id);
void SetModeLeds(SacObject& object, int32_t modeId);
void SetSacRing(SacObject& object, int32_t id, int32_t value);
// half 1: the left half of the row; otherwise the right (the position + 64).
void SendSacText(int32_t row, int32_t half, int32_t column, const std::string& text);
// The ten characters of a track cell ("   ---    " from 1000 on).
std::string SacTrackNameText(int32_t number);
// Cells 202-205 fill row 0, 206-209 row 1, ten characters each.
void ShowTrackName(int32_t cellId, int32_t number);

// The mode messages; true when the output took them.
bool SetSacActiveMode();
bool SetSacSlaveMode();
// The greeting: all LEDs off, then each of 0-17 lit and put out again one per 50 ms tick,
// then faders, texts, rings and the mode LED.
void StartSacGreeting();
bool SacGreetingRunning();
// The panel's 50 ms tick: the greeting's next step.
void RunSacGreeting();
// Command 1181: BF 67 00, then BF 68 n for n = 1 to 8 (gated).
void SendSacStripSelect();

}  // namespace panel
