#pragma once
// The undo history of wave projects. A destructive edit first (an insertion: afterwards)
// copies the frames it changes into an undo copy, a hidden temporary wave project in this
// instance's own undo folder; Undo and Redo exchange data between the project and the copy,
// so that one copy serves both directions. Markers, ranges and the sample rate travel with
// each step.
//
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

// While one lives, the wave project's steps are recorded although a virtual view shows it: an
// edit through the view ties them to the view's own undo copy (core/UndoCopies.h).
class WaveUndoThroughView {
public:
    explicit WaveUndoThroughView(ProjektInfo* wave);
    ~WaveUndoThroughView();
    WaveUndoThroughView(const WaveUndoThroughView&) = delete;
    WaveUndoThroughView& operator=(const WaveUndoThroughView&) = delete;

private:
    ProjektInfo* saved_;
};

// Undo types.
enum : int32_t { kUndoReplace = 1, kUndoDelete = 2, kUndoInsert = 4, kUndoDeclick = 5, kUndoDraw = 6,
                 kUndoRepair = 7 };

// The undo copy, or null when no entry was made. Positions are frames. Callers set
// ContinueProcessing to 1 before and do not run their edit when it is 0 afterwards (the user
// aborted the copy or chose Cancel); null with ContinueProcessing 1: edit without undo.
ProjektInfo* AddUndoHistEntry(ProjektInfo* pi, int64_t copyStart, int64_t copyEnd, int64_t resultStart,
                              int64_t resultEnd, int32_t undoType, int32_t operation, int32_t progressFlag);
int32_t IsUndoEnabledForOp(ProjektInfo* pi, int32_t operation);
// One step back or forward; "No Undo available" / "No Redo available" when there is none.
// 1 when a step was applied.
int32_t UndoHistUndo(ProjektInfo* pi);
int32_t UndoHistRedo(ProjektInfo* pi);
// direction 1 undo, 2 redo; 0 when a track could not be resized (all tracks back at one length).
int32_t SwapUndoHistEntry(ProjektInfo* pi, PlayListEntry* entry, int32_t direction);
// An edit that recorded its step and then did nothing takes the step back.
void DropNewestUndoStep(ProjektInfo* pi);
// Every entry with its copy. 1.
int32_t ClearUndoHistory(ProjektInfo* pi);
// The base name of a new undo copy into name (kMaxPath).
void MakeUndoFileName(ProjektInfo* pi, char* name);
// This instance's undo folder (made when missing), ending in '/'.
const char* UndoFolder();
// The undo folders of instances no longer running are removed, this one's emptied. 1 when
// this instance's folder exists afterwards.
int32_t DeleteUndoTempFiles();
// [Factors] PhysicalUndoLevels, 1 to 100.
int32_t PhysicalUndoLevels();

// Engine-tier part of a project's end: its wave undo history goes with it.
void EditProjektStage(ProjektInfo* pi, int32_t stage);
