#pragma once
// Service: Surfaces UI. Calls from the windows into the control surface (the control panel
// library): its connection, the position text it shows and parameter feedback.
// Provider: control surface
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;

struct SurfacesUiService {
    // 1 while the control panel library is connected. none: 0.
    int32_t (*SurfaceConnected)() = nullptr;
    // 1 when the surface wants the time. none: 0.
    int32_t (*IsSurfaceTimeWanted)() = nullptr;
    // The surface kind of the settings. none: 0.
    int32_t (*ConfiguredSurfaceKind)() = nullptr;
    // The position text of row kind 0 to the surface. none: nothing.
    void (*SendSurfaceTime)(ProjektInfo* pi, const char* text) = nullptr;
    // The position text of row kind 0 to a surface of the older kind. none: nothing.
    void (*SendSurfaceTimeLegacy)(ProjektInfo* pi, const char* text) = nullptr;
    // Start-up: the control panel library. none: nothing.
    void (*LoadControlPanel)() = nullptr;
    // Shutdown: the control panel library. none: nothing.
    void (*UnloadControlPanel)() = nullptr;
    // The visible range of a project changed. none: nothing.
    void (*NotifyViewChanged)(ProjektInfo* pi) = nullptr;
    // Parameter feedback to the surface. none: nothing.
    void (*SendParameterFeedback)(int32_t id, int32_t value, int32_t mode) = nullptr;
    // A mixer strip's track number (track + 1) for its surface channel (track - firstStrip + 1,
    // 1..8) on a surface that shows track numbers. none: nothing, no surface.
    void (*SurfaceShowStripTrack)(int32_t track, int32_t firstStrip) = nullptr;
    // The control-surface library's set-up dialog; 0 when the library is missing (the caller
    // says so). none: 0.
    int32_t (*OpenControlSurfaceSetup)() = nullptr;
};
KOR_SERVICE(SurfacesUiService, surfacesui)

namespace svc::surfacesui {
int32_t SurfaceConnected();
int32_t IsSurfaceTimeWanted();
int32_t ConfiguredSurfaceKind();
void SendSurfaceTime(ProjektInfo* pi, const char* text);
void SendSurfaceTimeLegacy(ProjektInfo* pi, const char* text);
void LoadControlPanel();
void UnloadControlPanel();
void NotifyViewChanged(ProjektInfo* pi);
void SendParameterFeedback(int32_t id, int32_t value, int32_t mode);
void SurfaceShowStripTrack(int32_t track, int32_t firstStrip);
int32_t OpenControlSurfaceSetup();
}  // namespace svc::surfacesui
