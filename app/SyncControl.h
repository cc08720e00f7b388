#pragma once
// The program's side of synchronisation: the sync settings and state, the sync ports, the
// MIDI clock and time-code output at a play start, and the chase of incoming MIDI clock and
// time code (a start planned ahead, the playback preloaded there and started when the clock
// or the code reaches it). The sync engine of libmidikern32 does the timing and reports what
// it finds; the reports are copied into a ring on its threads and handled here on the ui
// thread, from the main frame's housekeeping tick.
//
// On the low-latency host a chased start is armed at the driver: the report proc, on the input
// thread, has the driver's callback start the units when the clock or code reaches the start
// (atomics only), and the ui finishes the start from the callback's acknowledgement.
//
// thread: ui, except the report proc (any thread, copies only, and the lock-free start).
#include <cstdint>

struct ProjektInfo;

// Sync flags (settings key "SyncFlags").
enum : uint32_t {
    kSfMtcIn = 0x1,
    kSfClockIn = 0x2,
    kSfChaseRunning = 0x4,
    kSfClockRunning = 0x8,
    kSfWaitingForCode = 0x10,
    kSfCountingClocks = 0x20,
    kSfClockOut = 0x100,
    kSfPartnerSuspended = 0x400,
    kSfMtcOut = 0x800,
    kSfChaseLock = 0x1000,
    kSfMediaIn = 0x2000,
    kSfHardwarePitch = 0x4000,
    kSfMtcOutVariantA = 0x8000,
    kSfMtcOutVariantB = 0x20000,
    kSfReaderCardA = 0x10000,
    kSfReaderCardB = 0x40000,
    kSfRecordStartPending = 0x80000,  // the take waits for the planned chase start
    kSfPlayStartPending = 0x100000,   // the playback waits for it
};

struct SyncSetup {
    uint32_t flags = 0;
    int32_t lastPositionMs = 0;   // chase: the previous incoming position; 0 none
    uint32_t startTarget = 0;     // chase: packed time code the playback starts at; 0 none
    int64_t offsetSamples = 0;
    int32_t offsetMs = 0;         // "SyncSMPTEOffset"
    int32_t correctionMs = 0;     // "SyncSMPTEOffsetCorrection", -999..999
    int32_t clockCounter = 0;
    int32_t preloadMs = 4000;     // the chase window
    int32_t clocksNeeded = 0;
    int32_t bpm = 120;            // "SyncBPM"
    int32_t resolution = 96;
    int32_t frameType = 4;        // "SyncSMPTEType", 2..6
    double fx = 1.0;              // "SyncFX"
    double fx2 = 1.0;             // "SyncFX2"
    double songPositionMs = 0;
    int32_t startPosition = 0;    // samples
    int32_t outBpm = 120;         // "SyncOutBPM"
    int32_t preRollFrames = 0;    // "SyncPreRollFrames"
    int32_t velocity = 100;       // chase-lock speed value 1..20000
    // Devices of section "Sync".
    int32_t midiIn = 0, midiOut = 0, smpteIn = 0, smpteOut = 0, mediaIn = 0;
    // MMC.
    int32_t mmcIn = -1, mmcOut = -1, mmcUnitId = 127, mmcInputId = 127;
};

SyncSetup& ActiveSync();
// Reads section "Sync" (the flags masked to chase lock and hardware pitching; device numbers
// beyond the machine's ports become 0) and registers for the sync engine's reports.
void LoadSyncSettings();
void SaveSyncSettings();
// "Flags5" 0x4000 clear.
bool SyncSwitchedOn();
void SetSyncSwitchedOn(bool on);
ProjektInfo* SyncProject();
void SetSyncProject(ProjektInfo* pi);
// The project's own sync block (kept in its project file) becomes the active state: the sync
// ports reopen when its inputs, outputs or chase lock differ. Nothing when it is the sync
// project already and force is 0.
void ActivateProjectSync(ProjektInfo* pi, int32_t force);
// The active state into the project's block (and its time-code origin).
void StoreProjectSync(ProjektInfo* pi);
// 1, or 0 after reporting the device that did not open.
int32_t OpenSyncPorts(ProjektInfo* pi);
void CloseSyncPorts();
// At a play or record start: MIDI clock or time code out; the range may move onto the output grid.
void StartMidiClockOutput(ProjektInfo* pi, int32_t position);
void StopMidiClockOutput(ProjektInfo* pi);
// MMC output (to the MMC device, or the time-code output's): the full frame and locate of a
// position (1 sent); play and stop for the remote-controlled machine.
int32_t SendMtcFullFrame(ProjektInfo* pi, int32_t position, int32_t busy);
void SendMmcPlay();
// Stop for the remote machine; a prepared start the console's MMC play did not begin stops
// too, the cursor at the engine's position.
int32_t SendMmcStop();
// The transport console started the playback with MMC play (SendMmcStop leaves it running).
void MarkTransportMmcPlay();
// Rewind and shuttle (speed, negative backwards) for the remote-controlled machine; the full
// frames that follow slow to one per 500 ms.
void SendMmcRewind();
void SendMmcShuttle(double speed);
// As master with MMC transmit (not remote control): the stop of the playback goes out.
int32_t SendMmcTransportStop();
int32_t MmcTransportActive();
// Any sync input or output set up, or MMC with its port open.
int32_t IsSyncEnabled(ProjektInfo* pi);
int32_t MmcOutputActive();
int32_t ExternalTransportRunning();
// The partner's preload (code 101): the current project preloaded at position, ready for its
// start; 1, or 0 beyond the project's end or when nothing could be preloaded.
int32_t PreparePartnerStart(int32_t position);
// The partner's stop (code 103): the chase's waiting and running states and positions cleared.
void StopPartnerChase();
// The sync engine's report proc (any thread: the report is copied for the housekeeping tick).
struct SyncReport;
void ReceiveSyncReport(const SyncReport* report);
// A time-code reader's shuttle (reports 30 to 32) moved the playback speed.
bool SyncShuttleUsed();
// The housekeeping tick: every report that arrived since the last.
void HandleSyncReports();
// A start the low-latency host's callback took from the sync input: the take and the playback
// marked running, what follows their start done. Also before the posted record buffers are
// taken, which belong to the take from the start frame on.
void TakeChasedStart();
// The settings read, the reports registered, commands 33007 and 39703 hooked.
void InitSyncControl();
// Commands 33007 ("Synchronization Setup...") and its "MMC Setup ..." (SyncDialogs.cpp).
void WireSyncDialogs();
