#pragma once
// Service: Track view. Calls from the application and the view's foundations into parts of the
// track view not built yet: the displays and keys the floating time display passes on, the ruler
// labels and the typed values of the pane time displays.
// Provider: view
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"
#include "platform/ui/Types.h"

struct ProjektInfo;

struct TrackViewService {
    // A key for the current project's view. none: nothing.
    void (*KeyDown)(ProjektInfo* pi, UINT vk) = nullptr;
    // A key release for the current project's view. none: nothing.
    void (*KeyUp)(ProjektInfo* pi, UINT vk) = nullptr;
    // Start-up: the time ruler labels from strings 44-46. none: nothing.
    void (*FillRulerLabels)() = nullptr;
    // The value of the marked range a time display kind shows, -1 for none.
    // none: start, length, end for kinds 0, 1, 2, else -1.
    int64_t (*GetRangeValueForDisplay)(ProjektInfo* pi, int32_t kind) = nullptr;
    // Applies a value typed into a pane time display. none: nothing.
    // (not ApplyTimeDisplayEntry: the floating time display's, by field kind)
    void (*ApplyTimeDisplayEntry)(ProjektInfo* pi, int32_t pane, int32_t slot, int64_t value) = nullptr;
    // The view kind of the project has no automatic scrolling. none: 0.
    int32_t (*NoAutoScrollViewKind)(ProjektInfo* pi) = nullptr;
    // Escape: ends the pending mouse edit of a project, 1 when one was pending. none: 0.
    int32_t (*EndPendingMouseEdit)() = nullptr;
};
KOR_SERVICE(TrackViewService, trackview)

namespace svc::trackview {
void KeyDown(ProjektInfo* pi, UINT vk);
void KeyUp(ProjektInfo* pi, UINT vk);
void FillRulerLabels();
int64_t GetRangeValueForDisplay(ProjektInfo* pi, int32_t kind);
void ApplyTimeDisplayEntry(ProjektInfo* pi, int32_t pane, int32_t slot, int64_t value);
int32_t NoAutoScrollViewKind(ProjektInfo* pi);
int32_t EndPendingMouseEdit();
}  // namespace svc::trackview
