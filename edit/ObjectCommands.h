#pragma once
// The object commands of a virtual project: each is one numbered operation on the objects of
// a track (ObjectOpOnTrack), run over all tracks, then the command's bookkeeping (a change
// counted, a redraw or the selection display, an undo copy named by its string). Group numbers
// tie objects together; new copies get fresh numbers so that they never join their source's
// group. The commands do nothing unless the project is a virtual project.
//
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

// Object operation codes.
enum : int32_t {
    kOpDeleteSelected = 1,
    kOpSelectIn = 2,
    kOpDeselectIn = 3,
    kOpToggleSelection = 4,
    kOpLock = 5,
    kOpUnlock = 6,
    kOpSplit = 7,
    kOpSetHotspot = 8,
    kOpDeleteUnselected = 9,
    kOpDuplicate = 10,
    kOpGroup = 11,
    kOpUngroup = 12,
    kOpSelectGroup = 13,
    kOpBackgroundColour = 14,
    kOpName = 15,
    kOpForegroundColour = 18,
    kOpMarkGroupUnselected = 22,
    kOpMarkGroupUnselectedAndFollowers = 23,
    kOpSplitPlain = 24,
    kOpMarkGroup = 25,
    kOpMarkGroupAndFollowers = 26,
    kOpDeleteSelected2 = 27,
};

constexpr int32_t kMaxGroupNumber = 59999;

// src carries a position, a group number, a colour or (op 15) a text. 1 only for op 3 when an
// object was deselected.
int32_t ObjectOpOnTrack(ProjektInfo* pi, SampleInfo* track, intptr_t src, int32_t a, int32_t op);
// a = 0 on every track.
void ObjectOpOnAllTracks(ProjektInfo* pi, intptr_t src, int32_t op);

// The commands.
void ObjectOpInRange(ProjektInfo* pi, int32_t op);
void LockSelectedObjects(ProjektInfo* pi);
void UnlockSelectedObjects(ProjektInfo* pi);
void SwitchObjectSelection(ProjektInfo* pi);
void DuplicateSelectedObjects(ProjektInfo* pi);
void GroupSelectedObjects(ProjektInfo* pi);
void UngroupObjects(ProjektInfo* pi);
void SetObjectHotspots(ProjektInfo* pi);
// The colour is the one the colour dialog gave (Cancel calls nothing).
void SetObjectBackgroundColor(ProjektInfo* pi, uint32_t colour);
void SetObjectForegroundColor(ProjektInfo* pi, uint32_t colour);
// A virtual project: 1; otherwise plainFades unchanged.
int32_t SplitObjectsAtRange(ProjektInfo* pi, int32_t a, int32_t b, int32_t undo, int32_t plainFades);
// 1 when a pair was healed (query: could be healed, nothing changed), else 0.
int32_t HealObjects(ProjektInfo* pi, int32_t query);
// mode 0 unmute, 1 mute, other modes only ask. The state before: 0 none muted, 1 all, 2 some.
int32_t MuteSelectedObjects(ProjektInfo* pi, int32_t mode);
// The command: mutes when none is muted, else unmutes.
void ToggleMuteSelectedObjects(ProjektInfo* pi);
void TrimObjectsToRange(ProjektInfo* pi);

void SelectObjectsInRange(ProjektInfo* pi, int32_t all);
void SelectObjectsByBody(ProjektInfo* pi, int32_t a, int32_t b, int32_t firstTrack, int32_t lastTrack);
// The number of tracks.
int32_t DeselectObjectsInRange(ProjektInfo* pi, int32_t a, int32_t b);
void SetObjectSelected(ProjektInfo* pi, PlayListEntry* object, int32_t selected);

// Group numbers 1..59999 over the open virtual projects (0: none free).
int32_t GetFreeGroupNumber();
int32_t NextFreeGroupNumber();
int32_t ProjectUsesGroup(ProjektInfo* pi, int32_t number);
int32_t IsGroupUsedElsewhere(ProjektInfo* pi, int32_t number);
void ReplaceGroupNumber(ProjektInfo* pi, int32_t oldNumber, int32_t newNumber);
int32_t MaxGroupNumber(ProjektInfo* pi);
// Before clip objects enter a project: groups another VIP uses get fresh numbers.
void RenumberGroupsUsedElsewhere(ProjektInfo* pi);
// After split, duplicate and paste: every group of new copies gets one fresh number; the
// new-copy marks are cleared.
void RenumberNewGroups(ProjektInfo* pi);
