#pragma once
// Service: Transport UI. Calls from the windows into the transport console: its window, its
// position and markers, and its housekeeping steps.
// Provider: transport console; the timer steps: the transport actions
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
namespace mixer {
struct SctrlControl;
}

struct TransportUiService {
    // Start-up: shows or hides the transport console. none: nothing.
    void (*ToggleTransportConsole)() = nullptr;
    // Housekeeping tick: timed winding, the jog timeout and a deferred start. none: nothing.
    void (*StepTransport)(uint32_t now) = nullptr;
    // Housekeeping tick: the space bar while another program is in front. none: nothing.
    void (*WatchSpaceBar)(uint32_t now) = nullptr;
    // A position (kind 0 position, 1 length, 2 end) to the transport console.
    // none: nothing.
    void (*TransportSetPosition)(ProjektInfo* pi, int32_t kind, int32_t value) = nullptr;
    // The transport console's markers. none: nothing.
    void (*RefreshTransportMarkers)(ProjektInfo* pi) = nullptr;
    // The transport console's range. none: nothing.
    void (*RefreshTransportRange)(ProjektInfo* pi) = nullptr;
    // The locate position. none: -1.
    int32_t (*GetLocatePosition)() = nullptr;
    // The play toggle key was released. none: nothing.
    void (*PlayToggleKeyReleased)() = nullptr;
    // The main frame closes: the console remembers its placement and whether it is open.
    // none: nothing.
    void (*SaveTransportConsoleState)() = nullptr;
    // The console was open when the main frame closed (1) or not (0). none: -1, the stored
    // state stays.
    int32_t (*TransportConsoleWasOpen)() = nullptr;
    // The mixer's play button and space key: starts the project's playback. none: nothing.
    void (*TransportStartPlay)(ProjektInfo* pi) = nullptr;
    // The mixer's play button and space key: stops the playback. none: nothing.
    void (*TransportStop)(ProjektInfo* pi) = nullptr;
    // A skinned button's state to the control surface it is bound to. none: nothing.
    void (*ButtonToSurface)(::mixer::SctrlControl* control, int32_t state) = nullptr;
    // A skinned slider's or knob's position to the control surface. none: nothing.
    void (*ValueToSurface)(::mixer::SctrlControl* control, double position) = nullptr;
};
KOR_SERVICE(TransportUiService, transportui)

namespace svc::transportui {
void ToggleTransportConsole();
void StepTransport(uint32_t now);
void WatchSpaceBar(uint32_t now);
void TransportSetPosition(ProjektInfo* pi, int32_t kind, int32_t value);
void RefreshTransportMarkers(ProjektInfo* pi);
void RefreshTransportRange(ProjektInfo* pi);
int32_t GetLocatePosition();
void PlayToggleKeyReleased();
void SaveTransportConsoleState();
int32_t TransportConsoleWasOpen();
void TransportStartPlay(ProjektInfo* pi);
void TransportStop(ProjektInfo* pi);
void ButtonToSurface(::mixer::SctrlControl* control, int32_t state);
void ValueToSurface(::mixer::SctrlControl* control, double position);
}  // namespace svc::transportui
