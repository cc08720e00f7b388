// Marker sprites over a patterned background: what they save, draw and put back.
#include "ViewTestEnv.h"
#include "controls/DIB.h"
#include "view/MarkerSprite.h"

namespace {

constexpr int32_t kW = 40, kH = 20;
constexpr COLORREF kMark = RGB(255, 0, 0);

COLORREF Pattern(int32_t x, int32_t y) { return RGB(x * 5, y * 10, 100); }

class MarkerSpriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        dc = ui::test::CreateSurfaceDC(kW, kH);
        ASSERT_NE(nullptr, dc);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) ui::SetPixel(dc, x, y, Pattern(x, y));
        // A 5 x 4 picture: red, with its leftmost column blue so cuts can be told apart.
        ASSERT_EQ(1, picture.Create(5, 4, 3));
        uint8_t* bits = picture.Bits();
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t x = 0; x < 5; ++x) {
                uint8_t* p = bits + row * picture.RowBytes() + x * 3;
                p[0] = x == 0 ? 255 : 0;    // blue
                p[1] = 0;
                p[2] = x == 0 ? 0 : 255;    // red
            }
    }
    void TearDown() override { ui::test::DeleteSurfaceDC(dc); }
    bool BackgroundIntact() {
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                if (ui::GetPixel(dc, x, y) != Pattern(x, y)) return false;
        return true;
    }
    ui::DC* dc = nullptr;
    controls::CDIB picture;
};

TEST_F(MarkerSpriteTest, SavesDrawsAndRestoresTheBackground) {
    CMarkerSprite sprite(&picture);
    EXPECT_EQ(-1, sprite.m_DrawnX);
    EXPECT_EQ(-1, sprite.SavedY());
    // Centre x 20, bottom y 10: the picture covers x 18..22, y 6..9.
    sprite.SaveBackground(dc, 20, 10, 0, kW);
    sprite.Draw(dc, 20, 10, 0, kW);
    EXPECT_EQ(RGB(0, 0, 255), ui::GetPixel(dc, 18, 6));
    EXPECT_EQ(kMark, ui::GetPixel(dc, 22, 9));
    EXPECT_EQ(Pattern(23, 9), ui::GetPixel(dc, 23, 9));
    EXPECT_EQ(Pattern(20, 10), ui::GetPixel(dc, 20, 10));
    ui::WritePng(viewtest::ArtifactPath("view_marker_sprite.png").c_str(), dc, nullptr);
    // Moving: restore, save at the new place, draw.
    sprite.Restore(dc);
    EXPECT_TRUE(BackgroundIntact());
    sprite.SaveBackground(dc, 30, 15, 0, kW);
    sprite.Draw(dc, 30, 15, 0, kW);
    EXPECT_EQ(kMark, ui::GetPixel(dc, 30, 12));
    sprite.Restore(dc);
    EXPECT_TRUE(BackgroundIntact());
}

TEST_F(MarkerSpriteTest, CutAtTheBounds) {
    CMarkerSprite left(&picture);
    // x0 = 8 - 2 = 6 lies before left = 8: drawn from picture column 2 on, at 8.
    left.SaveBackground(dc, 8, 10, 8, kW);
    EXPECT_EQ(8, left.SavedX());
    EXPECT_EQ(5, left.SavedWidth());  // a full picture wide
    left.Draw(dc, 8, 10, 8, kW);
    EXPECT_EQ(Pattern(7, 8), ui::GetPixel(dc, 7, 8));
    EXPECT_EQ(kMark, ui::GetPixel(dc, 8, 8));
    EXPECT_EQ(kMark, ui::GetPixel(dc, 10, 8));
    EXPECT_EQ(Pattern(11, 8), ui::GetPixel(dc, 11, 8));
    left.Restore(dc);
    EXPECT_TRUE(BackgroundIntact());

    CMarkerSprite right(&picture);
    // x0 = 34, right bound 36: two columns drawn and saved.
    right.SaveBackground(dc, 36, 10, 0, 36);
    EXPECT_EQ(34, right.SavedX());
    EXPECT_EQ(2, right.SavedWidth());
    right.Draw(dc, 36, 10, 0, 36);
    EXPECT_EQ(RGB(0, 0, 255), ui::GetPixel(dc, 34, 8));
    EXPECT_EQ(kMark, ui::GetPixel(dc, 35, 8));
    EXPECT_EQ(Pattern(36, 8), ui::GetPixel(dc, 36, 8));
    right.Restore(dc);
    EXPECT_TRUE(BackgroundIntact());
}

TEST_F(MarkerSpriteTest, RestoreForgetsAndDrawWithoutSaveLeavesTheMark) {
    CMarkerSprite sprite(&picture);
    sprite.SaveBackground(dc, 20, 10, 0, kW);
    sprite.Draw(dc, 20, 10, 0, kW);
    sprite.Restore(dc);
    // Something else draws where the marker was; a second Restore must not paint over it.
    ui::SetPixel(dc, 20, 8, RGB(1, 2, 3));
    sprite.Restore(dc);
    EXPECT_EQ(RGB(1, 2, 3), ui::GetPixel(dc, 20, 8));
    ui::SetPixel(dc, 20, 8, Pattern(20, 8));
    // Draw without SaveBackground after Restore: drawn, and nothing is put back next time.
    sprite.Draw(dc, 20, 10, 0, kW);
    EXPECT_EQ(kMark, ui::GetPixel(dc, 20, 8));
    sprite.Draw(dc, 30, 10, 0, kW);
    EXPECT_EQ(kMark, ui::GetPixel(dc, 20, 8));
    EXPECT_EQ(kMark, ui::GetPixel(dc, 30, 8));
    sprite.m_DrawnX = 30;
    sprite.Reset();
    EXPECT_EQ(-1, sprite.m_DrawnX);
    EXPECT_EQ(-1, sprite.SavedX());
}

TEST_F(MarkerSpriteTest, WithoutPictureNothingHappens) {
    CMarkerSprite sprite(nullptr);
    sprite.SaveBackground(dc, 20, 10, 0, kW);
    sprite.Draw(dc, 20, 10, 0, kW);
    sprite.Restore(dc);
    EXPECT_TRUE(BackgroundIntact());
    EXPECT_EQ(-1, sprite.SavedY());
}

}  // namespace
