#pragma once
// Which tracks sound: the mixer's mute and solo switches of a track (TrackMixFlags), solo spread
// along submix routing, and the audible bits. The track view keeps the saved copies in the
// flag word and hands the states to the render (view/HeaderClicks.h ApplyMuteSoloStates).
// thread: main.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

enum : uint32_t { kMixMute = 0x2, kMixSolo = 0x4, kMixAudible = 0x40, kMixAutomation = 0x100 };
// Routing kinds a track keeps with its strip (sg_Kind): member of a submix, receives a submix.
enum : uint32_t { kRouteToBus = 0x1, kRouteIsBus = 0x2 };

uint32_t TrackMixFlags(const SampleInfo* track);
void SetTrackMixBit(SampleInfo* track, uint32_t bit, bool on);

// Sets or clears solo on t and along the routing: soloing a bus solos its unmuted feeders
// (followFeeders) and the buses downstream (followTargets); releasing a track releases its bus
// unless another soloed track feeds it, and from there the buses further down.
void SetSoloLinked(ProjektInfo* pi, SampleInfo* t, int32_t state, int32_t followFeeders, int32_t followTargets);
// Audible = not muted; with any solo, audible = soloed (a soloed track sounds even when muted).
void UpdateTrackAudibility(ProjektInfo* pi);
