#pragma once
// The MIDI engine library libmidikern32.so: one process-wide engine that keeps the table of
// MIDI-out devices (platform/midi's port table), opens them for several users, runs a 2 ms
// clock with an engine position, plays timed jobs of MIDI events, follows an external clock,
// plays a metronome and sends SysEx blocks. These 24 functions are its whole interface; every
// other symbol stays inside.
//
// Threads: the clock thread owns the jobs, the devices' remembered SysEx blocks and the
// metronome; callers hand it work through a lock-free queue. Jobs, their events and SysEx
// copies come from pools sized at the first InitMidiEngine (a full pool answers -2). Reset,
// flush, stop and close are done at a tick boundary before they return. thread: any caller
// thread for every function; none allocates after InitMidiEngine or takes a blocking lock
// except where it says it waits for the clock.
#include <cstdint>

#ifdef KOR_MIDIKERN_BUILD
#define KOR_MIDIKERN_API extern "C" __attribute__((visibility("default")))
#else
#define KOR_MIDIKERN_API extern "C"
#endif

struct MidiEnginePosition {
    uint16_t mep_High;
    uint16_t mep_Middle;
    uint16_t mep_Tick;
    uint16_t mep_Reserved;
};

struct PositionLimits {
    uint16_t pl_Unused1;
    uint16_t pl_Unused2;
    uint16_t pl_TickLimit;
    uint16_t pl_MiddleLimit;
};

// One timed event. A position field of 0xFFFF is a wildcard. The message holds the status
// byte lowest, then data bytes 1 and 2; for status 0xF0 the upper 24 bits are the key of an
// attached SysEx block.
struct MidiJobEvent {
    MidiEnginePosition mje_Position;
    uint32_t mje_Message;
    uint32_t mje_Reserved;
};

// SysEx blocks handed to startMidiJobEx: a header-is-both-ends list (see core/Lists.h's
// shape), walked from sxl_Head until a node whose next is null.
struct SysXEntry {
    SysXEntry* sxe_Next;
    SysXEntry* sxe_Prev;
    uint32_t sxe_Flags;   // the caller's; not read
    uint32_t sxe_Key;
    uint32_t sxe_Length;
    uint32_t sxe_User;    // not read
    uint8_t* sxe_Data;
};
struct SysXList {
    SysXEntry* sxl_Head;
    SysXEntry* sxl_Tail;  // always null
    SysXEntry* sxl_TailPred;
    uint32_t sxl_Reserved;
    uint32_t sxl_Count;
};

// The start of a received input header, so one can be passed as it is.
struct SysXBlock {
    uint8_t* sxb_Data;
    uint32_t sxb_BufferLength;  // not read
    uint32_t sxb_BytesRecorded;
};

struct MetronomParam {
    int32_t mp_Device;
    uint8_t mp_Channel;
    uint8_t mp_NoteFirst;
    uint8_t mp_NoteOther;
    uint8_t mp_VelocityFirst;
    uint8_t mp_VelocityOther;
    uint8_t mp_Pad[3];
    int32_t mp_BeatsPerBar;
    int32_t mp_ClickLength;   // engine units (1 per microsecond at rate 2000)
    int32_t mp_BeatLength;
    int32_t mp_StartOffset;
};

#pragma pack(push, 4)
struct EngineStatus {
    double es_Accumulator;
    double es_Rate;
    uint32_t es_TickCount;
    uint32_t es_Callbacks;
    int32_t es_LastExternal;
    uint32_t es_PreviousQueryMs;
    int32_t es_PurgePending;
    int32_t es_ResyncPending;
    int32_t es_DeviceCount;
    int32_t es_TimerId;
    MidiEnginePosition es_Position;
    PositionLimits es_Limits;
};
#pragma pack(pop)

static_assert(sizeof(MidiJobEvent) == 16, "MidiJobEvent crosses the library boundary as 16 bytes");
static_assert(sizeof(MetronomParam) == 28, "MetronomParam crosses the library boundary as 28 bytes");
static_assert(sizeof(EngineStatus) == 64, "EngineStatus crosses the library boundary as 64 bytes");

// Device flags of initMidiDevice / closeMidiDevice.
constexpr int32_t kMidiDevCounted = 2;
constexpr int32_t kMidiDevHeld = 0x100;
// Job flags.
constexpr int32_t kMidiJobStop = 1;
constexpr int32_t kMidiJobFinished = 2;
constexpr int32_t kMidiJobLoop = 4;
// SysEx flags.
constexpr int32_t kSysXSend = 1;
constexpr int32_t kSysXRemember = 2;
constexpr int32_t kSysXSuppress = 4;

// Results beyond the ones below: 2 bad device, 1 the port could not be opened, 4 taken.
KOR_MIDIKERN_API int32_t InitMidiEngine(int32_t force32);
KOR_MIDIKERN_API void DeactivateMidiEngine();
KOR_MIDIKERN_API int32_t isEngineActive();
KOR_MIDIKERN_API int32_t is32BitVersion();
KOR_MIDIKERN_API int32_t initMidiDevice(int32_t device, int32_t flags);
KOR_MIDIKERN_API int32_t closeMidiDevice(int32_t device, int32_t flags);
KOR_MIDIKERN_API int32_t startMidiTimer(const PositionLimits* limits);
KOR_MIDIKERN_API int32_t stopMidi();
KOR_MIDIKERN_API int32_t playEvent(const MidiJobEvent* event, int32_t device);
KOR_MIDIKERN_API int32_t getMidiTime(MidiEnginePosition* position);
// A job handle (> 0), -1 bad device, -2 a pool or the queue is full.
KOR_MIDIKERN_API int32_t startMidiJob(int32_t count, int32_t flags, const MidiJobEvent* events, int32_t device);
KOR_MIDIKERN_API int32_t startMidiJobEx(int32_t count, int32_t flags, const MidiJobEvent* events, int32_t device,
                                        const SysXList* blocks);
KOR_MIDIKERN_API void midikernControllerSperre(int32_t device, int32_t channel, int32_t controller);
KOR_MIDIKERN_API int32_t midikernSetControllerTimeout(int32_t ticks);
// 0 queued for the clock, -1 dropped (bad arguments, closed device, full pool or queue).
KOR_MIDIKERN_API int32_t midikernThruSysXBlock(const SysXBlock* block, int32_t device, int32_t flags);
KOR_MIDIKERN_API int32_t setMidiJobFlag(int32_t job, int32_t flags);
// The speed change in percent, 0 after a resync or without a step, -100 after a hard resync.
KOR_MIDIKERN_API int32_t synchMidiEngine(int32_t external, uint32_t gain, int32_t* rateOut);
KOR_MIDIKERN_API int32_t checkMidiPlayback(EngineStatus* status);
KOR_MIDIKERN_API void resetMidiSynch();
KOR_MIDIKERN_API void resetMidiJobs();
KOR_MIDIKERN_API void flushAllJobs();
KOR_MIDIKERN_API int32_t setMetronomParam(const MetronomParam* param);
KOR_MIDIKERN_API void startMetronom();
KOR_MIDIKERN_API void stopMetronom();
