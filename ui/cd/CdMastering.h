#pragma once
// The disc options of a project ("CD Disc Options...") and its table of contents ("Table of
// Contents for CD": the listing with its display switches and the rich-text report for an
// outside editor). ui thread.
#include <cstdint>
#include <string>

#include "platform/ui/Types.h"

struct ProjektInfo;

enum : int32_t {
    kDiscOptionsDialogId = 301, kDoTitleId = 488, kDoCodeId = 489, kDoFirstTrackId = 490, kDoBonusId = 572,
    kTocDialogId = 1553, kTdListingId = 4045, kTdEditorId = 4046, kTdPausesId = 4048, kTdFlagsId = 1035,
    kTdLengthId = 4047,
};

// OK stores title, UPC/EAN code, first track number and the bonus-track switch and records an
// undo step "CD Disc Options". IDOK or IDCANCEL.
int32_t RunCdDiscOptions(HWND parent, ProjektInfo* pi);
// Modal; the display switches are kept in [Special] "TOCDisplayFlags".
void RunTocDialog(HWND parent, ProjektInfo* pi);
// The listing written as a rich-text report beside the project and handed to the report
// opener (ui/edit/MarkerManagers.h); the path, empty when it could not be written.
std::string WriteTocReport(ProjektInfo* pi, uint32_t flags);
