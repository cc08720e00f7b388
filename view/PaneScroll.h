#pragma once
// Automatic scrolling while a drag leaves its pane (the main frame's 30 ms timer drives
// it), and the scroll bar of each pane: a thumb that can be dragged, resized from either
// edge and double-clicked, and arrow zones that repeat while held. The state is
// program-wide, since one drag at a time runs. thread: ui; not real-time safe.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;
struct PaneView;

enum : uint32_t { kAsShift = 1, kAsCtrl = 2 };

struct AutoScrollState {
    int32_t as_Armed;
    ProjektInfo* as_Projekt;
    PaneView* as_PaneView;     // the pane view under the press
    HWND as_View;
    uint32_t as_Keys;          // kAsShift, kAsCtrl held at the press
};
extern AutoScrollState AutoScroll;

// The range a mouse drag is drawing, as the mouse editing keeps it: while active, the
// automatic scrolling moves its moving border (the one that is not the anchor).
struct RangeDragState {
    int32_t rd_Active;
    int32_t rd_Anchor;         // the fixed border
    int32_t rd_Reference;      // where the drag continues from: the visible edge it reached
};
extern RangeDragState RangeDrag;

// Drag kinds of a scroll-bar drag.
enum : int32_t { kSbMove = 0, kSbFirstEdge = 1, kSbSecondEdge = 2, kSbStartOnly = 3, kSbEndOnly = 4 };

struct ScrollBarState {
    ProjektInfo* sb_Projekt;   // of the last press
    int32_t sb_Bar;            // 0..2 vertical bar of pane 0..2, 3..5 horizontal, -1 none
    int32_t sb_Dragging;
    int32_t sb_Kind;
    int32_t sb_LastX, sb_LastY;
    int32_t sb_PressX, sb_PressY;
    int32_t sb_PressStart, sb_PressEnd;  // samples or tracks at the press
    float sb_PressTop, sb_PressBottom;
    int32_t sb_Anchor;         // centre of a symmetric resize
    uint32_t sb_LastHDragEnd;  // ms
    int32_t sb_Repeat;         // 1 left, 2 right, | kSbRepeating
    uint32_t sb_RepeatStart, sb_LastStep;
    uint32_t sb_Keys;          // MK_* at the press
};
constexpr int32_t kSbRepeating = 4;
extern ScrollBarState ScrollBars;

// Arms the scrolling for pv's pane (modifier keys cleared); nothing without project or view.
void ArmAutoScroll(ProjektInfo* pi, PaneView* pv);
void DisarmAutoScroll();
// One tick; 1 when the view moved.
int32_t AutoScrollOnTimer();

// The pane view (of a shown track) under a client point, null for none.
PaneView* FindPaneViewAt(ProjektInfo* pi, int32_t x, int32_t y);

// Bars: rectangles from the view's layout (view/ViewSetup.h).
int32_t FindScrollBarAt(ProjektInfo* pi, int32_t x, int32_t y);
// Thumb of a bar in client pixels, as drawn and hit: [*first, *last) along the bar; the
// real extent before the minimum width (for the edge tolerances) in *realSize. 0 when the
// bar has no size or nothing to show.
int32_t ScrollThumb(ProjektInfo* pi, int32_t bar, int32_t* first, int32_t* last, int32_t* realSize);
void PressScrollBar(ProjektInfo* pi, int32_t bar, int32_t x, int32_t y, uint32_t keys);
void DragScrollBar(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);
void EndScrollBarDrag(ProjektInfo* pi, int32_t x, int32_t y);
void DoubleClickScrollBar(ProjektInfo* pi, int32_t bar, int32_t x, int32_t y);
void RightPressScrollBar(ProjektInfo* pi, int32_t bar, int32_t x);

// Arrow-zone repeat: first repeat 500 ms after the press, then every 60 ms.
void StartScrollRepeat(ProjektInfo* pi, int32_t direction);
void StopScrollRepeat();
void ScrollRepeatOnTimer(ProjektInfo* pi, uint32_t now);
