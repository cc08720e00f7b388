#pragma once
// View snapshots of a project: four zoom snapshots (per pane the visible span and the vertical
// extent) and four state snapshots (the same plus each track's mute, solo, arming, lock,
// minimised state and height), and the mute and solo memories of the global buttons. They live
// in the project record (pi_ViewRecord) and the tracks (si_Snapshots). thread: ui.
#include <cstdint>

struct ProjektInfo;

// Restore option bits (the snapshot popup's "Load Options").
enum : uint32_t {
    kSnapMuteSolo = 0x1, kSnapSolo = 0x2, kSnapRecord = 0x20, kSnapLock = 0x40, kSnapHorizontalZoom = 0x1000,
    kSnapHorizontalPosition = 0x2000, kSnapVerticalZoom = 0x4000, kSnapVerticalPosition = 0x8000,
};
// State slots of the global mute and solo buttons.
constexpr int32_t kMuteMemorySlot = 5, kSoloMemorySlot = 6;

// mode -1 delete, 0 recall, 1 store; slots above 3 are ignored. A recall of a slot not stored
// does nothing, not even the button change.
void StateSnapshotCommand(ProjektInfo* pi, int32_t slot, int32_t mode);
void ZoomSnapshotCommand(ProjektInfo* pi, int32_t slot, int32_t mode);

void StoreZoomSnapshot(ProjektInfo* pi, int32_t slot);
void RecallZoomSnapshot(ProjektInfo* pi, int32_t slot, int32_t redraw);
// Slots 0..3, and the memories 5 and 6 (only the tracks' words).
void StoreStateSnapshot(ProjektInfo* pi, int32_t slot);
// flags 0 for the user slots; 0x2 restores only mute, 0x4 only solo (the memories).
void RecallStateSnapshot(ProjektInfo* pi, int32_t slot, uint32_t flags);
// Every slot one pane over the whole project, none stored (a new view).
void ResetViewSnapshots(ProjektInfo* pi);
