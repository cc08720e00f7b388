#pragma once
// The master strip of the mixer: its two output faders with the left/right link and Norm, the
// master equalizer knobs and switch, the effect switches, knobs and editors, mono, the output,
// routing and bounce buttons, mix to file, the peak displays; the callbacks that turn the
// controls into master section 0 and the refreshers that set them from it. Every callback acts
// on master section 0, whichever master column its control sits in.
// thread: ui. Not real-time safe; the render reads the words written here one at a time.
#include <cstdint>

struct ProjektInfo;

namespace mixer {

struct SctrlControl;

// Element ids of the master strip.
enum : int32_t {
    kElMasterVolume = 210, kElMasterEqKnob = 212, kElMasterFftKnob = 213, kElMasterSteKnob = 214,
    kElMasterCompressKnob = 215, kElMasterLimiterKnob = 216, kElMasterEqFreq = 217, kElMasterPeakMeter = 221,
    kElPeakText = 222, kElPeakDisplay = 223, kElMasterLink = 310, kElMasterDirx = 311, kElMasterNorm = 312,
    kElMasterFftButton = 313, kElMasterSteButton = 314, kElMasterCompressor = 318, kElMasterLimiter = 319,
    kElMasterEqButton = 320, kElMasterFftEdit = 324, kElMasterDestination = 325, kElMasterRouting = 326,
    kElMasterBouncing = 327, kElMasterMono = 328, kElMasterSlot = 329, kElMasterDehisser = 330,
    kElMasterDehisserEdit = 331, kElMasterCompressorEdit = 332, kElMasterLimiterEdit = 333,
    kElMasterDistortion = 334, kElMasterSlotMenu = 336, kElMasterAmpSim = 337, kElMasterRoomSim = 338,
    kElMasterVocoder = 339, kElMixToFile = 414, kElMixToName = 415, kElStaticMasterComp = 658,
    kElStaticMasterEq = 659, kElStaticMasterFft = 660, kElStaticMasterLimiter = 669, kElStaticMasterStereo = 670,
    kElStaticMasterDehiss = 671, kElStaticMasterDirx = 668,
};
// The master link group of the two faders.
constexpr int32_t kMasterLinkGroup = 64000;
// Master flag bits the strip switches.
enum : uint32_t { kMasterLinked = 0x1, kMasterDynamicsOn = 0x200000 };

// What the strip calls in the effect and routing side of the mixer; none: nothing happens (a
// switch answers 0, nothing opens).
struct MasterStripCalls {
    // EffectNumber n: mode 1 on, 0 off, 2 off without content, 3 on with content, -2 the state.
    int32_t (*EffectSwitch)(ProjektInfo* pi, int32_t effect, int32_t mode) = nullptr;
    void (*OpenEditor)(ProjektInfo* pi, int32_t effect, uint32_t flags) = nullptr;
    // The value of an effect's parameter in the master chain (type, parameter); 0 without it.
    int32_t (*ChainParameter)(ProjektInfo* pi, int32_t type, int32_t parameter, float* value) = nullptr;
    int32_t (*SetChainParameter)(ProjektInfo* pi, int32_t type, int32_t parameter, float value) = nullptr;
    void (*OutputMenu)(ProjektInfo* pi) = nullptr;
    void (*EffectOrderDialog)(ProjektInfo* pi) = nullptr;
    void (*PluginChains)(ProjektInfo* pi, int32_t on, int32_t master) = nullptr;
    // The chain editor of surround graph t (0 front, 1 rear, 2 LFE, 3 centre), the graph made.
    void (*SurroundChains)(ProjektInfo* pi, int32_t t) = nullptr;
    void (*EqualizerDialog)(ProjektInfo* pi) = nullptr;
    // The mix file's name asked (the name of the next mix to file).
    void (*AskMixFileName)(ProjektInfo* pi) = nullptr;
};
extern MasterStripCalls g_MasterStripCalls;

// Gives the controls of a master column their looks and callbacks (the layout places them).
void MixerBindMasterControls(ProjektInfo* pi, SctrlControl* column);

// Refreshers of the strip, all without notification.
void MixerUpdateMasterFaders(ProjektInfo* pi);
void MixerUpdateMasterEqKnobs(ProjektInfo* pi);
void MixerUpdateMasterLinkButton(ProjektInfo* pi);
void MixerUpdateMonoButton(ProjektInfo* pi);
void MixerUpdateMixToFileButton(ProjektInfo* pi);
// The compressor, limiter, FFT and stereo-enhancer knobs.
void MixerUpdateMasterEffectKnobs(ProjektInfo* pi);
void MixerClearFftButton(ProjektInfo* pi);
int32_t IsMixerMasterShown(ProjektInfo* pi);
// The plug-in switch and slot buttons of the first master section: each held slot's name, on
// while it runs.
void MixerUpdateMasterPluginSlots(ProjektInfo* pi);

// Output gain of a side (0 left, 1 right), linear; a single word the render reads per buffer.
void SetMasterGain(ProjektInfo* pi, int32_t side, float gain);
// Both gains raised so that the remembered playback peaks reach -0.09 dB. 0 without peaks
// (the user is told), 1 done.
int32_t MixerNormalizeMaster(ProjektInfo* pi);

// The dynamics dialog on master section 0's dynamics record (host kind 4): the master
// dynamics flag is set and the mixer refreshed. 1 on OK.
int32_t OpenMasterDynamicsDialog(ProjektInfo* pi);
// mode 1 sets the master dynamics flag, 0 clears it; other modes do nothing.
void SetMasterDynamicsFlag(int32_t mode, ProjektInfo* pi);

}  // namespace mixer
