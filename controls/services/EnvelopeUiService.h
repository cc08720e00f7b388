#pragma once
// Service: Envelopes UI. Calls from the view into the editing of track envelopes: drawing them,
// rescaling them and their level.
// Provider: envelope editing (waiting)
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct PaneView;
namespace ui { class DC; }

struct EnvelopeUiService {
    // Draws the envelopes of a track in a pane. none: nothing.  [waiting]
    void (*DrawTrackEnvelopes)(ProjektInfo* pi, SampleInfo* track, PaneView* pv, ui::DC* dc) = nullptr;
    // Erases (draw 0) or draws (1) the volume (0) or pan (1) envelope of a track.
    // none: nothing.  [waiting]
    void (*DrawEnvelope)(ProjektInfo* pi, SampleInfo* si, int32_t which, int32_t draw) = nullptr;
    // Rescales the volume (0) or pan (1) envelope from the old to the new value.
    // none: nothing.  [waiting]
    void (*RescaleEnvelope)(ProjektInfo* pi, SampleInfo* si, int32_t which, int32_t oldValue, int32_t newValue) = nullptr;
    // The track's volume envelope at a track position; 1 with the level.
    // none: 0, the track level is used.  [waiting]
    int32_t (*EnvelopeLevel)(SampleInfo* track, int32_t trackPosition, int32_t* level) = nullptr;
};
KOR_SERVICE(EnvelopeUiService, envelopeui)

namespace svc::envelopeui {
void DrawTrackEnvelopes(ProjektInfo* pi, SampleInfo* track, PaneView* pv, ui::DC* dc);
void DrawEnvelope(ProjektInfo* pi, SampleInfo* si, int32_t which, int32_t draw);
void RescaleEnvelope(ProjektInfo* pi, SampleInfo* si, int32_t which, int32_t oldValue, int32_t newValue);
int32_t EnvelopeLevel(SampleInfo* track, int32_t trackPosition, int32_t* level);
}  // namespace svc::envelopeui
