#pragma once
// Time rulers above the panes (markers, cursor sprites) and the time grid inside them:
// tick spacing per display unit, tidy label positions, grid lines and value scales.
// thread: ui; not real-time safe.
#include <cstdint>

#include "platform/ui/Gdi.h"

struct ProjektInfo;
struct PaneView;
struct PlayListEntry;

// Grid flags.
enum : uint32_t { kGfLabels = 0x1, kGfNoValueScale = 0x2, kGfSinglePassText = 0x4 };

// n brought down to 1, 2 or 5 times a power of ten (0 and 1 give 1).
int64_t NiceTickStep(int64_t n);
// Tick spacing in samples for the project's display unit from a raw spacing; 1 on success.
int32_t ComputeTickSpacing(const ProjektInfo* pi, double raw, double* spacing);
// Tidiness of a formatted time (lower is tidier).
uint64_t ScoreTimeLabel(const ProjektInfo* pi, const char* text, int32_t labelExists);

// Ticks, labels, lines and value scales of one pane (labels above pv's top).
void DrawTimeGrid(ProjektInfo* pi, PaneView* pv, ui::DC* dc, int32_t drawLines, uint32_t gridFlags);
void DrawRulerTick(PaneView* pv, double position, double next, ProjektInfo* pi, int32_t drawLines,
                   uint32_t gridFlags, ui::DC* dc, int32_t one);
void DrawSampleLevelLabel(ProjektInfo* pi, PaneView* pv, ui::DC* dc, double value, int32_t bits, int32_t drawLines);
void DrawTrackLevelLabel(ProjektInfo* pi, PaneView* pv, ui::DC* dc, double value, int32_t labelled);

// One pane's ruler into dc (window coordinates; track: the pane's first shown track). All
// of it goes through the oriented primitives; vertical draw modes use the plain ruler.
void DrawMarkerRuler(ProjektInfo* pi, int32_t track, int32_t pane, ui::DC* dc);
// Lead ("P", "E", CD numbers) and name from (x - 3, y). In vertical draw modes they run
// across the ruler from y and rightLimit is the limit across it.
void DrawMarkerLabel(ProjektInfo* pi, ui::DC* dc, const PlayListEntry* marker, int32_t x, int32_t rightLimit, int32_t y,
                     COLORREF colour, const char* text);
// Every pane's ruler, offscreen and copied; then the cursor sprites.
void DrawTimeRulers(ProjektInfo* pi);
// Ruler rectangle of a pane (empty when the pane shows nothing).
RECT RulerRect(ProjektInfo* pi, int32_t pane);
// Moves the ruler cursor sprites (pane -1: all; play -1: the live position).
void UpdateRulerCursors(ProjektInfo* pi, ui::DC* dc, int32_t pane, int32_t playPosition, int32_t forced);
void UpdateRulerCursorsAll(ProjektInfo* pi, ui::DC* dc, int32_t pane);
void UpdateRulerCursorsAt(ProjektInfo* pi, ui::DC* dc, int32_t pane, int32_t position);
// The picture of ruler cursor which (0 edit, 1 play, 2 locate).
namespace controls { class CDIB; }
const controls::CDIB* RulerCursorPicture(int32_t which);
// Punch-out before punch-in: their names and flags are exchanged.
void OrderPunchMarkers(ProjektInfo* pi);

// Where the last DrawTimeGrid put its labels (pixels and positions, in order); for tests and
// the mouse editor's snapping to labels.
struct RulerLabelRecord {
    int32_t rl_Count;
    int32_t rl_X[64];
    double rl_Position[64];
};
extern RulerLabelRecord LastRulerLabels;
