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
}  // namespace svc::partner
