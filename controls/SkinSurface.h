#pragma once
// Skinned windows: the readers of the skin file "Surface.ini" in the skin bitmap folder,
// cutting a rectangle out of a picture, and the skin services the controls call (loaded
// skin bitmaps, surface windows and their tooltips), which the mixer installs.
// Everything is for the ui thread.
#include "platform/ui/Gdi.h"
#include "platform/ui/Types.h"

#include <cstdint>

namespace controls {

class CDIB;
class CToolTip;

// What the mixer and the track view provide for skinned windows. Null entries give the
// neutral answer written beside them.
struct SkinServices {
    // The skin bitmap folder with its trailing '/' (none: no folder, nothing is read).
    void (*GetBitmapsFolder)(char* buffer, int32_t size) = nullptr;
    // Draws the loaded skin bitmap id at (x, y) and reports its size; 0 when no such bitmap
    // is loaded (outputs untouched). None: 0.
    int32_t (*SctrlDrawBitmap)(int32_t id, ui::DC* dc, int32_t x, int32_t y, int32_t* width,
                               int32_t* height) = nullptr;
    // 1 mixer surface, 2 VIP skin, 0 other windows (none: 0).
    int32_t (*FindSurfaceWindowKind)(HWND hwnd) = nullptr;
    // The tooltip hit test of a surface kind; sets the tooltip's text when one is given
    // (none: 0).
    int32_t (*SurfaceTooltipHitTest)(int32_t x, int32_t y, CToolTip* tip, int32_t kind, int32_t word) = nullptr;
    // The two colours of the several-lines tooltip layout, -1 when the skin has none
    // (none: both -1).
    void (*GetSkinTooltipColors)(COLORREF* colour1, COLORREF* colour2) = nullptr;
};
extern SkinServices SkinCalls;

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
