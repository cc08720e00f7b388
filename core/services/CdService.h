#pragma once
// Service: CD. CD track markers, the CD arrange mode and the CD-ROM drives.
// Provider: CD layer and drive queries
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct PlayListEntry;

// Option bits of a rendered range (RenderRangeToObject).
enum : uint32_t {
    // The mix takes the crossfade time more on each side; the object reaches half of it into
    // each neighbour so that the two can crossfade.
    kRenderCrossfadeMargins = 0x100,
    // The object takes its fade-out from the fade-in default, as crossfaded objects do.
    kRenderCrossfadeInsert = 0x200,
};

struct CdService {
    // Renews the CD track numbers of the sorted markers. none: nothing.
    void (*RenumberCdMarkers)(ProjektInfo* pi) = nullptr;
    // 1 when the project has CD markers. none: a marker with flag 0x200.
    int32_t (*HasCdMarkers)(ProjektInfo* pi) = nullptr;
    // A marker is a CD track marker. none: 0.
    int32_t (*IsCdTrackMarker)(ProjektInfo* pi, PlayListEntry* marker) = nullptr;
    // CD arrange mode. none: off, 0.
    int32_t (*IsCdArrangeMode)(ProjektInfo* vip) = nullptr;
    // The gap of the CD arrange mode in samples. none: 0.
    int32_t (*GetCdGap)(ProjektInfo* vip) = nullptr;
    // Markers of the source copied to the object position in CD arrange mode. none: nothing.
    void (*CopyCdMarkers)(ProjektInfo* wave, ProjektInfo* vip, int32_t position) = nullptr;
    // 1 when the path lies on a CD-ROM drive. none: 0.
    int32_t (*IsPathOnCdRom)(const char* path) = nullptr;
    // The ruler's CD track drag: the track under a position picked and marked; 1, 0 none.
    // none: 0, nothing picked.
    int32_t (*SelectCdTrackAt)(ProjektInfo* pi, int32_t track, int32_t position) = nullptr;
    // The signed distance from a position to the nearest CD track boundary. none: 0.
    int32_t (*NearestCdTrackBoundary)(ProjektInfo* pi, int32_t position) = nullptr;
    // The picked track dropped with its start at a position; 1 moved. none: 0, nothing moved.
    int32_t (*DropCdTrackAtPosition)(ProjektInfo* pi, int32_t position) = nullptr;
    // A CD track marker at the position by the CD marker rules; the marker, or null when none was
    // set. none: an unnamed marker with the CD track flag at the position as given.
    PlayListEntry* (*SetCdMarker)(ProjektInfo* pi, int32_t position) = nullptr;
    // The marked range of one track of a VIP (the others left out) mixed down into a new wave
    // project at path (bits 16 or 32 float, mono or stereo), which replaces the track's objects
    // of the range as one object; the new project, its object through *object. flags: the
    // kRender* bits above. none: null, nothing rendered.
    ProjektInfo* (*RenderRangeToObject)(ProjektInfo* vip, int32_t bits, int32_t mono, const char* path,
                                        int32_t track, uint32_t flags, PlayListEntry** object) = nullptr;
};
KOR_SERVICE(CdService, cd)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::cd {
void RenumberCdMarkers(ProjektInfo* pi);
int32_t HasCdMarkers(ProjektInfo* pi);
int32_t IsCdTrackMarker(ProjektInfo* pi, PlayListEntry* marker);
int32_t IsCdArrangeMode(ProjektInfo* vip);
int32_t GetCdGap(ProjektInfo* vip);
void CopyCdMarkers(ProjektInfo* wave, ProjektInfo* vip, int32_t position);
int32_t IsPathOnCdRom(const char* path);
int32_t SelectCdTrackAt(ProjektInfo* pi, int32_t track, int32_t position);
int32_t NearestCdTrackBoundary(ProjektInfo* pi, int32_t position);
int32_t DropCdTrackAtPosition(ProjektInfo* pi, int32_t position);
PlayListEntry* SetCdMarker(ProjektInfo* pi, int32_t position);
ProjektInfo* RenderRangeToObject(ProjektInfo* vip, int32_t bits, int32_t mono, const char* path, int32_t track,
                                 uint32_t flags, PlayListEntry** object);
}  // namespace svc::cd
