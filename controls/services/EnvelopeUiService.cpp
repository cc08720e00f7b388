#include "controls/services/EnvelopeUiService.h"

KOR_SERVICE_STORAGE(EnvelopeUiService, envelopeui)

namespace svc::envelopeui {

void DrawTrackEnvelopes(ProjektInfo* pi, SampleInfo* track, PaneView* pv, ui::DC* dc) {
    if (g_table.DrawTrackEnvelopes) g_table.DrawTrackEnvelopes(pi, track, pv, dc);
}

void DrawEnvelope(ProjektInfo* pi, SampleInfo* si, int32_t which, int32_t draw) {
    if (g_table.DrawEnvelope) g_table.DrawEnvelope(pi, si, which, draw);
}

void RescaleEnvelope(ProjektInfo* pi, SampleInfo* si, int32_t which, int32_t oldValue, int32_t newValue) {
    if (g_table.RescaleEnvelope) g_table.RescaleEnvelope(pi, si, which, oldValue, newValue);
}

int32_t EnvelopeLevel(SampleInfo* track, int32_t trackPosition, int32_t* level) {
    if (g_table.EnvelopeLevel) return g_table.EnvelopeLevel(track, trackPosition, level);
    return 0;
}

}  // namespace svc::envelopeui
