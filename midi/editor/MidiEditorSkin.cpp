/*
 * Turns the skin's "MidiEditor" section into the editor's geometry, colours and pictures.
 * ReadMidiEditorSkin fits the design to the client size, the number of octaves and the layout with
 * or without the event list, and records for each picture element where it lies in the skin and
 * where it goes. MidiEditorSkinImages::Build then follows that record to compose a normal and a
 * lit image of the whole editor and to cut out the bars' thumbs. The layout is all that passes
 * between the two, so it must be read again and the images rebuilt when size, octaves or layout
 * change. The colours are filled separately and do not depend on the layout.
 */
#include "midi/editor/MidiEditorSkin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "controls/DIB.h"
#include "controls/SkinSurface.h"
#include "controls/services/SkinService.h"
#include "core/ResourceStrings.h"
#include "midi/editor/MidiDialog.h"

namespace {

constexpr const char* kSection = "MidiEditor";

RECT Offset(RECT r, int32_t dx, int32_t dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// The reader's result is dropped, so callers that must tell a missing key from an empty rectangle
// call ReadSurfaceRect themselves.
RECT Read(const char* key) {
    RECT r{};
    controls::ReadSurfaceRect(kSection, key, &r);
    return r;
}

// The element's rectangle with the offsets its "%s_edges" asks for, and the extra offset.
struct Placer {
    // surplus is the client width beyond the design's, extra the height of the octaves added to
    // the design's one.
    int32_t surplus, extra;
    // Elements are moved and not stretched: a nonzero first edge value moves one right by surplus,
    // a nonzero second one down by extra, and dx is added in any case. With surplus 200 and edges
    // 1, 0, a left of 10 becomes 210. source receives the unmoved rectangle, which is where the
    // picture lies in the skin bitmap.
    RECT Place(const std::string& name, int32_t dx, RECT* source) const {
        const RECT r = Read((name + "_bbox").c_str());
        if (source) *source = r;
        int32_t edges[4] = {};
        controls::ReadSurfaceValues(kSection, (name + "_edges").c_str(), edges);
        return Offset(r, (edges[0] ? surplus : 0) + dx, edges[1] ? extra : 0);
    }
};

// The panel's elements; eventList: only in the event-list layout.
struct PanelDef {
    // The stem of the element's skin keys: "_bbox" and "_edges" are appended to it, and "_openR"
    // for a list.
    const char* name;
    MidiEditorSkinLayout::PanelKind kind;
    uint32_t id;
    // String table id of the caption; 0 gives the element no caption, and fallback is then unused.
    uint32_t caption;
    const char* fallback;
    bool eventList;
};
const PanelDef kPanelDefs[] = {
    {"stopBtn", MidiEditorSkinLayout::kPkButton, kMePanelStop, 0, "", false},
    {"playSoloSwitch", MidiEditorSkinLayout::kPkSwitch, kMePanelPlaySolo, 0, "", false},
    {"playAllSwitch", MidiEditorSkinLayout::kPkSwitch, kMePanelPlayAll, 0, "", false},
    {"muteCtrlSwitch", MidiEditorSkinLayout::kPkSwitch, kMePanelMuteCtrl, 0, "", true},
    {"muteSysxSwitch", MidiEditorSkinLayout::kPkSwitch, kMePanelMuteSysEx, 0, "", true},
    {"quantBtn", MidiEditorSkinLayout::kPkButton, kMePanelQuantize, 763, "Quantize", false},
    {"snapOnBtn", MidiEditorSkinLayout::kPkSwitch, kMePanelSnap, 0, "", false},
    {"editMMBtn", MidiEditorSkinLayout::kPkSwitch, kMePanelEditMode, 0, "", false},
    {"drawMMBtn", MidiEditorSkinLayout::kPkSwitch, kMePanelDrawMode, 0, "", false},
    {"closeBtn", MidiEditorSkinLayout::kPkButton, kMePanelClose, 764, "OK", false},
    {"cancelBtn", MidiEditorSkinLayout::kPkButton, kMePanelCancel, 778, "Cancel", false},
    {"insertBtn", MidiEditorSkinLayout::kPkButton, kMePanelInsert, 766, "Insert", true},
    {"zoomInBtn", MidiEditorSkinLayout::kPkButton, kMePanelZoomIn, 0, "", false},
    {"zoomOutBtn", MidiEditorSkinLayout::kPkButton, kMePanelZoomOut, 0, "", false},
    {"quantList", MidiEditorSkinLayout::kPkList, kMePanelStartQuant, 0, "", false},
    {"quantList2", MidiEditorSkinLayout::kPkList, kMePanelLengthQuant, 0, "", false},
};
struct LabelDef {
    const char* name;
    uint32_t id;
    const char* fallback;
    int32_t layouts;  // 1 without the event list, 2 with it
};
// byte1Label and byte2Label stand here twice with the same skin keys: the layout decides whether
// the place reads "byte1:" or "Pitch:". Their masks do not overlap, so one text is drawn there.
const LabelDef kLabelDefs[] = {
    {"muteCtrlLabel", 761, "mute controller", 2}, {"muteSysxLabel", 762, "mute SysEx", 2},
    {"snapBtnLabel", 62058, "Snap:", 3},          {"quantLabel", 767, "Start:", 3},
    {"quantLabel2", 62049, "Length:", 3},         {"cmdLabel", 770, "status:", 2},
    {"timeStartLabel", 771, "time:", 3},          {"timeLengthLabel", 62051, "Length:", 3},
    {"chFieldLabel", 772, "ch.:", 3},             {"byte1Label", 773, "byte1:", 2},
    {"byte1Label", 62056, "Pitch:", 1},           {"byte2Label", 774, "byte2:", 2},
    {"byte2Label", 62057, "Vel:", 1},
};
const struct {
    const char* name;
    int32_t id;
    bool eventList;
} kFieldDefs[] = {{"timeStartField", kMeFieldStart, false}, {"timeLengthField", kMeFieldLength, false},
                  {"chField", kMeFieldChannel, false},      {"byte1Field", kMeFieldByte1, false},
                  {"byte2Field", kMeFieldByte2, false},     {"eventField", kMeFieldKind, true}};

// A text of the string table, or its English form; a missing one draws nothing.
const char* SkinText(uint32_t id, const char* fallback) { return LoadResString(id, fallback); }

}  // namespace

// Tests the same key ReadMidiEditorSkin starts with, so true here means that its layout will be
// marked as loaded.
bool MidiEditorSkinPresent() {
    RECT design{};
    return controls::ReadSurfaceRect(kSection, "screenSize_bbox", &design) != 0;
}

MidiEditorSkinLayout ReadMidiEditorSkin(int32_t clientWidth, int32_t clientHeight, int32_t octaves, bool eventList) {
    MidiEditorSkinLayout l;
    RECT design{};
    // Without the design size nothing can be placed; the layout goes back before sl_Loaded is set,
    // and Build draws nothing for a layout that is not loaded.
    if (!controls::ReadSurfaceRect(kSection, "screenSize_bbox", &design)) return l;
    l.sl_Loaded = true;
    // The lower bound keeps the key arrays below from being empty: one octave still gives 13 keys.
    octaves = std::clamp(octaves, 1, 11);
    const int32_t designW = std::max(1, int32_t(design.right - design.left)), designH = std::max(1, int32_t(design.bottom - design.top));
    // A client narrower than the design gives no negative surplus. For a design 800 wide, a client
    // of 1000 gives surplus 200 and width 1000, and a client of 600 gives 0 and 800.
    l.sl_Surplus = std::max(0, clientWidth - designW);
    l.sl_Width = std::max(designW, clientWidth);
    const RECT key0 = Read("key0_bbox"), key11 = Read("key11_bbox");
    // The reader bounds the numbers; an octave is at least a pixel high.
    l.sl_OctaveHeight = std::max(1, int32_t(key0.bottom - key11.top));
    // The design already holds one octave, so only the others add height: 3 octaves of 84 pixels
    // give 168.
    l.sl_Extra = l.sl_OctaveHeight * (octaves - 1);
    l.sl_Height = std::max(designH + l.sl_Extra, clientHeight);
    // Without the event list the keys and the note area move to where the list would begin. A list
    // at 10 and keys at 210 give −200, a move to the left.
    l.sl_Shift = eventList ? 0 : int32_t(Read("eventList_bbox").left - key0.left);
    const int32_t dx = l.sl_Shift, surplus = l.sl_Surplus, extra = l.sl_Extra;
    const Placer p{surplus, extra};

    RECT r = Read("measureNumberWnd_bbox");
    // The left edge follows the shift and the right edge the surplus, so the strip gains both:
    // shift −200 and surplus 100 make it 300 wider. The cursor strip and the edit area do the
    // same, which keeps the three aligned.
    l.sl_Ruler = RECT{r.left + dx, r.top, r.right + surplus, r.bottom};
    r = Read("playCursorWnd_bbox");
    l.sl_CursorStrip = RECT{r.left + dx, r.top, r.right + surplus, r.bottom};
    r = Read("editWnd_bbox");
    l.sl_Edit = RECT{r.left + dx, r.top, r.right + surplus, r.bottom + extra};
    r = Read("sliderWnd_bbox");
    // The zoom bar keeps its height and moves down below the added octaves. Without the list its
    // left edge is taken from the edit area.
    l.sl_ZoomBar = RECT{eventList ? r.left : l.sl_Edit.left, r.top + extra, r.right + surplus, r.bottom + extra};
    if (eventList) {
        r = Read("eventList_bbox");
        l.sl_List = RECT{r.left, r.top, r.right, r.bottom + extra};
        r = Read("eventScroller_bbox");
        l.sl_Scroller = RECT{r.left, r.top, r.right, r.bottom + extra};
    }
    // These four switches move with the keys, hence the dx; the panel's elements further down are
    // placed with 0 and stay where the design has them.
    const struct {
        const char* name;
        RECT* target;
        int32_t dx;
    } switches[] = {{"detectAboveSwitch", &l.sl_DetectAbove, dx}, {"detectBelowSwitch", &l.sl_DetectBelow, dx},
                    {"shiftHighSwitch", &l.sl_ShiftHigh, dx}, {"shiftLowSwitch", &l.sl_ShiftLow, dx}};
    for (const auto& s : switches) {
        RECT source{};
        *s.target = p.Place(s.name, s.dx, &source);
        l.sl_Pieces.push_back({*s.target, source});
    }

    // The stretched bars' pictures; a missing thumb key leaves the bar's own look.
    l.sl_ZoomSource = Read("sliderWnd_bbox");
    // An empty thumb rectangle is the sign for "no thumb": Build then leaves out the stretched bar
    // as well.
    if (!controls::ReadSurfaceRect(kSection, "sliderWnd_thumb", &l.sl_ZoomThumb)) l.sl_ZoomThumb = RECT{};
    if (eventList) {
        l.sl_ScrollerSource = Read("eventScroller_bbox");
        if (!controls::ReadSurfaceRect(kSection, "eventScroller_thumb", &l.sl_ScrollerThumb)) l.sl_ScrollerThumb = RECT{};
    }
    COLORREF bg = 0, fg = 0;
    controls::ReadSurfaceColor(kSection, "bgTextColor", &bg);
    controls::ReadSurfaceColor(kSection, "fgTextColor", &fg);
    l.sl_BgText = bg, l.sl_FgText = fg;
    for (const PanelDef& d : kPanelDefs) {
        if (d.eventList && !eventList) continue;
        RECT source{};
        const RECT at = p.Place(d.name, 0, &source);
        RECT entry{};
        if (d.kind == MidiEditorSkinLayout::kPkList) {
            // The opened entry is used as its own target, so neither "_edges" nor the shift moves
            // it.
            entry = Read((std::string(d.name) + "_openR").c_str());
            // The opened list's entry picture goes into the lit image only.
            l.sl_LitPieces.push_back({entry, entry});
        }
        l.sl_Panel.push_back({d.name, d.kind, d.id, at, source, entry, d.caption ? SkinText(d.caption, d.fallback) : ""});
        l.sl_Pieces.push_back({at, source});
    }
    for (const LabelDef& d : kLabelDefs) {
        // The layout in use picks its bit: 2 with the event list, 1 without. Labels marked 3 pass
        // in both.
        if (!(d.layouts & (eventList ? 2 : 1))) continue;
        const std::string name = d.name;
        // A label starts from the common background text colour, which its own "_clr" key can
        // replace.
        COLORREF colour = bg;
        controls::ReadSurfaceColor(kSection, (name + "_clr").c_str(), &colour);
        int32_t centre[4] = {};
        controls::ReadSurfaceValues(kSection, (name + "_center").c_str(), centre);
        l.sl_Labels.push_back({p.Place(name, 0, nullptr), SkinText(d.id, d.fallback), colour, centre[0] != 0});
    }
    for (const auto& f : kFieldDefs) {
        if (f.eventList && !eventList) continue;
        RECT at{};
        // A field without a rectangle is left out of the list altogether, so no edit field is
        // placed for it.
        if (!controls::ReadSurfaceRect(kSection, (std::string(f.name) + "_bbox").c_str(), &at)) continue;
        l.sl_Fields.push_back({f.id, p.Place(f.name, 0, nullptr)});
    }

    // The design octave is the highest; the others repeat its keys below it.
    const int32_t n = 12 * octaves + 1;
    l.sl_Keys.assign(size_t(n), RECT{});
    l.sl_KeySources.assign(size_t(n), RECT{});
    l.sl_KeyLabels.assign(size_t(n), RECT{});
    std::vector<MidiEditorSkinLayout::Piece> labels;
    // k counts the octaves from the top down. The top one has 13 pictures, key0 to key12; the ones
    // below stop at key11, because their next C is key0 of the octave above.
    for (int32_t k = 0; k < octaves; ++k)
        for (int32_t i = 0; i < (k == 0 ? 13 : 12); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "key%d", i);
            RECT source{};
            const RECT at = Offset(p.Place(name, dx, &source), 0, k * l.sl_OctaveHeight);
            // Slots rise in pitch from the lowest key. With 3 octaves, key12 of the top octave (k
            // 0) lands in slot 36 and key0 of the bottom one (k 2) in slot 0.
            const size_t slot = size_t(12 * (octaves - 1 - k) + i);
            l.sl_Keys[slot] = at;
            l.sl_KeySources[slot] = source;
            l.sl_Pieces.push_back({at, source});
            std::snprintf(name, sizeof name, "key%d_other", i);
            const RECT other = Read(name);
            // Counted from C, the semitones 1, 3, 6, 8 and 10 are the black keys; 12 counts as 0
            // again and is white.
            const bool white = !(i % 12 == 1 || i % 12 == 3 || i % 12 == 6 || i % 12 == 8 || i % 12 == 10);
            // A "_other" rectangle equal to the key's own is not a label area, and neither is one
            // at most a pixel wide.
            const bool own = other.left != source.left || other.top != source.top || other.right != source.right ||
                             other.bottom != source.bottom;
            if (other.right - other.left > 1 && own) {
                // A label area reaches over its neighbours' rows: it goes in after every key.
                labels.push_back({Offset(other, dx, k * l.sl_OctaveHeight), other});
                // Black keys get their picture copied but no label rectangle: their slot stays
                // empty.
                if (white) l.sl_KeyLabels[slot] = labels.back().pc_Target;
            }
        }
    l.sl_Pieces.insert(l.sl_Pieces.end(), labels.begin(), labels.end());
    // Row boundaries between the keys, from the top of the note area to its bottom.
    const double step = double(l.sl_Keys[0].bottom - l.sl_Keys[size_t(n - 2)].top) / double(n - 1);
    // Counts n rows up from the lowest key's bottom, which makes room for the top C as well: a
    // bottom of 400 and rows of 7 give 400 − 259 = 141.
    const double base = std::trunc(double(l.sl_Keys[0].bottom) - n * step);
    l.sl_RowTops.assign(size_t(n + 1), 0);
    // Each boundary is rounded from the exact product instead of adding rounded rows, so errors do
    // not pile up. An octave of 87 pixels has a step of 7.25, and its rows start with heights of
    // 7, 8, 7 and 7.
    for (int32_t i = 0; i <= n; ++i) l.sl_RowTops[size_t(i)] = int32_t(std::trunc(i * step + 0.5 + base));
    // The outer boundaries are pinned to the edit area, so the rows cover it without a gap even
    // where the keys' rectangles end a little off.
    l.sl_RowTops[0] = l.sl_Edit.top;
    l.sl_RowTops[size_t(n)] = l.sl_Edit.bottom;
    return l;
}

void FillMidiEditorColors(MidiEditorColors* c) {
    if (!c) return;
    const auto read = [](const char* key, GridColor fallback) {
        // GridColor keeps red in bits 16 to 23, COLORREF in the lowest byte, so the colour is
        // repacked on the way in and out. 0xFF1515 goes in as 0x1515FF.
        COLORREF v = RGB(fallback >> 16 & 255, fallback >> 8 & 255, fallback & 255);
        controls::ReadSurfaceColor(kSection, key, &v);
        return GridRgb(GetRValue(v), GetGValue(v), GetBValue(v));
    };
    c->noteClr = read("noteClr", GridRgb(255, 21, 21));
    c->noteFrameClr = read("noteFrameClr", GridRgb(255, 21, 21));
    c->selNoteClr = read("selNoteClr", GridRgb(20, 144, 144));
    c->selEventClr = read("selEventClr", GridRgb(20, 144, 144));
    c->secondSelClr = read("secondSelClr", GridRgb(80, 50, 255));
    // This default is a colour read above, so selNoteClr must be filled first; textClr leans on it
    // in the same way, and pcFrameClr on numberClr.
    c->selRectClr = read("selRectClr", c->selNoteClr);
    c->numberClr = read("numberClr", GridRgb(150, 150, 150));
    c->filteredClr = read("filteredClr", GridRgb(150, 150, 150));
    c->trackLineColor = read("trackLineColor", GridRgb(180, 180, 180));
    c->blackKeyColor1 = read("blackKeyColor1", GridRgb(190, 190, 190));
    c->whiteKeyColor1 = read("whiteKeyColor1", GridRgb(200, 200, 200));
    c->blackKeyColor2 = read("blackKeyColor2", GridRgb(190, 190, 190));
    c->whiteKeyColor2 = read("whiteKeyColor2", GridRgb(200, 200, 200));
    c->measureClr = read("measureClr", GridRgb(150, 140, 130));
    c->beatClr = read("beatClr", GridRgb(220, 220, 220));
    c->quGridClr = read("quGridClr", GridRgb(220, 220, 220));
    c->pcFrameClr = read("pcFrameClr", c->numberClr);
    c->pcClr = read("pcClr", GridRgb(50, 50, 50));
    c->pcBeatClr = read("pcBeatClr", GridRgb(0, 200, 200));
    c->pcTaktClr = read("pcTaktClr", GridRgb(0, 255, 255));
    // Its default is the next entry's, not yet read.
    c->innerPenClr = read("innerPenClr", GridRgb(128, 128, 128));
    c->hiddenTextClr = read("hiddenTextClr", GridRgb(128, 128, 128));
    c->textClr = read("textClr", c->selNoteClr);
    c->keybTextClr = read("keybTextClr", GridRgb(241, 188, 2));
}

MidiEditorSkinImages::~MidiEditorSkinImages() = default;

// The bar's picture stretched into the target: the 3 x 3 corners at the corners, the 3-pixel
// edges tiled along the sides and the inside tiled over the inside, tiles cut at the ends.
void StretchBar(const controls::CGUIBitmap& skin, const RECT& source, controls::CGUIBitmap* target, const RECT& to) {
    constexpr int32_t e = 3;
    const int32_t sw = source.right - source.left, sh = source.bottom - source.top;
    // A source of exactly 6 pixels is refused too: its middle part would be 0 wide and the tiling
    // loop would not advance. A target of 6 is allowed, as its empty middle simply runs no step.
    if (sw <= 2 * e || sh <= 2 * e || to.right - to.left < 2 * e || to.bottom - to.top < 2 * e) return;
    // One source part tiled over one target part.
    const auto tile = [&](RECT from, RECT into) {
        const int32_t fw = from.right - from.left, fh = from.bottom - from.top;
        for (int32_t y = into.top; y < into.bottom; y += fh)
            for (int32_t x = into.left; x < into.right; x += fw) {
                // The last tile in a row or column is cut to the room left: a part 10 wide over 24
                // pixels is laid as 10, 10 and 4.
                const RECT part{from.left, from.top, from.left + std::min(fw, int32_t(into.right - x)),
                                from.top + std::min(fh, int32_t(into.bottom - y))};
                skin.BlitTo(target, POINT{x, y}, &part);
            }
    };
    // Four cut lines give three columns or rows. Source and target lines share an index, so
    // corners meet corners of the same size and only the middle parts are tiled.
    const int32_t xs[4] = {source.left, source.left + e, source.right - e, source.right};
    const int32_t ys[4] = {source.top, source.top + e, source.bottom - e, source.bottom};
    const int32_t xt[4] = {to.left, to.left + e, to.right - e, to.right};
    const int32_t yt[4] = {to.top, to.top + e, to.bottom - e, to.bottom};
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 3; ++i)
            tile(RECT{xs[i], ys[j], xs[i + 1], ys[j + 1]}, RECT{xt[i], yt[j], xt[i + 1], yt[j + 1]});
}

void MidiEditorSkinImages::Build(const MidiEditorSkinLayout& layout, ui::DC* compatible) {
    // Both images are freed before anything can fail, so an unusable layout does not leave a
    // picture of the old size behind.
    normal_.Free();
    lit_.Free();
    if (!layout.sl_Loaded || layout.sl_Width <= 0 || layout.sl_Height <= 0) return;
    char folder[512] = {};
    svc::skins::GetBitmapsFolder(folder, int32_t(sizeof folder));
    folder[sizeof folder - 1] = 0;
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    const auto load = [&](const char* name, controls::CDIB* dib) {
        // With no skin folder nothing is loaded, instead of trying the bare file name.
        return !base.empty() && dib->ReadFileQuiet((base + name).c_str(), nullptr) != 0;
    };
    if (!normal_.Create(compatible, layout.sl_Width, layout.sl_Height) ||
        !lit_.Create(compatible, layout.sl_Width, layout.sl_Height))
        return;
    controls::CDIB tileDib;
    // The background is optional and goes in first, as the elements are copied over it.
    if (load("MidiEditor_Tile.bmp", &tileDib) && tileDib.Width() > 0 && tileDib.Height() > 0) {
        controls::CGUIBitmap tile;
        if (tile.Create(compatible, tileDib.Width(), tileDib.Height())) {
            tileDib.Draw(tile.Dc(), 0, 0);
            normal_.TileFrom(tile);
            lit_.TileFrom(tile);
        }
    }
    // The two arrays run in step: the back picture feeds the normal image, the knobs picture the
    // lit one. Both are cut with the same source rectangles, so the two bitmaps must share one
    // arrangement.
    const char* skins[2] = {"midi editor back.bmp", "midi editor knobs.bmp"};
    controls::CGUIBitmap* targets[2] = {&normal_, &lit_};
    for (int32_t s = 0; s < 2; ++s) {
        controls::CDIB dib;
        controls::CGUIBitmap skin;
        // A missing picture skips its own image's elements; the other image is still composed.
        if (!load(skins[s], &dib) || !skin.Create(compatible, dib.Width(), dib.Height())) continue;
        dib.Draw(skin.Dc(), 0, 0);
        const auto copy = [&](const MidiEditorSkinLayout::Piece& p) {
            skin.BlitTo(targets[s], POINT{p.pc_Target.left, p.pc_Target.top}, &p.pc_Source);
        };
        // The order of the list counts: the key labels stand at its end and must be copied over
        // the keys.
        for (const MidiEditorSkinLayout::Piece& p : layout.sl_Pieces) copy(p);
        if (s == 1)
            for (const MidiEditorSkinLayout::Piece& p : layout.sl_LitPieces) copy(p);
        if (s == 0) {
            if (layout.sl_ZoomThumb.right > layout.sl_ZoomThumb.left)
                StretchBar(skin, layout.sl_ZoomSource, &normal_, layout.sl_ZoomBar);
            if (layout.sl_ScrollerThumb.right > layout.sl_ScrollerThumb.left)
                StretchBar(skin, layout.sl_ScrollerSource, &normal_, layout.sl_Scroller);
        }
        // The thumbs are pictures of their own: stamped into the images they would stand
        // in the bars as ghosts.
        if (s == 1) {
            const auto cut = [&](controls::CGUIBitmap* to, const RECT& r) {
                // Freed first, so an empty rectangle leaves no thumb from an earlier build.
                to->Free();
                if (r.right > r.left && r.bottom > r.top && to->Create(compatible, r.right - r.left, r.bottom - r.top))
                    skin.BlitTo(to, POINT{0, 0}, &r);
            };
            cut(&zoomThumb_, layout.sl_ZoomThumb);
            cut(&scrollThumb_, layout.sl_ScrollerThumb);
        }
    }
    // Captions centred on their buttons, in each image's text colour; labels into image 1.
    HFONT font = ui::CreatePointFont(80, "Arial");
    // Text comes after all the pictures, which would otherwise cover it.
    for (int32_t s = 0; s < 2; ++s) {
        ui::DC* dc = targets[s]->Dc();
        ui::SelectObject(dc, font);
        ui::SetBkMode(dc, TRANSPARENT);
        ui::SetTextColor(dc, s ? layout.sl_FgText : layout.sl_BgText);
        for (const MidiEditorSkinLayout::PanelControl& c : layout.sl_Panel) {
            if (c.pc_Caption.empty()) continue;
            RECT r = c.pc_At;
            ui::DrawText(dc, c.pc_Caption.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    ui::DC* dc = normal_.Dc();
    for (const MidiEditorSkinLayout::Label& l : layout.sl_Labels) {
        if (l.lb_Text.empty()) continue;
        ui::SetTextColor(dc, l.lb_Colour);
        const UINT align = l.lb_Centred ? DT_CENTER : DT_LEFT;
        // Word-wrapped and vertically centred: measure first, then shift down by half the room.
        RECT measure = l.lb_At;
        // DT_CALCRECT draws nothing and sets the rectangle to the wrapped text's size, so it works
        // on a copy.
        ui::DrawText(dc, l.lb_Text.c_str(), -1, &measure, align | DT_WORDBREAK | DT_CALCRECT);
        RECT r = l.lb_At;
        // DT_VCENTER works for single lines only, hence the shift by hand: text 12 high in an area
        // of 30 starts 9 lower. Text taller than its area starts at the top.
        r.top += std::max(0, int32_t((l.lb_At.bottom - l.lb_At.top) - (measure.bottom - measure.top)) / 2);
        ui::DrawText(dc, l.lb_Text.c_str(), -1, &r, align | DT_WORDBREAK);
    }
    ui::DeleteObject(reinterpret_cast<HGDIOBJ>(font));
}
