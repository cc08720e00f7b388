// The object dialogs in the running program through the menu and real input: the object
// manager (list, search, play range, object-wise stepping, report against its golden file),
// nudges through the keys' commands with their undo merge, the take manager and record
// positions, and the object name. Pictures are kept as artifacts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ProgramVipFixture.h"
#include "DialogInput.h"
#include "app/frame/DrawColourDialogs.h"
#include "app/frame/FrameCommands.h"
#include "app/settings/ProgramSettings.h"
#include "core/RangeLists.h"
#include "platform/ui/CommonControls.h"
#include "view/DrawModes.h"
#include "view/RangeLists.h"
#include "controls/Presets.h"
#include "platform/base/File.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "dialogs/ObjectDialogs.h"
#include "edit/ObjectCommands.h"
#include "edit/ObjectNudge.h"
#include "ui/edit/MarkerManagers.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/Transport.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Input.h"
#include "view/OpenFiles.h"
#include "view/TrackView.h"
#include "view/VipSkin.h"
#include "core/services/AnalysisService.h"
#include "support/TestPaths.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr UINT kCmdObjectManager = 32981;

using apptest::ObjectAt;

// The hook and the nudge clock are set with lambdas that capture nothing, so what they pass to or
// take from a test lives at namespace scope.
std::string g_opened;
uint32_t g_now = 0;

// A test calls OpenVip first; it loads the tracks into pi_ and puts the recording user and the
// report hook in place. It then arms a callback with OnNextModalDialog and starts the command with
// Menu, which returns once the callback has closed the dialog. Checks on the project therefore
// stand after Menu, checks on controls inside the callback.
class ProgramObjectDialogTest : public apptest::ProgramVipFixture {
protected:
    // user_ is a member of the fixture, so the pointer to it has to be out of the global services
    // before the fixture is destroyed. previous_ is still null when OpenVip stopped early, and
    // then no services were replaced.
    void TearDown() override {
        if (previous_) InstallUserServices(previous_);
        ReportFileOpenHook = kept_;
        // Drops the clock a nudge test may have set, so that the next test starts from the default
        // seam.
        g_NudgeSeam = NudgeSeam{};
        ProgramVipFixture::TearDown();
    }
    // Hides the base version and calls it first. A failed ASSERT in there leaves just that
    // function, hence the look at HasFatalFailure before anything global is replaced.
    void OpenVip(const std::string& tracks) {
        ProgramVipFixture::OpenVip(tracks);
        if (HasFatalFailure()) return;
        previous_ = GetUserServices();
        InstallUserServices(&user_);
        kept_ = ReportFileOpenHook;
        // g_opened outlives a test, so a path left from an earlier one must not pass for this
        // one's report.
        g_opened.clear();
        // Takes the place of the viewer: the path is noted, and true is returned without opening
        // anything.
        ReportFileOpenHook = [](const char* path) {
            g_opened = path;
            return true;
        };
    }
    // Writes straight into the object, so no undo step arises. A name longer than 127 characters
    // is cut to leave room for the terminator.
    void Name(SampleInfo* si, int32_t n, const char* name) { std::snprintf(ObjectAt(si, n)->ple_Name, 128, "%s", name); }
    // Reads the list box as text, row by row, separators included as empty strings, so that an
    // index here is also the row number for LB_GETSEL and SelectItems.
    std::vector<std::string> Items(HWND dlg, int32_t id) {
        std::vector<std::string> v;
        HWND list = ui::GetDlgItem(dlg, id);
        const int n = int(ui::SendMessage(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            // LB_GETTEXT is given no buffer size, so the array has to be larger than the longest
            // row.
            char text[600] = {};
            ui::SendMessage(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            v.emplace_back(text);
        }
        return v;
    }
    // Bit 0 of the object's flags is its selection.
    static bool Sel(const PlayListEntry* o) { return (o->ple_Flags & 1) != 0; }
    apptest::RecordingUser user_;
    UserServices* previous_ = nullptr;
    bool (*kept_)(const char*) = nullptr;
};

// The list shows the tracks with objects, each after a separator (the first listed one too
// when it is not track 1); a lower-case search selects in any case, in the project too; Play
// runs the selection's span as the marked range; object-wise playback steps the list; the
// report matches its golden file and goes to the viewer.
TEST_F(ProgramObjectDialogTest, ObjectManagerListsSearchesPlaysAndReports) {
    // In an object line the second number is the track, counted from 1, the third and fourth are
    // start and end in samples, and the fifth is the start within the source. TrackAt counts from
    // 0, so track 2 is TrackAt(pi_, 1).
    OpenVip("Track 1 \"Empty\"\nTrack 2 \"Lead\"\n1 2 10000 50000 0 40000\n1 2 60000 90000 0 30000\n"
            "Track 3 \"Bass\"\n1 3 20000 120000 0 100000\n");
    SampleInfo* lead = TrackAt(pi_, 1);
    SampleInfo* bass = TrackAt(pi_, 2);
    ASSERT_EQ(lead->si_Objects, 2);
    Name(lead, 0, "Verse One");
    Name(lead, 1, "chorus");
    Name(bass, 0, "bVERSE");  // six characters: two tabs in the report
    // Set before the dialog opens, so that row 6 shows whether the list takes over a selection
    // already made in the project.
    ObjectAt(bass, 0)->ple_Flags |= 1;
    // The callback is only armed here and runs inside the Menu call below. It captures by
    // reference, which holds because the locals outlive that call.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        const std::vector<std::string> items = Items(dlg, dialogs::kOmList);
        // Seven rows: separator, track 2 and its two objects, then separator, track 3 and its one
        // object. The empty track 1 gives none.
        ASSERT_EQ(items.size(), 7u);
        EXPECT_EQ(items[0], "") << "a separator before the first listed track";
        EXPECT_EQ(items[1], "Track 2  (Lead)");
        EXPECT_NE(items[2].find("    Verse One \tsong"), std::string::npos) << items[2];
        EXPECT_EQ(items[4], "");
        EXPECT_EQ(items[5], "Track 3  (Bass)");
        EXPECT_EQ(ui::SendDlgItemMessage(dlg, dialogs::kOmList, LB_GETSEL, 6, 0), 1) << "the project's selection";
        EXPECT_TRUE(dlgtest::Enabled(dlg, dialogs::kOmPlay));

        // The text is found anywhere in a name: "Verse One" and "bVERSE" match, "chorus" does not.
        dlgtest::Type(dlg, dialogs::kOmSearchText, "verse");
        dlgtest::Click(dlg, dialogs::kOmSearch);
        EXPECT_TRUE(Sel(ObjectAt(lead, 0)));
        EXPECT_FALSE(Sel(ObjectAt(lead, 1)));
        EXPECT_TRUE(Sel(ObjectAt(bass, 0)));
        dlgtest::Png(dlg, "object_manager.png");

        pi_->pi_RangeInfo.ri_StartChannel = pi_->pi_RangeInfo.ri_EndChannel = 1;  // a range on one track
        dlgtest::Click(dlg, dialogs::kOmPlay);
        // The span runs from the earliest start, 10000 of "Verse One", to the latest end, 120000
        // of "bVERSE", although the two lie on different tracks.
        EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 10000);
        EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 120000);
        EXPECT_EQ(pi_->pi_RangeInfo.ri_StartChannel, -1) << "the range over every track";
        EXPECT_EQ(pi_->pi_RangeInfo.ri_EndChannel, -1);
        EXPECT_TRUE(PlaybackRunning);
        StopPlay(1);
        Pump();

        // A click on the first object alone, then the engine's object-wise step.
        ASSERT_TRUE(ui::test::SelectItems(ui::GetDlgItem(dlg, dialogs::kOmList), {2}));
        EXPECT_TRUE(Sel(ObjectAt(lead, 0)));
        EXPECT_FALSE(Sel(ObjectAt(bass, 0)));
        // The step goes from the first to the second object of the same track, while the dialog is
        // still open.
        svc::view::SelectNextObject(pi_, 0, 0);
        EXPECT_FALSE(Sel(ObjectAt(lead, 0)));
        EXPECT_TRUE(Sel(ObjectAt(lead, 1)));

        dlgtest::Click(dlg, dialogs::kOmWriteReport);
        dlgtest::Click(dlg, IDOK);
    });
    Menu(kCmdObjectManager);
    EXPECT_FALSE(dialogs::ObjectManagerOpen());
    // An ASSERT, because the path is read next and an empty one would only give a confusing
    // difference from the golden file.
    ASSERT_EQ(g_opened, dir_ + "arr.txt");
    std::string text = apptest::ReadAll(g_opened);
    // The working folder is not the same on every machine, so the golden file holds @DIR@ in its
    // place. The search starts over after each replacement until no occurrence is left.
    for (size_t at; (at = text.find(dir_)) != std::string::npos;) text.replace(at, dir_.size(), "@DIR@");
    const std::string golden = apptest::ReadAll((std::string(kortest::SourceDir()) + "/tests/app/golden/object_list.txt").c_str());
    // Without this an empty golden file and an empty report would count as equal.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(text, golden);
}

// Keys' commands reach the nudge through the document: a quick repeat of "Increase Volume" is
// one undo step, one after 25 s another.
TEST_F(ProgramObjectDialogTest, NudgeCommandsMergeQuickRepeatsIntoOneUndoStep) {
    OpenVip("Track 1 \"Lead\"\n1 1 10000 50000 0 40000\n");
    PlayListEntry* o = ObjectAt(FirstTrack(pi_), 0);
    SetObjectSelected(pi_, o, 1);
    g_now = 5000;
    // The time is now moved by hand: the three volume commands come at 5000, 8000 and 33000
    // milliseconds, without any waiting.
    g_NudgeSeam.Now = [] { return g_now; };
    // Undo copies are numbered from 0, and GetUndoCopy gives null past the last, so the first
    // number without a copy is the count.
    auto copies = [&] {
        int32_t n = 0;
        while (GetUndoCopy(pi_, n)) ++n;
        return n;
    };
    // Counted after the object was selected, so that the differences below come from the commands
    // alone.
    const int32_t before = copies();
    const int32_t volume = o->ple_Volume;
    SendCommand(33920);
    g_now += 3000;
    SendCommand(33920);
    // Only the direction is checked; how much one command adds is left open.
    EXPECT_GT(o->ple_Volume, volume);
    EXPECT_EQ(copies(), before + 1);
    g_now += 25000;
    SendCommand(33920);
    EXPECT_EQ(copies(), before + 2);
    // The clock stands still here, yet a different command does not join the volume step. It moves
    // the object by 4410 samples, which is 100 ms at 44100 Hz.
    SendCommand(33913);
    EXPECT_EQ(o->ple_StartZeit, 10000 + 4410);
    EXPECT_EQ(copies(), before + 3);
}

// Takes of the object's wave project: sorted by a column (equal names after, equal times
// before, a smaller one at the top), matched by time; Replace shifts the content to the take
// and renames a "take..." object; Cancel puts source and name back; OK records one step.
TEST_F(ProgramObjectDialogTest, TakeManagerSortsMatchesReplacesAndCancels) {
    OpenVip("Track 1 \"Lead\"\n1 1 10000 50000 0 40000\n");
    PlayListEntry* o = ObjectAt(FirstTrack(pi_), 0);
    // The takes are ranges of the wave project the object plays, not of the VIP, so they are
    // created in there.
    ProjektInfo* wave = o->ple_PI;
    ASSERT_NE(wave, nullptr);
    // Upper case on purpose: the name has to count as a "take..." name in any case to be replaced
    // later.
    std::snprintf(o->ple_Name, 128, "TAKE 7");
    const int64_t origin = DefaultTimeCodeOriginSamples;
    struct Take {
        const char* name;
        int32_t start, end;
        int64_t at, recorded;
    };
    // The first two takes share a position, the two "Take A" share a name, and the first and third
    // share a record time, so that each sort has one tie to settle.
    const Take takes[] = {{"Take B", 0, 100000, origin + 5000, 200}, {"Take A", 30000, 130000, origin + 5000, 100},
                          {"Take A", 0, 20000, origin + 60000, 200}};
    std::vector<PlayListEntry*> made;
    for (const Take& t : takes) {
        PlayListEntry* r = NewRangeEntry(wave, RangeRequest{t.start, t.end, 0, 0, t.name, 1});
        ASSERT_NE(r, nullptr);
        dialogs::SetRecordStamp(r, t.at, 0);
        dialogs::SetRecordTime(r, t.recorded);
        made.push_back(r);
    }
    // Gives the rows as indexes into takes, in the order the manager lists them. A row for a range
    // not made here would be left out.
    auto order = [&](uint32_t flags) {
        std::vector<int> v;
        for (const dialogs::TakeRow& row : dialogs::CollectTakes(o, flags))
            for (size_t i = 0; i < made.size(); ++i)
                if (row.range == made[i]) v.push_back(int(i));
        return v;
    };
    // Takes are put in one at a time: 0 first, then 1 before it because A is less than B, then 2
    // behind its equal 1, which gives 1, 2, 0.
    EXPECT_EQ(order(dialogs::kTakeSortName), (std::vector<int>{1, 2, 0}));
    // Time 100 goes before 200, and take 2 goes before take 0 with the same time. The result
    // equals the one by name, but the tie is settled the other way.
    EXPECT_EQ(order(dialogs::kTakeSortRecorded), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(order(dialogs::kTakeSortPosition), (std::vector<int>{1, 0, 2})) << "an equal position goes before";
    // The object covers 10000 to 50000. Takes 0 and 1 cover 5000 to 105000 and so enclose it; take
    // 2 starts at 60000, after the object has ended.
    EXPECT_EQ(order(dialogs::kTakeMatchTime), (std::vector<int>{0, 1})) << "the third is too late and short";
    EXPECT_TRUE(order(dialogs::kTakeSameTrack).empty()) << "the object has no record track";

    SetObjectSelected(pi_, o, 1);
    // The same record time as take 1; this and the track below let the dialog mark that take as
    // the one the object plays.
    dialogs::SetRecordTime(o, 100);
    o->ple_Value3 = 0;  // recorded on track 1 with "Take A"
    // Counted once before both rounds: the difference of one at the end shows that Cancel left no
    // step behind and OK left one.
    int32_t copies = 0;
    while (GetUndoCopy(pi_, copies)) ++copies;
    // The first round ends with Cancel and the second with OK. Both make the same Replace, so the
    // second also shows that Cancel gave back a usable state.
    for (int round = 0; round < 2; ++round) {
        ui::test::OnNextModalDialog([&](HWND dlg) {
            HWND lv = ui::GetDlgItem(dlg, 1000);
            ASSERT_EQ(ui::ListView_GetItemCount(lv), 2) << "match time is on by default";
            // The click sorts by name, so row 0 is "Take A", the row the checks below rely on.
            ASSERT_TRUE(ui::test::ClickListColumn(lv, 0));
            // The column sorted by carries the mark before its title; another column has a space
            // in its place.
            EXPECT_EQ(ui::ListView_GetColumnText(lv, 0), "\u00ABName");
            EXPECT_EQ(ui::ListView_GetColumnText(lv, 1), " Position");
            EXPECT_EQ(ui::ListView_GetItemText(lv, 0, 0), "Take A");
            EXPECT_EQ(ui::ListView_GetItemImage(lv, 0), 1) << "recorded with the object: the take it plays";
            EXPECT_EQ(ui::ListView_GetItemImage(lv, 1), 0);
            // Pressed with no row chosen: the user gets a message, and the dialog stays open for
            // the next click.
            dlgtest::Click(dlg, 3);
            EXPECT_EQ(user_.texts.back(), "No Selected Region!");
            ASSERT_TRUE(ui::test::ClickListItem(lv, 0));
            dlgtest::Click(dlg, 3);
            // The take starts 5000 into the VIP and plays from 30000: the object at 10000 plays
            // the take's audio from 35000.
            EXPECT_EQ(o->ple_SourceStart, 35000);
            EXPECT_STREQ(o->ple_Name, "Take A");
            if (round == 0) dlgtest::Png(dlg, "take_manager.png");
            dlgtest::Click(dlg, round == 0 ? IDCANCEL : IDOK);
        });
        Menu(33394);
        if (round == 0) {
            EXPECT_EQ(o->ple_SourceStart, 0) << "Cancel";
            EXPECT_STREQ(o->ple_Name, "TAKE 7");
        }
    }
    int32_t after = 0;
    while (GetUndoCopy(pi_, after)) ++after;
    EXPECT_EQ(after, copies + 1);
    EXPECT_EQ(o->ple_SourceStart, 35000);
}

// The statistics lay every listed take out in a new VIP at its record position: verbose one
// track per take, brief sharing a track while the takes follow one another.
TEST_F(ProgramObjectDialogTest, TakeStatisticsLayTheTakesOutOnTracks) {
    // The object ends at 50000, well before take C at 120000, so C is listed only once "Match
    // time" is off.
    OpenVip("Track 1 \"Lead\"\n1 1 10000 50000 0 40000\n");
    PlayListEntry* o = ObjectAt(FirstTrack(pi_), 0);
    ProjektInfo* wave = o->ple_PI;
    const int64_t origin = DefaultTimeCodeOriginSamples;
    struct Take {
        const char* name;
        int32_t start, end;
        int64_t at;
    };
    // B overlaps A; C starts after B has ended.
    const Take takes[] = {{"A", 0, 100000, origin + 5000}, {"B", 30000, 130000, origin + 5000},
                          {"C", 0, 20000, origin + 120000}};
    for (const Take& t : takes) {
        PlayListEntry* r = NewRangeEntry(wave, RangeRequest{t.start, t.end, 0, 0, t.name, 1});
        ASSERT_NE(r, nullptr);
        // Record track 2 and time 1000 have no bearing on the layout. They are there to show that
        // the objects in the new VIPs carry the data over.
        dialogs::SetRecordStamp(r, t.at, 2);
        dialogs::SetRecordTime(r, 1000);
    }
    SetObjectSelected(pi_, o, 1);
    // Walks the global project list and picks projects by the first nine characters of their name,
    // since the buttons hand back no pointer. It is called afresh after the clicks because the
    // list grows.
    auto statistics = [&]() {
        std::vector<ProjektInfo*> v;
        for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n)) {
            ProjektInfo* p = FromNode<ProjektInfo>(n);
            if (std::strncmp(p->pi_Name, "Statistic", 9) == 0) v.push_back(p);
        }
        return v;
    };
    ui::test::OnNextModalDialog([&](HWND dlg) {
        dlgtest::Click(dlg, 1003);  // "Match time" off: all three listed, unsorted
        ASSERT_EQ(ui::ListView_GetItemCount(ui::GetDlgItem(dlg, 1000)), 3);
        dlgtest::Click(dlg, 95);
        // One project after the first button and two after the second: each click makes a VIP of
        // its own, and Cancel afterwards removes neither.
        ASSERT_EQ(statistics().size(), 1u);
        dlgtest::Click(dlg, 4);
        dlgtest::Click(dlg, IDCANCEL);
    });
    Menu(33394);
    const std::vector<ProjektInfo*> made = statistics();
    ASSERT_EQ(made.size(), 2u);
    // Told apart by track count, so the order in the project list does not matter. If neither has
    // two tracks, the ASSERT below fails.
    ProjektInfo* brief = TrackCount(made[0]) == 2 ? made[0] : made[1];
    ProjektInfo* verbose = brief == made[0] ? made[1] : made[0];
    ASSERT_EQ(TrackCount(brief), 2);
    ASSERT_EQ(TrackCount(verbose), 3);
    // Track and n count from 0; start is in the new VIP, sourceStart in the wave project.
    struct Expect {
        int32_t track, n, start, sourceStart;
        const char* name;
    };
    auto check = [&](ProjektInfo* p, const std::vector<Expect>& rows) {
        for (const Expect& e : rows) {
            PlayListEntry* x = ObjectAt(TrackAt(p, e.track), e.n);
            ASSERT_NE(x, nullptr) << e.name;
            EXPECT_STREQ(x->ple_Name, e.name);
            EXPECT_EQ(x->ple_StartZeit, e.start) << e.name;
            EXPECT_EQ(x->ple_SourceStart, e.sourceStart) << e.name;
            EXPECT_EQ(x->ple_PI, wave);
            EXPECT_EQ(dialogs::RecordTrackOf(x), 2);
            EXPECT_EQ(dialogs::RecordTimeOf(x), 1000);
            // The record stamp is the start plus the time code origin: A starts at 5000 and its
            // stamp is origin + 5000.
            EXPECT_EQ(dialogs::RecordStamp(x), origin + e.start);
        }
    };
    // B starts at 5000 like A and needs a second track. C at 120000 comes after B has ended at
    // 105000 and goes behind B on that track, not back to the first, which would be free as well.
    check(brief, {{0, 0, 5000, 0, "A"}, {1, 0, 5000, 30000, "B"}, {1, 1, 120000, 0, "C"}});
    check(verbose, {{0, 0, 5000, 0, "A"}, {1, 0, 5000, 30000, "B"}, {2, 0, 120000, 0, "C"}});
    EXPECT_EQ(dialogs::BuildTakeStatistics(pi_, {}, true), nullptr) << "no rows";
}

// "Cut with Time/Ripple" asks before a locked object behind the cut moves, and only then:
// "Don`t Move" keeps it where it is.
TEST_F(ProgramObjectDialogTest, RippleCutAsksBeforeALockedObjectMoves) {
    // The gap from 10000 to 20000 lets the cut take out 5000 samples without touching an object;
    // the one effect to see is the shift of the second.
    OpenVip("Track 1 \"Lead\"\n1 1 0 10000 0 10000\n1 1 20000 40000 20000 40000\n");
    SampleInfo* si = FirstTrack(pi_);
    PlayListEntry* behind = ObjectAt(si, 1);
    ASSERT_NE(behind, nullptr);
    // Settings are global, so the flags are kept here and put back at the end.
    const uint32_t flags = uint32_t(Settings.Flags);
    Settings.Flags = int32_t(flags | 0x8000u);  // "Disable Moving"
    // The lock against moving needs both the setting above and this bit of the object.
    behind->ple_Flags |= 0x4;
    // Marks 10000 to 15000 on the first track and sends the command. The range is set anew for
    // each cut, and its other fields stay as they were.
    auto cut = [&] {
        MarkedRange r = pi_->pi_RangeInfo;
        r.ri_Left = 10000, r.ri_Right = 15000, r.ri_StartChannel = r.ri_EndChannel = 0;
        pi_->pi_RangeInfo = r;
        SendCommand(33799);
    };
    user_.texts.clear();
    cut();
    ASSERT_EQ(user_.texts.size(), 1u);
    EXPECT_EQ(user_.texts[0], "Conflict while Moving locked objects.");
    EXPECT_EQ(behind->ple_StartZeit, 20000) << "Don't Move";
    // The setting stays on and only the object's bit goes, which shows that the setting alone
    // raises no question.
    behind->ple_Flags &= ~0x4u;
    user_.texts.clear();
    cut();
    EXPECT_TRUE(user_.texts.empty()) << "nothing locked: no question";
    // 20000 less the 5000 cut out.
    EXPECT_EQ(behind->ple_StartZeit, 15000) << "the ripple moved it";
    Settings.Flags = int32_t(flags);
}

// Record positions follow start edges; moving to one before the project start cuts the part
// before 0, and an object wholly before 0 stays.
TEST_F(ProgramObjectDialogTest, RecordPositionsOffsetsAndTheCutBeforeZero) {
    OpenVip("Track 1 \"Lead\"\n1 1 10000 50000 0 40000\n1 1 60000 70000 0 10000\n");
    SampleInfo* si = FirstTrack(pi_);
    PlayListEntry* a = ObjectAt(si, 0);
    PlayListEntry* b = ObjectAt(si, 1);
    EXPECT_FALSE(dialogs::HasRecordStamp(a));
    // An object without a stamp gives 0 and does not gain one from the offset.
    EXPECT_EQ(dialogs::AddObjectOffset64(a, 500), 0);
    EXPECT_FALSE(dialogs::HasRecordStamp(a));
    dialogs::SetRecordStamp(a, 100, 0);
    // 100 - 300 would be -200; the stamp is held at 0, and the call still reports 1.
    EXPECT_EQ(dialogs::AddObjectOffset64(a, -300), 1);
    EXPECT_EQ(dialogs::RecordStamp(a), 0);

    // Raised so that positions before the project start remain positive stamps: 999000 for the
    // first object and 980000 for the second.
    pi_->pi_TimeCodeOrigin = 1000000;
    const int64_t origin = pi_->pi_TimeCodeOrigin;
    dialogs::SetRecordStamp(a, origin - 1000, 0);
    dialogs::SetRecordStamp(b, origin - 20000, 0);  // 10000 long: wholly before 0
    SetObjectSelected(pi_, a, 1);
    SetObjectSelected(pi_, b, 1);
    Menu(33395);
    EXPECT_EQ(a->ple_StartZeit, 0);
    // The first object would start at -1000, so its first 1000 samples go: the length falls from
    // 40000 to 39000, and the source starts at 1000 so that the audio keeps its place in time.
    EXPECT_EQ(a->ple_EndZeit, 39000);
    EXPECT_EQ(a->ple_SourceStart, 1000);
    EXPECT_EQ(b->ple_StartZeit, 60000) << "not moved";
}

// Cancel renames nothing; OK gives every selected object the typed name in one undo step.
TEST_F(ProgramObjectDialogTest, ObjectNameCancelKeepsTheNames) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 10000 0 10000\n1 1 20000 30000 0 10000\n1 1 40000 50000 0 10000\n");
    SampleInfo* si = FirstTrack(pi_);
    const char* names[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        Name(si, i, names[i]);
        SetObjectSelected(pi_, ObjectAt(si, i), 1);
    }
    ui::test::OnNextModalDialog([](HWND dlg) {
        // With several objects selected the dialog shows the name of the first.
        EXPECT_EQ(dlgtest::Text(dlg, 101), "one");
        dlgtest::Type(dlg, 101, "ignored");
        dlgtest::Click(dlg, IDCANCEL);
    });
    Menu(32911);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(ObjectAt(si, i)->ple_Name, names[i]);
    // Counted after Cancel and before OK, so the single step is for all three names together.
    int32_t copies = 0;
    while (GetUndoCopy(pi_, copies)) ++copies;
    ui::test::OnNextModalDialog([](HWND dlg) {
        dlgtest::Type(dlg, 101, "Chorus");
        dlgtest::Png(dlg, "object_name.png");
        dlgtest::Click(dlg, IDOK);
    });
    Menu(32911);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(ObjectAt(si, i)->ple_Name, "Chorus");
    int32_t after = 0;
    while (GetUndoCopy(pi_, after)) ++after;
    EXPECT_EQ(after, copies + 1);
}

// First the limits SetProjectDrawMode puts on a mode, then the dialog editing the flags of mode 1
// while the project stays in mode 0. The dialog has to change the table and the matching setting
// without switching the project's mode.
TEST_F(ProgramObjectDialogTest, SetDrawModeAndTheDrawModeFlagTable) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 10000 0 10000\n");
    ProjektInfo* wave = ObjectAt(FirstTrack(pi_), 0)->ple_PI;
    struct Case {
        bool waveStyle;
        int32_t mode, expected;
    };
    // Without kPsVipView a mode is held within 0 to 1, so 3 and 5 give 1 and -1 gives 0. With it 0
    // is raised to 2, and 3 stays.
    const Case cases[] = {{true, 3, 3}, {false, 3, 1}, {false, 5, 1}, {false, -1, 0}, {false, 1, 1}, {true, 0, 2}};
    for (const Case& c : cases) {
        if (c.waveStyle) pi_->pi_State |= kPsVipView;
        EXPECT_EQ(SetProjectDrawMode(pi_, c.mode), c.expected) << c.mode;
        EXPECT_EQ(pi_->pi_DrawMode, c.expected);
        // Cleared after each case, or a case without the view style would still run with it.
        pi_->pi_State &= ~uint32_t(kPsVipView);
    }
    EXPECT_EQ(SetProjectDrawMode(wave, 5), 1) << "a wave project";
    EXPECT_EQ(SetProjectDrawMode(nullptr, 1), 0);

    SetProjectDrawMode(pi_, 0);
    // The two modes differ in border scroll, transparency, envelope and the last number, so the
    // controls show which mode the dialog has loaded.
    SetDrawModeWords(0, kDmDrawSamples | kDmButtons | kDmPeakMeters, 0, 200);
    SetDrawModeWords(1, kDmDrawSamples | kDmButtons | kDmPeakMeters | kDmNoBorderScroll | kDmTransparent, kDdEnvelope, 150);
    ConfirmDrawModes();
    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_TRUE(dlgtest::Checked(dlg, 252)) << "bit 15 clear: border scroll ticked";
        EXPECT_TRUE(dlgtest::Checked(dlg, 1172)) << "the active mode";
        EXPECT_TRUE(dlgtest::Checked(dlg, 3856)) << "standard";
        // Picks mode 1 for editing. The project's own mode is not touched, as the last check
        // shows.
        dlgtest::Choose(dlg, 1171, 1);
        EXPECT_FALSE(dlgtest::Checked(dlg, 252)) << "bit 15 set";
        EXPECT_FALSE(dlgtest::Checked(dlg, 1172));
        EXPECT_TRUE(dlgtest::Checked(dlg, 3858)) << "transparent";
        EXPECT_TRUE(dlgtest::Checked(dlg, 274));
        EXPECT_EQ(dlgtest::Text(dlg, 562), "150");
        EXPECT_EQ(dlgtest::Text(dlg, 597), "50") << "the colour waveform's segment";
        dlgtest::Type(dlg, 597, "5");
        dlgtest::Click(dlg, 138);  // "Buttons/Slider" off
        EXPECT_FALSE(dlgtest::Enabled(dlg, 298));
        dlgtest::Png(dlg, "draw_mode.png");
        dlgtest::Click(dlg, IDOK);
    });
    // Static, so that the lambda below can write to it without a capture. -1 means that the
    // refresh was not called.
    static int32_t forced = -1;
    svc::analysis::Patch().IsColorWaveformEnabled = [](ProjektInfo*) { return 1; };
    svc::analysis::Patch().RefreshAllColorWaveforms = [](int32_t force) { forced = force; };
    Menu(32948);
    // The 5 typed in the dialog is raised to the lower limit.
    EXPECT_EQ(ColourWaveformBlockMs, 10) << "held within 10..10000";
    EXPECT_EQ(forced, 1) << "the length changed: every colour waveform again";
    // A global that later tests read, so the default goes back in.
    ColourWaveformBlockMs = kColourWaveformBlockMsDefault;
    const uint32_t f = DrawModeTable[1].dm_ObjectFlags;
    // One checkbox stands for two bits: unticking it clears both.
    EXPECT_EQ(f & (kDmButtons | kDmPeakMeters), 0u) << "both bits 6 and 9 clear";
    EXPECT_NE(f & kDmNoBorderScroll, 0u);
    EXPECT_EQ(uint32_t(Settings.ObjectDef2), f);
    EXPECT_EQ(DrawModeTable[0].dm_ObjectFlags & kDmButtons, uint32_t(kDmButtons)) << "mode 0 untouched";
    EXPECT_EQ(pi_->pi_DrawMode, 0);
}

// A profile written with every key reads back in Python's configparser; one read back takes
// its values, except those missing or outside the colour range; Cancel after a profile was
// chosen in the dialog restores the colours of before.
TEST_F(ProgramObjectDialogTest, ColourProfilesAndCancel) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 10000 0 10000\n");
    // Distinct values that can be recognised again in the file and after loading.
    Settings.Colors.ForeGround = 0x123456;
    Settings.Visu[0].OsciWaveColor = 0x00FF00;
    char folder[512] = {};
    controls::GetFxPresetFolder(folder);
    plat::CreateFolders(folder);
    // The file has to be in the preset folder for the dialog's list to offer it, where it appears
    // as "mine" without the extension.
    const std::string profile = std::string(folder) + "mine.col";
    ASSERT_EQ(WriteColourProfile(profile.c_str()), 1);
    const std::string script = dir_ + "read.py";
    // configparser turns keys to lower case unless optionxform is replaced. A duplicate key or a
    // malformed line makes it throw, and the exit code is then not 0.
    apptest::WriteAll(script, "import configparser,sys\nc=configparser.ConfigParser()\nc.optionxform=str\n"
                              "c.read(sys.argv[1])\nprint(c['Colors']['ForeGround'], c['Colors']['VIP Background'],"
                              " c['Colors_P0']['OsciWaveColor'], len(c['Colors']))\n");
    const std::string out = dir_ + "read.txt";
    ASSERT_EQ(std::system(("python3 " + script + " '" + profile + "' > " + out).c_str()), 0);
    // Colours are written as decimal numbers, 0x123456 as 1193046. The 19 is the number of keys in
    // the Colors section.
    EXPECT_EQ(apptest::ReadAll(out), std::to_string(0x123456) + " " + std::to_string(Settings.Colors.VipBackground) +
                                         " " + std::to_string(0x00FF00) + " 19\n");

    const std::string odd = dir_ + "odd.col";
    // 16777216 is 0x1000000, one above the highest colour 0xFFFFFF, and -5 is below 0. Both are
    // passed over while the valid key beside them is taken.
    apptest::WriteAll(odd, "[Colors]\nForeGround=255\nBackGround=-5\nGrid=16777216\n");
    const int32_t background = Settings.Colors.BackGround, grid = Settings.Colors.Grid;
    ASSERT_EQ(ReadColourProfile(odd.c_str()), 1);
    EXPECT_EQ(Settings.Colors.ForeGround, 255);
    EXPECT_EQ(Settings.Colors.BackGround, background) << "outside the range";
    EXPECT_EQ(Settings.Colors.Grid, grid);
    EXPECT_EQ(Settings.Visu[0].OsciWaveColor, 0x00FF00) << "missing key";

    ui::test::OnNextModalDialog([&](HWND dlg) {
        HWND combo = ui::GetDlgItem(dlg, 483);
        // Looked up by name, because the position depends on what else is in the folder.
        int index = -1;
        for (int i = 0; i < int(ui::SendMessage(combo, CB_GETCOUNT, 0, 0)); ++i) {
            char text[260] = {};
            ui::SendMessage(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            if (std::string(text) == "mine") index = i;
        }
        ASSERT_GE(index, 0);
        dlgtest::Choose(dlg, 483, index);
        // ForeGround was 255 from the odd profile until now, so the change is visible, and 255 is
        // also what Cancel has to bring back.
        EXPECT_EQ(Settings.Colors.ForeGround, 0x123456) << "loaded at once";
        EXPECT_TRUE(dlgtest::Visible(dlg, 727));
        EXPECT_TRUE(dlgtest::Visible(dlg, 4173));
        dlgtest::Png(dlg, "colour_setup.png");
        dlgtest::Click(dlg, IDCANCEL);
    });
    Menu(33815);
    EXPECT_EQ(Settings.Colors.ForeGround, 255) << "Cancel restores";

    // A skin without gradients hides the two bottom colours with their labels.
    const uint32_t switches = VipSkin.vs_Switches;
    VipSkin.vs_Switches |= 0x2;
    ui::test::OnNextModalDialog([](HWND dlg) {
        for (int32_t id : {727, 729, 4173, 4174}) EXPECT_FALSE(dlgtest::Visible(dlg, id)) << id;
        EXPECT_TRUE(dlgtest::Visible(dlg, 726));
        EXPECT_TRUE(dlgtest::Visible(dlg, 728));
        dlgtest::Click(dlg, IDCANCEL);
    });
    Menu(33815);
    VipSkin.vs_Switches = switches;
}

// The placing dialogs with typed values: a step width typed in milliseconds becomes the nudge's
// step; "Move Objects to..." and "Multiple Object Copy" take their values when an edit is left
// (or on OK); the lock definitions keep the crossfade bit inverted; the start pause is limited.
TEST_F(ProgramObjectDialogTest, StepWidthMoveToCopiesLocksAndPauses) {
    // The objects differ in start and length, so that the steps below can tell a common target
    // from a common shift.
    OpenVip("Track 1 \"Lead\"\n1 1 10000 20000 0 10000\nTrack 2 \"Bass\"\n1 2 15000 30000 0 15000\n");
    SampleInfo* lead = FirstTrack(pi_);
    PlayListEntry* a = ObjectAt(lead, 0);
    PlayListEntry* b = ObjectAt(TrackAt(pi_, 1), 0);
    SetObjectSelected(pi_, a, 1);
    SetObjectSelected(pi_, b, 1);

    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_EQ(dlgtest::Text(dlg, 205), "4.410");
        EXPECT_EQ(dlgtest::Text(dlg, 4177), "Step Width 1");
        dlgtest::Choose(dlg, 205, 2);
        EXPECT_EQ(dlgtest::Text(dlg, 4177), "Step Width 3");
        // 100 ms at 44100 Hz is 4410 samples.
        dlgtest::Type(dlg, 206, "100");
        // A typed value is taken over when its edit loses the focus; the messages have to be
        // handled before the other edit shows the result.
        ui::SetFocus(ui::GetDlgItem(dlg, 207));
        ui::PumpPendingMessages();
        EXPECT_EQ(dlgtest::Text(dlg, 205), "4.410") << "shown again from the milliseconds";
        dlgtest::Png(dlg, "step_width.png");
        dlgtest::Click(dlg, IDOK);
    });
    Menu(33410);
    // The index counts from 0, the title in the dialog from 1.
    EXPECT_EQ(StepWidths.osw_Index, 2);
    EXPECT_EQ(StepWidths.osw_Samples[2], 4410);
    SendCommand(33913);
    // The width typed in the dialog is now the step of the nudge command: 10000 + 4410.
    EXPECT_EQ(a->ple_StartZeit, 14410);

    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_EQ(dlgtest::Text(dlg, 205), "14.410") << "the first selected object's start";
        dlgtest::Type(dlg, 205, "30000");
        dlgtest::Click(dlg, IDOK);
    });
    // The dialog has not run yet, so this is the count from before the move. Two objects moved
    // make one step.
    int32_t copies = 0;
    while (GetUndoCopy(pi_, copies)) ++copies;
    Menu(33144);
    EXPECT_EQ(a->ple_StartZeit, 30000);
    // Both objects go to the same start; the distance between them is not kept.
    EXPECT_EQ(b->ple_StartZeit, 30000);
    int32_t after = 0;
    while (GetUndoCopy(pi_, after)) ++after;
    EXPECT_EQ(after, copies + 1);

    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_EQ(dlgtest::Text(dlg, 263), "10");
        // Both start at 30000 and the later end is 45000.
        EXPECT_EQ(dlgtest::Text(dlg, 205), "15.000") << "the span of the selection";
        dlgtest::Type(dlg, 263, "3");
        ui::SetFocus(ui::GetDlgItem(dlg, 205));
        ui::PumpPendingMessages();
        // 3 x 15000. A duration typed afterwards works the other way: 60000 / 3 gives a delta of
        // 20000.
        EXPECT_EQ(dlgtest::Text(dlg, 213), "45.000") << "duration = number x delta";
        dlgtest::Type(dlg, 213, "60000");
        ui::SetFocus(ui::GetDlgItem(dlg, 205));
        ui::PumpPendingMessages();
        EXPECT_EQ(dlgtest::Text(dlg, 205), "20.000") << "delta = duration / number";
        dlgtest::Png(dlg, "multiple_copy.png");
        dlgtest::Click(dlg, IDOK);
    });
    Menu(33023);
    // The original and three copies; the last one starts at 30000 + 3 x 20000.
    EXPECT_EQ(lead->si_Objects, 4);
    EXPECT_EQ(ObjectAt(lead, 3)->ple_StartZeit, 90000);
    EXPECT_NE(a->ple_Group, 0);

    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_TRUE(dlgtest::Checked(dlg, 283)) << "crossfade editing bit clear: ticked";
        dlgtest::Click(dlg, 277);
        dlgtest::Click(dlg, 283);
        dlgtest::Click(dlg, IDOK);
    });
    // Clears the crossfade bit before Menu runs the callback above, so the tick it expects has a
    // known start. Clicking the box off then sets the bit.
    const uint32_t flags4 = uint32_t(Settings.Flags4) & ~0x1000u;
    Settings.Flags4 = int32_t(flags4);
    Menu(33061);
    EXPECT_NE(uint32_t(Settings.Flags) & 0x8000u, 0u) << "Disable Moving";
    EXPECT_NE(uint32_t(Settings.Flags4) & 0x1000u, 0u);

    ui::test::OnNextModalDialog([](HWND dlg) {
        // The digits go in as real key presses, down and up, to whichever control has the focus at
        // that moment. The field itself puts in the colons.
        for (const char* k : {"9", "9", "0", "0", "0", "0"}) {
            ui::test::SendKey(ui::GetFocus(), UINT(k[0]), true, 0, k);
            ui::test::SendKey(ui::GetFocus(), UINT(k[0]), false, 0);
            ui::PumpPendingMessages();
        }
        EXPECT_EQ(dlgtest::Text(dlg, 302), "99:00:00");
        dlgtest::Click(dlg, IDOK);
    });
    Menu(33174);
    // 40 x 44100 samples.
    EXPECT_EQ(Settings.StartPauseSamples, 1764000) << "limited to 40 s";
}

}  // namespace
