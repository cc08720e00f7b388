// The sample and project lifecycle: samples in RAM and in files made, written, grown,
// shrunk, reopened and deleted (files checked by outside readers), projects with tracks and
// overview levels made and deleted, and the refusals that keep stored names inside a
// project's folders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Memory.h"
#include "core/PageCache.h"
#include "core/SampleFile.h"
#include "core/WaveHeader.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/VPointer.h"
#include "core/services/AnalysisService.h"
#include "support/Services.h"
#include "platform/base/File.h"

namespace {

// The data kinds as plain values, so that they combine with the format flags.
constexpr uint32_t kRam = 1, kFile = 2, kExisting = 6;

// A file that cannot be opened gives an empty string, the same as an empty file, so callers
// compare against the expected content.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The command goes through the shell with its error output dropped; a tool that fails without
// printing gives an empty string. Callers put paths in single quotes.
std::string RunCommand(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

bool HaveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// "Frames      : 123" of sndfile-info, -1 when missing.
long InfoField(const std::string& info, const std::string& key) {
    // The leading line break ties the key to the start of a line, so the same word inside another
    // line is not taken. Base 0 lets strtol read decimal counts as well as values printed with 0x.
    const size_t at = info.find("\n" + key);
    if (at == std::string::npos) return -1;
    const size_t colon = info.find(':', at);
    return std::strtol(info.c_str() + colon + 1, nullptr, 0);
}

// A value pattern in the 16-bit scale, and what a sample of `bits` keeps of it.
float Pattern(int64_t i) { return float((i * 37) % 20000 - 10000); }
// Eight bits keep the value divided by 256 and cut toward zero: -10000 / 256 is -39.06, kept as
// -39 and read back as -9984. The other depths hold the pattern exactly, since it consists of
// whole numbers from -10000 to 9999.
float Kept(int32_t bits, float v) { return bits <= 8 ? float(int32_t(v / 256.0f)) * 256.0f : v; }

void WriteValues(SampleInfo* si, int64_t from, int64_t to) {
    // Writes the half-open range [from, to). The values may still sit in dirty cache pages on
    // return, so a test that needs them in the file has to get the pages written first.
    VPointer* vp = CreateSamplePointer(si, uint32_t(from), kVpWrite, __FILE__, __LINE__, 0);
    ASSERT_NE(nullptr, vp);
    for (int64_t i = from; i < to; ++i) WriteSampleFwd16(vp, Pattern(i));
    FreeVPointer(vp, __FILE__, __LINE__);
}

// Values of [0, patternEnd) follow the pattern, those of [patternEnd, si_Size) are silence.
void ExpectValues(SampleInfo* si, int64_t patternEnd, const std::string& what) {
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
    ASSERT_NE(nullptr, vp);
    // Holds the index of the first mismatch and ends the loop there; -1 means that none was found.
    // One report per call replaces thousands of failures.
    int64_t bad = -1;
    for (int64_t i = 0; i < si->si_Size && bad < 0; ++i) {
        const float want = i < patternEnd ? Kept(si->si_Bits, Pattern(i)) : 0.0f;
        if (ReadSampleFwd16(vp) != want) bad = i;
    }
    FreeVPointer(vp, __FILE__, __LINE__);
    EXPECT_EQ(-1, bad) << what << ": first wrong value";
}

std::vector<int32_t> BlockBytes(SampleInfo* si) {
    std::vector<int32_t> out;
    for (ListNode* n = ListFirst(&si->si_BlockList); n; n = ListNext(n)) out.push_back(FromNode<BlockEntry>(n)->be_Bytes);
    return out;
}

// The blocks tile the data without gaps, every one full but the last.
void ExpectTiling(SampleInfo* si) {
    // Block starts and ends count samples, while be_Bytes and be_PhysStart count bytes. The
    // physical start leaves out the header, so the same rule holds for RAM, headerless and WAV
    // samples.
    int64_t at = 0;
    int32_t count = 0;
    for (ListNode* n = ListFirst(&si->si_BlockList); n; n = ListNext(n), ++count) {
        auto* be = FromNode<BlockEntry>(n);
        ASSERT_EQ(at, be->be_Start);
        ASSERT_EQ(int64_t(be->be_End - be->be_Start) * si->si_SampleBytes, be->be_Bytes);
        ASSERT_EQ(int64_t(be->be_Start) * si->si_SampleBytes, be->be_PhysStart);
        if (ListNext(n)) {
            ASSERT_EQ(kBlockBytes, be->be_Bytes);
        }
        at = be->be_End;
    }
    // Reaching si_Size shows that the last, perhaps shorter, block ends with the data, and the
    // count must agree with the one kept in the sample.
    EXPECT_EQ(si->si_Size, at);
    EXPECT_EQ(si->si_Blocks, count);
}

// Gives each test its own folders and an empty page cache, while Global is made once and shared.
// Its project counters carry over from test to test, so a test has to delete the projects it makes
// or the counts expected by a later one are wrong.
class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        if (!Global) CreateGlobalInfo();
        FreeAllPages();
        // A small limit, so that the longer files do not fit in the cache and pages have to be
        // written out and read again.
        Global->sb_MaxPages = 8;
        data_ = kortest::MakeTempFolder("korlifedata");
        setenv("KORAVANT_DATA_DIR", data_.c_str(), 1);
        // Runs after the data folder has been put into the environment; TearDown calls it once
        // more after removing the variable.
        InitShadowFolder();
        folder_ = kortest::MakeTempFolder("korlife");
        ASSERT_FALSE(folder_.empty());
        kortest::ClearCrashLog();
    }
    void TearDown() override {
        kortest::ResetServices();
        CurrentProjekt = nullptr;
        // The pages go before the folders are removed, and the error_code overloads below keep a
        // failed removal from throwing.
        FreeAllPages();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        std::filesystem::remove_all(data_, ec);
        unsetenv("KORAVANT_DATA_DIR");
        InitShadowFolder();
    }
    // The sample's file handle, reopened read-only: its writes fail from here on.
    static bool ReopenReadOnly(SampleInfo* si, const char* path) {
        SIExtension* e = si->si_Extension;
        CloseMmioFile(e->FilePointer);
        char name[kSamplePathBuffer];
        std::snprintf(name, sizeof name, "%s", path);
        e->FilePointer = OpenMmioFile(name, kOfRead, 0);
        return e->FilePointer != nullptr;
    }
    static NewSampleParams Params(uint32_t format, int32_t bits, int64_t frames) {
        // Fields not set here stay zero. The length is in frames, so a stereo sample ends up with
        // twice as many samples.
        NewSampleParams p{};
        p.np_Format = format;
        p.np_Bits = bits;
        p.np_Length = frames;
        return p;
    }
    // A project in folder_ + sub (made), named `name`.
    ProjektInfo* MakeProjekt(uint32_t format, int32_t tracks, int64_t length, const char* name, int32_t kind = 1,
                             const std::string& sub = "proj", int32_t vipType = 0, const char* source = "") {
        const std::string f = folder_ + sub;
        plat::CreateFolders(f.c_str());
        // np_Name and np_Folder are pointers, so the text lives in members of the fixture and not
        // in locals. The next call overwrites both buffers.
        std::snprintf(name_, sizeof name_, "%s", name);
        std::snprintf(folderBuf_, sizeof folderBuf_, "%s", f.c_str());
        NewProjectParams p{};
        p.np_Length = length;
        p.np_Bits = 16;
        p.np_Format = format;
        std::snprintf(p.np_SourcePath, sizeof p.np_SourcePath, "%s", source);
        p.np_Tracks = tracks;
        p.np_Name = name_;
        p.np_Folder = folderBuf_;
        p.np_Kind = kind;
        p.np_Rate = 44100;
        p.np_VipType = vipType;
        // Zero-based: the third track is the first to carry the flag that the VIP test looks for.
        p.np_FirstFlaggedTrack = 2;
        return CreateProjekt(&p);
    }
    std::string data_, folder_;
    char name_[kMaxPath];
    char folderBuf_[kMaxPath];
};

// 40000 stereo frames are 80000 samples or 160000 bytes: two full blocks of 65536 and one of
// 28928.
TEST_F(LifecycleTest, StereoRamSampleTilesInFullBlocks) {
    NewSampleParams p = Params(kRam | kSfStereo, 16, 40000);
    SampleInfo* si = CreateSample(nullptr, &p, nullptr, 1);
    ASSERT_NE(nullptr, si);
    EXPECT_EQ(80000, si->si_Size);
    EXPECT_EQ(2, si->si_Channels);
    EXPECT_EQ((std::vector<int32_t>{65536, 65536, 28928}), BlockBytes(si));
    EXPECT_EQ(uint32_t(kTfDefault), si->si_Flags);
    EXPECT_EQ(32767, si->si_Volume);
    ExpectValues(si, 0, "new RAM sample is silent");
    EXPECT_EQ(1, DeleteSample(nullptr, si));
}

// Every format, in RAM and in a WAV file: written, grown across blocks, shrunk to a block
// boundary and into a block, grown by filling the last block, then read back; the file as
// outside readers see it, and opened again as an existing file.
TEST_F(LifecycleTest, SamplesRoundTripInRamAndWaveFiles) {
    // A missing tool fails the test instead of skipping it, because without outside readers the
    // files would be checked by the code that wrote them.
    ASSERT_TRUE(HaveTool("sndfile-info")) << "sndfile-info (package sndfile-programs) is not installed";
    ASSERT_TRUE(HaveTool("soxi")) << "soxi (package sox) is not installed";
    // sndFormat is compared with the number on the Format line of sndfile-info, encoding with the
    // text that soxi -e prints.
    struct Format { int32_t bits; long sndFormat; const char* encoding; };
    const Format formats[] = {{8, 0x010005, "Unsigned Integer PCM"},
                              {16, 0x010002, "Signed Integer PCM"},
                              {24, 0x010006, "Floating Point PCM"},  // float values in four bytes
                              {32, 0x010006, "Floating Point PCM"}};
    for (const Format& f : formats)
        for (int32_t channels : {1, 2})
            for (bool file : {false, true}) {
                const std::string what = std::to_string(f.bits) + " bits, " + std::to_string(channels) + " ch, " +
                                         (file ? "file" : "RAM");
                SCOPED_TRACE(what);
                const uint32_t chan = channels == 2 ? kSfStereo : kSfMono;
                char path[kMaxPath];
                std::snprintf(path, sizeof path, "%st%d_%d.WAV", folder_.c_str(), f.bits, channels);
                // Dividing the frames by the channels gives mono and stereo the same 200000
                // samples, so the sizes below fit both.
                NewSampleParams p = Params((file ? kFile | kSfWave : kRam) | chan, f.bits, 200000 / channels);
                SampleInfo* si = CreateSample(nullptr, &p, path, 1);
                ASSERT_NE(nullptr, si);
                // Params sets no rate. This one has to reach the file header, where the reopened
                // sample is expected to show it.
                si->si_Rate = 44100;
                const int32_t sb = si->si_SampleBytes;
                // Samples per block: 65536 for 8 bits, 32768 for 16 bits and 16384 for the two
                // formats stored in four bytes.
                const int64_t bv = kBlockBytes / sb;
                auto fileLength = [&] { return plat::FileSize(path) - 44; };
                ExpectTiling(si);
                if (file) {
                    EXPECT_EQ(200000 * sb, fileLength());
                }
                ExpectValues(si, 0, "new sample is silent");

                WriteValues(si, 0, 200000);
                // Growing starts inside a partly filled block. With 16 bits, 200000 samples are
                // six full blocks and 3392 more, so the seventh has to be filled up before further
                // blocks follow. The new size is even, which keeps stereo frames complete.
                ASSERT_EQ(1, SetSampleSize(si, 270002, 0, 0));
                ExpectTiling(si);
                WriteValues(si, 200000, 270002);
                ExpectValues(si, 270002, "grown");
                if (file) {
                    EXPECT_EQ(270002 * sb, fileLength());
                }

                ASSERT_EQ(1, SetSampleSize(si, 2 * bv, 0, 0));  // the block that starts there goes
                EXPECT_EQ(2, si->si_Blocks);
                // Cuts into the second block, which stays but becomes shorter.
                ASSERT_EQ(1, SetSampleSize(si, 2 * bv - 1000, 0, 0));
                EXPECT_EQ(2, si->si_Blocks);
                ASSERT_EQ(1, SetSampleSize(si, 2 * bv - 400, 0, 0));  // fills the last block
                EXPECT_EQ((std::vector<int32_t>{kBlockBytes, int32_t((bv - 400) * sb)}), BlockBytes(si));
                ExpectTiling(si);
                // The last 600 samples were cut off and then regained. They must read as silence;
                // the pattern values they held before must not come back.
                ExpectValues(si, 2 * bv - 1000, "shrunk and grown");
                // Asking for the present size succeeds and changes nothing.
                EXPECT_EQ(1, SetSampleSize(si, si->si_Size, 0, 0));
                const int64_t n = si->si_Size;
                if (file) {
                    EXPECT_EQ(n * sb, fileLength());
                }
                // Deleting the sample closes its file but leaves it on disk, which the outside
                // readers depend on from here on.
                ASSERT_EQ(1, DeleteSample(nullptr, si));
                if (!file) continue;

                if (f.bits == 8) {  // unsigned on disk
                    // The stored byte is the signed value plus 128. Sample 0 is -10000, kept as
                    // -39, so byte 44 of the file must be 89.
                    const std::string bytes = ReadAll(path);
                    for (int64_t i : {int64_t(0), int64_t(5), int64_t(777)})
                        EXPECT_EQ(uint8_t(int8_t(Kept(8, Pattern(i)) / 256) + 128), uint8_t(bytes[size_t(44 + i)]));
                }
                const std::string info = RunCommand(std::string("sndfile-info '") + path + "'");
                // Both tools count frames, so the sample count is divided by the channels.
                EXPECT_EQ(n / channels, InfoField(info, "Frames")) << info;
                EXPECT_EQ(channels, InfoField(info, "Channels")) << info;
                EXPECT_EQ(f.sndFormat, InfoField(info, "Format")) << info;
                EXPECT_EQ(n / channels, std::atol(RunCommand(std::string("soxi -s '") + path + "'").c_str()));
                EXPECT_NE(std::string::npos, RunCommand(std::string("soxi -e '") + path + "'").find(f.encoding));
                // Opened as existing, the sample takes its values from the file: the data offset,
                // the chunk size and the rate were written when the first sample was deleted.
                NewSampleParams again = Params(kExisting | kSfWave | chan, f.bits, n / channels);
                SampleInfo* back = CreateSample(nullptr, &again, path, 1);
                ASSERT_NE(nullptr, back);
                EXPECT_EQ(44, back->si_Extension->sie_DataOffset);
                EXPECT_EQ(uint32_t(n * sb), back->si_Extension->sie_DataChunk.cksize);
                EXPECT_EQ(44100u, back->si_Extension->sie_WaveFormat.wf_SamplesPerSec);
                ExpectValues(back, 2 * bv - 1000, "reopened");
                // After the reopening the sample must still have a handle, since the deletion
                // below works on the same file.
                EXPECT_EQ(1, ReOpenSampleFile(back));
                EXPECT_NE(nullptr, back->si_Extension->FilePointer);
                EXPECT_EQ(1, DeleteSample(nullptr, back));
            }
}

// Pages of the cache that name a record. The record may be freed: only its address is compared.
int32_t PagesNaming(const void* record) {
    int32_t n = 0;
    for (ListNode* node = ListFirst(&Global->sb_PageList); node; node = ListNext(node))
        n += FromNode<PageEntry>(node)->pe_SI == record;
    return n;
}

// A deleted track leaves no page naming its record, which is kept for the next record made: a
// file track's page that could not be written stays through the page release and must still
// come off. A RAM track, written and read, never takes a page at all, so its delete walks none.
TEST_F(LifecycleTest, ADeletedTrackLeavesNoPageNamingItsRecord) {
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%spaged.WAV", folder_.c_str());
    // 98304 samples of two bytes make three blocks. The 2000 values written below touch just the
    // first.
    NewSampleParams fp = Params(kFile | kSfWave | kSfMono, 16, 3 * kBlockBytes / 2);
    SampleInfo* file = CreateSample(nullptr, &fp, path, 1);
    ASSERT_NE(nullptr, file);
    WriteValues(file, 0, 2000);
    ASSERT_GT(PagesNaming(file), 0);
    // The file is read-only from here: the dirty page cannot be written and is not released.
    ASSERT_TRUE(ReopenReadOnly(file, path));
    // The result is not checked, since the page cannot be written. What counts is that the page no
    // longer names the record; the freed pointer serves as an address to compare.
    DeleteSample(nullptr, file);
    EXPECT_EQ(0, PagesNaming(file));

    NewSampleParams rp = Params(kRam | kSfMono, 16, 3 * kBlockBytes / 2);
    SampleInfo* ram = CreateSample(nullptr, &rp, nullptr, 1);
    // This sample may get the record just given back. A page still naming that address would then
    // seem to belong to the RAM track and be counted below.
    ASSERT_NE(nullptr, ram);
    WriteValues(ram, 0, 2000);
    ExpectValues(ram, 2000, "ram");
    EXPECT_EQ(0, PagesNaming(ram));
    EXPECT_EQ(1, DeleteSample(nullptr, ram));
    EXPECT_EQ(0, PagesNaming(ram));
}

TEST_F(LifecycleTest, AFailedHeaderWriteIsReportedAsFailure) {
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%sro.WAV", folder_.c_str());
    NewSampleParams p = Params(kFile | kSfWave | kSfMono, 16, 100);
    SampleInfo* si = CreateSample(nullptr, &p, path, 1);
    ASSERT_NE(nullptr, si);
    ASSERT_TRUE(ReopenReadOnly(si, path));
    // Called directly, the failure shows in the return value. The deletion that follows meets the
    // same failure on its own path and must record it in the log.
    EXPECT_EQ(0, FinishWaveFile(si, nullptr, -1));
    DeleteSample(nullptr, si);
    EXPECT_NE(std::string::npos, kortest::ReadCrashLog().find("FinishWaveFile failed in FreeSampleData"));
}

TEST_F(LifecycleTest, HeaderlessFileFollowsTheSampleLength) {
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%sraw.S0", folder_.c_str());
    NewSampleParams p = Params(kFile | kSfMono, 16, 1000);
    SampleInfo* si = CreateSample(nullptr, &p, path, 1);
    ASSERT_NE(nullptr, si);
    // Without kSfWave there is no header, so 1000 samples are exactly 2000 bytes and sample i sits
    // at byte 2 * i.
    EXPECT_EQ(2000, plat::FileSize(path));
    WriteValues(si, 0, 1000);
    ASSERT_EQ(1, SetSampleSize(si, 40000, 0, 0));
    EXPECT_EQ(80000, plat::FileSize(path));
    ASSERT_EQ(1, SetSampleSize(si, 500, 0, 0));
    EXPECT_EQ(1000, plat::FileSize(path));
    // The sample now claims 600 values while the file holds 500, and the deletion below must not
    // lengthen the file either.
    ASSERT_EQ(1, SetSampleSize(si, 600, 0, 1));  // keep file: the length stays
    EXPECT_EQ(1000, plat::FileSize(path));
    // A negative size is refused with a log line and leaves the sample usable, as the deletion and
    // the file check after it show.
    EXPECT_EQ(0, SetSampleSize(si, -1, 0, 0));
    EXPECT_NE(std::string::npos, kortest::ReadCrashLog().find("NewSize<0 in SetSampleSize"));
    EXPECT_EQ(1, DeleteSample(nullptr, si));
    const std::string bytes = ReadAll(path);
    ASSERT_EQ(1000u, bytes.size());
    int16_t v;
    // Sample 321 lies below the shortest length, 500, so its value 1877 must have survived both
    // the growing and the shrinking.
    std::memcpy(&v, bytes.data() + 2 * 321, 2);
    EXPECT_EQ(int16_t(Pattern(321)), v);
}

TEST_F(LifecycleTest, FailedCreationsLeaveFilesAsTheyWere) {
    // Collects the message boxes, so that the test can check their text and needs nobody to answer
    // them.
    kortest::RecordingUser user;
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%smissing/x.WAV", folder_.c_str());
    NewSampleParams p = Params(kFile | kSfWave | kSfMono, 16, 100);
    EXPECT_EQ(nullptr, CreateSample(nullptr, &p, path, 1));
    ASSERT_EQ(1u, user.boxes.size());
    EXPECT_NE(std::string::npos, user.boxes[0].text.find("Can't create the file:"));
    EXPECT_NE(std::string::npos, user.boxes[0].text.find(path));

    // A file too long for one file length: the existing file keeps its content.
    std::snprintf(path, sizeof path, "%skeep.S0", folder_.c_str());
    plat::AppendToFile(path, "keepme", 6);
    // 0x48000000 samples of two bytes are 2415919104 bytes, more than a signed 32-bit length can
    // hold.
    NewSampleParams huge = Params(kFile | kSfMono, 16, 0x48000000);
    EXPECT_EQ(nullptr, CreateSample(nullptr, &huge, path, 1));
    EXPECT_EQ("keepme", ReadAll(path));
    int files = 0;
    // A count of one shows that the refused creation left no temporary file beside the old one.
    for (auto& entry : std::filesystem::directory_iterator(folder_)) files += entry.is_regular_file();
    EXPECT_EQ(1, files);

    // Made over an existing file: the new file takes its place only when complete.
    NewSampleParams ok = Params(kFile | kSfMono, 16, 10);
    SampleInfo* si = CreateSample(nullptr, &ok, path, 1);
    ASSERT_NE(nullptr, si);
    EXPECT_STREQ(path, si->si_Extension->sie_Path);
    // Ten samples of two bytes: the 6 bytes of the old content have been replaced and not
    // extended.
    EXPECT_EQ(20, plat::FileSize(path));
    DeleteSample(nullptr, si);
}

TEST_F(LifecycleTest, StoredNamesOutsideTheProjectAreRefused) {
    ProjektInfo* pi = MakeProjekt(kRam | kSfMono, 1, 100, "r.RAP");
    ASSERT_NE(nullptr, pi);
    const std::string victim = folder_ + "victim.S0";
    plat::AppendToFile(victim.c_str(), "victim", 6);
    // The same file named in two ways: by climbing out of the project folder, and by an absolute
    // path that never enters it.
    const std::string names[] = {std::string(pi->pi_Folder) + "/../victim.S0", victim};
    for (const std::string& name : names) {
        kortest::ClearCrashLog();
        char path[kMaxPath];
        std::snprintf(path, sizeof path, "%s", name.c_str());
        NewSampleParams p = Params(kFile | kSfMono, 16, 100);
        EXPECT_EQ(nullptr, CreateSample(pi, &p, path, 1)) << name;
        EXPECT_EQ("victim", ReadAll(victim));
        EXPECT_NE(std::string::npos, kortest::ReadCrashLog().find("outside the project folders")) << name;
        // Opened, it is only read.
        NewSampleParams existing = Params(kExisting | kSfMono, 16, 3);
        SampleInfo* si = CreateSample(pi, &existing, path, 1);
        ASSERT_NE(nullptr, si);
        EXPECT_NE(0u, si->si_Flags & kTfReadOnly);
        DeleteSample(pi, si);
    }
    EXPECT_EQ(1, DeleteProjekt(pi));
}

TEST_F(LifecycleTest, DeletingAProjectDeletesOnlyItsOwnFiles) {
    ProjektInfo* pi = MakeProjekt(kFile | kSfMono, 2, 3000, "song.HDP");
    ASSERT_NE(nullptr, pi);
    // pi_Folder has no slash at its end. A file-backed project keeps two files per track in it,
    // the samples in .S and the overview in .H, numbered from 0.
    const std::string f = std::string(pi->pi_Folder) + "/";
    for (const char* n : {"song.S0", "song.S1", "song.H0", "song.H1"})
        EXPECT_TRUE(plat::FileExists((f + n).c_str())) << n;
    pi->pi_Flags |= kPfDeleteSampleFiles;
    EXPECT_EQ(1, DeleteProjekt(pi));
    for (const char* n : {"song.S0", "song.S1", "song.H0", "song.H1"})
        EXPECT_FALSE(plat::FileExists((f + n).c_str())) << n;

    // Names that point elsewhere: a "../" project name and an absolute track path.
    pi = MakeProjekt(kFile | kSfMono, 1, 3000, "song.HDP");
    ASSERT_NE(nullptr, pi);
    const std::string victim1 = folder_ + "victim.HDP", victim2 = folder_ + "elsewhere.S0";
    plat::AppendToFile(victim1.c_str(), "v1", 2);
    plat::AppendToFile(victim2.c_str(), "v2", 2);
    // Both names are changed after the project was made, so the check has to happen at deletion; a
    // check at creation would have seen the good names.
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "../victim.HDP");
    std::snprintf(FirstTrack(pi)->si_Extension->sie_Path, kMaxPath, "%s", victim2.c_str());
    pi->pi_Flags |= kPfDeleteSampleFiles;
    kortest::ClearCrashLog();
    // The 0 tells the caller that something was refused, and the log names the reason.
    EXPECT_EQ(0, DeleteProjekt(pi));
    EXPECT_EQ("v1", ReadAll(victim1));
    EXPECT_EQ("v2", ReadAll(victim2));
    EXPECT_NE(std::string::npos, kortest::ReadCrashLog().find("File outside the project folders not deleted"));

    // With the folder flag the emptied folder goes too.
    pi = MakeProjekt(kFile | kSfMono, 1, 3000, "gone.HDP", 1, "gone");
    ASSERT_NE(nullptr, pi);
    // Copied first, because the project record must not be read after DeleteProjekt.
    const std::string gone = pi->pi_Folder;
    pi->pi_Flags |= kPfDeleteFolder;
    EXPECT_EQ(1, DeleteProjekt(pi));
    EXPECT_FALSE(plat::FileExists(gone.c_str()));
}

TEST_F(LifecycleTest, WaveProjectsHaveTracksAndOverviewLevels) {
    ProjektInfo* pi = MakeProjekt(kRam | kSfMono | kSfMonoTrack, 2, 100000, "ram.RAP");
    ASSERT_NE(nullptr, pi);
    EXPECT_EQ(1, Global->sb_Projekts);
    EXPECT_STREQ(".RAP", pi->pi_TrackExt);
    EXPECT_EQ(100000, pi->pi_Length);
    EXPECT_EQ(120.0, pi->pi_Tempo);
    // 44100 samples a second times 60, divided by 120 beats a minute, is 22050 samples per beat.
    EXPECT_EQ(44100 * 60 / 120.0, pi->pi_SamplesPerBeat);
    EXPECT_EQ(1, pi->pi_Untouched);
    EXPECT_STREQ("Center", pi->pi_Surround.sl_SpeakerName[4]);
    EXPECT_EQ(222, pi->pi_Surround.sl_Y[0]);
    EXPECT_EQ(443, pi->pi_Surround.sl_Y[2]);
    const char* names[] = {"M:  1", "M:  2"};
    int32_t t = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++t) {
        auto* si = FromNode<SampleInfo>(n);
        EXPECT_STREQ(names[t], si->si_Name);
        EXPECT_EQ(t, si_TrackIndex(si));
        EXPECT_EQ(44100, si->si_Rate);
        ASSERT_NE(nullptr, si->si_SubSample);
        ASSERT_NE(nullptr, si->si_SubSample->si_SubSample);
        // One level 1 value stands for 128 samples and one level 2 value for 128 * 128 = 16384.
        // Divisions round down: 100000 samples give 781 and 6 values, and a shorter rest at the
        // end gets none.
        EXPECT_EQ(100000 / 128, si->si_SubSample->si_Size);
        EXPECT_EQ(100000 / 16384, si->si_SubSample->si_SubSample->si_Size);
        EXPECT_EQ(1, si->si_SubSample->si_PeakLevel);
        EXPECT_EQ(2, si->si_SubSample->si_SubSample->si_PeakLevel);
        // The low four bits of the format hold the storage kind, and the levels of a RAM track
        // must be in RAM too.
        EXPECT_EQ(kRam, si->si_SubSample->si_SubSample->si_Format & 0xF);
    }
    EXPECT_EQ(2, t);
    // The track grows with its levels.
    SampleInfo* first = FirstTrack(pi);
    // Resizing the track alone must carry its chain of levels along, here to 1562 and 12 values.
    ASSERT_EQ(1, SetSampleSize(first, 200000, 0, 0));
    EXPECT_EQ(200000 / 128, first->si_SubSample->si_Size);
    EXPECT_EQ(200000 / 16384, first->si_SubSample->si_SubSample->si_Size);

    SampleInfo* copy = CreateSampleWithPeaks(pi, first, 2);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(first->si_Size, copy->si_Size);
    ASSERT_NE(nullptr, copy->si_SubSample);
    EXPECT_EQ(first->si_Size / 16384, copy->si_SubSample->si_SubSample->si_Size);
    // The values are written after the copy was made, so the copy can match only through
    // CopyTrackContent.
    WriteValues(first, 0, first->si_Size);
    EXPECT_EQ(1, CopyTrackContent(pi, first, copy));
    ExpectValues(copy, copy->si_Size, "copied track");
    DeleteOneSample(pi, copy);

    // Three globals are pointed at the project on purpose: deletion has to clear them, or they
    // would keep the address of a freed record.
    Global->sb_CurrentWave = pi;
    Global->sb_OtherProjekt = pi;
    CurrentProjekt = pi;
    EXPECT_EQ(1, DeleteProjekt(pi));
    EXPECT_EQ(nullptr, Global->sb_CurrentWave);
    EXPECT_EQ(nullptr, Global->sb_OtherProjekt);
    EXPECT_EQ(nullptr, CurrentProjekt);
    EXPECT_EQ(0, Global->sb_Projekts);
    EXPECT_EQ(0, DeleteProjekt(nullptr));
    EXPECT_NE(std::string::npos, kortest::ReadCrashLog().find("No PI in DeleteProjekt"));
}

TEST_F(LifecycleTest, FileBackedProjectNamedWavBecomesHdpAndIsFoundAgain) {
    ProjektInfo* pi = MakeProjekt(kFile | kSfWave | kSfMono, 1, 5000, "song.wav");
    ASSERT_NE(nullptr, pi);
    EXPECT_STREQ("song.HDP", pi->pi_Name);
    const std::string f = std::string(pi->pi_Folder) + "/";
    EXPECT_STREQ((f + "song.WAV").c_str(), FirstTrack(pi)->si_Extension->sie_Path);
    // An overview file has no header: 5000 / 128 gives 39 values of two bytes, 78 bytes.
    EXPECT_EQ(5000 / 128 * 2, plat::FileSize((f + "song.H0").c_str()));
    // Asking for it again (by its source file) gives the open project.
    EXPECT_EQ(pi, MakeProjekt(kFile | kSfWave | kSfMono, 1, 5000, "song.wav", 1, "proj", 0, (f + "song.WAV").c_str()));
    EXPECT_EQ(1, Global->sb_Projekts);

    // Trailing chunks kept from the file go back after the data; marker chunks are written anew.
    SampleInfo* si = FirstTrack(pi);
    // Each chunk is a four-letter name, a four-byte little-endian length and the data, so these
    // are 8 + 4 and 8 + 2 bytes. The explicit lengths are needed because the literals contain zero
    // bytes, at which a plain conversion would stop.
    const std::string kept = std::string("own \4\0\0\0keep", 12) + std::string("cue \2\0\0\0cc", 10);
    si->si_Extension->sie_ExtraChunksLength = int32_t(kept.size());
    // The buffer is handed over to the sample; the test does not free it.
    si->si_Extension->sie_ExtraChunks = static_cast<uint8_t*>(MyGlobalAlloc(int32_t(kept.size()), 9));
    std::memcpy(si->si_Extension->sie_ExtraChunks, kept.data(), kept.size());
    pi->pi_Flags |= kPfWriteChunksOnClose;
    EXPECT_EQ(1, DeleteProjekt(pi));
    const std::string bytes = ReadAll(f + "song.WAV");
    // 5000 samples take 10000 bytes, and just the 12 bytes of the first chunk follow them. The
    // kept cue chunk is dropped, and the test has set no markers from which a new one could be
    // made.
    EXPECT_EQ(size_t(44 + 10000 + 12), bytes.size());
    EXPECT_EQ(std::string("own \4\0\0\0keep", 12), bytes.substr(44 + 10000));
    ASSERT_TRUE(HaveTool("sndfile-info")) << "sndfile-info (package sndfile-programs) is not installed";
    EXPECT_EQ(5000, InfoField(RunCommand("sndfile-info '" + f + "song.WAV'"), "Frames"));
}

TEST_F(LifecycleTest, VipTracksFollowTheLayoutType) {
    ProjektInfo* vip = MakeProjekt(kRam, 4, 500000, "v.VIP", 2, "vip", 2);
    ASSERT_NE(nullptr, vip);
    EXPECT_EQ(1, Global->sb_PLProjekts);
    EXPECT_NE(0u, vip->pi_State & kPsVip);
    EXPECT_STREQ(".VIP", vip->pi_TrackExt);
    EXPECT_EQ(500000, vip->pi_Length);
    struct Want { const char* name; int32_t pan; uint32_t format; uint32_t flagged; };
    // Tracks alternate between left and right, panned fully to their side. The flag begins at
    // index 2, the np_FirstFlaggedTrack that MakeProjekt passes.
    const Want want[] = {{"L:  1", -32768, 0x801, 0}, {"R:  2", 32767, 0x1001, 0},
                         {"L:  3", -32768, 0x801, 1}, {"R:  4", 32767, 0x1001, 1}};
    int32_t t = 0;
    for (ListNode* n = ListFirst(&vip->pi_Tracks); n; n = ListNext(n), ++t) {
        auto* si = FromNode<SampleInfo>(n);
        EXPECT_STREQ(want[t].name, si->si_Name);
        EXPECT_EQ(want[t].pan, si->si_Pan);
        EXPECT_EQ(want[t].format, si->si_Format);
        EXPECT_EQ(want[t].flagged, si->si_Flags & kTfFirstFlagged);
        EXPECT_EQ(10, si->si_Size);  // VIP tracks hold no audio of their own
        EXPECT_EQ(nullptr, si->si_SubSample);
    }
    EXPECT_EQ(4, t);
    EXPECT_EQ(nullptr, MakeProjekt(kRam, 1, 100, "bad.VIP", 2, "vip", 11));  // no layout: no project
    // The failed creation must not have changed the count of open VIP projects.
    EXPECT_EQ(1, Global->sb_PLProjekts);
    EXPECT_EQ(1, DeleteProjekt(vip));
    EXPECT_EQ(0, Global->sb_PLProjekts);
}

TEST_F(LifecycleTest, ClosingAVipClosesTheHiddenWaveProjectsOnlyItUsed) {
    ProjektInfo* unused = MakeProjekt(kRam | kSfMono, 1, 1000, "a.RAP");
    ProjektInfo* used = MakeProjekt(kRam | kSfMono, 1, 1000, "b.RAP");
    ProjektInfo* vip = MakeProjekt(kRam, 1, 1000, "v.VIP", 2, "vip", 9);
    ASSERT_TRUE(unused && used && vip);
    // The lock marks the track as used, which is enough for CloseProjekt to refuse its project.
    LockSample(FirstTrack(used));
    EXPECT_EQ(kCloseInUse, CloseProjekt(used, 0));
    // Deleting the VIP also closes wave projects that nothing uses. The unlocked one goes, while
    // the locked one has to stay open until its lock is released.
    EXPECT_EQ(1, DeleteProjekt(vip));
    EXPECT_EQ(0, IsProjektOpen(unused));
    EXPECT_EQ(1, IsProjektOpen(used));
    UnLockSample(FirstTrack(used));
    EXPECT_EQ(kCloseDone, CloseProjekt(used, 0));
    // The project is gone by now, so its pointer is passed only to be looked up among the open
    // projects, and the call reports that it is not there.
    EXPECT_EQ(kCloseNotOpen, CloseProjekt(used, 0));
    EXPECT_EQ(0, Global->sb_Projekts);
}

int32_t g_Requested;
void CountRequest(SampleInfo*) { ++g_Requested; }

TEST_F(LifecycleTest, LongExistingFilesLeaveTheirOverviewToTheBackground) {
    // Requests are merely counted, so no background work runs during the test. The ResetServices
    // call in TearDown takes the counter out again.
    svc::analysis::Patch().RequestTrackGraphicData = CountRequest;
    // The shorter file is built at once (no longer marked), the longer one handed over.
    struct Case { int64_t samples; int32_t requested; bool marked; };
    // The limit lies somewhere between the two lengths. The mark in pi_State has to agree with the
    // request, as it tells that the overview is still to be built.
    const Case cases[] = {{3000000, 1, true}, {2000000, 0, false}};
    for (const Case& c : cases) {
        g_Requested = 0;
        const std::string sub = "ex" + std::to_string(c.samples);
        plat::CreateFolders((folder_ + sub).c_str());
        const std::string source = folder_ + sub + "/long.S0";
        plat::RawFile f;
        ASSERT_TRUE(f.Open(source.c_str(), plat::RawFile::kWrite, true, true));
        // SetLength alone makes the samples: a file extended this way reads as zeros, so millions
        // of silent values need no writing.
        ASSERT_TRUE(f.SetLength(c.samples * 2));
        f.Close();
        ProjektInfo* pi = MakeProjekt(kExisting | kSfMono, 1, c.samples, "long.HDP", 1, sub);
        ASSERT_NE(nullptr, pi) << c.samples;
        EXPECT_EQ(c.requested, g_Requested) << c.samples;
        EXPECT_EQ(c.marked, (pi->pi_State & kPsBuildOverview) != 0) << c.samples;
        EXPECT_EQ(0, pi->pi_Untouched);
        // The overview file has its full length even when the building is left to the background:
        // 3000000 / 128 is 23437 values or 46874 bytes, and 2000000 samples give 31250 bytes.
        EXPECT_EQ(c.samples / 128 * 2, plat::FileSize((folder_ + sub + "/long.H0").c_str()));
        EXPECT_EQ(1, PeakFileMatchesSample(FirstTrack(pi), (folder_ + sub + "/long.H0").c_str()));
        DeleteProjekt(pi);
    }
}

// An overview file of the right length is taken only when its values are the samples' peaks;
// a stale one (the samples changed since) is built anew, here in the background.
TEST_F(LifecycleTest, AStaleOverviewFileOfTheRightLengthIsRebuilt) {
    svc::analysis::Patch().RequestTrackGraphicData = CountRequest;
    // The longer length of the test above, so that a rebuild shows up as a request that can be
    // counted.
    constexpr int64_t kSamples = 3000000;
    struct Case { const char* what; int64_t staleValue; int32_t requested; };
    // A staleValue of -1 leaves the overview correct. The other two put the wrong value at index 0
    // and at 23436, the last one, so a comparison that looks at the beginning alone would miss the
    // third case.
    const Case cases[] = {{"matching", -1, 0}, {"stale at the first run", 0, 1}, {"stale at the last run", kSamples / 128 - 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Requested = 0;
        // Adding 1 turns the -1 of the first case into 0 and gives each case a folder of its own.
        const std::string sub = std::string("peak") + std::to_string(c.staleValue + 1);
        plat::CreateFolders((folder_ + sub).c_str());
        plat::RawFile f;
        ASSERT_TRUE(f.Open((folder_ + sub + "/long.S0").c_str(), plat::RawFile::kWrite, true, true));
        ASSERT_TRUE(f.SetLength(kSamples * 2));
        f.Close();
        // The silent samples' overview is all zeros; a stale one has a peak somewhere.
        std::vector<char> peaks(size_t(kSamples / 128 * 2), 0);
        // Overview values take two bytes, so this sets the low byte of the chosen one.
        if (c.staleValue >= 0) peaks[size_t(c.staleValue * 2)] = 100;
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the project looks at it.
        std::ofstream((folder_ + sub + "/long.H0").c_str(), std::ios::binary).write(peaks.data(), std::streamsize(peaks.size()));
        ProjektInfo* pi = MakeProjekt(kExisting | kSfMono, 1, kSamples, "long.HDP", 1, sub);
        ASSERT_NE(nullptr, pi);
        EXPECT_EQ(c.requested, g_Requested);
        EXPECT_EQ(c.requested != 0, (pi->pi_State & kPsBuildOverview) != 0);
        DeleteProjekt(pi);
    }
}

TEST_F(LifecycleTest, TrimPageCacheKeepsTwoPagesOnceNothingIsOpen) {
    // Six pages stay below the limit of 8 set by the fixture, so none is reused while they are
    // made.
    for (int i = 0; i < 6; ++i) ASSERT_NE(nullptr, CreatePageEntry(1));
    ProjektInfo* pi = MakeProjekt(kRam | kSfMono, 1, 10, "t.RAP");
    ASSERT_NE(nullptr, pi);
    TrimPageCache();
    EXPECT_EQ(6, Global->sb_Pages);
    // With a project open, the explicit trim above left all six pages alone. This deletion closes
    // the last project, and its own trim brings the cache down to two.
    DeleteProjekt(pi);  // trims the cache itself
    EXPECT_EQ(2, Global->sb_Pages);
}

TEST_F(LifecycleTest, TrackNames) {
    SampleInfo si{};
    // The track index counts from zero and the names from one, padded so that 0 gives "S:  1" and
    // 9 gives "M: 10". The name for a format without a channel flag shows the index itself. With
    // onlyIfDefault set, a name such as "Vocals" stays, while "S: 99" has the default form and is
    // replaced.
    struct Case { uint32_t format; uint32_t kind; int32_t track; const char* before; int32_t onlyIfDefault; const char* want; };
    const Case cases[] = {
        {kSfStereo, 0, 0, "", 0, "S:  1"},           {kSfMonoTrack, 0, 9, "", 0, "M: 10"},
        {kSfLeft, 0, 2, "", 0, "L:  3"},             {kSfRight, 0, 3, "", 0, "R:  4"},
        {0, 0, 3, "mine", 1, "Igitt:  3"},          {kSfStereo, 0, 4, "Vocals", 1, "Vocals"},
        {kSfStereo, 0, 4, "S: 99", 1, "S:  5"},      {kSfStereo, 2, 0, "", 0, "Bus  1"},
        {kSfStereo, 4, 0, "x", 1, "x"},              {kSfStereo, 4, 0, "", 0, "AUX  1"},
    };
    for (const Case& c : cases) {
        si.si_Format = c.format;
        si.si_StripGroup.sg_Kind = c.kind;
        std::snprintf(si.si_Name, sizeof si.si_Name, "%s", c.before);
        SetTrackName(nullptr, &si, c.track, c.onlyIfDefault);
        EXPECT_STREQ(c.want, si.si_Name);
        // The index is stored in each case, even when the old name is kept.
        EXPECT_EQ(c.track, si_TrackIndex(&si));
    }
}

TEST_F(LifecycleTest, EnvelopeSpanKeepsTheOldValuesOutside) {
    ProjektInfo* pi = MakeProjekt(kRam | kSfMono, 1, 1000, "e.RAP");
    ASSERT_NE(nullptr, pi);
    SampleInfo* si = FirstTrack(pi);
    // Without any points each curve falls back to its own base value: -10000 for curve 2 and the
    // track volume for curve 0.
    EXPECT_EQ(-10000, EnvelopeValueAt(si, 2, 0));
    EXPECT_EQ(si->si_Volume, EnvelopeValueAt(si, 0, 0));
    SetEnvelopeSpan(pi, si, 100, 200, 2, 500);
    EXPECT_EQ(4, si->si_RubberBands[2].rb_Count);
    // The probes sit on both sides of each edge. The old value still holds at 100 and again at
    // 200, and the new one from 101 to 199, so the step takes one sample and needs four points.
    struct Probe { int32_t at, want; };
    const Probe probes[] = {{50, -10000}, {100, -10000}, {101, 500}, {150, 500}, {199, 500}, {200, -10000}, {900, -10000}};
    for (const Probe& p : probes) EXPECT_EQ(p.want, EnvelopeValueAt(si, 2, p.at)) << p.at;
    // A span over the full track has no outside to protect, so the points of the earlier span are
    // removed as well.
    SetEnvelopeSpan(pi, si, 0, 1000, 2, 7);  // the whole length: no edge points
    EXPECT_EQ(0, si->si_RubberBands[2].rb_Count);
    DeleteProjekt(pi);
}

TEST_F(LifecycleTest, RenamedProjectFilesMoveAndStayOpen) {
    ProjektInfo* pi = MakeProjekt(kFile | kSfMono, 1, 3000, "a.HDP");
    ASSERT_NE(nullptr, pi);
    const std::string f = std::string(pi->pi_Folder) + "/";
    WriteValues(FirstTrack(pi), 0, 3000);
    // Gets the values out of the cache and into the file before the file is moved.
    ASSERT_EQ(1, WriteAllPagesForProjekt(pi));
    ASSERT_EQ(1, RenameProjektFiles(pi, "b.HDP"));
    EXPECT_STREQ("b.HDP", pi->pi_Name);
    for (const char* n : {"b.S0", "b.H0"}) EXPECT_TRUE(plat::FileExists((f + n).c_str())) << n;
    for (const char* n : {"a.S0", "a.H0"}) EXPECT_FALSE(plat::FileExists((f + n).c_str())) << n;
    EXPECT_EQ(f + "b.S0", FirstTrack(pi)->si_Extension->sie_Path);
    // Empties the cache for this project, so the values below have to come from the renamed file
    // through its new handle.
    FreeAllPagesForProjekt(pi);
    ExpectValues(FirstTrack(pi), 3000, "after rename");

    char current[kMaxPath], target[kMaxPath];
    plat::AppendToFile((f + "c.S0").c_str(), "x", 1);
    // An existing c.S0 blocks the new name. The check returns 0 and leaves the blocked path in
    // target, so that a caller can name it.
    EXPECT_EQ(0, CheckProjektFileTargets(pi, "c.HDP", 0, current, target));
    EXPECT_EQ(f + "c.S0", target);
    kortest::ClearCrashLog();
    // A refused rename must change nothing: the name stays, the track keeps its open handle, and
    // no file appears outside the project folder.
    EXPECT_EQ(0, RenameProjektFiles(pi, "../esc.HDP"));
    EXPECT_NE(std::string::npos, kortest::ReadCrashLog().find("outside the project folders"));
    EXPECT_FALSE(plat::FileExists((folder_ + "esc.S0").c_str()));
    EXPECT_NE(nullptr, FirstTrack(pi)->si_Extension->FilePointer);
    EXPECT_STREQ("b.HDP", pi->pi_Name);
    DeleteProjekt(pi);
}

} // namespace
