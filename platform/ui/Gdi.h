#pragma once
// Device contexts and drawing objects of the window layer.
//
// Pixel rules every caller may rely on:
// - no antialiasing anywhere; every operation touches whole pixels;
// - lines include their start point and exclude their end point;
// - Rectangle, Ellipse, FillRect, InvertRect and blits exclude the right and bottom edge;
// - raster operations work on the stored bits, so XOR drawn twice restores the original
//   exactly, and GetPixel after SetPixel returns the COLORREF that was set (on 24/32-bit
//   targets; palette and 16-bit targets store the nearest colour they hold);
// - clipping is one rectangle per DC (device bounds, narrowed by the clip region).
// All functions are for the ui thread. Functions return 0/null on failure.
#include "platform/ui/Types.h"

#include <cstdint>

namespace ui {

class DC;

// Drawing objects are plain records; the handles below point at them. Records are
// created and freed only by the functions of this header; their fields may be read.
enum GdiKind : uint32_t { kGdiPen = 1, kGdiBrush, kGdiFont, kGdiBitmap, kGdiRegion };

struct GdiObject {
    uint32_t kind;          // GdiKind
    uint32_t selections;    // DC slots (current and saved states) holding the object
    uint8_t stock;          // stock objects are never freed
    uint8_t deletePending;  // DeleteObject while selected: freed when the last DC lets go
};

struct PenRecord : GdiObject {
    int32_t style;   // PS_*
    int32_t width;   // pixels; 0 and 1 draw one pixel wide
    COLORREF color;
};

struct BrushRecord : GdiObject {
    uint32_t style;  // BS_*
    COLORREF color;
    int32_t hatch;   // HS_* for BS_HATCHED
};

}  // namespace ui

// Logical font description (field names and values as the window code uses them).
constexpr int LF_FACESIZE = 32;
struct LOGFONT {
    int32_t lfHeight;  // < 0: character height in pixels; > 0: cell height; 0: 12 pixels
    int32_t lfWidth;   // ignored: characters keep their natural width
    int32_t lfEscapement;  // ignored: text runs horizontally
    int32_t lfOrientation;
    int32_t lfWeight;  // FW_*; 0 = normal
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};

struct TEXTMETRIC {
    int32_t tmHeight;   // ascent + descent
    int32_t tmAscent;
    int32_t tmDescent;
    int32_t tmInternalLeading;
    int32_t tmExternalLeading;
    int32_t tmAveCharWidth;
    int32_t tmMaxCharWidth;
    int32_t tmWeight;
    uint8_t tmItalic;
    uint8_t tmUnderlined;
    uint8_t tmStruckOut;
    uint8_t tmPitchAndFamily;
};

// Device-independent bitmap description: the in-memory layout of bitmap files.
struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

struct BITMAPINFOHEADER {
    uint32_t biSize;       // 40
    int32_t biWidth;
    int32_t biHeight;      // > 0: rows bottom-up; < 0: top-down
    uint16_t biPlanes;     // 1
    uint16_t biBitCount;   // 1, 4, 8, 16 (5-5-5), 24, 32
    uint32_t biCompression;  // BI_RGB only
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;    // 0 = 2^bits for up to 8 bits
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The colour table follows the header (biSize bytes after its start); blocks of
// header + 256 entries are cast to this type.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

namespace ui {

struct FontRecord : GdiObject {
    LOGFONT lf;
    void* backend;  // toolkit font, made on first use
};

// Every bitmap: compatible bitmaps (32 bits, or 1 bit for monochrome ones) and DIB sections.
// Pixel (x, y) lives at bits + row(y) * stride with row(y) = bottomUp ? height-1-y : y.
struct BitmapRecord : GdiObject {
    int32_t width;
    int32_t height;
    uint32_t bitsPerPixel;  // 1, 4, 8, 16, 24, 32
    int32_t stride;         // bytes per row, a multiple of 4
    uint8_t bottomUp;
    uint8_t dib;            // DIB section: colours from colors[] (1/4/8 bits), 0 reserved byte
    uint8_t monochrome;     // compatible 1-bit bitmap: 0 = black, 1 = white, text/bk colours apply
    uint8_t ownsBits;
    uint8_t* bits;
    uint32_t colorCount;    // entries of colors[] in use
    RGBQUAD colors[256];
    DC* selectedIn;         // the memory DC it is selected into, if any
};

struct RegionRecord : GdiObject {
    RECT rect;  // empty rectangle = empty region
};

}  // namespace ui

using HGDIOBJ = ui::GdiObject*;
using HPEN = ui::PenRecord*;
using HBRUSH = ui::BrushRecord*;
using HFONT = ui::FontRecord*;
using HBITMAP = ui::BitmapRecord*;
using HRGN = ui::RegionRecord*;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Pen styles. Styled pens wider than one pixel draw solid; their gaps are drawn in the
// background colour when the background mode is OPAQUE.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;        // 18 on, 6 off
constexpr int PS_DOT = 2;         // 3 on, 3 off
constexpr int PS_DASHDOT = 3;     // 9, 6, 3, 6
constexpr int PS_DASHDOTDOT = 4;  // 9, 3, 3, 3, 3, 3
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;

// Brush styles and hatches (8x8 patterns aligned to the device origin).
constexpr uint32_t BS_SOLID = 0;
constexpr uint32_t BS_NULL = 1;
constexpr uint32_t BS_HOLLOW = 1;
constexpr uint32_t BS_HATCHED = 2;
constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2;  // top left to bottom right
constexpr int HS_BDIAGONAL = 3;  // bottom left to top right
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;

// Font weights, pitch and family.
constexpr int FW_DONTCARE = 0;
constexpr int FW_THIN = 100;
constexpr int FW_LIGHT = 300;
constexpr int FW_NORMAL = 400;
constexpr int FW_MEDIUM = 500;
constexpr int FW_SEMIBOLD = 600;
constexpr int FW_BOLD = 700;
constexpr int FW_EXTRABOLD = 800;
constexpr int FW_HEAVY = 900;
constexpr uint8_t DEFAULT_PITCH = 0;
constexpr uint8_t FIXED_PITCH = 1;
constexpr uint8_t VARIABLE_PITCH = 2;
constexpr uint8_t FF_DONTCARE = 0x00;
constexpr uint8_t FF_ROMAN = 0x10;
constexpr uint8_t FF_SWISS = 0x20;
constexpr uint8_t FF_MODERN = 0x30;
constexpr uint8_t FF_SCRIPT = 0x40;
constexpr uint8_t FF_DECORATIVE = 0x50;
constexpr uint8_t ANSI_CHARSET = 0;
constexpr uint8_t DEFAULT_CHARSET = 1;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Raster operations of lines and fills (pen P, destination D).
constexpr int R2_BLACK = 1;
constexpr int R2_NOTMERGEPEN = 2;
constexpr int R2_MASKNOTPEN = 3;
constexpr int R2_NOTCOPYPEN = 4;
constexpr int R2_MASKPENNOT = 5;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOTMASKPEN = 8;
constexpr int R2_MASKPEN = 9;
constexpr int R2_NOTXORPEN = 10;
constexpr int R2_NOP = 11;
constexpr int R2_MERGENOTPEN = 12;
constexpr int R2_COPYPEN = 13;
constexpr int R2_MERGEPENNOT = 14;
constexpr int R2_MERGEPEN = 15;
constexpr int R2_WHITE = 16;

// Raster operations of blits (pattern P = selected brush, source S, destination D).
// Bits 16-23 are the result for P = 0xF0, S = 0xCC, D = 0xAA; every such code works.
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t SRCPAINT = 0x00EE0086;
constexpr uint32_t SRCAND = 0x008800C6;
constexpr uint32_t SRCINVERT = 0x00660046;
constexpr uint32_t SRCERASE = 0x00440328;
constexpr uint32_t NOTSRCCOPY = 0x00330008;
constexpr uint32_t NOTSRCERASE = 0x001100A6;
constexpr uint32_t MERGECOPY = 0x00C000CA;
constexpr uint32_t MERGEPAINT = 0x00BB0226;
constexpr uint32_t PATCOPY = 0x00F00021;
constexpr uint32_t PATPAINT = 0x00FB0A09;
constexpr uint32_t PATINVERT = 0x005A0049;
constexpr uint32_t DSTINVERT = 0x00550009;
constexpr uint32_t BLACKNESS = 0x00000042;
constexpr uint32_t WHITENESS = 0x00FF0062;

// TextOut reference point.
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;

// DrawText formats. Without DT_SINGLELINE the text breaks at line feeds; a '&' underlines
// the next character unless DT_NOPREFIX ("&&" draws one '&').
constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;   // single line only
constexpr UINT DT_BOTTOM = 0x0008;    // single line only
constexpr UINT DT_WORDBREAK = 0x0010;  // breaks lines at blanks to fit the rectangle's width
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;  // sets right and bottom of the rectangle, draws nothing
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr UINT DT_END_ELLIPSIS = 0x8000;

// DIBs.
constexpr uint32_t BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

// Clip results.
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;

// GetDeviceCaps.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

namespace ui {

// ---- Device contexts ---------------------------------------------------------------
// A memory DC starts with a 1x1 monochrome bitmap selected, so CreateCompatibleBitmap on a
// fresh memory DC gives a monochrome bitmap: pass the window's DC for colour bitmaps.
// The defaults of a new DC: BLACK_PEN, WHITE_BRUSH, SYSTEM_FONT, text black, background
// white, OPAQUE, R2_COPYPEN, TA_LEFT|TA_TOP, current position (0, 0), no clip region.
DC* CreateCompatibleDC(DC* dc);  // dc may be null
int DeleteDC(DC* dc);            // memory DCs only; the selected objects stay alive
int SaveDC(DC* dc);              // returns the new save level (1, 2, ...)
int RestoreDC(DC* dc, int level);  // level > 0: that level; < 0: relative (-1 = last)
int GetDeviceCaps(DC* dc, int index);  // 96 dots per inch

// ---- Objects -----------------------------------------------------------------------
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// Faces: "Arial", "MS Sans Serif", "SMALL FONTS", "Helvetica", "System" and an empty face
// draw with Liberation Sans; "Times New Roman" with Liberation Serif; "Courier New",
// "Courier" and fixed-pitch requests with Liberation Mono; other faces with DejaVu Sans.
// An empty face follows the family (FF_ROMAN serif, FF_MODERN mono, else sans).
HFONT CreateFontIndirect(const LOGFONT* lf);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                 uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                 uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality,
                 uint32_t pitchAndFamily, const char* face);
// Height in tenths of a point at 96 dots per inch (80 = 8 point = -11 pixels).
HFONT CreatePointFont(int pointSize10, const char* face);
// A bitmap in the format of the one selected in dc (surface DC: 32 bits), zeroed (black).
HBITMAP CreateCompatibleBitmap(DC* dc, int width, int height);
// 1 (monochrome) or 32 bits; bits (optional) are rows padded to 2 bytes, top row first.
HBITMAP CreateBitmap(int width, int height, uint32_t planes, uint32_t bitsPerPixel,
                     const void* bits);
// DIB section with direct pixel access: *bits receives the pixel rows (zeroed), laid out
// as the header says (bottom-up unless biHeight < 0, rows padded to 4 bytes). The colour
// table is copied from the info block for up to 8 bits per pixel.
HBITMAP CreateDIBSection(DC* dc, const BITMAPINFO* info, UINT usage, void** bits);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HGDIOBJ GetStockObject(int index);
// Stock objects are kept; a selected object is freed when the last DC releases it.
int DeleteObject(HGDIOBJ object);

// Select returns the previous object of the same kind (null on failure, e.g. a bitmap
// already selected into another DC, or a bitmap into a window DC). Regions: SelectClipRgn.
// A previous object deleted while selected is freed here: the result is then stale.
HGDIOBJ SelectObject(DC* dc, HGDIOBJ object);
HPEN SelectObject(DC* dc, HPEN pen);
HBRUSH SelectObject(DC* dc, HBRUSH brush);
HFONT SelectObject(DC* dc, HFONT font);
HBITMAP SelectObject(DC* dc, HBITMAP bitmap);

// ---- Attributes (each setter returns the previous value; 0 / CLR_INVALID on failure) --
COLORREF SetTextColor(DC* dc, COLORREF color);
COLORREF GetTextColor(DC* dc);
COLORREF SetBkColor(DC* dc, COLORREF color);
COLORREF GetBkColor(DC* dc);
int SetBkMode(DC* dc, int mode);
// Stretch modes: HALFTONE makes StretchBlt with SRCCOPY smooth (the source pixels a target
// pixel covers averaged when shrinking, bilinear when enlarging); the others take the
// nearest pixel. Palette-less true colour: nothing else to set up. Returns the previous mode.
constexpr int BLACKONWHITE = 1;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
int SetStretchBltMode(DC* dc, int mode);
int GetStretchBltMode(DC* dc);
int GetBkMode(DC* dc);
int SetROP2(DC* dc, int rop2);
int GetROP2(DC* dc);
UINT SetTextAlign(DC* dc, UINT align);
UINT GetTextAlign(DC* dc);

// ---- Clipping (device coordinates) ---------------------------------------------------
// Results: NULLREGION, SIMPLEREGION, 0 on failure.
int SelectClipRgn(DC* dc, HRGN region);  // copies the region; null removes the clip
int IntersectClipRect(DC* dc, int left, int top, int right, int bottom);
int GetClipBox(DC* dc, RECT* rect);

// ---- Lines and shapes (pen and brush of the DC, raster operation SetROP2) -------------
POINT MoveTo(DC* dc, int x, int y);  // returns the previous position
int MoveToEx(DC* dc, int x, int y, POINT* previous);
int LineTo(DC* dc, int x, int y);    // the end point becomes the current position
int Polyline(DC* dc, const POINT* points, int count);
int Polygon(DC* dc, const POINT* points, int count);  // closed, filled (alternate rule)
// Outline with the pen inside [left, right) x [top, bottom), inner part with the brush;
// with a null pen the filled area is one pixel smaller to the right and bottom.
int Rectangle(DC* dc, int left, int top, int right, int bottom);
int Ellipse(DC* dc, int left, int top, int right, int bottom);
int FillRect(DC* dc, const RECT* rect, HBRUSH brush);   // copies the brush (no ROP2)
int FrameRect(DC* dc, const RECT* rect, HBRUSH brush);  // one-pixel frame of the brush
int InvertRect(DC* dc, const RECT* rect);
int DrawFocusRect(DC* dc, const RECT* rect);  // dotted XOR frame: drawn twice it is gone
int PatBlt(DC* dc, int x, int y, int width, int height, uint32_t rop);  // rop with P and D
COLORREF SetPixel(DC* dc, int x, int y, COLORREF color);  // the colour set, or CLR_INVALID
COLORREF GetPixel(DC* dc, int x, int y);                  // CLR_INVALID outside the clip
// SetPixel of many points in one colour, one call: points outside the clip are left out.
int SetPixels(DC* dc, const POINT* points, int count, COLORREF color);

// ---- Text (strings are UTF-8; length in bytes, -1 = zero-terminated) -------------------
// Text is always copied in the text colour (no ROP2); OPAQUE fills the text cell with the
// background colour first.
int TextOut(DC* dc, int x, int y, const char* text, int length);
// Returns the height of the drawn text (with DT_VCENTER/DT_BOTTOM: from rect->top).
int DrawText(DC* dc, const char* text, int length, RECT* rect, UINT format);
int GetTextExtentPoint32(DC* dc, const char* text, int length, SIZE* size);
SIZE GetTextExtent(DC* dc, const char* text, int length);
int GetTextMetrics(DC* dc, TEXTMETRIC* metrics);

// ---- Blits (clipped to the destination's clip rectangle and the source bitmap) ---------
// Monochrome source onto colour: 1 bits take the destination's background colour, 0 bits
// its text colour. Colour onto monochrome: the source's background colour becomes 1.
int BitBlt(DC* dst, int x, int y, int width, int height, DC* src, int srcX, int srcY,
           uint32_t rop);
// Nearest-pixel scaling; a negative width or height mirrors.
int StretchBlt(DC* dst, int x, int y, int width, int height, DC* src, int srcX, int srcY,
               int srcWidth, int srcHeight, uint32_t rop);
// Copies every source pixel except those of the key colour, scaled like StretchBlt.
int TransparentBlt(DC* dst, int x, int y, int width, int height, DC* src, int srcX,
                   int srcY, int srcWidth, int srcHeight, COLORREF key);
// Constant-opacity blend: (alpha * source + (255 - alpha) * destination) / 255 per channel.
int AlphaBlend(DC* dst, int x, int y, int width, int height, DC* src, int srcX, int srcY,
               int srcWidth, int srcHeight, uint8_t alpha);
// Draws DIB rows from memory. Source coordinates count from the bottom-left pixel of a
// bottom-up DIB (top-left of a top-down one): srcY = 0 with srcHeight = the image height
// is the whole image. Returns the number of source rows, 0 on failure.
int StretchDIBits(DC* dc, int x, int y, int width, int height, int srcX, int srcY,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                  UINT usage, uint32_t rop);
// 1:1 copy of numScans rows starting with scan line startScan (counted from the bottom
// of a bottom-up DIB), the source rectangle (srcX, srcY) counting from the bottom-left.
int SetDIBitsToDevice(DC* dc, int x, int y, int width, int height, int srcX, int srcY,
                      UINT startScan, UINT numScans, const void* bits,
                      const BITMAPINFO* info, UINT usage);

}  // namespace ui
