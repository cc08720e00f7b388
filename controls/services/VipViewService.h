#pragma once
// Service: Virtual views. Calls from the windows into the virtual views of wave projects and the
// file work of saving: writing through a view, its state, write-back of in-place edits and copies
// of project files.
// Provider: virtual views
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct PlayListEntry;

struct VipViewService {
    // Writes the wave project of a virtual view (path null: its own file); 0 on failure.
    // none: 0, not done.
    int32_t (*WriteWaveProjectThroughView)(ProjektInfo* view, const char* path) = nullptr;
    // Copies the state of an unchanged virtual view to its wave project. none: nothing.
    void (*CopyViewStateToWave)(ProjektInfo* view) = nullptr;
    // Writes a virtual project back into its audio file; 1 when it did.
    // none: 0, not done.
    int32_t (*WriteBackToAudioFile)(ProjektInfo* pi, int32_t outsideFile) = nullptr;
    // A virtual project made as the view of a wave project.
    // none: null, the wave project stays as it is.
    ProjektInfo*(*CreateVIPForWaveProjekt)(ProjektInfo* wave) = nullptr;
    // The marked range of a wave project's virtual view resolved to one object and its source
    // (objects split, or several rendered into one new file); the source's marked range is set
    // to it. 1 and the object; none: 0, refused.
    int32_t (*ResolveVipRangeToSource)(ProjektInfo* view, int32_t number, PlayListEntry** object) = nullptr;
    // A wave project into its virtual view (toView 1) or back (0); 1 done, the view through
    // *out. none: 0, refused.
    int32_t (*ToggleWaveProjektView)(ProjektInfo* pi, int32_t toView, ProjektInfo** out, uint32_t command) = nullptr;
};
KOR_SERVICE(VipViewService, vipviews)

namespace svc::vipviews {
int32_t WriteWaveProjectThroughView(ProjektInfo* view, const char* path);
void CopyViewStateToWave(ProjektInfo* view);
int32_t WriteBackToAudioFile(ProjektInfo* pi, int32_t outsideFile);
ProjektInfo*CreateVIPForWaveProjekt(ProjektInfo* wave);
int32_t ResolveVipRangeToSource(ProjektInfo* view, int32_t number, PlayListEntry** object);
int32_t ToggleWaveProjektView(ProjektInfo* pi, int32_t toView, ProjektInfo** out, uint32_t command);
}  // namespace svc::vipviews
