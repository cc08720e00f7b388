#pragma once
// Hover texts and cursor shapes of a project window: what lies under the resting mouse (an
// envelope point, a part of an object, a marker, the cursor, the range on the ruler strip)
// and which shape tells what a press would start. The text builders write into a buffer so
// that the tooltip control and tests read the same words. thread: ui.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct RubberListEntry;
struct MarkedRange;
namespace controls { class CToolTip; }

constexpr int32_t kTipTextSize = 256;

// Envelope types of EnvelopeHoverText.
enum : int32_t { kTipVolume = 0, kTipPan = 1, kTipSurround = 19, kTipWaveDrawing = -1 };

// Each returns the string id used (0 none).
int32_t EnvelopeHoverText(char* text, int32_t size, ProjektInfo* pi, int32_t position, int32_t value, int32_t type,
                          const char* controller = nullptr);
int32_t ObjectHoverText(char* text, int32_t size, ProjektInfo* pi, const PlayListEntry* o, int32_t id);
// The value being dragged, in the view's tooltip beside the object: kind 0 volume, 1 start,
// 2 end or stretch, 3 fade-in, 4 fade-out, 5 move, 6 fade-in anchor, 7 fade-out anchor.
void ShowObjectDragInfo(ProjektInfo* pi, const PlayListEntry* o, int32_t kind);
int32_t MarkerHoverText(char* text, int32_t size, ProjektInfo* pi, const PlayListEntry* marker);
int32_t CursorHoverText(char* text, int32_t size, ProjektInfo* pi, int32_t lower);
// range null: the marked range; id 0: 883.
int32_t RangeHoverText(char* text, int32_t size, ProjektInfo* pi, const MarkedRange* range, int32_t id);

// The text for a client point (view orientation); 1 when one applies (text may be empty for
// a target without a text), 0 otherwise. Nothing while playing.
int32_t HoverTextAt(ProjektInfo* pi, int32_t x, int32_t y, char* text, int32_t size);
// The tooltip control's call: the text shown in tip. 1 when one was set.
int32_t ViewHoverText(ProjektInfo* pi, int32_t x, int32_t y, controls::CToolTip* tip);

// Cursor shapes: resource numbers (204 … 548, 464, 465) or the standard ones below;
// 0 leaves the framework default, -1 keeps the shape as it is.
enum : int32_t { kShapeSizeNS = 1, kShapeSizeWE = 2 };
int32_t CursorShapeAt(ProjektInfo* pi, int32_t x, int32_t y);
// The handler of the view's WM_SETCURSOR at a client point; 1 when it set a shape.
int32_t OnSetCursor(ProjektInfo* pi, int32_t x, int32_t y);
// The shape of a number from CursorShapeAt, as the window layer shows it.
int32_t StandardCursorFor(int32_t shape);
