// The CD markers of a project's marker list: frame snapping, the 4-second spacing, the first
// track marker at 0, end and pause rules, numbering in position order, the TOC checks and the
// ISRC rule, on bare project records at 44100 Hz (one CD frame 588 samples).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/wiring/Wiring.h"
#include "cd/CdMarkers.h"
#include "cd/CdText.h"
#include "cd/CdTextPacks.h"
#include "cd/ProjectToc.h"
#include "core/Memory.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/TestEnv.h"
#include "core/UserServices.h"
#include "core/services/CdService.h"
#include "core/services/SettingsService.h"
#include "edit/MarkerDelete.h"
#include "midi/Smpte.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "support/Services.h"
#include "support/TempFolders.h"
#include "support/TestPaths.h"

namespace {

// Checks the CD marker functions on a project built by hand, then what is made from its markers:
// CD-TEXT packs, ".cdt" files, the printed table of contents and ".tcd" layouts. Tests place
// markers through Set and Plain, and compare the whole list through List, which reduces each
// marker to a Seen. Settings reach the code through a hook that reads the Factors map, so a test
// fills the map before the call that depends on it. CdTextFileTest adds a temporary folder and
// frees the disc record; its file tests compare the loader and saver with the functions in
// namespace before.
constexpr int32_t kFrame = 588, kFour = 176400;

// The [Factors] words a test sets; the rest keep their defaults.
std::map<std::string, int32_t>& Factors() {
    // Static because the settings hook captures nothing and has to reach the same map as the
    // tests. SetUp clears it, so words set by one test do not carry over to the next.
    static std::map<std::string, int32_t> f;
    return f;
}

struct Seen {
    int32_t position;
    std::string kind;
    int32_t track, index;
    bool operator==(const Seen&) const = default;
};
// Lets gtest print a list that does not match: a second track marker at 10 s shows as "T@441000
// 2/0".
std::ostream& operator<<(std::ostream& o, const Seen& s) {
    return o << s.kind << "@" << s.position << " " << s.track << "/" << s.index;
}

class CdMarkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Built once, with the first test that gets here, and kept until the program ends.
        static kortest::GlobalScope global;
        // The wiring goes in before IniGetInt is patched; in the other order it could put its own
        // function back over the hook.
        kortest::UseWiring(WireEngineTierProviders);
        Factors().clear();
        svc::settings::Patch().IniGetInt = [](const char* section, const char* key, int32_t fallback) {
            auto it = Factors().find(key);
            // A word counts only in the section "Factors". Other sections and words that were not
            // set give the caller's fallback, so the code under test sees its own defaults.
            return std::strcmp(section, "Factors") == 0 && it != Factors().end() ? it->second : fallback;
        };
        pi_ = new ProjektInfo{};
        ListInit(&pi_->pi_Tracks, nullptr);
        ListInit(&pi_->pi_RangeList, &pi_->pi_Ranges);
        ListInit(&pi_->pi_MarkerList, &pi_->pi_Markers);
        pi_->pi_Kind = kProjektWave;
        pi_->pi_Rate = 44100;
        // Ten minutes, 26460000 samples, which lies behind the markers these tests set. A query
        // that falls back to the wave length therefore cannot be mistaken for a marker position.
        pi_->pi_Length = 44100 * 600;
    }
    void TearDown() override {
        // The list heads and counters are members of the project, so the entries have to be freed
        // before it is deleted. SmpteOffsetMs is a global that placing a track marker can change,
        // hence the reset.
        FreePlayList(&pi_->pi_RangeList, &pi_->pi_Ranges);
        FreePlayList(&pi_->pi_MarkerList, &pi_->pi_Markers);
        delete pi_;
        SmpteOffsetMs = 0;
        kortest::ResetServices();
    }

    PlayListEntry* Set(int32_t kind, int32_t position, const char* name = "") {
        PlayListEntry* m = nullptr;
        // SetCdMarker returns a name or null, while the marker comes back through the last
        // argument. The 1 after the position keeps a refusal silent, and the 0 after that leaves
        // the range as it is; the tests of these two arguments call SetCdMarker directly.
        return SetCdMarker(pi_, kind, name, position, 1, 0, 1, 0, &m) ? m : nullptr;
    }
    PlayListEntry* Plain(int32_t position, const char* name = "plain") {
        return NewCursorEntry(pi_, CursorRequest{position, name, 1});
    }
    // Position, kind letter and numbers of every marker in list order.
    std::vector<Seen> List() const {
        std::vector<Seen> out;
        for (ListNode* n = ListFirst(&pi_->pi_MarkerList); n; n = ListNext(n)) {
            const PlayListEntry* m = FromNode<PlayListEntry>(n);
            const std::string k = IsCdTrackMarker(m) ? "T" : IsCdSubIndexMarker(m) ? "S" : IsCdPauseMarker(m) ? "P"
                                  : IsCdEndMarker(m) ? "E" : "-";
            // Only tracks and sub-indices report numbers. For other kinds zeros are filled in, so
            // whatever ple_Group or ple_Value1 holds there cannot make a comparison fail.
            out.push_back({m->ple_SourceStart, k, k == "T" || k == "S" ? int32_t(m->ple_Group) : 0,
                           k == "S" ? m->ple_Value1 : 0});
        }
        return out;
    }

    ProjektInfo* pi_ = nullptr;
};

TEST_F(CdMarkerTest, SnapsToCdFrames) {
    struct Case {
        int32_t rate, position, roundUp, snapped;
    };
    // A CD frame is rate / 75 samples: 588 at 44100, 640 at 48000, 294 at 22050. Rounding down
    // takes 641 to 640 at 48000, rounding up moves on to the next boundary, and negative positions
    // end at 0.
    const Case cases[] = {
        {44100, 0, 0, 0},           {44100, 587, 0, 0},       {44100, 588, 0, 588},
        {44100, 1175, 0, 588},      {44100, 588, 1, 1176},    // on a boundary: one frame on
        {44100, 1, 1, 588},         {44100, -5, 0, 0},        {44100, -100000, 0, 0},
        {48000, 641, 0, 640},       {48000, 640, 1, 1280},    {22050, 295, 0, 294},
        // Frame and position products beyond 32 bits.
        {44100, 2147483000, 0, 2147482428},
    };
    for (const Case& c : cases) {
        pi_->pi_Rate = c.rate;
        EXPECT_EQ(SnapToCdFrame(pi_, c.position, c.roundUp), c.snapped) << c.rate << " " << c.position;
    }
}

TEST_F(CdMarkerTest, TrackMarkersKeepFourSecondsOnBothSides) {
    const int32_t base = 441000;  // 10 s, a frame boundary
    pi_->pi_State |= kPsBonusTracks;  // no automatic marker at 0
    ASSERT_NE(Set(kCdTrack, base), nullptr);
    struct Case {
        int32_t requested;
        bool accepted;
        int32_t lands;
    };
    // The distance must be more than 4 seconds, which is 300 frames or 176400 samples, and it is
    // measured after snapping. So base + 176401 falls back to base + 176400 and is refused, while
    // base - 176401 = 264599 snaps down to 264012, which is 301 frames away and accepted.
    const Case cases[] = {
        {base + kFour + kFrame, true, base + kFour + kFrame},  // 4 s and one frame after
        {base + kFour + 1, false, 0},                          // snaps back to exactly 4 s
        {base + kFour, false, 0},
        {base - kFour, false, 0},
        {base - kFour - 1, true, base - kFour - kFrame},       // snaps down one frame further
        {base, false, 0},                                      // on the marker itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        const std::vector<Seen> before = List();
        PlayListEntry* m = Set(kCdTrack, c.requested);
        EXPECT_EQ(m != nullptr, c.accepted);
        if (!m) {
            EXPECT_EQ(List(), before) << "a refusal changes nothing";
            // The separate check has to agree with the refusal. It is given the snapped position,
            // since that is where the marker would have landed.
            EXPECT_EQ(CheckTrackMarkerSpacing(pi_, nullptr, SnapToCdFrame(pi_, c.requested, 0), 0), 0);
            continue;
        }
        EXPECT_EQ(m->ple_SourceStart, c.lands);
        // Moving the marker itself is measured without it.
        EXPECT_EQ(CheckTrackMarkerSpacing(pi_, m, c.lands, 0), 1);
        // Removed again so that the next case is measured against the marker at base alone.
        DeleteMarker(pi_, m);
    }
}

TEST_F(CdMarkerTest, TheFirstTrackMarkerBringsOneAtTheStart) {
    struct Case {
        const char* what;
        uint32_t state;
        int32_t flags3;
        int32_t requested;
        std::vector<Seen> list;
        int32_t offsetMs;
    };
    // 171990 is less than 176400 samples from the start, so markers there and at 0 could not both
    // keep the spacing; the one marker goes to 0 instead. In the last case 441000 / 44100 is 10 s,
    // which gives an offset of -10000 ms and no marker at 0.
    const Case cases[] = {
        {"within 4 s: at 0", 0, 2, 171990, {{0, "T", 1, 0}}, 0},
        {"at 10 s: one at 0 too", 0, 2, 441000, {{0, "T", 1, 0}, {441000, "T", 2, 0}}, 0},
        {"bonus tracks allowed", kPsBonusTracks, 2, 441000, {{441000, "T", 1, 0}}, 0},
        // Displayed times then count from the first track.
        {"times from the first track", 0, 0x4002, 441000, {{441000, "T", 1, 0}}, -10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rule concerns the first track marker, so each case needs an empty list. The offset
        // is cleared too, because a value left by an earlier case would hide a missing change.
        FreePlayList(&pi_->pi_MarkerList, &pi_->pi_Markers);
        pi_->pi_State = c.state;
        Factors()["Flags3"] = c.flags3;
        SmpteOffsetMs = 0;
        ASSERT_NE(Set(kCdTrack, c.requested), nullptr);
        EXPECT_EQ(List(), c.list);
        EXPECT_EQ(SmpteOffsetMs, c.offsetMs);
    }
}

TEST_F(CdMarkerTest, APlainMarkerAtTheStartKeepsTheAutomaticTrackAway) {
    Plain(0);
    // The track marker becomes track 1 although it is second in the list: a plain marker takes no
    // track number.
    ASSERT_NE(Set(kCdTrack, 441000), nullptr);
    EXPECT_EQ(List(), (std::vector<Seen>{{0, "-", 0, 0}, {441000, "T", 1, 0}}));
}

TEST_F(CdMarkerTest, EndPauseAndSubIndexRules) {
    pi_->pi_State |= kPsBonusTracks;
    ASSERT_NE(Set(kCdTrack, 0), nullptr);
    ASSERT_NE(Set(kCdEnd, 882000), nullptr);
    // A second end marker replaces the first; it rounds up, a boundary included.
    ASSERT_NE(Set(kCdEnd, 1323000), nullptr);
    // 1323000 is exactly 2250 frames, and rounding up still adds one, so the end lies at 1323588.
    EXPECT_EQ(List(), (std::vector<Seen>{{0, "T", 1, 0}, {1323000 + kFrame, "E", 0, 0}}));
    // A track marker behind the end marker takes it away.
    ASSERT_NE(Set(kCdTrack, 1764000), nullptr);
    EXPECT_EQ(List(), (std::vector<Seen>{{0, "T", 1, 0}, {1764000, "T", 2, 0}}));
    // A pause on a frame boundary moves one frame later; one where a pause is is refused.
    ASSERT_NE(Set(kCdPause, 441000), nullptr);
    // Both requests round up to the same frame: 441000 and 441010 each give 441588, where the
    // first pause already lies.
    EXPECT_EQ(Set(kCdPause, 441000 + 10), nullptr);
    // Sub-indices take the track that holds them and count from 1; none where one is.
    ASSERT_NE(Set(kCdTrack, 2205000), nullptr);
    ASSERT_NE(Set(kCdSubIndex, 2646000), nullptr);
    // This sub-index is set second but lies earlier, so it becomes 3/1 and the one at 2646000
    // moves on to 3/2. Numbers follow position, and each insertion may renumber markers that exist
    // already.
    ASSERT_NE(Set(kCdSubIndex, 2205000 + kFrame * 10), nullptr);
    // 2646003 snaps down to 2646000, which is taken.
    EXPECT_EQ(Set(kCdSubIndex, 2646000 + 3), nullptr);
    EXPECT_EQ(List(), (std::vector<Seen>{{0, "T", 1, 0},
                                         {441000 + kFrame, "P", 0, 0},
                                         {1764000, "T", 2, 0},
                                         {2205000, "T", 3, 0},
                                         {2205000 + kFrame * 10, "S", 3, 1},
                                         {2646000, "S", 3, 2}}));
    // A sub-index on a plain marker takes that marker over.
    PlayListEntry* plain = Plain(3087000);
    // The same entry is turned into a sub-index instead of being replaced, so pointers to the
    // plain marker stay valid.
    EXPECT_EQ(Set(kCdSubIndex, 3087000), plain);
    EXPECT_EQ(CountCdMarkers(pi_, 1), 3);
    // Three tracks, one pause and three sub-indices, the converted marker among them, make 7.
    EXPECT_EQ(CountCdMarkers(pi_, 0), 7);
}

TEST_F(CdMarkerTest, RenumberingSortsTheListFirst) {
    // Markers appended out of order, as a list copy or a move leaves them.
    const std::pair<int32_t, uint32_t> raw[] = {{900000, kMarkerCdTrack},    {100, kMarkerCdTrack},
                                                {950000, kMarkerCdSubIndex}, {500000, 0},
                                                {300000, kMarkerCdSubIndex}, {920000, kMarkerCdEnd},
                                                {990000, kMarkerCdTrack}};
    for (const auto& [position, flags] : raw) {
        PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
        e->ple_SourceStart = e->ple_SourceEnd = position;
        e->ple_Flags = flags;
        // Pushing entries straight into the list goes round the snapping, spacing and numbering of
        // SetCdMarker. That is how positions such as 100, no multiple of 588, get in here.
        ListPushBack(&pi_->pi_MarkerList, AsNode(e), &pi_->pi_Markers);
    }
    svc::cd::RenumberCdMarkers(pi_);  // through the engine's wiring
    // Numbers come from the sorted positions. The sub-index at 950000 still belongs to track 2,
    // because the end marker at 920000 starts no new track, and its count begins at 1 again after
    // that of track 1.
    EXPECT_EQ(List(), (std::vector<Seen>{{100, "T", 1, 0},
                                         {300000, "S", 1, 1},
                                         {500000, "-", 0, 0},
                                         {900000, "T", 2, 0},
                                         {920000, "E", 0, 0},
                                         {950000, "S", 2, 1},
                                         {990000, "T", 3, 0}}));
    EXPECT_EQ(pi_->pi_Markers, 7);
    // The marker behind the end keeps its number 3 in the list, so the highest track number and
    // this count can differ.
    EXPECT_EQ(CountCdTracks(pi_), 2) << "tracks after the end marker do not count";
}

TEST_F(CdMarkerTest, TrackQueries) {
    pi_->pi_State |= kPsBonusTracks;
    Set(kCdTrack, 441000);
    Set(kCdPause, 800000);
    Set(kCdTrack, 882000);
    PlayListEntry* m = nullptr;
    EXPECT_EQ(GetNextTrackMarker(pi_, 441000, &m, 1), 882000);
    // With 0 as the last argument a pause is an answer too. The pause asked for at 800000 was
    // rounded up to frame 1361, which is sample 800268.
    EXPECT_EQ(GetNextTrackMarker(pi_, 441000, &m, 0), SnapToCdFrame(pi_, 800000, 1));
    EXPECT_TRUE(IsCdPauseMarker(m));
    // None follows: the last such marker and the CD end (the wave length without an end marker).
    EXPECT_EQ(GetNextTrackMarker(pi_, 882000, &m, 1), pi_->pi_Length);
    // The marker and the returned position differ here: the marker is the last track, while the
    // position is the end of the CD. A caller must not take the returned value for the marker's
    // own place.
    EXPECT_EQ(m->ple_SourceStart, 882000);
    // A marker exactly at the given position counts as the previous one. Before the first track
    // the answer is 0 and the marker pointer is set to null.
    EXPECT_EQ(GetPrevTrackMarker(pi_, 882000, &m), 882000);
    EXPECT_EQ(GetPrevTrackMarker(pi_, 440999, &m), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(GetFirstCdTrackPosition(pi_), 441000);
    // The result is a signed distance to add to the position: the track at 441000 is 9000 samples
    // back, nearer than the one at 882000.
    EXPECT_EQ(NearestCdTrackOffset(pi_, 450000), 441000 - 450000);
    // An end marker keeps the track spacing too.
    EXPECT_EQ(Set(kCdEnd, 1000000), nullptr);
    ASSERT_NE(Set(kCdEnd, 1200000), nullptr);
    const int32_t end = SnapToCdFrame(pi_, 1200000, 1);
    EXPECT_EQ(GetCdEndPosition(pi_), end);
    // Measured at the end marker, the offset is not 0 but 88200 samples, 2 seconds at 44100, and
    // that is nearer than the last track 318108 samples back.
    EXPECT_EQ(NearestCdTrackOffset(pi_, end), 88200) << "the end counts with the pause after it";
    // With 0 the position must match exactly, so one sample beside the marker finds nothing; with
    // 1 the same request finds it.
    EXPECT_EQ(FindMarkerAt(pi_, 882001, 0), nullptr);
    EXPECT_EQ(FindMarkerAt(pi_, 882001, 1)->ple_SourceStart, 882000);
}

TEST_F(CdMarkerTest, RemovingCdMarkersKeepsPlainOnes) {
    pi_->pi_State |= kPsBonusTracks;
    Set(kCdTrack, 441000);
    Set(kCdSubIndex, 500000);
    Set(kCdEnd, 900000);
    Plain(600000);
    // Deleting needs two things: the marker must be the project's current one and must carry
    // kPleSelected. Afterwards the project's pointer is null, so nothing goes on using the deleted
    // entry.
    pi_->pi_CurrentMarker = Set(kCdTrack, 700000);
    EXPECT_EQ(DeleteSelectedCdMarker(pi_), 0) << "not marked selected";
    pi_->pi_CurrentMarker->ple_Flags |= kPleSelected;
    EXPECT_EQ(DeleteSelectedCdMarker(pi_), 1);
    EXPECT_EQ(pi_->pi_CurrentMarker, nullptr);
    RemoveAllCdMarkers(pi_);
    // The plain marker also stays at 600000, which is no frame boundary: snapping applies to CD
    // markers, not to plain ones.
    EXPECT_EQ(List(), (std::vector<Seen>{{600000, "-", 0, 0}}));
}

TEST_F(CdMarkerTest, IsrcRule) {
    struct Case {
        const char* text;
        int32_t valid;
        const char* after;
    };
    // An empty code is valid; otherwise 12 characters are needed, and the last seven have to be
    // digits. The X in ABCDE12345X7 and the blank in the last case break that. A valid code is
    // changed to upper case in place, while a refused one keeps its letters.
    const Case cases[] = {
        {"", 1, ""},
        {"ab-cd1234567", 1, "AB-CD1234567"},
        {"ABCDE12345X7", 0, "ABCDE12345X7"},
        {"abcde123456", 0, "abcde123456"},    // 11 characters: left as it is
        {"abcde12345678", 0, "abcde12345678"},
        {"12345 234567", 0, "12345 234567"},
    };
    for (const Case& c : cases) {
        char text[32];
        // Copied into a writable buffer because CheckIsrc may change the text it is given.
        std::snprintf(text, sizeof text, "%s", c.text);
        EXPECT_EQ(CheckIsrc(text), c.valid) << c.text;
        EXPECT_STREQ(text, c.after);
    }
}

TEST_F(CdMarkerTest, TocChecksNameTheFault) {
    kortest::RecordingUser user;
    pi_->pi_State |= kPsBonusTracks;
    PlayListEntry* one = Set(kCdTrack, 0);
    PlayListEntry* two = Set(kCdTrack, 441000);
    EXPECT_EQ(CheckTocTrackDistances(pi_), 1);
    EXPECT_EQ(CheckCdPausesAndIsrc(pi_), 1);

    SetMarkerIsrc(one, "DEABC0000001");
    // The two codes differ only in case and must still be found to be the same.
    SetMarkerIsrc(two, "deabc0000001");
    user.choiceAnswer = 2;  // Cancel
    EXPECT_EQ(CheckCdPausesAndIsrc(pi_), 0);
    ASSERT_EQ(user.questions.size(), 1u);
    EXPECT_NE(user.questions[0].find("Same ISRC code on track 1 and on track 2 !"), std::string::npos)
        << user.questions[0];
    // Answer 1 goes on in spite of the duplicate and the check passes, whereas answer 2 made it
    // fail. The same two codes are still in place for both calls.
    user.choiceAnswer = 1;  // Ignore: the rest goes unchecked for duplicates
    EXPECT_EQ(CheckCdPausesAndIsrc(pi_), 1);

    SetMarkerIsrc(two, "DEABC00000X1");
    EXPECT_EQ(CheckCdPausesAndIsrc(pi_), 0);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text.rfind("Illegal ISRC  -  Track 2  -  ", 0), 0u) << user.boxes[0].text;

    // The illegal code is taken away first. If it stayed, the check could fail on it again and the
    // two pauses would not be what is tested.
    SetMarkerIsrc(two, "");
    Set(kCdPause, 600000);
    Set(kCdPause, 700000);
    EXPECT_EQ(CheckCdPausesAndIsrc(pi_), 0);
    EXPECT_NE(user.boxes.back().text.find("2 Pause Marker cannot be one after the other"), std::string::npos);

    // A track marker moved too near the previous one (a load or a drag).
    two->ple_SourceStart = two->ple_SourceEnd = kFour - 1;
    // Both positions were written directly, since SetCdMarker would have refused them. 176399
    // samples is one short of 4 seconds, and the check measures the list as it finds it.
    EXPECT_EQ(CheckTocTrackDistances(pi_), 0);
    EXPECT_NE(user.boxes.back().text.find("The Track Marker 2 is too near"), std::string::npos);
}

TEST_F(CdMarkerTest, RefusedSpacingShowsItsMessageUnlessQuiet) {
    kortest::RecordingUser user;
    pi_->pi_State |= kPsBonusTracks;
    Set(kCdTrack, 441000);
    // Both calls ask for 442000, which snaps to 441588, one frame behind the marker. They differ
    // only in the argument after the position: 1 refuses silently, 0 shows the box, and the result
    // is null either way.
    EXPECT_EQ(SetCdMarker(pi_, kCdTrack, "x", 441000 + 1000, 1, 0, 1, 0, nullptr), nullptr);
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(SetCdMarker(pi_, kCdTrack, "x", 441000 + 1000, 0, 0, 1, 0, nullptr), nullptr);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, "Between two Track Marker must be space larger than 4 Seconds!");
}

TEST_F(CdMarkerTest, MovingTheCursorCollapsesTheRange) {
    pi_->pi_State |= kPsBonusTracks;
    pi_->pi_RangeInfo.ri_Left = 1000, pi_->pi_RangeInfo.ri_Right = 90000;
    // The second 1 after the position moves the cursor. The range from 1000 to 90000 shrinks to
    // the marker's snapped place, 85 * 588 = 49980, and not to the 50000 asked for.
    const char* name = SetCdMarker(pi_, kCdTrack, "Intro", 50000, 1, 1, 1, 0, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Intro");
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, SnapToCdFrame(pi_, 50000, 0));
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, pi_->pi_RangeInfo.ri_Left);
}

TEST_F(CdMarkerTest, ArrangeModeOnlyForVipsAndWithoutTheOverride) {
    EXPECT_EQ(IsCdArrangeMode(pi_), 0);
    pi_->pi_Kind = kProjektVip;
    EXPECT_EQ(IsCdArrangeMode(pi_), 0);
    // The project kind and kPsCdArrange are both needed, so each is added in turn. The word 0x10
    // in Flags then switches the mode off although both still hold; that last call goes through
    // the service, which shows that the wiring leads to the same rule.
    pi_->pi_State |= kPsCdArrange;
    EXPECT_EQ(IsCdArrangeMode(pi_), 1);
    Factors()["Flags"] = 0x10;
    EXPECT_EQ(svc::cd::IsCdArrangeMode(pi_), 0);
    pi_->pi_Kind = kProjektWave;
}

// Runs without the fixture, so there is no project or patched setting to lean on. CheckIsrc gives
// 1 for null because no code counts as valid, just as an empty text does.
TEST(CdMarkerNull, NullProjectsGiveNothing) {
    EXPECT_EQ(SetCdMarker(nullptr, kCdTrack, "", 0, 1, 0, 1, 0, nullptr), nullptr);
    EXPECT_EQ(CountCdMarkers(nullptr, 0), 0);
    EXPECT_EQ(GetCdEndPosition(nullptr), 0);
    EXPECT_EQ(FindMarkerAt(nullptr, 0, 1), nullptr);
    EXPECT_EQ(DeleteSelectedCdMarker(nullptr), 0);
    EXPECT_EQ(CheckIsrc(nullptr), 1);
    RenumberCdMarkers(nullptr);
    RemoveAllCdMarkers(nullptr);
}

// ---- CD-TEXT records and ".cdt" files ------------------------------------------------------

// The ".cdt" reader and writer as they were, one call into the settings layer a key: what the
// file holds and what a load gives must not move.
namespace before {

// The order of the rows is the order in which WriteSection writes the keys. The saved files are
// compared byte for byte, so moving a row changes the expected file.
const struct {
    const char* name;
    int32_t offset;
} kTextKeys[] = {{"Performer", kCdtPerformer}, {"SongWriter", kCdtSongWriter}, {"Composer", kCdtComposer},
                 {"Arranger", kCdtArranger},   {"Messages", kCdtMessage},      {"Closed", kCdtClosed},
                 {"UPCEAN", kCdtCode}};

void GetText(const plat::IniSection& keys, const char* key, char* text, int32_t size) {
    keys.GetString(key, "", text, size);
    // A value ends at its first line break character, so "a\rb" is read as "a".
    text[std::strcspn(text, "\r\n")] = 0;
}

void ReadSection(const plat::IniSection& keys, uint8_t* record) {
    // One buffer serves all the fields, so it has the size of the message field. Each read is
    // still limited to its own field's size, which is where an overlong value is cut.
    char text[kCdtMessageField];
    for (const auto& k : kTextKeys) {
        GetText(keys, k.name, text, CdTextFieldSize(k.offset));
        SetCdTextField(record, k.offset, text);
    }
    const int32_t genre = ValidCdTextGenre(keys.GetInt("GenreCode", 0));
    // The record is plain bytes, so the number is copied instead of being read through a cast
    // pointer that might be misaligned.
    std::memcpy(record + kCdtGenre, &genre, 4);
}

bool WriteSection(const plat::IniSection& keys, const char* title, const uint8_t* record) {
    bool ok = keys.WriteString("TrackTitle", title);
    // The write stands before "&& ok", so the remaining keys are still written after one has
    // failed, and the failure is kept in the result.
    for (const auto& k : kTextKeys) ok = keys.WriteString(k.name, CdTextField(record, k.offset).c_str()) && ok;
    int32_t genre = 0;
    std::memcpy(&genre, record + kCdtGenre, 4);
    return keys.WriteInt("GenreCode", ValidCdTextGenre(genre)) && ok;
}

void Load(ProjektInfo* pi, const char* path) {
    uint8_t* disc = EnsureDiscCdText(pi);
    const plat::IniHold hold(path);
    char text[kCdtTextField];
    // Noted before anything is read: a title that the project already has wins over the one in the
    // file. The other disc fields are replaced, with empty text where the key is missing.
    const bool titled = CdDiscTitle(pi)[0] != 0;
    const plat::IniSection discKeys(path, "Track0");
    ReadSection(discKeys, disc);
    if (!titled) {
        GetText(discKeys, "TrackTitle", text, kCdtTextField);
        SetCdTextField(disc, kCdtTitle, text);
    }
    GetText(discKeys, "DiscID", text, kCdtTextField);
    SetCdTextField(disc, kCdtDiscId, text);
    GetText(discKeys, "SuppGenre", text, kCdtTextField);
    SetCdTextField(disc, kCdtSuppGenre, text);
    int32_t n = 0;
    for (ListNode* node = ListFirst(&pi->pi_MarkerList); node; node = ListNext(node)) {
        PlayListEntry* m = FromNode<PlayListEntry>(node);
        if (!IsCdTrackMarker(m)) continue;
        // Sections are numbered by counting track markers in list order, with Track0 for the disc.
        // Plain markers, pauses and sub-indices are passed over and use up no number.
        const std::string section = "Track" + std::to_string(++n);
        uint8_t* record = EnsureTrackCdText(m);
        const plat::IniSection keys(path, section.c_str());
        ReadSection(keys, record);
        // The name is a fixed array. Ending it by force keeps the test for an empty name and the
        // later uses of it inside the array.
        m->ple_Name[sizeof m->ple_Name - 1] = 0;
        if (!m->ple_Name[0]) {
            GetText(keys, "TrackTitle", text, kCdtTextField);
            std::snprintf(m->ple_Name, sizeof m->ple_Name, "%s", text);
        }
    }
}

void Save(ProjektInfo* pi, const char* path) {
    uint8_t* disc = EnsureDiscCdText(pi);
    const std::string temp = std::string(path) + ".new";
    // Key writes go into whatever file is there, so a file left under this name by a save that
    // broke off would add its old sections to the new one.
    plat::DeleteFile(temp.c_str());
    plat::IniHoldWrites(temp.c_str(), true);
    const plat::IniSection discKeys(temp.c_str(), "Track0");
    WriteSection(discKeys, CdDiscTitle(pi).c_str(), disc);
    discKeys.WriteString("DiscID", CdTextField(disc, kCdtDiscId).c_str());
    discKeys.WriteString("SuppGenre", CdTextField(disc, kCdtSuppGenre).c_str());
    int32_t n = 0;
    for (ListNode* node = ListFirst(&pi->pi_MarkerList); node; node = ListNext(node)) {
        PlayListEntry* m = FromNode<PlayListEntry>(node);
        if (!IsCdTrackMarker(m)) continue;
        const std::string section = "Track" + std::to_string(++n);
        m->ple_Name[sizeof m->ple_Name - 1] = 0;
        WriteSection(plat::IniSection(temp.c_str(), section.c_str()), m->ple_Name, EnsureTrackCdText(m));
    }
    // The hold has to end before the rename, so that the writes held under the temporary name are
    // in the file when it is moved.
    plat::IniHoldWrites(temp.c_str(), false);
    plat::DeleteFile(path);
    plat::RenameFile(temp.c_str(), path);
}

}  // namespace before

class CdTextFileTest : public CdMarkerTest {
protected:
    void SetUp() override {
        CdMarkerTest::SetUp();
        std::string tmplPath = kortest::TempTemplate("kor_cdt_XXXXXX");
        char* tmpl = tmplPath.data();
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = std::string(tmpl) + "/";
    }
    void TearDown() override {
        // The base class deletes the project without freeing this record, so it has to go first.
        // Setting the pointer to null keeps the dead address out of the rest of the teardown.
        if (pi_->pi_CdData) MyGlobalFree(pi_->pi_CdData, kCdtDiscRecordBytes, 7);
        pi_->pi_CdData = nullptr;
        std::filesystem::remove_all(dir_);
        CdMarkerTest::TearDown();
    }
    static std::string Field(const uint8_t* record, int32_t offset) { return CdTextField(record, offset); }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir_;
};

// The packs of the write: disc and track texts where the encoder puts them; a text too long for
// the lead-in asks, and Cancel stops the write while OK goes on without CD-TEXT.
class AnswerBox : public UserServices {
public:
    // Keeps the text and gives back the answer chosen beforehand, so one test can play both
    // buttons and then count the questions.
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return answer;
    }
    int32_t TwoChoices(const char*, int32_t, int32_t) override { return 1; }
    std::vector<std::string> texts;
    int32_t answer = kIdOk;
};

TEST_F(CdTextFileTest, WritePacksCarryTheTextsAndATooLongTextAsks) {
    PlayListEntry* t1 = Set(kCdTrack, 0, "Intro");
    PlayListEntry* t2 = Set(kCdTrack, 44100 * 10, "Second");
    ASSERT_TRUE(t1 && t2);
    auto packs = std::make_unique<CdTextPackBuffer>();
    // No disc record and no names' records: the disc title is one blank, the tracks their names.
    ASSERT_EQ(BuildCdTextPacks(pi_, packs.get()), 1);
    ASSERT_GE(packs->pb_Count, 1);
    // A pack's text begins at byte 4 and is 12 bytes long. Disc title and track names follow each
    // other, each with its zero: 2 + 6 bytes leave room for the "Seco" of "Second". The length is
    // passed because the expected text contains zeros.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(packs->pb_Packs[0] + 4), 12),
              std::string(" \0Intro\0Seco", 12));
    const int32_t genre = 9;
    std::memcpy(EnsureDiscCdText(pi_) + kCdtGenre, &genre, 4);
    SetCdTextField(pi_->pi_CdData, kCdtDiscId, "ID-7");
    ASSERT_EQ(BuildCdTextPacks(pi_, packs.get()), 1);
    bool discId = false, genrePack = false;
    for (int32_t i = 0; i < packs->pb_Count; ++i) {
        // Byte 0 is the CD-TEXT pack type, 0x86 for the disc ID and 0x87 for the genre. The genre
        // code is two bytes with the high one first, so 9 stands in byte 5.
        discId = discId || packs->pb_Packs[i][0] == 0x86;
        genrePack = genrePack || (packs->pb_Packs[i][0] == 0x87 && packs->pb_Packs[i][5] == 9);
    }
    EXPECT_TRUE(discId && genrePack);

    AnswerBox user;
    // The box is a local object, so the earlier services have to be put back before it goes out of
    // scope; the installed pointer would otherwise outlive it.
    UserServices* previous = GetUserServices();
    InstallUserServices(&user);
    // With the two markers from above this makes 40 tracks, 10 seconds apart. 40 messages of 511
    // characters are 20440, and at 12 a pack they would need more than 1700 packs.
    for (int32_t t = 2; t < 40; ++t) Set(kCdTrack, 44100 * 10 * t, "x");
    for (int32_t t = 1; t <= 40; ++t)
        SetCdTextField(EnsureTrackCdText(NthCdTrackMarker(pi_, t)), kCdtMessage, std::string(511, 'm').c_str());
    user.answer = kIdCancel;
    EXPECT_EQ(BuildCdTextPacks(pi_, packs.get()), 0);
    user.answer = kIdOk;
    EXPECT_EQ(BuildCdTextPacks(pi_, packs.get()), 1);
    // The result 1 only means that the write may go on. Whether there is any CD-TEXT has to be
    // read from pb_Count.
    EXPECT_EQ(packs->pb_Count, 0) << "going on without CD-TEXT";
    ASSERT_EQ(user.texts.size(), 2u);
    EXPECT_EQ(user.texts[0].rfind("ERROR: Cannot convert CD TEXT information.", 0), 0u);
    InstallUserServices(previous);
}

TEST_F(CdTextFileTest, SavedFileHoldsEverySectionAndReadsBackWhole) {
    PlayListEntry* t1 = Set(kCdTrack, 0, "Intro");
    PlayListEntry* t2 = Set(kCdTrack, 44100 * 10, "Second");
    PlayListEntry* t3 = Set(kCdTrack, 44100 * 20, "");
    ASSERT_TRUE(t1 && t2 && t3);
    uint8_t* disc = EnsureDiscCdText(pi_);
    SetCdTextField(disc, kCdtTitle, "The Album");
    SetCdTextField(disc, kCdtPerformer, "Band");
    SetCdTextField(disc, kCdtDiscId, "ID-7");
    SetCdTextField(disc, kCdtSuppGenre, "Ambient");
    const int32_t genre = 9;
    std::memcpy(disc + kCdtGenre, &genre, 4);
    // 600 characters are offered and 511 are kept: the cut happens when the field is set, before
    // the file is written.
    SetCdTextField(EnsureTrackCdText(t2), kCdtMessage, std::string(600, 'm').c_str());
    SetCdTextField(t2->ple_CdText, kCdtCode, "DEA123456789");
    const std::string path = dir_ + "a.cdt";
    ASSERT_EQ(SaveCdtFile(pi_, path.c_str()), 1);
    // Every track marker now has a record; sections Track0..Track3 in marker order.
    EXPECT_TRUE(t1->ple_CdText && t3->ple_CdText);
    const std::string text = Slurp(path);
    for (const char* s : {"[Track0]", "[Track1]", "[Track2]", "[Track3]", "TrackTitle=Second", "DiscID=ID-7",
                          "SuppGenre=Ambient", "GenreCode=9", "UPCEAN=DEA123456789"})
        EXPECT_NE(text.find(s), std::string::npos) << s;
    EXPECT_EQ(text.find("[Track4]"), std::string::npos);
    EXPECT_EQ(Field(t2->ple_CdText, kCdtMessage), std::string(511, 'm'));

    // Into a project whose names and title are set: those stay, the rest comes from the file.
    std::memset(disc, 0, kCdtDiscRecordBytes);
    SetCdTextField(disc, kCdtTitle, "Kept Title");
    // The records are cleared, so a text found after the load can only have come from the file.
    // The track names stay, because loading must not replace them.
    for (PlayListEntry* m : {t1, t2, t3}) std::memset(m->ple_CdText, 0, kCdtTrackRecordBytes);
    std::snprintf(t2->ple_Name, sizeof t2->ple_Name, "Kept");
    ASSERT_EQ(LoadCdtFile(pi_, path.c_str()), 1);
    EXPECT_EQ(CdDiscTitle(pi_), "Kept Title");
    EXPECT_EQ(Field(disc, kCdtPerformer), "Band");
    EXPECT_EQ(Field(disc, kCdtDiscId), "ID-7");
    EXPECT_EQ(std::string(t1->ple_Name), "Intro");
    EXPECT_EQ(std::string(t2->ple_Name), "Kept");
    EXPECT_EQ(Field(t2->ple_CdText, kCdtMessage), std::string(511, 'm'));
    EXPECT_EQ(Field(t2->ple_CdText, kCdtCode), "DEA123456789");
    int32_t g = -1;
    std::memcpy(&g, disc + kCdtGenre, 4);
    EXPECT_EQ(g, 9);
    // Saving over the file replaces it whole.
    RemoveAllCdMarkers(pi_);
    ASSERT_EQ(SaveCdtFile(pi_, path.c_str()), 1);
    // With no track markers left only the disc section is written. A save that merged its keys
    // into the existing file would have kept [Track1].
    EXPECT_EQ(Slurp(path).find("[Track1]"), std::string::npos);
}

// Files of every shape (keys in any order, twice, spaced, in other case, sections repeated or
// missing, CR LF, texts too long for their fields or holding a carriage return, genres out of
// the list) read into the same starting state, with and without a disc title, then saved:
// the records, names and bytes are those of the one-call-a-key reader and writer.
TEST_F(CdTextFileTest, LoadsAndSavesAsTheOneKeyAtATimeCalls) {
    // Two tracks without a name and one with, so both ways through the name rule are taken on each
    // load.
    PlayListEntry* tracks[3] = {Set(kCdTrack, 0, ""), Set(kCdTrack, 44100 * 10, "named"), Set(kCdTrack, 44100 * 20, "")};
    ASSERT_TRUE(tracks[0] && tracks[1] && tracks[2]);
    // The order is relied on below: the first 9 names are the keys of a saved track section, and
    // the first 11 add the two that belong to Track0. The rest try blanks, other case and an
    // unknown key.
    const std::vector<std::string> names = {"TrackTitle", "Performer", "SongWriter", "Composer", "Arranger", "Messages",
                                            "Closed", "UPCEAN", "GenreCode", "DiscID", "SuppGenre", " performer ",
                                            "GENRECODE", "Other"};
    // The last value contains a zero byte, so its length is given as 25; without it the string
    // would end after "a zero".
    const std::vector<std::string> values = {"", "x", "Band", std::string(600, 'm'), std::string(130, 't'), "a\rb",
                                             " spaced ", "9", "77", "0x9", "-1", "abc", "=eq", "0123456\r89",
                                             "a performer\rand a carriage return", std::string("a zero\0inside a long text", 25)};
    // A fixed seed, so that the file number shown by a failure leads to the same file on the next
    // run.
    std::mt19937 rng(83);
    std::vector<std::string> files;
    // The two stored files come first, so they are numbers 0 and 1 in a failure message and the
    // generated ones begin at 2.
    for (const char* seed : {"carriage-return-in-value.cdt", "three.cdt"}) files.push_back(Slurp(std::string(kortest::SourceDir()) + "/fuzz/corpus/cdt/" + seed));
    for (int f = 0; f < 100; ++f) {
        const char* eol = f % 7 == 3 ? "\r\n" : "\n";
        std::string text;
        for (int sec = 0; sec < 5; ++sec) {
            // About one section in six is left out, and files with f % 9 == 4 have their sections
            // in reverse. Five sections can appear for three tracks, so the loaders also meet some
            // that they must ignore.
            if (rng() % 6 == 0) continue;
            text += "[Track" + std::to_string(f % 9 == 4 ? 4 - sec : sec) + "]" + eol;
            if (f % 3 == 0)  // in a save's order
                for (int k = 0; k < (sec ? 9 : 11); ++k) text += names[size_t(k)] + "=" + values[rng() % values.size()] + eol;
            for (int i = int(rng() % 12); i > 0; --i) text += names[rng() % names.size()] + "=" + values[rng() % values.size()] + eol;
        }
        // Drops the last character, so some files end without a complete line break.
        if (f % 11 == 5 && !text.empty()) text.pop_back();
        files.push_back(text);
    }
    // Empty records, or records full of an earlier text's bytes (no title): a field read is
    // cleared past its text.
    const auto start = [&](bool titled, bool filled) {
        std::memset(EnsureDiscCdText(pi_), filled ? 'z' : 0, kCdtDiscRecordBytes);
        // The title is set after the fill, since a title full of z would count as present and the
        // untitled case would not be tested.
        SetCdTextField(pi_->pi_CdData, kCdtTitle, titled ? "Kept Title" : "");
        for (int t = 0; t < 3; ++t) {
            std::memset(EnsureTrackCdText(tracks[t]), filled ? 'z' : 0, kCdtTrackRecordBytes);
            std::snprintf(tracks[t]->ple_Name, sizeof tracks[t]->ple_Name, "%s", t == 1 ? "named" : "");
        }
    };
    const auto state = [&] {
        std::string s(reinterpret_cast<const char*>(pi_->pi_CdData), kCdtDiscRecordBytes);
        // The whole record is compared, not just its texts, so bytes left behind a shorter text
        // count as a difference. The mark after each name keeps it apart from the next record.
        for (PlayListEntry* m : tracks)
            s += std::string(reinterpret_cast<const char*>(m->ple_CdText), kCdtTrackRecordBytes) + m->ple_Name + '\1';
        return s;
    };
    for (size_t f = 0; f < files.size(); ++f) {
        const std::string path = dir_ + "in.cdt";
        std::ofstream(path, std::ios::binary) << files[f];
        // Four starting states a file, and the same one is rebuilt before each of the two loaders;
        // otherwise the second would begin with the first one's result.
        for (const bool filled : {true, false})
            for (const bool titled : {false, true}) {
                start(titled, filled);
                before::Load(pi_, path.c_str());
                const std::string want = state();
                start(titled, filled);
                ASSERT_EQ(LoadCdtFile(pi_, path.c_str()), 1);
                ASSERT_EQ(state(), want) << f << (titled ? " titled" : "") << (filled ? " filled" : "");
            }
        const std::string saved[2] = {dir_ + "old.cdt", dir_ + "new.cdt"};
        // Both savers get the project as the last load left it, which began with empty records and
        // the title "Kept Title".
        before::Save(pi_, saved[0].c_str());
        ASSERT_EQ(SaveCdtFile(pi_, saved[1].c_str()), 1);
        ASSERT_EQ(Slurp(saved[1]), Slurp(saved[0])) << f;
    }
}

TEST_F(CdTextFileTest, MissingKeysEmptyFieldsAndBadValuesAreBounded) {
    PlayListEntry* t1 = Set(kCdTrack, 0, "");
    ASSERT_TRUE(t1);
    // The file's [Track1] has no Performer key. A load has to empty this field and not keep the
    // earlier text, or the texts of two files would mix.
    SetCdTextField(EnsureTrackCdText(t1), kCdtPerformer, "old");
    const std::string path = dir_ + "b.cdt";
    // Values are cut to fit and the load still succeeds: 300 characters become 127, 100 become 63,
    // and the unknown genre 77 becomes 0.
    std::ofstream(path) << "[Track0]\nTrackTitle=" << std::string(300, 't') << "\nGenreCode=77\nClosed="
                        << std::string(100, 'c') << "\n[Track1]\nComposer=Comp\n";
    ASSERT_EQ(LoadCdtFile(pi_, path.c_str()), 1);
    EXPECT_EQ(CdDiscTitle(pi_), std::string(127, 't'));
    EXPECT_EQ(Field(pi_->pi_CdData, kCdtClosed), std::string(63, 'c'));
    int32_t g = -1;
    std::memcpy(&g, pi_->pi_CdData + kCdtGenre, 4);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(Field(t1->ple_CdText, kCdtPerformer), "");
    EXPECT_EQ(Field(t1->ple_CdText, kCdtComposer), "Comp");
    EXPECT_EQ(LoadCdtFile(pi_, (dir_ + "missing.cdt").c_str()), 0);
    EXPECT_EQ(LoadCdtFile(pi_, dir_.c_str()), 0);  // a folder is no file to read
    // A save that cannot be written reports it and leaves nothing behind.
    EXPECT_EQ(SaveCdtFile(pi_, (dir_ + "no/such/folder/c.cdt").c_str()), 0);
}

TEST_F(CdTextFileTest, CopyToAllTracksFillsTheOtherTrackRecords) {
    PlayListEntry* t1 = Set(kCdTrack, 0, "a");
    PlayListEntry* t2 = Set(kCdTrack, 44100 * 10, "b");
    ASSERT_TRUE(t1 && t2);
    EXPECT_EQ(OtherTrackHasCdText(pi_, 1), 0);
    uint8_t* r1 = EnsureTrackCdText(t1);
    const int32_t one = 1;
    // The first 4 bytes of a track record hold its track number, which says nothing about whether
    // the record has any text.
    std::memcpy(r1, &one, 4);
    SetCdTextField(r1, kCdtPerformer, "P");
    SetCdTextField(r1, kCdtClosed, "C");
    SetCdTextField(r1, kCdtCode, "ISRC00000001");
    EXPECT_EQ(OtherTrackHasCdText(pi_, 1), 0);
    // The track named in the call is left out of the search: seen from track 2 the texts of track
    // 1 count, seen from track 1 they do not.
    EXPECT_EQ(OtherTrackHasCdText(pi_, 2), 1);
    EXPECT_EQ(CopyCdTextToAllTracks(pi_, 1), 1);
    EXPECT_EQ(Field(t2->ple_CdText, kCdtPerformer), "P");
    EXPECT_EQ(Field(t2->ple_CdText, kCdtClosed), "C");
    // The ISRC belongs to its track.
    EXPECT_EQ(Field(t2->ple_CdText, kCdtCode), "");
    int32_t t = 0;
    std::memcpy(&t, t2->ple_CdText, 4);
    // The copy gives each target its own number, 2 here, and not the 1 of the record it was taken
    // from.
    EXPECT_EQ(t, 2);
}

}  // namespace

namespace {

TEST_F(CdMarkerTest, CdTimeFromSamplesIsExact) {
    // Frames are samples * 75 / rate, rounded down: 639 at 48000 gives 0.998 and so 0, 640 gives
    // 1. Minutes run past 99, and the sign stands before the whole time. 264600000 * 75 no longer
    // fits in 32 bits.
    const struct { int64_t samples; int32_t rate; const char* text; } cases[] = {
        {587, 44100, "00:00:00"},  {588, 44100, "00:00:01"},      {88200, 44100, "00:02:00"},
        {-88200, 44100, "-00:02:00"}, {44100LL * 6000, 44100, "100:00:00"}, {96000, 48000, "00:02:00"},
        {639, 48000, "00:00:00"},  {640, 48000, "00:00:01"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatSamplesAsCdTime(c.samples, c.rate), c.text) << c.samples << " at " << c.rate;
}

// The disc options in the disc record: the first track outside 1..99 reads 1, and 1 is stored as
// the record's 0 so an older record is written back unchanged; title and code cut to their fields.
TEST_F(CdMarkerTest, DiscOptionsLiveInTheDiscRecord) {
    EXPECT_EQ(FirstCdTrackNumber(pi_), 1) << "no record";
    const struct { int32_t given; int32_t read; int32_t stored; } cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 2}, {99, 99, 99},
                                                                             {100, 1, 0}, {-5, 1, 0}};
    const std::string longTitle(200, 'T');
    for (const auto& c : cases) {
        ASSERT_EQ(SetCdDiscOptions(pi_, longTitle.c_str(), "12345678901234567", c.given), 1);
        // Starts at a value that no case expects, so a copy that did not happen would show.
        int32_t word = -1;
        std::memcpy(&word, pi_->pi_CdData + kCdtTrackNumber, 4);
        EXPECT_EQ(FirstCdTrackNumber(pi_), c.read) << c.given;
        EXPECT_EQ(word, c.stored) << c.given;
    }
    EXPECT_EQ(CdDiscTitle(pi_), std::string(127, 'T'));
    // Of the 17 digits given, the 13 that a UPC/EAN code can have are kept.
    EXPECT_EQ(CdCatalog(pi_), "1234567890123");
    // This test uses the plain marker fixture, whose teardown does not free the disc record, so it
    // is done here.
    MyGlobalFree(pi_->pi_CdData, kCdtDiscRecordBytes, 7);
    pi_->pi_CdData = nullptr;
}

// The table of contents of a 48 kHz project: the start pause scaled to the rate, so track 1
// still lies at 00:02:00; without "Show Pauses" a pause gives no row and no track number; a long
// title is cut only with the flag columns.
TEST_F(CdMarkerTest, TocListingAt48kHz) {
    // Set before the first marker, because snapping and spacing depend on the rate: a frame is now
    // 640 samples.
    pi_->pi_Rate = 48000;
    pi_->pi_Length = 48000 * 60;
    const std::string title40(40, 'x');
    ASSERT_NE(Set(kCdTrack, 0), nullptr);
    ASSERT_NE(Set(kCdTrack, 48000 * 5, title40.c_str()), nullptr);
    ASSERT_NE(Set(kCdSubIndex, 48000 * 8), nullptr);
    ASSERT_NE(Set(kCdPause, 48000 * 12), nullptr);
    ASSERT_NE(Set(kCdTrack, 48000 * 14), nullptr);
    ASSERT_NE(Set(kCdEnd, 48000 * 20), nullptr);
    const std::string head = "\t\t\t\t\t\tDate:  today\r\nCD Title:\t\r\nUPC/EAN Code:\t\r\n\r\n\r\n T\t  I\t\tPosition\tLength\tTitle";
    // The end at 20 s rounds up by one frame and comes after the 2 s start pause, hence 00:22:01.
    // Without pauses the three track lengths add up: 5:00 + 7:01 + 6:01 = 18:02.
    const std::string tail = "\t02\tCD End\t00:22:01\t\t\t\t\t\t\t\t \r\n\r\n\r\nTotal length:\t\t00:22:01\r\n"
                             "Total length without pauses:\t00:18:02\r\n";
    // The start pause is given in 44100 Hz samples: 88200 is 2 s and counts as 96000 here. Track 2
    // ends at the pause, not at track 3; the pause was rounded up to 12 s and one frame, so from 5
    // s on the length is 00:07:01.
    EXPECT_EQ(TocListing(pi_, 0, "today", 88200),
              head + "\t\t\t\t\t\t \r\n01\t01\tTrack\t00:02:00\t00:05:00\t\r\n02\t01\tTrack\t00:07:00\t00:07:01\t" + title40 +
                  "\r\n\t02\tIndex\t00:10:00\t\t\r\n03\t01\tTrack\t00:16:00\t00:06:01\t\r\n" + tail);
    // With the flag columns the title of 40 characters is shortened to 34 and three dots, 37 in
    // all.
    EXPECT_EQ(TocListing(pi_, kTocTrackFlags, "today", 88200),
              head + "\tProt/Gen/Pre/ISRC\t \r\n01\t01\tTrack\t00:02:00\t00:05:00\t\tno\tno\tno\t\r\n02\t01\tTrack\t00:07:00\t00:07:01\t" +
                  std::string(34, 'x') + "...\tno\tno\tno\t\r\n\t02\tIndex\t00:10:00\t\t\r\n"
                  "03\t01\tTrack\t00:16:00\t00:06:01\t\tno\tno\tno\t\r\n" + tail);
}

}  // namespace

namespace {

// A ".tcd" layout read back as written; a count larger than the bytes hold reads only the whole
// records there; another magic is no layout.
TEST_F(CdMarkerTest, TcdLayoutReadsBackWithinItsBytes) {
    ASSERT_NE(Set(kCdTrack, 0, "One"), nullptr);
    PlayListEntry* two = Set(kCdTrack, 44100 * 5, "Two");
    ASSERT_NE(two, nullptr);
    two->ple_Flags |= kMarkerCopyProtection;
    ASSERT_EQ(SetMarkerIsrc(two, "DEABC1234567"), 1);
    SetCdTextField(EnsureTrackCdText(two), kCdtPerformer, "Band");
    const std::string bytes = BuildTcdLayout(pi_, "/x/disc.wav", 44, 1000, 88200);
    TcdLayout layout;
    ASSERT_TRUE(ParseTcdLayout(bytes, &layout));
    EXPECT_EQ(layout.audioPath, "/x/disc.wav");
    EXPECT_EQ(layout.dataOffset, 44u);
    ASSERT_EQ(layout.records.size(), 2u);
    // 88200 samples of start pause are 150 frames, and 5 s after that are another 375. Positions
    // in the layout therefore include the pause that the project's own markers do not have.
    EXPECT_EQ(layout.records[0].frames, 150);
    EXPECT_EQ(layout.records[1].frames, 150 + 375);
    EXPECT_EQ(layout.records[1].name, "Two");
    EXPECT_EQ(layout.records[1].isrc, "DEABC1234567");
    EXPECT_TRUE(layout.records[1].copyProt);
    EXPECT_EQ(CdTextField(reinterpret_cast<const uint8_t*>(layout.records[1].trackRecord.data()), kCdtPerformer), "Band");

    std::string lying = bytes;
    // The count is stored low byte first: 0xE8 + 3 * 256 = 232 + 768 = 1000, while the file still
    // holds two records. The parser has to be bounded by the bytes that are there.
    lying[1040] = char(0xE8), lying[1041] = 0x03;  // 1000 records
    ASSERT_TRUE(ParseTcdLayout(lying, &layout));
    EXPECT_EQ(layout.records.size(), 2u);
    // One byte less breaks only the last record, and the first is still returned. A short file is
    // thus no failure in itself, so callers have to look at the number of records.
    ASSERT_TRUE(ParseTcdLayout(lying.substr(0, lying.size() - 1), &layout));
    EXPECT_EQ(layout.records.size(), 1u) << "a cut record is not read";
    std::string other = bytes;
    // Changes one character at the start of the file and nothing else, so the refusal can only
    // come from the magic.
    other[3] = 'X';
    EXPECT_FALSE(ParseTcdLayout(other, &layout));
    EXPECT_FALSE(ParseTcdLayout("CDif", &layout)) << "shorter than its header";
}

}  // namespace
