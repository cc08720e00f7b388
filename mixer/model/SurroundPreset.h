#pragma once
// Surround presets (".sur"): an ini file with the section "SurroundPan" holding the speaker
// layout and one track's soundfield settings and source position. thread: ui; file I/O.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

constexpr const char* kSurroundPresetSection = "SurroundPan";
constexpr const char* kSurroundPresetDefaultName = "Setup.sur";

// Reads path into the track (and the speaker positions when loadSpeakers); missing keys give the
// defaults, values are clamped to what the panner can show (positions, FadeLenght and
// FadeCurvePara 0..100, levels); then the track's gains are recomputed. An unreadable file gives
// every default. 0 without a track or project.
int32_t LoadSurroundPreset(ProjektInfo* project, SampleInfo* track, const char* path, int32_t loadSpeakers);
// Writes every key; 0 when the file could not be written.
int32_t SaveSurroundPreset(ProjektInfo* project, SampleInfo* track, const char* path);
