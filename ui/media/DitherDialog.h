#pragma once
// "Dithering Options": the program's dither mode and depth, applied to the noise table at OK
// and written with the settings at exit. Window tier, ui thread only.
#include <cstdint>

constexpr int32_t kDitherDialogId = 1675;
constexpr int32_t kDitherDepthId = 102;
// The mode buttons in mode order (1 .. 6).
constexpr int32_t kDitherModeIds[6] = {324, 325, 327, 3997, 3998, 3999};

// Runs the dialog modally; 1 after OK, 0 after Cancel.
int32_t OpenDitherDialog();
