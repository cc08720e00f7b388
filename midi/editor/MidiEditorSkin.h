#pragma once
// The MIDI edit window's skin: section "MidiEditor" of the current skin's "Surface.ini" places
// the window's strips, note area, zoom bar, event list, keyboard keys and switches; the window
// stretches right with a wider client and down with each keyboard octave beyond the design's
// one; the colour table comes from the same section. The images of the layout are composed
// from the skin's background tile, its normal bitmap and its lit bitmap.
// thread: ui.
#include <cstdint>
#include <vector>

#include "midi/MidiEditorContext.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Types.h"

// Where each element of the window lies, in client pixels.
struct MidiEditorSkinLayout {
    bool sl_Loaded = false;  // the section has a design size ("screenSize_bbox")
    int32_t sl_Width = 0, sl_Height = 0;  // the layout: at least the design size
    int32_t sl_Surplus = 0, sl_Extra = 0, sl_Shift = 0;  // right, down, the keyboard's shift
    int32_t sl_OctaveHeight = 0;
    RECT sl_Ruler{}, sl_CursorStrip{}, sl_Edit{}, sl_ZoomBar{}, sl_List{}, sl_Scroller{};
    RECT sl_DetectAbove{}, sl_DetectBelow{}, sl_ShiftHigh{}, sl_ShiftLow{};
    // Per key slot from the lowest note up (12 × octaves + 1): where it lies, and where its
    // picture comes from in the skin bitmaps.
    std::vector<RECT> sl_Keys, sl_KeySources;
    // The element pictures: target and source rectangle in the skin bitmaps.
    struct Piece {
        RECT pc_Target, pc_Source;
    };
    std::vector<Piece> sl_Pieces;
    // Row boundaries from the note area's top (12 × octaves + 2 values).
    std::vector<int32_t> sl_RowTops;
};

// The layout for a client of that size; octaves at least 1. Without the section's design size
// nothing is loaded (the window keeps its built-in layout).
MidiEditorSkinLayout ReadMidiEditorSkin(int32_t clientWidth, int32_t clientHeight, int32_t octaves, bool eventList);
// The colour table: each key of the section over its default (a missing or invalid colour keeps
// the default).
void FillMidiEditorColors(MidiEditorColors* colors);

// Image 1 (normal look) and image 2 (lit look) of a layout: the tile over both, then every
// element's picture from the normal and the lit skin bitmap. A missing bitmap leaves its part out.
class MidiEditorSkinImages {
public:
    MidiEditorSkinImages() = default;
    ~MidiEditorSkinImages();
    MidiEditorSkinImages(const MidiEditorSkinImages&) = delete;
    MidiEditorSkinImages& operator=(const MidiEditorSkinImages&) = delete;
    void Build(const MidiEditorSkinLayout& layout, ui::DC* compatible);
    ui::DC* Normal() const { return normal_; }
    ui::DC* Lit() const { return lit_; }

private:
    void Free();
    ui::DC* normal_ = nullptr;
    ui::DC* lit_ = nullptr;
    HBITMAP normalBitmap_ = nullptr, litBitmap_ = nullptr;
};
