#pragma once
// Service: Mixer UI. Calls from the windows into the mixer: its window, its skin and buffers, and
// its view of the tracks.
// Provider: mixer; the skin at start-up and exit: the skinned windows
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;

struct MixerUiService {
    // Refreshes the mixer for the current play project. none: nothing.
    void (*RefreshMixer)() = nullptr;
    // At exit: 1 while a mixer window is open, 0 when none.
    // none: -1, the stored state is kept.
    int32_t (*MixerWindowOpen)() = nullptr;
    // Start-up: the mixer window classes and skin. none: nothing.
    void (*LoadMixerSkin)() = nullptr;
    // Start-up: the mixer window, when its own open flag is set. none: nothing.
    void (*OpenMixerWindow)() = nullptr;
    // Shutdown: the mixer skin. none: nothing.
    void (*FreeMixerSkin)() = nullptr;
    // Shutdown: the mixer buffers. none: nothing.
    void (*FreeMixerBuffers)() = nullptr;
    // Sets a track's level and refreshes the mixer. none: the track record only.
    void (*SetTrackLevel)(ProjektInfo* pi, SampleInfo* si, int32_t level) = nullptr;
    // Refreshes the mixer after a track's pan changed. none: nothing.
    void (*SetTrackPan)(ProjektInfo* pi, SampleInfo* si, int32_t pan) = nullptr;
    // After a level drag: the mixer takes the value; 1 when it did.
    // none: 0, the caller redraws the track.
    int32_t (*TakeLevel)(ProjektInfo* pi, SampleInfo* si) = nullptr;
    // After a pan drag: the mixer takes the value. none: nothing.
    void (*TakePan)(ProjektInfo* pi, SampleInfo* si) = nullptr;
    // The stereo partner of a track into *partner; 1 when the mixer answered.
    // none: 0, the caller takes the neighbour of a linked pair.
    int32_t (*PairedTrack)(ProjektInfo* pi, SampleInfo* si, SampleInfo** partner) = nullptr;
    // The surround pan settings of the track are not neutral. none: 0.
    int32_t (*HasSurroundPanSettings)(SampleInfo* si) = nullptr;
    // Refreshes an open surround panner. none: nothing.
    void (*SetSurroundPan)(ProjektInfo* pi, SampleInfo* si, int32_t position) = nullptr;
    // The mixer's input label of a track. none: nothing.
    void (*UpdateInputLabel)(ProjektInfo* pi, SampleInfo* si) = nullptr;
    // The mixer's output label of a track. none: nothing.
    void (*UpdateOutputLabel)(ProjektInfo* pi, SampleInfo* si) = nullptr;
    // The mixer's mute button of a track. none: nothing.
    void (*UpdateMute)(ProjektInfo* pi, SampleInfo* si) = nullptr;
    // The mixer shows a track. none: nothing.
    void (*ShowTrack)(ProjektInfo* pi, int32_t track) = nullptr;
    // The first track of the mixer's bank. none: 0.
    int32_t (*GetBankStart)() = nullptr;
    // The track bound of the track window: the index after the last non-bus track while busses are
    // folded; -1 none. none: -1, the track count.
    int32_t (*TrackWindowBound)(ProjektInfo* pi) = nullptr;
    // The text of a track header tip built at hover time (provider id 635..641, 644, 645); 1 when
    // written. none: 0, no text.
    int32_t (*HeaderToolTipText)(ProjektInfo* pi, int32_t id, int32_t track, char* text, int32_t size) = nullptr;
    // The main frame's private messages of the mixer and plug-in code (object editor of an object's
    // track, surround panner target, mixer notifications, a value for an object's track, plug-in
    // idle calls). none: nothing done.
    void (*FrameMessage)(uint32_t message, uintptr_t wParam, intptr_t lParam) = nullptr;
    // The effect order and routing dialog of a track. none: nothing; the header button is
    // disabled.
    void (*OpenTrackEffectOrder)(ProjektInfo* pi, int32_t track) = nullptr;
    // The master output mode (1 multi-IO, 0 one output). none: nothing; the multi-IO button is
    // disabled.
    void (*SetMasterOutputMode)(ProjektInfo* pi, int32_t mode) = nullptr;
    // Switches the project to surround or back. none: nothing; the surround button is
    // disabled.
    void (*SetProjectSurround)(ProjektInfo* pi, int32_t on) = nullptr;
    // Mute (which 2) or solo (4) of a track and its linked partner (null: none) set to state,
    // exclusive clearing the others first; no track: the global toggle. 1 when the mixer did it
    // (with the track view's states and one undo step). none: 0, the caller sets the track bits.
    int32_t (*SetTrackMuteSolo)(ProjektInfo* pi, SampleInfo* si, SampleInfo* partner, int32_t state, int32_t which,
                                int32_t exclusive) = nullptr;
    // The main frame's mixer command: opens the mixer window on a virtual project, or closes it.
    // none: nothing.
    void (*ToggleMixerWindow)(ProjektInfo* pi) = nullptr;
    // The mixer window is open (the mixer command's check). none: 0.
    int32_t (*IsMixerWindowOpen)() = nullptr;
    // A decoded control-surface command (code, value, unit number, sub-index) for the mixer
    // project. none: nothing, no surface reaches the mixer.
    void (*SurfaceCommand)(int32_t code, int32_t value, int32_t unit, int32_t subIndex) = nullptr;
};
KOR_SERVICE(MixerUiService, mixerui)

namespace svc::mixerui {
void RefreshMixer();
int32_t MixerWindowOpen();
void LoadMixerSkin();
void OpenMixerWindow();
void FreeMixerSkin();
void FreeMixerBuffers();
void SetTrackLevel(ProjektInfo* pi, SampleInfo* si, int32_t level);
void SetTrackPan(ProjektInfo* pi, SampleInfo* si, int32_t pan);
int32_t TakeLevel(ProjektInfo* pi, SampleInfo* si);
void TakePan(ProjektInfo* pi, SampleInfo* si);
int32_t PairedTrack(ProjektInfo* pi, SampleInfo* si, SampleInfo** partner);
int32_t HasSurroundPanSettings(SampleInfo* si);
void SetSurroundPan(ProjektInfo* pi, SampleInfo* si, int32_t position);
void UpdateInputLabel(ProjektInfo* pi, SampleInfo* si);
void UpdateOutputLabel(ProjektInfo* pi, SampleInfo* si);
void UpdateMute(ProjektInfo* pi, SampleInfo* si);
void ShowTrack(ProjektInfo* pi, int32_t track);
int32_t GetBankStart();
int32_t TrackWindowBound(ProjektInfo* pi);
int32_t HeaderToolTipText(ProjektInfo* pi, int32_t id, int32_t track, char* text, int32_t size);
void FrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
void OpenTrackEffectOrder(ProjektInfo* pi, int32_t track);
void SetMasterOutputMode(ProjektInfo* pi, int32_t mode);
void SetProjectSurround(ProjektInfo* pi, int32_t on);
int32_t SetTrackMuteSolo(ProjektInfo* pi, SampleInfo* si, SampleInfo* partner, int32_t state, int32_t which,
                         int32_t exclusive);
void ToggleMixerWindow(ProjektInfo* pi);
int32_t IsMixerWindowOpen();
void SurfaceCommand(int32_t code, int32_t value, int32_t unit, int32_t subIndex);
}  // namespace svc::mixerui
