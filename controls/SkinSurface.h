#pragma once
// Skinned windows: the readers of the skin file "Surface.ini" in the skin bitmap folder,
// cutting a rectangle out of a picture. The skin loader's answers (loaded skin bitmaps,
// surface windows and their tooltips) come through svc::skins.
// Everything is for the ui thread.
#include "platform/ui/Gdi.h"
#include "platform/ui/Types.h"

#include <cstdint>

namespace controls {

class CDIB;
class CToolTip;

// Up to four comma-separated decimal integers of section/key of "Surface.ini" (missing
// parts 0). 1 when the key exists; 0 when not, with (0, 0, 1, 1).
int32_t ReadSurfaceValues(const char* section, const char* key, int32_t values[4]);
// The key as left, top, right, bottom, shifted by the section's "SectionOffset" when its
// bottom is above 0. 1 or 0 as ReadSurfaceValues.
int32_t ReadSurfaceRect(const char* section, const char* key, RECT* rect);
// red, green, blue (each 0..255, no fourth number) into *colour; otherwise *colour is
// left alone. 1 when the key exists (0 without an output).
int32_t ReadSurfaceColor(const char* section, const char* key, COLORREF* colour);

// Re-creates target as the rectangle [left, right) x [top, bottom) of source (top-down
// coordinates), with the source's depth and colour table. 1, or 0 (target untouched) for
// missing pictures, a rectangle outside the source or a depth that is no whole number of
// bytes.
int32_t CopyPictureRect(CDIB* target, const CDIB* source, int32_t left, int32_t top, int32_t right,
                        int32_t bottom);

}  // namespace controls
