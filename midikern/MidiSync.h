#pragma once
// The MIDI sync engine of libmidikern32.so: as master it sends MIDI clock and MIDI time code
// (quarter frames) from a periodic timer; as slave it reads clock, song position, start,
// continue, stop and quarter frames from the sync input, assembles the time code, watches for
// a stalled input and computes the speed ratio that keeps the audio with the outside clock.
// What it finds goes to the program as reports (message numbers 963, 20824, 20826) through
// the registered report proc; the program decides what to do with them.
//
// Threads: the timer runs on its own thread (or in StepClock under the stepped clock), input
// arrives on the input thread, following on the playback thread, set-up on the ui thread. The
// timer and the playback side never wait: they skip a period when the set-up holds the state.
#include <cstdint>

#include "midikern/MidiKern.h"

// Sync flags.
enum : uint32_t {
    kSyncOutputRunning = 0x1,
    kSyncSendClock = 0x2,
    kSyncSendMtc = 0x4,
    kSyncRecordMode = 0x8,
    kSyncFollowClock = 0x10,
    kSyncFollowMtc = 0x20,
    kSyncFollowing = 0x40,
    kSyncChaseStarted = 0x80,
    kSync2997 = 0x200,
    kSyncPositionMode = 0x400,
    kSyncOutputModeA = 0x800,
    kSyncOutputModeB = 0x1000,
};

// Report message numbers and the codes of 963.
constexpr int32_t kSyncReportStatus = 963;     // code 0: ratio; 2: gain; 0xF2, 0xF8, 0xFA, 0xFB, 0xFC: transport
constexpr int32_t kSyncReportTimeCode = 20824; // a complete time code
constexpr int32_t kSyncReportStalled = 20826;  // time code stopped for more than 400 ms

struct SyncReport {
    int32_t sr_Message;
    int32_t sr_Code;       // 963's code; 20824's frame type
    double sr_Value;       // the ratio, the gain, a song position; 20824: the time in ms
    uint32_t sr_Packed;    // 20824: frames + 256 x seconds + 65536 x minutes + 16777216 x hours
    uint32_t sr_Reserved;
    double sr_ArrivalMs;   // 20824: when its last quarter frame arrived
};
static_assert(sizeof(SyncReport) == 32, "SyncReport crosses the library boundary as 32 bytes");
using SyncReportProc = void (*)(const SyncReport* report);

// null: reports are dropped.
KOR_MIDIKERN_API void IO_SetSyncReport(SyncReportProc proc);
// flags as above; tempo in BPM for the clock modes, the time-code offset in ms when following
// MTC; frame type 2 = 30, 3 = 30 drop, 4 = 25, 5 = 24, 6 = 29.97; startMs the time-code start
// (or for clock following the start clock count); gain > 0 follows, 0 stops following, < 0
// leaves it. A tempo of 0 or less counts 120.
KOR_MIDIKERN_API void IO_SetSyncMode(uint32_t flags, int32_t rate, double tempo, int32_t frameType, double startMs,
                                     int32_t gain);
KOR_MIDIKERN_API uint32_t IO_SyncFlags();
// 0: the output follows the buffers' count (position mode); else the device's own position.
KOR_MIDIKERN_API void IO_SetSyncPositionMode(int32_t devicePosition);
KOR_MIDIKERN_API void IO_SetRecordSyncMode(int32_t on);
KOR_MIDIKERN_API void IO_ClearSyncFlags(uint32_t bits);
// Slot 0 the clock output, slot 1 the time-code output; 0, -1 for a bad slot, else the open's result.
KOR_MIDIKERN_API int32_t IO_OpenSyncOutput(int32_t device, int32_t slot);
KOR_MIDIKERN_API int32_t IO_CloseSyncOutput(int32_t slot);
KOR_MIDIKERN_API int32_t IO_SendSyncMessage(uint32_t message, int32_t slot);
// The output starts now: the first clock goes out at once, time code from the start time.
KOR_MIDIKERN_API void IO_StartSyncOutput();
// A periodic timer of periodMs; 1 running, 0 it cannot start.
KOR_MIDIKERN_API int32_t IO_StartSyncTimer(uint32_t periodMs);
KOR_MIDIKERN_API void IO_StopSyncTimer();
// A short message of the sync input (status lowest), stamped by its driver.
KOR_MIDIKERN_API void IO_SyncInput(uint32_t message, uint64_t stampNs);
// Stall checks at the clock's present; the reset at once.
KOR_MIDIKERN_API void IO_CheckTimeCodeTimeout();
KOR_MIDIKERN_API void IO_CheckClockTimeout();
KOR_MIDIKERN_API void IO_ResetSyncInput();
// From every finished play buffer of the main play unit: the device position in frames and
// the buffer's frames.
KOR_MIDIKERN_API void IO_TrackPlaySync(uint32_t devicePosition, int32_t frames);
// From every completed record buffer of the recording's main unit: its record position.
KOR_MIDIKERN_API void IO_TrackRecordSync(uint32_t recordPosition);
KOR_MIDIKERN_API double IO_SyncRatio();
