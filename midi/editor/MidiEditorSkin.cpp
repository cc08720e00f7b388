#include "midi/editor/MidiEditorSkin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "controls/DIB.h"
#include "controls/SkinSurface.h"
#include "controls/services/SkinService.h"

namespace {

constexpr const char* kSection = "MidiEditor";

RECT Offset(RECT r, int32_t dx, int32_t dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

RECT Read(const char* key) {
    RECT r{};
    controls::ReadSurfaceRect(kSection, key, &r);
    return r;
}

// The element's rectangle with the offsets its "%s_edges" asks for, and the extra offset.
struct Placer {
    int32_t surplus, extra;
    RECT Place(const std::string& name, int32_t dx, RECT* source) const {
        const RECT r = Read((name + "_bbox").c_str());
        if (source) *source = r;
        int32_t edges[4] = {};
        controls::ReadSurfaceValues(kSection, (name + "_edges").c_str(), edges);
        return Offset(r, (edges[0] ? surplus : 0) + dx, edges[1] ? extra : 0);
    }
};

}  // namespace

MidiEditorSkinLayout ReadMidiEditorSkin(int32_t clientWidth, int32_t clientHeight, int32_t octaves, bool eventList) {
    MidiEditorSkinLayout l;
    RECT design{};
    if (!controls::ReadSurfaceRect(kSection, "screenSize_bbox", &design)) return l;
    l.sl_Loaded = true;
    octaves = std::clamp(octaves, 1, 11);
    const int32_t designW = std::max(1, int32_t(design.right - design.left)), designH = std::max(1, int32_t(design.bottom - design.top));
    l.sl_Surplus = std::max(0, clientWidth - designW);
    l.sl_Width = std::max(designW, clientWidth);
    const RECT key0 = Read("key0_bbox"), key11 = Read("key11_bbox");
    // The reader bounds the numbers; an octave is at least a pixel high.
    l.sl_OctaveHeight = std::max(1, int32_t(key0.bottom - key11.top));
    l.sl_Extra = l.sl_OctaveHeight * (octaves - 1);
    l.sl_Height = std::max(designH + l.sl_Extra, clientHeight);
    l.sl_Shift = eventList ? 0 : int32_t(Read("eventList_bbox").left - key0.left);
    const int32_t dx = l.sl_Shift, surplus = l.sl_Surplus, extra = l.sl_Extra;
    const Placer p{surplus, extra};

    RECT r = Read("measureNumberWnd_bbox");
    l.sl_Ruler = RECT{r.left + dx, r.top, r.right + surplus, r.bottom};
    r = Read("playCursorWnd_bbox");
    l.sl_CursorStrip = RECT{r.left + dx, r.top, r.right + surplus, r.bottom};
    r = Read("editWnd_bbox");
    l.sl_Edit = RECT{r.left + dx, r.top, r.right + surplus, r.bottom + extra};
    r = Read("sliderWnd_bbox");
    l.sl_ZoomBar = RECT{eventList ? r.left : l.sl_Edit.left, r.top + extra, r.right + surplus, r.bottom + extra};
    if (eventList) {
        r = Read("eventList_bbox");
        l.sl_List = RECT{r.left, r.top, r.right, r.bottom + extra};
        r = Read("eventScroller_bbox");
        l.sl_Scroller = RECT{r.left, r.top, r.right, r.bottom + extra};
    }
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

    // The design octave is the highest; the others repeat its keys below it.
    const int32_t n = 12 * octaves + 1;
    l.sl_Keys.assign(size_t(n), RECT{});
    l.sl_KeySources.assign(size_t(n), RECT{});
    for (int32_t k = 0; k < octaves; ++k)
        for (int32_t i = 0; i < (k == 0 ? 13 : 12); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "key%d", i);
            RECT source{};
            const RECT at = Offset(p.Place(name, dx, &source), 0, k * l.sl_OctaveHeight);
            const size_t slot = size_t(12 * (octaves - 1 - k) + i);
            l.sl_Keys[slot] = at;
            l.sl_KeySources[slot] = source;
            l.sl_Pieces.push_back({at, source});
            std::snprintf(name, sizeof name, "key%d_other", i);
            const RECT other = Read(name);
            if (other.right - other.left > 1 && (other.left != source.left || other.top != source.top))
                l.sl_Pieces.push_back({Offset(other, dx, k * l.sl_OctaveHeight), other});
        }
    // Row boundaries between the keys, from the top of the note area to its bottom.
    const double step = double(l.sl_Keys[0].bottom - l.sl_Keys[size_t(n - 2)].top) / double(n - 1);
    const double base = std::trunc(double(l.sl_Keys[0].bottom) - n * step);
    l.sl_RowTops.assign(size_t(n + 1), 0);
    for (int32_t i = 0; i <= n; ++i) l.sl_RowTops[size_t(i)] = int32_t(std::trunc(i * step + 0.5 + base));
    l.sl_RowTops[0] = l.sl_Edit.top;
    l.sl_RowTops[size_t(n)] = l.sl_Edit.bottom;
    return l;
}

void FillMidiEditorColors(MidiEditorColors* c) {
    if (!c) return;
    const auto read = [](const char* key, GridColor fallback) {
        COLORREF v = RGB(fallback >> 16 & 255, fallback >> 8 & 255, fallback & 255);
        controls::ReadSurfaceColor(kSection, key, &v);
        return GridRgb(GetRValue(v), GetGValue(v), GetBValue(v));
    };
    c->noteClr = read("noteClr", GridRgb(255, 21, 21));
    c->noteFrameClr = read("noteFrameClr", GridRgb(255, 21, 21));
    c->selNoteClr = read("selNoteClr", GridRgb(20, 144, 144));
    c->selEventClr = read("selEventClr", GridRgb(20, 144, 144));
    c->secondSelClr = read("secondSelClr", GridRgb(80, 50, 255));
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

MidiEditorSkinImages::~MidiEditorSkinImages() { Free(); }

void MidiEditorSkinImages::Free() {
    for (ui::DC** dc : {&normal_, &lit_})
        if (*dc) ui::DeleteDC(*dc), *dc = nullptr;
    for (HBITMAP* b : {&normalBitmap_, &litBitmap_})
        if (*b) ui::DeleteObject(reinterpret_cast<HGDIOBJ>(*b)), *b = nullptr;
}

void MidiEditorSkinImages::Build(const MidiEditorSkinLayout& layout, ui::DC* compatible) {
    Free();
    if (!layout.sl_Loaded || layout.sl_Width <= 0 || layout.sl_Height <= 0) return;
    char folder[512] = {};
    svc::skins::GetBitmapsFolder(folder, int32_t(sizeof folder));
    folder[sizeof folder - 1] = 0;
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    const auto load = [&](const char* name, controls::CDIB* dib) {
        return !base.empty() && dib->ReadFileQuiet((base + name).c_str(), nullptr) != 0;
    };
    const auto image = [&](ui::DC** dc, HBITMAP* bitmap, int32_t w, int32_t h) {
        *dc = ui::CreateCompatibleDC(compatible);
        *bitmap = ui::CreateCompatibleBitmap(compatible, w, h);
        ui::SelectObject(*dc, *bitmap);
    };
    image(&normal_, &normalBitmap_, layout.sl_Width, layout.sl_Height);
    image(&lit_, &litBitmap_, layout.sl_Width, layout.sl_Height);
    controls::CDIB tile;
    if (load("MidiEditor_Tile.bmp", &tile) && tile.Width() > 0 && tile.Height() > 0)
        for (ui::DC* dc : {normal_, lit_})
            for (int32_t y = 0; y < layout.sl_Height; y += tile.Height())
                for (int32_t x = 0; x < layout.sl_Width; x += tile.Width()) tile.Draw(dc, x, y);
    const char* skins[2] = {"midi editor back.bmp", "midi editor knobs.bmp"};
    ui::DC* targets[2] = {normal_, lit_};
    for (int32_t s = 0; s < 2; ++s) {
        controls::CDIB skin;
        if (!load(skins[s], &skin)) continue;
        ui::DC* source = nullptr;
        HBITMAP sourceBitmap = nullptr;
        image(&source, &sourceBitmap, skin.Width(), skin.Height());
        skin.Draw(source, 0, 0);
        for (const MidiEditorSkinLayout::Piece& p : layout.sl_Pieces)
            ui::BitBlt(targets[s], p.pc_Target.left, p.pc_Target.top, p.pc_Source.right - p.pc_Source.left,
                       p.pc_Source.bottom - p.pc_Source.top, source, p.pc_Source.left, p.pc_Source.top, SRCCOPY);
        ui::DeleteDC(source);
        ui::DeleteObject(reinterpret_cast<HGDIOBJ>(sourceBitmap));
    }
}
