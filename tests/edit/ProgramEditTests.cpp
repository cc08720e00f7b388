// Cut, Paste and Undo in the running program: a WAV opened through the start-up, a range
// marked with the mouse, the commands given by their keys.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "app/Startup.h"
#include "core/CrashGuard.h"
#include "core/GlobalInfo.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/SpecialProjects.h"
#include "view/TrackView.h"

namespace {

// The right channel: a ramp of 3000 steps.
int16_t Ramp(int i) { return int16_t(i % 3000); }
// Ramp changes from every frame to the next, so audio that lands one frame off after an edit fails
// the comparisons below.
void WriteStereoWav(const std::string& path, int frames) { apptest::WriteStereoWav(path, frames, Ramp); }

// Reads si_Size single values from the start, left and right interleaved, so frame f sits at
// indices 2f and 2f + 1. Without a pointer the result is empty.
std::vector<float> Values(SampleInfo* si) {
    std::vector<float> out;
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, "TEST", __LINE__, 0);
    for (int64_t i = 0; vp && i < si->si_Size; ++i) out.push_back(ReadSampleFwd(vp));
    FreeVPointer(vp, "TEST", __LINE__);
    return out;
}

// Runs the program on a two-second WAV and holds its document, project and view for the test. The
// pointers belong to the program and are of no use once TearDown has ended it.
class ProgramEditTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        InstallAppWindowHooks();
        // The settings and the virtual device have to be in place before OpenOnCommandLine starts
        // the program.
        plat::IniWriteString(ini_.c_str(), "Tip", "StartUp", "1");
        plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
        plat::VirtualDeviceConfig cfg;
        cfg.vd_KeepOutput = 0;
        cfg.vd_Stepped = 1;
        plat::VirtualSetWaveDevices(&cfg, 1);
        ui::test::OnNextModalDialog(nullptr);
        wav_ = dir_ + "song.wav";
        WriteStereoWav(wav_, 44100 * 2);
        doc_ = OpenOnCommandLine(wav_);
        // A fatal failure here skips the test body, but TearDown still runs, so it has to cope
        // with a half-finished start.
        ASSERT_NE(doc_, nullptr);
        pi_ = doc_->m_Projekt;
        ASSERT_NE(pi_, nullptr);
        view_ = dynamic_cast<CKor4View*>(doc_->m_Frame->GetActiveView());
        ASSERT_NE(view_, nullptr);
        Pump();
    }
    void TearDown() override {
        ui::test::OnNextModalDialog(nullptr);
        if (Global) app_->ExitInstance();
        LeaveCrashGuard();
        // The folder goes last, after the program that opened the WAV in it has ended.
        std::filesystem::remove_all(dir_);
    }
    static void Pump() {
        // Handling one message can post another, hence several rounds; the fixed count keeps the
        // loop finite.
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    void Key(UINT vk, uint32_t keys = 0) {
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), vk, true, keys));
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), vk, false, keys));
        Pump();
    }
    std::string wav_;
    CKor4Doc* doc_ = nullptr;
    ProjektInfo* pi_ = nullptr;
    CKor4View* view_ = nullptr;
};

TEST_F(ProgramEditTest, CutPasteAndUndoByTheirKeys) {
    SampleInfo* si = FirstTrack(pi_);
    ASSERT_NE(si, nullptr);
    const std::vector<float> original = Values(si);
    const PaneView& v = si->si_Panes[0];
    // The drag runs from a quarter to half of the width, so this leaves at least 25 pixels between
    // its ends.
    ASSERT_GT(v.pv_Width, 100);
    const int y = v.pv_Top + v.pv_Height / 4;
    const int x0 = v.pv_Left + v.pv_Width / 4, x1 = v.pv_Left + v.pv_Width / 2;
    HWND h = view_->Handle();
    ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kLeftDown, x0, y, 0));
    ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kMouseMove, x1, y, MK_LBUTTON));
    ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kLeftUp, x1, y, 0));
    Pump();
    // Copied now because the edits below may change the range, while the expected values still
    // need the old bounds.
    const int32_t a = pi_->pi_RangeInfo.ri_Left, b = pi_->pi_RangeInfo.ri_Right;
    ASSERT_LT(a, b) << "the drag marked a range";

    Key('X');  // Cut
    EXPECT_EQ(44100 * 2 - (b - a), pi_->pi_Length);
    std::vector<float> cut = original;
    // Bounds are frames, two values each: a = 1000 and b = 3000 would erase indices 2000 to 5999.
    cut.erase(cut.begin() + 2 * a, cut.begin() + 2 * b);
    EXPECT_TRUE(Values(si) == cut) << "the range went";
    ProjektInfo* clip = GetClipProject(1);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(b - a, clip->pi_Length);

    Key('Z', MK_CONTROL);  // Undo
    EXPECT_EQ(44100 * 2, pi_->pi_Length);
    EXPECT_TRUE(Values(si) == original) << "Undo gave back every sample";
    Key('A', MK_CONTROL);  // Redo
    EXPECT_TRUE(Values(si) == cut);

    // An empty range at 0 makes the paste a pure insertion: the length returns to 88200 frames,
    // but the cut piece now comes first.
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 0;
    Key('V', MK_CONTROL);  // Paste at the start
    EXPECT_EQ(44100 * 2, pi_->pi_Length);
    std::vector<float> pasted = cut;
    pasted.insert(pasted.begin(), original.begin() + 2 * a, original.begin() + 2 * b);
    EXPECT_TRUE(Values(si) == pasted);
    // One Undo takes back the paste alone, so the state is the cut one, not the original.
    Key('Z', MK_CONTROL);
    EXPECT_TRUE(Values(si) == cut);
}

} // namespace
