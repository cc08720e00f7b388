// Range edits, the clip and the wave undo history on file-backed projects, checked against a
// plain model; files read back by libsndfile.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "EditTestEnv.h"
#include "core/Lists.h"
#include "core/PageCache.h"
#include "core/PlayListEntry.h"
#include "core/services/WindowsService.h"
#include "edit/Clip.h"
#include "edit/ProjectLength.h"
#include "edit/RangeEdit.h"
#include "edit/WaveUndo.h"
#include "project/SpecialProjects.h"

using namespace edittest;

namespace {

// The state that every edit is checked on: samples, marker positions and ranges as start and end.
// The length is derived from the samples, at two values a frame, so it cannot disagree with them.
// Equality compares all three lists, including their order.
struct Model {
    std::vector<float> values;  // interleaved stereo
    std::vector<int32_t> markers;
    std::vector<std::pair<int32_t, int32_t>> ranges;
    int32_t Length() const { return int32_t(values.size() / 2); }
    bool operator==(const Model&) const = default;
};

// Reads the positions in list order without sorting, so a marker filed in the wrong place fails
// the comparison with the model.
std::vector<int32_t> Markers(ProjektInfo* pi) {
    std::vector<int32_t> v;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        v.push_back(FromNode<PlayListEntry>(n)->ple_SourceStart);
    return v;
}
std::vector<std::pair<int32_t, int32_t>> Ranges(ProjektInfo* pi) {
    std::vector<std::pair<int32_t, int32_t>> v;
    for (ListNode* n = ListFirst(&pi->pi_RangeList); n; n = ListNext(n))
        v.emplace_back(FromNode<PlayListEntry>(n)->ple_SourceStart, FromNode<PlayListEntry>(n)->ple_SourceEnd);
    return v;
}
// Takes the samples from track 0 alone, which holds both channels interleaved.
Model Read(ProjektInfo* pi) { return Model{TrackValues(Track(pi, 0)), Markers(pi), Ranges(pi)}; }

// Keeps the marker list sorted. It walks back from the end past all later markers: with 5000 and
// 70000 in the list, 6000 goes in after 5000. If every marker is later, after ends as null and the
// new one becomes the first.
void AddMarker(ProjektInfo* pi, int32_t p) {
    PlayListEntry* e = CreatePlayListEntry("TEST", __LINE__);
    e->ple_SourceStart = e->ple_SourceEnd = p;
    ListNode* after = ListLast(&pi->pi_MarkerList);
    while (after && FromNode<PlayListEntry>(after)->ple_SourceStart > p) after = ListPrev(after);
    ListInsertAfter(&pi->pi_MarkerList, AsNode(e), after, &pi->pi_Markers);
}
// Ranges stay in the order they were added and are not sorted, so a test can find its range by
// index. The caller must give a < b.
void AddRange(ProjektInfo* pi, int32_t a, int32_t b) {
    PlayListEntry* e = CreatePlayListEntry("TEST", __LINE__);
    e->ple_SourceStart = a, e->ple_SourceEnd = b;
    ListPushBack(&pi->pi_RangeList, AsNode(e), &pi->pi_Ranges);
}

// Blocks tile the sample without gaps, in order, to its end.
bool BlocksTile(SampleInfo* si) {
    // The running end of the blocks, in samples rather than frames. Each block must start exactly
    // there, hold at least one sample and have a byte count that fits its span. An empty list
    // passes only for a sample of size 0 with a block count of 0.
    int64_t at = 0;
    int32_t n = 0;
    for (ListNode* b = ListFirst(&si->si_BlockList); b; b = ListNext(b), ++n) {
        const BlockEntry* be = FromNode<BlockEntry>(b);
        if (be->be_Start != at || be->be_End <= be->be_Start ||
            be->be_Bytes != (be->be_End - be->be_Start) * si->si_SampleBytes)
            return false;
        at = be->be_End;
    }
    return at == si->si_Size && n == si->si_Blocks;
}

// Gives each test its own folder and settings with ten undo levels. Projects made through Make are
// noted in made_ and deleted at the end.
class EditHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = std::make_unique<wavtest::Settings>();
        settings_->Set("Factors/PhysicalUndoLevels", 10);
        // New documents asked of the window service are created directly as projects, so no window
        // is needed.
        svc::windows::Patch().NewDocument = [](NewProjectParams* p, int32_t) { return CreateProjekt(p); };
        ResetEditFlags();
    }
    void TearDown() override {
        // The clip is a project of its own that no test keeps in made_, so it is closed
        // separately. The settings go last, after every project that might still read them.
        if (ProjektInfo* clip = GetClipProject(1)) CloseProjectDeleteFiles(clip);
        for (ProjektInfo* pi : made_) DeleteProjekt(pi);
        ResetEditFlags();
        settings_.reset();
    }
    ProjektInfo* Make(int64_t frames) {
        // The number of projects made so far goes into the file name, so two projects in one test
        // get separate files. A failed creation returns null and is not noted for deletion.
        ProjektInfo* pi = wavtest::MakeProject(folder_.path, ("e" + std::to_string(made_.size()) + ".WAV").c_str(), 16,
                                               2, 1, frames, false);
        if (pi) made_.push_back(pi);
        return pi;
    }
    std::unique_ptr<wavtest::Settings> settings_;
    Folder folder_;
    std::vector<ProjektInfo*> made_;
};

// Model of the edits.
void ModelDelete(Model& m, int32_t a, int32_t b) {
    // Positions are frames and the values are stereo, hence the factor 2. The end b is not part of
    // the deletion, so a marker exactly at b survives and moves to a.
    m.values.erase(m.values.begin() + 2 * a, m.values.begin() + 2 * b);
    std::vector<int32_t> kept;
    for (int32_t p : m.markers)
        if (p < a) kept.push_back(p);
        else if (p >= b) kept.push_back(p - (b - a));
    m.markers = kept;
    const int32_t L = m.Length();
    for (auto& [s, e] : m.ranges) {
        // Ends past b move down by the deleted length, and ends inside move to a. Deleting [1000,
        // 3000) turns the range 500 to 5000 into 500 to 3000. A range wholly inside the deletion
        // collapses to nothing and is set to the whole remaining project.
        auto mv = [&](int32_t& x) { x = x > b ? x - (b - a) : (x > a ? a : x); };
        mv(e), mv(s);
        if (!(s < e)) s = 0, e = L;
    }
}
void ModelInsert(Model& m, int32_t p, const std::vector<float>& v, const std::vector<int32_t>& clipMarkers) {
    // Taken before the samples go in, since a range counts as covering the whole project by the
    // old length.
    const int32_t oldLength = m.Length();
    const int32_t c = int32_t(v.size() / 2);
    m.values.insert(m.values.begin() + 2 * p, v.begin(), v.end());
    for (int32_t& x : m.markers)
        if (x >= p) x += c;
    for (auto& [s, e] : m.ranges) {
        // A range over the whole project stays one. Without this case, an insert at 0 would push
        // its start to c and leave the new frames outside.
        if (e - s == oldLength) {
            s = 0, e = m.Length();
            continue;
        }
        if (s >= p) s += c;
        if (e >= p) e += c;
    }
    // Clip markers count from the start of the clip. They are added only after the existing ones
    // have moved, or they would be shifted twice.
    for (int32_t x : clipMarkers) m.markers.push_back(x + p);
    std::stable_sort(m.markers.begin(), m.markers.end());
}

// Delete, cut, copy, paste and clear in random order with Undo and Redo between them; every
// step agrees with the model in samples, markers, ranges and length, and the blocks tile the
// track. The file then reads back in libsndfile with the model's samples.
TEST_F(EditHistoryTest, RandomEditsUndoAndRedoAgreeWithAModel) {
    ProjektInfo* pi = Make(200000);
    ASSERT_NE(nullptr, pi);
    for (int32_t p : {5000, 70000, 150000}) AddMarker(pi, p);
    // One range covers part of the project and one covers all of it, so both branches of the
    // model's insert are used.
    AddRange(pi, 1000, 90000);
    AddRange(pi, 0, 200000);
    // Holds the states that Undo and Redo can reach, with at as the current one. States before it
    // can be undone to, states after it can be redone to.
    std::vector<Model> history{Read(pi)};
    size_t at = 0;
    Model clip;
    bool haveClip = false;
    // The fixed seed gives the same sequence of edits on every run with the same library, so a
    // failing step can be repeated.
    std::mt19937 rng(18);
    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE(step);
        Model now = history[at];
        const int32_t L = now.Length();
        // The upper bound is held at 0 because the distribution needs a valid interval even if the
        // deletes have emptied the project.
        std::uniform_int_distribution<int32_t> pos(0, std::max(L - 1, 0));
        int32_t a = pos(rng), b = pos(rng);
        if (a > b) std::swap(a, b);
        // Limits an edit to 70000 frames, so that one step cannot take most of the project away.
        b = std::min(b, a + 70000);
        const int op = std::uniform_int_distribution<int>(0, 6)(rng);
        pi->pi_RangeInfo.ri_Left = a, pi->pi_RangeInfo.ri_Right = b;
        bool edited = false;
        // An operation whose condition is not met, such as a paste before any copy, changes
        // nothing. The checks at the end of the step still run.
        if (op <= 1) {  // undo or redo
            const size_t before = at;
            if (op == 0) {
                const int32_t ok = UndoHistUndo(pi);
                if (ok) --at;
                // Undo must succeed exactly when an earlier state exists, and must report 0
                // otherwise. The model's position moves only on success.
                EXPECT_EQ(before > 0 && history.size() > 1, ok != 0);
            } else {
                const int32_t ok = UndoHistRedo(pi);
                if (ok) ++at;
                EXPECT_EQ(before + 1 < history.size(), ok != 0);
            }
        } else if (op == 2 && b > a) {
            ASSERT_EQ(1, DeleteRange(pi, 21378, 0));
            ModelDelete(now, a, b);
            edited = true;
        } else if (op == 3 && b > a) {
            ASSERT_EQ(1, CutToClip(pi, 0));
            // The model's clip is filled before its delete, while the frames are still there.
            // Markers in [a, b) are stored relative to a.
            clip.values.assign(now.values.begin() + 2 * a, now.values.begin() + 2 * b);
            clip.markers.clear();
            for (int32_t p : now.markers)
                if (p >= a && p < b) clip.markers.push_back(p - a);
            haveClip = true;
            ModelDelete(now, a, b);
            edited = true;
        } else if (op == 4 && b > a) {
            ASSERT_EQ(1, CopyToClip(pi));
            clip.values.assign(now.values.begin() + 2 * a, now.values.begin() + 2 * b);
            clip.markers.clear();
            for (int32_t p : now.markers)
                if (p >= a && p < b) clip.markers.push_back(p - a);
            haveClip = true;
        } else if (op == 5 && haveClip) {
            // The paste goes in at the left edge of the selection, a. The clip is left as it is,
            // so the same one can be pasted again in later steps.
            ASSERT_EQ(1, PasteClip(pi, 1, 0, 1));
            ModelInsert(now, a, clip.values, clip.markers);
            edited = true;
        } else if (op == 6 && b > a) {
            // Clearing silences the samples only, so length, markers and ranges must stay as they
            // were.
            ASSERT_EQ(1, ZeroRange(pi, 0));
            std::fill(now.values.begin() + 2 * a, now.values.begin() + 2 * b, 0.0f);
            edited = true;
        }
        if (edited) {
            // A new edit ends the redo path: all states after the current one are dropped before
            // the new one is added.
            history.resize(at + 1);
            history.push_back(now);
            // Ten undo levels plus the current state make eleven. Beyond that the oldest state
            // goes, just as the project can no longer undo to it.
            if (history.size() > 11) history.erase(history.begin());
            at = history.size() - 1;
        }
        const Model got = Read(pi);
        ASSERT_EQ(history[at].Length(), pi->pi_Length);
        ASSERT_TRUE(got.values == history[at].values);
        ASSERT_EQ(history[at].markers, got.markers);
        ASSERT_EQ(history[at].ranges, got.ranges);
        ASSERT_TRUE(BlocksTile(Track(pi, 0)));
        ASSERT_LE(pi->pi_WaveUndoCount, 10);
    }
    // Changed pages may still be in memory only, so they are written out before another library
    // opens the file.
    ASSERT_EQ(1, WriteAllPagesForSI(pi, Track(pi, 0), 1));
    const wavtest::SndfileView file = wavtest::ReadWithSndfile(GetProjektFilePath(pi));
    ASSERT_TRUE(file.opened) << GetProjektFilePath(pi);
    ASSERT_EQ(2, file.info.channels);
    ASSERT_EQ(history[at].Length(), file.info.frames);
    // libsndfile puts 16-bit samples in the upper half of its 32-bit integers. Shifting by 16
    // gives the sample back as a whole number, which a float holds exactly.
    for (size_t i = 0; i < file.ints.size(); ++i)
        if (float(file.ints[i] >> 16) != history[at].values[i]) FAIL() << "sample " << i;
}

// Escape half way through the move of a delete: every value, marker and the length are as
// before, and no undo step is left for the edit that did not happen.
TEST_F(EditHistoryTest, DeleteStoppedHalfWayLeavesTheProjectAsItWas) {
    ProjektInfo* pi = Make(600000);
    ASSERT_NE(nullptr, pi);
    // The marker lies behind the range to delete. A finished delete would move it to 250000, so it
    // shows whether positions were changed before the stop.
    AddMarker(pi, 300000);
    const Model before = Read(pi);
    pi->pi_RangeInfo.ri_Left = 100000, pi->pi_RangeInfo.ri_Right = 150000;
    {
        // The undo copy takes a few page changes; the move is stopped in its middle.
        EscapeAfter escape(12);
        // The inner scope ends the escape before the project is read back, so the checks
        // themselves are not interrupted.
        EXPECT_EQ(0, DeleteRange(pi, 21378, 0));
    }
    EXPECT_EQ(600000, pi->pi_Length);
    EXPECT_TRUE(Read(pi) == before);
    EXPECT_EQ(0, pi->pi_WaveUndoCount);
    EXPECT_TRUE(BlocksTile(Track(pi, 0)));
}

// The undo cases with their numbers: delete [1000, 3000) of 10000 frames and back; an
// effect that made 2000 frames 3000; positions after three edits and two undos; levels 1.
TEST_F(EditHistoryTest, UndoStepsFollowTheirPositionsAndLengths) {
    ProjektInfo* pi = Make(10000);
    ASSERT_NE(nullptr, pi);
    const std::vector<float> original = TrackValues(Track(pi, 0));
    pi->pi_RangeInfo.ri_Left = 1000, pi->pi_RangeInfo.ri_Right = 3000;
    ASSERT_EQ(1, DeleteRange(pi, 21378, 0));
    EXPECT_EQ(8000, pi->pi_Length);
    // The edit, its undo and its redo are each checked by length, and the last undo returns to
    // 10000 frames, which the next part builds on.
    EXPECT_EQ(0, UndoHistRedo(pi));  // nothing to redo right after an edit
    ASSERT_EQ(1, UndoHistUndo(pi));
    EXPECT_EQ(10000, pi->pi_Length);
    EXPECT_TRUE(TrackValues(Track(pi, 0)) == original);
    ASSERT_EQ(1, UndoHistRedo(pi));
    EXPECT_EQ(8000, pi->pi_Length);
    ASSERT_EQ(1, UndoHistUndo(pi));

    // Type 1, 2000 frames at 4000 become 3000 frames of 7s.
    ContinueProcessing = 1;
    // The order matters: the undo entry is made while the old samples are still there, and the
    // project then grows to 11000 frames. Only after that is there room to move the 4000 frames
    // behind 6000 up to 7000, and the gap is filled last with 3000 x 2 = 6000 values.
    ASSERT_NE(nullptr, AddUndoHistEntry(pi, 4000, 6000, 4000, 7000, kUndoReplace, 0, 0));
    ASSERT_EQ(1, ResizeProject(pi, 11000));
    SampleInfo* si = Track(pi, 0);
    ASSERT_EQ(1, MoveSampleData(si, si, 6000 * 2, 7000 * 2, 4000 * 2, 0, 0));
    WriteValues(si, 4000 * 2, std::vector<float>(6000, 7.0f));
    const std::vector<float> effect = TrackValues(si);
    ASSERT_EQ(1, UndoHistUndo(pi));
    EXPECT_EQ(10000, pi->pi_Length);
    EXPECT_TRUE(TrackValues(si) == original);
    ASSERT_EQ(1, UndoHistRedo(pi));
    EXPECT_EQ(11000, pi->pi_Length);
    EXPECT_TRUE(TrackValues(si) == effect);

    // Three edits, two undos, a new edit: the two undone entries go, the new one is entry 0.
    ClearUndoHistory(pi);
    // Three edits of different lengths make three entries. The range of the last one stays set and
    // is used again by the edits below.
    for (int i = 0; i < 3; ++i) {
        pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = 10 + i;
        ASSERT_EQ(1, ZeroRange(pi, 0));
    }
    EXPECT_EQ(3, pi->pi_WaveUndoCount);
    UndoHistUndo(pi);
    UndoHistUndo(pi);
    EXPECT_EQ(1, pi->pi_WaveUndoIndex);
    ASSERT_EQ(1, ZeroRange(pi, 0));
    // Three entries less the two undone ones, plus the new one, make 2.
    EXPECT_EQ(2, pi->pi_WaveUndoCount);
    EXPECT_EQ(0, pi->pi_WaveUndoIndex);

    // Removes any earlier entry for the key before adding the new value, because SetUp has already
    // stored one for the undo levels.
    auto set = [](const char* key, int32_t value) {
        auto& v = wavtest::Settings::Ints();
        v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& e) { return e.first == key; }), v.end());
        v.emplace_back(key, value);
    };
    set("Factors/PhysicalUndoLevels", 1);
    // The lower limit takes effect with the next edit: the two entries from before and the new one
    // shrink to a single one.
    ASSERT_EQ(1, ZeroRange(pi, 0));
    EXPECT_EQ(1, pi->pi_WaveUndoCount);
    set("Factors/UndoFlags", 1);  // wave undo off: operation 45 makes no step, 15 does
    EXPECT_EQ(0, IsUndoEnabledForOp(pi, 45));
    EXPECT_EQ(1, IsUndoEnabledForOp(pi, 15));
}

// Only the range and marker lists are tested, so a project of 10 frames will do. The old length of
// 10000 is passed as an argument, and the new one is written straight into pi_Length.
TEST_F(EditHistoryTest, ShiftingRangesAndMarkersByKind) {
    ProjektInfo* pi = Make(10);
    ASSERT_NE(nullptr, pi);
    struct Case { int32_t kind; int32_t start, end; double factor; int32_t newLength;
                  std::pair<int32_t, int32_t> range, expect; int32_t marker, markerExpect; };
    // In the keep rows 2000 is taken off each position and what falls outside is held at the edge:
    // 1000 to 3000 becomes 0 to 1000. Halving and scaling cut off fractions: 1001 / 2 gives 500,
    // and 3001 x 1.5 = 4501.5 gives 4501. An expected marker of -1 means that it must be gone.
    const Case cases[] = {
        {kShiftRemove, 1000, 3000, 0, 8000, {1200, 2800}, {0, 8000}, 2000, -1},  // inside: whole project
        {kShiftRemove, 1000, 3000, 0, 8000, {500, 5000}, {500, 3000}, 4000, 2000},
        {kShiftInsert, 1000, 1500, 0, 10500, {0, 10000}, {0, 10500}, 1000, 1500},
        {kShiftInsert, 1000, 1500, 0, 10500, {500, 900}, {500, 900}, 999, 999},
        {kShiftKeep, 2000, 6000, 0, 4000, {3000, 5000}, {1000, 3000}, 2500, 500},
        {kShiftKeep, 2000, 6000, 0, 4000, {1000, 3000}, {0, 1000}, 7000, 0},
        {kShiftHalve, 0, 0, 0, 5000, {1001, 3001}, {500, 1500}, 9, 4},
        {kShiftDouble, 0, 0, 0, 20000, {1001, 3001}, {2002, 6002}, 9, 18},
        {kShiftScale, 0, 0, 1.5, 15000, {1000, 3001}, {1500, 4501}, 9, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " range " << c.range.first);
        // Both lists are emptied first, so index 0 is always the entry of this row.
        FreePlayList(&pi->pi_RangeList, &pi->pi_Ranges);
        FreePlayList(&pi->pi_MarkerList, &pi->pi_Markers);
        AddRange(pi, c.range.first, c.range.second);
        AddMarker(pi, c.marker);
        // The new length must be in place before the call, since a range that collapses is set to
        // the whole project, 0 to 8000 in the first row.
        pi->pi_Length = c.newLength;
        ShiftRangesAndMarkers(pi, 10000, c.start, c.end, c.kind, c.factor, 1, 1);
        EXPECT_EQ(c.expect, Ranges(pi)[0]);
        if (c.markerExpect < 0) EXPECT_TRUE(Markers(pi).empty());
        else EXPECT_EQ(c.markerExpect, Markers(pi)[0]);
    }
    // Puts back the length that matches the real samples before TearDown deletes the project.
    pi->pi_Length = 10;
}

} // namespace
