#pragma once
// The multi-word sets of a track's block that the render plays, handed over whole: the main
// thread builds a new set, swaps the block's pointer to it in one atomic store and retires the
// old one (core/RtRetire.h); the render latches the pointer once per buffer and plays that one
// set to the buffer's end. The block's own fields stay the main thread's (edited, saved, shown).
#include <cstdint>

#include "core/RtRecords.h"

struct TrackOrderSet {
    uint8_t tos_Codes[kEffectOrderBytes];  // at most 19 codes, zero-terminated
};

// The equalizer as the render runs it: the bands with their design, the output gain.
struct TrackEqSet {
    uint32_t tes_Serial;  // new for every set, so the render knows when to load its coefficients
    uint32_t tes_Flags;   // kEqSetClearHistories: the render starts the filters from silence
    EqBand tes_Bands[4];
    float tes_OutputGainDb;
    float tes_Coefficients[4][6];  // words 0-5 of each band's filter state
};

constexpr uint32_t kEqSetClearHistories = 0x1;

// thread: main. The order published, then stored in the block (byte 19 always 0). Null codes:
// the block's own order published as it stands.
void SetTrackEffectOrder(TrackRtBlock* block, const uint8_t* codes);
// thread: main. A designed equalizer published (designed: the four filter states made for bands).
void PublishTrackEqSet(TrackRtBlock* block, const EqBand* bands, float outputGainDb, const EqBandFilter* designed);
// thread: main. The equalizer set retired: the render reads the block itself again.
void DropTrackEqSet(TrackRtBlock* block);
// thread: main. Every set of a block that is freed or replaced retired.
void RetireTrackSets(TrackRtBlock* block);
// thread: main. A block copied from another: the copy names no set (they are the source's).
void ForgetTrackSets(TrackRtBlock* copy);

// thread: main. A section's equalizer (a master section, a surround channel) published the same
// way (EqPlayback); flags as tes_Flags. False when no memory was had (the render keeps the set
// it has).
bool PublishEqSet(EqPlayback* playback, const EqBand* bands, float outputGainDb, const EqBandFilter* designed,
                  uint32_t flags);
// thread: main. The section's set published again as a new set with these flags (the render's
// filters restart from it); nothing without a set.
void RenewEqSet(EqPlayback* playback, uint32_t flags);
// thread: main. The section's set retired (the section is freed or replaced whole).
void DropEqSet(EqPlayback* playback);

// thread: audio, real-time safe. The order the render plays in this buffer: the published one,
// or the block's own before any was published.
const uint8_t* PlayedEffectOrder(const TrackRtBlock& block);
// thread: audio, real-time safe. The equalizer set of this buffer (none published: null).
const TrackEqSet* PlayedEqSet(const TrackRtBlock& block);
// thread: audio, real-time safe. A section's equalizer set of this buffer (none published: null).
const TrackEqSet* PlayedEqSet(const EqPlayback& playback);
