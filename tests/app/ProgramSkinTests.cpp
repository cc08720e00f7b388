// The program-wide skin bitmaps through the program's start-up: a bitmap loaded by number
// is what a skinned knob of a dialog draws as its face.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "controls/DIB.h"
#include "app/frame/MainFrame.h"
#include "controls/Knob.h"
#include "controls/PopupContext.h"
#include "controls/Presets.h"
#include "controls/services/AnalyzerService.h"
#include "core/Paths.h"
#include "platform/base/File.h"
#include "platform/ui/Messages.h"
#include "mixer/skin/SctrlBitmap.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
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
    // The program's cache keeps what start-up loaded into it; only its folder changes.
    mixer::SctrlBitmapCache* cache = mixer::SctrlGlobalBitmapCache();
    std::snprintf(cache->searchPath, sizeof cache->searchPath, "%s", dir_.c_str());
    mixer::SctrlBitmap* loaded = mixer::SctrlLoadGlobalBitmap("knobface.bmp", 41);
    ASSERT_NE(nullptr, loaded);

    HWND parent = GetKorMainFrame()->Handle();
    controls::CVujKnob knob;
    ASSERT_TRUE(knob.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 50, 50}, parent, 7));
    knob.Setup(7, 100, 50, RGB(0, 0, 0), 0, parent, controls::kKnobPointerFull);
    knob.SetSkinElement(41);
    knob.Invalidate(true);
    EXPECT_EQ(RGB(200, 0, 0), apptest::WindowPixel(knob, 25, 5));
    EXPECT_EQ(RGB(200, 0, 0), apptest::WindowPixel(knob, 3, 27));
    knob.Destroy();
    mixer::SctrlReleaseBitmap(cache, loaded);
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

// The dynamic ids 34600 and up mean what the open popup's kind says: a skin popup chooses a
// skin, an analyzer's preset popup a palette, and once a popup has closed (chosen or not) the
// same id reaches nothing.
TEST_F(ProgramSkinTest, SharedPopupIdsFollowTheOpenMenu) {
    Start();
    CKor4Doc* doc = NewRamProject("shared.RAP");
    ASSERT_NE(doc, nullptr);
    HWND frame = GetKorMainFrame()->Handle();
    auto send = [&](UINT id) {
        ui::SendMessage(frame, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        ui::PumpPendingMessages();
    };
    auto update = [&](UINT id) {
        ui::CmdUI cmd;
        cmd.id = id;
        GetKorMainFrame()->UpdateCommand(&cmd);
        return cmd;
    };
    ASSERT_STREQ("", Settings.VIPSkin);
    {
        PopupScope open(kPopupProjectSkins);
        EXPECT_TRUE(update(34600).checked) << "the default skin is the current one";
        EXPECT_FALSE(update(34601).checked);
        send(34601);
    }
    EXPECT_STREQ("Compact", Settings.VIPSkin);
    send(34600);  // no popup open
    EXPECT_STREQ("Compact", Settings.VIPSkin) << "an id alone chooses nothing";

    // A stand-in analyzer and two palette presets.
    static VisuSettings analyzer{};
    static int applied = 0;
    auto& a = svc::analyzers::Patch();
    a.TopAnalyzerSettings = [] { return &analyzer; };
    a.ApplyTopAnalyzerSettings = [] { ++applied; };
    char folder[kMaxPath];
    controls::GetFxPresetFolder(folder);
    plat::CreateFolders(folder);
    for (const char* name : {"cold.pal", "warm.pal"}) apptest::WriteAll(std::string(folder) + name, "x");
    {
        PopupScope open(kPopupAnalyzerPresets);
        send(34600 + 301);
    }
    char second[64] = "";
    ASSERT_EQ(1, controls::BuildPresetMenu(nullptr, "pal", second, int32_t(sizeof second), 1));
    EXPECT_STREQ(second, analyzer.OsciPalette) << "palette preset 1";
    EXPECT_EQ(1, applied);
    {
        PopupScope open(kPopupAnalyzerPresets);
        EXPECT_TRUE(update(34600 + 301).checked) << "the palette in use";
        EXPECT_FALSE(update(34600 + 300).checked);
    }
    send(34600 + 300);
    EXPECT_STREQ(second, analyzer.OsciPalette);
    EXPECT_STREQ("Compact", Settings.VIPSkin);
    a.TopAnalyzerSettings = nullptr;
    a.ApplyTopAnalyzerSettings = nullptr;

    // A real popup closed without a choice leaves no kind behind.
    ui::test::ChooseNextPopupItem(1);  // no such item
    ShowRecordInputMenu(doc->m_Projekt, 0, POINT{10, 10}, frame);
    EXPECT_EQ(kPopupNone, CurrentPopupContext().kind);
    send(34600);
    EXPECT_STREQ("Compact", Settings.VIPSkin);
    controls::EnumSkinFolders(nullptr, 0, 0, 1, nullptr);
    EXPECT_STREQ("", Settings.VIPSkin);
}

}  // namespace
