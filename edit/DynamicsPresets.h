#pragma once
// The dynamics (".dyn") and distortion (".dis") preset files, section "Dynamics": every key
// with its default when missing, each value clamped to its dialog's range, a value that is
// not a finite number taken as missing.
//
// thread: ui.
#include <cstdint>

struct DynamicsPreset {
    int32_t version = 0;      // above 6999 the look-ahead keys count
    int32_t type = 1;         // 1..7; 0 when the file's Type lies outside (the mode stays)
    float threshold = -6.0f;  // dB -60..0
    float ratio = 1.0f;       // 1..20 (the dialog narrows it by mode)
    float attack = 20.0f, release = 100.0f;  // ms 0.1..10000
    int32_t gate = -100;      // dB -100..0
    int32_t distortion = 0;   // percent -100..100
    int32_t distDb = -20;     // dB -100..0
    float gain = 0.0f;        // dB -20..20
    int32_t disPrev = 0;      // 1 look-ahead off
    int32_t prevLen = 12000;  // samples 0..12000
};

// Reads every key (false and the defaults for a missing file). A file without Version above
// 6999 keeps the look-ahead on with 12000 samples.
bool ReadDynamicsPreset(const char* path, DynamicsPreset* preset);
// The compressor's keys in its order: Type, Threshold, Ratio, Attack, Release, Gate,
// Distortion, DistDB, Gain.
bool WriteCompressorPreset(const char* path, const DynamicsPreset& preset);
// The old dynamics editor's: Version 7000, Type, Threshold, Ratio, Attack, Release, Gate, Gain,
// DisPrev, PrevLen.
bool WriteOldDynamicsPreset(const char* path, const DynamicsPreset& preset);
// The distortion dialog's: Distortion and DistDB (read from any file of the section).
bool WriteDistortionPreset(const char* path, int32_t distortion, int32_t distDb);
