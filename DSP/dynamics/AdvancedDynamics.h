#pragma once
// The advanced dynamics processor: one static transfer curve held as a 256-step gain table
// (compressor and expander knees and ratios, gate, ceiling, make-up gain, soft knee), a level
// detector in three time modes with optional look-ahead, a hard limiter with its own short
// look-ahead, and the level dots the editor draws. The fit turns a setting of the classic
// dynamics types into the two-knee curve.
//
// Levels: an index i (0..255) stands for -0.4*i dB; blocks are floats on the 16-bit scale.
//
// thread: the settings are made on the ui thread (PushDynamicsParams) and reach the block as a
// whole set at its next boundary; the block runs on the thread that pulls the chain, allocates
// nothing and takes no lock.
#include <atomic>
#include <cstdint>

struct CDSPAEngine;
struct DelayLine;
struct DspHostService;

constexpr int32_t kDynTableSize = 256;
constexpr int32_t kDynDots = 256;
// Longest limiter look-ahead (values) and its delay ring.
constexpr int32_t kDynLimiterMax = 200;

// The parameters and the working values derived from them: the set that a push replaces whole.
struct AdvancedDynamicsSettings {
    float attack = 20, release = 50;           // ms
    float center = -20, expan_thres = -40;     // dB
    float ratio = 1, expan_ratio = 1;
    float threshold = -100, limit_thres = -0.1f;  // dB
    float comp_gain = 0;                       // dB
    float soft = 1;
    int32_t typ = 3, comp_mode = 3, time_mode = 1;
    int32_t rate = 44100;
    float gainTable[kDynTableSize] = {};
    float attackCoef = 0, releaseCoef = 0;     // time modes 3 and 6: lengths in values
    float limiterFallCoef = 0, limiterRiseCoef = 0;
    float kneeLevel = 0;
    float stepAttackCoef = 0, stepReleaseCoef = 0;
    int32_t step = 1;
    int32_t holdLength = 0;
};

// The running values of the detector, gain smoothing and limiter.
struct AdvancedDynamicsRun {
    float envelope = 0, limiterGainOut = 0;
    float windowPeak = 0, lastWindowPeak = 0, freshMark = -1.0f;
    float limiterPeak = 0;
    float rampGain = 1, rampSlope = 0;
    int32_t holdCounter = 0, stepCounter = 0;
    float appliedGain = 1, smoothGain = 1, limiterGain = 1, lastTableGain = 0, limiterTarget = 1;
    float limiterHold = 0;
    int32_t limiting = 0;
    int32_t delayCursor = 0;
    float delay[kDynLimiterMax + 1] = {};
};

// The engine's settings and state block (CDSPAEngine::advancedDynamics).
struct DynamicsState {
    AdvancedDynamicsSettings settings;  // what the block runs
    AdvancedDynamicsRun run;
    int32_t valid = 0;                  // settings were taken at least once
    // Written on the ui thread, taken by the block: 1 the set, 2 the set and a fresh state.
    AdvancedDynamicsSettings pending;
    int32_t pendingFlag = 0;
    // For the editor's timer: the table the curve field draws, the sampled levels of the last
    // block (linear, full scale 1) and their mean gain in dB. The block writes the dots between
    // two steps of dotSequence (odd while writing); ReadDynamicsDots takes a whole set.
    float displayTable[kDynTableSize] = {};
    std::atomic<float> dotInput[kDynDots] = {};
    std::atomic<float> dotOutput[kDynDots] = {};
    std::atomic<int32_t> dotCount{0};
    std::atomic<uint32_t> dotSequence{0};
    std::atomic<int32_t> display{0};     // the editor is open: capture dots
    std::atomic<float> meterResult{0.0f};
    // The peaks of the last block in and out, dB of full scale (-100 at rest), while the
    // editor is open; the editor's timer draws them.
    std::atomic<float> inDb{-100.0f}, outDb{-100.0f};
};

// ---- the curve ----

// The time constants, the fit when comp_mode is 1 (then comp_mode 2), and the table.
void SetupDynamicsTimes(AdvancedDynamicsSettings& s);
void BuildDynamicsGainTable(AdvancedDynamicsSettings& s);
// The decimation step of the gain smoothing for the times (1, 4 or 8).
int32_t DynamicsDecimationStep(float attackMs, float releaseMs);
// The limiter's look-ahead in values before the line's bound: 100, 200 above 48 kHz, 0 without.
int32_t DynamicsLimiterLookAhead(int32_t compMode, int32_t timeMode, int32_t rate);
// The curve's output level in dB at input x dB, from a table.
float DynamicsCurveOutput(const float* table, float x);
// The parameters kept inside the ranges that give finite gains.
void ClampDynamicsSettings(AdvancedDynamicsSettings& s);

// ---- the fit ----

// The type's target curve and the two-knee parameters whose table comes closest to it (types
// 1, 2, 7 searched; 3, 5 set directly; 4, 6 unchanged). Fits at full scale 1; keeps the best
// trial.
void SetupDynamicsType(AdvancedDynamicsSettings& s);
// 20*log10(x) + offset, or the smallest normal float for x <= 0.
float LevelToDb(float x, float offset);

// ---- the block ----

// Resets the running values for the settings.
void InitDynamicsState(AdvancedDynamicsRun& r, const AdvancedDynamicsSettings& s);
// thread: the block's. 2*frames interleaved values in place; the look-ahead comes from the
// line just read (values ahead of its read2), at most lookAheadLimit. Takes a pushed set first.
void ProcessDynamicsBlock(DynamicsState& d, float* block, int32_t frames, int32_t lookAheadLimit, DelayLine* line);
// thread: the block's. Takes a pending set, if any, at the boundary.
void TakeDynamicsPush(DynamicsState& d);
// thread: ui. The set into pending (a fresh state with reset); the display table copied.
void PublishDynamicsSettings(DynamicsState& d, const AdvancedDynamicsSettings& s, bool reset);
// The mean dB gain of n sampled dots (0 without any).
float AverageDynamicsGain(const float* in, const float* out, int32_t n);
// thread: any. The dots of one block (up to kDynDots each); false while the block writes them
// (the caller keeps what it drew).
bool ReadDynamicsDots(const DynamicsState& d, float* in, float* out, int32_t* n);

// ---- the engine ----

DynamicsState* DynamicsStateOf(CDSPAEngine& engine);
// thread: ui. The effect's parameters through the bridge into a set, clamped, set up (fitted
// when asked), written back, published to the block (reset: with a fresh running state).
// 0 without effect or state.
int32_t PushDynamicsParams(CDSPAEngine& engine, bool reset = false);

// LoadEngineParams for the advanced dynamics and AdvancedDynamicsBlock, in front of what the
// table held.
void FillAdvancedDynamicsHostEntries(DspHostService& host);
