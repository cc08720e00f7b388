#pragma once
// The right-button popups of the track view: which header control, project button, ruler
// strip, zoom button or time display lies under a right press or release, and the popup of
// a release over a track header, a track, a selected object, the video strip or empty
// space. Points are client coordinates of the view. thread: ui.
#include <cstdint>

struct ProjektInfo;

// A right press: 1 when an item under the point took it (and showed its popup).
int32_t RightPressViewItems(ProjektInfo* pi, int32_t x, int32_t y);
// A right release: 1 when a header control or project button under the point took it.
int32_t RightReleaseViewItems(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);
// The popup of a right release by its kind (ViewInput.h, kPopup*); track: the track under
// the point (-1 none).
void ShowReleasePopupAt(ProjektInfo* pi, int32_t kind, int32_t track, int32_t x, int32_t y);
// The general popup (video strip, virtual project or wave project).
void ShowGeneralPopupAt(ProjektInfo* pi, int32_t x, int32_t y);
// 1 when an object of any track is selected.
int32_t HasSelectedObject(ProjektInfo* pi);
// Pane and slot of the time display a right press opened its popup over (-1 none).
void GetTimeEditPopupSlot(int32_t* pane, int32_t* slot);
