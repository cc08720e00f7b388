#pragma once
// The object dialogs of a virtual project: the object manager and its report, the take
// manager and record positions, the step widths, placing and copying dialogs, lock
// definitions and pauses, and the object name. ui thread.
#include <cstdint>
#include <string>
#include <vector>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

namespace dialogs {

// ---- object manager ---------------------------------------------------------------------------
constexpr int32_t kObjectManagerDialog = 144;
constexpr int32_t kOmList = 207, kOmPlay = 101, kOmGoTo = 686, kOmSearch = 268, kOmSearchText = 269,
                  kOmWriteReport = 39136;
void RunObjectManager(ProjektInfo* pi);
bool ObjectManagerOpen();
// Moves the open manager's selection from its caret item to the next one and applies it to the
// objects; nothing when it is closed.
void ObjectManagerSelectNext();
// The object list report's text (the manager writes it into a report file and opens it).
std::string ObjectListReport(ProjektInfo* pi);
// Writes it into a report file of pi and hands the file to the desktop's viewer; 1 written.
int32_t WriteObjectListReport(ProjektInfo* pi, std::string* pathOut);

// ---- record positions and takes -----------------------------------------------------------------
// The record position of an object or take range (64-bit absolute samples), its record track
// (-1 none) and time (seconds since 1970, 0 none). An object has none when its stamp is
// negative, or 0 while it has no record track either (a new record).
int64_t RecordStamp(const PlayListEntry* e);
bool HasRecordStamp(const PlayListEntry* e);
void SetRecordStamp(PlayListEntry* e, int64_t stamp, int32_t track);
int32_t RecordTrackOf(const PlayListEntry* e);
int64_t RecordTimeOf(const PlayListEntry* e);
void SetRecordTime(PlayListEntry* e, int64_t seconds);
// Keeps the record position in step with a start edge: 0 when the object has none.
int32_t AddObjectOffset64(PlayListEntry* object, int32_t delta);
// 1 when the object moved (an object wholly before 0 does not).
int32_t MoveObjectToRecordPosition(ProjektInfo* vip, SampleInfo* track, PlayListEntry* object);
int32_t MoveObjectsToRecordPositions(ProjektInfo* vip);
void SetRecordPositions(ProjektInfo* vip);

// One take of the take manager's list.
struct TakeRow {
    PlayListEntry* range;
    ProjektInfo* wave;
};
// [Factors] "ObjectReplaceFlags".
enum : uint32_t {
    kTakeSortName = 0x1, kTakeSortPosition = 0x2, kTakeSortFile = 0x4, kTakeSortRecorded = 0x8,
    kTakeSortMask = 0xF, kTakeSameFile = 0x10, kTakeSameTrack = 0x20, kTakeMatchTime = 0x40,
};
// The take's span as a VIP position contains the object.
bool TakeMatches(const PlayListEntry* object, const PlayListEntry* range);
// The rows for the object in the list's order under flags.
std::vector<TakeRow> CollectTakes(const PlayListEntry* object, uint32_t flags);
// Replaces what the object plays by the take: 0 done, 1 the take does not cover the object,
// 2 the object is locked against moving (nothing changed then).
int32_t ReplaceWithTake(ProjektInfo* vip, PlayListEntry* object, const TakeRow& take);
void RunTakeManager(ProjektInfo* vip);
// "Statistic (verbose)" (one track per row) and "(brief)" (takes in a row share a track): a
// new VIP "Statistic.VIP" with every row's take at its record position. Null with no row, more
// than 998 rows, or when the VIP could not be made.
ProjektInfo* BuildTakeStatistics(ProjektInfo* vip, const std::vector<TakeRow>& rows, bool verbose);

// ---- step widths, placing, copies, locks, pauses ---------------------------------------------
// Times shown at the rate and in the units of pi.
void RunStepWidthDialog(ProjektInfo* pi);
void MoveObjectsTo(ProjektInfo* vip);
void DuplicateObjectsMultiple(ProjektInfo* vip);
void EditLockDefinitions();
// On the value input in the CD unit of the project's rate.
void SetPauseTime(ProjektInfo* pi);
void SetStartPauseTime(ProjektInfo* pi);
void ArrangeObjects(ProjektInfo* vip);

// ---- object name ------------------------------------------------------------------------------
void RenameSelectedObjects(ProjektInfo* vip);

}  // namespace dialogs
