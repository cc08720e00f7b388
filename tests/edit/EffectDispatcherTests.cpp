// The effect dispatcher: each refusal before anything changes, a gain of the effect framework
// registered in the factory taken through every path (wave range, length change and its undo,
// a VIP object with "Create Copy" and "Create Crossfade", loops, quick mode, Cancel), the
// built-in quick normalise and quick remove DC offset, and number 200 on a VIP with its routing put back after Cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../effects/EffectFixtures.h"
#include "EditTestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/UserServices.h"
#include "core/services/WindowsService.h"
#include "edit/EffectProcess.h"
#include "edit/WaveUndo.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"
#include "ui/edit/SlotEditor.h"
#include "core/services/DspHostService.h"
#include "engine/playback/Transport.h"
#include "project/SpecialProjects.h"
#include "engine/render/VipObjects.h"
#include "project/VipTestEnv.h"

using namespace edittest;

namespace {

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

// What the test entries saw and answer.
struct Seen {
    int32_t dialogs = 0;
    int32_t answer = 1;
    int32_t activeInDialog = 0;
    EffectCall last;
    float gain = 0.5f;
    int32_t fronts = 0;
};
Seen g_Seen;

int32_t TestDialog(EffectCall& call) {
    ++g_Seen.dialogs;
    g_Seen.activeInDialog = EffectDialogActive;
    g_Seen.last = call;
    return g_Seen.answer;
}
EffectProcessor* TestGain(EffectCall&) { return new FrameworkEffectProcessor(fxtest::NewGain(g_Seen.gain)); }

// Each frame twice.
class Doubling : public EffectProcessor {
public:
    int64_t Prepare(const EffectRunInfo& info) override {
        m_Ch = info.channels;
        return 2 * (info.end - info.start);
    }
    int32_t MaxBlockOutput(int32_t frames) override { return 2 * frames; }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t) override {
        for (int32_t i = 0; i < frames; ++i)
            for (int32_t k = 0; k < 2; ++k)
                for (int32_t c = 0; c < m_Ch; ++c) out[(2 * i + k) * m_Ch + c] = in[i * m_Ch + c];
        return 2 * frames;
    }

private:
    int32_t m_Ch = 1;
};
EffectProcessor* TestDoubling(EffectCall&) { return new Doubling(); }

float Gained(float v, float g) { return std::clamp(std::nearbyint(v / 32768.0f * g * 32768.0f), -32768.0f, 32767.0f); }

// The real-time effect of 200 with M = 4 (type 236): a gain whose editor looks at the routing.
struct Routing {
    bool objectPlaysChain = false, objectActive = false, objectMuted = true, othersMuted = false, flag = false;
};
Routing g_Routing;
ProjektInfo* g_Vip = nullptr;
PlayListEntry* g_Object = nullptr;

class RtGain : public fxtest::GainFx<236> {
public:
    int32_t ShowEditor(void*) override {
        CAudioEffChain* chain = GetRtEffectChain(4, 0);
        g_Routing.objectPlaysChain =
            g_Object->ple_EffectCount == 1 && g_Object->ple_Effects && g_Object->ple_Effects[0] == chain;
        g_Routing.objectActive = (g_Object->ple_EditState & kObjActiveEffects) != 0;
        g_Routing.objectMuted = (g_Object->ple_EditState & kObjMuted) != 0;
        bool all = true;
        for (int32_t t = 1; t < TrackCount(g_Vip); ++t)
            for (ListNode* o = ListFirst(&viptest::TrackOf(g_Vip, t)->si_PlayList); o; o = ListNext(o))
                all = all && (FromNode<PlayListEntry>(o)->ple_EditState & kObjMuted);
        g_Routing.othersMuted = all;
        g_Routing.flag = EffectPreviewRouting != 0;
        SetParameterValue(0, g_Seen.gain, false, false);
        return g_Seen.answer ? 2 : 3;  // as a real-time effect's editor answers OK and Cancel
    }
};

class EffectDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = std::make_unique<wavtest::Settings>();
        settings_->Set("Factors/PhysicalUndoLevels", 10);
        svc::windows::Patch().NewDocument = [](NewProjectParams* p, int32_t) { return CreateProjekt(p); };
        svc::windows::Patch().ActivateProjektWindow = [](ProjektInfo*, int32_t flags) {
            if (flags & 2) ++g_Seen.fronts;
        };
        InstallUserServices(&boxes_);
        ResetEditFlags();
        reg_.Add(fxtest::kGain, fxtest::Make<fxtest::Gain>).Add(236, fxtest::Make<RtGain>);
        g_Seen = Seen{};
        g_Routing = Routing{};
        // A program run earlier in the process leaves its own entries installed.
        for (int32_t n = 1; n < kMaxEffectNumber; ++n) SetEffectEntry(n, {});
        for (int32_t n : {2, 10, 30, 32}) SetEffectEntry(n, {TestDialog, TestGain, 0});
        SetEffectEntry(17, {TestDialog, TestDoubling, 0});
        InstallBuiltinEffectEntries();
    }
    void TearDown() override {
        for (int32_t n = 1; n < kMaxEffectNumber; ++n) SetEffectEntry(n, {});
        ReleaseRtEffectChains();
        for (int32_t n : {1, 2}) SetCrossfadeSwitch(n, 0);
        viptest::DeleteAllProjekts();
        InstallUserServices(nullptr);
        ResetEditFlags();
        settings_.reset();
    }
    ProjektInfo* Make(int32_t bits, int32_t channels, int64_t frames) {
        const std::string name = "d" + std::to_string(++made_) + ".RAP";
        return wavtest::MakeProject(folder_.path, name.c_str(), bits, channels, 1, frames, true);
    }
    ProjektInfo* MakeVip(int32_t tracks) {
        return viptest::MakeProjekt(folder_.path, ("v" + std::to_string(++made_) + ".VIP").c_str(), kProjektVip,
                                    tracks, 44100 * 300);
    }
    std::unique_ptr<wavtest::Settings> settings_;
    Folder folder_;
    Boxes boxes_;
    fxtest::Registered reg_;
    int32_t made_ = 0;
};

// Every refusal comes before a dialog and changes nothing.
TEST_F(EffectDispatcherTest, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        int32_t number, bits;
        const char* message;
    };
    const Case cases[] = {{"busy", 2, 16, "This project is being worked on"},
                          {"midi", 2, 16, "Not available in Midi-Projects !"},
                          {"eightBit", 32, 8, "This function is only available with 16-bit-projects!"},
                          {"notBuilt", 5, 16, "Noise Reduction is not available in this version."},
                          {"noHandler", 22, 16, "Effect 22 is not available in this version."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.texts.clear();
        g_Seen = Seen{};
        ProjektInfo* pi = Make(c.bits, 2, 5000);
        ASSERT_NE(nullptr, pi);
        SampleInfo* first = FirstTrack(pi);
        const uint32_t format = first->si_Format;
        if (std::string(c.name) == "busy") pi->pi_State |= kPsEffectBusy;
        if (std::string(c.name) == "midi") first->si_Format = (format & ~0xFu) | kSdkMidi;
        const auto before = TrackValues(first);
        EXPECT_EQ(0, RunEffectCommand(pi, c.number, 0, 0, 0, nullptr));
        first->si_Format = format;
        pi->pi_State &= ~kPsEffectBusy;
        ASSERT_EQ(1u, boxes_.texts.size());
        EXPECT_EQ(0u, boxes_.texts[0].find(c.message)) << boxes_.texts[0];
        EXPECT_EQ(0, g_Seen.dialogs);
        EXPECT_EQ(0, EffectDialogActive);
        EXPECT_EQ(0, pi->pi_WaveUndoCount);
        EXPECT_TRUE(TrackValues(first) == before);
        if (c.number == 5 || c.number == 22) {
            EXPECT_EQ(1, g_Seen.fronts) << "the window comes to the front";
            EXPECT_EQ(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right) << "the marked range stays";
        }
    }
    EXPECT_EQ(0, IsEffectAvailable(5));
    EXPECT_EQ(0, IsEffectAvailable(14));
    EXPECT_EQ(1, IsEffectAvailable(9));
}

// A wave project without a marked range: the whole project is marked and processed exactly,
// in one undo step; Cancel changes nothing and brings the window to the front, except for the
// numbers whose Cancel stays quiet.
TEST_F(EffectDispatcherTest, WaveProjectThroughDialogAndProcessing) {
    ProjektInfo* pi = Make(16, 2, 3 * kEffectBlockFrames + 5);
    ASSERT_NE(nullptr, pi);
    const auto before = TrackValues(FirstTrack(pi));
    EXPECT_EQ(0, RunEffectCommand(pi, 2, 0, 0, 0, nullptr));
    EXPECT_EQ(1, g_Seen.dialogs);
    EXPECT_EQ(1, g_Seen.activeInDialog);
    EXPECT_EQ(0, EffectDialogActive);
    EXPECT_EQ(0, g_Seen.last.start);
    EXPECT_EQ(pi->pi_Length, g_Seen.last.end);
    EXPECT_EQ(0, pi->pi_RangeInfo.ri_Left);
    EXPECT_EQ(pi->pi_Length, pi->pi_RangeInfo.ri_Right) << "marked visibly";
    const auto after = TrackValues(FirstTrack(pi));
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(Gained(before[i], 0.5f), after[i]) << i;
    EXPECT_EQ(1, pi->pi_WaveUndoCount);
    ASSERT_EQ(1, UndoHistUndo(pi));
    EXPECT_TRUE(TrackValues(FirstTrack(pi)) == before);

    for (int32_t n : {2, 30}) {
        SCOPED_TRACE(n);
        g_Seen.answer = 0;
        g_Seen.fronts = 0;
        const int32_t undo = pi->pi_WaveUndoCount;
        EXPECT_EQ(0, RunEffectCommand(pi, n, 0, 0, 0, nullptr));
        EXPECT_TRUE(TrackValues(FirstTrack(pi)) == before);
        EXPECT_EQ(undo, pi->pi_WaveUndoCount);
        EXPECT_EQ(n == 30 ? 0 : 1, g_Seen.fronts);
    }
}

TEST_F(EffectDispatcherTest, LengthChangeIsUndoneWhole) {
    ProjektInfo* pi = Make(16, 2, 10000);
    ASSERT_NE(nullptr, pi);
    const auto before = TrackValues(FirstTrack(pi));
    pi->pi_RangeInfo.ri_Left = 6000, pi->pi_RangeInfo.ri_Right = 1000;  // marked backwards
    RunEffectCommand(pi, 17, 0, 0, 0, nullptr);
    EXPECT_EQ(15000, pi->pi_Length);
    ASSERT_EQ(1, UndoHistUndo(pi));
    EXPECT_EQ(10000, pi->pi_Length);
    EXPECT_TRUE(TrackValues(FirstTrack(pi)) == before);
}

// A quick call skips the dialog only for the numbers that allow it.
TEST_F(EffectDispatcherTest, QuickSkipsTheDialogWhereAllowed) {
    struct Case {
        int32_t number, quick, dialogs;
    };
    const Case cases[] = {{10, 1, 0}, {10, 0, 1}, {2, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number * 10 + c.quick);
        g_Seen = Seen{};
        ProjektInfo* pi = Make(16, 2, 2000);
        const auto before = TrackValues(FirstTrack(pi));
        RunEffectCommand(pi, c.number, c.quick, 0, 0, nullptr);
        EXPECT_EQ(c.dialogs, g_Seen.dialogs);
        EXPECT_EQ(Gained(before[77], 0.5f), TrackValues(FirstTrack(pi))[77]) << "processed either way";
    }
}

// The built-in quick normalise: no question, the peak goes to full scale.
TEST_F(EffectDispatcherTest, QuickNormalizeBringsThePeakToFullScale) {
    ProjektInfo* pi = Make(16, 2, 4000);
    ASSERT_NE(nullptr, pi);
    std::vector<float> v(8000);
    for (int32_t i = 0; i < 8000; ++i) v[size_t(i)] = float((i * 37) % 2001 - 1000);  // peak 1000
    WriteValues(FirstTrack(pi), 0, v);
    RunEffectCommand(pi, 1, 1, 0, 0, nullptr);
    const auto after = TrackValues(FirstTrack(pi));
    float peak = 0;
    for (float x : after) peak = std::max(peak, std::fabs(x));
    EXPECT_EQ(32767.0f, peak);
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_EQ(1, pi->pi_WaveUndoCount);
}

// Quick remove DC offset: no dialog; the range is measured and each channel loses its offset
// above the default threshold.
TEST_F(EffectDispatcherTest, QuickRemoveDcMeasuresAndTakesTheOffsetsOff) {
    ProjektInfo* pi = Make(16, 2, 4000);
    ASSERT_NE(nullptr, pi);
    std::vector<float> v(8000);
    for (int32_t i = 0; i < 4000; ++i) v[size_t(2 * i)] = (i & 1 ? 500 : -300), v[size_t(2 * i + 1)] = -25;
    WriteValues(FirstTrack(pi), 0, v);
    RunEffectCommand(pi, 8, 1, 0, 0, nullptr);
    const auto after = TrackValues(FirstTrack(pi));
    EXPECT_EQ(-400.0f, after[0]) << "the left's mean of 100 taken off";
    EXPECT_EQ(400.0f, after[2]);
    EXPECT_EQ(0.0f, after[1]) << "the right's -25";
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_EQ(1, pi->pi_WaveUndoCount);
}

// A VIP object: the source range is its source start to end (a loop's start limited to the
// loop), marked on the source; with "Create Copy" and "Create Crossfade" the object plays a
// new result file with crossfades, without it the source is processed in place.
TEST_F(EffectDispatcherTest, VipObjectWithAndWithoutCreateCopy) {
    ProjektInfo* src = Make(16, 1, 44100);
    ProjektInfo* vip = MakeVip(1);
    ASSERT_TRUE(src && vip);
    SampleInfo* track = viptest::TrackOf(vip, 0);
    viptest::AddObject(track, 0, 5000, 0, src);
    PlayListEntry* object = viptest::AddObject(track, 5000, 9000, 12000, src);
    object->ple_Flags |= kPleSelected;
    const auto source = TrackValues(FirstTrack(src));
    SetCrossfadeSwitch(2, 1);
    RunEffectCommand(vip, 2, 0, 0, 0, nullptr);
    EXPECT_EQ(src, g_Seen.last.target);
    EXPECT_EQ(12000, g_Seen.last.start);
    EXPECT_EQ(16000, g_Seen.last.end);
    EXPECT_EQ(12000, src->pi_RangeInfo.ri_Left);
    EXPECT_EQ(16000, src->pi_RangeInfo.ri_Right);
    EXPECT_TRUE(TrackValues(FirstTrack(src)) == source);
    PlayListEntry* now = viptest::ObjectOf(track, 1);
    ASSERT_NE(nullptr, now);
    ASSERT_NE(src, now->ple_PI) << "the object plays the result file";
    EXPECT_GT(now->ple_FadeIn, 0);
    EXPECT_GT(viptest::ObjectOf(track, 0)->ple_FadeOut, 0);
    const auto copy = TrackValues(FirstTrack(now->ple_PI));
    EXPECT_EQ(Gained(source[12000], 0.5f), copy[size_t(now->ple_SourceStart + (5000 - now->ple_StartZeit))]);

    settings_->Set("Factors/UndoFunctionFlags", 0);  // "Create Copy" off for every number
    PlayListEntry* loop = viptest::AddObject(track, 20000, 30000, 3000, src);
    loop->ple_Flags |= kPleLoop;
    loop->ple_LoopStart = 2000, loop->ple_LoopEnd = 7000;
    now->ple_Flags &= ~kPleSelected;
    RunEffectCommand(vip, 2, 0, 0, 0, loop);
    EXPECT_EQ(2000, g_Seen.last.start) << "the loop only";
    EXPECT_EQ(7000, g_Seen.last.end);
    EXPECT_EQ(src, viptest::ObjectOf(track, 2)->ple_PI);
    const auto inPlace = TrackValues(FirstTrack(src));
    EXPECT_EQ(Gained(source[2000], 0.5f), inPlace[2000]);
    EXPECT_EQ(source[1999], inPlace[1999]);
    EXPECT_EQ(source[7000], inPlace[7000]);
    EXPECT_EQ(0, src->pi_WaveUndoCount) << "the switch is also the number's undo copy";
}

// Number 200 on a VIP: while the dialog is open the object plays the slot's chain, marked
// active, and every object of the other tracks is muted; Cancel puts each object back as it
// was (an object muted before stays muted), OK processes the object into a result copy.
TEST_F(EffectDispatcherTest, RealTimeEffectOnAVipRoutesAndRestores) {
    ProjektInfo* src = Make(16, 1, 44100);
    ProjektInfo* vip = MakeVip(2);
    ASSERT_TRUE(src && vip);
    g_Vip = vip;
    g_Object = viptest::AddObject(viptest::TrackOf(vip, 0), 1000, 5000, 0, src);
    g_Object->ple_Flags |= kPleSelected;
    void* ownChain[1] = {nullptr};
    g_Object->ple_Effects = ownChain;
    g_Object->ple_EffectCount = 1;
    g_Object->ple_EditState = kObjMuted;
    PlayListEntry* other = viptest::AddObject(viptest::TrackOf(vip, 1), 0, 3000, 0, src);
    PlayListEntry* muted = viptest::AddObject(viptest::TrackOf(vip, 1), 4000, 6000, 0, src);
    muted->ple_EditState = kObjMuted;
    const uint32_t otherState = other->ple_EditState;

    g_Seen.answer = 0;
    EXPECT_EQ(0, RunEffectCommand(vip, 200, 0, 4, 0, nullptr));
    EXPECT_TRUE(g_Routing.objectPlaysChain);
    EXPECT_TRUE(g_Routing.objectActive);
    EXPECT_FALSE(g_Routing.objectMuted);
    EXPECT_TRUE(g_Routing.othersMuted);
    EXPECT_TRUE(g_Routing.flag);
    EXPECT_EQ(ownChain, g_Object->ple_Effects);
    EXPECT_EQ(1, g_Object->ple_EffectCount);
    EXPECT_EQ(kObjMuted, g_Object->ple_EditState);
    EXPECT_EQ(otherState, other->ple_EditState);
    EXPECT_EQ(kObjMuted, muted->ple_EditState);
    EXPECT_EQ(0, EffectPreviewRouting);
    EXPECT_EQ(0, EffectDialogActive);
    EXPECT_EQ(src, g_Object->ple_PI);

    g_Object->ple_Effects = nullptr;
    g_Object->ple_EffectCount = 0;
    g_Seen.answer = 1;
    g_Seen.gain = 2.0f;
    const auto source = TrackValues(FirstTrack(src));
    RunEffectCommand(vip, 200, 0, 4, 0, nullptr);
    PlayListEntry* now = viptest::ObjectOf(viptest::TrackOf(vip, 0), 0);
    ASSERT_NE(nullptr, now);
    ASSERT_NE(src, now->ple_PI) << "200 always writes a copy on a VIP";
    const auto copy = TrackValues(FirstTrack(now->ple_PI));
    ASSERT_EQ(4000u, copy.size());
    for (size_t i = 0; i < copy.size(); i += 13) ASSERT_EQ(Gained(source[i], 2.0f), copy[i]) << i;
    EXPECT_TRUE(TrackValues(FirstTrack(src)) == source);
}

} // namespace

namespace {

// The source range a VIP's marked range maps to through an object at [10000, 20000) playing
// the source from 5000 (a loop object: the loop [5000, 7000) again and again).
TEST_F(EffectDispatcherTest, VipRangeMapsIntoTheSource) {
    struct Case {
        const char* name;
        bool loop;
        int32_t lo, hi;          // the VIP's marked range
        int32_t wantLo, wantHi;  // the source's
    };
    const Case cases[] = {{"inside", false, 12000, 15000, 7000, 10000},
                          {"outside", false, 0, 100, 5000, 15000},
                          {"overlapping", false, 9000, 12000, 5000, 15000},
                          {"cursor", false, 12000, 12000, 7000, 15000},
                          {"thirdPass", true, 14500, 14800, 5500, 5800},
                          {"pastLoopEnd", true, 14500, 17000, 5500, 7000}};
    ProjektInfo* src = Make(16, 1, 44100);
    ASSERT_NE(nullptr, src);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjektInfo* vip = MakeVip(1);
        ASSERT_NE(nullptr, vip);
        PlayListEntry* o = viptest::AddObject(viptest::TrackOf(vip, 0), 10000, 20000, 5000, src);
        if (c.loop) {
            o->ple_Flags |= kPleLoop;
            o->ple_LoopStart = 5000, o->ple_LoopEnd = 7000;
        }
        vip->pi_RangeInfo.ri_Left = c.hi, vip->pi_RangeInfo.ri_Right = c.lo;  // either order
        MapVipRangeToSource(src, o, vip);
        EXPECT_EQ(c.wantLo, src->pi_RangeInfo.ri_Left);
        EXPECT_EQ(c.wantHi, src->pi_RangeInfo.ri_Right);
    }
}

// The offline preview: at most "PreViewTime" seconds of the range, processed by the effect's
// entry; a time-stretching number gets room for its factor and no copy.
TEST_F(EffectDispatcherTest, OfflinePreviewProjects) {
    EXPECT_EQ(176400, OfflinePreviewFrames(44100, 0, 441000));
    EXPECT_EQ(44100, OfflinePreviewFrames(44100, 1000, 45100));
    ProjektInfo* pi = Make(16, 2, 441000 + 5000);
    ASSERT_NE(nullptr, pi);
    pi->pi_RangeInfo.ri_Left = 5000, pi->pi_RangeInfo.ri_Right = 5000 + 441000;
    const auto source = TrackValues(FirstTrack(pi));
    SetNormalizeGain(0.5);
    StartOfflinePreview(pi, 1, nullptr);
    StopPlay(1);
    ProjektInfo* preview = GetPreviewProject();
    ASSERT_NE(nullptr, preview);
    ASSERT_EQ(176400, preview->pi_Length);
    const auto heard = TrackValues(FirstTrack(preview));
    for (size_t i = 0; i < heard.size(); i += 101) ASSERT_EQ(Gained(source[2 * 5000 + i], 0.5f), heard[i]) << i;
    EXPECT_TRUE(TrackValues(FirstTrack(pi)) == source) << "the project itself is untouched";
    EXPECT_EQ(0, pi->pi_WaveUndoCount);

    settings_->Set("Factors/ResaFaktor", "1.5");
    StartOfflinePreview(pi, 15, nullptr);
    StopPlay(1);
    preview = GetPreviewProject();
    ASSERT_NE(nullptr, preview);
    EXPECT_EQ(264600, preview->pi_Length);
    const auto empty = TrackValues(FirstTrack(preview));
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](float v) { return v == 0; }));

    boxes_.texts.clear();
    EXPECT_EQ(nullptr, CopyToPreviewProject(preview, 1, 0, 100));
    ASSERT_EQ(1u, boxes_.texts.size());
    EXPECT_EQ("Cannot copy Clip into Clip", boxes_.texts[0]);
}

} // namespace

namespace {

// Edit a copy: the object's source range goes unchanged into a result file the object then
// plays; on a wave project there is no object and nothing happens.
TEST_F(EffectDispatcherTest, EditACopyOfWaveContent) {
    ProjektInfo* src = Make(16, 2, 30000);
    ProjektInfo* vip = MakeVip(1);
    ASSERT_TRUE(src && vip);
    PlayListEntry* o = viptest::AddObject(viptest::TrackOf(vip, 0), 1000, 6000, 7000, src);
    const auto source = TrackValues(FirstTrack(src));
    RunEffectCommand(vip, 21, 1, 0, 0, o);
    PlayListEntry* now = viptest::ObjectOf(viptest::TrackOf(vip, 0), 0);
    ASSERT_NE(nullptr, now);
    ASSERT_NE(src, now->ple_PI);
    const auto copy = TrackValues(FirstTrack(now->ple_PI));
    ASSERT_EQ(size_t(2 * 5000), copy.size());
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), source.begin() + 2 * 7000));
    EXPECT_EQ(0, now->ple_SourceStart);
    EXPECT_EQ(1000, now->ple_StartZeit);
    EXPECT_EQ(6000, now->ple_EndZeit);
    EXPECT_TRUE(TrackValues(FirstTrack(src)) == source);

    g_Seen.fronts = 0;
    RunEffectCommand(src, 21, 1, 0, 0, nullptr);
    EXPECT_TRUE(TrackValues(FirstTrack(src)) == source);
    EXPECT_EQ(0, src->pi_WaveUndoCount);
    EXPECT_EQ(1, g_Seen.fronts);
}

} // namespace

namespace {

// Normalise in a wave project's virtual view: the objects are split at the marked range, the
// piece inside selected and its source range processed in place.
TEST_F(EffectDispatcherTest, NormalizeInAWaveView) {
    SetEffectEntry(1, {TestDialog, TestGain, 0});
    ProjektInfo* wave = Make(16, 1, 20000);
    ProjektInfo* view = MakeVip(1);
    ASSERT_TRUE(wave && view);
    view->pi_State |= kPsVipView;
    SampleInfo* track = viptest::TrackOf(view, 0);
    viptest::AddObject(track, 0, 20000, 0, wave);
    view->pi_RangeInfo.ri_Left = 5000, view->pi_RangeInfo.ri_Right = 2000;
    const auto before = TrackValues(FirstTrack(wave));
    RunEffectCommand(view, 1, 0, 0, 0, nullptr);
    ASSERT_EQ(3, track->si_Objects) << "split at both ends";
    PlayListEntry* middle = viptest::ObjectOf(track, 1);
    EXPECT_TRUE(middle->ple_Flags & kPleSelected);
    EXPECT_EQ(wave, g_Seen.last.target);
    EXPECT_EQ(2000, g_Seen.last.start);
    EXPECT_EQ(5000, g_Seen.last.end);
    EXPECT_EQ(wave, middle->ple_PI) << "no copy in a view";
    const auto after = TrackValues(FirstTrack(wave));
    EXPECT_EQ(before[1999], after[1999]);
    EXPECT_EQ(Gained(before[2000], 0.5f), after[2000]);
    EXPECT_EQ(Gained(before[4999], 0.5f), after[4999]);
    EXPECT_EQ(before[5000], after[5000]);
}

} // namespace

namespace {

// A program started a second time in one process makes its service table where the first one's
// lay: the editors are put in front of the new table too, not taken as installed already.
TEST(SlotEditorInstall, AFreshTableWhereAnEarlierOneLayIsRoutedThroughTheEditors) {
    SlotEditor editor;
    editor.Takes = [](CDSPAEngine*, int32_t slot) { return slot == 7; };
    editor.Run = [](CDSPAEngine*, int32_t, ProjektInfo*, const int32_t*) { return 1; };
    static int32_t engineStandIn = 0;
    auto* engine = reinterpret_cast<CDSPAEngine*>(&engineStandIn);
    DspHostService host;
    for (int32_t start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        host = DspHostService{};
        InstallSlotEditor(host, editor);
        ASSERT_TRUE(host.CreateEffectDialog && host.RunEffectDialog && host.DestroyDialog);
        void* dialog = host.CreateEffectDialog(engine, 7);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(host.RunEffectDialog(dialog, nullptr, nullptr), 1);
        host.DestroyDialog(dialog);
        EXPECT_EQ(host.CreateEffectDialog(engine, 8), nullptr) << "a slot no editor takes goes to what was there";
    }
}

}  // namespace
