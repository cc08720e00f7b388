#pragma once
// The strip of skinned controls every track of a virtual project has in the mixer: the
// builder, the callbacks that turn control values into the track's mixer settings, the
// refreshers that set the controls from the track, and the value laws they share.
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

namespace mixer {

struct SctrlControl;

// Element ids of the strip.
enum : int32_t {
    kElVolumeFader = 200, kElPanKnob = 201, kElAuxKnob = 202, kElEqKnob = 203, kElDelayKnob = 204, kElDynKnob = 205,
    kElSurPanDisplay = 206, kElGainFader = 207, kElEqFreqKnob = 208, kElDistKnob = 197, kElDynThreshKnob = 199,
    kElDelayLenKnob = 198, kElTrackLink = 300, kElMuteButton = 301, kElSoloButton = 302, kElDirxButton = 303,
    kElTrackInfo = 304, kElAutoButton = 305, kElClipButton = 307, kElTrackDest = 270, kElTrackRouting = 271,
    kElAuxDest = 272, kElEqButton = 274, kElDynButton = 275, kElDelayButton = 276, kElTrackInfo2 = 277,
    kElAuxRouting = 278, kElTrackInput = 279, kElTrackInput2 = 280, kElDistButton = 281, kElTrackFxPage = 282,
    kElPluginSlot = 283, kElPluginSlotMenu = 284, kElTrackMonitoring = 285, kElTrackPeakMeter = 220,
    kElPeakMeterType = 225, kElStaticMute = 640, kElStaticSolo = 641, kElStaticDirx = 642, kElStaticAuto = 643,
    kElStrip = 704,
};
// TrackMixFlags bits the strip switches (besides mute and solo).
enum : uint32_t {
    kStripLinked = 0x1, kStripPlugins = 0x800, kStripDynOn = 0x200000, kStripEqBypassed = 0x400000,
    kStripDelayOn = 0x800000, kStripDistOn = 0x8000000,
};

// Builds the children of a track's strip group (the layout places them afterwards).
void MixerBuildTrackStrip(ProjektInfo* pi, SctrlControl* strip, int32_t track);

// Refreshers: the strip's controls follow the track. flags (masked with 0x32) go to the
// set-value call.
void MixerUpdatePanKnob(ProjektInfo* pi, SampleInfo* track, uint32_t flags);
void MixerUpdateGainFader(ProjektInfo* pi, SampleInfo* track);
void MixerUpdateEqKnobs(ProjektInfo* pi, SampleInfo* track);
void MixerUpdateDynKnob(ProjektInfo* pi, SampleInfo* track);
void MixerUpdateDistKnob(ProjektInfo* pi, SampleInfo* track);
void MixerUpdateDelayKnob(ProjektInfo* pi, SampleInfo* track);
void MixerUpdatePluginButton(ProjektInfo* pi, SampleInfo* track);
// The plug-in slot buttons: each held slot's name, on while it runs; the others empty and off.
void MixerUpdatePluginSlots(ProjektInfo* pi, SampleInfo* track);
// Every refresher of one track's strip.
void MixerUpdateTrackStrip(ProjektInfo* pi, SampleInfo* track);

// Stores a pan value (-32768..32767) and refreshes what shows it.
void SetTrackPan(ProjektInfo* pi, SampleInfo* track, int32_t index, int32_t value);

// The EQ frequency knob law: 10 Hz at 0 .. about 25 kHz at 1.
double KnobToEqFreq(double x);
double EqFreqToKnob(double freq);
// The pan knob's display value (dB of the weaker side, -90..90) and back.
double PanPosToDisplay(double x);
double PanDisplayToPos(double v);
// "0.0", "-6.0", "-90", "90" ...; size >= 16.
void PanText(double x, char* text, int32_t size);

// The strips' surround displays: the source dot at a position (the envelopes where the track's
// surround automation is on and no open panner writes, else the static source), the five
// speaker dots, and both after a re-layout with the range start. thread: ui.
void MixerUpdateSurroundPositions(ProjektInfo* pi, int32_t position);
void MixerUpdateSpeakerLayout(ProjektInfo* pi);
void MixerUpdateSurroundDisplays(ProjektInfo* pi);

}  // namespace mixer
