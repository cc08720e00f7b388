#pragma once
// The low-latency host: loads the one driver named in the settings, creates its buffers for
// the channel pairs the user activated, starts and stops it, answers its messages, and keeps
// the positions, rate and flags the engine reads while the mode bit is on. Play units queue
// their buffers here (the wave-out emulation); the driver's buffer callback takes them.
//
// thread: ui unless told otherwise. Positions and time stamps are written by the callback and
// read without the lock.
#include <cstdint>

#include "platform/audio/AsioDriver.h"

struct PlayUnit;
struct ProjektInfo;

constexpr int32_t kAsioMaxChannels = 128;   // per direction
constexpr int32_t kAsioMaxPairs = 64;
constexpr int32_t kAsioPlayQueue = 10;

struct AsioHostState {
    int32_t ah_AsioVersion;            // asked for: 2
    int32_t ah_DriverVersion;
    char ah_DriverName[32];
    char ah_ErrorMessage[124];
    uintptr_t ah_SysRef;
    int32_t ah_Inputs, ah_Outputs;
    int32_t ah_MinSize, ah_MaxSize, ah_PreferredSize, ah_BufferSize, ah_Granularity;
    double ah_SampleRate;
    int32_t ah_PostOutput;             // the driver supports OutputReady
    int32_t ah_InputLatency, ah_OutputLatency;
    int32_t ah_InputBuffers, ah_OutputBuffers;
    plat::AsioBufferInfo ah_BufferInfo[2 * kAsioMaxChannels];    // inputs first, then outputs
    plat::AsioChannelInfo ah_ChannelInfo[2 * kAsioMaxChannels];  // indexed alike
    int64_t ah_SystemTimeNs;
    int64_t ah_SamplePosition;
    double ah_TimeCodeSamples;
    plat::AsioTime ah_Time;
    uint32_t ah_LastCallbackMs;
    int32_t ah_Running, ah_Opening, ah_PlayOn, ah_RecordOn, ah_FadeOut, ah_InCallback, ah_BoostPending;
    uint32_t ah_PlayStartHi, ah_PlayStartLo;
    uint32_t ah_RecordStartHi, ah_RecordStartLo;
    double ah_PlayStartTarget, ah_RecordStartTarget;
    int32_t ah_LostBuffers;
    int32_t ah_LockMisses;             // callbacks since open that gave their buffer up for the device lock
    int64_t ah_TotalSamples;
    int32_t ah_CallbackSeen;           // a callback ever came since open
    int32_t ah_CurrentIndex;           // half being processed
};
extern AsioHostState AsioHost;
// Input monitoring through the host is on (set at open from the settings, cleared at close).
extern int32_t AsioMonitoring;
// The loaded driver, or null.
extern plat::AsioDriver* AsioDriverObject;

// Active pairs of each direction (pair p = driver channels 2p, 2p+1); built with the first
// four pairs when still empty. The device lists of the play and record sides read these.
struct AsioPairList {
    int32_t apl_Count;
    int32_t apl_Pair[kAsioMaxPairs];
};
extern AsioPairList AsioPlayPairs, AsioRecordPairs;

// What the buffer callback does with each switch, past the time stamps. Installed by the
// engine's full callback; the default moves queued play buffers of the units the host
// serves to their pairs (see IO_AsioDefaultBufferBody). thread: audio, under the device lock.
extern void (*AsioBufferBody)(int32_t index, int32_t directProcess);
void IO_AsioDefaultBufferBody(int32_t index, int32_t directProcess);
// thread: audio; real-time safe (no lock). A fade-out request was answered: IO_AsioStopPlayback
// stops waiting.
void IO_AsioSignalStop();
// Test support: takes (hold 1) or lets go (0) the queueing threads' turn on the calling thread.
void HoldAsioQueueing(int32_t hold);

// 1 on success (or after the control panel), 0 on failure.
int32_t IO_OpenAsioDriver(int32_t controlPanel, int32_t report);
int32_t IO_CloseAsioDriver();
// After a crash (thread: any, from the crash guard's handler): the driver's callback plays
// only silence from now on, and on the main thread the driver is closed as well. The next
// open plays again.
void IO_CrashCloseAsioDriver();
int32_t IO_RestartAsioDriver();
int32_t IO_CheckInputPath(int32_t leaveFlag);
// 0 when the driver was restarted, else 1.
int32_t IO_CheckAsioWatchdog();
void IO_RestoreBufferSizes();
void IO_SetAudioThreadPriorities(int32_t raise);
int32_t IO_GetAsioBufferSize();
int32_t IO_GetAsioSampleRate();
int32_t IO_GetAsioInputBits();
int32_t IO_GetAsioOutputBits();
// thread: any.
void IO_GetAsioSamplePosition(uint32_t* hi, uint32_t* lo);
int64_t IO_GetAsioSamplePosition64();
void IO_GetAsioPositionAhead(uint32_t* hi, uint32_t* lo);
void IO_GetAsioPositionBehind(uint32_t* hi, uint32_t* lo);
uint32_t IO_GetLastAsioCallbackTime();
int32_t IO_IsAsioHighPriority();

// Play queue of a unit. Queue: any thread, one at a time (a lock of the queueing side only:
// the callback never waits for it). Flush: any thread (takes the device lock as well).
// Take/Return: only inside the buffer callback (which holds the device lock); real-time safe.
void IO_AsioQueuePlayBuffer(PlayUnit* unit, int32_t index);
// The head buffer's data at its read offset, *bytes cut to what is left; null when none.
char* IO_AsioTakePlayData(PlayUnit* unit, int32_t* bytes);
// 1 when the head buffer was used up and handed back as done.
int32_t IO_AsioReturnPlayData(PlayUnit* unit, const char* data, int32_t bytes);
void IO_AsioResetPlayQueue(PlayUnit* unit);
void IO_AsioFlushPlayQueue(PlayUnit* unit);
// flags 0x10 records too; 0x100: the buffer callback started the playback itself (a chased
// start): only what follows the start is done here.
void IO_AsioStartPlayback(ProjektInfo* pi, int32_t flags);
// A chased start on the driver's own frame. The ui arms it while preloaded units wait for the
// chase (IO_ArmPendingStart, only while the driver runs); the sync input asks for it when the
// outside clock or code reaches the planned start (IO_StartPendingPlayUnits: thread input,
// lock-free); the buffer callback then plays and records from the first frame it still fills
// (the armed record units taken as running until the ui marks them so) and marks the start
// taken; the ui does the rest once it takes that (IO_TakeDriverStart).
enum : int32_t { kDriverStartIdle = 0, kDriverStartArmed = 1, kDriverStartAsked = 2, kDriverStartTaken = 3 };
enum : uint32_t { kDriverStartPlay = 1, kDriverStartRecord = 2 };
// what: kDriverStartPlay and/or kDriverStartRecord; 1 armed, 0 when the host does not run. 0
// forgets any state (and ends the callback's hold of the record units).
int32_t IO_ArmPendingStart(uint32_t what);
// 1 handed to the callback, 0 when nothing was armed.
int32_t IO_StartPendingPlayUnits();
int32_t IO_DriverStartState();
// The ui starts the units itself: 1 when no start was asked of the callback (an armed one is
// withdrawn), 0 when the sync input asked already (the callback starts them).
int32_t IO_WithdrawPendingStart();
// 1, the start frame and what started, when the callback started the units (the state goes
// idle; the record units stay the callback's until IO_ArmPendingStart(0)).
int32_t IO_TakeDriverStart(int64_t* frame, uint32_t* what);
// thread: audio. The armed record units record from the taken start on.
bool IO_DriverRecordStarted();
// Waits up to 500 ms for a fade-out (when enabled), then stops playback and flushes the unit.
void IO_AsioStopPlayback(PlayUnit* unit);

// The driver callbacks. thread: audio.
void IO_AsioBufferSwitch(void* user, int32_t index, int32_t directProcess);
int32_t IO_AsioMessage(void* user, int32_t selector, int32_t value);
void IO_AsioBufferSwitchTimeInfo(void* user, plat::AsioTime* time, int32_t index, int32_t directProcess);

// Channel buffers of a created channel (half `index`), null when not created. thread: audio.
void* IO_AsioChannelBuffer(int32_t isInput, int32_t channel, int32_t index, int32_t* sampleType);
