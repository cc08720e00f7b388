#pragma once
// Fitting texts into windows: paths shortened in the middle, texts cut with "...", and
// combo-box lists made wide enough for their longest entry. Widths are measured with the
// variable-width stock font. Window tier, ui thread only.
#include "platform/ui/Window.h"

#include <cstddef>
#include <cstdint>

namespace controls {

// Shortens `path` (buffer of `size` bytes) to the window's client width: the root ("/" or
// a drive with its separator) stays, then "...", then as many trailing components as fit,
// and a blank. 1 when the text fits or was shortened, 0 without a window or buffer.
int32_t CompactPathForWindow(HWND window, char* path, size_t size);
// Cuts characters from the end and appends "..." until the text fits the client width
// less 2 pixels. 1, or 0 without a window or text.
int32_t TruncateTextForWindow(HWND window, char* text, size_t size);
// Sets the dropped list's width to the widest entry + a vertical scroll bar + two edges.
// The width set, 0 for a window that is no combo box.
int32_t FitComboDropWidth(HWND combo);

// Metrics of the window layer's standard controls.
constexpr int32_t kVScrollWidth = 17;
constexpr int32_t kEdgeWidth = 2;

}  // namespace controls
