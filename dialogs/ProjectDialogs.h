#pragma once
// The project and option dialogs the frame and the project windows open. ui thread.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;

constexpr UINT kCmdBarDefinitions = 32961;
constexpr UINT kCmdResamplingQuality = 39721;
constexpr UINT kCmdDestructiveOptions = 39729;

// Templates and their controls.
constexpr int32_t kQualityDialogId = 2201;
constexpr int32_t kQdRecord = 4116, kQdPlayback = 484, kQdObjects = 485;
constexpr int32_t kDestructDialogId = 707;
constexpr int32_t kDoFileHandling = 4143, kDoFloat = 4145, kDoExtendedName = 4166, kDoCrossfade = 149;
constexpr int32_t kBarDialogId = 130;
constexpr int32_t kBdNumerator = 102, kBdDenominator = 161, kBdBpm = 103, kBdPpq = 162;

// "Resampling Quality": [Factors] "Resampling_HighQualityFlags" bits 0, 3 (record), 1
// (playback), 2 (new objects). IDOK or IDCANCEL; only OK stores.
int32_t OpenQualityDialog();
// "Destructive effect calculation": [Factors] "EffectCrossfadeLen" and "Flags5" bits 20, 21,
// 22 and 26. IDOK or IDCANCEL; only OK stores.
int32_t OpenDestructEffectOptions();

// "Bar Definitions" of a project: on OK the project takes PPQ, tempo, numerator and
// denominator. IDOK, IDCANCEL, or 0 without a project.
int32_t RunBarDefinitions(ProjektInfo* pi);

// The three commands for the frame's routing (active: the active project or null).
bool ProjectDialogCommand(ProjektInfo* active, UINT id, int code, void* extra);

// The dialogs in front of the operations on the sample data of virtual projects.
constexpr int32_t kRemoveUnusedDialogId = 2199, kSaveCompleteDialogId = 2179, kHalveWarningDialogId = 167;
constexpr int32_t kSdMargin = 999, kSdFileList = 279, kSdTotals = 102;
constexpr int32_t kScComplete = 3927, kScUnused = 3926, kScUsedOnly = 3895;

// "Remove unused Samples": which wave projects are cut (wave: that one; null: every open
// one) and the margin kept around each object ([Factors] "AddSamplesForRemoveUnused").
// 1 "Continue": the projects' pi_Flags 0x20000 marks those left alone; 2 "Cancel": the
// margin as before.
int32_t RunRemoveUnusedSamplesDialog(ProjektInfo* wave);
// "Save complete VIP": the space the copy takes; 1 "Continue" with *usedOnly and the margin
// taken, 2 "Cancel" with neither changed.
int32_t RunSaveCompleteVipDialog(ProjektInfo* vip, int32_t* usedOnly, int64_t usedBytes, int64_t unusedBytes);
// The warning before the sample data is halved; 1 "Continue", 2 "Cancel".
int32_t RunWarningDialog();

// The file list report of a project beside it ("<name>.txt"), handed to the report opener
// afterwards. 1 written; 0 without a project or when no file could be written.
int32_t WriteProjectFileList(ProjektInfo* pi);

// "Delete project" (command 33782): a VIP of the recent-file list (or one browsed for) with the
// sample files it names; "Delete" removes, after the confirmation, the VIP, its "_bak" copy, its
// recent-file entry and the checked sample files with their companions. No open VIP is offered
// and no file an open project uses is listed. pi: the calling document's project, may be null.
constexpr UINT kCmdDeleteProject = 33782;
constexpr int32_t kDeleteProjectDialogId = 558, kDeleteWarningDialogId = 562;
constexpr int32_t kDpProject = 483, kDpBrowse = 705, kDpFileList = 279, kDpTotals = 102, kDpDelete = 166;
int32_t RunDeleteProjectDialog(ProjektInfo* pi);
bool DeleteProjectCommand(ProjektInfo* active, UINT id, int code, void* extra);

// "MIDI/ Metronome Options" (command 33521, the MIDI page of the system options). pi: the
// project whose tempo and position the metronome follows, may be null. A page strip press
// posts that page's command to the main window once the dialog has closed.
constexpr UINT kCmdMidiOptions = 33521;
constexpr int32_t kMidiOptionsDialogId = 333;
constexpr int32_t kMoDeviceList = 579, kMoPlayDevice = 483, kMoRecordDevice = 520, kMoDisable = 540,
                  kMoEngineState = 538, kMoRecordOffset = 247, kMoSyncActive = 521, kMoSyncVelocity = 522,
                  kMoSampleExact = 603, kMoMetronomeRecord = 609, kMoMetronomePlay = 610, kMoMetronomeDevice = 523,
                  kMoChannel = 105, kMoNote1 = 611, kMoNote2 = 102, kMoVelocity1 = 103, kMoVelocity2 = 104,
                  kMoControlSurface = 3;
void OpenMidiOptionsDialog(ProjektInfo* pi);
bool MidiOptionsCommand(ProjektInfo* playProject, UINT id, int code, void* extra);

// The bar definitions' checks, shared with the project options page (same edit ids): the
// data-exchange message and false for a value outside its range (BPM above 1 up to 999,
// numerator 1..99, denominator 1..64, PPQ 1..100000); the values change only when all pass.
bool ReadBarDefinitionEdits(HWND dialog, double* bpm, int32_t* numerator, int32_t* denominator, int32_t* ppq);

// Project properties: the Info, Options and Status pages.
constexpr UINT kCmdTextComments = 33000, kCmdProjectInfo = 33019, kCmdProjectOptions = 33927,
               kCmdProjectStatus = 33928;
constexpr int32_t kPpInfoDialogId = 1569, kPpOptionsDialogId = 2174, kPpStatusDialogId = 2177;
constexpr int32_t kPpPageOptions = 3817, kPpPageStatus = 3836, kPpPageMixer = 3819, kPpPageMedia = 3820,
                  kPpPageInfo = 3821, kPpFrame = 844;
constexpr int32_t kPpInam = 308, kPpIcmt = 304, kPpIsbj = 305, kPpIkey = 311, kPpIsft = 312, kPpItch = 310,
                  kPpIeng = 307, kPpIcop = 313, kPpIart = 306, kPpCommentText = 101, kPpCut = 95, kPpCopy = 3,
                  kPpPaste = 4, kPpShowOnStart = 261, kPpReadOnly = 262, kPpGetGlobal = 498, kPpSetGlobal = 499,
                  kPpBwfManager = 3875, kPpMono = 280;
constexpr int32_t kPpNumerator = 102, kPpDenominator = 161, kPpPpq = 162, kPpBpm = 103, kPpRateEdit = 3853,
                  kPpRateBar = 3852, kPpRate11025 = 3841, kPpRate44100 = 3837, kPpRate96000 = 3842,
                  kPpVolume0 = 3856, kPpLockRecorded = 284, kPpGroupObjects = 285, kPpDestructive = 332,
                  kPpAutoCrossfade = 330, kPpCdArrangement = 331, kPpAutosave = 548, kPpSaveInterval = 147,
                  kPpSaveOriginal = 549, kPpSaveBackup = 550, kPpSaveTen = 551, kPpSnapOn = 686,
                  kPpSnapObjects = 3860, kPpSnapRange = 3861, kPpSnapBars = 3862, kPpSnapFrames = 3864,
                  kPpSnapBeat2 = 3863, kPpGetRange = 173, kPpGetBpm = 170, kPpBeats = 174, kPpPartitions = 176,
                  kPpSnapOffset = 171, kPpUsePosition = 175, kPpOffsetForGrid = 685, kPpShowGrid = 281,
                  kPpTimeFormat = 3822;
constexpr int32_t kPpStName = 252, kPpStPath = 253, kPpStRanges = 254, kPpStMarkers = 255, kPpStCreated = 256,
                  kPpStEdited = 257, kPpStObjects = 258, kPpStSpace = 259, kPpStList = 260, kPpStTakes = 483,
                  kPpStTakeTime = 622, kPpStWriteList = 39136;

// The beats a selected range stands for (Get BPM from current range); program-wide, 4.
extern int32_t BeatsPerSelectedRange;

// The page of the command (33019 and 33000 Info, 33928 Status, any other Options) for the
// project; nothing for a null project. Every change reaches the project on OK only; a page
// button ends the dialog as OK and posts its page's command. embedded: the page buttons only
// stay checked. ui thread.
void EditProjectProperties(ProjektInfo* pi, UINT command, int32_t embedded);
// The four commands for a project window's document (active: its project).
bool ProjectPropertiesCommand(ProjektInfo* active, UINT id, int code, void* extra);
