#pragma once
// Take projects and take objects: naming the take files of the armed tracks, continuing an
// open take project or making a new one, preparing the units' take positions, the objects that
// grow on the VIP tracks while recording, and keeping or throwing away the takes after the stop.
// thread: ui.
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;
struct RecordUnit;
struct SampleInfo;

// The take name entered for the next takes (empty: "Take<number>") and the global take number.
extern char TakeNameText[256];
extern int32_t GlobalTakeNumber;
// Where new takes go when set; else beside the track's take file name.
extern char RecordFolder[260];
// Set when the takes are prepared, cleared when an object of the recording is split or deleted.
extern int32_t TakeObjectsUnchanged;

// Project flag of a take project used by the running recording.
constexpr uint32_t kPfTakeInUse = 0x200;
// Record marks (ple_TakeFlags).
enum : uint32_t { kTakePunch = 0x20, kTakeRecording = 0x40, kTakeEdited = 0x80 };
// Take marker flag; punch take markers also carry kMarkerPunchTake.
constexpr uint32_t kMarkerTake = 0x200;
constexpr uint32_t kMarkerPunchTake = 0x10000;

// "Take12" -> 12; 0 when the name does not start with "Take".
int32_t GetTakeNumber(const PlayListEntry* entry);
int32_t GetHighestTakeNumber(ProjektInfo* pi, int32_t withSources);
// The take path of a VIP track: 1, or 0 when no free numbered name is left. numbered -1: the
// plain name even when it is taken.
int32_t MakeTakeBaseName(ProjektInfo* vip, char* out, int32_t trackIndex, uint32_t kind, int32_t stereo,
                         int32_t numbered);
ProjektInfo* FindTakeProject(ProjektInfo* vip, int32_t trackIndex, uint32_t kind, int32_t stereo);
// The question when a take project's mode differs: 1 make a new take project, 0 cancel.
int32_t AskTakeModeMismatch(ProjektInfo* takeProject, uint32_t kind);
int32_t GetTakeStereoKind(ProjektInfo* vip, SampleInfo* track);
SampleInfo* GetFirstArmedTrack(ProjektInfo* vip, int32_t* index);

int32_t AssignTakeFiles(ProjektInfo* vip);
int32_t PrepareTakeProjects(RecordUnit* unit, int32_t flags, ProjektInfo* vip);

void CreateTakeObjects(RecordUnit* unit, PlayListEntry** left, PlayListEntry** right);
void UpdateTakeObjects(ProjektInfo* vip, RecordUnit* unit, int32_t n);
void RefreshRecordingObjects(ProjektInfo* vip);
void RelinkTakeObject(ProjektInfo* vip, PlayListEntry* newObject, PlayListEntry* oldObject);
void UnlinkTakeObject(PlayListEntry* object);
void ClearRangeForTake(ProjektInfo* vip, int32_t firstTrack, int32_t trackCount, int32_t vipStart, int32_t start,
                       int32_t end);

// The record settings' media link (core/GlobalLink.h) to the project's link and back: the
// path, the flags without the player's (open, own player), File Start and the factor. A link to another file
// closes the one open for the old file first. With it go the record folder ([Paths]
// "RecordDirectory") and [Factors] "RecordLengthTime" and "RecordStartTime", which a project
// gives back only once a take stored them there. ui thread.
void StoreRecordSettingsInProject(ProjektInfo* pi);
void LoadRecordSettingsFromProject(ProjektInfo* pi);

// 1 when the takes were kept.
int32_t FinishTrackRecordUnits(ProjektInfo* vip, int32_t undoPerUnit);
PlayListEntry* FinishRecordUnit(RecordUnit* unit, int32_t keep, int32_t undoPerUnit, int32_t nextNumber,
                                PlayListEntry** left, PlayListEntry** right);

// What a failed start or a stop that finished nothing left: prepared takes are thrown away, and
// take projects made new for them that are still empty are closed and deleted with their files.
void DiscardUnfinishedTakes();
void ClearTakeProjectMarks();
void DropStaleTakeProjects();
void ClearPunchTakeMarks(ProjektInfo* vip);

// 0xBBGGRR of a take object.
uint32_t GetTakeColour(int32_t group, int32_t counter);
// Samples of the VIP's automatic crossfade, 0 without.
int32_t GetTakeCrossfade(ProjektInfo* vip);
// [Factors] "RecordWhilePlayOffset".
int32_t GetRecordWhilePlayOffset();
// Inserts an object of the take range [takeStart, takeEnd) on the VIP track at `position`.
PlayListEntry* InsertTakeObject(ProjektInfo* vip, int32_t track, ProjektInfo* take, int32_t takeStart, int32_t takeEnd,
                                int32_t position, uint32_t colour, const char* name);
// The name of the unit's takes: the take name text, else "Take<number>".
void FormatTakeName(const RecordUnit* unit, char* out, int32_t size);

// Strings of the take preparation.
constexpr int32_t kStrProjectUsedTwice = 337;
constexpr int32_t kStrTakeNeeds16 = 293;
constexpr int32_t kStrTakeNeeds32 = 294;
constexpr int32_t kStrTakeMonoStereo = 21418;
constexpr int32_t kStrTakeRamDisk = 21420;
constexpr int32_t kStrNewProject = 21419;
constexpr int32_t kStrCancel = 21368;
constexpr int32_t kStrRecordAction = 563;
