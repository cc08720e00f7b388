// Range and marker lists: creation modes, sorted markers, numbered lookup, copies between
// projects, time stamps, function-key ranges and markers set at the cursor.
#include <cstring>

#include "ViewTestEnv.h"
#include "controls/services/CdUiService.h"
#include "controls/services/DialogsUiService.h"
#include "core/Memory.h"
#include "core/ProgramState.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"

namespace {

using viewtest::TestProject;

// The fixed 100 and -100 fill the third and fourth request fields; the mode test reads the 100
// back as ple_Top. The mode decides what happens when an entry with the same bounds is already in
// the list.
PlayListEntry* Range(ProjektInfo* pi, int32_t s, int32_t e, const char* name, int32_t mode) {
    return NewRangeEntry(pi, RangeRequest{s, e, 100, -100, name, mode});
}
// alwaysAdd defaults to 1, so repeated calls at one position give separate entries. Pass 0 to take
// over a marker that already stands there.
PlayListEntry* Marker(ProjektInfo* pi, int32_t pos, const char* name, int32_t alwaysAdd = 1) {
    return NewCursorEntry(pi, CursorRequest{pos, name, alwaysAdd});
}

// gtest builds a new fixture for each test, so every test starts with its own wave project. calls
// is declared before wave, so it is set up first and torn down after the project is gone.
class RangeListTest : public ::testing::Test {
protected:
    viewtest::ViewCallsScope calls;
    TestProject wave{kProjektWave, 2, 100000};
};

TEST_F(RangeListTest, RangeModes) {
    ProjektInfo* pi = wave.pi;
    PlayListEntry* a = Range(pi, 10, 20, "Verse", 0);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, pi->pi_CurrentRange);
    EXPECT_EQ(pi, a->ple_PI);
    EXPECT_EQ(100, a->ple_Top);
    // Mode 0: same bounds, other name: a second entry; same name: the first again.
    PlayListEntry* b = Range(pi, 10, 20, "Chorus", 0);
    EXPECT_NE(a, b);
    // The second "Verse" call must find the first entry, not add one: three successful calls leave
    // a count of 2.
    EXPECT_EQ(a, Range(pi, 10, 20, "Verse", 0));
    EXPECT_EQ(2, pi->pi_Ranges);
    // Mode 2 fails on the bounds alone; mode 1 always adds.
    EXPECT_EQ(nullptr, Range(pi, 10, 20, "Bridge", 2));
    // The count of 3 also shows that the refused mode 2 call before it added nothing.
    EXPECT_NE(a, Range(pi, 10, 20, "Verse", 1));
    EXPECT_EQ(3, pi->pi_Ranges);
    // Mode 3: function-key names of the same bounds are one entry; a placeholder is renamed.
    PlayListEntry* f3 = Range(pi, 30, 40, "F3", 0);
    // The entry keeps its first name, F3, when it is asked for as F7. That is why the later search
    // for F7 finds nothing.
    EXPECT_EQ(f3, Range(pi, 30, 40, "F7", 3));
    EXPECT_STREQ("F3", f3->ple_Name);
    PlayListEntry* take = Range(pi, 50, 60, "ltxt", 0);
    // The flag is set by hand here. It is what lets mode 3 replace the name, and the rename has to
    // clear it again.
    take->ple_EditState |= kRangePlaceholder;
    EXPECT_EQ(take, Range(pi, 50, 60, "Take 1", 3));
    EXPECT_STREQ("Take 1", take->ple_Name);
    EXPECT_EQ(0u, take->ple_EditState & kRangePlaceholder);
    EXPECT_EQ(f3, FindRangeByName(pi, "F3"));
    EXPECT_EQ(nullptr, FindRangeByName(pi, "F7"));
    // A null name leaves the name empty.
    EXPECT_STREQ("", Range(pi, 70, 80, nullptr, 1)->ple_Name);
}

TEST_F(RangeListTest, OtherProjectKindsAreRefusedWithAReport) {
    TestProject other{3, 1, 1000};
    // The log is emptied first so that the two function names found below can only come from the
    // refusals in this test.
    kortest::ClearCrashLog();
    EXPECT_EQ(nullptr, Range(other.pi, 0, 10, "x", 0));
    EXPECT_EQ(nullptr, Marker(other.pi, 5, "m"));
    EXPECT_EQ(0, other.pi->pi_Ranges);
    EXPECT_EQ(0, other.pi->pi_Markers);
    const std::string log = kortest::ReadCrashLog();
    EXPECT_NE(std::string::npos, log.find("NewRangeEntry"));
    EXPECT_NE(std::string::npos, log.find("NewCursorEntry"));
    // A null project is refused as well. The call comes after the log has been read, so it plays
    // no part in the log checks.
    EXPECT_EQ(nullptr, Range(nullptr, 0, 10, "x", 0));
}

TEST_F(RangeListTest, MarkersStaySortedAndNewOnesGoFirstAtAPosition) {
    ProjektInfo* pi = wave.pi;
    // Added out of order on purpose: 300, 100, 200 must come out as 100, 200, 300.
    Marker(pi, 300, "c");
    Marker(pi, 100, "a");
    Marker(pi, 200, "b");
    PlayListEntry* first = Marker(pi, 200, "b0");
    EXPECT_EQ((std::vector<int32_t>{100, 200, 200, 300}), wave.MarkerPositions());
    EXPECT_EQ((std::vector<std::string>{"a", "b0", "b", "c"}), wave.MarkerNames());
    EXPECT_EQ(first, pi->pi_CurrentMarker);
    // A marker is an entry without length, so its start and end are the same position.
    EXPECT_EQ(first->ple_SourceStart, first->ple_SourceEnd);
    // Reuse: the marker found at the position is renamed and its kind cleared.
    first->ple_Flags = kMarkerCdTrack;
    // With alwaysAdd 0 the entry at 200 is taken over. "b0" stands before "b" there, so it is the
    // one renamed, and the count stays at 4.
    EXPECT_EQ(first, Marker(pi, 200, "again", 0));
    EXPECT_STREQ("again", first->ple_Name);
    EXPECT_EQ(0u, first->ple_Flags);
    EXPECT_EQ(4, pi->pi_Markers);
    EXPECT_EQ(first, IsMarkerInList(pi, first));
    // This entry is never linked into the list, so the lookup must answer null for it.
    PlayListEntry stranger{};
    EXPECT_EQ(nullptr, IsMarkerInList(pi, &stranger));
}

TEST_F(RangeListTest, NumberedLookup) {
    ProjektInfo* pi = wave.pi;
    // "10" stands before "1 Intro" in the list, so a search for number 1 that only compared the
    // first digit would stop at the wrong marker.
    Marker(pi, 10, "10");
    PlayListEntry* one = Marker(pi, 20, "1 Intro");
    PlayListEntry* cd = Marker(pi, 30, "2 Track");
    cd->ple_Flags = kMarkerCdTrack;
    EXPECT_EQ(one, FindNumberedMarker(pi, 1));
    EXPECT_EQ(nullptr, FindMarkerByName(pi, "1", 0));
    EXPECT_EQ(nullptr, FindNumberedMarker(pi, 2));  // a CD marker only by its exact text
    EXPECT_EQ(cd, FindMarkerByName(pi, "2 Track", 1));
    EXPECT_NE(nullptr, FindNumberedMarker(pi, 10));
}

TEST_F(RangeListTest, CopiesBetweenProjects) {
    TestProject dst{kProjektVip, 1, 100000, 48000};
    ProjektInfo* src = wave.pi;
    PlayListEntry* r = Range(src, 1000, 2000, "Take", 0);
    r->ple_Flags2 = kRangeTimeStamped;
    // 441000 samples at 44100 are 10 seconds. The copy in the 48000 project must stand for the
    // same 10 seconds, which gives 480000.
    SetRangeTimeStamp(r, 441000);
    // The file name is a separately allocated buffer. The copy must get a buffer of its own with
    // the same text, hence the check below that the two pointers differ.
    r->ple_FileName = static_cast<char*>(MyGlobalAlloc(kFileNameBytes, 1));
    std::snprintf(r->ple_FileName, kFileNameBytes, "second take");
    // Neither this range nor the next may reach the destination: "All" has the same bounds as
    // "Take", and "Outside" starts at 500, before the copied span.
    Range(src, 1000, 2000, "All", 0);
    Range(src, 500, 2000, "Outside", 0);
    CopyRangeEntries(src, dst.pi, 1000, 3000);
    ASSERT_EQ(1, dst.pi->pi_Ranges);
    PlayListEntry* c = FromNode<PlayListEntry>(ListFirst(&dst.pi->pi_RangeList));
    EXPECT_STREQ("Take", c->ple_Name);
    // Positions are counted from the start of the copied span: 1000 - 1000 = 0 and 2000 - 1000 =
    // 1000.
    EXPECT_EQ(0, c->ple_SourceStart);
    EXPECT_EQ(1000, c->ple_SourceEnd);
    EXPECT_EQ(kRangeTimeStamped, c->ple_Flags2);
    EXPECT_EQ(480000, RangeTimeStamp(c));  // 44100 -> 48000
    ASSERT_NE(nullptr, c->ple_FileName);
    EXPECT_NE(r->ple_FileName, c->ple_FileName);
    EXPECT_STREQ("second take", c->ple_FileName);

    Marker(src, 1000, "in");
    PlayListEntry* m = Marker(src, 2000, "mid");
    m->ple_Flags = kMarkerCdTrack;
    m->ple_Group = 7;
    Marker(src, 3000, "end");
    // The span excludes its end, so the marker at 3000 stays behind. The factor 0.5 halves the
    // distance from the span start: (2000 - 1000) * 0.5 = 500.
    CopyMarkerEntries(src, dst.pi, 1000, 3000, 0, 0, 0.5);
    EXPECT_EQ((std::vector<int32_t>{0, 500}), dst.MarkerPositions());
    PlayListEntry* cm = FromNode<PlayListEntry>(ListLast(&dst.pi->pi_MarkerList));
    EXPECT_EQ(kMarkerCdTrack, cm->ple_Flags);
    EXPECT_EQ(7, cm->ple_Group);
    // Inclusive takes the end position and renumbers through the seam.
    int renumbered = 0;
    // The lambda captures nothing, so it reaches the local counter through a static pointer.
    static int* counter;
    counter = &renumbered;
    svc::cdui::Patch().RenumberCdMarkers = [](ProjektInfo*) { ++*counter; };
    TestProject dst2{kProjektVip, 1, 100000};
    // The offset 10 is added to the distance from 2000, giving 10 and 1010. The first copy has
    // group 0, although its source carries 7.
    CopyMarkerEntriesInclusive(src, dst2.pi, 2000, 3000, 10, 0x4000);
    EXPECT_EQ((std::vector<int32_t>{10, 1010}), dst2.MarkerPositions());
    EXPECT_EQ(0, FromNode<PlayListEntry>(ListFirst(&dst2.pi->pi_MarkerList))->ple_Group);
    EXPECT_EQ(1, renumbered);
    // Copying a project's markers onto itself ends (and adds the shifted copies once).
    CopyMarkerEntries(src, src, 0, 100000, 50000, 0, 0);
    // Three markers plus three copies at 51000, 52000 and 53000. The copies lie inside the span
    // being copied as well, so the loop must not pick them up again.
    EXPECT_EQ(6, src->pi_Markers);
}

TEST_F(RangeListTest, TimeStamps) {
    ProjektInfo* pi = wave.pi;
    pi->pi_TimeCodeOrigin = 1000;
    // The position is the stamp minus the origin of 1000, held between 0 and 2147483647. A stamp
    // of 1000 + 2^31 - 1 just fits; one sample more is cut to the same value.
    struct Case {
        int64_t stamp;
        int32_t position;
    } cases[] = {
        {-5, 0}, {500, 0}, {1000, 0}, {1500, 500},
        {1000 + (int64_t(1) << 31), 2147483647}, {1000 + (int64_t(1) << 31) - 1, 2147483647},
        {int64_t(1) << 40, 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(c.position, TimeStampToPosition(pi, c.stamp, 0)) << c.stamp;
    // Without a project the defaults apply. At rate 48000 the 1000 ms are 48000 samples, so 100000
    // becomes 52000; at rate 0 the sample origin counts, so 100 - 7 = 93.
    DefaultTimeCodeOriginMillis = 1000;
    DefaultTimeCodeOriginSamples = 7;
    EXPECT_EQ(52000, TimeStampToPosition(nullptr, 100000, 48000));
    EXPECT_EQ(93, TimeStampToPosition(nullptr, 100, 0));
    // These are globals, so they go back to zero for the checks and tests that follow.
    DefaultTimeCodeOriginMillis = DefaultTimeCodeOriginSamples = 0;

    pi->pi_TimeCodeOrigin = 0;
    EXPECT_EQ(-1, MapPositionByRangeTimeStamp(pi, nullptr, 10));  // no stamped range
    PlayListEntry* a = Range(pi, 100, 200, "a", 0);
    PlayListEntry* b = Range(pi, 300, 400, "b", 0);
    a->ple_Flags2 = b->ple_Flags2 = kRangeTimeStamped;
    SetRangeTimeStamp(a, 10000);
    SetRangeTimeStamp(b, 20000);
    // A position keeps its distance from the start of its range: 150 is 50 into a, so 10000 + 50.
    // Before the first range the distance is negative, and after the last one it goes on from b's
    // start.
    EXPECT_EQ(10050, MapPositionByRangeTimeStamp(pi, nullptr, 150));
    EXPECT_EQ(10000 - 50, MapPositionByRangeTimeStamp(pi, nullptr, 50));  // before the first
    EXPECT_EQ(20010, MapPositionByRangeTimeStamp(pi, nullptr, 310));
    EXPECT_EQ(20000 + 200, MapPositionByRangeTimeStamp(pi, nullptr, 500));  // the last one
    EXPECT_EQ(-1, MapPositionByRangeTimeStamp(nullptr, nullptr, 5));
    int32_t count = 0;
    PlayListEntry* entry = nullptr;
    // Stamped ranges are numbered from 1, so 2 is b. The count is the total, and a number beyond
    // it gives -1.
    EXPECT_EQ(20000, GetTimeStampedRange(pi, 2, &count, &entry));
    EXPECT_EQ(2, count);
    EXPECT_EQ(b, entry);
    EXPECT_EQ(-1, GetTimeStampedRange(pi, 3, &count, &entry));
}

TEST_F(RangeListTest, FunctionKeyRanges) {
    ProjektInfo* pi = wave.pi;
    kortest::RecordingUser user;
    EXPECT_EQ(nullptr, StoreRangeF(pi, 3));
    EXPECT_EQ(1u, user.boxes.size());  // no range marked
    SetMarkedRange(pi, 100, 900);
    PlayListEntry* f3 = StoreRangeF(pi, 3);
    ASSERT_NE(nullptr, f3);
    EXPECT_STREQ("F3", f3->ple_Name);
    SetMarkedRange(pi, 200, 300);
    EXPECT_EQ(f3, StoreRangeF(pi, 3));  // the existing one takes the new bounds
    EXPECT_EQ(200, f3->ple_SourceStart);
    EXPECT_EQ(1, pi->pi_Ranges);
    // 11..19 ask for a name; Cancel stores nothing.
    EXPECT_EQ(nullptr, StoreRangeF(pi, 12));
    // From here the dialog answers 1 with a typed name. Until this patch the question counted as
    // cancelled.
    svc::dialogsui::Patch().AskRangeName = [](ProjektInfo*, char* name, int32_t size) {
        std::snprintf(name, size, "Solo part");
        return int32_t(1);
    };
    EXPECT_STREQ("Solo part", StoreRangeF(pi, 12)->ple_Name);
    // The marked range is moved away first, so that 200 and 300 can only come from the recall.
    SetMarkedRange(pi, 5000, 6000);
    EXPECT_EQ(f3, RecallRangeF(pi, 3));
    EXPECT_EQ(200, pi->pi_RangeInfo.ri_Left);
    EXPECT_EQ(300, pi->pi_RangeInfo.ri_Right);
    EXPECT_EQ(nullptr, RecallRangeF(pi, 4));
}

TEST_F(RangeListTest, MarkersAtTheCursor) {
    ProjektInfo* pi = wave.pi;
    Marker(pi, 10, "1");
    Marker(pi, 20, "2");
    Marker(pi, 40, "4");
    // Equal ends make the marked range a cursor at 30.
    SetMarkedRange(pi, 30, 30);
    // With -1 the first free number is taken: 1, 2 and 4 exist, so the new marker is "3".
    PlayListEntry* m = SetMarkerAtCursor(pi, -1, 0, 0);
    ASSERT_NE(nullptr, m);
    EXPECT_STREQ("3", m->ple_Name);
    EXPECT_EQ(30, m->ple_SourceStart);
    // A numbered marker that exists moves and stays sorted.
    SetMarkedRange(pi, 50, 50);
    PlayListEntry* one = SetMarkerAtCursor(pi, 1, 0, 0);
    EXPECT_STREQ("1", one->ple_Name);
    EXPECT_EQ((std::vector<std::string>{"2", "3", "4", "1"}), wave.MarkerNames());
    GotoMarkerNumber(pi, 3);
    EXPECT_EQ(30, pi->pi_RangeInfo.ri_Left);
    EXPECT_EQ(30, pi->pi_RangeInfo.ri_Right);
    // Asking for a name: Cancel adds nothing and leaves a marker already at the cursor alone.
    const int32_t before = pi->pi_Markers;
    // The cursor still stands at 30 after the jump, right on marker "3". A cancelled -2 must not
    // rename or remove it.
    EXPECT_EQ(nullptr, SetMarkerAtCursor(pi, -2, 0, 0));
    EXPECT_EQ(before, pi->pi_Markers);
    EXPECT_STREQ("3", FindMarkerAt(pi, 30)->ple_Name);
    static std::string proposed;
    svc::dialogsui::Patch().AskMarkerName = [](ProjektInfo*, char* name, int32_t size, int32_t*) {
        proposed = name;
        std::snprintf(name, size, "Take 9b");
        return int32_t(1);
    };
    EXPECT_STREQ("Take 9b", SetMarkerAtCursor(pi, -2, 0, 0)->ple_Name);
    EXPECT_EQ("Marker", proposed);
    // The proposal counts up the number in the last typed name and keeps what follows it: "Take
    // 9b" becomes "Take 10b".
    SetMarkerAtCursor(pi, -2, 0, 0);
    EXPECT_EQ("Take 10b", proposed);
    // Both accepted names are added beside the marker already at the cursor, so the count grows by
    // two.
    EXPECT_EQ(before + 2, pi->pi_Markers);
}

TEST_F(RangeListTest, MarkersAtRangeBordersAndPlayUnit) {
    ProjektInfo* pi = wave.pi;
    kortest::RecordingUser user;
    EXPECT_EQ(0, SetMarkersAtRangeBorders(pi));
    EXPECT_EQ(1u, user.boxes.size());
    SetMarkedRange(pi, 100, 900);
    // This marker sits on the left border. Only "S" and "E" remain afterwards, so the border
    // marker takes its place instead of standing beside it.
    Marker(pi, 100, "old");
    EXPECT_EQ(1, SetMarkersAtRangeBorders(pi));
    EXPECT_EQ((std::vector<std::string>{"S", "E"}), wave.MarkerNames());
    ViewCalls.GetPlayPosition = [](ProjektInfo*) { return int32_t(555); };
    EXPECT_EQ(nullptr, SetMarkerAtPlayUnit(pi));  // not playing
    PlaybackRunning = 1;
    PlayListEntry* j = SetMarkerAtPlayUnit(pi);
    // Reset before the ASSERT, which leaves the test on failure and would otherwise leave playback
    // marked as running for later tests.
    PlaybackRunning = 0;
    ASSERT_NE(nullptr, j);
    EXPECT_STREQ("J", j->ple_Name);
    EXPECT_EQ(555, j->ple_SourceStart);
}

}  // namespace
