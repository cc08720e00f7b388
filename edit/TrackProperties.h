#pragma once
// The track-wise rules of the track properties: the partner of a stereo pair of mono tracks,
// the output and record input the next track gets from "Track/Dev +", and the record file
// names given to every track at once (made unique in the project, so two tracks never record
// into one file).
//
// thread: ui. Nothing here allocates beyond the names it returns.
#include <cstdint>
#include <string>

struct ProjektInfo;
struct SampleInfo;

// Format flags of a pair: 0x800 the left member (partner next), 0x1000 the right one (partner
// previous); 0x1000 is tested first. Null without a pair.
SampleInfo* GetPairedTrack(ProjektInfo* vip, SampleInfo* track);

// Track record flags used by the track properties.
constexpr uint32_t kTrackArmedAudio = 0x100, kTrackMidiOverride = 0x400, kTrackLinked = 0x8000,
                   kTrackTwoChannelSurround = 0x10000, kTrackSurroundState = 0x40000,
                   kTrackSurroundActive = 0x40000000, kTrackRecordToRam = 0x20000000, kTrackArmedMidi = 0x10000000;

// What "Track/Dev +" gives the next track.
struct NextOutput {
    int32_t device;
    int32_t pan;        // kKeepPan: unchanged
};
constexpr int32_t kKeepPan = INT32_MIN;
// devices: the usable output devices; d, channels and pan: this track's.
NextOutput NextTrackOutput(int32_t devices, int32_t d, int32_t recordChannels, int32_t pan);
struct NextInput {
    int32_t device;
    int32_t channels;
    bool arm;           // when this track is armed for audio
};
NextInput NextTrackInput(int32_t devices, int32_t i, int32_t recordChannels);
// Applies both to the track after `index` (what == 1 output, 2 input, 3 both); false when
// there is no next track. Nothing changes without devices of the kind.
bool ApplyNextTrackRouting(ProjektInfo* vip, int32_t index, int32_t what, int32_t outputDevices, int32_t inputDevices);

// The record-name menu commands.
enum : int32_t {
    kRecNameProjectNumber = 39760,
    kRecNameTrackNumber = 39761,
    kRecNameTrack = 39762,
    kRecNameNumberTrack = 39763,
    kRecNameProjectTrack = 39764,
};
// Gives every track of the VIP the record file the command names ("<name>.wav", no folder;
// blanks, points and colons become underscores), `current` the track whose record file
// command 39761 starts from. A name an earlier track already has gets "_2", "_3", ... ;
// false for an unknown command.
bool NameTrackRecordFiles(ProjektInfo* vip, int32_t command, int32_t current);
// The name before uniqueness (no extension), for track t counted from 1.
std::string TrackRecordName(ProjektInfo* vip, int32_t command, SampleInfo* current, int32_t currentIndex,
                            SampleInfo* track, int32_t t);
