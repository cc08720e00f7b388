#pragma once
// Calls from the sample store up into subsystems that stand above it (playback engine,
// media readers, colour waveforms). Each owner installs its entry at start-up; an entry
// left null does nothing and gives the neutral answer written beside it.
#include <cstdint>

struct SampleInfo;
struct ProjektInfo;
struct SIExtension;

struct CoreUpcalls {
    // Playback engine: release the read-ahead buffers and handles of a sample (none: nothing).
    void (*ReleaseSampleReadAhead)(SampleInfo* si) = nullptr;
    // Media: open a reader for a reader-backed sample (none: 0, not attached).
    int32_t (*AttachAudioReader)(ProjektInfo* pi, SampleInfo* si, SIExtension* ext, int32_t flags) = nullptr;
    // Media: bits per sample as stored in the sample's file (none: si_Bits).
    int32_t (*GetFileBitsOfSample)(SampleInfo* si, int32_t* isFloat) = nullptr;
    // Colour waveforms (none: disabled).
    int32_t (*IsColorWaveformEnabled)(ProjektInfo* pi) = nullptr;
    void (*InitColorWaveform)(SampleInfo* si, int32_t word) = nullptr;
    void (*ComputeColorWaveform)(SampleInfo* si, const void* data, int64_t firstFrame, int64_t frames) = nullptr;
    void (*FinishColorWaveform)(SampleInfo* si) = nullptr;
    void (*FreeColorWaveform)(SampleInfo* si) = nullptr;
};

extern CoreUpcalls Upcalls;

// The neutral-answer wrappers the sample store calls.
void ReleaseSampleReadAhead(SampleInfo* si);
int32_t GetFileBitsOfSample(SampleInfo* si, int32_t* isFloat);
int32_t IsColorWaveformEnabled(ProjektInfo* pi);

struct PlayListEntry;
// Effect framework, playback engine and plug-in host: free what an object record holds of
// theirs (effect chain, resampler buffers, filter graph slot, DSP settings, loop table, owned
// block) before the record is cleared. None installed: those pointers are only cleared.
extern void (*ReleaseObjectResources)(PlayListEntry* ple);
