#pragma once
// Service: CD UI. Calls from the windows into the CD arrangement: CD start and end, track markers,
// the pause length and CD images.
// Provider: CD
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"
#include "platform/ui/Types.h"

struct ProjektInfo;

struct CdUiService {
    // The first CD start marker. none: 0.
    int32_t (*CdStart)(ProjektInfo* pi) = nullptr;
    // The CD end. none: the project length.
    int32_t (*CdEnd)(ProjektInfo* pi) = nullptr;
    // The last CD track marker at or before position. none: 0.
    int32_t (*TrackMarkerAtOrBefore)(ProjektInfo* pi, int32_t position) = nullptr;
    // The next CD track marker after position. none: the project length.
    int32_t (*TrackMarkerAfter)(ProjektInfo* pi, int32_t position) = nullptr;
    // The CD markers of a project. none: 0.
    int32_t (*CountCdMarkers)(ProjektInfo* pi) = nullptr;
    // Renumbers the CD track markers. none: nothing.
    void (*RenumberCdMarkers)(ProjektInfo* pi) = nullptr;
    // Imports a CD image. none: nothing opened.
    void (*ImportCdImage)(const char* path, ProjektInfo* target) = nullptr;
    // The pause between objects in CD arrange mode. none: 0, off.
    int32_t (*CdPauseLength)() = nullptr;
    // The "CD Text" dialog on a project, opened on page (0 disc, t track t); notify (may be
    // null) is told on OK. IDOK or IDCANCEL. none: 0, nothing shown.
    int32_t (*ShowCdTextDialog)(HWND parent, ProjektInfo* pi, int32_t page, HWND notify) = nullptr;
};
KOR_SERVICE(CdUiService, cdui)

namespace svc::cdui {
int32_t CdStart(ProjektInfo* pi);
int32_t CdEnd(ProjektInfo* pi);
int32_t TrackMarkerAtOrBefore(ProjektInfo* pi, int32_t position);
int32_t TrackMarkerAfter(ProjektInfo* pi, int32_t position);
int32_t CountCdMarkers(ProjektInfo* pi);
void RenumberCdMarkers(ProjektInfo* pi);
void ImportCdImage(const char* path, ProjektInfo* target);
int32_t CdPauseLength();
int32_t ShowCdTextDialog(HWND parent, ProjektInfo* pi, int32_t page, HWND notify);
}  // namespace svc::cdui
