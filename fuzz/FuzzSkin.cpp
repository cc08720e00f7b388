// Fuzz entry point of the skin layout reader: each input is the "vip.ini" of a skin folder in
// memory that holds two small bitmaps ("vipskin.bmp" with key-colour pixels, "a.bmp"). After
// the load every element's sizes and boxes are asked for; images must lie inside their bitmap.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "controls/DIB.h"
#include "fuzz/FuzzSupport.h"
#include "platform/base/File.h"
#include "view/VipSkin.h"

namespace {

std::vector<uint8_t> Bitmap(int width, int height, bool keyed) {
    controls::CDIB dib;
    dib.Create(width, height, 3);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = dib.Bits() + row * dib.RowBytes() + x * 3;
            const bool key = keyed && x % 16 == 15;
            p[0] = key ? 255 : uint8_t(x * 4);
            p[1] = key ? 0 : uint8_t(row * 4);
            p[2] = key ? 255 : 90;
        }
    return controls::MakeBmpFile(dib);
}

// The bitmaps stay in the skin folder from input to input; only the layout changes.
struct FuzzState {
    FuzzState() {
        const std::vector<uint8_t> skin = Bitmap(64, 48, true), plain = Bitmap(32, 8, false);
        plat::PutMemoryFile("mem:/skins/fuzz/vipskin.bmp", skin.data(), skin.size());
        plat::PutMemoryFile("mem:/skins/fuzz/a.bmp", plain.data(), plain.size());
    }
    static FuzzState* Instance() {
        static FuzzState state;
        return &state;
    }
};

// The harness's own reads of the record, outside the checker: the record is one global, valid
// whole, and a checked load per image of 416 slots an input cost more than the reads.
#define KOR_HARNESS_UNCHECKED __attribute__((no_sanitize("address")))

KOR_UNTRACED void Check(bool ok) {
    if (!ok) std::abort();
}

// A slot the layout wrote an image or a box into. Every slot SkinElementExists finds is one of
// these, so only they and level 0 of each element are asked for, not all 520.
[[gnu::noinline]] KOR_UNTRACED KOR_HARNESS_UNCHECKED bool Written(const SkinSlot& s) {
    for (const SkinImage& img : s.sl_Images)
        if (img.img_Bitmap) return true;
    return (s.sl_Box.left | s.sl_Box.top | s.sl_Box.right | s.sl_Box.bottom) != 0;
}

// Every accessor asked, as a view asks them; the loops and checks are the entry point's own,
// so only the accessors are traced (kept out of line: inlined into the entry point, some 600
// turns of the loops an input were traced after all).
[[gnu::noinline]] KOR_UNTRACED void AskEveryElement() {
    // Outside the table nothing is found; inside, only the elements the layout made.
    for (int32_t id : {0, kSkinIds + 1})
        if (GetSkinElement(id, 0) || SkinElementWidth(id, 0, 0) || SkinElementHideHeight(id, kSkinLevels)) std::abort();
    for (int32_t id = 1; id <= kSkinIds; ++id)
        for (int32_t level = 0; level < kSkinLevels; ++level) {
            if (level > 0 && !Written(VipSkin.vs_Slots[id - 1][level])) continue;
            if (!SkinElementExists(id, level)) continue;
            RECT r;
            SkinElementBox(id, &r, 10, 20, level);
            SkinElementTextBox(id, &r, 10, 20, level);
            SkinElementNameBox(id, &r, 10, 20, level);
            const SkinSlot* slot = GetSkinElement(id, level);
            for (int32_t state = 0; state < kSkinStates; ++state) {
                const int32_t w = SkinElementWidth(id, state, level), h = SkinElementHeight(id, state, level);
                const controls::CDIB* dib = slot->sl_Images[state].img_Bitmap;
                Check(w >= 0 && h >= 0 && (!dib || (w <= dib->Width() && h <= dib->Height())));
            }
        }
    for (int32_t id = 0; id <= kSkinIds; ++id) SkinElementTextColour(id);
    COLORREF a, b;
    SkinTooltipColours(&a, &b);
    RulerStripHeight();
    BottomCornerHeight();
    SkinMinTrackHeight();
    SkinMinimizedTrackHeight();
    SkinFullTrackHeight();
}

// The skin's bitmaps are freed in the input that made them: an input that ends with more
// allocations than frees is run a second time by the leak check. The slots keep their stale
// pointers only until the next load zeroes the whole record (some 120 KB, once per input),
// before anything reads them.
[[gnu::noinline]] KOR_UNTRACED void ReleaseBitmaps() {
    for (int32_t i = 0; i < VipSkin.vs_BitmapCount && i < kSkinBitmaps; ++i) delete VipSkin.vs_Bitmaps[i];
    VipSkin.vs_BitmapCount = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzState::Instance();
    plat::PutMemoryFile("mem:/skins/fuzz/vip.ini", data, size);
    LoadVipSkin("mem:/skins/", "fuzz");
    AskEveryElement();
    ReleaseBitmaps();
    return 0;
}
