#pragma once
// Service: Partner. Calls from the windows into the cooperating program and the internet layer.
// Provider: partner program
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;

struct PartnerService {
    // Start-up: the internet layer. none: nothing.
    void (*InitInternetLayer)() = nullptr;
    // Start-up: the messages of the cooperating program. none: nothing.
    void (*RegisterPartnerMessages)() = nullptr;
    // Shutdown: tells the cooperating program. none: nothing.
    void (*AnnouncePartnerClose)() = nullptr;
    // Shutdown: the internet libraries. none: nothing.
    void (*FreeInternetLibraries)() = nullptr;
    // The cursor position to the cooperating program. none: nothing.
    void (*SendCursorPosition)(ProjektInfo* pi, int32_t position) = nullptr;
    // The cooperating program hears of the new visible range. none: nothing.
    void (*NotifyRangeChanged)(ProjektInfo* pi, int32_t start, int32_t end) = nullptr;
    // The cooperating program made the project (its channel layout is then not ours to change).
    // none: 0, it made none.
    int32_t (*IsPartnerProject)(ProjektInfo* pi) = nullptr;
    // Command "Half Height": the main window takes the upper half of the screen, the
    // cooperating program the rest. none: nothing.
    void (*ArrangeHalfHeight)() = nullptr;
    // A project window became the active one: its file path to the cooperating program.
    // none: nothing.
    void (*SendProjectActivated)(ProjektInfo* pi) = nullptr;
};
KOR_SERVICE(PartnerService, partner)

namespace svc::partner {
void InitInternetLayer();
void RegisterPartnerMessages();
void AnnouncePartnerClose();
void FreeInternetLibraries();
void SendCursorPosition(ProjektInfo* pi, int32_t position);
void NotifyRangeChanged(ProjektInfo* pi, int32_t start, int32_t end);
int32_t IsPartnerProject(ProjektInfo* pi);
void ArrangeHalfHeight();
void SendProjectActivated(ProjektInfo* pi);
}  // namespace svc::partner
