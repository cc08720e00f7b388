/*
 * Checks in tables which effects the factory makes, what names, classes and categories it reports
 * by type number, and how the volume effect keeps its six values in step. An effect made for a row
 * is released within it, so rows do not affect each other. The fixture types are registered for
 * the first test alone, whose Registered object restores the makers when it ends.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "AudioEffects/Volume.h"
#include "EffectFixtures.h"

using namespace fxtest;

namespace {

template <int Type>
struct Plain : CAudioEffect {
    Plain() : CAudioEffect(0, kAttrRender | kAttrInPlace) {
        AddParameter(0, "x", 0, 10, 0, 0);
        // The parameter default 0, preset 0 with 3 and preset 1 with 7 all differ, so the value
        // found after creation tells which of them was applied.
        const float v0[] = {3}, v1[] = {7};
        AddPresetAllParameters("reset", v0, 1);
        AddPresetAllParameters("default", v1, 1);
    }
    int32_t GetTypeId() override { return Type; }
};

TEST(EffectFactory, MakesRegisteredTypes) {
    Registered reg;
    reg.Add(240, Make<Plain<240>>).Add(147, Make<Plain<147>>).Add(148, Make<Plain<148>>).Add(500, Make<Plain<500>>);
    // Called directly, not through reg, which has already noted the maker 148 had before the test
    // and puts that one back.
    RegisterAudioEffectType(148, nullptr);  // a name, but no class
    AudioEffectPlaySettings pull{kPlayPull, -1, -1, 0}, room{0x410, -1, -1, 22050};
    struct Row {
        int32_t type;
        const AudioEffectPlaySettings* settings;
        bool made;
        const char* name;
    };
    // made and name are independent: 147 is made without a known name, 148 has a name and no
    // maker, and 240 is made with the settings in room but not with pull or without settings.
    const Row rows[] = {
        {240, nullptr, false, "Room Simulation"},  {240, &pull, false, "Room Simulation"},
        {240, &room, true, "Room Simulation"},     {147, nullptr, true, "unknown Effect ID"},
        {148, &pull, false, "tempo-pitch"},        {150, &pull, false, "Tempo-Pitch/Resample effect"},
        {0, nullptr, false, "Audio Effect"},       {1, nullptr, true, "Audio Effect Chain"},
        {3, nullptr, true, "no effect"},           {192, nullptr, true, "unknown Effect ID"},
        {9999, nullptr, false, "unknown Effect ID"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        CAudioEffect* e = CreateAudioEffect(r.type, r.settings);
        EXPECT_EQ(e != nullptr, r.made);
        EXPECT_STREQ(GetEffectTypeName(r.type), r.name);
        if (e) {
            EXPECT_EQ(e->GetTypeId(), r.type);
            EXPECT_EQ(e->GetRefCount(), 1);
            EXPECT_FALSE(e->TestModified(false, false));
            e->Release();
        }
    }
    CAudioEffect* room240 = CreateAudioEffect(240, &room);
    EXPECT_EQ(room240->GetSampleRate(), 22050);
    EXPECT_EQ(room240->GetParameterValue(0), 0.0f);  // the room simulation skips preset 1
    room240->Release();
    CAudioEffect* p = CreateAudioEffect(500, nullptr);  // others start at preset 1
    EXPECT_EQ(p->GetParameterValue(0), 7.0f);
    EXPECT_TRUE(p->TestFlags(EFFECT_DEFAULT));
    EXPECT_FALSE(p->TestModified(false, false));
    CAudioEffect* copy = p->Duplicate(0x4);
    EXPECT_NE(copy, p);
    EXPECT_EQ(copy->GetParameterValue(0), 7.0f);
    copy->Release();
    p->Release();

    CAudioEffect* null = CreateAudioEffect(3, nullptr);
    EXPECT_FALSE(null->IsEnabled());
    EXPECT_FALSE(null->TestAttributes(kAttrNotSaved));
    null->Release();
    for (int32_t t : {15, 17}) {
        CAudioEffect* c = CreateAudioEffect(t, nullptr);
        EXPECT_TRUE(c->TestAttributes(kAttrNotSaved));
        EXPECT_FALSE(c->SetPaused(true, false, false));
        c->Release();
    }
    // Effects that cannot be made are skipped: 0 and 4242 drop out, 500 and 3 stay, giving 2. An
    // empty id list gives no chain at all.
    const int32_t ids[] = {500, 0, 4242, 3};
    CAudioEffChain* chain = CreateEffectChainFromIds(ids, 4, nullptr);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->GetEffectCount(), 2);
    chain->Release();
    EXPECT_EQ(CreateEffectChainFromIds(ids, 0, nullptr), nullptr);
}

TEST(EffectFactory, TypeClassesAndCategories) {
    struct Row {
        int32_t type, cls;
        bool match;
    };
    // A match is not plain equality: 81 matches class 80 while 80 itself does not, and 237 matches
    // itself where 170 does not.
    const Row rows[] = {{240, 20, true}, {22, 20, true},   {59, 20, false},  {80, 80, false}, {81, 80, true},
                        {237, 237, true}, {1, 4, false},   {203, 4, false},  {5, 0, true},    {169, 140, true},
                        {170, 170, false}, {220, 211, false}};
    for (const Row& r : rows) EXPECT_EQ(GetEffectTypeClassMatch(r.type, r.cls), r.match) << r.type << "/" << r.cls;
    struct Cat {
        int32_t type, category;
    };
    const Cat cats[] = {{39, 0}, {40, 0}, {41, 5}, {61, 3}, {203, 10}, {210, 4}, {237, 5}, {239, 15}, {192, 0}};
    for (const Cat& c : cats) EXPECT_EQ(GetEffectCategory(c.type), c.category) << c.type;
}

TEST(VolumeEffect, LinkedValues) {
    struct Row {
        const char* name;
        int32_t id;
        float value;
        bool notify;
        float db0, db1, g2, g3, bal, vol;
    };
    const float half = std::pow(10.0f, -6.0206f / 20.0f);
    const float low = std::pow(10.0f, -2.5f);
    // Gain 5 is clamped to 4, about 12.04 dB, which is held as 12; balance and volume follow from
    // the 12 dB: 10^(-12/20) - 1 = -0.7488 and 65535 * 10^(12/20) = 260899. Gain 0 likewise stops
    // at -50 dB, hence 1 - low. Volume stops at 4 * 65535 = 262140.
    const Row rows[] = {
        {"new", -1, 0, false, 0, 0, 1, 1, 0, 65535},
        {"left dB", 0, -6.0206f, true, -6.0206f, 0, half, 1, 1 - half, 65535},
        {"balance", 4, 0.5f, true, -6.0206f, 0, 0.5f, 1, 0.5f, 65535},
        {"volume truncated", 5, 70000.7f, false, 0, 0, 1, 1, 0, 70000},
        {"volume clamped", 5, 300000, false, 0, 0, 1, 1, 0, 262140},
        {"gain clamped", 2, 5, true, 12, 0, 4, 1, -0.7488f, 260899},
        {"gain 0", 2, 0, true, -50, 0, 0, 1, 1 - low, 65535},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CAudioEffect* v = CreateAudioEffect(192, nullptr);
        ASSERT_NE(v, nullptr);
        // The id -1 leaves the effect as it was made.
        if (r.id >= 0) v->SetParameterValue(r.id, r.value, r.notify, false);
        EXPECT_NEAR(v->GetParameterValue(0), r.db0, 0.01);
        EXPECT_NEAR(v->GetParameterValue(1), r.db1, 0.01);
        EXPECT_NEAR(v->GetParameterValue(2), r.g2, 0.001);
        EXPECT_NEAR(v->GetParameterValue(3), r.g3, 0.001);
        EXPECT_NEAR(v->GetParameterValue(4), r.bal, 0.001);
        EXPECT_NEAR(v->GetParameterValue(5), r.vol, 1.0);
        // The count is 2 although ids 0 to 5 can all be read above.
        EXPECT_EQ(v->GetParameterCount(), 2);
        int16_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(v->CalcBlock(buf, sizeof buf), 0);
        EXPECT_EQ(buf[7], 8);
        v->Release();
    }
}

} // namespace
