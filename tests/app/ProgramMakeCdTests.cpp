// "Make CD..." in the running program: a VIP with two CD tracks rendered and written to the disc
// image recorder under the recording options and a progress dialog; the BIN holds the 2-second
// first pause and the project's audio bit for bit, the cue sheet the track starts; Cancel in the
// progress dialog leaves no image.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "ProgramVipFixture.h"
#include "cd/CdWriter.h"
#include "engine/devices/SampleConvert.h"
#include "controls/MessageBoxes.h"
#include "core/ProjektInfo.h"
#include "platform/ui/TestDialog.h"
#include "support/Shell.h"
#include "support/WaitUntil.h"
#include "ui/cd/CdBurn.h"
#include "ui/cd/CdWriterDialogs.h"

namespace {

using dlgtest::Click;
using dlgtest::Text;
using kortest::Out;
using kortest::Sh;

constexpr UINT kCmdMakeCd = 33183, kCmdSetTrack = 33150;
constexpr int32_t kSongFrames = 441000;   // 10 s: 750 CD frames
constexpr int32_t kSecondTrack = 220500;  // 5 s: frame 375

class ProgramMakeCdTest : public apptest::ProgramVipFixture {
protected:
    void SetUp() override {
        ProgramVipFixture::SetUp();
        ASSERT_TRUE(Sh("sox --version")) << "sox (package sox) is not installed";
        ASSERT_TRUE(Sh("command -v cd-info")) << "cd-info (package libcdio-utils) is not installed";
        image_ = dir_ + "image/";
        std::filesystem::create_directories(image_);
        SetImageRecorderCount(1);
        ImageRecorderSetup(0) = CdImageRecorderSetup{};
        ImageRecorderSetup(0).folder = image_;
        ResetCdWriterList();
    }
    void TearDown() override {
        DitherMode = dither_;
        CdBurnBlockHook = nullptr;
        ImageRecorderSetup(0) = CdImageRecorderSetup{};
        ResetCdWriterList();
        ProgramVipFixture::TearDown();
    }
    // The song as one object, track markers set through the CD menu at 0 and 5 s.
    void OpenTwoTrackVip() {
        OpenVip("Track 1 \"Lead\"\n1 1 0 " + std::to_string(kSongFrames) + " 0 " + std::to_string(kSongFrames) + "\n",
                kSongFrames);
        if (HasFatalFailure()) return;
        // Without dither the render is the song to the value (after start-up, which takes the setting).
        dither_ = DitherMode;
        DitherMode = kDitherNone;
        FillDitherNoiseTable(kDitherNone, 0);
        for (int32_t at : {0, kSecondTrack}) {
            pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = at;
            Menu(kCmdSetTrack);
        }
    }
    // Make CD, answering the recording options (no simulation) and then `progress` in the
    // progress dialog; the box that follows is answered and its text returned.
    std::string MakeCd(const std::function<void(HWND)>& progress) {
        std::string box;
        bool options = false, shown = false;
        ui::test::OnNextModalDialog([&](HWND ro) {
            options = true;
            EXPECT_NE(ui::GetDlgItem(ro, kRoSimulateId), nullptr) << Text(ro, controls::kBoxTextId);
            ui::SendMessage(ui::GetDlgItem(ro, kRoSimulateId), BM_SETCHECK, BST_UNCHECKED, 0);
            ui::test::OnNextModalDialog([&](HWND bar) {
                shown = true;
                EXPECT_EQ(dlgtest::Caption(bar), "Writing CD") << Text(bar, controls::kBoxTextId);
                ui::test::OnNextModalDialog([&](HWND b) {
                    box = Text(b, controls::kBoxTextId);
                    Click(b, IDOK);
                });
                progress(bar);
            });
            Click(ro, IDOK);
        });
        Menu(kCmdMakeCd);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_TRUE(options) << "the recording options were asked";
        EXPECT_TRUE(shown) << "the progress dialog was shown";
        return box;
    }
    std::string image_;
    int32_t dither_ = kDitherTriangular;
};

TEST_F(ProgramMakeCdTest, TwoTracksToTheDiscImageAreTheRenderBitForBit) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(MakeCd([](HWND) {}), "Writing or simulating CDR finished!");

    // The first pause of 150 frames in silence, then the song (one object at unity, no dither)
    // from the CD start to its end as sox reads it.
    ASSERT_TRUE(Sh("sox '" + wav_ + "' -t raw -e signed -b 16 -L '" + dir_ + "song.raw'"));
    const std::string expected = std::string(150 * 2352, '\0') + apptest::ReadAll(dir_ + "song.raw");
    const std::string bin = apptest::ReadAll(image_ + "Disc.bin");
    EXPECT_EQ(bin.size(), expected.size());
    size_t at = 0;
    while (at < bin.size() && at < expected.size() && bin[at] == expected[at]) ++at;
    EXPECT_EQ(at, expected.size()) << "the BIN is the render bit for bit";
    const std::string info = Out("cd-info --no-device-info --no-cddb --cue-file '" + image_ + "Disc.cue'");
    for (const char* line : {"CD-ROM Track List (1 - 2)", "  1: 00:04:00  000150 audio", "  2: 00:09:00  000525 audio",
                             "170: 00:14:00  000900 leadout"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    EXPECT_FALSE(std::filesystem::exists(std::string(pi_->pi_Folder) + "CDBurn.TCX")) << "the TOC file is removed";
}

// The worker is held after its first block until the test has clicked Cancel, so the click
// lands inside the write however fast it runs.
std::mutex g_lock;
std::condition_variable g_wake;
bool g_released = false;

TEST_F(ProgramMakeCdTest, CancelDuringTheWriteLeavesNoImage) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    g_released = false;
    CdBurnBlockHook = [](int64_t) {
        std::unique_lock<std::mutex> lock(g_lock);
        g_wake.wait_for(lock, std::chrono::milliseconds(kortest::kEventWaitMs), [] { return g_released; });
    };
    bool sawBox = false;
    ui::test::OnNextModalDialog([&](HWND ro) {
        ui::SendMessage(ui::GetDlgItem(ro, kRoSimulateId), BM_SETCHECK, BST_UNCHECKED, 0);
        ui::test::OnNextModalDialog([&](HWND bar) {
            ui::test::OnNextModalDialog([&](HWND b) {
                sawBox = true;
                Click(b, IDOK);
            });
            Click(bar, IDCANCEL);
            {
                std::lock_guard<std::mutex> lock(g_lock);
                g_released = true;
            }
            g_wake.notify_all();
        });
        Click(ro, IDOK);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_FALSE(sawBox) << "a cancelled write says nothing of success";
    EXPECT_FALSE(std::filesystem::exists(image_ + "Disc.bin"));
    EXPECT_FALSE(std::filesystem::exists(image_ + "Disc.cue"));
}

}  // namespace
