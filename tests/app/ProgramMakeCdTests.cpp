// "Make CD..." in the running program: a VIP with two CD tracks rendered and written to the disc
// image recorder under the recording options and a progress dialog; the BIN holds the 2-second
// first pause and the project's audio bit for bit, the cue sheet the track starts; Cancel in the
// progress dialog leaves no image; the "Make CD" mode dialog comes first, keeps the TOC form
// for the next time and its Cancel ends the command; a closed disc is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "ProgramVipFixture.h"
#include "cd/CdMarkers.h"
#include "core/PaneCoords.h"
#include "view/ZoomScroll.h"
#include "core/services/CdService.h"
#include "cd/CdText.h"
#include "cd/CdWriter.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"
#include "platform/cd/CdDisc.h"
#include "engine/devices/SampleConvert.h"
#include "controls/MessageBoxes.h"
#include "controls/Requesters.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "platform/ui/TestDialog.h"
#include "support/Shell.h"
#include "support/WaitUntil.h"
#include "app/MakeCd.h"
#include "app/frame/MainFrame.h"
#include "cd/CdMessages.h"
#include "ui/engine/DialogSupport.h"
#include "ui/cd/CdBurn.h"
#include "ui/cd/CdMastering.h"
#include "ui/cd/CdWriterDialogs.h"
#include "ui/edit/MarkerManagers.h"
#include "cd/ProjectToc.h"
#include "cd/TocArchive.h"
#include "cd/TocModel.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/playback/PlayThread.h"
#include "controls/FileDialogs.h"
#include "core/ProjektTexts.h"
#include "edit/Navigation.h"
#include "core/UndoCopies.h"
#include "core/services/SettingsService.h"
#include "platform/ui/Png.h"

namespace {

using dlgtest::Checked;
using dlgtest::Click;
using dlgtest::Enabled;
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
        ResetMakeCdChoices();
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
    // Every box that follows answered with OK, its text added to *texts, one line each.
    void AnswerBoxes(std::string* texts) {
        ui::test::OnNextModalDialog([this, texts](HWND b) {
            // The results window of the write, while it lasts.
            if (CResult* results = CResult::Current(); results && resultLines_.empty())
                for (const CdResultLine& l : results->Lines()) resultLines_ += l.text + "\n";
            *texts += Text(b, controls::kBoxTextId) + "\n";
            AnswerBoxes(texts);
            Click(b, IDOK);
        });
    }
    // The summary of a run whose log was open, and the end of a written disc.
    static std::string Summary(int32_t copies, bool good) {
        return std::to_string(copies) + (good ? " CDs successfully completed. See file " : " CDs completed with errors. See file ") +
               plat::ConfigFolder() + "CDResults.log or Results Window for more information.\n";
    }
    static constexpr const char* kFinished = "Writing or simulating CDR finished!\n";
    // The mode dialog answered with "&Burn CD", then `next` for the dialogs that follow.
    void OnModeDialog(const std::function<void()>& next) {
        ui::test::OnNextModalDialog([this, next](HWND mode) {
            EXPECT_EQ(dlgtest::Caption(mode), "Make CD");
            modeShown_ = true;
            if (mode_ >= 0) {
                ui::SendMessage(ui::GetDlgItem(mode, kMcOnTheFlyId), BM_SETCHECK, mode_ == 0 ? BST_CHECKED : BST_UNCHECKED, 0);
                ui::SendMessage(ui::GetDlgItem(mode, kMcNewFileId), BM_SETCHECK, mode_ == 2 ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            next();
            Click(mode, IDOK);
        });
    }
    std::string MakeCd(const std::function<void(HWND)>& progress) {
        std::string box;
        bool options = false, shown = false;
        OnModeDialog([&] { ui::test::OnNextModalDialog([&](HWND ro) {
            options = true;
            EXPECT_NE(ui::GetDlgItem(ro, kRoSimulateId), nullptr) << Text(ro, controls::kBoxTextId);
            ui::SendMessage(ui::GetDlgItem(ro, kRoSimulateId), BM_SETCHECK, BST_UNCHECKED, 0);
            ui::test::OnNextModalDialog([&](HWND bar) {
                shown = true;
                statusDuring_ = StatusText();
                EXPECT_EQ(dlgtest::Caption(bar), "Writing CD") << Text(bar, controls::kBoxTextId);
                AnswerBoxes(&box);
                progress(bar);
            });
            Click(ro, IDOK);
        }); });
        Menu(kCmdMakeCd);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_TRUE(modeShown_) << "the mode dialog was shown";
        EXPECT_TRUE(options) << "the recording options were asked";
        EXPECT_TRUE(shown) << "the progress dialog was shown";
        return box;
    }
    static std::string StatusText() { return GetKorMainFrame()->StatusBarWnd()->GetPaneText(0); }
    std::string image_;
    std::string resultLines_, statusDuring_;
    bool modeShown_ = false;
    int32_t mode_ = -1;  // the mode chosen in the mode dialog: 0 on the fly, 2 a new file, -1 as shown
    int32_t dither_ = kDitherTriangular;
};

TEST_F(ProgramMakeCdTest, TwoTracksToTheDiscImageAreTheRenderBitForBit) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    // A pause after the last track is taken out before the disc is laid out: the disc is the
    // same as without it.
    ASSERT_NE(SetCdMarker(pi_, kCdPause, "", 8 * 44100, 1, 0, 1, 1, nullptr), nullptr);
    ASSERT_EQ(SetCdDiscOptions(pi_, "", "12345", 1), 1);
    const std::string logBefore = apptest::ReadAll(plat::ConfigFolder() + "CDResults.log");
    EXPECT_EQ(MakeCd([](HWND) {}), Summary(1, true) + kFinished);
    // The results window of the write got the CD layer's messages, from the worker too; the
    // status line told the copy and then the end.
    EXPECT_NE(resultLines_.find("Writing of TOC has successfully been completed."), std::string::npos) << resultLines_;
    EXPECT_EQ(statusDuring_, "Writing CD");
    EXPECT_EQ(StatusText(), "Writing completed");
    EXPECT_EQ(CResult::Current(), nullptr) << "the results window lives for the write";
    // The results log got the run's heading, the disc and the CD layer's end of writing.
    const std::string log = apptest::ReadAll(plat::ConfigFolder() + "CDResults.log").substr(logBefore.size());
    for (const char* line : {"Starting to record CDs", "Loading disc 0", "Writing of TOC has successfully been completed."})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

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
                             "170: 00:14:00  000900 leadout", "Media Catalog Number (MCN): 0000000012345"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    EXPECT_FALSE(std::filesystem::exists(std::string(pi_->pi_Folder) + "CDBurn.TCX")) << "the TOC file is removed";
    int32_t pauses = 0;
    for (ListNode* n = ListFirst(&pi_->pi_MarkerList); n; n = ListNext(n)) pauses += IsCdPauseMarker(FromNode<PlayListEntry>(n)) ? 1 : 0;
    EXPECT_EQ(pauses, 0);
}

void SetUpLayout(ProjektInfo* pi);

// A recorder that cannot write ISRCs: the question is asked in the program's window before the
// write starts (not on the write's worker, which has no windows and would take it as "no"), and
// OK writes the disc without them. The pause before the second track starts the frame its marker
// is on (set at 4.5 s, on frame 338: disc frame 488), not a frame later.
TEST_F(ProgramMakeCdTest, ARecorderWithoutIsrcAsksBeforeTheWriteAndThePauseKeepsItsFrame) {
    ImageRecorderSetup(0).writeCaps &= ~kCdWriteIsrc;
    ResetCdWriterList();
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    SetUpLayout(pi_);
    ASSERT_FALSE(HasFatalFailure());
    std::string question, box;
    bool onMain = false, bar = false;
    OnModeDialog([&] { ui::test::OnNextModalDialog([&](HWND ro) {
        ui::SendMessage(ui::GetDlgItem(ro, kRoSimulateId), BM_SETCHECK, BST_UNCHECKED, 0);
        ui::test::OnNextModalDialog([&](HWND q) {
            question = Text(q, controls::kReqTextId);
            onMain = plat::IsMainThread();
            ui::test::OnNextModalDialog([&](HWND) {
                bar = true;
                AnswerBoxes(&box);
            });
            Click(q, IDOK);
        });
        Click(ro, IDOK);
    }); });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_NE(question.find("ISRC not (yet) supported by the selected recording device."), std::string::npos) << "[" << question << "]";
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(bar) << "the write went on after OK";
    EXPECT_EQ(box, Summary(1, true) + kFinished);
    const std::string cue = apptest::ReadAll(image_ + "Disc.cue");
    EXPECT_EQ(cue.find("ISRC"), std::string::npos) << cue;
    EXPECT_NE(cue.find("  TRACK 02 AUDIO\n    FLAGS PRE DCP\n    INDEX 00 00:06:38\n    INDEX 01 00:07:00\n"), std::string::npos)
        << cue;
    const std::string info = Out("cd-info --no-device-info --no-cddb --cue-file '" + image_ + "Disc.cue'");
    for (const char* line : {"  1: 00:04:00  000150 audio", "  2: 00:09:00  000525 audio", "170: 00:14:00  000900 leadout"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
}

// The worker is held after its first block until the test has clicked Cancel, so the click
// lands inside the write however fast it runs.
std::mutex g_lock;
std::condition_variable g_wake;
bool g_released = false;

TEST_F(ProgramMakeCdTest, CancelDuringTheWriteLeavesNoImage) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    for (int32_t mode : {2, 0}) {
    SCOPED_TRACE(mode);
    mode_ = mode;
    g_released = false;
    CdBurnBlockHook = [](int64_t) {
        std::unique_lock<std::mutex> lock(g_lock);
        g_wake.wait_for(lock, std::chrono::milliseconds(kortest::kEventWaitMs), [] { return g_released; });
    };
    std::string boxes;
    OnModeDialog([&] { ui::test::OnNextModalDialog([&](HWND ro) {
        ui::SendMessage(ui::GetDlgItem(ro, kRoSimulateId), BM_SETCHECK, BST_UNCHECKED, 0);
        ui::test::OnNextModalDialog([&](HWND bar) {
            AnswerBoxes(&boxes);
            Click(bar, IDCANCEL);
            {
                std::lock_guard<std::mutex> lock(g_lock);
                g_released = true;
            }
            g_wake.notify_all();
        });
        Click(ro, IDOK);
    }); });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(boxes, Summary(1, false)) << "a cancelled write says nothing of success";
    EXPECT_FALSE(std::filesystem::exists(image_ + "Disc.bin"));
    EXPECT_FALSE(std::filesystem::exists(image_ + "Disc.cue"));
    EXPECT_FALSE(OnTheFlyRenderRunning());
    }
}

// Burning on the fly: the VIP (its halves swapped, the first 6 dB down, so the disc is a mix and
// not the source) rendered while the disc is written gives the image the complete new file gives,
// byte for byte, with the same tracks, pause, index and ISRC; the mode chosen is kept for the
// next time, and the render runs only while writing on the fly.
TEST_F(ProgramMakeCdTest, OnTheFlyWritesTheImageOfTheNewFileByteForByte) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 220500 220500 441000 -6.0\n1 1 220500 441000 0 220500 0\n", kSongFrames);
    ASSERT_FALSE(HasFatalFailure());
    dither_ = DitherMode;
    DitherMode = kDitherNone;
    FillDitherNoiseTable(kDitherNone, 0);
    for (int32_t at : {0, kSecondTrack}) {
        pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = at;
        Menu(kCmdSetTrack);
    }
    SetUpLayout(pi_);
    ASSERT_FALSE(HasFatalFailure());
    std::string images[2], cues[2], boxes[2];
    bool rendering[2] = {false, false}, shownOnTheFly[2] = {false, false}, twoX[2] = {false, false};
    // A playback load of 30 % limits a write on the fly to 2x; a write from the file is not limited.
    PlaybackLoad = 30.0f;
    for (int32_t run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        mode_ = -1;
        // Run 0 chooses on the fly; run 1 finds it chosen and takes the new file.
        ui::test::OnNextModalDialog([&, run](HWND mode) {
            shownOnTheFly[run] = Checked(mode, kMcOnTheFlyId);
            EXPECT_TRUE(Enabled(mode, kMcOnTheFlyId));
            ui::SendMessage(ui::GetDlgItem(mode, kMcOnTheFlyId), BM_SETCHECK, run == 0 ? BST_CHECKED : BST_UNCHECKED, 0);
            ui::SendMessage(ui::GetDlgItem(mode, kMcNewFileId), BM_SETCHECK, run == 0 ? BST_UNCHECKED : BST_CHECKED, 0);
            ui::test::OnNextModalDialog([&, run](HWND ro) {
                twoX[run] = Checked(ro, kRoSpeed2Id);
                ui::SendMessage(ui::GetDlgItem(ro, kRoSimulateId), BM_SETCHECK, BST_UNCHECKED, 0);
                ui::test::OnNextModalDialog([&, run](HWND bar) {
                    rendering[run] = OnTheFlyRenderRunning();
                    EXPECT_EQ(dlgtest::Caption(bar), "Writing CD");
                    AnswerBoxes(&boxes[run]);
                });
                Click(ro, IDOK);
            });
            Click(mode, IDOK);
        });
        Menu(kCmdMakeCd);
        ui::test::OnNextModalDialog(nullptr);
        images[run] = apptest::ReadAll(image_ + "Disc.bin");
        cues[run] = apptest::ReadAll(image_ + "Disc.cue");
        std::filesystem::remove(image_ + "Disc.bin");
    }
    EXPECT_FALSE(shownOnTheFly[0]) << "a new file until on the fly is chosen";
    EXPECT_TRUE(shownOnTheFly[1]) << "the mode chosen is kept";
    PlaybackLoad = 0.0f;
    EXPECT_TRUE(rendering[0]);
    EXPECT_FALSE(rendering[1]);
    EXPECT_TRUE(twoX[0]);
    EXPECT_FALSE(twoX[1]);
    for (const std::string& b : boxes) EXPECT_EQ(b, Summary(1, true) + kFinished);
    EXPECT_FALSE(OnTheFlyRenderRunning());
    ASSERT_EQ(images[0].size(), size_t(900 * 2352));
    ASSERT_EQ(images[1].size(), images[0].size());
    size_t at = 0;
    while (at < images[0].size() && images[0][at] == images[1][at]) ++at;
    EXPECT_EQ(at, images[0].size()) << "on the fly and from the file alike, sample for sample";
    // The mix is not the source: the disc's first second is neither silence nor the source's.
    ASSERT_TRUE(Sh("sox '" + wav_ + "' -t raw -e signed -b 16 -L '" + dir_ + "song.raw'"));
    const std::string first = images[0].substr(150 * 2352, 4 * 44100);
    EXPECT_NE(first, std::string(first.size(), '\0'));
    EXPECT_NE(first, apptest::ReadAll(dir_ + "song.raw").substr(0, first.size()));
    EXPECT_EQ(cues[0], cues[1]);
    apptest::WriteAll(image_ + "Disc.bin", images[0]);
    const std::string info = Out("cd-info --no-device-info --no-cddb --cue-file '" + image_ + "Disc.cue'");
    for (const char* line : {"CD-ROM Track List (1 - 2)", "  1: 00:04:00  000150 audio", "  2: 00:09:00  000525 audio  false  yes   2        yes",
                             "170: 00:14:00  000900 leadout", "Media Catalog Number (MCN): 0000000012345"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    for (const char* line : {"ISRC DEABC1234567\n", "    INDEX 00 00:06:38\n    INDEX 01 00:07:00\n"})
        EXPECT_NE(cues[0].find(line), std::string::npos) << line << cues[0];

    // A CD start after the project's start: the render before it is made and dropped, so the
    // disc begins where the file's span does.
    const std::string earlier = images[0];
    PlayListEntry* one = NthCdTrackMarker(pi_, 1);
    ASSERT_TRUE(one);
    constexpr int32_t kLater = 25 * 588;  // a third of a second: the track keeps its 4 s before the pause
    one->ple_SourceStart = one->ple_SourceEnd = kLater;
    std::filesystem::remove(image_ + "Disc.bin");
    for (int32_t run = 0; run < 2; ++run) {
        std::string shown;
        // Every window answered by its caption, the boxes with OK (their texts kept).
        std::function<void(HWND)> answer = [&, run](HWND w) {
            const std::string caption = dlgtest::Caption(w);
            ui::test::OnNextModalDialog(answer);
            if (caption == "Make CD") {
                ui::SendMessage(ui::GetDlgItem(w, kMcOnTheFlyId), BM_SETCHECK, run == 0 ? BST_CHECKED : BST_UNCHECKED, 0);
                ui::SendMessage(ui::GetDlgItem(w, kMcNewFileId), BM_SETCHECK, run == 0 ? BST_UNCHECKED : BST_CHECKED, 0);
            } else if (caption == "Recording Options") {
                ui::SendMessage(ui::GetDlgItem(w, kRoSimulateId), BM_SETCHECK, BST_UNCHECKED, 0);
            } else if (caption == "Writing CD") {
                return;
            } else {
                shown += Text(w, controls::kBoxTextId) + "\n";
            }
            Click(w, IDOK);
        };
        ui::test::OnNextModalDialog(answer);
        Menu(kCmdMakeCd);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(shown, Summary(1, true) + kFinished) << run;
        images[run] = apptest::ReadAll(image_ + "Disc.bin");
        std::filesystem::remove(image_ + "Disc.bin");
    }
    ASSERT_EQ(images[0].size(), images[1].size());
    EXPECT_TRUE(images[0] == images[1]) << "a later CD start alike on the fly";
    EXPECT_TRUE(images[0].substr(150 * 2352, 4 * 44100) == earlier.substr(150 * 2352 + 4 * kLater, 4 * 44100))
        << "the disc's audio starts a third of a second into the mix";
}

TEST_F(ProgramMakeCdTest, ModeDialogShowsTheBuiltModeKeepsTheTocFormAndItsCancelWritesNothing) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    constexpr uint32_t kUnicodeToc = 0x40000000;
    pbdlg::SetFactorsBit("Flags", kUnicodeToc, false);
    // Cancel: the form chosen is not kept, no recorder is asked, nothing is written.
    bool asked = false;
    ui::test::OnNextModalDialog([&](HWND mode) {
        EXPECT_TRUE(Checked(mode, kMcAsciiId)) << "ASCII while the flag is clear";
        EXPECT_FALSE(Checked(mode, kMcUnicodeId));
        EXPECT_TRUE(Checked(mode, kMcNewFileId));
        // The burning module and troubleshooting are outside programs not here.
        for (int32_t id : {kMcModuleId, kMcTroubleId}) EXPECT_FALSE(Enabled(mode, id)) << id;
        EXPECT_FALSE(Checked(mode, kMcOnTheFlyId));
        for (int32_t id : {kMcOnTheFlyId, kMcNewFileId, kMcExternalId, kMcShowTocId, kMcPrintTocId, kMcExportTocId, kMcExportDdpId})
            EXPECT_TRUE(Enabled(mode, id)) << id;
        EXPECT_FALSE(Checked(mode, kMcExternalId));
        EXPECT_TRUE(Enabled(mode, kMcDitherId));
        ui::test::OnNextModalDialog([&](HWND) { asked = true; });
        ui::SendMessage(ui::GetDlgItem(mode, kMcAsciiId), BM_SETCHECK, BST_UNCHECKED, 0);
        ui::SendMessage(ui::GetDlgItem(mode, kMcUnicodeId), BM_SETCHECK, BST_CHECKED, 0);
        Click(mode, IDCANCEL);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_FALSE(asked) << "nothing follows the mode dialog's Cancel";
    EXPECT_EQ(pbdlg::FactorsWord("Flags") & kUnicodeToc, 0u);
    EXPECT_FALSE(std::filesystem::exists(image_ + "Disc.bin"));

    // OK keeps the Unicode choice (the recording options cancelled); the next run shows it.
    ui::test::OnNextModalDialog([&](HWND mode) {
        ui::SendMessage(ui::GetDlgItem(mode, kMcAsciiId), BM_SETCHECK, BST_UNCHECKED, 0);
        ui::SendMessage(ui::GetDlgItem(mode, kMcUnicodeId), BM_SETCHECK, BST_CHECKED, 0);
        ui::test::OnNextModalDialog([&](HWND ro) { Click(ro, IDCANCEL); });
        Click(mode, IDOK);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(pbdlg::FactorsWord("Flags") & kUnicodeToc, kUnicodeToc);
    bool shown = false;
    ui::test::OnNextModalDialog([&](HWND mode) {
        shown = true;
        EXPECT_TRUE(Checked(mode, kMcUnicodeId));
        EXPECT_FALSE(Checked(mode, kMcAsciiId));
        Click(mode, IDCANCEL);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_TRUE(shown);
    pbdlg::SetFactorsBit("Flags", kUnicodeToc, false);
}

// "Burn with CD Text" ticked in the recording options: the image carries the disc's and the
// tracks' texts, read back through the project's own disc reader (libcdio over the cue sheet).
TEST_F(ProgramMakeCdTest, CdTextTickedInTheOptionsIsWrittenWithTheImage) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    uint8_t* disc = EnsureDiscCdText(pi_);
    ASSERT_NE(disc, nullptr);
    SetCdTextField(disc, kCdtTitle, "The Album");
    SetCdTextField(disc, kCdtPerformer, "Band");
    std::snprintf(NthCdTrackMarker(pi_, 1)->ple_Name, 128, "Opening");
    std::snprintf(NthCdTrackMarker(pi_, 2)->ple_Name, 128, "Second");
    // Every track has a performer: libcdio's parser gives an empty item's text to the next one.
    SetCdTextField(EnsureTrackCdText(NthCdTrackMarker(pi_, 1)), kCdtPerformer, "Band");
    SetCdTextField(EnsureTrackCdText(NthCdTrackMarker(pi_, 2)), kCdtPerformer, "Guest");
    SetCdTextField(NthCdTrackMarker(pi_, 2)->ple_CdText, kCdtTitle, " (Live)");
    std::string box;
    OnModeDialog([&] {
        ui::test::OnNextModalDialog([&](HWND ro) {
            ui::SendMessage(ui::GetDlgItem(ro, kRoSimulateId), BM_SETCHECK, BST_UNCHECKED, 0);
            ASSERT_TRUE(Enabled(ro, kRoCdTextId));
            ui::SendMessage(ui::GetDlgItem(ro, kRoCdTextId), BM_SETCHECK, BST_CHECKED, 0);
            ui::test::OnNextModalDialog([&](HWND) { AnswerBoxes(&box); });
            Click(ro, IDOK);
        });
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_EQ(box, Summary(1, true) + kFinished);
    const std::string cue = apptest::ReadAll(image_ + "Disc.cue");
    EXPECT_NE(cue.find("CDTEXTFILE \"Disc.cdtext\""), std::string::npos) << cue;
    plat::CdDisc* read = plat::CdOpen((image_ + "Disc.cue").c_str());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(plat::CdText(read, 0, plat::CdTextItem::kTitle), "The Album");
    EXPECT_EQ(plat::CdText(read, 0, plat::CdTextItem::kPerformer), "Band");
    EXPECT_EQ(plat::CdText(read, 1, plat::CdTextItem::kTitle), "Opening");
    EXPECT_EQ(plat::CdText(read, 2, plat::CdTextItem::kTitle), "Second (Live)") << "the name and the title addition";
    EXPECT_EQ(plat::CdText(read, 1, plat::CdTextItem::kPerformer), "Band");
    EXPECT_EQ(plat::CdText(read, 2, plat::CdTextItem::kPerformer), "Guest");
    plat::CdClose(read);
    // cd-info reads the same texts, and the audio is where it was.
    const std::string info = Out("cd-info --no-device-info --no-cddb --cue-file '" + image_ + "Disc.cue'");
    for (const char* line : {"CD-TEXT for Disc:\n\tTITLE: The Album\n\tPERFORMER: Band",
                             "CD-TEXT for Track  2:\n\tTITLE: Second (Live)\n\tPERFORMER: Guest",
                             "  2: 00:09:00  000525 audio"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
}

// A closed (write-protected) disc in the recorder: refused after the recording options with the
// CD layer's message, logged and shown, and no image.
TEST_F(ProgramMakeCdTest, ClosedDiscIsRefusedWithItsMessageAndWritesNothing) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    ImageRecorderSetup(0).protectedDisc = true;
    ResetCdWriterList();
    std::string box;
    bool progress = false;
    OnModeDialog([&] {
        ui::test::OnNextModalDialog([&](HWND ro) {
            ui::test::OnNextModalDialog([&](HWND b) {
                box = Text(b, controls::kBoxTextId);
                ui::test::OnNextModalDialog([&](HWND) { progress = true; });
                Click(b, IDOK);
            });
            Click(ro, IDOK);
        });
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(box, "Cannot write to this CD. Please insert an empty CD-R medium.");
    EXPECT_FALSE(progress) << "no write starts after the refusal";
    EXPECT_FALSE(std::filesystem::exists(image_ + "Disc.bin"));
    EXPECT_FALSE(std::filesystem::exists(std::string(pi_->pi_Folder) + "CDBurn.TCX")) << "the TOC file is removed";
}

}  // namespace

namespace {

constexpr UINT kCmdDiscOptions = 33381, kCmdUndo = 32968, kCmdRedo = 32969, kCmdEditToc = 33154, kCmdLoadToc = 33535;
constexpr UINT kCmdImportTcd = 39756, kCmdSaveToc = 33153, kCmdTocOnly = 33171;

// The "pcdt" chunk of a project file, whole (empty when the file has none).
std::string DiscChunk(const std::string& file) {
    const std::string bytes = apptest::ReadAll(file);
    const size_t at = bytes.find("pcdt");
    return at == std::string::npos ? std::string() : bytes.substr(at, 8 + 1544);
}

// "CD Disc Options..." through the menu: a first track outside 1..99 turns back into 1 as the
// field is left; OK keeps title, code and first track with one undo step; the project file
// carries them, reads them back and writes them again byte for byte. A file without them (the
// one the fixture made) reads the defaults.
TEST_F(ProgramMakeCdTest, DiscOptionsAreKeptInTheProjectFileAndReadBack) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    const std::string file = std::string(pi_->pi_Folder) + pi_->pi_Name;
    EXPECT_EQ(DiscChunk(file), "") << "the fixture's file has no disc data";
    EXPECT_EQ(FirstCdTrackNumber(pi_), 1);
    EXPECT_EQ(CdCatalog(pi_), "");
    const int32_t undoBefore = apptest::UndoCopies(pi_);
    bool shown = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        shown = true;
        EXPECT_EQ(dlgtest::Caption(dlg), "CD Disc Options");
        EXPECT_EQ(Text(dlg, kDoFirstTrackId), "1");
        EXPECT_FALSE(Checked(dlg, kDoBonusId));
        HWND first = ui::GetDlgItem(dlg, kDoFirstTrackId), title = ui::GetDlgItem(dlg, kDoTitleId);
        const struct { const char* typed; const char* kept; } cases[] = {
            {"0", "1"}, {"100", "1"}, {"x7", "1"}, {"99", "99"}, {"3", "3"}};
        for (const auto& c : cases) {
            ui::SetFocus(first);
            ui::test::TypeText(first, c.typed);
            ui::SetFocus(title);
            ui::PumpPendingMessages();
            EXPECT_EQ(Text(dlg, kDoFirstTrackId), c.kept) << c.typed;
        }
        ui::test::TypeText(title, "Night \"Songs\"");
        ui::test::TypeText(ui::GetDlgItem(dlg, kDoCodeId), "12345678901234");
        EXPECT_EQ(Text(dlg, kDoCodeId), "1234567890123") << "13 characters at most";
        ui::test::TypeText(ui::GetDlgItem(dlg, kDoCodeId), "12345");
        Click(dlg, IDOK);
    });
    Menu(kCmdDiscOptions);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(shown);
    EXPECT_EQ(CdDiscTitle(pi_), "Night \"Songs\"");
    EXPECT_EQ(CdCatalog(pi_), "12345");
    EXPECT_EQ(FirstCdTrackNumber(pi_), 3);
    EXPECT_EQ(apptest::UndoCopies(pi_), undoBefore + 1);
    EXPECT_EQ(std::string(GetUndoCopy(pi_, 0)->pi_UndoName).substr(0, 15), "CD Disc Options");
    // Undo takes the options back with the step, redo brings them again.
    Menu(kCmdUndo);
    EXPECT_EQ(CdDiscTitle(pi_), "");
    EXPECT_EQ(FirstCdTrackNumber(pi_), 1);
    Menu(kCmdRedo);
    EXPECT_EQ(CdDiscTitle(pi_), "Night \"Songs\"");
    EXPECT_EQ(FirstCdTrackNumber(pi_), 3);

    ASSERT_EQ(SaveProject(pi_, 0, 0), 1);
    const std::string stored = DiscChunk(file);
    ASSERT_EQ(stored.size(), 8u + 1544u);
    app_->ExitInstance();
    StartWith(file);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(CdDiscTitle(pi_), "Night \"Songs\"");
    EXPECT_EQ(CdCatalog(pi_), "12345");
    EXPECT_EQ(FirstCdTrackNumber(pi_), 3);
    ASSERT_EQ(SaveProject(pi_, 0, 0), 1);
    EXPECT_EQ(DiscChunk(file), stored) << "written again as it was read";
}

// The layout of the export and listing tests: tracks at 0 and 5 s, a pause before the second at
// 4.5 s (set on the next frame), the second pre-emphasised with an ISRC and a name, the disc
// options set.
void SetUpLayout(ProjektInfo* pi) {
    ASSERT_NE(SetCdMarker(pi, kCdPause, "", 198450, 1, 0, 1, 1, nullptr), nullptr);
    PlayListEntry* second = NthCdTrackMarker(pi, 2);
    ASSERT_NE(second, nullptr);
    std::snprintf(second->ple_Name, sizeof second->ple_Name, "Second");
    second->ple_Flags |= kMarkerPreEmphasis;
    ASSERT_EQ(SetMarkerIsrc(second, "DEABC1234567"), 1);
    ASSERT_EQ(SetCdDiscOptions(pi, "Night \"Songs\"", "12345", 3), 1);
}

// "&Export TOC" in the mode dialog, in both forms: the WAVE file is the project's CD audio bit for
// bit, the TOC is the writer's golden text (plain for ASCII, sealed for Unicode, and our reader
// takes both back with the disc options), cdrdao reads the cue sheet with the same tracks,
// pregaps, ISRC and catalogue. The dialog closes and nothing is burnt.
TEST_F(ProgramMakeCdTest, ExportTocWritesTheAudioTheTocAndACueSheetCdrdaoReads) {
    ASSERT_TRUE(Sh("command -v cdrdao")) << "cdrdao (package cdrdao) is not installed";
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    SetUpLayout(pi_);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Sh("sox '" + wav_ + "' -t raw -e signed -b 16 -L '" + dir_ + "song.raw'"));
    const std::string song = apptest::ReadAll(dir_ + "song.raw");
    for (const bool unicode : {false, true}) {
        SCOPED_TRACE(unicode ? "Unicode" : "ASCII");
        const std::string name = unicode ? "album2" : "album";
        bool burnt = false;
        ui::test::OnNextModalDialog([&](HWND mode) {
            ui::SendMessage(ui::GetDlgItem(mode, kMcAsciiId), BM_SETCHECK, unicode ? BST_UNCHECKED : BST_CHECKED, 0);
            ui::SendMessage(ui::GetDlgItem(mode, kMcUnicodeId), BM_SETCHECK, unicode ? BST_CHECKED : BST_UNCHECKED, 0);
            ui::test::OnNextModalDialog([&](HWND files) {
                EXPECT_EQ(dlgtest::Caption(files), "Project save as...");
                EXPECT_EQ(Text(files, controls::kFileNameId), "arr.TOC");
                ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), (name + ".TOC").c_str());
                ui::test::OnNextModalDialog([&](HWND) { burnt = true; });
                Click(files, IDOK);
            });
            Click(mode, kMcExportTocId);
        });
        Menu(kCmdMakeCd);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_FALSE(burnt) << "the export closes the dialog without burning";
        const std::string base = std::string(pi_->pi_Folder) + name;
        EXPECT_EQ(apptest::ReadAll(base + ".WAV").substr(44), song) << "the CD audio from the CD start to its end";
        EXPECT_EQ(Out("soxi -s '" + base + ".WAV'"), "441000");
        const std::string golden = "TABLE OF CONTENTS (TOC) FILE\r\nSTARTINDEX 3\r\nCATALOG 12345\r\n"
                                   "TITLE \"Night \"\"Songs\"\"\"\r\nPAUSE AT 00:00:00\r\nFILE \"" + base +
                                   ".WAV\" AT 88200 FROM 0 TO 441000\r\nINDEX AT 00:02:00\r\nPAUSE AT 00:06:38\r\n"
                                   "INDEX AT 00:07:00 PREEMPHASIS ISRC DEABC1234567 \"Second\"\r\n";
        const std::string stored = apptest::ReadAll(base + ".TOC");
        TocArchive archive;
        ASSERT_TRUE(archive.LoadFile((base + ".TOC").c_str()));
        EXPECT_EQ(archive.WasSealed(), unicode);
        if (unicode) {
            EXPECT_NE(stored.substr(0, 5), "TABLE") << "sealed, not plain";
            EXPECT_EQ(archive.Text(), golden);
        } else {
            EXPECT_EQ(stored, golden);
        }
        CdDataList list;
        ASSERT_TRUE(ReadTocFile(&list, (base + ".TOC").c_str(), TocReadOptions{}));
        EXPECT_EQ(list.Indexes().size(), 2u);
        EXPECT_EQ(list.firstTrack, 3);
        EXPECT_STREQ(list.catalog, "0000000012345");
        EXPECT_EQ(list.title, "Night \"Songs\"");

        EXPECT_EQ(apptest::ReadAll(base + ".cue"),
                  "CATALOG 0000000012345\nFILE \"" + name + ".WAV\" WAVE\n  TRACK 01 AUDIO\n    FLAGS DCP\n"
                  "    PREGAP 00:02:00\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    FLAGS DCP PRE\n"
                  "    ISRC DEABC1234567\n    INDEX 00 00:04:38\n    INDEX 01 00:05:00\n");
        const std::string toc = Out("cd '" + std::string(pi_->pi_Folder) + "' && cdrdao show-toc '" + name + ".cue'");
        for (const char* line : {"CATALOG NUMBER: 0000000012345", "PREGAP 00:02:00(   150)", "START  00:02:00(   150)",
                                 "END    00:06:38(   488)", "ISRC DE ABC 12 34567", "PRE-EMPHASIS",
                                 "PREGAP 00:00:37(    37)", "START  00:07:00(   525)", "END    00:12:00(   900)"})
            EXPECT_NE(toc.find(line), std::string::npos) << line << "\n" << toc;
    }
    EXPECT_FALSE(std::filesystem::exists(image_ + "Disc.bin"));

    // "Save TOC" of the CD menu: the same export under a name asked for, in the form chosen last.
    ui::test::OnNextModalDialog([&](HWND files) {
        EXPECT_EQ(dlgtest::Caption(files), "Project save as...");
        ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), "saved.TOC");
        Click(files, IDOK);
    });
    Menu(kCmdSaveToc);
    ui::test::OnNextModalDialog(nullptr);
    const std::string saved = std::string(pi_->pi_Folder) + "saved";
    TocArchive archive;
    ASSERT_TRUE(archive.LoadFile((saved + ".TOC").c_str()));
    EXPECT_TRUE(archive.WasSealed()) << "Unicode, as the last export chose";
    EXPECT_NE(archive.Text().find("INDEX AT 00:07:00 PREEMPHASIS ISRC DEABC1234567 \"Second\""), std::string::npos);
    EXPECT_EQ(apptest::ReadAll(saved + ".WAV").substr(44), song);
    EXPECT_TRUE(std::filesystem::exists(saved + ".cue"));
    pbdlg::SetFactorsBit("Flags", 0x40000000, false);
}

// "&Show TOC" in the mode dialog: the table of the layout with the start pause, the pause row
// that numbers the next track, the lengths and totals; "Track Flags / ISRC" adds the flag and
// ISRC columns and is kept; "External Editor..." writes the table as rich text (unrtf reads it).
TEST_F(ProgramMakeCdTest, ShowTocListsTheLayoutAndItsReportIsRichText) {
    ASSERT_TRUE(Sh("command -v unrtf")) << "unrtf (package unrtf) is not installed";
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    SetUpLayout(pi_);
    ASSERT_FALSE(HasFatalFailure());
    svc::settings::IniWriteString("Special", "TOCDisplayFlags", "1");
    auto plain = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text.substr(text.find('\n') + 1);  // after the date
    };
    const std::string head = "CD Title:\tNight \"Songs\"\nUPC/EAN Code:\t12345\n\n\n T\t  I\t\tPosition\tLength\tTitle";
    // The CD end closes the audio's last frame (10 s of audio: 750 frames after the 2 s pause).
    const std::string totals = "\n\nTotal length:\t\t00:12:00\nTotal length without pauses:\t00:09:38\n";
    const std::string expected = head + "\t\t\t\t\t\t \n01\t00\tPause\t00:00:00\n\t01\tTrack\t00:02:00\t00:04:38\t\n"
                                 "02\t00\tPause\t00:06:38\t\t\n\t01\tTrack\t00:07:00\t00:05:00\tSecond\n"
                                 "\t02\tCD End\t00:12:00\t\t\t\t\t\t\t\t \n" + totals;
    const std::string withFlags = head + "\tProt/Gen/Pre/ISRC\t \n01\t00\tPause\t00:00:00\n"
                                  "\t01\tTrack\t00:02:00\t00:04:38\t\tno\tno\tno\t\n02\t00\tPause\t00:06:38\t\t\n"
                                  "\t01\tTrack\t00:07:00\t00:05:00\tSecond\tno\tno\tyes\tDEABC1234567\n"
                                  "\t02\tCD End\t00:12:00\t\t\t\t\t\t\t\t \n" + totals;
    // "Edit TOC" of the CD menu opens the same table.
    std::string fromMenu;
    ui::test::OnNextModalDialog([&](HWND toc) {
        fromMenu = plain(Text(toc, kTdListingId));
        Click(toc, IDOK);
    });
    Menu(kCmdEditToc);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(fromMenu, head + "\t\t\t\t\t\t \n01\t00\tPause\t00:00:00\n\t01\tTrack\t00:02:00\t00:04:38\t\n"
                        "02\t00\tPause\t00:06:38\t\t\n\t01\tTrack\t00:07:00\t00:05:00\tSecond\n"
                        "\n\nTotal length:\t\t00:12:00\nTotal length without pauses:\t00:09:38\n")
        << "before Make CD completes the layout: no CD end row";
    static std::string opened;
    opened.clear();
    const auto openHook = ReportFileOpenHook;
    ReportFileOpenHook = [](const char* path) {
        opened = path;
        return true;
    };
    bool shown = false;
    ui::test::OnNextModalDialog([&](HWND mode) {
        ui::test::OnNextModalDialog([&](HWND toc) {
            shown = true;
            EXPECT_EQ(dlgtest::Caption(toc), "Table of Contents for CD");
            EXPECT_TRUE(Checked(toc, kTdPausesId));
            EXPECT_EQ(plain(Text(toc, kTdListingId)), expected);
            Click(toc, kTdFlagsId);
            EXPECT_EQ(plain(Text(toc, kTdListingId)), withFlags);
            plat::CreateFolders(kortest::ArtifactsDir());
            EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/TocDialog.png").c_str(), toc));
            Click(toc, kTdEditorId);
            Click(toc, IDOK);
        });
        Click(mode, kMcShowTocId);
        Click(mode, IDCANCEL);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    ReportFileOpenHook = openHook;
    ASSERT_TRUE(shown);
    EXPECT_EQ(svc::settings::IniGetInt("Special", "TOCDisplayFlags", 0), 3) << "the switches are kept";
    const std::string report = opened;
    ASSERT_FALSE(report.empty()) << "the report went to the opener";
    EXPECT_EQ(report.substr(report.size() - 4), ".rtf");
    const std::string text = Out("unrtf --text '" + report + "'");
    for (const char* line : {"CD Title:", "Night \"Songs\"", "UPC/EAN Code:", "Pause", "00:06:38", "Second",
                             "DEABC1234567", "CD End", "Total length without pauses:"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// "&Print TOC" in the mode dialog writes "Print.toc" for the cover program: the CD title, the
// project's texts (comments flattened), each track's length after INDEX AT and the pause where
// its marker is. "External Program 2..." with the TOC printer chosen writes "Print.tcx" sealed:
// the disc's length in place of a file span and the disc positions. Nothing is burnt.
TEST_F(ProgramMakeCdTest, PrintTocWritesTheFileThePrintingProgramReads) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    SetUpLayout(pi_);
    ASSERT_FALSE(HasFatalFailure());
    SetInfoText(pi_, 8, "Ann");
    SetInfoText(pi_, 1, "two\r\nlines");
    const std::string folder = pi_->pi_Folder;
    std::string box;
    bool burnt = false;
    ui::test::OnNextModalDialog([&](HWND mode) {
        ui::test::OnNextModalDialog([&](HWND b) {
            box = Text(b, controls::kBoxTextId);
            Click(b, IDOK);
        });
        Click(mode, kMcPrintTocId);
        ui::test::OnNextModalDialog([&](HWND) { burnt = true; });
        Click(mode, IDCANCEL);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_FALSE(burnt);
    EXPECT_EQ(box, "The TOC for printing is written (no printing program is started):\n" + folder + "Print.toc");
    EXPECT_EQ(apptest::ReadAll(folder + "Print.toc"),
              "TITLE \"Night \"\"Songs\"\"\"\r\nARTIST \"Ann\"\r\nCOMMENTS \"two lines\"\r\nINDEX AT 00:05:00\r\n"
              "PAUSE AT 00:06:38\r\nINDEX AT 00:05:00 PREEMPHASIS ISRC DEABC1234567 \"Second\"\r\n");

    svc::settings::IniWriteString("Setup", "UseTOCPrinter", "1");
    ui::test::OnNextModalDialog([&](HWND b) {
        box = Text(b, controls::kBoxTextId);
        Click(b, IDOK);
    });
    Menu(33204);
    ui::test::OnNextModalDialog(nullptr);
    svc::settings::IniWriteString("Setup", "UseTOCPrinter", "0");
    EXPECT_EQ(box, "The TOC for printing is written (no printing program is started):\n" + folder + "Print.tcx");
    TocArchive archive;
    ASSERT_TRUE(archive.LoadFile((folder + "Print.tcx").c_str()));
    EXPECT_TRUE(archive.WasSealed());
    // Make CD set the end where the audio ends: 2 s of pause and 10 s of audio.
    EXPECT_EQ(archive.Text(), "TABLE OF CONTENTS (TOC) FILE\r\nSTARTINDEX 3\r\nCATALOG 12345\r\nTITLE \"Night \"\"Songs\"\"\"\r\n"
                              "LENGTH 00:12:00\r\nINDEX AT 00:02:00\r\nPAUSE AT 00:06:38\r\n"
                              "INDEX AT 00:07:00 PREEMPHASIS ISRC DEABC1234567 \"Second\"\r\n");
}

// "Call ext. cdaudio Software": nothing is burnt; the CD audio, its cue sheet, a cdrdao TOC and the
// program's own TOC are written beside the project and the user is told where; cdrdao reads the
// cue sheet and its TOC as the same disc. The choice is kept for the next run.
TEST_F(ProgramMakeCdTest, ExternalSoftwareGetsTheAudioACueSheetAndACdrdaoToc) {
    ASSERT_TRUE(Sh("command -v cdrdao")) << "cdrdao (package cdrdao) is not installed";
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    SetUpLayout(pi_);
    ASSERT_FALSE(HasFatalFailure());
    std::string box;
    bool burnt = false;
    ui::test::OnNextModalDialog([&](HWND mode) {
        Click(mode, kMcExternalId);
        EXPECT_TRUE(Checked(mode, kMcNewFileId));
        ui::test::OnNextModalDialog([&](HWND b) {
            box = Text(b, controls::kBoxTextId);
            ui::test::OnNextModalDialog([&](HWND) { burnt = true; });
            Click(b, IDOK);
        });
        Click(mode, IDOK);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_FALSE(burnt) << "no recorder is asked";
    const std::string base = std::string(pi_->pi_Folder) + "arr";
    EXPECT_EQ(box, "The CD files for the outside CD software are written:\n" + base + ".wav\n" + base + ".cue\n" + base +
                       ".toc\n" + base + ".TCX");
    ASSERT_TRUE(Sh("sox '" + wav_ + "' -t raw -e signed -b 16 -L '" + dir_ + "song.raw'"));
    EXPECT_EQ(apptest::ReadAll(base + ".wav").substr(44), apptest::ReadAll(dir_ + "song.raw"));
    EXPECT_EQ(apptest::ReadAll(base + ".toc"),
              "CD_DA\nCATALOG \"0000000012345\"\n\nTRACK AUDIO\nCOPY\nPREGAP 00:02:00\nFILE \"arr.wav\" 00:00:00 00:04:38\n"
              "\nTRACK AUDIO\nCOPY\nPRE_EMPHASIS\nISRC \"DEABC1234567\"\nFILE \"arr.wav\" 00:04:38\nSTART 00:00:37\n");
    EXPECT_NE(apptest::ReadAll(base + ".TCX").find("FILE \"" + base + ".wav\" AT 88200 FROM 0 TO 441000\r\n"),
              std::string::npos);
    for (const char* file : {"arr.toc", "arr.cue"}) {
        const std::string toc = Out("cd '" + std::string(pi_->pi_Folder) + "' && cdrdao show-toc " + file);
        for (const char* line : {"CATALOG NUMBER: 0000000012345", "PREGAP 00:02:00(   150)", "START  00:02:00(   150)",
                                 "END    00:06:38(   488)", "ISRC DE ABC 12 34567", "PRE-EMPHASIS",
                                 "PREGAP 00:00:37(    37)", "START  00:07:00(   525)", "END    00:12:00(   900)"})
            EXPECT_NE(toc.find(line), std::string::npos) << file << ": " << line << "\n" << toc;
    }
    // Kept: the next run shows it; unticked and cancelled in the recording options.
    bool kept = false;
    ui::test::OnNextModalDialog([&](HWND mode) {
        kept = Checked(mode, kMcExternalId);
        Click(mode, kMcExternalId);
        ui::test::OnNextModalDialog([&](HWND ro) { Click(ro, IDCANCEL); });
        Click(mode, IDOK);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_TRUE(kept);
}

// A wave project goes to the disc from its own file when it is a hard-disk project of one 16-bit
// stereo track at 44.1 kHz: the mode dialog offers no new file, the BIN is the first pause and the
// file's audio byte for byte. Anything else is refused with 606 before the dialog.
TEST_F(ProgramMakeCdTest, AWaveProjectIsWrittenFromItsOwnFile) {
    const std::string file = dir_ + "wave.wav";
    apptest::WriteStereoWav(file, kSongFrames);
    StartWith(file);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(pi_->pi_Kind, kProjektWave);
    dither_ = DitherMode;
    for (int32_t at : {0, kSecondTrack}) {
        pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = at;
        Menu(kCmdSetTrack);
    }
    ASSERT_EQ(CountCdTracks(pi_), 2);
    std::string box;
    bool newFileOffered = true;
    ui::test::OnNextModalDialog([&](HWND mode) {
        newFileOffered = Enabled(mode, kMcNewFileId);
        ui::test::OnNextModalDialog([&](HWND ro) {
            ui::SendMessage(ui::GetDlgItem(ro, kRoSimulateId), BM_SETCHECK, BST_UNCHECKED, 0);
            ui::test::OnNextModalDialog([&](HWND) { AnswerBoxes(&box); });
            Click(ro, IDOK);
        });
        Click(mode, IDOK);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_FALSE(newFileOffered);
    EXPECT_EQ(box, Summary(1, true) + kFinished);
    const std::string audio = apptest::ReadAll(file).substr(44);
    EXPECT_EQ(apptest::ReadAll(image_ + "Disc.bin"), std::string(150 * 2352, '\0') + audio);
    const std::string info = Out("cd-info --no-device-info --no-cddb --cue-file '" + image_ + "Disc.cue'");
    for (const char* line : {"CD-ROM Track List (1 - 2)", "  2: 00:09:00  000525 audio", "170: 00:14:00  000900 leadout"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    EXPECT_TRUE(std::filesystem::exists(file)) << "the project's own file stays";

    // "Make CD (no calculations)": the TOC alone, over the project's own file, beside it.
    pbdlg::SetFactorsBit("Flags", 0x40000000, false);
    box.clear();
    ui::test::OnNextModalDialog([&](HWND b) {
        box = Text(b, controls::kBoxTextId);
        Click(b, IDOK);
    });
    Menu(kCmdTocOnly);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(box, "The TOC is written:\n" + dir_ + "wave.TCX");
    const std::string tocText = apptest::ReadAll(dir_ + "wave.TCX");
    EXPECT_NE(tocText.find("FILE \"" + file + "\" AT 88200 FROM 0 TO 441000\r\nINDEX AT 00:02:00\r\nINDEX AT 00:07:00\r\n"),
              std::string::npos) << tocText;
    CdDataList list;
    ASSERT_TRUE(ReadTocFile(&list, (dir_ + "wave.TCX").c_str(), TocReadOptions{}));
    EXPECT_EQ(list.Indexes().size(), 2u);

    // For the outside software the CD audio goes beside the project's file of that name, which
    // stays as it was.
    const std::string own = apptest::ReadAll(file);
    box.clear();
    ui::test::OnNextModalDialog([&](HWND mode) {
        Click(mode, kMcExternalId);
        ui::test::OnNextModalDialog([&](HWND b) {
            box = Text(b, controls::kBoxTextId);
            Click(b, IDOK);
        });
        Click(mode, IDOK);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(box.substr(0, box.find('\n') + 1), "The CD files for the outside CD software are written:\n");
    EXPECT_NE(box.find(dir_ + "wave-CD.wav\n"), std::string::npos) << box;
    EXPECT_EQ(apptest::ReadAll(file), own);
    EXPECT_EQ(apptest::ReadAll(dir_ + "wave-CD.wav").substr(44), audio);
    EXPECT_NE(apptest::ReadAll(dir_ + "wave-CD.cue").find("FILE \"wave-CD.wav\" WAVE"), std::string::npos);
}

// With no project open, the main frame's "Table of Content (*.TOC)..." loads a plain TOC as a
// new VIP (its file the object, its tracks as markers), and "DDP import file (*.tcd)..." a layout
// written from it: the same markers again.
TEST_F(ProgramMakeCdTest, TheImportsWorkWithNoProjectOpen) {
    const std::string song = dir_ + "one.wav";
    apptest::WriteStereoWav(song, kSongFrames);
    apptest::WriteAll(dir_ + "plain.TOC", "TABLE OF CONTENTS (TOC) FILE\r\nPAUSE AT 00:00:00\r\nFILE \"" + song +
                                              "\" AT 88200 FROM 0 TO 441000\r\nINDEX AT 00:02:00\r\nINDEX AT 00:07:00 \"Two\"\r\n");
    UseDevice();
    Start();
    Pump();
    ASSERT_EQ(apptest::FindOpenProject("plain.VIP"), nullptr);
    auto load = [&](UINT command, const std::string& path) {
        bool asked = false;
        ui::test::OnNextModalDialog([&](HWND files) {
            asked = true;
            ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), path.c_str());
            Click(files, IDOK);
        });
        Menu(command);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_TRUE(asked) << command;
    };
    auto markers = [](ProjektInfo* vip) {
        std::vector<std::string> list;
        for (ListNode* n = ListFirst(&vip->pi_MarkerList); n; n = ListNext(n)) {
            const PlayListEntry* m = FromNode<PlayListEntry>(n);
            if (IsCdTrackMarker(m)) list.push_back(std::to_string(m->ple_SourceStart) + " " + m->ple_Name);
        }
        return list;
    };
    load(33535, dir_ + "plain.TOC");
    ProjektInfo* vip = apptest::FindOpenProject("plain.VIP");
    ASSERT_NE(vip, nullptr);
    EXPECT_EQ(markers(vip), (std::vector<std::string>{"0 ", "220500 Two"}));
    EXPECT_EQ(GetLastObjectEnd(vip, 0), kSongFrames) << "the TOC's file is the object";

    apptest::WriteAll(dir_ + "lay.tcd", BuildTcdLayout(vip, song, 44, uint32_t(kSongFrames) * 4, 88200));
    load(39756, dir_ + "lay.tcd");
    ProjektInfo* fromTcd = apptest::FindOpenProject("lay.VIP");
    ASSERT_NE(fromTcd, nullptr);
    EXPECT_EQ(markers(fromTcd), (std::vector<std::string>{"0 ", "220500 Two"}));
    EXPECT_EQ(GetLastObjectEnd(fromTcd, 0), kSongFrames);
}

// A 48 kHz VIP: the mode dialog offers only the complete new file, the render is resampled to
// 44.1 kHz for the disc, its tracks lie on the same CD frames, and the image's audio is the
// render as sox resamples it (to a few dozen steps of the last bit: the filters differ).
TEST_F(ProgramMakeCdTest, A48kHzVipIsBurntFromItsRenderAt44100) {
    const std::string song = dir_ + "song48.wav";
    ASSERT_TRUE(Sh("sox -n -r 48000 -c 2 -b 16 '" + song + "' synth 10 sine 441 gain -6"));
    apptest::WriteAll(dir_ + "arr.edl", "Koravant EDL File Format Version 1.29\nSample Rate: 48000\nSource Table Entries:\n\"" +
                                            song + "\"\nTrack 1 \"Lead\"\n1 1 0 480000 0 480000\n");
    UseDevice();
    Start({dir_ + "arr.edl"});
    ProjektInfo* made = apptest::FindOpenProject("arr.VIP");
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(SaveProject(made, 0, 0), 1);
    app_->ExitInstance();
    StartWith(dir_ + "arr.VIP");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(pi_->pi_Rate, 48000);
    dither_ = DitherMode;
    DitherMode = kDitherNone;
    FillDitherNoiseTable(kDitherNone, 0);
    for (int32_t at : {0, 240000}) {
        pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = at;
        Menu(kCmdSetTrack);
    }
    bool onTheFly = true, newFile = false;
    std::string box;
    std::string refused;
    ui::test::OnNextModalDialog([&](HWND mode) {
        onTheFly = Enabled(mode, kMcOnTheFlyId);
        newFile = Checked(mode, kMcNewFileId);
        // The exports write CD audio files of the project's own rate: refused at 48 kHz.
        for (int32_t id : {kMcExportDdpId, kMcExportTocId}) {
            ui::test::OnNextModalDialog([&](HWND b) {
                refused += Text(b, controls::kBoxTextId) + "\n";
                Click(b, IDOK);
            });
            Click(mode, id);
        }
        ui::test::OnNextModalDialog([&](HWND ro) {
            ui::SendMessage(ui::GetDlgItem(ro, kRoSimulateId), BM_SETCHECK, BST_UNCHECKED, 0);
            ui::test::OnNextModalDialog([&](HWND) { AnswerBoxes(&box); });
            Click(ro, IDOK);
        });
        Click(mode, IDOK);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_FALSE(onTheFly);
    EXPECT_TRUE(newFile);
    EXPECT_EQ(refused, std::string("You can burn Files with 44.100 Hz Stereo on CD only! \n"
                                   "You can burn Files with 44.100 Hz Stereo on CD only! \n"));
    EXPECT_FALSE(std::filesystem::exists(std::string(pi_->pi_Folder) + "arr.TCD"));
    EXPECT_EQ(box, Summary(1, true) + kFinished);
    const std::string info = Out("cd-info --no-device-info --no-cddb --cue-file '" + image_ + "Disc.cue'");
    for (const char* line : {"CD-ROM Track List (1 - 2)", "  1: 00:04:00  000150 audio", "  2: 00:09:00  000525 audio",
                             "170: 00:14:00  000900 leadout"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    ASSERT_TRUE(Sh("sox '" + song + "' -t raw -e signed -b 16 -L '" + dir_ + "song44.raw' rate -v 44100"));
    const std::string expected = apptest::ReadAll(dir_ + "song44.raw");
    const std::string bin = apptest::ReadAll(image_ + "Disc.bin");
    ASSERT_EQ(bin.size(), size_t(900) * 2352);
    ASSERT_EQ(expected.size(), size_t(750) * 2352);
    EXPECT_EQ(bin.substr(0, 150 * 2352), std::string(150 * 2352, '\0'));
    // Away from the ends, where the two resamplers' filters differ most.
    int64_t worst = 0;
    for (size_t i = 4410 * 4; i + 4410 * 4 < expected.size(); i += 2) {
        auto at = [](const std::string& b, size_t o) { return int16_t(uint16_t(uint8_t(b[o])) | uint16_t(uint8_t(b[o + 1])) << 8); };
        worst = std::max<int64_t>(worst, std::abs(int64_t(at(bin, 150 * 2352 + i)) - at(expected, i)));
    }
    // A sample out of place would differ by about 1000 steps here.
    EXPECT_LE(worst, 32) << "the render resampled to 44.1 kHz";
}

TEST_F(ProgramMakeCdTest, AWaveProjectNotInTheCdFormatIsRefused) {
    const std::string file = dir_ + "mono.wav";
    apptest::WriteWav(file, kSongFrames);
    StartWith(file);
    ASSERT_FALSE(HasFatalFailure());
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 0;
    Menu(kCmdSetTrack);
    std::string box;
    bool more = false;
    ui::test::OnNextModalDialog([&](HWND b) {
        box = Text(b, controls::kBoxTextId);
        ui::test::OnNextModalDialog([&](HWND) { more = true; });
        Click(b, IDOK);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(box, "You can burn Files with 44.100 Hz Stereo on CD only! ");
    EXPECT_FALSE(more) << "no mode dialog";
}

// More than one copy: after each disc the change-disc question; Continue writes the next one and
// the summary counts them all; Cancel there ends the run without a summary or the end message.
TEST_F(ProgramMakeCdTest, CopiesAskForTheNextDiscAndItsCancelEndsWithoutASummary) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    const std::string next = "Recording CDR 1 finished.\nPlease remove the CD and insert the next empty disc!";
    const struct { const char* copies; bool goOn; int32_t written; } cases[] = {{"2", true, 2}, {"3", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copies);
        std::string boxes;
        int32_t writes = 0;
        std::function<void(HWND)> answer = [&](HWND w) {
            const std::string caption = dlgtest::Caption(w);
            if (caption == "Writing CD") {
                ++writes;
                ui::test::OnNextModalDialog(answer);  // the dialog ends with its write
                return;
            }
            const std::string text = Text(w, controls::kBoxTextId);
            boxes += text + "\n";
            const bool stop = text == next && !c.goOn;
            if (!stop) ui::test::OnNextModalDialog(answer);
            else ui::test::OnNextModalDialog(nullptr);
            Click(w, stop ? IDCANCEL : IDOK);
        };
        OnModeDialog([&] {
            ui::test::OnNextModalDialog([&](HWND ro) {
                ui::SendMessage(ui::GetDlgItem(ro, kRoSimulateId), BM_SETCHECK, BST_UNCHECKED, 0);
                ui::test::TypeText(ui::GetDlgItem(ro, kRoCopiesId), c.copies);
                ui::test::OnNextModalDialog(answer);
                Click(ro, IDOK);
            });
        });
        Menu(kCmdMakeCd);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(writes, c.written);
        EXPECT_EQ(boxes, c.goOn ? next + "\n" + Summary(2, true) + kFinished : next + "\n");
        EXPECT_EQ(apptest::ReadAll(image_ + "Disc.bin").size(), size_t(900 * 2352)) << "the last disc written";
    }
}

// "Export DDP": the ".TCD" layout and the CD audio file beside the project, the user told where
// (no DDP program is started); the header names the audio and its data, the records the markers
// up to the CD end with their disc times, flags, ISRC, track numbers and names.
TEST_F(ProgramMakeCdTest, ExportDdpWritesTheLayoutOverTheCdAudio) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    SetUpLayout(pi_);
    ASSERT_FALSE(HasFatalFailure());
    std::string box;
    ui::test::OnNextModalDialog([&](HWND mode) {
        ui::test::OnNextModalDialog([&](HWND b) {
            box = Text(b, controls::kBoxTextId);
            Click(b, IDOK);
        });
        Click(mode, kMcExportDdpId);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    const std::string base = std::string(pi_->pi_Folder) + "arr";
    EXPECT_EQ(box, "The DDP layout is written (no DDP program is started):\n" + base + ".TCD\n" + base + ".WAV");
    ASSERT_TRUE(Sh("sox '" + wav_ + "' -t raw -e signed -b 16 -L '" + dir_ + "song.raw'"));
    EXPECT_EQ(apptest::ReadAll(base + ".WAV").substr(44), apptest::ReadAll(dir_ + "song.raw"));
    const std::string tcd = apptest::ReadAll(base + ".TCD");
    ASSERT_EQ(tcd.size(), kTcdHeaderBytes + 4 * kTcdRecordBytes) << "track, pause, track, CD end";
    auto u32 = [&](size_t at) { uint32_t v = 0; std::memcpy(&v, tcd.data() + at, 4); return v; };
    auto u16 = [&](size_t at) { uint16_t v = 0; std::memcpy(&v, tcd.data() + at, 2); return uint32_t(v); };
    auto str = [&](size_t at) { return std::string(tcd.c_str() + at); };
    EXPECT_EQ(tcd.substr(0, 4), "CDif");
    EXPECT_EQ(str(8), base + ".WAV");
    EXPECT_EQ(u32(1032), 44u);
    EXPECT_EQ(u32(1036), 441000u * 4);
    EXPECT_EQ(u32(1040), 4u);
    EXPECT_EQ(str(1048), "Night \"Songs\"");
    EXPECT_EQ(str(2264), "12345");
    const struct { uint32_t kind, min, sec, frames, track; const char* name; const char* isrc; char pre; } rows[] = {
        {0, 0, 2, 0, 1, "", "", 0}, {2, 0, 6, 38, 1, "", "", 0}, {0, 0, 7, 0, 2, "Second", "DEABC1234567", 1},
        {3, 0, 12, 0, 2, "", "", 0}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const size_t r = kTcdHeaderBytes + i * kTcdRecordBytes;
        EXPECT_EQ(u32(r), rows[i].kind);
        EXPECT_EQ(u16(r + 4), rows[i].min);
        EXPECT_EQ(u16(r + 6), rows[i].sec);
        EXPECT_EQ(u16(r + 8), rows[i].frames);
        EXPECT_EQ(str(r + 10), rows[i].isrc);
        EXPECT_EQ(tcd[r + 155], rows[i].pre);
        EXPECT_EQ(u32(r + 157), rows[i].track);
        EXPECT_EQ(str(r + 161), rows[i].name);
    }

    // "DDP import file (*.tcd)..." brings the layout back as a new VIP: the audio as the object,
    // every record a marker from the first at 0, the disc's texts.
    std::filesystem::copy_file(base + ".TCD", dir_ + "disc.TCD");
    ui::test::OnNextModalDialog([&](HWND files) {
        ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), (dir_ + "disc.TCD").c_str());
        Click(files, IDOK);
    });
    Menu(kCmdImportTcd);
    ui::test::OnNextModalDialog(nullptr);
    ProjektInfo* vip = apptest::FindOpenProject("disc.VIP");
    ASSERT_NE(vip, nullptr);
    std::vector<std::string> markers;
    for (ListNode* n = ListFirst(&vip->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = FromNode<PlayListEntry>(n);
        markers.push_back(std::to_string(m->ple_SourceStart) + (IsCdTrackMarker(m) ? " T " : IsCdPauseMarker(m) ? " P " : IsCdEndMarker(m) ? " E " : " ? ") +
                          m->ple_Name + " " + MarkerIsrc(m) + ((m->ple_Flags & kMarkerPreEmphasis) ? " pre" : ""));
    }
    EXPECT_EQ(markers, (std::vector<std::string>{"0 T  ", "198744 P  ", "220500 T Second DEABC1234567 pre", "441000 E  "}));
    EXPECT_EQ(CdDiscTitle(vip), "Night \"Songs\"");
    EXPECT_EQ(CdCatalog(vip), "12345");
    EXPECT_EQ(apptest::Spans(FirstTrack(vip)), (std::vector<apptest::Span>{{0, 441000}}));

    // Dropped on a project window, a layout makes its own VIP the same way.
    std::filesystem::copy_file(base + ".TCD", dir_ + "drop.TCD");
    ASSERT_NE(view_, nullptr);
    EXPECT_TRUE(ui::test::DropFiles(view_->Handle(), {dir_ + "drop.TCD"}, 40, 40));
    Pump();
    ProjektInfo* dropped = apptest::FindOpenProject("drop.VIP");
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(CountCdTracks(dropped), 2);
    EXPECT_EQ(apptest::Spans(FirstTrack(dropped)), (std::vector<apptest::Span>{{0, 441000}}));
}

// "Table of Content (*.TOC)..." brings an exported TOC back as a new VIP: the audio file as the
// object, the tracks with their names, flags and ISRC, the pause where the TOC has it, the disc
// options; the disc's first pause becomes the start pause. A TOC burnt on the fly is refused.
TEST_F(ProgramMakeCdTest, AnExportedTocLoadsBackAsAVipWithItsMarkers) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    SetUpLayout(pi_);
    ASSERT_FALSE(HasFatalFailure());
    const std::string toc = std::string(pi_->pi_Folder) + "album.TOC";
    ui::test::OnNextModalDialog([&](HWND mode) {
        ui::test::OnNextModalDialog([&](HWND files) {
            ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), "album.TOC");
            Click(files, IDOK);
        });
        Click(mode, kMcExportTocId);
    });
    Menu(kCmdMakeCd);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(std::filesystem::exists(toc));
    svc::settings::IniWriteString("Factors", "StartPauseSamples", "44100");
    auto load = [&](const std::string& file) {
        ui::test::OnNextModalDialog([&](HWND files) {
            ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), file.c_str());
            Click(files, IDOK);
        });
        Menu(kCmdLoadToc);
        ui::test::OnNextModalDialog(nullptr);
    };
    load(toc);
    ProjektInfo* vip = apptest::FindOpenProject("album.VIP");
    ASSERT_NE(vip, nullptr);
    EXPECT_EQ(svc::settings::IniGetInt("Factors", "StartPauseSamples", 0), 88200);
    std::vector<std::string> markers;
    for (ListNode* n = ListFirst(&vip->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = FromNode<PlayListEntry>(n);
        markers.push_back(std::to_string(m->ple_SourceStart) + (IsCdTrackMarker(m) ? " T " : IsCdPauseMarker(m) ? " P " : " ? ") +
                          m->ple_Name + " " + MarkerIsrc(m) + ((m->ple_Flags & kMarkerPreEmphasis) ? " pre" : ""));
    }
    EXPECT_EQ(markers, (std::vector<std::string>{"0 T  ", "198744 P  ", "220500 T Second DEABC1234567 pre"}));
    EXPECT_EQ(CdDiscTitle(vip), "Night \"Songs\"");
    EXPECT_EQ(CdCatalog(vip), "0000000012345");
    EXPECT_EQ(FirstCdTrackNumber(vip), 3);
    EXPECT_EQ(apptest::Spans(FirstTrack(vip)), (std::vector<apptest::Span>{{0, 441000}}));

    // A TOC of the on-the-fly form names no file: refused.
    apptest::WriteAll(dir_ + "fly.TOC", "TABLE OF CONTENTS (TOC) FILE\r\nFILE \"Koravant CD On The Fly\" AT 88200 FROM 0 TO 441000\r\n"
                                        "INDEX AT 00:02:00\r\n");
    std::string box;
    ui::test::OnNextModalDialog([&](HWND files) {
        ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), (dir_ + "fly.TOC").c_str());
        ui::test::OnNextModalDialog([&](HWND b) {
            box = Text(b, controls::kBoxTextId);
            Click(b, IDOK);
        });
        Click(files, IDOK);
    });
    Menu(kCmdLoadToc);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(box, "You cannot reload a TOC/TCX file, which was created while burning on the fly!");
    EXPECT_EQ(apptest::FindOpenProject("fly.VIP"), nullptr);
    svc::settings::IniWriteString("Factors", "StartPauseSamples", "88200");
}

// The marker manager's "Move Track Back" (from "CD Track Options..."): the second CD track's
// audio and markers go in front of the first, the disc keeps its length, its undo step "Move
// Objects" takes it back.
TEST_F(ProgramMakeCdTest, TheMarkerManagerMovesCdTracksBackAndForward) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    PlayListEntry* second = NthCdTrackMarker(pi_, 2);
    ASSERT_NE(second, nullptr);
    std::snprintf(second->ple_Name, sizeof second->ple_Name, "Second");
    CreateUndoProjekt(pi_, 0, 0, 0);  // the name in the history
    const int32_t copies = apptest::UndoCopies(pi_);
    pi_->pi_CurrentMarker = second;
    auto layout = [&] {
        std::vector<std::string> rows;
        for (ListNode* n = ListFirst(&pi_->pi_MarkerList); n; n = ListNext(n)) {
            const PlayListEntry* m = FromNode<PlayListEntry>(n);
            if (IsCdTrackMarker(m)) rows.push_back("T " + std::to_string(m->ple_SourceStart) + " " + m->ple_Name);
        }
        for (ListNode* n = ListFirst(&FirstTrack(pi_)->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = FromNode<PlayListEntry>(n);
            rows.push_back("O " + std::to_string(o->ple_StartZeit) + ".." + std::to_string(o->ple_EndZeit) + " from " +
                           std::to_string(o->ple_SourceStart));
        }
        return rows;
    };
    const std::vector<std::string> before = layout();
    bool shown = false;
    ui::test::OnNextModalDialog([&](HWND man) {
        shown = true;
        EXPECT_TRUE(Enabled(man, kMmMoveBackId));
        Click(man, kMmMoveBackId);
        Click(man, IDOK);
    });
    SendCommand(33382);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(shown);
    EXPECT_EQ(layout(), (std::vector<std::string>{"T 0 Second", "T 220500 ", "O 0..220500 from 220500",
                                                  "O 220500..441000 from 0"}));
    EXPECT_EQ(GetLastObjectEnd(pi_, 0), kSongFrames) << "the same length";
    // The move's step, then the one the manager takes when it closes.
    ASSERT_NE(GetUndoCopy(pi_, 1), nullptr);
    EXPECT_EQ(std::string(GetUndoCopy(pi_, 1)->pi_UndoName).substr(0, 12), "Move Objects");
    EXPECT_EQ(apptest::UndoCopies(pi_), copies + 2) << "no step of its own for the cut or the paste";
    Menu(kCmdUndo);
    Menu(kCmdUndo);
    EXPECT_EQ(layout(), before);

    // "Move Track Forward" on the first track puts it behind the second: the same disc.
    pi_->pi_CurrentMarker = NthCdTrackMarker(pi_, 1);
    ui::test::OnNextModalDialog([&](HWND man) {
        Click(man, kMmMoveForwardId);
        Click(man, IDOK);
    });
    SendCommand(33382);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(layout(), (std::vector<std::string>{"T 0 Second", "T 220500 ", "O 0..220500 from 220500",
                                                  "O 220500..441000 from 0"}));
}


// "Move Track Back" widens the moved range to an object's start within a second before the
// track's marker (the object goes whole, the marker with it); one 1.5 s before is split at the
// marker instead.
TEST_F(ProgramMakeCdTest, AManagerMoveTakesAnObjectStartingWithinASecondBeforeTheTrack) {
    const struct { int32_t objectStart; std::vector<std::string> after; } cases[] = {
        {198450, {"T 22050", "T 242550", "O 0..242550 from 198450", "O 242550..441000 from 0"}},
        {154350, {"T 0", "T 220500", "O 0..220500 from 220500", "O 220500..374850 from 0", "O 374850..441000 from 154350"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.objectStart);
        const std::string a = std::to_string(c.objectStart);
        OpenVip("Track 1 \"Lead\"\n1 1 0 " + a + " 0 " + a + "\n1 1 " + a + " 441000 " + a + " 441000\n", kSongFrames);
        ASSERT_FALSE(HasFatalFailure());
        for (int32_t at : {0, kSecondTrack}) {
            pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = at;
            Menu(kCmdSetTrack);
        }
        ASSERT_EQ(CountCdTracks(pi_), 2);
        pi_->pi_CurrentMarker = NthCdTrackMarker(pi_, 2);
        ui::test::OnNextModalDialog([&](HWND man) {
            Click(man, kMmMoveBackId);
            Click(man, IDOK);
        });
        SendCommand(33382);
        ui::test::OnNextModalDialog(nullptr);
        std::vector<std::string> rows;
        for (ListNode* n = ListFirst(&pi_->pi_MarkerList); n; n = ListNext(n)) {
            const PlayListEntry* m = FromNode<PlayListEntry>(n);
            if (IsCdTrackMarker(m)) rows.push_back("T " + std::to_string(m->ple_SourceStart));
        }
        for (ListNode* n = ListFirst(&FirstTrack(pi_)->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = FromNode<PlayListEntry>(n);
            rows.push_back("O " + std::to_string(o->ple_StartZeit) + ".." + std::to_string(o->ple_EndZeit) + " from " +
                           std::to_string(o->ple_SourceStart));
        }
        EXPECT_EQ(rows, c.after);
        EXPECT_EQ(GetLastObjectEnd(pi_, 0), kSongFrames) << "the same length";
        app_->ExitInstance();
    }
}

// The ruler's CD track drag with the mouse: Ctrl pressed on the upper half of the first track in
// the universal mode picks the track under the pointer and marks it; the drag keeps its start on
// the nearest track boundary; the release moves it there (the first of three tracks between the
// second and the third: the markers and objects exactly where the move puts them) as one undo
// step "Move Objects", and Undo gives the layout back.
TEST_F(ProgramMakeCdTest, CtrlDragOnTheFirstTrackMovesACdTrackToATrackBoundary) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(view_, nullptr);
    constexpr int32_t kThird = 680 * 588;  // on its CD frame, where the marker goes
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = kThird;
    Menu(kCmdSetTrack);
    ASSERT_EQ(CountCdTracks(pi_), 3);
    Menu(33351);  // the universal mode
    auto layout = [&] {
        std::vector<std::string> rows;
        for (ListNode* n = ListFirst(&pi_->pi_MarkerList); n; n = ListNext(n)) {
            const PlayListEntry* m = FromNode<PlayListEntry>(n);
            if (IsCdTrackMarker(m)) rows.push_back("T " + std::to_string(m->ple_SourceStart));
        }
        for (ListNode* n = ListFirst(&FirstTrack(pi_)->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = FromNode<PlayListEntry>(n);
            rows.push_back("O " + std::to_string(o->ple_StartZeit) + ".." + std::to_string(o->ple_EndZeit) + " from " +
                           std::to_string(o->ple_SourceStart));
        }
        return rows;
    };
    const std::vector<std::string> before = layout();
    const int32_t copies = apptest::UndoCopies(pi_);
    SetVisibleRange(pi_, 0, 600000);
    Pump();
    const PaneView& pv = FirstTrack(pi_)->si_Panes[0];
    const int y = pv.pv_Top + pv.pv_Height / 4;
    const int x0 = SamplePosToPixel(&pv, 10000), x1 = SamplePosToPixel(&pv, 410000);
    ASSERT_LT(x0, x1);
    HWND h = view_->Handle();
    ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kLeftDown, x0, y, MK_LBUTTON | MK_CONTROL));
    Pump();
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 0) << "the first track is picked";
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, kSecondTrack);
    ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kMouseMove, x1, y, MK_LBUTTON | MK_CONTROL));
    Pump();
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, kThird) << "the start on the third track's marker";
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, kThird + kSecondTrack);
    ASSERT_TRUE(ui::test::SendMouse(h, ui::test::kLeftUp, x1, y, MK_CONTROL));
    Pump();
    EXPECT_EQ(layout(), (std::vector<std::string>{"T 0", "T 179340", "T 399840", "O 0..179340 from 220500",
                                                  "O 179340..399840 from 0", "O 399840..441000 from 399840"}));
    EXPECT_EQ(GetLastObjectEnd(pi_, 0), kSongFrames) << "the same length";
    ASSERT_NE(GetUndoCopy(pi_, 0), nullptr);
    EXPECT_EQ(std::string(GetUndoCopy(pi_, 0)->pi_UndoName).substr(0, 12), "Move Objects");
    EXPECT_EQ(apptest::UndoCopies(pi_), copies + 1) << "one step for the cut and the paste";
    Menu(kCmdUndo);
    EXPECT_EQ(layout(), before);

    // The pick: a position on a track marker picks the track before it; none before the first
    // marker's position; the last track reaches the CD end plus the CD pause.
    const struct { int32_t at, picked, start, end; } picks[] = {
        {kSecondTrack, 1, 0, kSecondTrack}, {kSecondTrack + 1, 1, kSecondTrack, kThird},
        {0, 0, 0, 0}, {420000, 1, kThird, kSongFrames + 88200},
    };
    for (const auto& c : picks) {
        SCOPED_TRACE(c.at);
        pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 7;
        EXPECT_EQ(svc::cd::SelectCdTrackAt(pi_, 0, c.at), c.picked);
        EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, c.picked ? c.start : 7);
        EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, c.picked ? c.end : 7);
    }
    // Dropped on its own start or end: nothing moves, and the pick is gone after it.
    for (int32_t drop : {0, kSecondTrack}) {
        ASSERT_EQ(svc::cd::SelectCdTrackAt(pi_, 0, 100), 1);
        EXPECT_EQ(svc::cd::DropCdTrackAtPosition(pi_, drop), 0) << drop;
        EXPECT_EQ(svc::cd::DropCdTrackAtPosition(pi_, kThird), 0) << "no pick";
    }
    EXPECT_EQ(layout(), before);
}

}  // namespace

namespace {

// The CD writing document in the running program: its commands are enabled only with a TOC,
// 1150 shows the disc against the TOC's length, 1200 runs the recorder's self test (offered or
// not), a TOC stored is the TOC loaded, a broken one leaves no model and marks the document.
TEST_F(ProgramMakeCdTest, TheCdWritingDocumentsCommandsFollowItsToc) {
    OpenTwoTrackVip();
    ASSERT_FALSE(HasFatalFailure());
    auto enabled = [](CCDaudioDoc& doc, UINT id) {
        ui::CmdUI update;
        update.id = id;
        update.enabled = true;
        EXPECT_TRUE(doc.OnCmdMsg(id, ui::kCommandUpdate, &update)) << id;
        return update.enabled;
    };
    auto discLeft = [](CCDaudioDoc& doc) {
        std::string left;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            left = Text(dlg, kCiLeftId);
            Click(dlg, IDOK);
        });
        EXPECT_TRUE(doc.OnCmdMsg(CCDaudioDoc::kCmdDiscInfo, 0, nullptr));
        ui::test::OnNextModalDialog(nullptr);
        return left;
    };
    CCDaudioDoc doc(pi_);
    ASSERT_TRUE(doc.OnNewDocument());
    for (UINT id : {1002u, 57600u, 57603u, 57604u}) EXPECT_FALSE(enabled(doc, id)) << id;
    EXPECT_EQ(discLeft(doc), "no project length given");

    // The project's TOC over the song: the first pause and the 750 frames of the song.
    ProjectTocSpan span;
    span.file = wav_;
    span.end = kSongFrames;
    TocArchive in;
    const std::string text = ProjectTocText(pi_, span);
    ASSERT_TRUE(in.LoadBytes(std::vector<uint8_t>(text.begin(), text.end())));
    ASSERT_TRUE(doc.SerializeToc(in, false));
    for (UINT id : {1002u, 57600u, 57603u, 57604u}) EXPECT_TRUE(enabled(doc, id)) << id;
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(discLeft(doc), "359100 audio frames\n79:48:00 MSF");
    for (UINT id : {57600u, 57604u}) EXPECT_TRUE(doc.OnCmdMsg(id, 0, nullptr)) << "handled, doing nothing";

    // Stored and loaded again: the same TOC.
    TocArchive out;
    out.BeginStore();
    ASSERT_TRUE(doc.SerializeToc(out, true));
    std::string direct;
    ASSERT_TRUE(WriteToc(*doc.Model(), true, &direct));
    EXPECT_EQ(out.Text(), direct);
    CCDaudioDoc again;
    TocArchive back;
    ASSERT_TRUE(back.LoadBytes(std::vector<uint8_t>(out.Text().begin(), out.Text().end())));
    ASSERT_TRUE(again.SerializeToc(back, false));
    std::string reread;
    ASSERT_TRUE(WriteToc(*again.Model(), true, &reread));
    EXPECT_EQ(reread, direct);

    // The self test: a recorder without one says so; one with it asks first and then passes.
    const struct { uint32_t caps; std::string boxes; } cases[] = {
        {0, "The recorder offers no self test.\n"},
        {kCdWriteSelfTest,
         "The recorder can test itself now. This takes a moment.\n\nStart the self test?\nThe recorder passed its self test.\n"},
    };
    for (const auto& c : cases) {
        ImageRecorderSetup(0).writeCaps = (ImageRecorderSetup(0).writeCaps & ~kCdWriteSelfTest) | c.caps;
        ResetCdWriterList();
        std::string boxes;
        AnswerBoxes(&boxes);
        EXPECT_TRUE(doc.OnCmdMsg(CCDaudioDoc::kCmdSelfTest, 0, nullptr));
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(boxes, c.boxes);
    }

    // A TOC that does not read leaves no model and marks the document.
    TocArchive broken;
    const std::string bad = "TABLE OF CONTENTS (TOC) FILE\r\nFILE \"/nonexistent.wav\"\r\n";
    ASSERT_TRUE(broken.LoadBytes(std::vector<uint8_t>(bad.begin(), bad.end())));
    std::string shown;
    AnswerBoxes(&shown);
    EXPECT_FALSE(doc.SerializeToc(broken, false));
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(doc.Model(), nullptr);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_FALSE(enabled(doc, 1002));
    EXPECT_NE(shown.find("/nonexistent.wav"), std::string::npos) << shown;
}

}  // namespace
