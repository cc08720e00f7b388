/*
 * Passes CD marker, arrange mode and drive calls to the provider's entries. Most wrappers fall
 * back to a constant or to nothing, but two do real work on the project without a provider:
 * HasCdMarkers searches the marker list, and SetCdMarker adds an entry to the project.
 */
#include "core/services/CdService.h"

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"

KOR_SERVICE_STORAGE(CdService, cd)

namespace svc::cd {

void RenumberCdMarkers(ProjektInfo* pi) {
    if (auto* f = Provider().RenumberCdMarkers) f(pi);
}

int32_t HasCdMarkers(ProjektInfo* pi) {
    if (auto* f = Provider().HasCdMarkers) return f(pi);
    // Guards only the search below, which takes the address of a member of pi; a provider gets the
    // null itself.
    if (!pi) return 0;
    // Stops at the first match: flags 0x201 give 1, flags 0x100 go on to the next marker, and an
    // empty list gives 0.
    for (ListNode* m = ListFirst(&pi->pi_MarkerList); m; m = ListNext(m))
        if (FromNode<PlayListEntry>(m)->ple_Flags & 0x200) return 1;
    return 0;
}

int32_t IsCdTrackMarker(ProjektInfo* pi, PlayListEntry* marker) {
    if (auto* f = Provider().IsCdTrackMarker) return f(pi, marker);
    return 0;
}

int32_t IsCdArrangeMode(ProjektInfo* vip) {
    if (auto* f = Provider().IsCdArrangeMode) return f(vip);
    return 0;
}

int32_t GetCdGap(ProjektInfo* vip) {
    if (auto* f = Provider().GetCdGap) return f(vip);
    return 0;
}

void CopyCdMarkers(ProjektInfo* wave, ProjektInfo* vip, int32_t position) {
    if (auto* f = Provider().CopyCdMarkers) f(wave, vip, position);
}

int32_t IsPathOnCdRom(const char* path) {
    if (auto* f = Provider().IsPathOnCdRom) return f(path);
    return 0;
}

int32_t SelectCdTrackAt(ProjektInfo* pi, int32_t track, int32_t position) {
    if (auto* f = Provider().SelectCdTrackAt) return f(pi, track, position);
    return 0;
}

int32_t NearestCdTrackBoundary(ProjektInfo* pi, int32_t position) {
    if (auto* f = Provider().NearestCdTrackBoundary) return f(pi, position);
    return 0;
}

int32_t DropCdTrackAtPosition(ProjektInfo* pi, int32_t position) {
    if (auto* f = Provider().DropCdTrackAtPosition) return f(pi, position);
    return 0;
}

PlayListEntry* SetCdMarker(ProjektInfo* pi, int32_t position) {
    if (auto* f = Provider().SetCdMarker) return f(pi, position);
    PlayListEntry* m = NewCursorEntry(pi, CursorRequest{position, "", 1});
    // The entry may be null when none was created. The flag is ORed in so that bits already set on
    // the new entry survive.
    if (m) m->ple_Flags |= kMarkerCdTrack;
    return m;
}

ProjektInfo* RenderRangeToObject(ProjektInfo* vip, int32_t bits, int32_t mono, const char* path, int32_t track,
                                 uint32_t flags, PlayListEntry** object) {
    if (auto* f = Provider().RenderRangeToObject) return f(vip, bits, mono, path, track, flags, object);
    // Cleared so that the caller does not read a stale pointer after a null result; object itself
    // may be null.
    if (object) *object = nullptr;
    return nullptr;
}

}  // namespace svc::cd
