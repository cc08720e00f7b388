#include "view/ViewCalls.h"

ViewCallTable ViewCalls;

HWND ViewWindowOf(ProjektInfo* pi) {
    return pi && ViewCalls.GetViewWindow ? ViewCalls.GetViewWindow(pi) : nullptr;
}

int32_t CurrentTrackOf(ProjektInfo* pi) {
    return pi && ViewCalls.GetCurrentTrack ? ViewCalls.GetCurrentTrack(pi) : 0;
}
