#pragma once
// Calls from the sample store up into subsystems that stand above it (playback engine,
// media readers, colour waveforms). Each owner installs its entry at start-up; an entry
// left null does nothing and gives the neutral answer written beside it.
#include <cstdint>

struct SampleInfo;
struct ProjektInfo;
struct SIExtension;
struct NewProjectParams;
class AudioReader2;
namespace plat { struct MmioFile; }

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
    void (*ColorWaveformAddSample)(SampleInfo* si, int32_t value) = nullptr;
    void (*FinishColorWaveform)(SampleInfo* si) = nullptr;
    void (*FreeColorWaveform)(SampleInfo* si) = nullptr;
    // What the layers above keep for a track, released just before the track record is
    // freed, so a new record at the same address starts clean (none: nothing).
    void (*ReleaseTrackResources)(SampleInfo* si) = nullptr;

    // --- sample and project lifecycle ---
    // Settings file (none: the default; IniGetString copies the default and returns its length).
    int32_t (*IniGetInt)(const char* section, const char* key, int32_t defaultValue) = nullptr;
    int32_t (*IniGetString)(const char* section, const char* key, const char* defaultValue, char* buffer,
                            int32_t size) = nullptr;
    // String table by number (none, or null returned: the caller's English text).
    const char* (*LoadResString)(int32_t id) = nullptr;
    // Open projects by file name and folder; where bit 0 wave projects, bit 1 VIPs (none: the
    // sample store's own search of its lists).
    ProjektInfo* (*FindProject)(const char* name, int32_t where, int32_t options, const char* folder) = nullptr;
    // Media: 1 when a reader cannot write (none: 1); sets a writable reader's length in
    // frames (none: 0, not set).
    int32_t (*IsReaderReadOnly)(AudioReader2* reader) = nullptr;
    int32_t (*SetReaderLength)(SampleInfo* si, AudioReader2* reader, int64_t frames) = nullptr;
    // Overview builder over [start, start + count) of the sample into its si_SubSample (none: 0, not built).
    int32_t (*BuildPeaks)(SampleInfo* si, int64_t start, int64_t count, int32_t progress, void* owner) = nullptr;
    // Hands a track to the background overview thread (none: the track stays marked).
    void (*RequestTrackGraphicData)(SampleInfo* si) = nullptr;
    // WAV chunks written after the data of an open RIFF form: markers and ranges, broadcast
    // data (none: nothing written, 1).
    int32_t (*WriteWaveMarkerChunks)(ProjektInfo* pi, plat::MmioFile* file, const char* path, int32_t flag) = nullptr;
    int32_t (*WriteBroadcastChunks)(ProjektInfo* pi, SampleInfo* si, plat::MmioFile* file, const char* path) = nullptr;
    // Broadcast data of a new WAV sample file (none: nothing).
    void (*InitSampleBroadcast)(ProjektInfo* pi, SampleInfo* si) = nullptr;
    // Frees the broadcast data an extension holds, before the extension is freed (none: nothing).
    void (*FreeSampleBroadcast)(SIExtension* ext) = nullptr;
    // Display settings: the time unit of new projects (none: 1, samples).
    int32_t (*GetDefaultTimeUnit)() = nullptr;
    // Free space for a new project: 1 go on, 0 refused, 2 the user wants another folder (none: 1).
    int32_t (*CheckDiskSpaceForProject)(const NewProjectParams* params) = nullptr;
    // File dialog for another project name; fills np_Name and np_Folder (none: 0, cancelled).
    int32_t (*AskProjektFileName)(NewProjectParams* params, int32_t titleId, int32_t filterId) = nullptr;
    // Saves a project in place (none: 1, nothing saved).
    int32_t (*SaveProjekt)(ProjektInfo* pi) = nullptr;
    // Moves a project with all its files to a new path (none: 0).
    int32_t (*RenameProjektWithFiles)(ProjektInfo* pi, const char* newPath) = nullptr;
    void (*UpdateProjectTitle)(ProjektInfo* pi) = nullptr;
    // Copies the objects of a track over [start, end) into another (none: 0).
    int32_t (*CopyTrackObjects)(ProjektInfo* pi, SampleInfo* from, SampleInfo* to, int32_t start, int32_t end,
                                int32_t flags) = nullptr;
    // Take file name of a VIP track (none: left empty).
    void (*MakeTakeFileName)(ProjektInfo* pi, const char* base, char* result, int32_t track) = nullptr;
    // Short name of an effect number for file names (none: "FX%d").
    void (*GetEffectShortName)(int32_t effect, char* buffer, int32_t size) = nullptr;
    // What the subsystems above keep for a project (mixer, MIDI, effects, windows, media,
    // undo history, view objects): set up when it is made, at the stages of its creation, and
    // released at the stages of its deletion (none: nothing). Stages: ProjektStage in
    // core/ProjektLifecycle.h.
    void (*ProjektServices)(ProjektInfo* pi, int32_t stage) = nullptr;
    // Windows of a project (none: it has none to close, activate or show; 0).
    int32_t (*CloseProjektWindow)(ProjektInfo* pi) = nullptr;
    void (*ActivateProjektWindow)(ProjektInfo* pi, int32_t flags) = nullptr;
    void* (*ShowProjektWindow)(ProjektInfo* pi, int32_t showCommand) = nullptr;
    // The closed project's path to the cooperating application (none: nothing).
    void (*AnnounceClosedFile)(const char* path) = nullptr;
    // Playback engine: stops playback (none: nothing).
    void (*StopPlay)(int32_t flags) = nullptr;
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
