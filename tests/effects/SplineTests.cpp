/*
 * Checks a spline through exact values, lookup order and refused input, reusing one object so that
 * each new set of points must fully replace the last.
 */
#include <gtest/gtest.h>

#include "AudioEffects/Spline.h"

namespace {

TEST(Spline, Curves) {
    CSpline s;
    const SplinePoint line[] = {{0, 0}, {10, 20}};
    ASSERT_TRUE(s.SetPoints(2, line));
    // -5 and 15 lie outside the points, where the line must continue: 15 gives 30.
    for (int x : {-5, 0, 3, 10, 15}) EXPECT_DOUBLE_EQ(s.Evaluate(x), 2.0 * x) << x;
    const SplinePoint hump[] = {{0, 0}, {10, 10}, {20, 0}};
    ASSERT_TRUE(s.SetPoints(3, hump));
    // With zero curvature at both ends the middle second derivative is -0.3, which adds 1.875 to
    // the chord's 5.
    EXPECT_DOUBLE_EQ(s.Evaluate(5), 6.875);
    EXPECT_DOUBLE_EQ(s.Evaluate(10), 10.0);
    EXPECT_DOUBLE_EQ(s.Evaluate(15), 6.875);
    EXPECT_DOUBLE_EQ(s.Evaluate(0), 0.0);
    // small steps and jumps in both directions give what a full search gives
    const SplinePoint many[] = {{0, 3}, {4, -2}, {9, 8}, {15, 1}, {30, 30}, {31, 0}};
    ASSERT_TRUE(s.SetPoints(6, many));
    CSpline fresh;
    fresh.SetPoints(6, many);
    for (int x : {0, 1, 5, 9, 10, 16, 31, 29, 3, -4, 40, 14}) EXPECT_DOUBLE_EQ(s.Evaluate(x), fresh.Locate(x)) << x;
    for (const SplinePoint& p : many) EXPECT_NEAR(s.Evaluate(p.x), p.y, 1e-9);
    // refused points leave no curve
    const SplinePoint back[] = {{0, 0}, {5, 1}, {5, 2}};
    // Two points share x = 5, so x must strictly increase.
    EXPECT_FALSE(s.SetPoints(3, back));
    EXPECT_FALSE(s.SetPoints(1, line));
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_EQ(s.Evaluate(3), 0.0);
}

} // namespace
