#pragma once
// Small routines beside the skinned controls that dialogs and text readers share: a bounded
// string copy, a quoted-field reader, a dialog item's client rectangle, a solid fill and a
// flat button box. They hold no state. thread: ui for the window ones, any for the text ones.
#include <cstdint>

#include "platform/ui/Gdi.h"
#include "platform/ui/Types.h"

struct ProjektInfo;
struct SampleInfo;

namespace mixer {

// Copies at most n characters; for a positive n character n-1 becomes the terminator, so at
// most n-1 remain. n 0 leaves the target unterminated. Answers the target.
char* StrCopyN(char* target, const char* source, int32_t n);
// The text between the line's first double quote and the next one (or the line's end, or a
// full buffer) into the buffer; answers the characters consumed, the separator after the
// closing quote included, so a second call on line + answer reads the next field.
int32_t ParseQuotedString(const char* line, char* buffer, int32_t size);
// 1 with the item's window rectangle in the window's client coordinates; 0 for a missing
// window, item or rectangle.
int32_t GetDlgItemClientRect(HWND window, int32_t id, RECT* rect);
void FillRectColor(ui::DC* dc, int32_t x, int32_t y, int32_t width, int32_t height, COLORREF colour);
// A flat button box in the button colours; face -1 is the button face; the text centred,
// transparent, in the DC's text colour.
void DrawButtonBox(ui::DC* dc, const RECT& rect, int32_t pressed, int32_t face, const char* text);
int32_t TestSampleFlag800(ProjektInfo* pi, SampleInfo* si);

// The button colours DrawButtonBox uses.
constexpr COLORREF kBoxFrame = RGB(0, 0, 0);
constexpr COLORREF kBoxFace = RGB(192, 192, 192);
constexpr COLORREF kBoxHighlight = RGB(255, 255, 255);
constexpr COLORREF kBoxShadow = RGB(128, 128, 128);

}  // namespace mixer
