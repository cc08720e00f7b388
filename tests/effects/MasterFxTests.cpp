// The master-section placeholders: their place in the master chain, the volume that cannot
// be switched off, the block handed to the master section's processor by EffectNumber, and
// the editor that opens only for an open VIP.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AudioEffects/EffChain.h"
#include "AudioEffects/MasterFx.h"
#include "AudioEffects/ProjectChains.h"
#include "EffectFixtures.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/TestEnv.h"
#include "core/services/EngineService.h"
#include "core/services/MixerService.h"
#include "support/Services.h"

namespace {

using namespace fxtest;

// Type ids expected from front to back. Tests also address effects by place in this list: index 10
// is 304 and index 11 is 306, so a change of order here moves those lookups too.
constexpr int32_t kMasterIds[13] = {234, 235, 203, 305, 303, 302, 242, 241, 236, 237, 304, 306, 149};

// The classes built later stand in as gain fixtures of their ids.
template <int Type>
class Later : public GainFx<Type> {};

// One call seen by the patched processor service. The buffer is kept as a bare pointer, so a test
// must not read through it once the block is gone.
struct Call {
    int32_t number;
    void* buffer;
    int32_t bytes;
};
// Both records sit at namespace scope because the lambdas that fill them capture nothing. SetUp
// empties them so that one test does not see another's calls.
std::vector<Call> g_Calls;
std::vector<std::pair<int32_t, ProjektInfo*>> g_Editors;

class MasterFxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the patches, because a reset also takes patched calls away, which
        // the end of the pull test relies on.
        kortest::ResetServices();
        g_Calls.clear();
        g_Editors.clear();
        // These eight gain fixtures and the five placeholder types make up the thirteen places of
        // the chain, so they are registered before a test builds it.
        reg_.Add(kEffectTypeChain, Make<CAudioEffChain>).Add(234, Make<Later<234>>).Add(235, Make<Later<235>>).Add(203, Make<Later<203>>)
            .Add(242, Make<Later<242>>).Add(241, Make<Later<241>>).Add(236, Make<Later<236>>)
            .Add(237, Make<Later<237>>).Add(149, Make<Later<149>>);
        svc::engine::Patch().ProcessMasterEffectByNumber = [](int32_t n, void* b, int32_t bytes) {
            g_Calls.push_back({n, b, bytes});
        };
        svc::mixer::Patch().OpenMasterEffectEditor = [](int32_t n, ProjektInfo* vip) { g_Editors.push_back({n, vip}); };
    }
    void TearDown() override {
        FreeMasterChainArray(&chains_, &count_);
        kortest::ResetServices();
    }
    // Returns the first chain of the array built into the fixture, or null if there is none, which
    // callers check. TearDown frees the array, so a test must not release the chain itself.
    CAudioEffChain* MasterChain() {
        BuildMasterEffectChain(&chains_, &count_, nullptr);
        return chains_ && chains_[0] ? static_cast<CAudioEffChain*>(chains_[0]) : nullptr;
    }
    Registered reg_;
    CAudioEffect** chains_ = nullptr;
    int32_t count_ = 0;
};

TEST_F(MasterFxTest, MasterChainHoldsThePlaceholdersInOrder) {
    CAudioEffChain* chain = MasterChain();
    ASSERT_NE(nullptr, chain);
    ASSERT_EQ(13, chain->GetEffectCount());
    for (int32_t i = 0; i < 13; ++i) EXPECT_EQ(kMasterIds[i], chain->GetEffectAt(i)->GetTypeId()) << "place " << i + 1;
    EXPECT_EQ(kEffectTypeMasterVolume, chain->GetEffectAt(10)->GetTypeId());
    EXPECT_EQ(kEffectTypeMasterPluginsPost, chain->GetEffectAt(11)->GetTypeId());

    struct Row {
        int32_t type;
        const char* name;
        int32_t number;
        uint16_t attributes;
    };
    // The volume alone has other attributes: against 0x1807 it adds 0x0300 and drops 0x0004.
    const Row rows[] = {{302, "Equalizer", 2, 0x1807},
                        {303, "Distortion", 69, 0x1807},
                        {304, "Volume", 71, 0x1B03},
                        {305, "DirectX / VST Plugin (Pre)", 70, 0x1807},
                        {306, "DirectX / VST Plugin (Post)", 38, 0x1807}};
    for (const Row& r : rows) {
        CAudioEffect* e = chain->FindFirstEffect(r.type, 0);
        ASSERT_NE(nullptr, e) << r.type;
        EXPECT_STREQ(r.name, e->GetName());
        EXPECT_STREQ(r.name, GetEffectTypeName(r.type));
        // The cast holds only because each type in the rows is a placeholder built on
        // CKorMasterFXWrapper. A row for another kind of effect would make it undefined.
        EXPECT_EQ(r.number, static_cast<CKorMasterFXWrapper*>(e)->GetEffectNumber());
        EXPECT_EQ(r.attributes, e->GetAttributes()) << r.name;
        EXPECT_TRUE(e->IsEnabled()) << r.name;  // made switched on
    }
    // The base classes are no types of their own.
    EXPECT_EQ(nullptr, CreateAudioEffect(300, nullptr));
    EXPECT_EQ(nullptr, CreateAudioEffect(301, nullptr));
}

TEST_F(MasterFxTest, VolumeCannotBeSwitchedOffOrPaused) {
    CAudioEffChain* chain = MasterChain();
    ASSERT_NE(nullptr, chain);
    CAudioEffect* volume = chain->GetEffectAt(10);
    EXPECT_FALSE(volume->SetEnabled(false, true, false));
    EXPECT_TRUE(volume->IsEnabled());
    volume->SetPaused(true, true, false);
    EXPECT_FALSE(volume->IsPaused());
    // A chain-wide switch-off goes through the children in order and stops at the volume.
    EXPECT_FALSE(chain->SetEnabled(false, false, false));
    // The ten effects before the volume stay off although the call as a whole failed, so there is
    // no rollback. Index 11 still being on shows that the walk ended at index 10 instead of
    // skipping it.
    for (int32_t i = 0; i < 10; ++i) EXPECT_FALSE(chain->GetEffectAt(i)->IsEnabled()) << "place " << i + 1;
    EXPECT_TRUE(volume->IsEnabled());
    EXPECT_TRUE(chain->GetEffectAt(11)->IsEnabled());
}

TEST_F(MasterFxTest, PulledBlockReachesEachProcessorByNumberInChainOrder) {
    CAudioEffChain* chain = MasterChain();
    ASSERT_NE(nullptr, chain);
    // Only the placeholders run: the later classes are switched off here.
    for (int32_t i = 0; i < 13; ++i)
        if (!IsMasterPlaceholderType(chain->GetEffectAt(i)->GetTypeId())) chain->GetEffectAt(i)->SetEnabled(false, true, false);
    constexpr int kFrames = 256;
    // A block of 256 float stereo frames is 512 floats or 2048 bytes. The source holds four such
    // blocks, so it cannot run dry during the one pull.
    std::vector<float> data(size_t(kFrames) * 2 * 4, 0.25f), out(size_t(kFrames) * 2);
    FloatSource src{data.data(), data.size()};
    EffectSourceRecord rec = RecordOf(&src);
    AudioEffectPlaySettings s{kPlayPull, kFrames * 8, -1, 0};
    ASSERT_EQ(0, chain->GlobalPlayStart(&s));
    ASSERT_EQ(0, chain->RenderFromSource(out.data(), kFrames * 8, &rec, 0, 7, 7, FillFromFloatSource));
    std::vector<int32_t> numbers;
    for (const Call& c : g_Calls) {
        numbers.push_back(c.number);
        EXPECT_EQ(kFrames * 8, c.bytes);
    }
    // In chain order, 305 gives 70, 303 gives 69, 302 gives 2, 304 gives 71 and 306 gives 38.
    // Comparing the whole list also proves that each was called once.
    EXPECT_EQ((std::vector<int32_t>{70, 69, 2, 71, 38}), numbers);
    EXPECT_EQ(0.25f, out[0]);  // the seam left the block as it was
    chain->GlobalPlayStop();

    // Without a provider (no project being played) the result is still 0 and the block stays.
    kortest::ResetServices();
    CKorMasterEQ eq;
    float block[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, eq.CalcBlock(block, sizeof block));
    EXPECT_EQ(3.0f, block[2]);
}

class MasterEditorTest : public MasterFxTest {
protected:
    void SetUp() override {
        // The base class goes first because it resets the services. Global is created only when
        // null, so one left by an earlier test is used again.
        MasterFxTest::SetUp();
        kortest::UsePrivateConfigFolder();
        if (!Global) CreateGlobalInfo();
        folder_ = kortest::MakeTempFolder("kormasterfx");
    }
    void TearDown() override {
        for (ProjektInfo* p : made_) DeleteProjekt(p);
        MasterFxTest::TearDown();
    }
    // Inside this class the name hides the fixtures' Make template. A created project is listed
    // for TearDown to delete; a failed creation returns null and is not listed.
    ProjektInfo* Make(const char* name, int32_t kind) {
        char nameBuf[kMaxPath], folderBuf[kMaxPath];
        std::snprintf(nameBuf, sizeof nameBuf, "%s", name);
        std::snprintf(folderBuf, sizeof folderBuf, "%s", folder_.c_str());
        NewProjectParams p{};
        p.np_Length = 1000;
        p.np_Bits = 16;
        p.np_Format = uint32_t(kSdkRam) | kSfMono;
        p.np_Tracks = 1;
        p.np_Name = nameBuf;
        p.np_Folder = folderBuf;
        p.np_Kind = kind;
        p.np_Rate = 44100;
        ProjektInfo* pi = CreateProjekt(&p);
        if (pi) made_.push_back(pi);
        return pi;
    }
    std::string folder_;
    std::vector<ProjektInfo*> made_;
};

TEST_F(MasterEditorTest, EditorOpensOnlyForAnOpenVip) {
    ProjektInfo* wave = Make("song.RAP", kProjektWave);
    ProjektInfo* vip = Make("mix.VIP", kProjektVip);
    ASSERT_TRUE(wave && vip);
    CKorMasterDistortionFX fx;
    int32_t notAProject = 0;
    EXPECT_EQ(-2, fx.ShowEditor(nullptr));
    EXPECT_EQ(-2, fx.ShowEditor(wave));
    EXPECT_EQ(-2, fx.ShowEditor(&notAProject));
    // Checked before the accepted call, so that an editor opened by one of the three refusals
    // would show.
    EXPECT_TRUE(g_Editors.empty());
    EXPECT_EQ(2, fx.ShowEditor(vip));
    ASSERT_EQ(1u, g_Editors.size());
    EXPECT_EQ(69, g_Editors[0].first);
    EXPECT_EQ(vip, g_Editors[0].second);
}

} // namespace
