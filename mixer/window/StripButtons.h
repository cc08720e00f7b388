#pragma once
// The routing and status buttons of a track strip: track properties and type popup, the effect
// order and routing popup, output and input menus, record arm, input monitoring, the FX-insert
// popup, the aux routing and the distortion editor. Popups make the track current first and
// send the chosen command to the project's document.
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

namespace mixer {

struct SctrlControl;

// Stores the callbacks and binding styles of the strip's buttons.
void BindStripRoutingButtons(SctrlControl* strip);

// TRACKMONITORING_BUTTON's rule: input monitoring (0x800) follows on only while the program
// drives the ASIO driver, then the monitor matrix is rebuilt; the header and label follow.
void SetTrackInputMonitoring(ProjektInfo* pi, SampleInfo* track, int32_t on);

}  // namespace mixer
