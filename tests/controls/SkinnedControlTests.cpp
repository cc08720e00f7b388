// The lightweight skinned controls: their bitmaps, handlers and mouse rules on two fixture skins.
#include "controls/SkinnedControls.h"

#include "platform/ui/UiTestEnv.h"

#include <gtest/gtest.h>

using namespace controls;

namespace {

// Drives bitmap-skinned controls without a window, by calling their mouse methods and reading
// pixels back from an off-screen target. Each test places its controls with Make, which gives them
// two solid-colour skins, so the colour of a drawn pixel tells which skin it came from. Events
// land in one recorder shared by the controls made in a test, so its counts add up across
// controls. Coordinates passed to mouse methods, control rectangles and target pixels all use the
// same 200 x 100 space.
constexpr COLORREF kNormal = RGB(10, 60, 10), kActive = RGB(200, 30, 30);

// Keeps events in arrival order, so a test can check both the sender and the sequence.
struct Recorder : CGUIHandler {
    std::vector<std::pair<CDrumControl*, int>> heard;
    void OnGUIEvent(CDrumControl* c, int changed) override { heard.emplace_back(c, changed); }
    // Sums the flags, so redraw events, which carry 0, leave the total alone and only value
    // changes count.
    int Changes() const {
        int n = 0;
        for (const auto& h : heard) n += h.second;
        return n;
    }
};

class SkinnedControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A reference in colour: a fresh memory DC holds a monochrome bitmap.
        ref_ = ui::CreateCompatibleDC(nullptr);
        // One 32-bit pixel is enough: the bitmaps below take only their colour format from this
        // DC, not their size.
        refBitmap_ = ui::CreateBitmap(1, 1, 1, 32, nullptr);
        ui::SelectObject(ref_, refBitmap_);
        ASSERT_TRUE(normal_.Create(ref_, 200, 100));
        ASSERT_TRUE(active_.Create(ref_, 200, 100));
        ASSERT_TRUE(target_.Create(ref_, 200, 100));
        normal_.FillRect(RECT{0, 0, 200, 100}, kNormal);
        active_.FillRect(RECT{0, 0, 200, 100}, kActive);
    }
    void TearDown() override {
        // The DC goes first because the bitmap is still selected into it, and a selected bitmap
        // can't be deleted.
        ui::DeleteDC(ref_);
        ui::DeleteObject(reinterpret_cast<HGDIOBJ>(refBitmap_));
    }
    // The second rectangle means something different per control: the knob of a slider, the entry
    // area of a drop list, the label area of a label key. The skins passed by address are fixture
    // members and so outlive the controls local to a test.
    template <class C>
    void Make(C& c, RECT r, const RECT* second = nullptr) {
        c.Create(&normal_, &active_, nullptr, nullptr, nullptr, &r, second);
        // Added after Create, so nothing reported during creation could reach the recorder.
        c.AddHandler(&rec_);
    }
    COLORREF At(int x, int y) { return ui::GetPixel(target_.Dc(), x, y); }
    ui::DC* ref_ = nullptr;
    HBITMAP refBitmap_ = nullptr;
    CGUIBitmap normal_, active_, target_;
    Recorder rec_;
};

TEST_F(SkinnedControlTest, BitmapCreateLockAndTile) {
    CGUIBitmap b;
    // A zero height is refused and leaves the bitmap empty, with a width of 0 rather than the 10
    // asked for.
    EXPECT_EQ(b.Create(ref_, 10, 0), 0);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.CreateLike(CGUIBitmap{}, 5, 5), 0) << "an empty model";
    ASSERT_EQ(b.Create(ref_, 7, 5), 1);
    ui::DC* dc = b.LockDC();
    EXPECT_NE(dc, nullptr);
    EXPECT_EQ(b.LockDC(), nullptr) << "handed out once";
    // Giving the DC back makes it available again; the next lock returns the same one.
    b.UnlockDC(dc);
    EXPECT_EQ(b.LockDC(), dc);
    b.UnlockDC(dc);
    // A 3 x 2 tile of two colours over 7 x 5: copies clipped at the right and bottom.
    CGUIBitmap tile;
    ASSERT_EQ(tile.Create(ref_, 3, 2), 1);
    tile.FillRect(RECT{0, 0, 3, 2}, RGB(1, 2, 3));
    tile.FillRect(RECT{0, 0, 1, 1}, RGB(250, 0, 0));
    ASSERT_EQ(b.TileFrom(tile), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // The red corner repeats every 3 columns and 2 rows. Since 7 = 3 + 3 + 1 and 5 = 2 + 2
            // + 1, pixel (6, 4) is red although only one pixel of that last copy fits.
            EXPECT_EQ(ui::GetPixel(b.Dc(), x, y), x % 3 == 0 && y % 2 == 0 ? RGB(250, 0, 0) : RGB(1, 2, 3)) << x << "," << y;
        }
}

TEST_F(SkinnedControlTest, HandlersRegisterOnceAndCompoundForwardsTheFlag) {
    CButtonCtrl a;
    CSwitchCtrl s;
    Make(a, RECT{0, 0, 10, 10});
    // Make has already added this recorder, so this is a duplicate and the count must stay at 1.
    a.AddHandler(&rec_);
    EXPECT_EQ(a.HandlerCount(), 1u);
    a.RemoveHandler(&rec_);
    EXPECT_EQ(a.HandlerCapacity(), 0u) << "the last handler gone frees the list";
    Make(s, RECT{20, 0, 30, 10});
    CCompoundCtrl group;
    Recorder outer;
    group.AddHandler(&outer);
    group.AddChild(&a);
    group.AddChild(&s);
    // Adding a child twice must not upset the group: its rectangle still spans 0..10 and 20..30,
    // giving 0..30.
    group.AddChild(&a);
    EXPECT_EQ(group.Rect().left, 0);
    EXPECT_EQ(group.Rect().right, 30);
    // Drops anything reported while the group was built, so the indices below refer to the click
    // alone.
    outer.heard.clear();
    // A click on the switch through the group: the redraw and then the change reach the outer handler.
    EXPECT_EQ(group.OnButtonDown(kGuiLeftButton, 25, 5), 1);
    EXPECT_EQ(group.OnButtonUp(0, 25, 5), 1);
    ASSERT_EQ(outer.heard.size(), 2u);
    // Forwarded events name the group as sender, not the switch that was clicked. The base pointer
    // matches the type the recorder stores.
    const CDrumControl* self = &group;
    EXPECT_TRUE(outer.heard[0].first == self && outer.heard[0].second == 0);
    EXPECT_TRUE(outer.heard[1].first == self && outer.heard[1].second == 1);
    EXPECT_TRUE(s.State());
}

// A switch flips on release wherever the mouse is, while a button clicks only when released over
// itself.
TEST_F(SkinnedControlTest, SwitchAndButtonReleasedAway) {
    CSwitchCtrl s;
    CButtonCtrl b;
    Make(s, RECT{10, 10, 30, 20});
    Make(b, RECT{40, 10, 60, 20});
    EXPECT_EQ(s.OnButtonDown(kGuiLeftButton, 5, 5), 0) << "outside";
    ASSERT_EQ(s.OnButtonDown(kGuiLeftButton, 15, 15), 1);
    s.SetState(false);  // ignored while pressed
    EXPECT_EQ(s.OnButtonUp(0, 150, 90), 1);
    EXPECT_TRUE(s.State()) << "released away it still flips";
    EXPECT_EQ(rec_.Changes(), 1);
    ASSERT_EQ(b.OnButtonDown(kGuiLeftButton, 45, 15), 1);
    EXPECT_TRUE(b.Highlighted());
    b.OnMouseMove(kGuiLeftButton, 150, 90);
    EXPECT_FALSE(b.Highlighted());
    EXPECT_EQ(b.OnButtonUp(0, 150, 90), 1);
    EXPECT_EQ(rec_.Changes(), 1) << "no click away from the button";
    b.OnButtonDown(kGuiLeftButton, 45, 15);
    b.OnButtonUp(0, 45, 15);
    // One flip of the switch plus one click of the button, both heard by the same recorder.
    EXPECT_EQ(rec_.Changes(), 2);
    // The looks: the lit switch and the plain button.
    s.Draw(&target_, RECT{0, 0, 200, 100});
    b.Draw(&target_, RECT{0, 0, 200, 100});
    EXPECT_EQ(At(10, 10), kActive);
    // Right and bottom edges are exclusive, so (59, 19) is the last pixel of the button at 40..60
    // x 10..20.
    EXPECT_EQ(At(59, 19), kNormal);
    EXPECT_EQ(At(35, 15), RGB(0, 0, 0)) << "nothing outside the controls";
}

// The first three sliders have 110 pixels for a 10-pixel knob, which leaves 100 pixels of travel.
TEST_F(SkinnedControlTest, SliderRangeKnobAndValue) {
    const RECT knob{0, 0, 10, 10};
    CSliderBar v(false, false), rv(false, true), h(true, false), flat(true, false);
    Make(v, RECT{0, 0, 10, 110}, &knob);
    Make(rv, RECT{20, 0, 30, 110}, &knob);
    Make(h, RECT{0, 0, 110, 10}, &knob);
    Make(flat, RECT{0, 0, 10, 10}, &knob);
    // Equal bounds are widened by one, to 5..6, so the range is never empty; 7 is then out of
    // range and refused.
    v.SetRange(5, 5);
    EXPECT_EQ(v.Min(), 5);
    EXPECT_EQ(v.Max(), 6);
    EXPECT_EQ(v.Pos(), 5);
    EXPECT_EQ(v.SetPos(7), 0);
    // Vertical 50..150 over 100 pixels: the minimum at the bottom, a drag reads the knob back.
    v.SetRange(50, 150);
    EXPECT_EQ(v.Knob().y, 100);
    // The press is 5 pixels below the knob's top at 100. The drag keeps that offset, so y = 35
    // puts the top at 30 and the value at 50 + (100 - 30) = 120.
    ASSERT_EQ(v.OnButtonDown(kGuiLeftButton, 5, 105), 1);
    EXPECT_TRUE(v.Dragging());
    v.OnMouseMove(kGuiLeftButton, 5, 35);  // knob top 30
    EXPECT_EQ(v.Pos(), 120);
    v.OnButtonUp(0, 5, 35);
    EXPECT_FALSE(v.Dragging());
    ASSERT_TRUE(v.SetPos(70));
    EXPECT_EQ(v.Knob().y, 80) << "value and knob invert each other";
    // Reversed: the minimum at the top.
    rv.SetRange(0, 100);
    rv.SetPos(0);
    EXPECT_EQ(rv.Knob().y, 0);
    rv.SetPos(100);
    EXPECT_EQ(rv.Knob().y, 100);
    // A click beside the knob moves it one knob size.
    h.SetRange(0, 100);
    const size_t before = rec_.heard.size();
    // The knob covers 0..10, so x = 80 is beside it. It advances by its own 10 pixels instead of
    // jumping to the mouse.
    ASSERT_EQ(h.OnButtonDown(kGuiLeftButton, 80, 5), 1);
    EXPECT_EQ(h.Knob().x, 10);
    EXPECT_EQ(h.Pos(), 10);
    EXPECT_EQ(rec_.heard.back().second, 1);
    EXPECT_GT(rec_.heard.size(), before);
    // No travel: the value stays at the minimum.
    flat.SetRange(3, 9);
    // Knob and control are both 10 pixels wide, so a drag has no distance to turn into a value.
    flat.OnButtonDown(kGuiLeftButton, 5, 5);
    flat.OnMouseMove(kGuiLeftButton, 9, 5);
    EXPECT_EQ(flat.Pos(), 3);
}

TEST_F(SkinnedControlTest, DropListOpensSelectsAndDraws) {
    const RECT entry{100, 80, 140, 88};
    CDropListCtrl l;
    Make(l, RECT{100, 10, 140, 20}, &entry);
    EXPECT_EQ(l.CurSel(), -1);
    const char* texts[] = {"1/4", "1/8", "1/16"};
    l.SetItems(3, texts, kSkinTextColour, kSkinTextColour, kSkinTextColour, nullptr, 1);
    EXPECT_EQ(l.CurSel(), 0);
    EXPECT_EQ(l.ListRect().top, 20);
    // Three entries of 8 pixels, the height of the entry area, hang below the control: 20 + 3 * 8
    // = 44.
    EXPECT_EQ(l.ListRect().bottom, 44);
    EXPECT_FALSE(l.SetCurSel(3));
    // The first pixel row of each entry selects that entry.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(l.OnButtonDown(kGuiLeftButton, 110, 15), 1);
        ASSERT_TRUE(l.IsOpen());
        l.OnButtonUp(0, 110, 15);
        ASSERT_TRUE(l.IsOpen()) << "released over the control it stays open";
        l.OnMouseMove(0, 110, 20 + 8 * i);
        EXPECT_EQ(l.Hover(), i);
        // The press picks the entry and closes the list; the release that follows adds no change.
        ASSERT_EQ(l.OnButtonDown(kGuiLeftButton, 110, 20 + 8 * i), 1);
        EXPECT_FALSE(l.IsOpen());
        EXPECT_EQ(l.CurSel(), i);
        l.OnButtonUp(0, 110, 20 + 8 * i);
    }
    // One change per pick, even though the first pick chooses entry 0, which was already current.
    EXPECT_EQ(rec_.Changes(), 3);
    // Open: entries from the skins' entry area, the hovered one lit, a frame around.
    l.OnButtonDown(kGuiLeftButton, 110, 15);
    // Row 29 lies in entry 1, which covers rows 28..35, and 139 is the last column inside the
    // list.
    l.OnMouseMove(0, 139, 29);
    l.Draw(&target_, RECT{0, 0, 200, 100});
    EXPECT_EQ(At(136, 22), kNormal);
    EXPECT_EQ(At(136, 30), kActive);
    EXPECT_EQ(At(100, 43), kSkinTextColour) << "the frame";
    l.OnMouseMove(0, 10, 90);
    EXPECT_FALSE(l.IsOpen()) << "away from list and control it closes";
    EXPECT_EQ(l.OnButtonDown(kGuiLeftButton, 110, 30), 0) << "closed, the list area is not the control's";
}

TEST_F(SkinnedControlTest, LabelKeysPlayWhileSlidingAndLightTheirLabel) {
    const RECT labelA{0, 0, 20, 12}, labelB{0, 12, 20, 24};
    CLabelButtonCtrl a, b;
    Make(a, RECT{20, 0, 40, 12}, &labelA);
    Make(b, RECT{20, 12, 40, 24}, &labelB);
    a.SetLabel("C3", RGB(241, 188, 2));
    ASSERT_EQ(a.OnButtonDown(kGuiLeftButton, 5, 5), 1) << "the label area counts";
    EXPECT_TRUE(a.Lit());
    // Sliding down with the button held: a lets go, b plays.
    EXPECT_EQ(a.OnMouseMove(kGuiLeftButton, 25, 15), 1);
    EXPECT_EQ(b.OnMouseMove(kGuiLeftButton, 25, 15), 1);
    EXPECT_FALSE(a.Lit());
    EXPECT_TRUE(b.Held());
    b.OnButtonUp(0, 25, 15);
    EXPECT_FALSE(b.Lit());
    // Each key reports going on and going off, so two keys give four changes.
    EXPECT_EQ(rec_.Changes(), 4);
    a.Draw(&target_, RECT{0, 0, 200, 100});
    int text = 0;
    // The skin is one solid colour, so a pixel in the label area that differs from it belongs to
    // the text.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) text += At(x, y) != kNormal;
    EXPECT_GT(text, 5) << "the label is written";
    EXPECT_EQ(At(30, 6), kNormal);
}

}  // namespace
