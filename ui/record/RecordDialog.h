#pragma once
// The record dialog " Record Parameter": device, rate, channels, bits, file format and target
// of a recording, the record time, free space and remaining time, input monitoring, and the
// record, pause and stop buttons. Runs modally for a wave project, a VIP or no project; a VIP
// with "Create VIP Object" records its armed tracks into objects (StartRecord), everything else
// records straight into a wave project through the first record unit.
// thread: ui.
#include <cstdint>

struct ProjektInfo;

constexpr int32_t kRecordDialogId = 2102;

// Controls.
enum : int32_t {
    kRdRecord = 3, kRdStop = 4, kRdPause = 5, kRdMonitor = 324,
    kRdRecordTime = 146, kRdDiskSpace = 225, kRdRemaining = 147, kRdSpaceLabel = 544,
    kRdLengthActive = 546, kRdLength = 547, kRdStartActive = 550, kRdStartTime = 549,
    kRdReadDatMarker = 551, kRdUpdateObject = 127, kRdNewTakeFile = 3991,
    kRdTrack = 1006, kRdPrevTrack = 657, kRdNextTrack = 630,
    kRdFormat = 483, kRdFormatInfo = 678, kRdFormatOptions = 659,
    kRdRateEdit = 285, kRdResample = 319,
    kRdMono = 108, kRdStereo = 118, kRdLeft = 964, kRdRight = 965,
    kRd16Bit = 325, kRd24Bit = 327, kRd32Bit = 328,
    kRdHd = 120, kRdRam = 117,
    kRdWaveFormat = 125, kRdPreload = 126, kRdPlayWhileRecording = 227, kRdCreateVipObject = 228,
    kRdRecordPath = 232, kRdRecordName = 233, kRdVipName = 229, kRdVipNameButton = 230,
    kRdDevice = 159, kRdInfo = 208, kRdZeroLatency = 517, kRdRecordOffset = 247, kRdExtended = 700,
    kRdVisualizer = 235, kRdResetPeaks = 236,
};

// The service entries of the record windows this dialog provides.
void RunRecordDialog(ProjektInfo* pi);
int32_t IsRecordDialogOpen();
int32_t IsRecordDialogBusy();
void PressRecordDialogButton();
void ResetRecordDialogButton();
// The start by synchronisation: 1 while the record button waits for the master; the take
// prepared at the planned start (1, or 0 when it could not be); the prepared take started at
// it (1 started; atDriver: the low-latency host's callback already records it, and plays the
// playback going with it, from the start frame); the waiting or running take stopped.
int32_t RecordDialogWaitsForSync();
int32_t StartRecordAfterSync();
int32_t StartPendingSyncRecording(int32_t atDriver);
void StopSyncedRecording();

// Strings of the dialog.
constexpr int32_t kStrCompressedOneTrack = 1121;
constexpr int32_t kStrProjectExists = 607;
constexpr int32_t kStrRecordName = 21292;
constexpr int32_t kStrChangeHdFolder = 687;
constexpr int32_t kStrNoZeroLatency = 1135;
constexpr int32_t kStrEditable = 1077;
constexpr int32_t kStrNotEditable = 1078;
constexpr int32_t kStrOneTrackActive = 1603;
constexpr int32_t kStrTracksActive = 1604;
