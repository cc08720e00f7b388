// The small text and dialog routines beside the skinned controls.
#include "mixer/skin/UiRoutines.h"

#include "platform/ui/Png.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace mixer;

namespace {

// The count includes the terminator: 3 leaves room for "ab", and 10 takes the whole source. The
// buffer is filled with '#' beforehand so that a missing terminator would show up in the
// comparison.
TEST(UiRoutines, StrCopyNKeepsAtMostNMinusOne) {
    struct Case {
        int32_t n;
        const char* expected;
    } cases[] = {{1, ""}, {3, "ab"}, {10, "abcdef"}};
    for (const Case& c : cases) {
        char target[16];
        std::memset(target, '#', sizeof target);
        EXPECT_EQ(target, StrCopyN(target, "abcdef", c.n));
        EXPECT_STREQ(c.expected, target) << c.n;
    }
    char untouched[4] = {'x', 'y', 'z', 'w'};
    StrCopyN(untouched, "abc", 0);
    EXPECT_EQ('x', untouched[0]);  // n 0: not terminated by it
}

// The result is the offset at which the next field starts: past the closing quote and one
// separator, so "a" with its comma gives 4. When the size cuts the text, the count ends with the
// copying: quote, a, b and one more also make 4.
TEST(UiRoutines, ParseQuotedStringReadsFieldAfterField) {
    struct Case {
        const char* line;
        int32_t size;
        const char* text;
        int32_t consumed;
    } cases[] = {
        {"\"a\",\"b\"", 16, "a", 4},
        {"\"b\"", 16, "b", 4},
        {"x \"hello\" y", 16, "hello", 10},
        {"\"abcde\"", 3, "ab", 4},
        {"no quotes", 16, "", 10},
        {"ends in \"", 16, "", 10},
        {"\"open", 16, "open", 6},
        {"\"abc\"", 1, "", 6},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(c.consumed, ParseQuotedString(c.line, buffer, c.size)) << c.line;
        EXPECT_STREQ(c.text, buffer) << c.line;
    }
    const char* line = "\"first\",\"second\"";
    char a[16], b[16];
    // Seven characters of the quoted word and the comma make 8, the opening quote of the second
    // field.
    const int32_t n = ParseQuotedString(line, a, sizeof a);
    ParseQuotedString(line + n, b, sizeof b);
    EXPECT_STREQ("first", a);
    EXPECT_STREQ("second", b);
}

TEST(UiRoutines, DialogItemRectangleNeedsWindowItemAndRectangle) {
    RECT r{1, 2, 3, 4};
    // Without a window the call returns 0 and leaves the caller's rectangle as it was.
    EXPECT_EQ(0, GetDlgItemClientRect(nullptr, 5, &r));
    EXPECT_EQ(1, r.left);
}

// The right and bottom edges are exclusive: in a box 20 wide the frame is column 19, and the
// shadows of a raised one are 18 and 17.
TEST(UiRoutines, ButtonBoxFrameLeavesCornersOpen) {
    ui::DC* dc = ui::test::CreateSurfaceDC(40, 20);
    ASSERT_NE(nullptr, dc);
    const COLORREF white = RGB(255, 255, 255);
    DrawButtonBox(dc, RECT{0, 0, 20, 10}, 0, RGB(10, 200, 30), "");
    EXPECT_EQ(white, ui::GetPixel(dc, 0, 0));            // corner open
    EXPECT_EQ(kBoxFrame, ui::GetPixel(dc, 1, 0));        // top line
    EXPECT_EQ(kBoxFrame, ui::GetPixel(dc, 0, 1));        // left line
    EXPECT_EQ(kBoxHighlight, ui::GetPixel(dc, 1, 1));    // raised: light top-left
    EXPECT_EQ(kBoxShadow, ui::GetPixel(dc, 18, 5));      // dark right
    EXPECT_EQ(kBoxShadow, ui::GetPixel(dc, 17, 5));      // second shadow line
    EXPECT_EQ(RGB(10, 200, 30), ui::GetPixel(dc, 8, 4)); // face
    // A colour of -1 selects the standard face. Column 37 is where a raised box would have its
    // second shadow line.
    DrawButtonBox(dc, RECT{20, 0, 40, 10}, 1, -1, nullptr);
    EXPECT_EQ(kBoxShadow, ui::GetPixel(dc, 21, 1));      // pressed: dark top-left
    EXPECT_EQ(kBoxFace, ui::GetPixel(dc, 37, 5));        // no raised shadow
    FillRectColor(dc, 0, 12, 4, 4, RGB(1, 2, 3));
    // The last two numbers are width and height, so (3, 15) is the far corner of the filled area.
    EXPECT_EQ(RGB(1, 2, 3), ui::GetPixel(dc, 3, 15));
    EXPECT_EQ(RGB(1, 2, 3), ui::GetBkColor(dc));
    ui::test::DeleteSurfaceDC(dc);
}

}  // namespace
