#pragma once
// The CD recorder's dialogs: disc information, recorder information, recording options and the
// choice among several recorders; the commands "Show CDR Disc/Drive Informations...". ui thread.
#include <cstdint>
#include <vector>

#include "platform/ui/Types.h"

class CdWriterDevice;
struct CdRecorderEntry;
struct ProjektInfo;

enum : int32_t {
    kCdInfoDialogId = 1019,
    kCiHeadingId = 1737, kCiTypeId = 1743, kCiTracksId = 1738, kCiSessionsId = 1739, kCiFreeId = 1742,
    kCiStateId = 1741, kCiLeftId = 1744,
    kDevInfoDialogId = 1020,
    kDiVendorId = 1722, kDiProductId = 1723, kDiRevisionId = 1724, kDiCacheId = 1725, kDiDaoId = 1003,
    kDiIndicesId = 1005, kDiSecondGenId = 1004, kDiCatalogId = 1034, kDiIsrcId = 1035, kDiCdTextId = 1036,
    kDiCdRwId = 1037,
    kRecOptDialogId = 107,
    kRoSpeed1Id = 4019, kRoSpeed2Id = 4020, kRoSpeed4Id = 4021, kRoMaxId = 4022, kRoMaxComboId = 962,
    kRoSimulateId = 4023, kRoSessionId = 4030, kRoCdTextId = 1036, kRoCdTextSettingsId = 632, kRoCopiesId = 1043,
    kRoCpuLabelId = 963,
    kSelDrvDialogId = 109, kSdListId = 4029,
};

// The disc in the recorder against the length a project needs (frames of 1/75 s).
int32_t RunCdDiscInfo(HWND parent, CdWriterDevice* device, int32_t neededFrames);
int32_t RunCdWriterInfo(HWND parent, CdWriterDevice* device);

struct RecordingOptions {
    int16_t speed = 0;
    int32_t simulate = 1;
    int32_t copies = 1;
    int32_t additionalSession = 0;  // in: the initial state
};
// cpuLoad: the playback load in percent; makeCdMode: the chosen Make CD mode (0 normal). IDOK
// with the results in options, else IDCANCEL.
int32_t RunRecordingOptions(HWND parent, uint32_t allowedSpeeds, CdWriterDevice* device, ProjektInfo* pi,
                            RecordingOptions* options, int32_t makeCdMode, float cpuLoad);

// Choose and open the recorder under a message line, then the dialog (the disc against the
// frames a TOC needs, 0 without one), or the recorder's self test.
void ShowCdDiscInfo(int32_t neededFrames = 0);
void ShowCdWriterInfo();
void RunCdWriterSelfTest();
// The choice among several recorders: the chosen index, -1 none.
int32_t RunSelectRecorder(HWND parent, const std::vector<CdRecorderEntry>& entries);
