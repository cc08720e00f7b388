// The bounce choices as flag words and ".bou" presets (bounds, the ".bof" block), the track
// marks the mixer reads, the 2 GB cut of the temporary mixdown and the output layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/mixdown/MixdownProject.h"
#include "platform/base/Ini.h"
#include "support/Services.h"
#include "support/TempFolders.h"

namespace {

// Gives each test its own temporary folder, in which presets are written as real files and read
// back, either through WriteBouncePreset or as hand-made text from Write. The folder is removed
// with its contents afterwards, so tests may reuse file names. Sample and ExpectSame supply and
// compare the choices that travel through those files.
class MixdownProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        std::string tmplPath = kortest::TempTemplate("kor_bou_XXXXXX");
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer that
        // outlives the call; a named string provides it.
        char* tmpl = tmplPath.data();
        dir_ = std::string(mkdtemp(tmpl)) + "/";
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        kortest::ResetServices();
    }
    void Write(const std::string& name, const std::string& text) {
        // Binary mode keeps the bytes and the length as given, which the format block tests rely
        // on. The temporary stream closes at the end of the statement, so the file is complete
        // before it is read.
        std::ofstream(dir_ + name, std::ios::binary) << text;
    }
    std::string dir_;
};

// A filled set of choices used both as the thing to write and as the current state that bad input
// must not change. bc_ExcludeTrack is left at its default.
BounceChoices Sample() {
    BounceChoices c;
    c.bc_Range = kRangeComplete;
    c.bc_Generate = kGenerateVip;
    c.bc_Stereo = kBounceRight;
    c.bc_CalcDb = true;
    c.bc_ExcludeMaster = true;
    c.bc_OnlySelectedTracks = true;
    c.bc_MultiTrack = true;
    c.bc_Format = kFormatAiff;
    c.bc_SurroundTracks = 1;
    c.bc_Ac3Encoder = true;
    c.bc_SurroundMode = true;
    c.bc_Rate = 48000;
    c.bc_Bits = 24;
    c.bc_FormatType = 5;
    c.bc_FormatPersist = {1, 2, 3, 4, 5};
    return c;
}

// Compares member by member, so a failure names the choice that differs. A new member of
// BounceChoices needs a line here, or its loss would go unnoticed.
void ExpectSame(const BounceChoices& a, const BounceChoices& b) {
    EXPECT_EQ(a.bc_Range, b.bc_Range);
    EXPECT_EQ(a.bc_Generate, b.bc_Generate);
    EXPECT_EQ(a.bc_Stereo, b.bc_Stereo);
    EXPECT_EQ(a.bc_CalcDb, b.bc_CalcDb);
    EXPECT_EQ(a.bc_ExcludeMaster, b.bc_ExcludeMaster);
    EXPECT_EQ(a.bc_ExcludeTrack, b.bc_ExcludeTrack);
    EXPECT_EQ(a.bc_OnlySelectedTracks, b.bc_OnlySelectedTracks);
    EXPECT_EQ(a.bc_MultiTrack, b.bc_MultiTrack);
    EXPECT_EQ(a.bc_Format, b.bc_Format);
    EXPECT_EQ(a.bc_SurroundTracks, b.bc_SurroundTracks);
    EXPECT_EQ(a.bc_Ac3Encoder, b.bc_Ac3Encoder);
    EXPECT_EQ(a.bc_SurroundMode, b.bc_SurroundMode);
    EXPECT_EQ(a.bc_Rate, b.bc_Rate);
    EXPECT_EQ(a.bc_Bits, b.bc_Bits);
    EXPECT_EQ(a.bc_FormatType, b.bc_FormatType);
    EXPECT_EQ(a.bc_FormatPersist, b.bc_FormatPersist);
}

// A preset consists of two files with the same stem: the text file with the choices and the length
// of the block, and the \".bof\" file with the raw bytes, here 5.
TEST_F(MixdownProjectTest, APresetReadsBackAsWrittenWithItsFormatBlock) {
    const std::string path = dir_ + "All.bou";
    ASSERT_TRUE(WriteBouncePreset(path.c_str(), Sample()));
    EXPECT_EQ(plat::IniGetInt(path.c_str(), "Bounce", "Version", 0), 1001);
    EXPECT_EQ(plat::IniGetInt(path.c_str(), "FormatPersist", "FormatPersistLen", 0), 5);
    EXPECT_EQ(std::filesystem::file_size(dir_ + "All.bof"), 5u);
    // Starts from defaults and not from Sample, so a choice that was not stored cannot look right
    // by accident.
    BounceChoices read;
    ASSERT_EQ(ReadBouncePreset(path.c_str(), true, &read), kPresetRead);
    ExpectSame(read, Sample());
}

// Each bad value keeps what the dialog held; bits other than 8, 24 and 32 become 16.
TEST_F(MixdownProjectTest, PresetValuesOutOfRangeKeepTheCurrentChoice) {
    struct Case {
        const char* key;
        const char* value;
        // A pointer to member lets one table check different fields; the loop reads the field
        // named by the case.
        int32_t BounceChoices::*field;
        int32_t expect;
    };
    const Case cases[] = {
        {"Range", "5", &BounceChoices::bc_Range, kRangeComplete},
        {"Range", "-1", &BounceChoices::bc_Range, kRangeComplete},
        {"Range", "4", &BounceChoices::bc_Range, kRangeGlue},
        {"Generate", "9", &BounceChoices::bc_Generate, kGenerateVip},
        {"Stereo", "4", &BounceChoices::bc_Stereo, kBounceRight},
        {"SampleRate", "7999", &BounceChoices::bc_Rate, 48000},
        {"SampleRate", "192001", &BounceChoices::bc_Rate, 48000},
        {"SampleRate", "0", &BounceChoices::bc_Rate, 48000},
        {"SampleRate", "8000", &BounceChoices::bc_Rate, 8000},
        {"Bitresolution", "20", &BounceChoices::bc_Bits, 16},
        {"Bitresolution", "32", &BounceChoices::bc_Bits, 32},
        {"FormatOptions", "3", &BounceChoices::bc_Format, kFormatAiff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // The file holds the version and a single key, so no other value can influence the result.
        Write("p.bou", std::string("[Bounce]\nVersion=1001\n") + c.key + "=" + c.value + "\n");
        // Reset for each case, as a value accepted by one case would otherwise be the current
        // choice of the next. Sample rates show the bounds: 7999 and 192001 leave 48000 in place,
        // 8000 is taken.
        BounceChoices read = Sample();
        ASSERT_EQ(ReadBouncePreset((dir_ + "p.bou").c_str(), true, &read), kPresetRead);
        EXPECT_EQ(read.*(c.field), c.expect);
    }
}

// A missing file and an unusable one give different results. An empty text, a version of 0 or
// below and text without sections all count as the wrong format, and then not even a valid Range
// is taken.
TEST_F(MixdownProjectTest, BadPresetsChangeNothing) {
    const BounceChoices before = Sample();
    BounceChoices c = before;
    EXPECT_EQ(ReadBouncePreset((dir_ + "none.bou").c_str(), true, &c), kPresetMissing);
    for (const char* text : {"", "[Bounce]\nVersion=0\nRange=1\n", "[Bounce]\nVersion=-3\n", "garbage\x01\x02"}) {
        Write("bad.bou", text);
        EXPECT_EQ(ReadBouncePreset((dir_ + "bad.bou").c_str(), true, &c), kPresetWrongFormat) << text;
    }
    // One check after all failed reads is enough, because they share the same object and a change
    // by any of them would remain.
    ExpectSame(c, before);

    // Surround mode only for a surround project.
    Write("sur.bou", "[Bounce]\nVersion=1001\nSurroundMode=0\n");
    // The second argument tells whether the project is a surround one. With false the key is
    // skipped and the earlier true stays; with true the same file switches it off.
    ASSERT_EQ(ReadBouncePreset((dir_ + "sur.bou").c_str(), false, &c), kPresetRead);
    EXPECT_TRUE(c.bc_SurroundMode);
    ASSERT_EQ(ReadBouncePreset((dir_ + "sur.bou").c_str(), true, &c), kPresetRead);
    EXPECT_FALSE(c.bc_SurroundMode);
}

// The ".bof" block is taken only when its length is the one the preset names, up to 1 MiB.
TEST_F(MixdownProjectTest, TheFormatBlockMustBeAsLongAsThePresetSays) {
    struct Case {
        int32_t named;
        size_t actual;
        bool taken;
    };
    // The file may be neither longer nor shorter than named. 1 << 20 bytes is still accepted,
    // while one byte more is refused even though both lengths agree.
    for (const Case& k : {Case{4, 4, true}, Case{4, 5, false}, Case{5, 4, false}, Case{1 << 20, 1 << 20, true},
                          Case{(1 << 20) + 1, (1 << 20) + 1, false}, Case{-4, 4, false}}) {
        SCOPED_TRACE(k.named);
        Write("f.bou", "[Bounce]\nVersion=1001\n[FormatPersist]\nFormatPersistLen=" + std::to_string(k.named) +
                           "\nFormatType=1\n");
        Write("f.bof", std::string(k.actual, 'x'));
        BounceChoices c = Sample();
        ASSERT_EQ(ReadBouncePreset((dir_ + "f.bou").c_str(), false, &c), kPresetRead);
        // A refused block leaves an empty one, not the 5 bytes from Sample, yet the read succeeds
        // and the format type is still taken.
        EXPECT_EQ(c.bc_FormatPersist.size(), k.taken ? k.actual : 0u);
        EXPECT_EQ(c.bc_FormatType, 1);
    }
}

TEST_F(MixdownProjectTest, ChoicesGoThroughTheFlagWordsAndBack) {
    BounceChoices c = Sample();
    c.bc_Generate = kGenerateObject;
    BounceFlagWords w;
    w.Flags2 = 0x1;  // not ours: stays
    ChoicesToFlags(c, &w);
    EXPECT_EQ(w.Flags & 0x30u, 0x30u);
    // The leading 0x1 was there before the call: only the bits of the choices may be rewritten in
    // a shared flag word.
    EXPECT_EQ(w.Flags2, 0x1u | 0x40u | 0x20u | 0x10u | 0x1000u);
    EXPECT_EQ(w.Flags3, 0x2000000u | 0x4000000u);
    EXPECT_EQ(w.Flags4, 0x8000u | 0x2u);
    BounceChoices back;
    ChoicesFromFlags(w, &back);
    EXPECT_EQ(back.bc_Range, kRangeComplete);
    EXPECT_EQ(back.bc_Generate, kGenerateObject);
    EXPECT_EQ(back.bc_Stereo, kBounceRight);
    EXPECT_EQ(back.bc_Bits, 24);
    // c had only the master excluded. The second exclusion is derived from generating objects when
    // the flags are read.
    EXPECT_TRUE(back.bc_ExcludeMaster && back.bc_ExcludeTrack) << "Generate 1 excludes both";
    // Objects ranges are not stored; "to the last object" is Flags2's bit.
    c.bc_Range = kRangeGlue;
    // The words still carry the bits of the former range, so this also requires that they are
    // cleared before the new range is stored. Otherwise kRangeComplete would come back.
    ChoicesToFlags(c, &w);
    ChoicesFromFlags(w, &back);
    EXPECT_EQ(back.bc_Range, kRangeMarked);
    c.bc_Range = kRangeToLastObject;
    ChoicesToFlags(c, &w);
    ChoicesFromFlags(w, &back);
    EXPECT_EQ(back.bc_Range, kRangeToLastObject);
}

TEST_F(MixdownProjectTest, TrackMarksLeaveOutTheTracksOutsideTheSpan) {
    auto pi = std::make_unique<ProjektInfo>();
    std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
    ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
    SampleInfo tracks[4];
    std::memset(static_cast<void*>(tracks), 0, sizeof tracks);
    for (SampleInfo& t : tracks) ListPushBack(&pi->pi_Tracks, AsNode(&t), &pi->pi_Mode);
    // Bit 0x400 marks a track as left out. This one lies inside the span, so marking has to remove
    // an old mark as well as set new ones.
    tracks[2].si_State = 0x400;
    MarkTracksForBounce(pi.get(), 1, 2);
    EXPECT_EQ(tracks[0].si_State & 0x400, 0x400u);
    EXPECT_EQ(tracks[1].si_State & 0x400, 0u);
    EXPECT_EQ(tracks[2].si_State & 0x400, 0u);
    EXPECT_EQ(tracks[3].si_State & 0x400, 0x400u);
    // The range's marked tracks when no bounds are given.
    pi->pi_RangeInfo.ri_StartChannel = 3;
    pi->pi_RangeInfo.ri_EndChannel = 3;
    // -1 for both bounds selects the range's channels, here 3 to 3. Track 3 loses its mark and the
    // tracks of the former span get one.
    MarkTracksForBounce(pi.get(), -1, -1);
    EXPECT_EQ(tracks[3].si_State & 0x400, 0u);
    EXPECT_EQ(tracks[0].si_State & 0x400, 0x400u);
    // 0x10000 must go together with 0x400, while 0x1 stands for state that clearing has to leave
    // alone.
    tracks[1].si_State |= 0x10000 | 0x1;
    ClearBounceMarks(pi.get());
    for (SampleInfo& t : tracks) EXPECT_EQ(t.si_State & ~0x1u, 0u);
    EXPECT_EQ(tracks[1].si_State, 0x1u);
}

TEST_F(MixdownProjectTest, TheTemporaryMixdownStaysUnderTwoGigabytes) {
    auto vip = std::make_unique<ProjektInfo>();
    std::memset(static_cast<void*>(vip.get()), 0, sizeof(ProjektInfo));
    ListInitUnlocked(&vip->pi_Tracks, &vip->pi_Mode);
    vip->pi_Kind = kProjektVip;
    // With the sixteen-bit engine off, the float flag of each case alone decides the size of a
    // frame.
    PlaySettings.Flags &= ~uint32_t(kFlagsSixteenBitEngine);
    struct Case {
        int32_t length;
        int32_t floatFlag;
        int64_t frames;
        bool cut;
    };
    const int64_t limit = kTempMixdownMaxBytes;
    // A frame takes 8 bytes as float and 4 otherwise. limit / 8 float frames just fit and one more
    // is cut back to limit / 8, but the same length without float is not cut until it exceeds
    // limit / 4.
    for (const Case& c : {Case{44100, 1, 44100, false}, Case{int32_t(limit / 8), 1, limit / 8, false},
                          Case{int32_t(limit / 8) + 1, 1, limit / 8, true}, Case{int32_t(limit / 8) + 1, 0, limit / 8 + 1, false},
                          Case{int32_t(limit / 4) + 1, 0, limit / 4, true}}) {
        SCOPED_TRACE(c.length);
        vip->pi_Length = c.length;
        bool cut = false;
        EXPECT_EQ(TempMixdownFrames(vip.get(), c.floatFlag, &cut), c.frames);
        EXPECT_EQ(cut, c.cut);
    }
}

TEST_F(MixdownProjectTest, OutputLayoutsGiveTheirMastersAndFlags) {
    struct Case {
        int32_t layout, masters;
        uint32_t flags;
        bool oneChannel;
    };
    // Among these layouts only 0 has one channel, and it adds 0x200 to the common 0x22. The others
    // with a single master add 0x80, and those with two masters have 0x22 alone.
    for (const Case& c : {Case{0, 1, 0x222, true}, Case{1, 2, 0x22, false}, Case{3, 2, 0x22, false},
                          Case{4, 1, 0xa2, false}, Case{5, 1, 0xa2, false}, Case{8, 2, 0x22, false},
                          Case{9, 1, 0xa2, false}, Case{10, 2, 0x22, false}}) {
        SCOPED_TRACE(c.layout);
        const BounceLayout l = BounceLayoutOf(c.layout);
        EXPECT_EQ(l.bl_Masters, c.masters);
        EXPECT_EQ(l.bl_ProjectFlags, c.flags);
        EXPECT_EQ(l.bl_OneChannel, c.oneChannel);
    }
}

}  // namespace
