#pragma once
// The mixer's whole-mix buttons of the tail group and the resets behind them: play/stop, AUX
// reset, FX reset, EQ reset, stereo and mono reset, FX mute; and the initial mixer state of a
// new or imported virtual project. Every reset writes the tracks' and master section 0's
// records, then refreshes the mixer.
// thread: ui. The render reads the values written here one word at a time; what a reset frees
// while playback runs (effect chains, plug-ins, echo and dynamics buffers) is left in place.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct TrackRtBlock;

namespace mixer {

struct SctrlControl;

enum : int32_t {
    kElPlayButton = 400, kElFxMute = 402, kElAuxReset = 403, kElFxReset = 404, kElStereoReset = 405,
    kElMonoReset = 406, kElEqReset = 435,
};

// The button creators (track 0xffff, column 0) and the binder of existing ones below a group.
SctrlControl* CreateAuxResetButton(SctrlControl* parent);
SctrlControl* CreateFxResetButton(SctrlControl* parent);
SctrlControl* CreateEqResetButton(SctrlControl* parent);
SctrlControl* CreateStereoResetButton(SctrlControl* parent);
SctrlControl* CreateMonoResetButton(SctrlControl* parent);
SctrlControl* CreateFxMuteButton(SctrlControl* parent);
void BindPlayButton(SctrlControl* c, int32_t track, int32_t column);
void MixerBindResetControls(SctrlControl* group);

void ClearAllAuxSends(ProjektInfo* pi);
void MixerResetTrackEffects(TrackRtBlock* block);
void ResetSurroundMasterSections(ProjektInfo* pi);
void MixerResetAllEffects(ProjektInfo* pi);
void MixerEqReset(ProjektInfo* pi);
void MixerFxReset(ProjektInfo* pi, int32_t withLevels);
void MixerStereoReset(ProjektInfo* pi);
void MixerMonoReset(ProjektInfo* pi);
void MixerMonoResetAll(ProjektInfo* pi);
void MixerSetupProject(ProjektInfo* pi);
// The confirmation of FX, stereo and mono reset; 1 go on. Once its box is cleared it is not
// asked again while the program runs.
int32_t ConfirmMixerReset(int32_t captionId);

}  // namespace mixer
