#pragma once
// The fader images, drawn by our own code at the sizes the dialogs are laid out for.
// Thumbs and overlays are 24-bit with magenta as the transparent colour.
#include "platform/ui/Gdi.h"

namespace controls {

// Resource ids of the standard sets.
constexpr int kFaderBackV = 573;       // 27 x 132
constexpr int kFaderThumbDefV = 577;   // 21 x 42
constexpr int kFaderThumbV = 578;      // 21 x 42
constexpr int kFaderOverlayV = 1902;   // 21 x 42
constexpr int kFaderThumbDefH = 596;   // 30 x 15
constexpr int kFaderThumbH = 597;      // 30 x 15
constexpr int kFaderBackH = 598;       // 169 x 16
constexpr int kFaderOverlayH = 641;    // 30 x 15

constexpr COLORREF kFaderTransparent = RGB(255, 0, 255);

// thread: ui. Registers the images above as bitmap resources under their ids (once), so
// CDIB::LoadResource finds them.
void EnsureFaderBitmapResources();

// thread: ui. A new 24-bit bitmap for the id (the caller frees it with DeleteObject),
// null for an id that is not a fader image.
HBITMAP LoadFaderBitmap(int id);

}  // namespace controls
