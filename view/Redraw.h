#pragma once
// Project window redraw: the whole window, one track, one sample range, the marked range,
// cursor and drag lines, ruler flags and pane scroll bars. Each track is painted into an
// offscreen bitmap and copied in one transfer. thread: ui; not real-time safe.
#include <cstdint>

#include "platform/ui/Gdi.h"

struct ProjektInfo;
struct SampleInfo;
struct PaneView;
struct MarkedRange;
struct ObjectDrawContext;

// Track background of the project: the wave background, or a virtual project's arrangement
// background ("Transparent" style: its own colour).
COLORREF GetWaveformColor(const ProjektInfo* pi);

// dc: the view's paint DC or null (the view's own is taken). contentOnly: track contents,
// range displays and title only. Returns 0 when nothing was drawn.
int32_t RedrawProjectWindow(ProjektInfo* pi, ui::DC* dc, int32_t contentOnly);
int32_t RedrawProjectWindowFromView(ProjektInfo* pi, ui::DC* dc);

// One track in one pane (window coordinates of pv). Colours kNoColour: that part is not
// drawn; dc null: the view's. An odc naming an object draws that object's source as a
// wave view: no grid, marked range, skin tiles or envelopes of pi. Returns 0 when nothing
// could be drawn.
int32_t DrawTrackInPane(ProjektInfo* pi, SampleInfo* si, PaneView* pv, uint32_t gridFlags, COLORREF waveColour,
                        COLORREF backColour, int32_t drawHandles, int32_t drawLabels, double valueScale, ui::DC* dc,
                        int32_t offscreen, ObjectDrawContext* odc);
void RedrawTrackInPanes(ProjektInfo* pi, SampleInfo* si);
void RedrawTrackRange(ProjektInfo* pi, SampleInfo* si, int32_t pane, PaneView* pv, int32_t start, int32_t end);
void RedrawRangeInAllPanes(ProjektInfo* pi, int32_t start, int32_t end);
bool IsTrackInPane(const ProjektInfo* pi, const SampleInfo* si, int32_t pane);
// The tracks marked for redraw (after a take).
void RedrawMarkedTracks(ProjektInfo* pi);

// The marked range of one track in one pane, by inversion (drawn twice it is gone).
// Returns 3 when the pane is too small, else 1 when something was inverted, else 0.
int32_t DrawRangeMark(ProjektInfo* pi, int32_t track, PaneView* pv, const MarkedRange* range, ui::DC* dc);
// Both ranges: only their difference; one of them: that mark.
void DrawRangeMarkChange(ProjektInfo* pi, int32_t track, PaneView* pv, const MarkedRange* oldRange,
                         const MarkedRange* newRange, ui::DC* dc);
void DrawCursorLine(ProjektInfo* pi, PaneView* pv, int32_t position, ui::DC* dc);
void DrawDragLines(ProjektInfo* pi, int32_t a, int32_t b);
void DrawRulerFlag(ProjektInfo* pi, int32_t x, int32_t y);
void DrawRulerFlags(ProjektInfo* pi, int32_t a, int32_t b);

void DrawPaneScrollBars(ProjektInfo* pi);
void DrawPaneScrollBar(ProjektInfo* pi, SampleInfo* si, PaneView* pv, PaneView* scratch, int32_t vertical,
                       int32_t pane);
void TileSkinBackground(ProjektInfo* pi, ui::DC* dc, const RECT& rect);
