#pragma once
// The view's foundations (range, marker and pane logic) and what they reach of the project
// window. Calls into other subsystems are services (controls/services). thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;
struct PlayListEntry;
struct PaneView;
struct MarkedRange;
namespace ui { class DC; }

// Test seam inside the view: the foundations reach the project window's drawing, its
// position displays and the play position through this table, so their tests run without
// a window or playback and record what was asked. The entries are the view's own functions
// from the start (nothing installs them); tests replace single entries, and the shared
// reset of the services (registered as "seam:ViewCalls") puts the view's functions back.
struct ViewCallTable {
    // The window the project is drawn in (null: drawing without a DC then does nothing).
    HWND (*GetViewWindow)(ProjektInfo* pi);
    // Draws (inverts) range marks in one track of one pane: old and new given, only their
    // difference; one of them, that mark alone. dc null: the view's own.
    void (*DrawRangeMark)(ProjektInfo* pi, int32_t track, PaneView* pv, const MarkedRange* oldRange,
                          const MarkedRange* newRange, ui::DC* dc);
    // Redraws one track of a pane through the offscreen painter.
    void (*DrawTrackInPane)(ProjektInfo* pi, int32_t track, int32_t pane);
    // Redraws a pane's vertical or horizontal scroll bar.
    void (*DrawPaneScrollBar)(ProjektInfo* pi, int32_t pane, int32_t vertical);
    void (*DrawTimeRulers)(ProjektInfo* pi);
    void (*UpdateRulerCursors)(ProjektInfo* pi);
    void (*InvalidatePanes)(ProjektInfo* pi);
    // The position displays of the panes (kind 0 position, 1 length, 2 end); the kind and
    // rectangle of a pane's display slot, 0 when none.
    void (*UpdatePositionDisplays)(ProjektInfo* pi, int32_t kind, int32_t value);
    int32_t (*GetTimeDisplay)(ProjektInfo* pi, int32_t pane, int32_t slot, int32_t* kind, RECT* rect);
    // The play position of the first open play unit of pi during playback, -1 none.
    int32_t (*GetPlayPosition)(ProjektInfo* pi);
};
extern ViewCallTable ViewCalls;

// The window of pi (null without a project); the current track (0 without a project).
HWND ViewWindowOf(ProjektInfo* pi);
int32_t CurrentTrackOf(ProjektInfo* pi);
