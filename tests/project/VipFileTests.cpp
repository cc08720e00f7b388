// VIP files: a VIP saved and loaded back equal field by field, framing checked by the test's
// own RIFF walker, the project stamp, object files, older settings versions, sources that
// are missing or too short, and damaged files refused without crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "../effects/ChunkFixtures.h"
#include "../effects/EffectFixtures.h"
#include "EffectListFixtures.h"
#include "RiffWalker.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/MasterFx.h"
#include "AudioEffects/ProjectChains.h"
#include "core/services/EffectsService.h"
#include "core/GlobalInfo.h"
#include "core/IntTable.h"
#include "core/RecordWords.h"
#include "core/services/MixerService.h"
#include "core/services/EngineService.h"
#include "DSP/dynamics/DistortionTable.h"
#include "engine/render/RtSectionLinks.h"
#include "VipTestEnv.h"
#include "core/ByteOrder.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ObjectDspSettings.h"
#include "core/ProjektInfo.h"
#include "core/ProjektTexts.h"
#include "controls/units/TimeUnits.h"
#include "core/RtRecords.h"
#include "core/RawChunks.h"
#include "core/ProgramState.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "platform/base/File.h"
#include "project/Envelopes.h"
#include "project/ObjectValues.h"
#include "project/ProjectFile.h"
#include "project/SpecialProjects.h"
#include "project/WaveProjectFile.h"
#include "project/VipFile.h"
#include "support/Services.h"

namespace {

// The words of a track's records that its chunks carry: the panner, the equalizer's bands and
// filter states, the dynamics' 26 values and output gain, the echo line without its buffer.
void ForChunkWords(SampleInfo* si, const std::function<void(void*)>& f) {
    // The walk hands out addresses, not values, so one function serves both directions: BuildVip
    // writes numbered words through it and ChunkWords reads them back. The order of the visits is
    // what ties word n of one track to word n of another, so a field added here changes both sides
    // together.
    for (int32_t& w : si->si_Panner.tp_Words) f(&w);
    TrackRtBlock& rt = si->si_Rt;
    // Bands, states and dynamics are stepped through as raw four-byte words from a byte pointer,
    // because they mix floats and integers. The counts 16, 60 and 26 are fixed here and have to
    // follow any change of those records' layout, or the walk would miss words or run into the
    // next field.
    for (int32_t i = 0; i < 16; ++i) f(reinterpret_cast<uint8_t*>(rt.tr_Equalizer.eq_Bands) + 4 * i);
    for (int32_t i = 0; i < 60; ++i) f(reinterpret_cast<uint8_t*>(rt.tr_Equalizer.eq_States) + 4 * i);
    for (int32_t i = 0; i < 26; ++i) f(reinterpret_cast<uint8_t*>(&rt.tr_Dynamics) + 4 * i);
    f(&rt.tr_Dynamics.outputGainDb);
    EchoLine& e = rt.tr_Echo;
    // The echo fields are listed one by one as untyped addresses because their types may differ.
    // The buffer pointer el_Buffer is left out: its value is an address that differs from run to
    // run, and BuildVip would overwrite it with a number.
    for (void* w : std::initializer_list<void*>{&e.el_DelayMs, &e.el_DelaySamples, &e.el_Feedback, &e.el_Mode,
                                                &e.el_BufferBytes, &e.el_Position, &e.el_Wet, &e.el_Dry, &e.el_Flags})
        f(w);
}
// Flattens a track's chunk words into integers in visiting order, so two tracks are compared by
// bit pattern. That matters for the floats among them: a NaN does not equal itself as a float, yet
// two identical NaN patterns match here.
std::vector<int32_t> ChunkWords(SampleInfo* si) {
    std::vector<int32_t> words;
    ForChunkWords(si, [&](void* w) {
        int32_t v;
        // memcpy takes the four bytes whatever the real type of the word is, which a read through
        // an int32_t pointer could not do for a float without breaking the aliasing rules.
        std::memcpy(&v, w, 4);
        words.push_back(v);
    });
    return words;
}

using Bytes = std::vector<uint8_t>;
using fxlists::Collect;
using fxlists::Four;
using fxlists::Keep;
using fxlists::Seen;

// Reads the file whole in binary mode. A file that cannot be opened gives an empty vector and no
// error, so callers first assert the save that should have made it.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Opening with trunc drops the old contents. The damage tests write many versions under one name,
// and without it a shorter version would still end in the tail of the longer one before it.
void WriteBytes(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Opens the file, lets LoadProjektFile read from the handle and closes the handle whatever the
// outcome. A null result means either that the file did not open or that the load refused it. With
// a target the load goes into that project, as the object file test does, and flags pass through
// unchanged.
ProjektInfo* Load(const std::string& path, ProjektInfo* target = nullptr, uint32_t flags = 0) {
    // The path goes into a buffer of its own, which is what OpenMmioFile is given. snprintf ends
    // the text with a zero in any case and cuts a path that is longer than the buffer.
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
    if (!h) return nullptr;
    ProjektInfo* pi = LoadProjektFile(path.c_str(), h, 0, target, nullptr, 0, flags);
    CloseMmioFile(h);
    return pi;
}

// The offset of the first chunk with this id (data offset), found by the test's walker.
size_t FindChunk(const kortest::RiffNode& node, const std::string& id) {
    // Searches depth first in file order, so a chunk inside an earlier list is found before a
    // later sibling of that list. Lists carry the id LIST, so a list type such as phys is not
    // found this way. The result points at the data: the size field lies 4 bytes before it and the
    // id 8 bytes before it, which the tests use to patch headers.
    for (const kortest::RiffNode& c : node.children) {
        if (c.id == id) return c.dataOffset;
        if (size_t at = FindChunk(c, id)) return at;
    }
    // Zero can mean "not found" because no chunk's data can start there: the RIFF header takes 12
    // bytes and the first chunk's own header 8 more, so the smallest real offset is 20.
    return 0;
}

// Counts the questions of all kinds.
class User : public kortest::RecordingUser {
public:
    // Counted apart from the questions list, which takes the texts of this kind as well. A test
    // can so tell how many three-way questions came up and still read their wording in questions.
    int32_t threeChoices = 0;
    int32_t pumps = 0;  // each retry of a file that exists and does not open pumps once
    void PumpMessages() override { ++pumps; }
    int32_t ThreeChoices(const char* text, int32_t, int32_t, int32_t) override {
        ++threeChoices;
        // A null text is stored as an empty string, since building a std::string from a null
        // pointer is undefined.
        questions.emplace_back(text ? text : "");
        // The fixed answer 1 is the one with which MissingSourcesAskOnceAndShortSourcesClip
        // expects the load to go on without the absent sources.
        return 1;
    }
};

// The fixture gives each test a fresh folder and two open wave projects: source_ with one track of
// 100000 samples and source2_ with two tracks of 50000. BuildVip places objects on both, so a test
// that deletes them has to make them again, or save them to files, before a load can resolve those
// objects. TearDown does not use the two pointers, so a test may delete the sources itself.
class VipFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mixer records a save or load makes go with their project (the wiring's
        // ProjektServices).
        projtest::SetUpProcess();
        // The folder name is joined to file names without a separator here and in the tests, so it
        // has to end in one.
        folder_ = kortest::MakeTempFolder("korvipfile");
        source_ = viptest::MakeProjekt(folder_, "src.RAP", kProjektWave, 1, 100000);
        source2_ = viptest::MakeProjekt(folder_, "two.RAP", kProjektWave, 2, 50000);
        ASSERT_TRUE(source_ && source2_);
        KeepOpen();
        path_ = folder_ + "song.VIP";
    }
    void TearDown() override {
        // Projects are deleted first, while the services a test worked with still stand.
        // ResetServices then drops whatever the test patched, such as a replaced effect saver, so
        // the next test starts from the plain wiring.
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }

    // A closed VIP takes unused hidden wave projects along; sources with a window stay.
    void KeepOpen() {
        // The project's own address goes in as its window, a non-null value, which makes the
        // source count as open when a VIP using it is deleted. Tests that make the sources anew
        // call this again, since the mark belongs to the project and not to the file name.
        source_->pi_Window = source_;
        source2_->pi_Window = source2_;
    }

    // A VIP with three tracks, objects with fades, stretch, loops and curves, envelopes,
    // ranges and markers.
    ProjektInfo* BuildVip() {
        // Returns null when the project cannot be made, so callers assert the result before they
        // use it. The numbers below are relied on by other tests: 3 tracks, a length of 300000 and
        // a rate of 48000.
        ProjektInfo* vip = viptest::MakeProjekt(folder_, "song.VIP", kProjektVip, 3, 300000, 48000);
        if (!vip) return nullptr;
        // Tempo, time signature and ticks differ from the 120, 4/4 and 384 that SettingsReadRules
        // sees for zeroed fields. A value lost between save and load would therefore show up as a
        // default and not pass unnoticed.
        vip->pi_Tempo = 97.5;
        vip->pi_TimeSigNum = 7;
        vip->pi_TimeSigDen = 8;
        vip->pi_TicksPerBeat = 960;
        vip->pi_SamplesPerBeat = 29538.5;
        vip->pi_OutputMode = 1;
        vip->pi_RangeInfo.ri_Left = 1234;
        vip->pi_RangeInfo.ri_Right = 5678;
        std::snprintf(vip->pi_Text1, sizeof vip->pi_Text1, "short one");
        vip->pi_Master.ms_Equalizer.eq_OutputGainDb = -1.0f;  // a negative master gain
        // The file holds the equalizer gains masked with the project's stamp, and
        // SavedVipLoadsBackEqual compares the stamp from before the save with the one after the
        // load.
        NewProjectStamp(vip);

        SampleInfo* t0 = viptest::TrackOf(vip, 0);
        SampleInfo* t1 = viptest::TrackOf(vip, 1);
        SampleInfo* t2 = viptest::TrackOf(vip, 2);
        // The three names have 28 characters, clearly more than 29, and exactly 29, so they lie on
        // both sides of that boundary. The round trip wants each of them whole, including the long
        // one.
        std::snprintf(t0->si_Name, sizeof t0->si_Name, "%s", "ExactlyTwentyNineCharsLongNa");  // 28
        std::snprintf(t1->si_Name, sizeof t1->si_Name, "%s", "A name longer than twenty-nine characters, kept whole");
        std::snprintf(t2->si_Name, sizeof t2->si_Name, "%s", "TwentyNineCharactersExactly!!");  // 29
        t0->si_Volume = 20000;
        t0->si_Pan = -1200;
        t0->si_Volume2 = 12345;
        t1->si_Flags |= kTfVolumeEnvelope | kTfPanEnvelope | kTfSurroundEnvelope;
        // With the master's -1 these two give a negative, a zero and a positive gain. Zero matters
        // because it must still come back as 0 after it was masked with a stamp that is not 0.
        t1->si_Rt.tr_Equalizer.eq_OutputGainDb = 0.0f;
        t0->si_Rt.tr_Equalizer.eq_OutputGainDb = 1.5f;
        // Word 0 of a strip record holds the record's own index, so the mark goes into word 3.
        // Record 7 is neither the first nor the last, so records that slip by one place are
        // noticed as well.
        MakeTrackStripStates(t0)[7].ss_Words[3] = 77;
        int32_t next = 16;
        // Gives each chunk word a number of its own, so swapped or shifted words are caught. The
        // first is 16 * 7 - 300 = -188, the next -181, and the sign turns at 43 * 7 - 300 = 1.
        // Read as floats the small negative numbers are NaN patterns, which is why the comparison
        // goes through ChunkWords and its integers.
        ForChunkWords(t0, [&](void* w) {
            const int32_t v = next++ * 7 - 300;
            std::memcpy(w, &v, 4);
        });
        std::snprintf(t0->si_TakeName, sizeof t0->si_TakeName, "take 3");

        // The object lies at 1000 to 21000 on the timeline and starts at 500 in the source, so it
        // needs source samples 500 to 20500. The short-source test counts on this when it makes
        // src.RAP only 10000 long.
        PlayListEntry* a = viptest::AddObject(t0, 1000, 21000, 500, source_);
        a->ple_FadeIn = 400;
        a->ple_FadeOut = 800;
        a->ple_Ratio1 = 0.25;
        a->ple_Ratio2 = 0.75;
        a->ple_HotSpot = 33;
        a->ple_Volume = 40000;
        a->ple_Group = 12;
        std::snprintf(a->ple_Name, sizeof a->ple_Name, "first object");
        ObjectChanged(a, 0x30, 0x20000);
        // Two points at 10 and 90 go into curve 2 and leave the other curves empty. The round trip
        // looks at the last point again, so both the order and a negative value are checked.
        InsertCurvePointSorted(&a->ple_Envelopes[2], 10, 500, 0, 1.0);
        InsertCurvePointSorted(&a->ple_Envelopes[2], 90, -500, 1, 1.0);
        a->ple_Envelopes[2].oc_Flags = 2;
        std::snprintf(a->ple_Envelopes[2].oc_Name, sizeof a->ple_Envelopes[2].oc_Name, "curve");

        PlayListEntry* b = viptest::AddObject(t0, 20000, 30000, 0, source2_);
        // The object is moved to the second track of source2_, so the file has to carry a source
        // track index other than 0. An index that was dropped would bring the object back on the
        // first track, and the comparison of ple_SI would fail.
        b->ple_SI = viptest::TrackOf(source2_, 1);  // second source track
        b->ple_Stretch = 1.5f;
        ObjectChanged(b, 3, 0x20000);
        b->ple_Flags |= kPleLoop | kPleSelected;
        b->ple_LoopStart = 100;
        b->ple_LoopEnd = 900;
        // Called last, when the stretch factor, the loop flag and the loop points are all in
        // place. ExpectSameObject later compares the stretched start, end and loop end as well.
        UpdateObjectStretch(b);

        // Together with the first object this makes two users of source_'s track, the number
        // expected again after the load. Track 1 is left without objects, so an empty object list
        // goes through the file too.
        viptest::AddObject(t2, 7, 70, 9, source_);

        // The number after the position, value and flags picks the envelope: 0, 1 and 19 here and
        // 5 below. Envelope 0 has no point at the project's end of 300000, and envelope 1 has none
        // at 0 or at the end. OlderSettingsVersionGetsEnvelopeEndPoints depends on those gaps.
        AddEnvelopePoint(t1, 0, 32767, 0, 0, 1);
        AddEnvelopePoint(t1, 150000, -2000, 1, 0, 1);
        AddEnvelopePoint(t1, 5, 300, 0, 1, 1);
        AddEnvelopePoint(t1, 9, -7, 0, 19, 1);
        t1->si_RubberBands[5].rb_Flags = 3;
        t1->si_RubberBands[5].rb_Colour = 0x00FF00;
        std::snprintf(t1->si_RubberBands[5].rb_Name, sizeof t1->si_RubberBands[5].rb_Name, "cutoff");
        AddEnvelopePoint(t1, 100, 1000, 0, 5, 1);

        PlayListEntry* r = CreatePlayListEntry("TEST", __LINE__);
        r->ple_SourceStart = 100;
        r->ple_SourceEnd = 900;
        std::snprintf(r->ple_Name, sizeof r->ple_Name, "Take 1");
        // The flag and the name "Take 1" belong together: SettingsReadRules clears the stored
        // flags and expects 0x200 to be found again from the name alone. Changing one of the two
        // here breaks that test.
        r->ple_Flags2 = 0x200;
        // The push also gets the address of pi_Ranges, so that the list and its count stay in
        // step. From here on the entry belongs to the project, and the tests do not free it
        // themselves.
        ListPushBack(&vip->pi_RangeList, AsNode(r), &vip->pi_Ranges);
        PlayListEntry* m = CreatePlayListEntry("TEST", __LINE__);
        m->ple_SourceStart = 4410;
        m->ple_Flags = 0x8;
        std::snprintf(m->ple_Name, sizeof m->ple_Name, "verse");
        ListPushBack(&vip->pi_MarkerList, AsNode(m), &vip->pi_Markers);
        return vip;
    }

    std::string folder_, path_;
    ProjektInfo* source_ = nullptr;
    ProjektInfo* source2_ = nullptr;
};

// Compares an object copied before the project was closed with the one read back. The source
// pointers can be compared directly because the sources stay open, so the load has to find the
// very same projects and tracks again.
void ExpectSameObject(const PlayListEntry* x, const PlayListEntry* y) {
    EXPECT_EQ(x->ple_PI, y->ple_PI);
    EXPECT_EQ(x->ple_SI, y->ple_SI);
    EXPECT_EQ(x->ple_SourceStart, y->ple_SourceStart);
    EXPECT_EQ(x->ple_SourceEnd, y->ple_SourceEnd);
    EXPECT_EQ(x->ple_StartZeit, y->ple_StartZeit);
    EXPECT_EQ(x->ple_EndZeit, y->ple_EndZeit);
    EXPECT_EQ(x->ple_FadeIn, y->ple_FadeIn);
    EXPECT_EQ(x->ple_FadeOut, y->ple_FadeOut);
    // The ratios are compared at float precision, so a difference below that does not count,
    // whereas the stretch factor further down has to match exactly.
    EXPECT_FLOAT_EQ(float(x->ple_Ratio1), float(y->ple_Ratio1));
    EXPECT_FLOAT_EQ(float(x->ple_Ratio2), float(y->ple_Ratio2));
    EXPECT_EQ(x->ple_Mark1, y->ple_Mark1);
    EXPECT_EQ(x->ple_Mark2, y->ple_Mark2);
    EXPECT_EQ(x->ple_HotSpot, y->ple_HotSpot);
    EXPECT_EQ(x->ple_Flags, y->ple_Flags);
    EXPECT_EQ(x->ple_Volume, y->ple_Volume);
    EXPECT_EQ(x->ple_Group, y->ple_Group);
    EXPECT_STREQ(x->ple_Name, y->ple_Name);
    EXPECT_EQ(x->ple_Stretch, y->ple_Stretch);
    EXPECT_EQ(x->ple_StretchStart, y->ple_StretchStart);
    EXPECT_EQ(x->ple_StretchEnd, y->ple_StretchEnd);
    EXPECT_EQ(x->ple_LoopStart, y->ple_LoopStart);
    EXPECT_EQ(x->ple_LoopEnd, y->ple_LoopEnd);
    EXPECT_EQ(x->ple_StretchLoopEnd, y->ple_StretchLoopEnd);
    EXPECT_EQ(0, std::memcmp(x->ple_MixState, y->ple_MixState, 20));
    // The first object is a plain copy that outlives its project, so of its curves only the count,
    // the flags and the name may be read. Its point list went with the project; the points of the
    // first object are looked at separately, against fixed numbers.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(x->ple_Envelopes[k].oc_Count, y->ple_Envelopes[k].oc_Count);
        EXPECT_EQ(x->ple_Envelopes[k].oc_Flags, y->ple_Envelopes[k].oc_Flags);
        EXPECT_STREQ(x->ple_Envelopes[k].oc_Name, y->ple_Envelopes[k].oc_Name);
    }
}

// A point copied out of its list, so it can still be compared after the project that owned it is
// deleted. The defaulted comparison lets whole envelopes be compared as vectors.
struct PointImage {
    int32_t position, value;
    uint32_t flags;
    bool operator==(const PointImage&) const = default;
};
// Copies the points in list order, so a change of order counts as a difference. An envelope
// without points gives an empty vector.
std::vector<PointImage> Envelope(SampleInfo* si, int index) {
    std::vector<PointImage> out;
    for (ListNode* n = ListFirst(&si->si_RubberBands[index].rb_Points); n; n = ListNext(n)) {
        auto* p = FromNode<RubberListEntry>(n);
        out.push_back({p->rle_Position, p->rle_Value, p->rle_Flags});
    }
    return out;
}

// The test has two halves. The first checks the written file with the walker, without help from
// the program's own reader; the second copies everything to be compared, closes the VIP, loads the
// file and compares. An error made alike by writer and reader could pass the second half but not
// the first.
TEST_F(VipFileTest, SavedVipLoadsBackEqual) {
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));

    const kortest::RiffFile f = kortest::ReadRiff(path_, "TOLM");
    EXPECT_TRUE(f.errors.empty()) << (f.errors.empty() ? "" : f.errors[0]);
    // The settings, then the mixer chunks (surround before the tracks), then the tracks.
    const std::vector<std::string> top = f.root.ChildIds();
    // Has to stop the test here, since the next check takes six entries from the start of the
    // vector and would read past its end if there were fewer.
    ASSERT_GT(top.size(), 6u);
    EXPECT_EQ((std::vector<std::string>{"SVIP", "LIST:phys", "PROI", "LIST:rngs", "LIST:crss", "teq1"}),
              std::vector<std::string>(top.begin(), top.begin() + 6));
    EXPECT_EQ("LIST:trks", top.back());
    EXPECT_EQ(300, std::count(top.begin(), top.end(), "nsml"));
    EXPECT_LT(std::find(top.begin(), top.end(), "surr"), std::find(top.begin(), top.end(), "LIST:trks"));
    const kortest::RiffNode* trks = f.root.Child("trks");
    ASSERT_NE(nullptr, trks);
    EXPECT_EQ(3u, trks->children.size());
    // One entry for each source the objects use: src.RAP and two.RAP.
    EXPECT_EQ(2u, f.root.Child("phys")->children.size());
    // The second track is examined because BuildVip gives that one envelopes, so its list also
    // holds the curve chunks cntr and rubb.
    const kortest::RiffNode* trck1 = trks->Child("trck", 1);
    ASSERT_NE(nullptr, trck1);
    const std::vector<std::string> ids = trck1->ChildIds();
    EXPECT_EQ("trci", ids.front());
    EXPECT_EQ("LIST:objs", ids.back());
    // Each search starts at the place of the previous hit, so repeated ids and other chunks may
    // stand in between and only the order counts. When an id is not found, the start stays where
    // it was and the remaining ids are still checked.
    const std::vector<std::string> order = {"trci", "tsur", "nsml", "teq1", "teq4", "tpq1", "tpq7", "tcmp", "teco", "cntr", "rubb"};
    size_t at = 0;
    for (const std::string& id : order) {
        const auto it = std::find(ids.begin() + std::ptrdiff_t(at), ids.end(), id);
        EXPECT_NE(ids.end(), it) << id << " missing or out of order";
        if (it != ids.end()) at = size_t(it - ids.begin());
    }
    // The full size of a track record. OldTrackLayoutAndShortObjectRecords cuts exactly these 664
    // bytes down to 316 and has to be adapted if the record grows.
    EXPECT_EQ(664u, trck1->children[0].size);

    // Close it and read it back: sources stay open and are found by name.
    std::vector<std::vector<PlayListEntry>> objects;
    std::vector<std::vector<std::vector<PointImage>>> envelopes;
    std::vector<SampleInfo> tracks;
    std::vector<std::vector<StripState>> strips;  // the records go with the closed project
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        // A shallow copy: its plain fields stay good after the project is deleted, its pointers do
        // not. Strip records, objects and envelope points are therefore copied into vectors of
        // their own next to it.
        tracks.push_back(*si);
        strips.emplace_back(TrackStripStates(si), TrackStripStates(si) + kTrackStripStates);
        objects.emplace_back();
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) objects.back().push_back(*FromNode<PlayListEntry>(n));
        envelopes.emplace_back();
        for (int i = 0; i < kEnvelopeCount; ++i) envelopes.back().push_back(Envelope(si, i));
    }
    const ProjektInfo before = *vip;
    const float masterGain = 0.0f;
    (void)masterGain;
    // The VIP has to go before the load, so that what is compared comes from the file. The two
    // sources survive because KeepOpen gave them a window.
    DeleteProjekt(vip);

    ProjektInfo* back = Load(path_);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(kProjektVip, back->pi_Kind);
    // For a VIP pi_Mode holds the number of tracks, as the 999-track case in SettingsReadRules
    // shows too.
    EXPECT_EQ(3, back->pi_Mode);
    EXPECT_EQ(300000, back->pi_Length);
    EXPECT_EQ(48000, back->pi_Rate);
    EXPECT_EQ(97.5, back->pi_Tempo);
    EXPECT_EQ(7, back->pi_TimeSigNum);
    EXPECT_EQ(8, back->pi_TimeSigDen);
    EXPECT_EQ(960, back->pi_TicksPerBeat);
    EXPECT_EQ(29538.5, back->pi_SamplesPerBeat);
    EXPECT_EQ(1, back->pi_OutputMode);
    EXPECT_EQ(1234, back->pi_RangeInfo.ri_Left);
    EXPECT_EQ(5678, back->pi_RangeInfo.ri_Right);
    EXPECT_STREQ("short one", back->pi_Text1);
    EXPECT_EQ(kSettingsVersion, back->pi_FileVersion);
    EXPECT_EQ(before.pi_Master.ms_Equalizer.eq_OutputGainDb, back->pi_Master.ms_Equalizer.eq_OutputGainDb);
    EXPECT_NE(before.pi_Stamp[0], back->pi_Stamp[0]);  // a new stamp after the load

    // The count is asserted before the first entry is fetched, as an empty list would give no
    // entry to read from.
    ASSERT_EQ(1, back->pi_Ranges);
    PlayListEntry* r = FromNode<PlayListEntry>(ListFirst(&back->pi_RangeList));
    EXPECT_EQ(100, r->ple_SourceStart);
    EXPECT_EQ(900, r->ple_SourceEnd);
    EXPECT_STREQ("Take 1", r->ple_Name);
    EXPECT_EQ(0x200u, r->ple_Flags2);
    ASSERT_EQ(1, back->pi_Markers);
    PlayListEntry* m = FromNode<PlayListEntry>(ListFirst(&back->pi_MarkerList));
    EXPECT_EQ(4410, m->ple_SourceStart);
    EXPECT_EQ(0x8u, m->ple_Flags);
    EXPECT_STREQ("verse", m->ple_Name);

    int ti = 0;
    for (ListNode* t = ListFirst(&back->pi_Tracks); t; t = ListNext(t), ++ti) {
        SCOPED_TRACE(ti);
        SampleInfo* si = FromNode<SampleInfo>(t);
        const SampleInfo& old = tracks[size_t(ti)];
        EXPECT_STREQ(old.si_Name, si->si_Name);
        EXPECT_EQ(old.si_Volume, si->si_Volume);
        EXPECT_EQ(old.si_Pan, si->si_Pan);
        EXPECT_EQ(old.si_Volume2, si->si_Volume2);
        EXPECT_EQ(old.si_Flags, si->si_Flags);
        EXPECT_STREQ(old.si_TakeName, si->si_TakeName);
        EXPECT_EQ(old.si_Rt.tr_Equalizer.eq_OutputGainDb, si->si_Rt.tr_Equalizer.eq_OutputGainDb);
        // BuildVip fills the chunk words of the first track only, so the detailed comparison is
        // made there.
        if (ti == 0) {
            // The dynamics' working values and state and the echo's buffer are made anew for this
            // program after the load.
            SampleInfo want = old;
            TrackRtBlock& rt = want.si_Rt;
            // The expected words are worked out on the copy by the same two steps as after a load,
            // first the dynamics and then the echo. Comparing with the raw numbers from BuildVip
            // would fail on those values that are derived anew.
            svc::engine::UpdateDynamicsCoefficients(&rt.tr_Dynamics);
            // The copied pointers and sizes still describe buffers of the deleted project. They
            // are cleared so that PrepareEchoLine starts without a buffer and the FreeEchoLine
            // below releases only what was made here.
            rt.tr_Echo.el_Buffer = nullptr, rt.tr_Echo.el_BufferBytes = 0;
            rt.tr_Reverb.ep_Buffer = nullptr, rt.tr_Reverb.ep_TotalLength = 0;
            PrepareEchoLine(&rt.tr_Echo, &rt.tr_Reverb);
            EXPECT_EQ(ChunkWords(&want), ChunkWords(si));
            FreeEchoLine(&rt.tr_Echo, &rt.tr_Reverb);
            // The reference's curve is its own (the loaded track keeps the one it made).
            if (rt.tr_Dynamics.distortionTable != old.si_Rt.tr_Dynamics.distortionTable)
                FreeDistortionCurve(rt.tr_Dynamics.distortionTable);
        }
        for (int k = 0; k < kTrackStripStates; ++k) {
            EXPECT_EQ(k, TrackStripStates(si)[k].ss_Words[0]);  // each record carries its index
            // The seven words after the index are compared as 7 * 4 = 28 raw bytes, against the
            // copy taken before the project was closed. On track 0 this covers the 77 in word 3 of
            // record 7.
            EXPECT_EQ(0, std::memcmp(strips[size_t(ti)][size_t(k)].ss_Words + 1, TrackStripStates(si)[k].ss_Words + 1, 28));
        }
        for (int i = 0; i < kEnvelopeCount; ++i) {
            EXPECT_EQ(envelopes[size_t(ti)][size_t(i)], Envelope(si, i)) << "envelope " << i;
            // Flags, colour and name are compared only for envelopes that had points. Curves that
            // are assigned but have no points are the subject of
            // ControllerCurveFieldsRoundTripByForByte.
            if (!envelopes[size_t(ti)][size_t(i)].empty()) {
                EXPECT_EQ(old.si_RubberBands[i].rb_Flags, si->si_RubberBands[i].rb_Flags);
                EXPECT_EQ(old.si_RubberBands[i].rb_Colour, si->si_RubberBands[i].rb_Colour);
                EXPECT_STREQ(old.si_RubberBands[i].rb_Name, si->si_RubberBands[i].rb_Name);
            }
        }
        // The loop below uses the loaded object's number as an index into the copies, so the
        // counts must agree first or it would read past the vector's end.
        ASSERT_EQ(int32_t(objects[size_t(ti)].size()), si->si_Objects);
        int oi = 0;
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n), ++oi) {
            SCOPED_TRACE(oi);
            ExpectSameObject(&objects[size_t(ti)][size_t(oi)], FromNode<PlayListEntry>(n));
        }
    }
    // The curve points of the first object.
    PlayListEntry* a = viptest::ObjectOf(viptest::TrackOf(back, 0), 0);
    ASSERT_EQ(2, a->ple_Envelopes[2].oc_Count);
    EXPECT_EQ(90, FromNode<RubberListEntry>(ListLast(&a->ple_Envelopes[2].oc_Points))->rle_Position);
    EXPECT_EQ(-500, FromNode<RubberListEntry>(ListLast(&a->ple_Envelopes[2].oc_Points))->rle_Value);
    // The sources hold one user per object again, besides those of the load's undo copy.
    DeleteAllUndoCopies(back);
    // The two are the first object on track 0 and the single one on track 2. The undo copies have
    // to be deleted before this line, because their objects count as users as well.
    EXPECT_EQ(2, FirstTrack(source_)->si_Users);
}

TEST_F(VipFileTest, StampMasksGainsDifferentlyEverySave) {
    // Zero stays zero because each byte is made from other bytes of the stamp by adding or
    // exclusive-or. A stamp of 0 therefore masks nothing, a case the end of this test comes back
    // to.
    EXPECT_EQ(0u, ScrambleStamp(0));
    // b0 = 1 + 4, b1 = 2 ^ 5, b2 = 3 + 7, b3 = 4 ^ 10.
    EXPECT_EQ(0x0E0A0705u, ScrambleStamp(0x04030201u));
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    const Bytes first = ReadBytes(path_);
    DeleteProjekt(vip);
    // A load draws a new stamp, so the save that follows masks the same gains differently. Saving
    // the first project twice without a load in between would not show that.
    vip = Load(path_);
    ASSERT_NE(nullptr, vip);
    const std::string second = folder_ + "again.VIP";
    ASSERT_EQ(1, SaveProjektFile(vip, second.c_str(), 0, 0));
    const Bytes again = ReadBytes(second);
    const kortest::RiffFile f1 = kortest::ReadRiff(path_, "TOLM"), f2 = kortest::ReadRiff(second, "TOLM");
    const size_t proi1 = FindChunk(f1.root, "PROI"), proi2 = FindChunk(f2.root, "PROI");
    ASSERT_TRUE(proi1 && proi2);
    // Offset 1148 in PROI holds the stamp and 1152 the masked master gain. Both differ between the
    // two files although the gain is -1 in each, and the load below still has to recover it.
    EXPECT_NE(GetU32(first.data(), int32_t(proi1 + 1148)), GetU32(again.data(), int32_t(proi2 + 1148)));
    EXPECT_NE(GetU32(first.data(), int32_t(proi1 + 1152)), GetU32(again.data(), int32_t(proi2 + 1152)));
    DeleteProjekt(vip);
    vip = Load(second);
    ASSERT_NE(nullptr, vip);
    EXPECT_EQ(-1.0f, vip->pi_Master.ms_Equalizer.eq_OutputGainDb);
    EXPECT_EQ(1.5f, viptest::TrackOf(vip, 0)->si_Rt.tr_Equalizer.eq_OutputGainDb);
    EXPECT_EQ(0.0f, viptest::TrackOf(vip, 1)->si_Rt.tr_Equalizer.eq_OutputGainDb);
    DeleteProjekt(vip);

    // A stamp of 0 loads gain 0 whatever the masked field holds.
    Bytes zero = again;
    PutU32(zero.data(), int32_t(proi2 + 1148), 0);
    PutU32(zero.data(), int32_t(proi2 + 1152), 0x12345678);
    WriteBytes(second, zero);
    vip = Load(second);
    ASSERT_NE(nullptr, vip);
    EXPECT_EQ(0.0f, vip->pi_Master.ms_Equalizer.eq_OutputGainDb);
}

// A new VIP saved before it was ever loaded keeps its gains: it has a stamp from the start,
// and one whose stamp was never drawn gets one when it is written.
TEST_F(VipFileTest, NewVipSavedBeforeItsFirstLoadKeepsItsGains) {
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "no stamp" : "as made");
        ProjektInfo* vip = viptest::MakeProjekt(folder_, "fresh.VIP", kProjektVip, 2, 100000);
        ASSERT_NE(nullptr, vip);
        // Checks the pair as it is made: the first word is not 0 and the second is the scrambled
        // form of the first.
        EXPECT_NE(0u, vip->pi_Stamp[0]);
        EXPECT_EQ(ScrambleStamp(vip->pi_Stamp[0]), vip->pi_Stamp[1]);
        // Both halves are cleared, which gives a project without a stamp. A stamp of 0 in the file
        // makes a load read gain 0, so 1.5 and -1 can come back only if the save draws a stamp
        // first.
        if (cleared) vip->pi_Stamp[0] = vip->pi_Stamp[1] = 0;
        vip->pi_Master.ms_Equalizer.eq_OutputGainDb = 1.5f;
        viptest::TrackOf(vip, 0)->si_Rt.tr_Equalizer.eq_OutputGainDb = -1.0f;
        const std::string path = folder_ + "fresh.VIP";
        ASSERT_EQ(1, SaveProjektFile(vip, path.c_str(), 0, 0));
        DeleteProjekt(vip);
        vip = Load(path);
        ASSERT_NE(nullptr, vip);
        EXPECT_EQ(1.5f, vip->pi_Master.ms_Equalizer.eq_OutputGainDb);
        EXPECT_EQ(-1.0f, viptest::TrackOf(vip, 0)->si_Rt.tr_Equalizer.eq_OutputGainDb);
        DeleteProjekt(vip);
    }
}

// A new VIP's tracks and master section start from the engine's defaults. At the end of a
// load a surround VIP marks its outputs in use, a setup read while playing resets the
// stages, and in output mode 1 the tracks on the master's device move with it to the
// default device (a track that feeds a bus and one elsewhere stay).
TEST_F(VipFileTest, NewVipDefaultsAndTheEndOfALoad) {
    ProjektInfo* vip = viptest::MakeProjekt(folder_, "ends.VIP", kProjektVip, 3, 100000);
    ASSERT_NE(nullptr, vip);
    EXPECT_EQ(0x40u, viptest::TrackOf(vip, 0)->si_Rt.tr_Flags);
    EXPECT_EQ(72, viptest::TrackOf(vip, 2)->si_Rt.tr_EffectOrder[0]);
    EXPECT_EQ(1.0f, vip->pi_Master.ms_VolumeRight);
    EXPECT_EQ(0x400000u, vip->pi_Master.ms_Flags & 0x400000u);

    // The device count is program-wide and outlives this test, so it is kept here and put back at
    // the end.
    const int32_t outputs = Global->sb_WaveOutDevices;
    // Four outputs make the devices 2 and 3 valid numbers. With fewer, a load would pull a track's
    // device back to the last one present, as SettingsReadRules shows, and hide the move under
    // test.
    Global->sb_WaveOutDevices = 4;
    vip->pi_OutputMode = 1;
    vip->pi_Surround.sl_Switch = 1;
    vip->pi_Master.ms_Device = 2;
    // Tracks 0 and 1 share the master's device 2 and track 2 is elsewhere. Track 1 is then made to
    // feed a bus, so of the three only track 0 may move to device 3.
    const int32_t devices[3] = {2, 2, 1};
    for (int32_t t = 0; t < 3; ++t) viptest::TrackOf(vip, t)->si_TrackSettings[kTsOutputDevice] = devices[t];
    viptest::TrackOf(vip, 1)->si_StripGroup.sg_Kind = 0x1;
    const std::string path = folder_ + "ends.VIP";
    ASSERT_EQ(1, SaveProjektFile(vip, path.c_str(), 0, 0));
    DeleteProjekt(vip);

    // Static because the lambdas below capture nothing and can reach only variables with static
    // storage. Such variables keep their values, so they are set to 0 again before each load.
    static int32_t marked, resets;
    marked = resets = 0;
    svc::mixer::Patch().MarkSurroundOutputsInUse = [](ProjektInfo*) { ++marked; };
    // Counts 1 for a reset of the whole project and more for one of the master only. The expected
    // total of 1 therefore stands for exactly one call, made with masterOnly equal to 0.
    svc::engine::Patch().ResetProjectDspState = [](ProjektInfo*, int32_t masterOnly) { resets += 1 + masterOnly; };
    svc::engine::Patch().DefaultPlayDevice = [] { return 3; };
    // The same file is loaded twice, with and without the flag. The outputs are marked and the
    // devices moved both times, while the reset comes only with kLfSurroundMayChange.
    for (const uint32_t flags : {0u, uint32_t(kLfSurroundMayChange)}) {
        SCOPED_TRACE(flags);
        marked = resets = 0;
        vip = Load(path, nullptr, flags);
        ASSERT_NE(nullptr, vip);
        EXPECT_EQ(1, marked);
        EXPECT_EQ(flags ? 1 : 0, resets);
        EXPECT_EQ(3, vip->pi_Master.ms_Device);
        EXPECT_EQ(3, viptest::TrackOf(vip, 0)->si_TrackSettings[kTsOutputDevice]);
        EXPECT_EQ(2, viptest::TrackOf(vip, 1)->si_TrackSettings[kTsOutputDevice]);
        EXPECT_EQ(1, viptest::TrackOf(vip, 2)->si_TrackSettings[kTsOutputDevice]);
        DeleteProjekt(vip);
    }
    Global->sb_WaveOutDevices = outputs;
}

// Changes the stored version in an otherwise current file, so the difference from the normal load
// comes from the version alone. Envelopes 0 and 1 gain the end points they lack, while the
// parameter curve stays as stored.
TEST_F(VipFileTest, OlderSettingsVersionGetsEnvelopeEndPoints) {
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);
    Bytes b = ReadBytes(path_);
    const size_t proi = FindChunk(kortest::ReadRiff(path_, "TOLM").root, "PROI");
    ASSERT_NE(0u, proi);
    // Offset 1084 in PROI holds the settings version. The four bytes are replaced in place, so no
    // chunk size has to change.
    PutI32(b.data(), int32_t(proi + 1084), 7004);
    WriteBytes(path_, b);
    vip = Load(path_);
    ASSERT_NE(nullptr, vip);
    SampleInfo* t1 = viptest::TrackOf(vip, 1);
    const std::vector<PointImage> volume = Envelope(t1, 0);
    ASSERT_EQ(3u, volume.size());  // 0 and 150000 stored, the end added
    EXPECT_EQ(300000, volume.back().position);
    // The added end point takes the track's own volume as its value, not that of the last stored
    // point, which is -2000.
    EXPECT_EQ(t1->si_Volume, volume.back().value);
    const std::vector<PointImage> pan = Envelope(t1, 1);
    // One point at position 5 was stored, so three means that one was added at 0 and one at the
    // end. The added pan points carry the track's pan with its sign turned round.
    ASSERT_EQ(3u, pan.size());
    EXPECT_EQ(0, pan.front().position);
    EXPECT_EQ(-t1->si_Pan, pan.front().value);
    EXPECT_EQ(1u, Envelope(t1, 5).size());  // parameter envelopes keep theirs
}

// Patches a good file and looks at what the reader puts in place of values that are zero, out of
// range or in an older form. Each variant starts again from the untouched bytes, so the patches do
// not mix.
TEST_F(VipFileTest, SettingsReadRules) {
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);
    const Bytes good = ReadBytes(path_);
    const kortest::RiffFile f = kortest::ReadRiff(path_, "TOLM");
    const size_t proi = FindChunk(f.root, "PROI"), rnge = FindChunk(f.root, "rnge"), trci = FindChunk(f.root, "trci");
    ASSERT_TRUE(proi && rnge && trci);
    Bytes b = good;
    // The four words hold the tempo, both parts of the time signature and the ticks per beat. Zero
    // in them is read as 120, 4/4 and 384.
    for (int32_t at : {24, 28, 32, 36}) PutI32(b.data(), int32_t(proi) + at, 0);
    PutU32(b.data(), int32_t(rnge) + 92, 0);  // an older range: its name decides
    PutI32(b.data(), int32_t(trci) + 88, 5);  // output device 5
    WriteBytes(path_, b);
    // With two outputs the valid numbers are 0 and 1, so the stored device 5 has to come back as
    // 1. The count matters only while the file is being loaded.
    Global->sb_WaveOutDevices = 2;
    vip = Load(path_);
    Global->sb_WaveOutDevices = 0;
    ASSERT_NE(nullptr, vip);
    EXPECT_EQ(4, vip->pi_TimeSigNum);
    EXPECT_EQ(4, vip->pi_TimeSigDen);
    EXPECT_EQ(120.0, vip->pi_Tempo);
    EXPECT_EQ(384, vip->pi_TicksPerBeat);
    EXPECT_EQ(0x200u, FromNode<PlayListEntry>(ListFirst(&vip->pi_RangeList))->ple_Flags2);
    EXPECT_EQ(1, FirstTrack(vip)->si_TrackSettings[3]);  // the last device present
    DeleteProjekt(vip);
    // In a current file the stored bit decides.
    b = good;
    // The range is still named "Take 1", but its stored flags are no longer 0, so the name is not
    // consulted. The stored value does not stand for 0x200, hence the expected 0.
    PutU32(b.data(), int32_t(rnge) + 92, 0x10);
    WriteBytes(path_, b);
    vip = Load(path_);
    ASSERT_NE(nullptr, vip);
    EXPECT_EQ(0u, FromNode<PlayListEntry>(ListFirst(&vip->pi_RangeList))->ple_Flags2);
    DeleteProjekt(vip);
    // 999 tracks load.
    vip = viptest::MakeProjekt(folder_, "many.VIP", kProjektVip, 999, 1000);
    // The upper bound of what a VIP may hold, checked through save and load.
    // DamagedFilesAreRefusedWithoutCrash covers the other side, where a count of 1000 is refused.
    ASSERT_NE(nullptr, vip);
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);
    vip = Load(path_);
    ASSERT_NE(nullptr, vip);
    EXPECT_EQ(999, vip->pi_Mode);
}

// Writes an object file by hand with the chunk writer and loads it into an existing project. The
// steps have to keep their order: open, form, the empty SOBJ chunk, the objects, Finish, close.
TEST_F(VipFileTest, ObjectFileGoesToTheMarkedRange) {
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    const std::string objPath = folder_ + "clip.OBJ";
    {
        char name[kSamplePathBuffer];
        std::snprintf(name, sizeof name, "%s", objPath.c_str());
        plat::MmioHandle h = OpenMmioFile(name, kOfCreate | kOfReadWrite, 0);
        ASSERT_NE(nullptr, h);
        ChunkWriter w(h, objPath.c_str());
        w.BeginForm(kFormTOLM);
        w.WriteChunk(kCkSOBJ, nullptr, 0);
        // An object record names its source by number, so the two sources need different numbers
        // before the list is written.
        source_->pi_SourceId = 0;
        source2_->pi_SourceId = 1;
        WriteObjectList(vip, viptest::TrackOf(vip, 0), &w, 0);
        // Finish is asserted while the file is still open; the handle is closed only after it. The
        // walker then checks that the sizes in the file agree with its contents.
        ASSERT_EQ(1, w.Finish());
        CloseMmioFile(h);
    }
    EXPECT_TRUE(kortest::ReadRiff(objPath, "TOLM").errors.empty());
    ProjektInfo* target = viptest::MakeProjekt(folder_, "target.VIP", kProjektVip, 2, 500000);
    ASSERT_NE(nullptr, target);
    // The left edge of the range is where the objects are to land. It differs from both of their
    // old starts, so an object that was not moved is noticed.
    target->pi_RangeInfo.ri_Left = 100000;
    // With a target the load returns that same project and not a new one.
    ASSERT_EQ(target, Load(objPath, target, kLfObjectLoad));
    SampleInfo* t = FirstTrack(target);
    ASSERT_EQ(2, t->si_Objects);
    // Both objects start at the range's left edge and keep their lengths: 1000 to 21000 becomes
    // 100000 to 120000, and 20000 to 30000 becomes 100000 to 110000. The distance of 19000 between
    // their starts is not kept.
    EXPECT_EQ(100000, viptest::ObjectOf(t, 0)->ple_StartZeit);
    EXPECT_EQ(120000, viptest::ObjectOf(t, 0)->ple_EndZeit);
    EXPECT_EQ(100000, viptest::ObjectOf(t, 1)->ple_StartZeit);
    EXPECT_EQ(110000, viptest::ObjectOf(t, 1)->ple_EndZeit);
}

// Saves one VIP and loads it three times under changed conditions: without sources, with one
// source too short and the answer Continue, and the same with Cancel. The sources were never saved
// as files here, so deleting the open projects is enough to make them missing.
TEST_F(VipFileTest, MissingSourcesAskOnceAndShortSourcesClip) {
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);
    // Both sources gone: one question, the objects skipped. A folder under a source's name
    // is as missing, without the retries of a file that does not open.
    DeleteProjekt(source_);
    DeleteProjekt(source2_);
    ASSERT_TRUE(plat::CreateFolders((folder_ + "src.RAP").c_str()));
    {
        // A new User in each block starts its counters at 0 and serves the loads of that block
        // only.
        User user;
        ProjektInfo* back = Load(path_);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(0, user.pumps);
        // Two sources are missing but the user is asked once, and the text names the first of
        // them. The load goes on and leaves the tracks in place without objects.
        EXPECT_EQ(1, user.threeChoices);
        EXPECT_NE(std::string::npos, user.questions[0].find("src.RAP"));
        for (ListNode* t = ListFirst(&back->pi_Tracks); t; t = ListNext(t))
            EXPECT_EQ(0, FromNode<SampleInfo>(t)->si_Objects);
        DeleteProjekt(back);
    }
    // A source shorter than the object's region: asked per object, clipped on Continue.
    source_ = viptest::MakeProjekt(folder_, "src.RAP", kProjektWave, 1, 10000);
    // Only src.RAP is shorter this time, with 10000 samples. The first object needs 500 to 20500
    // of it and is asked about; the one on track 2 needs just 9 to 72 and still fits, so one
    // question is expected.
    source2_ = viptest::MakeProjekt(folder_, "two.RAP", kProjektWave, 2, 50000);
    KeepOpen();
    {
        User user;
        user.choiceAnswer = 1;
        ProjektInfo* back = Load(path_);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(1u, user.questions.size());
        EXPECT_NE(std::string::npos, user.questions[0].find("first object"));
        PlayListEntry* a = viptest::ObjectOf(viptest::TrackOf(back, 0), 0);
        EXPECT_EQ(10000, a->ple_SourceEnd);
        // The source region now runs from 500 to 10000, which leaves 9500 samples, so the object
        // starting at 1000 ends at 10500. The timeline end has to follow the clipped source end.
        EXPECT_EQ(1000 + 9500, a->ple_EndZeit);
        DeleteProjekt(back);
    }
    {
        User user;
        user.choiceAnswer = 2;  // Cancel
        // Cancel gives up the whole load and not just the one object.
        EXPECT_EQ(nullptr, Load(path_));
    }
}

// The VIP still records the old folder, where nothing is left, so both sources must be found
// relative to the place the VIP has now: one beside it and one in the folder media.
TEST_F(VipFileTest, MovedVipFindsItsSourcesInItsSubFolders) {
    // The sources as files beside the VIP, then everything moved into another folder with
    // the sources one level down.
    ASSERT_EQ(1, SaveProjektFile(source_, (folder_ + "src.RAP").c_str(), 0, 0));
    ASSERT_EQ(1, SaveProjektFile(source2_, (folder_ + "two.RAP").c_str(), 0, 0));
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);
    // The open sources have to be closed as well. A load takes a source that is already open by
    // its name, and the search on disk would then not be tested.
    DeleteProjekt(source_);
    DeleteProjekt(source2_);
    const std::string moved = kortest::MakeTempFolder("korvipmoved");
    ASSERT_TRUE(plat::CreateFolders((moved + "media").c_str()));
    ASSERT_TRUE(plat::RenameFile((folder_ + "src.RAP").c_str(), (moved + "media/src.RAP").c_str()));
    ASSERT_TRUE(plat::RenameFile((folder_ + "two.RAP").c_str(), (moved + "two.RAP").c_str()));
    ASSERT_TRUE(plat::RenameFile(path_.c_str(), (moved + "song.VIP").c_str()));
    User user;
    ProjektInfo* back = Load(moved + "song.VIP");
    ASSERT_NE(nullptr, back);
    // Finding both files without asking is the point here; a failed search would have ended in a
    // three-way question.
    EXPECT_EQ(0, user.threeChoices);
    SampleInfo* t0 = viptest::TrackOf(back, 0);
    ASSERT_EQ(2, t0->si_Objects);
    EXPECT_NE(std::string::npos, std::string(GetProjektFilePath(viptest::ObjectOf(t0, 0)->ple_PI)).find("media/src.RAP"));
    EXPECT_NE(std::string::npos, std::string(GetProjektFilePath(viptest::ObjectOf(t0, 1)->ple_PI)).find("two.RAP"));
}

// Each case damages one field of a good file. Damage to the header values or to the framing of a
// track makes the load fail as a whole, while a bad object or envelope record must not cost the
// user the rest of the project. The later parts cut the file short and check the message shown.
TEST_F(VipFileTest, DamagedFilesAreRefusedWithoutCrash) {
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);
    const Bytes good = ReadBytes(path_);
    const kortest::RiffFile f = kortest::ReadRiff(path_, "TOLM");
    const size_t svip = FindChunk(f.root, "SVIP"), trci = FindChunk(f.root, "trci"), objc = FindChunk(f.root, "objc");
    const size_t rubb = FindChunk(f.root, "rubb");
    // An offset of 0 means the chunk was not found. Going on with it would patch the start of the
    // file instead, and the cases would test something else.
    ASSERT_TRUE(svip && trci && objc && rubb);
    const std::string bad = folder_ + "bad.VIP";

    // With refused set the load has to return null, otherwise a project. The lambdas change a copy
    // of the file's bytes, and they write only inside it, as the offsets come from chunks that
    // were found.
    struct Case { const char* what; std::function<void(Bytes&)> damage; bool refused; };
    const Case cases[] = {
        {"1000 tracks", [&](Bytes& b) { PutI32(b.data(), int32_t(svip + 8), 1000); }, true},
        {"more tracks than the file holds", [&](Bytes& b) { PutI32(b.data(), int32_t(svip + 8), 999); }, true},
        {"negative track count", [&](Bytes& b) { PutI32(b.data(), int32_t(svip + 8), -5); }, true},
        {"length beyond 32 bits", [&](Bytes& b) { PutI64(b.data(), int32_t(svip), int64_t(1) << 40); }, true},
        {"object source id out of range", [&](Bytes& b) { PutI32(b.data(), int32_t(objc), 1 << 30); }, false},
        {"object track index out of range", [&](Bytes& b) { PutI32(b.data(), int32_t(objc + 4), 77); }, false},
        {"object start beyond the timeline", [&](Bytes& b) { PutI64(b.data(), int32_t(objc + 16), int64_t(1) << 40); }, false},
        {"envelope index out of range", [&](Bytes& b) { PutI32(b.data(), int32_t(rubb + 16), 20); }, false},
        {"trci size past its list", [&](Bytes& b) { PutU32(b.data(), int32_t(trci - 4), 0x7FFFFFF0); }, true},
        {"form size past the file", [&](Bytes& b) { PutU32(b.data(), 4, 0xFFFFFFF0u); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so that one case's damage does not carry over into the next.
        Bytes b = good;
        c.damage(b);
        WriteBytes(bad, b);
        User user;
        // The quiet flag is set just around the load and cleared right after it. The last part of
        // this test needs the flag off, since it checks the message box.
        ProgramStateFlags |= kPsfQuiet;
        ProjektInfo* pi = Load(bad);
        ProgramStateFlags &= ~kPsfQuiet;
        if (c.refused) EXPECT_EQ(nullptr, pi);
        else EXPECT_NE(nullptr, pi);
        while (ListFirst(&Global->sb_PLProjektList)) DeleteProjekt(FromNode<ProjektInfo>(ListFirst(&Global->sb_PLProjektList)));
    }
    // Every truncation of the file loads or is refused, never read past its end.
    for (size_t cut = 0; cut < good.size(); cut += std::max<size_t>(1, good.size() / 97)) {
        // The cut points are spaced evenly, about a hundred of them, beginning with an empty file.
        // The step is the size divided by 97 and at least 1: a file of 9700 bytes would be cut at
        // 0, 100, 200 and so on.
        WriteBytes(bad, Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut)));
        ProgramStateFlags |= kPsfQuiet;
        // The result is not checked, as some cuts may load and others may not. What counts is that
        // the program survives the load.
        Load(bad);
        ProgramStateFlags &= ~kPsfQuiet;
        while (ListFirst(&Global->sb_PLProjektList)) DeleteProjekt(FromNode<ProjektInfo>(ListFirst(&Global->sb_PLProjektList)));
    }
    // The 1000-track file told the user.
    Bytes b = good;
    PutI32(b.data(), int32_t(svip + 8), 1000);
    WriteBytes(bad, b);
    User user;
    EXPECT_EQ(nullptr, Load(bad));
    ASSERT_EQ(1u, user.boxes.size());
    EXPECT_NE(std::string::npos, user.boxes[0].text.find("999"));
}

// Turns a current file into one with the shorter, older records without changing its length, so
// the sizes of the enclosing lists remain right. The cut-off tails are given chunk headers of
// their own.
TEST_F(VipFileTest, OldTrackLayoutAndShortObjectRecords) {
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);
    Bytes b = ReadBytes(path_);
    const kortest::RiffFile f = kortest::ReadRiff(path_, "TOLM");
    const size_t trci = FindChunk(f.root, "trci"), objc = FindChunk(f.root, "objc");
    // Shrink the first trci to 316 bytes and the first objc to 356 bytes; the bytes cut off
    // become a chunk no reader takes.
    PutU32(b.data(), int32_t(trci - 4), 316);
    std::memcpy(b.data() + trci + 316, "junk", 4);
    // The old record had 664 bytes. Keeping 316 leaves 348, of which 8 are the new header, so the
    // filler chunk holds 340. Both sizes are even, so no pad byte is needed.
    PutU32(b.data(), int32_t(trci + 320), 664 - 316 - 8);
    PutU32(b.data(), int32_t(objc - 4), 356);
    // The object's cut-off bytes become its dynamics chunk, whose sixth value (from the
    // mix state) is not zero.
    std::memcpy(b.data() + objc + 356, "ocmp", 4);
    // The same sum for the object: 408 bytes less the 356 kept leaves 52, and less 8 for the
    // header leaves 44.
    PutU32(b.data(), int32_t(objc + 360), 408 - 356 - 8);
    WriteBytes(path_, b);
    EXPECT_TRUE(kortest::ReadRiff(path_, "TOLM").errors.empty());
    ProjektInfo* back = Load(path_);
    ASSERT_NE(nullptr, back);
    SampleInfo* t0 = viptest::TrackOf(back, 0);
    // BuildVip stored 12345, but that field lies beyond the shortened record, so the reader's
    // default has to appear.
    EXPECT_EQ(32767, t0->si_Volume2);
    EXPECT_NE(0u, t0->si_Rt.tr_Flags & 0x400000);
    EXPECT_EQ(65535, viptest::ObjectOf(t0, 0)->ple_Level2);
    EXPECT_EQ(0x800u, viptest::ObjectOf(t0, 0)->ple_Flags2 & 0x800u);  // the old layout's dynamics switch
    EXPECT_STREQ("ExactlyTwentyNineCharsLongNa", t0->si_Name);
}

// --- chunks no record holds ---

Bytes Pattern(size_t n, uint8_t seed) {
    // Byte i is the seed plus 7 * i, cut to eight bits: seed 3 gives 3, 10, 17. As 7 is odd, no
    // value repeats within 256 bytes, so moved bytes are noticed, and patterns with different
    // seeds differ at each position.
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}
// A chunk as it stands inside a list: header, data, pad byte.
Bytes ChunkBytes(const char* id, const Bytes& data) {
    // The size field counts the data alone, without the header and the pad byte. Three bytes of
    // data give a size of 3 and 12 bytes in total: 8 for the header, 3 of data and 1 of padding.
    Bytes b(8);
    std::memcpy(b.data(), id, 4);
    PutU32(b.data(), 4, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
    return b;
}
// Hangs kept chunks on the project, a track and an object as if a load had left them there, then
// saves, loads and saves again. The first file shows whether each chunk stands in the right place,
// and comparing it with the second shows whether reading and writing lose anything.
TEST_F(VipFileTest, ChunksWithoutRecordsGoBackUnchangedInTheirPlace) {
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    RawChunk** project = &vip->pi_RawChunks;
    Bytes views;
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 4; ++j) {
            // Each of the 12 entries starts with its two indices and has a pattern of its own in
            // the rest, so entries that are lost, doubled or reordered can be told apart.
            Bytes e = Pattern(48, uint8_t(i * 4 + j));
            PutI32(e.data(), 0, i);
            PutI32(e.data(), 4, j);
            const Bytes c = ChunkBytes("stve", e);
            views.insert(views.end(), c.begin(), c.end());
        }
    Keep(project, kRpStoredViews, "LIST", views, "stvl");
    Keep(project, kRpSettingsTail, "LIST", ChunkBytes("INAM", Bytes{'s', 'o', 'n', 'g', 0}), "INFO");
    SetInfoText(vip, 0, "song");  // as a load leaves it
    // Several of the kept chunks have an odd length, such as the 11 bytes here, so their pad bytes
    // are tested too.
    Keep(project, kRpSettingsTail, "broa", Pattern(11, 3));
    Keep(project, kRpMasterGraphs, "idrx", Bytes{'e', 'q'});
    Keep(project, kRpMasterGraphs, "id2x", Pattern(4, 9));
    Keep(project, kRpMasterGraphs, "nmdx", Pattern(7, 1));
    Keep(project, kRpSurroundGraphs, "dxsr", Pattern(3, 2));
    Keep(project, kRpMixerOlder, "surm", Pattern(2232, 4));
    Keep(project, kRpMixerOlder, "LIST", ChunkBytes("spne", Pattern(276, 5)), "spnl");
    Keep(project, kRpMasterChains, "LIST", ChunkBytes("fx01", Pattern(33, 6)), "AUFX");
    // A kept settings record supplies the bytes that belong to no field of the project. Marks are
    // set in several of these places, and the rest stays 0.
    Bytes proi(kProiBytes, 0);
    std::memcpy(proi.data() + 780, "a project text", 14);
    PutI32(proi.data(), 48, 0x12345678);
    PutI32(proi.data(), 700, -7);
    PutI32(proi.data(), 1164, 99);
    Keep(project, kRpProjektInfo, "PROI", proi);

    SampleInfo* t0 = viptest::TrackOf(vip, 0);
    Bytes trci(kTrciBytes, 0);
    PutI32(trci.data(), 624, 1);
    Keep(&t0->si_RawChunks, kRpTrackInfo, "trci", trci);
    Keep(&t0->si_RawChunks, kRpTrackChains, "LIST", ChunkBytes("fx02", Pattern(20, 8)), "AUFX");
    Keep(&t0->si_RawChunks, kRpTrackGraphs, "idrx", Bytes{'g'});
    Keep(&t0->si_RawChunks, kRpTrackGraphs, "2tdx", Pattern(10, 9));
    Keep(&t0->si_RawChunks, kRpTrackGraphs, "vstx", Pattern(13, 10));
    Bytes send = Pattern(16, 11);
    // The send table: two sends in a table of four.
    ASSERT_TRUE(IntTableResize(&t0->si_Rt.tr_Sends, 2));
    // The sends have the keys 3 and 4 and the levels 0.5 and 1.5, and only the second one has the
    // kSendPre mark.
    for (int32_t n : {0, 1}) {
        IntTableEntry* e = IntTableAt(t0->si_Rt.tr_Sends, n);
        e->it_Key = 3 + n;
        e->it_Word1 = kSendPre * n;
        SetSendEntryLevel(e, 0.5f + n);
    }
    PutI32(send.data(), 0, 0);
    Keep(&t0->si_RawChunks, kRpTrackSends, "vaux", send);

    PlayListEntry* a = viptest::ObjectOf(t0, 0);
    // A send table of three as read: its length kept, entry 2 as its chunk gave it.
    const int32_t loops = 3;
    // The kept length says three although the table itself may hold more entries. The save has to
    // write this 3 back into the object's record, which the check at offset 360 of objc confirms.
    ASSERT_NE(nullptr, AppendRawChunk(&a->ple_RawChunks, kCkObjc, 0, kRpObjectInfo, &loops, 4));
    ASSERT_TRUE(IntTableResize(&a->ple_LoopTable, loops));
    IntTableEntry* kept = IntTableAt(a->ple_LoopTable, 2);
    // The bytes after the chunk's index are copied into entry 2, so the table and the kept chunk
    // agree. If they did not, the save would have to treat the entry as changed and would not
    // write the chunk back as it was.
    std::memcpy(kept, send.data() + 4, 12);
    Keep(&a->ple_RawChunks, kRpObjectChunks, "ocmp", Pattern(120, 12));
    Keep(&a->ple_RawChunks, kRpObjectChunks, "oequ", Pattern(76, 13));
    for (int32_t index : {2, 3}) {  // 3 lies outside the loop table of three
        PutI32(send.data(), 0, index);
        Keep(&a->ple_RawChunks, kRpObjectChunks, "taux", send);
    }
    Keep(&a->ple_RawChunks, kRpObjectChunks, "LIST", ChunkBytes("fx03", Pattern(5, 14)), "AUFX");
    Keep(&a->ple_RawChunks, kRpObjectChunks, "hodx", Pattern(9, 15));

    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);
    const kortest::RiffFile first = kortest::ReadRiff(path_, "TOLM");
    ASSERT_TRUE(first.errors.empty()) << first.errors[0];
    // The kept chunks stand where their kind belongs.
    const std::vector<std::string> top = first.root.ChildIds();
    // Gives the position of an id, or the number of ids when it is absent. A missing chunk thus
    // makes the neighbour checks below fail instead of being skipped.
    auto at = [&](const std::string& id) { return std::find(top.begin(), top.end(), id) - top.begin(); };
    EXPECT_EQ(at("LIST:crss") + 1, at("LIST:stvl"));
    EXPECT_EQ(at("LIST:stvl") + 1, at("LIST:INFO"));
    // The distance is two because the kept broa chunk stands between the list and teq1.
    EXPECT_EQ(at("LIST:INFO") + 2, at("teq1"));
    EXPECT_EQ(at("ster") + 1, at("idrx"));
    EXPECT_EQ(at("nmdx") + 1, at("surr"));
    EXPECT_EQ(at("sdm6") + 1, at("dxsr"));
    EXPECT_EQ(at("LIST:trks") - 1, at("LIST:AUFX"));
    const std::vector<std::string> track = first.root.Child("trks")->Child("trck")->ChildIds();
    EXPECT_EQ("mmsr", track[2]);
    EXPECT_EQ("LIST:AUFX", track[103]);
    // The track's own table gives four taux chunks, one for each entry including the two unused
    // ones, and the kept vaux follows them.
    EXPECT_EQ((std::vector<std::string>{"tcmp", "teco", "taux", "taux", "taux", "taux", "vaux"}),
              std::vector<std::string>(track.begin() + 115, track.begin() + 122));

    ProjektInfo* back = Load(path_);
    ASSERT_NE(nullptr, back);
    const std::string again = folder_ + "again.VIP";
    ASSERT_EQ(1, SaveProjektFile(back, again.c_str(), 0, 0));
    const kortest::RiffFile second = kortest::ReadRiff(again, "TOLM");
    ASSERT_TRUE(second.errors.empty()) << second.errors[0];

    const std::vector<std::string> ids = {"stvl", "INFO", "broa", "idrx", "id2x", "nmdx", "dxsr", "surm",
                                          "spnl", "AUFX", "mmsr", "2tdx", "vstx", "taux", "vaux", "ocmp",
                                          "oequ", "hodx"};
    std::vector<Seen> written, rewritten;
    Collect(first, first.root, "", ids, &written);
    Collect(second, second.root, "", ids, &rewritten);
    // The entries outside their tables were dropped on reading; everything else came back.
    std::vector<Seen> expected;
    // Drops the one object send whose index is 3. It lies outside a table of length three, so a
    // load ignores it. The sends of the track end in trck/taux and stay in, even though one of
    // them has the same index.
    for (const Seen& s : written)
        if (!(s.where.ends_with("/taux") && !s.where.ends_with("trck/taux") && GetI32(s.bytes.data(), 0) == 3))
            expected.push_back(s);
    // Makes sure that the filter removed exactly one chunk. Otherwise a filter that matched too
    // much could hide chunks that were really lost.
    EXPECT_EQ(written.size() - 1, expected.size());
    EXPECT_EQ(expected, rewritten);

    // The fields without a record: as read.
    const size_t p1 = FindChunk(first.root, "PROI"), p2 = FindChunk(second.root, "PROI");
    auto bytesAt = [](const kortest::RiffFile& f, size_t at, size_t n) {
        return Bytes(f.bytes.begin() + std::ptrdiff_t(at), f.bytes.begin() + std::ptrdiff_t(at + n));
    };
    // These ranges of PROI are compared between the two saved files, not with the record built
    // above. Each pair is a start and an end offset, the end not included.
    for (const auto& [from, to] : std::vector<std::pair<size_t, size_t>>{{48, 56}, {684, 764}, {780, 1040}, {1156, 1168}})
        EXPECT_EQ(bytesAt(first, p1 + from, to - from), bytesAt(second, p2 + from, to - from)) << "PROI " << from;
    EXPECT_EQ(0x12345678, second.I32(p2 + 48));
    EXPECT_EQ(99, second.I32(p2 + 1164));
    const size_t trci2 = FindChunk(second.root, "trci"), objc2 = FindChunk(second.root, "objc");
    EXPECT_EQ(4, second.I32(trci2 + 324)) << "the send table's count";
    EXPECT_EQ(4, IntTableCount(viptest::TrackOf(back, 0)->si_Rt.tr_Sends));
    EXPECT_FLOAT_EQ(1.5f, SendEntryLevel(IntTableAt(viptest::TrackOf(back, 0)->si_Rt.tr_Sends, 1)));
    EXPECT_EQ(1, second.I32(trci2 + 624));
    // The object keeps the length 3 it was read with, while the track's count above is written as
    // 4, the real size of its table.
    EXPECT_EQ(3, second.I32(objc2 + 360));

    // Undo copies carry an object's kept chunks.
    PlayListEntry* loaded = viptest::ObjectOf(viptest::TrackOf(back, 0), 0);
    ProjektInfo* copy = CreateUndoProjekt(back, 0, 1, 0);
    ASSERT_NE(nullptr, copy);
    PlayListEntry* copied = viptest::ObjectOf(viptest::TrackOf(copy, 0), 0);
    ASSERT_NE(nullptr, copied->ple_RawChunks);
    // The copy must have chunks of its own. If both shared one list, deleting either project would
    // leave the other with freed memory.
    EXPECT_NE(loaded->ple_RawChunks, copied->ple_RawChunks);
    EXPECT_NE(nullptr, FindRawChunk(copied->ple_RawChunks, kRpObjectChunks, Four("oequ")));
}

// The INFO list another writer made (its own order, odd sizes, an item none of the nine, a
// text without its zero) fills the slots and goes back byte for byte while nothing changed;
// edits change only their own items. The time-code offset lives at PROI 700.
TEST_F(VipFileTest, InfoTextsAndTimeCodeOffsetComeBackFromTheirChunks) {
    // Returns the items of the INFO list as raw bytes. The list's size includes its four-byte
    // type, so the start moves on by 4 and the length shrinks by 4. A file without such a list
    // gives an empty result.
    auto infoBytes = [](const std::string& path) {
        const kortest::RiffFile f = kortest::ReadRiff(path, "TOLM");
        EXPECT_TRUE(f.errors.empty());
        const kortest::RiffNode* list = f.root.Child("INFO");
        if (!list) return Bytes{};
        const auto from = f.bytes.begin() + std::ptrdiff_t(list->dataOffset + 4);  // after the list type
        return Bytes(from, from + std::ptrdiff_t(list->size - 4));
    };
    // The items cover the awkward forms: IXYZ fills no slot, ISFT has no closing zero, and ICMT
    // has further bytes after its zero. As a text the last one is just "old", but its full six
    // bytes have to go back.
    const Bytes foreign = [&] {
        Bytes b;
        for (const Bytes& c : {ChunkBytes("IART", Bytes{'b', 'a', 'n', 'd', 0}), ChunkBytes("IXYZ", Pattern(3, 1)),
                               ChunkBytes("ISFT", Bytes{'t', 'o', 'o', 'l'}), ChunkBytes("ICMT", Bytes{'o', 'l', 'd', 0, 'x', 0})})
            b.insert(b.end(), c.begin(), c.end());
        return b;
    }();
    {
        ProjektInfo* vip = BuildVip();
        ASSERT_NE(nullptr, vip);
        Keep(&vip->pi_RawChunks, kRpSettingsTail, "LIST", foreign, "INFO");
        // The slots get the texts that a load would take from the kept list. They have to agree
        // with it, because a differing text counts as an edit and makes the save rewrite that
        // item.
        SetInfoText(vip, 8, "band"), SetInfoText(vip, 4, "tool"), SetInfoText(vip, 1, "old");
        // The offset is in milliseconds. Ten hours are 36000000, so 40000000 lies beyond that as
        // well as beyond a 16-bit field.
        vip->pi_SmpteOffset = 40000000;  // past 16 bits and past ten hours
        ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
        DeleteProjekt(vip);
    }
    ASSERT_EQ(foreign, infoBytes(path_));
    const kortest::RiffFile first = kortest::ReadRiff(path_, "TOLM");
    EXPECT_EQ(40000000, first.I32(FindChunk(first.root, "PROI") + kProiSmpteOffset));

    ProjektInfo* back = Load(path_);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(40000000, back->pi_SmpteOffset);
    const char* expected[kInfoTextCount] = {nullptr, "old", nullptr, nullptr, "tool", nullptr, nullptr, nullptr, "band"};
    for (int32_t i = 0; i < kInfoTextCount; ++i)
        EXPECT_EQ(std::string(expected[i] ? expected[i] : "-"), std::string(back->pi_InfoTexts[i] ? back->pi_InfoTexts[i] : "-"))
            << kInfoTextIds[i];
    const std::string again = folder_ + "again.VIP";
    ASSERT_EQ(1, SaveProjektFile(back, again.c_str(), 0, 0));
    EXPECT_EQ(foreign, infoBytes(again));

    // A changed text in its place, a cleared one gone, a new one at the end.
    SetInfoText(back, 1, "new");
    // A null text clears the slot, and the item IART has to leave the list with it.
    SetInfoText(back, 8, nullptr);
    SetInfoText(back, 0, "title");
    ASSERT_EQ(1, SaveProjektFile(back, again.c_str(), 0, 0));
    // The unchanged items keep their bytes, ISFT still without a closing zero. The changed ICMT is
    // written new with its zero and loses the bytes that used to follow the old text, and INAM
    // goes to the end because it had no place before.
    Bytes edited;
    for (const Bytes& c : {ChunkBytes("IXYZ", Pattern(3, 1)), ChunkBytes("ISFT", Bytes{'t', 'o', 'o', 'l'}),
                           ChunkBytes("ICMT", Bytes{'n', 'e', 'w', 0}), ChunkBytes("INAM", Bytes{'t', 'i', 't', 'l', 'e', 0})})
        edited.insert(edited.end(), c.begin(), c.end());
    EXPECT_EQ(edited, infoBytes(again));

    // Without texts there is no list.
    for (int32_t i = 0; i < kInfoTextCount; ++i) SetInfoText(back, i, nullptr);
    // Clearing the slots removes the items that belong to them, but the unknown IXYZ lives only in
    // the kept chunk. That has to go too before the list can be empty.
    DropRawChunks(&back->pi_RawChunks, kRpSettingsTail);
    ASSERT_EQ(1, SaveProjektFile(back, again.c_str(), 0, 0));
    EXPECT_TRUE(infoBytes(again).empty());
}

// A wave project file carries the same two: its INFO list from the slots, the offset in PROI.
// A file saved again unchanged is byte-equal outside the save time and the masked gain.
TEST_F(VipFileTest, WaveProjectFilesKeepInfoTextsAndTimeCodeOffset) {
    ProjektInfo* wave = viptest::MakeProjekt(folder_, "texts.RAP", kProjektWave, 1, 2000);
    ASSERT_NE(nullptr, wave);
    SetInfoText(wave, 0, "A title"), SetInfoText(wave, 8, "An artist");
    wave->pi_SmpteOffset = 3600000;
    const std::string a = folder_ + "texts.RAP", b = folder_ + "again.RAP";
    ASSERT_EQ(1, SaveProjektFile(wave, a.c_str(), 0, kOfCreate | kOfReadWrite));
    DeleteProjekt(wave);
    ProjektInfo* back = Load(a);
    ASSERT_NE(nullptr, back);
    ASSERT_NE(nullptr, back->pi_InfoTexts[0]);
    EXPECT_STREQ("A title", back->pi_InfoTexts[0]);
    EXPECT_STREQ("An artist", back->pi_InfoTexts[8]);
    EXPECT_EQ(nullptr, back->pi_InfoTexts[1]);
    EXPECT_EQ(3600000, back->pi_SmpteOffset);
    back->pi_TimeUnit = kTuSmpte25;
    char text[kTimeTextSize];
    // The offset of 3600000 milliseconds gives the hour, and the 44100 samples add one second, so
    // the text shows both parts of the sum.
    EXPECT_STREQ("01:00:01:00", FormatProjectTime(text, back, 44100, 0, 0));
    // The unit was changed just for the text above. It is put back before the save, so that it
    // cannot cause a difference between the two files.
    back->pi_TimeUnit = 1;
    ASSERT_EQ(1, SaveProjektFile(back, b.c_str(), 0, kOfCreate | kOfReadWrite));
    Bytes first = ReadBytes(a), second = ReadBytes(b);
    // Equal sizes are asserted first, because the offsets found in the first file are then used to
    // patch both.
    ASSERT_EQ(first.size(), second.size());
    const kortest::RiffFile riff = kortest::ReadRiff(a, "TOLM");
    const size_t proi = FindChunk(riff.root, "PROI");
    ASSERT_NE(0u, proi);
    // Blanks the three fields that may differ from save to save: the time of the save at 484, the
    // stamp at 1148 and the gain masked with it at 1152. The rest of the files has to match byte
    // for byte.
    for (const size_t at : {proi + 484, proi + 1148, proi + 1152}) {
        std::memset(first.data() + at, 0, 4);
        std::memset(second.data() + at, 0, 4);
    }
    EXPECT_TRUE(first == second);
}

// New projects take the time-code offset of the synchronisation settings; copies carry theirs.
TEST_F(VipFileTest, NewProjectsTakeTheSyncOffsetAndUndoCopiesKeepIt) {
    viptest::Settings settings;
    // Has to be set before the project is made, as a new project takes the value at that moment.
    settings.Set("Sync/SyncSMPTEOffset", -3600000);
    ProjektInfo* vip = viptest::MakeProjekt(folder_, "fresh.VIP", kProjektVip, 2, 1000);
    ASSERT_NE(nullptr, vip);
    EXPECT_EQ(-3600000, vip->pi_SmpteOffset);
    // The project's offset now differs from the setting, which is still -3600000. The 5000 in the
    // copy can therefore have come only from the project.
    vip->pi_SmpteOffset = 5000;
    ProjektInfo* copy = CreateUndoProjekt(vip, 0, 1, 0);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(5000, copy->pi_SmpteOffset);
}

// The first object gets changed dynamics and two changed bands. The second has no settings of its
// own, just a kept chunk with default values. Four chunks are expected from this, and an unchanged
// load and save has to give the same four again.
TEST_F(VipFileTest, ObjectDynamicsAndEqualizerBandsComeBackAndGoOutAsRead) {
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    SampleInfo* t0 = viptest::TrackOf(vip, 0);
    PlayListEntry* a = viptest::ObjectOf(t0, 0);
    DynamicsRecord& d = a->ple_Dynamics;
    d.type = 7;
    d.ratio = 4.0f;
    d.thresholdDb = -18.0f;
    d.gateDb = -60.0f;
    d.outputGainDb = 2.5f;
    d.distortionAmount = -12;
    EqBlock* eq = GetObjectDspSettings(a);
    ASSERT_NE(nullptr, eq);
    eq->eq_Bands[1] = EqBand{6.0f, 2500.0f, 2.0f, 0};
    // Only the type of band 3 is changed, so its other values stay at their defaults. The load is
    // checked for this as well: the band's frequency has to be 5000.
    eq->eq_Bands[3].eb_Type = 4;
    eq->eq_States[1].eq_InGain = 0.75f;
    // The second object keeps a band at the defaults as a chunk of its own.
    PlayListEntry* b = viptest::ObjectOf(t0, 1);
    // Builds the 76 bytes of an equalizer chunk by hand: the band's number at 0, the gain at 4
    // left at 0, the frequency at 8 and the width at 12.
    Bytes band(76, 0);
    PutI32(band.data(), 0, 2);
    PutF32(band.data(), 8, 10000.0f);
    PutF32(band.data(), 12, 1.0f);
    Keep(&b->ple_RawChunks, kRpObjectChunks, "oequ", band);

    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);
    const std::vector<Seen> first = fxlists::CollectFile(path_, {"ocmp", "oequ"});
    // The first object's dynamics and its two changed bands; the kept default band.
    ASSERT_EQ(4u, first.size());
    EXPECT_EQ(120u, first[0].bytes.size());
    // Bands 1 and 3 were changed and are written. Bands 0 and 2 of the first object stay at their
    // defaults and get no chunk.
    EXPECT_EQ(1, GetI32(first[1].bytes.data(), 0));
    EXPECT_EQ(3, GetI32(first[2].bytes.data(), 0));
    EXPECT_EQ(band, first[3].bytes);

    ProjektInfo* back = Load(path_);
    ASSERT_NE(nullptr, back);
    PlayListEntry* a2 = viptest::ObjectOf(viptest::TrackOf(back, 0), 0);
    PlayListEntry* b2 = viptest::ObjectOf(viptest::TrackOf(back, 0), 1);
    EXPECT_EQ(7, a2->ple_Dynamics.type);
    EXPECT_EQ(4.0f, a2->ple_Dynamics.ratio);
    EXPECT_EQ(-18.0f, a2->ple_Dynamics.thresholdDb);
    EXPECT_EQ(-60.0f, a2->ple_Dynamics.gateDb);
    EXPECT_EQ(2.5f, a2->ple_Dynamics.outputGainDb);
    EXPECT_EQ(-12, a2->ple_Dynamics.distortionAmount);
    // The amount comes from the file, but the table is a pointer made by the program, so after a
    // load it is still null.
    EXPECT_EQ(nullptr, a2->ple_Dynamics.distortionTable);
    ASSERT_NE(nullptr, a2->ple_DspSettings);
    EXPECT_EQ(6.0f, a2->ple_DspSettings->eq_Bands[1].eb_GainDb);
    EXPECT_EQ(2500.0f, a2->ple_DspSettings->eq_Bands[1].eb_FrequencyHz);
    EXPECT_EQ(2.0f, a2->ple_DspSettings->eq_Bands[1].eb_Width);
    EXPECT_EQ(4, a2->ple_DspSettings->eq_Bands[3].eb_Type);
    EXPECT_EQ(0.75f, a2->ple_DspSettings->eq_States[1].eq_InGain);
    EXPECT_EQ(5000.0f, a2->ple_DspSettings->eq_Bands[3].eb_FrequencyHz);
    EXPECT_EQ(nullptr, b2->ple_DspSettings);  // a band at the defaults makes no block

    // Written again unchanged: the same bytes; a change goes out in the record's form.
    const std::string again = folder_ + "again.VIP";
    ASSERT_EQ(1, SaveProjektFile(back, again.c_str(), 0, 0));
    EXPECT_EQ(first, fxlists::CollectFile(again, {"ocmp", "oequ"}));
    a2->ple_Dynamics.ratio = 2.0f;
    a2->ple_DspSettings->eq_Bands[1].eb_GainDb = -3.0f;
    ASSERT_EQ(1, SaveProjektFile(back, again.c_str(), 0, 0));
    const std::vector<Seen> changed = fxlists::CollectFile(again, {"ocmp", "oequ"});
    ASSERT_EQ(4u, changed.size());
    // In the dynamics chunk the ratio lies at 12 and the output gain at 108. The gain was not
    // touched, so it shows that the rewritten chunk still carries the other values.
    EXPECT_EQ(2.0f, GetF32(changed[0].bytes.data(), 12));
    EXPECT_EQ(2.5f, GetF32(changed[0].bytes.data(), 108));
    EXPECT_EQ(-3.0f, GetF32(changed[1].bytes.data(), 4));
    EXPECT_EQ(first[2], changed[2]);
}

// The surround outputs' reverb values go out with every track and come back into the six channel
// records; a new project writes the defaults, a value that is no number reads as its default.
TEST_F(VipFileTest, SurroundReverbValuesComeBackFromEveryTracksChunk) {
    // Gives the channels 1 to 5 values that contain their number and empties channel 0, so a
    // swapped channel and a missing default can both be recognised.
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    for (int32_t n = 1; n < 6; ++n) {
        SurroundChannel& sc = vip->pi_SurroundChannels[n];
        sc.sc_Reverb.ep_ReverbTime = 1000.0f + float(n);
        sc.sc_ReverbSecond = 40.0f + float(n);
        sc.sc_Reverb.ep_BaseDelay = 10.0f + float(n);
        sc.sc_Reverb.ep_Damping = 0.5f;
    }
    std::memset(&vip->pi_SurroundChannels[0].sc_Reverb, 0, sizeof(EchoParams));
    vip->pi_SurroundChannels[0].sc_ReverbSecond = 0.0f;
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);
    const std::vector<Seen> first = fxlists::CollectFile(path_, {"mmsr"});
    ASSERT_EQ(3u, first.size()) << "one for each track";
    // The 96 bytes are four groups of six floats, one float for each channel: 4 * 6 * 4. The
    // groups begin at 0, 24, 48 and 72, and channel n lies 4 * n further on.
    ASSERT_EQ(96u, first[0].bytes.size());
    EXPECT_EQ(first[0].bytes, first[2].bytes);
    const uint8_t* b = first[0].bytes.data();
    EXPECT_EQ(1500.0f, GetF32(b, 0)) << "an empty channel writes the defaults";
    EXPECT_EQ(30.0f, GetF32(b, 24));
    EXPECT_EQ(20.0f, GetF32(b, 48));
    EXPECT_EQ(0.75f, GetF32(b, 72));
    EXPECT_EQ(1003.0f, GetF32(b, 12)) << "channel 3's first value";
    // The second group starts at 24 and channel 5 lies 5 * 4 = 20 bytes into it, which gives 40 +
    // 5 = 45.
    EXPECT_EQ(45.0f, GetF32(b, 24 + 20));

    ProjektInfo* back = Load(path_);
    ASSERT_NE(nullptr, back);
    // The defaults were written as real numbers, so the empty channel comes back with 1500 and not
    // with 0.
    EXPECT_EQ(1500.0f, back->pi_SurroundChannels[0].sc_Reverb.ep_ReverbTime);
    for (int32_t n = 1; n < 6; ++n) {
        const SurroundChannel& sc = back->pi_SurroundChannels[n];
        EXPECT_EQ(1000.0f + float(n), sc.sc_Reverb.ep_ReverbTime) << n;
        EXPECT_EQ(40.0f + float(n), sc.sc_ReverbSecond) << n;
        EXPECT_EQ(10.0f + float(n), sc.sc_Reverb.ep_BaseDelay) << n;
        EXPECT_EQ(0.5f, sc.sc_Reverb.ep_Damping) << n;
    }
    const std::string again = folder_ + "again.VIP";
    ASSERT_EQ(1, SaveProjektFile(back, again.c_str(), 0, 0));
    EXPECT_EQ(first, fxlists::CollectFile(again, {"mmsr"})) << "unchanged, the same bytes";
    DeleteProjekt(back);

    // A damaged value in the last track's chunk: that value reads as its default.
    Bytes file = ReadBytes(again);
    // Each hit replaces the one before, so the search ends with the last mmsr in the file, the
    // chunk of the last track. The damage has to go there, since the tracks all carry the same
    // channels and the last one read decides.
    size_t at = 0;
    for (size_t i = 0; i + 4 <= file.size(); ++i)
        if (std::memcmp(file.data() + i, "mmsr", 4) == 0) at = i;
    ASSERT_GT(at, 0u);
    // From the id it is 8 bytes to the data and then 4 * 2 to channel 2. This line damages its
    // first group, the next one, 72 bytes further on, its fourth.
    PutF32(file.data(), int32_t(at + 8 + 4 * 2), std::nanf(""));
    PutF32(file.data(), int32_t(at + 8 + 72 + 4 * 2), std::numeric_limits<float>::infinity());
    WriteBytes(again, file);
    ProjektInfo* damaged = Load(again);
    ASSERT_NE(nullptr, damaged);
    EXPECT_EQ(1500.0f, damaged->pi_SurroundChannels[2].sc_Reverb.ep_ReverbTime);
    EXPECT_EQ(0.75f, damaged->pi_SurroundChannels[2].sc_Reverb.ep_Damping);
    // Only the two damaged values fall back to their defaults. The third group of the same channel
    // keeps its own 12.
    EXPECT_EQ(12.0f, damaged->pi_SurroundChannels[2].sc_Reverb.ep_BaseDelay);
}

// An object's send table: one "taux" per entry of a new table, and the stored length in objc;
// a table read goes back as read (another writer's single chunk for a table of four included),
// a changed entry in the record's form; a length no table can have is ignored.
TEST_F(VipFileTest, ObjectSendTablesComeBackAndGoOutAsRead) {
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    SampleInfo* t0 = viptest::TrackOf(vip, 0);
    PlayListEntry* a = viptest::ObjectOf(t0, 0);
    // Two entries are asked for, but the table has four, as the counts checked below show, so four
    // chunks are expected from it.
    ASSERT_TRUE(IntTableResize(&a->ple_LoopTable, 2));
    IntTableAt(a->ple_LoopTable, 0)->it_Key = 1;
    SetSendEntryLevel(IntTableAt(a->ple_LoopTable, 0), 0.5f);
    PlayListEntry* b = viptest::ObjectOf(t0, 1);
    const int32_t four = 4;
    ASSERT_NE(nullptr, AppendRawChunk(&b->ple_RawChunks, kCkObjc, 0, kRpObjectInfo, &four, 4));
    ASSERT_TRUE(IntTableResize(&b->ple_LoopTable, 4));
    *IntTableAt(b->ple_LoopTable, 1) = IntTableEntry{1, kSendPre, 0};
    SetSendEntryLevel(IntTableAt(b->ple_LoopTable, 1), 2.0f);
    Bytes single(16, 0);
    // A send chunk is 16 bytes: the entry's number in the first 4 and the entry itself in the
    // other 12. This one matches entry 1 of the table, so it counts as unchanged when the file is
    // saved.
    std::memcpy(single.data() + 4, IntTableAt(b->ple_LoopTable, 1), 12);
    PutI32(single.data(), 0, 1);
    Keep(&b->ple_RawChunks, kRpObjectChunks, "taux", single);

    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);
    // Tracks write chunks with the same id, so only those whose path leads through an object list
    // are taken.
    auto objectSends = [](const std::string& path) {
        std::vector<Seen> sends;
        for (const Seen& s : fxlists::CollectFile(path, {"taux"}))
            if (s.where.find("objs") != std::string::npos) sends.push_back(s);
        return sends;
    };
    const std::vector<Seen> first = objectSends(path_);
    ASSERT_EQ(5u, first.size()) << "four for the new table, the one kept";
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(i, GetI32(first[size_t(i)].bytes.data(), 0));
    EXPECT_EQ(1, GetI32(first[0].bytes.data(), 4));
    EXPECT_EQ(0.5f, GetF32(first[0].bytes.data(), 12));
    // An entry that is not in use has the key -1 and is still written, so the chunks of a new
    // table show its full length.
    EXPECT_EQ(-1, GetI32(first[1].bytes.data(), 4));
    EXPECT_EQ(single, first[4].bytes);
    const kortest::RiffFile file = kortest::ReadRiff(path_, "TOLM");
    const size_t objc = FindChunk(file.root, "objc");
    EXPECT_EQ(4, file.I32(objc + 360));

    ProjektInfo* back = Load(path_);
    ASSERT_NE(nullptr, back);
    PlayListEntry* a2 = viptest::ObjectOf(viptest::TrackOf(back, 0), 0);
    PlayListEntry* b2 = viptest::ObjectOf(viptest::TrackOf(back, 0), 1);
    ASSERT_EQ(4, IntTableCount(a2->ple_LoopTable));
    EXPECT_EQ(1, IntTableAt(a2->ple_LoopTable, 0)->it_Key);
    EXPECT_EQ(0.5f, SendEntryLevel(IntTableAt(a2->ple_LoopTable, 0)));
    ASSERT_EQ(4, IntTableCount(b2->ple_LoopTable));
    EXPECT_EQ(kSendPre, IntTableAt(b2->ple_LoopTable, 1)->it_Word1);
    EXPECT_EQ(2.0f, SendEntryLevel(IntTableAt(b2->ple_LoopTable, 1)));
    // Entry 0 had no chunk in the file. It exists because of the stored length and has to be read
    // as unused.
    EXPECT_EQ(-1, IntTableAt(b2->ple_LoopTable, 0)->it_Key);

    const std::string again = folder_ + "again.VIP";
    ASSERT_EQ(1, SaveProjektFile(back, again.c_str(), 0, 0));
    EXPECT_EQ(first, objectSends(again)) << "unchanged: as read";
    SetSendEntryLevel(IntTableAt(a2->ple_LoopTable, 3), 0.25f);
    IntTableAt(a2->ple_LoopTable, 3)->it_Key = 2;
    ASSERT_EQ(1, SaveProjektFile(back, again.c_str(), 0, 0));
    std::vector<Seen> changed = objectSends(again);
    ASSERT_EQ(5u, changed.size());
    EXPECT_EQ(2, GetI32(changed[3].bytes.data(), 4));
    EXPECT_EQ(0.25f, GetF32(changed[3].bytes.data(), 12));
    // Puts the old bytes of the changed entry back and compares the whole lists, which proves that
    // none of the other chunks changed.
    changed[3] = first[3];
    EXPECT_EQ(first, changed) << "only the changed entry";
    DeleteProjekt(back);

    // A stored length beyond any table: no table, its chunks ignored, the rest loads.
    std::fstream patch(path_, std::ios::in | std::ios::out | std::ios::binary);
    patch.seekp(std::streamoff(objc + 360));
    // The four bytes are 0x7FFFFFFF in little-endian order, the largest length a signed 32-bit
    // field can hold. They replace the length in the first object's record.
    const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    patch.write(reinterpret_cast<const char*>(huge), 4);
    patch.close();
    ProjektInfo* patched = Load(path_);
    ASSERT_NE(nullptr, patched);
    EXPECT_EQ(nullptr, viptest::ObjectOf(viptest::TrackOf(patched, 0), 0)->ple_LoopTable);
    // The second object's table is still there, so the bad length costs only the object that has
    // it.
    EXPECT_EQ(4, IntTableCount(viptest::ObjectOf(viptest::TrackOf(patched, 0), 1)->ple_LoopTable));
}

// The first source is saved in a folder that is neither the VIP's nor below it, so a search near
// the VIP cannot find it. Only the path stored in the VIP leads there.
TEST_F(VipFileTest, SourcesAreOpenedWhereTheFileSaysEvenOutsideTheVipFolder) {
    // The source lies in a folder of its own, far from the VIP's.
    const std::string elsewhere = kortest::MakeTempFolder("korvipsource");
    ASSERT_EQ(1, SaveProjektFile(source_, (elsewhere + "src.RAP").c_str(), 0, 0));
    // The open project is told its new folder before the VIP is saved, so that this folder is what
    // the VIP records for the source.
    std::snprintf(source_->pi_Folder, sizeof source_->pi_Folder, "%s", elsewhere.c_str());
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);
    // The source is closed, so the load has to open the file itself instead of taking the project
    // that is already open. The other source stays open.
    DeleteProjekt(source_);
    source_ = nullptr;
    User user;
    ProjektInfo* back = Load(path_);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(0, user.threeChoices);
    SampleInfo* t0 = viptest::TrackOf(back, 0);
    ASSERT_EQ(2, t0->si_Objects);
    ProjektInfo* opened = viptest::ObjectOf(t0, 0)->ple_PI;
    ASSERT_NE(nullptr, opened);
    EXPECT_EQ(elsewhere + "src.RAP", std::string(GetProjektFilePath(opened)));
    // The object on track 2 uses the same source, so opening it once has to serve both tracks.
    EXPECT_EQ(1, viptest::TrackOf(back, 2)->si_Objects);
}

TEST_F(VipFileTest, WaveSettingsAreWrittenAndTheLoadUndoStepIsNamed) {
    // A wave project's settings chunks come from the VIP file code: its ranges and markers
    // survive a save.
    PlayListEntry* r = CreatePlayListEntry("TEST", __LINE__);
    r->ple_SourceStart = 10;
    r->ple_SourceEnd = 20;
    std::snprintf(r->ple_Name, sizeof r->ple_Name, "span");
    ListPushBack(&source_->pi_RangeList, AsNode(r), &source_->pi_Ranges);
    for (int32_t at : {500, 30, 500}) {
        PlayListEntry* m = CreatePlayListEntry("TEST", __LINE__);
        m->ple_SourceStart = m->ple_SourceEnd = at;
        // The count is read before the push, so the names follow the order of creation: m0 at 500,
        // m1 at 30 and m2 at 500. Sorted by position that gives m1, m0, m2, with the two at 500 in
        // their old order.
        std::snprintf(m->ple_Name, sizeof m->ple_Name, "m%d", source_->pi_Markers);
        ListPushBack(&source_->pi_MarkerList, AsNode(m), &source_->pi_Markers);
    }
    const std::string wave = folder_ + "settings.RAP";
    ASSERT_EQ(1, SaveProjektFile(source_, wave.c_str(), 0, 0));
    const kortest::RiffFile f = kortest::ReadRiff(wave, "TOLM");
    EXPECT_NE(nullptr, f.root.Child("PROI"));
    ProjektInfo* back = Load(wave);
    ASSERT_NE(nullptr, back);
    ASSERT_EQ(1, back->pi_Ranges);
    EXPECT_STREQ("span", FromNode<PlayListEntry>(ListFirst(&back->pi_RangeList))->ple_Name);
    // Markers come back in position order; those at one position keep their order.
    std::vector<std::string> markers;
    for (ListNode* n = ListFirst(&back->pi_MarkerList); n; n = ListNext(n))
        markers.push_back(FromNode<PlayListEntry>(n)->ple_Name);
    EXPECT_EQ((std::vector<std::string>{"m1", "m0", "m2"}), markers);

    // The load of a VIP makes its undo step under the name of the action.
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);
    ProjektInfo* loaded = Load(path_);
    ASSERT_NE(nullptr, loaded);
    ASSERT_EQ(1, loaded->pi_UndoCount);
    // A result of 0 means that the name begins with this text. What follows the tab is left open.
    EXPECT_EQ(0u, std::string(GetUndoCopy(loaded, 0)->pi_UndoName).find("Load VIP\t"));
}

} // namespace

namespace {

// The effect lists of a track, an object and the master: read into chains, written back as
// read while nothing changed, one changed chain written anew and read back equal.
Bytes EffectList(float gain, int32_t unknownType) {
    using namespace fxfile;
    // Builds a list of two effects: a gain that the fixture has a class for, and one with the
    // given type, for which none is registered. A chain made from it therefore holds a real effect
    // first and an opaque one second, whose bytes have to be carried along.
    return fxlists::EffectList(Afxe(0x0A000001, fxtest::kGain, 0, 3, Afxp(0, "gain", 0, 16, 1, gain), 1), unknownType);
}

// The fixture's classes, and a VIP whose master, first track and first object carry effect
// lists (the object's between two other kept chunks), saved at path_.
class VipEffectTest : public VipFileTest {
protected:
    void SetUp() override {
        // The base goes first because it sets up the process and the wiring, and the effect
        // classes are added on top of that.
        VipFileTest::SetUp();
        reg_.Add(fxtest::kGain, fxtest::Make<fxtest::Gain>)
            .Add(kEffectTypeChain, [](int32_t) -> CAudioEffect* { return new CAudioEffChain(); })
            .Add(kEffectTypeNull, [](int32_t) -> CAudioEffect* { return new CNULLEffect(); });
    }
    void SaveVipWithEffectLists() {
        ProjektInfo* vip = BuildVip();
        ASSERT_NE(nullptr, vip);
        SampleInfo* t0 = viptest::TrackOf(vip, 0);
        PlayListEntry* a = viptest::ObjectOf(t0, 0);
        // Each owner gets its own gain and its own unknown type: 1.5 and 801 for the master, 2 and
        // 802 for the track, 3 and 803 for the object. A list that ends up with the wrong owner is
        // recognised by either number.
        Keep(&vip->pi_RawChunks, kRpMasterChains, "LIST", EffectList(1.5f, 801), "AUFX");
        Keep(&t0->si_RawChunks, kRpTrackChains, "LIST", EffectList(2.0f, 802), "AUFX");
        Keep(&a->ple_RawChunks, kRpObjectChunks, "oequ", Pattern(76, 13));
        Keep(&a->ple_RawChunks, kRpObjectChunks, "LIST", EffectList(3.0f, 803), "AUFX");
        Keep(&a->ple_RawChunks, kRpObjectChunks, "hodx", Pattern(9, 15));
        ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
        DeleteProjekt(vip);
    }
    // The saved VIP read back, a chain on its master, first track and first object.
    void LoadWithChains(ProjektInfo** pi, SampleInfo** track, PlayListEntry** object) {
        *pi = Load(path_);
        // The ASSERT macros leave a function with a plain return, so this one returns nothing and
        // hands its results out through pointers. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE, or they would go on with null pointers.
        ASSERT_NE(nullptr, *pi);
        *track = viptest::TrackOf(*pi, 0);
        *object = viptest::ObjectOf(*track, 0);
        ASSERT_EQ(1, (*track)->si_Rt.tr_ChainCount);
        ASSERT_EQ(1, (*object)->ple_EffectCount);
        ASSERT_EQ(1, (*pi)->pi_Master.ms_ChainCount);
    }
    // As a member it lives until after TearDown, so the effect classes are still registered while
    // the projects and their chains are being deleted.
    fxtest::Registered reg_;
};

// Runs through the life of a chain: made from its list, written back untouched, copied for undo,
// changed and written anew, and finally a save that fails.
TEST_F(VipEffectTest, EffectListsBecomeChainsAndGoBackAsRead) {
    SaveVipWithEffectLists();

    auto lists = [](const std::string& path) { return fxlists::CollectFile(path, {"AUFX", "oequ", "hodx"}); };
    const std::vector<Seen> first = lists(path_);
    // Three effect lists plus the two chunks on either side of the object's list.
    ASSERT_EQ(5u, first.size());

    ProjektInfo* back = nullptr;
    SampleInfo* bt = nullptr;
    PlayListEntry* bo = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadWithChains(&back, &bt, &bo));
    // The chains are stored as void pointers made from CAudioEffect pointers, so they have to go
    // back to that type first. A direct cast to the derived class would skip any adjustment of the
    // address between base and derived.
    auto chainOf = [](void** chains) { return static_cast<CAudioEffChain*>(static_cast<CAudioEffect*>(chains[0])); };
    ASSERT_EQ(2, chainOf(bt->si_Rt.tr_Chains)->GetEffectCount());
    EXPECT_FLOAT_EQ(2.0f, chainOf(bt->si_Rt.tr_Chains)->GetEffectAt(0)->GetParameterValue(0));
    EXPECT_FLOAT_EQ(3.0f, chainOf(bo->ple_Effects)->GetEffectAt(0)->GetParameterValue(0));
    EXPECT_FLOAT_EQ(1.5f, chainOf(back->pi_Master.ms_Chains)->GetEffectAt(0)->GetParameterValue(0));

    const std::string again = folder_ + "again.VIP";
    ASSERT_EQ(1, SaveProjektFile(back, again.c_str(), 0, 0));
    EXPECT_EQ(first, lists(again));

    // Undo copies hold their own chains.
    ProjektInfo* copy = CreateUndoProjekt(back, 0, 1, 0);
    ASSERT_NE(nullptr, copy);
    PlayListEntry* co = viptest::ObjectOf(viptest::TrackOf(copy, 0), 0);
    ASSERT_EQ(1, co->ple_EffectCount);
    EXPECT_NE(bo->ple_Effects[0], co->ple_Effects[0]);
    EXPECT_EQ(803, chainOf(co->ple_Effects)->GetEffectAt(1)->GetTypeId());

    // The track's gain changes: its list is written anew, the opaque neighbour as read.
    chainOf(bt->si_Rt.tr_Chains)->GetEffectAt(0)->SetParameterValue(0, 9.0f, true, false);
    const std::string third = folder_ + "third.VIP";
    ASSERT_EQ(1, SaveProjektFile(back, third.c_str(), 0, 0));
    const std::vector<Seen> changed = lists(third);
    ASSERT_EQ(5u, changed.size());
    // Counts the chunks that differ. Exactly one may: the track's list, whose gain was set to 9.
    int32_t differ = 0;
    for (size_t i = 0; i < first.size(); ++i) differ += first[i] == changed[i] ? 0 : 1;
    EXPECT_EQ(1, differ);
    // The rewritten list has to contain the unknown effect's bytes as they were, although the
    // program has no class for it.
    const Bytes unknown = fxlists::UnknownEffect(802);
    bool kept = false;
    for (const Seen& s : changed)
        kept = kept || std::search(s.bytes.begin(), s.bytes.end(), unknown.begin(), unknown.end()) != s.bytes.end();
    EXPECT_TRUE(kept);
    ProjektInfo* third3 = Load(third);
    ASSERT_NE(nullptr, third3);
    SampleInfo* tt = viptest::TrackOf(third3, 0);
    ASSERT_EQ(1, tt->si_Rt.tr_ChainCount);
    EXPECT_FLOAT_EQ(9.0f, chainOf(tt->si_Rt.tr_Chains)->GetEffectAt(0)->GetParameterValue(0));
    EXPECT_EQ(802, chainOf(tt->si_Rt.tr_Chains)->GetEffectAt(1)->GetTypeId());

    // A list that cannot be made fails the save; the old file stays.
    const Bytes before = ReadBytes(third);
    // The chain is changed first so that its kept list no longer fits and the save has to make a
    // new one. That is the step the patch below lets fail.
    chainOf(tt->si_Rt.tr_Chains)->GetEffectAt(0)->SetParameterValue(0, 4.0f, true, false);
    svc::effects::Patch().SaveEffectChains = [](void**, int32_t, const uint8_t*, int32_t,
                                                void (*)(void*, const void*, int32_t), void*) { return -1; };
    // The save reports 0, and the comparison after it shows that the file already on disk was not
    // touched.
    EXPECT_EQ(0, SaveProjektFile(third3, third.c_str(), 0, 0));
    EXPECT_EQ(before, ReadBytes(third));
}

// Chains that go take the lists they were read from along: a save does not bring the removed
// effects back, and the other chunks stay.
TEST_F(VipEffectTest, ReleasedOrReplacedChainsTakeTheirKeptListsAlong) {
    SaveVipWithEffectLists();

    ProjektInfo* back = nullptr;
    SampleInfo* bt = nullptr;
    PlayListEntry* bo = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadWithChains(&back, &bt, &bo));
    // Three ways of losing a chain are covered: released from a track, replaced by an empty one on
    // an object, and freed on the master.
    ReleaseTrackEffectChains(bt);             // all released
    CreateObjectEffectChain(bo, nullptr, 0);  // replaced by an empty chain
    FreeMasterEffectChains(back);
    const std::string again = folder_ + "again.VIP";
    ASSERT_EQ(1, SaveProjektFile(back, again.c_str(), 0, 0));
    const std::vector<Seen> seen = fxlists::CollectFile(again, {"AUFX", "oequ"});
    ASSERT_EQ(2u, seen.size()) << "the object's new list and its neighbour";
    EXPECT_EQ(Pattern(76, 13), seen[0].bytes);
    // The unknown types mark the old lists. None of them may turn up in the object's new list,
    // which would mean that removed effects had come back.
    for (int32_t type : {801, 802, 803}) {
        const Bytes gone = fxlists::UnknownEffect(type);
        EXPECT_EQ(seen[1].bytes.end(), std::search(seen[1].bytes.begin(), seen[1].bytes.end(), gone.begin(), gone.end()));
    }

    ProjektInfo* third = Load(again);
    ASSERT_NE(nullptr, third);
    SampleInfo* tt = viptest::TrackOf(third, 0);
    PlayListEntry* to = viptest::ObjectOf(tt, 0);
    EXPECT_EQ(0, tt->si_Rt.tr_ChainCount);
    // The master may have a chain of its own after a load, so its count is not fixed here. If
    // there is one, it must not contain the effect of type 801 from the old list.
    if (third->pi_Master.ms_ChainCount > 0 && third->pi_Master.ms_Chains[0]) {  // the load's own master chain
        EXPECT_EQ(nullptr, static_cast<CAudioEffect*>(third->pi_Master.ms_Chains[0])->FindFirstEffect(801, 8));
    }
    ASSERT_EQ(1, to->ple_EffectCount);
    auto* chain = static_cast<CAudioEffChain*>(static_cast<CAudioEffect*>(to->ple_Effects[0]));
    ASSERT_NE(nullptr, chain);
    // The object's chain itself is kept, just without effects, so an empty chain is not the same
    // as none.
    EXPECT_EQ(0, chain->GetEffectCount());
}

// Undo copies of a track hold their own chains, and the undo brings the track's chains back
// as they were when the copy was taken.
TEST_F(VipEffectTest, UndoCopiesOfATrackHoldOwnChains) {
    // Takes an undo copy, changes the original, restores it and then saves and reloads. The gain
    // of 2 has to be found in the copy, after the undo and in the new file.
    SaveVipWithEffectLists();
    ProjektInfo* back = Load(path_);
    ASSERT_NE(nullptr, back);
    SampleInfo* bt = viptest::TrackOf(back, 0);
    ASSERT_EQ(1, bt->si_Rt.tr_ChainCount);
    auto chainOf = [](SampleInfo* si) {
        return static_cast<CAudioEffChain*>(static_cast<CAudioEffect*>(si->si_Rt.tr_Chains[0]));
    };

    ProjektInfo* copy = CreateUndoProjekt(back, 0, 1, 0);
    ASSERT_NE(nullptr, copy);
    SampleInfo* ct = viptest::TrackOf(copy, 0);
    ASSERT_EQ(1, ct->si_Rt.tr_ChainCount);
    ASSERT_NE(bt->si_Rt.tr_Chains[0], ct->si_Rt.tr_Chains[0]);
    ASSERT_EQ(2, chainOf(ct)->GetEffectCount());
    EXPECT_NE(chainOf(bt)->GetEffectAt(0), chainOf(ct)->GetEffectAt(0)) << "own effects, not references";
    EXPECT_EQ(802, chainOf(ct)->GetEffectAt(1)->GetTypeId());
    EXPECT_EQ(0, viptest::TrackOf(copy, 1)->si_Rt.tr_ChainCount);

    // Changes the original after the copy was taken. If the copy merely referred to the same
    // effect, its value would turn to 9 as well.
    chainOf(bt)->GetEffectAt(0)->SetParameterValue(0, 9.0f, true, false);
    EXPECT_FLOAT_EQ(2.0f, chainOf(ct)->GetEffectAt(0)->GetParameterValue(0));
    // Selects which copy the restore takes. The copy's value was checked just before, so the 2
    // expected afterwards is known to be there.
    back->pi_UndoIndex = 0;
    RestoreUndoProjekt(back);
    // The track record itself stays where it was and only its contents are replaced, so bt may
    // still be used below.
    ASSERT_EQ(bt, viptest::TrackOf(back, 0));
    ASSERT_EQ(1, bt->si_Rt.tr_ChainCount);
    EXPECT_NE(ct->si_Rt.tr_Chains[0], bt->si_Rt.tr_Chains[0]) << "the copy keeps its own";
    ASSERT_EQ(2, chainOf(bt)->GetEffectCount());
    EXPECT_FLOAT_EQ(2.0f, chainOf(bt)->GetEffectAt(0)->GetParameterValue(0));

    // Saved and read back: the chain as restored, the opaque neighbour with it.
    const std::string again = folder_ + "again.VIP";
    ASSERT_EQ(1, SaveProjektFile(back, again.c_str(), 0, 0));
    ProjektInfo* third = Load(again);
    ASSERT_NE(nullptr, third);
    SampleInfo* tt = viptest::TrackOf(third, 0);
    ASSERT_EQ(1, tt->si_Rt.tr_ChainCount);
    ASSERT_EQ(2, chainOf(tt)->GetEffectCount());
    EXPECT_FLOAT_EQ(2.0f, chainOf(tt)->GetEffectAt(0)->GetParameterValue(0));
    EXPECT_EQ(802, chainOf(tt)->GetEffectAt(1)->GetTypeId());
}

} // namespace

namespace {

// The master placeholders go into the file with the master chain and come back from it;
// whatever the file says of their switches, a load leaves them switched on.
TEST_F(VipFileTest, MasterPlaceholdersAreSavedLoadedAndSwitchedOn) {
    ProjektInfo* vip = BuildVip();
    ASSERT_NE(nullptr, vip);
    ASSERT_EQ(1, CreateMasterEffectChain(vip));
    auto chainOf = [](ProjektInfo* pi) {
        return pi->pi_Master.ms_ChainCount > 0 ? static_cast<CAudioEffChain*>(static_cast<CAudioEffect*>(pi->pi_Master.ms_Chains[0]))
                                               : nullptr;
    };
    CAudioEffChain* chain = chainOf(vip);
    ASSERT_NE(nullptr, chain);
    // Two effects are switched off and one is paused before the save. That gives the file states
    // that differ from what the load is expected to leave behind.
    chain->FindFirstEffect(kEffectTypeMasterEQ, 0)->SetEnabled(false, true, false);
    chain->FindFirstEffect(kEffectTypeMasterPluginsPre, 0)->SetEnabled(false, true, false);
    chain->FindFirstEffect(kEffectTypeMasterDistortion, 0)->SetPaused(true, true, false);
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);

    // The same file is loaded twice. The first load has the enabling step replaced by one that
    // does nothing and proves that the file really holds the switches as saved; the second has the
    // normal step and must find them on.
    struct Expect {
        bool switchedOn;
    };
    for (const Expect& want : {Expect{false}, Expect{true}}) {
        // First without the load's step (the file holds the switches as saved), then with it.
        if (!want.switchedOn) svc::effects::Patch().EnableMasterPlaceholders = [](ProjektInfo*) {};
        else kortest::ResetServices();
        ProjektInfo* back = Load(path_);
        ASSERT_NE(nullptr, back);
        CAudioEffChain* c = chainOf(back);
        ASSERT_NE(nullptr, c);
        std::vector<int32_t> types;
        for (int32_t i = 0; i < c->GetEffectCount(); ++i) types.push_back(c->GetEffectAt(i)->GetTypeId());
        // The multiband dynamics, the enhancer and the denoiser/dehisser/FFT filter compound
        // lead, the vocoder, the valve amplifier and the classic and advanced dynamics after the
        // equalizer; the resample effect the factory makes closes the chain, ready for varispeed.
        EXPECT_EQ((std::vector<int32_t>{234, 235, 203, 305, 303, 302, 242, 241, 236, 237, 304, 306, 149}), types);
        EXPECT_EQ(want.switchedOn, c->FindFirstEffect(kEffectTypeMasterEQ, 0)->IsEnabled());
        EXPECT_EQ(want.switchedOn, c->FindFirstEffect(kEffectTypeMasterPluginsPre, 0)->IsEnabled());
        // Paused is the reverse of switched on: true in the first load and false in the second.
        // The volume below was not touched before the save, so it is enabled both times.
        EXPECT_EQ(!want.switchedOn, c->FindFirstEffect(kEffectTypeMasterDistortion, 0)->IsPaused());
        EXPECT_TRUE(c->FindFirstEffect(kEffectTypeMasterVolume, 0)->IsEnabled());
        DeleteProjekt(back);
    }
}

// Bit 0 of a track's file flag word carries the strip pair's link; the render's solo-elsewhere
// bit, which the live word keeps in the same place, comes back from the solo bits instead.
TEST_F(VipFileTest, ThePairLinkComesBackAndSoloElsewhereFollowsTheSolos) {
    for (const bool solo : {false, true}) {
        SCOPED_TRACE(solo);
        ProjektInfo* vip = BuildVip();
        ASSERT_NE(nullptr, vip);
        for (int32_t i = 0; i < 3; ++i) {
            SampleInfo* t = viptest::TrackOf(vip, i);
            // The link is the same in both rounds, so the solo state must not influence it. Tracks
            // 0 and 1 have to come back with 1 and track 2 with 0 whether or not there is a solo.
            t->si_Rt.tr_MixFlags = i < 2 ? 0x1u : 0u;  // tracks 0 and 1 linked
            // Clears bits 0 and 2 and sets them for this round. With a solo, bit 2 marks track 2
            // as the soloed one and bit 0 is set on all three tracks; without one, both stay
            // clear.
            t->si_Rt.tr_Flags = (t->si_Rt.tr_Flags & ~0x5u) | (solo ? 0x1u : 0u) | (solo && i == 2 ? 0x4u : 0u);
        }
        ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
        DeleteProjekt(vip);
        ProjektInfo* back = Load(path_);
        ASSERT_NE(nullptr, back);
        for (int32_t i = 0; i < 3; ++i) {
            const TrackRtBlock& rt = viptest::TrackOf(back, i)->si_Rt;
            EXPECT_EQ(rt.tr_MixFlags & 0x1u, i < 2 ? 0x1u : 0u) << i;
            // Bit 0 is expected on all tracks when track 2 is soloed and on none otherwise. A link
            // bit from the file that leaked into this word would show on tracks 0 and 1 in the
            // round without a solo.
            EXPECT_EQ(rt.tr_Flags & 0x1u, solo ? 0x1u : 0u) << i;
        }
        DeleteProjekt(back);
    }
}

// The controller curve fields in "cntr": a curve with points and one assigned without any
// (kept, or the dialog's assignment would be lost); the file written from a file read is the
// same byte for byte, also with template bytes no learner makes (value offset 0x7F, two bytes).
TEST_F(VipFileTest, ControllerCurveFieldsRoundTripByteForByte) {
    ProjektInfo* vip = viptest::MakeProjekt(folder_, "curves.VIP", kProjektVip, 1, 100000);
    ASSERT_NE(nullptr, vip);
    SampleInfo* t = viptest::TrackOf(vip, 0);
    RubberBand& a = t->si_RubberBands[3];
    a.rb_Flags = kRbVisible | kRbActive | kRbTemplate;
    a.rb_Colour = 0x102030;
    a.rb_Channel = 0;
    a.rb_Controller = -1;
    std::snprintf(a.rb_Name, sizeof a.rb_Name, "7D01xx03");
    // The template holds seven bytes with the value at index 5, marked as taking two bytes. Index
    // 5 plus two bytes reaches to the end of the seven.
    a.rb_Template = MidiTemplate{7, 5, kMidiTemplateTwoBytes, {0xF0, 0x7D, 0x01, 0x02, 0x03, 0x10, 0xF7}};
    a.rb_PluginSlot = 2;
    a.rb_Parameter = 9;
    a.rb_PluginId = 0x41424344;
    ASSERT_NE(nullptr, AddEnvelopePoint(t, 100, -512, 0, 3, 0));
    // This curve gets a controller and a channel but no point, so it would be lost if only curves
    // with points were written.
    RubberBand& b = t->si_RubberBands[9];
    b.rb_Flags = kRbActive;
    b.rb_Controller = 74;
    b.rb_Channel = 16;
    ASSERT_EQ(1, SaveProjektFile(vip, path_.c_str(), 0, 0));
    DeleteProjekt(vip);

    std::vector<Seen> first = fxlists::CollectFile(path_, {"cntr"});
    ASSERT_EQ(2u, first.size()) << "the assigned curve without points is kept";
    // In a cntr chunk the curve's number lies at 0, the channel at 12 and the controller at 16.
    EXPECT_EQ(9, GetI32(first[1].bytes.data(), 0));
    EXPECT_EQ(74, GetI32(first[1].bytes.data(), 16));
    EXPECT_EQ(16, GetI32(first[1].bytes.data(), 12));
    const Bytes& c = first[0].bytes;
    EXPECT_EQ(0x102030, GetI32(c.data(), 4));
    EXPECT_EQ(0x10003u, uint32_t(GetI32(c.data(), 8)));
    // Byte 50 is the template's length, 7. Byte 51 combines the value index with the two-byte mark
    // in the top bit: 5 + 0x80 = 0x85. The seven template bytes follow from 52 to 58.
    EXPECT_EQ((Bytes{7, 0x85, 0xF0, 0x7D, 0x01, 0x02, 0x03, 0x10, 0xF7}), Bytes(c.begin() + 50, c.begin() + 59));
    EXPECT_EQ(2, GetI32(c.data(), 84));
    EXPECT_EQ(9, GetI32(c.data(), 88));
    EXPECT_EQ(0x41424344, GetI32(c.data(), 92));

    ProjektInfo* back = Load(path_);
    ASSERT_NE(nullptr, back);
    const RubberBand& r = viptest::TrackOf(back, 0)->si_RubberBands[3];
    EXPECT_EQ(7, r.rb_Template.mt_Length);
    EXPECT_EQ(5, r.rb_Template.mt_ValueIndex);
    EXPECT_EQ(kMidiTemplateTwoBytes, r.rb_Template.mt_Flags);
    EXPECT_STREQ("7D01xx03", r.rb_Name);
    EXPECT_EQ(74, viptest::TrackOf(back, 0)->si_RubberBands[9].rb_Controller);
    const std::string again = folder_ + "again.VIP";
    ASSERT_EQ(1, SaveProjektFile(back, again.c_str(), 0, 0));
    DeleteProjekt(back);
    EXPECT_EQ(first, fxlists::CollectFile(again, {"cntr"}));

    // Bytes 50 and 51 as any writer left them come back as they were.
    Bytes file = ReadBytes(again);
    const size_t at = FindChunk(kortest::ReadRiff(again, "TOLM").root, "cntr");
    ASSERT_NE(0u, at);
    // Both bytes are set to 255, a length far beyond the template's room. The program must cope
    // with that and still write the same two bytes back.
    file[at + 50] = 0xFF;
    file[at + 51] = 0xFF;
    WriteBytes(again, file);
    ProjektInfo* odd = Load(again);
    ASSERT_NE(nullptr, odd);
    const std::string third = folder_ + "third.VIP";
    ASSERT_EQ(1, SaveProjektFile(odd, third.c_str(), 0, 0));
    DeleteProjekt(odd);
    const std::vector<Seen> written = fxlists::CollectFile(third, {"cntr"});
    ASSERT_EQ(2u, written.size());
    // The first cntr chunk is compared over its whole 100 bytes with the patched file, so the odd
    // values have to survive and nothing beside them may change.
    EXPECT_EQ(Bytes(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + 100)), written[0].bytes);
}

} // namespace
