/*
 * Null-tolerant access to a project's drawing window and its current track.
 */
#include "view/ViewCalls.h"

#include "view/HeaderLabels.h"

HWND ViewWindowOf(ProjektInfo* pi) { return pi ? ViewCalls.GetViewWindow(pi) : nullptr; }

int32_t CurrentTrackOf(ProjektInfo* pi) { return pi ? GetCurrentTrack(pi) : 0; }
