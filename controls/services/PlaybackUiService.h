#pragma once
// Service: Playback. Calls from the windows into parts of the playback engine not connected to them
// yet: the read-ahead cache, finished play units, the object resampler and the play marker.
// Provider: engine; the Play dialog's rate: the playback dialogs
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct TrackControls;
namespace ui { class DC; }

struct PlaybackUiService {
    // Before a preview dialog opens: stops playback, resets the audio-out units of the current
    // project and closes all. none: nothing.
    void (*StopPlaybackForPreview)() = nullptr;
    // Stops the read-ahead cache of a virtual project. none: nothing.
    void (*StopReadAhead)(ProjektInfo* pi) = nullptr;
    // Start-up: the read-ahead cache thread. none: nothing.
    void (*StartCacheThread)() = nullptr;
    // Start-up: the play-buffer resampling context; 0 stops the start-up.
    // none: 1, nothing to prepare.
    int32_t (*PrepareObjectResampler)() = nullptr;
    // Shutdown: the play-buffer resampling context. none: nothing.
    void (*FreeObjectResampler)() = nullptr;
    // Housekeeping tick, after the status texts: the play marker. none: nothing.
    void (*UpdatePlayMarker)(uint32_t now) = nullptr;
    // Moves the read-ahead cache to a position. none: nothing.
    void (*MoveReadAhead)(ProjektInfo* pi, int32_t position) = nullptr;
    // The peak meters of a track in its header; 1 when drawn.
    // none: 0, the header draws them unlit.
    int32_t (*DrawTrackMeters)(ProjektInfo* pi, SampleInfo* si, TrackControls* tc, ui::DC* dc) = nullptr;
    // A project window gained the focus: the open Play dialog shows its rate. none: nothing.
    void (*ShowPlayDialogRate)(int32_t rate) = nullptr;
};
KOR_SERVICE(PlaybackUiService, playbackui)

namespace svc::playbackui {
void StopPlaybackForPreview();
void StopReadAhead(ProjektInfo* pi);
void StartCacheThread();
int32_t PrepareObjectResampler();
void FreeObjectResampler();
void UpdatePlayMarker(uint32_t now);
void MoveReadAhead(ProjektInfo* pi, int32_t position);
int32_t DrawTrackMeters(ProjektInfo* pi, SampleInfo* si, TrackControls* tc, ui::DC* dc);
void ShowPlayDialogRate(int32_t rate);
}  // namespace svc::playbackui
