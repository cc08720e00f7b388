#pragma once
// The surround master group of the mixer (GROUP_SURROUND): six output channels (FL, C, FR, RL,
// RR, LFE) with level fader, limiter, equalizer and delay knobs, solo and plug-in switches, the
// surround FFT filter, link and device buttons. Window tier, ui thread.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

namespace mixer {

struct SctrlControl;

// Element ids of the group.
enum : int32_t {
    kSurVolumeFader = 350, kSurLimiterKnob = 351, kSurEqKnob = 352, kSurDelayKnob = 353, kSurPeakMeter = 354,
    kSurLinkButton = 360, kSurInfoButton = 361, kSurFftButton = 363, kSurDirxButton = 364, kSurSoloButton = 365,
};
constexpr uint32_t kMasterSurroundFftFlag = 0x40000;

// The speaker whose output volume a channel's fader sets (-1: the LFE volume).
int32_t SurroundChannelSpeaker(int32_t channel);
// Binds the group's controls of the project's mixer root and sets them from the project.
void MixerBindSurroundGroup(ProjektInfo* pi);
// The refreshers.
void MixerUpdateSurroundFaders(ProjektInfo* pi);
void MixerUpdateSurroundLimiterKnobs(ProjektInfo* pi);
void MixerUpdateSurroundEqKnobs(ProjektInfo* pi);
// A right click on a channel's EQ knob: the equalizer dialog over that surround channel
// (0 to 5); none: nothing opens.
extern void (*SurroundEqDialog)(ProjektInfo* pi, int32_t channel);
// The echo dialog over a channel's echo (its delay knob's right click), set by the wiring.
extern void (*SurroundEchoDialog)(ProjektInfo* pi, int32_t channel);
void MixerUpdateSurroundDelayKnobs(ProjektInfo* pi);
void MixerUpdateSurroundSolo(ProjektInfo* pi);
// The knobs' texts.
void SurroundLimiterText(int32_t type, double position, char* text, int32_t size);
void SurroundEqText(int32_t band, double gainDb, char* text, int32_t size);

}  // namespace mixer
