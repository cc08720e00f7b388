#pragma once
// The wave clip: copy and cut make a new clip project from the marked range, paste inserts
// it at the cursor and moves what follows. The clip is the project marked as such when it
// was made (project/SpecialProjects.h), never one found by its name.
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct ListHeader;

// 1 when the clip was made (also when the copy was then stopped and the clip closed), 0 when
// refused or the clip could not be made.
int32_t CopyToClip(ProjektInfo* pi);
// flags 0x1 redraw. 0 when refused, otherwise 1.
int32_t CutToClip(ProjektInfo* pi, int32_t flags);
// count copies at the range start. 1 done, 0 not.
int32_t PasteClip(ProjektInfo* pi, int32_t count, int32_t redraw, int32_t shiftFlags);
// count copies of the clip track's [from, from + clipLength) frames at position; the copies made.
int32_t PasteTrackNTimes(ProjektInfo* pi, ProjektInfo* clip, int32_t projectTrack, int32_t clipTrack,
                         int32_t position, int32_t from, int32_t clipLength, int32_t count, int32_t trackIndex);
// The wave clip written over the project from the range start: replacing, added to what is
// there, or crossfaded into the span that ends at the range start (the marked range is
// [tempStart, tempEnd) while its undo step is taken). 1 done, 0 refused or aborted.
int32_t OverwriteWithClip(ProjektInfo* pi);
int32_t MixWithClip(ProjektInfo* pi);
int32_t CrossfadeWithClip(ProjektInfo* pi, int32_t tempStart, int32_t tempEnd);
// 1 when the first min(track counts) tracks agree in mono/stereo; else the message and 0.
int32_t CheckClipChannelLayout(ProjektInfo* pi, ProjektInfo* clip);
// Copies of the ranges inside [from, end] (markers: in [from, end)) of `list` into `to`,
// shifted by offset - from and kept in position order. The caller holds the list lock.
void CopyRangeEntries(ListHeader* list, ListHeader* to, int32_t* count, int32_t from, int32_t end, int32_t offset,
                      bool markers);
