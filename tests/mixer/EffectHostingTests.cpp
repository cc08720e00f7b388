// The chain operations behind the insert slots and the object editor on chains built here (the
// denoiser compound and the offered types stand in as small test effects): insertion in the
// offered order, the compound's members brought in, isolated and removed, the object's chain
// made and dropped; the object switches over state and content; the dialog's answer over an
// edit copy.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "AudioEffects/CompoundEffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/EffectTypes.h"
#include "AudioEffects/ProjectChains.h"
#include "core/Locks.h"
#include "core/ObjectDspSettings.h"
#include "core/PlayListEntry.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "mixer/window/EffectHosting.h"
#include "mixer/window/EffectRouting.h"
#include "mixer/window/EffectSwitches.h"
#include "core/services/SettingsService.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Window.h"
#include "platform/base/Atomic.h"
#include "support/WaitUntil.h"

namespace {

using namespace mixer;

class Fx : public CAudioEffect {
public:
    explicit Fx(int32_t type) : CAudioEffect(0, kAttrRender | kAttrInPlace), type_(type) {
        AddParameter(1017, "drive", 0, 1, 0, 0);
        AddFloatBuffer(5, "curve", 4, nullptr, 0);
    }
    int32_t GetTypeId() override { return type_; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
    CAudioEffect* Duplicate(uint32_t flags) override {
        if (!(flags & 0x4)) return CAudioEffect::Duplicate(flags);
        auto* copy = new Fx(type_);
        copy->SetParameterValue(1017, GetParameterValue(1017), false, false);
        std::memcpy(copy->Curve(), Curve(), 4 * sizeof(float));
        copy->TestModified(true, false);  // as an effect read from a file
        return copy;
    }
    // The answer of the dialog, and what the dialog got as its host.
    static int32_t answer;
    static EffectHostContext seen;
    static float edit;   // the value the dialog sets, on what it was given
    static float curve;  // written straight into the buffer's data: no modified mark
    float* Curve() { return static_cast<float*>(GetParameterBufferData(5, 4 * sizeof(float))); }
    int32_t ShowEditor(void* host) override {
        seen = *static_cast<const EffectHostContext*>(host);
        if (edit >= 0) SetParameterValue(1017, edit, true, false);
        if (curve >= 0) Curve()[2] = curve;
        return answer;
    }

private:
    int32_t type_;
};
int32_t Fx::answer = 0;
EffectHostContext Fx::seen{};
float Fx::edit = -1;
float Fx::curve = -1;

class Compound : public CCompoundEffChain {
public:
    Compound() {
        for (int32_t t : {200, 201, 202}) AppendEffect(new Fx(t));
    }
    int32_t GetTypeId() override { return kDenoiserCompoundType; }
};

class EffectHostingTest : public ::testing::Test {
protected:
    void SetUp() override {
        keep(1, [](int32_t) -> CAudioEffect* { return new CAudioEffChain(); });
        keep(203, [](int32_t) -> CAudioEffect* { return new Compound(); });
        for (int32_t t : {200, 201, 202, 234, 235, 236, 237, 241, 242})
            keep(t, [](int32_t type) -> CAudioEffect* { return new Fx(type); });
    }
    void TearDown() override {
        FreeObjectEffectChain(&object_);
        FreeObjectDspSettings(&object_);
        ReleaseTrackEffectChains(&track_);
        if (chain_) chain_->Release();
        for (auto& [t, maker] : saved_) RegisterAudioEffectType(t, maker);
    }
    void keep(int32_t type, AudioEffectMaker maker) {
        AudioEffectMaker old = RegisterAudioEffectType(type, maker);
        if (!saved_.count(type)) saved_[type] = old;
    }
    // A chain of these entries (203 the compound with all three members active).
    CAudioEffChain* Chain(std::vector<int32_t> types) {
        chain_ = new CAudioEffChain();
        for (int32_t t : types) chain_->AppendEffect(CreateAudioEffect(t, nullptr));
        return chain_;
    }
    // The chain's entries; a compound as 203 followed by its active members.
    static std::vector<int32_t> Entries(CAudioEffect* chain) {
        std::vector<int32_t> out;
        auto* c = static_cast<CAudioEffChain*>(chain);
        for (int32_t i = 0; c && i < c->GetEffectCount(); ++i) {
            CAudioEffect* e = c->GetEffectAt(i);
            out.push_back(e->GetTypeId());
            if (e->GetTypeId() == kDenoiserCompoundType) {
                auto* k = static_cast<CAudioEffChain*>(e);
                for (int32_t j = 0; j < k->GetEffectCount(); ++j)
                    if (!k->GetEffectAt(j)->TestAttributes(kAttrInactiveInCompound)) out.push_back(k->GetEffectAt(j)->GetTypeId());
            }
        }
        return out;
    }

    std::map<int32_t, AudioEffectMaker> saved_;
    CAudioEffChain* chain_ = nullptr;
    PlayListEntry object_{};
    SampleInfo track_{};
};

using Types = std::vector<int32_t>;

TEST_F(EffectHostingTest, InsertionFollowsTheOfferedOrder) {
    const struct {
        const char* name;
        Types chain;
        int32_t type, context;
        Types after;
    } cases[] = {
        {"not offered goes after the first effect", {242, 234}, 236, 0, {242, 236, 234}},
        {"after the offered type before it", {236, 234}, 237, 0, {236, 234, 237}},
        {"not offered into an empty chain", {}, 236, 0, {236}},
        {"no earlier offered type: at the end", {236, 242}, 234, 0, {236, 242, 234}},
        {"after the last earlier offered type present", {234, 241}, 235, 3, {234, 235, 241}},
        {"after the compound holding the dehisser", {236, 203, 242}, 234, 0, {236, 203, 200, 201, 202, 234, 242}},
        {"a member brings its compound, isolated", {234}, 202, 0, {234, 203, 202}},
    };
    for (const auto& c : cases) {
        CAudioEffChain* chain = Chain(c.chain);
        CAudioEffect* e = InsertEffectInOrder(chain, c.type, c.context);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->GetTypeId(), c.type) << c.name;
        EXPECT_EQ(Entries(chain), c.after) << c.name;
        chain_->Release();
        chain_ = nullptr;
    }
    // The valve amplifier drives its input in a track, not in an object.
    EXPECT_FLOAT_EQ(InsertEffectInOrder(Chain({}), 241, 3)->GetParameterValue(1017), 1.0f);
    chain_->Release();
    EXPECT_FLOAT_EQ(InsertEffectInOrder(Chain({}), 241, 0)->GetParameterValue(1017), 0.0f);
    // A type the factory cannot make leaves the chain as it was.
    EXPECT_EQ(InsertEffectInOrder(chain_, 238, 0), nullptr);
    EXPECT_EQ(Entries(chain_), Types({241}));
    EXPECT_EQ(InsertEffectInOrder(nullptr, 236, 0), nullptr);
}

TEST_F(EffectHostingTest, CompoundMembersAreReusedIsolatedAndRemovedWithTheLastOne) {
    CAudioEffChain* chain = Chain({203, 236});
    IsolateCompoundMember(chain, 201);
    EXPECT_EQ(Entries(chain), Types({203, 201, 236}));
    // The filter re-activates inside the compound already there.
    CAudioEffect* fft = InsertEffectInOrder(chain, 202, 3);
    ASSERT_NE(fft, nullptr);
    EXPECT_EQ(Entries(chain), Types({203, 201, 202, 236}));
    // Removing the dehisser while the filter is active keeps the compound.
    RemoveChainEffectOfType(chain, 201);
    EXPECT_EQ(Entries(chain), Types({203, 202, 236}));
    RemoveChainEffect(chain, fft);
    EXPECT_EQ(Entries(chain), Types({236}));
    RemoveChainEffectOfType(chain, 236);
    EXPECT_TRUE(Entries(chain).empty());
    RemoveChainEffectOfType(chain, 236);  // nothing left: nothing happens
}

TEST_F(EffectHostingTest, TheObjectsChainIsMadeFoundCountedAndDropped) {
    EXPECT_EQ(FindObjectEffect(&object_, 201, false), nullptr);
    EXPECT_EQ(object_.ple_Effects, nullptr) << "no chain without create";
    EXPECT_EQ(FindObjectEffect(&object_, 238, true), nullptr) << "a type the factory lacks";
    EXPECT_EQ(object_.ple_Effects, nullptr);
    void** chains = nullptr;
    CAudioEffect* dehisser = FindObjectEffect(&object_, 201, true, &chains);
    ASSERT_NE(dehisser, nullptr);
    ASSERT_EQ(chains, object_.ple_Effects);
    auto* chain = static_cast<CAudioEffect*>(chains[0]);
    EXPECT_EQ(Entries(chain), Types({203, 201})) << "made with the compound, one member active";
    EXPECT_EQ(FindObjectEffect(&object_, 201, true), dehisser);
    ASSERT_NE(FindObjectEffect(&object_, 241, true), nullptr);
    ASSERT_NE(FindObjectEffect(&object_, 234, true), nullptr);
    EXPECT_EQ(Entries(chain), Types({203, 201, 234, 241}));
    // Slot n shows the n-th offered type present.
    const int32_t slots[] = {GetObjectInsertEffectType(&object_, 0), GetObjectInsertEffectType(&object_, 1),
                             GetObjectInsertEffectType(&object_, 2), GetObjectInsertEffectType(&object_, 3),
                             GetObjectInsertEffectType(&object_, -1)};
    EXPECT_EQ(Types(slots, slots + 5), Types({201, 234, 241, 0, 0}));
    EXPECT_TRUE(HasActiveInsertEffect(chain, 0));

    ReleaseEmptyObjectChain(&object_);
    EXPECT_NE(object_.ple_Effects, nullptr) << "a chain with effects stays";
    for (int32_t t : {201, 234, 241}) RemoveChainEffectOfType(chain, t);
    EXPECT_FALSE(HasActiveInsertEffect(chain, 0));
    ReleaseEmptyObjectChain(&object_);
    EXPECT_EQ(object_.ple_Effects, nullptr);
    EXPECT_EQ(object_.ple_EffectCount, 0);
    ReleaseEmptyObjectChain(nullptr);
}

TEST_F(EffectHostingTest, TheTrackChainIsMadeWithTheTypeAndInsertedInto) {
    CAudioEffect* amp = FindTrackEffect(&track_, 241, true);
    ASSERT_NE(amp, nullptr);
    EXPECT_FLOAT_EQ(amp->GetParameterValue(1017), 1.0f);
    void** chains = nullptr;
    ASSERT_NE(FindTrackEffect(&track_, 234, true, &chains), nullptr);
    ASSERT_EQ(chains, track_.si_Rt.tr_Chains);
    EXPECT_EQ(Entries(static_cast<CAudioEffect*>(chains[0])), Types({241, 234})) << "no earlier offered type: at the end";
    EXPECT_EQ(FindTrackEffect(&track_, 242, false), nullptr);
    // The strip's editor of a chain effect: made when missing, its dialog told the mixer track.
    Fx::answer = 1;
    Fx::edit = -1;
    Fx::seen = EffectHostContext{0, 0};
    EXPECT_EQ(OpenTrackEffectEditor(nullptr, &track_, 84, 0), 1);
    EXPECT_EQ(Fx::seen.kind, kHostMixerTrack);
    EXPECT_EQ(Entries(static_cast<CAudioEffect*>(track_.si_Rt.tr_Chains[0])), Types({241, 234, 242}));
    EXPECT_EQ(OpenTrackEffectEditor(nullptr, &track_, 30, 0), 0) << "no type behind the number";
}

TEST_F(EffectHostingTest, ObjectSwitchModesOverStateAndContent) {
    const struct {
        const char* name;
        int32_t number;
        uint32_t start;  // ple_Flags2 before
        bool content;    // an EQ band with gain, or a plug-in graph
        int32_t mode, result;
        uint32_t after;
    } cases[] = {
        {"EQ off unless content, flat", 2, 0x400, false, kSwitchOffUnlessContent, 0, 0},
        {"EQ off unless content, with gain", 2, 0x400, true, kSwitchOffUnlessContent, 1, 0x400},
        {"EQ on if content, flat", 2, 0, false, kSwitchOnIfContent, 0, 0},
        {"EQ to content", 2, 0, true, kSwitchToContent, 1, 0x400},
        {"EQ toggle", 2, 0x400, false, kSwitchToggle, 0, 0},
        {"EQ query", 2, 0x400, false, kSwitchQuery, 1, 0x400},
        {"EQ content query is a query", 2, 0, true, kSwitchQueryContent, 0, 0},
        {"EQ unknown mode", 2, 0x400, false, 7, 1, 0x400},
        {"dynamics to content switches on", 4, 0, false, kSwitchToContent, 1, 0x1000},
        {"dynamics never off unless content", 4, 0x1000, false, kSwitchOffUnlessContent, 1, 0x1000},
        {"distortion on", 69, 0, false, kSwitchOn, 1, 0x800},
        {"distortion off keeps the others", 69, 0x1C00, false, kSwitchOff, 0, 0x1400},
        {"plug-ins bypassed are off", 70, 0x100, true, kSwitchQuery, 0, 0x100},
        {"plug-ins on clears the bypass", 38, 0x100, false, kSwitchOn, 1, 0},
        {"plug-ins off sets the bypass", 70, 0, false, kSwitchOff, 0, 0x100},
        {"plug-ins without a graph", 70, 0, false, kSwitchOffUnlessContent, 0, 0x100},
        {"plug-ins with a graph", 70, 0x100, true, kSwitchOnIfContent, 1, 0},
        {"no such switch", 39, 0x1C00, true, kSwitchOn, -1, 0x1C00},
    };
    int graph = 0;
    for (const auto& c : cases) {
        FreeObjectDspSettings(&object_);
        if (c.content && c.number == 2) GetObjectDspSettings(&object_)->eq_Bands[1].eb_GainDb = 3;
        object_.ple_FilterGraph = c.content && c.number != 2 ? &graph : nullptr;
        object_.ple_Flags2 = c.start;
        EXPECT_EQ(ObjectEffectSwitch(nullptr, &object_, c.number, c.mode), c.result) << c.name;
        EXPECT_EQ(object_.ple_Flags2, c.after) << c.name;
    }
    object_.ple_FilterGraph = nullptr;
    // Only the output gain: content above 0.0001 dB.
    FreeObjectDspSettings(&object_);
    GetObjectDspSettings(&object_)->eq_OutputGainDb = -0.5f;
    object_.ple_Flags2 = 0;
    EXPECT_EQ(ObjectEffectSwitch(nullptr, &object_, 2, kSwitchToContent), 1);
    GetObjectDspSettings(&object_)->eq_OutputGainDb = 0.00005f;
    EXPECT_EQ(ObjectEffectSwitch(nullptr, &object_, 2, kSwitchToContent), 0);
    EXPECT_EQ(ObjectEffectSwitch(nullptr, nullptr, 2, kSwitchOn), 0);
}

TEST_F(EffectHostingTest, TheDialogsAnswerCommitsOrRevertsTheEditCopy) {
    const struct {
        int32_t answer;
        bool changes, curve;
        int32_t result;
        float kept, keptCurve;  // the chain's parameter and curve point afterwards
    } cases[] = {
        {1, true, false, 0, 0.5f, 0},     // OK
        {2, true, false, 1, 0.5f, 0},     // OK and process, changed
        {2, false, false, 1, 0.0f, 0},    // OK and process, nothing changed
        {2, false, true, 1, 0.0f, 0.25f}, // OK and process, only the curve's data written
        {0, true, true, 0, 0.0f, 0},      // Cancel
        {3, true, true, 0, 0.0f, 0},      // anything else
        {-1, true, false, 0, 0.5f, 0},    // no editor
    };
    for (const auto& c : cases) {
        CAudioEffChain* chain = Chain({236});
        chain->GetEffectAt(0)->SetEnabled(false, false, false);
        Fx::answer = c.answer;
        Fx::edit = c.changes ? 0.5f : -1;
        Fx::curve = c.curve ? 0.25f : -1;
        const EffectHostContext host{kHostObjectEditor, -1};
        EXPECT_EQ(RunEffectDialog(chain->GetEffectAt(0), chain, true, &host), c.result) << c.answer;
        EXPECT_EQ(Fx::seen.kind, kHostObjectEditor);
        CAudioEffect* now = chain->GetEffectAt(0);
        EXPECT_FLOAT_EQ(now->GetParameterValue(1017), c.kept) << c.answer;
        EXPECT_FLOAT_EQ(static_cast<const float*>(now->GetParameterBufferData(5, 16))[2], c.keptCurve) << c.answer;
        EXPECT_FALSE(now->IsEditCopy()) << c.answer;
        chain_->Release();
        chain_ = nullptr;
    }
    Fx::curve = -1;
    // Without a chain the effect itself is edited: 1 exactly for OK and process.
    Fx lone(236);
    for (int32_t answer : {0, 1, 2, -1}) {
        Fx::answer = answer;
        EXPECT_EQ(RunEffectDialog(&lone, nullptr, true, nullptr), answer == 2 ? 1 : 0) << answer;
    }
    EXPECT_TRUE(lone.IsEnabled());
    EXPECT_EQ(RunEffectDialog(nullptr, nullptr, true, nullptr), 0);
    EXPECT_TRUE(IsTrackEffectHost(&lone, kHostMixerTrack));
    EXPECT_FALSE(IsTrackEffectHost(&lone, kHostObjectEditor));
    EXPECT_FALSE(IsTrackEffectHost(nullptr, kHostMixerTrack));
}

// The effect locks come before DSPLock. A thread that holds the chain (a play start whose engine
// then resets under DSPLock) and an editor opened on the chain meanwhile: the editor waits for
// the chain holding no DSPLock, so the holder gets it and finishes. Under DSPLock the editor
// made the holder give the lock up (its engine step then ran unguarded), or, had the holder
// already been waiting for DSPLock, the editor's wait for the chain would never end.
TEST_F(EffectHostingTest, AnEditorWaitingForTheChainLeavesDspLockToTheChainsHolder) {
    CAudioEffChain* chain = Chain({236});
    CAudioEffect* effect = chain->GetEffectAt(0);
    const int32_t failedBefore = GetLockFailureCounts().dspLock;
    std::atomic<int> holderGotDsp{-1};
    std::atomic<bool> chainHeld{false};
    std::thread holder([&] {
        EffectLock lock(chain);
        ASSERT_TRUE(lock.Held);
        chainHeld = true;
        // the editor is blocked on the chain
        ASSERT_TRUE(kortest::WaitUntil([] { return plat::AtomicLoad(EffectLockWaiting) > 0; }));
        DSPLockGuard dsp(__FILE__, __LINE__, 1);
        holderGotDsp = dsp.Held;
    });
    ASSERT_TRUE(kortest::WaitUntil([&] { return chainHeld.load(); }));
    Fx::answer = 1;
    Fx::edit = 0.75f;
    const EffectHostContext host{kHostMixerTrack, -1};
    EXPECT_EQ(RunEffectDialog(effect, chain, true, &host), 0);
    holder.join();
    EXPECT_EQ(holderGotDsp.load(), 1);
    EXPECT_EQ(GetLockFailureCounts().dspLock, failedBefore);
    EXPECT_FLOAT_EQ(chain->GetEffectAt(0)->GetParameterValue(1017), 0.75f) << "the edit went through";
    Fx::edit = -1;
}

// The numbers of the switches and commands come back to the types they name.
TEST(EffectNumbers, TypesAndNumbersMapBothWays) {
    const struct { int32_t type, number; bool back; } cases[] = {
        {236, 4, true}, {202, 32, true}, {201, 35, true}, {235, 36, true}, {234, 37, true}, {237, 76, true},
        {241, 83, true}, {242, 84, true}, {171, 36, false}, {238, 37, false}, {21, 30, false}, {240, 30, true},
        {80, 77, false}, {101, 78, false}, {999, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EffectNumberFromType(c.type), c.number) << c.type;
        if (c.back) {
            EXPECT_EQ(EffectNumberToTypeId(c.number), c.type) << c.number;
        }
    }
    const int32_t master[][2] = {{302, 2}, {303, 69}, {304, 71}, {305, 70}, {306, 38}, {236, 0}};
    for (const auto& m : master) EXPECT_EQ(MasterEffectNumberFromType(m[0]), m[1]) << m[0];
    EXPECT_TRUE(IsMasterVolumeType(304));
    EXPECT_FALSE(IsMasterVolumeType(71));
    EXPECT_TRUE(IsCompoundMemberType(200) && IsCompoundMemberType(202));
    EXPECT_FALSE(IsCompoundMemberType(203) || IsCompoundMemberType(199));
    EXPECT_TRUE(IsDenoiserType(200));
    EXPECT_FALSE(IsDenoiserType(201));
}

TEST(EffectDialogTitle, TheHostFollowsTheCaption) {
    static int argc = 1;
    static char name[] = "mixer_strip_tests";
    static char* argv[] = {name, nullptr};
    static ui::Application* app = new ui::Application(argc, argv);  // kept: Qt outlives no static
    (void)app;
    SettingsService saved = svc::settings::Provider();
    svc::settings::Patch().LoadResString = [](int32_t id) -> const char* {
        switch (id) {
        case 876: return "Object Editor";
        case 877: return "Mixer Track";
        case 878: return "";
        case 1152: return "Effect Setup for Batch Processing";
        default: return nullptr;
        }
    };
    const struct { int32_t kind, index; const char* title; } cases[] = {
        {kHostMixerTrack, 0, "Dynamics - Mixer Track 1"},
        {kHostMixerTrack, 2, "Dynamics - Mixer Track 3"},
        {kHostMixerTrack, -1, "Dynamics - Mixer Track"},
        {kHostObjectEditor, 4, "Dynamics - Object Editor"},
        {kHostBatchSetup, 0, "Effect Setup for Batch Processing"},
        {kHostMixerMaster, -1, "Dynamics"},  // an empty host text
        {kHostMixerSurround, -1, "Dynamics"},  // a missing one
        {7, 0, "Dynamics"},
        {0, 0, "Dynamics"},
    };
    for (const auto& c : cases) {
        ui::Window w;
        ASSERT_TRUE(w.Create("Dynamics", WS_POPUP, RECT{0, 0, 10, 10}, nullptr));
        SetEffectDialogTitle(w.Handle(), c.kind, c.index);
        char text[300] = "";
        ui::GetWindowText(w.Handle(), text, int(sizeof text));
        EXPECT_STREQ(text, c.title) << c.kind << " " << c.index;
    }
    SetEffectDialogTitle(nullptr, kHostMixerTrack, 0);
    svc::settings::Install(saved);
}

}  // namespace
