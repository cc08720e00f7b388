// 24-bit image stretching of the skinned controls: exact copies at 1:1, the bilinear rows
// with the repeated-row smoothing worked out by hand, point sampling when halving, clipping
// to the target, and the refusals that leave the target untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls/BitmapItems.h"
#include "platform/ui/Gdi.h"

namespace {

using controls::StretchImage24;

// A 24-bit bottom-up image; pixel (c, r) counts from the bottom-left.
struct Image {
    BITMAPINFOHEADER h{};
    std::vector<uint8_t> bits;
    // The buffer takes its size from the header's biSizeImage, so the padding at the end of each
    // row is part of it and gets the fill value too.
    Image(int32_t w, int32_t rows, uint8_t fill = 0) {
        const RECT r{0, 0, w, rows};
        controls::InitImage24Header(&r, &h);
        bits.assign(h.biSizeImage, fill);
    }
    // Rows lie one stride apart, not 3 * width: in a 2-pixel-wide image, pixel (1, 1) starts at
    // byte 8 + 3 = 11. There is no range check, and the pointer goes stale once bits is resized.
    uint8_t* Px(int32_t c, int32_t r) { return &bits[size_t(r) * size_t(controls::Image24Stride(h.biWidth)) + 3 * size_t(c)]; }
    void Grey(int32_t c, int32_t r, uint8_t v) { std::memset(Px(c, r), v, 3); }
    // Reads only the first byte of each pixel, which stands for the whole pixel as long as the
    // image was filled with Grey.
    std::vector<int> Row(int32_t r) {
        std::vector<int> v;
        for (int32_t c = 0; c < h.biWidth; ++c) v.push_back(*Px(c, r));
        return v;
    }
};

TEST(Image24, StrideAndHeader) {
    // A row is 3 bytes per pixel rounded up to a multiple of 4: width 5 needs 15 bytes and takes
    // 16, width 101 needs 303 and takes 304.
    struct Case {
        int32_t width, stride;
    } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {100, 300}, {101, 304}};
    for (const Case& c : cases) {
        BITMAPINFOHEADER h{};
        uint8_t* bits = controls::CreateImage24(&h, c.width, 7);
        ASSERT_NE(bits, nullptr);
        EXPECT_EQ(controls::Image24Stride(c.width), c.stride) << c.width;
        EXPECT_EQ(h.biSizeImage, uint32_t(c.stride * 7)) << c.width;
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biBitCount, 24);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biHeight, 7);
        // The caller owns the pixels and releases them with free.
        std::free(bits);
    }
    BITMAPINFOHEADER h{};
    EXPECT_EQ(controls::CreateImage24(&h, 0, 5), nullptr);
    EXPECT_EQ(controls::CreateImage24(&h, 5, -1), nullptr);
}

TEST(StretchImage24, SameSizeIsAnExactCopy) {
    Image src(100, 50), dst(100, 50);
    // The i / 300 term adds the row number, so row r begins with 53 * r modulo 256. All 50 rows
    // start differently, and a swapped or shifted row can't pass.
    for (size_t i = 0; i < src.bits.size(); ++i) src.bits[i] = uint8_t(i * 7 + i / 300);
    EXPECT_EQ(StretchImage24(&src.h, src.bits.data(), &dst.h, dst.bits.data(), 0, 0, 100, 50, 0), 1);
    // At 100 pixels a row fills its 300 bytes exactly, so there is no padding that could make the
    // buffers differ.
    EXPECT_TRUE(dst.bits == src.bits);
}

// 2 x 2 into 4 x 4: columns interpolate in halves; target row 1 repeats source row 0 and is
// then averaged with the next computed row, row 3 repeats row 2.
TEST(StretchImage24, DoublingInterpolatesAndSmoothsRepeatedRows) {
    Image src(2, 2), dst(4, 4);
    src.Grey(0, 0, 0), src.Grey(1, 0, 200);
    src.Grey(0, 1, 100), src.Grey(1, 1, 100);
    ASSERT_EQ(StretchImage24(&src.h, src.bits.data(), &dst.h, dst.bits.data(), 0, 0, 4, 4, 0), 1);
    // Column 1 falls halfway between 0 and 200 and gives 100. Column 3 would need a pixel to the
    // right of the last one, so 200 is repeated.
    EXPECT_EQ(dst.Row(0), (std::vector<int>{0, 100, 200, 200}));
    // The repeated row 0, 100, 200, 200 averaged with the row of 100s above it: (0 + 100) / 2 = 50
    // and (200 + 100) / 2 = 150.
    EXPECT_EQ(dst.Row(1), (std::vector<int>{50, 100, 150, 150}));
    EXPECT_EQ(dst.Row(2), (std::vector<int>{100, 100, 100, 100}));
    EXPECT_EQ(dst.Row(3), (std::vector<int>{100, 100, 100, 100}));
    // Each channel on its own.
    EXPECT_EQ(dst.Px(1, 0)[0], 100);
    EXPECT_EQ(dst.Px(1, 0)[2], 100);
}

TEST(StretchImage24, HalvingTakesEverySecondPixel) {
    Image src(4, 4), dst(2, 2);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c) {
            uint8_t* p = src.Px(c, r);
            // Byte 0 mixes row and column, byte 1 follows only the row and byte 2 only the column,
            // so swapped axes or channels show up.
            p[0] = uint8_t(10 * r + c), p[1] = uint8_t(100 + r), p[2] = uint8_t(200 + c);
        }
    ASSERT_EQ(StretchImage24(&src.h, src.bits.data(), &dst.h, dst.bits.data(), 0, 0, 2, 2, 0), 1);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 2; ++c) {
            const uint8_t* p = dst.Px(c, r);
            // Target pixel (1, 1) must hold 22, 102, 202 from source pixel (2, 2). Averaging would
            // already fail at (0, 0), where 0, 1, 10 and 11 don't average to 0.
            EXPECT_EQ(p[0], 10 * 2 * r + 2 * c);
            EXPECT_EQ(p[1], 100 + 2 * r);
            EXPECT_EQ(p[2], 200 + 2 * c);
        }
}

// Rectangles in top-down coordinates on a bottom-up target: where the image lands, and that
// nothing is written outside the target's rows and pixels.
TEST(StretchImage24, RectanglesLandBottomUpAndAreClipped) {
    struct Case {
        const char* name;
        int32_t x, y, w, h;
        // The first row is 10 - y - h: y = 1 with height 3 gives 6, and y = 8 gives -1, which is
        // raised to 0 with all 3 rows kept. For y = -4 it is 11, above the last row 9, so nothing
        // is drawn; the -1 rows make the expected range empty.
        int32_t firstCol, firstRow, cols, rows;  // bottom-up rows that get the image
    } cases[] = {
        {"inside", 2, 1, 3, 3, 2, 6, 3, 3},
        {"past the top starts at row 0", 0, 8, 3, 3, 0, 0, 3, 3},
        {"negative x counts as 0", -5, 0, 3, 3, 0, 7, 3, 3},
        {"wider than the target", 8, 0, 3, 3, 8, 7, 2, 3},
        {"taller than the target", 0, -4, 3, 3, 0, 11, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image src(3, 3, 0xAB), dst(10, 10, 0x11);
        // Resized before any pointer into the pixels is taken. The header still describes 10 rows
        // of 32 bytes, so the guard is two further rows long.
        dst.bits.resize(dst.bits.size() + 64, 0x5A);  // a guard past the image
        // Clipping isn't a refusal: the result is 1 even when no pixel lands on the target.
        ASSERT_EQ(StretchImage24(&src.h, src.bits.data(), &dst.h, dst.bits.data(), c.x, c.y, c.w, c.h, 0), 1);
        for (int32_t r = 0; r < 10; ++r)
            for (int32_t col = 0; col < 10; ++col) {
                const bool in = col >= c.firstCol && col < c.firstCol + c.cols && r >= c.firstRow &&
                                r < c.firstRow + c.rows;
                ASSERT_EQ(*dst.Px(col, r), in ? 0xAB : 0x11) << "pixel " << col << "," << r;
            }
        for (size_t i = dst.bits.size() - 64; i < dst.bits.size(); ++i) ASSERT_EQ(dst.bits[i], 0x5A);
    }
}

TEST(StretchImage24, SourceStrideIsHonoured) {
    Image dst(2, 2);
    BITMAPINFOHEADER h{};
    const RECT r{0, 0, 2, 2};
    controls::InitImage24Header(&r, &h);
    std::vector<uint8_t> bits(2 * 16, 0xEE);  // rows of 16 bytes, only 6 used
    for (int row = 0; row < 2; ++row)
        for (int b = 0; b < 6; ++b) bits[size_t(16 * row + b)] = uint8_t(10 * row + b);
    // The last argument is the source's row length in bytes; the other tests pass 0 for rows of
    // the usual stride, which would be 8 here.
    ASSERT_EQ(StretchImage24(&h, bits.data(), &dst.h, dst.bits.data(), 0, 0, 2, 2, 16), 1);
    // Row 1 starts at byte 16, and the last byte of its second pixel is 10 + 5 = 15. Stepping by 8
    // would read the 0xEE filler instead.
    EXPECT_EQ(dst.Px(1, 1)[2], 15);
    EXPECT_EQ(dst.Px(0, 0)[0], 0);
}

TEST(StretchImage24, RefusalsLeaveTheTargetUntouched) {
    struct Case {
        const char* name;
        void (*change)(BITMAPINFOHEADER*);
        int32_t w, h;
    } cases[] = {
        {"8-bit source", [](BITMAPINFOHEADER* h) { h->biBitCount = 8; }, 4, 4},
        {"32-bit source", [](BITMAPINFOHEADER* h) { h->biBitCount = 32; }, 4, 4},
        {"OS/2 header", [](BITMAPINFOHEADER* h) { h->biSize = 12; }, 4, 4},
        {"RLE8", [](BITMAPINFOHEADER* h) { h->biCompression = 1; }, 4, 4},
        {"RLE4", [](BITMAPINFOHEADER* h) { h->biCompression = 2; }, 4, 4},
        {"empty source", [](BITMAPINFOHEADER* h) { h->biWidth = 0; }, 4, 4},
        {"zero width", [](BITMAPINFOHEADER*) {}, 0, 4},
        {"zero height", [](BITMAPINFOHEADER*) {}, 4, 0},
    };
    for (const Case& c : cases) {
        Image src(4, 4, 0x77), dst(4, 4, 0x33);
        // Only the header changes, after the pixels were allocated for 4 x 4 at 24 bits, so each
        // refusal comes from the header or the requested size alone.
        c.change(&src.h);
        const std::vector<uint8_t> before = dst.bits;
        EXPECT_EQ(StretchImage24(&src.h, src.bits.data(), &dst.h, dst.bits.data(), 0, 0, c.w, c.h, 0), 0) << c.name;
        EXPECT_TRUE(dst.bits == before) << c.name;
    }
}

TEST(BitmapItems, NewItemsAndTheLayersList) {
    controls::BitmapItem* plain = controls::NewBitmapItem();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->bi_Kind, 0);
    EXPECT_EQ(plain->bi_Bitmap, nullptr);
    EXPECT_EQ(plain->bi_BackgroundMode, 1);
    EXPECT_EQ(plain->bi_Transparent, COLORREF(0xFF00FF));
    controls::FreeBitmapItem(plain);

    ListHeader list;
    int32_t count = 0;
    ListInit(&list, &count);
    ui::DC* dc = ui::CreateCompatibleDC(nullptr);
    controls::BitmapItem* a = controls::CreateBitmapItem(&list, &count, dc, 30, 20, 0);
    // The last argument picks the kind, 0 for plain and 1 for second. Creation also links the item
    // into the list and raises the count.
    controls::BitmapItem* b = controls::CreateBitmapItem(&list, &count, dc, 8, 9, 1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(a->bi_Kind, controls::kBitmapItemPlain);
    EXPECT_EQ(b->bi_Kind, controls::kBitmapItemSecond);
    EXPECT_EQ(a->bi_Bitmap->width, 30);
    EXPECT_EQ(a->bi_Bitmap->height, 20);
    EXPECT_EQ(b->bi_Width, 8);
    EXPECT_EQ(ListLast(&list), AsNode(b)) << "appended";
    while (ListNode* n = ListTakeFirst(&list, &count)) controls::FreeBitmapItem(FromNode<controls::BitmapItem>(n));
    // The loop above has emptied the list and freed both items with their list links, so a and b
    // are no longer valid here.
    ui::DeleteDC(dc);
}

}  // namespace
