#pragma once
// The envelopes of a virtual project's tracks in the track view: every visible envelope
// drawn with its point markers into a track picture, one envelope inverted in the panes
// that show its track (erasing and drawing alike), and a track's envelopes brought up to
// date after a change. thread: ui.
#include <cstdint>

#include "platform/ui/Gdi.h"

struct ProjektInfo;
struct SampleInfo;
struct PaneView;

// The visible envelopes of the track in the pane view's rectangle of dc: segments from
// position 0 through every point to the project length, each clipped to the visible span,
// a 3x3 and a marker-sized box around every point inside it (filled for selected points).
// Nothing for panes of 2 pixels or less, for wave projects and without a DC.
void DrawTrackEnvelopes(ProjektInfo* pi, SampleInfo* si, const PaneView* pv, ui::DC* dc);

// Inverts envelope `index` of the track in every pane that shows it (pane -1) or in one
// pane; inverting twice restores the picture. dc null: the project's view window.
void InvertEnvelope(ProjektInfo* pi, SampleInfo* si, int32_t index, int32_t pane, ui::DC* dc);

// The track's pictures in every pane are drawn again with its envelopes.
void RedrawTrackEnvelopes(ProjektInfo* pi, SampleInfo* si);
