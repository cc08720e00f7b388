#pragma once
// Making a project from a NewProjectParams block (a new project, one being loaded, a special
// project) and ending it: closing, deleting with everything it owns, activating and showing
// its window, and trimming the page cache once no project is open.
//
// thread: ui. Not real-time safe. What the subsystems above keep for a project is set up
// and released through the records service (svc::records::ProjektServices) at the stages below.
#include <cstdint>

#include "core/SampleLifecycle.h"

struct ProjektInfo;

// np_Options.
enum : uint32_t { kNpVipView = 0x2, kNpReadOnlySources = 0x4 };
// np_FirstFlaggedTrack: no new project stamp.
constexpr int32_t kNpNoStamp = 0x10000;

struct NewProjectParams : NewSampleParams {
    int32_t np_Tracks;
    char* np_Name;             // kMaxPath buffer: the extension may be changed
    char* np_Folder;
    int32_t np_Kind;           // 1 wave project, 2 VIP
    uint32_t np_Options;
    int32_t np_Imported;       // read by the new-document command, not here
    int32_t np_Rate;
    int32_t np_FirstFlaggedTrack;
    int32_t np_VipType;        // track layout 0..10
    double np_Tempo;           // 0: 120
    int32_t np_TicksPerBeat;   // 0: 384
    void* np_Extra[3];         // the last three entries of pi_Objects
};

// The stages at which ProjektServices is called.
enum ProjektStage : int32_t {
    kStageRecordMade = 1,      // mixer, equaliser, echo and dehisser defaults, impulse store, MIDI lists
    kStageTracksMade = 2,      // coding history, echo defaults, VIP stamp, mixer defaults, master chain, layout
    kStageDeleteBegin = 10,    // pointers held above (room simulator)
    kStageViewHandBack = 11,   // a VIP view hands markers, ranges and texts to its wave project
    kStageReleaseHeld = 12,    // dialogs, play buffers, graphs, real-time resources, slots, mixer, windows
    kStageTracksDeleted = 13,  // media links, undo copies
    kStageUnlisted = 14,       // wave undo history; a VIP view gives its wave project back
    kStageFreeOwned = 15,      // broadcast data, MIDI lists, view objects, routing tables, counted table
    // An undo restore frees the VIP's objects and surplus tracks and makes them anew.
    kStageContentFreeing = 20,   // whoever reads them lets go first
    kStageContentRestored = 21,  // the restored ones may be read
};

// The project stamp that masks the stored equalizer output gains: a new non-zero stamp and
// its companion into pi_Stamp (every new VIP gets one, and every VIP after it was loaded),
// and the companion rule (the stamp's bytes mixed low to high).
void NewProjectStamp(ProjektInfo* pi);
uint32_t ScrambleStamp(uint32_t value);

// The application's current project. DeleteProjekt clears it when it names the project.
extern ProjektInfo* CurrentProjekt;

// The open project (a file-backed request naming an open wave project), a new one, or null
// (disk-space refusal, cancelled file dialog, a track that could not be made).
ProjektInfo* CreateProjekt(NewProjectParams* params);
// A new VIP window through the program's new-document command (svc::windows::NewDocument):
// `tracks` stereo RAM tracks of a track layout (np_VipType), at least `length` long. The name
// and folder are copied. Null when it could not be made.
ProjektInfo* NewVipDocument(const char* folder, const char* name, int32_t layout, int32_t tracks, int64_t length,
                            int32_t rate, double tempo = 120.0, int32_t ticksPerBeat = 384);
// Deletes the project with its tracks, lists and held resources; with kPfDeleteSampleFiles
// or kPfDeleteFolder its files (only those inside its own folders) and folder afterwards.
// 1, or 0 for a null project or when a file could not (or must not) be deleted.
int32_t DeleteProjekt(ProjektInfo* pi);
// CloseProjekt results.
enum : int32_t { kCloseNotOpen = 0, kCloseDone = 1, kCloseInUse = 2 };
// Closes an open project through its window or directly (saving a file-backed wave project).
int32_t CloseProjekt(ProjektInfo* pi, int32_t writeMarkers);
// flags 1 current project, 2 focus; only for an open project with a window.
void ActivateProjekt(ProjektInfo* pi, int32_t flags);
// The window, or null when the project stays hidden or has none.
void* ShowProjektWindow(ProjektInfo* pi, int32_t showCommand);
// With no project open, frees cached pages until two remain.
void TrimPageCache();
// 1 when the project is in the open wave projects or the open VIPs.
int32_t IsProjektOpen(ProjektInfo* pi);
