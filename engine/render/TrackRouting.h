#pragma once
// Routing of virtual-project tracks and master sections as the engine and the mixer share it:
// where a track's output goes (a device list index, or another track when it feeds a bus),
// its sends, the renumbering of routing targets when tracks move, and the reassignment of
// master sections when the default device changes. The words themselves (bus flags, output
// target, mixer flags, send lists) are mixer/model/RoutingWords.h; a master section's output
// device is ms_Device. Sends and surround routing bits are the mixer's model (mixer/model),
// bus input buffers the mixer's.
//
// thread: ui unless told otherwise.
#include <cstdint>

#include "core/SampleInfo.h"
#include "engine/render/MasterSections.h"  // GetMasterSection, MasterSectionCount
#include "mixer/model/RoutingWords.h"

struct MasterSection;
struct ProjektInfo;

// RemapTrackRouting flags.
enum : int32_t {
    kRemapInserted = 0x1,
    kRemapDeleted = 0x2,
    kRemapMoved = 0x4,
    kRemapSubmixRemoved = 0x10,
    kRemapSendsRemoved = 0x20,
    kRemapCheckOnly = 0x10000,
};

bool IsSurroundProject(ProjektInfo* pi);
// "Multi IO" output mode: every track plays to its own device.
bool IsMultiOutputProject(ProjektInfo* pi);

int32_t& MasterDevice(MasterSection* ms);

// Output list index of a track; -1 for a track that feeds a bus. thread: any.
int32_t GetTrackOutputDevice(ProjektInfo* pi, SampleInfo* track);
bool IsBusOrAuxTrack(SampleInfo* track);
int32_t GetTrackSubmixTarget(ProjektInfo* pi, SampleInfo* track);
int32_t CountBusTracksAfter(ProjektInfo* pi, int32_t index);
int32_t CountTracksWithRoutingFlags(ProjektInfo* pi, uint32_t mask);
int32_t NextAuxTrackNumber(ProjektInfo* pi, SampleInfo* exceptTrack);
int32_t NextBusTrackNumber(ProjektInfo* pi, SampleInfo* exceptTrack);
bool TrackSendsTo(ProjektInfo* pi, SampleInfo* track, int32_t target);
void FreeTrackBusBuffers(ProjektInfo* pi, SampleInfo* track);
// 1, or 0 when the user cancelled a check (kRemapCheckOnly).
int32_t RemapTrackRouting(ProjektInfo* pi, int32_t a, int32_t b, int32_t flags);
bool IsTrackSurroundPanned(ProjektInfo* pi, SampleInfo* track);
int32_t GetTrackSurroundPair(ProjektInfo* pi, SampleInfo* track);
// oldDevice -1: the current default device. masterIndex < 0: every master on oldDevice.
void ReassignMasterDevices(ProjektInfo* pi, int32_t newDevice, int32_t oldDevice, int32_t masterIndex);
// Makes `device` the default play device and moves every open virtual project's masters and
// tracks that used the old one (masterIndex applies to `pi` only).
void SetDefaultPlayDevice(int32_t device, ProjektInfo* pi, int32_t masterIndex);
void SetProjectSampleRate(ProjektInfo* pi, int32_t rate);
