#pragma once
// Skin bitmaps of the skinned controls: the files of the chosen skin folders, loaded through
// the one bitmap reader (controls/DIB.h) and kept in caches, the primitive that draws a
// bitmap or a part of it with the layer's zoom, transparency and greying, the layer's fonts
// and pens, and the drawing of every control kind (mixer/skin/SctrlDraw.cpp).
// thread: ui (the drawing zoom, fonts and pens are process-wide). Not real-time safe.
#include <cstdint>

#include "core/Lists.h"
#include "platform/ui/Gdi.h"

namespace controls { class CDIB; }

namespace mixer {

struct SctrlControl;

enum : int32_t {
    kSctrlBitmapEmpty = 0,
    kSctrlBitmapImage = 1,
    kSctrlBitmapTransparent = 2,
    kSctrlBitmapDevice = 3,
    kSctrlBitmapAnd = 4,
};

// Flags of SctrlDrawBitmap.
enum : uint32_t { kSctrlDrawUnscaled = 0x1, kSctrlDrawTransparent = 0x2, kSctrlDrawGreyed = 0x4 };

constexpr int32_t kSctrlFileNameSize = 260;
constexpr int32_t kSctrlDefaultTransparent = 0xff00ff;

struct SctrlBitmap {
    SctrlBitmap* next;
    SctrlBitmap* prev;
    int32_t bitmapKind;
    int32_t id;
    char fileName[kSctrlFileNameSize];
    controls::CDIB* image;  // 24-bit or indexed rows, bottom row first
    HBITMAP deviceBitmap;   // saved backgrounds
    HBITMAP fastCopy;       // the image as a 32-bit section, for plain copies at full size
    RECT fastDone;          // the box of fastCopy converted so far: draws convert what they show
    HBITMAP scaledCopy;     // the last zoomed part, kept while zoom and part stay
    RECT scaledPart;
    int32_t scaledWidth, scaledHeight;
    int32_t indexed;
    int32_t width, height;
    int32_t transparentColor;
};

struct SctrlBitmapCache {
    ListHeader list;
    int32_t count;
    char searchPath[1024];  // folders separated by ';'
};

// ---- Loading and caches -----------------------------------------------------------------
void SctrlInitBitmapCache(SctrlBitmapCache* cache, const char* searchPath);
// The cached bitmap of that name (case-insensitive), else loaded from the first folder of the
// search path that has it; none when no folder has it or the name is not a plain file name.
SctrlBitmap* SctrlGetBitmap(SctrlBitmapCache* cache, const char* fileName, int32_t id);
// The bitmap kind after loading, 0 on failure (with the failure's message box).
int32_t SctrlLoadBitmapFile(SctrlBitmap* bitmap, const char* path);
void SctrlSetBitmapTransparency(SctrlBitmap* bitmap, int32_t colour);
void SctrlFreeBitmap(SctrlBitmap* bitmap);
// Unlinks the node from its cache (when one is given) and frees it.
void SctrlReleaseBitmap(SctrlBitmapCache* cache, SctrlBitmap* bitmap);
void SctrlClearBitmapCache(SctrlBitmapCache* cache);
SctrlBitmap* SctrlCreateBackgroundBitmap(SctrlBitmapCache* cache, ui::DC* dc, int32_t width, int32_t height);

// The program-wide cache by number, for other subsystems.
SctrlBitmapCache* SctrlGlobalBitmapCache();
SctrlBitmap* SctrlLoadGlobalBitmap(const char* fileName, int32_t id);
SctrlBitmap* SctrlFindBitmap(int32_t id);

void SctrlSetBitmap(SctrlControl* c, int32_t slot, const char* fileName);
void SctrlSetBitmaps(SctrlControl* c, const char* name0, const char* name1, const char* name2);
void SctrlSetMarkerBitmap(SctrlControl* c, const char* fileName);
void SctrlSetZoomedBitmap(SctrlControl* c, const char* fileName);

int32_t SctrlBitmapWidth(const SctrlBitmap* bitmap);
int32_t SctrlBitmapHeight(const SctrlBitmap* bitmap);
RECT SctrlBitmapRect(const SctrlBitmap* bitmap);

// Modal box, OK: title "sctrl Error" for a non-zero flag, else "Fatal sctrl Error".
void SctrlErrorBox(const char* text, int32_t flag);

// ---- Drawing state ------------------------------------------------------------------------
void SctrlSetDrawZoom(double zoomX, double zoomY);
double SctrlDrawZoomX();
double SctrlDrawZoomY();
// Font entries 0..9: negative heights scale with the zoom.
void SctrlSetFontHeight(int32_t entry, int32_t height);
HFONT SctrlFont(int32_t entry);
// Makes the scaling entries again for the zoom; answers the zoom in thousandths.
int32_t SctrlScaleFonts(double zoom);
// The face and cell height an entry has now (tests, layout).
const char* SctrlFontFace(int32_t entry);
int32_t SctrlFontCellHeight(int32_t entry);
// The sixteen pens; the knob mark pens 11 and 12 take the skin's colours (-1 keeps them).
void SctrlInitPens(int32_t knobMark, int32_t knobMarkDefault);
HPEN SctrlPen(int32_t index);
void SctrlSetCornerMarkSize(int32_t size);
int32_t SctrlCornerMarkSize();
// The largest fader met so far (starts 100 x 200, at most 800 each).
SIZE SctrlFaderSurfaceSize();
void SctrlGrowFaderSurface(int32_t width, int32_t height);

// ---- Primitives (x, y skin units, multiplied by the drawing zoom unless unscaled) ---------
void SctrlDrawBitmap(SctrlBitmap* bitmap, ui::DC* dc, int32_t x, int32_t y, const RECT* part, uint32_t flags);
void SctrlDrawBitmapPart(SctrlBitmap* bitmap, ui::DC* dc, int32_t x, int32_t y, const RECT& part, uint32_t flags);
void SctrlDrawBitmapStretched(SctrlBitmap* bitmap, ui::DC* dc, int32_t x, int32_t y, int32_t targetFrom,
                              int32_t targetTo, int32_t sourceFrom, int32_t sourceTo);
void SctrlTileBitmapH(SctrlBitmap* bitmap, ui::DC* dc, int32_t xFrom, int32_t xTo, int32_t y, const RECT* part);
void SctrlStretchBitmapToRect(SctrlBitmap* bitmap, ui::DC* dc, const RECT& rect);
int32_t SctrlDrawGlobalBitmap(int32_t id, ui::DC* dc, int32_t x, int32_t y, int32_t* width, int32_t* height);
void SctrlDrawBitmapUnscaled(SctrlBitmap* bitmap, ui::DC* dc, int32_t x, int32_t y, const RECT* part);

// ---- Controls (mixer/skin/SctrlDraw.cpp) -------------------------------------------------------
void SctrlDraw(SctrlControl* c);
void SctrlDrawPeakMeter(SctrlControl* meter, ui::DC* dc, int32_t incremental, int32_t greyed);
int32_t SctrlDrawFromParent(SctrlControl* c, int32_t slot, int32_t intoFaderSurface);
void SctrlDrawPressedFromParent(SctrlControl* c);
void SctrlSetTextColor(ui::DC* dc, SctrlControl* c);
void SctrlDrawFrame(SctrlControl* c, int32_t pen, int32_t aroundValueBox);
void SctrlDrawOutline(SctrlControl* c, int32_t inverted);

}  // namespace mixer
