/*
 * Passes object, track and length edits on to the provider of the edit layer. Without an entry,
 * some calls do nothing or return a neutral value, while others do a simpler version of the work
 * here, on the project and its tracks. Where such a fallback exists, it runs only in place of the
 * provider, never after it.
 */
#include "core/services/EditService.h"

#include <algorithm>

#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/UndoCopies.h"

KOR_SERVICE_STORAGE(EditService, edit)

namespace svc::edit {

void ObjectChanged(PlayListEntry* ple) {
    if (auto* f = Provider().ObjectChanged) f(ple);
}

void SetFadePresets(PlayListEntry* ple) {
    if (auto* f = Provider().SetFadePresets) f(ple);
}

SampleInfo* AddTrack(ProjektInfo* vip, int32_t after) {
    if (auto* f = Provider().AddTrack) return f(vip, after);
    return nullptr;
}

SampleInfo* AddTrackLike(ProjektInfo* vip) {
    if (auto* f = Provider().AddTrackLike) return f(vip);
    return AddRamTrackLikeFirst(vip);
}

void SetProjectLength(ProjektInfo* vip, int32_t length) {
    if (auto* f = Provider().SetProjectLength) {
        f(vip, length);
        return;
    }
    if (vip) vip->pi_Length = length;
}

void ResizeObjectSource(ProjektInfo* pi, int64_t length) {
    if (auto* f = Provider().ResizeObjectSource) {
        f(pi, length);
        return;
    }
    // The length arrives in 64 bits but is stored as a 32-bit value, so it is capped first:
    // 3,000,000,000 becomes 2,147,483,647 instead of wrapping to a negative number.
    if (pi) pi->pi_Length = int32_t(std::min<int64_t>(length, INT32_MAX));
}

void ResizeWaveProject(ProjektInfo* pi, int64_t length) {
    if (auto* f = Provider().ResizeWaveProject) {
        f(pi, length);
        return;
    }
    if (!pi) return;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        // The size passed on counts samples over all channels, while pi_Length below takes the
        // plain length: 1000 frames make 2000 for a stereo track. A channel count of 0 is taken as
        // 1, so such a track does not get size 0.
        SetSampleSize(si, length * std::max(si->si_Channels, 1), 0, 1);
    }
    pi->pi_Length = int32_t(std::min<int64_t>(length, INT32_MAX));
}

int32_t CopyTrackObjects(ProjektInfo* pi, SampleInfo* from, SampleInfo* to, int32_t start, int32_t end, int32_t flags) {
    if (auto* f = Provider().CopyTrackObjects) return f(pi, from, to, start, end, flags);
    // Kept apart from the provider's 0 for failure, so a caller can tell that no copy was tried.
    return -1;
}

void CopyTrackSettings(SampleInfo* from, SampleInfo* to, uint32_t flags) {
    if (auto* f = Provider().CopyTrackSettings) {
        f(from, to, flags);
        return;
    }
    CopyBasicTrackSettings(from, to, flags);
}

void UpdateObjectCrossfade(ProjektInfo* vip, SampleInfo* track, PlayListEntry* earlier, PlayListEntry* later) {
    if (auto* f = Provider().UpdateObjectCrossfade) f(vip, track, earlier, later);
}

SampleInfo* GetPairedTrack(ProjektInfo* vip, SampleInfo* si) {
    if (auto* f = Provider().GetPairedTrack) return f(vip, si);
    return nullptr;
}

void LoadFadeCurve(PlayListEntry* ple, const char* file, int32_t fadeOut) {
    if (auto* f = Provider().LoadFadeCurve) f(ple, file, fadeOut);
}

int64_t ComputeRemovableLength(ProjektInfo* pi) {
    if (auto* f = Provider().ComputeRemovableLength) return f(pi);
    return 0;
}

}  // namespace svc::edit
