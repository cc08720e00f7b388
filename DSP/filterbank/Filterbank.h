#pragma once
// The spectral filterbank of the real-time compound and vocoder: the offline FFT filter's
// weighted overlap-add bank (WolaFilterBank: windows that may be longer than the transform,
// folded into one frame), a gain rule per frame by processing kind, and a fixed delay after
// it, so that the bank's output is its input delayed by exactly the latency the effect reports.
// The vocoder reads that latency ahead from its input queue (its first block after a restart
// or a new bank fills the bank from the rewound queue), so its output is its input's own frame;
// the compound's output is its input delayed. Positions are 64-bit: a stream never wraps.
//
// Each engine context owns one bank (CDSPAEngine::filterbank). It is made for the context's
// FFT length and window mode off the audio thread, under the DSP lock, and replaced whole;
// until it exists for the current settings the block runs the bank it has, or, with none,
// only the delay line: the input comes out delayed by the latency either way.
//
// thread: RebuildFilterbank/FreeFilterbank ui (allocate, plan); FilterbankBlock audio, under
// the tried DSP lock, never allocates.
#include <cstdint>

struct CDSPAEngine;

// The vocoder's carrier text (its stored path or name) and the bank's copy of it.
constexpr int32_t kCarrierTextBytes = 260;
struct DspHostService;
class CAudioEffect;

// Window modes 2..10 of the table (1 and 0 have none).
struct FilterbankShape {
    int32_t n = 0, windowMode = 0;
    int32_t length = 0;  // analysis (= synthesis) window length
    int32_t half = 0;    // taps each side of the centre
    int32_t hop = 0;
    float overlap = 0;
};
bool FilterbankShapeFor(int32_t n, int32_t windowMode, FilterbankShape* shape);
// The window mode a "modefftfilter"-style index selects (1 → 8, 2 → 3, 3 → 7, 4, 6, 8 → 9);
// -1 for an index without one.
int32_t WindowModeOfIndex(int32_t index);
// The vocoder's latency rule for a window mode and FFT length.
int32_t VocoderLatency(int32_t windowMode, int32_t n);
// The delay the real-time bank applies and its effect reports: the latency rule, or the
// bank's own delay (2 half) where the rule gives less.
int32_t FilterbankLatency(int32_t n, int32_t windowMode);

// ui, under the DSP lock: the context's bank made for its FFT length and window mode (kept
// when it is already that). 0 when it could not be made: the old one, if any, stays. A
// vocoder that plays its carrier sample gets the one its stored text names read here (the
// path, that name in "fx-preset/Vocoder/" of the data folder, else "Standard-Sample.wav"
// there), looped; without any the input passes, delayed by the latency.
int32_t RebuildFilterbank(CDSPAEngine& e);
void FreeFilterbank(CDSPAEngine& e);

// The input delayed by the bank's latency, for the blocks the bank cannot take (the DSP lock
// missed, the stream not prepared): every block's input goes into it, so a block that misses
// the bank plays what a transparent bank would, in step with the blocks around it. Made with
// the bank (RebuildFilterbank), replaced whole; until one exists a missed block is silence.
// audio: `frames` interleaved stereo frames of the 16-bit scale in; with out, the frames
// `latency` earlier out (0 before the stream's start, or all 0 without a line).
void FeedFilterbankPassLine(CDSPAEngine& e, const float* in, float* out, int32_t frames);
// audio: a block the bank cannot take, without the DSP lock: its input pulled from `input` (as
// the bank would have) and written delayed into the buffer (stereo frames, 16-bit or float). 1.
int32_t PassFilterbankBlock(CDSPAEngine& e, CAudioEffect* input, void* buffer, int32_t frames, bool isFloat);
// The latency of the engine's line, 0 without one.
int32_t FilterbankPassLatency(const CDSPAEngine& e);
// ui: the vocoder's carrier read again at once for the text it stores now (its editor chose
// another): read before the DSP lock is taken, swapped in under it; the audio thread would
// otherwise ask for it at its next block.
void ReloadVocoderCarrier(CDSPAEngine& e);
// The bank's current length and mode, 0 without one.
int32_t FilterbankMode(const CDSPAEngine& e);
int32_t FilterbankSize(const CDSPAEngine& e);

// audio: one block of stream.blockLength values (stereo) from the input effect into
// stream.shortOut / floatOut, processKind 2 (dehisser rule, its curve-editor form while
// stream.curveEditorMode is 1), 3 (compound rule) or 5 (vocoder rule), others none; reset
// restarts the stream and reads nothing. Kind 5's first block after a restart or a new bank
// reads the bank's latency ahead again from the rewound input first. 1.
int32_t FilterbankBlock(CDSPAEngine& e, int32_t kind, CAudioEffect* input, int32_t reset);

// The same over plain interleaved stereo frames on the 16-bit scale (the engine's core; the
// block above feeds it). out may be in.
void FilterbankFrames(CDSPAEngine& e, int32_t kind, const float* in, float* out, int32_t frames);
void RestartFilterbank(CDSPAEngine& e);

void FillFilterbankHostEntries(DspHostService& host);
