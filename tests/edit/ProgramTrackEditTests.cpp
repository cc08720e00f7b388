// The track, channel and sample-data commands in the running program: given to the main frame
// as commands, they reach the track view of the active project (a VIP saved by a first run and
// opened on the command line, or a stereo WAV).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "app/Startup.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/SpecialProjects.h"
#include "project/WavTestEnv.h"

namespace {

// Drives the running program with WM_COMMAND ids and compares each track's objects, reduced to
// start, end and source start, before and after a command. Two tests work on a VIP that a first
// run builds from an edit list and saves, and that a second run opens; the third starts straight
// from a stereo WAV. Results are read from the project lists under Global, from the clip project
// and from the sample files on disk. Dialog answers have to be queued before the command is sent,
// because sending returns after the command has run.
struct Span {
    int32_t start, end, source;
    bool operator==(const Span&) const = default;
};

// A null track gives an empty list, the same as a track without objects, so a comparison with an
// empty list cannot tell the two apart.
std::vector<Span> Spans(SampleInfo* si) {
    std::vector<Span> v;
    for (ListNode* n = si ? ListFirst(&si->si_PlayList) : nullptr; n; n = ListNext(n)) {
        const PlayListEntry* o = FromNode<PlayListEntry>(n);
        v.push_back({o->ple_StartZeit, o->ple_EndZeit, o->ple_SourceStart});
    }
    return v;
}

// Takes the first ordinary project whose name matches without regard to case; entries with a
// non-zero pi_SpecialKind are passed over. Null when none matches.
ProjektInfo* Named(ListHeader* list, const char* name) {
    for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_SpecialKind == 0 && strcasecmp(pi->pi_Name, name) == 0) return pi;
    }
    return nullptr;
}

class ProgramTrackEditTest : public apptest::ProgramFixture {
protected:
    // Several passes, so that messages posted while an earlier pass runs get their turn too.
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    // SendMessage returns when the handler is done; Pump then delivers what the handler posted, so
    // the checks after Command see the finished state.
    static void Command(UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
    // A VIP of two tracks playing song.wav, saved by a first run and opened by a second.
    ProjektInfo* StartWithVip() {
        UseVirtualDevice();
        wav_ = dir_ + "song.wav";
        apptest::WriteStereoWav(wav_, 44100 * 2);
        // The numbers of an object line are source, track, start, end, source start and source
        // end: the Bass object plays 10000..60000 from source 500..50500, 50000 frames either way.
        apptest::WriteAll(dir_ + "arr.edl", "Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                            "Source Table Entries:\n\"" + wav_ + "\"\nTrack 1 \"Lead\"\n"
                                            "1 1 0 40000 0 40000\nTrack 2 \"Bass\"\n1 2 10000 60000 500 50500\n");
        Start({dir_ + "arr.edl"});
        ProjektInfo* made = Named(&Global->sb_PLProjektList, "arr.VIP");
        if (!made || SaveProject(made, 0, 0) != 1) return nullptr;
        // The first run must end before the second starts. From here on made belongs to the ended
        // run and is not used again.
        app_->ExitInstance();
        Start({dir_ + "arr.VIP"});
        Pump();
        return Global ? Named(&Global->sb_PLProjektList, "arr.VIP") : nullptr;
    }
    // Kept in the fixture so that a test can read the source file itself after StartWithVip has
    // returned.
    std::string wav_;
};

TEST_F(ProgramTrackEditTest, TrackCommandsAddDeleteCutAndInsertTracks) {
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    const int32_t tracks = TrackCount(vip);
    ASSERT_GE(tracks, 2);
    const std::vector<Span> lead = Spans(TrackAt(vip, 0)), bass = Spans(TrackAt(vip, 1));
    // Without this, an empty first track would make the later comparisons with lead meaningless.
    ASSERT_FALSE(lead.empty());

    Command(33321);  // Add one Track
    // More than before, not exactly one more: mono tracks stay in pairs, so one command may add
    // two.
    EXPECT_GT(TrackCount(vip), tracks);
    EXPECT_TRUE(Spans(TrackAt(vip, TrackCount(vip) - 1)).empty());
    const int32_t added = TrackCount(vip);

    // The channels of the range pick the tracks, counted from 0. They are set again before each
    // track command, so no step relies on where the previous one left the range.
    vip->pi_RangeInfo.ri_StartChannel = vip->pi_RangeInfo.ri_EndChannel = 0;
    Command(33288);  // Cut Track(s)
    EXPECT_EQ(bass, Spans(TrackAt(vip, 0))) << "the second track moved up";
    ProjektInfo* clip = GetClipProject(2);
    ASSERT_NE(clip, nullptr);
    // The cut track becomes the first track of the clip project, which is where Insert takes it
    // from below.
    EXPECT_EQ(lead, Spans(TrackAt(clip, 0)));

    vip->pi_RangeInfo.ri_StartChannel = vip->pi_RangeInfo.ri_EndChannel = 0;
    Command(33286);  // Insert Track(s)
    EXPECT_GE(TrackCount(vip), added);
    if (FirstTrack(vip)->si_Channels == 1) { EXPECT_EQ(0, TrackCount(vip) % 2) << "mono tracks stay in pairs"; }
    EXPECT_EQ(lead, Spans(TrackAt(vip, 0)));
    EXPECT_EQ(bass, Spans(TrackAt(vip, 1)));

    // Channel 1 is the Bass track; Lead at 0 must stay untouched.
    vip->pi_RangeInfo.ri_StartChannel = vip->pi_RangeInfo.ri_EndChannel = 1;
    Command(33284);  // Delete Track(s)
    EXPECT_EQ(lead, Spans(TrackAt(vip, 0)));
    EXPECT_NE(bass, Spans(TrackAt(vip, 1))) << "the second track went";
    // One Undo takes back just the last step, the deletion; the cut and the insertion before it
    // stay as they are.
    Command(32968);  // Undo
    EXPECT_EQ(bass, Spans(TrackAt(vip, 1))) << "Undo gave the deleted track back";
}

TEST_F(ProgramTrackEditTest, RemoveUnusedSamplesShortensTheWaveAndKeepsTheObjectsAudio) {
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    ProjektInfo* wave = Named(&Global->sb_ProjektList, "song.HDP");
    // If no wave project is listed under that name, the one played by the first object of the
    // first track is used.
    if (!wave) wave = FirstTrack(vip) && ListFirst(&FirstTrack(vip)->si_PlayList)
                          ? FromNode<PlayListEntry>(ListFirst(&FirstTrack(vip)->si_PlayList))->ple_PI
                          : nullptr;
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(88200, wave->pi_Length);
    // Read before the command, which rewrites this file.
    const wavtest::SndfileView before = wavtest::ReadWithSndfile(wav_);
    // The handlers are nested because two dialogs follow each other: the first one's handler
    // queues the second's. IDOK is posted, not sent, so each dialog closes after its handler has
    // returned.
    ui::test::OnNextModalDialog([](HWND box) {
        // Less than a second to cut: offered unchecked, checked by the user.
        ui::test::OnNextModalDialog([](HWND options) {
            HWND list = ui::GetDlgItem(options, 279);
            // One wave is listed. What would go is 88200 - 72550 = 15650 frames, about 0.35
            // seconds at 44100.
            EXPECT_EQ(ui::ListView_GetItemCount(list), 1);
            EXPECT_FALSE(ui::ListView_GetCheckState(list, 0));
            ui::test::ClickListCheckBox(list, 0);
            ui::PostMessage(options, WM_COMMAND, IDOK, 0);
        });
        ui::PostMessage(box, WM_COMMAND, IDOK, 0);
    });
    // The last source frame played is below 50500, the end of the Bass object; 22050 more frames,
    // half a second, are kept behind it: 50500 + 22050 = 72550.
    Command(33017);  // Remove unused Samples
    // Both objects play within [0, 50500): with the margin the first 72550 frames stay.
    EXPECT_EQ(72550, wave->pi_Length);
    // The cut is at the end of the wave, so the object's source start stays at 500.
    EXPECT_EQ(0, FromNode<PlayListEntry>(ListFirst(&TrackAt(vip, 1)->si_PlayList))->ple_SourceStart - 500);
    // The sample file holds exactly what stays.
    const std::string file = FirstTrack(wave)->si_Extension ? FirstTrack(wave)->si_Extension->sie_Path : "";
    const wavtest::SndfileView after = wavtest::ReadWithSndfile(file);
    ASSERT_TRUE(after.opened) << file;
    ASSERT_EQ(72550, after.info.frames);
    // Nothing was removed in front, so each value must sit at its old index; the shorter new file
    // sets the length of the loop.
    for (size_t i = 0; i < after.ints.size(); ++i) ASSERT_EQ(before.ints[i], after.ints[i]) << i;
}

TEST_F(ProgramTrackEditTest, StereoToTwoMonoMakesTwoWaveFiles) {
    UseVirtualDevice();
    wav_ = dir_ + "song.wav";
    apptest::WriteStereoWav(wav_, 20000, [](int i) { return int16_t(i % 3000); });
    Start({wav_});
    Pump();
    ASSERT_NE(Global, nullptr);
    Command(33538);  // Stereo-Wave -> 2 Mono
    const std::string left = dir_ + "song_Left.WAV", right = dir_ + "song_Right.WAV";
    ASSERT_TRUE(std::filesystem::exists(left));
    ASSERT_TRUE(std::filesystem::exists(right));
    // The left half is also open as a project, not just written to disk.
    ASSERT_NE(nullptr, Named(&Global->sb_ProjektList, "song_Left.HDP"));
    const wavtest::SndfileView source = wavtest::ReadWithSndfile(wav_);
    const wavtest::SndfileView l = wavtest::ReadWithSndfile(left), r = wavtest::ReadWithSndfile(right);
    ASSERT_TRUE(l.opened && r.opened);
    EXPECT_EQ(1, l.info.channels);
    ASSERT_EQ(20000, l.info.frames);
    ASSERT_EQ(20000, r.info.frames);
    // The source is interleaved: frame i has its left value at 2 * i and its right value at 2 * i
    // + 1, so frame 3 is read from 6 and 7.
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(source.ints[size_t(2 * i)], l.ints[size_t(i)]) << i;
        ASSERT_EQ(source.ints[size_t(2 * i + 1)], r.ints[size_t(i)]) << i;
    }
    // A second reader, soxi, confirms the length that the file's header gives.
    EXPECT_EQ("20000", wavtest::Soxi(right, "-s"));
}

} // namespace
