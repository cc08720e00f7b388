// The point field driven by real mouse, wheel and double-click input, and its value dialog.
#include "controls/DIB.h"
#include "controls/PointField.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"

#include "platform/ui/UiTestEnv.h"
#include "support/Services.h"

#include <cstring>

using namespace ui;
using controls::CPointField;
using controls::FieldValue;
using uitest::Msg;

namespace {

// Builds a parent window, a point field and a hidden reference control, sends input to the field,
// then checks both its points and the messages the parent received. Each test first calls Align(),
// which lays the drawing area over the reference control and sets the options under test; the
// pixel positions used afterwards rest on that area. Input goes through Mouse() and Drag().
// Posted() empties the parent's log, so a call whose result is ignored discards what the setup
// sent.
constexpr int32_t kImage = 9101;

// Refuses to move point 1 above y = 80: the derived fields decide this way.
class LimitedField : public CPointField {
public:
    int32_t changes = 0;

protected:
    // The y is a value, not a pixel: dragging point 1 to pixel row 20 asks for 110 - 20 = 90 and
    // is refused. Point 0 stays free to go anywhere.
    bool MayMovePoint(int32_t index, float, float y) override { return !(index == 1 && y > 80); }
    bool PointChanged(int32_t) override { return ++changes, true; }
};

class PointFieldTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the field and the reference control go before
    // their parent, and the services go last.
    kortest::ServiceScope services;
    uitest::Parent parent;
    ui::Window reference;
    LimitedField field;

    // The field 200 x 120 at (10, 10); its drawing area (10, 10)-(190, 110); both ranges 0..100,
    // so value (50, 50) sits at pixel (100, 60). One 8 x 8 image: pick radius 8.
    void SetUp() override {
        parent.watch = {WM_POINTFIELD_CHANGED};
        ASSERT_TRUE(parent.Create("eq", WS_VISIBLE, RECT{100, 100, 400, 300}, nullptr));
        ASSERT_TRUE(field.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 210, 130}, parent, 5));
        ASSERT_TRUE(reference.Create("", WS_CHILD, RECT{20, 20, 200, 120}, parent, 6));
        controls::CDIB dot;
        ASSERT_EQ(dot.Create(8, 8, 3), 1);
        std::memset(dot.Bits(), 0x40, size_t(dot.RowBytes()) * 8);
        // The image must be registered under kImage before SetPointImages() refers to that id.
        ui::RegisterBitmapResource(kImage, controls::MakeBmpFile(dot));
        const int32_t ids[] = {kImage};
        ASSERT_EQ(field.SetPointImages(ids, 1), 1);
    }
    void Align(uint32_t options) {
        field.AlignToControl(reference, 7, options, -1);
        ASSERT_EQ(field.DrawingArea().left, 10);
        ASSERT_EQ(field.DrawingArea().bottom, 110);
    }
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    void Mouse(test::MouseAction a, int x, int y, uint32_t keys = 0) { ASSERT_TRUE(test::SendMouse(field, a, x, y, keys)); }
    // The point words of the messages since the last call (0xFFFF: none).
    std::vector<int> Posted() {
        std::vector<int> v;
        for (const Msg& m : parent.Take()) v.push_back(int(m.w));
        return v;
    }
    // Press, move and release each lead to one message, so a whole drag shows up as three entries
    // in Posted().
    void Drag(int x0, int y0, int x1, int y1) {
        Mouse(test::kLeftDown, x0, y0);
        Mouse(test::kMouseMove, x1, y1, MK_LBUTTON);
        Mouse(test::kLeftUp, x1, y1);
    }
};

TEST_F(PointFieldTest, TenPointsAtMostEachClampedIntoTheRanges) {
    Align(0);
    EXPECT_EQ(field.PointCount(), -1);
    for (int i = 0; i < controls::kPointFieldPoints; ++i) EXPECT_EQ(field.AddPoint(1, float(i * 10), 50), i);
    EXPECT_EQ(field.AddPoint(1, 5, 5), -1) << "an eleventh point is refused";
    EXPECT_EQ(field.PointCount(), 10);
    EXPECT_EQ(field.GetPoint(9).x, 90);

    // Besides testing the clamp to (100, 0), this puts point 2 at the right end. The neighbour
    // checks below depend on it, because neighbours go by x and not by index.
    field.SetPoint(2, 130, -4);
    EXPECT_EQ(field.GetPoint(2).x, 100);
    EXPECT_EQ(field.GetPoint(2).y, 0);
    EXPECT_EQ(field.GetPoint(10).x, 0) << "a bad index reads (0, 0)";
    EXPECT_EQ(field.GetPointValue(-1), 0);

    // x is 10 + 180 * 50 / 100 = 100. Values grow upwards while pixels grow downwards, so y is 110
    // - 100 * 50 / 100 = 60.
    const POINT p = field.ValueToPoint(50, 50);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 60);
    const FieldValue v = field.PointToValue(POINT{190, 10});
    EXPECT_FLOAT_EQ(v.x, 100);
    EXPECT_FLOAT_EQ(v.y, 100);
    EXPECT_EQ(field.ValueToPoint(500, -20).x, 190) << "pixels stay inside the area";

    // Points 0 (x 0), 1 (x 10), 2 (x 100), 3 (x 30) ...: right of 1 is 3, left of 3 is 1.
    EXPECT_EQ(field.FindNeighbourPoint(1, 1), 3);
    EXPECT_EQ(field.FindNeighbourPoint(3, 0), 1);
    field.SetPointHidden(3, true);
    EXPECT_EQ(field.FindNeighbourPoint(1, 1), 4) << "hidden points are skipped";
    EXPECT_EQ(field.FindNeighbourPoint(2, 1), -1);
}

TEST_F(PointFieldTest, DragMovesThePickedPointAndAFarClickPicksNone) {
    Align(0);
    field.AddPoint(1, 50, 50);  // (100, 60)
    field.AddPoint(1, 20, 20);  // (46, 90)
    Posted();

    // The press is 4 and 3 pixels off the point, a distance of 5. The point then takes the mouse
    // position itself, without keeping that offset: (145 - 10) / 180 and (110 - 35) / 100 both
    // give 75 on the 0..100 ranges.
    Drag(104, 63, 145, 35);  // picked within the radius, moved to the pixel's value
    EXPECT_EQ(Posted(), (std::vector<int>{0, 0, 0}));
    EXPECT_NEAR(field.GetPoint(0).x, 75, 0.01);
    EXPECT_NEAR(field.GetPoint(0).y, 75, 0.01);
    // Only a lower bound, as the counter runs from the field's construction and Posted() does not
    // reset it.
    EXPECT_GE(field.changes, 3);

    Mouse(test::kLeftDown, 180, 100);  // farther than the pick radius from both
    EXPECT_EQ(field.CurrentPoint(), -1);
    Mouse(test::kMouseMove, 170, 20, MK_LBUTTON);
    Mouse(test::kLeftUp, 170, 20);
    // A press that picks nothing still has its whole gesture reported, each time with -1 cut to 16
    // bits.
    EXPECT_EQ(Posted(), (std::vector<int>{0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_NEAR(field.GetPoint(1).x, 20, 0.01) << "nothing moved";

    Drag(46, 90, 46, 20);  // point 1 may not go above 80
    EXPECT_NEAR(field.GetPoint(1).y, 20, 0.01);
}

TEST_F(PointFieldTest, FixedAxisOptionsKeepOneCoordinateWhileDragging) {
    struct Case {
        uint32_t options;
        float x, y;
    };
    for (const Case& c : {Case{controls::kPfFixX, 50, 75}, Case{controls::kPfFixY, 75, 50}}) {
        SCOPED_TRACE(c.options);
        Align(c.options);
        // The point outlives a pass of the loop, so it is added once and then put back to the
        // centre for the second option.
        if (field.PointCount() < 0) field.AddPoint(1, 50, 50);
        field.SetPoint(0, 50, 50);
        Drag(100, 60, 145, 35);
        EXPECT_NEAR(field.GetPoint(0).x, c.x, 0.01);
        EXPECT_NEAR(field.GetPoint(0).y, c.y, 0.01);
    }
}

TEST_F(PointFieldTest, WheelChangesTheNearestPointsValueAndDoubleClickResets) {
    Align(controls::kPfDoubleClickReset);
    field.AddPoint(1, 50, 50);
    field.SetResetPoint(0, 10, 90);
    field.SetPointValue(0, 3);
    Posted();

    // The delta is added to the value as it stands: 3 + 120 = 123.
    ASSERT_TRUE(test::SendWheel(field, 101, 61, 120, 0));
    EXPECT_EQ(field.GetPointValue(0), 123);
    EXPECT_EQ(Posted(), (std::vector<int>{0}));
    field.SetPointHidden(0, true);  // the dialog's forwarded wheel finding no point: the delta
    // The negative delta travels as a 16-bit word, 65536 - 240 = 65296, and the parent gets that
    // same word in place of a point index.
    field.SendMessage(1248, WPARAM(uint16_t(int16_t(-240))), 0);
    EXPECT_EQ(Posted(), (std::vector<int>{uint16_t(int16_t(-240))}));
    EXPECT_EQ(field.GetPointValue(0), 123);
    field.SetPointHidden(0, false);

    Mouse(test::kLeftDouble, 100, 60);
    EXPECT_NEAR(field.GetPoint(0).x, 10, 0.01);
    EXPECT_NEAR(field.GetPoint(0).y, 90, 0.01);

    Align(0);  // without the option a double click resets nothing
    field.SetPoint(0, 50, 50);
    Mouse(test::kLeftDouble, 100, 60);
    EXPECT_NEAR(field.GetPoint(0).x, 50, 0.01);
}

TEST_F(PointFieldTest, TheValueDialogShowsThePointAndAppliesWhatIsTyped) {
    Align(controls::kPfValueEntry);
    field.SetLabels("Thr:", "Gain:", "[dB]", "[%]");
    field.AddPoint(1, 50, 50);
    field.AddPoint(1, 20, 20);  // (46, 90): may not go above 80
    std::string shown[4];
    auto type = [&](const char* x, const char* y) {
        // The inner function runs after type() has returned, so x and y are captured by value;
        // shown belongs to the test and may be held by reference.
        test::OnNextModalDialog([&, x, y](HWND dlg) {
            shown[0] = uitest::ItemText(dlg, 1064) + uitest::ItemText(dlg, 1062);
            shown[1] = uitest::ItemText(dlg, 1065) + uitest::ItemText(dlg, 1063);
            shown[2] = uitest::ItemText(dlg, 1066);
            shown[3] = uitest::ItemText(dlg, 102);
            test::TypeText(GetDlgItem(dlg, 1066), x);
            test::TypeText(GetDlgItem(dlg, 102), y);
            // OK is a colour button now: a real click.
            HWND ok = GetDlgItem(dlg, IDOK);
            test::SendMouse(ok, test::kLeftDown, 5, 5, 0);
            test::SendMouse(ok, test::kLeftUp, 5, 5, 0);
        });
    };
    // The answer is set up before the right click, because the click opens the dialog and returns
    // only once it is closed.
    type("12.5", "140");
    Mouse(test::kRightDown, 101, 59);
    EXPECT_EQ(shown[0], "Thr:[dB]");
    EXPECT_EQ(shown[1], "Gain:[%]");
    EXPECT_EQ(shown[2], "50.0");
    EXPECT_EQ(shown[3], "50.0");
    EXPECT_NEAR(field.GetPoint(0).x, 12.5, 0.01);
    EXPECT_NEAR(field.GetPoint(0).y, 100, 0.01) << "clamped into the range";

    type("30", "95");
    Mouse(test::kRightDown, 46, 90);
    EXPECT_EQ(shown[2], "20.0");
    EXPECT_NEAR(field.GetPoint(1).y, 20, 0.01) << "the field refused the move";

    // Active while dragged: the info box shows the point's texts.
    field.SetPointTexts(0, "Band 1", "Freq:", "Gain:", RGB(40, 40, 90), RGB(255, 255, 0));
    field.SetPointValueTexts(0, 1000, -3.5);
    EXPECT_STREQ(field.Point(0).values[1], "-3.5");
    // The first dialog left point 0 at (12.5, 100), which is pixel (32.5, 10), so this press picks
    // it.
    Mouse(test::kLeftDown, 33, 10);
    Mouse(test::kMouseMove, 120, 70, MK_LBUTTON);
    EXPECT_TRUE(uitest::WriteArtifact(field, "point_field.png"));
    Mouse(test::kLeftUp, 120, 70);
}

}  // namespace
