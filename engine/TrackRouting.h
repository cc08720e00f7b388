#pragma once
// Routing of virtual-project tracks and master sections as the engine and the mixer share it:
// where a track's output goes (a device list index, or another track when it feeds a bus),
// its sends, the renumbering of routing targets when tracks move, and the reassignment of
// master sections when the default device changes.
//
// Where the fields live: bus flags in si_StripGroup.sg_Kind, the output target in
// si_TrackSettings[3], the mixer flags in the flags of the track's real-time block, a master
// section's output device in ms_Device. Sends, surround routing bits and
// bus input buffers belong to the mixer and are reached through EngineHooks.
//
// thread: ui unless told otherwise.
#include <cstdint>

#include "core/SampleInfo.h"
#include "engine/MasterSections.h"  // GetMasterSection, MasterSectionCount

struct MasterSection;
struct ProjektInfo;

// sg_Kind
enum : uint32_t { kBusToBus = 0x1, kBusIsBus = 0x2, kBusIsAux = 0x4 };
// Master section flags read by the play units.
enum : uint32_t {
    kMasterAux1 = 0x200,
    kMasterAux2 = 0x400,
    kMasterAux1Own = 0x4000,
    kMasterAux2Own = 0x8000,
    kMasterCapture = 0x20000000,
};
// Mixer flag of a track: surround matrix encoding.
constexpr uint32_t kMixSurroundMatrix = 0x10000;
// RemapTrackRouting flags.
enum : int32_t {
    kRemapInserted = 0x1,
    kRemapDeleted = 0x2,
    kRemapMoved = 0x4,
    kRemapSubmixRemoved = 0x10,
    kRemapSendsRemoved = 0x20,
    kRemapCheckOnly = 0x10000,
};

// One send: target track index (-1 none) and its two values.
struct TrackSend {
    int32_t ts_Target;
    int32_t ts_Value1;
    int32_t ts_Value2;
};
struct TrackSendList {
    int32_t tsl_Count;
    TrackSend* tsl_Sends;
};
constexpr int32_t kMaxSendLists = 1024;

inline uint32_t& TrackBusFlags(SampleInfo* track) { return track->si_StripGroup.sg_Kind; }
// The word holds the render's bits beside the ui's: both change theirs with atomic
// read-modify-writes (so neither loses the other's) and read it whole. thread: any, real-time safe.
inline uint32_t LoadBusFlags(SampleInfo* track) { return __atomic_load_n(&track->si_StripGroup.sg_Kind, __ATOMIC_RELAXED); }
inline void SetBusBits(SampleInfo* track, uint32_t bits) {
    __atomic_fetch_or(&track->si_StripGroup.sg_Kind, bits, __ATOMIC_RELAXED);
}
inline void ClearBusBits(SampleInfo* track, uint32_t bits) {
    __atomic_fetch_and(&track->si_StripGroup.sg_Kind, ~bits, __ATOMIC_RELAXED);
}
int32_t& TrackOutputTarget(SampleInfo* track);
uint32_t TrackMixerFlags(SampleInfo* track);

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
