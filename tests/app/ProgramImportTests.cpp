// The import dialog and the import command in the running program: File > Wave... shows the
// dialog with the selected file's information, plays the "Auto Play" preview on the virtual
// device, jumps to recent folders, sets the import options, and loads the chosen files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "app/Startup.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "controls/RecentFolders.h"
#include "core/CrashGuard.h"
#include "core/GlobalInfo.h"
#include "core/ProgramState.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "project/ObjectValues.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "media/ImportList.h"
#include "ui/media/FormatImportDialog.h"
#include "ui/media/FormatImportOptions.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "view/HeaderLabels.h"
#include "view/OpenFiles.h"
#include "support/TestPaths.h"
#include "DialogInput.h"
#include "support/Shell.h"

namespace {

using dlgtest::Checked;
using dlgtest::Click;
using dlgtest::Enabled;
using kortest::Sh;
using dlgtest::Text;
using dlgtest::TypeText;

// The same value goes into the settings as RamBuffer and into VirtualStep as the step in PlayOut.
// Change it in this one place so that the two stay equal.
constexpr int32_t kFrames = 512;



// Test files go into a media folder of their own below dir_, because ListIndex computes list rows
// from everything that lies there. Reference files such as decoded.wav stay in dir_, or they would
// shift the rows.
class ProgramImportTest : public apptest::ProgramFixture {
protected:
    // The settings are written here and each test calls Start itself, so a test can still add
    // files or change globals before the program reads them.
    void SetUp() override {
        ProgramFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing tool is
        // reported once instead of as many odd failures later.
        ASSERT_TRUE(Sh("sox --version")) << "sox (package sox) is not installed";
        plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
        plat::IniWriteString(ini_.c_str(), "Factors", "RamBuffer", std::to_string(kFrames).c_str());
        plat::IniWriteString(ini_.c_str(), "Factors", "BufferNumber", "4");
        plat::VirtualDeviceConfig cfg;
        // A stepped device moves on only when PlayOut calls VirtualStep, so the result does not
        // depend on real time. The output is kept so that VirtualTakeOutput can hand it over for
        // comparison.
        cfg.vd_Stepped = 1;
        cfg.vd_KeepOutput = 1;
        // The failing preview test relies on this rate: its 8000 Hz file must be refused, its
        // 44100 Hz file accepted.
        cfg.vd_Rate = 44100;
        plat::VirtualSetWaveDevices(&cfg, 1);
        media_ = dir_ + "media";
        std::filesystem::create_directories(media_);
        // This is a global that the dialog changes and that outlives the fixture. It is reset
        // before and after each test so that no test inherits the state of another.
        ImportAutoPlay = false;
        controls::SetRecentFolders({});
    }
    void TearDown() override {
        // The program is shut down before the device configuration is taken away, so the devices
        // do not vanish under a running program.
        ProgramFixture::TearDown();
        plat::VirtualSetWaveDevices(nullptr, 0);
        ImportAutoPlay = false;
    }
    // The list index of a file of the media folder: ".." first, then the files by name.
    int ListIndex(const std::string& name) {
        // The directory iterator gives no fixed order, so the names are sorted, by byte value with
        // capitals first. With A.wav, b.wav, c.wav, list.m3u and listed.wav, b.wav is at position
        // 1 and gets row 2, since ".." takes row 0.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(media_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        // A name that is not there gives the number of files plus one, a row past the end of the
        // list, and not the row of some other file.
        return 1 + int(std::find(names.begin(), names.end(), name) - names.begin());
    }
    void Select(HWND dlg, const std::string& name) {
        // The assertion leaves only this helper, not the calling test. The steps after a failed
        // selection still run.
        ASSERT_TRUE(ui::test::SelectItems(ui::GetDlgItem(dlg, controls::kFileListId), {ListIndex(name)})) << name;
    }
    // File > Wave...: fn drives the dialog (it shows every file of the media folder) and ends it.
    void RunImport(std::function<void(HWND)> fn) {
        // The handler has to be registered before the menu command, because that command returns
        // only after the modal dialog has ended. The locals captured by reference are therefore
        // still alive while it runs.
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            TypeText(dlg, controls::kFileFolderId, media_);
            // "All Files (*.*)", the last type: every file of the folder is listed.
            const HWND types = ui::GetDlgItem(dlg, controls::kFileTypeId);
            ASSERT_TRUE(ui::test::SelectItem(types, int(ui::SendMessage(types, CB_GETCOUNT, 0, 0)) - 1));
            fn(dlg);
        });
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdImportWave));
        // Drops a handler that was not used. If the dialog did not open, the handler would
        // otherwise answer some later dialog, with references to locals that are gone.
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_TRUE(seen) << "the import dialog was shown";
    }
    // Plays the device until the file unit ended; its buffers come back on the housekeeping timer.
    static std::vector<int16_t> PlayOut() {
        // The limit keeps a playback that does not stop from hanging the test. 400 steps of 512
        // frames are 204800 frames, over four seconds at 44100 Hz, while the longest preview here
        // lasts 0.3 seconds.
        for (int k = 0; k < 400 && PlaybackRunning; ++k) {
            // The order matters: the device consumes a block, the playback thread gets time to
            // finish its reaction, and then the timer message is sent by hand instead of waiting
            // for the real timer.
            plat::VirtualStep(kFrames);
            WaitPlaybackThreadIdle(10000);
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        // The output arrives as bytes, two for each 16-bit sample, with left and right alternating
        // for stereo. Copying avoids reading the byte buffer through a pointer of another type.
        std::vector<int16_t> s(bytes.size() / 2);
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    }
    // The 16-bit samples of a plain WAVE file's data.
    static std::vector<int16_t> Pcm(const std::string& path) {
        const std::string b = apptest::ReadAll(path);
        // Finds the first "data" in the file and skips its four letters and the four size bytes.
        // The size itself is not read: all bytes up to the end count as samples, so the file must
        // have no chunk after the data. With "data" at offset 36 the samples begin at 44.
        size_t at = b.find("data");
        std::vector<int16_t> s((b.size() - at - 8) / 2);
        std::memcpy(s.data(), b.data() + at + 8, s.size() * 2);
        return s;
    }
    std::string media_;
};

// The three files cover a type shown just by name and size, an empty file with a music extension,
// and a playable wave file. Auto Play is switched on between the selections, so both states are
// seen in one dialog.
TEST_F(ProgramImportTest, TheDialogDescribesTheSelectionAndAutoPlayPlaysIt) {
    const std::string wav = media_ + "/tone.wav";
    ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 0.25 sine 440 sine 660 gain -6"));
    apptest::WriteAll(media_ + "/data.xyz", std::string(3000, 'x'));
    apptest::WriteAll(media_ + "/piece.mus", std::string(100, 0));
    Start();
    // Throws away whatever the device recorded during the start, so that the output taken later
    // begins with the preview.
    plat::VirtualTakeOutput(0);
    std::vector<int16_t> played;
    std::string wavInfo, xyzInfo, musSelection, start;
    bool playing = false, autoPlayOn = false;
    RunImport([&](HWND dlg) {
        start = Text(dlg, kFidSelectionId);
        Select(dlg, "data.xyz");
        xyzInfo = Text(dlg, kFidInfoTextId);
        EXPECT_EQ(Text(dlg, kFidSelectionId), "data.xyz");
        EXPECT_FALSE(PlaybackRunning) << "nothing plays without Auto Play";
        Select(dlg, "piece.mus");
        musSelection = Text(dlg, kFidSelectionId);
        Click(dlg, kFidAutoPlayId);
        // Read right after the click, to show that the check box changes the global at once and
        // not only when the dialog closes.
        autoPlayOn = ImportAutoPlay;
        Select(dlg, "tone.wav");
        wavInfo = Text(dlg, kFidInfoTextId);
        std::filesystem::create_directories(kortest::ArtifactsDir());
        EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/import_dialog.png").c_str(), dlg));
        // Must be read before PlayOut, which runs until PlaybackRunning drops.
        playing = PlaybackRunning && PlayUnits[0].pu_Kind == kPuKindFile;
        played = PlayOut();
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(start, "No File selected");
    // A reverse search limited to position 0 tests for a prefix. The size that follows the prefix
    // is left open.
    EXPECT_EQ(xyzInfo.rfind("   File type:\tXYZ\n   File Size:\t", 0), 0u) << xyzInfo;
    EXPECT_EQ(musSelection, "piece.mus");
    EXPECT_TRUE(autoPlayOn);
    // The bit rate is 44100 * 16 * 2 = 1411200 bits per second, shown as 1411 kBit/s. A quarter of
    // a second is 11025 frames, written with a dot between the thousands.
    EXPECT_NE(wavInfo.find("44100 Hz, 16 Bit, Stereo, 1411 kBit/s"), std::string::npos) << wavInfo;
    EXPECT_NE(wavInfo.find("(11.025 Samples)"), std::string::npos) << wavInfo;
    ASSERT_TRUE(playing);
    // The device played the file's samples (after the start ramp of 3 ms), then silence.
    const std::vector<int16_t> pcm = Pcm(wav);
    // The device runs in whole blocks, so more comes out than the file holds: 11025 frames need 22
    // blocks, which are 11264 frames. The surplus must be silent.
    ASSERT_GE(played.size(), pcm.size());
    // Counted in single samples, not frames: 44100 * 3 / 1000 gives 132 frames, times two channels
    // is 264, and one more stereo frame makes 266.
    const size_t ramp = 44100 * 3 / 1000 * 2 + 2;
    for (size_t i = ramp; i < pcm.size(); ++i) ASSERT_EQ(played[i], pcm[i]) << "sample " << i;
    for (size_t i = pcm.size(); i < played.size(); ++i) ASSERT_EQ(played[i], 0) << "sample " << i;
    EXPECT_FALSE(PlaybackRunning);
    EXPECT_TRUE(ImportAutoPlay) << "the Auto Play state is remembered for the next dialog";
}

// A compressed file plays as its decoder gives it: the Ogg Vorbis preview equals oggdec's
// 16-bit output (within the last bit of rounding).
TEST_F(ProgramImportTest, AutoPlayOfAnOggFilePlaysItsDecodedSamples) {
    ASSERT_TRUE(Sh("oggenc --version")) << "oggenc and oggdec (package vorbis-tools) are not installed";
    const std::string ogg = media_ + "/tone.ogg", decoded = dir_ + "decoded.wav";
    // sox pipes a wave file into the encoder. The expected samples come from decoding the finished
    // Ogg file again, not from the sine, because Vorbis does not keep the samples exactly.
    ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 -t wav - synth 0.3 sine 440 sine 550 gain -6 | oggenc -Q -o '" + ogg +
                   "' -"));
    ASSERT_TRUE(Sh("oggdec -Q -b 16 -o '" + decoded + "' '" + ogg + "'"));
    // With the state already on before the dialog opens, selecting the file is enough to start the
    // preview.
    ImportAutoPlay = true;
    Start();
    plat::VirtualTakeOutput(0);
    std::vector<int16_t> played;
    RunImport([&](HWND dlg) {
        Select(dlg, "tone.ogg");
        played = PlayOut();
        Click(dlg, IDCANCEL);
    });
    const std::vector<int16_t> pcm = Pcm(decoded);
    // Guards against an empty reference, with which the loops below would compare nothing. 0.3
    // seconds in stereo are about 26460 samples.
    ASSERT_GT(pcm.size(), 20000u);
    ASSERT_GE(played.size(), pcm.size());
    const size_t ramp = 44100 * 3 / 1000 * 2 + 2;
    for (size_t i = ramp; i < pcm.size(); ++i) ASSERT_LE(std::abs(played[i] - pcm[i]), 1) << "sample " << i;
    for (size_t i = pcm.size(); i < played.size(); ++i) ASSERT_EQ(played[i], 0) << "sample " << i;
}

// The playable file is selected after the failing one in the same dialog. This shows that the
// preview is off for the whole dialog and not just for the file that failed.
TEST_F(ProgramImportTest, AFailingPreviewTurnsItselfOffForThisDialogOnly) {
    // The device takes 44.1 kHz only: a file at 8 kHz cannot be previewed.
    ASSERT_TRUE(Sh("sox -n -r 8000 -c 1 -b 16 '" + media_ + "/low.wav' synth 0.1 sine 300"));
    ASSERT_TRUE(Sh("sox -n -r 44100 -c 1 -b 16 '" + media_ + "/ok.wav' synth 0.1 sine 300"));
    ImportAutoPlay = true;
    Start();
    std::string reason, box;
    // Each flag starts with the value the test does not want, so it fails if the handler never
    // gets to set it.
    bool playerOn = true, autoPlayOn = true, secondPlays = true;
    RunImport([&](HWND dlg) {
        // The device layer says why in a box of its own.
        ui::test::OnNextModalDialog([&](HWND b) {
            box = Text(b, controls::kBoxTextId);
            Click(b, IDOK);
        });
        Select(dlg, "low.wav");
        ui::test::OnNextModalDialog(nullptr);
        reason = Text(dlg, kFidSelectionId);
        playerOn = Enabled(dlg, kFidPlayButtonId);
        // False only if the box is both disabled and unchecked, so one expectation covers the two.
        autoPlayOn = Enabled(dlg, kFidAutoPlayId) || Checked(dlg, kFidAutoPlayId);
        Select(dlg, "ok.wav");
        secondPlays = PlaybackRunning != 0;
        Click(dlg, IDCANCEL);
    });
    EXPECT_NE(box.find("cannot play this format"), std::string::npos) << box;
    EXPECT_EQ(reason, "No preview: The play device could not be opened.");
    EXPECT_FALSE(playerOn);
    EXPECT_FALSE(autoPlayOn);
    EXPECT_FALSE(secondPlays);
    EXPECT_EQ(Settings.Flags5 & kImportNoPreview, 0) << "the setting is left alone";
    // The next dialog previews again.
    bool next = false;
    // Nothing is set again before this second dialog. That the file plays on selection shows that
    // the failure left the remembered Auto Play state on.
    RunImport([&](HWND dlg) {
        Select(dlg, "ok.wav");
        next = PlaybackRunning && Enabled(dlg, kFidPlayButtonId);
        Click(dlg, IDCANCEL);
    });
    EXPECT_TRUE(next);
}

// Runs the same dialog twice with the driver flag set, without and with the option to keep the
// preview.
TEST_F(ProgramImportTest, WithTheAsioDriverInUseThePreviewStartsOffUnlessKept) {
    Start();
    IoSettings.Flags4 |= kFlags4AsioMode;
    for (const uint32_t keep : {0u, uint32_t(kImportKeepPreviewAsio)}) {
        // Replaces all the bits, so kImportNoPreview is clear in both rounds and only the keep bit
        // can decide the outcome.
        Settings.Flags5 = int32_t(keep);
        bool player = false, autoPlay = false;
        std::string selection;
        RunImport([&](HWND dlg) {
            player = Enabled(dlg, kFidPlayButtonId);
            autoPlay = Enabled(dlg, kFidAutoPlayId);
            selection = Text(dlg, kFidSelectionId);
            Click(dlg, IDCANCEL);
        });
        EXPECT_EQ(player, keep != 0) << keep;
        EXPECT_EQ(autoPlay, keep != 0) << keep;
        EXPECT_EQ(selection, keep ? "No File selected" : "") << keep;
    }
    // The flag sits in global settings, so it is cleared again for whatever runs next in this
    // process.
    IoSettings.Flags4 &= ~kFlags4AsioMode;
}

TEST_F(ProgramImportTest, RecentFoldersJumpAndForgetFoldersThatAreGone) {
    // The shared list: a folder already third moves to the front, a full list drops its oldest.
    std::vector<std::string> many;
    // Sixteen entries fill the list. They are given without a closing slash, but the list hands
    // them back with one.
    for (int i = 0; i < 16; ++i) many.push_back("/f" + std::to_string(i));
    controls::SetRecentFolders(many);
    // Only the folder part of a file path counts, and it matches the stored "/f2". The list
    // becomes /f2/, /f0/, /f1/, /f3/ and so on: the length stays 16 and index 3 still holds /f3/,
    // so no second copy was left.
    controls::AddRecentFolder("/f2/song.wav");
    ASSERT_EQ(controls::RecentFolders().size(), 16u);
    EXPECT_EQ(controls::RecentFolders()[0], "/f2/");
    EXPECT_EQ(controls::RecentFolders()[3], "/f3/");
    // A new folder pushes the last one out: /f15/ goes and /f14/ is now at the end.
    controls::AddRecentFolder("/new/");
    EXPECT_EQ(controls::RecentFolders()[0], "/new/");
    EXPECT_EQ(controls::RecentFolders().back(), "/f14/");

    const std::string other = dir_ + "other";
    std::filesystem::create_directories(other);
    Start();  // reads the list of the settings file, empty here
    // The second folder is never created. It still appears in the box, which counts two entries,
    // and is dropped only when it is chosen.
    controls::SetRecentFolders({other, dir_ + "gone"});
    std::string folder, name;
    LRESULT countAfter = -1;
    RunImport([&](HWND dlg) {
        EXPECT_EQ(ui::SendDlgItemMessage(dlg, kFidRecentFolderId, CB_GETCOUNT, 0, 0), 2);
        TypeText(dlg, controls::kFileNameId, "typed.wav");
        // The jump must change the folder and leave the typed file name alone.
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kFidRecentFolderId), 0));
        folder = Text(dlg, controls::kFileFolderId);
        name = Text(dlg, controls::kFileNameId);
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kFidRecentFolderId), 1));
        countAfter = ui::SendDlgItemMessage(dlg, kFidRecentFolderId, CB_GETCOUNT, 0, 0);
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(folder, other);
    EXPECT_EQ(name, "typed.wav");
    EXPECT_EQ(countAfter, 1);
    EXPECT_EQ(controls::RecentFolders(), std::vector<std::string>{other + "/"});
    // Written back at exit.
    app_->ExitInstance();
    char value[300] = "";
    plat::IniGetString(ini_.c_str(), "Paths", "FormatFileDialog_RecentDir0", "", value, sizeof value);
    EXPECT_EQ(std::string(value), other + "/");
    plat::IniGetString(ini_.c_str(), "Paths", "FormatFileDialog_RecentDir1", "", value, sizeof value);
    // The second key comes back as the empty default, so the dropped folder was not written.
    EXPECT_EQ(std::string(value), "");
}

TEST_F(ProgramImportTest, TheOptionsDialogSetsOnlyItsBitsOfFlags5) {
    Start();
    // 0x1000 belongs to none of the options clicked below. It is set to prove that the dialog
    // leaves foreign bits alone.
    Settings.Flags5 = int32_t(kImportSyncPositions | kImportNoPreview | 0x1000);
    bool sync = false, selected = false, noPreview = false, noPreviewAsio = false, group = true;
    bool playerAfter = false, autoPlayAfter = false, playerBefore = true;
    RunImport([&](HWND dlg) {
        playerBefore = Enabled(dlg, kFidPlayButtonId);
        ui::test::OnNextModalDialog([&](HWND o) {
            // Boxes do not map one to one to set bits. The selected track box is checked while
            // kImportOwnTracks is clear, and the box for no preview with ASIO is checked while
            // kImportKeepPreviewAsio is clear.
            sync = Checked(o, kIoSyncPositionsId);
            selected = Checked(o, kIoSelectedTrackId);
            noPreview = Checked(o, kIoNoPreviewId);
            noPreviewAsio = Checked(o, kIoNoPreviewAsioId);
            group = Checked(o, kIoGroupId);
            for (int32_t id : {kIoAlphabeticalId, kIoOwnTracksId, kIoNoPreviewId, kIoNoPreviewAsioId, kIoGroupId})
                Click(o, id);
            Click(o, IDOK);
        });
        Click(dlg, kFidOptionsId);
        // The same import dialog is still open here, so it has to pick up the changed option
        // without being opened again.
        playerAfter = Enabled(dlg, kFidPlayButtonId);
        autoPlayAfter = Enabled(dlg, kFidAutoPlayId);
        Click(dlg, IDCANCEL);
    });
    EXPECT_TRUE(sync && selected && noPreview && noPreviewAsio);
    EXPECT_FALSE(group);
    EXPECT_FALSE(playerBefore);
    EXPECT_TRUE(playerAfter && autoPlayAfter) << "the preview came back with the option";
    // Alphabetical replaces the sync positions bit, though that box was not clicked itself. Own
    // tracks and group are switched on, the no preview bit goes, and unchecking the ASIO box sets
    // the keep bit. 0x1000 is unchanged.
    EXPECT_EQ(uint32_t(Settings.Flags5),
              kImportAlphabetical | kImportOwnTracks | kImportKeepPreviewAsio | kImportGroup | 0x1000u);
    char value[32] = "";
    plat::IniGetString(ini_.c_str(), "Factors", "Flags5", "", value, sizeof value);
    // Base 0 accepts the stored number in decimal or with a 0x prefix, so the test does not depend
    // on how it is written.
    EXPECT_EQ(uint32_t(std::strtoul(value, nullptr, 0)), uint32_t(Settings.Flags5)) << value;
}

// The command end to end: files chosen in the dialog open as wave projects, in alphabetical
// order with that option, and a play list gives its files.
TEST_F(ProgramImportTest, ChosenFilesAndPlayListsOpenAsProjects) {
    for (const char* n : {"b.wav", "A.wav", "c.wav", "listed.wav"})
        ASSERT_TRUE(Sh(std::string("sox -n -r 44100 -c 1 -b 16 '") + media_ + "/" + n + "' synth 0.1 sine 500"));
    // The list has comment lines, Windows line ends, a name relative to its own folder and no line
    // end after the last entry. listed.wav is not chosen itself, so it can open only through this
    // list.
    apptest::WriteAll(media_ + "/list.m3u", "#EXTM3U\r\n#EXTINF:1,Listed\r\nlisted.wav");
    Start();
    Settings.Flags5 = int32_t(kImportAlphabetical | kImportNoPreview);
    RunImport([&](HWND dlg) {
        ASSERT_TRUE(ui::test::SelectItems(ui::GetDlgItem(dlg, controls::kFileListId),
                                          {ListIndex("b.wav"), ListIndex("A.wav"), ListIndex("c.wav"), ListIndex("list.m3u")}));
        Click(dlg, IDOK);
    });
    std::vector<std::string> opened;
    for (ui::Document* d : GetProjectTemplate()->GetDocuments())
        if (ProjektInfo* pi = static_cast<CKor4Doc*>(d)->m_Projekt) {
            opened.push_back(pi->pi_Name);
            // 0.1 seconds at 44100 Hz.
            EXPECT_EQ(pi->pi_Length, 4410) << pi->pi_Name;
        }
    // Fatal, because the loop below reads four entries by index.
    ASSERT_EQ(opened.size(), 4u);
    const char* const order[] = {"A", "b", "c", "listed"};  // alphabetical, the play list last
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(opened[i].rfind(order[i], 0), 0u) << i << " " << opened[i];
    EXPECT_EQ(controls::RecentFolders().front(), media_ + "/");

    // A play-list entry that does not load ends only its list: the next chosen file loads.
    // An address in the list is named, not opened.
    std::vector<ProjektInfo*> open;
    // The pointers are collected first, since closing a project changes the document list that
    // would be walked.
    for (ui::Document* d : GetProjectTemplate()->GetDocuments()) open.push_back(static_cast<CKor4Doc*>(d)->m_Projekt);
    for (ProjektInfo* pi : open) {
        pi->pi_EditCount = 0;
        CloseProjekt(pi, 0);
    }
    // Lets the messages left by the closing run out, so that the old documents are gone before the
    // count of one is checked below.
    for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    apptest::WriteAll(media_ + "/broken.m3u", "http://radio.example/stream\nmissing.wav\nlisted.wav\n");
    std::vector<std::string> boxes;
    std::function<void(HWND)> answer = [&](HWND box) {
        boxes.push_back(Text(box, controls::kBoxTextId));
        // A registered handler serves one dialog, so it registers itself again for the second box.
        // This happens before the click, because the next box can come up as soon as this one
        // closes.
        if (boxes.size() < 2) ui::test::OnNextModalDialog(answer);
        Click(box, IDOK);
    };
    Settings.Flags5 = int32_t(kImportNoPreview);
    RunImport([&](HWND dlg) {
        ASSERT_TRUE(ui::test::SelectItems(ui::GetDlgItem(dlg, controls::kFileListId),
                                          {ListIndex("broken.m3u"), ListIndex("c.wav")}));
        ui::test::OnNextModalDialog(answer);
        Click(dlg, IDOK);
    });
    // The second box names missing.wav, which shows that the address was skipped and the list read
    // on. The missing file then ends the list, so listed.wav does not open and c.wav is the only
    // document.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("http://radio.example/stream"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("network addresses are not opened"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find(media_ + "/missing.wav"), std::string::npos) << boxes[1];
    ASSERT_EQ(GetProjectTemplate()->GetDocuments().size(), 1u) << "the rest of the list is not loaded, the next chosen file is";
    EXPECT_EQ(std::string(static_cast<CKor4Doc*>(GetProjectTemplate()->GetDocuments().front())->m_Projekt->pi_Name).rfind("c", 0), 0u);

    // Cancel loads nothing.
    const size_t before = GetProjectTemplate()->GetDocuments().size();
    RunImport([&](HWND dlg) { Click(dlg, IDCANCEL); });
    EXPECT_EQ(GetProjectTemplate()->GetDocuments().size(), before);
}

// Into the active virtual project: three files onto three tracks from the edit track on (the
// missing tracks appended), grouped; the object there before stays out of the group.
TEST_F(ProgramImportTest, ThreeFilesOntoThreeVipTracksInOneGroup) {
    for (const char* n : {"one.wav", "two.wav", "three.wav", "first.wav"})
        ASSERT_TRUE(Sh(std::string("sox -n -r 44100 -c 1 -b 16 '") + media_ + "/" + n + "' synth 0.05 sine 500"));
    Start();
    char name[kMaxPath] = "arr.VIP", folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", dir_.c_str());
    NewProjectParams p = apptest::NewParams(kProjektVip, 2, 44100, 1, name, folder);
    ProjektInfo* vip = apptest::OpenNewWindow(app_, p);
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(TrackCount(vip), 2);

    Settings.Flags5 = int32_t(kImportNoPreview);
    RunImport([&](HWND dlg) {
        ASSERT_TRUE(ui::test::SelectItems(ui::GetDlgItem(dlg, controls::kFileListId), {ListIndex("first.wav")}));
        Click(dlg, IDOK);
    });
    // The loaded file's own project window came to the front; the user goes back to the VIP.
    ActivateProjekt(vip, 2);
    ASSERT_EQ(GetActiveProject(), vip);
    SetCurrentTrack(vip, 1, -1, 0);  // the last track is the edit track
    // Three files from track index 1 on need tracks 1 to 3. The project has only 0 and 1, so two
    // are appended.
    Settings.Flags5 = int32_t(kImportNoPreview | kImportOwnTracks | kImportGroup);
    RunImport([&](HWND dlg) {
        ASSERT_TRUE(ui::test::SelectItems(ui::GetDlgItem(dlg, controls::kFileListId),
                                          {ListIndex("one.wav"), ListIndex("three.wav"), ListIndex("two.wav")}));
        Click(dlg, IDOK);
    });
    ASSERT_EQ(TrackCount(vip), 4) << "two tracks appended";
    auto objects = [&](int32_t track) {
        std::vector<PlayListEntry*> list;
        for (ListNode* n = ListFirst(&GetVipTrack(vip, track)->si_PlayList); n; n = ListNext(n))
            list.push_back(FromNode<PlayListEntry>(n));
        return list;
    };
    ASSERT_EQ(objects(0).size(), 1u) << "the first file went to the current track";
    const uint16_t earlier = objects(0)[0]->ple_Group;
    uint16_t group = 0;
    // Indexed by track number. Entry 0 is a filler, because track 0 holds the earlier object.
    const char* const names[] = {"", "one", "three", "two"};  // the dialog's order
    for (int32_t t = 1; t <= 3; ++t) {
        const std::vector<PlayListEntry*> on = objects(t);
        ASSERT_EQ(on.size(), 1u) << "track " << t;
        ASSERT_NE(on[0]->ple_PI, nullptr);
        EXPECT_EQ(std::string(on[0]->ple_PI->pi_Name).rfind(names[t], 0), 0u) << t << " " << on[0]->ple_PI->pi_Name;
        // The group number is not known in advance, so the one on the first track serves as
        // reference. It must not be 0, and the other two must equal it.
        if (t == 1) group = on[0]->ple_Group;
        EXPECT_NE(on[0]->ple_Group, 0) << t;
        EXPECT_EQ(on[0]->ple_Group, group) << t;
    }
    EXPECT_NE(earlier, group) << "the earlier object is not part of the group";
    EXPECT_EQ(GetCurrentTrack(vip), 1) << "the edit track is current again";
}

}  // namespace
