// The curve graph: an attached value array shown as curve 0, grids with labels in the strips,
// the first curve drawn with the mouse and written back (or announced to the parent).
#include "controls/CurveGraph.h"
#include "platform/ui/TestInput.h"

#include "platform/ui/UiTestEnv.h"
#include "support/Services.h"

#include <cmath>
#include <vector>

using controls::CCurveGraph;

namespace {

constexpr COLORREF kBack = RGB(255, 255, 255), kGrid = RGB(200, 200, 200), kLabels = RGB(0, 0, 160),
                   kCurve = RGB(255, 0, 0);

// 200 x 120 with a left strip of 30 and a bottom strip of 20: a plot of 170 x 100 at (30, 0),
// x 0..10 and y 0..1.
class CurveGraphTest : public ::testing::Test {
protected:
    kortest::ServiceScope services;
    uitest::Parent parent;
    CCurveGraph graph;
    std::vector<float> values;

    void SetUp() override {
        parent.watch = {controls::kMsgCurveEdited};
        ASSERT_TRUE(parent.Create("graph", WS_VISIBLE, RECT{100, 100, 400, 300}, nullptr));
        graph.SetStrips(30, 0, 20, 0);
        graph.SetRanges(0, 10, 0, 1);
        graph.SetVisible(0, 10, 0, 1);
        graph.SetGrid(1, 4, 1, 4);
        graph.SetColours(kBack, kGrid, kLabels, kGrid, kLabels);
        graph.SetCurve(0, kCurve, 0, 1);
        ASSERT_TRUE(graph.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 210, 130}, parent, 3));
    }
    void Ramp(int n) {
        values.resize(size_t(n));
        for (int i = 0; i < n; ++i) values[size_t(i)] = float(i) / float(n - 1);
        graph.AttachValues(values.data(), n);
    }
    void Mouse(ui::test::MouseAction a, int x, int y) { ASSERT_TRUE(ui::test::SendMouse(graph, a, x, y, 0)); }
};

TEST_F(CurveGraphTest, AttachedValuesBecomeCurveZeroDrawnOverLabelledGrids) {
    ASSERT_EQ(graph.Columns(), 170);
    Ramp(11);
    std::vector<float>& c = graph.Curve(0);
    EXPECT_FLOAT_EQ(c[0], 100.0f);
    EXPECT_FLOAT_EQ(c[169], 0.0f);
    EXPECT_FLOAT_EQ(c[85], 50.0f) << "value 5 at column round(5 x 169 / 10)";
    EXPECT_NEAR(c[42], 100.0f - 100.0f * 42 / 169, 0.6f) << "columns between values follow the line";
    graph.UpdateWindow();
    EXPECT_EQ(uitest::PixelOf(graph, 30 + 85, 50), kCurve);
    // y lines every 0.25: at 75 and 25 away from the curve; x lines every 0.25 of x.
    EXPECT_EQ(uitest::PixelOf(graph, 30 + 150, 75), kGrid);
    EXPECT_EQ(uitest::PixelOf(graph, 30 + 17 * 2, 90), kGrid) << "x = 2.0";
    int labels = 0;
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 120; ++y) labels += uitest::PixelOf(graph, x, y) == kLabels;
    EXPECT_GT(labels, 20) << "the y labels in the left strip";
    EXPECT_EQ(uitest::PixelOf(graph, 30 + 100, 10), kBack);
}

TEST_F(CurveGraphTest, DrawingTheFirstCurveWritesTheValuesBackOrTellsTheParent) {
    Ramp(11);
    // From column 20 at y 20 to column 60 at y 60: a straight line between.
    Mouse(ui::test::kLeftDown, 30 + 20, 20);
    Mouse(ui::test::kMouseMove, 30 + 60, 60);
    EXPECT_FLOAT_EQ(graph.Curve(0)[40], 40.0f);
    Mouse(ui::test::kLeftUp, 30 + 60, 60);
    // Value 3 sits at column round(3 x 16.9) = 51, y 51.
    EXPECT_NEAR(values[3], 0.49f, 1e-4f);
    EXPECT_FLOAT_EQ(values[0], 0.0f);
    EXPECT_FLOAT_EQ(values[10], 1.0f);
    EXPECT_TRUE(parent.Take().empty()) << "the array took the result";
    // Outside the plot nothing starts.
    Mouse(ui::test::kLeftDown, 10, 20);
    Mouse(ui::test::kLeftUp, 10, 20);
    EXPECT_NEAR(values[3], 0.49f, 1e-4f);
    // Without an array the parent hears of the edit.
    graph.AttachValues(nullptr, 0);
    Mouse(ui::test::kLeftDown, 30 + 5, 5);
    Mouse(ui::test::kLeftUp, 30 + 5, 5);
    const std::vector<uitest::Msg> msgs = parent.Take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(HWND(msgs[0].w), graph.Handle());
}

TEST_F(CurveGraphTest, MoreValuesThanColumnsShareColumnsAndFollowTheLineBetweenTheirNeighbours) {
    Ramp(400);
    // A step drawn over the second half, then written back.
    Mouse(ui::test::kLeftDown, 30 + 85, 0);
    Mouse(ui::test::kMouseMove, 30 + 169, 0);
    Mouse(ui::test::kLeftUp, 30 + 169, 0);
    for (int i = 0; i < 190; ++i) EXPECT_NEAR(values[size_t(i)], float(i) / 399, 0.01f) << i;
    for (int i = 205; i < 400; ++i) EXPECT_NEAR(values[size_t(i)], 1.0f, 1e-4f) << i;
    // A value sharing its column lies between its neighbours.
    EXPECT_GE(values[1], values[0]);
    EXPECT_LE(values[1], values[3]);
}

}  // namespace
