#pragma once
// The routing and status labels of a track strip and the master destination: where the track
// plays to, what it records from, its name and number with the bus kind, whether its effect
// chain plays anything. Each follows the project's records; a track without a strip (or a strip
// without the element) is skipped, so they may run with the mixer closed.
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

namespace mixer {

struct SctrlControl;

// TRACKDEST_BUTTON: the bus it feeds, the surround pair, "StMast" or the output number.
void MixerUpdateOutputLabel(ProjektInfo* pi, SampleInfo* track);
// TRACKINPUT_BUTTON and TRACKINPUT2_BUTTON: the record input and arm state; TRACKMONITORING_BUTTON.
void MixerUpdateInputLabel(ProjektInfo* pi, SampleInfo* track);
// MASTER_DESTINATION: "number:device name" of the master section's output.
void MixerUpdateMasterDestination(ProjektInfo* pi, int32_t master);
// TRACKINFO_BUTTON (the name, short names for the surround channels) and TRACKINFO2_BUTTON (the
// number), both lit by the bus kind.
void MixerUpdateTrackInfoButton(ProjektInfo* pi, SampleInfo* track);
// TRACKFXPAGE_BUTTON: lit while the track's chain plays an offered effect.
void MixerUpdateFxIndicator(ProjektInfo* pi, SampleInfo* track);
// All of the above of one track.
void MixerUpdateStripLabels(ProjektInfo* pi, SampleInfo* track);

// The master destination text of a device number: "???" (-1), "-------" (other negatives),
// "%ld:%s" with a name over 18 characters cut to 9, "..." and its last 6. size >= 64.
void MasterDestinationText(int32_t device, const char* name, char* text, int32_t size);

}  // namespace mixer
