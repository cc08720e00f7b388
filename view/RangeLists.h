#pragma once
// The track view's side of a project's range and marker lists (creating and finding entries
// is core/RangeLists.h): copying and time-mapping entries, function-key ranges and
// numbered markers. Entries are PlayListEntry records: a range spans
// [ple_SourceStart, ple_SourceEnd), a marker stands at ple_SourceStart (== ple_SourceEnd).
// Every operation does nothing (null / 0) for a null project. thread: ui.
#include <cstdint>

#include "core/RangeLists.h"

struct ProjektInfo;
struct PlayListEntry;

int64_t RangeTimeStamp(const PlayListEntry* range);
void SetRangeTimeStamp(PlayListEntry* range, int64_t stamp);

// Copies between projects. Ranges inside [from, to], not "All", shifted by -from.
void CopyRangeEntries(ProjektInfo* source, ProjektInfo* destination, int32_t from, int32_t to);
// Markers at from <= position < to, to position - from + offset (scale > 0: scaled).
// flags 0x4000: option flags, values and range number are not taken; 0x8000: CD markers
// of the destination renumbered, rulers redrawn.
void CopyMarkerEntries(ProjektInfo* source, ProjektInfo* destination, int32_t from, int32_t to, int32_t offset,
                       uint32_t flags, double scale);
void CopyMarkerEntriesInclusive(ProjektInfo* source, ProjektInfo* destination, int32_t from, int32_t to,
                                int32_t offset, uint32_t flags);

// The program-wide time-code origin for projects that give none (the settings set them).
extern int64_t DefaultTimeCodeOriginMillis;
extern int64_t DefaultTimeCodeOriginSamples;
// Stamp relative to the origin, 0 .. 2147483647.
int32_t TimeStampToPosition(const ProjektInfo* pi, int64_t stamp, int32_t otherRate);
int32_t MapPositionByRangeTimeStamp(ProjektInfo* wave, ProjektInfo* other, int32_t position);
int32_t GetTimeStampedRange(ProjektInfo* pi, int32_t n, int32_t* count, PlayListEntry** entry);

PlayListEntry* RecallRangeF(ProjektInfo* pi, int32_t n);
PlayListEntry* StoreRangeF(ProjektInfo* pi, int32_t n);
void GotoMarkerNumber(ProjektInfo* pi, int32_t n);
// n > 0 that number, -1 the smallest free number, -2 a name asked for. Returns the marker.
PlayListEntry* SetMarkerAtCursor(ProjektInfo* pi, int32_t n, int32_t atPlayPosition, int32_t preferRecordPosition);
PlayListEntry* SetMarkerAtPlayUnit(ProjektInfo* pi);
int32_t SetMarkersAtRangeBorders(ProjektInfo* pi);
