#pragma once
// The silence commands with their dialogs: "Set Markers on Silence..." (CCursorsOnSilence, also
// as CD track indices), "Strip silence" (CStripSilence) and remove silence (CRemoveSilence). The
// scans are edit/Silence.h. Window tier, ui thread only.
#include <cstdint>

struct ProjektInfo;

// Commands.
constexpr uint32_t kCmdMarkersOnSilence = 33070, kCmdCdIndicesOnSilence = 33537, kCmdStripSilence = 39743,
                   kCmdRemoveSilence = 33209;

// Dialog templates and their controls.
constexpr int32_t kMarkersOnSilenceDialogId = 1550;
constexpr int32_t kMsThresholdId = 277, kMsThresholdBarId = 276, kMsMinTimeId = 286, kMsMinTimeBarId = 285;
constexpr int32_t kMsStartNumberId = 287, kMsPrefixId = 288, kMsAddTimeId = 289, kMsSplitId = 618;
constexpr int32_t kMsTestId = 189, kMsDeleteAllId = 3, kMsDeleteMatchingId = 4;
constexpr int32_t kStripSilenceDialogId = 710;
constexpr int32_t kSsSilenceId = 277, kSsSignalId = 278, kSsMinLengthId = 102, kSsCrossfadesId = 578;
constexpr int32_t kRemoveSilenceDialogId = 209;
constexpr int32_t kRsBar1Id = 301, kRsBar2Id = 302;

// The values markers on silence keeps for the running program (never in the settings file).
struct SilenceMarkerDefaults {
    double threshold = -30;
    int32_t minTime = 500;
    int32_t addTime = 0;
    int32_t split = 0;
};
SilenceMarkerDefaults& MarkersOnSilenceDefaults();

// cdMode 1: CD track markers (track indices) instead of plain markers.
void RunMarkersOnSilence(ProjektInfo* pi, int32_t cdMode);
void StripSilence(ProjektInfo* pi);
void RemoveSilence(ProjektInfo* pi);
