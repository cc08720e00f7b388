#pragma once
// A track's settings copied over a block the render may be playing: what the render reads is
// handed over as it does for every edit, never written under it.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

// thread: ui. The copy CopyTrackSettings makes, for a destination that playback may be reading:
// single words stored one at a time, the equalizer and the order published as sets, send tables,
// plug-ins and chains swapped in and the replaced ones retired (core/RtRetire.h), so each buffer
// plays the old or the new of each. The echo and reverb buffers stay the destination's (a longer
// delay than they hold waits for the next start); the dynamics' working values go by their own
// hand-over. copyFlags as CopyTrackSettings; exactly 0x800000 copies only the chains.
void CopyTrackBlockWhilePlaying(ProjektInfo* project, SampleInfo* destination, SampleInfo* source, uint32_t copyFlags);
