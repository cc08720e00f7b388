#pragma once
// Service: Edit. The object model and edit layer as provider to the sample store: derived object
// values, tracks, project lengths.
// Provider: project object model
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

struct EditService {
    // Derived values of a newly inserted object. none: nothing.
    void (*ObjectChanged)(PlayListEntry* ple) = nullptr;
    // Fade curves of a new object from the first fade preset. none: nothing.
    void (*SetFadePresets)(PlayListEntry* ple) = nullptr;
    // An empty track like the first after 0-based `after` (-1: at the top); null on failure. none:
    // null.
    SampleInfo* (*AddTrack)(ProjektInfo* vip, int32_t after) = nullptr;
    // An empty track like the first, appended. none: a RAM track like the first.
    SampleInfo* (*AddTrackLike)(ProjektInfo* vip) = nullptr;
    // New VIP length with ranges and markers moved for it. none: pi_Length takes it.
    // (pending: the provider exists; wiring it changes what the user sees and wants a program test first)
    void (*SetProjectLength)(ProjektInfo* vip, int32_t length) = nullptr;
    // The source project of an object takes a new length. none: pi_Length follows.
    void (*ResizeObjectSource)(ProjektInfo* pi, int64_t length) = nullptr;
    // A wave project takes a new length. none: every track and pi_Length follow.
    void (*ResizeWaveProject)(ProjektInfo* pi, int64_t length) = nullptr;
    // Copies the objects of a track over [start, end) into another: 1 done, 0 failed. none: -1, not
    // done (an undo copy then copies the object list itself).
    int32_t (*CopyTrackObjects)(ProjektInfo* pi, SampleInfo* from, SampleInfo* to, int32_t start, int32_t end,
                                int32_t flags) = nullptr;
    // Copies the track settings into an undo copy. none: level, pan, flags, name, take name, mix
    // settings, strip states, header controls, MIDI devices and panes.
    // (pending: the provider exists; wiring it changes what the user sees and wants a program test first)
    void (*CopyTrackSettings)(SampleInfo* from, SampleInfo* to, uint32_t flags) = nullptr;
    // A crossfade between an object and its predecessor. none: nothing.
    void (*UpdateObjectCrossfade)(ProjektInfo* vip, SampleInfo* track, PlayListEntry* earlier,
                                  PlayListEntry* later) = nullptr;
    // The stereo partner of a linked track. none: null.
    SampleInfo* (*GetPairedTrack)(ProjektInfo* vip, SampleInfo* si) = nullptr;
    // A fade-curve file into curve 0 (fade-in) or 1 of the object. none: nothing.
    void (*LoadFadeCurve)(PlayListEntry* ple, const char* file, int32_t fadeOut) = nullptr;
    // The frames of a wave project that no object of an open virtual project plays (with the
    // removal's margin). none: 0.
    int64_t (*ComputeRemovableLength)(ProjektInfo* pi) = nullptr;
};
KOR_SERVICE(EditService, edit)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::edit {
void ObjectChanged(PlayListEntry* ple);
void SetFadePresets(PlayListEntry* ple);
SampleInfo* AddTrack(ProjektInfo* vip, int32_t after);
SampleInfo* AddTrackLike(ProjektInfo* vip);
void SetProjectLength(ProjektInfo* vip, int32_t length);
void ResizeObjectSource(ProjektInfo* pi, int64_t length);
void ResizeWaveProject(ProjektInfo* pi, int64_t length);
int32_t CopyTrackObjects(ProjektInfo* pi, SampleInfo* from, SampleInfo* to, int32_t start, int32_t end, int32_t flags);
void CopyTrackSettings(SampleInfo* from, SampleInfo* to, uint32_t flags);
void UpdateObjectCrossfade(ProjektInfo* vip, SampleInfo* track, PlayListEntry* earlier, PlayListEntry* later);
SampleInfo* GetPairedTrack(ProjektInfo* vip, SampleInfo* si);
void LoadFadeCurve(PlayListEntry* ple, const char* file, int32_t fadeOut);
int64_t ComputeRemovableLength(ProjektInfo* pi);
}  // namespace svc::edit
