/*
 * Checks the settings an effect carries: scalar parameters, parameter buffers, presets, display
 * names and the state block that saves and restores them. A bare effect class supplies a type id
 * and notes the last change reported to it, and each test declares on it just what it needs.
 * Values then go in by id, by declaration index, by preset or by state block, and are read back
 * through the getters. Refused input must return its own error code and leave what was there
 * before. With AddressSanitizer, one more test checks that a write past the first parameter table
 * is caught.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EffectFixtures.h"

using namespace fxtest;

namespace {

struct Params : CAudioEffect {
    Params() : CAudioEffect(0, kAttrRender | kAttrInPlace) {}
    int32_t GetTypeId() override { return 77; }
    // The comma operator stores the id first and then returns 1.
    int32_t OnParameterChanged(int32_t id) override { return lastChanged = id, 1; }
    int32_t lastChanged = -100;
};

TEST(EffectParameters, Declarations) {
    struct Row {
        int32_t id;
        float mn, mx, def;
        int32_t result;
    };
    // The rows run in order on one effect. Ids 16385 and 16647 are reserved while 16384 is still
    // free. A default outside the range, a minimum above the maximum and a NaN default are
    // refused, but a range of a single value (5 to 5) is allowed. Two of the seven rows pass,
    // hence the count of 2 below.
    const Row rows[] = {
        {16385, 0, 1, 0, kFxReservedId}, {16647, 0, 1, 0, kFxReservedId}, {0, 0, 1, 2, kFxBadRange},
        {0, 1, 0, 0, kFxBadRange},       {0, 0, 1, NAN, kFxBadRange},     {16384, -1, 1, 0, 0},
        {7, 5, 5, 5, 0},
    };
    Params e;
    for (const Row& r : rows) EXPECT_EQ(e.AddParameter(r.id, "p", r.mn, r.mx, r.def, 0), r.result) << r.id;
    EXPECT_EQ(e.GetParameterCount(), 2);
    EXPECT_STREQ(e.GetParameterName(7), "p");
    // An unknown id gives an empty string once parameters exist, but null on an effect that has
    // none.
    EXPECT_STREQ(e.GetParameterName(8), "");
    EXPECT_EQ(Params().GetParameterName(0), nullptr);
    // an unchanged value still counts as a change of the settings
    EXPECT_TRUE(e.TestFlags(EFFECT_DEFAULT));
    e.SetParameterValue(7, 5.0f, true, false);
    EXPECT_FALSE(e.TestFlags(EFFECT_DEFAULT));
    EXPECT_TRUE(e.TestModified(true, false));
    // 3 lies above the range of -1 to 1 and is stored as 1, not refused.
    e.SetParameterValue(16384, 3.0f, true, true);
    EXPECT_EQ(e.GetParameterValue(16384), 1.0f);
    EXPECT_EQ(e.lastChanged, 16384);
    e.ResetToDefaults();
    EXPECT_EQ(e.GetParameterValue(16384), 0.0f);
    EXPECT_TRUE(e.TestWasReset(false));
    EXPECT_FALSE(e.TestModified(false, false));
}

// Hundreds of parameters (as a master chain's effects have), names from empty to longer than
// the blocks they are kept in: each keeps its own name, range and value.
TEST(EffectParameters, ManyParametersKeepTheirNamesRangesAndValues) {
    Params e;
    // Every seventh name is over 3000 letters long, the others have 0 to 39. For example, 7 gives
    // 3007 times 'h', 40 gives an empty name and 41 gives a single 'p'.
    auto name = [](int32_t i) { return std::string(size_t(i % 7 == 0 ? 3000 + i : i % 40), char('a' + i % 26)); };
    for (int32_t i = 0; i < 300; ++i)
        ASSERT_EQ(e.AddParameter(1000 + i, name(i).c_str(), -float(i), float(i), 0, 0), 0) << i;
    EXPECT_EQ(e.AddParameter(5000, nullptr, 0, 1, 0, 0), 0);
    ASSERT_EQ(e.GetParameterCount(), 301);
    EXPECT_STREQ(e.GetParameterName(5000), "");
    // Values are set only after all declarations, and i / 2 lies within -i to i, so none is
    // clamped and a mix-up between parameters shows as a wrong number.
    for (int32_t i = 0; i < 300; ++i) e.SetParameterValue(1000 + i, float(i) / 2, false, false);
    for (int32_t i = 0; i < 300; ++i) {
        EXPECT_EQ(e.GetParameterName(1000 + i), name(i)) << i;
        EXPECT_EQ(e.GetParameterNameAt(i), name(i)) << i;
        float mn = 0, mx = 0, def = 1;
        ASSERT_TRUE(e.GetParameterRange(1000 + i, &mn, &mx, &def)) << i;
        EXPECT_EQ(mn, -float(i));
        EXPECT_EQ(mx, float(i));
        EXPECT_EQ(def, 0.0f);
        EXPECT_EQ(e.GetParameterValue(1000 + i), float(i) / 2) << i;
    }
    const float v[] = {1, 2, 3};
    const int32_t ids[] = {1003, 1010, 1200};
    ASSERT_EQ(e.AddPreset("three", v, ids, 3), 0);
    // The reset makes it visible that a preset touches only the ids it lists: 1004 stays at 0
    // instead of its earlier value of 2.
    e.ResetToDefaults();
    e.ApplyPreset(0);
    EXPECT_EQ(e.GetParameterValue(1003), 1.0f);
    EXPECT_EQ(e.GetParameterValue(1010), 2.0f);
    EXPECT_EQ(e.GetParameterValue(1200), 3.0f);
    EXPECT_EQ(e.GetParameterValue(1004), 0.0f);
}

TEST(EffectParameters, BufferResize) {
    Params e;
    std::vector<float> def(1024, 0.5f);
    ASSERT_EQ(e.AddFloatBuffer(3, "curve", 1024, def.data(), 0), 0);
    EXPECT_EQ(e.AddByteBuffer(3, "again", 8, nullptr, 0), kFxNoMemory);
    // The use count reads 1 after this lookup, and the Release further down gives that use back.
    // The effect can still be asked about the buffer afterwards.
    CAudioParameterBuffer* b = e.FindParameterBuffer(3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->UseCount, 1);
    std::vector<float> data(2048, 2.0f);
    // The buffer was declared with 1024 floats, or 4096 bytes. Writing 8192 bytes grows it and
    // drops the default of 0.5, so the reset below fills it with zeros.
    EXPECT_EQ(b->WriteData(data.data(), 8192, 5, 4, true), 8192);
    EXPECT_EQ(b->GetByteSize(), 8192);
    EXPECT_FALSE(b->HasDefault());
    EXPECT_EQ(b->GetFloat(2047), 2.0f);
    EXPECT_EQ(b->ResetToDefault(), 0);
    EXPECT_EQ(b->GetFloat(5), 0.0f);
    b->Release();
    EXPECT_FALSE(e.HasNonZeroBufferData(3));
}

TEST(EffectParameters, Presets) {
    Params e;
    e.AddParameter(0, "a", -1000, 1000, 0, 0);
    // 64 letters are the longest name kept whole. The 70 letters are cut to 61 plus three dots,
    // which is 64 again.
    const std::string n64(64, 'x'), n70(70, 'y');
    const float v[] = {1};
    const int32_t ids[] = {0};
    EXPECT_EQ(e.AddPreset(nullptr, v, ids, 1), kFxPresetNoName);
    EXPECT_EQ(e.AddPreset("p", nullptr, ids, 1), kFxPresetNoValues);
    EXPECT_EQ(e.AddPreset("p", v, ids, 0), kFxPresetNoValues);
    ASSERT_EQ(e.AddPreset(n64.c_str(), v, ids, 1), 0);
    ASSERT_EQ(e.AddPreset(n70.c_str(), v, ids, 1), 0);
    EXPECT_EQ(e.GetPresetName(0), n64);
    EXPECT_EQ(e.GetPresetName(1), std::string(61, 'y') + "...");
    ASSERT_EQ(e.AddPreset("third", v, ids, 1), 0);
    const float nv[] = {2};
    ASSERT_EQ(e.InsertPreset(0, "new", nv, ids, 1), 0);  // right after preset 0
    EXPECT_STREQ(e.GetPresetName(1), "new");
    // An index beyond the end appends: the list of four becomes five, with the new preset at index
    // 4.
    ASSERT_EQ(e.InsertPreset(99, "end", nv, ids, 1), 0);
    EXPECT_STREQ(e.GetPresetName(4), "end");

    struct Match {
        float current, stored;
        bool matches;
    };
    // The tolerance grows with the value. Near 0 a difference of 0.0000005 matches and 0.000002
    // does not, while at 100 a difference of 0.00009 still matches and 0.0002 does not.
    const Match rows[] = {{0.0f, 0.0000005f, true}, {0.0f, 0.000002f, false}, {100.0f, 100.00009f, true},
                          {100.0f, 100.0002f, false}};
    for (const Match& m : rows) {
        Params p;
        p.AddParameter(0, "a", -1000, 1000, 0, 0);
        const float sv[] = {m.stored};
        p.AddPreset("m", sv, ids, 1);
        p.SetParameterValue(0, m.current, false, false);
        // 7 is neither of the expected results, so the index has to be written in both cases, as
        // -1 when nothing matches.
        int32_t index = 7;
        EXPECT_EQ(p.FindMatchingPreset(&index) != nullptr, m.matches) << m.current << " " << m.stored;
        EXPECT_EQ(index, m.matches ? 0 : -1);
    }
    e.ApplyPreset(1);
    EXPECT_EQ(e.GetParameterValue(0), 2.0f);
    EXPECT_TRUE(e.TestFlags(EFFECT_DEFAULT));
}

TEST(EffectParameters, DisplayNames) {
    Params e;
    EXPECT_STREQ(e.TranslatePresetName(0, "Mine"), "Mine");
    char out[64];
    LookupLocalizedEffectText(200, 0, "buzz_hiss_2", out);
    EXPECT_STRNE(out, "buzz_hiss_2");
    EXPECT_GT(std::strlen(out), 0u);
    LookupLocalizedEffectText(200, 0, std::string(80, 'z').c_str(), out);
    EXPECT_EQ(std::strlen(out), 63u);
}

TEST(EffectParameters, StateBlocks) {
    auto make = [] {
        auto* e = new Params;
        // The ids are 1000, 1111 and 1222 and the maxima 10, 11 and 12, so that a value restored
        // to the wrong parameter can be told apart.
        for (int i = 0; i < 3; ++i) e->AddParameter(1000 + 111 * i, "p", -10, 10 + i, 0, 0);
        return e;
    };
    CAudioEffect* a = make();
    a->SetParameterValueAt(0, 10.0f, false, false);  // at its maximum
    a->SetParameterValueAt(1, -3.25f, false, false);
    a->SetParameterValueAt(2, 7.0f, false, false);
    a->SetOptions(kOptPaused, false);
    int32_t n = 0;
    const int32_t* b = a->GetStateBlock(&n);
    ASSERT_NE(b, nullptr);
    // Five leading words (N, type, options, number of pairs, twice that number) and three pairs of
    // index and value make 5 + 6 = 11. The value of the first pair is word 6, where the maximum is
    // stored as 0x80000000.
    ASSERT_EQ(n, 11);
    EXPECT_EQ(b[1], 77);
    EXPECT_EQ(b[2], kOptPaused);
    EXPECT_EQ(b[3], 3);
    EXPECT_EQ(b[4], 6);
    EXPECT_EQ(uint32_t(b[6]), 0x80000000u);
    std::vector<int32_t> block(b, b + n);
    {  // ids 1000 and up come back by declaration index
        CAudioEffect* c = make();
        EXPECT_EQ(c->SetStateBlock(block.data()), 0);
        EXPECT_EQ(c->GetParameterValueAt(0), 10.0f);
        EXPECT_NEAR(c->GetParameterValueAt(1), -3.25f, 1e-5);
        EXPECT_NEAR(c->GetParameterValueAt(2), 7.0f, 1e-5);
        EXPECT_EQ(c->GetOptions(), kOptPaused);
        c->Release();
    }
    {  // all 32 bits set read as the maximum
        CAudioEffect* c = make();
        std::vector<int32_t> w = block;
        w[8] = -1;
        EXPECT_EQ(c->SetStateBlock(w.data()), 0);
        EXPECT_EQ(c->GetParameterValueAt(1), 11.0f);
        c->Release();
    }
    struct Bad {
        const char* name;
        int word;
        int32_t value;
        int32_t result;
    };
    // Each row replaces one word of a good block. Index 5 does not exist among three parameters, 8
    // is not twice 3, and N = 9 cuts off the last pair. N = 12 takes in the added count of 400 but
    // none of the bytes it announces. A foreign type is no error, yet nothing is restored.
    const Bad bad[] = {
        {"N below 5", 0, 4, kFxNoMemory},
        {"pair number", 7, 5, kFxNoMemory},
        {"2n word", 4, 8, kFxNoMemory},
        {"pairs beyond N", 0, 9, kFxNoMemory},
        {"extra bytes beyond N", 0, 12, kFxNoMemory},
        {"other type: nothing restored", 1, 78, 0},
    };
    for (const Bad& x : bad) {
        SCOPED_TRACE(x.name);
        std::vector<int32_t> w = block;
        w.push_back(400);  // an extra-state count that N must hold
        w[size_t(x.word)] = x.value;
        CAudioEffect* c = make();
        EXPECT_EQ(c->SetStateBlock(w.data()), x.result);
        // The first pair is intact in most rows and holds 10, so a value of 0 shows that the block
        // is checked before anything is applied.
        EXPECT_EQ(c->GetParameterValueAt(0), 0.0f);
        c->Release();
    }
    {  // older blocks keep the id rule they were written with: no parameter has id 0..2
        CAudioEffect* c = make();
        EXPECT_EQ(c->SetStateBlock(block.data(), kStateById), 0);
        EXPECT_EQ(c->GetParameterValueAt(0), 0.0f);
        c->Release();
    }
    EXPECT_EQ(a->SetStateBlock(nullptr), kFxBadPointer);
    a->Release();
}

#if defined(__SANITIZE_ADDRESS__)
#define KOR_TEST_PARAM_GUARDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This test is nested because a compiler without __has_feature could not parse the call within the
// same condition.
#define KOR_TEST_PARAM_GUARDS 1
#endif
#endif
#ifdef KOR_TEST_PARAM_GUARDS
// The first parameter table shares its block with the parameters: a write past it is still seen.
TEST(EffectParametersDeathTest, AWritePastTheFirstTableIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Params e;
    ASSERT_EQ(e.AddParameter(1, "one", 0, 1, 0, 0), 0);
    CAudioScalarParameter** volatile table = e.m_Params;
    // The first table has 16 entries, so index 16 is the first one outside. The volatile pointer
    // is read anew here, which keeps the compiler from reasoning the write away.
    EXPECT_DEATH(table[16] = nullptr, "AddressSanitizer");
    table[15] = nullptr;  // inside: no fault
}
#endif

} // namespace
