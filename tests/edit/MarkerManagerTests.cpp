// The Range Manager, the marker manager and the quick marker list entry driven like a user
// through the window layer: ranges chosen, renamed, deleted and stored; markers renamed, moved,
// set and deleted; CD options and ISRC codes, refused when they fail the rule and incremented
// across the track markers; the marker list report against its text. Pictures go to the
// artifacts folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "app/Startup.h"
#include "app/wiring/Wiring.h"
#include "cd/CdMarkers.h"
#include "controls/TimeCodeEdit.h"
#include "controls/services/AppService.h"
#include "controls/units/TimeUnits.h"
#include "core/PlayListEntry.h"
#include "core/RangeLists.h"
#include "core/RecordParts.h"
#include "core/UserServices.h"
#include "ui/edit/MarkerManagers.h"
#include "platform/base/File.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/UiTestEnv.h"
#include "platform/ui/Window.h"
#include "project/VipTestEnv.h"
#include "support/Services.h"
#include "support/TestPaths.h"
#include "DialogTestEnv.h"

using namespace ui;
using namespace edittest;

namespace {

using editdlg::Text;
using editdlg::Visible;
using editdlg::Enabled;
using editdlg::Click;
using editdlg::Type;
using editdlg::Leave;
using editdlg::Picture;

// Program settings as the services see them, keyed "section/key", for example "Factors/Flags4". It
// is a function-local static because the setting lambdas in SetUp capture nothing and must reach
// it by name. It outlives a test, so SetUp empties it.
std::map<std::string, double>& Values() {
    static std::map<std::string, double> v;
    return v;
}
// Paths handed to ReportFileOpenHook, in the order the reports were opened. The hook is a plain
// function pointer that cannot carry a capture, so the paths gather in a static that SetUp clears.
std::vector<std::string>& Opened() {
    static std::vector<std::string> v;
    return v;
}

// Reads a list box row by row through messages, so a test compares what the control holds and not
// the project behind it. LB_GETTEXT is given no buffer size: a row with its ending zero has to fit
// the 400 bytes. An error count of -1 gives an empty vector.
std::vector<std::string> Lines(HWND dlg, int32_t id) {
    std::vector<std::string> out;
    const int n = int(SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char buf[400] = {};
        SendDlgItemMessage(dlg, id, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
        out.emplace_back(buf);
    }
    return out;
}
// Gives LB_ERR (-1) when no line is selected, so check it before using it as an index.
int Selection(HWND dlg, int32_t id) { return int(SendDlgItemMessage(dlg, id, LB_GETCURSEL, 0, 0)); }
// A failed ASSERT leaves just this helper. The calling test runs on, with the old line still
// selected.
void Choose(HWND dlg, int32_t id, int line) { ASSERT_TRUE(test::SelectItem(GetDlgItem(dlg, id), line)) << id; }
// Digits typed into a time-code edit (they enter from the right).
void Keys(HWND edit, const char* text) {
    SetFocus(edit);
    // The whole text is selected first, as the tests expect the new digits alone to make the time:
    // "1500" has to give 00:00:15:00 whatever the edit showed before.
    SendMessage(edit, EM_SETSEL, 0, -1);
    for (const char* p = text; *p; ++p) {
        // The key-down carries the character as a one-letter string, and the character itself
        // serves as the key code. That holds for digits, whose virtual key codes equal their ASCII
        // codes, but not for letters in lower case or punctuation.
        const char s[2] = {*p, 0};
        test::SendKey(edit, UINT(*p), true, 0, s);
        test::SendKey(edit, UINT(*p), false, 0);
        // The queue is emptied after each digit, so that one key has been dealt with before the
        // next is sent.
        PumpPendingMessages();
    }
}

// Takes the place of the message boxes: it keeps the texts for the tests to compare and answers at
// once, so nothing waits for a user.
struct Boxes : UserServices {
    std::vector<std::string> messages, questions;
    // What TwoChoices returns. With 1 the question before "delete all markers" is answered so that
    // the deletion goes ahead.
    int32_t answer = 1;
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        messages.emplace_back(text);
        return kIdOk;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        questions.emplace_back(text);
        return answer;
    }
};

// Fixture for dialogs that block their caller. A test arms a handler with Next, then calls the Run
// or Ask function; the handler works the controls from inside that call and the closing button
// lets it return. What the dialog left behind is checked afterwards on pi_, boxes_, Values() and
// Opened().
class MarkerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::UseWiring([] { WireProgram(nullptr); });
        RegisterProgramStrings();
        Values().clear();
        Opened().clear();
        svc::app::Patch().GetProgramSetting = [](const char* s, const char* k, double d) {
            auto it = Values().find(std::string(s) + "/" + k);
            // A key not stored yet gives the caller's own default, so the dialogs start with their
            // built-in settings unless a test writes to Values() first.
            return it == Values().end() ? d : it->second;
        };
        svc::app::Patch().SetProgramSetting = [](const char* s, const char* k, double v) {
            Values()[std::string(s) + "/" + k] = v;
        };
        // The hook is a global, so its former value is kept here and put back in TearDown for the
        // tests that follow.
        keptHook_ = ReportFileOpenHook;
        ReportFileOpenHook = [](const char* path) {
            Opened().push_back(path);
            // Reports success without starting a viewer.
            return true;
        };
        InstallUserServices(&boxes_);
        // One minute at 44100 Hz, time code at 25 frames per second (one frame 1764 samples).
        pi_ = wavtest::MakeProject(folder_.path, "marks.RAP", 16, 2, 1, 44100 * 60, true);
        ASSERT_NE(pi_, nullptr);
        // The times typed in the tests depend on this unit: 44100 / 25 = 1764 samples a frame, so
        // 00:00:01:23 is 44100 + 23 * 1764 = 84672.
        pi_->pi_TimeUnit = kTuSmpte25;
        pi_->pi_State |= kPsBonusTracks;
    }
    // GoogleTest runs this also after a failed ASSERT, in SetUp or in the test, so it must cope
    // with a test that stopped halfway.
    void TearDown() override {
        // A handler whose dialog did not open is dropped here. It holds a pointer to this fixture
        // and would otherwise run in a later test's dialog.
        test::OnNextModalDialog(nullptr);
        ReportFileOpenHook = keptHook_;
        // The services point at boxes_, a member of this fixture, and must let go of it before the
        // fixture is destroyed.
        InstallUserServices(nullptr);
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    // Arms the handler for the next modal dialog; call it before the code that opens the dialog.
    // The function is copied into the handler, since it runs after Next has returned. A failed
    // ASSERT inside it leaves just that function, and the button is still clicked, so the modal
    // loop ends. A button of 0 leaves the closing to the function itself.
    void Next(std::function<void(HWND)> fn, int32_t button) {
        seen_ = false;
        test::OnNextModalDialog([this, fn, button](HWND dlg) {
            seen_ = true;
            fn(dlg);
            if (button) Click(dlg, button);
        });
    }
    PlayListEntry* Marker(int32_t position, const char* name) {
        return NewCursorEntry(pi_, CursorRequest{position, name, 1});
    }
    // Sets a CD marker of the given kind and hands back the entry through the out parameter. The
    // result stays null if the call fills in none.
    PlayListEntry* Cd(int32_t kind, int32_t position, const char* name = "") {
        PlayListEntry* m = nullptr;
        SetCdMarker(pi_, kind, name, position, 1, 0, 1, 0, &m);
        return m;
    }
    // Formats a position as the dialogs are expected to show it, in the project's current time
    // unit. The text is copied into the returned string before the local buffer goes.
    std::string Time(int32_t position) const {
        char t[kTimeTextSize];
        return FormatProjectTime(t, pi_, position, 0, 0);
    }
    // The marker names in the order of the project's own list, which shows whether a moved marker
    // was sorted in again. Unnamed markers appear as empty strings.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (ListNode* n = ListFirst(&pi_->pi_MarkerList); n; n = ListNext(n)) out.emplace_back(FromNode<PlayListEntry>(n)->ple_Name);
        return out;
    }

    Boxes boxes_;
    // Names are appended to its path without a separator in between.
    Folder folder_;
    ProjektInfo* pi_ = nullptr;
    // Tells whether the armed handler ran. The expectations inside a handler are skipped silently
    // if its dialog fails to open, so tests check this after the call.
    bool seen_ = false;
    bool (*keptHook_)(const char*) = nullptr;
};

// The steps inside the dialog build on one another: the line numbers and the marked range used in
// one are those left by the step before.
TEST_F(MarkerManagerTest, RangeManagerChoosesRenamesDeletesAndStoresRanges) {
    PlayListEntry* intro = NewRangeEntry(pi_, RangeRequest{0, 1000, 0, 0, "Intro", 1});
    PlayListEntry* verse = NewRangeEntry(pi_, RangeRequest{2000, 5000, 0, 0, "Verse", 1});
    pi_->pi_CurrentRange = verse;
    // A used history slot becomes a "Backup" line after the named ranges: slot 0 is "Backup 1" and
    // slot 1 "Backup 2". Listing ends at slot 2, which is left empty.
    pi_->pi_RangeHistory[0] = MarkedRange{7000, 9000, 0, 0, 0, 0, {}};
    pi_->pi_RangeHistory[1] = MarkedRange{100, 300, 0, 0, 0, 0, {}};
    pi_->pi_RangeHistory[3] = MarkedRange{400, 500, 0, 0, 0, 0, {}};  // after an empty one: not listed
    MarkedRange history[5];
    // Taken before the dialog opens and compared byte for byte after it closes, as choosing ranges
    // inside may change the history meanwhile.
    std::memcpy(history, pi_->pi_RangeHistory, sizeof history);

    Next(
        [&](HWND dlg) {
            EXPECT_EQ(Lines(dlg, kRmListId), (std::vector<std::string>{"Intro", "Verse", "Backup 1", "Backup 2"}));
            EXPECT_EQ(Selection(dlg, kRmListId), 1);
            EXPECT_EQ(Text(dlg, kRmNameId), "Verse");
            Picture(dlg, "range_manager.png");

            Choose(dlg, kRmListId, 0);
            // Choosing a named range does two things: it becomes the current range, and its ends
            // become the marked range.
            EXPECT_EQ(pi_->pi_CurrentRange, intro);
            EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 0);
            EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 1000);
            // A name of 40 characters is cut to 29 and shown in the list at once.
            Type(dlg, kRmNameId, "0123456789012345678901234567890123456789");
            // Twice ten digits and then nine more make the 29 characters kept.
            EXPECT_STREQ(intro->ple_Name, "01234567890123456789012345678");
            EXPECT_EQ(Lines(dlg, kRmListId)[0], "01234567890123456789012345678");

            Choose(dlg, kRmListId, 3);  // a backup: the marked range, no current range
            EXPECT_EQ(pi_->pi_CurrentRange, nullptr);
            EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 100);
            EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 300);

            // Choosing Verse marks 2000 to 5000 again. Deleting the entry leaves that marked range
            // in place, and "New Range" further down takes its ends from it.
            Choose(dlg, kRmListId, 1);
            Click(dlg, kRmDeleteId);
            EXPECT_EQ(FindRangeByName(pi_, "Verse"), nullptr);
            EXPECT_EQ(Text(dlg, kRmNameId), "");
            // The line number stays while the list closes up. The range of the line now selected
            // is not taken over, or the new range would not start at 2000.
            EXPECT_EQ(Selection(dlg, kRmListId), 1);

            // "New Range" asks the name with "Range" offered.
            test::OnNextModalDialog([](HWND name) {
                EXPECT_EQ(Text(name, kNameEditId), "Range");
                EXPECT_EQ(GetFocus(), GetDlgItem(name, kNameEditId));
                Type(name, kNameEditId, "Chorus");
                Click(name, IDOK);
            });
            // The click opens the name dialog and returns after it has closed, so its handler had
            // to be armed first.
            Click(dlg, kRmNewId);
            const PlayListEntry* chorus = FindRangeByName(pi_, "Chorus");
            ASSERT_NE(chorus, nullptr);
            EXPECT_EQ(chorus->ple_SourceStart, 2000) << "the marked range, Verse's when it was chosen";
            EXPECT_EQ(chorus->ple_SourceEnd, 5000);
            // The new range is selected, wherever the list has put it.
            EXPECT_EQ(Lines(dlg, kRmListId)[size_t(Selection(dlg, kRmListId))], "Chorus");
        },
        IDOK);
    RunRangeManager(pi_);
    EXPECT_TRUE(seen_);
    EXPECT_EQ(std::memcmp(history, pi_->pi_RangeHistory, sizeof history), 0) << "the history comes back";
}

// With a null project the run must give one message in all: the comparison covers the whole
// vector, so a second box would fail it too.
TEST_F(MarkerManagerTest, RangeManagerWithoutAProjectSaysSo) {
    Next([](HWND dlg) { Click(dlg, kRmPlayOnceId); }, IDOK);
    RunRangeManager(nullptr);
    EXPECT_EQ(boxes_.messages, std::vector<std::string>{"No active project!"});
}

// The name buffer goes in as the offer and comes out as the answer. The result is 1 for OK and 0
// for Cancel, and the check box depends on whether a place for its state was passed.
TEST_F(MarkerManagerTest, MarkerNameOffersTheRecordPositionOnlyWhenAsked) {
    char name[128] = "Marker 3";
    int32_t useRecord = 0;
    Next(
        [](HWND dlg) {
            EXPECT_EQ(Text(dlg, kNameEditId), "Marker 3");
            EXPECT_TRUE(Visible(dlg, kUseRecordPositionId));
            // The box starts unchecked from useRecord = 0, so one click makes it 1.
            Click(dlg, kUseRecordPositionId);
            Type(dlg, kNameEditId, "Solo");
        },
        IDOK);
    ASSERT_EQ(AskMarkerName(pi_, name, int32_t(sizeof name), &useRecord), 1);
    EXPECT_STREQ(name, "Solo");
    EXPECT_EQ(useRecord, 1);
    // With a null pointer the check box is not just hidden: the dialog has no such control.
    Next([](HWND dlg) { EXPECT_EQ(GetDlgItem(dlg, kUseRecordPositionId), nullptr); }, IDCANCEL);
    EXPECT_EQ(AskMarkerName(pi_, name, int32_t(sizeof name), nullptr), 0);
    // Cancel leaves the buffer as it was.
    EXPECT_STREQ(name, "Solo");
}

// One long session in a single dialog. Line numbers, counts and positions at each step follow from
// the steps before, so a step moved or added shifts the expectations after it.
TEST_F(MarkerManagerTest, ListsRenamesMovesAndSetsMarkers) {
    Cd(kCdTrack, 0, "Opening");
    Cd(kCdTrack, 441000, "Second");
    Cd(kCdSubIndex, 529200);
    Cd(kCdPause, 882000);
    // Made after later positions on purpose: the list has to sort by position, not by order of
    // creation.
    Marker(44100, "Start");
    Cd(kCdEnd, 2205000);
    pi_->pi_CurrentMarker = FindMarkerByName(pi_, "Start", 0);
    // Equal ends make a cursor and not a range. It stands 1000 samples behind the second track
    // marker.
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 442000;
    Next(
        [&](HWND dlg) {
            // A row is the kind with its numbers, the time and the name, parted by tabs; a plain
            // marker has an empty first column. The sub-index counts as index 2 of track 2. Pause
            // and end are listed one CD frame of 588 samples after the position asked for: 882000
            // + 588 = 882588 and 2205000 + 588 = 2205588.
            const std::vector<std::string> lines = {
                "T: 1\t" + Time(0) + "\tOpening",     "\t" + Time(44100) + "\tStart",
                "T: 2\t" + Time(441000) + "\tSecond", "S: 2  2\t" + Time(529200) + "\t",
                "P:\t" + Time(882588) + "\t",         "E:\t" + Time(2205588) + "\t"};
            EXPECT_EQ(Lines(dlg, kMmListId), lines);
            EXPECT_EQ(Selection(dlg, kMmListId), 1);
            EXPECT_EQ(Text(dlg, kMmNameId), "Start");
            EXPECT_FALSE(Enabled(dlg, kMmIsrcId)) << "only track markers carry an ISRC";
            Picture(dlg, "marker_manager.png");

            // Renaming at once; a double quote in a CD track's name is taken out.
            Choose(dlg, kMmListId, 2);
            EXPECT_TRUE(Enabled(dlg, kMmIsrcId));
            Type(dlg, kMmNameId, "Se\"cond");
            // Looked up by position, so that the name itself can be compared: the quote is gone
            // from the track marker, while the plain marker below keeps its quotes.
            EXPECT_STREQ(FindMarkerAt(pi_, 441000, 0)->ple_Name, "Second");
            Choose(dlg, kMmListId, 1);
            Type(dlg, kMmNameId, "Go \"here\"");
            EXPECT_EQ(Lines(dlg, kMmListId)[1], "\t" + Time(44100) + "\tGo \"here\"");

            // The time edit moves the marker; it is sorted in again.
            const HWND time = GetDlgItem(dlg, kMmTimeId);
            Keys(time, "1500");  // 00:00:15:00
            // Leaving the edit is what commits the typed time.
            Leave(dlg, kMmTimeId);
            EXPECT_EQ(FindMarkerByName(pi_, "Go \"here\"", 0)->ple_SourceStart, 15 * 44100);
            // 15 s is sample 661500, between the sub-index at 529200 and the pause at 882588, so
            // the marker goes from the second place to the fourth.
            EXPECT_EQ(Names(), (std::vector<std::string>{"Opening", "Second", "", "Go \"here\"", "", ""}));
            // A track marker moved to 2 s after the first stays where it is; moved to 6 s it
            // takes the CD frame there and keeps its number.
            Choose(dlg, kMmListId, 1);
            // 00:00:02:00 is sample 88200, too close to the track at 0. The move is refused and
            // the marker is still found at 441000.
            Keys(time, "200");
            Leave(dlg, kMmTimeId);
            EXPECT_NE(FindMarkerAt(pi_, 441000, 0), nullptr);
            Keys(time, "601");
            Leave(dlg, kMmTimeId);
            // The entry is moved and not replaced. The pointer is used again below, after the
            // first track has been deleted.
            PlayListEntry* second = FindMarkerByName(pi_, "Second", 0);
            // 6 s and one frame make 264600 + 1764 = 266364 samples, which is 453 CD frames of
            // 588.
            EXPECT_EQ(second->ple_SourceStart, SnapToCdFrame(pi_, 6 * 44100 + 1764, 0));
            EXPECT_EQ(second->ple_Group, 2);

            // "CD Track" at the cursor, too near the second track: moved on by 4 s.
            Click(dlg, kMmNewTrackId);
            // The cursor at 442000 lies 175636 samples behind the second track, now at 266364.
            // That is less than 4 s (176400 samples), so the new track is expected 4 s after the
            // snapped cursor.
            EXPECT_NE(FindMarkerAt(pi_, SnapToCdFrame(pi_, 442000, 0) + 176400, 0), nullptr);
            EXPECT_EQ(CountCdMarkers(pi_, 1), 3);
            // "&Marker" at the cursor with the next free number.
            Click(dlg, kMmNewMarkerId);
            // No marker bears a number as its name yet, so the first free one is 1.
            EXPECT_NE(FindMarkerByName(pi_, "1", 0), nullptr);
            // The six markers from the start, the new track and the new plain marker.
            EXPECT_EQ(Lines(dlg, kMmListId).size(), 8u);

            // Delete selected: the line's marker goes, the CD numbers follow.
            Choose(dlg, kMmListId, 0);
            Click(dlg, kMmDeleteId);
            EXPECT_EQ(FindMarkerByName(pi_, "Opening", 0), nullptr);
            // With the first track gone, the second one is renumbered from 2 to 1.
            EXPECT_EQ(second->ple_Group, 1);
            EXPECT_EQ(Lines(dlg, kMmListId).size(), 7u);

            Click(dlg, kMmDeleteAllId);
            // An ASSERT, as the next line reads the first question. The question is put once, and
            // boxes_ answers it with 1.
            ASSERT_EQ(boxes_.questions.size(), 1u);
            EXPECT_EQ(boxes_.questions[0], "Would you delete all markers ?");
            // The counter and the list box must agree that nothing is left.
            EXPECT_EQ(pi_->pi_Markers, 0);
            EXPECT_TRUE(Lines(dlg, kMmListId).empty());
        },
        IDOK);
    RunMarkerManager(pi_, nullptr, nullptr, 0);
    EXPECT_TRUE(seen_);
}

// Codes are entered on the first track and spread from there through the "Apply to All" menu. The
// plain marker stands between the tracks to show that it is passed over.
TEST_F(MarkerManagerTest, IsrcIsCheckedRefusedAndIncrementedAcrossTracks) {
    PlayListEntry* tracks[] = {Cd(kCdTrack, 0), Cd(kCdTrack, 441000), Cd(kCdTrack, 882000)};
    // At 600000 it comes after the second track, so the list lines are: 0 and 1 the first two
    // tracks, 2 this marker, 3 the last track.
    PlayListEntry* plain = Marker(600000, "plain");
    pi_->pi_CurrentMarker = tracks[1];
    // One round of the menu: the item picked, the code typed on the first track, and the codes
    // expected on the three tracks in order.
    struct Case {
        uint32_t item;
        const char* typed;
        const char* codes[3];
    };
    // The last seven digits count as one number, going up by one per track: 0000009, 0000010,
    // 0000011. After 9999999 it starts again at 0000000 and the letters before it stay. Small
    // letters are stored as capitals, and an empty code clears the code of each track.
    const Case cases[] = {
        {kMmApplyIncrementIsrc, "de-ab0000009", {"DE-AB0000009", "DE-AB0000010", "DE-AB0000011"}},
        {kMmApplyIncrementIsrc, "DE-AB9999999", {"DE-AB9999999", "DE-AB0000000", "DE-AB0000001"}},
        {kMmApplyIncrementIsrc, "DE-AB9999998", {"DE-AB9999998", "DE-AB9999999", "DE-AB0000000"}},
        {kMmApplyCopyIsrc, "GB-XY1234567", {"GB-XY1234567", "GB-XY1234567", "GB-XY1234567"}},
        {kMmApplyIncrementIsrc, "", {"", "", ""}},
    };
    Next(
        [&](HWND dlg) {
            // The line of track 1 (the second track marker stays current from the opening).
            EXPECT_EQ(Selection(dlg, kMmListId), 1);
            // Twelve characters long, but with a letter among the last seven, where digits are
            // required.
            Type(dlg, kMmIsrcId, "ABCDE12345X7");
            Leave(dlg, kMmIsrcId);
            ASSERT_EQ(boxes_.messages.size(), 1u);
            // Searching backwards from position 0 finds the text just at the start, so this checks
            // the beginning of the message and leaves the rest open.
            EXPECT_EQ(boxes_.messages[0].rfind("Illegal ISRC !\n\nISRC must consist of 12 characters.", 0), 0u);
            EXPECT_STREQ(MarkerIsrc(tracks[1]), "") << "a failing code is refused";
            EXPECT_EQ(Text(dlg, kMmIsrcId), "");

            // The rounds share one dialog, and each writes over the codes of the one before. The
            // empty code comes last and leaves the tracks without codes.
            for (const Case& c : cases) {
                SCOPED_TRACE(c.typed);
                Choose(dlg, kMmListId, 0);
                Type(dlg, kMmIsrcId, c.typed);
                Leave(dlg, kMmIsrcId);
                // Armed before the click, since the click itself opens the menu and waits for a
                // choice.
                test::ChooseNextPopupItem(c.item);
                Click(dlg, kMmApplyToAllId);
                for (int k = 0; k < 3; ++k) EXPECT_STREQ(MarkerIsrc(tracks[k]), c.codes[k]) << k;
                // Neither copying nor counting up may touch a marker that is not a track.
                EXPECT_STREQ(MarkerIsrc(plain), "");
            }

            // The option boxes: one marker, then every marker through "Apply to All".
            Choose(dlg, kMmListId, 2);  // the plain marker
            // The chosen marker is the source for "Apply to All": it gets copy protection here and
            // pre-emphasis two lines further down, and the menu then decides which of them is
            // passed on.
            Click(dlg, kMmCopyProtectionId);
            EXPECT_TRUE(plain->ple_Flags & kMarkerCopyProtection);
            Click(dlg, kMmPreEmphasisId);
            test::ChooseNextPopupItem(kMmApplyPreEmphasis);
            Click(dlg, kMmApplyToAllId);
            for (PlayListEntry* t : tracks) {
                EXPECT_TRUE(t->ple_Flags & kMarkerPreEmphasis);
                EXPECT_FALSE(t->ple_Flags & kMarkerCopyProtection) << "only the chosen property";
            }
            test::ChooseNextPopupItem(kMmApplyAllThree);
            Click(dlg, kMmApplyToAllId);
            // The mask holds three bits and two of them are expected set. The third, which is off
            // at the source marker, must be off on the tracks as well.
            for (PlayListEntry* t : tracks) EXPECT_EQ(t->ple_Flags & 0x41800000u, kMarkerCopyProtection | kMarkerPreEmphasis);
        },
        IDOK);
    RunMarkerManager(pi_, nullptr, nullptr, 0);
    EXPECT_TRUE(seen_);
}

// Runs the dialog in its CD form, chosen by the last argument of RunMarkerManager, and checks what
// it stores on closing.
TEST_F(MarkerManagerTest, CdFilterAndTheWideForm) {
    Cd(kCdTrack, 0, "One");
    Marker(44100, "Plain");
    Cd(kCdPause, 300000);
    Next(
        [&](HWND dlg) {
            // The CD index manager's default filter hides plain markers.
            EXPECT_EQ(Lines(dlg, kMmListId).size(), 2u);
            EXPECT_FALSE(IsDlgButtonChecked(dlg, kMmFilterPlainId));
            EXPECT_TRUE(IsDlgButtonChecked(dlg, kMmFilterPauseId));
            // Both sizes are measured on the same open dialog: the wide form grows sideways and
            // keeps its height.
            RECT narrow{};
            GetWindowRect(dlg, &narrow);
            Click(dlg, kMmWideId);
            RECT wide{};
            GetWindowRect(dlg, &wide);
            EXPECT_GT(wide.right - wide.left, narrow.right - narrow.left);
            EXPECT_EQ(wide.bottom - wide.top, narrow.bottom - narrow.top);
            Picture(dlg, "marker_manager_wide.png");
            // The two clicks swap the filter: plain markers come into the list and the pause goes
            // out of it.
            Click(dlg, kMmFilterPlainId);
            Click(dlg, kMmFilterPauseId);
            EXPECT_EQ(Lines(dlg, kMmListId), (std::vector<std::string>{"T: 1\t" + Time(0) + "\tOne",
                                                                      "\t" + Time(44100) + "\tPlain"}));
        },
        IDOK);
    RunMarkerManager(pi_, nullptr, nullptr, 1);
    // A set bit hides its kind, so the pause bit is set after its box was cleared. The CD form
    // keeps its filter under this key of its own, while the wide form is a bit in "Flags4". If a
    // key was not stored, the map gives 0 and the check fails.
    EXPECT_EQ(uint32_t(Values()["Factors/CDMarkerManager_FilterFlags"]), 0x1800000u | kMfPause);
    EXPECT_TRUE(uint32_t(Values()["Factors/Flags4"]) & kMfWideForm);
}

// The report: title, date and project, the column header, one line per marker shown.
TEST_F(MarkerManagerTest, ExportedListMatchesItsText) {
    // Opened in binary so that the "\r\n" line ends reach the comparison unchanged.
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // Builds the expected report from the fixed header, today's local date and the project's path,
    // and puts the marker lines given after it.
    auto golden = [&](const std::string& body) {
        const plat::LocalTime t = plat::GetLocalTime();
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", t.year, t.month, t.day);
        return std::string("Koravant - Marker List   \t\t\t") + date + "\r\nProject: \"" + folder_.path +
               "marks.RAP\"\r\n\r\n"
               "*********************************************************\r\n"
               "Type\tStart Time\tName\r\n"
               "*********************************************************\r\n\r\n" +
               body;
    };
    std::string path;
    ASSERT_EQ(ExportMarkerList(pi_, 0, nullptr, &path), 1);
    // The report lies beside the project under the project's name, with ".txt" as its ending.
    EXPECT_EQ(path, folder_.path + "marks.txt");
    EXPECT_EQ(read(path), golden("")) << "no markers: the two header blocks alone";

    Cd(kCdTrack, 0, "Opening");
    Cd(kCdSubIndex, 88200);
    Marker(44100, "Start");
    Cd(kCdEnd, 441000);
    // Our own report by that name is written again (no one to ask here: the first answer).
    Next([](HWND dlg) { Click(dlg, kMmExportId); }, IDOK);
    RunMarkerManager(pi_, nullptr, nullptr, 0);
    // The direct call above opened the first report and the dialog's export the second, both under
    // the same path.
    ASSERT_EQ(Opened().size(), 2u);
    EXPECT_EQ(Opened()[1], path);
    // The lines come by position, so "Start" at 1 s stands before the sub-index that was made
    // earlier. The end marker's extra 588 samples are a third of a 1764-sample frame and do not
    // show in the time.
    EXPECT_EQ(read(path), golden("T: 1 \t00:00:00:00 \tOpening\r\n"
                                 " \t00:00:01:00 \tStart\r\n"
                                 "S: 1  2 \t00:00:02:00 \t\r\n"
                                 "E: \t00:00:10:00 \t\r\n"));

    // A file of the user's by that name is never written over: the next numbered name is.
    {
        // The inner block ends this file object before the export looks at the file.
        plat::RawFile user;
        ASSERT_TRUE(user.Open(path.c_str(), plat::RawFile::kWrite, true, true));
        ASSERT_EQ(user.Write("my notes\n", 9), 9);
    }
    std::string next;
    ASSERT_EQ(ExportMarkerList(pi_, 0, nullptr, &next), 1);
    EXPECT_EQ(next, folder_.path + "marks01.txt");
    EXPECT_EQ(read(path), "my notes\n");
    // Even the report just written as "marks01.txt" is not written over: a numbered name is taken
    // when it is free, unlike the plain name above.
    ASSERT_EQ(ExportMarkerList(pi_, 0, nullptr, &next), 1);
    EXPECT_EQ(next, folder_.path + "marks02.txt");
    // With every numbered name taken the report is refused, and nothing is written over.
    for (int i = 3; i <= 99; ++i) {
        char name[32];
        // Two digits, so the numbered names end at 99. The files stay empty; that they exist is
        // enough to take the name.
        std::snprintf(name, sizeof name, "marks%02d.txt", i);
        plat::RawFile taken;
        ASSERT_TRUE(taken.Open((folder_.path + name).c_str(), plat::RawFile::kWrite, true, true));
    }
    EXPECT_EQ(ExportMarkerList(pi_, 0, nullptr, &next), 0);
    EXPECT_EQ(read(path), "my notes\n");
}

// Two modal dialogs, one inside the other: the marker manager opens the list entry, whose handler
// is armed from within the manager's handler.
TEST_F(MarkerManagerTest, QuickListEntryNamesNumbersAndStopsAtTheProjectEnd) {
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 1000;
    Next(
        [&](HWND manager) {
            test::OnNextModalDialog([&](HWND dlg) {
                EXPECT_TRUE(IsDlgButtonChecked(dlg, kMlAutoNameId));
                EXPECT_EQ(Text(dlg, kMlNumberId), "1");
                EXPECT_EQ(Text(dlg, kMlNameId), "1");
                Type(dlg, kMlPrefixId, "Take");
                // Without a prefix the name is the bare number, "1"; with one the number is filled
                // up to two digits.
                EXPECT_EQ(Text(dlg, kMlNameId), "Take01");
                const HWND time = GetDlgItem(dlg, kMlTimeId);
                EXPECT_EQ(GetFocus(), time);
                Keys(time, "123");  // 00:00:01:23
                // "Next" keeps the marker at the typed time and goes on to a new entry with the
                // next number.
                Click(dlg, kMlNextId);
                const PlayListEntry* first = FindMarkerByName(pi_, "Take01", 0);
                ASSERT_NE(first, nullptr);
                EXPECT_EQ(first->ple_SourceStart, 44100 + 23 * 1764);
                EXPECT_EQ(Text(dlg, kMlNameId), "Take02");
                // Two minutes into a one-minute wave project: at the end, and the entry stays.
                Keys(time, "20000");
                // 00:02:00:00 is sample 5292000, beyond the project's 2646000. The marker is put
                // at the project's end, a message appears, and the number stays 2 because the
                // entry does not go on.
                Click(dlg, kMlNextId);
                EXPECT_EQ(boxes_.messages, std::vector<std::string>{"Number larger than project"});
                EXPECT_EQ(FindMarkerByName(pi_, "Take02", 0)->ple_SourceStart, pi_->pi_Length);
                EXPECT_EQ(Text(dlg, kMlNumberId), "2");
                Click(dlg, IDCANCEL);  // the entry being edited goes
            });
            Click(manager, kMmListInputId);
            // Runs after the inner dialog has closed. The entry being edited was already a marker
            // in the project, and Cancel has taken it out again.
            EXPECT_EQ(Lines(manager, kMmListId), (std::vector<std::string>{"\t" + Time(44100 + 23 * 1764) + "\tTake01"}));
        },
        IDOK);
    RunMarkerManager(pi_, nullptr, nullptr, 0);
    EXPECT_TRUE(seen_);
    EXPECT_EQ(Names(), std::vector<std::string>{"Take01"});
}

// Opened for an object in an arrangement, the manager works on the object's source project and
// ignores the stored filter.
TEST_F(MarkerManagerTest, TheSourceOfAnObjectListsEveryMarkerWithoutTheCdControls) {
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "arrange.VIP", kProjektVip, 1, 44100 * 60);
    ASSERT_NE(vip, nullptr);
    // The object plays ten seconds of pi_, the project whose markers are to be listed.
    PlayListEntry* object = viptest::AddObject(viptest::TrackOf(vip, 0), 0, 44100 * 10, 0, pi_);
    ASSERT_NE(object, nullptr);
    Marker(44100, "Hit");
    Cd(kCdTrack, 441000, "Track");
    Values()["Factors/Flags4"] = double(kMfPlain | kMfTrackAndEnd);  // the filter would hide both
    Next(
        [&](HWND dlg) {
            char title[200] = {};
            GetWindowText(dlg, title, sizeof title);
            // The title names the audio file and not the project "marks.RAP".
            EXPECT_STREQ(title, "Audio Marker Manager \"marks.WAV\"");
            EXPECT_TRUE(Visible(dlg, kMmPositionInAudioId));
            for (int32_t id : {kMmFilterPlainId, kMmFilterTrackId, kMmIsrcId, kMmApplyToAllId, kMmCopyProtectionId})
                EXPECT_FALSE(Visible(dlg, id)) << id;
            EXPECT_EQ(Lines(dlg, kMmListId).size(), 2u);
        },
        IDOK);
    RunMarkerManager(pi_, vip, object, 0);
    EXPECT_TRUE(seen_);
}

// Sends keys to the focused control to show that the same key means different things in the list,
// the ISRC edit and the name edit.
TEST_F(MarkerManagerTest, KeysDeleteFromTheListAndMoveTheSelectionFromTheIsrc) {
    Cd(kCdTrack, 0, "One");
    Cd(kCdTrack, 441000, "Two");
    Marker(600000, "Three");
    pi_->pi_CurrentMarker = FindMarkerByName(pi_, "One", 0);
    Next(
        [&](HWND dlg) {
            // Up and Down in the ISRC edit commit the code and move the selection.
            Type(dlg, kMmIsrcId, "fr-zz0000001");
            SetFocus(GetDlgItem(dlg, kMmIsrcId));
            test::SendKey(GetDlgItem(dlg, kMmIsrcId), VK_DOWN, true);
            test::SendKey(GetDlgItem(dlg, kMmIsrcId), VK_DOWN, false);
            PumpPendingMessages();
            // The code was committed by the Down key, without the edit being left by hand, and
            // stored in capitals.
            EXPECT_STREQ(MarkerIsrc(FindMarkerByName(pi_, "One", 0)), "FR-ZZ0000001");
            EXPECT_EQ(Selection(dlg, kMmListId), 1);
            // Delete in the list takes the selected marker out.
            SetFocus(GetDlgItem(dlg, kMmListId));
            test::SendKey(GetDlgItem(dlg, kMmListId), VK_DELETE, true);
            test::SendKey(GetDlgItem(dlg, kMmListId), VK_DELETE, false);
            PumpPendingMessages();
            EXPECT_EQ(FindMarkerByName(pi_, "Two", 0), nullptr);
            // The three markers without "Two".
            EXPECT_EQ(Lines(dlg, kMmListId).size(), 2u);
            // Not while the name is edited.
            SetFocus(GetDlgItem(dlg, kMmNameId));
            test::SendKey(GetDlgItem(dlg, kMmNameId), VK_DELETE, true);
            test::SendKey(GetDlgItem(dlg, kMmNameId), VK_DELETE, false);
            PumpPendingMessages();
            // Both markers are still there: in the name edit the key belongs to the text.
            EXPECT_EQ(pi_->pi_Markers, 2);
        },
        IDOK);
    RunMarkerManager(pi_, nullptr, nullptr, 0);
    EXPECT_TRUE(seen_);
}

}  // namespace
