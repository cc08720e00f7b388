#pragma once
// The working buffers that hang off a DSP engine context, one family of allocate and release
// operations per engine kind, the defaults the context's constructor writes, and two small
// utilities. An allocator makes only what is missing (calling it twice keeps the first
// buffers); a release frees only what exists, each buffer with the size it was made with.
//
// Buffers are made when an effect is prepared, on the preparing thread, sized for the play
// block and the longest look-ahead; a restart on the audio thread only resets them.
#include <cstdint>

#include "DSP/DspEngine.h"

// The play block the buffers are sized for, in frames: the playback's, else the default,
// clamped to 32 .. 65536.
int32_t DspPlayBlock();

// Constructor defaults (each field only when its record exists).
void SetDefaultImpulse(CDSPAEngine& e);
void SetDefaultControlWords(CDSPAEngine& e);
void SetDefaultFft(CDSPAEngine& e);
void SetDefaultSpectral(CDSPAEngine& e);
void SetDefaultStream(CDSPAEngine& e);
// Sizes of the dynamics, enhancer and delay-line buffers for the current play block.
void SetDefaultBufferSizes(CDSPAEngine& e);

// FFT-based kinds (2, 3, 12).
int32_t AllocFftCurves(CDSPAEngine& e);
int32_t AllocAnalysisCurves(CDSPAEngine& e);
int32_t AllocSpectralBuffers(CDSPAEngine& e);
void FreeSpectralBuffers(CDSPAEngine& e);
int32_t AllocNoiseCurve(CDSPAEngine& e);
void FreeNoiseCurve(CDSPAEngine& e);

// Multiband dynamics (5).
int32_t AllocMultibandBuffers(CDSPAEngine& e);
int32_t AllocCrossoverArrays(CDSPAEngine& e);
void FreeMultibandBuffers(CDSPAEngine& e, int32_t flag);

// Stereo enhancer (6). AllocEnhancerBuffers tries the enhancer's mutex: when it is held the
// call does nothing and answers 0 (the engine counts a passed block).
int32_t AllocEnhancerBuffers(CDSPAEngine& e);
int32_t AllocEnhancerArrays(CDSPAEngine& e);
void FreeEnhancerBuffers(CDSPAEngine& e, int32_t flag);

// Convolution kinds (10, 11), under the DSP lock. The layout (LayoutPartitions) and the
// size words of convState come first (the small block is kept to a power of two in
// 32 .. 16384); the FFT plans of every partition size are made here.
int32_t AllocConvolutionBuffers(CDSPAEngine& e, int32_t withImpulse, int32_t halfRate);
void FreeConvolutionBuffers(CDSPAEngine& e, int32_t withImpulse);
// Audio-thread restart: rings, history and counters back to zero; nothing is allocated.
void ResetConvolutionBuffers(CDSPAEngine& e);

// Dynamics (7).
// The largest block a dynamics effect is pulled with, in frames: the play block, or the larger
// one its run's play settings name (the range processing pulls blocks of its own size),
// counted in the smallest stereo frames (16 bits) so that a float chain has room to spare.
int32_t DynamicsBlockFrames(const CAudioEffect* effect);
// thread: not audio. The dynamics' work buffers made anew where they are smaller than blocks
// of `frames` need (stereo floats); their lengths never shrink.
void SizeDynamicsWorkBuffers(CDSPAEngine& e, int32_t frames);
int32_t AllocDynamicsBuffers(CDSPAEngine& e);
int32_t AllocOldDynamicsBuffers(CDSPAEngine& e);
void FreeDynamicsBuffers(CDSPAEngine& e);
void FreeOldDynamicsBuffers(CDSPAEngine& e);

// thread: ui. Carries out a reallocation that a block posted when it passed through for want
// of room: the buffers of the multiband and the dynamics kinds (5, 7) are made for the sizes
// the block asked for, under the DSP lock (blocks meanwhile pass through). 1 when made; 0 for
// an engine that is gone, a failed allocation or another kind (whose buffers wait for its next
// preparation); a later shortage may post again.
int32_t ReallocatePassedEngine(CDSPAEngine* engine);

// Utilities.
int32_t AllocOrFreeBlock(void** slot, int32_t bytes, MemType memoryType, int32_t allocate);
void ResetDelayLine(DelayLine* line);
int32_t AllocDelayLine(DelayLine& line);
void FreeDelayLine(DelayLine& line);

// Everything the blocks of a context hold, whatever their marks (the destructor).
void FreeAllEngineBuffers(CDSPAEngine& e);
