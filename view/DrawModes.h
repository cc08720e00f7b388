#pragma once
// Draw modes of the project window and the drawing primitives every track-view picture
// goes through: they know the project's draw mode and swap x and y when it shows the
// project vertically. thread: ui; not real-time safe.
#include <cstdint>

#include "platform/ui/Gdi.h"

struct ProjektInfo;

// Object-flag bits of a draw mode.
enum : uint32_t {
    kDmDrawSamples = 0x1,
    kDmObjectName = 0x2,
    kDmProjectName = 0x4,
    kDmGroupNumber = 0x8,
    kDmBackground = 0x10,
    kDmHalve = 0x20,
    kDmButtons = 0x40,
    kDmVertical = 0x80,
    kDmSlots = 0x100,
    kDmPeakMeters = 0x200,
    kDmMouseCursors = 0x400,
    kDmSecondClick = 0x800,
    kDmShowBorder = 0x1000,
    kDmSeparateStereo = 0x2000,
    kDmNoProperties = 0x4000,
    kDmNoBorderScroll = 0x8000,
    kDmNoFrames = 0x10000,
    kDmLockButton = 0x20000,
    kDmMoveThreshold = 0x40000,
    kDmLargeHandles = 0x80000,
    kDmTransparent = 0x100000,
    kDmEnvelopeOnly = 0x200000,
    kDmRedBlue = 0x400000,
    kDmNoFadeScale = 0x800000,
    kDmInterleaved = 0x1000000,
    kDmGroupColours = 0x2000000,
    kDmHighlightCrossfades = 0x4000000,
    kDmOffsetRatioHandle = 0x8000000,
    kDmComparisonColours = 0x10000000,
    kDmSizeLock = 0x20000000,
    kDmNoArrangementText = 0x40000000,
    kDmNoDrawWhileMove = 0x80000000,
};
// Display-flag bits.
enum : uint32_t { kDdAudioMarker = 0x1, kDdEnvelope = 0x2, kDdGrayMuted = 0x4 };

struct DrawModeEntry {
    uint32_t dm_ObjectFlags;
    uint32_t dm_DisplayFlags;
    int32_t dm_MoveThreshold;  // ms
    int32_t dm_HandleWidth;    // object handles
    int32_t dm_HandleHeight;
    int32_t dm_HandleWidth2;   // envelope point handles
    int32_t dm_HandleHeight2;
};

constexpr int32_t kDrawModes = 4;
// Modes 0 and 1 come from the settings; 2 and 3 are derived from them. Starts with the
// built-in defaults, derived modes and handle sizes.
extern DrawModeEntry DrawModeTable[kDrawModes];

// The settings reader's entry for modes 0 and 1 (other modes are ignored); call
// ConfirmDrawModes afterwards.
void SetDrawModeWords(int32_t mode, uint32_t objectFlags, uint32_t displayFlags, int32_t moveThreshold);
// Derives modes 2 and 3 from 0 and 1 and recomputes the handle sizes of all four: after the
// settings are read, when the draw-mode dialog is confirmed, when a virtual project becomes
// the view of a wave project.
void ConfirmDrawModes();
// The project's draw mode; an absent project or an index outside 0..3 gives mode 0.
const DrawModeEntry* DrawModeOf(const ProjektInfo* pi);
// True when the project's draw mode shows it vertically (false without a project).
bool IsVerticalDisplay(const ProjektInfo* pi);

// The two application fonts: the display font and the small 10-pixel font. Until the
// application installs its own, fonts of our own are made on first use.
void SetViewFonts(HFONT displayFont, HFONT smallFont);
HFONT ViewDisplayFont();
HFONT ViewSmallFont();

// Oriented primitives: coordinates as for a horizontal display; project may be null.
void OrientedMoveTo(ui::DC* dc, int32_t x, int32_t y, const ProjektInfo* pi);
void OrientedLineTo(ui::DC* dc, int32_t x, int32_t y, const ProjektInfo* pi);
// A zero-length line is drawn one pixel long.
void OrientedLine(ui::DC* dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ProjektInfo* pi);
void OrientedRectangle(ui::DC* dc, const RECT& rect, const ProjektInfo* pi);
void OrientedInvertRect(ui::DC* dc, const RECT& rect, const ProjektInfo* pi);
void OrientedTextOut(ui::DC* dc, int32_t x, int32_t y, const char* text, int32_t length, const ProjektInfo* pi);
// One pixel wide from y1 to y2 (at least 1 high); across in vertical mode.
void OrientedFillColumn(ui::DC* dc, int32_t x, int32_t y1, int32_t y2, const ProjektInfo* pi, COLORREF colour);

// Inverts the inclusive block; nothing when x2 < x1 or y2 < y1. Without a DC it draws on
// the project's view window (nothing when there is none).
void InvertBlock(ProjektInfo* pi, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ui::DC* dc);
void InvertInnerRect(const ProjektInfo* pi, ui::DC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Inverts only what differs between an inverted block and its replacement. dc null: the
// project's view window.
void InvertRangeChange(ProjektInfo* pi, const RECT& oldRect, const RECT& newRect, ui::DC* dc = nullptr);
void DrawFilledRect(const ProjektInfo* pi, ui::DC* dc, const RECT& rect, COLORREF colour);
void DrawDottedColumn(ui::DC* dc, int32_t x, int32_t y1, int32_t y2);
void DrawDashedColumn(ui::DC* dc, int32_t x, int32_t y1, int32_t y2);
void ResetRect(RECT* rect);

// Text size in the small font (smallFont set) or the display font.
SIZE MeasureText(ui::DC* dc, const char* text, int32_t smallFont);
// White shadow, then black text, display font, transparent. dc null: the view window.
SIZE DrawShadowText(ProjektInfo* pi, int32_t x, int32_t y, const char* text, ui::DC* dc = nullptr);

// DrawOutlinedText style bits.
enum : uint32_t {
    kOtShadowBright = 0x01,
    kOtSwap = 0x02,
    kOtShadowColour = 0x04,
    kOtSwapSinglePass = 0x08,
    kOtSmallFont = 0x10,
    kOtRight = 0x20,
    kOtCentre = 0x40,
    kOtOpaque = 0x80,
};
// Returns the width drawn (0 when nothing fits). background -1: none.
int32_t DrawOutlinedText(const ProjektInfo* pi, ui::DC* dc, int32_t x, int32_t y, const char* text,
                         int32_t maxWidth, COLORREF colour, uint32_t style, COLORREF background);
// One transparent pass; fontSelector < 0 the small font; flags 0x40 centred in the box of
// maxWidth x |fontSelector| at (x, y), 0x20 right aligned. Returns the drawn text's width.
int32_t DrawFittedText(const ProjektInfo* pi, ui::DC* dc, int32_t x, int32_t y, const char* text,
                       int32_t maxWidth, int32_t fontSelector, COLORREF colour, uint32_t flags);
void DrawColoredText(const ProjektInfo* pi, ui::DC* dc, int32_t x, int32_t y, const char* text,
                     int32_t fontSelector, COLORREF colour);
