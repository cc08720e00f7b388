#pragma once
// Undo of virtual projects: whole copies of a VIP's objects, envelopes, ranges, markers, track
// settings and view state, kept as ProjektInfo records on RAM tracks of ten samples in the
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

// What undo asks of the object, mixer, playback, editor and CD layers (none: beside).
struct UndoCopyHooks {
    // Copies the track settings (none: level, pan, flags, name, take name, mix settings,
    // strip states, header controls, MIDI devices and panes).
    void (*CopyTrackSettings)(SampleInfo* from, SampleInfo* to, uint32_t flags) = nullptr;
    // What an object copy holds of the effect and plug-in layers (none: not copied).
    void (*CopyObjectResources)(PlayListEntry* from, PlayListEntry* to) = nullptr;
    // The real-time resources of a track (none: nothing).
    void (*FreeTrackResources)(SampleInfo* si, uint32_t flags) = nullptr;
    // An empty track like the first, appended (none: a RAM track like the first).
    SampleInfo* (*AddTrackLike)(ProjektInfo* vip) = nullptr;
    // Mixer strips detached / rebuilt with the monitor matrix (none: nothing).
    void (*DetachMixerStrips)(ProjektInfo* vip) = nullptr;
    void (*RebuildMixerStrips)(ProjektInfo* vip) = nullptr;
    // Playback takes the VIP anew (none: nothing).
    void (*SetPlayProject)(ProjektInfo* vip) = nullptr;
    // Plug-in graphs prepared, view ranges clamped, CD markers renumbered, mute/solo applied
    // and mixer refreshed (none: nothing).
    void (*AfterRestore)(ProjektInfo* vip) = nullptr;
    // 1 when the project has CD markers (none: a marker with flag 0x200).
    int32_t (*HasCdMarkers)(ProjektInfo* pi) = nullptr;
    // The objects shown in the object and MIDI editors (none: none) and pointing them again.
    int32_t (*GetEditorObjectId)(int32_t editor) = nullptr;
    void (*SetEditorObject)(int32_t editor, PlayListEntry* ple) = nullptr;
    // The impulse-response store: clone into a copy, take over the copy's content, free (none: nothing).
    void (*CloneImpulseStore)(ProjektInfo* from, ProjektInfo* to) = nullptr;
    void (*RestoreImpulseStore)(ProjektInfo* from, ProjektInfo* to) = nullptr;
    void (*FreeImpulseStore)(ProjektInfo* copy) = nullptr;
    // Broadcast data copied into / freed with a copy (none: nothing).
    void (*CopyBroadcast)(ProjektInfo* from, ProjektInfo* to) = nullptr;
    void (*FreeBroadcast)(ProjektInfo* copy) = nullptr;
    // The wave undo history (none: nothing).
    void (*WaveUndo)(ProjektInfo* pi) = nullptr;
    void (*WaveRedo)(ProjektInfo* pi) = nullptr;
    // Surround panners follow the range start; the recorder's display refreshes (none: nothing).
    void (*UpdateSurroundPanners)(ProjektInfo* vip) = nullptr;
    void (*RefreshVipRecordDisplay)(ProjektInfo* vip) = nullptr;
};
extern UndoCopyHooks UndoHooks;
