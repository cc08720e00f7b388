#pragma once
// The further command families of a project window's document: object colours, duplicates,
// nudges and the reach into an object's source; the clip, range-border and single-channel
// commands; CD mastering; effects, bouncing, sample formats and the float exports; zoom
// set-ups, the popup dispatcher and its memories, and the window commands. Commands whose
// work a later subsystem does run through their hooks (FrameCommands.h) and show disabled
// without one. thread: ui.
#include <cstdint>
#include <vector>

#include "controls/PopupContext.h"
#include "platform/ui/Types.h"

class CKor4Doc;
struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
namespace ui { class CmdUI; }

// One command or a range of ids; update null: enabled with a project.
struct DocCommandEntry {
    UINT first, last;
    void (*run)(ProjektInfo* pi, UINT id);
    void (*update)(ProjektInfo* pi, ui::CmdUI* cmd);
    bool withoutProject = false;  // runs (and is asked) without a project too
    bool (*claims)(UINT id) = nullptr;  // null: always; else false passes the id on
};
struct DocCommandTable {
    const DocCommandEntry* begin;
    const DocCommandEntry* end;
};
DocCommandTable ObjectFamilyCommands();
DocCommandTable RangeFamilyCommands();
DocCommandTable CdFamilyCommands();
DocCommandTable RenderFamilyCommands();
DocCommandTable WindowFamilyCommands();
DocCommandTable ViewFamilyCommands();

// code ui::kCommandUpdate: extra is the ui::CmdUI; 0 or 1 runs. True when handled.
bool DocFamilyCommand(CKor4Doc* doc, UINT id, int code, void* extra);
std::vector<UINT> DocFamilyCommandIds();
// The track view leaves these ids to the document (at start-up).
void InstallDocFamilyCommands();

// ---- objects ---------------------------------------------------------------------------------
// 0 background (object operation 14), 1 foreground (18).
int32_t GetColourTarget();
void SetSelectedObjectsColour(ProjektInfo* pi, uint32_t colour);
// The copy, or null when no record could be taken.
PlayListEntry* DuplicateObjectShifted(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, int32_t shift);
// 0 when nothing is selected or a copy failed (then the copies made are removed again).
int32_t DuplicateSelectedObjectsShifted(ProjektInfo* pi);
// Test seam: where the copies' records come from (the object pool while empty).
struct DuplicateRecordSeam {
    PlayListEntry* (*Take)(const char* file, int32_t line) = nullptr;
};
extern DuplicateRecordSeam g_DuplicateRecords;
// The source range an object plays for a range of the VIP, marked in the source.
void SelectObjectSourceRange(ProjektInfo* source, int32_t vipStart, int32_t vipEnd, PlayListEntry* object);
// The nudge operation of the object editor: base id and variant; the bits of what changed
// (kNudge...), 0 nothing.
enum : int32_t {
    kNudgeEndOffset = 0x1, kNudgeStartOffset = 0x2, kNudgeEnd = 0x4, kNudgeStart = 0x8, kNudgeVolume = 0x10,
    kNudgePosition = 0x20,
    kNudgeRecorded = 0x40,  // the operation counted, redrew and recorded its undo step itself
};
using NudgeHook = int32_t (*)(ProjektInfo* pi, UINT baseId, int32_t variant, int32_t step);
void SetNudgeHook(NudgeHook hook);
// The base id of a nudge command and its variant; false when id is none.
bool NudgeCommandOf(UINT id, UINT* base, int32_t* variant);

// ---- range -----------------------------------------------------------------------------------
// The noise print copy; 1 when made.
int32_t GetNoiseSample(ProjektInfo* pi);
// "Copy as...": the marked range of a wave project, or of the wave project behind a VIP view, as
// a new wave project of its own in memory and in its window ("<title> Copy", "<title> Copy 2", …).
// 1 when made.
int32_t CopyRangeAsProject(ProjektInfo* pi);

// ---- render ----------------------------------------------------------------------------------
// The float export to 16-, 20- or 24-bit WAV: a VIP through a temporary float mixdown, which
// goes again afterwards. path null: the file dialog. 1 done.
int32_t ExportFloatToWav(ProjektInfo* pi, int32_t bits, const char* path);

// ---- popups ----------------------------------------------------------------------------------
// The mixer's snapshot memories (second: the second set) for the memory commands of popup kinds
// 21 and 22: mode 0 recall, 1 store, -1 delete. While empty those items are disabled.
using MixerSnapshotHook = void (*)(ProjektInfo* pi, int32_t second, int32_t slot, int32_t mode);
void SetMixerSnapshotHook(MixerSnapshotHook hook);
// Item n of the popup of the current context, for pi's document.
void DispatchPopupItem(ProjektInfo* pi, int32_t n);
// index 0..3: without Shift the stored seconds; with Shift the width asked and stored.
void RecallOrStoreZoomSetup(int32_t index, ProjektInfo* pi, bool store);
