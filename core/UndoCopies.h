#pragma once
// Undo of virtual projects: whole copies of a VIP's objects, envelopes, ranges, markers, track
// settings and view state, kept as ProjektInfo records on RAM tracks without samples in the
// VIP's undo list (newest at the head; pi_UndoIndex names the copy the VIP shows).
//
// A restore leaves the VIP's track list as it was when the copy was taken: tracks added
// since are deleted (not the first ones), missing ones appended, and every track's content
// taken from the copy.
//
// thread: ui. Not real-time safe. The restore holds PlayBufferLock, then ListAccess.
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;

// The new copy (now the newest, pi_UndoIndex 0), or null: no VIP, undo off and not forced,
// state bit 0x20000, or memory. actionId 0 names it "Unknown".
ProjektInfo* CreateUndoProjekt(ProjektInfo* vip, int32_t actionId, int32_t force, int32_t group);
// The same for callers that hold the action's text rather than its id (null: "Unknown").
ProjektInfo* CreateUndoProjektNamed(ProjektInfo* vip, const char* name, int32_t force, int32_t group);
// Restores the copy at pi_UndoIndex. 1 when the track count or the presence of CD markers
// changed, else 0 (also when there is no copy there).
int32_t RestoreUndoProjekt(ProjektInfo* vip);
// The copy stands for an edit through a virtual view that recorded a wave undo step on `wave`:
// passing the copy back undoes that step, passing it forward again redoes it.
void TieUndoCopyToWave(ProjektInfo* copy, ProjektInfo* wave);
// Before the VIP shows the copy at `index`: the wave steps tied to the copies passed on the way
// from pi_UndoIndex are undone (going back) or redone (going forward).
void ApplyTiedWaveSteps(ProjektInfo* vip, int32_t index);
// The Undo and Redo commands (messages when nothing is available or undo is off).
void UndoProjekt(ProjektInfo* pi, int32_t force);
void RedoProjekt(ProjektInfo* pi);

void DeleteUndoProjekt(ProjektInfo* copy, ProjektInfo* vip, int32_t listIndex);
// Deletes the oldest copies until none (deleteAll) or one remains; pi_UndoIndex 0.
void ClearUndoList(ProjektInfo* vip, int32_t deleteAll, int32_t listIndex);
// The copies newer than the shown one.
void DeleteRedoCopies(ProjektInfo* vip, int32_t listIndex);
void DeleteAllUndoCopies(ProjektInfo* vip);

void CopyPaneViews(ProjektInfo* from, ProjektInfo* to);
// A new entry with the fields, envelopes, CD text, file name and kept chunks of `from`
// (not its effect and plug-in parts); unlinked. Null on failure.
PlayListEntry* CopyPlayListEntry(const PlayListEntry* from);
// The shown copy takes the VIP's pane views and marked range.
void StoreViewInUndoCopy(ProjektInfo* vip);

// The copy at list position `index` (0 newest), or null.
ProjektInfo* GetUndoCopy(ProjektInfo* vip, int32_t index);
// 1 when undo for VIPs is on ([Factors] UndoFlags bit 0).
int32_t IsVipUndoOn();

// The program-wide last group number (0 at start).
extern int32_t LastUndoGroup;

// Undo's own answers where the layers above have none (core/services/EditService.h): the
// settings an undo copy takes of a track (level, pan, flags, name, take name, mix settings,
// strip states, header controls, MIDI devices and panes), and an empty RAM track like the
// first, appended (null on failure).
void CopyBasicTrackSettings(SampleInfo* from, SampleInfo* to, uint32_t flags);
SampleInfo* AddRamTrackLikeFirst(ProjektInfo* vip);
