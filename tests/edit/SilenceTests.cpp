// Silence detection on fixtures of tones and gaps made here: markers at the onsets (names,
// spacing, the short-burst rule, add time), in a virtual project's object with splitting,
// strip silence's pieces, remove silence's "S"/"E" pairs for each sample format, and the number
// of silences against sox's silence effect on the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/Lists.h"
#include "core/Overview.h"
#include "core/PlayListEntry.h"
#include "core/RangeLists.h"
#include "core/UserServices.h"
#include "edit/MarkerDelete.h"
#include "edit/Silence.h"
#include "edit/WaveUndo.h"
#include "project/VipTestEnv.h"
#include "project/WavTestEnv.h"

#include <sndfile.h>

using namespace edittest;

namespace {

constexpr int32_t kRate = 8000;
// Frames in one second; positions below are sums of these, held in 64 bits.
constexpr int64_t kSec = kRate;

// A signal as pieces: `frames` of a 250 Hz tone at `level`, or of a constant `level` when
// tone is false (0: digital silence).
struct Piece {
    int64_t frames;
    float level;
    bool tone;
};
// Seconds are cut to whole frames: 0.05 s gives 400.
Piece Gap(double seconds) { return {int64_t(seconds * kSec), 0, false}; }
Piece Tone(double seconds, float level = 16000) { return {int64_t(seconds * kSec), level, true}; }
// Takes frames, not seconds, so that a test can hit a length or a level exactly.
Piece Dc(int64_t frames, float level) { return {frames, level, false}; }

struct Signal {
    std::vector<float> values;  // interleaved
    std::vector<int64_t> onsets;  // frames where a tone starts
};
// `at` counts frames, not values, so the onsets hold for stereo as well. Only tone pieces enter an
// onset: a loud Dc piece ends a silence without being listed. The scale is applied last and leaves
// the onsets alone.
Signal Build(const std::vector<Piece>& pieces, int32_t channels = 1, float scale = 1) {
    Signal s;
    int64_t at = 0;
    for (const Piece& p : pieces) {
        if (p.tone) s.onsets.push_back(at);
        // i starts again with each piece, so every tone begins at the same phase, at its peak.
        for (int64_t i = 0; i < p.frames; ++i, ++at) {
            // A quarter period in: the tone's first value is already loud.
            const float v = p.tone ? float(p.level * std::sin(2 * M_PI * (double(i) / 32.0 + 0.25))) : p.level;
            // All channels carry the same value.
            for (int32_t c = 0; c < channels; ++c) s.values.push_back(v * scale);
        }
    }
    return s;
}

struct Mark {
    int32_t position;
    std::string name;
};
// Copies positions and names out in list order, so the result stays usable after the markers are
// deleted.
std::vector<Mark> Markers(ProjektInfo* pi) {
    std::vector<Mark> out;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = FromNode<PlayListEntry>(n);
        out.push_back({m->ple_SourceStart, m->ple_Name});
    }
    return out;
}

// Installs itself for as long as it lives. As a member of the fixture it is in place before SetUp
// and still there during TearDown. TwoChoices answers without recording, so `messages` counts the
// plain boxes alone.
struct Boxes : UserServices {
    std::vector<std::string> messages;
    Boxes() { InstallUserServices(this); }
    ~Boxes() override { InstallUserServices(nullptr); }
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        messages.emplace_back(text);
        return kIdOk;
    }
    int32_t TwoChoices(const char*, int32_t, int32_t) override { return 1; }
};

class SilenceTest : public ::testing::Test {
protected:
    // The undo levels are needed by the tests that take a step back or count the undo copies.
    void SetUp() override {
        settings_ = std::make_unique<wavtest::Settings>();
        settings_->Set("Factors/PhysicalUndoLevels", 10);
        ResetEditFlags();
    }
    // The projects go first, while the settings are still in place.
    void TearDown() override {
        viptest::DeleteAllProjekts();
        ResetEditFlags();
        settings_.reset();
    }
    // Values are expected interleaved and already in the scale of a track with `bits` bits; the
    // frame count is their number divided by the channels. Null if the project could not be made.
    // The overview is built last, from the samples just written.
    ProjektInfo* Make(const Signal& s, int32_t channels = 1, int32_t bits = 16) {
        const std::string name = "s" + std::to_string(count_++) + ".RAP";
        ProjektInfo* pi = wavtest::MakeProject(folder_.path, name.c_str(), bits, channels, 1,
                                               int64_t(s.values.size()) / channels, true, kRate);
        if (!pi) return nullptr;
        WriteValues(Track(pi, 0), 0, s.values);
        BuildProjektPeaks(pi, 0, pi->pi_Length);
        return pi;
    }
    std::unique_ptr<wavtest::Settings> settings_;
    Folder folder_;
    Boxes boxes_;
    int32_t count_ = 0;
};

// 32767 * 10^(dB/20), cut and not rounded: -50 dB gives 103.6 and reads 103, -60 dB gives 32.8 and
// reads 32.
TEST_F(SilenceTest, LevelsInDecibelsBecomeSixteenBitThresholds) {
    EXPECT_EQ(SilenceLevel(-30), 1036);
    EXPECT_EQ(SilenceLevel(-60), 32);
    EXPECT_EQ(SilenceLevel(-50), 103);
    EXPECT_EQ(SilenceLevel(0), 32767);
}

// Each row checks which onsets keep a marker. A new marker needs 30 s from the last one: gaps of
// 30 s after tones of 3 s put the onsets 33 s apart, while a gap of 10 s puts the second at 15 s,
// only 13 s after the first.
TEST_F(SilenceTest, MarkersLieAtTheOnsetsAfterLongSilences) {
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        int32_t channels;
        // Indices into Signal::onsets. Dc pieces are not in that list, so in the rows with a Dc
        // burst index 1 is the last tone.
        std::vector<int32_t> tones;  // which onsets get a marker
    };
    // fs/4 is 2000 frames. The burst of 0.1 s has 800: it takes away the marker at 2 s and gets
    // none itself, which leaves the last tone. The burst of 0.5 s has 4000, so the marker at 2 s
    // stays; the burst at 20 s is too near to it, the tone at 35.5 s is not. T is 1036, the
    // threshold at -30 dB, and 128 frames at 4145 are again a short burst.
    const Case cases[] = {
        {"three tones 33 s apart", {Gap(2), Tone(3), Gap(30), Tone(3), Gap(30), Tone(3), Gap(2)}, 1, {0, 1, 2}},
        {"stereo: values of 64 frames", {Gap(2), Tone(3), Gap(30), Tone(3), Gap(2)}, 2, {0, 1}},
        {"a second silence within 30 s of the last marker", {Gap(2), Tone(3), Gap(10), Tone(3), Gap(2)}, 1, {0}},
        {"a burst shorter than fs/4 takes the marker before it",
         {Gap(2), Tone(3), Gap(15), Tone(0.1), Gap(15), Tone(3), Gap(2)}, 1, {2}},
        {"a burst of fs/4 or more keeps it", {Gap(2), Tone(3), Gap(15), Tone(0.5), Gap(15), Tone(3), Gap(2)}, 1, {0, 2}},
        {"inside a silence 4 x T = 4144 stays silent",
         {Gap(2), Tone(3), Gap(15), Dc(128, 4144), Gap(15), Tone(3), Gap(2)}, 1, {0, 1}},
        {"4145 ends it: a burst", {Gap(2), Tone(3), Gap(15), Dc(128, 4145), Gap(15), Tone(3), Gap(2)}, 1, {1}},
        {"no silence at the start: no marker there", {Tone(3), Gap(30), Tone(3), Gap(2)}, 1, {1}},
    };
    // A fresh project for each row, so that no marker of an earlier row is counted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Signal s = Build(c.pieces, c.channels);
        ProjektInfo* pi = Make(s, c.channels);
        ASSERT_NE(pi, nullptr);
        // A start value no position can have: the check for 0 or more shows that the call wrote
        // it.
        int64_t silence = -2;
        const int32_t made = SetMarkersOnSilenceDb(pi, nullptr, nullptr, -30, 500, 0, 0, "", 0, 0, &silence);
        const std::vector<Mark> m = Markers(pi);
        // Asserted, not expected: the loop below indexes both lists by the same k.
        ASSERT_EQ(made, int32_t(c.tones.size()));
        ASSERT_EQ(m.size(), c.tones.size());
        // Silence 1 s: the onset of the tone that ends the last long silence lies beyond it.
        std::vector<int64_t> toneOnsets;
        for (size_t i = 0; i < s.onsets.size(); ++i) toneOnsets.push_back(s.onsets[i]);
        for (size_t k = 0; k < m.size(); ++k) {
            const int64_t want = toneOnsets[size_t(c.tones[k])];
            // Onsets are found to within one overview value, which spans 128 samples: 128 frames
            // in mono, 64 in stereo.
            EXPECT_LE(std::llabs(m[k].position - want), 128 / c.channels) << "marker " << k << " at " << m[k].position;
        }
        EXPECT_GE(silence, 0) << "the last silence start is reported";
    }
}

TEST_F(SilenceTest, NamesNumbersAddTimeAndTheMinimumLength) {
    const Signal s = Build({Gap(2), Tone(3), Gap(30), Tone(3), Gap(2)});
    ProjektInfo* pi = Make(s);
    ASSERT_EQ(2, SetMarkersOnSilenceDb(pi, nullptr, nullptr, -30, 500, 1, 100, "Cut", 0, 0, nullptr));
    std::vector<Mark> m = Markers(pi);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].name, "Cut1");
    EXPECT_EQ(m[1].name, "Cut2");
    // The onset lies at 35 s, frame 280000; 100 ms are 800 frames, so the marker belongs near
    // 279200.
    EXPECT_LE(std::llabs(m[1].position - (s.onsets[1] - 800)), 128) << "100 ms before the onset";

    // Add time beyond the project start: at 0.
    ProjektInfo* early = Make(s);
    // 3000 ms are 24000 frames, more than the 16000 before the first onset. The marker is held at
    // 0 and still counts.
    ASSERT_EQ(2, SetMarkersOnSilenceDb(early, nullptr, nullptr, -30, 500, 0, 3000, "", 0, 0, nullptr));
    EXPECT_EQ(Markers(early)[0].position, 0);
    // With an empty prefix the name is the bare number.
    EXPECT_EQ(Markers(early)[0].name, "0");

    // A silence of exactly the minimum (in whole overview values) sets no marker; one frame less
    // as the minimum does.
    const Signal aligned = Build({Dc(4096, 0), Tone(2)});
    // The silence has to be longer than the minimum, not equal to it.
    for (const auto& [minimum, want] : {std::pair<int64_t, int32_t>{4096, 0}, {4095, 1}}) {
        ProjektInfo* p = Make(aligned);
        SilenceMarkerParams params;
        params.minFrames = minimum;
        EXPECT_EQ(SetMarkersOnSilence(p, nullptr, nullptr, params, nullptr), want) << minimum;
    }

    // The marked range limits the search; an empty project has nothing to search.
    ProjektInfo* ranged = Make(s);
    // The range from 10 to 40 s leaves out the onset at 2 s and holds the one at 35 s.
    ranged->pi_RangeInfo.ri_Left = int32_t(10 * kSec), ranged->pi_RangeInfo.ri_Right = int32_t(40 * kSec);
    EXPECT_EQ(1, SetMarkersOnSilenceDb(ranged, nullptr, nullptr, -30, 500, 0, 0, "", 0, 0, nullptr));
}

TEST_F(SilenceTest, CdModeSetsUnnamedCdTrackMarkers) {
    const Signal s = Build({Gap(2), Tone(3), Gap(30), Tone(3), Gap(2)});
    ProjektInfo* pi = Make(s);
    // The prefix "x" is passed on purpose: CD mode ignores it, as the empty names show.
    ASSERT_EQ(2, SetMarkersOnSilenceDb(pi, nullptr, nullptr, -30, 500, 0, 0, "x", 1, 0, nullptr));
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = FromNode<PlayListEntry>(n);
        EXPECT_TRUE(m->ple_Flags & kMarkerCdTrack);
        EXPECT_STREQ(m->ple_Name, "");
    }
    // Deleting in CD mode takes the CD track markers only; mask 0 the plain ones.
    NewCursorEntry(pi, CursorRequest{100, "plain", 1});
    // The mask picks the kind of marker: the two CD track markers go, the plain one at 100 stays.
    EXPECT_EQ(DeleteMarkersInRange(pi, 0, pi->pi_Length, nullptr, int32_t(kMarkerCdTrack), 0), 2);
    ASSERT_EQ(Markers(pi).size(), 1u);
    NewCursorEntry(pi, CursorRequest{200, "Cut1", 1});
    // The range ends at 200, exactly where Cut1 lies, and "plain" at 100 is inside it but lacks
    // the prefix.
    EXPECT_EQ(DeleteMarkersInRange(pi, 0, 200, "Cut", 0, 0), 1) << "the name filter; the upper bound counts";
    EXPECT_EQ(Markers(pi)[0].name, "plain");
}

TEST_F(SilenceTest, AnObjectGetsMarkersInItsVipAndIsSplitThere) {
    const Signal s = Build({Gap(2), Tone(3), Gap(30), Tone(3), Gap(2)});
    ProjektInfo* wave = Make(s);
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "m.VIP", kProjektVip, 1, 2000 * kSec, kRate);
    PlayListEntry* o = viptest::AddObject(viptest::TrackOf(vip, 0), 5000, 5000 + wave->pi_Length, 0, wave);
    ASSERT_NE(o, nullptr);
    // The wave is searched, but the markers go into the object's VIP, moved by the object's start:
    // onset 16000 becomes 21000.
    ASSERT_EQ(2, SetMarkersOnSilenceDb(wave, vip, o, -30, 500, 0, 0, "", 0, 1, nullptr));
    EXPECT_TRUE(Markers(wave).empty());
    const std::vector<Mark> m = Markers(vip);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_LE(std::llabs(m[0].position - (5000 + s.onsets[0])), 128);
    EXPECT_LE(std::llabs(m[1].position - (5000 + s.onsets[1])), 128);
    SampleInfo* track = viptest::TrackOf(vip, 0);
    ASSERT_EQ(track->si_Objects, 3) << "split at both markers";
    // Exact equality, unlike the tolerance above: the cuts are made at the marker positions
    // themselves.
    EXPECT_EQ(viptest::ObjectOf(track, 1)->ple_StartZeit, m[0].position);
    EXPECT_EQ(viptest::ObjectOf(track, 2)->ple_StartZeit, m[1].position);
}

TEST_F(SilenceTest, StripSilenceSelectsTheSilentPieces) {
    // Tone, long gap, tone, a gap under the minimum, tone, trailing gap.
    const Signal s = Build({Tone(1), Gap(1), Tone(1), Gap(0.05), Tone(1), Gap(1)});
    ProjektInfo* wave = Make(s);
    const Signal quiet = Build({Gap(2)});
    ProjektInfo* still = Make(quiet);
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "s.VIP", kProjektVip, 1, 2000 * kSec, kRate);
    SampleInfo* track = viptest::TrackOf(vip, 0);
    // The wave has 40400 frames, so the object ends at 41400 and the three objects stay clear of
    // each other.
    PlayListEntry* o = viptest::AddObject(track, 1000, 1000 + wave->pi_Length, 0, wave);
    PlayListEntry* q = viptest::AddObject(track, 200000, 200000 + still->pi_Length, 0, still);
    PlayListEntry* untouched = viptest::AddObject(track, 300000, 300000 + wave->pi_Length, 0, wave);
    ASSERT_TRUE(o && q && untouched);
    o->ple_Flags |= kPleSelected;
    q->ple_Flags |= kPleSelected;
    // Taken before the call, to show that two stripped objects cost one undo copy together.
    const int32_t copies = vip->pi_UndoCount;
    // The three are the gap of 1 s, the trailing gap and the whole quiet object. The gap of 50 ms
    // is under the minimum of 100 ms and stays inside its piece.
    EXPECT_EQ(StripSilenceObjects(vip, -60, -50, 100, 0), 3);

    struct Want {
        int64_t start;
        bool selected;
    };
    // Starts 1000, 9000, 17000 and 33400 are the first object's pieces; the third holds tone,
    // short gap and tone. The quiet object stays whole and selected, the unselected one is left as
    // it was.
    const Want want[] = {{1000, false},
                         {1000 + kSec, true},
                         {1000 + 2 * kSec, false},
                         {1000 + 4 * kSec + kSec / 20, true},
                         {200000, true},
                         {300000, false}};
    ASSERT_EQ(track->si_Objects, 6);
    for (int32_t k = 0; k < 6; ++k) {
        const PlayListEntry* e = viptest::ObjectOf(track, k);
        EXPECT_LE(std::llabs(e->ple_StartZeit - want[k].start), 128) << "piece " << k << " at " << e->ple_StartZeit;
        EXPECT_EQ((e->ple_Flags & kPleSelected) != 0, want[k].selected) << "piece " << k;
    }
    EXPECT_EQ(vip->pi_UndoCount, copies + 1) << "one Cut Objects copy";
}

TEST_F(SilenceTest, RemoveSilenceMarksLongSilencesInEveryFormat) {
    struct Case {
        const char* what;
        int32_t bits;
        float scale;  // values of the 16-bit fixture in the track's scale
        int64_t gap;
        int32_t pairs;
    };
    const Case cases[] = {
        {"16-bit", 16, 1, 20000, 1},
        {"16-bit, a gap of 4000 values", 16, 1, 4000, 0},
        {"8-bit in the 16-bit scale", 8, 1.0f / 256, 20000, 1},
        {"float in the 16-bit scale", 32, 1.0f / 32768, 20000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 10000.0 / kSec is 1.25 s, which Tone turns back into exactly 10000 frames, so the edges
        // of the silence are known: 10000 and 10000 + gap.
        const Signal s = Build({Tone(10000.0 / kSec), Dc(c.gap, 0), Tone(10000.0 / kSec)}, 1, c.scale);
        ProjektInfo* pi = Make(s, 1, c.bits);
        ASSERT_NE(pi, nullptr);
        pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = pi->pi_Length;
        ASSERT_EQ(RemoveSilenceRange(pi), c.pairs);
        const std::vector<Mark> m = Markers(pi);
        ASSERT_EQ(m.size(), size_t(2 * c.pairs));
        if (c.pairs) {
            // The silence starts at the end of the first quiet block and ends with the block
            // that holds the tone again.
            EXPECT_EQ(m[0].name, "S");
            // The quiet runs from 10000 to 30000: its first block ends at 11000, and the block
            // with the tone again ends at 31000.
            EXPECT_EQ(m[0].position, 11000);
            EXPECT_EQ(m[1].name, "E");
            EXPECT_EQ(m[1].position, 31000);
            // One step takes back both markers of the pair.
            ASSERT_EQ(1, UndoHistUndo(pi));
            EXPECT_TRUE(Markers(pi).empty()) << "the undo step takes the markers back";
        }
    }
    ProjektInfo* none = Make(Build({Gap(1)}));
    EXPECT_EQ(RemoveSilenceRange(none), 0) << "no marked range";
    // The box list covers the whole test, so this also shows that the rows above raised no
    // message.
    ASSERT_EQ(boxes_.messages.size(), 1u);
}

// sox splits the file at every silence it ends: one piece per tone.
int32_t SoxPieces(const std::string& dir, const std::string& wav) {
    // The folder has to be new: every file in it is counted as a piece.
    const std::string out = dir + "/pieces";
    std::filesystem::create_directory(out);
    // A piece starts after 0.05 s above -30 dB and ends after 0.5 s below it; newfile and restart
    // repeat this for the rest of the file. The quotes keep the shell from splitting the paths.
    wavtest::Run("sox '" + wav + "' '" + out + "/p.wav' silence 1 0.05 -30d 1 0.5 -30d : newfile : restart");
    int32_t n = 0;
    // Files without samples are not pieces. The leading "0" makes an empty answer from soxi read
    // as 0, where stoll would throw, and does not change a number.
    for (const auto& f : std::filesystem::directory_iterator(out))
        if (std::stoll("0" + wavtest::Soxi(f.path().string(), "-s")) > 0) ++n;
    return n;
}

TEST_F(SilenceTest, TheCountOfSilencesAgreesWithSox) {
    // The tones start at 2, 36, 71 and 105 s, more than 30 s apart, so the spacing rule drops none
    // of them.
    const Signal s = Build({Gap(2), Tone(3), Gap(31), Tone(2), Gap(33), Tone(4), Gap(30), Tone(1), Gap(3)});
    const std::string wav = folder_.path + "/f.wav";
    std::vector<double> d(s.values.begin(), s.values.end());
    // Sndfile takes doubles with full scale at 1.
    for (double& v : d) v /= 32768.0;
    ASSERT_TRUE(wavtest::WriteWithSndfile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, d));
    const int32_t sox = SoxPieces(folder_.path, wav);
    // Pins sox's own result, so that two wrong counts cannot agree.
    ASSERT_EQ(sox, 4);

    ProjektInfo* pi = Make(s);
    EXPECT_EQ(SetMarkersOnSilenceDb(pi, nullptr, nullptr, -30, 500, 0, 0, "", 0, 0, nullptr), sox);
    ProjektInfo* other = Make(s);
    other->pi_RangeInfo.ri_Left = 0, other->pi_RangeInfo.ri_Right = other->pi_Length;
    // Four silences end with a tone, the leading one included; the trailing 3 s do not and give no
    // pair.
    EXPECT_EQ(RemoveSilenceRange(other), sox) << "one S/E pair per silence that ends";
}

}  // namespace
