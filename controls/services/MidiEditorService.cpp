/*
 * Forwards the drawing of a MIDI track to the function in g_table, or draws nothing.
 */
#include "controls/services/MidiEditorService.h"

KOR_SERVICE_STORAGE(MidiEditorService, midieditor)

namespace svc::midieditor {

void DrawMidiTrack(ProjektInfo* pi, SampleInfo* track, PaneView* pv, ui::DC* dc) {
    if (g_table.DrawMidiTrack) g_table.DrawMidiTrack(pi, track, pv, dc);
}

}  // namespace svc::midieditor
