#pragma once
// The older virtual-project layouts that are only read (the play-list file "TOLM" "PLAY"
// and the older VIP files "VIP ", "VIP2", "VIP3"), their trailing take and marker lists, the
// VIP load entry, the chunks before a stored filter graph, and the track header buttons.
//
// Every count and size read is checked against what the file holds before it is used; a
// short read ends the reader with null (the VIP built so far stays open).
//
// thread: ui. Not real-time safe.
#include <cstdint>

#include "platform/base/Mmio.h"

struct ProjektInfo;
struct SampleInfo;

// Header controls in si_HeaderControls.hc_Words (their state words).
enum : uint32_t { kHcOn = 0x1, kHcSecondState = 0x2 };

constexpr int32_t kPlayListRecordBytes = 344;
constexpr int32_t kOldVipObjectBytes = 106;
constexpr int32_t kOldVipSourceBytes = 260;
constexpr int32_t kTakeRecordBytes = 62;
constexpr int32_t kMarkerRecordBytes = 50;
constexpr int32_t kGraphDescriptionBytes = 4096;

// The track's header buttons from its flags; other bits of the state words stay.
void SyncTrackButtons(ProjektInfo* vip, SampleInfo* si);

// Opens a virtual project file of any layout (load flags as LoadProjektFile; 0x40 other
// open mode, 0x80 no "cannot open" message). The VIP, or null.
ProjektInfo* LoadVirtualProject(const char* path, int32_t importOption, int32_t addToRecent, int32_t finish,
                                uint32_t loadFlags);
// The file stands after its eight tag bytes. The new VIP, or null.
ProjektInfo* LoadPlayListFile(plat::MmioHandle file, const char* path, int32_t importOption);
ProjektInfo* LoadOldVipFile(plat::MmioHandle file, const char* path, int32_t importOption);

// One older object record: 1 made or skipped, 0 refused (the load ends).
int32_t CreatePlayListObject(SampleInfo* track, const uint8_t* record, ProjektInfo* source);
int32_t CreateOldVipObject(SampleInfo* track, int32_t trackNumber, const uint8_t* record, ProjektInfo* source);

// With a counter record the lists are only counted. 1, or 0 on a short read or a count the
// file cannot hold.
struct OlderListCounts {
    int32_t olc_Takes;
    int32_t olc_Markers;
};
int32_t ReadTakeList(ProjektInfo* pi, plat::MmioHandle file, const char* path, OlderListCounts* counts);
int32_t ReadMarkerList(ProjektInfo* pi, plat::MmioHandle file, const char* path, OlderListCounts* counts);

// The "idrx" text and the "id2x" value before a stored filter graph.
extern char GraphDescription[kGraphDescriptionBytes];
extern uint32_t GraphValue;
void ClearGraphHeader();
int32_t ReadGraphDescription(plat::MmioHandle file, const char* path, const plat::MmioChunk& chunk);
int32_t ReadGraphValue(plat::MmioHandle file, const char* path, const plat::MmioChunk& chunk);

