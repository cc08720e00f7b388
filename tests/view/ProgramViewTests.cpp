// The track view inside the program: a stereo WAV opened through the application's own
// path gets a project window with the track view; a mouse drag marks a range, the space
// bar plays on the virtual device and the play cursor follows the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "app/Startup.h"
#include "core/CrashGuard.h"
#include "core/ErrorLog.h"
#include "core/GlobalInfo.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "core/PaneCoords.h"
#include "platform/base/Thread.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "core/InsertProjekt.h"
#include "core/PlayListEntry.h"
#include "engine/render/TrackRouting.h"
#include "project/Envelopes.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/PaneScroll.h"
#include "view/Rulers.h"
#include "view/TrackHeader.h"
#include "view/ViewInput.h"
#include "view/ViewSetup.h"
#include "view/TrackView.h"
#include "view/ViewInstall.h"
#include "support/WaitUntil.h"
#include "core/services/MixerService.h"
#include "engine/render/MasterOutput.h"
#include "engine/devices/PlayUnit.h"
#include "engine/render/TrackMeters.h"
#include "engine/render/VipMix.h"
#include "view/VipSkin.h"
#include "support/TestPaths.h"

using apptest::AppFixture;

namespace {

std::string Artifact(const char* name) {
    plat::CreateFolders(kortest::ArtifactsDir());
    return std::string(kortest::ArtifactsDir()) + "/" + name;
}

using apptest::WriteStereoWav;

class ProgramViewTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        InstallAppWindowHooks();
        plat::IniWriteString(ini_.c_str(), "Tip", "StartUp", "1");  // no start dialog
        plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
        plat::IniWriteString(ini_.c_str(), "Factors", "Flags", "1");  // the view follows playback
        WriteSettings();
        // The devices play only when the test steps their clock.
        plat::VirtualDeviceConfig cfg[2];
        cfg[0].vd_KeepOutput = cfg[1].vd_KeepOutput = 0;
        cfg[0].vd_Stepped = cfg[1].vd_Stepped = 1;
        std::snprintf(cfg[1].vd_Name, sizeof cfg[1].vd_Name, "Second Device");
        plat::VirtualSetWaveDevices(cfg, 2);
        ui::test::OnNextModalDialog(nullptr);
        wav_ = dir_ + "song.wav";
        WriteStereoWav(wav_, 44100 * 4);
        doc_ = OpenOnCommandLine(wav_);
        ASSERT_NE(doc_, nullptr);
        pi_ = doc_->m_Projekt;
        ASSERT_NE(pi_, nullptr);
        ASSERT_NE(doc_->m_Frame, nullptr);
        view_ = dynamic_cast<CKor4View*>(doc_->m_Frame->GetActiveView());
        ASSERT_NE(view_, nullptr) << "the project window shows the track view";
        Pump(5);
    }
    void TearDown() override {
        ui::test::OnNextModalDialog(nullptr);
        if (Global) app_->ExitInstance();
        LeaveCrashGuard();
        std::filesystem::remove_all(dir_);
    }
    static void Pump(int rounds) {
        for (int i = 0; i < rounds; ++i) ui::PumpPendingMessages();
    }
    // A tenth of a second of the device clock, between refills of the playback thread.
    static void StepDevice() {
        auto refilled = [] { return PlaybackQueueCount() == 0 && PlaybackBusySince() == 0 && WaitPlaybackThreadIdle(0); };
        ASSERT_TRUE(kortest::WaitUntil(refilled));
        plat::VirtualStep(4410);
        ASSERT_TRUE(kortest::WaitUntil(refilled));
    }
    // Pumps until the housekeeping timer shows a play cursor beyond `after`.
    int32_t CursorBeyond(int32_t after) {
        int32_t shown = -1;
        kortest::WaitUntil([&] { return (shown = ShownPlayCursor(pi_)) > after; }, [] { ui::PumpPendingMessages(); });
        return shown;
    }
    // Settings written before start-up.
    virtual void WriteSettings() {}
    const PaneView& Pane() const { return TrackOfIndex(pi_, 0)->si_Panes[0]; }
    int32_t Width() const { return Pane().pv_VisibleEnd - Pane().pv_VisibleStart; }
    // A right click as the mouse does it; the popup it opens (if any) chooses `choice`.
    static void RightClick(HWND h, int x, int y, UINT choice) {
        ui::test::ChooseNextPopupItem(choice);
        ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kRightDown, x, y, 0));
        ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kRightUp, x, y, 0));
        ui::PumpPendingMessages();
    }
    static void Key(HWND h, UINT vk, uint32_t keys = 0) {
        ASSERT_TRUE(ui::test::SendKey(h, vk, true, keys));
        ASSERT_TRUE(ui::test::SendKey(h, vk, false, keys));
        ui::PumpPendingMessages();
    }
    HWND Frame() const { return GetKorMainFrame()->Handle(); }
    // A virtual project of `tracks` tracks in its own window, with the song inserted at 0 on
    // the first tracks.
    CKor4Doc* NewVip(int32_t tracks) {
        std::snprintf(vipName_, sizeof vipName_, "multi.VIP");
        std::snprintf(vipFolder_, sizeof vipFolder_, "%s", dir_.c_str());
        NewProjectParams p{};
        p.np_Length = 44100 * 8;
        p.np_Bits = 16;
        p.np_Format = 1;
        p.np_Tracks = tracks;
        p.np_Name = vipName_;
        p.np_Folder = vipFolder_;
        p.np_Kind = kProjektVip;
        p.np_Rate = 44100;
        GlobalNewProjectParams = &p;
        app_->OpenNewProjectWindow();
        GlobalNewProjectParams = nullptr;
        CKor4Doc* doc = FindProjectDocument(GlobalNewProjekt);
        if (!doc) return nullptr;
        Global->sb_CurrentWave = pi_;
        pi_->pi_RangeInfo.ri_Left = 0;
        pi_->pi_RangeInfo.ri_Right = pi_->pi_Length;
        InsertProjektIntoVIP(doc->m_Projekt, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, nullptr, 1, nullptr, 0, 0);
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
        return doc;
    }
    static CKor4View* ViewOf(CKor4Doc* doc) { return dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView()); }
    COLORREF Pixel(int x, int y) {
        ui::DC* dc = ui::GetDC(view_->Handle());
        const COLORREF c = ui::GetPixel(dc, x, y);
        ui::ReleaseDC(view_->Handle(), dc);
        return c;
    }

    std::string wav_;
    char vipName_[64] = "", vipFolder_[512] = "";
    CKor4Doc* doc_ = nullptr;
    ProjektInfo* pi_ = nullptr;
    CKor4View* view_ = nullptr;
};

TEST_F(ProgramViewTest, DragMarksARangeAndTheSpaceBarPlaysWithAFollowingCursor) {
    EXPECT_EQ(pi_->pi_Length, 44100 * 4);
    const PaneView& v = Pane();
    ASSERT_GT(v.pv_Width, 100) << "the layout placed the track";
    EXPECT_EQ(v.pv_VisibleStart, 0);
    EXPECT_EQ(v.pv_VisibleEnd, pi_->pi_Length);
    const int y = v.pv_Top + v.pv_Height / 4;
    const int x0 = v.pv_Left + v.pv_Width / 4, x1 = v.pv_Left + v.pv_Width / 2;
    const COLORREF outside = Pixel(x1 + 40, y);

    HWND h = view_->Handle();
    ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kLeftDown, x0, y, 0));
    ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kMouseMove, (x0 + x1) / 2, y, MK_LBUTTON));
    ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kMouseMove, x1, y, MK_LBUTTON));
    ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kLeftUp, x1, y, 0));
    Pump(3);
    const MarkedRange& r = pi_->pi_RangeInfo;
    EXPECT_EQ(r.ri_Left, PixelToSamplePos(&v, x0));
    EXPECT_EQ(r.ri_Right, PixelToSamplePos(&v, x1));
    EXPECT_LT(r.ri_Left, r.ri_Right);
    // The marked range shows inverted; beyond it the picture is as before.
    EXPECT_EQ(Pixel(x1 + 40, y), outside);
    EXPECT_EQ(Pixel((x0 + x1) / 2 + 1, v.pv_Top + 2), ~Pixel(x1 + 40, v.pv_Top + 2) & 0xFFFFFFu)
        << "inside the range the background is inverted";
    EXPECT_TRUE(ui::WriteWindowPng(Artifact("program_view_range.png").c_str(), h));

    // Space: playback of the marked range on the virtual device.
    view_->SetFocus();
    ASSERT_TRUE(ui::test::SendKey(h, VK_SPACE, true));
    ASSERT_TRUE(ui::test::SendKey(h, VK_SPACE, false));
    ASSERT_EQ(PlaybackRunning, 1) << "the space bar started playback";
    EXPECT_EQ(PlayProject, pi_);
    StepDevice();
    const int32_t first = CursorBeyond(-1);
    ASSERT_GE(first, r.ri_Left) << "the housekeeping timer drew the play cursor";
    StepDevice();
    const int32_t later = CursorBeyond(first);
    EXPECT_GT(later, first) << "the cursor follows the sound";
    EXPECT_LE(later, r.ri_Right);
    const int cx = SamplePosToPixel(&v, later);
    if (ShownPlayCursor(pi_) == later) {
        EXPECT_NE(Pixel(cx, v.pv_Top + 2), Pixel(cx + 3, v.pv_Top + 2)) << "a cursor line at x " << cx;
    }
    EXPECT_TRUE(ui::WriteWindowPng(Artifact("program_view_playing.png").c_str(), h));

    // Space again stops; the cursor line is gone.
    ASSERT_TRUE(ui::test::SendKey(h, VK_SPACE, true));
    ASSERT_TRUE(ui::test::SendKey(h, VK_SPACE, false));
    Pump(3);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_TRUE(kortest::WaitUntil([&] { return ShownPlayCursor(pi_) == -1; }, [] { ui::PumpPendingMessages(); }))
        << "the cursor line is gone";
}

// Each place of the wave window gives its own popup: the track body its project's popup at the
// release, the ruler the marker list (upper half) or the grid menu (lower half), the bars their
// zoom menus; a time display on the bottom bar is not taken for the bar. The chosen command
// acts on the project.
TEST_F(ProgramViewTest, RightClicksOpenThePopupOfWhatLiesUnderThemAndTheirCommandsAct) {
    HWND h = view_->Handle();
    const PaneView& v = Pane();
    const int bodyX = v.pv_Left + v.pv_Width / 2, bodyY = v.pv_Top + v.pv_Height / 2;
    const int32_t all = Width();
    RightClick(h, bodyX, bodyY, 32781);  // "Range all": only in the body's popup
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 0);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, pi_->pi_Length);
    RightClick(h, bodyX, bodyY, 32772);  // "Zoom In"
    EXPECT_EQ(Width(), all / 2);

    // Ruler, upper half: the marker list; a marker at the cursor, then picked from the list.
    SetMarkedRange(pi_, 30000, 30000);
    const RECT ruler = RulerRect(pi_, 0);
    ASSERT_GT(ruler.bottom - ruler.top, 4);
    RightClick(h, bodyX, ruler.top + 2, 33562);  // "Marker with Auto Number"
    ASSERT_NE(ListFirst(&pi_->pi_MarkerList), nullptr) << "the locator popup set a marker";
    const PlayListEntry* marker = FromNode<PlayListEntry>(ListFirst(&pi_->pi_MarkerList));
    EXPECT_EQ(marker->ple_SourceStart, 30000);
    SetMarkedRange(pi_, 90000, 90000);
    RightClick(h, bodyX, ruler.top + 2, kCmdMarker);  // the first marker of the list
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 30000);
    EXPECT_EQ(pi_->pi_CurrentMarker, marker);

    // Ruler, lower half: the grid menu.
    RightClick(h, bodyX + 37, ruler.bottom - 2, 32882);  // "Show Grid", away from the marker
    const ProjektViewState* vs = ViewStateOf(pi_, false);
    ASSERT_NE(vs, nullptr);
    EXPECT_EQ(vs->vw_Grid.pg_GridOn, 1);

    // A time display on the bottom bar shows no bar menu; the bar beside it does.
    ASSERT_GT(vs->vw_TimeDisplayCount[0], 0);
    const HeaderElement& td = vs->vw_TimeDisplays[0][0];
    const RECT& bar = vs->vw_HScroll[0];
    ASSERT_LT(td.he_X + td.he_Width, bar.right - 4);
    const int32_t zoomed = Width();
    ui::test::ChooseNextPopupItem(33145);  // "Zoom Level 1s": only in the bar's menu
    ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kRightDown, td.he_X + 2, td.he_Y + 2, 0));
    ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kRightUp, td.he_X + 2, td.he_Y + 2, 0));
    EXPECT_EQ(Width(), zoomed) << "the time display is not the scroll bar";
    RightClick(h, bar.right - 3, (bar.top + bar.bottom) / 2, 33145);
    EXPECT_EQ(Width(), 44100);

    // The vertical bar: its menu zooms the value range.
    const RECT& vbar = vs->vw_VScroll[0];
    const float span = Pane().pv_UpperValue - Pane().pv_LowerValue;
    RightClick(h, (vbar.left + vbar.right) / 2, (vbar.top + vbar.bottom) / 2, 32794);  // "Zoom In Track"
    EXPECT_FLOAT_EQ(Pane().pv_UpperValue - Pane().pv_LowerValue, span / 2);
    EXPECT_TRUE(ui::WriteWindowPng(Artifact("program_view_popups.png").c_str(), h));
}

// The menus of the project window and the keys reach the view's zoom, scroll and pane
// commands, with their check marks.
TEST_F(ProgramViewTest, ZoomScrollAndPaneCommandsComeFromTheMenuBarAndTheKeys) {
    HWND h = view_->Handle();
    const int32_t all = Width();
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), 32772));  // View > Zoom In
    ui::PumpPendingMessages();
    EXPECT_EQ(Width(), all / 2);
    view_->SetFocus();
    Key(h, VK_DOWN);  // Zoom Out: the view at the start grows to the right only
    EXPECT_EQ(Width(), all / 2 + all / 4);
    Key(h, VK_UP);
    Key(h, VK_UP);
    const int32_t w = (all / 2 + all / 4) / 4;
    ASSERT_EQ(Width(), w);
    ASSERT_EQ(Pane().pv_VisibleStart, 0);
    Key(h, VK_NEXT);  // Section Right
    EXPECT_EQ(Pane().pv_VisibleStart, w);
    Key(h, VK_HOME, MK_CONTROL);  // Section to Beginning
    EXPECT_EQ(Pane().pv_VisibleStart, 0);
    Key(h, VK_RIGHT);  // one scroll step
    EXPECT_EQ(Pane().pv_VisibleStart, w / 12);

    // Panes: the menu's check mark follows; Shift+B goes back to one pane.
    bool enabled = false, checked = false;
    std::string text;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(Frame(), 32787, &enabled, &checked, &text));
    EXPECT_TRUE(checked);
    EXPECT_NE(text.find("Shft+B"), std::string::npos) << text;
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), 32789));
    ui::PumpPendingMessages();
    EXPECT_EQ(pi_->pi_Displays, 3);
    ASSERT_TRUE(ui::test::GetMenuBarItemState(Frame(), 32789, &enabled, &checked, &text));
    EXPECT_TRUE(checked);
    view_->UpdateWindow();
    EXPECT_EQ(view_->paneRect[1].right, view_->paneRect[2].left) << "panes 1 and 2 side by side";
    Key(h, 'B', MK_SHIFT);
    EXPECT_EQ(pi_->pi_Displays, 1);
}

// The settings file decides what the wheel does and which mouse mode the view works in.
class ProgramViewSettingsTest : public ProgramViewTest {
protected:
    void WriteSettings() override {
        plat::IniWriteString(ini_.c_str(), "Factors", "MouseWheelAction0", "2");  // plain: zoom
        plat::IniWriteString(ini_.c_str(), "Factors", "MouseWheelAction2", "1");  // Ctrl: scroll
        plat::IniWriteString(ini_.c_str(), "Special", "MouseMode", "1");          // ranges
        plat::IniWriteString(ini_.c_str(), "Factors", "VerticalViewSplit", "30");
    }
};

TEST_F(ProgramViewSettingsTest, WheelActionsMouseModeAndPaneSplitComeFromTheSettings) {
    HWND h = view_->Handle();
    const PaneView& v = Pane();
    const int x = v.pv_Left + v.pv_Width / 2, y = v.pv_Top + v.pv_Height / 2;
    const int32_t all = Width();
    ASSERT_TRUE(ui::test::SendWheel(h, x, y, 120, 0));
    EXPECT_EQ(Width(), all / 2) << "action 2 zooms";
    const int32_t start = Pane().pv_VisibleStart;
    ASSERT_TRUE(ui::test::SendWheel(h, x, y, -120, MK_CONTROL));
    EXPECT_EQ(Pane().pv_VisibleStart, start + all / 2 / 12) << "Ctrl: action 1 scrolls a step";

    // Ranges mode: the period key switches to objects mode while it is held.
    EXPECT_EQ(ViewInputSettings.vis_MouseMode, 1);
    view_->SetFocus();
    ASSERT_TRUE(ui::test::SendKey(h, VK_OEM_PERIOD, true));
    EXPECT_EQ(ViewInputSettings.vis_MouseMode, 2);
    ASSERT_TRUE(ui::test::SendKey(h, VK_OEM_PERIOD, false));
    EXPECT_EQ(ViewInputSettings.vis_MouseMode, 1);

    // Two panes split at 30 percent of the area below the ruler strips.
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), 32788));
    view_->UpdateWindow();
    const RECT& a = view_->paneRect[0];
    const RECT& b = view_->paneRect[1];
    const int32_t top = RulerRect(pi_, 0).top, height = b.bottom - top;
    EXPECT_NEAR(a.bottom - top, height * 0.3, 1.0) << "pane 0 ends at 30 percent";
}

// The header controls of a virtual project: right clicks on a track's output and record
// buttons make it current and route it; releases over a track or a selected object give
// their popups.
TEST_F(ProgramViewTest, HeaderAndTrackPopupsOfAVirtualProjectActOnTheCurrentTrack) {
    CKor4Doc* doc = NewVip(3);
    ASSERT_NE(doc, nullptr);
    ProjektInfo* vip = doc->m_Projekt;
    CKor4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    view->UpdateWindow();
    HWND h = view->Handle();
    SampleInfo* second = TrackOfIndex(vip, 1);
    ASSERT_NE(second, nullptr);
    const TrackControls* tc = TrackControlsOf(second);
    const HeaderElement& out = tc->tc_Controls[kTcPlayDevice];
    ASSERT_GT(out.he_Height, 0) << "the header column shows the output button";
    RightClick(h, out.he_X + out.he_Width / 2, out.he_Y + out.he_Height / 2, kCmdOutputDevice + 1);
    EXPECT_EQ(GetCurrentTrack(vip), 1);
    EXPECT_EQ(TrackOutputTarget(second), 1) << "routed to the second device";
    EXPECT_NE(std::string(tc->tc_Controls[kTcPlayDevice].he_Text).find("2"), std::string::npos);

    const HeaderElement& rec = tc->tc_Controls[kTcRecord];
    ASSERT_GT(rec.he_Height, 0);
    RightClick(h, rec.he_X + rec.he_Width / 2, rec.he_Y + rec.he_Height / 2, kCmdInputLeft);
    EXPECT_EQ(second->si_TrackSettings[kTsRecordChannels], kChLeft);
    EXPECT_NE(std::string(tc->tc_Controls[kTcRecordDevice].he_Text).find("l"), std::string::npos);

    // A track without a selected object: the track popup zooms the track window.
    SampleInfo* third = TrackOfIndex(vip, 2);
    const PaneView& tv = third->si_Panes[0];
    RightClick(h, tv.pv_Left + tv.pv_Width - 20, tv.pv_Top + tv.pv_Height / 2, 32794);  // "Zoom In Track"
    EXPECT_EQ(GetCurrentTrack(vip), 2);
    EXPECT_EQ(vip->pi_VisibleEndChannels[0] - vip->pi_VisibleStartChannels[0], 2);

    // A selected object: the object popup.
    SampleInfo* first = TrackOfIndex(vip, 0);
    ASSERT_NE(ListFirst(&first->si_PlayList), nullptr);
    PlayListEntry* o = FromNode<PlayListEntry>(ListFirst(&first->si_PlayList));
    o->ple_Flags |= 0x1;
    SetMarkedRange(vip, 44100, 88200);
    view->UpdateWindow();
    const PaneView& ov = first->si_Panes[0];
    RightClick(h, SamplePosToPixel(&ov, 22050), ov.pv_Top + ov.pv_Height / 2, 32773);  // "Zoom to Range"
    EXPECT_EQ(ov.pv_VisibleStart, 44100);
    EXPECT_EQ(ov.pv_VisibleEnd, 88200);
    EXPECT_TRUE(ui::WriteWindowPng(Artifact("program_view_vip_popups.png").c_str(), h));
}

// The repair check of a virtual project runs when its window is redrawn (faulty objects
// without a source go) and after a mouse edit (objects of no length go as well); once a
// second at most, so the test waits for each. A project of fixed length that would grow keeps
// its view inside it.
TEST_F(ProgramViewTest, RepairChecksAndViewClampingRunWhereTheViewCallsThem) {
    CKor4Doc* doc = NewVip(4);
    ASSERT_NE(doc, nullptr);
    ProjektInfo* vip = doc->m_Projekt;
    CKor4View* view = ViewOf(doc);
    Global->sb_CurrentWave = pi_;
    for (int32_t track : {2, 3})
        ASSERT_NE(InsertProjektIntoVIP(vip, 44100 * 5, track, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, nullptr, 1, nullptr, 0, 0),
                  nullptr);
    SampleInfo* noSource = TrackOfIndex(vip, 2);
    SampleInfo* noLength = TrackOfIndex(vip, 3);
    ASSERT_EQ(noSource->si_Objects, 1);
    ASSERT_EQ(noLength->si_Objects, 1);
    FromNode<PlayListEntry>(ListFirst(&noSource->si_PlayList))->ple_PI = nullptr;
    PlayListEntry* empty = FromNode<PlayListEntry>(ListFirst(&noLength->si_PlayList));
    empty->ple_EndZeit = empty->ple_StartZeit;
    auto waitFor = [](const std::function<bool()>& done, const std::function<void()>& step) {
        const uint32_t start = plat::TickCount();
        while (!done() && plat::TickCount() - start < 5000) {
            step();
            ui::PumpPendingMessages();
        }
    };
    waitFor([&] { return noSource->si_Objects == 0; }, [&] { InvalidateProjectWindow(vip, 0); });
    EXPECT_EQ(noSource->si_Objects, 0) << "the redraw's check removed the object without a source";
    EXPECT_EQ(noLength->si_Objects, 1) << "the redraw's check keeps objects of no length";

    const PaneView& pv = TrackOfIndex(vip, 0)->si_Panes[0];
    HWND h = view->Handle();
    waitFor([&] { return noLength->si_Objects == 0; }, [&] {
        ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kLeftDown, pv.pv_Left + 50, pv.pv_Top + 5, 0));
        ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kLeftUp, pv.pv_Left + 50, pv.pv_Top + 5, 0));
    });
    EXPECT_EQ(noLength->si_Objects, 0) << "the check after the mouse edit removed the object of no length";
    std::ifstream log(CrashLogPath(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ple_PI==0"), std::string::npos);
    EXPECT_NE(text.find("Remove NullSizeObject"), std::string::npos);

    // A virtual project of fixed length does not grow: its view and its marked range are held
    // inside it.
    vip->pi_State |= 0x100000;
    SampleInfo* first = TrackOfIndex(vip, 0);
    const int32_t length = vip->pi_Length, w = length / 4;
    for (ListNode* n = ListFirst(&vip->pi_Tracks); n; n = ListNext(n)) {
        PaneView& v = FromNode<SampleInfo>(n)->si_Panes[0];
        v.pv_VisibleStart = length - w - w / 2;
        v.pv_VisibleEnd = length - w / 2;
    }
    vip->pi_RangeInfo.ri_Left = length - 10;
    vip->pi_RangeInfo.ri_Right = length + 5000;  // left over from a longer project
    SetActivePane(vip, 0);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), 32777));  // View > Section Right
    EXPECT_EQ(first->si_Panes[0].pv_VisibleEnd, length);
    EXPECT_EQ(first->si_Panes[0].pv_VisibleStart, length - w);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right, length);
}

// A track's visible volume envelope is drawn over its objects and scales what their
// waveforms show.
TEST_F(ProgramViewTest, VisibleEnvelopesOfAVirtualProjectDrawAndScaleTheWaveform) {
    CKor4Doc* doc = NewVip(2);
    ASSERT_NE(doc, nullptr);
    ProjektInfo* vip = doc->m_Projekt;
    CKor4View* view = ViewOf(doc);
    HWND h = view->Handle();
    SampleInfo* si = TrackOfIndex(vip, 0);
    ASSERT_EQ(si->si_Objects, 1);
    const PlayListEntry* o = FromNode<PlayListEntry>(ListFirst(&si->si_PlayList));
    const PaneView& pv = si->si_Panes[0];
    auto pixel = [&](int x, int y) {
        ui::DC* dc = ui::GetDC(h);
        const COLORREF c = ui::GetPixel(dc, x, y);
        ui::ReleaseDC(h, dc);
        return c;
    };
    // The loud sine fills its columns: the colour an eighth down the object is the waveform's.
    const int x0 = SamplePosToPixel(&pv, o->ple_StartZeit + 44100), x1 = SamplePosToPixel(&pv, o->ple_StartZeit + 88200);
    view->UpdateWindow();
    const COLORREF wave = pixel(x0 + 1, pv.pv_Top + pv.pv_Height / 8);
    auto waveColumns = [&] {
        int n = 0;
        for (int x = x0; x < x1; x += 3)
            for (int y = pv.pv_Top + 2; y < pv.pv_Top + pv.pv_Height / 2 - 2; ++y)
                if (pixel(x, y) == wave) ++n;
        return n;
    };
    const int loud = waveColumns();
    ASSERT_GT(loud, 0) << "the loud object shows its waveform";

    // The volume envelope at an eighth of full level: drawn over the object, and the
    // waveform shrinks with it.
    constexpr int32_t kEighth = -32768 + 65536 / 8;
    si->si_Flags |= kTfVolumeEnvelope;
    ASSERT_NE(AddEnvelopePoint(si, 44100, kEighth, 0, 0, 1), nullptr);
    ASSERT_NE(AddEnvelopePoint(si, 44100 * 3, kEighth, 0, 0, 1), nullptr);
    InvalidateProjectWindow(vip, 0);
    EXPECT_LT(waveColumns(), loud / 4) << "the envelope scales the waveform down";
    const int mx = SamplePosToPixel(&pv, 44100 * 3), my = EnvelopeValueToPixel(&pv, kEighth, 0);
    EXPECT_EQ(pixel(mx - 1, my - 1), COLORREF(VolumeEnvelopeColour)) << "the point's marker at " << mx << "," << my;
    const int lx = SamplePosToPixel(&pv, 44100 * 2);
    bool line = false;
    for (int dy = -1; dy <= 1; ++dy) line = line || pixel(lx, my + dy) == COLORREF(VolumeEnvelopeColour);
    EXPECT_TRUE(line) << "the segment between the points";
    EXPECT_TRUE(ui::WriteWindowPng(Artifact("program_view_envelope.png").c_str(), h));
}

TEST_F(ProgramViewTest, TrackMetersOfAVirtualProjectMoveWhilePlaying) {
    CKor4Doc* doc = NewVip(2);
    ASSERT_NE(doc, nullptr);
    ProjektInfo* vip = doc->m_Projekt;
    CKor4View* view = ViewOf(doc);
    HWND h = view->Handle();
    view->UpdateWindow();
    Pump(3);
    SampleInfo* first = TrackOfIndex(vip, 0);
    SampleInfo* second = TrackOfIndex(vip, 1);
    // Stereo tracks meter themselves (a mono track meters through the right track of its pair).
    first->si_Channels = 2;
    const SkinMeter& m = TrackControlsOf(first)->tc_Meters[0];
    ASSERT_GT(m.me_Length, 0) << "the track header shows its meters";
    EXPECT_TRUE(first->si_Meters[0].tm_Flags & kMeterVisible) << "the meter record follows the skin meter";
    auto pixel = [&](int x, int y) {
        ui::DC* dc = ui::GetDC(h);
        const COLORREF c = ui::GetPixel(dc, x, y);
        ui::ReleaseDC(h, dc);
        return c;
    };
    // The object's sine (peak 20000) lights most of the meter.
    const int mx = m.me_X + m.me_Length / 2, my = m.me_Y + 1;
    const COLORREF idle = pixel(mx, my);

    view->SetFocus();
    Key(h, VK_SPACE);
    ASSERT_EQ(PlaybackRunning, 1) << "the space bar plays the virtual project";
    EXPECT_EQ(PlayProject, vip);
    StepDevice();
    ASSERT_TRUE(kortest::WaitUntil([&] { return first->si_Meters[0].tm_Level > 0; }, [] { ui::PumpPendingMessages(); }))
        << "the follower hands the track's meter records to its meters";
    StepDevice();
    kortest::WaitUntil([&] { return pixel(mx, my) != idle; }, [] { ui::PumpPendingMessages(); });
    EXPECT_NE(pixel(mx, my), idle) << "the meter moved";
    EXPECT_GE(first->si_Meters[0].tm_Level, 19000) << "the mixed sine's peak";
    EXPECT_LE(first->si_Meters[0].tm_Level, 20001);
    EXPECT_GT(first->si_Meters[0].tm_PeakHold, 0);
    EXPECT_EQ(second->si_Meters[0].tm_Level, 0) << "a silent track's meter stays down";
    EXPECT_TRUE(ui::WriteWindowPng(Artifact("program_view_vip_meters.png").c_str(), h));
    const int32_t hold = first->si_Meters[0].tm_PeakHold;
    Key(h, VK_SPACE);
    Pump(3);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(first->si_Meters[0].tm_Level, 0) << "stopping drops the levels";
    EXPECT_EQ(first->si_Meters[0].tm_PeakHold, hold) << "the hold stays until the next start";
}

}  // namespace
