/*
 * Forwards playback calls from the windows to the provider's slots, testing each slot before use.
 * An empty slot makes the void calls do nothing, while the two calls with a result return the
 * value that lets the caller carry on.
 */
#include "controls/services/PlaybackUiService.h"

KOR_SERVICE_STORAGE(PlaybackUiService, playbackui)

namespace svc::playbackui {

void StopPlaybackForPreview() {
    if (g_table.StopPlaybackForPreview) g_table.StopPlaybackForPreview();
}

void StopReadAhead(ProjektInfo* pi) {
    if (g_table.StopReadAhead) g_table.StopReadAhead(pi);
}

void StartCacheThread() {
    if (g_table.StartCacheThread) g_table.StartCacheThread();
}

// The fallback must be 1: the caller takes 0 as a failure and stops the start-up.
int32_t PrepareObjectResampler() {
    if (g_table.PrepareObjectResampler) return g_table.PrepareObjectResampler();
    return 1;
}

void FreeObjectResampler() {
    if (g_table.FreeObjectResampler) g_table.FreeObjectResampler();
}

void UpdatePlayMarker(uint32_t now) {
    if (g_table.UpdatePlayMarker) g_table.UpdatePlayMarker(now);
}

void MoveReadAhead(ProjektInfo* pi, int32_t position) {
    if (g_table.MoveReadAhead) g_table.MoveReadAhead(pi, position);
}

int32_t DrawTrackMeters(ProjektInfo* pi, SampleInfo* si, TrackControls* tc, ui::DC* dc) {
    if (g_table.DrawTrackMeters) return g_table.DrawTrackMeters(pi, si, tc, dc);
    return 0;
}

// The slot is read once into f, so the test and the call use the same pointer.
void ShowPlayDialogRate(int32_t rate) {
    if (auto* f = Provider().ShowPlayDialogRate) f(rate);
}

}  // namespace svc::playbackui
