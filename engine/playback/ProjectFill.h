#pragma once
// The fill of project play units: for a wave project, the channel samples at the unit's read
// position, following the play range (loop, stop, pre- and post-roll modes), backwards in
// reverse, resampled for varispeed, interleaved into the unit's ring buffer, with the play
// positions recorded for the cursor. Virtual projects go to their mix (engine/render/VipRender.h).
//
// thread: audio (through the buffer cycle), ui during preload and offline mixdown. Real-time
// safe once PrepareFillScratch ran: no allocation; file-backed samples read through the page
// cache (PageAccess). Failures return 0 and leave the ring buffer unwritten.
#include <cstdint>

struct PlayUnit;
struct ProjektInfo;
struct SampleInfo;

// thread: ui. The read scratch of file-backed samples for buffers of `frames` frames (memory
// type 12, grown only); 0 when memory ran out. FreeFillScratch at close.
int32_t PrepareFillScratch(int32_t frames);
void FreeFillScratch();

int32_t FillPlayUnitBuffer(PlayUnit* unit, int32_t finish, int32_t index, int32_t passOn, int32_t mixArg);
int32_t UpdatePlayUnitRange(PlayUnit* unit, int32_t* changed);
void ComputePlayRange(ProjektInfo* pi, int32_t markStart, int32_t markEnd, int32_t mode, int32_t* start,
                      int32_t* end);
int32_t GetPlayUnitFillPosition(PlayUnit* unit);
// 0 failure, 2 filled without meeting a range end, 1 a range end was met.
int32_t FillWaveForward(PlayUnit* unit, int32_t index, char* target);
int32_t FillWaveReverse(PlayUnit* unit, int32_t index, char* target);
int32_t ReadPlayUnitChannels(PlayUnit* unit, int32_t frames, int32_t index, char* target);
int32_t ReadChannelSamples(PlayUnit* unit, int32_t count, SampleInfo* si, char* buffer, int64_t position,
                           int32_t offset);
void QueuePlayPositions(PlayUnit* unit, int32_t position, int32_t frames);
void AddPeakPositionEntry(int32_t position);
void SilenceMutedSide(ProjektInfo* pi, PlayUnit* unit, char* buffer);
void ComputeBufferPeaks(const void* buffer, int32_t frames, int32_t bits, int32_t isFloat, int32_t channels,
                        int32_t* peakLeft, int32_t* peakRight);
void FillChannelsWithSilence(PlayUnit* unit, int32_t frames);
void RepeatLoopForward(PlayUnit* unit, int32_t frames, int32_t from, int32_t to);
void RepeatLoopBackward(PlayUnit* unit, int32_t frames, int32_t sourceEnd, int32_t destinationEnd);

// Writes the dirty cached pages of every file the project's playback reads (a wave project's
// file-backed channels, a virtual project's file-backed object sources) before offline
// mixdown and the CD preview. thread: ui. 0 when a write failed.
int32_t FlushProjectPages(ProjektInfo* pi);

void SetPlayRegion(int32_t start, int32_t end);
void ClipPlayRegionToProject(ProjektInfo* pi);
int32_t GetPlayRegionStart();
int32_t GetPlayRegionEnd();

// Position entries of the play-position list: output time (frames) and project position.
struct PeakPositionListEntry;
int64_t PositionEntryTime(const PeakPositionListEntry* e);
int32_t PositionEntryPosition(const PeakPositionListEntry* e);
// thread: ui. Makes sure the record pool can take a full list without growing on the
// playback thread.
void ReservePositionEntries();
