// Markers, ranges, the loop, texts and tempo in WAVE files: our chunks checked by a chunk
// walker, sndfile-info and libsndfile; cue points and loops that libsndfile wrote read back
// right; damaged counts stay inside their chunks; trailing chunks survive growth and close.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/ByteOrder.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProjektTexts.h"
#include "core/RangeLists.h"
#include "core/SampleFile.h"
#include "edit/ProjectLength.h"
#include "edit/WaveMarkers.h"
#include "project/AudioLoad.h"
#include "project/WavWrite.h"
#include "platform/base/File.h"
#include "support/TestPaths.h"

using namespace edittest;
using wavtest::ReadBytes;
using wavtest::WriteBytes;

namespace {

// ---- a chunk walker of our own, independent of the code under test ----

struct Chunk {
    std::string id;
    std::string type;  // LIST only
    // The payload without the 8 header bytes and without the pad byte. For a LIST it still begins
    // with the four type characters.
    std::vector<uint8_t> data;
    std::vector<Chunk> children;  // LIST only
};

// Splits n bytes into chunks and descends into each LIST. Broken sizes are reported as test
// failures, and the chunks found up to there are still returned.
std::vector<Chunk> Walk(const uint8_t* p, size_t n) {
    std::vector<Chunk> out;
    size_t at = 0;
    while (at + 8 <= n) {
        Chunk c;
        c.id.assign(reinterpret_cast<const char*>(p + at), 4);
        const uint32_t size = GetU32(p + at, 4);
        // Checked before any payload byte is copied. Leaving the loop here keeps `at` below n, so
        // the check after the loop fails as well.
        if (at + 8 + size > n) {
            ADD_FAILURE() << "chunk " << c.id << " runs past its parent";
            break;
        }
        c.data.assign(p + at + 8, p + at + 8 + size);
        if (c.id == "LIST" && size >= 4) {
            c.type.assign(reinterpret_cast<const char*>(p + at + 8), 4);
            // The children begin after 8 header bytes and 4 type bytes, hence 12, and have the
            // chunk's size less those 4.
            c.children = Walk(p + at + 12, size - 4);
        }
        out.push_back(std::move(c));
        // Chunks start at even offsets, but the pad byte is not counted in the size: a payload of
        // 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    // Catches both 1 to 7 stray bytes at the end and a last odd chunk without its pad byte, which
    // would put `at` one past n.
    EXPECT_EQ(at, n) << "chunks do not fill their parent exactly";
    return out;
}

// The chunks inside the RIFF WAVE form of a file, checked for sizes and padding.
std::vector<Chunk> WaveChunks(const std::string& path) {
    const std::vector<uint8_t> b = ReadBytes(path);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) {
        ADD_FAILURE() << "no RIFF WAVE form";
        return {};
    }
    // The size field leaves out "RIFF" and itself, 8 bytes in all.
    EXPECT_EQ(size_t(GetU32(b.data(), 4)) + 8, b.size()) << "RIFF size";
    return Walk(b.data() + 12, b.size() - 12);
}

// Returns the first match, as a pointer into v, so the vector must outlive it. A LIST is found
// only when its type is given, because the default type is empty.
const Chunk* Find(const std::vector<Chunk>& v, const std::string& id, const std::string& type = "") {
    for (const Chunk& c : v)
        if (c.id == id && c.type == type) return &c;
    return nullptr;
}

// ---- project helpers ----

struct Entry {
    // A marker has start equal to end; for a range the end is the first frame after it.
    int32_t start, end;
    std::string name;
    bool operator==(const Entry&) const = default;
};
// Lets GoogleTest print entries readably when a comparison of lists fails.
std::ostream& operator<<(std::ostream& o, const Entry& e) { return o << e.start << "-" << e.end << " " << e.name; }

// Copies the entries in link order, so comparing the result checks the order of the list too.
std::vector<Entry> List(ListHeader* list) {
    std::vector<Entry> v;
    for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
        PlayListEntry* e = FromNode<PlayListEntry>(n);
        v.push_back({e->ple_SourceStart, e->ple_SourceEnd, e->ple_Name});
    }
    return v;
}

class WaveMarkerTest : public ::testing::Test {
protected:
    void SetUp() override { settings_ = std::make_unique<wavtest::Settings>(); }
    void TearDown() override {
        // Projects go before the settings they were made under. A test that closes or deletes a
        // project itself must first take it out of made_, or it would be deleted twice here.
        for (ProjektInfo* pi : made_) DeleteProjekt(pi);
        settings_.reset();
    }
    // The file name counts the projects held, m0.WAV, m1.WAV and so on, so projects alive together
    // do not share a file. After a pop from made_ the same name is used again.
    ProjektInfo* Make(int64_t frames, bool ram = true) {
        ProjektInfo* pi = wavtest::MakeProject(folder_.path, ("m" + std::to_string(made_.size()) + ".WAV").c_str(),
                                               16, 2, 1, frames, ram);
        if (pi) made_.push_back(pi);
        return pi;
    }
    // Goes through the whole audio loader, unlike the tests that call ReadWaveMarkerChunks on a
    // project made before. The path is copied because the loader is given a writable buffer of
    // kMaxPath characters.
    ProjektInfo* Load(const std::string& file) {
        char path[kMaxPath];
        std::snprintf(path, sizeof path, "%s", file.c_str());
        ProjektInfo* pi = LoadAudioFile(path, 0, kLoadAudio, 0, nullptr, nullptr, nullptr, 0);
        if (pi) made_.push_back(pi);
        return pi;
    }
    std::string Save(ProjektInfo* pi, const char* name) {
        const std::string path = folder_.path + name;
        // A failed save is recorded but does not stop the test; the path is returned either way.
        EXPECT_EQ(SaveWaveFile(path.c_str(), pi), 1);
        return path;
    }
    std::unique_ptr<wavtest::Settings> settings_;
    Folder folder_;
    std::vector<ProjektInfo*> made_;
};

void AddMarker(ProjektInfo* pi, int32_t at, const char* name) { NewCursorEntry(pi, CursorRequest{at, name, 1}); }
void AddRange(ProjektInfo* pi, int32_t a, int32_t b, const char* name) {
    NewRangeEntry(pi, RangeRequest{a, b, 100, -100, name, 1});
}

TEST_F(WaveMarkerTest, AnEmptyProjectGivesTheFixedChunksAndNoLoop) {
    ProjektInfo* pi = Make(1000);
    const std::string path = Save(pi, "empty.wav");
    const std::vector<Chunk> c = WaveChunks(path);
    EXPECT_EQ(Find(c, "smpl"), nullptr);
    ASSERT_NE(Find(c, "cue "), nullptr);
    // Four bytes are the count alone, with no 24-byte points behind it.
    EXPECT_EQ(Find(c, "cue ")->data.size(), 4u);
    EXPECT_EQ(GetU32(Find(c, "cue ")->data.data(), 0), 0u);
    ASSERT_NE(Find(c, "LIST", "adtl"), nullptr);
    EXPECT_TRUE(Find(c, "LIST", "adtl")->children.empty());
    ASSERT_NE(Find(c, "LIST", "INFO"), nullptr);
    EXPECT_TRUE(Find(c, "LIST", "INFO")->children.empty());
    ASSERT_NE(Find(c, "zelb"), nullptr);
    EXPECT_EQ(Find(c, "zelb")->data.size(), 128u);
    ASSERT_NE(Find(c, "chrp"), nullptr);
    EXPECT_EQ(Find(c, "chrp")->data.size(), 12u);
    // The outside reader takes the file without complaint and with all its frames.
    const std::string info = wavtest::Run("sndfile-info '" + path + "'");
    EXPECT_NE(info.find("Frames      : 1000"), std::string::npos) << info;
    // The missing first letter makes the search match both "Error" and "error".
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
}

TEST_F(WaveMarkerTest, MarkersNamedRangesLoopTextsAndTempoComeBack) {
    ProjektInfo* pi = Make(20000);
    AddMarker(pi, 300, "Intro");   // odd name length: its labl is padded
    AddMarker(pi, 12000, "Solo 2");
    AddRange(pi, 2000, 6000, "Verse");
    AddRange(pi, 8000, 9000, "");
    pi->pi_RangeInfo.ri_Left = 1000;
    // The right edge is exclusive. The sampler loop stores its last frame inclusive, so 5000 is
    // expected in the file as 4999 and has to come back as 5000.
    pi->pi_RangeInfo.ri_Right = 5000;
    SetInfoText(pi, 0, "A title");
    SetInfoText(pi, 8, "An artist");
    pi->pi_Tempo = 120.25;
    pi->pi_TimeSigNum = 3;
    pi->pi_ChrpValues[1] = 0xDEADBEEF;
    pi->pi_ZelbBlock[100] = 0x5A;  // a byte of its own, carried as it is
    const std::string path = Save(pi, "named.wav");

    const std::vector<Chunk> c = WaveChunks(path);
    const Chunk* smpl = Find(c, "smpl");
    ASSERT_NE(smpl, nullptr);
    // A header of 36 bytes and one loop of 24. The loop count is at offset 28; inside the loop the
    // start is at 8 and the last frame at 12.
    ASSERT_EQ(smpl->data.size(), 60u);
    EXPECT_EQ(GetU32(smpl->data.data(), 28), 1u);
    EXPECT_EQ(GetU32(smpl->data.data(), 36 + 8), 1000u);
    EXPECT_EQ(GetU32(smpl->data.data(), 36 + 12), 4999u);
    const Chunk* cue = Find(c, "cue ");
    ASSERT_NE(cue, nullptr);
    ASSERT_EQ(cue->data.size(), 4u + 4 * 24);
    // Markers come first, then ranges, each in list order and not sorted by position: 2000 stands
    // after 12000.
    const std::vector<uint32_t> positions{300, 12000, 2000, 8000};
    // Each point takes 24 bytes after the count: its number at 0, the position at 4 and the chunk
    // name at 8. The numbers count from 0 through markers and ranges together, so the first range
    // is cue 2.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(GetU32(cue->data.data(), 4 + 24 * i), i);
        EXPECT_EQ(GetU32(cue->data.data(), 8 + 24 * i), positions[i]);
        EXPECT_EQ(std::memcmp(cue->data.data() + 12 + 24 * i, "data", 4), 0);
    }
    const Chunk* adtl = Find(c, "LIST", "adtl");
    ASSERT_NE(adtl, nullptr);
    std::vector<std::string> order;
    // labl and ltxt both begin with the number of their cue point, so "ltxt2" is the length of cue
    // 2. A range has its ltxt before its labl, and the unnamed range still gets a labl.
    for (const Chunk& s : adtl->children) order.push_back(s.id + std::to_string(GetU32(s.data.data(), 0)));
    EXPECT_EQ(order, (std::vector<std::string>{"labl0", "labl1", "ltxt2", "labl2", "ltxt3", "labl3"}));
    EXPECT_EQ(adtl->children[0].data.size(), 4u + 6);  // "Intro" and its NUL
    // The length of "Verse": 6000 - 2000.
    EXPECT_EQ(GetU32(adtl->children[2].data.data(), 4), 4000u);
    EXPECT_EQ(std::memcmp(adtl->children[2].data.data() + 8, "rgn ", 4), 0);
    // The tempo 120.25 is split into 120 at offset 16 and the digits 25 at offset 20; the upper
    // number of the time signature follows at 24.
    EXPECT_EQ(GetI32(Find(c, "zelb")->data.data(), 16), 120);
    EXPECT_EQ(GetI32(Find(c, "zelb")->data.data(), 20), 25);
    EXPECT_EQ(GetI32(Find(c, "zelb")->data.data(), 24), 3);

    // libsndfile sees the same cue points and loop.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    uint32_t count = 0;
    ASSERT_EQ(sf_command(f, SFC_GET_CUE_COUNT, &count, sizeof count), SF_TRUE);
    EXPECT_EQ(count, 4u);
    SF_CUES cues{};
    ASSERT_EQ(sf_command(f, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(cues.cue_points[i].sample_offset, positions[i]);
    SF_INSTRUMENT inst{};
    ASSERT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
    EXPECT_EQ(inst.loop_count, 1);
    EXPECT_EQ(inst.loops[0].start, 1000u);
    sf_close(f);
    EXPECT_NE(wavtest::Run("sndfile-info '" + path + "'").find("Frames      : 20000"), std::string::npos);

    // A new project of the same length, so whatever it holds afterwards was put there by the chunk
    // reader. No handle is passed, which leaves the reader only the path to open.
    ProjektInfo* back = Make(20000);
    ASSERT_EQ(ReadWaveMarkerChunks(back, nullptr, path.c_str()), 1);
    // The cue points with an ltxt have become ranges and the others markers. The end of a range is
    // position plus length: 2000 + 4000 = 6000.
    EXPECT_EQ(List(&back->pi_MarkerList), (std::vector<Entry>{{300, 300, "Intro"}, {12000, 12000, "Solo 2"}}));
    EXPECT_EQ(List(&back->pi_RangeList), (std::vector<Entry>{{2000, 6000, "Verse"}, {8000, 9000, ""}}));
    for (ListNode* n = ListFirst(&back->pi_RangeList); n; n = ListNext(n))
        EXPECT_TRUE(FromNode<PlayListEntry>(n)->ple_EditState & kRangePlaceholder);
    EXPECT_EQ(back->pi_RangeInfo.ri_Left, 1000);
    EXPECT_EQ(back->pi_RangeInfo.ri_Right, 5000);
    EXPECT_STREQ(back->pi_InfoTexts[0], "A title");
    EXPECT_STREQ(back->pi_InfoTexts[8], "An artist");
    EXPECT_EQ(back->pi_InfoTexts[1], nullptr);
    EXPECT_DOUBLE_EQ(back->pi_Tempo, 120.25);
    EXPECT_EQ(back->pi_ChrpValues[1], 0xDEADBEEFu);
    EXPECT_EQ(back->pi_ZelbBlock[100], 0x5A);
    ASSERT_NE(back->pi_SamplerBlock, nullptr);
    EXPECT_EQ(back->pi_SamplerBytes, 60);

    // Read again: nothing is added twice.
    ASSERT_EQ(ReadWaveMarkerChunks(back, nullptr, path.c_str()), 1);
    // The second read meets four cue points whose entries exist already, and the counts stay at
    // two and two.
    EXPECT_EQ(back->pi_Markers, 2);
    EXPECT_EQ(back->pi_Ranges, 2);
    EXPECT_EQ(List(&back->pi_RangeList)[0].name, "Verse");
}

TEST_F(WaveMarkerTest, CuePointsAndLoopsWrittenByLibsndfileReadRight) {
    const std::string path = folder_.path + "sf.wav";
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    SF_CUES cues{};
    cues.cue_count = 3;
    const uint32_t at[3] = {10, 7000, 15000};
    for (uint32_t i = 0; i < 3; ++i) {
        // These numbers start at 1 where our own files start at 0, so the reader may not take a
        // cue number for an index.
        cues.cue_points[i].indx = int32_t(i + 1);
        cues.cue_points[i].position = at[i];
        cues.cue_points[i].fcc_chunk = int32_t(plat::FourCC('d', 'a', 't', 'a'));
        // Both fields hold the same position, so this test does not settle which of them the
        // reader uses.
        cues.cue_points[i].sample_offset = at[i];
    }
    // Cue points and instrument are set before the first frames are written, while the header can
    // still take them.
    ASSERT_EQ(sf_command(f, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
    SF_INSTRUMENT inst{};
    inst.basenote = 60;
    inst.velocity_hi = inst.key_hi = 127;
    inst.loop_count = 1;
    inst.loops[0] = {SF_LOOP_FORWARD, 2500, 9000, 0};
    ASSERT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
    // Two interleaved channels of 20000 frames; sf_writef_short counts frames, not single samples.
    std::vector<short> frames(2 * 20000, 100);
    sf_writef_short(f, frames.data(), 20000);
    // Closing brings the header up to date, so it must come before the walker or the loader opens
    // the file.
    sf_close(f);
    // What the file says, by our own walker: the loop's last frame is inclusive.
    const std::vector<Chunk> chunks = WaveChunks(path);
    const Chunk* smpl = Find(chunks, "smpl");
    ASSERT_NE(smpl, nullptr);
    // The end is taken from the file and not assumed from the 9000 set above. The marked range is
    // then checked against what is really stored, one frame further because the stored end is
    // inclusive.
    const uint32_t loopStart = GetU32(smpl->data.data(), 36 + 8), loopEnd = GetU32(smpl->data.data(), 36 + 12);
    EXPECT_EQ(loopStart, 2500u);

    ProjektInfo* pi = Load(path);
    ASSERT_NE(pi, nullptr);
    const std::vector<Entry> markers = List(&pi->pi_MarkerList);
    ASSERT_EQ(markers.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(markers[i].start, int32_t(at[i]));
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 2500);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, int32_t(loopEnd) + 1);
    ASSERT_NE(pi->pi_SamplerBlock, nullptr);
    // Offset 12 of the sampler chunk is the unity note, set above through basenote.
    EXPECT_EQ(pi->pi_SamplerBlock[12], 60) << "the sampler header is kept as read";
}

TEST_F(WaveMarkerTest, LongTextsAreCutAndStoredLoopsFollowTheMarkedRange) {
    ProjektInfo* pi = Make(5000);
    // 127 characters are the longest name expected to come back whole; the info text of 500 is
    // expected back as 399. The test sees only the end of the round trip, not which step cuts the
    // text.
    AddMarker(pi, 10, std::string(127, 'n').c_str());
    SetInfoText(pi, 1, std::string(500, 'c').c_str());
    // A stored sampler block of no loops and a marked range: one loop, counted in the header.
    pi->pi_SamplerBytes = 36;
    // The size in pi_SamplerBytes has to agree with the block. The block stays with the project;
    // the test does not free it.
    pi->pi_SamplerBlock = static_cast<uint8_t*>(MyGlobalAlloc(36, 7));
    pi->pi_RangeInfo.ri_Left = 100, pi->pi_RangeInfo.ri_Right = 200;
    const std::string path = Save(pi, "long.wav");
    const std::vector<Chunk> chunks = WaveChunks(path);
    const Chunk* smpl = Find(chunks, "smpl");
    ASSERT_NE(smpl, nullptr);
    // The stored 36 bytes grow by one loop of 24 for the marked range, and the count at offset 28
    // must rise to 1 with it.
    EXPECT_EQ(smpl->data.size(), 60u);
    EXPECT_EQ(GetU32(smpl->data.data(), 28), 1u);
    EXPECT_EQ(GetU32(smpl->data.data(), 36 + 12), 199u);
    ProjektInfo* back = Make(5000);
    ASSERT_EQ(ReadWaveMarkerChunks(back, nullptr, path.c_str()), 1);
    EXPECT_EQ(std::string(FromNode<PlayListEntry>(ListFirst(&back->pi_MarkerList))->ple_Name), std::string(127, 'n'));
    EXPECT_EQ(std::string(back->pi_InfoTexts[1]), std::string(399, 'c'));
    // An empty marked range with one stored loop writes no sampler chunk.
    back->pi_RangeInfo.ri_Left = back->pi_RangeInfo.ri_Right = 0;
    // The project `back` still holds the 60-byte sampler block it has just read, so the empty
    // marked range alone decides that no smpl is written.
    const std::vector<Chunk> again = WaveChunks(Save(back, "noloop.wav"));
    EXPECT_EQ(Find(again, "smpl"), nullptr);
}

// Hand-made files: counts that claim more than their chunk holds, a label of 300
// characters, chunks in an order that matches nothing.
// Mono 16-bit at 44100 Hz with `data` as its data chunk, then the chunks.
std::vector<uint8_t> WaveWith(const std::vector<std::vector<uint8_t>>& chunks, const std::vector<uint8_t>& data = {}) {
    // The form without its RIFF header: "WAVE", a 16-byte fmt chunk, and an empty data chunk.
    // 0x44, 0xAC is 44100, and 0x88, 0x58, 1 is 88200 bytes per second, two for each mono frame.
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0,
                                 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    // The size of the data chunk lies at 4 + 8 + 16 + 4 = 32 in the body.
    PutU32(body.data() + 32, 0, uint32_t(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    if (data.size() & 1) body.push_back(0);
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    // The body already begins with "WAVE", so its length is the RIFF size. The chunks must arrive
    // padded, as Ck makes them; a size claimed inside one of them is not corrected.
    PutU32(out.data(), 4, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
// Exactly four characters of id are read, so "cue " needs its space. The size is that of the data
// alone; an odd length gets a zero byte after it.
std::vector<uint8_t> Ck(const char* id, std::vector<uint8_t> data) {
    std::vector<uint8_t> c(id, id + 4);
    c.resize(8);
    PutU32(c.data(), 4, uint32_t(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    if (data.size() & 1) c.push_back(0);
    return c;
}
// Stores the numbers as PutU32 does, low byte first, so 0x61746164 becomes the characters "data".
std::vector<uint8_t> U32s(std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> b(4 * v.size());
    size_t i = 0;
    for (uint32_t x : v) PutU32(b.data(), int32_t(4 * i++), x);
    return b;
}
// The first argument is taken by value and extended, so the caller's vector stays as it was.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(WaveMarkerTest, CountsStayInsideTheirChunks) {
    // Cue number 7 at frame 40, shared by the cue cases below.
    const std::vector<uint8_t> point = U32s({7, 40, 0x61746164, 0, 0, 40});
    std::vector<uint8_t> label = U32s({7});
    // With the number and the NUL this makes 4 + 300 + 1 = 305 bytes, an odd size that Ck pads.
    const std::string long300(300, 'x');
    label.insert(label.end(), long300.begin(), long300.end());
    label.push_back(0);
    // Without a label a marker is named after its cue number, "7". An ltxt counts only when its
    // cue point came earlier in the file and has the same number; otherwise the point stays a
    // marker. firstName is the name of the marker or of the range, whichever the case yields.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        size_t markers;
        size_t ranges;
        std::string firstName;
    } cases[] = {
        {"cue count far above its points", WaveWith({Ck("cue ", Cat(U32s({1000000000}), point))}), 1, 0, "7"},
        {"labl of 300 characters", WaveWith({Ck("cue ", Cat(U32s({1}), point)), Ck("LIST", Cat({'a', 'd', 't', 'l'}, Ck("labl", label)))}), 1, 0, std::string(127, 'x')},
        {"adtl before its cue points", WaveWith({Ck("LIST", Cat({'a', 'd', 't', 'l'}, Ck("ltxt", U32s({7, 10, 0, 0, 0})))), Ck("cue ", Cat(U32s({1}), point))}), 1, 0, "7"},
        {"ltxt makes a range named after the count", WaveWith({Ck("cue ", Cat(U32s({1}), point)), Ck("LIST", Cat({'a', 'd', 't', 'l'}, Ck("ltxt", U32s({7, 10, 0, 0, 0}))))}), 0, 1, "F2"},
        {"ltxt of another cue number", WaveWith({Ck("cue ", Cat(U32s({1}), point)), Ck("LIST", Cat({'a', 'd', 't', 'l'}, Ck("ltxt", U32s({8, 10, 0, 0, 0}))))}), 1, 0, "7"},
        {"smpl loop count far above its loops", WaveWith({Ck("smpl", Cat(U32s({0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0}), U32s({0, 0, 5, 9, 0, 0})))}), 0, 0, ""},
        {"a chunk past the form's end", WaveWith({{'c', 'u', 'e', ' ', 0xFF, 0xFF, 0, 0, 1, 0, 0, 0}}), 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_.path + "hand.wav";
        WriteBytes(path, c.file);
        ProjektInfo* pi = Make(100);
        // Damage inside a WAVE form still gives 1, even for the chunk that claims 0xFFFF bytes and
        // holds 4. What fits is read and the rest left out.
        ASSERT_EQ(ReadWaveMarkerChunks(pi, nullptr, path.c_str()), 1);
        EXPECT_EQ(size_t(pi->pi_Markers), c.markers);
        EXPECT_EQ(size_t(pi->pi_Ranges), c.ranges);
        if (c.markers) {
            EXPECT_EQ(List(&pi->pi_MarkerList)[0].name, c.firstName);
        }
        if (c.ranges) {
            // Cue position 40 plus the ltxt length of 10 gives the end, 50.
            EXPECT_EQ(List(&pi->pi_RangeList)[0], (Entry{40, 50, c.firstName}));
        }
        // Concerns the smpl case, the one file here with such a chunk. Its count claims 0xFFFFFFFF
        // loops, but 36 + 24 bytes hold one. The loop 5 to 9 is inclusive, so the range ends at
        // 10.
        if (pi->pi_SamplerBlock) {
            EXPECT_EQ(pi->pi_SamplerBytes, 60) << "one loop held";
            EXPECT_EQ(GetU32(pi->pi_SamplerBlock, 28), 1u) << "the count says what the block holds";
            EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 5);
            EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 10);
        }
    }
    // No WAVE form: 0 and nothing changed.
    const std::string other = folder_.path + "other.bin";
    // A proper RIFF header whose form is not "WAVE"; the size 4 covers just the form name.
    WriteBytes(other, {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
    ProjektInfo* pi = Make(100);
    EXPECT_EQ(ReadWaveMarkerChunks(pi, nullptr, other.c_str()), 0);
    EXPECT_EQ(ReadWaveMarkerChunks(pi, nullptr, (folder_.path + "missing.wav").c_str()), 0);
}

TEST_F(WaveMarkerTest, TempoBlockCodesTheTempoAsItsDigits) {
    struct Case {
        // The digits are stored as a plain number and read back behind the decimal point: 25 gives
        // 0.25 and 5 gives 0.5, so 90.5 is held as 90 and 5.
        double tempo;
        int32_t whole, digits;
        double back;
    } cases[] = {{120.25, 120, 25, 120.25}, {120.0, 120, 0, 120.0}, {90.5, 90, 5, 90.5}, {-3.75, -3, 75, -3.0 + 0.75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        uint8_t block[kZelbBytes] = {};
        ASSERT_TRUE(SetZelbTempo(block, c.tempo));
        EXPECT_EQ(GetI32(block, 16), c.whole);
        EXPECT_EQ(GetI32(block, 20), c.digits);
        EXPECT_DOUBLE_EQ(GetZelbTempo(block), c.back);
    }
    // A null block is allowed: setting reports false and reading gives 0.
    EXPECT_FALSE(SetZelbTempo(nullptr, 1.0));
    EXPECT_EQ(GetZelbTempo(nullptr), 0.0);
}

TEST_F(WaveMarkerTest, AWriteFaultIsReportedAndTheFilePositionGoesBack) {
    ProjektInfo* pi = Make(100);
    AddMarker(pi, 5, "m");
    const std::string path = folder_.path + "ro.wav";
    WriteBytes(path, WaveWith({}));
    char p[kSamplePathBuffer];
    std::snprintf(p, sizeof p, "%s", path.c_str());
    // Opened for reading only, so the first attempt to write through this handle has to fail.
    plat::MmioHandle h = OpenMmioFile(p, kOfRead, 0);
    ASSERT_NE(h, nullptr);
    // Position 20 is neither start nor end of the file, so a writer that merely rewinds would be
    // noticed.
    ASSERT_EQ(plat::MmioSeek(h, 20, 0), 20);
    EXPECT_EQ(WriteWaveMarkerChunks(pi, h, p, 1), 0);
    // Moving by 0 from the current position reports where the file stands without changing it.
    EXPECT_EQ(plat::MmioSeek(h, 0, 1), 20);
    CloseMmioFile(h);
}

// A WAVE file opened in place with a small and a large chunk after its data: both are there
// again after the project grew over them and was closed.
TEST_F(WaveMarkerTest, TrailingChunksSurviveGrowthAndClose) {
    // Larger than 1 MB with its header, which keeps the tail out of memory. The values repeat only
    // every 256 bytes, so most shifts of the copied chunk would show.
    std::vector<uint8_t> big(1200000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    // 4000 frames of mono data, then the chunks.
    std::vector<uint8_t> data(8000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    const std::vector<uint8_t> keep = Ck("keep", std::vector<uint8_t>(2048, 0x33));
    const std::vector<uint8_t> large = Ck("larg", big);
    // A cue chunk in the tail: read as a marker, written anew once, not kept twice.
    const std::vector<uint8_t> oldCue = Ck("cue ", U32s({1, 3, 40, 0x61746164, 0, 0, 40}));
    const std::vector<uint8_t> file = WaveWith({keep, large, oldCue}, data);
    const std::string path = folder_.path + "tail.wav";
    WriteBytes(path, file);

    ProjektInfo* pi = Load(path);
    ASSERT_NE(pi, nullptr);
    SIExtension* e = FirstTrack(pi)->si_Extension;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sie_ExtraChunks, nullptr) << "more than 1 MB is not held in memory";
    // The tail is counted with its headers: 2056 + 1200008 + 36 = 1202100 bytes.
    EXPECT_EQ(e->sie_TailBytes, int64_t(keep.size() + large.size() + oldCue.size()));
    EXPECT_EQ(pi->pi_Markers, 1);
    // The data start at 44 and grow from 8000 to 800000 bytes. They then cover the old places of
    // "keep" and of a large part of "larg", so the tail must be brought out of the way before it
    // is overwritten.
    ASSERT_EQ(SetProjectLength(pi, 400000, 0), 1);  // the data grow far over the old tail
    // CloseProjekt ends the project, so TearDown must not find it in made_.
    made_.pop_back();
    ASSERT_EQ(CloseProjekt(pi, 1), kCloseDone);

    const std::vector<Chunk> c = WaveChunks(path);
    const Chunk* d = Find(c, "data");
    ASSERT_NE(d, nullptr);
    // 400000 mono frames of two bytes each.
    EXPECT_EQ(d->data.size(), 800000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), d->data.begin())) << "the old samples stay";
    ASSERT_NE(Find(c, "keep"), nullptr);
    EXPECT_EQ(Find(c, "keep")->data, std::vector<uint8_t>(2048, 0x33));
    ASSERT_NE(Find(c, "larg"), nullptr);
    EXPECT_TRUE(Find(c, "larg")->data == big);
    // The old cue chunk was part of the tail and its marker is also written anew; the two must not
    // both end up in the file.
    EXPECT_EQ(std::count_if(c.begin(), c.end(), [](const Chunk& k) { return k.id == "cue "; }), 1);
    EXPECT_EQ(wavtest::Soxi(path, "-s"), "400000");
}

// Few and small trailing chunks are held in memory.
TEST_F(WaveMarkerTest, SmallTrailingChunksAreHeldInMemory) {
    const std::string path = folder_.path + "small.wav";
    WriteBytes(path, WaveWith({Ck("keep", std::vector<uint8_t>(2048, 0x44))}, std::vector<uint8_t>(400, 1)));
    ProjektInfo* pi = Load(path);
    ASSERT_NE(pi, nullptr);
    SIExtension* e = FirstTrack(pi)->si_Extension;
    ASSERT_NE(e->sie_ExtraChunks, nullptr);
    // The 2048 bytes of payload and the 8-byte header. A tail held in memory leaves sie_TailBytes
    // at 0, the opposite of the large tail above.
    EXPECT_EQ(e->sie_ExtraChunksLength, 2056);
    EXPECT_EQ(e->sie_TailBytes, 0);
}


// ---- what the reader made of damaged files, digested; the digest was taken before the
// reader was tuned ----

struct Fnv {
    // The running hash. It carries over from call to call, so the digest depends on the order in
    // which values are added.
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n) {
        // Each byte is mixed in by XOR and then multiplied, wrapping at 64 bits.
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    }
    // Hashes the bytes of the value as they lie in memory. The width of the type counts, so
    // changing a field from 32 to 64 bits changes the digest even when its value is the same.
    template <class T>
    void Add(T v) {
        Bytes(&v, sizeof v);
    }
};

void DigestEntries(Fnv& d, ListHeader* list) {
    for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
        const PlayListEntry* e = FromNode<PlayListEntry>(n);
        d.Add(e->ple_SourceStart), d.Add(e->ple_SourceEnd), d.Add(e->ple_EditState), d.Add(e->ple_Value6);
        // The name is hashed only up to its NUL, since what lies behind it in the buffer is no
        // part of the result. The zero byte added afterwards keeps a name apart from the data that
        // follow.
        d.Add(e->ple_Flags), d.Bytes(e->ple_Name, strnlen(e->ple_Name, sizeof e->ple_Name)), d.Add(uint8_t(0));
    }
}

void DigestMarkerState(Fnv& d, ProjektInfo* pi) {
    d.Add(pi->pi_Markers), d.Add(pi->pi_Ranges);
    DigestEntries(d, &pi->pi_MarkerList);
    DigestEntries(d, &pi->pi_RangeList);
    // A text goes in with its NUL and a missing one as the single byte 0xEE, so null and an empty
    // text give different digests.
    for (const char* t : pi->pi_InfoTexts) t ? d.Bytes(t, std::strlen(t) + 1) : d.Add(uint8_t(0xEE));
    d.Bytes(pi->pi_ZelbBlock, kZelbBytes), d.Bytes(pi->pi_ChrpValues, sizeof pi->pi_ChrpValues);
    d.Add(pi->pi_SamplerBytes);
    // The length is hashed first in any case; the bytes follow only when there is a block.
    if (pi->pi_SamplerBlock) d.Bytes(pi->pi_SamplerBlock, size_t(pi->pi_SamplerBytes));
    d.Add(pi->pi_RangeInfo.ri_Left), d.Add(pi->pi_RangeInfo.ri_Right), d.Add(pi->pi_Tempo), d.Add(pi->pi_SamplesPerBeat);
}

// The marker target's and the audio target's seeds, a file of many labelled cue points and
// ranges, and copies cut short or with a byte changed at places of a fixed sequence.
std::vector<std::vector<uint8_t>> MarkerFiles() {
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* target : {"wavemarkers", "loadaudio"}) {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(kortest::SourceDir()) / "fuzz" / "corpus" / target))
            files.push_back(e.path());
        // The directory is listed in no fixed order. Sorting is needed because both the random
        // sequence and the digest depend on the order of the seeds. Adding, removing or changing a
        // corpus file therefore changes the expected digest.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) seeds.push_back(ReadBytes(f.string()));
    }
    std::vector<uint8_t> cues = U32s({1300}), adtl = {'a', 'd', 't', 'l'};
    for (uint32_t i = 0; i < 1300; ++i) {
        // Numbers repeat after 1100, so 0 to 199 occur twice and a label can match two points. The
        // position and the last field differ here, so the digest also depends on which of them is
        // read.
        cues = Cat(cues, U32s({i % 1100, (i * 37) % 2000, 0x61746164, 0, 0, i}));
        if (i % 3 == 0) adtl = Cat(adtl, Ck("labl", Cat(U32s({i}), {uint8_t('a' + i % 26), 'x', 0})));
        // Labels without a NUL, for cue i + 1. Their length grows from 120 to 241 characters and
        // so passes the 127 that a name keeps. Where i + 1 is divisible by 3, the cue gets an
        // ordinary label as well.
        if (i % 101 == 0) adtl = Cat(adtl, Ck("labl", Cat(U32s({i + 1}), std::vector<uint8_t>(120 + i / 10, uint8_t('A' + i % 26)))));
        // Every seventh number gets a region of 5 to 54 frames; 0x206E6772 is "rgn " with the low
        // byte first.
        if (i % 7 == 0) adtl = Cat(adtl, Ck("ltxt", U32s({i, 5 + i % 50, 0x206E6772, 0, 0})));
    }
    const std::vector<uint8_t> info = Cat({'I', 'N', 'F', 'O'}, Cat(Ck("INAM", {'n', 'a', 'm', 'e', 0}), Ck("ICMT", {'c', 0})));
    // Two loops with a matching count, 10 to 90 and 3 to 4, so the choice between them is part of
    // the digest.
    const std::vector<uint8_t> smpl = Cat(U32s({0, 0, 0, 0, 0, 0, 0, 2, 0}), Cat(U32s({0, 0, 10, 90, 0, 0}), U32s({1, 0, 3, 4, 0, 0})));
    seeds.push_back(WaveWith({Ck("cue ", cues), Ck("LIST", adtl), Ck("LIST", info), Ck("smpl", smpl)}, std::vector<uint8_t>(4000)));
    std::vector<std::vector<uint8_t>> out;
    uint32_t seed = 99;
    // A fixed generator that wraps at 32 bits; the shift drops the low bits, which vary least. All
    // seeds share it, so one draw more or less changes every damaged copy after it.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (const auto& s : seeds) {
        out.push_back(s);
        // An empty seed has nothing to cut or change, and the remainder by its size would divide
        // by zero.
        if (s.empty()) continue;
        // The length kept is between 0 and size - 1, so each of the six copies is shorter than its
        // seed.
        for (int i = 0; i < 6; ++i) out.emplace_back(s.begin(), s.begin() + long(next() % s.size()));
        for (int i = 0; i < 16; ++i) {
            std::vector<uint8_t> d = s;
            // One, two or three bytes are changed, by turns. In C++17 the right side of an
            // assignment is evaluated first, so the new value is drawn before its place; splitting
            // the statement must keep that order.
            for (int k = 0; k < 1 + i % 3; ++k) d[next() % d.size()] = uint8_t(next());
            out.push_back(std::move(d));
        }
    }
    return out;
}

// Each file read into a project that holds a marker and a range of its own, then read again
// from a handle given, as the marker target reads them.
TEST_F(WaveMarkerTest, DamagedFilesReadAsTheyReadBefore) {
    const char* path = "mem:/markers/input.WAV";
    Fnv all;
    for (const std::vector<uint8_t>& bytes : MarkerFiles()) {
        ASSERT_TRUE(plat::PutMemoryFile(path, bytes.data(), bytes.size()));
        Fnv d;
        ProjektInfo* pi = Make(2000);
        ASSERT_TRUE(pi);
        // Taken out at once because the project is deleted at the end of each round. That also
        // keeps made_ from growing with the number of files.
        made_.pop_back();
        // Entries that exist before the read, so the digest covers how cue points join a list
        // already filled. The name "7" is also what an unlabelled cue 7 would be called.
        AddMarker(pi, 40, "7");
        AddRange(pi, 5, 15, "own");
        // The result is digested and not asserted, because a damaged file may well be refused.
        d.Add(ReadWaveMarkerChunks(pi, nullptr, path));
        DigestMarkerState(d, pi);
        char p[kSamplePathBuffer];
        std::snprintf(p, sizeof p, "%s", path);
        plat::MmioHandle h = OpenMmioFile(p, kOfRead, 0);
        ASSERT_TRUE(h);
        // The second read goes into the same project, which already holds the entries of the
        // first, so the handling of repeated entries is digested too.
        d.Add(ReadWaveMarkerChunks(pi, h, path));
        CloseMmioFile(h);
        DigestMarkerState(d, pi);
        DeleteProjekt(pi);
        all.Add(d.h);
        // With the variable set, each file prints its size and its own digest. Comparing two such
        // lists shows which file is read differently, which the combined value cannot tell.
        if (std::getenv("KOR_PRINT_MARKER_DIGESTS")) std::printf("%zu %016llx\n", bytes.size(), (unsigned long long)d.h);
    }
    // The memory file would otherwise still be there for tests that run later in the process.
    plat::ClearMemoryFiles();
    // One value for all files in order. It rests on the corpus, the generator and the fields
    // digested as much as on the reader, so a change to any of these changes it too.
    EXPECT_EQ(all.h, 0xb0ef86e2adfe0093ull);
}

}  // namespace
