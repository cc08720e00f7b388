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
