#pragma once
// "Format Settings" of the Ogg Vorbis exporter: the bit rate, stereo or mono, and the
// variable-bit-rate mode. It only collects the choice; the exporter takes it. Window tier, ui
// thread only.
#include <cstdint>

namespace controls {

constexpr int32_t kOggBitrateDialogId = 2200;
constexpr int32_t kObListId = 279;
constexpr int32_t kObStereoId = 107;
constexpr int32_t kObMonoId = 108;
constexpr int32_t kObVbrId = 4096;

// The highest bit rate (kbit/s) the list offers: 500 for stereo, 240 for mono; it starts at 46
// and steps by 2.
int32_t OggBitrateListTop(int32_t channels);

// Opened over the bit rate (bits per second), channels (1 or 2) and the variable-bit-rate flag.
// OK: 1 and the three changed; Cancel: 0.
int32_t RunOggBitrateDialog(int32_t* bitRate, int32_t* channels, int32_t* vbr);

}  // namespace controls
