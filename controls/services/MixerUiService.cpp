/*
 * Forwards the windows' mixer calls to the functions a provider has put into the table g_table.
 * Each function tests its own slot right before the call, so a partly filled table works and an
 * empty slot never leads to a call through null. With an empty slot the void calls do nothing,
 * except that a level is still stored in the track, and the others return a fallback of 0 or -1 on
 * which the caller acts. Arguments are passed on unchecked.
 */
#include "controls/services/MixerUiService.h"

#include "core/SampleInfo.h"

KOR_SERVICE_STORAGE(MixerUiService, mixerui)

namespace svc::mixerui {

void RefreshMixer() {
    if (g_table.RefreshMixer) g_table.RefreshMixer();
}

// The fallback is -1 and not 0, because 0 is a real answer (no window open) and would overwrite
// the stored state at exit.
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

// The early return keeps the two paths apart: with a provider the level is left wholly to it, and
// the store below is skipped. Without one, level goes into si_Volume as it is, with no range
// check; a null si is ignored and pi is not used.
void SetTrackLevel(ProjektInfo* pi, SampleInfo* si, int32_t level) {
    if (g_table.SetTrackLevel) return g_table.SetTrackLevel(pi, si, level);
    if (si) si->si_Volume = level;
}

void SetTrackPan(ProjektInfo* pi, SampleInfo* si, int32_t pan) {
    if (g_table.SetTrackPan) g_table.SetTrackPan(pi, si, pan);
}

int32_t TakeLevel(ProjektInfo* pi, SampleInfo* si) {
    if (g_table.TakeLevel) return g_table.TakeLevel(pi, si);
    return 0;
}

void TakePan(ProjektInfo* pi, SampleInfo* si) {
    if (g_table.TakePan) g_table.TakePan(pi, si);
}

// On the fallback path *partner is not written, so the caller must test the result before reading
// it or set it beforehand.
int32_t PairedTrack(ProjektInfo* pi, SampleInfo* si, SampleInfo** partner) {
    if (g_table.PairedTrack) return g_table.PairedTrack(pi, si, partner);
    return 0;
}

int32_t HasSurroundPanSettings(SampleInfo* si) {
    if (g_table.HasSurroundPanSettings) return g_table.HasSurroundPanSettings(si);
    return 0;
}

void SetSurroundPan(ProjektInfo* pi, SampleInfo* si, int32_t position) {
    if (g_table.SetSurroundPan) g_table.SetSurroundPan(pi, si, position);
}



void UpdateInputLabel(ProjektInfo* pi, SampleInfo* si) {
    if (g_table.UpdateInputLabel) g_table.UpdateInputLabel(pi, si);
}

void UpdateOutputLabel(ProjektInfo* pi, SampleInfo* si) {
    if (g_table.UpdateOutputLabel) g_table.UpdateOutputLabel(pi, si);
}

void UpdateMute(ProjektInfo* pi, SampleInfo* si) {
    if (g_table.UpdateMute) g_table.UpdateMute(pi, si);
}

void ShowTrack(ProjektInfo* pi, int32_t track) {
    if (g_table.ShowTrack) g_table.ShowTrack(pi, track);
}

int32_t GetBankStart() {
    if (g_table.GetBankStart) return g_table.GetBankStart();
    return 0;
}

// Here -1 means no bound, so the whole track count applies; 0 would be read as a bound before the
// first track.
int32_t TrackWindowBound(ProjektInfo* pi) {
    if (g_table.TrackWindowBound) return g_table.TrackWindowBound(pi);
    return -1;
}

// With an empty slot the buffer text stays untouched, not even terminated, so it may be used only
// when the result is 1.
int32_t HeaderToolTipText(ProjektInfo* pi, int32_t id, int32_t track, char* text, int32_t size) {
    if (g_table.HeaderToolTipText) return g_table.HeaderToolTipText(pi, id, track, text, size);
    return 0;
}

void FrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (g_table.FrameMessage) g_table.FrameMessage(message, wParam, lParam);
}

void OpenTrackEffectOrder(ProjektInfo* pi, int32_t track) {
    if (g_table.OpenTrackEffectOrder) g_table.OpenTrackEffectOrder(pi, track);
}

void SetMasterOutputMode(ProjektInfo* pi, int32_t mode) {
    if (g_table.SetMasterOutputMode) g_table.SetMasterOutputMode(pi, mode);
}

void SetProjectSurround(ProjektInfo* pi, int32_t on) {
    if (g_table.SetProjectSurround) g_table.SetProjectSurround(pi, on);
}

// A result of 0 hands the work back: the caller must then set the track bits itself. For example,
// which 4 with state 1 and exclusive 1 asks for solo on this track after clearing the other solos.
int32_t SetTrackMuteSolo(ProjektInfo* pi, SampleInfo* si, SampleInfo* partner, int32_t state, int32_t which,
                         int32_t exclusive) {
    if (g_table.SetTrackMuteSolo) return g_table.SetTrackMuteSolo(pi, si, partner, state, which, exclusive);
    return 0;
}

void ToggleMixerWindow(ProjektInfo* pi) {
    if (g_table.ToggleMixerWindow) g_table.ToggleMixerWindow(pi);
}

// Unlike MixerWindowOpen, this falls back to 0, since a command's check mark needs a plain yes or
// no.
int32_t IsMixerWindowOpen() {
    if (g_table.IsMixerWindowOpen) return g_table.IsMixerWindowOpen();
    return 0;
}

void SurfaceCommand(int32_t code, int32_t value, int32_t unit, int32_t subIndex) {
    if (g_table.SurfaceCommand) g_table.SurfaceCommand(code, value, unit, subIndex);
}

}  // namespace svc::mixerui
