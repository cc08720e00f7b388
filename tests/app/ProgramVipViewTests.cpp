// Wave files shown through virtual views in the running program: a mono WAV opened as its
// view, switched to destructive editing and back; a changed view saved over its own file and
// read back by libsndfile; processing across two objects; deleting a view.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "AppTestEnv.h"
#include "app/doc/DocFamilies.h"
#include "app/doc/DocProjectCommands.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "controls/services/WorkspaceService.h"
#include "app/doc/ProjectWindows.h"
#include "cd/RangeBounce.h"
#include "core/UndoCopies.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/render/TrackPan.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/services/WindowsService.h"
#include "edit/ObjectOps.h"
#include "edit/VipViews.h"
#include "platform/base/File.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "project/AudioLoad.h"
#include "project/VipTestEnv.h"
#include "project/WavTestEnv.h"

namespace {

// The tests send these ids as WM_COMMAND to the main frame, the way a menu choice arrives, so they
// must match the ids the program's menu handler knows.
constexpr UINT kCmdDestructiveMode = 33890;
constexpr UINT kCmdReverse = 32871;
constexpr int kFrames = 20000;
// The largest value, 99 * 300 = 29700, still fits a 16-bit sample. A value tells its frame only
// modulo 100: frames 50 and 7050 both hold 15000, while a shift of 7 frames changes each value.
constexpr int kPeriod = 100;  // the file's values: (i % 100) * 300

// A test begins with StartWithView or OpenArrangement, which start the program on a file in dir_,
// and then works on the projects in the global lists. Command drives the menu and UpdateOf asks
// how a menu entry would look. ObjectCount and Object see the first track only, so tests with more
// tracks use the viptest helpers for the others.
class ProgramVipViewTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // A workspace that shows wave files through their views.
        svc::workspaces::Patch().IsVIPWorkspaceActive = [] { return 0; };
        // The path needs dir_, so this comes after the base SetUp. The file must exist before a
        // test calls Start with its path.
        wav_ = dir_ + "song.wav";
        apptest::WriteWav(wav_, kFrames, kPeriod);
    }
    static void Pump() {
        // Several passes give messages that a handler posts in one pass their turn in a later one.
        // The fixed count bounds the passes even if handlers keep posting.
        for (int i = 0; i < 8; ++i) ui::PumpPendingMessages();
    }
    // The program started on an edit list over song.wav with these tracks: its VIP, or null.
    ProjektInfo* OpenArrangement(const std::string& tracks) {
        // The source table has song.wav as its one entry, so the track lines name it as source 1.
        // In "1 2 0 19000 7 19007" source 1 lies on track 2 from 0 to 19000 and plays the file
        // from frame 7.
        apptest::WriteAll(dir_ + "arr.edl", "Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                            "Source Table Entries:\n\"" + wav_ + "\"\n" + tracks);
        UseVirtualDevice();
        Start({dir_ + "arr.edl"});
        Pump();
        // The opened edit list appears as a virtual project named after the file, arr.edl as
        // arr.VIP. The name is compared without regard to case.
        for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n))
            if (strcasecmp(FromNode<ProjektInfo>(n)->pi_Name, "arr.VIP") == 0) return FromNode<ProjektInfo>(n);
        return nullptr;
    }
    static void Command(UINT id) {
        // The command is sent rather than posted, so its handler has run when the call returns.
        // The pump afterwards takes care of what the handler left in the queue.
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
    static ProjektInfo* TheView() {
        // Returns the first project carrying the view flag, which is enough while a test has one
        // view open. Null means no view, or no Global yet, and the tests use that to check that a
        // view has gone.
        for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n; n = ListNext(n))
            if (FromNode<ProjektInfo>(n)->pi_State & kPsVipView) return FromNode<ProjektInfo>(n);
        return nullptr;
    }
    static int ObjectCount(ProjektInfo* pi) {
        int n = 0;
        for (ListNode* o = ListFirst(&FirstTrack(pi)->si_PlayList); o; o = ListNext(o)) ++n;
        return n;
    }
    // k counts from 0. With k = 1 the loop steps once and stops; a k past the end runs off the
    // list and gives null.
    static PlayListEntry* Object(ProjektInfo* pi, int k) {
        ListNode* o = ListFirst(&FirstTrack(pi)->si_PlayList);
        while (o && k-- > 0) o = ListNext(o);
        return o ? FromNode<PlayListEntry>(o) : nullptr;
    }
    // The switch's update rule as the menu asks it.
    static ui::CmdUI UpdateOf(ProjektInfo* pi, UINT id) {
        ui::CmdUI cmd;
        cmd.id = id;
        // The same handler that carries out the command is called with the update code instead,
        // and it puts its answer into cmd. The project needs a document, since the handler is
        // reached through it.
        DocProjectCommand(FindProjectDocument(pi), id, ui::kCommandUpdate, &cmd);
        return cmd;
    }
    // The view as opened: one object playing the whole wave project from 0.
    ProjektInfo* StartWithView() {
        // The checks below are EXPECT rather than ASSERT because gtest's ASSERT macros return
        // without a value and do not compile in a function that returns a pointer. Callers
        // therefore test the result for null themselves.
        UseVirtualDevice();
        Start({wav_});
        Pump();
        ProjektInfo* view = TheView();
        if (!view) return nullptr;
        ProjektInfo* wave = GetWaveProjektOfVIP(view);
        EXPECT_NE(wave, nullptr);
        EXPECT_EQ(ObjectCount(view), 1);
        PlayListEntry* o = Object(view, 0);
        EXPECT_EQ(o->ple_PI, wave);
        EXPECT_EQ(o->ple_StartZeit, 0);
        EXPECT_EQ(o->ple_EndZeit, kFrames);
        return view;
    }
    std::string wav_;
};

TEST_F(ProgramVipViewTest, MonoWavSwitchesBetweenItsViewAndDestructiveEditing) {
    ProjektInfo* view = StartWithView();
    ASSERT_NE(view, nullptr);
    // The view holds no audio of its own: it is a virtual project whose object plays this wave
    // project. While the view is shown, the wave project behind it has no window.
    ProjektInfo* wave = GetWaveProjektOfVIP(view);
    EXPECT_NE(view->pi_Window, nullptr);
    EXPECT_EQ(wave->pi_Window, nullptr) << "the view is what the user sees";
    EXPECT_TRUE(UpdateOf(view, kCmdDestructiveMode).enabled);
    EXPECT_FALSE(UpdateOf(view, kCmdDestructiveMode).checked);

    // The view leaves the project list here, so the pointers in view and wave are not used again
    // until they are fetched anew after the switch back.
    Command(kCmdDestructiveMode);
    EXPECT_EQ(TheView(), nullptr);
    ProjektInfo* plain = CurrentProjekt;
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->pi_Kind, kProjektWave);
    EXPECT_NE(plain->pi_Window, nullptr);
    EXPECT_TRUE(plain->pi_State & kPsDestructiveEdit);
    EXPECT_FALSE(plain->pi_State & kPsVipView);
    EXPECT_EQ(strcasecmp(GetProjektFilePath(plain), wav_.c_str()), 0);
    EXPECT_TRUE(UpdateOf(plain, kCmdDestructiveMode).checked);

    // The same command id goes both ways: on a wave project in destructive editing it leads back
    // into a view. That view is looked up again, as is the wave project behind it, whose
    // destructive flag must now be clear.
    Command(kCmdDestructiveMode);
    view = TheView();
    ASSERT_NE(view, nullptr) << "and back into a view";
    wave = GetWaveProjektOfVIP(view);
    ASSERT_NE(wave, nullptr);
    EXPECT_FALSE(wave->pi_State & kPsDestructiveEdit);
    EXPECT_EQ(ObjectCount(view), 1);
    EXPECT_TRUE(plat::FileExists(wav_.c_str()));
}

TEST_F(ProgramVipViewTest, SavedViewReplacesItsOwnFileThroughTheTildeFile) {
    ProjektInfo* view = StartWithView();
    ASSERT_NE(view, nullptr);
    SampleInfo* track = FirstTrack(view);
    // The volume envelope at its middle value (half gain) from frame 100: the saved file holds
    // half the values just after it.
    track->si_Rt.tr_Flags |= kTrackVolumeEnvelope;
    // Value 0 is the middle of the envelope's range and 32767 the flat volume that the last checks
    // expect. Frames before 100 stay at full gain, which gives the saved file an unchanged part to
    // compare with.
    SetEnvelopeSpan(view, track, 100, kFrames, 0, 0);
    ASSERT_GT(track->si_RubberBands[0].rb_Count, 0);
    // The envelope was set directly and not by a menu command, so the test counts the edit itself.
    // Saving must bring the count back to 0, as the last line checks.
    ++view->pi_EditCount;
    ASSERT_EQ(svc::windows::SaveProjekt(view), 1);
    Pump();

    EXPECT_FALSE(plat::FileExists((dir_ + "song~.wav").c_str())) << "the temporary file was moved over the target";
    const wavtest::SndfileView read = wavtest::ReadWithSndfile(wav_);
    ASSERT_TRUE(read.opened);
    EXPECT_EQ(read.info.channels, 1);
    EXPECT_EQ(read.info.frames, kFrames);
    ASSERT_EQ(read.ints.size(), size_t(kFrames));
    // Frame 50 lies before the span and keeps 15000; frame 199 goes from 29700 to about 14850 and
    // frame 250 from 15000 to about 7500. Multiples of 100 cannot be used here: their original
    // value is 0 and the ratio would divide by it.
    for (int i : {50, 199, 250}) {
        const double was = (i % kPeriod) * 300.0;
        // libsndfile returns 16-bit samples in the upper half of a 32-bit int, so the shift brings
        // back the value as it stands in the file.
        EXPECT_NEAR((read.ints[size_t(i)] >> 16) / was, i < 100 ? 1.0 : 0.5, 0.02) << "frame " << i;
    }

    // The view plays the new file from 0 as its one object, at the flat volume.
    ProjektInfo* wave = GetWaveProjektOfVIP(view);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(strcasecmp(GetProjektFilePath(wave), wav_.c_str()), 0);
    ASSERT_EQ(ObjectCount(view), 1);
    EXPECT_EQ(Object(view, 0)->ple_PI, wave);
    EXPECT_EQ(Object(view, 0)->ple_StartZeit, 0);
    // The half gain is now in the samples themselves. Were it still in the envelope too, the view
    // would play the saved file at a quarter of the original level.
    for (int32_t at : {0, 5000, kFrames - 1}) EXPECT_EQ(EnvelopeValueAt(track, 0, at), 32767) << at;
    EXPECT_EQ(view->pi_EditCount, 0);
}

TEST_F(ProgramVipViewTest, ProcessingAcrossTwoObjectsRendersThemFirstAndTheViewTakesOnlyItsOwnFiles) {
    ProjektInfo* view = StartWithView();
    ASSERT_NE(view, nullptr);
    ProjektInfo* wave = GetWaveProjektOfVIP(view);
    // The cut at 10000 leaves objects over 0 to 10000 and 10000 to 20000. The range set below,
    // 5000 to 15000, takes half of each, so no single object covers it.
    ASSERT_NE(SplitObject(view, FirstTrack(view), Object(view, 0), 10000, 0, 0), nullptr);
    ASSERT_EQ(ObjectCount(view), 2);
    view->pi_RangeInfo.ri_Left = 5000, view->pi_RangeInfo.ri_Right = 15000;
    char fx[kMaxPath];
    // The expected name is worked out from the wave project before the command runs, then compared
    // with the file that the middle object plays.
    ASSERT_TRUE(MakeFxFileName(wave, fx, 0, 1, nullptr, 0));

    Command(kCmdReverse);
    ASSERT_TRUE(plat::FileExists(fx)) << "the range went into effect result 0 first";
    // The range replaces the inner halves of the two objects by one, which leaves 0 to 5000, the
    // rendered 5000 to 15000, and 15000 to 20000.
    ASSERT_EQ(ObjectCount(view), 3);
    PlayListEntry* rendered = Object(view, 1);
    ASSERT_NE(rendered->ple_PI, wave);
    EXPECT_EQ(strcasecmp(GetProjektFilePath(rendered->ple_PI), fx), 0);
    EXPECT_EQ(rendered->ple_StartZeit, 5000);
    EXPECT_EQ(rendered->ple_EndZeit, 15000);
    const wavtest::SndfileView original = wavtest::ReadWithSndfile(wav_);
    ASSERT_EQ(original.ints.size(), size_t(kFrames)) << "the user's file is untouched";
    // Frame 5050 lies in the processed range. Reversing 5000 to 15000 in the file itself would put
    // frame 14949 there, with 49 * 300 = 14700 instead of 15000.
    EXPECT_EQ(original.ints[5050] >> 16, 50 * 300);

    // A user's other file in the view, then the view closed.
    const std::string other = dir_ + "other.wav";
    apptest::WriteWav(other, 4000, 0);
    ProjektInfo* otherProject = OpenSourceProjekt(other.c_str());
    ASSERT_NE(otherProject, nullptr);
    // The object starts where the wave file ends, so it overlaps nothing. It makes the view refer
    // to three files, of which closing may delete just the effect result.
    PlayListEntry* added = viptest::AddObject(FirstTrack(view), kFrames, kFrames + 4000, 0, otherProject);
    ASSERT_NE(added, nullptr);
    view->pi_EditCount = 0;  // closed without the save question
    ASSERT_TRUE(svc::windows::CloseProjektWindow(view));
    Pump();
    EXPECT_EQ(TheView(), nullptr);
    EXPECT_FALSE(plat::FileExists(fx)) << "the program's own result goes with the view";
    EXPECT_TRUE(plat::FileExists(wav_.c_str()));
    EXPECT_TRUE(plat::FileExists(other.c_str())) << "a user's audio is never deleted";
}

TEST_F(ProgramVipViewTest, RangeBounceOfAnEmptyRangeRendersTheWholeProjectIntoOneObject) {
    ProjektInfo* view = StartWithView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(SplitObject(view, FirstTrack(view), Object(view, 0), 7000, 0, 0), nullptr);
    // Left equal to right is an empty range, which this bounce takes as the whole project from 0
    // to its end. The track bounce refuses such a range instead.
    view->pi_RangeInfo.ri_Left = view->pi_RangeInfo.ri_Right = 3000;
    const int32_t undoBefore = view->pi_UndoCount;
    const std::string path = dir_ + "bounce.wav";
    PlayListEntry* made = nullptr;
    // The call returns the project of the new file and hands back through made the object that now
    // plays it. Both belong together: made's ple_PI is the returned project.
    ProjektInfo* result = BounceRangeInternal(view, kRangeBounce16, 0, path.c_str(), kBounceMono, 0, &made);
    ASSERT_NE(result, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(result->pi_Length, kFrames);
    ASSERT_EQ(ObjectCount(view), 1) << "both objects replaced";
    EXPECT_EQ(Object(view, 0), made);
    EXPECT_EQ(made->ple_PI, result);
    EXPECT_EQ(made->ple_StartZeit, 0);
    EXPECT_EQ(made->ple_BackColor, 0xC0C0C0u);
    EXPECT_STREQ(made->ple_Name, "");
    EXPECT_EQ(view->pi_RangeInfo.ri_Left, 3000) << "the marked range is as it was";
    EXPECT_EQ(view->pi_UndoCount, undoBefore + 1) << "the \"Bouncing\" step";
    // The file is read back by libsndfile, independently of the project in memory. Frame 7050
    // comes from the second of the two mixed objects, just past the cut at 7000.
    const wavtest::SndfileView read = wavtest::ReadWithSndfile(path);
    ASSERT_EQ(read.info.frames, kFrames);
    EXPECT_EQ(read.ints[7050] >> 16, 50 * 300) << "the mix plays the file as it was";

    // Keeping the sources: the bounce goes over them on another call.
    view->pi_RangeInfo.ri_Left = 1000, view->pi_RangeInfo.ri_Right = 2000;
    const std::string second = dir_ + "bounce2.wav";
    // With the sources kept, the new object lies over the first bounce without cutting or removing
    // it, so the track goes from one object to two. The no-undo flag leaves the undo count at the
    // one step of the first call.
    ASSERT_NE(BounceRangeInternal(view, kRangeBounce16, kRangeBounceKeepSources | kRangeBounceNoUndo, second.c_str(),
                                  kBounceMono, 0, &made),
              nullptr);
    EXPECT_EQ(ObjectCount(view), 2);
    EXPECT_EQ(view->pi_UndoCount, undoBefore + 1);
}

// "Copy as..." on a view copies from the wave project behind it.
TEST_F(ProgramVipViewTest, CopyAsOnAViewCopiesTheWaveProjectsRange) {
    ProjektInfo* view = StartWithView();
    ASSERT_NE(view, nullptr);
    ProjektInfo* wave = GetWaveProjektOfVIP(view);
    // The expected values are read from the wave project and not from the view, whose track holds
    // objects instead of samples.
    const std::vector<float> all = wavtest::TrackValues(FirstTrack(wave));
    view->pi_RangeInfo.ri_Left = 1000, view->pi_RangeInfo.ri_Right = 3000;
    ASSERT_EQ(CopyRangeAsProject(view), 1);
    ProjektInfo* copy = nullptr;
    // The copy is a wave project and is looked for in sb_ProjektList, while the views and virtual
    // projects are found in sb_PLProjektList.
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
        if (strcasecmp(FromNode<ProjektInfo>(n)->pi_Name, "song Copy") == 0) copy = FromNode<ProjektInfo>(n);
    ASSERT_NE(copy, nullptr);
    // The right end is exclusive: 1000 to 3000 gives 2000 values. The vectors must match exactly
    // in length as well as in each value.
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(copy)), std::vector<float>(all.begin() + 1000, all.begin() + 3000));
}

// The track bounce mixes one track only: the other track neither sounds in the result nor gives
// up its objects, and the bounced track's range becomes one grey object.
TEST_F(ProgramVipViewTest, TrackBounceMixesOnlyItsTrackAndReplacesItsRange) {
    // Both tracks play song.wav, the second 7 samples later in the file.
    ProjektInfo* vip = OpenArrangement("Track 1 \"One\"\n1 1 0 19000 0 19000\nTrack 2 \"Two\"\n1 2 0 19000 7 19007\n");
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(TrackCount(vip), 2);
    // Held as a pointer so that the later comparison shows the very same object still on the
    // second track, not an equal one put in its place.
    PlayListEntry* kept = viptest::ObjectOf(viptest::TrackOf(vip, 1), 0);
    ASSERT_NE(kept, nullptr);
    vip->pi_RangeInfo.ri_Left = 6000, vip->pi_RangeInfo.ri_Right = 2000;  // either order

    const std::string path = dir_ + "track.wav";
    ProjektInfo* result = nullptr;
    // Track numbers count from 0 here, so 0 is the edit list's track 1. The left and right ends
    // are swapped inside the call; the project's own range keeps 6000 and 2000.
    PlayListEntry* made = BounceTrackRange(vip, 0, 16, kBounceMono, path.c_str(), 0, &result);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(made->ple_PI, result);
    EXPECT_EQ(made->ple_StartZeit, 2000);
    EXPECT_EQ(made->ple_EndZeit, 6000);
    EXPECT_EQ(made->ple_BackColor, 0xC0C0C0u);
    EXPECT_EQ(ObjectCount(vip), 3) << "the range cut out of the track's object";
    EXPECT_EQ(viptest::ObjectOf(viptest::TrackOf(vip, 1), 0), kept);
    EXPECT_EQ(kept->ple_EndZeit, 19000) << "the other track keeps its object";
    EXPECT_EQ(viptest::TrackOf(vip, 1)->si_State & 0x400u, 0u) << "and sounds again";
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 6000) << "the marked range is as it was";
    const wavtest::SndfileView read = wavtest::ReadWithSndfile(path);
    ASSERT_GE(read.info.frames, 4000);
    // The file may be longer than the range, and the object plays its last 4000 frames. Index
    // first + 50 is thus project position 2050, with 15000 from the first track. The second track
    // plays frame 2057 there, 17100, so mixing both would give 32100.
    const int64_t first = read.info.frames - 4000;  // the object's part
    // The mix rounds to within one step; the other track would add (57 % 100) * 300.
    EXPECT_NEAR(read.ints[size_t(first + 50)] >> 16, 50 * 300, 1) << "song.wav alone at 2050";
    EXPECT_NEAR(read.ints[size_t(first + 1)] >> 16, 1 * 300, 1);

    // An empty range makes the track bounce return null, write no file and leave the three objects
    // alone.
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 100;
    EXPECT_EQ(BounceTrackRange(vip, 0, 16, kBounceMono, (dir_ + "none.wav").c_str(), 0, nullptr), nullptr);
    EXPECT_EQ(BounceTrackRange(vip, 5, 16, kBounceMono, (dir_ + "none.wav").c_str(), 0, nullptr), nullptr);
    EXPECT_FALSE(plat::FileExists((dir_ + "none.wav").c_str()));
    EXPECT_EQ(ObjectCount(vip), 3);
}

// With the crossfade margins the track bounce mixes the crossfade time more on each side and its
// object reaches half of that into each neighbour, playing what the track plays there; the
// crossfade insertion gives it the fade-in default both ways.
TEST_F(ProgramVipViewTest, ACrossfadedTrackBounceReachesIntoItsNeighbours) {
    ProjektInfo* vip = OpenArrangement("Track 1 \"One\"\n1 1 0 19000 0 19000\n");
    ASSERT_NE(vip, nullptr);
    // The sample counts below hold at this rate only: 20 ms * 44.1 = 882, 10 ms = 441, and 2 ms =
    // 88.2, cut to 88.
    ASSERT_EQ(vip->pi_Rate, 44100);
    Settings.CrossFade.CrossFadeTime = 20;  // 882 samples
    // InsertDefaults is global to the program, so the values are kept here and put back after the
    // last row.
    const VipInsertDefaults defaults = InsertDefaults;
    InsertDefaults.vd_FadeInMs = 10;  // 441 samples
    InsertDefaults.vd_FadeOutMs = 2;  // 88
    // The objects' own fades would change what the next row mixes: the rows with fades come last.
    struct Row {
        const char* name;
        uint32_t flags;
        // reach is how far the object extends past the range on each side: half the crossfade
        // time, 882 / 2 = 441. autoFades goes into the project, and fadeOut is the expected length
        // where it is set.
        int32_t reach, autoFades, fadeOut;
    };
    // The last two rows differ in the insert flag alone. With it the fade-out takes the fade-in
    // default, 441; without it the fade-out default, 88, applies.
    const Row rows[] = {
        {"plain", 0, 0, 0, 0},
        {"margins", kRenderCrossfadeMargins, 441, 0, 0},
        {"crossfaded", kRenderCrossfadeMargins | kRenderCrossfadeInsert, 441, 1, 441},
        {"margins, faded", kRenderCrossfadeMargins, 441, 1, 88},
    };
    int k = 0;
    for (const Row& r : rows) {
        vip->pi_RangeInfo.ri_Left = 2000, vip->pi_RangeInfo.ri_Right = 6000;
        vip->pi_AutoFades = r.autoFades;
        const std::string path = dir_ + "bounce" + std::to_string(k++) + ".wav";
        PlayListEntry* made = BounceTrackRange(vip, 0, 16, kBounceMono, path.c_str(), r.flags, nullptr);
        ASSERT_NE(made, nullptr) << r.name;
        EXPECT_EQ(made->ple_StartZeit, 2000 - r.reach) << r.name;
        EXPECT_EQ(made->ple_EndZeit, 6000 + r.reach) << r.name;
        EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 2000) << r.name;
        const wavtest::SndfileView read = wavtest::ReadWithSndfile(path);
        // The mix is wider than the object. With margins it takes 882 samples more on each side,
        // 4000 + 4 * 441 = 5764, while the object plays 4000 + 2 * 441 = 4882 of them.
        ASSERT_GE(read.info.frames, 4000 + 4 * r.reach) << r.name << ": the mix took both margins";
        if (r.autoFades) {
            EXPECT_EQ(made->ple_FadeIn, 441) << r.name;
            EXPECT_EQ(made->ple_FadeOut, r.fadeOut) << r.name;
            continue;
        }
        // The object's first sample is the track's at its start, and so on through its end.
        for (int32_t at : {0, 1, 50, 4000 + 2 * r.reach - 1}) {
            const int32_t position = made->ple_StartZeit + at;
            EXPECT_NEAR(read.ints[size_t(made->ple_SourceStart + at)] >> 16, (position % kPeriod) * 300, 1)
                << r.name << " at " << position;
        }
    }
    InsertDefaults = defaults;
}

// Enabled (and for 33890 checked) per project kind.
TEST_F(ProgramVipViewTest, UpdateRulesOfTheProjectCommands) {
    ProjektInfo* view = StartWithView();
    ASSERT_NE(view, nullptr);
    auto make = [&](const char* name, int32_t kind, int32_t tracks) {
        // The buffers are static so that the name and folder pointers given to the parameters
        // outlive the call. The four slots are used in turn, one for each project made below; a
        // fifth call would write over the first.
        static char names[4][kMaxPath], folders[4][kMaxPath];
        static int k = 0;
        char* n = names[k % 4];
        char* f = folders[k++ % 4];
        std::snprintf(n, kMaxPath, "%s", name);
        std::snprintf(f, kMaxPath, "%s", dir_.c_str());
        NewProjectParams p = apptest::NewParams(kind, tracks, 4410, kind == kProjektWave ? 65 : 1, n, f);
        return svc::windows::NewDocument(&p, 0);
    };
    ProjektInfo* mono = make("one.RAP", kProjektWave, 1);
    ProjektInfo* pair = make("pair.RAP", kProjektWave, 2);
    ProjektInfo* vip = make("song.VIP", kProjektVip, 2);
    ASSERT_TRUE(mono && pair && vip);
    ProjektInfo* locked = make("locked.RAP", kProjektWave, 2);
    ASSERT_NE(locked, nullptr);
    locked->pi_State |= kPsReadOnlySources;
    struct Case {
        const char* what;
        ProjektInfo* pi;
        // The expected answers for commands 32908, 32912, 33203, 33817 and 33890, with checked
        // belonging to the last. Enabled and checked are independent: a virtual project shows the
        // switch checked but disabled.
        bool rename, split, complete, store, destructive, checked;
    } cases[] = {
        {"view", view, true, false, false, true, true, false},
        {"mono wave", mono, true, false, false, false, true, true},
        {"two-track wave", pair, true, true, false, false, true, true},
        {"read-only two-track wave", locked, false, false, false, false, true, true},
        {"vip", vip, true, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UpdateOf(c.pi, 32908).enabled, c.rename);
        EXPECT_EQ(UpdateOf(c.pi, 32912).enabled, c.split);
        EXPECT_EQ(UpdateOf(c.pi, 33203).enabled, c.complete);
        EXPECT_EQ(UpdateOf(c.pi, 33817).enabled, c.store);
        EXPECT_EQ(UpdateOf(c.pi, kCmdDestructiveMode).enabled, c.destructive);
        EXPECT_EQ(UpdateOf(c.pi, kCmdDestructiveMode).checked, c.checked);
    }
    locked->pi_State &= ~kPsReadOnlySources;

    // A wave project of two tracks has no view: the switch does nothing.
    ProjektInfo* none = nullptr;
    // The refusal has to leave things as they were: a result of 0, no project handed back, the
    // window still open and no view found for the wave project.
    EXPECT_EQ(ToggleWaveProjektView(pair, 1, &none, 0), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(pair->pi_Window, nullptr);
    EXPECT_EQ(FindVIPOfWaveProjekt(pair), nullptr);
}

}  // namespace
