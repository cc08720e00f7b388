#pragma once
// The look-ahead dynamics of the engine: the delay-line reader and writer the dynamics and
// multiband engines keep their look-ahead in, the look-ahead length rule, the look-ahead
// gain computer, and the block process of the two dynamics effects (CDSPAEngine::
// ProcessOldDynamicsBlock and ProcessDynamicsBlock, declared with the context).
//
// Blocks are interleaved floats on the 16-bit scale. Meters are only stored here (into the
// meter records and the stored values of EffectMeters.h); the editors' timers draw them.
//
// thread: the thread that runs the effect chain. Nothing here allocates or takes a lock; the
// dynamics buffers are made and freed only outside local play.
#include <cstdint>

struct CDSPAEngine;
struct DelayLine;
struct DynamicsRecord;
struct EffectMeter;

// Size of the advanced dynamics' settings and state block.
constexpr int32_t kAdvancedDynamicsBytes = 8192;

// n frames (mono: n floats, else 2n) from the read position into destination. A first block
// starts reading at the start of the ring. The block's start position and count are kept
// (read2, counter3) for the gain computer's look-ahead. The ring wraps at its allocated size.
void ReadDelayLine(int32_t n, float* destination, int32_t first, int32_t mono, DelayLine* line);
// n frames stored d frames behind the write position, which then advances by n frames.
void WriteDelayLine(int32_t n, const float* source, int32_t d, int32_t first, int32_t mono, DelayLine* line);

// The look-ahead length in samples (both channels counted) and the preview length the
// buffers must hold; both are 0 when the look-ahead is off.
void LookAheadLength(int32_t enabled, float attackMs, float releaseMs, int32_t rate, int32_t channels,
                     int32_t prevLen, int32_t forceMax, int32_t* lookAheadOut, int32_t* maxOut);

// Runs the gain of one dynamics record over the delayed block `samples` (n frames of
// `channels`) that was just read from `line`, looking up to `lookAheadLimit` samples ahead
// in the line. With editorOpen the block's average gain in dB goes into the meter record
// (and StoredReductionDb); meterIndex is -1 for the classic dynamics, 1..4 for bands.
// Result: that average gain, dB (0 when nothing ran; at most 200 dB down).
float ApplyLookAheadGain(int32_t editorOpen, EffectMeter* meter, DynamicsRecord* state, float* samples, int32_t n,
                        int32_t channels, float inputGain, int32_t floatFlag, int32_t lookAheadLimit,
                        int32_t meterIndex, DelayLine* line, CDSPAEngine* engine);

// The classic dynamics editor's meters: input, gain reduction, output. One editor is open at a
// time (it is modal); its timer draws these.
EffectMeter* OldDynamicsMeters();
