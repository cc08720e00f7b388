#pragma once
// Dragging the marked range of a wave project (or of a wave view) out of its window: onto a
// track of a virtual project, where it becomes an object, or onto the empty workspace, where
// an "Untitled" virtual project is made for it. The cursor tells whether a drop is possible.
// thread: ui. Program-wide state (one drag at a time).
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;
struct PaneView;
namespace ui { class DC; }

constexpr int32_t kCursorDrop = 464, kCursorNoDrop = 465;
constexpr int32_t kStrDragAndDrop = 576, kStrCreateObject = 542;

struct RangeDropState {
    ProjektInfo* dr_Source;
    int32_t dr_DragMode;      // the drag left the source's panes
    ProjektInfo* dr_Target;
    PaneView* dr_TargetView;
    int32_t dr_TargetTrack;   // -1 none
    int32_t dr_Position, dr_End;
    int32_t dr_Tracks;        // tracks the drop covers
    int32_t dr_Lower, dr_Upper;
    int32_t dr_Workspace;     // over the empty workspace
    int32_t dr_Conflict;      // a stereo track met a mono one
    int32_t dr_Cursor;        // kCursorDrop or kCursorNoDrop
};
extern RangeDropState RangeDrop;

void StartRangeDragDrop(ProjektInfo* source);
int32_t RangeDragDropRunning();
// The drop state for the pointer over target (null: over no project window) at its client
// point; returns the cursor resource to show.
int32_t DragRangeOver(ProjektInfo* source, ProjektInfo* target, int32_t x, int32_t y);
// The pointer over the window of pi at (x, y): pi is the target unless it is the source.
void DragRangeOverProject(ProjektInfo* pi, int32_t x, int32_t y);
// 1 when the source's tracks fit onto target's from `track` on.
int32_t CheckDropChannels(ProjektInfo* source, ProjektInfo* target, int32_t track);
void RedrawDropPreview(ProjektInfo* pi, int32_t track, ui::DC* dc);
// The release: the drop made (undo name by string id), the state cleared.
void CompleteRangeDrop(int32_t undoStringId);
void ClearRangeDrop();
// The project window under the pointer during a drag between windows: the point, given in
// the source window's client coordinates, becomes the target's.
ProjektInfo* ProjektUnderDragPoint(POINT* clientPoint);
