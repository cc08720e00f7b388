#pragma once
// Service: Track view. Calls from the application into parts of the track view not built yet: the
// displays and keys the floating time display passes on, and the ruler labels.
// Provider: view (waiting)
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"
#include "platform/ui/Types.h"

struct ProjektInfo;

struct TrackViewService {
    // The view's position displays after the floating time display set the range.
    // none: nothing.  [waiting]
    void (*UpdatePositionDisplays)(ProjektInfo* pi) = nullptr;
    // Scrolls the active pane to the cursor. none: nothing.  [waiting]
    void (*ScrollPaneToCursor)(ProjektInfo* pi) = nullptr;
    // A key for the current project's view. none: nothing.  [waiting]
    void (*KeyDown)(ProjektInfo* pi, UINT vk) = nullptr;
    // A key release for the current project's view. none: nothing.  [waiting]
    void (*KeyUp)(ProjektInfo* pi, UINT vk) = nullptr;
    // Start-up: the time ruler labels from strings 44-46. none: nothing.  [waiting]
    void (*FillRulerLabels)() = nullptr;
};
KOR_SERVICE(TrackViewService, trackview)

namespace svc::trackview {
void UpdatePositionDisplays(ProjektInfo* pi);
void ScrollPaneToCursor(ProjektInfo* pi);
void KeyDown(ProjektInfo* pi, UINT vk);
void KeyUp(ProjektInfo* pi, UINT vk);
void FillRulerLabels();
}  // namespace svc::trackview
