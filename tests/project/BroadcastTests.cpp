// Broadcast Wave data: the "bext" record through our writer and libsndfile's, the coding
// history rules, copying between projects, the export switch and the "levl" peak envelope.
#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>

#include "RiffWalker.h"
#include "WavTestEnv.h"
#include "core/Memory.h"
#include "core/SampleFile.h"
#include "core/services/MarkersService.h"
#include "project/WavWrite.h"
#include "support/Services.h"

using namespace wavtest;

namespace {

// Little-endian, lowest byte first, as RIFF requires: 44100 (0xAC44) becomes 44 AC 00 00.
void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// The stored size leaves out the pad byte, which follows odd-length data so that the next chunk
// starts on an even offset. `id` must point to at least four characters.
void Append(std::vector<uint8_t>& b, const char* id, const std::vector<uint8_t>& data) {
    b.insert(b.end(), id, id + 4);
    PutLe32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
}

// RIFF WAVE, 16-bit mono fmt, `frames` frames of silence, then the chunks given.
std::vector<uint8_t> MakeWav(int32_t frames, const std::vector<std::pair<const char*, std::vector<uint8_t>>>& chunks) {
    // "WAVE" belongs to the body, so the RIFF size written below is the file length minus 8.
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    // Format tag 1 (PCM) and one channel, both as 16-bit values. The byte rate below is 44100 * 2
    // = 88200, and the last four bytes give 2 bytes per frame and 16 bits per sample.
    std::vector<uint8_t> fmt = {1, 0, 1, 0};
    PutLe32(fmt, 44100);
    PutLe32(fmt, 88200);
    fmt.insert(fmt.end(), {2, 0, 16, 0});
    Append(body, "fmt ", fmt);
    Append(body, "data", std::vector<uint8_t>(size_t(frames) * 2, 0));
    for (auto& [id, data] : chunks) Append(body, id, data);
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    PutLe32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Fixture that owns a temporary folder and the projects the tests create. Tests write a file,
// either with SaveWaveFile or byte by byte with MakeWav, then read its chunks into a fresh
// project, so nothing that is checked can come from the project that wrote it.
class Broadcast : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpProcess();
        folder = MakeTempFolder("korbwf");
    }
    // Runs after a failed ASSERT too, so projects collected up to that point are still deleted.
    // The folder goes last, once the projects are gone.
    void TearDown() override {
        for (ProjektInfo* pi : projects) DeleteProjekt(pi);
        kortest::ResetServices();
        std::filesystem::remove_all(folder);
    }
    // Registers the project for TearDown. A test that deletes a project itself must also take it
    // out of `projects`, or it would be deleted twice.
    ProjektInfo* Make(const char* name, int32_t channels, int64_t frames, int32_t rate = 44100) {
        ProjektInfo* pi = MakeProject(folder, name, 16, channels, 1, frames, false, rate);
        if (pi) projects.push_back(pi);
        return pi;
    }
    // Reads the broadcast chunks of `path` into the first track of a new project.
    SampleInfo* ReadInto(const std::string& path, const char* name, ProjektInfo** out = nullptr, int32_t channels = 1) {
        // Returns null when the project cannot be made or the file cannot be opened. The result of
        // ReadBroadcastChunks is not passed on, so callers look at si_State or the record to learn
        // whether anything was read. The track belongs to a project in `projects` and stays valid
        // until that project is deleted.
        ProjektInfo* pi = Make(name, channels, 1000);
        if (!pi) return nullptr;
        if (out) *out = pi;
        char p[kSamplePathBuffer];
        std::snprintf(p, sizeof p, "%s", path.c_str());
        plat::MmioHandle h = OpenMmioFile(p, kOfRead, 0);
        if (!h) return nullptr;
        ReadBroadcastChunks(pi, FirstTrack(pi), h);
        CloseMmioFile(h);
        return FirstTrack(pi);
    }
    std::string folder;
    std::vector<ProjektInfo*> projects;
    Settings settings;
};

// A track without a history gives an empty string; a test that must tell null from empty looks at
// the pointer itself.
std::string History(SampleInfo* si) {
    SIExtension* e = si->si_Extension;
    return e->sie_CodingHistory ? std::string(e->sie_CodingHistory) : std::string();
}

// Replaces the history. The old block is freed with the length it was allocated with, so that must
// happen before the length is overwritten. The length counts the terminator: "ab" is stored with
// length 3.
void SetHistory(SampleInfo* si, const char* text) {
    SIExtension* e = si->si_Extension;
    if (e->sie_CodingHistory) MyGlobalFree(e->sie_CodingHistory, e->sie_CodingHistoryLength, kBroadcastTrackMemType);
    e->sie_CodingHistoryLength = int32_t(std::strlen(text)) + 1;
    e->sie_CodingHistory = static_cast<char*>(MyGlobalAlloc(e->sie_CodingHistoryLength, kBroadcastTrackMemType));
    std::memcpy(e->sie_CodingHistory, text, size_t(e->sie_CodingHistoryLength));
}

TEST_F(Broadcast, EveryFieldSurvivesOurWriterAndReader) {
    ProjektInfo* pi = Make("source", 2, 3000);
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = FirstTrack(pi);
    BroadcastInfo* bi = GetTrackBroadcast(si);
    ASSERT_NE(bi, nullptr);
    std::memset(bi->Description, 'd', sizeof bi->Description);  // full width, no terminator
    std::snprintf(bi->Originator, sizeof bi->Originator, "Originator X");
    std::snprintf(bi->OriginatorReference, sizeof bi->OriginatorReference, "DEABCKOR000000001");
    // Date and time are copied without a terminator, 10 and 8 characters, so the checks below
    // build strings of explicit length.
    std::memcpy(bi->OriginationDate, "2021-03-04", 10);
    std::memcpy(bi->OriginationTime, "05:06:07", 8);
    // Needs 40 bits, so a writer or reader that dropped the upper 32-bit half would turn it into
    // 0xDCBA9876 and fail.
    bi->TimeReference = 0xFEDCBA9876ull;
    std::memcpy(bi->UMID, "0123456789", 10);
    // Marks a byte at the far end of the fixed record, to show that the reserved area is carried
    // through and not just zero-filled.
    bi->Reserved[189] = 0x77;
    si->si_State |= kSsBroadcast;
    SetHistory(si, "A=ANALOGUE,M=stereo\r\n");
    // Copied before saving, so the comparisons use the values set here even if the save touches
    // the live record.
    const BroadcastInfo written = *bi;
    const std::string path = folder + "round.wav";
    ASSERT_EQ(SaveWaveFile(path.c_str(), pi), 1);

    SampleInfo* back = ReadInto(path, "reader");
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->si_State & kSsBroadcast);
    const BroadcastInfo* r = back->si_Extension->sie_Broadcast;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::memcmp(r->Description, written.Description, 256), 0);
    EXPECT_STREQ(r->Originator, "Originator X");
    EXPECT_STREQ(r->OriginatorReference, "DEABCKOR000000001");
    EXPECT_EQ(std::string(r->OriginationDate, 10), "2021-03-04");
    EXPECT_EQ(std::string(r->OriginationTime, 8), "05:06:07");
    EXPECT_EQ(r->TimeReference, 0xFEDCBA9876ull);
    // The test does not set Version itself; the file is expected to carry 1.
    EXPECT_EQ(r->Version, 1);
    EXPECT_EQ(std::memcmp(r->UMID, written.UMID, 64), 0);
    EXPECT_EQ(r->Reserved[189], 0x77);
    EXPECT_EQ(History(back), "A=ANALOGUE,M=stereo\r\n");

    // With the range layer, the time-stamped range gives the time reference.
    svc::markers::Patch().TimeStampedPosition = [](ProjektInfo*) -> int64_t { return 96000; };
    ASSERT_EQ(SaveWaveFile(path.c_str(), pi), 1);
    EXPECT_EQ(ReadInto(path, "reader2")->si_Extension->sie_Broadcast->TimeReference, 96000u);
    // A position of -1 reads back as 0: neither the negative number nor the 0xFEDCBA9876 set
    // earlier reaches the file.
    svc::markers::Patch().TimeStampedPosition = [](ProjektInfo*) -> int64_t { return -1; };
    ASSERT_EQ(SaveWaveFile(path.c_str(), pi), 1);
    EXPECT_EQ(ReadInto(path, "reader3")->si_Extension->sie_Broadcast->TimeReference, 0u);
}

TEST_F(Broadcast, ReadsTheRecordLibsndfileWrites) {
    const std::string path = folder + "lib.wav";
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    SF_BROADCAST_INFO bext{};
    std::snprintf(bext.description, sizeof bext.description, "From the other tool");
    std::snprintf(bext.originator, sizeof bext.originator, "libsndfile");
    // The library splits the 64-bit time reference in two: 0x12 << 32 | 0x89ABCDEF = 0x1289ABCDEF,
    // the value expected below.
    bext.time_reference_low = 0x89ABCDEF;
    bext.time_reference_high = 0x12;
    const char history[] = "A=PCM,F=48000,W=16,M=mono\r\n";
    std::memcpy(bext.coding_history, history, sizeof history - 1);
    bext.coding_history_size = sizeof history - 1;
    // libsndfile takes the broadcast record before any audio is written, so this call has to come
    // ahead of sf_write_short.
    ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    std::vector<short> silence(4800, 0);
    sf_write_short(f, silence.data(), sf_count_t(silence.size()));
    sf_close(f);

    SampleInfo* si = ReadInto(path, "reader");
    ASSERT_NE(si, nullptr);
    ASSERT_TRUE(si->si_State & kSsBroadcast);
    const BroadcastInfo* r = si->si_Extension->sie_Broadcast;
    EXPECT_STREQ(r->Description, "From the other tool");
    EXPECT_STREQ(r->Originator, "libsndfile");
    // The file runs at 48000 and the reading project at 44100, yet the value is unchanged: reading
    // does not rescale the time reference, while CopyBroadcastInfo does.
    EXPECT_EQ(r->TimeReference, 0x1289ABCDEFull);
    // Compares just the front, because libsndfile can add a coding history line of its own.
    EXPECT_EQ(History(si).substr(0, sizeof history - 1), history);
}

TEST_F(Broadcast, ChunkOfExactly602BytesHasNoHistoryAndDamagedChunksStayInside) {
    std::vector<uint8_t> fixed(602, 0);
    std::memcpy(fixed.data(), "short one", 9);
    WriteBytes(folder + "602.wav", MakeWav(10, {{"bext", fixed}}));
    SampleInfo* si = ReadInto(folder + "602.wav", "a");
    ASSERT_TRUE(si->si_State & kSsBroadcast);
    EXPECT_STREQ(si->si_Extension->sie_Broadcast->Description, "short one");
    // With no bytes after the fixed 602 the history pointer stays null; no empty string is
    // allocated.
    EXPECT_EQ(si->si_Extension->sie_CodingHistory, nullptr);

    // A chunk shorter than the record fills its front; one that claims more than the file
    // holds is not read past the end.
    WriteBytes(folder + "short.wav", MakeWav(10, {{"bext", std::vector<uint8_t>(40, 'x')}}));
    si = ReadInto(folder + "short.wav", "b");
    EXPECT_EQ(std::string(si->si_Extension->sie_Broadcast->Description, 40), std::string(40, 'x'));
    EXPECT_EQ(si->si_Extension->sie_Broadcast->Description[40], 0);
    std::vector<uint8_t> bytes = MakeWav(10, {{"bext", std::vector<uint8_t>(700, 'h')}});
    // The bext chunk is last and its 700 bytes need no pad, so its size field is the four bytes
    // just before the data.
    const size_t sizeAt = bytes.size() - 700 - 4;
    // The field holds 700 = 0x2BC; setting its highest byte makes it 0x700002BC.
    bytes[sizeAt + 3] = 0x70;  // the chunk now claims about 1.8 GB
    WriteBytes(folder + "huge.wav", bytes);
    si = ReadInto(folder + "huge.wav", "c");
    ASSERT_NE(si, nullptr);
    // The file really holds 700 - 602 = 98 bytes past the fixed record, so a longer history would
    // mean reading beyond the data.
    EXPECT_LE(History(si).size(), 98u);
}

TEST_F(Broadcast, CodingHistoryLineRules) {
    ProjektInfo* pi = Make("hist", 1, 100, 48000);
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = FirstTrack(pi);
    const std::string line = "A=PCM,F=48000,W=16,M=mono,T=Koravant software\r\n";
    // The cases pin down when a line break goes in before the new line: none for an empty or
    // two-character history, CR LF from three characters on, and no second break when the text
    // already ends with one.
    struct Case { const char* before; std::string after; } cases[] = {
        {"", line},
        {"ab", "ab" + line},
        {"abc", "abc\r\n" + line},
        {"old line\r\n", "old line\r\n" + line},
    };
    for (const Case& c : cases) {
        // Starts each case from its own text, so lines added in the previous case do not carry
        // over.
        SetHistory(si, c.before);
        AppendCodingHistory(pi);
        AppendCodingHistory(pi);  // the same line once
        EXPECT_EQ(History(si), c.after) << "history '" << c.before << "'";
        EXPECT_TRUE(si->si_State & kSsBroadcast);
    }
}

TEST_F(Broadcast, CopyScalesTheTimeReferenceToTheTargetRate) {
    ProjektInfo* from = Make("from", 1, 100, 48000);
    ProjektInfo* to = Make("to", 1, 100, 44100);
    ASSERT_TRUE(from && to);
    BroadcastInfo* bi = GetTrackBroadcast(FirstTrack(from));
    std::snprintf(bi->Description, sizeof bi->Description, "copied");
    // 480000 frames at 48000 Hz are 10 seconds, which is 441000 frames at the target's 44100 Hz.
    bi->TimeReference = 480000;
    SetHistory(FirstTrack(from), "A=PCM,F=48000,W=16,M=mono,T=Koravant software\r\n");
    ASSERT_EQ(CopyBroadcastInfo(from, to), 1);
    SampleInfo* t = FirstTrack(to);
    EXPECT_STREQ(t->si_Extension->sie_Broadcast->Description, "copied");
    EXPECT_EQ(t->si_Extension->sie_Broadcast->TimeReference, 441000u);
    // The source history is kept in front, and a line describing the target's own format follows.
    // The lines differ in rate, so the rule against repeating a line does not apply.
    EXPECT_EQ(History(t), "A=PCM,F=48000,W=16,M=mono,T=Koravant software\r\n"
                          "A=PCM,F=44100,W=16,M=mono,T=Koravant software\r\n");
    EXPECT_TRUE(t->si_State & kSsBroadcast);
}

TEST_F(Broadcast, NoBwfExportLeavesTheChunksOut) {
    ProjektInfo* pi = Make("plain", 1, 100);
    SampleInfo* si = FirstTrack(pi);
    std::snprintf(GetTrackBroadcast(si)->Description, 256, "not written");
    si->si_State |= kSsBroadcast;
    settings.Set("Setup/NoBWFExport", 1);
    // Peak writing is switched on deliberately: the missing "levl" chunk then shows that the
    // export switch overrides it.
    settings.Set("Factors/Flags6", kBwfWritePeaks);
    const std::string path = folder + "plain.wav";
    ASSERT_EQ(SaveWaveFile(path.c_str(), pi), 1);
    kortest::RiffFile riff = kortest::ReadRiff(path, "WAVE");
    EXPECT_TRUE(riff.errors.empty());
    const std::vector<std::string> ids = riff.root.ChildIds();
    // Guards the two indexed reads that follow.
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], "fmt ");
    EXPECT_EQ(ids[1], "data");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "bext") + std::count(ids.begin(), ids.end(), "levl"), 0)
        << "the marker chunks follow the data, no broadcast chunk";
    char p[kSamplePathBuffer];
    std::snprintf(p, sizeof p, "%s", (folder + "scratch.bin").c_str());
    // Calls the chunk writer directly as well: it must return 0, put no bytes in the file and
    // build no chunk store on the track. The file size is taken after closing the handle.
    plat::MmioHandle h = OpenMmioFile(p, kOfCreate | kOfReadWrite, 0);
    EXPECT_EQ(WriteBroadcastChunks(pi, si, h, 0), 0);
    CloseMmioFile(h);
    EXPECT_EQ(plat::FileSize(p), 0);
    EXPECT_EQ(si->si_Extension->sie_ExtraChunks, nullptr);
}

TEST_F(Broadcast, NewTracksTakeTheDefaults) {
    // The settings must be in place before Make, because the new track picks up its defaults while
    // the project is created.
    settings.Set("Special/BroadcastDescription", "Default description");
    settings.Set("Special/BroadcastOriginator", "Studio B");
    settings.Set("Factors/Flags5", 0x100);
    ProjektInfo* pi = Make("defaults", 1, 100);
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = FirstTrack(pi);
    const BroadcastInfo* bi = si->si_Extension->sie_Broadcast;
    ASSERT_NE(bi, nullptr);
    EXPECT_STREQ(bi->Description, "Default description");
    EXPECT_STREQ(bi->Originator, "Studio B");
    // Date and time depend on the clock, so just their separators are checked.
    EXPECT_EQ(bi->OriginationDate[4], '-');
    EXPECT_EQ(bi->OriginationTime[2], ':');
    EXPECT_EQ(std::string(bi->OriginatorReference + 5, 3), "KOR");
    // Positions 17 to 31 fill the 32-byte field to its end, leaving no room for a terminator, so
    // the characters are tested one by one. The cast keeps isdigit away from negative values.
    for (int i = 17; i < 32; ++i) EXPECT_TRUE(std::isdigit(uint8_t(bi->OriginatorReference[i]))) << i;
    EXPECT_TRUE(si->si_State & kSsBroadcast);
    EXPECT_EQ(History(si), "A=PCM,F=44100,W=16,M=mono,T=Koravant software\r\n");
}

// Writes overview values (16-bit scale) into level 1 of the track.
void FillOverview(SampleInfo* si, const std::function<float(int64_t)>& value) {
    // si_Size counts the values of all channels, interleaved, so in a stereo track an even index
    // is left and an odd one right.
    SampleInfo* sub = si->si_SubSample;
    VPointer* vp = CreateSamplePointer(sub, 0, kVpWrite, "TEST", __LINE__, 0);
    for (int64_t i = 0; i < sub->si_Size; ++i) WriteSampleFwd(vp, value(i));
    FreeVPointer(vp, "TEST", __LINE__);
}

TEST_F(Broadcast, PeakEnvelopeGoesIntoTheTrackStoreAndBackIntoAnOverview) {
    settings.Set("Factors/Flags6", kBwfWritePeaks | kBwfReadPeaks);
    // 256 * 40 = 10240 frames make 80 overview runs of 128 but 40 peak blocks of 256, so each peak
    // must combine two runs.
    ProjektInfo* pi = Make("levl", 2, 256 * 40);
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = FirstTrack(pi);
    ASSERT_NE(si->si_SubSample, nullptr);
    ASSERT_EQ(si->si_SubSample->si_Size, 160);  // 80 runs of 128 frames, left and right
    pi->pi_State &= ~kPsBuildOverview;
    // Left values are 100, 102, 104 and so on, right values 1001, 1003, 1005. The separate ranges
    // expose swapped channels, and the steady rise shows which run was chosen.
    FillOverview(si, [](int64_t i) { return float((i % 2 ? 1000 : 100) + i); });
    GetTrackBroadcast(si);
    char p[kSamplePathBuffer];
    std::snprintf(p, sizeof p, "%s", (folder + "scratch.bin").c_str());
    plat::MmioHandle h = OpenMmioFile(p, kOfCreate | kOfReadWrite, 0);
    ASSERT_EQ(WriteBroadcastChunks(pi, si, h, 0), 1);
    CloseMmioFile(h);

    SIExtension* e = si->si_Extension;
    ASSERT_NE(e->sie_ExtraChunks, nullptr);
    // A copy, since the second write below may replace the track's store.
    const std::vector<uint8_t> store(e->sie_ExtraChunks, e->sie_ExtraChunks + e->sie_ExtraChunksLength);
    ASSERT_EQ(std::string(store.begin(), store.begin() + 4), "levl");
    // Offsets count from the chunk id, so header fields sit at 8 plus their offset in the data.
    auto u32 = [&](size_t at) { return uint32_t(store[at]) | store[at + 1] << 8 | store[at + 2] << 16 | uint32_t(store[at + 3]) << 24; };
    auto u16 = [&](size_t at) { return uint32_t(store[at]) | store[at + 1] << 8; };
    // 120 header bytes plus 40 peak frames * 2 channels * 2 bytes = 280.
    EXPECT_EQ(u32(4), 120u + 2 * 80);
    EXPECT_EQ(u32(8 + 4), 2u);     // format
    EXPECT_EQ(u32(8 + 8), 1u);     // points per value
    EXPECT_EQ(u32(8 + 12), 256u);  // block size
    EXPECT_EQ(u32(8 + 16), 2u);    // channels
    EXPECT_EQ(u32(8 + 20), 40u);   // peak frames
    EXPECT_EQ(u32(8 + 28), 128u);
    // Peaks start at 8 + 120 = 128, four bytes per stereo frame. Frame 0 covers left values 100
    // and 102 and right values 1001 and 1003, so it holds 204 and 2006.
    for (uint32_t k = 0; k < 40; ++k) {
        // The larger of the two runs of each channel, doubled.
        EXPECT_EQ(u16(128 + 4 * k), 2 * (100 + 4 * k + 2)) << k;
        EXPECT_EQ(u16(128 + 4 * k + 2), 2 * (1000 + 4 * k + 3)) << k;
    }
    // Written again: one levl chunk, not two.
    h = OpenMmioFile(p, kOfCreate | kOfReadWrite, 0);
    WriteBroadcastChunks(pi, si, h, 0);
    CloseMmioFile(h);
    EXPECT_EQ(e->sie_ExtraChunksLength, int32_t(store.size()));

    // A file carrying the chunk fills the overview of a track whose overview is out of date.
    std::vector<uint8_t> levl(store.begin() + 8, store.end());
    // The id and size were cut off above because Append writes them again. The audio in this file
    // matches neither the length nor the channels of the reading project; just its chunks are
    // used.
    WriteBytes(folder + "levl.wav", MakeWav(100, {{"bext", std::vector<uint8_t>(602, 0)}, {"levl", levl}}));
    ProjektInfo* reader = Make("reader", 2, 256 * 40);
    SampleInfo* rs = FirstTrack(reader);
    // Zeroed first, so the values checked below can have come from nowhere but the file.
    FillOverview(rs, [](int64_t) { return 0.0f; });
    reader->pi_Flags |= kPfOverviewStale;
    std::snprintf(p, sizeof p, "%s", (folder + "levl.wav").c_str());
    h = OpenMmioFile(p, kOfRead, 0);
    ASSERT_EQ(ReadBroadcastChunks(reader, rs, h), 1);
    CloseMmioFile(h);
    EXPECT_FALSE(reader->pi_Flags & kPfOverviewStale);
    const std::vector<float> ov = TrackValues(rs->si_SubSample);
    ASSERT_EQ(ov.size(), 160u);
    // 80 overview positions per channel over 40 peak frames: each frame serves two.
    for (size_t k = 0; k < 80; ++k) {
        EXPECT_EQ(ov[2 * k], float(100 + 4 * (k / 2) + 2)) << k;
        EXPECT_EQ(ov[2 * k + 1], float(1000 + 4 * (k / 2) + 3)) << k;
    }
}

TEST_F(Broadcast, PeakEnvelopeWithTwoPointsAndOneChannelServesBothChannels) {
    settings.Set("Factors/Flags6", kBwfReadPeaks);
    std::vector<uint8_t> levl(120, 0);
    // Offsets here count from the start of the chunk data, without the 8 bytes of id and size.
    auto put = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) levl[at + i] = uint8_t(v >> (8 * i)); };
    put(4, 1);    // 8-bit peaks
    put(8, 2);    // two points per value
    put(12, 256);
    put(16, 1);   // one channel
    put(20, 4);   // four frames
    put(28, 128);
    // The pairs are 1 and 5, 11 and 15, 21 and 25, 31 and 35. The reader must take the larger of
    // each pair.
    for (uint8_t k = 0; k < 4; ++k) {
        levl.push_back(uint8_t(10 * k + 1));
        levl.push_back(uint8_t(10 * k + 5));  // the larger point
    }
    WriteBytes(folder + "points.wav", MakeWav(100, {{"levl", levl}}));
    ProjektInfo* pi = nullptr;
    SampleInfo* si = nullptr;
    {
        // 512 / 128 = 4 positions per channel meet 4 peak frames, so each frame serves one
        // position. The spread follows the ratio of these counts: going by the block size of 256,
        // each frame would serve two.
        pi = Make("points", 2, 512);  // 4 overview positions per channel
        si = FirstTrack(pi);
        pi->pi_Flags |= kPfOverviewStale;
        char p[kSamplePathBuffer];
        std::snprintf(p, sizeof p, "%s", (folder + "points.wav").c_str());
        plat::MmioHandle h = OpenMmioFile(p, kOfRead, 0);
        ReadBroadcastChunks(pi, si, h);
        CloseMmioFile(h);
    }
    const std::vector<float> ov = TrackValues(si->si_SubSample);
    ASSERT_EQ(ov.size(), 8u);
    for (size_t k = 0; k < 4; ++k) {
        // An 8-bit peak is scaled by 128, so 5 becomes 640 and 35 becomes 4480. That is 256 to
        // reach 16 bits, then the same halving that 16-bit peaks get.
        EXPECT_EQ(ov[2 * k], float((10 * k + 5) * 128)) << k;
        EXPECT_EQ(ov[2 * k + 1], float((10 * k + 5) * 128)) << k;
    }
}

TEST_F(Broadcast, ImpossiblePeakEnvelopeHeadersAreIgnored) {
    settings.Set("Factors/Flags6", kBwfReadPeaks);
    // In order: no frames, three points per value, three channels, an unknown format, and no
    // points.
    struct Bad { uint32_t format, points, channels, frames; } cases[] = {
        {2, 1, 1, 0}, {2, 3, 1, 4}, {2, 1, 3, 4}, {5, 1, 1, 4}, {2, 0, 1, 4},
    };
    for (const Bad& c : cases) {
        std::vector<uint8_t> levl(120, 0);
        auto put = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) levl[at + i] = uint8_t(v >> (8 * i)); };
        put(4, c.format);
        put(8, c.points);
        put(16, c.channels);
        put(20, c.frames);
        put(28, 128);
        // 64 bytes are more than any of these headers asks for (at most 4 * 3 * 2 = 24), so
        // running out of data cannot be why a case is refused.
        levl.resize(120 + 64, 0xFF);
        WriteBytes(folder + "bad.wav", MakeWav(100, {{"levl", levl}}));
        ProjektInfo* pi = Make("bad", 1, 512);
        pi->pi_Flags |= kPfOverviewStale;
        // A known filler: if peaks were taken from the 0xFF bytes, some 7 would be overwritten.
        FillOverview(FirstTrack(pi), [](int64_t) { return 7.0f; });
        char p[kSamplePathBuffer];
        std::snprintf(p, sizeof p, "%s", (folder + "bad.wav").c_str());
        plat::MmioHandle h = OpenMmioFile(p, kOfRead, 0);
        ReadBroadcastChunks(pi, FirstTrack(pi), h);
        CloseMmioFile(h);
        // The flag has to stay set, so the overview still counts as out of date after a refused
        // chunk.
        EXPECT_TRUE(pi->pi_Flags & kPfOverviewStale) << c.format << " " << c.points << " " << c.channels;
        for (float v : TrackValues(FirstTrack(pi)->si_SubSample)) EXPECT_EQ(v, 7.0f);
        // Deleted here because each case makes its own project. Make pushed it last, so pop_back
        // removes exactly this entry and TearDown does not delete it again.
        DeleteProjekt(pi);
        projects.pop_back();
    }
}

} // namespace
