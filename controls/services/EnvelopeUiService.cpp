/*
 * Forwards the drawing and reading of track envelopes to the functions set in g_table.
 */
#include "controls/services/EnvelopeUiService.h"

KOR_SERVICE_STORAGE(EnvelopeUiService, envelopeui)

namespace svc::envelopeui {

void DrawEnvelope(ProjektInfo* pi, SampleInfo* si, int32_t which, int32_t draw) {
    if (g_table.DrawEnvelope) g_table.DrawEnvelope(pi, si, which, draw);
}

// The fallback leaves level unwritten, so read it only after a 1.
int32_t EnvelopeLevel(SampleInfo* track, int32_t trackPosition, int32_t* level) {
    if (g_table.EnvelopeLevel) return g_table.EnvelopeLevel(track, trackPosition, level);
    return 0;
}

}  // namespace svc::envelopeui
