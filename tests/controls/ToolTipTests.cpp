// The tooltip window: its size for one and several lines, pushed texts, the delayed show
// over tools and owner areas, Cancel, string-table texts and what it paints.
#include "controls/ToolTip.h"
#include "core/services/SettingsService.h"
#include "platform/base/Thread.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TestInput.h"

#include "platform/ui/UiTestEnv.h"
#include "support/Services.h"

#include <cstring>

using namespace ui;
using controls::CToolTip;

namespace {


// An owner with an area (x >= 150) whose tooltip it reports itself.
class Owner : public Window, public controls::ToolTipOwner {
public:
    int hitTests = 0;
    int32_t ToolTipHitTest(int32_t x, int32_t, CToolTip* tip) override {
        ++hitTests;
        if (x < 150) return 0;
        if (tip) tip->SetWindowText("owner area");
        return 1;
    }
    int32_t ToolTipText(CToolTip* tip, intptr_t v1, intptr_t v2) override {
        if (v1 != 7) return 0;
        char text[32];
        std::snprintf(text, sizeof text, "value %d", int(v2));
        tip->SetWindowText(text);
        return 1;
    }
};

int TextWidth(const char* text) {
    DC* dc = CreateCompatibleDC(nullptr);
    HFONT old = SelectObject(dc, CToolTip::SharedFont());
    const int w = GetTextExtent(dc, text, -1).cx;
    SelectObject(dc, old);
    DeleteDC(dc);
    return w;
}

int LineHeight() {
    DC* dc = CreateCompatibleDC(nullptr);
    HFONT old = SelectObject(dc, CToolTip::SharedFont());
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return tm.tmHeight + tm.tmExternalLeading;
}

SIZE WindowSize(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

class ToolTipTest : public ::testing::Test {
protected:
    Owner owner;
    CToolTip tip;
    void SetUp() override {
        ASSERT_TRUE(owner.Create("view", WS_VISIBLE, RECT{50, 50, 350, 250}, nullptr));
        ASSERT_TRUE(tip.Create(&owner));
        EXPECT_TRUE(tip.Flags() & controls::kTipCreated);
        EXPECT_FALSE(IsWindowVisible(tip));
    }
    // The mouse moves over the owner: the cursor goes there and the owner feeds the tooltip.
    void MoveTo(int x, int y) {
        ASSERT_TRUE(test::SendMouse(owner, test::kMouseMove, x, y, 0));
        tip.RelayMouseMove(x, y, 0);
    }
    void Tick() { tip.SendMessage(WM_TIMER, controls::kTipTimerId, 0); }
    bool Shown() const { return (tip.Flags() & controls::kTipShown) && IsWindowVisible(tip); }
};

TEST_F(ToolTipTest, OneLineIsTheTextWidthPlusSixBordersAndNeverShrinksWhileShown) {
    MoveTo(20, 20);
    tip.ShowText("abc");
    ASSERT_TRUE(Shown());
    EXPECT_EQ(tip.Text(), "abc");
    EXPECT_TRUE(tip.Flags() & controls::kTipSingleLine);
    EXPECT_FALSE(tip.Flags() & controls::kTipTitleBand);
    SIZE s = WindowSize(tip);
    EXPECT_EQ(s.cx, TextWidth("abc") + 6);
    EXPECT_EQ(s.cy, CToolTip::TitleBandHeight());
    // Below and right of the cursor.
    RECT wr{};
    GetWindowRect(tip, &wr);
    POINT cursor{20, 20};
    ClientToScreen(owner, &cursor);
    EXPECT_EQ(wr.left, cursor.x + 2);
    EXPECT_EQ(wr.top, cursor.y + 18);

    tip.ShowText("a much longer text than before");
    const SIZE wide = WindowSize(tip);
    EXPECT_EQ(wide.cx, TextWidth("a much longer text than before") + 6);
    tip.ShowText("x");  // pushed while visible: keeps the size
    EXPECT_EQ(WindowSize(tip).cx, wide.cx);
    EXPECT_EQ(tip.Text(), "x");
    tip.Hide();
    EXPECT_FALSE(IsWindowVisible(tip));
}

TEST_F(ToolTipTest, LineFeedGivesTwoLinesUnderATitleBandUnlessSingleLine) {
    MoveTo(20, 20);
    tip.ShowTextAt(30, 40, "Volume\n-3.5 dB");
    ASSERT_TRUE(Shown());
    EXPECT_TRUE(tip.Flags() & controls::kTipTitleBand);
    SIZE s = WindowSize(tip);
    EXPECT_EQ(s.cx, std::max(TextWidth("Volume"), TextWidth("-3.5 dB")) + 6);
    EXPECT_EQ(s.cy, CToolTip::TitleBandHeight() + LineHeight());
    // The band and the area below it in the tooltip colour (no skin colours), a black border.
    EXPECT_EQ(uitest::PixelOf(tip, 1, 1), controls::kTipBackground);
    EXPECT_EQ(uitest::PixelOf(tip, 1, s.cy - 2), controls::kTipBackground);
    EXPECT_EQ(uitest::PixelOf(tip, 0, 0), RGB(0, 0, 0));
    EXPECT_TRUE(uitest::WriteArtifact(tip, "tooltip.png"));
    tip.Hide();

    tip.SetFlags(controls::kTipSingleLine, controls::kTipSingleLine);
    tip.SetWindowText("Volume\n-3.5 dB");
    EXPECT_FALSE(tip.Flags() & controls::kTipTitleBand);
    EXPECT_EQ(WindowSize(tip).cy, CToolTip::TitleBandHeight());
}

TEST_F(ToolTipTest, RestingOnAToolShowsItsTextAndCancelHoldsUntilAnotherTool) {
    RegisterString(4711, "From the string table");
    const int32_t a = tip.AddTool(RECT{0, 0, 50, 50}, "First tool", 0, 0);
    const int32_t b = tip.AddTool(RECT{60, 0, 110, 50}, reinterpret_cast<const char*>(uintptr_t(4711)), 0, 0);
    const int32_t c = tip.AddTool(RECT{0, 60, 50, 110}, nullptr, 7, 42);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(tip.ToolCount(), 3);
    ASSERT_NE(tip.FindTool(b), nullptr);
    EXPECT_EQ(tip.FindTool(-1), nullptr);

    MoveTo(10, 10);
    EXPECT_TRUE(tip.Flags() & controls::kTipTimer);
    EXPECT_EQ(tip.CurrentTool(), a);
    EXPECT_FALSE(Shown());
    Tick();
    ASSERT_TRUE(Shown());
    EXPECT_EQ(tip.Text(), "First tool");

    tip.Cancel();
    EXPECT_FALSE(Shown());
    MoveTo(12, 10);  // the same tool: nothing
    Tick();
    EXPECT_FALSE(Shown());
    MoveTo(70, 10);  // another tool: shows after the delay
    Tick();
    ASSERT_TRUE(Shown());
    EXPECT_EQ(tip.Text(), "From the string table");
    MoveTo(10, 70);  // leaving hides at once; the owner's callback gives the text
    EXPECT_FALSE(Shown());
    Tick();
    EXPECT_EQ(tip.Text(), "value 42");

    MoveTo(200, 100);  // the owner's area
    EXPECT_EQ(tip.CurrentTool(), -1);
    Tick();
    ASSERT_TRUE(Shown());
    EXPECT_EQ(tip.Text(), "owner area");
    MoveTo(100, 100);  // the hit test fails: hidden
    EXPECT_FALSE(Shown());
    Tick();
    EXPECT_FALSE(Shown());

    tip.RemoveAllTools();
    EXPECT_EQ(tip.ToolCount(), 0);
    EXPECT_EQ(tip.AddTool(RECT{0, 0, 5, 5}, "again", 0, 0), 1);
}

// The owner hears no more moves once the mouse is gone: the tip's own ticks find that out,
// for a pushed text and for a delayed one alike.
TEST_F(ToolTipTest, AShownTipHidesOnceTheMouseHasLeftTheOwner) {
    Window other;
    ASSERT_TRUE(other.Create("other", WS_VISIBLE, RECT{400, 50, 600, 250}, nullptr));
    tip.AddTool(RECT{0, 0, 50, 50}, "tool", 0, 0);
    for (const bool pushed : {true, false}) {
        MoveTo(10, 10);
        if (pushed) tip.ShowText("pushed");
        else Tick();
        ASSERT_TRUE(Shown()) << (pushed ? "pushed" : "delayed");
        ASSERT_TRUE(test::SendMouse(other, test::kMouseMove, 50, 50, 0));
        const uint32_t start = plat::TickCount();
        while (Shown() && plat::TickCount() - start < 5000) PumpPendingMessages();
        EXPECT_FALSE(Shown()) << (pushed ? "pushed" : "delayed");
    }
}

TEST_F(ToolTipTest, SwitchedOffBySettingShowsNothing) {
    svc::settings::Patch().IniGetInt = [](const char* section, const char* key, int32_t def) {
        return std::strcmp(section, "Factors") == 0 && std::strcmp(key, "Flags2") == 0 ? 0x400 : def;
    };
    MoveTo(20, 20);
    tip.ShowText("hidden");
    EXPECT_FALSE(Shown());
    tip.AddTool(RECT{0, 0, 50, 50}, "tool", 0, 0);
    MoveTo(22, 20);
    EXPECT_FALSE(tip.Flags() & controls::kTipTimer);
    kortest::ResetServices();
}

}  // namespace
