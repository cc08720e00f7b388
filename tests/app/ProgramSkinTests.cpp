// The program-wide skin bitmaps through the program's start-up: a bitmap loaded by number
// is what a skinned knob of a dialog draws as its face.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "controls/DIB.h"
#include "app/MainFrame.h"
#include "controls/Knob.h"
#include "mixer/SctrlBitmap.h"

namespace {

class ProgramSkinTest : public apptest::ProgramFixture {};

COLORREF PixelOf(HWND hwnd, int x, int y) {
    ui::UpdateWindow(hwnd);
    ui::DC* dc = ui::GetDC(hwnd);
    const COLORREF c = ui::GetPixel(dc, x, y);
    ui::ReleaseDC(hwnd, dc);
    return c;
}

TEST_F(ProgramSkinTest, AKnobWithASkinElementDrawsTheLoadedBitmap) {
    Start();
    controls::CDIB face;
    ASSERT_EQ(1, face.Create(30, 30, 3));
    for (int i = 0; i < 30 * 30; ++i) {
        uint8_t* p = face.Bits() + (i / 30) * face.RowBytes() + (i % 30) * 3;
        p[0] = 0;
        p[1] = 0;
        p[2] = 200;
    }
    const std::vector<uint8_t> bytes = controls::MakeBmpFile(face);
    std::ofstream(dir_ + "knobface.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    mixer::SctrlInitBitmapCache(mixer::SctrlGlobalBitmapCache(), dir_.c_str());
    ASSERT_NE(nullptr, mixer::SctrlLoadGlobalBitmap("knobface.bmp", 41));

    HWND parent = GetKorMainFrame()->Handle();
    controls::CVujKnob knob;
    ASSERT_TRUE(knob.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 50, 50}, parent, 7));
    knob.Setup(7, 100, 50, RGB(0, 0, 0), 0, parent, controls::kKnobPointerFull);
    knob.SetSkinElement(41);
    knob.Invalidate(true);
    EXPECT_EQ(RGB(200, 0, 0), PixelOf(knob, 25, 5));
    EXPECT_EQ(RGB(200, 0, 0), PixelOf(knob, 3, 27));
    knob.Destroy();
    mixer::SctrlClearBitmapCache(mixer::SctrlGlobalBitmapCache());
}

}  // namespace
