#pragma once
// CD import: "Load Audio CD Track(s)..." runs the track list of the selected drive (the drive
// map from "CDImport.cfg"), which reads the selected tracks into files and projects. ui thread.
#include <cstdint>
#include <string>

#include "platform/ui/Types.h"

class CBaseCD;
class CBaseWave;
class CMapDrive;
struct TDriveInfo;

// Dialog and control ids.
enum : int32_t {
    kTrackListDialogId = 1672,
    kTlTracksId = 279, kTlDiscLinesId = 4187, kTlDiscStateId = 1022, kTlSummaryId = 321, kTlDriveNameId = 719,
    kTlSpeedId = 484, kTlCopyModeId = 4188, kTlCopyId = 1030, kTlPlayId = 1026, kTlStopId = 1027,
    kTlPauseId = 1028, kTlResumeId = 1029, kTlSelectAllId = 1033, kTlUnselectAllId = 1034, kTlReadIsrcId = 1035,
    kTlWriteTextId = 685, kTlDriveOptionsId = 39134, kTlHelpId = 57670,
    kCopyDialogId = 1669,
    kCdPercentId = 1038, kCdWritingId = 1035, kCdSyncId = 1036, kCdReadingId = 1034, kCdProgressId = 1033,
    kCdEventsId = 1037,
    kCdImportAllInOneId = 665, kCdImportPerTrackId = 666, kCdImportFormatSettingsId = 659,
    kCdImportFormatTextId = 678,
    kDriveListDialogId = 1671,
    kDlListId = 1001, kDlTrackListId = 1002, kDlConfigId = 1007, kDlResetId = 1019, kDlAddId = 1023,
    kDlDeleteId = 1024, kDlLoadId = 1025, kDlSaveId = 1008,
    kDriveConfigDialogId = 1670,
    kDcNameId = 1009, kDcHostId = 1010, kDcIdId = 1011, kDcLunId = 1012, kDcAliasId = 1013, kDcNormalId = 1014,
    kDcSyncId = 1015, kDcBurstId = 1016, kDcSectorsId = 1017, kDcSyncSectorsId = 1018, kDcAddressId = 1020,
};
// The "CD Text" dialog.
enum : int32_t {
    kCdTextDialogId = 490,
    kCtListId = 279, kCtPrevId = 114, kCtNextId = 630, kCtCopyAllId = 632, kCtTitleId = 629, kCtPerformerId = 102,
    kCtSongWriterId = 103, kCtComposerId = 104, kCtArrangerId = 105, kCtMessageId = 106, kCtClosedId = 110,
    kCtCodeId = 111, kCtDiscIdId = 107, kCtSuppGenreId = 108, kCtGenreId = 483, kCtPageLabelId = 631,
    kCtLoadId = 117, kCtSaveId = 118,
};
constexpr uint32_t kTrackListTimer = 16962;

// The main-frame command.
struct ProjektInfo;

// The main-frame command; active: the project the tracks may go into (a VIP that is not the
// view of a wave project), or null.
void LoadAudioCdTracks(ProjektInfo* active);
// The message box of a copy engine's error code; nothing for codes without one.
void ShowDacError(int32_t code);
// The copy of one track under the progress dialog (owner: the track list); the copy engine's
// error code afterwards, 0 on success.
int32_t CopyTrackWithProgress(HWND owner, CBaseCD* drive, CBaseWave* sink, int32_t start, int32_t length,
                              const char* caption);

// The program-wide values of the import.
struct CdImportState {
    int32_t cs_SelectedDrive = 0;
    int32_t cs_PerTrack = 0;     // 0 "All Tracks in one file"
    int32_t cs_FilterIndex = 1;  // 1-based
    int32_t cs_Counter = 1;
};
extern CdImportState CdImport;

void RegisterCdImportDialogs();
// The track list of one drive record; 39134 when "CD Drive Options..." ended it.
int32_t RunTrackList(TDriveInfo* info, CMapDrive* map, int32_t index, ProjektInfo* active);
// "CD Drive Options...": the drive list over the run's map.
void RunDriveList(CMapDrive* map, ProjektInfo* active);
// The "CD Text" dialog on a project from page (0 disc, t the track numbered t); notify (may be
// null) gets WM_USER + 1139 on OK. The dialog's result, 0 without a project.
int32_t RunCdTextDialog(HWND parent, ProjektInfo* pi, int32_t page, HWND notify);
