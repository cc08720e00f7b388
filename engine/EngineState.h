#pragma once
// Program-wide state of the playback engine: its settings (given by the program's settings
// layer, clamped to what the unit tables and buffers are sized for), the play clock that the main unit keeps on the
// playback thread and the main thread's timer reads, the transport words, and the calls into
// windows and subsystems above (EngineHooks: neutral when none is installed).
#include <cstdint>

struct ProjektInfo;
struct PlayUnit;
struct ScrubInput;
struct SampleInfo;
struct MasterSection;
struct MarkedRange;

struct PlaybackSettings {
    int32_t BufferNumber;          // [Factors] 1..10, default 4
    int32_t RamBuffer;             // [Factors] frames per buffer, wave project in memory
    int32_t TestBuffer;            // file-backed wave project, and while scrubbing
    int32_t StudioBuffer;          // virtual projects
    int32_t RealTimeBufferSize;    // previews and file playback
    uint32_t Flags, Flags2, Flags3, Flags5;  // [Factors]
    int32_t PlayDevice;            // [Special] list indexes
    int32_t SurBassCenterDevice;
    int32_t AuxDevice1, AuxDevice2;
    int32_t SurLRFrontDevice, SurLRBackDevice;
    int32_t ScrubbingMode;         // [Factors] 0..3, default 3
    double ScrubbingSpeed;         // [Factors] default 0.125
    int32_t NoPlayStartStopFades;  // [Setup]
    int32_t PreRollMillis;         // [Factors] default 2000
    double DitherBits;             // [Sync] 0..16, default 0.5
    int32_t DitherFlags;           // [Sync] the dither mode 1..6, default 3
    int32_t FormatQueries;         // devices are asked before opening ([Special] "NoWaveFormatQuery" off)
};
extern PlaybackSettings PlaySettings;

// Frames per buffer are kept within these bounds, so that every scratch size fits int32.
constexpr int32_t kMinBufferFrames = 64;
constexpr int32_t kMaxBufferFrames = 1 << 20;
// Varispeed reads at most this multiple of a buffer; faster speeds are held at it.
constexpr double kMaxPlaySpeed = 2.0;

// [Factors] Flags bits read by the engine.
enum : uint32_t {
    kFlagsFollowPlayback = 0x1,
    kFlagsRecordWithPlay = 0x4 | 0x8,
    kFlagsPageScrolling = 0x2,
    kFlagsSixteenBitEngine = 0x40,
    kFlagsLoadStatistics = 0x4000000,
};
enum : uint32_t { kFlags2Output32 = 0x100, kFlags2Output16 = 0x200, kFlags2CountPosition = 0x2000000 };
// The mix runs in float unless [Factors] Flags asks for the 16-bit engine.
inline bool FloatEngine() { return !(PlaySettings.Flags & kFlagsSixteenBitEngine); }

// thread: ui. Takes the values the program's settings layer holds (it reads and writes the
// settings file; the engine never reads it for these), clamps them, sets the dither mode and
// fills the noise table.
void ApplyPlaybackSettings(const PlaybackSettings& from);
// The built-in values (also the dither mode), for tests and before the settings are there.
void ResetPlaybackSettings();

// The play clock, written by the main unit's buffer handling on the playback thread and read
// by the main thread's timer without a lock.
struct PlayClock {
    int64_t pc_Position;        // end of the last returned buffer (samples)
    double pc_PositionMs;
    int64_t pc_PrevPosition;
    uint32_t pc_LastUpdateTick;
    uint32_t pc_LastBufferTick;
    uint32_t pc_StartTick;
    int32_t pc_Rate;
    int64_t pc_Frames;          // advanced by every filled buffer
    double pc_FramesMs;
    int64_t pc_FollowPos;       // followed position and its milliseconds (follower)
    double pc_FollowMs;
    int32_t pc_LoopStart;
    int64_t pc_OutputTime;      // output clock of the position queue (frames)
};
extern PlayClock Clock;

// Play mode of the playback (0 single unit, 1 multi-output, 2 main and aux).
extern int32_t PlayMode;
// The project PlayBuf and MySpace act on.
extern ProjektInfo* PlayProject;
// Transport words.
extern int32_t MySpaceState;         // 0 idle, 1 running (toggle stops), 2 swallow next toggle
extern int32_t PreparingPlayback;
extern int32_t PreviewsNotFollowed;
extern int32_t MixdownUnitsOpen;
extern int32_t RangeEndReached;      // set by a stopping range end of the fill
extern int32_t WholeProjectRange;    // the view works on the play position
extern int32_t JogHold;
extern uint32_t LongestPreparationMs;
extern double QuantisedSpeed;        // the fill's speed in 16.16 steps
extern int32_t PendingRestart;       // a deferred restart after an edit waits
extern uint32_t ViewFollowFlags;     // bit 4: the view follows the play position

// Per-project playback words that the project record does not hold (play mode word, stereo
// side bits, plug-in latency). Kept in a small table by project; plain data.
enum : int32_t {
    kPlayLoopRange = 0,
    kPlayWhole = 1,
    kPlayRange = 8,
    kPlayReverse = 0x10,
    kPlayInRange = 0x40,
    kPlayFromCutStart = 0x80,
    kPlayFromCutEnd = 0x100,
    kPlayToCutStart = 0x200,
    kPlayToCutEnd = 0x400,
    kPlayOverCut = 0x800,
    kPlayRegion = 0x200000,
    kPlayStoppingBits = 0x788,
    kPlaySixteenBit = 0x800000,
};
enum : uint32_t { kSideLeftOnly = 0x800, kSideRightOnly = 0x1000 };
struct ProjectPlayState {
    ProjektInfo* pps_Project;
    int32_t pps_PlayMode;
    uint32_t pps_SideBits;
    int32_t pps_Latency;
};
// The record of a project, made on first use (null for a null project or a full table).
// thread: ui makes it; any reads.
ProjectPlayState* GetProjectPlayState(ProjektInfo* pi);
// Forgets a project (when it closes).
void ForgetProjectPlayState(ProjektInfo* pi);
int32_t& ProjectPlayMode(ProjektInfo* pi);

// Status panes and kinds of message 1144.
enum : int32_t {
    kStatusLoad = 0,
    kStatusSync = 0x20002,
    kStatusBuffers = 0x30001,
    kStatusSpeed = 0x30002,
    kStatusPane1 = 0x10001,
    kStatusPane2 = 0x70002,
};

struct EngineHooks {
    // Status texts, main-frame commands and meter records go through the engine's message
    // ring (engine/EngineMessages.h), which the main frame's timer drains.
    // Message 957 for units that are not refilled on the playback thread (none: nothing).
    void (*PostBufferDone)(uintptr_t handle, void* header) = nullptr;
    // Handles the main thread's pending buffer-done messages (957) while the stop and close
    // paths wait for the units to go idle (none: nothing). thread: ui.
    void (*DispatchBufferDone)() = nullptr;
    // Milliseconds for the play clock (none: plat::TickCount). Tests step it.
    uint32_t (*TickCount)() = nullptr;
    // Escape down, or pressed since the last look, while a program window is active (none:
    // false). thread: audio.
    int32_t (*EscapeHeld)() = nullptr;
    // Forgets the Escape and space presses still pending, so a key pressed before a preload
    // does not stop what it prepares (none: nothing). thread: ui.
    void (*DiscardKeyPresses)() = nullptr;
    // The view draws the play cursor of a main unit at pu_PlayPos (none: nothing) and
    // updates the position displays.
    void (*DrawPlayCursor)(PlayUnit* unit, int32_t position, int32_t oldPosition) = nullptr;
    // Scrubbing is on for the project's view (none: false).
    int32_t (*IsScrubbing)(ProjektInfo* pi) = nullptr;
    // The view's facts for the scrub speed law of the main unit: mouse, pixels of the play
    // and fill positions, desktop width, zoom (none: 0, no law runs). thread: audio.
    int32_t (*GetScrubInput)(PlayUnit* unit, ScrubInput* in) = nullptr;
    // The effect family's fill of a preview unit's pu_Buffer[pu_Ring] (kinds 3 .. 101; none:
    // the buffer stays as it is).
    void (*FillPreviewBuffer)(PlayUnit* unit) = nullptr;
    // Virtual-project mixer (none: 0, nothing mixed).
    int32_t (*MixVipBuffer)(PlayUnit* unit, int32_t index, int32_t passOn, int32_t noConvert) = nullptr;
    // Moves an empty marked range (the edit cursor) to pos; kind 9 toward the start, 7 toward
    // the end (none: the range bounds are set directly).
    void (*MoveRange)(ProjektInfo* pi, int32_t pos, int32_t kind) = nullptr;
    // Writes one key of the private settings file (none: nothing is stored). thread: ui.
    void (*IniWriteString)(const char* section, const char* key, const char* value) = nullptr;

    // --- Master sections and the mixer (none: the project's own first master section for
    // n 0 / 65535 and the list node n otherwise; no master device; nothing redrawn). ui.
    MasterSection* (*GetMasterSection)(ProjektInfo* pi, int32_t n) = nullptr;
    void (*PrepareMasterSection)(ProjektInfo* pi) = nullptr;
    void (*StopMasterSection)(ProjektInfo* pi) = nullptr;
    // The mixer's master output list index, -1 none (none: -1).
    int32_t (*GetMixerMasterDevice)(ProjektInfo* pi) = nullptr;
    // The project's mixer flag word (0x20000 no view follow, 0x200000 cursor follows,
    // 0x4000000 first track follows the master) (none: 0).
    uint32_t (*GetProjectMixerFlags)(ProjektInfo* pi) = nullptr;
    void (*MixerUpdateMasterDestination)(ProjektInfo* pi, int32_t master) = nullptr;
    void (*RefreshOutputDisplays)() = nullptr;
    void (*UpdateAsioMonitorMatrix)(ProjektInfo* pi, int32_t flag) = nullptr;
    // Plug-ins before playback and their latencies (none: nothing, latency 0).
    void (*PreparePlugins)(ProjektInfo* pi) = nullptr;
    void (*ComputePluginLatencies)(ProjektInfo* pi) = nullptr;

    // --- Master recording: the wave project that records the master mix while a virtual
    // project plays. The folder of a file kind (none: ""); a new stereo file-backed project
    // window (none: null, the project plays without recording); its end when playback stops:
    // peaks over its whole length, its view, its files flushed (none: nothing).
    void (*GetKindFolder)(int32_t kind, ProjektInfo* pi, char* folder) = nullptr;
    ProjektInfo* (*OpenRecordProject)(ProjektInfo* source, const char* name, const char* folder, int32_t bits,
                                      int32_t rate) = nullptr;
    void (*CloseRecordProject)(ProjektInfo* record) = nullptr;
    void (*FinishRecordProject)(ProjektInfo* record, ProjektInfo* source) = nullptr;

    // --- Track routing the mixer keeps (none: no sends, no surround routing bits, no bus
    // input buffer). The send lists of a track: its own and one per object.
    int32_t (*GetTrackSendLists)(ProjektInfo* pi, SampleInfo* track, struct TrackSendList* lists, int32_t max) = nullptr;
    uint32_t (*GetTrackSurroundRouting)(SampleInfo* track) = nullptr;
    void (*FreeTrackBusBuffer)(SampleInfo* track) = nullptr;

    // --- MIDI layer (none: nothing; the timer "starts").
    void (*PrepareMidiPlayback)(ProjektInfo* pi, int32_t noDevice) = nullptr;
    void (*StartMidiClockOutput)(ProjektInfo* pi, int32_t position) = nullptr;
    void (*StopMidiClockOutput)(ProjektInfo* pi) = nullptr;
    void (*SetMidiStartPosition)(ProjektInfo* pi, int32_t position) = nullptr;
    void (*ResetTrackControllers)(ProjektInfo* pi) = nullptr;
    int32_t (*StartMidiTimer)(ProjektInfo* pi) = nullptr;
    void (*StopMidiPlayback)(ProjektInfo* pi) = nullptr;
    void (*StartMetronome)(ProjektInfo* pi) = nullptr;
    void (*StartMidiTracks)(ProjektInfo* pi) = nullptr;
    // --- Linked video (none: nothing).
    void (*PrepareVideo)(ProjektInfo* pi) = nullptr;
    void (*StartVideo)(ProjektInfo* pi, int32_t ms) = nullptr;
    void (*StopVideo)(ProjektInfo* pi) = nullptr;
    // --- Partner applications and the transport console (none: nothing).
    void (*SendPartnerPreload)(int32_t ms) = nullptr;
    void (*SendPartnerStart)() = nullptr;
    void (*SendPartnerStop)() = nullptr;
    void (*NotifyTransportState)(int32_t state) = nullptr;
    // --- Read-ahead cache of virtual projects (none: not started, 0).
    int32_t (*StartReadAhead)(ProjektInfo* pi) = nullptr;
    void (*StopReadAhead)(ProjektInfo* pi, int32_t flags) = nullptr;

    // --- Track view and displays (none: nothing; the left button is up and the view was
    // never scrolled by hand).
    void (*PushRangeHistory)(ProjektInfo* pi) = nullptr;
    void (*DrawMarkedRange)(ProjektInfo* pi, const MarkedRange* oldRange, const MarkedRange* newRange) = nullptr;
    void (*UpdateRangeDisplays)(ProjektInfo* pi, int32_t all, int32_t flags) = nullptr;
    void (*DrawTimeRulers)(ProjektInfo* pi) = nullptr;
    void (*NotifyPositionChange)(ProjektInfo* pi, int32_t position, int32_t restart) = nullptr;
    int32_t (*LeftButtonInView)(ProjektInfo* pi) = nullptr;
    // Tick of the user's last scroll of the view by wheel or scroll bar, 0 never.
    uint32_t (*LastUserScrollTick)(ProjektInfo* pi) = nullptr;
    // Level meters from the meter list, on the main thread's timer (none: nothing).
    void (*UpdateTrackMeters)(ProjektInfo* pi, int32_t code, int32_t peakLeft, int32_t peakRight, double energyLeft,
                              double energyRight, int32_t frames) = nullptr;
    void (*DrawLevelMeters)(ProjektInfo* pi, int32_t flags) = nullptr;

    // --- Transport and follower steps of subsystems not in the engine (none: nothing, or
    // the answer written beside it). thread: ui.
    // Input monitoring of a virtual project is closed before playback.
    void (*CloseInputMonitoring)(ProjektInfo* pi) = nullptr;
    // Object-wise stop: selects the next object after `after` (refresh: the object manager
    // first).
    void (*SelectNextObject)(ProjektInfo* pi, int32_t after, int32_t refresh) = nullptr;
    // MIDI and partner synchronisation: tick of its last sync event (none: 0, never), its
    // pending start, the partner-started flag; MIDI clock or time-code output runs (none: 0).
    uint32_t (*LastSyncEventTick)() = nullptr;
    void (*ClearPendingSyncStart)() = nullptr;
    void (*ClearPartnerStarted)() = nullptr;
    int32_t (*SyncClockOutputActive)() = nullptr;
    // The sync flag word (none: 0); an MMC stop that is due is sent (none: 0, none due).
    uint32_t (*SyncFlags)() = nullptr;
    int32_t (*SendMmcStop)() = nullptr;
    void (*StopMidiSyncOutput)(ProjektInfo* pi) = nullptr;
    // Recording: started from the space bar instead of playback (none: 0, nothing starts; the
    // rate is the recording rate (none: the project's) when the project asks for it), stopped
    // with playback; MIDI recording stopped.
    int32_t (*StartRecord)(ProjektInfo* pi, int32_t rate, int32_t fromSpace) = nullptr;
    int32_t (*GetRecordingRate)() = nullptr;
    void (*StopRecord)(ProjektInfo* pi) = nullptr;
    void (*StopMidiRecording)(ProjektInfo* pi) = nullptr;
    // The six master peak-hold levels to -100 dB; the preload dialog (modal).
    void (*ResetMasterPeakHolds)() = nullptr;
    void (*ShowPreloadDialog)(ProjektInfo* pi) = nullptr;
    // Follower: the mixer's speed display, the rulers' position marks, the time displays.
    void (*ShowPlaybackSpeed)(double speed) = nullptr;
    void (*RedrawPositionMarks)(ProjektInfo* pi) = nullptr;
    void (*UpdatePositionDisplays)(ProjektInfo* pi, int32_t position) = nullptr;
    // Follower: controllers, punch recording, the MIDI recorder after a loop jump back, the
    // metronome restarted with a loop (running: none 0), the linked video (it seeks after a
    // jump back and follows speed and drift itself), the MIDI editor, drags in the view.
    void (*SendAutomationControllers)(ProjektInfo* pi, int32_t position) = nullptr;
    void (*StepPunchRecording)(ProjektInfo* pi) = nullptr;
    void (*StepMidiRecordDisplay)(int64_t now) = nullptr;
    int32_t (*MetronomeRunning)() = nullptr;
    void (*RestartMetronomeLoop)(ProjektInfo* pi, int32_t start, int32_t length) = nullptr;
    void (*FollowVideo)(ProjektInfo* pi, int32_t position, int32_t jumpedBack, double speed) = nullptr;
    void (*SyncMidiEditor)(ProjektInfo* pi, int32_t position) = nullptr;
    void (*ContinueDrag)(ProjektInfo* pi, int32_t position) = nullptr;
};

// Bits of the application's state word (ProgramStateFlags) the transport reads.
enum : uint32_t { kPsfInputMonitoring = 0x4, kPsfTransportLog = 0x100 };
// Set when the space bar started a recording instead of playback.
extern int32_t RecordFromSpace;
extern EngineHooks Hooks;

uint32_t EngineTicks();
// A status text for the main frame's status bar, copied as it stands. thread: any.
void PostStatus(int32_t kind, const char* text);
