#pragma once
// What the track view's foundations need from parts of the program built on top of them
// (project window redraw, rulers, range displays, playback, dialogs, undo). The later
// subsystems fill these at start-up; a null entry gives the neutral answer written beside
// it, so the range, marker and pane logic runs (and is tested) without a window.
// thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;
struct PlayListEntry;
struct PaneView;
struct MarkedRange;
namespace ui { class DC; }

struct ViewCallTable {
    // The window the project is drawn in (none: null; drawing without a DC then does nothing).
    HWND (*GetViewWindow)(ProjektInfo* pi) = nullptr;
    // Draws (inverts) range marks in one track of one pane: old and new given, only their
    // difference; one of them, that mark alone. dc null: the view's own. (none: nothing)
    void (*DrawRangeMark)(ProjektInfo* pi, int32_t track, PaneView* pv, const MarkedRange* oldRange,
                          const MarkedRange* newRange, ui::DC* dc) = nullptr;
    // Redraws one track of a pane through the offscreen painter (none: nothing).
    void (*DrawTrackInPane)(ProjektInfo* pi, int32_t track, int32_t pane) = nullptr;
    // Redraws a pane's vertical or horizontal scroll bar (none: nothing).
    void (*DrawPaneScrollBar)(ProjektInfo* pi, int32_t pane, int32_t vertical) = nullptr;
    void (*DrawTimeRulers)(ProjektInfo* pi) = nullptr;
    void (*UpdateRulerCursors)(ProjektInfo* pi) = nullptr;
    // Range and position displays, caption (none: nothing).
    void (*RefreshRangeDisplays)(ProjektInfo* pi) = nullptr;
    void (*UpdateCaption)(ProjektInfo* pi) = nullptr;
    void (*InvalidatePanes)(ProjektInfo* pi) = nullptr;
    // Copies the marked range, or the view, into the project's current undo state; records a
    // named undo state of a virtual project (none: nothing).
    void (*StoreRangeInUndo)(ProjektInfo* pi) = nullptr;
    void (*StoreViewInUndo)(ProjektInfo* pi) = nullptr;
    void (*RecordUndoState)(ProjektInfo* pi, const char* name) = nullptr;
    // Cooperating application, synchronisation outputs, video window, control surface.
    void (*SendCursorPosition)(ProjektInfo* pi, int32_t position) = nullptr;
    void (*NotifyPositionChange)(ProjektInfo* pi, int32_t position) = nullptr;
    void (*ShowRangeInVideo)(ProjektInfo* pi) = nullptr;
    void (*NotifyViewChanged)(ProjektInfo* pi) = nullptr;
    // Playback: restart from the new position when it runs; the play position (-1 none).
    void (*RestartPlayback)(ProjektInfo* pi, int32_t playFlag) = nullptr;
    int32_t (*GetPlayPosition)(ProjektInfo* pi) = nullptr;
    // Position of the first open play unit during playback (-1 none).
    int32_t (*GetPlayUnitPosition)(ProjektInfo* pi) = nullptr;
    // Record position of the project's record unit while recording (-1 none).
    int32_t (*GetRecordPosition)(ProjektInfo* pi) = nullptr;
    // True while the mouse draws a range (none: 0).
    int32_t (*MouseDrawsRange)(ProjektInfo* pi) = nullptr;
    // The current track index (none: 0).
    int32_t (*GetCurrentTrack)(ProjektInfo* pi) = nullptr;
    // End of the last object of a virtual project, -1 when none (none: -1).
    int32_t (*GetLastObjectEnd)(ProjektInfo* pi) = nullptr;
    // The previous (direction -1) or next (+1) snap point when snapping applies to range
    // border steps, else -1 (none: -1).
    int32_t (*SnapStep)(ProjektInfo* pi, int32_t position, int32_t direction) = nullptr;
    void (*CenterPaneOnPosition)(ProjektInfo* pi, int32_t position) = nullptr;
    void (*RenumberCdMarkers)(ProjektInfo* pi) = nullptr;
    // Name dialogs: 1 OK (text in the buffer), 0 Cancel (none: 0). useRecord (null when no
    // recording runs): in, the preset choice of the record position; out, the choice.
    int32_t (*AskRangeName)(ProjektInfo* pi, char* name, int32_t size) = nullptr;
    int32_t (*AskMarkerName)(ProjektInfo* pi, char* name, int32_t size, int32_t* useRecord) = nullptr;
    void (*RefreshTransportRange)(ProjektInfo* pi) = nullptr;
    // [Factors] Flags5 of the settings (none: 0 and nothing stored).
    uint32_t (*GetFlags5)() = nullptr;
    void (*SetFlags5)(uint32_t flags) = nullptr;
};
extern ViewCallTable ViewCalls;

// Neutral forms of the entries the view code calls; each asks ViewCalls first.
HWND ViewWindowOf(ProjektInfo* pi);
int32_t CurrentTrackOf(ProjektInfo* pi);
