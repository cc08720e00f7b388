#pragma once
// Service: MIDI editor. Calls from the view into the MIDI editor.
// Provider: MIDI editor
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct PaneView;
namespace ui { class DC; }

struct MidiEditorService {
    // Draws a MIDI track in a pane. none: nothing.
    void (*DrawMidiTrack)(ProjektInfo* pi, SampleInfo* track, PaneView* pv, ui::DC* dc) = nullptr;
};
KOR_SERVICE(MidiEditorService, midieditor)

namespace svc::midieditor {
void DrawMidiTrack(ProjektInfo* pi, SampleInfo* track, PaneView* pv, ui::DC* dc);
}  // namespace svc::midieditor
