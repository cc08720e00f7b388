#pragma once
// Service: Envelopes UI. Calls from the view into the editing of track envelopes: drawing them and
// their level.
// Provider: envelope editing
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct PaneView;
namespace ui { class DC; }

struct EnvelopeUiService {
    // Erases (draw 0) or draws (1) the volume (0) or pan (1) envelope of a track.
    // none: nothing.
    void (*DrawEnvelope)(ProjektInfo* pi, SampleInfo* si, int32_t which, int32_t draw) = nullptr;
    // The track's volume envelope at a track position; 1 with the level.
    // none: 0, the track level is used.
    int32_t (*EnvelopeLevel)(SampleInfo* track, int32_t trackPosition, int32_t* level) = nullptr;
};
KOR_SERVICE(EnvelopeUiService, envelopeui)

namespace svc::envelopeui {
void DrawEnvelope(ProjektInfo* pi, SampleInfo* si, int32_t which, int32_t draw);
int32_t EnvelopeLevel(SampleInfo* track, int32_t trackPosition, int32_t* level);
}  // namespace svc::envelopeui
