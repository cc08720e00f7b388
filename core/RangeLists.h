#pragma once
// The list logic of a project's range list (named spans) and marker list (named positions,
// kept ordered): creating and finding entries. Entries are PlayListEntry records: a range
// spans [ple_SourceStart, ple_SourceEnd), a marker stands at ple_SourceStart (==
// ple_SourceEnd). Here, below the loaders, so that the file readers make entries the way the
// track view does; the view's commands on the lists are in view/RangeLists.h.
// Every operation does nothing (null / 0) for a null project. thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

// Where the entry words live in a PlayListEntry.
//   range: ple_Top/ple_Bottom upper/lower value, ple_Flags kind flags, ple_Flags2 option
//   flags, time stamp in ple_Value4 (low) / ple_Value5 (high), ple_EditState state flags,
//   ple_Value2 the extra word, ple_FileName the comment (260 bytes).
//   marker: ple_Flags kind flags, ple_Flags2 option flags, ple_Group the range number,
//   ple_Top/ple_Bottom, ple_Value1 the extra word, ple_FileName the CD text, ple_CdText
//   the CD block (1288 bytes).
enum : uint32_t {
    kRangeTimeStamped = 0x200,    // option flags
    kRangePlaceholder = 0x100,    // state flags: a name request may replace the entry
    kMarkerCdTrack = 0x200,
    kMarkerCdSubIndex = 0x400,
    kMarkerCdPause = 0x800,
    kMarkerCdEnd = 0x1000,
    kMarkerLowerLane = 0x6000,
    kMarkerCdAny = 0xE00,
    kMarkerHasRange = 0x1,        // option flags: the marker carries a function-key range
};

struct RangeRequest {
    int32_t start;
    int32_t end;
    int32_t top;     // upper value
    int32_t bottom;  // lower value
    const char* name;  // null: empty
    // 0 reuse an entry of these bounds and name; 1 always add; 2 fail when one of these
    // bounds exists; 3 like 0, and a placeholder or function-key entry of these bounds is
    // taken over.
    int32_t mode;
};
struct CursorRequest {
    int32_t position;
    const char* name;
    int32_t alwaysAdd;  // 0: reuse a marker already at the position
};

// Only wave and virtual projects have the lists; other kinds give an internal-failure report.
PlayListEntry* NewRangeEntry(ProjektInfo* pi, const RangeRequest& request);
PlayListEntry* NewCursorEntry(ProjektInfo* pi, const CursorRequest& request);
// Before the markers that share its position.
void InsertMarkerSorted(ProjektInfo* pi, PlayListEntry* entry);
PlayListEntry* FindRangeByName(ProjektInfo* pi, const char* name);
PlayListEntry* FindMarkerAt(ProjektInfo* pi, int32_t position);
// numbered: a non-CD marker also matches when its name continues with a non-digit.
PlayListEntry* FindMarkerByName(ProjektInfo* pi, const char* name, int32_t numbered);
PlayListEntry* FindNumberedMarker(ProjektInfo* pi, int32_t n);
PlayListEntry* IsMarkerInList(ProjektInfo* pi, const PlayListEntry* entry);
