#pragma once
// The keyboard and menu edits of the selected objects of a virtual project: nudges of
// position, edges, content, fades, crossfades and volume by one of ten step widths, and the
// commands that place objects by a typed value (move to a position, copies in a row, arranged
// with a pause). Which objects take part and how far is decided here; the arithmetic on one
// object is project/ObjectEdit.h.
//
// "left" objects are those whose start is the earliest of the selection (edit-state bit 0),
// "right" the others (bit 1); a single selected object is both. That is how the two objects of
// a crossfade are edited apart.
//
// thread: ui. Not real-time safe. List changes take ListAccess.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

// The ten step widths ([Factors] "ssb_ObjectMoveTimeInSamples0" .. 9) and the current index
// (not stored). Step 1 of a command is the width at the index, step 2 always width 1.
constexpr int32_t kStepWidths = 10;
struct ObjectStepWidths {
    int32_t osw_Samples[kStepWidths];
    int32_t osw_Index;
};
extern ObjectStepWidths StepWidths;
void LoadStepWidths();
void StoreStepWidths();

// The edit modes of the command under way (cleared before each nudge).
enum : uint32_t {
    kNmMove = 0x1,
    kNmSlip = 0x2,
    kNmStart = 0x4,
    kNmEnd = 0x8,
    kNmFadeIn = 0x10,
    kNmFadeOut = 0x20,
    kNmVolume = 0x40,
};
extern uint32_t NudgeModes;

// The edit-mode bits a nudge command id switches on (0: no nudge command).
uint32_t NudgeCommandModes(uint32_t command);

// Clears every object's edge marks and marks the selection (see above).
void MarkSelectionEdges(ProjektInfo* vip);

// step 0: the width at the current index, 1: width 1, else the delta itself (commands 2 and
// 33144 always take step as the delta). Records one undo step; the same command on the same
// first object within 20 s replaces it. Returns the delta applied (0: nothing changed).
int32_t NudgeObjects(ProjektInfo* vip, uint32_t command, int32_t step);
// Switched-on modes over the qualifying objects; returns the delta applied. fadeMode 0 from
// the nudges, 1 for crossfade fades (their neighbours limit less).
int32_t ApplyObjectEdit(ProjektInfo* vip, int32_t delta, float factor, uint32_t command, int32_t fadeMode);
// The delta reduced so that every object concerned can take it.
int32_t LimitObjectEdit(ProjektInfo* vip, int32_t delta, uint32_t command, int32_t fadeMode);

// Object modes as the insert, delete and paste commands ask them.
bool ObjectModeLinksTrack(const ProjektInfo* vip);
bool ObjectModeRipples(const ProjektInfo* vip);
// The first locked object at or after position on the track: 1 and its start (or, with
// flags 0x2000, a locked one reaching over position: its end); in "link until silence" the
// walk ends at the first gap (0, the gap's end in *found).
int32_t FindLockedObjectAfter(ProjektInfo* vip, SampleInfo* track, int32_t position, int32_t* found, uint32_t flags);
// 0 no conflict; else the answer: 1 "Don`t Move", 2 Cancel, 3 "Ignore Lock".
enum : int32_t { kLockedNoConflict = 0, kLockedDontMove = 1, kLockedCancel = 2, kLockedIgnore = 3 };
int32_t AskLockedMoveConflict(ProjektInfo* vip, int32_t firstTrack, int32_t lastTrack, int32_t position,
                              uint32_t flags);
// 1 when an object moved.
int32_t ShiftTrackObjectsAfter(ProjektInfo* vip, SampleInfo* track, int32_t delta, int32_t position,
                               int32_t withMarkers);

// The placing commands. Each records one undo step when it changed something and leaves
// objects locked against moving where they are. 1 when something changed.
int32_t MoveSelectedObjectsTo(ProjektInfo* vip, int32_t position);
int32_t ArrangeSelectedObjects(ProjektInfo* vip, int32_t pause);
// number copies of each selected object, the i-th moved by i × delta (a delta within one
// sample of a beat multiple takes the exact multiple); with group the sources and copies share
// a new group and stay selected. 0 when memory ran out: every copy made is removed again.
int32_t DuplicateSelectedObjectsRepeated(ProjektInfo* vip, int32_t delta, int32_t number, int32_t group);
// Earliest start and latest end of the selected objects; false when none is selected.
bool SelectionSpan(ProjektInfo* vip, int32_t* start, int32_t* end);

// Test seams: the millisecond clock of the merge window, and where copies come from.
struct NudgeSeam {
    uint32_t (*Now)() = nullptr;
    PlayListEntry* (*TakeRecord)(const char* file, int32_t line) = nullptr;
};
extern NudgeSeam g_NudgeSeam;
