// Mixer chunks: the dynamics and echo block forms, mixer setup files, snapshots and the
// older master processors.
#include <gtest/gtest.h>

#include "../effects/ChunkFixtures.h"
#include "../effects/EffectFixtures.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "DSP/dynamics/DistortionTable.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ByteBuilder.h"
#include "RiffWalker.h"
#include "VipTestEnv.h"
#include "core/ByteOrder.h"
#include "core/Memory.h"
#include "core/SampleFile.h"
#include "core/TestEnv.h"
#include "core/services/EffectsService.h"
#include "core/services/EngineService.h"
#include "fuzz/StoredStream.h"
#include "project/MixerChunks.h"
#include "project/ProjectFile.h"
#include "project/VipFile.h"
#include "support/Services.h"

namespace {

using viptest::TrackOf;

// Test fixture that the MixerSetup tests needing a project build first, on their stack. It sets up
// the process state, makes a temporary folder and registers the chunk readers; its destructor
// takes down the projects and then the services. The two MixerBlocks tests do without it, since
// they pack and unpack plain byte images.
struct Env {
    std::string folder;
    kortest::RecordingUser user;
    Env() {
        projtest::SetUpProcess();
        folder = kortest::MakeTempFolder("kormix");
        // Both sets of readers go through the same registration function, so one load can meet
        // project chunks and mixer chunks in the same file. This has to be done before the first
        // load of a test.
        RegisterVipChunkReaders(RegisterProjektChunkReader);
        RegisterMixerChunkReaders(RegisterProjektChunkReader);
    }
    ~Env() {
        // The mixer records hang off each project by pointer and are freed through that project,
        // so this walk has to come before DeleteAllProjekts takes the projects away. The check
        // covers a process state without Global, where there is no list to walk.
        if (Global)
            for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n))
                FreeMixerRecords(FromNode<ProjektInfo>(n));
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
};

// Packs a dynamics record into its fixed block and reads it back both ways. Word 27 is written
// twice, at bytes 108 and 116, and the last argument of UnpackDynamicsBlock chooses which copy
// counts. The pointer's place at byte 104 is written as zero.
TEST(MixerBlocks, DynamicsFormTakesTheValueAt108OrAt116) {
    DynamicsRecord d{};
    // Words 0 to 25 get 100 to 125, so the check of word 25 at the end expects 125. The type lies
    // among these words, which is why it is set after the loop.
    for (int32_t i = 0; i < 26; ++i) SetDynamicsWord(&d, i, 100 + i);
    d.type = 6;
    int16_t table[1] = {};
    d.distortionTable = table;  // the pointer is never stored
    SetDynamicsWord(&d, 27, 77);
    d.meterFlags = 0x55;
    uint8_t image[kDynamicsChunkBytes];
    PackDynamicsBlock(d, image);
    EXPECT_EQ(0, GetI32(image, 104));
    EXPECT_EQ(77, GetI32(image, 108));
    EXPECT_EQ(0x55, GetI32(image, 112));
    EXPECT_EQ(77, GetI32(image, 116));
    // Packing left 77 in both places, which could not show which one is read. With 99 at 116, a
    // true take108 must give 77 and a false one 99.
    PutI32(image, 116, 99);
    for (const auto& [take108, expected] : {std::pair{1, 77}, std::pair{0, 99}}) {
        DynamicsRecord back{};
        UnpackDynamicsBlock(image, &back, take108);
        EXPECT_EQ(expected, DynamicsWord(back, 27));
        EXPECT_EQ(4, back.type);  // 6 reads as 4
        EXPECT_EQ(nullptr, back.distortionTable);
        // The image does hold 0x55 at byte 112, but the meter flags are not taken back from it:
        // the zeroed record stays at 0.
        EXPECT_EQ(0u, back.meterFlags);
        EXPECT_EQ(125, DynamicsWord(back, 25));
    }
}

// Runs the echo block through pack and unpack, then feeds images without mix levels to see what
// the reader derives for them. The buffer pointer goes out as zero at byte 24 and comes back null,
// so a loaded line starts without a buffer.
TEST(MixerBlocks, EchoFormAndLevelsOfOlderChunksByMode) {
    EchoLine e{};
    e.el_DelayMs = 2.5f;
    e.el_Feedback = 1000;
    e.el_Mode = 2;
    int16_t line[1] = {};
    e.el_Buffer = line;
    e.el_Wet = 10;
    e.el_Dry = 20;
    e.el_Flags = 3;
    uint8_t image[kEchoChunkBytes];
    PackEchoBlock(e, image);
    EXPECT_EQ(2, GetI32(image, 0));
    EXPECT_EQ(0, GetI32(image, 24));
    EchoLine back{};
    UnpackEchoBlock(image, &back);
    EXPECT_EQ(2.5f, back.el_DelayMs);
    EXPECT_EQ(nullptr, back.el_Buffer);
    EXPECT_EQ(10, back.el_Wet);
    EXPECT_EQ(3u, back.el_Flags);
    // The float at byte 28 carries the exact delay. When it is zero the reader falls back to whole
    // milliseconds, so 2.5 comes back as 2.0.
    PutF32(image, 28, 0.0f);
    UnpackEchoBlock(image, &back);
    EXPECT_EQ(2.0f, back.el_DelayMs);
    // A line that holds a buffer keeps its own sizes.
    PutI32(image, 16, 4000);
    // The size describes the block the line holds, so while the pointer is set the 4000 in the
    // image must not replace the 2.
    back.el_Buffer = line;
    back.el_BufferBytes = 2;
    UnpackEchoBlock(image, &back);
    EXPECT_EQ(2, back.el_BufferBytes);
    // With no buffer to describe, the size from the image is taken and 2 becomes 4000.
    back.el_Buffer = nullptr;
    UnpackEchoBlock(image, &back);
    EXPECT_EQ(4000, back.el_BufferBytes);

    // A 28-byte chunk (older) leaves the mix levels at -1: they follow from the mode.
    const struct {
        // The two inputs: mode goes to byte 12 and third, the feedback, to byte 8. Mode 4 with
        // 1000 gives a wet level of 1000 and a dry level of 32767 - 1000 = 31767. Mode 3 reads
        // back as mode 0 with full wet and no dry. Mode 0 moves the 1000 to the wet level and sets
        // the feedback to 32767.
        int32_t mode, third;
        // What must come back: mode, feedback, wet, dry and flags. The 5 put at byte 40 survives
        // in the rows of mode 0 and of mode 1 with feedback 0; mode 4 sets 8 and the other rows
        // end at 0.
        int32_t wantMode, wantThird, mix1, mix2, count;
    } cases[] = {
        {4, 1000, 4, 1000, 1000, 31767, 8}, {3, 1000, 0, 1000, 32767, 0, 0}, {0, 1000, 0, 32767, 1000, 32767, 5},
        {1, 0, 1, 9830, 0, 32767, 5},       {1, 5, 1, 5, 32767, 32767, 0},   {2, 5, 2, 5, 32767, 32767, 0},
    };
    for (const auto& c : cases) {
        // Mode and feedback in one number: mode 4 with 1000 shows as 1400, mode 1 with 5 as 105.
        // The six rows give six different numbers.
        SCOPED_TRACE(c.mode * 100 + c.third);
        uint8_t older[kEchoChunkBytes];
        DefaultEchoImage(older);
        PutI32(older, 8, c.third);
        PutI32(older, 12, c.mode);
        PutI32(older, 40, 5);  // older chunks end before the count; an image default stands in
        EchoLine r{};
        UnpackEchoBlock(older, &r);
        EXPECT_EQ(c.wantMode, r.el_Mode);
        EXPECT_EQ(c.wantThird, r.el_Feedback);
        EXPECT_EQ(c.mix1, r.el_Wet);
        EXPECT_EQ(c.mix2, r.el_Dry);
        EXPECT_EQ(uint32_t(c.count), r.el_Flags);
    }
}

// Fills the mixer state with values that tell each field apart.
void FillMixer(ProjektInfo* pi, int32_t seed) {
    // The second argument 1 makes the records if the project has none yet; ExpectMixer passes 0 to
    // look without making any. A failed ASSERT in this helper leaves the helper but not the
    // calling test.
    MixerRecords* r = GetMixerRecords(pi, 1);
    ASSERT_NE(nullptr, r);
    MasterSection& m = pi->pi_Master;
    // Steps of 10 between bands and 1 between fields keep neighbours apart. With seed 40, band 2
    // gets gain 60, frequency 61, width 62 and type 63, so a swapped field or band shows up.
    for (int32_t i = 0; i < 4; ++i) {
        EqBand& band = m.ms_Equalizer.eq_Bands[i];
        band.eb_GainDb = float(seed + 10 * i);
        band.eb_FrequencyHz = float(seed + 10 * i + 1);
        band.eb_Width = float(seed + 10 * i + 2);
        band.eb_Type = seed + 10 * i + 3;
        m.ms_Equalizer.eq_States[i].eq_Tag = seed + i;
        m.ms_MultibandBand[i].ratio = float(seed * 2 + i);
    }
    m.ms_Compressor.outputGainDb = float(seed + 108);
    m.ms_Limiter.outputGainDb = float(seed + 116);
    m.ms_MultibandSettings[15] = seed;
    // The filter curve is kept as bytes, so its floats go in and out by memcpy; 4 * 1023 is the
    // last of 1024 points. A quarter of a small whole number is exact in a float (7 gives 1.75),
    // which lets the check compare for equality.
    const float quarter = float(seed) / 4;
    std::memcpy(m.ms_FftFilterCurve + 4 * 1023, &quarter, 4);
    r->mr_SpectralCurve[0] = float(seed);
    m.ms_SpectralSettings[9] = seed;
    r->mr_Dehiss[0] = -seed;
    m.ms_EnhancerSettings[17] = seed;
    // The channel number is added in one field, subtracted in another and used bare in the wet
    // level, so values from a neighbouring channel cannot pass for the right ones.
    for (int32_t n = 0; n < 6; ++n) {
        SurroundChannel& sc = pi->pi_SurroundChannels[n];
        sc.sc_Equalizer.eq_Bands[3].eb_Width = float(seed + n);
        sc.sc_Equalizer.eq_States[2].eq_Unused1 = float(seed - n);
        sc.sc_Dynamics.outputGainDb = float(seed * 3 + n);
        sc.sc_Echo.el_DelayMs = float(seed + n) + 0.5f;
        sc.sc_Echo.el_Wet = n;
        sc.sc_Echo.el_Dry = seed;
    }
    // The last strip is marked, so a save or load that stops short of index 299 fails the
    // comparison.
    r->mr_Strips[299].ss_Words[5] = seed;
    r->mr_Memories[4][71] = uint8_t(seed);
    // The tests save with even seeds (40 and 90) and overwrite with odd ones (7 and 3), so the
    // switch goes from 0 to 1 and a load has to bring it back to 0.
    pi->pi_Surround.sl_Switch = seed & 1;
    pi->pi_Surround.sl_X[31] = seed;
    std::snprintf(pi->pi_Surround.sl_SpeakerName[2], 100, "name%d", seed);
}

// Compares the mixer state with what FillMixer writes for the same seed. Callers fill with one
// seed, save, fill with another, load and then check against the first, so a load that does
// nothing fails here. The records are fetched with 0, so missing ones are reported and not quietly
// made.
void ExpectMixer(ProjektInfo* pi, int32_t seed) {
    MixerRecords* r = GetMixerRecords(pi, 0);
    ASSERT_NE(nullptr, r);
    const MasterSection& m = pi->pi_Master;
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(float(seed + 10 * i), m.ms_Equalizer.eq_Bands[i].eb_GainDb);
        EXPECT_EQ(seed + 10 * i + 3, m.ms_Equalizer.eq_Bands[i].eb_Type);
        EXPECT_EQ(seed + i, m.ms_Equalizer.eq_States[i].eq_Tag);
        EXPECT_EQ(float(seed * 2 + i), m.ms_MultibandBand[i].ratio);
    }
    EXPECT_EQ(float(seed + 108), m.ms_Compressor.outputGainDb);
    EXPECT_EQ(float(seed + 116), m.ms_Limiter.outputGainDb);
    EXPECT_EQ(seed, m.ms_MultibandSettings[15]);
    float quarter;
    std::memcpy(&quarter, m.ms_FftFilterCurve + 4 * 1023, 4);
    EXPECT_EQ(float(seed) / 4, quarter);
    EXPECT_EQ(float(seed), r->mr_SpectralCurve[0]);
    EXPECT_EQ(seed, m.ms_SpectralSettings[9]);
    EXPECT_EQ(-seed, r->mr_Dehiss[0]);
    EXPECT_EQ(seed, m.ms_EnhancerSettings[17]);
    for (int32_t n = 0; n < 6; ++n) {
        const SurroundChannel& sc = pi->pi_SurroundChannels[n];
        EXPECT_EQ(float(seed + n), sc.sc_Equalizer.eq_Bands[3].eb_Width);
        EXPECT_EQ(float(seed - n), sc.sc_Equalizer.eq_States[2].eq_Unused1);
        EXPECT_EQ(float(seed * 3 + n), sc.sc_Dynamics.outputGainDb);
        EXPECT_EQ(float(seed + n) + 0.5f, sc.sc_Echo.el_DelayMs);
        EXPECT_EQ(n, sc.sc_Echo.el_Wet);
    }
    EXPECT_EQ(seed, r->mr_Strips[299].ss_Words[5]);
    EXPECT_EQ(seed & 1, pi->pi_Surround.sl_Switch);
    EXPECT_EQ(seed, pi->pi_Surround.sl_X[31]);
    EXPECT_EQ("name" + std::to_string(seed), pi->pi_Surround.sl_SpeakerName[2]);
}

// Saves a mixer setup, inspects the chunks of the file, spoils the mixer and loads the setup back.
// Project length and track objects must stay out of it in both directions.
TEST(MixerSetup, FileRoundTripChangesOnlyTheMixer) {
    Env env;
    ProjektInfo* vip = viptest::MakeProjekt(env.folder, "mix.vip", kProjektVip, 2, 5000);
    viptest::AddObject(TrackOf(vip, 0), 0, 100);
    FillMixer(vip, 40);
    const std::string path = env.folder + "setup.mix";
    // Slot -1 asks for the file alone; the next check sees that no compressed copy landed in slot
    // 0.
    ASSERT_EQ(1, SaveMixerSetup(vip, path.c_str(), -1));
    EXPECT_EQ(nullptr, GetMixerRecords(vip, 0)->mr_Snapshots[0].sn_Data);

    kortest::RiffFile f = kortest::ReadRiff(path, "TOLM");
    EXPECT_TRUE(f.errors.empty()) << f.errors.front();
    const std::vector<std::string> ids = f.root.ChildIds();
    // At least three ids are required before the list is indexed; an ASSERT here stops the test
    // instead of reading past the end.
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ("SMIX", ids[0]);
    EXPECT_EQ(80u, f.root.Child("SMIX")->size);
    EXPECT_EQ(4, f.I32(f.root.Child("SMIX")->dataOffset + 20));
    EXPECT_EQ("PROI", ids[1]);
    EXPECT_EQ(120u, f.root.Child("comp")->size);
    EXPECT_EQ(3632u, f.root.Child("surr")->size);
    EXPECT_NE(nullptr, f.root.Child("sen6"));
    EXPECT_NE(nullptr, f.root.Child("spn6"));
    // The second argument of Child counts from zero among chunks of the same id. One at 299 and
    // none at 300 therefore means exactly 300 strip chunks, the last being the strip FillMixer
    // marked.
    EXPECT_NE(nullptr, f.root.Child("nsml", 299));
    EXPECT_EQ(nullptr, f.root.Child("nsml", 300));
    EXPECT_NE(nullptr, f.root.Child("mix1", 4));
    EXPECT_EQ(nullptr, f.root.Child("mix0"));
    ASSERT_NE(nullptr, f.root.Child("trks"));
    // The tracks' mixer settings only.
    EXPECT_EQ(nullptr, f.root.Child("trks")->Child("trck")->Child("objs"));

    // Another seed changes the checked values, and a length of 1234 differs from the 5000 at the
    // time of saving. After the load the mixer must be back at 40 while the length keeps 1234.
    FillMixer(vip, 7);
    vip->pi_Length = 1234;
    ASSERT_EQ(1, LoadMixerSetup(vip, path.c_str(), -1));
    ExpectMixer(vip, 40);
    EXPECT_EQ(1234, vip->pi_Length);
    EXPECT_EQ(1, TrackOf(vip, 0)->si_Objects);
    // A setup file that does not exist gives 0, the failure result.
    EXPECT_EQ(0, LoadMixerSetup(vip, (env.folder + "none.mix").c_str(), -1));
}

// A project header and then a setup: the setup goes to the target, which is no project this
// load made; its tables and buffers stay its own (they were lost, and leaked, before).
TEST(MixerSetup, ASetupAfterAProjectHeaderLeavesTheTargetsTablesItsOwn) {
    Env env;
    ProjektInfo* vip = viptest::MakeProjekt(env.folder, "target.vip", kProjektVip, 2, 5000);
    const std::string setup = env.folder + "setup.mix";
    ASSERT_EQ(1, SaveMixerSetup(vip, setup.c_str(), -1));
    const std::vector<uint8_t> saved = kortest::ReadBytes(setup);
    ASSERT_GT(saved.size(), 12u);
    kortest::Bytes svip;
    // Five words, 52 filler bytes, one word and 4 more filler bytes make 20 + 52 + 4 + 4 = 80
    // bytes.
    svip.U32(5000).U32(0).U32(2).U32(9).U32(44100).Fill(52).U32(5).Fill(4);
    kortest::Bytes body;
    // The first 12 bytes of a RIFF file are its tag, its size and the form type. Dropping them
    // leaves the setup's chunks, which go behind the project header and get a new RIFF head with
    // the right size below.
    body.Chunk("SVIP", svip.b).Raw(std::vector<uint8_t>(saved.begin() + 12, saved.end()));
    const std::string path = env.folder + "header-then-setup.vip";
    kortest::WriteBytes(path, kortest::Bytes::Riff("TOLM", body).b);

    DynamicsRecord& d = vip->pi_SurroundChannels[0].sc_Dynamics;
    // The distortion is switched on in one surround channel and in the master compressor, so that
    // ReloadProjectRtState makes a table for each. Their addresses are kept to see whether the
    // load replaces them.
    d.distortionOn = 20;
    vip->pi_Master.ms_Compressor.distortionOn = 20;
    svc::engine::ReloadProjectRtState(vip, 0);
    int16_t* const table = d.distortionTable;
    int16_t* const master = vip->pi_Master.ms_Compressor.distortionTable;
    ASSERT_NE(nullptr, table);
    ASSERT_NE(nullptr, master);
    // Taken once both tables exist. If the load made a further table and dropped the pointer, the
    // addresses could still match, but this counter would have grown.
    const int32_t tables = MemTypeCounter(kDistortionMemType);

    EXPECT_NE(nullptr, LoadProjektFromPath(path.c_str(), vip, kLfObjectLoad));
    EXPECT_EQ(table, d.distortionTable);
    EXPECT_EQ(master, vip->pi_Master.ms_Compressor.distortionTable);
    EXPECT_EQ(tables, MemTypeCounter(kDistortionMemType)) << "no table made again beside the target's";
}

// Follows a snapshot through its life: kept in slot 3 while saving, recalled into a changed
// project, written to a mix0 chunk, loaded into a second project and recalled there.
TEST(MixerSetup, SnapshotSlotKeepsACompressedSetupAndRecallsIt) {
    Env env;
    ProjektInfo* vip = viptest::MakeProjekt(env.folder, "snap.vip", kProjektVip, 2, 5000);
    viptest::AddObject(TrackOf(vip, 1), 10, 200);
    FillMixer(vip, 90);
    const std::string temp = env.folder + "snap.tmp";
    ASSERT_EQ(1, SaveMixerSetup(vip, temp.c_str(), 3));
    const MixerSnapshot& s = GetMixerRecords(vip, 0)->mr_Snapshots[3];
    ASSERT_NE(nullptr, s.sn_Data);
    // sn_Size is the size of the setup file before compression, so it equals the file just
    // written; sn_CompressedSize is the length of the bytes held in sn_Data.
    EXPECT_EQ(int32_t(plat::FileSize(temp.c_str())), s.sn_Size);
    EXPECT_LT(s.sn_CompressedSize, s.sn_Size);
    EXPECT_EQ(1u, s.sn_Flags & 1);

    // Slot 8 and -1 are no snapshots: only the file is written.
    ASSERT_EQ(1, SaveMixerSetup(vip, (env.folder + "eight.mix").c_str(), 8));
    for (int32_t slot = 0; slot < kSnapshotSlots; ++slot)
        EXPECT_EQ(slot == 3, GetMixerRecords(vip, 0)->mr_Snapshots[slot].sn_Data != nullptr);

    // Spoils the mixer with another seed and sets a length the snapshot does not hold, so the
    // checks after the recall show what was brought back and what was left alone.
    FillMixer(vip, 3);
    vip->pi_Length = 777;
    const std::string recall = env.folder + "recall.mix";
    // Nothing has written recall.mix yet, and a plain load of a missing file gives 0. Success
    // therefore comes from slot 3, whose data is unpacked into this path and loaded from there.
    ASSERT_EQ(1, LoadMixerSetup(vip, recall.c_str(), 3));
    ExpectMixer(vip, 90);
    EXPECT_EQ(777, vip->pi_Length);
    EXPECT_EQ(1, TrackOf(vip, 1)->si_Objects);

    // Snapshots travel in mix0 chunks of the files that ask for them.
    const std::string withSnapshots = env.folder + "with.bin";
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", withSnapshots.c_str());
    plat::MmioHandle h = OpenMmioFile(name, kOfCreate | kOfReadWrite, 0);
    ChunkWriter w(h, name);
    w.BeginForm(kFormTOLM);
    uint8_t smix[80] = {};
    w.WriteChunk(kCkSMIX, smix, 80);
    // The last argument asks for the snapshots to be written along with the other mixer chunks.
    // They follow an SMIX chunk of 80 zero bytes, as in the other files these tests build by hand.
    ASSERT_EQ(1, WriteMixerChunks(vip, &w, 1));
    // The writer works on the open handle, so it has to finish before the handle is closed.
    ASSERT_EQ(1, w.Finish());
    CloseMmioFile(h);
    kortest::RiffFile f = kortest::ReadRiff(withSnapshots, "TOLM");
    EXPECT_TRUE(f.errors.empty());
    const kortest::RiffNode* mix0 = f.root.Child("mix0");
    ASSERT_NE(nullptr, mix0);
    // The payload starts with the slot number; after the header come the compressed bytes as they
    // lie in memory, which gives the size checked next.
    EXPECT_EQ(3, f.I32(mix0->dataOffset));
    EXPECT_EQ(uint32_t(kSnapshotHeaderBytes + s.sn_CompressedSize), mix0->size);

    ProjektInfo* other = viptest::MakeProjekt(env.folder, "other.vip", kProjektVip, 2, 5000);
    h = OpenMmioFile(name, kOfRead, 0);
    ASSERT_EQ(other, LoadProjektFile(name, h, 0, other, nullptr, 0, kLfObjectLoad));
    CloseMmioFile(h);
    const MixerSnapshot& copied = GetMixerRecords(other, 0)->mr_Snapshots[3];
    ASSERT_NE(nullptr, copied.sn_Data);
    // The compressed bytes must arrive unchanged. The recall that follows unpacks them in the
    // second project, whose mixer was not filled by this test.
    EXPECT_EQ(0, std::memcmp(copied.sn_Data, s.sn_Data, size_t(s.sn_CompressedSize)));
    ASSERT_EQ(1, LoadMixerSetup(other, (env.folder + "other.mix").c_str(), 3));
    ExpectMixer(other, 90);
}

// Records made again after a project's records were used and freed are those a first
// allocation made: zero bytes but a flat spectral curve, counted under their type.
TEST(MixerSetup, RecordsMadeAgainAreTheFreshRecords) {
    Env env;
    // The first form: a block zeroed by its allocation, the curve set to 1.
    std::vector<uint8_t> fresh(sizeof(MixerRecords), 0);
    {
        // The expected bytes come from a value-initialised record, copied as raw memory so that
        // the comparison below covers the whole struct and not single fields.
        MixerRecords r{};
        for (float& v : r.mr_SpectralCurve) v = 1.0f;
        std::memcpy(fresh.data(), &r, sizeof r);
    }
    ProjektInfo* vips[2] = {viptest::MakeProjekt(env.folder, "a.vip", kProjektVip, 1, 100),
                            viptest::MakeProjekt(env.folder, "b.vip", kProjektVip, 1, 100)};
    // Read before either project has records, so it is the level the counter must return to after
    // each free.
    const int32_t counted = MemTypeCounter(7);
    for (int32_t round = 0; round < 6; ++round) {
        // Even rounds use the first project and odd rounds the second, so records made for one
        // come right after those of the other were freed.
        ProjektInfo* pi = vips[round % 2];
        ASSERT_EQ(nullptr, GetMixerRecords(pi, 0));
        MixerRecords* r = GetMixerRecords(pi, 1);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(counted + int32_t(sizeof(MixerRecords)), MemTypeCounter(7)) << round;
        EXPECT_EQ(0, std::memcmp(r, fresh.data(), sizeof *r)) << round;
        EXPECT_EQ(r, GetMixerRecords(pi, 1));
        // Used as a load uses them, snapshots and all, before they go.
        std::memset(static_cast<void*>(r), 0x5A + round, offsetof(MixerRecords, mr_Snapshots));
        // The pattern above stops at mr_Snapshots, because freeing the records follows the
        // pointers there and must not meet garbage. This slot gets a real block of 64 bytes
        // instead, and the counter checks go on around it with a different slot in each round.
        r->mr_Snapshots[round].sn_Data = static_cast<uint8_t*>(MyGlobalAlloc(64, 18));
        r->mr_Snapshots[round].sn_CompressedSize = 64;
        FreeMixerRecords(pi);
        EXPECT_EQ(nullptr, pi->pi_MixerRecords);
        EXPECT_EQ(counted, MemTypeCounter(7)) << round;
    }
}

// A mix0 chunk: header fields and the data that follows.
std::vector<uint8_t> Mix0(int32_t slot, int32_t headerSize, int32_t packed, int32_t dataBytes) {
    // The header adds up to 52 bytes: three words, 32 filler bytes and two words. The packed size
    // is the last word, at byte 48, and dataBytes is separate from it so that a test can make the
    // two disagree.
    kortest::Bytes b;
    b.U32(uint32_t(slot)).U32(uint32_t(headerSize)).U32(1).Fill(30).Fill(2).U32(100).U32(uint32_t(packed));
    b.Fill(size_t(dataBytes), 0xAB);
    return b.b;
}

TEST(MixerSetup, SnapshotChunksThatFailTheirChecksAreSkipped) {
    Env env;
    // The sound row has 52 + 10 = 62 bytes and a header that says so. The others break one rule or
    // more: a header size other than 52, 52 + 11 against 62 bytes, a slot outside the range,
    // nothing to keep, 40 bytes where the header needs 52, or a negative packed size.
    const struct {
        const char* what;
        std::vector<uint8_t> payload;
        bool kept;
    } cases[] = {
        {"sound", Mix0(2, 52, 10, 10), true},
        {"header size", Mix0(2, 48, 10, 10), false},
        {"sizes do not add up", Mix0(2, 52, 11, 10), false},
        {"slot 8", Mix0(8, 52, 10, 10), false},
        {"slot -1", Mix0(-1, 52, 10, 10), false},
        {"no data", Mix0(2, 52, 0, 0), false},
        {"short header", std::vector<uint8_t>(40, 0), false},
        {"negative size", Mix0(2, 52, -42, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjektInfo* vip = viptest::MakeProjekt(env.folder, "m.vip", kProjektVip, 1, 100);
        kortest::Bytes body;
        body.Tag("TOLM").Chunk("SMIX", std::vector<uint8_t>(80, 0)).Chunk("mix0", c.payload);
        kortest::Bytes file;
        // The RIFF size counts the form type and the chunks but not the 8 bytes of tag and size.
        // The body already starts with TOLM, so its length is the right number.
        file.Tag("RIFF").U32(uint32_t(body.b.size())).Raw(body.b);
        const std::string path = env.folder + "m0.bin";
        kortest::WriteBytes(path, file.b);
        char name[kSamplePathBuffer];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
        // The load must return the project in each row: a refused snapshot chunk is passed over
        // and does not fail the file.
        EXPECT_EQ(vip, LoadProjektFile(name, h, 0, vip, nullptr, 0, kLfObjectLoad));
        CloseMmioFile(h);
        MixerRecords* r = GetMixerRecords(vip, 0);
        // The records may be null when nothing made them, so they are tested first. Slot 2 is the
        // one to look at, since the kept row names it.
        const bool kept = r && r->mr_Snapshots[2].sn_Data;
        EXPECT_EQ(c.kept, kept);
        // Records and project go in each round, so a snapshot kept in one row cannot be seen by
        // the next.
        FreeMixerRecords(vip);
        DeleteProjekt(vip);
    }
}

TEST(MixerSetup, OlderMasterBlocksSetTheMasterEffects) {
    Env env;
    ProjektInfo* vip = viptest::MakeProjekt(env.folder, "legacy.vip", kProjektVip, 1, 100);
    MixerRecords* r = GetMixerRecords(vip, 1);
    const float two = 2.0f;
    ASSERT_NE(nullptr, r);
    MasterSection& m = vip->pi_Master;
    // These settings are integer words, some of which hold the bits of a float. memcpy puts the
    // bits in unchanged, where an assignment would convert 2.0 to the integer 2.
    std::memcpy(&m.ms_SpectralSettings[6], &two, sizeof two);
    m.ms_SpectralSettings[5] = 3;
    SetDynamicsWord(&m.ms_Limiter, 27, 55);
    m.ms_EnhancerSettings[4] = 0;   // value 5 is zero: parameter 13 from value 15
    m.ms_EnhancerSettings[14] = 8;
    for (int32_t i = 0; i < 1024; ++i) {
        const float one = 1.0f;
        std::memcpy(m.ms_FftFilterCurve + 4 * i, &one, 4);
    }

    // The master chain holds real effects of the five converted types (fixture classes).
    struct Maker {
        // The type is known at run time but ParamFx takes it as a template argument, so the switch
        // picks the instance. An unknown type gives null.
        static CAudioEffect* Make(int32_t type) {
            switch (type) {
            case 1: return new CAudioEffChain();
            case 201: return new fxfile::ParamFx<201>();
            case 202: return new fxfile::ParamFx<202>();
            case 234: return new fxfile::ParamFx<234>();
            case 235: return new fxfile::ParamFx<235>();
            case 236: return new fxfile::ParamFx<236>();
            default: return nullptr;
            }
        }
    };
    fxtest::Registered reg;
    for (int32_t t : {1, 201, 202, 234, 235, 236}) reg.Add(t, Maker::Make);
    // The compound of the master list stands in as a chain holding the dehisser and the filter.
    reg.Add(203, [](int32_t) -> CAudioEffect* {
        auto* c = new CAudioEffChain();
        c->AppendEffect(new fxfile::ParamFx<201>());
        c->AppendEffect(new fxfile::ParamFx<202>());
        return c;
    });
    // One point of 0.5 in a curve of ones: reading 0.5 back at index 3 shows that the curve was
    // copied and that its points did not shift.
    const float half = 0.5f;
    std::memcpy(m.ms_FftFilterCurve + 4 * 3, &half, 4);
    // Reads the master blocks as they stand, so the settings above and the registered effect
    // makers have to be in place before this call.
    LoadLegacyMasterEffects(vip);
    // A missing effect gives -12345, so its check fails with a number that is easy to recognise
    // instead of reading through a null pointer. For example, the 55 set in word 27 of the limiter
    // must turn up as parameter 7 of type 236.
    auto value = [&](int32_t type, int32_t id) {
        auto* e = static_cast<CAudioEffect*>(svc::effects::FindMasterEffect(vip, type));
        return e ? double(e->GetParameterValue(id)) : -12345.0;
    };
    EXPECT_EQ(69.0, value(202, 19));
    EXPECT_EQ(1.0, value(202, 16));
    EXPECT_EQ(3.0, value(202, 7));
    EXPECT_EQ(713.0, value(201, 18));
    EXPECT_EQ(2.0, value(201, 15));
    EXPECT_EQ(55.0, value(236, 7));
    EXPECT_EQ(8.0, value(235, 13));
    EXPECT_EQ(2000.0, value(234, 141));
    auto* fft = static_cast<CAudioEffect*>(svc::effects::FindMasterEffect(vip, 202));
    ASSERT_NE(nullptr, fft);
    CAudioParameterBuffer* curve = fft->FindParameterBuffer(10);
    ASSERT_NE(nullptr, curve);
    EXPECT_EQ(0.5f, curve->GetFloat(3));
    // The found buffer is handed back with Release once its value has been read.
    curve->Release();
    // The multiband compressor's older on bit was off: switched off.
    EXPECT_FALSE(static_cast<CAudioEffect*>(svc::effects::FindMasterEffect(vip, 234))->IsEnabled());
}

// The record chunks as the load read them before: the record's words packed into an image,
// the chunk read over its front, the words taken back.
void ReadOverAsBefore(void* record, int32_t words, const std::vector<uint8_t>& chunk) {
    std::vector<uint8_t> image(size_t(4 * words));
    for (int32_t i = 0; i < words; ++i) {
        int32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(record) + 4 * i, 4);
        PutI32(image.data(), 4 * i, v);
    }
    // The shorter length counts. A 3-byte chunk over a 16-byte record replaces bytes 0 to 2 and
    // leaves the rest, and a 25-byte chunk is cut at 16. An empty chunk is left out, since its
    // data pointer may be null and memcpy must not be given one.
    if (!chunk.empty()) std::memcpy(image.data(), chunk.data(), std::min(chunk.size(), image.size()));
    for (int32_t i = 0; i < words; ++i) {
        const int32_t v = GetI32(image.data(), 4 * i);
        std::memcpy(static_cast<uint8_t*>(record) + 4 * i, &v, 4);
    }
}

TEST(MixerSetup, RecordChunksOfEverySizeReadAsBefore) {
    Env env;
    ProjektInfo* vip = viptest::MakeProjekt(env.folder, "rec.vip", kProjektVip, 1, 100);
    MixerRecords* r = GetMixerRecords(vip, 1);
    ASSERT_NE(nullptr, r);
    MasterSection& m = vip->pi_Master;
    // Each id with the record it fills and that record's length in words. In the surround ids the
    // third letter picks the band and the digit counts channels from 1: seh3 is band 2 of channel
    // index 2, and spn6 is state 3 of channel index 5.
    const struct {
        const char* id;
        void* record;
        int32_t words;
    } kinds[] = {
        {"teq2", &m.ms_Equalizer.eq_Bands[1], 4},
        {"tpq4", &m.ms_Equalizer.eq_States[3], 15},
        {"mufi", m.ms_MultibandSettings, 16},
        {"fffi", m.ms_FftFilterCurve, 1024},
        {"sbfi", r->mr_SpectralCurve, 1024},
        {"dhss", m.ms_SpectralSettings, 10},
        {"sdhs", r->mr_Dehiss, 10},
        {"ster", m.ms_EnhancerSettings, 18},
        {"seh3", &vip->pi_SurroundChannels[2].sc_Equalizer.eq_Bands[2], 4},
        {"spn6", &vip->pi_SurroundChannels[5].sc_Equalizer.eq_States[3], 15},
    };
    const std::string path = env.folder + "rec.bin";
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    for (const auto& k : kinds) {
        // For a record of 4 words the sizes tried are 0, 3, 12, 16 and 25 bytes.
        const int32_t bytes = 4 * k.words;
        // Empty, part of a word, short by a word, whole, and longer than the record.
        for (int32_t size : {0, 3, bytes - 4, bytes, bytes + 9}) {
            SCOPED_TRACE(std::string(k.id) + " " + std::to_string(size));
            auto* record = static_cast<uint8_t*>(k.record);
            // The old content and the chunk differ at every index: i * 7 + 1 and 200 - i would be
            // equal when 8 * i is 199 modulo 256, and 199 is odd. So each byte shows whether it
            // was read over or kept.
            for (int32_t i = 0; i < bytes; ++i) record[i] = uint8_t(i * 7 + 1);
            std::vector<uint8_t> chunk(static_cast<size_t>(size));
            for (int32_t i = 0; i < size; ++i) chunk[size_t(i)] = uint8_t(200 - i);
            std::vector<uint8_t> want(record, record + bytes);
            // The master equalizer's band takes a type of 0 before the chunk is read.
            if (std::strncmp(k.id, "teq", 3) == 0) std::memset(want.data() + 12, 0, 4);
            ReadOverAsBefore(want.data(), k.words, chunk);

            kortest::Bytes body;
            body.Chunk("SMIX", std::vector<uint8_t>(80, 0)).Chunk(k.id, chunk);
            kortest::WriteBytes(path, kortest::Bytes::Riff("TOLM", body).b);
            plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
            ASSERT_EQ(vip, LoadProjektFile(name, h, 0, vip, nullptr, 0, kLfObjectLoad));
            CloseMmioFile(h);
            EXPECT_EQ(want, std::vector<uint8_t>(record, record + bytes));
        }
    }
}

// The records a load may read a chunk over, each with its words: filled with a pattern before
// every load, so a chunk that reached another record than before shows.
struct RecordSpan {
    void* record;
    int32_t words;
};

// Writes a file holding the given chunks and loads it into an existing project. The handle is
// closed before returning, because the callers write the same path again for the next chunk.
void LoadOneChunkFile(ProjektInfo* vip, const std::string& path, const kortest::Bytes& body) {
    kortest::WriteBytes(path, kortest::Bytes::Riff("TOLM", body).b);
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(vip, LoadProjektFile(name, h, 0, vip, nullptr, 0, kLfObjectLoad));
    CloseMmioFile(h);
}

// Loads a chunk of every id of `ids` and compares every span of `spans` with what the reference
// (the dispatch as it was) says the chunk reaches: that span read over, the others as they were.
template <class Reference, class Body>
void ExpectChunksReachAsBefore(ProjektInfo* vip, const std::string& path, const std::vector<std::string>& ids,
                               const std::vector<RecordSpan>& spans, Reference reference, Body body) {
    // The two sizes lie on either side of the records: 12 bytes is less than the smallest span of
    // 4 words (16 bytes), and 4100 is more than the largest of 1024 words (4096 bytes). So both
    // the kept tail and the cut at the end are tested.
    for (const std::string& id : ids)
        for (int32_t size : {12, 4100}) {
            SCOPED_TRACE(id + " " + std::to_string(size));
            std::vector<std::vector<uint8_t>> want;
            for (size_t n = 0; n < spans.size(); ++n) {
                auto* record = static_cast<uint8_t*>(spans[n].record);
                // The pattern starts 3 higher for each span (1, 4, 7 and so on), so spans of the
                // same length do not hold the same bytes.
                for (int32_t i = 0; i < 4 * spans[n].words; ++i) record[i] = uint8_t(i * 7 + 3 * n + 1);
                want.emplace_back(record, record + 4 * spans[n].words);
            }
            std::vector<uint8_t> chunk(static_cast<size_t>(size));
            for (int32_t i = 0; i < size; ++i) chunk[size_t(i)] = uint8_t(200 - i);
            // The reference may name a word that the reader zeroes before it reads the chunk; -1
            // means none. For word 3 this shows with the 12-byte chunk, which ends just before it;
            // the long chunk covers the word again.
            int32_t clearedWord = -1;
            // A null result means the id reaches none of the spans, so the expected bytes stay as
            // filled. The pointer must lead into this same vector, because its index is found by
            // subtraction.
            if (const RecordSpan* target = reference(id, &clearedWord)) {
                const size_t n = size_t(target - spans.data());
                if (clearedWord >= 0) std::memset(want[n].data() + 4 * clearedWord, 0, 4);
                ReadOverAsBefore(want[n].data(), target->words, chunk);
            }
            LoadOneChunkFile(vip, path, body(id.c_str(), chunk));
            // Every span is compared, not just the target, so a chunk that also wrote into a
            // second record is caught.
            for (size_t n = 0; n < spans.size(); ++n) {
                const auto* record = static_cast<const uint8_t*>(spans[n].record);
                EXPECT_EQ(want[n], std::vector<uint8_t>(record, record + 4 * spans[n].words)) << "span " << n;
            }
        }
}

// Ids of four letters from each position's letters.
std::vector<std::string> IdsOf(const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    // Builds every combination, the last letter changing fastest. The number of ids is the product
    // of the four lengths: 3, 2, 4 and 2 letters give 48.
    std::vector<std::string> ids;
    for (char x : a)
        for (char y : b)
            for (char z : c)
                for (char w : d) ids.push_back(std::string{x, y, z, w});
    return ids;
}

TEST(MixerSetup, MasterAndSurroundChunksReachTheRecordsTheyReachedBefore) {
    Env env;
    ProjektInfo* vip = viptest::MakeProjekt(env.folder, "route.vip", kProjektVip, 1, 100);
    MixerRecords* r = GetMixerRecords(vip, 1);
    ASSERT_NE(nullptr, r);
    MasterSection& m = vip->pi_Master;
    // The order matters, since the reference below works with indices: the five master records
    // take 0 to 4, then each channel takes eight places, band and state in turn.
    std::vector<RecordSpan> spans = {{m.ms_FftFilterCurve, 1024}, {r->mr_SpectralCurve, 1024}, {m.ms_SpectralSettings, 10},
                                     {r->mr_Dehiss, 10},          {m.ms_EnhancerSettings, 18}};
    for (int32_t n = 0; n < 6; ++n)
        for (int32_t k = 0; k < 4; ++k) {
            spans.push_back({&vip->pi_SurroundChannels[n].sc_Equalizer.eq_Bands[k], 4});
            spans.push_back({&vip->pi_SurroundChannels[n].sc_Equalizer.eq_States[k], 15});
        }
    // The reading as it was: a chain of tests of the whole id, then the channels' letters.
    auto reference = [&](const std::string& s, int32_t*) -> const RecordSpan* {
        const uint32_t id = plat::FourCC(s[0], s[1], s[2], s[3]);
        const char a = s[0], b = s[1], k = s[2];
        const int32_t digit = s[3] - '1';
        auto bandOf = [](char c) {
            const char letters[4] = {'l', 'm', 'h', 'n'};
            for (int32_t i = 0; i < 4; ++i)
                if (letters[i] == c) return i;
            return -1;
        };
        if (a != 'f' && a != 'd' && a != 's') return nullptr;
        if (id == plat::FourCC('f', 'f', 'f', 'i')) return &spans[0];
        if (id == plat::FourCC('s', 'b', 'f', 'i')) return &spans[1];
        if (id == plat::FourCC('d', 'h', 's', 's')) return &spans[2];
        if (id == plat::FourCC('s', 'd', 'h', 's')) return &spans[3];
        if (id == plat::FourCC('s', 't', 'e', 'r')) return &spans[4];
        if (id == plat::FourCC('s', 'u', 'r', 'r')) return nullptr;
        // Turns an id into its index in spans. For spn6 the digit is 5 and the band is 3, which
        // gives 5 + 40 + 6 + 1 = 52, the last of the 53 spans. A digit outside 1 to 6 or an
        // unknown band letter reaches nothing.
        if (a == 's' && (b == 'e' || b == 'p') && bandOf(k) >= 0 && digit >= 0 && digit < 6)
            return &spans[size_t(5 + 8 * digit + 2 * bandOf(k) + (b == 'p'))];
        return nullptr;
    };
    // Every chunk the readers take from these letters, their neighbours, and ids of no reader.
    std::vector<std::string> ids = {"fffi", "sbfi", "dhss", "sdhs", "ster", "surr", "fffx", "sbfx", "dhsx",
                                    "sdhx", "stex", "surx", "xffi", "fxfi", "ffxi", "sxdh", "dxss"};
    // These add 240 and 48 ids. Among them are the digits 0 and 7 just outside the six channels,
    // the capital L beside the small one, and first letters that no surround chunk has.
    for (const std::vector<std::string>& more : {IdsOf("s", "epcdx", "lmhnxL", "01234567"), IdsOf("fdx", "ep", "lmhn", "16")})
        ids.insert(ids.end(), more.begin(), more.end());
    ExpectChunksReachAsBefore(vip, env.folder + "route.bin", ids, spans, reference, [](const char* id, const std::vector<uint8_t>& chunk) {
        kortest::Bytes body;
        body.Chunk("SMIX", std::vector<uint8_t>(80, 0)).Chunk(id, chunk);
        return body;
    });
}

TEST(MixerSetup, TrackChunksReachTheRecordsTheyReachedBefore) {
    Env env;
    ProjektInfo* vip = viptest::MakeProjekt(env.folder, "troute.vip", kProjektVip, 1, 100);
    ASSERT_NE(nullptr, GetMixerRecords(vip, 1));
    SampleInfo* si = TrackOf(vip, 0);
    ASSERT_NE(nullptr, si);
    // The spans point straight into the equalizer of track 0, so the loads have to fill this track
    // in place for the comparison to see anything.
    EqBlock& eq = si->si_Rt.tr_Equalizer;
    std::vector<RecordSpan> spans;
    for (int32_t k = 0; k < 4; ++k) spans.push_back({&eq.eq_Bands[k], 4});
    for (int32_t k = 0; k < 4; ++k) spans.push_back({&eq.eq_States[k], 15});
    // The reading as it was: the equalizer chunks by a walk over their table.
    auto reference = [&](const std::string& s, int32_t* clearedWord) -> const RecordSpan* {
        // The state ids count in odd numbers: tpq1, tpq3, tpq5 and tpq7 lead to states 0 to 3, and
        // tpq2, for instance, reaches nothing. The bands take the plain digits 1 to 4.
        const struct {
            const char* id;
            size_t span;
        } table[] = {{"teq1", 0}, {"teq2", 1}, {"teq3", 2}, {"teq4", 3}, {"tpq1", 4}, {"tpq3", 5}, {"tpq5", 6}, {"tpq7", 7}};
        for (const auto& e : table)
            if (s == e.id) {
                // The first four spans are bands. Their word 3 is expected to be zero before the
                // chunk is read, so a chunk of 12 bytes leaves it zero.
                if (e.span < 4) *clearedWord = 3;
                return &spans[e.span];
            }
        return nullptr;
    };
    std::vector<std::string> ids = IdsOf("tx", "epx", "qx", "012345678");
    // Further ids that must leave the equalizer alone, two of them (tcmx and tecx) one letter away
    // from others in the list.
    for (const char* more : {"tcmp", "teco", "mmsr", "vsir", "taux", "vaux", "tsur", "cntr", "rubb", "tcmx", "tecx"})
        ids.push_back(more);
    ExpectChunksReachAsBefore(vip, env.folder + "troute.bin", ids, spans, reference, [](const char* id, const std::vector<uint8_t>& chunk) {
        // Track chunks sit two lists deep: the chunk goes into a trck list, that into a trks list,
        // and that into the form behind SMIX.
        kortest::Bytes track;
        track.Tag("trck").Chunk(id, chunk);
        kortest::Bytes tracks;
        tracks.Tag("trks").Chunk("LIST", track.b);
        kortest::Bytes body;
        body.Chunk("SMIX", std::vector<uint8_t>(80, 0)).Chunk("LIST", tracks.b);
        return body;
    });
}

// The fuzz harness keeps its inputs as stored streams with a check of its own making: the
// check must be zlib's for every run length (all bytes 0xFF give the largest sums), and the
// stream must unpack to the input.
TEST(MixerSetup, StoredStreamsOfTheFuzzHarnessUnpackAsZlibChecksThem) {
    // A fixed start makes the generated bytes the same on each run, so a failure can be repeated.
    // The unsigned arithmetic wraps by definition.
    uint32_t seed = 5;
    // The lengths sit on and beside likely borders. 5552 is the longest run zlib sums before it
    // must reduce to stay within 32 bits, and 65535 is the most a stored deflate block can hold,
    // so 65536 needs a second one.
    for (const size_t size : {size_t(1), size_t(2), size_t(15), size_t(16), size_t(17), size_t(4095), size_t(4096),
                              size_t(4097), size_t(5552), size_t(5553), size_t(8192), size_t(65535), size_t(65536),
                              size_t(65537), size_t(200003)})
        for (const bool full : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (full ? " bytes of 0xFF" : " bytes"));
            std::vector<uint8_t> data(size);
            for (auto& b : data) b = full ? 0xFF : uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
            // adler32 with a null buffer gives the start value, which the second call carries on
            // from.
            EXPECT_EQ(fuzz::StoredCheck(data.data(), size), uint32_t(adler32(adler32(0, nullptr, 0), data.data(), uInt(size))));
            std::vector<uint8_t> stream(fuzz::StoredSize(size));
            // The buffer is allocated from StoredSize, so the count PutStored returns must match
            // it exactly. uncompress then tests the header, the block lengths and the check at the
            // end.
            ASSERT_EQ(fuzz::PutStored(data.data(), size, stream.data()), stream.size());
            std::vector<uint8_t> back(size);
            uLongf made = uLongf(size);
            ASSERT_EQ(Z_OK, uncompress(back.data(), &made, stream.data(), uLong(stream.size())));
            EXPECT_EQ(made, uLongf(size));
            EXPECT_EQ(back, data);
        }
}

// Puts streams of many kinds into a snapshot slot and recalls them to a file. zlib's own
// uncompress, given the same stream and the same room, sets both the expected result and the
// expected bytes.
TEST(MixerSetup, SnapshotRecallWritesWhatUncompressWould) {
    Env env;
    ProjektInfo* vip = viptest::MakeProjekt(env.folder, "unpack.vip", kProjektVip, 1, 100);
    ASSERT_NE(nullptr, GetMixerRecords(vip, 1));
    std::vector<uint8_t> plain(3000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t((i * i) >> 3);
    auto pack = [](const std::vector<uint8_t>& data) {
        // The size works both ways: it goes in as the room, which compressBound makes large enough
        // for the worst case, and comes out as the length used, to which the vector is then cut.
        uLongf size = compressBound(uLong(data.size()));
        std::vector<uint8_t> out(size);
        EXPECT_EQ(Z_OK, compress(out.data(), &size, data.data(), uLong(data.size())));
        out.resize(size);
        return out;
    };
    const std::vector<uint8_t> packed = pack(plain);
    const std::vector<uint8_t> large = pack(std::vector<uint8_t>(200000, 9));
    // Streams about the room a recall tries first (64 KB), and one past the room it keeps.
    auto packOf = [&](size_t size) {
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i) data[i] = uint8_t((i * i) >> 5);
        return pack(data);
    };
    const std::vector<uint8_t> firstRoom = packOf(65536), pastFirstRoom = packOf(65537), wider = packOf(70000);
    const std::vector<uint8_t> overKept = pack(std::vector<uint8_t>(1500000, 3));
    // A zlib stream ends with a 4-byte check. Without these bytes the data is complete but the
    // stream is not.
    std::vector<uint8_t> widerCut(wider.begin(), wider.end() - 4);
    std::vector<uint8_t> cut(packed.begin(), packed.begin() + long(packed.size() / 2));
    std::vector<uint8_t> damaged = packed;
    damaged[damaged.size() / 2] ^= 0x5A;
    std::vector<uint8_t> badCheck = packed;
    // Changes just the last byte of the check, so the data unpacks in full and the failure comes
    // at the very end.
    badCheck.back() ^= 1;
    // A stream that asks for a preset dictionary.
    std::vector<uint8_t> withDictionary(512);
    {
        z_stream z{};
        ASSERT_EQ(Z_OK, deflateInit(&z, 6));
        const Bytef dictionary[] = "dictionary";
        // The dictionary has to be set after deflateInit and before the first deflate. The stream
        // then asks for it, and plain uncompress has none to give, so the expected result is
        // failure.
        ASSERT_EQ(Z_OK, deflateSetDictionary(&z, dictionary, sizeof dictionary));
        z.next_in = plain.data();
        z.avail_in = 100;
        z.next_out = withDictionary.data();
        z.avail_out = uInt(withDictionary.size());
        ASSERT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
        withDictionary.resize(z.total_out);
        deflateEnd(&z);
    }
    // Each row gives a stream and the unpacked size the snapshot claims. The order is part of the
    // test: the same good stream of 3000 bytes follows a large one, a cut one and the one with a
    // dictionary, so anything left over from the call before would show.
    const struct {
        const char* what;
        const std::vector<uint8_t>* stream;
        int32_t size;
    } cases[] = {
        {"over the kept room", &overKept, 1500000},
        {"the first room whole", &firstRoom, 65536},
        {"one past the first room", &pastFirstRoom, 65537},
        {"one past, too little room", &pastFirstRoom, 65536},
        {"past the kept room, far more claimed", &wider, 50 << 20},
        {"past the kept room, its check cut", &widerCut, 70000},
        {"far more claimed than held", &packed, 40 << 20},
        {"whole", &packed, 3000},
        {"room to spare", &packed, 4000},
        {"too little room", &packed, 2999},
        {"large", &large, 200000},
        {"large, too little room", &large, 199999},
        {"again after the large", &packed, 3000},
        {"cut", &cut, 3000},
        {"after a cut stream", &packed, 3000},
        {"damaged", &damaged, 3000},
        {"check sum wrong", &badCheck, 3000},
        {"dictionary", &withDictionary, 3000},
        {"after the dictionary", &packed, 3000},
    };
    const std::string path = env.folder + "recall.mix";
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // What the recall wrote before: uncompress into a block of the snapshot's size.
        std::vector<uint8_t> want(static_cast<size_t>(c.size));
        // Room on the way in, bytes made on the way out. With 4000 claimed for a stream of 3000,
        // 3000 bytes are expected in the file; with 2999 the call fails.
        uLongf wantSize = uLongf(c.size);
        const bool wantWritten =
            uncompress(want.data(), &wantSize, c.stream->data(), uLong(c.stream->size())) == Z_OK;
        // After a failure the expected content is empty: the file is created anew in each round,
        // and a failed recall must leave nothing in it.
        want.resize(wantWritten ? wantSize : 0);

        // Releases the block of the round before; setting sn_Data over it would lose it. In the
        // first round the slot is still empty.
        FreeMixerSnapshot(vip, 1);
        MixerSnapshot& s = GetMixerRecords(vip, 0)->mr_Snapshots[1];
        // The block comes from the program's own allocator because the slot owns it from here on
        // and FreeMixerSnapshot gives it back; memory of a vector could not be handed over like
        // this.
        s.sn_Data = static_cast<uint8_t*>(MyGlobalAlloc(int32_t(c.stream->size()), 18));
        ASSERT_NE(nullptr, s.sn_Data);
        std::memcpy(s.sn_Data, c.stream->data(), c.stream->size());
        s.sn_CompressedSize = int32_t(c.stream->size());
        s.sn_Size = c.size;
        plat::MmioHandle h = OpenMmioFile(name, kOfCreate | kOfReadWrite, 0);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(wantWritten ? 1 : 0, UnpackMixerSnapshot(vip, 1, h));
        CloseMmioFile(h);
        EXPECT_EQ(want, kortest::ReadBytes(path));
    }
    // Frees the block of the last row, which has no following round to do it.
    FreeMixerSnapshot(vip, 1);
}

} // namespace
