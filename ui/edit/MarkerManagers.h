#pragma once
// The dialogs in which the user manages a project's named ranges and markers: the Range
// Manager, the marker manager (also the CD index manager with the CD options and ISRC codes
// of the track markers, and the marker manager of one object's source), the Range Name and
// Marker Name dialogs other commands open, the quick marker list entry and the export of the
// marker list as a text report. Window tier, ui thread only.
#include <cstdint>
#include <string>

struct ProjektInfo;
struct PlayListEntry;

constexpr int32_t kRangeManagerDialogId = 112, kRangeNameDialogId = 120, kMarkerNameDialogId = 119;
constexpr int32_t kMarkerManagerDialogId = 131, kMarkerListInputDialogId = 479;

// Range Manager.
constexpr int32_t kRmListId = 112, kRmNameId = 101, kRmDeleteId = 166, kRmNewId = 168, kRmPlayOnceId = 102,
                  kRmPlayLoopId = 103;
// Range Name, Marker Name.
constexpr int32_t kNameEditId = 101, kUseRecordPositionId = 125;
constexpr int32_t kRangeNameLength = 29;
// Marker manager.
constexpr int32_t kMmListId = 112, kMmTimeId = 102, kMmNameId = 101, kMmPreEmphasisId = 485, kMmCopyProtectionId = 484,
                  kMmCopyGenerationId = 486, kMmCdTextId = 175, kMmIsrcId = 104, kMmApplyToAllId = 169,
                  kMmNewMarkerId = 168, kMmNewTrackId = 170, kMmNewSubIndexId = 171, kMmNewPauseId = 172,
                  kMmDeleteId = 166, kMmDeleteAllId = 167, kMmPlayId = 173, kMmPlayLoopId = 174, kMmStopId = 92,
                  kMmAudioTitleId = 636, kMmPositionInAudioId = 651, kMmWideId = 3993, kMmWideEdgeId = 3811,
                  kMmNarrowEdgeId = 3994, kMmMoveBackId = 688, kMmMoveForwardId = 114, kMmExportId = 685,
                  kMmListInputId = 620;
// The filter boxes and the kinds they show (a set bit in the filter word hides the kind).
constexpr int32_t kMmFilterPlainId = 3986, kMmFilterSecondId = 3991, kMmFilterPunchId = 3987,
                  kMmFilterTrackId = 3988, kMmFilterSubIndexId = 3989, kMmFilterPauseId = 3990;
enum : uint32_t {
    kMfPlain = 0x400000,
    kMfSecondKind = 0x800000,  // markers with option flag 0x100
    kMfPunch = 0x1000000,      // punch-in and punch-out markers
    kMfTrackAndEnd = 0x2000000,
    kMfSubIndex = 0x4000000,
    kMfPause = 0x8000000,
    kMfWideForm = 0x20000000,  // [Factors] "Flags4": the wide form stays open
    kMfKinds = 0xFC00000,
};
// "Apply to All" popup.
constexpr uint32_t kMmApplyIncrementIsrc = 39766, kMmApplyCopyIsrc = 39767, kMmApplyPreEmphasis = 39768,
                   kMmApplyCopyProtection = 39769, kMmApplyCopyGeneration = 39770, kMmApplyAllThree = 5;
// Quick marker list entry.
constexpr int32_t kMlTimeId = 302, kMlNameId = 252, kMlAutoNameId = 637, kMlNumberId = 305, kMlPrefixId = 288,
                  kMlNextId = 621;

// Command 32924: the range history is kept through the dialog. Without a project every button
// shows "No active project!".
void RunRangeManager(ProjektInfo* pi);
// Commands 32923 (mode 0), 33382 (mode 1: the CD filter word), 33950 and 33952 (like 0); with a
// view project and an object, the markers of the object's source (pi) in the view's time.
// One manager at a time; an undo copy of the project follows.
void RunMarkerManager(ProjektInfo* pi, ProjektInfo* view, PlayListEntry* object, int32_t mode);

// "Range Name": 1 on OK with the name (at most 29 characters) in name.
int32_t AskRangeName(ProjektInfo* pi, char* name, int32_t size);
// "Marker Name": useRecord null hides "Use Record Position"; else in and out its choice.
int32_t AskMarkerName(ProjektInfo* pi, char* name, int32_t size, int32_t* useRecord);
// The same name dialog under another caption, name in and out (at most 127 characters); 1 on OK.
int32_t AskCursorName(const char* caption, char* name, int32_t size);

// The list texts of a marker: "T:%2ld", "S:%2ld %2ld", "P:", "E:" or "".
std::string MarkerTypeText(const PlayListEntry* m);
// The filter kind bit a marker belongs to.
uint32_t MarkerFilterKind(const PlayListEntry* m);
// Writes the report "<project>.txt" beside the project (the temporary folder when the project's
// folder is read-only) with the markers the filter shows, times in the project's unit (with
// sourceView, in that view's time), and hands it to ReportFileOpenHook. 1 written, the path in
// pathOut (may be null); 0 when the file could not be written.
int32_t ExportMarkerList(ProjektInfo* pi, uint32_t filter, ProjektInfo* sourceView, std::string* pathOut);
// Opens a report file the program wrote; the wiring points it at the desktop's opener.
extern bool (*ReportFileOpenHook)(const char* path);
