#pragma once
// Mouse editing in the track view: from the mouse mode and the place of the pointer a press,
// move, release or double click becomes a range drawn, extended or moved, the cursor or play
// cursor placed, a marker picked and dragged, a scrub, a zoom by dragging on the ruler strip,
// or a gesture of the object tool, the header controls, the layout drags, the pencil or the
// range drag-and-drop. Coordinates arrive in the view's orientation (x along the timeline);
// key flags are the mouse message's (right 2, Shift 4, Ctrl 8).
// thread: ui. Not real-time safe. One drag at a time, program-wide (there is one mouse).
#include <cstdint>

struct ProjektInfo;
struct PaneView;
struct PlayListEntry;
struct RECT;

// Settings the application fills ([Factors] words and the wave projects' own mouse mode).
struct MouseEditSettingsRecord {
    int32_t mes_WaveMouseMode = 1;          // 1 ranges, 8 draw wave, 16 draw volume
    int32_t mes_DisableMouseZoomOnGrid = 0;
    int32_t mes_DisableDoubleClickZoom = 1;
    int32_t mes_JoggingScrubbToCursor = 0;
};
extern MouseEditSettingsRecord MouseEditSettings;

// The clock of the click timing (ms); tests step it.
extern uint32_t (*MouseEditClock)();

enum : int32_t {
    kGestureNone = 0,
    kGestureRange,        // range drawing, moving or extending
    kGestureMarker,
    kGestureStripCursor,  // upper ruler half: the play cursor follows
    kGestureStripRange,   // lower ruler half: a range drawn from the strip
    kGestureAltScroll,
    kGestureObject,       // the object tool
    kGestureEnvelope,     // an envelope point of a wave view
    kGesturePencil,
    kGestureLayout,       // splitter, border or track drag
    kGestureScrollBar,
    kGestureCdTrack,
};

struct MouseDragState {
    ProjektInfo* md_Projekt;
    int32_t md_Pane;
    int32_t md_PressX, md_PressY;
    uint32_t md_PressTime;
    int32_t md_Gesture;
    // range drawing
    PaneView* md_View;
    int32_t md_Inside;         // the press lay inside the marked range
    int32_t md_Extend;         // Shift extend
    int32_t md_OnlyTracks;     // the drag changes only the track span and the vertical extent
    int32_t md_OnlyBorders;    // the drag changes only the horizontal borders
    int32_t md_LastPos;        // range move: the position of the last step
    int32_t md_StripPress;     // the range was begun on the ruler strip
    // marker
    PlayListEntry* md_Marker;
    int32_t md_MarkerPane;
    int32_t md_MarkerMoved;
    int32_t md_MarkerExtend;
    int32_t md_MarkerOffset;   // grab offset while scrubbing from the marker
    // strip zoom
    int32_t md_ZoomArmed, md_ZoomWidth, md_ZoomY, md_Zoomed, md_ZoomAnchorKind;  // 0 start, 1 end, 2 pointer
    int32_t md_AltLastX;
    int32_t md_ScrubStarted;
    int32_t md_CdGrabOffset;
    int32_t md_CdPicked;         // the CD track drag picked a track
    ProjektInfo* md_DropSource;  // a possible range drag-and-drop source
    int32_t md_LastX, md_LastY;  // the pointer at the last move, for Escape
};
extern MouseDragState MouseDrag;

// ---- hit tests ----
PaneView* FindPaneViewAt(ProjektInfo* pi, int32_t x, int32_t y, int32_t* track);
int32_t FindTrackAt(ProjektInfo* pi, int32_t x, int32_t y);
int32_t FindPaneAt(ProjektInfo* pi, int32_t x, int32_t y);
// Track index or -1; border: the track whose top border the point is on, -1 none.
int32_t FindTrackHeaderAt(ProjektInfo* pi, int32_t x, int32_t y, int32_t* track, int32_t* pane, int32_t* border);
// 0 outside, 1 upper half, 2 lower half; position and pane view of the strip's pane.
int32_t FindRulerStripAt(ProjektInfo* pi, int32_t x, int32_t y, int32_t* position, PaneView** pv);
// The marker under the pointer in a ruler strip (null none); nearCursor: the press lies within
// 5 pixels of the marked range's start instead.
PlayListEntry* FindMarkerInRulerStrip(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags, int32_t queryOnly,
                                      int32_t* pane, int32_t* nearCursor);
// 4 on the marked range, 8 on the previous range shown for a cursor, else 0.
int32_t FindRangeInRulerStrip(ProjektInfo* pi, PaneView* pv, int32_t x);
int32_t GetRulerStripRect(RECT* rect, ProjektInfo* pi, int32_t pane);
int32_t FindRulerStripUpperAt(ProjektInfo* pi, int32_t x, int32_t y);
int32_t FindRulerStripLowerAt(ProjektInfo* pi, int32_t x, int32_t y);
int32_t IsCdTrackMoveHit(ProjektInfo* pi, uint32_t flags, int32_t x, int32_t y);
// The splitter under the point: its index 0 or 1, -1 none.
int32_t FindPaneSplitterAt(ProjektInfo* pi, int32_t x, int32_t y);

// ---- the view's entry points ----
int32_t OnTrackViewButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);
int32_t OnTrackViewMouseMove(ProjektInfo* pi, int32_t x, int32_t y, uint32_t shiftSeen, uint32_t flags, int32_t timedOut,
                             int32_t moved);
int32_t OnTrackViewButtonUp(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);
int32_t OnTrackViewDoubleClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);
void OnTrackViewRightButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);
// Completes a pending drop ("Create a new Object"), then the object tool's drag. (The object
// tool's own EndObjectDrag has the same parameters, hence the name.)
void EndObjectDragGesture(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);
void ClearDragState();
// The project a drag began in (it keeps the moves that reach other windows), null none.
ProjektInfo* DragSourceProjekt();
// The zoom tool: a left press zooms in, a right press out; 1 when taken.
int32_t ZoomToolPress(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags, int32_t doubleClick);
// A click on an object's body outside its move zone in the universal mode: the cursor goes
// to the click on the track under it.
void RangeClick(ProjektInfo* pi, int32_t x, int32_t y);
// Escape: the gesture in progress ends where the pointer last was, as its release would end
// it; 1 when one was pending.
int32_t EndPendingMouseEdit();
// The object tool's double click (mode 0, right button); 1 when taken.
int32_t ObjectToolDoubleClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);

// ---- drag pieces ----
void BeginRangeDrag(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);
void DragRange(ProjektInfo* pi, PaneView* pv, int32_t x, int32_t y, int32_t moved, uint32_t flags);
void EndRangeDrag(ProjektInfo* pi, int32_t x, int32_t y);
void DragMarker(ProjektInfo* pi, int32_t x, int32_t y, int32_t timedOut);
void SetScrubSpeedFromMouse(ProjektInfo* pi, int32_t x, int32_t y);
// Start and end of the marked range of every open project ordered.
void NormaliseProjectRanges();
// The wave mouse mode of a wave project (or the view of one), else 0.
int32_t WaveMouseModeOf(ProjektInfo* pi);
