#pragma once
// Program-wide state of the playback engine: its settings (given by the program's settings
// layer, clamped to what the unit tables and buffers are sized for), the play clock that the
// main unit keeps on the playback thread and the main thread's timer reads, and the transport
// words. The calls into windows and subsystems above go through core/services; status texts,
// commands and meter records through the engine's message ring (engine/devices/EngineMessages.h).
#include <cstdint>

#include "core/CommandIds.h"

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
    int32_t MilliSecondsAfterObject;  // [Factors] the tail an object's effects play after its end, default 5000
    int32_t NoScrubbingFades;      // [Setup]: no edge fades on virtual-project buffers
    int32_t ResamplingHighQualityFlags;  // [Factors] "Resampling_HighQualityFlags", default 5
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
extern int32_t ExcludeMaster;        // a bounce or freeze renders without the master effects
extern int32_t RestartFromRangeStart; // one-shot: the next virtual-project span starts at the range start
extern int32_t RecordError;          // a write of the recording or the master capture failed
extern int32_t JogHold;
// The cursor keys jogging a scrub (written by the main thread's key handling, read by the
// playback thread): while a key is held its speed stands and the scrub laws wait.
struct ScrubKeyState {
    int32_t sk_KeyHeld;        // a cursor key is down
    int32_t sk_Step;           // 1 while jogging; the position reached once the key is up
    int32_t sk_RestartPending;
    int32_t sk_RestartDone;    // the scrub went on from the position reached
};
extern ScrubKeyState ScrubKeys;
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
    int32_t pps_LastRenderStart;  // start of the last rendered span (< 1: the next is a jump)
};
// The record of a project, made on first use (null for a null project or a full table).
// thread: ui makes it; any reads.
ProjectPlayState* GetProjectPlayState(ProjektInfo* pi);
// The record of a project without making one (null when it has none). thread: any.
ProjectPlayState* FindProjectPlayState(ProjektInfo* pi);
// Forgets a project (when it closes).
void ForgetProjectPlayState(ProjektInfo* pi);
int32_t& ProjectPlayMode(ProjektInfo* pi);

// Test seam: the milliseconds of the play clock (EngineTicks). Tests step it; empty:
// plat::TickCount.
struct EngineClockSeam {
    uint32_t (*TickCount)() = nullptr;
};
extern EngineClockSeam EngineTestClock;


// Bits of the application's state word (ProgramStateFlags) the transport reads.
enum : uint32_t { kPsfInputMonitoring = 0x4, kPsfTransportLog = 0x100 };
// Set when the space bar started a recording instead of playback.
extern int32_t RecordFromSpace;

uint32_t EngineTicks();
// A status text for the main frame's status bar, copied as it stands. thread: any.
void PostStatus(int32_t kind, const char* text);
