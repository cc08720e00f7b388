#pragma once
// The real-time multiband, stereo and spectral stage of the surround master output. The
// three engines are reached through svc::dsphost (MasterMultibandBlock, MasterEnhancerBlock,
// MasterSpectralBlock); the stage decides what runs, on which pieces and with which
// look-ahead, and does the enhancer's mode-0 cross-feed itself.
#include <cstdint>

struct MasterSection;

// thread: audio; real-time safe. Buffers of 1000, 2000, 4000, 8000, 16000 or 32000 frames
// are processed whole; 64000 to 512000 in 32000-frame pieces (each piece's look-ahead is the
// next piece, the last one's nextBuffer); other lengths are left untouched.
void RunGeomixStage16(MasterSection* ms, int16_t* buffer, int16_t* nextBuffer, int32_t frames, int32_t channels);
void RunGeomixStageFloat(MasterSection* ms, float* buffer, float* nextBuffer, int32_t frames, int32_t channels);
// thread: audio. The three processors on one block (the stage calls them).
void RunGeomixMultiband16(MasterSection* ms, int16_t* block, int16_t* lookahead, int32_t frames, int32_t channels);
void RunGeomixMultibandFloat(MasterSection* ms, float* block, float* lookahead, int32_t frames, int32_t channels);
void RunGeomixEnhancer16(MasterSection* ms, int16_t* block, int16_t* lookahead, int32_t frames, int32_t channels);
void RunGeomixEnhancerFloat(MasterSection* ms, float* block, float* lookahead, int32_t frames, int32_t channels);
void RunGeomixSpectral16(MasterSection* ms, int16_t* buffer, int16_t* lookahead, int32_t frames, int32_t value,
                         int32_t channels);
void RunGeomixSpectralFloat(MasterSection* ms, float* buffer, float* lookahead, int32_t frames, int32_t value,
                            int32_t channels);

// thread: audio; real-time safe. The stereo master's global enhancer (switched on and set up)
// over a play buffer of any length, the next buffer as its look-ahead; the output is
// aligned with the input. Surround play runs it in its own stage.
void RunMasterEnhancerStereo16(MasterSection* ms, int16_t* buffer, int16_t* nextBuffer, int32_t frames);
void RunMasterEnhancerStereoFloat(MasterSection* ms, float* buffer, float* nextBuffer, int32_t frames);
// Whether the stereo master's global enhancer runs (it then needs the next buffer).
bool MasterEnhancerStereoOn(const MasterSection* ms);

// thread: ui. The stage's scratch (the cross-fed look-ahead of the spectral filter) for
// buffers of up to `frames` frames, made at preload so the audio thread never allocates;
// false when the memory is missing (the look-ahead is then not cross-fed).
bool PrepareRealtimeStageBuffers(int32_t frames);
// thread: ui or audio. When the spectral buffers are allocated: the engine is told to stop
// and release them.
void ReleaseSpectralBuffers();
// thread: ui. After the play-buffer setting changed: work buffers and matrix scratch anew,
// and in a surround project an LFE filter that cannot run with the new length is switched off
// (message 373).
void ResetRealtimeStageBuffers();

// The stage's state words: the primed engines, the spectral buffers and its dialog, and the
// two override words the engines may set (0 unless set elsewhere). Cleared by the master
// sections' life-cycle entries.
struct RealtimeStageState {
    int32_t multibandPrimed;
    int32_t enhancerPrimed;
    int32_t spectralAllocated;
    int32_t spectralDialogOpen;
    int32_t enhancerOverride;
    int32_t multibandOverride;
};
RealtimeStageState& RealtimeStage();
