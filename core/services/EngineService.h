#pragma once
// Service: Engine. The playback engine as provider to the sample store, the project files and the
// program.
// Provider: engine
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct EffectSourceReader;
struct DynamicsRecord;
struct FreezeSettings;

struct EngineService {
    // Stops playback. none: nothing.
    void (*StopPlay)(int32_t flags) = nullptr;
    // Moves the play cursor (flags 1 restart playback, 2 redraw and scroll, 8 a restart for the
    // position listeners). none: nothing.
    void (*SetPlayCursor)(ProjektInfo* pi, int32_t position, int32_t flags) = nullptr;
    // Playback restarts at the new range. none: nothing.
    void (*RestartPlayback)(ProjektInfo* pi) = nullptr;
    // Playback takes the VIP anew. none: nothing.
    void (*SetPlayProject)(ProjektInfo* vip) = nullptr;
    // The real-time resources of a track. none: nothing.
    void (*FreeTrackResources)(SampleInfo* si, uint32_t flags) = nullptr;
    // Picks the object's resample mode again (after a rate change), called under PlayLock. none:
    // nothing.
    void (*UpdateObjectResampleMode)(PlayListEntry* ple) = nullptr;
    // Beat and resample mode of a new object for equal rates. none: nothing.
    void (*SetBeatMode)(PlayListEntry* ple) = nullptr;
    // Closes the audio driver when one runs; called inside the crash handler. none: nothing.
    void (*CloseAudioDriver)() = nullptr;
    // Sets up the engine's per-object state in an effect's new source reader. none: nothing.
    // (not PrepareObjectResampler: the engine's sets up a play unit's resample state; nothing reads a reader's)
    void (*PrepareObjectResampler)(EffectSourceReader* reader) = nullptr;
    // Releases what the engine attached to a source reader before it is deleted. none: nothing.
    // (not FreeObjectResampler: the engine's frees a play unit's resample state)
    void (*FreeObjectResampler)(EffectSourceReader* reader) = nullptr;
    // The project being played. none: null, nothing plays.
    ProjektInfo* (*GetPlayProject)() = nullptr;
    // thread: audio. Processes a stereo block in place with the built-in processor of the played
    // project's current master section that the EffectNumber names (2 equalizer, 69 distortion,
    // 70 plug-ins before, 38 plug-ins after the effects, 71 volume). none: nothing, the block
    // passes unchanged.
    void (*ProcessMasterEffectByNumber)(int32_t effectNumber, void* buffer, int32_t bytes) = nullptr;
    // The real-time state of the tracks and the current master section reset (masterOnly 0: also
    // the chains of tracks and objects and the surround channels). none: nothing.
    void (*ResetProjectDspState)(ProjektInfo* pi, int32_t masterOnly) = nullptr;
    // The program's default output device (a list index). none: 0, the first.
    int32_t (*DefaultPlayDevice)() = nullptr;
    // The working values of a dynamics record (and its distortion table) anew for the play
    // project's rate and the engine's sample format. none: nothing, they wait for the next change.
    void (*UpdateDynamicsCoefficients)(DynamicsRecord* record) = nullptr;
    // After a project was loaded or its tracks replaced: the real-time records of its tracks,
    // objects, surround channels and master section made valid for this program (buffers,
    // tables, working values). none: nothing, they keep what the file left.
    void (*ReloadProjectRtState)(ProjektInfo* pi, int32_t freeTracks) = nullptr;
    // A source of a VIP being loaded lies in a "FreezeData" folder and its file is missing.
    // Asked once per load (*state: 0x1000 asked, 0x2000 answered Yes): Yes renders the file
    // again from its freeze project and gives it opened; No leaves it to ApplyDeferredFreeze
    // and gives null. none: null, the source stays missing.
    ProjektInfo* (*RestoreFreezeOnLoad)(const char* sourcePath, ProjektInfo* owner, uint32_t* state) = nullptr;
    // An object of the loading VIP played a freeze file that was not rebuilt: the freeze
    // project's objects (and, for a track freeze, the track's settings) take its place in the
    // track. 1 when restored. none: 0, the object is left out.
    int32_t (*ApplyDeferredFreeze)(ProjektInfo* vip, SampleInfo* track, const char* sourcePath, int32_t start,
                                   int32_t end, int32_t sourceStart, uint32_t flags) = nullptr;
};
KOR_SERVICE(EngineService, engine)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::engine {
void StopPlay(int32_t flags);
void SetPlayCursor(ProjektInfo* pi, int32_t position, int32_t flags);
void RestartPlayback(ProjektInfo* pi);
void SetPlayProject(ProjektInfo* vip);
void FreeTrackResources(SampleInfo* si, uint32_t flags);
void UpdateObjectResampleMode(PlayListEntry* ple);
void SetBeatMode(PlayListEntry* ple);
void CloseAudioDriver();
void PrepareObjectResampler(EffectSourceReader* reader);
void FreeObjectResampler(EffectSourceReader* reader);
ProjektInfo* GetPlayProject();
void ProcessMasterEffectByNumber(int32_t effectNumber, void* buffer, int32_t bytes);
void ResetProjectDspState(ProjektInfo* pi, int32_t masterOnly);
int32_t DefaultPlayDevice();
void UpdateDynamicsCoefficients(DynamicsRecord* record);
void ReloadProjectRtState(ProjektInfo* pi, int32_t freeTracks);
ProjektInfo* RestoreFreezeOnLoad(const char* sourcePath, ProjektInfo* owner, uint32_t* state);
int32_t ApplyDeferredFreeze(ProjektInfo* vip, SampleInfo* track, const char* sourcePath, int32_t start, int32_t end,
                            int32_t sourceStart, uint32_t flags);
}  // namespace svc::engine
