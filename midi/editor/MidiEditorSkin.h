#pragma once
// The MIDI edit window's skin: section "MidiEditor" of the current skin's "Surface.ini" places
// the window's strips, note area, zoom bar, event list, keyboard keys and switches; the window
// stretches right with a wider client and down with each keyboard octave beyond the design's
// one; the colour table comes from the same section. The images of the layout are composed
// from the skin's background tile, its normal bitmap and its lit bitmap.
// thread: ui.
#include <cstdint>
#include <string>
#include <vector>

#include "controls/SkinnedControls.h"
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
    // Per key slot: the white key's label area ("%s_other"), empty for a black key or none.
    std::vector<RECT> sl_KeyLabels;
    // The element pictures: target and source rectangle in the skin bitmaps.
    struct Piece {
        RECT pc_Target, pc_Source;
    };
    std::vector<Piece> sl_Pieces;
    std::vector<Piece> sl_LitPieces;  // into the lit image only
    // Row boundaries from the note area's top (12 × octaves + 2 values).
    std::vector<int32_t> sl_RowTops;

    // The panel's controls: a push button, a switch or a drop list, named by the frame's
    // command id; source is the picture in the skin bitmaps, entry a list entry's picture.
    enum PanelKind : int32_t { kPkButton, kPkSwitch, kPkList };
    struct PanelControl {
        const char* pc_Name;
        PanelKind pc_Kind;
        uint32_t pc_Id;
        RECT pc_At, pc_Source, pc_Entry;
        std::string pc_Caption;  // drawn into both images; "" none
    };
    std::vector<PanelControl> sl_Panel;
    // Texts written into image 1 (labels).
    struct Label {
        RECT lb_At;
        std::string lb_Text;
        COLORREF lb_Colour;
        bool lb_Centred;
    };
    std::vector<Label> sl_Labels;
    // Where the frame's entry fields stand, by their control id (0 rectangle: not given).
    struct Field {
        int32_t fd_Id;
        RECT fd_At;
    };
    std::vector<Field> sl_Fields;
    COLORREF sl_BgText = 0, sl_FgText = 0;
    // The stretched bars: the event list's scroll bar and the zoom bar, their pictures in the
    // skin and their thumbs' pictures (right ≤ left: none).
    RECT sl_ScrollerSource{}, sl_ScrollerThumb{}, sl_ZoomSource{}, sl_ZoomThumb{};
};

// True when the current skin has the editor's section (the window is built from it).
bool MidiEditorSkinPresent();

// The layout for a client of that size; octaves at least 1. Without the section's design size
// nothing is loaded (the window keeps its built-in layout).
MidiEditorSkinLayout ReadMidiEditorSkin(int32_t clientWidth, int32_t clientHeight, int32_t octaves, bool eventList);
// The colour table: each key of the section over its default (a missing or invalid colour keeps
// the default).
void FillMidiEditorColors(MidiEditorColors* colors);

// The bar's picture at source in skin stretched into to of target (corners, edges, inside).
void StretchBar(const controls::CGUIBitmap& skin, const RECT& source, controls::CGUIBitmap* target, const RECT& to);

// Image 1 (normal look) and image 2 (lit look) of a layout: the tile over both, then every
// element's picture from the normal and the lit skin bitmap. A missing bitmap leaves its part out.
class MidiEditorSkinImages {
public:
    MidiEditorSkinImages() = default;
    ~MidiEditorSkinImages();
    MidiEditorSkinImages(const MidiEditorSkinImages&) = delete;
    MidiEditorSkinImages& operator=(const MidiEditorSkinImages&) = delete;
    void Build(const MidiEditorSkinLayout& layout, ui::DC* compatible);
    ui::DC* Normal() const { return normal_.Dc(); }
    ui::DC* Lit() const { return lit_.Dc(); }
    controls::CGUIBitmap* NormalImage() { return &normal_; }
    controls::CGUIBitmap* LitImage() { return &lit_; }
    // The thumbs of the zoom bar and the event list's scroll bar (empty: none in the skin).
    const controls::CGUIBitmap& ZoomThumb() const { return zoomThumb_; }
    const controls::CGUIBitmap& ScrollThumb() const { return scrollThumb_; }

private:
    controls::CGUIBitmap normal_, lit_, zoomThumb_, scrollThumb_;
};
