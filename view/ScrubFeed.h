#pragma once
// What the scrub laws of the playback thread need from the view: the scrub pane's geometry,
// the mouse along the timeline and whether objects are being dragged. The ui thread publishes
// the set whole whenever one of them changes (core/RtHandoff.h); the playback thread takes the
// newest set at its next buffer and keeps it, so it never waits and allocates nothing.
#include <cstdint>

struct ProjektInfo;
struct PaneView;
struct PlayUnit;
struct ScrubInput;

// thread: ui. pane: the scrub pane's view; mouseX along the timeline in the view's client
// coordinates; objectDrag: objects follow the mouse, so no law runs.
void PublishScrubFacts(ProjektInfo* pi, const PaneView* pane, int32_t mouseX, int32_t objectDrag);
// thread: ui. The scrub ended: no law runs until the next publish.
void RetractScrubFacts();

// thread: audio. Fills the view's part of in for the main unit of the scrubbed project: 1, or
// 0 when no law runs (no scrub published, another project, objects dragged, no pane).
int32_t GetScrubInputOfView(PlayUnit* unit, ScrubInput* in);
