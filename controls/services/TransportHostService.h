#pragma once
// Service: Transport host. Calls from the transport console into the program: the settings it
// keeps (placement, its flags, the flashing type, the settings word), the time displays'
// values and entries, and the input monitoring state of a virtual project.
// Provider: program
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;

struct TransportHostService {
    // The remembered console rectangle ([Factors] TransportWindowLeft .. Bottom) into four
    // numbers. none: nothing (the caller's -1 stays).
    void (*GetConsolePlacement)(int32_t rect[4]) = nullptr;
    // Stores the console rectangle. none: nothing.
    void (*SetConsolePlacement)(const int32_t rect[4]) = nullptr;
    // [Factors] TransportFlags. none: 0.
    int32_t (*GetTransportFlags)() = nullptr;
    // Sets [Factors] TransportFlags. none: nothing.
    void (*SetTransportFlags)(int32_t flags) = nullptr;
    // [Setup] PunchModeFlashingType. none: 0, no flashing.
    int32_t (*PunchFlashingType)() = nullptr;
    // The value of a time display (kind 0 position, 1 length, 2 end) of a project. none: -1.
    int32_t (*GetTimeDisplayValue)(ProjektInfo* pi, int32_t kind) = nullptr;
    // Applies an entered time display value of a kind. none: nothing.
    void (*ApplyTimeDisplayEntry)(ProjektInfo* pi, int32_t kind, int32_t value) = nullptr;
    // A virtual project's input monitoring runs. none: 0.
    int32_t (*IsVipMonitoringActive)(ProjektInfo* pi) = nullptr;
};
KOR_SERVICE(TransportHostService, transporthost)

namespace svc::transporthost {
void GetConsolePlacement(int32_t rect[4]);
void SetConsolePlacement(const int32_t rect[4]);
int32_t GetTransportFlags();
void SetTransportFlags(int32_t flags);
int32_t PunchFlashingType();
int32_t GetTimeDisplayValue(ProjektInfo* pi, int32_t kind);
void ApplyTimeDisplayEntry(ProjektInfo* pi, int32_t kind, int32_t value);
int32_t IsVipMonitoringActive(ProjektInfo* pi);
}  // namespace svc::transporthost
