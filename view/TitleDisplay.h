#pragma once
// The caption of a project window (name, channels, format, rate, length, memory, modified
// star) and the hand-over of the marked range to the time displays, transport, video,
// read-ahead cache and time-code output. thread: ui.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct RubberListEntry;

// The caption text of the project into text (size bytes); 0 for a project without tracks.
int32_t BuildProjectTitle(ProjektInfo* pi, char* text, int32_t size);
// Rebuilds the caption and sets it where it changed.
void UpdateProjectTitle(ProjektInfo* pi);
// Returns the result of the time-code call (0 when nothing was passed on).
int32_t UpdateRangeDisplays(ProjektInfo* pi, int32_t updateDisplays, int32_t dragging);
// The text of an envelope point's tip: its position, and the value of a volume (index 0) or
// pan envelope.
int32_t EnvelopePointTipText(ProjektInfo* pi, int32_t position, int32_t value, int32_t envelopeIndex, char* text,
                             int32_t size);

// Tips of the mouse editor in the project's tooltip (nothing without a view). index < 0:
// no index (passed on as -1). part 8: none.
void ShowEnvelopePointTip(ProjektInfo* pi, SampleInfo* track, const RubberListEntry* point, int32_t index);
void ShowObjectDragTip(ProjektInfo* pi, const PlayListEntry* object, int32_t part);
void ShowMarkerTip(ProjektInfo* pi, const PlayListEntry* marker);
void ShowCursorTip(ProjektInfo* pi);
void ShowRangeTip(ProjektInfo* pi);
// Forgets the envelope point the hover tip last showed.
void ResetHoverTip();
// The envelope point the hover tip last showed (null: none).
const RubberListEntry* HoverTipPoint();
