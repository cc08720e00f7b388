#pragma once
// The four-band equalizer of tracks, objects, master sections and surround channels: band
// defaults, the objects' on-demand blocks, the per-buffer filtering and its meters.
#include <cstdint>

struct EqBand;
struct EqBlock;
struct EqBandFilter;
struct PlayListEntry;
struct ProjektInfo;
struct MasterSection;
struct EqPlayback;
struct TrackRtBlock;

// The objects' blocks (InitEqBands, GetObjectDspSettings, ...) live with the object record.
#include "core/ObjectDspSettings.h"

// channels 2 both channels of the interleaved buffer; else every second sample from buffer.
void RunEqBlock16(EqBandFilter* states, const EqBand* bands, int32_t n, int16_t* buffer, int32_t frames,
                  int32_t channels, float outputGainDb);
void RunEqBlockFloat(EqBandFilter* states, const EqBand* bands, int32_t n, float* buffer, int32_t frames,
                     int32_t channels, float outputGainDb);
// thread: main. The track's equalizer (its bands and output gain as they now stand) designed for
// the project's rate and handed to the render whole (core/RtTrackSets.h): heard from the next
// buffer, never half of it.
void PublishTrackEq(ProjektInfo* project, TrackRtBlock* block);
void RunTrackEq16(TrackRtBlock* block, int16_t* buffer, int32_t frames, int32_t channels);
void RunTrackEqFloat(TrackRtBlock* block, float* buffer, int32_t frames, int32_t channels);
void RunObjectEq16(PlayListEntry* object, int16_t* buffer, int32_t frames, int32_t channels);
void RunObjectEqFloat(PlayListEntry* object, float* buffer, int32_t frames, int32_t channels);
// thread: main. A section's equalizer (a master section's, a surround channel's: its bands and
// output gain as they now stand) designed for the project's rate, stored in its block and handed
// to the render whole (the EqPlayback): heard from the next buffer, never half of it.
void PublishSectionEq(ProjektInfo* project, EqBlock* block, EqPlayback* playback);
// thread: main. The same for bands and an output gain given aside (a reset): designed and
// handed to the render first; the block takes bands, gain and design together once no buffer
// can still be filtering with it (at once while none runs).
void PublishSectionEqBands(ProjektInfo* project, EqBlock* block, EqPlayback* playback, const EqBand* bands,
                           float outputGainDb);
void PublishMasterEq(ProjektInfo* project, MasterSection* ms);
void PublishSurroundEq(ProjektInfo* project, int32_t channel);
// thread: main. A load wrote the block: its equalizer handed over as it stands, coefficients
// and all. Without a set published before nothing happens: the render still reads the block.
void RepublishSectionEq(EqBlock* block, EqPlayback* playback);
// thread: main. The render's filters start from silence with the set they play (playback
// starts, a reset); nothing without a set.
void RestartSectionEq(EqPlayback* playback);
// thread: main. The section's set retired (the section is freed or copied over).
void DropSectionEq(EqBlock* block, EqPlayback* playback);
void RunMasterEq16(MasterSection* ms, int16_t* buffer, int32_t frames, int32_t channels);
void RunMasterEqFloat(MasterSection* ms, float* buffer, int32_t frames, int32_t channels);
void RunSurroundEq16(ProjektInfo* project, int16_t* buffer, int32_t frames, int32_t channels, int32_t channel);
void RunSurroundEqFloat(ProjektInfo* project, float* buffer, int32_t frames, int32_t channels, int32_t channel);
