// The shipped "vip.ini" read into the header skin record, written out field by field and
// compared with the record kept in tests/view/data: any change in how the layout reader
// fills the record shows as a difference. KOR_WRITE_SKIN_DUMP=1 writes the file anew.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ViewTestEnv.h"
#include "controls/DIB.h"
#include "view/VipSkin.h"
#include "support/TestPaths.h"

namespace {

// Turns a bitmap pointer into the name stored at the same index of the record, so the dump holds
// no addresses and two runs can be compared. A null pointer gives "-", a pointer that is not in
// the table gives "?".
std::string BitmapName(const VipSkinRecord& s, const controls::CDIB* dib) {
    if (!dib) return "-";
    for (int32_t i = 0; i < s.vs_BitmapCount; ++i)
        if (s.vs_Bitmaps[i] == dib) return s.vs_BitmapNames[i];
    return "?";
}

void Rect(std::ostream& o, const RECT& r) { o << ' ' << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom; }

// Writes the fields in a fixed order as plain text. The result is compared as one string, so a
// change of wording, spacing or order here also needs the kept file written anew.
std::string Dump(const VipSkinRecord& s) {
    std::ostringstream o;
    o << "levels " << s.vs_LevelCount << "\nthresholds";
    for (int32_t t : s.vs_Thresholds) o << ' ' << t;
    o << "\nswitches " << s.vs_Switches << "\ntext " << s.vs_TextColour << "\nseparator " << s.vs_SeparatorColour
      << "\ngaps " << s.vs_TrackGapColours[0] << ' ' << s.vs_TrackGapColours[1] << ' ' << s.vs_TrackGapColours[2]
      << "\nhighlight " << s.vs_HighlightColour << "\ntooltips " << s.vs_TooltipColours[0] << ' '
      << s.vs_TooltipColours[1] << "\ngrayed " << s.vs_GrayedPeakColour << ' ' << s.vs_GrayedPeakHeight
      << "\nheights " << s.vs_MinimizedTrackHeight << ' ' << s.vs_InitialTrackHeight << ' ' << s.vs_FullTrackHeight
      << "\ngap " << s.vs_PluginSlotGap << "\nbitmaps";
    for (int32_t i = 0; i < s.vs_BitmapCount; ++i) o << ' ' << s.vs_BitmapNames[i] << (s.vs_Bitmaps[i] ? "" : "(failed)");
    o << '\n';
    for (int32_t id = 1; id <= kSkinIds; ++id)
        for (int32_t level = 0; level < kSkinLevels; ++level) {
            const SkinSlot& sl = s.vs_Slots[id - 1][level];
            // A slot is left out when it still looks empty: box, flags and hide height zero,
            // colour -1, and no image. The text and name boxes count by their right edge alone.
            bool used = sl.sl_Box.right || sl.sl_Box.left || sl.sl_Box.top || sl.sl_Box.bottom || sl.sl_Flags ||
                        sl.sl_HideHeight || sl.sl_TextColour != -1 || sl.sl_TextBox.right || sl.sl_NameBox.right;
            for (const SkinImage& img : sl.sl_Images) used = used || img.img_Bitmap;
            if (!used) continue;
            o << "slot " << id << ' ' << level << " box";
            Rect(o, sl.sl_Box);
            o << " text";
            Rect(o, sl.sl_TextBox);
            o << " name";
            Rect(o, sl.sl_NameBox);
            o << " hide " << sl.sl_HideHeight << " flags " << sl.sl_Flags << " colour " << sl.sl_TextColour << '\n';
            for (int32_t i = 0; i < kSkinStates; ++i) {
                const SkinImage& img = sl.sl_Images[i];
                // An image without a bitmap is still listed when its source rectangle has a right
                // edge, and then shows "-" as its name.
                if (!img.img_Bitmap && !img.img_Source.right) continue;
                o << "  image " << i << ' ' << BitmapName(s, img.img_Bitmap);
                Rect(o, img.img_Source);
                o << " keyed " << int(img.img_Keyed) << '\n';
            }
        }
    return o.str();
}

TEST(VipSkinRecord, ShippedLayoutFillsTheKeptRecord) {
    ASSERT_EQ(1, LoadVipSkin(kortest::DefaultSkinDir(), ""));
    const std::string now = Dump(VipSkin);
    // The dump is taken before this call because it reads names and slots from the global record.
    FreeVipSkin();
    const std::string kept = std::string(kortest::ViewTestData()) + "default_vip_record.txt";
    // The temporary stream closes at the end of this statement, so the text is complete on disk
    // when it is read back below. In such a run the comparison sees the text just written.
    if (const char* w = std::getenv("KOR_WRITE_SKIN_DUMP"); w && *w == '1') std::ofstream(kept) << now;
    std::ifstream in(kept);
    ASSERT_TRUE(in.good()) << kept;
    std::stringstream was;
    was << in.rdbuf();
    EXPECT_EQ(was.str(), now);
}

}  // namespace
