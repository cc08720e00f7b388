// Effect chains in project-file lists: round trip with the read bytes kept, changed chains
// written anew, opaque entries, the older header-plus-state-block form, malformed lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "AudioEffects/EffectChunks.h"
#include "ChunkFixtures.h"
#include "EffectFixtures.h"

namespace {

using fxfile::Bytes;
using namespace fxfile;

// Owns a loaded chain array: the destructor hands both fields to ReleaseEffectChainArray, so a
// test that leaves early through ASSERT still releases its effects.
struct Array {
    CAudioEffect** chains = nullptr;
    int32_t count = 0;
    ~Array() { ReleaseEffectChainArray(&chains, &count); }
    // The cast is unchecked, so the entry must be a chain; in the list from FileList entry 1 is a
    // null effect and has to be read through chains[1].
    CAudioEffChain* Chain(int32_t i) const { return static_cast<CAudioEffChain*>(chains[i]); }
};

// Passes the writer's result out beside the bytes: 0 means that the kept bytes still stand for the
// chains, 1 that the returned vector holds a newly written list. A null kept becomes a null
// pointer with size 0.
Bytes Save(CAudioEffect* const* chains, int32_t count, const Bytes* kept, int32_t* result) {
    Bytes out;
    *result = SaveEffectChainList(chains, count, kept ? kept->data() : nullptr, kept ? int32_t(kept->size()) : 0, &out);
    return out;
}

bool Contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

class EffectChunkTest : public ::testing::Test {
protected:
    // A member, so the registrations outlast the test body; its destructor puts the replaced
    // makers back. Type 777 gets no maker, which is why kUnknown loads as an opaque entry.
    fxtest::Registered reg;
    void SetUp() override {
        reg.Add(fxtest::kGain, fxtest::Make<fxtest::Gain>)
            .Add(fxtest::kGainB, fxtest::Make<fxtest::GainFx<fxtest::kGainB>>)
            .Add(kEffectTypeChain, [](int32_t) -> CAudioEffect* { return new CAudioEffChain(); })
            .Add(kEffectTypeNull, [](int32_t) -> CAudioEffect* { return new CNULLEffect(); });
    }
};

// A file list: chain 0 holds gain 2, an effect of a type nobody makes, gain B 3; chain 1 is
// empty (a null entry); chain 2 holds gain 0.5. Written by hand with a foreign header version.
Bytes FileList(const Bytes& unknown) {
    const int32_t v = 0x0A000001;
    const Bytes gain2 = Afxe(v, fxtest::kGain, 0, 3, Afxp(0, "gain", 0, 16, 1, 2.0f), 1);
    const Bytes gainB = Afxe(v, fxtest::kGainB, 0, 3, Afxp(0, "gain", 0, 16, 1, 3.0f), 1);
    const Bytes gainHalf = Afxe(v, fxtest::kGain, 0, 3, Afxp(0, "gain", 0, 16, 1, 0.5f), 1);
    const Bytes chain0 = Afxe(v, 1, 0, 0x2, Cat({gain2, unknown, gainB}), 3);
    const Bytes none = Afxe(v, 3, 2, 3, {});
    const Bytes chain2 = Afxe(v, 1, 0, 0x2, gainHalf, 1);
    // The loader takes the content of the AUFX list, not the list itself, so PayloadOf removes the
    // outer 12 bytes after the three entries have been wrapped in a container chain.
    return PayloadOf(List("AUFX", Afxe(v, 1, 0, 0x2, Cat({chain0, none, chain2}), 3)));
}
// The 3 data bytes of zzzz force a pad byte, so a byte-exact copy of this entry covers an
// unfamiliar chunk id and padding as well as the unmade type.
const Bytes kUnknown = Afxe(0x0A000001, 777, 1, 3, Cat({Afxp(4, "depth", 0, 1, 0, 0.25f), Chunk("zzzz", {1, 2, 3})}), 1);

TEST_F(EffectChunkTest, ReadListKeepsItsBytesUntilAChainChanges) {
    const Bytes file = FileList(kUnknown);
    Array a;
    ASSERT_EQ(1, LoadEffectChainList(file.data(), int32_t(file.size()), &a.chains, &a.count));
    ASSERT_EQ(3, a.count);
    ASSERT_EQ(2, a.chains[0]->GetKind());
    EXPECT_EQ(kEffectTypeNull, a.chains[1]->GetTypeId());
    ASSERT_EQ(3, a.Chain(0)->GetEffectCount());
    EXPECT_FLOAT_EQ(2.0f, a.Chain(0)->GetEffectAt(0)->GetParameterValue(0));
    auto* opaque = dynamic_cast<COpaqueEffect*>(a.Chain(0)->GetEffectAt(1));
    ASSERT_NE(nullptr, opaque);
    EXPECT_EQ(777, opaque->GetTypeId());
    EXPECT_FLOAT_EQ(0.5f, a.Chain(2)->GetEffectAt(0)->GetParameterValue(0));

    int32_t r = 0;
    Save(a.chains, a.count, &file, &r);
    EXPECT_EQ(0, r) << "unchanged chains write the list as read";

    // An opaque entry passes audio through.
    float block[4] = {1, -1, 0.5f, 2};
    opaque->ProcessBuffer(block, sizeof block, sizeof block, nullptr);
    EXPECT_EQ(1.0f, block[0]);
    EXPECT_EQ(2.0f, block[3]);

    // One changed parameter of the opaque entry's neighbour: written anew, the opaque
    // entry's bytes as read, and the change loads back.
    a.Chain(0)->GetEffectAt(2)->SetParameterValue(0, 4.5f, true, false);
    const Bytes anew = Save(a.chains, a.count, &file, &r);
    ASSERT_EQ(1, r);
    EXPECT_TRUE(Contains(anew, kUnknown));
    Array b;
    ASSERT_EQ(1, LoadEffectChainList(anew.data(), int32_t(anew.size()), &b.chains, &b.count));
    ASSERT_EQ(3, b.count);
    ASSERT_EQ(3, b.Chain(0)->GetEffectCount());
    EXPECT_FLOAT_EQ(4.5f, b.Chain(0)->GetEffectAt(2)->GetParameterValue(0));
    EXPECT_FLOAT_EQ(2.0f, b.Chain(0)->GetEffectAt(0)->GetParameterValue(0));
    EXPECT_EQ(777, b.Chain(0)->GetEffectAt(1)->GetTypeId());
    // What this program writes it writes again the same.
    const Bytes again = Save(b.chains, b.count, nullptr, &r);
    EXPECT_EQ(anew, again);
}

// Each block loads its own chains, because a set already changed would give 1 on later saves and
// hide which change caused it.
TEST_F(EffectChunkTest, StructuralAndOptionChangesAndForeignPlacesWriteAnew) {
    const Bytes file = FileList(kUnknown);
    int32_t r = 0;
    {
        Array a;
        ASSERT_EQ(1, LoadEffectChainList(file.data(), int32_t(file.size()), &a.chains, &a.count));
        a.Chain(2)->AppendEffect(fxtest::NewGain(1.0f));
        Save(a.chains, a.count, &file, &r);
        EXPECT_EQ(1, r) << "a child added";
    }
    {
        Array a;
        ASSERT_EQ(1, LoadEffectChainList(file.data(), int32_t(file.size()), &a.chains, &a.count));
        a.Chain(0)->GetEffectAt(0)->SetOptions(kOptPaused, false);
        Save(a.chains, a.count, &file, &r);
        EXPECT_EQ(1, r) << "an option changed";
    }
    {
        Array a;
        ASSERT_EQ(1, LoadEffectChainList(file.data(), int32_t(file.size()), &a.chains, &a.count));
        // The same three chains with the middle effect of chain 0 swapped, type 778 for 777. The
        // loaded chains are unmodified here, so the 1 comes from the bytes passed in not being the
        // ones they were read from.
        const Bytes other = FileList(Afxe(0x0A000001, 778, 0, 3, {}));
        Save(a.chains, a.count, &other, &r);
        EXPECT_EQ(1, r) << "chains read from another list";
        // The bytes are right and the chains unmodified, but the list holds 3 entries and 2 are to
        // be saved; keeping it would bring the third back.
        Save(a.chains, 2, &file, &r);
        EXPECT_EQ(1, r) << "an entry fewer";
    }
}

TEST_F(EffectChunkTest, RefusedEffectsBecomeOpaqueAndAttributesChangeOnlyTheOpenBits) {
    const int32_t v = 0x0B140502;
    // Parameter 9 is not one of the gain's: refused. Attribute word 0 from this version on: refused.
    const Bytes badParam = Afxe(v, fxtest::kGain, 0, 3, Afxp(9, "x", 0, 1, 0, 1), 1);
    const Bytes noAttributes = Afxe(v, fxtest::kGainB, 0, 0, Afxp(0, "gain", 0, 16, 1, 2), 1);
    // Attributes may open the editor bit and the compound bit only; options come back.
    const Bytes attrs = Afxe(v, fxtest::kGain, kOptPaused, 0xFFFF, Afxp(0, "gain", 0, 16, 1, 6), 1);
    const Bytes list = PayloadOf(List("AUFX", Afxe(v, 1, 0, 2, Afxe(v, 1, 0, 2, Cat({badParam, noAttributes, attrs}), 3), 1)));
    Array a;
    ASSERT_EQ(1, LoadEffectChainList(list.data(), int32_t(list.size()), &a.chains, &a.count));
    ASSERT_EQ(1, a.count);
    ASSERT_EQ(3, a.Chain(0)->GetEffectCount());
    EXPECT_NE(nullptr, dynamic_cast<COpaqueEffect*>(a.Chain(0)->GetEffectAt(0)));
    EXPECT_NE(nullptr, dynamic_cast<COpaqueEffect*>(a.Chain(0)->GetEffectAt(1)));
    CAudioEffect* g = a.Chain(0)->GetEffectAt(2);
    EXPECT_FLOAT_EQ(6.0f, g->GetParameterValue(0));
    CAudioEffect* fresh = fxtest::NewGain(1.0f);
    // The expected value starts from a fresh gain, so of the 0xFFFF in the list just these two
    // bits may come through. The cast is needed because | promotes the 16-bit words to int.
    EXPECT_EQ(uint16_t(fresh->GetAttributes() | kAttrEditorOpened | kAttrInactiveInCompound), g->GetAttributes());
    fresh->Release();
    EXPECT_TRUE(g->TestOptions(kOptPaused));
    // Written anew, the refused ones come back as read.
    g->SetParameterValue(0, 7.0f, true, false);
    Bytes out;
    ASSERT_EQ(1, SaveEffectChainList(a.chains, a.count, list.data(), int32_t(list.size()), &out));
    EXPECT_TRUE(Contains(out, badParam));
    EXPECT_TRUE(Contains(out, noAttributes));
}

TEST_F(EffectChunkTest, OlderHeaderAndStateBlockLoads) {
    // The older form: a header with the word count, then the container chain's state block.
    CAudioEffect* container = CreateAudioEffect(kEffectTypeChain, nullptr);
    // The outer chain stands for the array and its children for the entries, so a gain inside
    // inner comes back as effect 0 of chain 0.
    CAudioEffChain* inner = static_cast<CAudioEffChain*>(CreateAudioEffect(kEffectTypeChain, nullptr));
    inner->AppendEffect(fxtest::NewGain(3.0f));
    static_cast<CAudioEffChain*>(container)->AppendEffect(inner);
    int32_t words = 0;
    const int32_t* block = container->GetStateBlock(&words);
    ASSERT_NE(nullptr, block);
    Bytes st;
    // The words are copied out before the container is released, since block points to memory this
    // test does not own.
    for (int32_t i = 0; i < words; ++i) Put32(st, uint32_t(block[i]));
    Bytes h;
    Put32(h, 0x03191000);
    Put32(h, uint32_t(words));
    for (int k = 0; k < 4; ++k) Put32(h, 0);
    const Bytes list = Cat({Chunk("FXHD", h), Chunk("FXST", st)});
    container->Release();

    Array a;
    ASSERT_EQ(1, LoadEffectChainList(list.data(), int32_t(list.size()), &a.chains, &a.count));
    ASSERT_EQ(1, a.count);
    ASSERT_EQ(1, a.Chain(0)->GetEffectCount());
    EXPECT_FLOAT_EQ(3.0f, a.Chain(0)->GetEffectAt(0)->GetParameterValue(0));
    Bytes out;
    EXPECT_EQ(0, SaveEffectChainList(a.chains, a.count, list.data(), int32_t(list.size()), &out)) << "kept as read";
    a.Chain(0)->GetEffectAt(0)->SetParameterValue(0, 5.0f, true, false);
    ASSERT_EQ(1, SaveEffectChainList(a.chains, a.count, list.data(), int32_t(list.size()), &out));
    Array b;
    ASSERT_EQ(1, LoadEffectChainList(out.data(), int32_t(out.size()), &b.chains, &b.count));
    EXPECT_FLOAT_EQ(5.0f, b.Chain(0)->GetEffectAt(0)->GetParameterValue(0));
}

TEST_F(EffectChunkTest, MalformedListsAreRefusedAndChangeNothing) {
    const int32_t v = 0x0B140502;
    const Bytes good = Afxe(v, fxtest::kGain, 0, 3, Afxp(0, "gain", 0, 16, 1, 2.0f), 1);
    auto wrap = [&](const Bytes& e) { return PayloadOf(List("AUFX", Afxe(v, 1, 0, 2, e, 1))); };
    Bytes nested = good;
    // 16 chains around the gain plus the container that wrap adds make the 17 levels of the
    // nesting case.
    for (int i = 0; i < 16; ++i) nested = Afxe(v, 1, 0, 2, nested, 1);
    Bytes older;
    Put32(older, 0x03191000);
    Put32(older, 4);
    for (int k = 0; k < 4; ++k) Put32(older, 0);
    Bytes olderWide = older;
    // Clears the word count and appends a word, making the header 28 bytes long; the count then
    // becomes 9, which claims 36 bytes of state while FXST holds 20.
    std::memset(olderWide.data() + 4, 0, 4);
    Put32(olderWide, 0);
    olderWide[4] = 9;
    Bytes fxuh;
    Put32(fxuh, 10);
    Put32(fxuh, 8);  // says 8, FXUD holds 4
    Put32(fxuh, 2);
    Bytes block5;
    for (int32_t w : {5, fxtest::kGain, 0, 0, 0}) Put32(block5, uint32_t(w));
    Bytes head5 = older;
    // The 5 words of block5 agree with this count, so the unknown version case differs from a
    // matching header and block in its version word, 0x03191001.
    head5[4] = 5;
    Bytes badVersion = head5;
    badVersion[0] = 1;
    const Bytes whole = wrap(good);
    // Cutting 3 bytes leaves the outer size pointing past the end; 23 and 39 bytes are one short
    // of the 24 of a header and the 40 of a parameter; two bytes cannot hold a list type. The
    // plain chunk follows a sound list, so a good start must not be enough to accept the whole.
    struct Case {
        const char* what;
        Bytes list;
    } cases[] = {
        {"chunk past the end", Bytes(whole.begin(), whole.end() - 3)},
        {"short header", wrap(List("AFXE", Cat({Chunk("FXHD", Bytes(23, 0)), List("AFXD", {})})))},
        {"short parameter", wrap(List("AFXE", Cat({Fxhd(v, 1, fxtest::kGain, 0, 3), List("AFXD", Chunk("AFXP", Bytes(39, 0)))})))},
        {"buffer count not its data", wrap(Afxe(v, fxtest::kGain, 0, 3, List("FXUL", Cat({Chunk("FXUH", fxuh), Chunk("FXUD", Bytes(4, 0))}))))},
        {"nesting of 17", wrap(nested)},
        {"older state of 4 words", Cat({Chunk("FXHD", older), Chunk("FXST", Bytes(16, 0))})},
        {"older count beyond its chunk", Cat({Chunk("FXHD", olderWide), Chunk("FXST", Bytes(20, 0))})},
        {"older version unknown", Cat({Chunk("FXHD", badVersion), Chunk("FXST", block5)})},
        {"plain chunk at the top", Cat({wrap(good), Chunk("abcd", {1})})},
        {"list type cut", Chunk("LIST", {'A', 'F'})},
    };
    // The array starts with one chain, so a refused load has something to lose. Count and pointer
    // must both be as before, which means the loader may not replace the caller's entries until
    // the whole list has been accepted.
    for (const Case& c : cases) {
        Array a;
        a.chains = AllocEffectChainArray(1);
        a.count = 1;
        a.chains[0] = CreateAudioEffect(kEffectTypeChain, nullptr);
        CAudioEffect* before = a.chains[0];
        EXPECT_EQ(0, LoadEffectChainList(c.list.data(), int32_t(c.list.size()), &a.chains, &a.count)) << c.what;
        EXPECT_EQ(1, a.count) << c.what;
        EXPECT_EQ(before, a.chains[0]) << c.what;
    }
    // The sound versions of the same: read.
    Array ok;
    const Bytes sound = wrap(nested.size() ? Afxe(v, 1, 0, 2, good, 1) : good);
    EXPECT_EQ(1, LoadEffectChainList(sound.data(), int32_t(sound.size()), &ok.chains, &ok.count));
    EXPECT_EQ(1, ok.count);
}

} // namespace
