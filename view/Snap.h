#pragma once
// Snapping a sample position to object edges and markers, to a beat grid or to time-code
// frames, by the project's snap settings. thread: ui; not real-time safe.
#include <cstdint>

#include "core/RecordParts.h"

struct ProjektInfo;
struct PaneView;

enum : int32_t { kSnapObjects = 1, kSnapRange = 2, kSnapBars = 3, kSnapBars2 = 4, kSnapFrames = 8 };

// The project's snap settings (pi_Snap); null without a project.
ProjektSnap* SnapSettingsOf(ProjektInfo* pi);

// step -1, 0, +1: the previous, nearest or next snap point. Unchanged while snap is off, in
// modes without a rule, and for object edges without a pane view or farther than 10 pixels.
int32_t SnapPosition(ProjektInfo* pi, PaneView* pv, int32_t position, int32_t step);
// The previous (direction -1) or next (+1) snap point for a step of a range border when
// snapping applies to it (the beat grid or time-code frames), else -1.
int32_t RangeBorderSnapStep(ProjektInfo* pi, int32_t position, int32_t direction);
bool IsBeatGridSnap(ProjektInfo* pi);
bool IsFrameSnap(ProjektInfo* pi);
int32_t SnapToGrid(ProjektInfo* pi, int32_t position, int32_t step);
// Only for the time-code display units 9 to 16; others unchanged.
int32_t SnapToFrame(ProjektInfo* pi, int32_t position, int32_t step);
