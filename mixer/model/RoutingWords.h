#pragma once
// The routing words of a track as the mixer's model writes them and the render reads them: the
// bus kind bits (si_StripGroup.sg_Kind), the output target (si_TrackSettings[3]), the mixer
// flags of the track's real-time block, and the send lists the render mixes through.
// The queries over them that need the device layer are engine/render/TrackRouting.h.
#include <cstdint>

#include "core/RecordWords.h"
#include "core/RenderWords.h"
#include "core/SampleInfo.h"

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
inline uint32_t LoadBusFlags(SampleInfo* track) { return RenderLoad(track->si_StripGroup.sg_Kind); }
inline void SetBusBits(SampleInfo* track, uint32_t bits) { RenderFetchOr(track->si_StripGroup.sg_Kind, bits); }
inline void ClearBusBits(SampleInfo* track, uint32_t bits) { RenderFetchAnd(track->si_StripGroup.sg_Kind, ~bits); }
inline int32_t& TrackOutputTarget(SampleInfo* track) { return track->si_TrackSettings[kTsOutputDevice]; }
inline uint32_t TrackMixerFlags(SampleInfo* track) { return RenderLoad(track->si_Rt.tr_Flags); }
