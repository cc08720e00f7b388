#pragma once
// Track-wise editing of virtual projects: the selected tracks (or the objects of the marked
// range on them) into the virtual clip, cut, deleted and pasted back over what is there or with
// ripple; whole tracks inserted empty, as copies, at the top, at the end or as buses. Each edit
// records its undo step as a state copy of the project afterwards (core/UndoCopies.h).
//
// The selected tracks are ri_StartChannel to ri_EndChannel of the marked range; with no track
// selected (ri_StartChannel < 0) the view's edit track.
//
// thread: ui. Not real-time safe. Tracks are unlinked under PlayBufferLock.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct MarkedRange;
struct PlayListEntry;

// Flags of CutTracks, DeleteTracksOrRange and PasteTracks.
enum : int32_t {
    kTrkEditUndo = 0x2,
    kTrkEditRipple = 0x10,
    kTrkEditAltCrossfades = 0x40,
    kTrkEditAllTracks = 0x80,
    kTrkEditLockedAnswered = 0x1000,
    kTrkEditSkipLocked = 0x4000,
};
// Flags of AddVipTracks.
enum : int32_t {
    kAddTrkCopy = 0x1,
    kAddTrkAppend = 0x2,
    kAddTrkTop = 0x4,
    kAddTrkUndo = 0x8,
    kAddTrkRedraw = 0x10,
    kAddTrkSubmix = 0x10000,
    kAddTrkAux = 0x20000,
};
// si_Flags of a VIP track read here.
enum : uint32_t { kTrkSolo = 0x4, kTrkSoloMuted = 0x10, kTrkLocked = 0x40 };

// A track like the prototype (length, format, bits, panes), not yet in the list; null on failure.
SampleInfo* NewTrackSample(ProjektInfo* pi, SampleInfo* prototype, int32_t index);
// Mono tracks stay in complete left/right pairs (one track appended to an odd count); the
// solo-muted bit follows the solo bits.
void FixStereoPairsAndFlags(ProjektInfo* pi);

// 1 done (also when not applicable: not a VIP or a wave view), 0 refused or a track could not
// be made (the tracks made before stay).
int32_t AddVipTracks(ProjektInfo* pi, int32_t flags, int32_t count);
// Message kMsgNewAuxBus (mixer/model/AuxSends.h): a bus track appended for an unassigned send
// of the object (entry n of its table) or, for none, of the current track's current send.
void CreateAuxBusForSend(PlayListEntry* object, int32_t n);
// count empty tracks in front of track `index` (clamped; the track count: after the last). 1, or 0
// when a track cannot be made.
int32_t InsertEmptyTracksAt(ProjektInfo* pi, int32_t index, int32_t count);

// The selected tracks (whole, or over the marked range) into a new virtual clip. 1 done, 0 not.
int32_t CopyTracksToClip(ProjektInfo* pi, int32_t wholeTracks, ProjektInfo** clipOut, int32_t forCut);
// Copy to the clip, then DeleteTracksOrRange with flags & 0x12. 1 done, 0 not.
int32_t CutTracks(ProjektInfo* pi, int32_t wholeTracks, int32_t flags);
int32_t DeleteTracksOrRange(ProjektInfo* pi, int32_t wholeTracks, int32_t flags);
// insertTracks: the clip's tracks become new tracks at the edit track; otherwise the clip's
// objects go at the range start over (or, with ripple, into) the tracks from the edit track.
int32_t PasteTracks(ProjektInfo* pi, int32_t insertTracks, int32_t flags);

// The transfer of a range of a wave-view VIP into another VIP through the virtual clip. Copy:
// the objects of the record's tracks over [ri_Left, ri_Right) (whole: the project); [Factors]
// "Flags5" bit 0x2000000 takes the markers along. 1 done, 0 refused or no clip.
int32_t CopyRangeTracksToClip(ProjektInfo* pi, const MarkedRange* range, int32_t whole);
// Paste: the clip into the target's tracks from position->ri_StartChannel at ri_Left; insert
// makes room of sourceLength; otherwise [position, + sourceLength) is replaced and what
// follows moves by targetLength - sourceLength; stretch gives the copies the time scale
// targetLength / sourceLength (0.5 to 2) instead (CopyObjectsShifted). Locked tracks are left alone unless [Factors] "Flags4" bit
// 0x2000. The copies are selected and named `name` (null: unchanged); position->ri_Right
// becomes the position plus the clip length. 1 done, 0 refused.
int32_t PasteIntoTracks(ProjektInfo* target, ProjektInfo* source, MarkedRange* position,
                        const MarkedRange* sourceRange, int32_t sourceLength, int32_t targetLength, int32_t insert,
                        int32_t alternative, int32_t stretch, const char* name);

// The providers of svc::edit::AddTrack and AddTrackLike: an empty track like the first after
// 0-based `after` (-1 at the top), or appended; null on failure.
SampleInfo* AddTrackAfter(ProjektInfo* vip, int32_t after);
SampleInfo* AppendTrackLikeFirst(ProjektInfo* vip);
