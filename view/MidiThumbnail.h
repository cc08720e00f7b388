#pragma once
// The small piano-roll picture of a MIDI object inside its rectangle: notes as bars at their
// pitch (36..95 fill the height) in their velocity's colour, controller values as dots, SysEx
// events as small squares, with the object's channel mask and source-track choice.
// thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;
struct PlayListEntry;
namespace ui { class DC; }

struct MidiThumbnailFrame {
    int32_t tf_Left, tf_Top, tf_Width, tf_Height;  // pixels
    int32_t tf_First, tf_Last;                     // the source range shown, samples
    int32_t tf_DrawnFirst, tf_DrawnLast;           // the range last drawn
};

// The main window's 128 colours by velocity (kept, not copied); none: notes in black.
void SetMidiThumbnailColours(const COLORREF* colours);
const COLORREF* MidiThumbnailColours();

// With an object: its channel mask and track choice; without: every channel and track.
// velocityColours: 128 colours by velocity.
void DrawMidiObjectThumbnail(ui::DC* dc, const ProjektInfo* source, MidiThumbnailFrame* frame,
                             const PlayListEntry* object, const COLORREF* velocityColours);
