// The track view inside the program: a stereo WAV opened through the application's own
// path gets a project window with the track view; a mouse drag marks a range, the space
// bar plays on the virtual device and the play cursor follows the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "../app/AppTestEnv.h"
#include "app/MainFrame.h"
#include "app/ProjectWindows.h"
#include "app/Startup.h"
#include "core/CrashGuard.h"
#include "core/GlobalInfo.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/EngineState.h"
#include "engine/PlayUnits.h"
#include "engine/Transport.h"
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
#include "view/TrackView.h"
#include "view/ViewInstall.h"

using apptest::AppFixture;

namespace {

std::string Artifact(const char* name) {
    plat::CreateFolders(KOR_ARTIFACTS_DIR);
    return std::string(KOR_ARTIFACTS_DIR) + "/" + name;
}

// A 16-bit stereo WAVE file: a loud sine left, silence right.
void WriteStereoWav(const std::string& path, int frames) {
    std::string s = "RIFF";
    auto le = [&s](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    le(uint32_t(36 + 4 * frames), 4);
    s += "WAVEfmt ";
    le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(176400, 4), le(4, 2), le(16, 2);
    s += "data";
    le(uint32_t(4 * frames), 4);
    for (int i = 0; i < frames; ++i) {
        le(uint32_t(uint16_t(int16_t(20000 * std::sin(i * 0.05)))), 2);
        le(0, 2);
    }
    apptest::WriteAll(path, s);
}

class ProgramViewTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        InstallAppWindowHooks();
        plat::IniWriteString(ini_.c_str(), "Tip", "StartUp", "1");  // no start dialog
        plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
        plat::IniWriteString(ini_.c_str(), "Factors", "Flags", "1");  // the view follows playback
        plat::VirtualDeviceConfig cfg;
        cfg.vd_KeepOutput = 0;
        plat::VirtualSetWaveDevices(&cfg, 1);
        ui::test::OnNextModalDialog(nullptr);
        wav_ = dir_ + "song.wav";
        WriteStereoWav(wav_, 44100 * 4);
        app_->m_Args = {wav_};
        ASSERT_TRUE(app_->InitInstance());
        CKorMultiDocTemplate* t = GetProjectTemplate();
        ASSERT_TRUE(t && t->GetDocuments().size() == 1);
        doc_ = static_cast<CKor4Doc*>(t->GetDocuments().front());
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
        for (int i = 0; i < rounds; ++i) {
            ui::PumpPendingMessages();
            plat::SleepMs(10);
        }
    }
    const PaneView& Pane() const { return TrackOfIndex(pi_, 0)->si_Panes[0]; }
    COLORREF Pixel(int x, int y) {
        ui::DC* dc = ui::GetDC(view_->Handle());
        const COLORREF c = ui::GetPixel(dc, x, y);
        ui::ReleaseDC(view_->Handle(), dc);
        return c;
    }

    std::string wav_;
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
    int32_t first = -1, later = -1;
    for (int i = 0; i < 200 && first < 0; ++i) {
        Pump(1);
        first = ShownPlayCursor(pi_);
    }
    ASSERT_GE(first, r.ri_Left) << "the housekeeping timer drew the play cursor";
    for (int i = 0; i < 200 && (later <= first); ++i) {
        Pump(1);
        later = ShownPlayCursor(pi_);
    }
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
    EXPECT_EQ(ShownPlayCursor(pi_), -1);
}

}  // namespace
