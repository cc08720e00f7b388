#include "view/TrackLayoutDrag.h"

void BeginTrackDrag(ProjektInfo*, int32_t) {}
void BeginBorderDrag(ProjektInfo*, int32_t) {}
void BeginSplitterDrag(ProjektInfo*) {}
int32_t TrackLayoutDragMove(ProjektInfo*, int32_t, int32_t) { return 0; }
int32_t TrackLayoutDragRelease(ProjektInfo*, int32_t, int32_t) { return 0; }
void EndTrackDrag() {}
int32_t GetDraggedTrack(ProjektInfo*) { return -1; }
int32_t GetTrackDropTarget(ProjektInfo*) { return -1; }
void MoveTrack(ProjektInfo*, int32_t, int32_t, int32_t) {}
