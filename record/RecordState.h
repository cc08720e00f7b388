#pragma once
// Program-wide state of the recorder beside the unit table: the record factor, the stop and
// pause words (RecordStateFlags, engine/devices/RecordUnit.h), the loads, the settings the record path
// reads, and the stop the buffer path calls when it must end a recording.
// thread: ui unless told otherwise.
#include <cstdint>

struct RecordUnit;
struct ProjektInfo;

// [Factors] "Flags" bits the recorder reads (PlaySettings.Flags).
enum : uint32_t {
    kRfPunch = 0x4,
    kRfLiveInput = 0x8,
    kRfRecordWhilePlay = 0x200,
    kRfVarispeed = 0x400000,
    kRfTakesAt44100 = 0x800000,
    kRfFloatTakes = 0x1000000,
    kRfEscapeForeground = 0x20000000,
};
enum : uint32_t { kRf2Wide32 = 0x100, kRf2No24 = 0x200, kRf2DirectMonitor = 0x4 };
enum : uint32_t { kRf3SilenceStop = 0x80000, kRf3NoObjectRefresh = 0x10000000 };
enum : uint32_t { kRf4Takes24 = 0x40 };

// Why the buffer path ended a recording.
enum RecordStopReason : int32_t {
    kStopRequested = 1,   // the stop request or Escape
    kStopAbort = 2,       // a take writer or limit refused the buffer
    kStopLength = 3,      // the record length was reached
};

struct RecordEngineState {
    double re_BaseFactor = 1.0;
    double re_RateFactor = 1.0;
    double re_RecordFactor = 1.0;
    int32_t re_MonitoringOnly = 0;
    int32_t re_MonitoringActive = 0;
    int32_t re_BusyClosing = 0;
    int32_t re_ArmedTracks = 1;       // armed audio tracks at the record start
    int64_t re_HandlerMicros = 0;     // time spent in the buffer handler
    int64_t re_ResampleMicros = 0;
    uint32_t re_ResampleTick = 0;
    int32_t re_ResampleLoad = 0;
    int32_t re_RecordLengthMs = 0;    // > 0: the lead unit stops at this length
    // The export kind the record dialog chose for its takes (0 wave, 1 MP3, 7 Ogg Vorbis, ...).
    int32_t re_TakeFormatKind = 0;
    // A write that failed on the cache thread; the next buffer ends the recording.
    int32_t re_WriteFailed = 0;
    char re_WriteFailedPath[260] = "";
    // A requeue that failed on the buffer path: its message waits for the housekeeping tick.
    int32_t re_RequeueFailed = 0;
    int32_t re_SizeLimitHit = 0;
    // The overflow pool a recording keeps filled: node size and count.
    int32_t re_PoolBytes = 0;
    int32_t re_PoolNodes = 0;
};
extern RecordEngineState RecordEngine;

// Ends a recording from the buffer path: StopRecordFromBufferPath (record/RecordControl.h),
// which stops the units here (StopRecordingFromBufferPath) and finishes the stop on the next
// housekeeping step.
using RecordStopFn = void (*)(RecordUnit* unit, int32_t reason);
extern RecordStopFn RecordStopHandler;
void StopRecordingFromBufferPath(RecordUnit* unit, int32_t reason);

// The message shown when a take could not be written: the drive and the time kept.
void ShowRecordWriteErrorMessage(RecordUnit* unit);
