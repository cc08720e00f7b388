#pragma once
// Virtual views of wave projects: a VIP of one track whose one object plays a whole wave
// project, so that edits of the wave file are objects and settings until the view is saved,
// which renders its mix back into the wave file (through a "~" file beside it when it is the
// view's own file). Switching between a wave project and its view, the view's state file, the
// write-back of an unchanged view and the destructive commands' resolution of a view's range to
// one object and its source.
//
// Sources the program made for a view (effect results beside the wave file) go with the view;
// the user's own audio is never deleted by rendering or deleting a view.
//
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

// pi_State of views and their wave projects.
enum : uint32_t {
    kPsViewStateStored = 0x8000000,  // object state stored in the state file, not rendered yet
    kPsDestructiveEdit = 0x10000000, // the user switched the wave project to destructive editing
};

// ResolveVIPRangeToSource options.
enum : uint32_t {
    kResolveReadOnlySource = 0x1,  // render when the source is read-only
    kResolveWholeSource = 0x2,     // render unless the object plays its whole source
    kResolve8Bit = 0x4,            // render an 8-bit source
    kResolveMarkObject = 0x8,
    kResolveNoSplit = 0x10,
    kResolveEdited = 0x20,         // render when the view has edits
};

ProjektInfo* GetWaveProjektOfVIP(ProjektInfo* vip);
ProjektInfo* FindVIPOfWaveProjekt(ProjektInfo* wave);
// The view's state file: the wave file's path with ".VIP", in the shadow folder when the
// wave's folder cannot be written. 1, or 0 when the view shows no open wave project.
int32_t GetVIPViewFilePath(ProjektInfo* vip, char* result);

// newWindow 0: the view is made without a window. setupOnly: no object, markers or undo copy.
ProjektInfo* CreateVIPForWaveProjekt(ProjektInfo* wave, int32_t setupOnly, int32_t newWindow);
// toView 1: a one-track wave project into its view; 0: a view back to destructive editing
// (a changed view is saved first). 1 done (the project shown now through *result), 0 refused;
// command (non-zero) is posted to the main window again afterwards, also after a refusal of
// the save question.
int32_t ToggleWaveProjektView(ProjektInfo* pi, int32_t toView, ProjektInfo** result, uint32_t command);

// Renders the view's mix into target (null: the view's own file, through "~"); renderOnly:
// only the file. 1 or 0; a failed render leaves its temporary files deleted and both
// projects as they were.
int32_t RenderVIPViewToWave(ProjektInfo* view, const char* target, int32_t renderOnly);
// An unchanged view's markers, ranges, texts and marked range into its wave project, saved.
void WriteBackVIPViewMarkers(ProjektInfo* view);
// The view's objects into its state file (GetVIPViewFilePath). 1, or 0 without a path.
int32_t StoreVIPViewState(ProjektInfo* view);
// mustSave: the question says the project must be saved first. 1 saved, 0 cancelled or failed.
int32_t AskSaveChangedVIPView(ProjektInfo* view, int32_t mustSave);

// start/end negative: the marked range; equal: the whole view. 1 with the source project, its
// range (also marked in it) and the one object that covers the range; several objects or the
// options' cases are first rendered into effect result 0 of the wave project as one object.
int32_t ResolveVIPRangeToSource(ProjektInfo* view, uint32_t options, ProjektInfo** source, int32_t* sourceStart,
                                int32_t* sourceEnd, PlayListEntry** object, int32_t start, int32_t end);

// mouseMode / waveMouseMode: the two option words.
int32_t GetEffectiveMouseMode(ProjektInfo* pi, int32_t mouseMode, int32_t waveMouseMode);

// The view's steps at the stages of its deletion (core/ProjektLifecycle.h).
void VipViewProjektStage(ProjektInfo* pi, int32_t stage);

namespace plat { struct WaveFormat; }

// Channels, rate and bits of the shown project's first track into the record (its other
// fields untouched). 1, or 0 without project, record or track.
int32_t GetWaveFormatOfVIP(ProjektInfo* vip, plat::WaveFormat* format);
// Silence of `length` frames at `position` of the view, as an object of effect result 0 (made,
// or lengthened when open); unless keep, the later objects, markers and ranges move right.
// 1 done, 0 refused or cancelled. option: not used.
int32_t InsertSilenceIntoVIPView(ProjektInfo* view, int32_t position, int32_t length, int32_t keep, int32_t option);
// The source's markers in [start, end] (source positions) replace the view's markers over the
// same span of each object that plays the source over it.
void CopySourceMarkersToVIP(ProjektInfo* source, ProjektInfo* view, int32_t start, int32_t end);
