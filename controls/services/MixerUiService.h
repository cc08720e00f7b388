#pragma once
// Service: Mixer UI. Calls from the windows into the mixer: its window, its skin and buffers, and
// its view of the tracks.
// Provider: mixer (waiting)
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;

struct MixerUiService {
    // Refreshes the mixer for the current play project. none: nothing.  [waiting]
    void (*RefreshMixer)() = nullptr;
    // At exit: 1 while a mixer window is open, 0 when none.
    // none: -1, the stored state is kept.  [waiting]
    int32_t (*MixerWindowOpen)() = nullptr;
    // Start-up: the mixer window classes and skin. none: nothing.  [waiting]
    void (*LoadMixerSkin)() = nullptr;
    // Start-up: the mixer window, when its own open flag is set. none: nothing.  [waiting]
    void (*OpenMixerWindow)() = nullptr;
    // Shutdown: the mixer skin. none: nothing.  [waiting]
    void (*FreeMixerSkin)() = nullptr;
    // Shutdown: the mixer buffers. none: nothing.  [waiting]
    void (*FreeMixerBuffers)() = nullptr;
};
KOR_SERVICE(MixerUiService, mixerui)

namespace svc::mixerui {
void RefreshMixer();
int32_t MixerWindowOpen();
void LoadMixerSkin();
void OpenMixerWindow();
void FreeMixerSkin();
void FreeMixerBuffers();
}  // namespace svc::mixerui
