/*
 * Loads the skin of the track view from a layout text and draws header elements, scroll bars,
 * rulers and meters from its bitmaps. The layout reader drives HeaderSkinMode, which fills the
 * slots of a skin record, one per element id and level, and loads bitmaps through CachedBitmap.
 * Lookups go through GetSkinElement and ImageOf on the global VipSkin, and most drawing ends in
 * BlitPart, which limits itself to the image's source rectangle. A missing element measures 0 and
 * draws nothing, so a partial skin still works. Placing comes before drawing: the Place functions
 * fill a HeaderElement, which DrawHeaderElement then paints.
 */
#include "view/VipSkin.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/DIB.h"
#include "controls/SkinLayout.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ResourceStrings.h"
#include "platform/base/File.h"
#include "platform/base/Mmio.h"
#include "view/DrawModes.h"

// Maps layout section names to element ids. The rows are not sorted by id, and ids may repeat:
// TRACKLEFT_TILE and TRACKRIGHT_TILE are both 19, so the two sections fill the same slots.
const SkinElementRow kVipSkinElements[] = {
    {1, 1, "VOLUME_FADER"}, {2, 1, "PAN_FADER"}, {3, 1, "PEAK_METER"}, {4, 1, "TRACKINFO_BUTTON"},
    {5, 1, "MUTE_BUTTON"}, {6, 1, "SOLO_BUTTON"}, {7, 1, "LOCK_BUTTON"}, {8, 1, "VOLUMECURVES_BUTTON"},
    {9, 1, "PANCURVES_BUTTON"}, {10, 1, "RECORD_BUTTON"}, {11, 1, "MULTICARD_BUTTON"},
    {12, 1, "SURROUND_BUTTON"}, {13, 1, "MARKERS_BUTTON"}, {82, 1, "GRID_BUTTON"},
    {83, 1, "GLOBALMUTE_BUTTON"}, {84, 1, "GLOBALSOLO_BUTTON"}, {85, 1, "GLOBALMIXFX_BUTTON"},
    {86, 1, "BYPASS_LEFT"}, {87, 1, "BYPASS_RIGHT"}, {88, 1, "HIDE_BUSSES"}, {14, 1, "LOCKMARKERS_BUTTON"},
    {15, 1, "VZOOMIN_BUTTON"}, {16, 1, "VZOOMOUT_BUTTON"}, {62, 1, "VZOOMMENU_BUTTON"},
    {17, 1, "HZOOMIN_BUTTON"}, {18, 1, "HZOOMOUT_BUTTON"}, {61, 1, "HZOOMMENU_BUTTON"},
    {19, 1, "TRACKLEFT_TILE"}, {20, 1, "TRACKLEFT_UPPEREND"}, {21, 1, "TRACKLEFT_LOWEREND"},
    {19, 1, "TRACKRIGHT_TILE"}, {20, 1, "TRACKRIGHT_UPPEREND"}, {21, 1, "TRACKRIGHT_LOWEREND"},
    {22, 1, "VOLUME_FADERHANDLE"}, {23, 1, "PAN_FADERHANDLE"}, {24, 1, "TOP_LEFTCORNER"},
    {25, 1, "TOP_LEFTGRIDFILL"}, {26, 1, "TOP_LEFTMARKERSTART"}, {27, 1, "TOP_MARKERTILE"},
    {28, 1, "TOP_RIGHTCORNER"}, {32, 1, "TRACKTYPE_BUTTON"}, {90, 1, "TRACKMINIMIZE_BUTTON"},
    {29, 1, "PEAKMETER_UPPER"}, {30, 1, "PEAKMETER_LOWER"}, {31, 1, "PEAKMETER_SCALE"},
    {33, 1, "BOTTOM_LEFTCORNER"}, {34, 1, "BOTTOM_TILE"}, {35, 1, "BOTTOM_RIGHTCORNER"},
    {44, 1, "LOADSTATUS1_BUTTON"}, {45, 1, "LOADSTATUS2_BUTTON"}, {46, 1, "LOADSTATUS3_BUTTON"},
    {47, 1, "LOADSTATUS4_BUTTON"}, {48, 1, "LOADZOOM1_BUTTON"}, {49, 1, "LOADZOOM2_BUTTON"},
    {50, 1, "LOADZOOM3_BUTTON"}, {51, 1, "LOADZOOM4_BUTTON"}, {52, 1, "HSCROLLBAR"}, {53, 1, "VSCROLLBAR"},
    {54, 1, "VSCROLL_UPPEREND"}, {56, 1, "VSCROLL_LOWEREND"}, {58, 1, "HSCROLL_RIGHTEND"},
    {59, 1, "VOLUME_FADERVALUE"}, {60, 1, "PAN_FADERVALUE"}, {36, 1, "MARKER_NORMAL"},
    {37, 1, "MARKER_PAUSE"}, {63, 1, "MARKER_INDEX"}, {64, 1, "MARKER_SUBINDEX"}, {38, 1, "MARKER_PUNCHIN"},
    {39, 1, "MARKER_PUNCHOUT"}, {65, 1, "PLAYDEVICE_BUTTON"}, {66, 1, "RECORDDEVICE_BUTTON"},
    {103, 1, "MONITORING_BUTTON"}, {67, 1, "PLUGINS_BUTTON"}, {68, 1, "PLUGIN_SLOT1"},
    {102, 1, "PLUGIN_MENU1"}, {89, 1, "FX_BUTTON"}, {69, 1, "TIME_EDIT"}, {70, 1, "MIXER_BUTTON"},
};
const int32_t kVipSkinElementCount = int32_t(sizeof kVipSkinElements / sizeof kVipSkinElements[0]);
// Guards against a row being lost or added by accident; a deliberate change of the table must
// change this number too.
static_assert(sizeof kVipSkinElements / sizeof kVipSkinElements[0] == 78);

VipSkinRecord VipSkin;

namespace {

// Loads a bitmap once per skin and hands out the same pointer for later uses of the name. The
// record owns the bitmap and the images only borrow it, so no image may delete it.
controls::CDIB* CachedBitmap(VipSkinRecord* skin, const char* name) {
    for (int32_t i = 0; i < skin->vs_BitmapCount; ++i)
        if (skin->vs_BitmapNames[i][0] == name[0] && std::strcmp(skin->vs_BitmapNames[i], name) == 0)
            return skin->vs_Bitmaps[i];
    // A full table or a refused name gives no bitmap and is not remembered, so it takes no entry.
    if (skin->vs_BitmapCount >= kSkinBitmaps || !controls::LayoutPlainName(name)) return nullptr;
    char path[kMaxPath * 2];
    std::snprintf(path, sizeof path, "%s%s", skin->vs_Folder, name);
    // A skin folder may use the bitmaps folder's files, for a name it does not hold. The open
    // is tried first; a failed one that found no file answers for the look that would ask.
    int error = plat::kMmioOk;
    plat::MmioHandle h = plat::MmioOpen(path, plat::kMmioRead, &error);
    // The fallback folder is tried when the file is absent, not when a file that exists fails to
    // open. It is also skipped when no bitmaps folder was set, as in a load without a skin name.
    if (!h && skin->vs_BitmapsFolder[0] && (error == plat::kMmioErrFileNotFound || !plat::FileExists(path))) {
        std::snprintf(path, sizeof path, "%s%s", skin->vs_BitmapsFolder, name);
        h = plat::MmioOpen(path, plat::kMmioRead);
    }
    controls::CDIB* dib = nullptr;
    if (h) {
        dib = new controls::CDIB;
        if (!dib->Read(h)) {
            delete dib;
            dib = nullptr;
        }
        plat::MmioClose(h);
    }
    // A failed name is remembered too, so it is tried once per load.
    const int32_t i = skin->vs_BitmapCount++;
    std::snprintf(skin->vs_BitmapNames[i], sizeof skin->vs_BitmapNames[i], "%s", name);
    skin->vs_Bitmaps[i] = dib;
    return dib;
}

// The name index is built from the table on the first call and kept. An unknown section gives 0,
// which is no valid element id, as Take accepts ids from 1 upwards.
int32_t IdBySection(const char* name) {
    static const controls::LayoutNameIndex kIndex = [] {
        std::array<const char*, sizeof kVipSkinElements / sizeof kVipSkinElements[0]> names{};
        for (size_t i = 0; i < names.size(); ++i) names[i] = kVipSkinElements[i].section;
        return controls::LayoutNameIndex(names.data(), int32_t(names.size()));
    }();
    const int32_t i = kIndex.Find(name, std::strlen(name));
    return i >= 0 ? kVipSkinElements[i].id : 0;
}

RECT SourceOf(const SkinImage* img);

// Only 24-bit pictures carry the key colour. Eight pixels a test: a part without the key is
// searched whole, and a traced build pays for every comparison.
bool HasKeyPixels(const SkinImage* img) {
    const controls::CDIB* dib = img->img_Bitmap;
    if (dib->BitCount() != 24 || !dib->Bits()) return false;
    const RECT r = SourceOf(img);
    // 1 for a pixel of the key colour (blue 255, green 0, red 255), 0 for any other.
    auto key = [](const uint8_t* p) {
        // The exclusive or gives 0 for the key colour alone. Subtracting 1 from 0 wraps to a
        // 64-bit value with the top bit set, so the shift yields 1; any other colour stays below
        // 2^24 and yields 0.
        const uint32_t v = (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) ^ 0xFF00FFu;
        return (uint64_t(v) - 1) >> 63;
    };
    for (int32_t y = r.top; y < r.bottom; ++y) {
        // The rows are stored bottom up: in a bitmap 10 high, picture row 0 is stored row 9.
        const uint8_t* line = dib->Bits() + int64_t(dib->Height() - 1 - y) * dib->RowBytes();
        int32_t x = r.left;
        for (; x + 8 <= r.right; x += 8) {
            const uint8_t* p = line + x * 3;
            if (key(p) | key(p + 3) | key(p + 6) | key(p + 9) | key(p + 12) | key(p + 15) | key(p + 18) | key(p + 21))
                return true;
        }
        // The remaining pixels, up to seven, when the width is no multiple of eight.
        for (; x < r.right; ++x)
            if (key(line + x * 3)) return true;
    }
    return false;
}

// The header skin mode of the layout reader: element sections fill the record's slots, the
// dialog section its header values.
class HeaderSkinMode final : public controls::LayoutMode {
public:
    explicit HeaderSkinMode(VipSkinRecord* skin) : m_Skin(skin) {}

    // Dropping the slot here keeps keys of a new section from landing in the previous element.
    int32_t OpenSection(const char* name) override {
        m_Slot = nullptr;
        return IdBySection(name);
    }
    bool OpenDialog() override {
        m_Slot = nullptr;
        return false;
    }
    // Selects the slot that following keys will fill, or none when the id, column or variant is
    // outside the record. Ids start at 1 while the array starts at 0.
    bool Take(int32_t id, int32_t /*track*/, int32_t column, int32_t variant) override {
        m_Slot = column == 0 && id >= 1 && id <= kSkinIds && variant >= 0 && variant < kSkinLevels
                     ? &m_Skin->vs_Slots[id - 1][variant]
                     : nullptr;
        // -1 means the skin gave no colour, since 0 is a real colour (black).
        // SkinElementTextColour relies on it.
        if (m_Slot) m_Slot->sl_TextColour = -1;
        return m_Slot != nullptr;
    }
    // The slot is used without a test, so keys may arrive only after a Take that returned true.
    // The result tells whether the key is known, not whether it changed anything.
    bool Key(const controls::LayoutKey& k) override {
        SkinSlot* slot = m_Slot;
        switch (k.code) {
            case controls::kLkBbox:
                slot->sl_Box = RECT{k.rect[0], k.rect[1], k.rect[2], k.rect[3]};
                return true;
            case controls::kLkBbox2:
            case controls::kLkBbox3:
                // A text or name box without exactly four numbers leaves the old box in place, yet
                // the key counts as handled.
                if (k.count == 4)
                    (k.code == controls::kLkBbox2 ? slot->sl_TextBox : slot->sl_NameBox) =
                        RECT{k.raw[0], k.raw[1], k.raw[2], k.raw[3]};
                return true;
            case controls::kLkTextOptions:
                // The sense is reversed: the flag is set when bit 0 of the value is clear.
                if (!(k.value & 1)) slot->sl_Flags |= kSkTextOption;
                return true;
            case controls::kLkTextColor:
                slot->sl_TextColour = k.value;
                return true;
            case controls::kLkVisualGroup:
                // Replaces the anchor bits and marks them as given by the skin. The extra mark
                // lets PlaceHeaderElementAnchored tell an explicit anchor 0 from none.
                slot->sl_Flags = (slot->sl_Flags & ~kSkAnchorMask) | (uint32_t(k.value) & kSkAnchorMask) | kSkAnchored;
                return true;
            case controls::kLkYHide:
                slot->sl_HideHeight = k.value;
                return true;
            case controls::kLkBitmap: {
                // A picture for a state beyond the record's range is accepted and dropped.
                if (k.slot >= kSkinStates) return true;
                SkinImage& img = slot->sl_Images[k.slot];
                img.img_Bitmap = k.text[0] ? CachedBitmap(m_Skin, k.text) : nullptr;
                // An empty rectangle stands for the whole bitmap; SourceOf resolves it.
                img.img_Source = k.hasRect ? RECT{k.rect[0], k.rect[1], k.rect[2], k.rect[3]} : RECT{};
                // Must come after the bitmap and the source are set, because HasKeyPixels reads
                // both.
                img.img_Keyed = img.img_Bitmap && HasKeyPixels(&img);
                return true;
            }
            default:
                return false;
        }
    }
    void DialogLine(const char* line) override {
        VipSkinRecord* skin = m_Skin;
        // The integer keys, then the colour keys, in the order the reader used to try them.
        using Chain = controls::LayoutKeyChain;
        // The position in this table selects the target field: 0 to 8 are level thresholds, 9 to
        // 13 sizes, 14 and 15 switches, and 16 onwards colours. Inserting or moving a key means
        // adjusting kColours, the two field arrays and the tests below.
        static constexpr Chain::Entry kKeys[] = {
            {"trackheight_skin1", Chain::kInt},     {"trackheight_skin2", Chain::kInt},
            {"trackheight_skin3", Chain::kInt},     {"trackheight_skin4", Chain::kInt},
            {"trackheight_skin5", Chain::kInt},     {"trackheight_skin6", Chain::kInt},
            {"trackheight_skin7", Chain::kInt},     {"trackheight_skin8", Chain::kInt},
            {"trackheight_skin9", Chain::kInt},     {"trackheight_minimized", Chain::kInt},
            {"trackheight_initial", Chain::kInt},   {"trackheight_full", Chain::kInt},
            {"directxslot_gap", Chain::kInt},       {"grayedpeakheight", Chain::kInt},
            {"alternatingtrackcolor", Chain::kInt}, {"disablegradients", Chain::kInt},
            {"textcolorRGBglobal", Chain::kColour}, {"trackgapcolor0", Chain::kColour},
            {"trackgapcolor1", Chain::kColour},     {"trackgapcolor2", Chain::kColour},
            {"trackgapcolor3", Chain::kColour},     {"trackselectcolor", Chain::kColour},
            {"tooltipcolor2", Chain::kColour},      {"tooltipcolor3", Chain::kColour},
            {"clr_grayedpeak", Chain::kColour},
        };
        constexpr int32_t kColours = 16, kCount = int32_t(sizeof kKeys / sizeof kKeys[0]);
        static const Chain kChain(kKeys, kCount);
        const controls::LayoutLine l(line);
        int32_t colour = 0;
        const int32_t key = kChain.First(l, kCount, &colour);
        if (key < 0) return;
        if (key >= kColours) {
            // In the order of the colour keys, starting at kColours: key 17, trackgapcolor0, sets
            // the separator colour, and keys 18 to 20 set the three gap colours.
            int32_t* const fields[] = {&skin->vs_TextColour,         &skin->vs_SeparatorColour,
                                       &skin->vs_TrackGapColours[0], &skin->vs_TrackGapColours[1],
                                       &skin->vs_TrackGapColours[2], &skin->vs_HighlightColour,
                                       &skin->vs_TooltipColours[0],  &skin->vs_TooltipColours[1],
                                       &skin->vs_GrayedPeakColour};
            *fields[key - kColours] = colour;
            return;
        }
        int32_t v = INT32_MIN;
        l.ReadInt(kKeys[key].key, &v);
        // INT32_MIN serves as the mark for a value that could not be read, and the field then
        // keeps its default.
        if (v == INT32_MIN) return;
        int32_t* const sizes[] = {&skin->vs_MinimizedTrackHeight, &skin->vs_InitialTrackHeight,
                                  &skin->vs_FullTrackHeight, &skin->vs_PluginSlotGap, &skin->vs_GrayedPeakHeight};
        // Key 0, trackheight_skin1, sets threshold 1. Level 0 has no threshold, being the level
        // used when no other fits.
        if (key < 9)
            skin->vs_Thresholds[key + 1] = controls::LayoutClamp(v, 0, controls::kLayoutMaxSize);
        else if (key < 14)
            *sizes[key - 9] = controls::LayoutClamp(v, 0, controls::kLayoutMaxSize);
        else
            skin->vs_Switches = v ? skin->vs_Switches | (key == 14 ? 1u : 2u) : skin->vs_Switches & ~(key == 14 ? 1u : 2u);
    }

private:
    VipSkinRecord* m_Skin;
    SkinSlot* m_Slot = nullptr;
};

// The single gate to an image: a bad id, level or state and a missing bitmap all give null.
// SourceOf and BlitPart can therefore rely on a bitmap being there.
const SkinImage* ImageOf(int32_t id, int32_t state, int32_t level) {
    const SkinSlot* s = GetSkinElement(id, level);
    if (!s || state < 0 || state >= kSkinStates || !s->sl_Images[state].img_Bitmap) return nullptr;
    return &s->sl_Images[state];
}

// The image's source rectangle, inside its bitmap.
RECT SourceOf(const SkinImage* img) {
    const int32_t bw = img->img_Bitmap->Width(), bh = img->img_Bitmap->Height();
    RECT r = img->img_Source;
    // Left and right both 0 means no rectangle was given, so the whole bitmap is used.
    if ((r.right | r.left) == 0) r = RECT{0, 0, bw, bh};
    // As std::clamp, without its comparisons: every accessor of a size and every blit asks this.
    r.left = controls::LayoutClamp(r.left, 0, bw);
    r.right = controls::LayoutClamp(r.right, r.left, bw);
    r.top = controls::LayoutClamp(r.top, 0, bh);
    r.bottom = controls::LayoutClamp(r.bottom, r.top, bh);
    return r;
}

// Part [sx, sx + w) x [sy, sy + h) of the image's source rectangle at (x, y).
void BlitPart(const SkinImage* img, ui::DC* dc, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w,
              int32_t h) {
    const RECT r = SourceOf(img);
    // Cuts the request to what the source holds beyond the offset: with a source 20 wide and sx
    // 15, at most 5 columns are drawn. Callers may thus ask for more than there is, as
    // DrawTrackMeter can.
    w = std::min(w, r.right - r.left - sx);
    h = std::min(h, r.bottom - r.top - sy);
    if (w <= 0 || h <= 0 || sx < 0 || sy < 0) return;
    if (img->img_Keyed) {
        const RECT part{r.left + sx, r.top + sy, r.left + sx + w, r.top + sy + h};
        controls::DrawDibKeyed(dc, x, y, img->img_Bitmap->Header(), img->img_Bitmap->Bits(), &part,
                               controls::kDibKeyColor, 255);
        return;
    }
    const int32_t bh = img->img_Bitmap->Height();
    // DrawPart counts source rows from the bottom.
    img->img_Bitmap->DrawPart(dc, x, y, w, h, r.left + sx, bh - (r.top + sy + h), 0);
}

int32_t ImageWidth(const SkinImage* img) {
    if (!img) return 0;
    const RECT r = SourceOf(img);
    return r.right - r.left;
}
int32_t ImageHeight(const SkinImage* img) {
    if (!img) return 0;
    const RECT r = SourceOf(img);
    return r.bottom - r.top;
}

// x1 is exclusive, as FillRect leaves out the right and bottom edges; an empty or reversed span
// draws nothing.
void VipSkinHLine(ui::DC* dc, int32_t x0, int32_t x1, int32_t y, COLORREF c) {
    if (x1 <= x0) return;
    HBRUSH b = ui::CreateSolidBrush(c);
    const RECT r{x0, y, x1, y + 1};
    ui::FillRect(dc, &r, b);
    ui::DeleteObject(b);
}

void VipSkinVLine(ui::DC* dc, int32_t x, int32_t y0, int32_t y1, COLORREF c) {
    if (y1 <= y0) return;
    HBRUSH b = ui::CreateSolidBrush(c);
    const RECT r{x, y0, x + 1, y1};
    ui::FillRect(dc, &r, b);
    ui::DeleteObject(b);
}

}  // namespace

// Frees the current skin and sets the defaults a layout may override. The folder must not point
// into VipSkin, because the record is wiped before the copy. Thresholds stay 0, so without a
// layout ChooseSkinLevel gives level 0 for any height from 0 up.
void ResetVipSkin(const char* folder) {
    FreeVipSkin();
    if (folder) std::snprintf(VipSkin.vs_Folder, sizeof VipSkin.vs_Folder, "%s", folder);
    VipSkin.vs_LevelCount = kSkinLevels;
    VipSkin.vs_FullTrackHeight = 50;
    VipSkin.vs_PluginSlotGap = 5;
    VipSkin.vs_GrayedPeakHeight = 5;
    VipSkin.vs_TextColour = 0xEBEBEB;
    VipSkin.vs_SeparatorColour = -1;
    VipSkin.vs_TrackGapColours[0] = 0x73716F;
    VipSkin.vs_TrackGapColours[1] = 0xA39E9A;
    VipSkin.vs_TrackGapColours[2] = 0x43413F;
    VipSkin.vs_HighlightColour = 0x0000FF;
    // -1 again means not set, as for the separator colour.
    VipSkin.vs_TooltipColours[0] = VipSkin.vs_TooltipColours[1] = -1;
    VipSkin.vs_GrayedPeakColour = 0xC8C8C8;
    for (auto& row : VipSkin.vs_Slots)
        for (SkinSlot& s : row) s.sl_TextColour = -1;
}

// Adds to whatever the record already holds, without resetting it. Bitmaps are loaded during the
// parse, so the record's folders must be filled in beforehand. FreeVipSkin releases those of the
// global record alone.
void ParseVipSkinLayout(VipSkinRecord* skin, const char* text, int32_t length) {
    if (!skin) return;
    HeaderSkinMode mode(skin);
    controls::ParseLayoutText(text, length, nullptr, &mode);
}

// Gives 1 when a layout was read and 0 when not. The old skin is gone in both cases, and after a 0
// the defaults of ResetVipSkin remain.
int32_t LoadVipSkin(const char* bitmapsFolder, const char* skinName) {
    // ResetVipSkin frees the old skin.
    char folder[kMaxPath];
    if (skinName && *skinName)
        std::snprintf(folder, sizeof folder, "%s%s/", bitmapsFolder ? bitmapsFolder : "", skinName);
    else
        std::snprintf(folder, sizeof folder, "%s", bitmapsFolder ? bitmapsFolder : "");
    ResetVipSkin(folder);
    // Set after the reset, which would wipe it, and before the parse, where CachedBitmap needs it.
    // Without a skin name both folders would be the same, so it stays empty.
    if (skinName && *skinName) std::snprintf(VipSkin.vs_BitmapsFolder, sizeof VipSkin.vs_BitmapsFolder, "%s", bitmapsFolder ? bitmapsFolder : "");
    char path[kMaxPath * 2];
    std::snprintf(path, sizeof path, "%svip.ini", VipSkin.vs_Folder);
    int32_t length = 0;
    char* text = controls::ReadLayoutFile(path, &length);
    if (!text) return 0;
    ParseVipSkinLayout(&VipSkin, text, length);
    controls::FreeLayoutText(text, length);
    return 1;
}

void FreeVipSkin() {
    // Entries of names that failed to load are null, and deleting null does nothing.
    for (int32_t i = 0; i < VipSkin.vs_BitmapCount && i < kSkinBitmaps; ++i) delete VipSkin.vs_Bitmaps[i];
    // Also clears the borrowed image pointers and the bitmap count, so a second call finds nothing
    // to delete.
    std::memset(&VipSkin, 0, sizeof VipSkin);
}

// The pointer leads into the global record. It stays usable after a reload, but what it points to
// then belongs to the new skin.
SkinSlot* GetSkinElement(int32_t id, int32_t level) {
    // Both bounds in one test (a quotient is no comparison): a redraw asks for every slot, and
    // a traced build pays for each comparison.
    if ((uint32_t(id) - 1u) / uint32_t(kSkinIds) | uint32_t(level) / uint32_t(kSkinLevels)) return nullptr;
    return &VipSkin.vs_Slots[id - 1][level];
}

// An element with a box but no picture counts as existing, so it can still be placed and carry
// text.
bool SkinElementExists(int32_t id, int32_t level) {
    const SkinSlot* s = GetSkinElement(id, level);
    if (!s) return false;
    // One test of the three images and the box: it runs for every slot in a redraw.
    const uintptr_t images = reinterpret_cast<uintptr_t>(s->sl_Images[0].img_Bitmap) |
                             reinterpret_cast<uintptr_t>(s->sl_Images[1].img_Bitmap) |
                             reinterpret_cast<uintptr_t>(s->sl_Images[2].img_Bitmap);
    return (images | uint32_t(s->sl_Box.left | s->sl_Box.top | s->sl_Box.right)) != 0;
}

int32_t SkinElementWidth(int32_t id, int32_t state, int32_t level) { return ImageWidth(ImageOf(id, state, level)); }
int32_t SkinElementHeight(int32_t id, int32_t state, int32_t level) { return ImageHeight(ImageOf(id, state, level)); }

// Moves a box of the slot, chosen by the member pointer, to the given origin. An unset box comes
// out empty but at (x, y), so callers test right against left and not against 0.
static void MovedBox(const SkinSlot* s, const RECT SkinSlot::*box, RECT* rect, int32_t x, int32_t y) {
    if (!rect) return;
    if (!s) {
        *rect = RECT{0, 0, 0, 0};
        return;
    }
    const RECT& b = s->*box;
    *rect = RECT{b.left + x, b.top + y, b.right + x, b.bottom + y};
}

void SkinElementBox(int32_t id, RECT* rect, int32_t x, int32_t y, int32_t level) {
    MovedBox(GetSkinElement(id, level), &SkinSlot::sl_Box, rect, x, y);
}
void SkinElementTextBox(int32_t id, RECT* rect, int32_t x, int32_t y, int32_t level) {
    MovedBox(GetSkinElement(id, level), &SkinSlot::sl_TextBox, rect, x, y);
}
void SkinElementNameBox(int32_t id, RECT* rect, int32_t x, int32_t y, int32_t level) {
    MovedBox(GetSkinElement(id, level), &SkinSlot::sl_NameBox, rect, x, y);
}

int32_t SkinElementHideHeight(int32_t id, int32_t level) {
    const SkinSlot* s = GetSkinElement(id, level);
    return s ? s->sl_HideHeight : 0;
}

uint32_t SkinElementFlags(int32_t id, int32_t level) {
    const SkinSlot* s = GetSkinElement(id, level);
    return s ? s->sl_Flags : 0;
}

// The colour is looked up on level 0, whatever level the element is drawn with. Without one there,
// a few elements have fixed colours and the rest take the skin's global text colour.
COLORREF SkinElementTextColour(int32_t id) {
    const SkinSlot* s = GetSkinElement(id, 0);
    if (s && s->sl_TextColour != -1) return COLORREF(s->sl_TextColour);
    // A switch: a redraw asks this for every element drawn with a text, and a traced build
    // pays for each comparison of a chain.
    switch (id) {
        case kSkTrackTile:
        case kSkHScrollBar:
        case kSkHScrollRightEnd: return RGB(0, 0, 0);
        case kSkVolumeFaderValue:
        case kSkPanFaderValue: return 0xEBEBEB;
        default: return COLORREF(VipSkin.vs_TextColour);
    }
}

bool SkinHasSeparatorLine() { return VipSkin.vs_SeparatorColour != -1; }
// Adds one row for the separator, which DrawRulerBand draws directly below the marker tile.
int32_t RulerStripHeight() {
    return SkinElementHeight(kSkTopMarkerTile, 0, 0) + (SkinHasSeparatorLine() ? 1 : 0);
}
int32_t BottomCornerHeight() { return SkinElementHeight(kSkBottomLeftCorner, 0, 0); }
int32_t SkinMinTrackHeight() { return VipSkin.vs_InitialTrackHeight; }
int32_t SkinMinimizedTrackHeight() { return VipSkin.vs_MinimizedTrackHeight; }
int32_t SkinFullTrackHeight() { return VipSkin.vs_FullTrackHeight; }
int32_t SkinPluginSlotGap() { return VipSkin.vs_PluginSlotGap; }
bool SkinAlternatingTrackColour() { return (VipSkin.vs_Switches & 1u) != 0; }
bool SkinNoGradients() { return (VipSkin.vs_Switches & 2u) != 0; }
// A colour the skin left out arrives as CLR_INVALID, the unsigned form of -1.
void SkinTooltipColours(COLORREF* colour1, COLORREF* colour2) {
    if (colour1) *colour1 = COLORREF(VipSkin.vs_TooltipColours[0]);
    if (colour2) *colour2 = COLORREF(VipSkin.vs_TooltipColours[1]);
}

void BlitSkinElement(int32_t id, int32_t state, ui::DC* dc, int32_t x, int32_t y, int32_t level) {
    const SkinImage* img = ImageOf(id, state, level);
    if (img && dc) BlitPart(img, dc, x, y, 0, 0, ImageWidth(img), ImageHeight(img));
}

// Cuts off what lies left of minX and then limits the width. With x 100 and minX 110, drawing
// starts at 110 from source column 10.
void BlitSkinElementClipped(int32_t id, int32_t state, ui::DC* dc, int32_t x, int32_t y, int32_t minX,
                            int32_t maxWidth, uint32_t /*flags*/) {
    const SkinImage* img = ImageOf(id, state, 0);
    if (!img || !dc) return;
    const int32_t skip = std::max(0, minX - x);
    BlitPart(img, dc, x + skip, y, skip, 0, std::min(ImageWidth(img) - skip, maxWidth), ImageHeight(img));
}

void TileSkinElementX(ui::DC* dc, int32_t id, int32_t state, int32_t x0, int32_t x1, int32_t y) {
    const SkinImage* img = ImageOf(id, state, 0);
    const int32_t w = ImageWidth(img);
    // A width of 0 would keep the loop below from advancing.
    if (!img || !dc || w <= 0) return;
    // The last tile is cut at x1: a tile 16 wide over 0 to 40 draws 16, 16 and 8.
    for (int32_t x = x0; x < x1; x += w) BlitPart(img, dc, x, y, 0, 0, std::min(w, x1 - x), ImageHeight(img));
}

void TileSkinElementY(ui::DC* dc, int32_t id, int32_t state, int32_t x, int32_t y0, int32_t y1) {
    const SkinImage* img = ImageOf(id, state, 0);
    const int32_t h = ImageHeight(img);
    if (!img || !dc || h <= 0) return;
    for (int32_t y = y0; y < y1; y += h) BlitPart(img, dc, x, y, 0, 0, ImageWidth(img), std::min(h, y1 - y));
}

// Stretches a picture to any length by keeping its two outer columns on each side and repeating
// the middle. A picture 20 wide at length 50 gives 2, then 16, 16 and 14, then 2.
void DrawSkinBar(int32_t id, ui::DC* dc, int32_t x, int32_t y, int32_t length) {
    const SkinImage* img = ImageOf(id, 0, 0);
    const int32_t w = ImageWidth(img), h = ImageHeight(img);
    // With 4 columns or fewer there is no middle left, and the step w - 4 would not advance.
    if (!img || !dc || w <= 4 || length <= 0) return;
    // Short bars shrink their caps: length 3 has caps of 1 and one middle column, and length 1 is
    // middle alone.
    const int32_t cap = std::min(2, length / 2);
    BlitPart(img, dc, x, y, 0, 0, cap, h);
    for (int32_t p = x + cap; p < x + length - cap; p += w - 4)
        BlitPart(img, dc, p, y, 2, 0, std::min(w - 4, x + length - cap - p), h);
    BlitPart(img, dc, x + length - cap, y, w - cap, 0, cap, h);
}

// Picks the layout variant for a track height, the highest level whose threshold lies above it.
// With thresholds 60 for level 1 and 40 for level 2, height 70 gives 0, 50 gives 1 and 30 gives 2.
// If the element lacks that level, the search goes on to lower ones; id 0 skips this check.
int32_t ChooseSkinLevel(int32_t height, int32_t id) {
    const int32_t top = std::min(VipSkin.vs_LevelCount, kSkinLevels) - 1;
    for (int32_t level = top; level >= 1; --level)
        if (VipSkin.vs_Thresholds[level] > height && (id == 0 || SkinElementExists(id, level))) return level;
    return 0;
}

// Fills position and size from the skin for a track that starts at y and ends at bottom. A bottom
// of 0 or less turns off the hiding below, and the level is then chosen for height 0.
void PlaceHeaderElement(HeaderElement* he, int32_t id, int32_t x, int32_t y, int32_t bottom) {
    if (!he) return;
    const int32_t level = ChooseSkinLevel(bottom > 0 ? bottom - y : 0, id);
    const SkinSlot* s = GetSkinElement(id, level);
    if (!s || !SkinElementExists(id, level)) {
        // Id 0 marks the element as absent, and DrawHeaderElement skips it. The other fields keep
        // their old values.
        he->he_Id = 0;
        return;
    }
    he->he_Id = id;
    he->he_Level = level;
    he->he_X = x + s->sl_Box.left;
    he->he_Width = s->sl_Box.right - s->sl_Box.left;
    he->he_Y = y + s->sl_Box.top;
    he->he_Height = s->sl_Box.bottom - s->sl_Box.top;
    if (id == kSkVolumeFader) he->he_KnobWidth = SkinElementWidth(kSkVolumeFaderHandle, 0, 0);
    if (id == kSkPanFader) he->he_KnobWidth = SkinElementWidth(kSkPanFaderHandle, 0, 0);
    if (bottom > 0) {
        int32_t reach = s->sl_HideHeight;
        // A value display without its own hide height borrows that of its fader, or else the
        // fader's lower edge, so both disappear at the same track height.
        if (!reach && (id == kSkVolumeFaderValue || id == kSkPanFaderValue)) {
            const SkinSlot* f = GetSkinElement(id == kSkVolumeFaderValue ? kSkVolumeFader : kSkPanFader, level);
            reach = f ? (f->sl_HideHeight ? f->sl_HideHeight : f->sl_Box.bottom) : 0;
        }
        if (!reach) reach = s->sl_Box.bottom;
        // Height 0 hides the element but keeps its id and position. With y 100, bottom 140 and a
        // reach of 45, it would end at 145 and is hidden.
        if (y + reach > bottom) he->he_Height = 0;
    }
}

// Places a level 0 element against a side of an area instead of a track. An anchor given by the
// skin takes precedence over the caller's.
void PlaceHeaderElementAnchored(HeaderElement* he, int32_t id, const RECT& area, int32_t anchor,
                                const RECT* alternative) {
    if (!he) return;
    const SkinSlot* s = GetSkinElement(id, 0);
    if (!s || !SkinElementExists(id, 0)) {
        he->he_Id = 0;
        return;
    }
    if (s->sl_Flags & kSkAnchored) anchor = int32_t(s->sl_Flags & kSkAnchorMask);
    const RECT& box = s->sl_Box;
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    RECT base = area;
    // Anchor 4 swaps in the alternative area and uses its top left corner. Without an alternative
    // it falls to the default case, the top left of the normal area.
    if (anchor == 4 && alternative) {
        base = *alternative;
        anchor = 0;
    }
    int32_t x = base.left + box.left, y = base.top + box.top;
    switch (anchor) {
        // On a right anchor the box's left value becomes the gap to the right edge. A box from 10
        // to 30 in an area ending at 200 gets x 170 and ends at 190, leaving 10 free. The bottom
        // anchors work the same way with the top value.
        case 1: x = base.right - box.right; break;
        case 2: y = base.bottom - box.bottom; break;
        case 3:
            x = base.right - box.right;
            y = base.bottom - box.bottom;
            break;
        case 8:
            x = base.right - box.right;
            y -= 27;
            break;
        default: break;
    }
    he->he_Id = id;
    he->he_Level = 0;
    he->he_X = x;
    he->he_Y = y;
    he->he_Width = w;
    he->he_Height = h;
}

void DrawHeaderElement(const ProjektInfo* pi, const HeaderElement* he, ui::DC* dc, int32_t state) {
    if (!he || !dc || he->he_Id == 0 || he->he_Height <= 0) return;
    const int32_t id = he->he_Id, level = he->he_Level;
    // A skin may lack the third mute picture; the second one then stands in for it.
    if (id == kSkMuteButton && state == 2 && !ImageOf(id, 2, level)) state = 1;
    if (const SkinImage* img = ImageOf(id, state, level))
        BlitPart(img, dc, he->he_X, he->he_Y, 0, 0, std::min(ImageWidth(img), he->he_Width), ImageHeight(img));
    // Text held by the two faders is not drawn here; their value elements have ids of their own.
    if (he->he_Text[0] && id != kSkVolumeFader && id != kSkPanFader) {
        RECT tb{};
        SkinElementTextBox(id, &tb, he->he_X, he->he_Y, level);
        // Without a text box in the skin, the text gets the whole element.
        if (tb.right <= tb.left) tb = RECT{he->he_X, he->he_Y, he->he_X + he->he_Width, he->he_Y + he->he_Height};
        const COLORREF colour = SkinElementTextColour(id);
        const int32_t w = tb.right - tb.left;
        if (he->he_State & kHeValueBox)
            DrawOutlinedText(pi, dc, tb.left, tb.top, he->he_Text, w, colour, kOtSmallFont | kOtCentre | kOtShadowColour,
                             CLR_INVALID);
        else
            DrawFittedText(pi, dc, tb.left, tb.top, he->he_Text, w, -10, colour, (he->he_State & kHeSecondText) ? 0x20 : 0);
    }
    // The second text comes from a string resource and goes into the name box, or starts 2 pixels
    // inside the element when the skin has no such box.
    if ((he->he_State & kHeSecondText) && he->he_TextId) {
        RECT nb{};
        SkinElementNameBox(id, &nb, he->he_X, he->he_Y, level);
        const int32_t x = nb.right > nb.left ? nb.left : he->he_X + 2;
        const int32_t w = nb.right > nb.left ? nb.right - nb.left : he->he_Width - 2;
        DrawFittedText(pi, dc, x, nb.right > nb.left ? nb.top : he->he_Y, LoadResString(uint32_t(he->he_TextId)), w, -10,
                       SkinElementTextColour(id), 0);
    }
}

void DrawTrackHeaderBackground(ui::DC* dc, int32_t x, int32_t top, int32_t bottom, bool bus, bool current,
                               const RECT* paneArea) {
    if (!dc) return;
    const int32_t upper = SkinElementHeight(kSkTrackUpperEnd, 0, 0);
    const int32_t lower = SkinElementHeight(kSkTrackLowerEnd, 0, 0);
    // Busses use the second tile picture if the skin has one, otherwise the normal tile.
    const int32_t tileState = bus && ImageOf(kSkTrackTile, 1, 0) ? 1 : 0;
    BlitSkinElement(kSkTrackUpperEnd, 0, dc, x, top, 0);
    TileSkinElementY(dc, kSkTrackTile, tileState, x, top + upper, bottom - lower);
    BlitSkinElement(kSkTrackLowerEnd, 0, dc, x, bottom - lower, 0);
    if (current && paneArea) {
        const COLORREF c = COLORREF(VipSkin.vs_HighlightColour);
        VipSkinHLine(dc, paneArea->left, paneArea->right, paneArea->top - 1, c);
        VipSkinHLine(dc, paneArea->left, paneArea->right, paneArea->bottom + 1, c);
        // Runs to bottom + 2 because the end is exclusive, so the line meets the lower one drawn
        // at bottom + 1. The frame has no right side.
        VipSkinVLine(dc, paneArea->left, paneArea->top - 1, paneArea->bottom + 2, c);
    }
}

void DrawTrackSeparator(ui::DC* dc, int32_t left, int32_t right, int32_t y, int32_t space, bool highlight) {
    if (!dc) return;
    // At least one line is drawn even for space 0, and at most three, the number of gap colours.
    const int32_t lines = std::clamp(space, 1, 3);
    for (int32_t i = 0; i < lines; ++i)
        VipSkinHLine(dc, left, right, y + i,
              highlight ? COLORREF(VipSkin.vs_HighlightColour) : COLORREF(VipSkin.vs_TrackGapColours[i]));
}

void DrawRulerBand(ui::DC* dc, int32_t x, int32_t x1, int32_t y, int32_t rangeX0, int32_t rangeX1, int32_t prevX0,
                   int32_t prevX1) {
    if (!dc) return;
    const int32_t start = SkinElementWidth(kSkTopLeftMarkerStart, 0, 0);
    const int32_t corner = SkinElementWidth(kSkTopRightCorner, 0, 0);
    BlitSkinElement(kSkTopLeftMarkerStart, 0, dc, x, y, 0);
    const int32_t t0 = x + start, t1 = x1 - corner;
    TileSkinElementX(dc, kSkTopMarkerTile, 0, t0, t1, y);
    // Overdraws a part of the ruler with another tile state, cut to the stretch between the two
    // end pictures so that these stay intact.
    auto over = [&](int32_t a, int32_t b, int32_t state) {
        a = std::max(a, t0);
        b = std::min(b, t1);
        if (a < b) TileSkinElementX(dc, kSkTopMarkerTile, state, a, b, y);
    };
    // A current range hides the previous one, which is shown only if the skin has a third tile
    // picture for it.
    if (rangeX1 > rangeX0)
        over(rangeX0, rangeX1, 1);
    else if (prevX1 > prevX0 && ImageOf(kSkTopMarkerTile, 2, 0))
        over(prevX0, prevX1, 2);
    BlitSkinElement(kSkTopRightCorner, 0, dc, t1, y, 0);
    if (SkinHasSeparatorLine())
        VipSkinHLine(dc, x, x1, y + SkinElementHeight(kSkTopMarkerTile, 0, 0), COLORREF(VipSkin.vs_SeparatorColour));
}

// The bar picture's states are 0 for the free track, 1 for the thumb's body, and 2 and 3 for its
// upper and lower ends. t0 and t1 are the thumb's edges in the same coordinates as y0 and y1.
void DrawVerticalScrollBar(ui::DC* dc, int32_t x, int32_t y0, int32_t y1, int32_t t0, int32_t t1) {
    if (!dc) return;
    const int32_t up = SkinElementHeight(kSkVScrollUpperEnd, 0, 0);
    const int32_t down = SkinElementHeight(kSkVScrollLowerEnd, 0, 0);
    BlitSkinElement(kSkVScrollUpperEnd, 0, dc, x, y0, 0);
    const int32_t a = y0 + up, b = y1 - down;
    t0 = std::clamp(t0, a, b);
    // Limited against the already corrected t0, so a reversed thumb becomes empty and not
    // negative.
    t1 = std::clamp(t1, t0, b);
    TileSkinElementY(dc, kSkVScrollBar, 0, x, a, t0);
    const int32_t e0 = SkinElementHeight(kSkVScrollBar, 2, 0), e1 = SkinElementHeight(kSkVScrollBar, 3, 0);
    // The ends are drawn only if both fit: with ends of 4 each, a thumb of 20 gets 12 of body
    // between them, while one of 6 is body alone.
    if (t1 - t0 >= e0 + e1) {
        BlitSkinElement(kSkVScrollBar, 2, dc, x, t0, 0);
        TileSkinElementY(dc, kSkVScrollBar, 1, x, t0 + e0, t1 - e1);
        BlitSkinElement(kSkVScrollBar, 3, dc, x, t1 - e1, 0);
    } else {
        TileSkinElementY(dc, kSkVScrollBar, 1, x, t0, t1);
    }
    TileSkinElementY(dc, kSkVScrollBar, 0, x, t1, b);
    BlitSkinElement(kSkVScrollLowerEnd, 0, dc, x, b, 0);
}

// Works like the vertical bar, except that there is no end picture on the left, so the track
// begins directly at x0.
void DrawHorizontalScrollBar(ui::DC* dc, int32_t y, int32_t x0, int32_t x1, int32_t t0, int32_t t1) {
    if (!dc) return;
    const int32_t right = SkinElementWidth(kSkHScrollRightEnd, 0, 0);
    const int32_t b = x1 - right;
    t0 = std::clamp(t0, x0, b);
    t1 = std::clamp(t1, t0, b);
    TileSkinElementX(dc, kSkHScrollBar, 0, x0, t0, y);
    const int32_t e0 = SkinElementWidth(kSkHScrollBar, 2, 0), e1 = SkinElementWidth(kSkHScrollBar, 3, 0);
    if (t1 - t0 >= e0 + e1) {
        BlitSkinElement(kSkHScrollBar, 2, dc, t0, y, 0);
        TileSkinElementX(dc, kSkHScrollBar, 1, t0 + e0, t1 - e1, y);
        BlitSkinElement(kSkHScrollBar, 3, dc, t1 - e1, y, 0);
    } else {
        TileSkinElementX(dc, kSkHScrollBar, 1, t0, t1, y);
    }
    TileSkinElementX(dc, kSkHScrollBar, 0, t1, b, y);
    BlitSkinElement(kSkHScrollRightEnd, 0, dc, b, y, 0);
}

// The tile stops where the corner begins, so the two don't overlap.
void DrawBottomStrip(ui::DC* dc, int32_t x, int32_t x1, int32_t y) {
    if (!dc) return;
    const int32_t corner = SkinElementWidth(kSkBottomRightCorner, 0, 0);
    TileSkinElementX(dc, kSkBottomTile, 0, x, x1 - corner, y);
    BlitSkinElement(kSkBottomRightCorner, 0, dc, x1 - corner, y, 0);
}

// Draws one meter bar from a lit and an unlit picture of the same size, joined at the level. With
// withLevel it shows the level and raises the kept peak; without it the bar is unlit and only the
// hold mark appears.
void DrawTrackMeter(SkinMeter* m, ui::DC* dc, int32_t level, int32_t withLevel, int32_t grayed) {
    if (!m || !dc || m->me_Length <= 0) return;
    const int32_t id = m->me_Id ? m->me_Id : kSkPeakMeterUpper;
    const SkinImage* unlitImg = ImageOf(id, (m->me_Flags & 0x20) ? 2 : 0, 0);
    const SkinImage* litImg = ImageOf(id, grayed ? 0 : 1, 0);
    const int32_t h = ImageHeight(ImageOf(id, 0, 0));
    int32_t step = 0;
    if (withLevel)
        while (step < 48 && m->me_Scale[step] <= level) ++step;
    else
        while (step < 48 && m->me_Scale[step] <= m->me_Hold) ++step;
    // Step 24 on a meter 96 long lights 48 pixels.
    const int32_t lit = withLevel ? step * m->me_Length / 48 : 0;
    if (litImg && lit > 0) BlitPart(litImg, dc, m->me_X, m->me_Y, 0, 0, lit, h);
    if (withLevel && grayed && lit > 0) {
        const int32_t gh = std::min(VipSkin.vs_GrayedPeakHeight, h);
        // The gray band hugs the edge where the two meters meet: the top of the lower one and the
        // bottom of the other.
        const int32_t gy = id == kSkPeakMeterLower ? m->me_Y : m->me_Y + h - gh;
        HBRUSH b = ui::CreateSolidBrush(COLORREF(VipSkin.vs_GrayedPeakColour));
        const RECT r{m->me_X, gy, m->me_X + lit, gy + gh};
        ui::FillRect(dc, &r, b);
        ui::DeleteObject(b);
    }
    // Reads the unlit picture from column lit onwards, so its pattern continues where the lit part
    // stops.
    if (unlitImg && lit < m->me_Length) BlitPart(unlitImg, dc, m->me_X + lit, m->me_Y, lit, 0, m->me_Length - lit, h);
    // The peak is kept as a step and not as a level, and it only rises here; lowering or resetting
    // it is left to the owner of the meter.
    if (withLevel) m->me_Peak = std::max(m->me_Peak, step);
    const int32_t mark = withLevel ? m->me_Peak : step;
    if (mark > 0 && litImg) {
        // The mark is 2 pixels wide and kept inside the bar. At length 96, step 24 puts it at 47,
        // and step 48 would give 96 but is limited to 94.
        const int32_t mx = std::clamp(mark * m->me_Length / 47 - 2, 0, std::max(0, m->me_Length - 2));
        if (const SkinImage* on = ImageOf(id, 1, 0)) BlitPart(on, dc, m->me_X + mx, m->me_Y, mx, 0, 2, h);
    }
    if (id == kSkPeakMeterLower) BlitSkinElement(kSkPeakMeterScale, 0, dc, m->me_X, m->me_Y + h, 0);
}

// Either of the two flag bits is enough; a null marker counts as not in the lower lane.
bool IsLowerLaneMarker(const PlayListEntry* marker) {
    return marker && (marker->ple_Flags & 0x6000u) != 0;
}
