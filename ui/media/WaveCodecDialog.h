#pragma once
// "Choose Wave Codec": the wave exporter's codec and target format, from the encoders the codec
// layer writes into WAVE under a format tag, or PCM of a chosen rate, width and channel count.
// Window tier, ui thread only.
#include <cstdint>

struct WaveCodecChoice;

constexpr int32_t kWaveCodecDialogId = 505;
constexpr int32_t kWcCodecComboId = 483;
constexpr int32_t kWcDescriptionId = 102;
constexpr int32_t kWcFormatListId = 565;
constexpr int32_t kWcDitherButtonId = 3;
constexpr int32_t kWcRateLabelId = 3815;
constexpr int32_t kWcRateComboId = 3816;
constexpr int32_t kWcDriverTextId = 252;

// 1 for OK with the choice's target, encoder and list choices changed; 0 for Cancel.
int32_t RunWaveCodecDialog(WaveCodecChoice* choice);
