// The processing step of the offline effects: a framework effect run block by block over a
// range (every width, each channel restriction), length-changing results and their undo,
// Escape between blocks, a VIP object's result copy with crossfades, the built-in processors
// (remove DC offset and its measurement, switch channels) and the per-effect names and switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../effects/EffectFixtures.h"
#include "EditTestEnv.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/RangeLists.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/WindowsService.h"
#include "edit/Destructive.h"
#include "edit/EffectProcess.h"
#include "edit/WaveUndo.h"
#include "engine/devices/EngineState.h"
#include "platform/base/Thread.h"
#include "project/VipTestEnv.h"
#include "support/WaitUntil.h"

using namespace edittest;

namespace {

// Keeps the text of each box and answers at once, so a run that asks something goes on without a
// user. A test can read `texts` afterwards to see whether, and with what words, it was asked.
struct Boxes : UserServices {
    std::vector<std::string> texts;
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.emplace_back(text);
        return kIdOk;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        texts.emplace_back(text);
        return 1;
    }
};

// The value a track of that width stores for v (own scale) after gain g through the blocks.
float Gained(float v, float g, int32_t bits) {
    // The value goes to full scale 1.0, through the gain and back, in this order, because the
    // tests compare floats for equality and another order could round differently. A 32-bit track
    // has scale 1 and keeps the unrounded product.
    const float scale = bits == 8 ? 128.0f : bits == 16 ? 32768.0f : 1.0f;
    float y = v / scale * g * scale;
    if (bits == 32) return y;
    // Rounds halves to the even neighbour in the default rounding mode, so 2.5 gives 2 and 3.5
    // gives 4.
    y = std::nearbyint(y);
    // The range is not symmetrical: 16 bits hold -32768 to 32767. A value of 20000 at gain 1.7
    // gives 34000 and is cut to 32767.
    const float hi = bits == 8 ? 127.0f : 32767.0f;
    return std::clamp(y, -hi - 1, hi);
}

// Every second frame: the result is half as long (halving) or each frame twice (doubling).
class Resize : public EffectProcessor {
public:
    explicit Resize(bool doubling) : m_Double(doubling) {}
    // Announces the length of the whole result before the first block. A range of 8001 frames
    // gives 16002 when doubling and 4001 when halving; the + 1 counts the last frame, which an odd
    // range keeps.
    int64_t Prepare(const EffectRunInfo& info) override {
        m_Ch = info.channels;
        const int64_t n = info.end - info.start;
        return m_Double ? 2 * n : (n + 1) / 2;
    }
    // An upper bound for both modes: doubling fills it, halving stays well below.
    int32_t MaxBlockOutput(int32_t frames) override { return 2 * frames; }
    // The first frame after this is kept, so the count of kept frames agrees with what Prepare
    // announced.
    void BeginPass(int32_t, int32_t, int32_t) override { m_Phase = 0; }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t) override {
        int32_t w = 0;
        for (int32_t i = 0; i < frames; ++i) {
            // The phase runs on from block to block. Were it restarted with each block, a block of
            // odd length would be followed by two kept frames in a row. It is not advanced when
            // doubling, which has no use for it.
            const int32_t copies = m_Double ? 2 : ((m_Phase++ & 1) ? 0 : 1);
            for (int32_t k = 0; k < copies; ++k, ++w)
                for (int32_t c = 0; c < m_Ch; ++c) out[w * m_Ch + c] = in[i * m_Ch + c];
        }
        // The frames written, not those read; over all blocks of a pass they add up to the length
        // from Prepare.
        return w;
    }

private:
    bool m_Double;
    // Replaced in Prepare by the width of the run, so Process must come after it.
    int32_t m_Ch = 1;
    int64_t m_Phase = 0;
};

// Gives each test its own settings, folder, message boxes and registered gain effect, and helpers
// to make a project, run a processor over it and read its tracks back.
class EffectProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = std::make_unique<wavtest::Settings>();
        settings_->Set("Factors/PhysicalUndoLevels", 10);
        // A request for a new document goes straight to CreateProjekt; the second argument is not
        // used.
        svc::windows::Patch().NewDocument = [](NewProjectParams* p, int32_t) { return CreateProjekt(p); };
        // The program keeps a pointer to a member of this fixture, so TearDown must take it back
        // before the fixture is destroyed.
        InstallUserServices(&boxes_);
        ResetEditFlags();
        reg_.Add(fxtest::kGain, fxtest::Make<fxtest::Gain>);
    }
    // The projects are deleted first, while the user services and the settings they were made
    // under are still in place.
    void TearDown() override {
        viptest::DeleteAllProjekts();
        InstallUserServices(nullptr);
        ResetEditFlags();
        settings_.reset();
    }
    // The counter gives each project of a test its own file name in the shared folder: fx1, fx2
    // and so on. `ram` picks the extension as well as the kind of project.
    ProjektInfo* Make(int32_t bits, int32_t channels, int32_t tracks, int64_t frames, bool ram = true) {
        const std::string name = "fx" + std::to_string(++made_) + (ram ? ".RAP" : ".WAV");
        return wavtest::MakeProject(folder_.path, name.c_str(), bits, channels, tracks, frames, ram);
    }
    // One vector a track, in list order. A stereo track has its channels interleaved, so frame f
    // lies at 2 * f and 2 * f + 1.
    std::vector<std::vector<float>> Values(ProjektInfo* pi) {
        std::vector<std::vector<float>> v;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) v.push_back(TrackValues(FromNode<SampleInfo>(t)));
        return v;
    }
    // With the default, empty target the result replaces the range in the project itself; a filled
    // target sends it into a copy for a VIP object.
    static int32_t Run(ProjektInfo* pi, int32_t number, int32_t a, int32_t b, int32_t mode, EffectProcessor* p,
                       const EffectRunTarget& target = {}, ProjektInfo** result = nullptr) {
        return RunEffectProcessing(pi, number, a, b, mode, p, target, result);
    }
    std::unique_ptr<wavtest::Settings> settings_;
    Folder folder_;
    Boxes boxes_;
    fxtest::Registered reg_;
    int32_t made_ = 0;
};

// A gain of the effect framework over [a, b): the channels of the restriction change exactly
// as one float multiply and a rounding give, the rest of the project not at all, and one undo
// step gives every value back.
TEST_F(EffectProcessTest, FrameworkGainChangesOnlyTheRangeAndTheChosenChannels) {
    // `file` chooses between a project on disk and one in RAM, so both ways of storing are run.
    struct Case {
        const char* name;
        int32_t bits, channels, tracks, mode;
        bool file;
    };
    const Case cases[] = {{"stereo16", 16, 2, 1, kChannelsAll, true},  {"left16", 16, 2, 1, kChannelsLeft, false},
                          {"right16", 16, 2, 1, kChannelsRight, true}, {"mono8", 8, 1, 1, kChannelsAll, false},
                          {"float", 32, 1, 1, kChannelsAll, false},    {"twoMonoRight", 16, 1, 2, kChannelsRight, false}};
    const float g = 1.7f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The length follows the block size, so the project stays longer than three blocks if that
        // constant changes.
        ProjektInfo* pi = Make(c.bits, c.channels, c.tracks, 3 * kEffectBlockFrames + 123, !c.file);
        ASSERT_NE(nullptr, pi);
        const auto before = Values(pi);
        // Both ends lie inside the project, which leaves 1000 untouched frames before the range
        // and 777 after it to compare.
        const int32_t a = 1000, b = pi->pi_Length - 777;
        FrameworkEffectProcessor fx(fxtest::NewGain(g));
        ASSERT_EQ(kRunDone, Run(pi, 2, a, b, c.mode, &fx));
        const auto after = Values(pi);
        for (size_t t = 0; t < before.size(); ++t) {
            const int32_t ch = c.channels;
            for (size_t i = 0; i < before[t].size(); ++i) {
                const int64_t frame = int64_t(i) / ch;
                // A stereo track has left at even and right at odd places. With mono tracks the
                // track itself is the side: track 0 is left, track 1 right.
                const int32_t side = ch == 2 ? int32_t(i % 2) : int32_t(t);
                const bool chosen = c.mode == kChannelsAll || side == (c.mode == kChannelsLeft ? 0 : 1);
                // The range is half open: frame a is changed, frame b is not. Values outside it or
                // on the other side must be equal to the bit pattern's value, with no tolerance.
                const float want = frame >= a && frame < b && chosen ? Gained(before[t][i], g, c.bits) : before[t][i];
                ASSERT_EQ(want, after[t][i]) << "track " << t << " value " << i;
            }
        }
        // The blocks of a run share one undo step, so a single Undo must bring back the whole
        // range.
        EXPECT_EQ(1, pi->pi_WaveUndoCount);
        ASSERT_EQ(1, UndoHistUndo(pi));
        EXPECT_TRUE(Values(pi) == before);
    }
}

// A result longer or shorter than its range: the tail moves with its markers, and Undo
// restores the old length and every value.
TEST_F(EffectProcessTest, LengthChangingResultsAndTheirUndo) {
    for (bool doubling : {false, true}) {
        SCOPED_TRACE(doubling ? "doubling" : "halving");
        ProjektInfo* pi = Make(16, 2, 1, 20000, false);
        ASSERT_NE(nullptr, pi);
        // The marker lies behind the range, so it has to move by the change in length: to 11000
        // when halving and 23001 when doubling.
        PlayListEntry* marker = NewCursorEntry(pi, CursorRequest{15000, "after", 1});
        ASSERT_NE(nullptr, marker);
        const auto before = Values(pi)[0];
        // The range has 8001 frames, an odd number, so the rounding up in Resize::Prepare matters.
        // The project goes from 20000 frames to 16000 when halving and to 28001 when doubling.
        const int32_t a = 2000, b = 10001;
        Resize fx(doubling);
        ASSERT_EQ(kRunDone, Run(pi, 17, a, b, kChannelsAll, &fx));
        const int32_t result = doubling ? 2 * (b - a) : (b - a + 1) / 2;
        ASSERT_EQ(20000 - (b - a) + result, pi->pi_Length);
        const auto after = Values(pi)[0];
        for (int32_t i = 0; i < result; ++i) {
            // The source frame of result frame i: doubled, result frames 4 and 5 both come from a
            // + 2; halved, result frame 5 comes from a + 10.
            const int32_t from = a + (doubling ? i / 2 : 2 * i);
            ASSERT_EQ(before[2 * from], after[2 * (a + i)]) << i;
            ASSERT_EQ(before[2 * from + 1], after[2 * (a + i) + 1]) << i;
        }
        // Frame numbers are doubled because the values of the two channels are interleaved.
        EXPECT_TRUE(std::equal(before.begin() + 2 * b, before.end(), after.begin() + 2 * (a + result)))
            << "the tail moved whole";
        EXPECT_EQ(15000 - (b - a) + result, marker->ple_SourceStart);
        ASSERT_EQ(1, UndoHistUndo(pi));
        EXPECT_EQ(20000, pi->pi_Length);
        EXPECT_TRUE(Values(pi)[0] == before);
    }
}

// Stands for Escape pressed while block `at` is processed.
class StopAt : public FrameworkEffectProcessor {
public:
    // Counts the calls of Process down; with `at` 3 the third call clears the flag.
    StopAt(CAudioEffect* e, int32_t at) : FrameworkEffectProcessor(e), m_Left(at) {}
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        // The flag falls before the block is computed, yet the block is still handed on to the
        // real processor. The run is thus expected to write this block and stop before the next.
        if (--m_Left == 0) ContinueProcessing = 0;
        return FrameworkEffectProcessor::Process(in, frames, out, capacity);
    }

private:
    int32_t m_Left;
};

// Escape stops the run after the block in work; the undo step it made gives the range back.
TEST_F(EffectProcessTest, EscapeStopsAtABlockAndUndoRestores) {
    // Forty blocks leave 37 unprocessed after the stop, so a run that went on too long is noticed.
    ProjektInfo* pi = Make(16, 2, 1, 40 * kEffectBlockFrames, false);
    ASSERT_NE(nullptr, pi);
    const auto before = Values(pi)[0];
    StopAt fx(fxtest::NewGain(0.5f), 3);
    EXPECT_EQ(kRunStopped, Run(pi, 2, 0, pi->pi_Length, kChannelsAll, &fx));
    EXPECT_EQ(1, ContinueProcessing) << "set again for what follows";
    const auto stopped = Values(pi)[0];
    // Counted in values, two a frame. Index done - 1 is the right channel of the last frame
    // written, and index done the first value that must be unchanged.
    const size_t done = size_t(3 * kEffectBlockFrames * 2);
    EXPECT_EQ(Gained(before[done - 1], 0.5f, 16), stopped[done - 1]) << "three blocks were written";
    EXPECT_TRUE(std::equal(before.begin() + done, before.end(), stopped.begin() + done)) << "no more";
    ASSERT_EQ(1, UndoHistUndo(pi));
    EXPECT_TRUE(Values(pi)[0] == before);
}

// A VIP object whose effect writes a copy: a new result file beside the source holds the
// processed range, the object plays it, the source is untouched, the VIP gets an undo step,
// and "Create Crossfade" makes the crossfades at both ends.
TEST_F(EffectProcessTest, ObjectResultCopyWithCrossfades) {
    ProjektInfo* src = Make(16, 1, 1, 44100);
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "mix.VIP", kProjektVip, 1, 44100 * 300);
    ASSERT_NE(nullptr, src);
    ASSERT_NE(nullptr, vip);
    SampleInfo* track = viptest::TrackOf(vip, 0);
    PlayListEntry* left = viptest::AddObject(track, 0, 5000, 0, src);
    // VIP positions 5000 to 9000 play source frames 2000 to 6000, the same range that is given to
    // the run below. The neighbours touch it on both sides, so there is something to crossfade
    // with.
    PlayListEntry* object = viptest::AddObject(track, 5000, 9000, 2000, src);
    PlayListEntry* right = viptest::AddObject(track, 9000, 12000, 6000, src);
    ASSERT_TRUE(left && object && right);
    const auto source = Values(src)[0];
    const int32_t undoBefore = vip->pi_UndoCount;
    // The first argument is the effect number and has to match the number given to Run.
    SetCrossfadeSwitch(1, 1);
    FrameworkEffectProcessor fx(fxtest::NewGain(0.5f));
    EffectRunTarget target;
    target.vip = vip, target.vipTrack = track, target.object = object;
    ProjektInfo* result = nullptr;
    ASSERT_EQ(kRunDone, Run(src, 1, 2000, 6000, kChannelsAll, &fx, target, &result));
    // Cleared again so that the later runs of this test, which use the same effect number, make
    // copies without handles.
    SetCrossfadeSwitch(1, 0);
    ASSERT_NE(nullptr, result);
    // The frames added at each end. An odd surplus is caught below: a length of 4401 would give a
    // handle of 200, and 4000 + 400 is not 4401.
    const int32_t handle = (result->pi_Length - 4000) / 2;
    EXPECT_GT(handle, 0) << "processed handles for the crossfades";
    EXPECT_EQ(4000 + 2 * handle, result->pi_Length);
    EXPECT_NE(std::string::npos, std::string(result->pi_Name).find("_FX")) << result->pi_Name;
    EXPECT_EQ(std::string(src->pi_Folder), std::string(result->pi_Folder));
    EXPECT_TRUE(Values(src)[0] == source) << "the source stays as it was";
    const auto copy = Values(result)[0];
    // The copy begins one handle before the range, so its value i comes from source frame 2000 -
    // handle + i, and value `handle` is the range's first.
    for (int32_t i = 0; i < result->pi_Length; ++i)
        ASSERT_EQ(Gained(source[2000 - handle + i], 0.5f, 16), copy[i]) << i;
    // Found again by its place on the track instead of through the old pointer, so the check does
    // not depend on whether the run kept the entry.
    PlayListEntry* now = viptest::ObjectOf(track, 1);
    ASSERT_NE(nullptr, now);
    EXPECT_EQ(result, now->ple_PI);
    // The crossfade may have pulled the object's start forward. If it began at 4900 it would have
    // to start at handle - 100 in the copy; the sum of both shifts is the handle either way.
    EXPECT_EQ(handle, now->ple_SourceStart + (5000 - now->ple_StartZeit)) << "VIP 5000 plays the range's start";
    EXPECT_EQ(3, track->si_Objects);
    EXPECT_GT(vip->pi_UndoCount, undoBefore) << "an undo step of the VIP";
    EXPECT_GT(viptest::ObjectOf(track, 0)->ple_FadeOut, 0) << "crossfade at the start";
    EXPECT_GT(now->ple_FadeIn, 0);
    EXPECT_GT(now->ple_FadeOut, 0) << "crossfade at the end";
    EXPECT_GT(viptest::ObjectOf(track, 2)->ple_FadeIn, 0);

    // Without the switch the copy holds the range alone and the object plays all of it; a run
    // restricted to one channel leaves the other as the source has it.
    PlayListEntry* again = viptest::ObjectOf(track, 2);
    FrameworkEffectProcessor plain(fxtest::NewGain(2.0f));
    target.object = again;
    ProjektInfo* second = nullptr;
    // The bounds are read from the object as it stands now, since the crossfade of the first run
    // may have moved its start.
    ASSERT_EQ(kRunDone, Run(src, 1, again->ple_SourceStart, again->ple_SourceEnd, kChannelsAll, &plain, target, &second));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0, viptest::ObjectOf(track, 2)->ple_SourceStart);
    EXPECT_EQ(second->pi_Length, viptest::ObjectOf(track, 2)->ple_SourceEnd);

    ProjektInfo* stereo = Make(16, 2, 1, 8000);
    SampleInfo* st = viptest::TrackOf(vip, 0);
    // Placed far behind the other objects, so nothing touches or overlaps it.
    PlayListEntry* so = viptest::AddObject(st, 20000, 23000, 1000, stereo);
    const auto sv = Values(stereo)[0];
    FrameworkEffectProcessor rightOnly(fxtest::NewGain(0.5f));
    target.object = so;
    ProjektInfo* third = nullptr;
    ASSERT_EQ(kRunDone, Run(stereo, 1, 1000, 4000, kChannelsRight, &rightOnly, target, &third));
    ASSERT_NE(nullptr, third);
    const auto tv = Values(third)[0];
    // Exactly 3000 stereo frames, checked before the loop indexes into the copy.
    ASSERT_EQ(size_t(6000), tv.size());
    // Frame i of the copy is frame 1000 + i of the source: left must be the same value, right goes
    // through the gain.
    for (int32_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(sv[2 * (1000 + i)], tv[2 * i]) << i;
        ASSERT_EQ(Gained(sv[2 * (1000 + i) + 1], 0.5f, 16), tv[2 * i + 1]) << i;
    }
}

// Remove DC offset: each channel loses its own offset, or both their mean without "stereo
// separate"; an offset below the threshold stays; a complete measurement handed in is taken as
// it is, not measured again. The left channel carries +300, the right -100.
TEST_F(EffectProcessTest, RemoveDcTakesOffWhatLiesAboveTheThreshold) {
    // The given offsets count when `measured` is set; otherwise the processor measures for itself.
    // Offsets are in 16-bit steps.
    struct Case {
        const char* name;
        double threshold;
        int32_t separate;
        int32_t measured;
        double givenLeft, givenRight;
        float left, right;  // what each channel loses
    };
    // Against full scale 32768 an offset of 300 is about -40.8 dB and one of 100 about -50.3 dB. A
    // threshold of -45 dB therefore catches the left channel alone, and -20 dB neither. Together
    // their mean is (300 - 100) / 2 = 100. The last two rows give the same false offsets, and the
    // measured flag decides whether they are used.
    const Case cases[] = {{"separate", -90.0, 1, 0, 0, 0, 300, -100},
                          {"mean", -90.0, 0, 0, 0, 0, 100, 100},
                          {"leftOnlyAbove", -45.0, 1, 0, 0, 0, 300, 0},
                          {"noneAbove", -20.0, 1, 0, 0, 0, 0, 0},
                          {"measuredGiven", -90.0, 1, 1, 50, -20, 50, -20},
                          {"unfinishedMeasuredAgain", -90.0, 1, 0, 50, -20, 300, -100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjektInfo* pi = Make(16, 2, 1, 10000);
        ASSERT_NE(nullptr, pi);
        std::vector<float> v(20000);
        for (int32_t i = 0; i < 10000; ++i) {
            // The step is 2 pi / 1000, so 10000 frames hold ten whole periods and the sine adds
            // next to nothing to the mean.
            const float s = std::round(1000.0f * std::sin(float(i) * 0.0062831853f));  // whole periods
            v[2 * i] = s + 300, v[2 * i + 1] = s - 100;
        }
        WriteValues(FirstTrack(pi), 0, v);
        RemoveDcValues values;
        values.dc_Left = c.givenLeft, values.dc_Right = c.givenRight, values.dc_Measured = c.measured;
        values.dc_ThresholdDb = c.threshold, values.dc_Separately = c.separate;
        std::unique_ptr<EffectProcessor> fx(MakeRemoveDcProcessor(values));
        ASSERT_EQ(kRunDone, Run(pi, 8, 0, 10000, kChannelsAll, fx.get()));
        const auto after = Values(pi)[0];
        // A sample of the frames is enough, as the offset is constant. The tolerance of one step
        // allows for rounding to 16 bits.
        for (int32_t i = 0; i < 10000; i += 97) {
            ASSERT_NEAR(v[2 * i] - c.left, after[2 * i], 1.0f) << i;
            ASSERT_NEAR(v[2 * i + 1] - c.right, after[2 * i + 1], 1.0f) << i;
        }
    }
}

// What the worker gets through its single pointer. It lives on the test's stack, so the thread
// must be joined before the test returns.
struct DcJob {
    ProjektInfo* pi;
    int64_t start, end;
    DcMeasurement m;
};
void MeasureOnWorker(void* arg) {
    auto* job = static_cast<DcJob*>(arg);
    MeasureProjectDcOffset(job->pi, job->start, job->end, &job->m);
}

// The measurement on a worker, as the remove-DC dialog runs it: the offsets are the plain means
// of each channel's values and every value is counted; clearing dc_Run ends a long one before
// it read everything.
TEST_F(EffectProcessTest, DcMeasurementOnAWorkerMeasuresAndStops) {
    ProjektInfo* small = Make(16, 2, 1, 5000);
    ASSERT_NE(nullptr, small);
    const auto values = Values(small)[0];
    double left = 0, right = 0;
    // The expected sums cover the same half-open range as the job: 4000 frames, or 8000 values
    // over both channels, which is what dc_Count counts.
    for (int32_t i = 100; i < 4100; ++i) left += values[2 * i], right += values[2 * i + 1];
    DcJob job{small, 100, 4100, {}};
    plat::Thread worker;
    ASSERT_TRUE(worker.Start(MeasureOnWorker, &job, "DcTest"));
    ASSERT_TRUE(kortest::WaitUntil([&] { return job.m.dc_Done.load() != 0; }));
    worker.Join();
    EXPECT_EQ(8000, job.m.dc_Count.load());
    EXPECT_NEAR(left / 4000, job.m.dc_Left.load(), 1e-9);
    EXPECT_NEAR(right / 4000, job.m.dc_Right.load(), 1e-9);

    // Five minutes of stereo, 13230000 frames, so that there is still work left when the stop
    // arrives.
    ProjektInfo* big = Make(16, 2, 1, 30 * 44100 * 10);
    ASSERT_NE(nullptr, big);
    DcJob long_{big, 0, big->pi_Length, {}};
    plat::Thread worker2;
    ASSERT_TRUE(worker2.Start(MeasureOnWorker, &long_, "DcTest"));
    // Waits for the first counted values, so the stop meets a measurement in progress and not one
    // that has yet to begin.
    ASSERT_TRUE(kortest::WaitUntil([&] { return long_.m.dc_Count.load() > 0; }));
    // The worker is asked to end, not forced: it still sets dc_Done, which is waited for before
    // joining.
    long_.m.dc_Run = 0;
    ASSERT_TRUE(kortest::WaitUntil([&] { return long_.m.dc_Done.load() != 0; }));
    worker2.Join();
    EXPECT_LT(long_.m.dc_Count.load(), 2 * int64_t(big->pi_Length));
}

// Switch channels exchanges left and right of a stereo track, and refuses a mono one.
TEST_F(EffectProcessTest, SwitchChannels) {
    ProjektInfo* pi = Make(16, 2, 1, 9000);
    ASSERT_NE(nullptr, pi);
    const auto before = Values(pi)[0];
    std::unique_ptr<EffectProcessor> fx(MakeSwitchChannelsProcessor());
    ASSERT_EQ(kRunDone, Run(pi, 9, 0, 9000, kChannelsLeft, fx.get())) << "both channels whatever the restriction";
    const auto after = Values(pi)[0];
    for (int32_t i = 0; i < 9000; ++i) {
        ASSERT_EQ(before[2 * i], after[2 * i + 1]);
        ASSERT_EQ(before[2 * i + 1], after[2 * i]);
    }
    ProjektInfo* mono = Make(16, 1, 1, 1000);
    // There is no second channel to exchange with. The refusal must come before anything is
    // written, so neither the values nor the undo count may change.
    const auto monoBefore = Values(mono);
    std::unique_ptr<EffectProcessor> again(MakeSwitchChannelsProcessor());
    EXPECT_EQ(kRunRefused, Run(mono, 9, 0, 1000, kChannelsAll, again.get()));
    EXPECT_TRUE(Values(mono) == monoBefore);
    EXPECT_EQ(0, mono->pi_WaveUndoCount);
}

TEST_F(EffectProcessTest, NamesAndSwitchesByNumber) {
    struct Row {
        int32_t n, undoId;
        const char* word;
        const char* marker;
    };
    // Numbers 5 and 34 share all their names. Number 9 has no words of its own and gets the
    // general ones, whose marker form has no dot.
    const Row rows[] = {{1, 518, "Normal", "Normal."},      {5, 525, "NoiseRed", "NoiseRed."},
                        {34, 525, "NoiseRed", "NoiseRed."}, {39, 585, "Delay&Reverb", "Delay/Reverb."},
                        {69, 519, "Distortion", "Dist."},   {9, 592, "Effect", "Effect"}};
    for (const Row& r : rows) {
        char word[32];
        EffectFileWord(r.n, word, int32_t(sizeof word));
        EXPECT_EQ(r.undoId, EffectUndoNameId(nullptr, r.n)) << r.n;
        EXPECT_STREQ(r.word, word) << r.n;
        EXPECT_STREQ(r.marker, EffectMarkerAbbreviation(r.n)) << r.n;
    }
    ProjektInfo* wave = Make(16, 2, 1, 100);
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "n.VIP", kProjektVip, 1, 44100);
    // In a wave project these work in place, while 15, 16, 17 and 38 make a copy there too. In a
    // VIP the number alone no longer decides: the settings flags count as well.
    for (int32_t n : {1, 2, 8, 21, 200}) EXPECT_EQ(0, WritesResultCopy(wave, n)) << n;
    for (int32_t n : {15, 16, 17, 38}) EXPECT_EQ(1, WritesResultCopy(wave, n)) << n;
    for (int32_t n : {15, 16, 17, 21, 24, 200, 1, 39}) EXPECT_EQ(1, WritesResultCopy(vip, n)) << n;
    EXPECT_EQ(0, WritesResultCopy(vip, 9)) << "no Create Copy bit";
    // Bit 22 alone is set, so number 1 loses its copy and 39 keeps it; 21 makes one whatever the
    // flags say.
    settings_->Set("Factors/UndoFunctionFlags", 0x400000);  // only 39
    EXPECT_EQ(0, WritesResultCopy(vip, 1));
    EXPECT_EQ(1, WritesResultCopy(vip, 39));
    EXPECT_EQ(1, WritesResultCopy(vip, 21)) << "always";

    for (int32_t n : {1, 14, 49, 84}) {
        EXPECT_EQ(0, CrossfadeSwitch(n)) << "all clear at start";
        SetCrossfadeSwitch(n, 1);
        EXPECT_EQ(1, CrossfadeSwitch(n)) << n;
    }
    EXPECT_EQ(0, CrossfadeSwitch(2)) << "bits are the number's own";
    // Setting it has no effect and must not disturb the switches of other numbers.
    SetCrossfadeSwitch(9, 1);
    EXPECT_EQ(0, CrossfadeSwitch(9)) << "a number without a bit";
    // Leaves the switches as the loop above expects to find them.
    for (int32_t n : {1, 14, 49, 84}) SetCrossfadeSwitch(n, 0);

    PlayListEntry* m = AddEffectMarker(wave, 50, 36);
    ASSERT_NE(nullptr, m);
    const std::string name = m->ple_Name;
    // The text after the prefix changes with the clock, so its length and separators are checked
    // instead: eight characters of date, a blank and eight of time make 17. The prefix has 12,
    // which puts a slash at 12 + 2 and a colon at 12 + 11.
    ASSERT_EQ(std::string("Stereo.Enh. ").size() + 17, name.size()) << name;
    EXPECT_EQ(0u, name.find("Stereo.Enh. "));
    EXPECT_EQ('/', name[14]);
    EXPECT_EQ(':', name[23]);
}

TEST_F(EffectProcessTest, EightBitMaterialIsRefused) {
    ProjektInfo* pi8 = Make(8, 1, 1, 100);
    ProjektInfo* pi16 = Make(16, 1, 1, 100);
    EXPECT_EQ(1, IsHighResolutionMaterial(pi16));
    // Suitable material passes without a message; a refusal both returns 0 and tells the user.
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_EQ(0, IsHighResolutionMaterial(pi8));
    ASSERT_EQ(1u, boxes_.texts.size());
    EXPECT_EQ(0u, boxes_.texts[0].find("This function is only available with 16-bit-projects!"));
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "h.VIP", kProjektVip, 1, 44100);
    PlayListEntry* o = viptest::AddObject(viptest::TrackOf(vip, 0), 0, 50, 0, pi8);
    EXPECT_EQ(1, IsHighResolutionMaterial(vip)) << "only selected objects count";
    // Set on top of the flags the object already has. From here its 8-bit source counts and turns
    // the answer for the VIP.
    o->ple_Flags |= kPleSelected;
    EXPECT_EQ(0, IsHighResolutionMaterial(vip));
}

} // namespace
