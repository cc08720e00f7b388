/*
 * Paints the small entry pictures from tables of coloured boxes instead of loading bitmaps. Shape
 * turns an image number into its boxes, and both CreateTreeImages and DrawTreeImage fill them in
 * table order, so later boxes cover earlier ones. CreateTreeImages adds the pictures in rising
 * order, which makes a picture's place in the list equal to its image number.
 */
#include "filemanager/ui/TreeImages.h"

#include <span>

#include "filemanager/xAppPath.h"
#include "platform/ui/Gdi.h"

namespace fm {

namespace {

// Pixel edges within a 16 x 16 picture. As FillRect leaves out the right and bottom edges, {11, 9,
// 13, 10} covers two pixels across and one down.
struct Box {
    int l, t, r, b;
    COLORREF c;
};

constexpr COLORREF kInk = RGB(48, 48, 48), kPaper = RGB(250, 250, 250), kFolder = RGB(232, 190, 64),
                   kFolderLight = RGB(250, 222, 120), kMetal = RGB(168, 172, 180), kScreen = RGB(70, 130, 200),
                   kGreen = RGB(40, 170, 70), kRed = RGB(200, 50, 40), kBlue = RGB(50, 90, 200);

// Each picture as a few filled boxes, drawn in order on a white ground.
std::span<const Box> Shape(int image) {
    // An ink box with a second box one pixel smaller on each side leaves a one-pixel outline; most
    // pictures begin this way. The arrays are static because the returned span only points to them
    // and is read after Shape returns.
    static const Box unknownDrive[] = {{1, 5, 15, 12, kInk}, {2, 6, 14, 11, kMetal}};
    static const Box removable[] = {{1, 5, 15, 12, kInk}, {2, 6, 14, 11, kMetal}, {4, 8, 12, 9, kInk}};
    static const Box fixed[] = {{1, 5, 15, 12, kInk}, {2, 6, 14, 11, kMetal}, {11, 9, 13, 10, kGreen}};
    static const Box ram[] = {{2, 4, 14, 12, kInk}, {3, 5, 13, 11, kGreen}, {3, 12, 4, 14, kInk}, {7, 12, 8, 14, kInk},
                              {11, 12, 12, 14, kInk}};
    static const Box remote[] = {{1, 3, 15, 10, kInk}, {2, 4, 14, 9, kMetal}, {7, 10, 9, 15, kInk}, {3, 14, 13, 15, kInk}};
    static const Box closed[] = {{1, 4, 7, 6, kInk}, {1, 5, 15, 14, kInk}, {2, 6, 14, 13, kFolder}};
    // The first three boxes repeat the closed folder, and the last two lay a lighter front over
    // it.
    static const Box open[] = {{1, 4, 7, 6, kInk}, {1, 5, 15, 14, kInk}, {2, 6, 14, 13, kFolder}, {4, 8, 15, 14, kInk},
                               {5, 9, 14, 13, kFolderLight}};
    static const Box page[] = {{3, 1, 13, 15, kInk}, {4, 2, 12, 14, kPaper}};
    static const Box registered[] = {{3, 1, 13, 15, kInk}, {4, 2, 12, 14, kPaper}, {5, 5, 11, 7, kBlue}, {5, 9, 11, 11, kBlue}};
    static const Box program[] = {{1, 2, 15, 14, kInk}, {2, 5, 14, 13, kPaper}, {2, 3, 14, 4, kBlue}};
    static const Box computer[] = {{1, 1, 15, 11, kInk}, {2, 2, 14, 10, kScreen}, {6, 11, 10, 13, kInk}, {3, 13, 13, 15, kInk}};
    static const Box network[] = {{2, 2, 14, 14, kInk}, {3, 3, 13, 13, kScreen}, {3, 7, 13, 8, kGreen}, {7, 3, 8, 13, kGreen}};
    static const Box serial[] = {{1, 5, 15, 11, kInk}, {2, 6, 14, 10, kMetal}, {4, 7, 5, 8, kInk}, {7, 7, 8, 8, kInk},
                                 {10, 7, 11, 8, kInk}};
    static const Box parallel[] = {{1, 5, 15, 11, kInk}, {2, 6, 14, 10, kMetal}, {3, 7, 13, 8, kInk}};
    static const Box modem[] = {{1, 6, 15, 12, kInk}, {2, 7, 14, 11, kMetal}, {11, 9, 13, 10, kRed}};
    static const Box tcp[] = {{1, 1, 8, 8, kInk}, {2, 2, 7, 7, kScreen}, {8, 8, 15, 15, kInk}, {9, 9, 14, 14, kScreen},
                              {7, 7, 9, 9, kGreen}};
    static const Box ftp[] = {{2, 2, 14, 14, kInk}, {3, 3, 13, 13, kScreen}, {5, 7, 11, 9, kPaper}};
    static const Box link[] = {{1, 4, 7, 12, kInk}, {9, 4, 15, 12, kInk}, {7, 7, 9, 9, kGreen}};
    static const Box provider[] = {{2, 2, 14, 14, kInk}, {3, 3, 13, 13, kGreen}};
    static const Box domain[] = {{1, 3, 15, 13, kInk}, {2, 4, 14, 12, kScreen}, {5, 7, 11, 9, kInk}};
    // Gives arrays of different lengths one return type. The parameter is a reference, so the span
    // points to the static array and not to a copy.
    auto of = [](const auto& boxes) { return std::span<const Box>(boxes); };
    // These numbers must stay in step with those KindImageIndex and DriveTypeImage return.
    switch (image) {
    case 0: return of(unknownDrive);
    case 1: return of(removable);
    case 2: return of(fixed);
    case 3: return of(ram);
    case 4: return of(remote);
    case kImageClosedFolder: return of(closed);
    case kImageOpenFolder: return of(open);
    case 9: return of(registered);
    case 10: return of(modem);
    case 11: return of(computer);
    case 12: return of(network);
    case 13: return of(serial);
    case 14: return of(parallel);
    case 15: return of(ftp);
    case 16: return of(tcp);
    case 17: return of(link);
    case 18: return of(program);
    case 19: return of(provider);
    case 20: return of(domain);
    // Numbers without a picture of their own, such as 5, 8 and 21 to 25, draw a plain page; 25 is
    // what KindImageIndex gives for an ordinary file.
    default: return of(page);
    }
}

} // namespace

ui::HIMAGELIST CreateTreeImages() {
    ui::HIMAGELIST list = ui::ImageList_Create(16, 16);
    ui::DC* dc = ui::CreateCompatibleDC(nullptr);
    for (int i = 0; i < kTreeImageCount; ++i) {
        HBITMAP bm = ui::CreateBitmap(16, 16, 1, 32, nullptr);
        HBITMAP old = ui::SelectObject(dc, bm);
        const RECT all{0, 0, 16, 16};
        HBRUSH ground = ui::CreateSolidBrush(RGB(255, 255, 255));
        // The bitmap is created without initial bits, so the whole square is painted before the
        // boxes, which leave parts of it uncovered.
        ui::FillRect(dc, &all, ground);
        ui::DeleteObject(ground);
        for (const Box& b : Shape(i)) {
            const RECT r{b.l, b.t, b.r, b.b};
            HBRUSH br = ui::CreateSolidBrush(b.c);
            ui::FillRect(dc, &r, br);
            ui::DeleteObject(br);
        }
        // The bitmap must leave the device context before it is added to the list and deleted,
        // since GDI does not delete a bitmap that is still selected.
        ui::SelectObject(dc, old);
        ui::ImageList_Add(list, bm);
        ui::DeleteObject(bm);
    }
    ui::DeleteDC(dc);
    return list;
}

void DrawTreeImage(ui::DC* dc, int image, int x, int y) {
    for (const Box& b : Shape(image)) {
        // The box is shifted to the target: with x 100 and y 20, {1, 5, 15, 12} becomes {101, 25,
        // 115, 32}. Pixels outside the boxes keep what was there.
        const RECT r{x + b.l, y + b.t, x + b.r, y + b.b};
        HBRUSH br = ui::CreateSolidBrush(b.c);
        ui::FillRect(dc, &r, br);
        ui::DeleteObject(br);
    }
}

int SelectedImageOf(int image) { return image == kImageClosedFolder ? kImageOpenFolder : image; }

} // namespace fm
