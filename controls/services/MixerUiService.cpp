#include "controls/services/MixerUiService.h"

KOR_SERVICE_STORAGE(MixerUiService, mixerui)

namespace svc::mixerui {

void RefreshMixer() {
    if (g_table.RefreshMixer) g_table.RefreshMixer();
}

int32_t MixerWindowOpen() {
    if (g_table.MixerWindowOpen) return g_table.MixerWindowOpen();
    return -1;
}

void LoadMixerSkin() {
    if (g_table.LoadMixerSkin) g_table.LoadMixerSkin();
}

void OpenMixerWindow() {
    if (g_table.OpenMixerWindow) g_table.OpenMixerWindow();
}

void FreeMixerSkin() {
    if (g_table.FreeMixerSkin) g_table.FreeMixerSkin();
}

void FreeMixerBuffers() {
    if (g_table.FreeMixerBuffers) g_table.FreeMixerBuffers();
}

}  // namespace svc::mixerui
