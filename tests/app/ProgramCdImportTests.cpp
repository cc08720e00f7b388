// CD import in the running program: "Load Audio CD Track(s)..." on a CUE/BIN image in the drive
// map lists its tracks with times, ISRC, CD-TEXT and flags, and copies the selected tracks into
// WAVE files (one per track with a play list, or one file) opened as wave projects with a
// marker at each track start.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "ProgramVipFixture.h"
#include "cd/CdCopy.h"
#include "cd/CdMarkers.h"
#include "core/SampleInfo.h"
#include "app/frame/MainFrame.h"
#include "cd/CdDrives.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/TestDialog.h"
#include "support/Shell.h"
#include "ui/cd/CdImport.h"
#include "ui/cd/CdMsgBar.h"
#include "ui/cd/CdResults.h"
#include "ui/cd/CdWriterDialogs.h"
#include "cd/CdWriter.h"
#include "cd/CdText.h"
#include "cd/CdMessages.h"
#include "core/ResourceStrings.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/base/Thread.h"
#include "ui/edit/MarkerManagers.h"
#include "support/TestPaths.h"
#include "support/WaitUntil.h"

namespace {

using dlgtest::Click;
using dlgtest::Text;
using dlgtest::TypeText;
using kortest::Out;
using kortest::Sh;

constexpr UINT kCmdLoadCdTracks = 33236;

// A CD sector is 588 stereo frames of 16 bits, or 2352 bytes, and 75 sectors make one second. So
// {150, 440} is two seconds of 440 Hz: 88,200 frames or 352,800 bytes.
struct ToneTrack {
    int32_t sectors;
    int32_t hz;
};

// Tests build the disc with MakeImage, start the program with Start or OpenVip, and work in the
// track list through RunTrackList and Copy. The image and its drive map record have to exist
// before the list opens. The dialog lambdas store what they see in the test's locals, because the
// windows are gone once RunTrackList returns; most expectations therefore come after it.
class ProgramCdImportTest : public apptest::ProgramVipFixture {
protected:
    // The base set-up comes first because dir_, from which the folders below are made, belongs to
    // it. A failed ASSERT here makes GoogleTest skip the test body, so a machine without sox or
    // cd-info reports the missing package instead of a string of follow-up errors.
    void SetUp() override {
        ProgramVipFixture::SetUp();
        ASSERT_TRUE(Sh("sox --version")) << "sox (package sox) is not installed";
        ASSERT_TRUE(Sh("command -v cd-info")) << "cd-info (package libcdio-utils) is not installed";
        image_ = dir_ + "disc/";
        out_ = dir_ + "out";
        std::filesystem::create_directories(image_);
        std::filesystem::create_directories(out_);
        // CdImport is a global that outlives a single test. Starting from a default state keeps
        // its counter, which a later test expects to be 2 after one import, independent of the
        // tests that ran before.
        CdImport = CdImportState{};
    }
    // The image's BIN of tone tracks, raw 16-bit stereo, and a cue sheet with the given body.
    void MakeImage(const std::vector<ToneTrack>& tracks, const std::string& cue) {
        std::string bin;
        // The tones are made one by one and joined in order, so a track starts at the sum of the
        // lengths before it, and the cue sheet's times have to agree with those sums. For 150, 120
        // and 75 sectors the starts are 0, 150 and 270.
        for (size_t i = 0; i < tracks.size(); ++i) {
            const std::string raw = image_ + "t" + std::to_string(i) + ".raw";
            // The "s" suffix makes sox count samples per channel, not seconds, which gives whole
            // sectors: 120 sectors ask for 70,560 samples. A length in seconds could round and
            // shift the tracks that follow.
            ASSERT_TRUE(Sh("sox -r 44100 -c 2 -n -b 16 -e signed -t raw '" + raw + "' synth " +
                           std::to_string(tracks[i].sectors * 588) + "s sine " + std::to_string(tracks[i].hz) +
                           " gain -3"));
            bin += apptest::ReadAll(raw);
            std::filesystem::remove(raw);
        }
        // Keeps the very bytes written to the image, so that Slice gives the expected audio
        // without running sox a second time.
        bin_ = bin;
        apptest::WriteAll(image_ + "img.bin", bin);
        apptest::WriteAll(image_ + "img.cue", cue);
        CMapDrive map(0);
        // The image becomes the single record of a fresh map. The track list takes its drive from
        // the stored map file, so storing is what connects the image with the program.
        ASSERT_TRUE(map.AppendInfo(MakeImageDriveInfo((image_ + "img.cue").c_str())));
        ASSERT_TRUE(map.Store(CdDriveMapPath().c_str()));
    }
    // The command's track list; fn drives it, then it is closed.
    void RunTrackList(const std::function<void(HWND)>& fn) {
        ASSERT_TRUE(apptest::RunWithDialog(kCmdLoadCdTracks, [&](HWND dlg) {
            fn(dlg);
            Click(dlg, IDOK);
        })) << "the track list was shown";
    }
    // "Copy selected Tracks..." answering the file dialog with the name and layout; then is
    // armed for the first copy dialog.
    void Copy(HWND list, const std::string& name, bool perTrack, std::function<void(HWND)> then = nullptr) {
        // Stays false if no dialog appears, so a command that silently does nothing fails the
        // check at the end and does not pass unnoticed.
        bool seen = false;
        // The handler has to be armed before the copy button is clicked: the click runs the file
        // dialog modally and comes back only after it has closed.
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            TypeText(dlg, controls::kFileFolderId, out_);
            TypeText(dlg, controls::kFileNameId, name);
            Click(dlg, perTrack ? kCdImportPerTrackId : kCdImportAllInOneId);
            // Armed just before OK, because OK starts the copy and the next modal dialog is then
            // the first copy dialog. Arming it earlier would replace nothing useful, and arming it
            // after the click would be too late.
            if (then) ui::test::OnNextModalDialog(then);
            Click(dlg, IDOK);
        });
        Click(list, kTlCopyId);
        // Removes a handler that was not used up. It may hold references to locals of this call,
        // and it would otherwise answer some later, unrelated dialog.
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_TRUE(seen) << "the import file dialog was shown";
    }
    // Reads the list view cell by cell in column order: number, start, length, ISRC, title,
    // performer, kind of track and copy protection. Tests index these columns directly, for
    // instance [3] for the ISRC and [6] for "Audio" or "Data", so a change of the column order has
    // to be followed there.
    static std::vector<std::vector<std::string>> Rows(HWND dlg) {
        HWND lv = ui::GetDlgItem(dlg, kTlTracksId);
        std::vector<std::vector<std::string>> rows;
        const int n = int(ui::SendMessage(lv, ui::LVM_GETITEMCOUNT, 0, 0));
        for (int r = 0; r < n; ++r) {
            rows.emplace_back();
            for (int c = 0; c < 8; ++c) rows.back().push_back(ui::ListView_GetItemText(lv, r, c));
        }
        return rows;
    }
    // Gives the list box lines in their order with the tab characters left in, which is why the
    // expected texts contain "\t".
    static std::vector<std::string> DiscLines(HWND dlg) {
        std::vector<std::string> lines;
        const int n = int(ui::SendDlgItemMessage(dlg, kTlDiscLinesId, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char text[256] = "";
            ui::SendDlgItemMessage(dlg, kTlDiscLinesId, LB_GETTEXT, WPARAM(i), LPARAM(text));
            lines.push_back(text);
        }
        return lines;
    }
    // The data of a WAVE file through libsndfile, as raw 16-bit bytes.
    static std::string SndfileData(const std::string& path, int* channels, int* rate) {
        // libsndfile wants the format field zero when a file is opened for reading, hence the
        // cleared structure.
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        // This text can't match sample data, so a comparison with the image fails. The channel
        // count and rate stay as the caller set them, and the callers start with 0 so that those
        // checks fail too.
        if (!f) return "<unreadable>";
        // One short per channel and frame: a stereo track of 88,200 frames needs 176,400 elements.
        std::vector<short> s(size_t(info.frames) * size_t(info.channels));
        sf_readf_short(f, s.data(), info.frames);
        sf_close(f);
        *channels = info.channels;
        *rate = info.samplerate;
        // The samples' bytes are in the host's order, as sox writes raw data by default, so the
        // result can be compared with Slice byte for byte.
        return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
    }
    // Looks through the open projects for the given stem with ".HDP" added, so "Whole" finds
    // "Whole.HDP". The first match is returned and still belongs to the list; without a match the
    // result is null.
    static ProjektInfo* OpenProject(const std::string& name) {
        for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
            ProjektInfo* p = FromNode<ProjektInfo>(n);
            if (name + ".HDP" == p->pi_Name) return p;
        }
        return nullptr;
    }
    // Pairs the marker names with their positions in frames, in list order. A null project gives
    // an empty vector, so a project that did not open shows up as a failed comparison and not as a
    // crash.
    static std::vector<std::pair<std::string, int32_t>> Markers(ProjektInfo* pi) {
        std::vector<std::pair<std::string, int32_t>> m;
        for (ListNode* n = pi ? ListFirst(&pi->pi_MarkerList) : nullptr; n; n = ListNext(n))
            m.emplace_back(FromNode<PlayListEntry>(n)->ple_Name, FromNode<PlayListEntry>(n)->ple_SourceStart);
        return m;
    }
    // Cuts whole sectors out of the image's audio: Slice(150, 120) is 282,240 bytes from offset
    // 352,800. A length beyond the end is shortened, while a start beyond the end throws.
    std::string Slice(int32_t startSector, int32_t sectors) const {
        return bin_.substr(size_t(startSector) * 2352, size_t(sectors) * 2352);
    }

    // image_ ends with a slash and out_ does not, so paths below out_ need one added. bin_ stays
    // empty until MakeImage has run.
    std::string image_, out_, bin_;
};

// The tracks differ on purpose: the first has both flags and an ISRC, the second a pregap but no
// ISRC, the third a second index but no CD-TEXT. Other tests cut this sheet at "  TRACK 02" or
// replace some of its times by text search, so spacing and times have to be changed there as well.
const char kThreeTrackCue[] =
    "CATALOG 1234567890123\n"
    "PERFORMER \"Disc Artist\"\n"
    "TITLE \"Disc Title\"\n"
    "FILE \"img.bin\" BINARY\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"First\"\n"
    "    PERFORMER \"Alice\"\n"
    "    ISRC DEABC2600001\n"
    "    FLAGS PRE DCP\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"Second\"\n"
    "    PERFORMER \"Bob\"\n"
    "    INDEX 00 00:01:50\n"
    "    INDEX 01 00:02:00\n"
    "  TRACK 03 AUDIO\n"
    "    ISRC DEABC2600003\n"
    "    INDEX 01 00:03:45\n"
    "    INDEX 02 00:03:60\n";

// 150 + 120 + 75 sectors: tracks at 0, 150 (pregap from 125) and 270.
const std::vector<ToneTrack> kThreeTracks = {{150, 440}, {120, 660}, {75, 880}};

TEST_F(ProgramCdImportTest, TheTrackListShowsTheDiscAsItsCueSheetDescribesIt) {
    MakeImage(kThreeTracks, kThreeTrackCue);
    // cd-info reads the same cue sheet first. If an independent tool does not see an audio disc,
    // the image is at fault and not the program's list.
    ASSERT_NE(Out("cd-info --no-device-info --cue-file '" + image_ + "img.cue'").find("CD-DA"), std::string::npos);
    Start();
    std::vector<std::vector<std::string>> before, after;
    std::vector<std::string> disc;
    std::string state, summary, drive;
    RunTrackList([&](HWND dlg) {
        disc = DiscLines(dlg);
        before = Rows(dlg);
        state = Text(dlg, kTlDiscStateId);
        drive = Text(dlg, kTlDriveNameId);
        // The rows are read once before and once after this click, so the test can tell that the
        // ISRC column is filled by the button and not when the list opens.
        Click(dlg, kTlReadIsrcId);
        after = Rows(dlg);
        Click(dlg, kTlSelectAllId);
        // 345 sectors are 4.6 seconds, and the summary counts the 4 whole ones: 4 x 176,400 =
        // 705,600 bytes. A 128th of that is 5512.5, which gives 711,112 with the half dropped; the
        // dot in the text groups the thousands.
        summary = Text(dlg, kTlSummaryId);
        dlgtest::Png(dlg, "cd_track_list.png");
    });
    EXPECT_EQ(disc, (std::vector<std::string>{"UPC/EAN:\t1234567890123", "CD Name:\tDisc Title",
                                              "CD Artist:\t\tDisc Artist", "CD Category:\t"}));
    EXPECT_EQ(state, "CD inserted");
    EXPECT_EQ(drive, "Image img");
    // A length runs from one INDEX 01 to the next, so the pregap at sector 125 counts towards
    // track 1: 150 sectors are 00:02:00. Track 2 has 270 - 150 = 120 sectors, or 00:01:45. The
    // last column is copy protection: DCP permits copying, so track 1 says "No", and the tracks
    // without the flag say "Yes".
    const std::vector<std::vector<std::string>> wanted = {
        {"01", "00:00:00", "00:02:00", "---", "First", "Alice", "Audio", "No"},
        {"02", "00:02:00", "00:01:45", "---", "Second", "Bob", "Audio", "Yes"},
        {"03", "00:03:45", "00:01:00", "---", "", "", "Audio", "Yes"},
    };
    EXPECT_EQ(before, wanted) << "the ISRCs are read only when asked";
    // Fatal, because the next lines index the rows.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0][3], "DEABC2600001");
    EXPECT_EQ(after[1][3], "---");
    EXPECT_EQ(after[2][3], "DEABC2600003");
    // 345 sectors: 4 whole seconds of 176,400 bytes, plus 1/128.
    EXPECT_EQ(summary, "Tracks selected: 3\nDuration:  0:04\nMemory: 711.112 Bytes");
}

// A global, because ReportFileOpenHook is a plain function pointer and the lambda assigned to it
// can't capture a local.
std::string g_listing;

TEST_F(ProgramCdImportTest, TheTextListingMatchesTheGoldenFile) {
    MakeImage(kThreeTracks, kThreeTrackCue);
    Start();
    bool (*kept)(const char*) = ReportFileOpenHook;
    // Takes the path of the written listing in place of opening it in another program, and returns
    // true as if that had worked.
    ReportFileOpenHook = [](const char* path) {
        g_listing = path;
        return true;
    };
    g_listing.clear();
    RunTrackList([&](HWND dlg) { Click(dlg, kTlWriteTextId); });
    // Put back before the first ASSERT, since a failing one leaves the test at once and the hook
    // would stay set for the tests after it.
    ReportFileOpenHook = kept;
    ASSERT_FALSE(g_listing.empty()) << "the listing was handed to the opener";
    std::string text = apptest::ReadAll(g_listing);
    // The date of the heading is the day's.
    const size_t tabs = text.find("\t\t\t"), end = text.find("\r\n");
    // The date lies between the three tabs and the end of the first line. Both marks have to be
    // there, in that order, or the length passed to replace would be wrong.
    ASSERT_TRUE(tabs != std::string::npos && end != std::string::npos && tabs < end);
    // The tabs themselves stay, hence the offset of 3, and the golden file carries the same @DATE@
    // mark. The rest of the listing is compared exactly, line ends included.
    text.replace(tabs + 3, end - tabs - 3, "@DATE@");
    const std::string golden =
        apptest::ReadAll(std::string(kortest::SourceDir()) + "/tests/app/golden/cd_listing.txt");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(text, golden);
}

TEST_F(ProgramCdImportTest, EachTrackInItsOwnFileGivesNumberedFilesAPlayListAndWaveProjects) {
    MakeImage(kThreeTracks, kThreeTrackCue);
    Start();
    // The test selects no row, and the expectations below ask for all three tracks.
    RunTrackList([&](HWND dlg) { Copy(dlg, "CDImport1.wav", true); });
    // The play list names the files without a folder, one per line with CR LF, in track order.
    EXPECT_EQ(apptest::ReadAll(out_ + "/CDImport1.m3u"), "CDImport1_01.wav\r\nCDImport1_02.wav\r\nCDImport1_03.wav\r\n");
    // The same sums as in the cue sheet: 0, 0 + 150 and 150 + 120.
    const int32_t starts[] = {0, 150, 270}, lengths[] = {150, 120, 75};
    for (int t = 0; t < 3; ++t) {
        const std::string name = "CDImport1_0" + std::to_string(t + 1);
        const std::string path = out_ + "/" + name + ".wav";
        // soxi -s prints the samples per channel, so track 1 has to give 150 * 588 = 88,200.
        EXPECT_EQ(Out("soxi -s '" + path + "'"), std::to_string(lengths[t] * 588)) << path;
        int channels = 0, rate = 0;
        const std::string data = SndfileData(path, &channels, &rate);
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(rate, 44100);
        EXPECT_TRUE(data == Slice(starts[t], lengths[t])) << path << " is the BIN's track, bit for bit";
        // The 46 bytes are 12 of RIFF header, 26 of format chunk (8 + 18) and 8 of data chunk
        // header. Track 1 is thus 46 + 352,800 = 352,846 bytes, and any extra chunk or padding
        // would show here.
        EXPECT_EQ(std::filesystem::file_size(path), 46u + size_t(lengths[t]) * 2352) << "header 12 + 26 + 8";
        ProjektInfo* pi = OpenProject(name);
        // Collected for the failure message alone, so that a missing project is reported with the
        // names that are open.
        std::string names;
        for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
            names += std::string(FromNode<ProjektInfo>(n)->pi_Name) + "|";
        ASSERT_NE(pi, nullptr) << name << " opened as a wave project: " << names;
        // Each file has a single marker at its own start, numbered after the track on the disc.
        EXPECT_EQ(Markers(pi), (std::vector<std::pair<std::string, int32_t>>{{std::to_string(t + 1) + ". CD-Track", 0}}));
    }
    EXPECT_EQ(CdImport.cs_Counter, 2) << "the next import is CDImport2";
}

TEST_F(ProgramCdImportTest, AllTracksInOneFilePlacesAMarkerAtEachTracksFrames) {
    MakeImage(kThreeTracks, kThreeTrackCue);
    Start();
    RunTrackList([&](HWND dlg) {
        // Tracks 1 and 3 only.
        HWND lv = ui::GetDlgItem(dlg, kTlTracksId);
        // Rows count from 0, so 0 and 2 are tracks 1 and 3.
        for (int r : {0, 2}) {
            ui::LVITEM item{};
            item.mask = ui::LVIF_STATE;
            item.stateMask = ui::LVIS_SELECTED;
            item.state = ui::LVIS_SELECTED;
            ui::SendMessage(lv, ui::LVM_SETITEMSTATE, WPARAM(r), LPARAM(&item));
        }
        Copy(dlg, "Whole.wav", false);
    });
    const std::string path = out_ + "/Whole.wav";
    EXPECT_EQ(Out("soxi -s '" + path + "'"), std::to_string((150 + 75) * 588));
    int channels = 0, rate = 0;
    // The two tracks follow each other without a gap; the 120 sectors of track 2 are left out.
    EXPECT_TRUE(SndfileData(path, &channels, &rate) == Slice(0, 150) + Slice(270, 75));
    EXPECT_EQ(Markers(OpenProject("Whole")),
              (std::vector<std::pair<std::string, int32_t>>{{"1. CD-Track", 0}, {"3. CD-Track", 150 * 588}}));
}

TEST_F(ProgramCdImportTest, ADataTrackEndsTheImport) {
    // Keeps the first track from the common sheet and appends a raw data track and an audio track
    // at the usual start times, so the image's layout is unchanged.
    const std::string cue = std::string(kThreeTrackCue).substr(0, std::string(kThreeTrackCue).find("  TRACK 02")) +
                            "  TRACK 02 MODE1/2352\n    INDEX 01 00:02:00\n"
                            "  TRACK 03 AUDIO\n    INDEX 01 00:03:45\n";
    MakeImage(kThreeTracks, cue);
    Start();
    std::string type, box;
    std::string dataOnly;
    RunTrackList([&](HWND dlg) {
        type = Rows(dlg).at(1).at(6);
        HWND lv = ui::GetDlgItem(dlg, kTlTracksId);
        ui::LVITEM item{};
        item.mask = ui::LVIF_STATE;
        item.stateMask = ui::LVIS_SELECTED;
        item.state = ui::LVIS_SELECTED;
        // Selects the data track alone, to see what the summary makes of it before anything is
        // copied.
        ui::SendMessage(lv, ui::LVM_SETITEMSTATE, 1, LPARAM(&item));
        dataOnly = Text(dlg, kTlSummaryId);
        // With the state 0 and the selected bit still in the mask, the next message clears the
        // selection, and the item index -1 applies it to all rows. The copy then starts without
        // the data track being picked on its own.
        item.state = 0;
        ui::SendMessage(lv, ui::LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&item));
        // Two dialogs follow each other: the copy dialog of track 1, whose handler does nothing
        // but arm the next one, and then the message box that track 2 causes.
        Copy(dlg, "Mixed.wav", true, [&](HWND) {
            ui::test::OnNextModalDialog([&](HWND b) {
                box = Text(b, controls::kBoxTextId);
                Click(b, IDOK);
            });
        });
    });
    EXPECT_EQ(type, "Data");
    EXPECT_EQ(box, "This is a Data Track!");
    EXPECT_EQ(dataOnly, "Tracks selected: 0\nDuration:  0:00\nMemory: 0 Bytes") << "only audio tracks count";
    EXPECT_TRUE(std::filesystem::exists(out_ + "/Mixed_01.wav"));
    // Track 3 is audio, so its missing file shows that the import stops at the data track and does
    // not just skip it.
    EXPECT_FALSE(std::filesystem::exists(out_ + "/Mixed_03.wav")) << "nothing after the data track";
}

// Holds the copy's worker before the first block of track 3 (sector 150) until the test has
// clicked Cancel, so the click lands inside that track however fast the copy runs.
std::mutex g_holdLock;
// Used with g_holdLock and g_holdReleased: the copy's worker waits on it while the test's thread
// signals it.
std::condition_variable g_holdWake;
// Read and written under g_holdLock while a copy runs. It stays true once set, so a release that
// comes before the wait isn't lost, and a test has to reset it before installing the hook.
bool g_holdReleased = false;

void HoldTrackThree(int32_t sector) {
    // Two tracks of 75 sectors come first, so 150 is where the third begins. Blocks at other
    // sectors pass without waiting.
    if (sector != 150) return;
    std::unique_lock<std::mutex> lock(g_holdLock);
    // The flag is tested before sleeping and after each wake-up. The time limit lets the copy go
    // on if the release never comes, so a broken test fails instead of hanging.
    g_holdWake.wait_for(lock, std::chrono::milliseconds(kortest::kEventWaitMs), [] { return g_holdReleased; });
}

// Sets the flag under the lock, so the worker can't miss the change between its test and its
// sleep, and wakes it after the lock is free. A second call changes nothing.
void ReleaseTrackThree() {
    {
        std::lock_guard<std::mutex> lock(g_holdLock);
        g_holdReleased = true;
    }
    g_holdWake.notify_all();
}

TEST_F(ProgramCdImportTest, CancelInTheThirdOfFiveTracksKeepsTwoWholeFiles) {
    MakeImage({{75, 300}, {75, 400}, {75, 500}, {75, 600}, {75, 700}},
              "FILE \"img.bin\" BINARY\n"
              "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n"
              "  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n  TRACK 04 AUDIO\n    INDEX 01 00:03:00\n"
              "  TRACK 05 AUDIO\n    INDEX 01 00:04:00\n");
    Start();
    std::string box, caption;
    // Each copied track has its own dialog, so the handlers form a chain: one arms the next, and
    // the third does the cancelling. They refer to each other through this array, which has to
    // live until the copy is over.
    std::function<void(HWND)> copies[3];
    copies[2] = [&](HWND copy) {
        caption = dlgtest::Caption(copy);
        // The message box handler is armed before Cancel is clicked, because the box can appear as
        // soon as the click is handled.
        ui::test::OnNextModalDialog([&](HWND b) {
            box = Text(b, controls::kBoxTextId);
            Click(b, IDOK);
        });
        // Cancel comes before the release. The other way round, the worker could finish this
        // one-second track before the click arrived.
        Click(copy, IDCANCEL);
        ReleaseTrackThree();
    };
    copies[1] = [&](HWND) { ui::test::OnNextModalDialog(copies[2]); };
    copies[0] = [&](HWND) { ui::test::OnNextModalDialog(copies[1]); };
    // Reset before the hook is installed, since an earlier release would leave the flag set and
    // the worker would not stop.
    g_holdReleased = false;
    CdCopyBlockHook = HoldTrackThree;
    RunTrackList([&](HWND dlg) { Copy(dlg, "Five.wav", true, copies[0]); });
    // Releases once more in case the third dialog never came, so that no worker is left waiting
    // when the hook is removed.
    ReleaseTrackThree();
    CdCopyBlockHook = nullptr;
    EXPECT_EQ(caption, "Copying Track # 3");
    EXPECT_EQ(box, "Action was aborted by the user !");
    // The two tracks finished before the cancel are whole: 75 * 588 = 44,100 samples each.
    for (int t : {1, 2}) EXPECT_EQ(Out("soxi -s '" + out_ + "/Five_0" + std::to_string(t) + ".wav'"), "44100");
    EXPECT_TRUE(std::filesystem::exists(out_ + "/Five_03.wav")) << "the cancelled track's file stays";
    EXPECT_FALSE(std::filesystem::exists(out_ + "/Five_04.wav"));
    // The play list also names the third file, which was begun but not finished.
    EXPECT_EQ(apptest::ReadAll(out_ + "/Five.m3u"), "Five_01.wav\r\nFive_02.wav\r\nFive_03.wav\r\n");
}

// Into a VIP in CD arrange mode: one object per track from the insertion point on, each with
// a CD track marker carrying the track's ISRC, flags and CD-TEXT performer; one undo step.
TEST_F(ProgramCdImportTest, IntoAVipInCdArrangeModeEachTrackIsAnObjectWithItsTrackMarker) {
    // Track markers keep 4 seconds apart: tracks of 5, 4.4 and 4 seconds.
    std::string cue = kThreeTrackCue;
    // The new times match the lengths used below: track 2 starts at 5 s = 375 sectors with its
    // pregap from 350, and track 3 at 00:09:30 = 705 = 375 + 330. Each text searched for has to
    // occur in the common sheet, as replace throws when find comes back with npos.
    for (auto [from, to] : {std::pair<std::string, std::string>{"00:01:50", "00:04:50"}, {"INDEX 01 00:02:00", "INDEX 01 00:05:00"},
                            {"00:03:45", "00:09:30"}, {"00:03:60", "00:09:40"}})
        cue.replace(cue.find(from), from.size(), to);
    MakeImage({{375, 440}, {330, 660}, {300, 880}}, cue);
    OpenVip("Track 1 \"Lead\"\n");
    // A fatal assertion inside a helper leaves only that helper, so this check ends the test
    // before pi_ is used.
    ASSERT_FALSE(HasFatalFailure());
    // The mode is a state bit of the open project and has to be set before the import runs.
    pi_->pi_State |= kPsCdArrange;
    // Taken after the project is open, so the difference at the end counts the import alone.
    const int32_t undoBefore = pi_->pi_UndoCount;
    RunTrackList([&](HWND dlg) {
        // ISRCs are read from the disc on request, and the list shows "---" until then. They have
        // to be there before the copy if the markers are to carry them.
        Click(dlg, kTlReadIsrcId);
        Copy(dlg, "arr1.wav", true);
    });
    SampleInfo* track = FromNode<SampleInfo>(ListFirst(&pi_->pi_Tracks));
    ASSERT_NE(track, nullptr);
    // In frames, each object starting where the last one ends: 375 * 588 = 220,500, then 330 * 588
    // = 194,040 more up to 414,540, and 300 * 588 = 176,400 more up to 590,940.
    const std::vector<apptest::Span> wanted = {{0, 220500}, {220500, 414540}, {414540, 590940}};
    EXPECT_EQ(apptest::Spans(track), wanted);
    struct Marker {
        std::string name, isrc, performer;
        int32_t position;
        uint32_t options;
        bool operator==(const Marker&) const = default;
    };
    std::vector<Marker> markers;
    for (ListNode* n = ListFirst(&pi_->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = FromNode<PlayListEntry>(n);
        // The project's list may hold markers of other kinds, which are not part of this
        // comparison.
        if (!IsCdTrackMarker(m)) continue;
        // A marker without CD-TEXT data counts as one with an empty performer. The flags are
        // masked to the two under test, so other bits can't upset the comparison.
        markers.push_back({m->ple_Name, MarkerIsrc(m), m->ple_CdText ? reinterpret_cast<const char*>(m->ple_CdText) + 132 : "",
                           m->ple_SourceStart, m->ple_Flags & (kMarkerCopyProtection | kMarkerPreEmphasis)});
    }
    // Track 1 has PRE and DCP, so it gets pre-emphasis and no copy protection. The other two have
    // neither flag and are marked as protected. Track 3 has no title, and its marker gets a
    // default name that begins with a space.
    const std::vector<Marker> wantedMarkers = {
        {"First", "DEABC2600001", "Alice", 0, kMarkerPreEmphasis},
        {"Second", "", "Bob", 220500, kMarkerCopyProtection},
        {" CD Track 3", "DEABC2600003", "", 414540, kMarkerCopyProtection},
    };
    ASSERT_EQ(markers.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(markers[i].name, wantedMarkers[i].name) << i;
        EXPECT_EQ(markers[i].isrc, wantedMarkers[i].isrc) << i;
        EXPECT_EQ(markers[i].performer, wantedMarkers[i].performer) << i;
        EXPECT_EQ(markers[i].position, wantedMarkers[i].position) << i;
        EXPECT_EQ(markers[i].options, wantedMarkers[i].options) << i;
    }
    EXPECT_EQ(pi_->pi_UndoCount, undoBefore + 1) << "the import is one undo step";
}

// An object at the insertion point sends the tracks behind the edit track's last object.
TEST_F(ProgramCdImportTest, IntoAVipTheTracksGoBehindAnObjectAtTheInsertionPoint) {
    MakeImage(kThreeTracks, kThreeTrackCue);
    // The object covers the frames from 0 to 30,000 and so lies where the import would otherwise
    // begin.
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n");
    ASSERT_FALSE(HasFatalFailure());
    // All tracks go into one file this time, and the track still gets one object for each of them.
    RunTrackList([&](HWND dlg) { Copy(dlg, "arr1.wav", false); });
    SampleInfo* track = FromNode<SampleInfo>(ListFirst(&pi_->pi_Tracks));
    ASSERT_NE(track, nullptr);
    // The old object stays as it is. Behind it come 88,200, 70,560 and 44,100 frames, which gives
    // the ends 118,200, 188,760 and 232,860.
    const std::vector<apptest::Span> wanted = {{0, 30000}, {30000, 118200}, {118200, 188760}, {188760, 232860}};
    EXPECT_EQ(apptest::Spans(track), wanted);
}

TEST_F(ProgramCdImportTest, ASwappedImageRefillsTheListAtTheNextPoll) {
    MakeImage(kThreeTracks, kThreeTrackCue);
    Start();
    size_t rowsBefore = 0;
    std::vector<std::vector<std::string>> rows;
    RunTrackList([&](HWND dlg) {
        rowsBefore = Rows(dlg).size();
        // Rewrites the cue sheet under the open list and leaves the BIN alone. The one remaining
        // track then takes in all 345 sectors, or 4 * 75 + 45, shown as 00:04:45.
        apptest::WriteAll(image_ + "img.cue", "FILE \"img.bin\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"Only\"\n"
                                              "    INDEX 01 00:00:00\n");
        // Sends the poll's timer message directly instead of waiting for the timer. SendMessage
        // returns after the dialog has handled it, so the rows can be read at once.
        ui::SendMessage(dlg, WM_TIMER, kTrackListTimer, 0);
        rows = Rows(dlg);
    });
    EXPECT_EQ(rowsBefore, 3u);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "00:04:45");
}

// "Play" reads the track digitally and plays it on the (stepped) play device: what is heard is
// the disc's audio from the selected track's start.
TEST_F(ProgramCdImportTest, PlayPlaysTheSelectedTrackOnThePlayDevice) {
    // The device is advanced by this many frames a step, the same size as the buffer set below, so
    // one step uses up one buffer.
    constexpr int32_t kFrames = 512;
    // The settings and the virtual device are put in place before Start, so that the program comes
    // up with them.
    plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
    plat::IniWriteString(ini_.c_str(), "Factors", "RamBuffer", std::to_string(kFrames).c_str());
    plat::IniWriteString(ini_.c_str(), "Factors", "BufferNumber", "4");
    plat::VirtualDeviceConfig cfg;
    // In stepped mode the device moves on when VirtualStep is called and not with the clock, and
    // it keeps its output for VirtualTakeOutput. That makes the number of buffers played exact.
    cfg.vd_Stepped = 1;
    cfg.vd_KeepOutput = 1;
    cfg.vd_Rate = 44100;
    plat::VirtualSetWaveDevices(&cfg, 1);
    MakeImage(kThreeTracks, kThreeTrackCue);
    Start();
    // Throws away whatever was put out during the start, so the samples taken later begin with the
    // track.
    plat::VirtualTakeOutput(0);
    std::vector<int16_t> played;
    bool playing = false, stillPlaying = false;
    int steps = 0;
    RunTrackList([&](HWND dlg) {
        HWND lv = ui::GetDlgItem(dlg, kTlTracksId);
        ui::LVITEM item{};
        item.mask = ui::LVIF_STATE;
        item.stateMask = ui::LVIS_SELECTED;
        item.state = ui::LVIS_SELECTED;
        ui::SendMessage(lv, ui::LVM_SETITEMSTATE, 1, LPARAM(&item));
        Click(dlg, kTlPlayId);
        // Noted before the first step, while playback has just begun.
        playing = PlaybackRunning && PlayUnits[0].pu_Kind == kPuKindFile;
        // Each round plays one buffer, lets the play thread finish its work, and gives the main
        // frame its housekeeping tick. Without the wait the next step could come before the
        // buffers are refilled. The loop ends early if playback stops, which the check on steps
        // would show.
        for (; steps < 20 && PlaybackRunning; ++steps) {
            plat::VirtualStep(kFrames);
            WaitPlaybackThreadIdle(10000);
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        }
        // Read before Stop is clicked, as afterwards it could no longer tell whether the track was
        // still running.
        stillPlaying = PlaybackRunning != 0;
        Click(dlg, kTlStopId);
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        // Two bytes make one sample, left and right in turn.
        played.resize(bytes.size() / 2);
        std::memcpy(played.data(), bytes.data(), played.size() * 2);
    });
    // The virtual device is global, so it is removed before the first ASSERT that could end the
    // test.
    plat::VirtualSetWaveDevices(nullptr, 0);
    ASSERT_TRUE(playing);
    // The track lasts 1.6 s: 20 buffers of it play and it still plays until Stop.
    EXPECT_EQ(steps, 20);
    // 20 * 512 = 10,240 frames are about 0.23 s of the track's 70,560 frames, so playback can't
    // have reached the end yet.
    EXPECT_TRUE(stillPlaying);
    EXPECT_FALSE(PlaybackRunning) << "Stop ends it";
    // Track 2 from sector 150, after the start ramp of 3 ms.
    const std::string want = Slice(150, 20);
    // 20 sectors hold 11,760 frames, enough to cover the 10,240 that are compared.
    std::vector<int16_t> pcm(want.size() / 2);
    std::memcpy(pcm.data(), want.data(), want.size());
    ASSERT_GE(played.size(), size_t(20 * kFrames * 2));
    // 3 ms are 132 frames, or 264 samples in stereo, and one more frame is left out, so the
    // comparison begins at sample 266.
    const size_t ramp = 44100 * 3 / 1000 * 2 + 2;
    // ASSERT stops at the first wrong sample; with EXPECT one shift would report thousands of
    // lines.
    for (size_t i = ramp; i < size_t(20 * kFrames * 2); ++i) ASSERT_EQ(played[i], pcm[i]) << "sample " << i;
}

// "CD Drive Options..." edits the drive map: a record whose read size is below twice its sync
// sectors is refused with the dialog left open, a good one is appended, and the map file
// keeps it when the track list closes.
TEST_F(ProgramCdImportTest, TheDriveListAddsDrivesAndTheMapFileKeepsThem) {
    MakeImage(kThreeTracks, kThreeTrackCue);
    Start();
    std::string refused;
    int before = 0, afterRefused = 0, afterAdded = 0;
    bool secondList = false;
    // Goes through the whole visit to the drive list: a refused record, a good one, then OK. The
    // line count is read after each step, while the dialog is open.
    std::function<void(HWND)> driveList = [&](HWND dl) {
        before = int(ui::SendDlgItemMessage(dl, kDlListId, LB_GETCOUNT, 0, 0));
        ui::test::OnNextModalDialog([&](HWND cfg) {
            // 10 is less than 2 * 6 = 12, so this record breaks the rule.
            TypeText(cfg, kDcSectorsId, "10");
            TypeText(cfg, kDcSyncSectorsId, "6");
            ui::test::OnNextModalDialog([&](HWND box) {
                refused = Text(box, controls::kBoxTextId);
                Click(box, IDOK);
            });
            Click(cfg, IDOK);
            // OK was refused and left the dialog open, so Cancel has to close it; otherwise the
            // click on the add button would not return.
            Click(cfg, IDCANCEL);
        });
        Click(dl, kDlAddId);
        afterRefused = int(ui::SendDlgItemMessage(dl, kDlListId, LB_GETCOUNT, 0, 0));
        ui::test::OnNextModalDialog([&](HWND cfg) {
            TypeText(cfg, kDcNameId, "Second");
            TypeText(cfg, kDcAddressId, image_ + "other.cue");
            TypeText(cfg, kDcSectorsId, "40");
            TypeText(cfg, kDcSyncSectorsId, "3");
            // This button picks the copy mode that is expected in the stored record as
            // kCopySectorSync.
            Click(cfg, kDcSyncId);
            Click(cfg, IDOK);
        });
        Click(dl, kDlAddId);
        afterAdded = int(ui::SendDlgItemMessage(dl, kDlListId, LB_GETCOUNT, 0, 0));
        // OK goes back to the track list of the selected drive.
        ui::test::OnNextModalDialog([&](HWND tl) {
            // Closing this second track list is what writes the map file that is read below.
            secondList = true;
            Click(tl, IDOK);
        });
        Click(dl, IDOK);
    };
    // RunTrackList isn't used here, since it would click OK in the first list after the drive
    // options have already led to a second one.
    ASSERT_TRUE(apptest::RunWithDialog(kCmdLoadCdTracks, [&](HWND tl) {
        ui::test::OnNextModalDialog(driveList);
        Click(tl, kTlDriveOptionsId);
    }));
    EXPECT_EQ(refused, "The number of read sectors must be 2 times the number of sync sectors!");
    EXPECT_EQ(before, 1);
    EXPECT_EQ(afterRefused, 1) << "nothing appended";
    EXPECT_EQ(afterAdded, 2);
    EXPECT_TRUE(secondList);
    // Read from the file into a fresh map, so the checks see what was stored and not what the
    // program still holds in memory.
    CMapDrive map(0);
    ASSERT_TRUE(map.Read(CdDriveMapPath().c_str()));
    ASSERT_EQ(map.GetMaxDrives(), 2);
    // Records count from 0: the image is number 0 and the added drive number 1.
    const TDriveInfo* d = map.GetInfo(1);
    EXPECT_STREQ(d->di_Name, "Second");
    EXPECT_EQ(std::string(d->di_Address), image_ + "other.cue");
    EXPECT_EQ(d->di_SectorsPerRead, 40);
    EXPECT_EQ(d->di_SyncSectors, 3);
    EXPECT_EQ(d->di_CopyMode, kCopySectorSync);
}

// The copy-mode box shows the record's mode and sets it back: the choice reaches the map file
// when the track list closes. An image offers no read speeds but the drive's default.
TEST_F(ProgramCdImportTest, TheCopyModeBoxFollowsAndSetsTheDriveRecord) {
    MakeImage(kThreeTracks, kThreeTrackCue);
    // Joins the three fields of a drive record to the line of the copy-mode box that stands for
    // them; -1 means that no line is selected.
    struct Row {
        int32_t mode, enhanced, extended, entry;
    };
    const Row rows[] = {{kCopyBurst, 0, 0, 0}, {kCopyNormal, 0, 0, 1}, {kCopySectorSync, 0, 0, 2},
                        {kCopySectorSync, 1, 0, 3}, {kCopySectorSync, 0, 1, -1}};
    Start();
    for (const Row& r : rows) {
        // A new map with one record replaces the file in each round, before the list opens and
        // reads it.
        CMapDrive map(0);
        TDriveInfo d = MakeImageDriveInfo((image_ + "img.cue").c_str());
        d.di_CopyMode = r.mode;
        d.di_Enhanced = r.enhanced;
        d.di_Extended = r.extended;
        ASSERT_TRUE(map.AppendInfo(d));
        ASSERT_TRUE(map.Store(CdDriveMapPath().c_str()));
        // -2 can't come from the box, so a handler that never ran isn't mistaken for "nothing
        // selected", which is -1.
        int shown = -2;
        std::vector<std::string> speeds;
        RunTrackList([&](HWND dlg) {
            shown = dlgtest::Selected(dlg, kTlCopyModeId);
            speeds = dlgtest::ComboItems(dlg, kTlSpeedId);
        });
        // The second extended flag has no entry: none is selected.
        EXPECT_EQ(shown, r.entry) << r.mode << r.enhanced << r.extended;
        EXPECT_EQ(speeds, std::vector<std::string>{"Default"});
    }
    // Choosing sets the mode and the flags.
    const Row chosen[] = {{kCopyBurst, 0, 0, 0}, {kCopyNormal, 0, 0, 1}, {kCopySectorSync, 0, 0, 2}, {kCopySectorSync, 1, 0, 3}};
    // The loop above leaves a record with di_Extended set, so the first choice also shows that
    // choosing clears it. Each later round starts from the record stored by the one before.
    for (const Row& r : chosen) {
        RunTrackList([&](HWND dlg) { dlgtest::Choose(dlg, kTlCopyModeId, r.entry); });
        CMapDrive map(0);
        ASSERT_TRUE(map.Read(CdDriveMapPath().c_str()));
        EXPECT_EQ(map.GetInfo(0)->di_CopyMode, r.mode) << r.entry;
        EXPECT_EQ(map.GetInfo(0)->di_Enhanced, r.enhanced) << r.entry;
        EXPECT_EQ(map.GetInfo(0)->di_Extended, 0) << r.entry;
    }
}

// The copy engine's codes and their messages; other codes show nothing.
TEST(CdDacErrors, EachCodeShowsItsMessage) {
    // Takes the place of the program's message boxes and collects their texts, so the codes can be
    // checked without a running program.
    apptest::RecordingUser user;
    InstallUserServices(&user);
    const std::pair<int32_t, const char*> rows[] = {
        {1, "DAC Error: Unknown drive !"},        {2, "DAC Error: Drive not ready !"},
        {3, "DAC Error: Unknown Command !"},      {6, "DAC Error: Seek error !"},
        {8, "DAC Error: Sector not found !"},     {11, "DAC Error: Read Error !"},
        {12, "DAC Error: General error !"},       {14, "DAC Error: No CD !"},
        {15, "DAC Error: Illegal CD change !"},   {256, "DAC Error: Drive not found!"},
        {257, "DAC Error: No memory for internal datas!"},
        {258, "DAC Error: This drive cannot read audio datas!"},
        {259, "DAC Error: ASPI error !"},         {260, "Action was aborted by the user !"},
        {512, "Error writing data!"},
    };
    for (const auto& [code, text] : rows) {
        // Cleared for each code, so the comparison also catches a message shown twice or left from
        // the code before.
        user.texts.clear();
        ShowDacError(code);
        EXPECT_EQ(user.texts, std::vector<std::string>{text}) << code;
    }
    // Values from the gaps between the known codes and from just outside their ranges, with 0 and
    // a negative one.
    for (int32_t code : {0, 4, 5, 7, 9, 10, 13, 16, 261, 511, -1}) {
        user.texts.clear();
        ShowDacError(code);
        EXPECT_TRUE(user.texts.empty()) << code;
    }
    // user is a local object, so it has to be taken out before it is destroyed.
    InstallUserServices(nullptr);
}

// The CD layer's message bars over the main frame: the owner is disabled while one is open,
// the bar fills by range and position, Cancel marks it once, a message line blinks, and a
// handle that is no open bar does nothing.
TEST_F(ProgramCdImportTest, MessageBarsOverTheMainFrame) {
    Start();
    HWND frame = GetKorMainFrame()->Handle();
    ASSERT_TRUE(ui::IsWindowEnabled(frame));
    HMSGBAR bar = MsgBarCreateProgress(frame);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(ui::IsWindowEnabled(frame));
    HWND dlg = MsgBarGetWindow(bar);
    ASSERT_NE(dlg, nullptr);
    RECT area{};
    ui::GetClientRect(ui::GetDlgItem(dlg, kMsgBarAreaId), &area);
    const int32_t width = area.right - area.left;
    ASSERT_GT(width, 0);
    // The area keeps a fixed proportion of 170 to 10, worked out in whole pixels.
    EXPECT_EQ(area.bottom - area.top, width * 10 / 170);
    // A range of 0 is refused, as the filled width is worked out by dividing by the range.
    EXPECT_EQ(MsgBarSetRange(bar, 0), 0);
    EXPECT_EQ(MsgBarSetRange(bar, 200), 1);
    EXPECT_EQ(MsgBarSetPos(bar, 50), 1);
    EXPECT_EQ(MsgBarFilledWidth(bar), width * 50 / 200);
    // 50 + 500 lies beyond the range of 200, so the bar stops at full width.
    MsgBarStep(bar, 500);
    EXPECT_EQ(MsgBarFilledWidth(bar), width);
    // The position may also go back: 100 of 200 fills half the width.
    MsgBarSetPos(bar, 100);
    EXPECT_EQ(MsgBarFilledWidth(bar), width / 2);
    MsgBarSetText(bar, "Writing CD");
    MsgBarSetSubText(bar, "Track 3 of 5");
    EXPECT_EQ(Text(dlg, kMsgBarTextId), "Writing CD");
    EXPECT_EQ(Text(dlg, kMsgBarSubTextId), "Track 3 of 5");
    dlgtest::Png(dlg, "cd_message_bar.png");
    // Cancel sets the mark and disables its button, but the window stays open until the owner
    // destroys it.
    Click(dlg, IDCANCEL);
    EXPECT_EQ(MsgBarIsCancelled(bar), 1);
    EXPECT_FALSE(dlgtest::Enabled(dlg, IDCANCEL));
    EXPECT_EQ(MsgBarGetWindow(bar), dlg) << "Cancel leaves the bar to its owner";
    // Enabling the button again also clears the mark, so the bar can be used for another step.
    MsgBarEnableCancel(bar, true);
    EXPECT_EQ(MsgBarIsCancelled(bar), 0);
    EXPECT_TRUE(dlgtest::Enabled(dlg, IDCANCEL));

    // A message line: no bar calls; the text blinks every 700 ms of the pump's clock.
    HMSGBAR line = MsgBarCreateMessage(frame);
    ASSERT_NE(line, nullptr);
    HWND ldlg = MsgBarGetWindow(line);
    // A message line has neither a second text nor a range, and such calls return 0.
    EXPECT_EQ(MsgBarSetSubText(line, "x"), 0);
    EXPECT_EQ(MsgBarSetRange(line, 10), 0);
    MsgBarSetText(line, "Waiting for CD-R drive...");
    // Far ahead of the present tick count, so the first pump is sure to be due and hides the text.
    // The next change comes after 700 ms and not after 699.
    const uint32_t t = plat::TickCount() + 1000000;
    MsgBarPump(line, t);
    EXPECT_EQ(Text(ldlg, kMsgBarTextId), "");
    MsgBarPump(line, t + 699);
    EXPECT_EQ(Text(ldlg, kMsgBarTextId), "");
    MsgBarPump(line, t + 700);
    EXPECT_EQ(Text(ldlg, kMsgBarTextId), "Waiting for CD-R drive...");

    // The line was made while the frame was already disabled, so it must not enable it again when
    // it closes. Only the bar that disabled the frame gives it back.
    EXPECT_EQ(MsgBarDestroy(line), 1);
    EXPECT_FALSE(ui::IsWindowEnabled(frame)) << "the owner was disabled by the first bar";
    EXPECT_EQ(MsgBarDestroy(bar), 1);
    EXPECT_TRUE(ui::IsWindowEnabled(frame));
    // Closed or never made: nothing happens.
    EXPECT_EQ(MsgBarDestroy(bar), 0);
    // The handle is stale by now, and calls with it return 0 or null.
    EXPECT_EQ(MsgBarSetPos(bar, 1), 0);
    EXPECT_EQ(MsgBarGetWindow(bar), nullptr);
    // The address of an ordinary variable, which was never the handle of a bar.
    int32_t stray = 0;
    EXPECT_EQ(MsgBarIsCancelled(reinterpret_cast<HMSGBAR>(&stray)), 0);
}

// The recorder dialogs: "Show CDR Drive/Disc Informations..." from the menu on the image
// recorder, the free space left against a project's length, and the recording options' speeds.
// The results window of a write over the main frame: made hidden, it shows itself with the
// first message and then holds every message the CD layer reports through the registered
// callback (a failing write to the image recorder, a warning of two texts, the hint for an
// unsupported command), one line each; it scrolls by lines and by 2 pixels, "Clear" empties it
// and "Close" hides it.
TEST_F(ProgramCdImportTest, TheResultsWindowShowsEveryMessageOfAWrite) {
    Start();
    SetImageRecorderCount(1);
    // The recorder settings are global too and are brought back to their defaults before this test
    // changes them.
    ImageRecorderSetup(0) = CdImageRecorderSetup{};
    ImageRecorderSetup(0).folder = out_;
    HWND frame = GetKorMainFrame()->Handle();
    // Held by pointer, so the window can be destroyed before the end of the test, when Current()
    // has to be null again.
    auto results = std::make_unique<CdResultsWindow>(frame);
    HWND dlg = results->Handle();
    HWND pane = results->Pane();
    ASSERT_NE(dlg, nullptr);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(CResult::Current(), &results->Results());
    {
        // A second window made while the first exists is a secondary one. The block ends it at
        // once, so the rest of the test works with the first.
        CdResultsWindow second(frame);
        EXPECT_TRUE(second.Results().IsSecondary());
    }
    EXPECT_FALSE(ui::IsWindowVisible(dlg)) << "made hidden";
    EXPECT_FALSE(dlgtest::Enabled(dlg, kRwClearId));
    EXPECT_FALSE(ui::test::ScrollWindowBar(pane, ui::SB_VERT, SB_LINEDOWN)) << "nothing to scroll";
    ASSERT_EQ(RegisterCdMessageCallback(CResult::MsgCBFunc, LoadResString(179, "")), 1);

    // A write whose audio the recorder refuses (its 6th call fails).
    ImageRecorderSetup(0).failAtStep = 6;
    const char letter = ChooseCdWriter(nullptr, -1)->letter;
    {
        // The block closes the device before the recorder's settings are changed again.
        CdWriterDevice device(nullptr, letter);
        ASSERT_TRUE(device.IsOpen());
        ASSERT_EQ(device.BeginWrite(true), 1);
        // The smallest session that will do: one track and a lead-out at sector 300.
        CdSessionRecord s;
        s.tracks.resize(1);
        s.leadOut = 300;
        ASSERT_NE(device.SetSession(s, nullptr, 0), nullptr);
        const char sector[2352] = {};
        // One sector of silence is enough, because the planned failure falls on this call. It
        // returns -1, and the message reaches the window through the callback.
        EXPECT_EQ(device.Write(sector, sizeof sector), -1);
        device.EndWrite();
    }
    // Switched off again, so that the failure is not repeated.
    ImageRecorderSetup(0).failAtStep = 0;
    EXPECT_TRUE(ui::IsWindowVisible(dlg)) << "the first message shows it";
    // The texts of one message are joined first and then split at the line end. The two pairs
    // therefore become two lines, and " (once)" lands behind the second.
    const CdMsgPair two[] = {{1, "Buffer underrun protection is on.\r\nSpeed lowered to 4x."}, {2, " (once)"}};
    DispatchCdMessage(MsgStruct{1, 2, two});
    DispatchCdMessageText(2, "Required command not supported");
    // One line from the failed write, two from the warning, and two from the unsupported command,
    // whose own text is followed by the hint. The numbers are the message types that each line
    // keeps.
    std::vector<CdResultLine> want = {
        {2, "Disc image recorder: failure at step 6"},
        {1, "Buffer underrun protection is on."},
        {1, "Speed lowered to 4x. (once)"},
        {2, "Required command not supported"},
        {2, "Maybe your CD Burner doesn't support the Preemphasis flag in tracks."},
    };
    // A reference to the window's own list, so it must not be used after the window is gone.
    const std::vector<CdResultLine>& lines = results->Results().Lines();
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lines[i].type, want[i].type) << i;
        EXPECT_EQ(lines[i].text, want[i].text) << i;
    }
    EXPECT_TRUE(dlgtest::Enabled(dlg, kRwClearId));
    dlgtest::Png(dlg, "cd_results_window.png");

    // Many lines and a long one: the newest in view, both bars scroll.
    for (int i = 0; i < 60; ++i) DispatchCdMessageText(0, ("Track " + std::to_string(i + 1) + " written").c_str());
    // Wide enough that the horizontal bar has something to scroll.
    DispatchCdMessageText(0, std::string(400, 'x').c_str());
    const int32_t bottom = results->TopLine();
    EXPECT_GT(bottom, 0);
    // Either return value will do, as long as the top line does not move.
    EXPECT_FALSE(ui::test::ScrollWindowBar(pane, ui::SB_VERT, SB_LINEDOWN) && results->TopLine() != bottom)
        << "already at the newest line";
    ASSERT_TRUE(ui::test::ScrollWindowBar(pane, ui::SB_VERT, SB_TOP));
    EXPECT_EQ(results->TopLine(), 0);
    ASSERT_TRUE(ui::test::ScrollWindowBar(pane, ui::SB_VERT, SB_LINEDOWN));
    EXPECT_EQ(results->TopLine(), 1);
    ASSERT_TRUE(ui::test::ScrollWindowBar(pane, ui::SB_HORZ, SB_LINERIGHT));
    // One step to the right moves the text by 2 pixels, and the step back returns it to 0.
    EXPECT_EQ(results->LeftPixels(), 2);
    ui::test::ScrollWindowBar(pane, ui::SB_HORZ, SB_LINELEFT);
    EXPECT_EQ(results->LeftPixels(), 0);

    Click(dlg, kRwClearId);
    EXPECT_TRUE(results->Results().Lines().empty());
    EXPECT_FALSE(dlgtest::Enabled(dlg, kRwClearId));
    EXPECT_FALSE(ui::test::ScrollWindowBar(pane, ui::SB_VERT, SB_LINEDOWN));
    EXPECT_EQ(results->TopLine(), 0);
    Click(dlg, kRwCloseId);
    EXPECT_FALSE(ui::IsWindowVisible(dlg)) << "Close hides it";
    DispatchCdMessageText(0, "Writing or simulating CDR finished!");
    EXPECT_TRUE(ui::IsWindowVisible(dlg)) << "a new message shows it again";
    // Repeats the call with null until it returns 0, so no callback is left registered when the
    // window is destroyed.
    while (RegisterCdMessageCallback(nullptr, nullptr) != 0) {
    }
    results.reset();
    EXPECT_EQ(CResult::Current(), nullptr);
}

TEST_F(ProgramCdImportTest, RecorderAndDiscInformationAndRecordingOptions) {
    SetImageRecorderCount(1);
    ImageRecorderSetup(0) = CdImageRecorderSetup{};
    ImageRecorderSetup(0).folder = out_;
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n");
    // Leaves the test if the project could not be opened, as the recording options below need pi_.
    if (HasFatalFailure()) return;
    std::map<int32_t, std::string> seen;
    std::map<int32_t, bool> checks;
    // The menu command has to be enabled before it is chosen.
    ASSERT_TRUE(Update(33378).enabled);
    ui::test::OnNextModalDialog([&](HWND dlg) {
        for (int32_t id : {kDiVendorId, kDiProductId, kDiRevisionId, kDiCacheId}) seen[id] = Text(dlg, id);
        for (int32_t id : {kDiDaoId, kDiIndicesId, kDiSecondGenId, kDiCatalogId, kDiIsrcId, kDiCdTextId, kDiCdRwId})
            checks[id] = dlgtest::Checked(dlg, id);
        dlgtest::Png(dlg, "cd_recorder_info.png");
        Click(dlg, IDOK);
    });
    Menu(33378);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(seen[kDiVendorId], "Koravant");
    EXPECT_EQ(seen[kDiProductId], "Disc image");
    EXPECT_EQ(seen[kDiCacheId], "2097152 Bytes");
    EXPECT_TRUE(checks[kDiDaoId] && checks[kDiIsrcId] && checks[kDiCatalogId] && checks[kDiIndicesId]);
    EXPECT_TRUE(checks[kDiCdTextId]);
    EXPECT_FALSE(checks[kDiCdRwId]);

    seen.clear();
    // Notes the texts of the disc dialog and closes it. Used by the menu command and again for the
    // project lengths below.
    auto discInfo = [&](HWND dlg) {
        for (int32_t id : {kCiHeadingId, kCiTypeId, kCiTracksId, kCiSessionsId, kCiFreeId, kCiStateId, kCiLeftId})
            seen[id] = Text(dlg, id);
        Click(dlg, IDOK);
    };
    ui::test::OnNextModalDialog([&](HWND dlg) {
        dlgtest::Png(dlg, "cd_disc_info.png");
        discInfo(dlg);
    });
    Menu(33377);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(seen[kCiHeadingId], "Information about compact disc in drive 'D:'");
    EXPECT_EQ(seen[kCiTypeId], "empty (new) disc");
    EXPECT_EQ(seen[kCiTracksId], "0");
    EXPECT_EQ(seen[kCiSessionsId], "0");
    // 80 minutes are 80 * 60 * 75 = 360,000 sectors, which the dialog calls audio frames.
    EXPECT_EQ(seen[kCiFreeId], "360000 audio frames\n80:00:00 MSF");
    EXPECT_EQ(seen[kCiStateId], "disc is writable,\nsession 1 open and empty");
    EXPECT_EQ(seen[kCiLeftId], "no project length given");

    // Against a project's length: short by 5000 frames, and exactly full (no "-0").
    HWND frame = GetKorMainFrame()->Handle();
    // Set before the device is opened, and small enough that the lengths below lie just over, at
    // and just under it.
    ImageRecorderSetup(0).capacity = 20000;
    {
        CdWriterDevice device(nullptr, 'D');
        ASSERT_TRUE(device.IsOpen());
        // 20,000 - 25,000 is -5000, and 5000 = 66 * 75 + 50 reads as 01:06:50 with the sign in
        // front. The 75 left over in the last case are exactly one second.
        const struct { int32_t needed; const char* left; } cases[] = {
            {25000, "-5000 audio frames \n-01:06:50 MSF"},
            {20000, "0 audio frames\n00:00:00 MSF"},
            {19925, "75 audio frames\n00:01:00 MSF"},
        };
        for (const auto& c : cases) {
            // Armed anew for each case, because a handler serves one dialog.
            ui::test::OnNextModalDialog(discInfo);
            RunCdDiscInfo(frame, &device, c.needed);
            EXPECT_EQ(seen[kCiLeftId], c.left) << c.needed;
        }
    }
    ui::test::OnNextModalDialog(nullptr);

    // Recording options: 1x-8x, all allowed; 18 % load preselects 4X and lists "8 x"; 15 %
    // does not limit (Max with 8 x); a recorder up to 4x hides the Max line.
    struct Seen {
        // What the dialog shows before the test changes anything: the 4X and Max choices, whether
        // the Max line is visible, its speeds, and whether CD-TEXT can be chosen.
        bool x4 = false, max = false, maxShown = false, cdTextOn = false;
        std::vector<std::string> combo;
    };
    // Runs the dialog once with the given recorder speeds and system load and accepts it. The
    // state on opening goes to out; the result is the options the dialog hands back.
    auto options = [&](uint32_t speeds, float load, Seen* out, bool openCdText) -> RecordingOptions {
        ImageRecorderSetup(0).speeds = speeds;
        ImageRecorderSetup(0).currentSpeed = 0;
        // A new device for each run, opened after the speeds are set, so a run does not carry over
        // what the last one had.
        CdWriterDevice device(nullptr, 'D');
        EXPECT_TRUE(device.IsOpen());
        RecordingOptions o;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            out->x4 = dlgtest::Checked(dlg, kRoSpeed4Id);
            out->max = dlgtest::Checked(dlg, kRoMaxId);
            out->maxShown = ui::IsWindowVisible(ui::GetDlgItem(dlg, kRoMaxComboId));
            out->combo = dlgtest::ComboItems(dlg, kRoMaxComboId);
            out->cdTextOn = dlgtest::Enabled(dlg, kRoCdTextId);
            // The settings dialog is opened and cancelled first, then CD-TEXT is switched on in
            // the options themselves, so the flag checked later comes from that click.
            if (openCdText) {
                bool shown = false;
                ui::test::OnNextModalDialog([&](HWND cdt) {
                    shown = true;
                    Click(cdt, IDCANCEL);
                });
                Click(dlg, kRoCdTextSettingsId);
                EXPECT_TRUE(shown) << "CD Text Settings opens the CD Text dialog";
                Click(dlg, kRoCdTextId);
            }
            Click(dlg, IDOK);
        });
        EXPECT_EQ(RunRecordingOptions(frame, 0xFFFFFFFFu, &device, pi_, &o, 0, load), IDOK);
        ui::test::OnNextModalDialog(nullptr);
        return o;
    };
    Seen a, b, c;
    // The load of 18 % rules out the top speed as the preset, so 4 is chosen, while 8 x can still
    // be picked in the Max line.
    RecordingOptions oa = options(CdSpeedMask({1, 2, 4, 8}), 18.0f, &a, true);
    EXPECT_TRUE(a.x4);
    EXPECT_EQ(oa.speed, 4);
    EXPECT_EQ(a.combo, std::vector<std::string>{"8 x"});
    EXPECT_TRUE(a.cdTextOn);
    // The choice is kept in the project and not just in the returned options.
    EXPECT_TRUE(pi_->pi_Flags & kPfCdText) << "Burn with CD Text sets the project's flag";
    RecordingOptions ob = options(CdSpeedMask({1, 2, 4, 8}), 15.0f, &b, false);
    EXPECT_TRUE(b.max);
    EXPECT_EQ(ob.speed, 8);
    EXPECT_EQ(ob.copies, 1);
    // With 4 as the highest speed there is nothing left for the Max line to offer, so it is hidden
    // and 4X is the preset.
    options(CdSpeedMask({1, 2, 4}), 0.0f, &c, false);
    EXPECT_FALSE(c.maxShown);
    EXPECT_TRUE(c.x4);
    // Leaves the global recorder settings at their defaults for the tests that follow.
    ImageRecorderSetup(0) = CdImageRecorderSetup{};
}

}  // namespace
