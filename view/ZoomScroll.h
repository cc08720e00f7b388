#pragma once
// Zooming and scrolling the active pane of a project window: the visible sample span and
// value range live in the first track's pane view (the master copy, copied to the other
// tracks and linked panes afterwards); the shown track window of a virtual project lives in
// the project. Each operation notifies, synchronises and redraws what changed; those whose
// precondition fails change nothing and draw nothing. No project: nothing.
// thread: ui; not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct PaneView;

// No visible end goes beyond this position.
constexpr int32_t kMaxViewPosition = 0x78000000;

// Set while a scroll step synchronises and redraws: the object drawing then leaves out what
// it leaves out during playback.
extern int32_t ScrollRedrawActive;

// The active pane (a negative index counts as 0) and its master pane view (null without
// a track).
int32_t ActivePaneIndex(const ProjektInfo* pi);
PaneView* ActivePaneView(ProjektInfo* pi);

// A virtual project grows to position (or only has its views clamped, see the .cpp).
void GrowVipToPosition(ProjektInfo* pi, int32_t position);

// Relayout of the view and invalidation of the project window after a track-window change.
void RelayoutProjectWindow(ProjektInfo* pi, int32_t relayout);

// 1 when the view moved. pv null: the active pane.
int32_t CenterPaneOnPosition(ProjektInfo* pi, PaneView* pv, int32_t pos, int32_t redraw, int32_t onlyIfHidden);
void SectionToBeginning(ProjektInfo* pi);
void SectionLeft(ProjektInfo* pi);
void ScrollPaneHalfLeft(ProjektInfo* pi);
void ZoomOneSamplePerPixel(ProjektInfo* pi);
void ZoomInPane(ProjektInfo* pi, int32_t linkFlag);
void ZoomToRange(ProjektInfo* pi, int32_t redraw);
void ZoomOutPane(ProjektInfo* pi, int32_t linkFlag);
void ZoomToAll(ProjektInfo* pi, int32_t toObjects, int32_t redraw);
void ScrollPaneHalfRight(ProjektInfo* pi);
void SectionRight(ProjektInfo* pi);
void SectionToEnd(ProjektInfo* pi);
// One twelfth of the width (at least 1). moveCursor: the cursor follows the view centre;
// restart: playback restarts there.
void ScrollPaneStepLeft(ProjektInfo* pi, int32_t moveCursor, int32_t restart);
void ScrollPaneStepRight(ProjektInfo* pi, int32_t moveCursor, int32_t restart);
// Both ends by delta, only when the view stays within [0, length]; 1 when it moved.
int32_t ScrollPaneBy(ProjektInfo* pi, int32_t delta);
void SetZoomSeconds(ProjektInfo* pi, double seconds);
void SetVisibleRange(ProjektInfo* pi, int32_t a, int32_t b);
// extend: the range border moves instead of the cursor.
void CursorToPrevObjectEdge(ProjektInfo* pi, int32_t extend);
void CursorToNextObjectEdge(ProjektInfo* pi, int32_t extend);
void CursorToPrevMarker(ProjektInfo* pi, int32_t extend);
void CursorToNextMarker(ProjektInfo* pi, int32_t extend);

// Vertical operations: the value range of wave projects, the track window of virtual
// projects (see the commands below). step 0: one window.
void SectionToUpperEnd(ProjektInfo* pi);
void SectionUp(ProjektInfo* pi, int32_t step);
void HalfSectionUp(ProjektInfo* pi);
void OnePixelPerBit(ProjektInfo* pi);
void ZoomInVertical(ProjektInfo* pi);
void RangeToSection(ProjektInfo* pi);
void ZoomOutVertical(ProjektInfo* pi);
void ShowAllVertical(ProjektInfo* pi);
void HalfSectionDown(ProjektInfo* pi);
void SectionDown(ProjektInfo* pi, int32_t step);
void SectionToLowerEnd(ProjektInfo* pi);
void ZoomDefaultVertical(ProjektInfo* pi);
// Object waveform amplitude of a virtual project; wave projects and views zoom vertically.
void ZoomInObjectAmplitude(ProjektInfo* pi);
void ZoomOutObjectAmplitude(ProjektInfo* pi);

// The document's zoom and section commands: 32768 to 32778, 32784, 32785, 32790 to 32800,
// 33145 to 33148 and 33866. 1 when the command is one of them.
int32_t ZoomScrollCommand(ProjektInfo* pi, uint32_t command);
