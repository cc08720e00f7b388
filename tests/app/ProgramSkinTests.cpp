// The program-wide skin bitmaps through the program's start-up: a bitmap loaded by number
// is what a skinned knob of a dialog draws as its face.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "controls/DIB.h"
#include "app/MainFrame.h"
#include "controls/Knob.h"
#include "mixer/SctrlBitmap.h"
#include "app/ProgramSettings.h"
#include "app/ProjectWindows.h"
#include "controls/SkinFolders.h"
#include "platform/ui/Loop.h"
#include "view/HeaderLabels.h"
#include "view/VipSkin.h"

namespace {

class ProgramSkinTest : public apptest::ProgramFixture {
protected:
    CKor4Doc* NewRamProject(const char* name) {
        return apptest::NewRamProject(app_, name, dir_, name_, folder_, sizeof name_);
    }
    char name_[64] = {};
    char folder_[512] = {};
};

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

// The shipped skins in the project window's system menu: the second skin is listed after the
// default one and choosing it reloads the header skin from its folder and keeps the choice
// in the settings; the console's kind lists its skins the same way.
TEST_F(ProgramSkinTest, ShippedSkinsAreListedAndChosen) {
    Start();
    CKor4Doc* doc = NewRamProject("skins.RAP");
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ("", Settings.VIPSkin);
    // Open the menu once to learn where the second skin is.
    ui::test::ChooseNextPopupItem(1);  // no such item: the menu closes
    ui::SendMessage(doc->m_Frame->Handle(), WM_SYSCOMMAND, ui::SC_MOUSEMENU, 0);
    const std::vector<ui::MenuItem> menu = doc->m_Frame->systemMenu;
    UINT compact = 0;
    for (const ui::MenuItem& m : menu)
        if (m.text == "Compact") compact = m.id;
    ASSERT_NE(0u, compact) << "the second shipped skin is listed";
    ui::test::ChooseNextPopupItem(compact);
    ui::SendMessage(doc->m_Frame->Handle(), WM_SYSCOMMAND, ui::SC_MOUSEMENU, 0);
    ui::PumpPendingMessages();
    EXPECT_STREQ("Compact", Settings.VIPSkin);
    EXPECT_NE(nullptr, std::strstr(VipSkin.vs_Folder, "/Compact/"));
    EXPECT_EQ(int32_t(RGB(0, 160, 255)), VipSkin.vs_HighlightColour);
    EXPECT_TRUE(SkinElementExists(kSkMuteButton, 0)) << "its bitmaps come from the bitmaps folder";
    std::vector<ui::MenuItem> console;
    EXPECT_EQ(2, controls::EnumSkinFolders(nullptr, 0, 2, 0, &console));
    ASSERT_EQ(2u, console.size());
    EXPECT_EQ("Default Skin", console[0].text);
    EXPECT_EQ("Compact", console[1].text);
    // The time-unit popup of the console offers them too.
    ui::test::ChooseNextPopupItem(console[1].id);
    EXPECT_EQ(int32_t(console[1].id), ShowTransportPopup(doc->m_Projekt, doc->m_Frame->Handle(), 1));
    // Back to the default skin.
    ui::test::ChooseNextPopupItem(kCmdFirstSkin);
    ui::SendMessage(doc->m_Frame->Handle(), WM_SYSCOMMAND, ui::SC_MOUSEMENU, 0);
    ui::PumpPendingMessages();
    EXPECT_STREQ("", Settings.VIPSkin);
    EXPECT_EQ(int32_t(RGB(255, 0, 0)), VipSkin.vs_HighlightColour);
}

}  // namespace
