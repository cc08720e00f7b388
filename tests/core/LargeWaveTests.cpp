/*
 * Checks how a long WAV sample is spread over several files: data up to the part size stay in the
 * sample's own file, and later stretches of that length go to part files beside it, each behind
 * its own header. The fixture first tests that the temp folder keeps sparse files; MakeWave then
 * opens a sample, writes its header and sets up the part table, in that order. The tests move
 * positions and lengths across the boundary and compare the part table, the files on disk and the
 * format flags. A counter, g_Releases, takes the place of one read-ahead service call.
 */
#include "core/LargeWave.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "SampleFileTestEnv.h"
#include "core/ErrorLog.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/WaveHeader.h"
#include "core/services/ReadAheadService.h"
#include "platform/base/File.h"
#include "support/Services.h"

using namespace kortest;

namespace {

// Equal to 32767 * 65536, so a 65536-byte transfer aligned to its own length fits inside one part.
// With the 44 header bytes a full file has 2147418156 bytes, still below 2^31. The 64-bit type
// matters because the tests form multiples such as 20 * P.
const int64_t P = 2147418112;  // the part size

TEST(LargeWaveNames, PartNamesFollowTheFileExtension) {
    EXPECT_EQ(P, LargeWavePartSize());
    // Part 0 is the sample file and keeps its name. Behind .WAV the part number takes two places
    // (.W01, .W15). An extension that ends in a digit keeps that digit after an unpadded number,
    // so parts 1 and 15 of .WA1 become .W11 and .W151. The W is upper case even for a lower-case
    // path.
    struct Case { const char* path; int32_t part; const char* name; const char* ext; };
    const Case cases[] = {
        {"/d/Take.WAV", 0, "/d/Take.WAV", ".WAV"},   {"/d/Take.WAV", 1, "/d/Take.W01", ".W01"},
        {"/d/Take.WAV", 15, "/d/Take.W15", ".W15"},  {"/d/take.wav", 2, "/d/take.W02", ".W02"},
        {"/d/Take.WA0", 1, "/d/Take.W10", ".W10"},   {"/d/Take.WA0", 15, "/d/Take.W150", ".W150"},
        {"/d/Take.wa1", 1, "/d/Take.W11", ".W11"},   {"/d/Take.WA1", 15, "/d/Take.W151", ".W151"},
        {"/d.x/Take", 3, "/d.x/Take.W03", ".W03"},  // a dot in a folder is no extension
    };
    for (const Case& c : cases) {
        SIExtension ext{};
        std::snprintf(ext.sie_Path, sizeof ext.sie_Path, "%s", c.path);
        char name[kSamplePathBuffer], partExt[8];
        LargeWavePartName(&ext, c.part, name, partExt);
        EXPECT_STREQ(c.name, name) << c.path << " " << c.part;
        EXPECT_STREQ(c.ext, partExt) << c.path << " " << c.part;
    }
}

int32_t g_Releases = 0;
void CountRelease(SampleInfo*) { ++g_Releases; }

// Part files are gigabytes long but hold little: the folder must keep files sparse.
class LargeWaveTest : public FileFolderTest {
protected:
    void SetUp() override {
        FileFolderTest::SetUp();
        const std::string probe = Path("sparse.probe");
        const int fd = open(probe.c_str(), O_RDWR | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        struct stat st {};
        // One byte is written about 6 GiB into an empty file. st_blocks counts units of 512 bytes,
        // so less than 64 MiB in use means that the gap took no storage. A failed pwrite or fstat
        // counts as not sparse, and the test is skipped instead of filling the disk.
        const bool sparse = pwrite(fd, "x", 1, 3 * P) == 1 && fstat(fd, &st) == 0 && st.st_blocks * 512 < (64 << 20);
        close(fd);
        unlink(probe.c_str());
        struct statfs fs {};
        statfs(folder_.c_str(), &fs);
        if (!sparse)
            GTEST_SKIP() << "the temp folder (file system type 0x" << std::hex << fs.f_type
                         << ") does not keep sparse files; part files would need gigabytes";
        g_Releases = 0;
        // Installed after the skip check, but TearDown resets the services in either case, since
        // gtest runs it after a skipped SetUp too.
        svc::readahead::Patch().ReleaseSampleReadAhead = CountRelease;
    }
    void TearDown() override {
        kortest::ResetServices();
        FileFolderTest::TearDown();
    }
    // A new WAV sample file with its part table.
    std::unique_ptr<FileSample> MakeWave(const std::string& name, int32_t bits = 16, int32_t bytes = 2,
                                         int32_t channels = 1) {
        auto s = std::make_unique<FileSample>(Path(name), kSfWave | (channels == 2 ? kSfStereo : kSfMono), bits, bytes,
                                              channels);
        // si_Size counts samples, not bytes: at two bytes each this is 16 * P bytes, enough to
        // span sixteen parts.
        s->si->si_Size = 8 * P;
        EXPECT_TRUE(s->Open(kOfReadWrite | kOfCreate));
        EXPECT_EQ(1, CreateWaveHeader(s->si.get(), s->ext->FilePointer, s->ext->sie_Path));
        EXPECT_EQ(1, InitLargeWaveParts(s->si.get(), 0, 1, 0));
        return s;
    }
    int64_t Size(const std::string& name) { return plat::FileSize(Path(name).c_str()); }
};

TEST_F(LargeWaveTest, WriteAtThePartSizeCreatesPartOne) {
    auto s = MakeWave("Take.WAV");
    SIExtension* e = s->ext.get();
    EXPECT_EQ(44, e->sie_DataOffset);
    EXPECT_EQ(1, e->LargeWaveCount);
    const Bytes data = Pattern(65536, 1);
    // Byte P is the first one beyond part 0, whose range is [0, P). The write therefore has to
    // create part 1, covering [P, 2 * P), before it can store anything.
    EXPECT_EQ(1, WritePosition(s->si.get(), const_cast<uint8_t*>(data.data()), 65536, P));
    EXPECT_EQ(2, e->LargeWaveCount);
    EXPECT_NE(0u, s->si->si_Format & kSfLargeWave);
    EXPECT_EQ(P, e->sie_Parts[1].lwp_Start);
    EXPECT_EQ(2 * P, e->sie_Parts[1].lwp_End);
    EXPECT_STREQ(".W01", e->sie_Parts[1].lwp_Ext);
    CloseMmioFile(e->sie_Parts[1].lwp_Handle);  // flushes; the table opens it again below
    e->sie_Parts[1].lwp_Handle = nullptr;
    EXPECT_EQ(data, ReadFileBytes(Path("Take.W01"), 44, 65536));
    // Part 1 has no handle now although its file exists, so the read below works only if this call
    // opens the file again.
    ASSERT_EQ(1, AddLargeWaveParts(s->si.get(), P, 0, 0));

    Bytes back(65536);
    EXPECT_EQ(1, ReadPosition(s->si.get(), back.data(), 65536, P));
    EXPECT_EQ(data, back);
    int64_t pos = P + 10;
    int32_t length = 100;
    // The return value is the part's index, and the position is rewritten relative to that part: P
    // + 10 becomes 10 in part 1. The length is untouched because 100 bytes fit in what is left of
    // the part.
    EXPECT_EQ(1, FindLargeWavePart(s->si.get(), &pos, &length));
    EXPECT_EQ(10, pos);
    EXPECT_EQ(100, length);

    // A seek that cannot land is logged and the handle (here none) still returned.
    ClearCrashLog();
    // With the handle taken away the seek has no file to work on. The logged target is 144, the
    // position 100 plus the 44 header bytes, while the bytes left in the part, P - 100, are still
    // reported. The handle must go back before the fixture closes the sample.
    plat::MmioHandle own = e->FilePointer;
    e->FilePointer = nullptr;
    int64_t left = 0;
    EXPECT_EQ(nullptr, LargeWave_GetHandle(s->si.get(), 100, &left, 0, nullptr));
    EXPECT_EQ(P - 100, left);
    e->FilePointer = own;
    EXPECT_NE(std::string::npos,
              ReadCrashLog().find("LargeWave_GetHandle seek failed  SeekPos: 144  ResultPos: 0  File: " +
                                  Path("Take.WAV") + " .WAV"));
}

TEST_F(LargeWaveTest, TransfersNearTheBoundary) {
    auto s = MakeWave("Near.WAV");
    SIExtension* e = s->ext.get();
    const Bytes data = Pattern(65536, 2);
    Bytes back(65536);
    // The last page of part 0 stays in the sample file.
    EXPECT_EQ(1, WritePosition(s->si.get(), const_cast<uint8_t*>(data.data()), 65536, P - 65536));
    // The write ends exactly at P, which still belongs to part 0, so that file is full at 44 + P
    // bytes and no part 1 may appear yet.
    EXPECT_EQ(1, e->LargeWaveCount);
    EXPECT_FALSE(plat::FileExists(Path("Near.W01").c_str()));
    EXPECT_EQ(1, ReadPosition(s->si.get(), back.data(), 65536, P - 65536));
    EXPECT_EQ(data, back);
    plat::MmioFlush(e->FilePointer);
    EXPECT_EQ(44 + P, Size("Near.WAV"));

    // A transfer over the boundary is split between the two files.
    EXPECT_EQ(1, WritePosition(s->si.get(), const_cast<uint8_t*>(data.data()), 65536, P - 32768));
    EXPECT_EQ(2, e->LargeWaveCount);
    // The buffer still holds this pattern from the first read; without clearing it the comparison
    // would pass even if nothing were read.
    std::fill(back.begin(), back.end(), 0);
    EXPECT_EQ(1, ReadPosition(s->si.get(), back.data(), 65536, P - 32768));
    EXPECT_EQ(data, back);
    // Both handles are flushed because the checks below read the files by path, past the open
    // handles.
    plat::MmioFlush(e->FilePointer);
    plat::MmioFlush(e->sie_Parts[1].lwp_Handle);
    // The first 32768 bytes end part 0, at file offset 44 + P - 32768; the other 32768 start right
    // behind the header of part 1.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 32768), ReadFileBytes(Path("Near.WAV"), 44 + P - 32768, 32768));
    EXPECT_EQ(Bytes(data.begin() + 32768, data.end()), ReadFileBytes(Path("Near.W01"), 44, 32768));
    int64_t pos = P - 100;
    int32_t length = 65536;
    // The length is cut at the end of the part: from P - 100 just 100 of the 65536 bytes remain,
    // and a caller has to ask again for the rest.
    EXPECT_EQ(0, FindLargeWavePart(s->si.get(), &pos, &length));
    EXPECT_EQ(P - 100, pos);
    EXPECT_EQ(100, length);
}

TEST_F(LargeWaveTest, DataBeyondSixteenPartsFails) {
    auto s = MakeWave("Huge.WAV");
    s->si->si_Size = 20 * P;
    char page[16] = {};
    // Parts have the indexes 0 to 15, so byte 16 * P would need a seventeenth. The write fails and
    // marks the sample with an I/O error, but the sixteen possible parts have been set up by then.
    EXPECT_EQ(0, WritePosition(s->si.get(), page, 16, 16 * P));
    EXPECT_NE(0u, s->si->si_State & kSsIoError);
    EXPECT_EQ(16, s->ext->LargeWaveCount);
    EXPECT_TRUE(plat::FileExists(Path("Huge.W15").c_str()));
    int64_t pos = 16 * P;
    EXPECT_EQ(0, FindLargeWavePart(s->si.get(), &pos, nullptr));
    int64_t left = 0;
    // The last part still works after the failure: 5 bytes into part 15 leave P - 5.
    EXPECT_NE(nullptr, LargeWave_GetHandle(s->si.get(), 15 * P + 5, &left, 0, nullptr));
    EXPECT_EQ(P - 5, left);
    EXPECT_EQ(0, AddLargeWaveParts(s->si.get(), 16 * P, 1, 0));
}

TEST_F(LargeWaveTest, LengthChangesCutDeleteAndAddParts) {
    auto s = MakeWave("Len.WAV");
    SIExtension* e = s->ext.get();
    // The length is in data bytes. 2 * P + 1000 fills parts 0 and 1 and leaves 1000 bytes for part
    // 2, and each file adds its own 44 header bytes.
    EXPECT_EQ(1, SetLargeWaveLength(s->si.get(), 2 * P + 1000));
    EXPECT_EQ(3, e->LargeWaveCount);
    EXPECT_EQ(44 + P, Size("Len.WAV"));
    EXPECT_EQ(44 + P, Size("Len.W01"));
    EXPECT_EQ(44 + 1000, Size("Len.W02"));
    EXPECT_NE(0u, s->si->si_Format & kSfLargeWave);

    EXPECT_EQ(1, SetLargeWaveLength(s->si.get(), 2 * P + 5000));
    EXPECT_EQ(44 + 5000, Size("Len.W02"));

    g_Releases = 0;
    // 1 GiB fits in part 0, so both part files are deleted, the large-wave flag is cleared and the
    // sample file itself is cut. The counter shows one read-ahead release for each dropped part.
    EXPECT_EQ(1, SetLargeWaveLength(s->si.get(), int64_t(1) << 30));
    EXPECT_EQ(1, e->LargeWaveCount);
    EXPECT_FALSE(plat::FileExists(Path("Len.W01").c_str()));
    EXPECT_FALSE(plat::FileExists(Path("Len.W02").c_str()));
    EXPECT_EQ(0u, s->si->si_Format & kSfLargeWave);
    EXPECT_EQ(44 + (int64_t(1) << 30), Size("Len.WAV"));
    EXPECT_EQ(2, g_Releases);
    EXPECT_NE(nullptr, e->FilePointer);
}

// Every file of a split sample reads back as a WAV file with the sizes of the data it holds.
TEST_F(LargeWaveTest, FinishedPartsAreValidWaveFiles) {
    struct Case { int32_t bits, bytes, channels, fileBytes; int64_t size; };
    const Case cases[] = {
        {16, 2, 1, 2, (P + 70000) / 2},
        {24, 4, 2, 4, P / 4 + 20001},  // float values in four bytes: a float file
    };
    for (const Case& c : cases) {
        auto s = MakeWave("Fin" + std::to_string(c.bits) + ".WAV", c.bits, c.bytes, c.channels);
        SIExtension* e = s->ext.get();
        s->si->si_Size = c.size;
        // The lengths come to P + 70000 and P + 80004 bytes, so part 1 holds 70000 and 80004
        // bytes.
        const int64_t dataLength = int64_t(c.fileBytes) * c.size;
        ASSERT_EQ(1, SetLargeWaveLength(s->si.get(), dataLength));
        ASSERT_EQ(2, e->LargeWaveCount);
        char bytes[200] = {1};
        // Starting 100 bytes before the boundary, the 200 bytes fall half into each file.
        EXPECT_EQ(200, WriteSampleData(s->si.get(), bytes, P - 100, 200, 1));
        const std::string ownPath = e->sie_Path;
        plat::MmioHandle ownFile = e->FilePointer;
        EXPECT_EQ(1, CompleteLargeWaveParts(s->si.get(), nullptr));
        // Finishing the parts must leave the sample's own path and handle as they were, because
        // FinishWaveFile works on them next.
        EXPECT_EQ(ownPath, e->sie_Path);
        EXPECT_EQ(ownFile, e->FilePointer);
        EXPECT_EQ(1, FinishWaveFile(s->si.get(), nullptr, -1));
        CloseLargeWaveParts(s->si.get());
        CloseMmioFile(e->FilePointer);
        e->FilePointer = nullptr;

        const int64_t partData = std::min(P, dataLength - P);
        const std::string partPath = ownPath.substr(0, ownPath.size() - 4) + ".W01";
        const std::pair<std::string, int64_t> files[] = {{ownPath, P}, {partPath, partData}};
        for (const auto& [name, dataBytes] : files) {
            EXPECT_EQ(44 + dataBytes, plat::FileSize(name.c_str())) << name;
            // Described as 16-bit mono in both cases, so the stereo and float values expected
            // below can come only from the header that is read.
            FileSample check(name, kSfWave, 16, 2, 1);
            ASSERT_TRUE(check.Open(kOfRead)) << name;
            ASSERT_EQ(1, ReadWaveHeader(check.si.get(), check.ext->FilePointer, name.c_str(), 0)) << name;
            const SIExtension* x = check.ext.get();
            EXPECT_EQ(44, x->sie_DataOffset);
            EXPECT_EQ(uint32_t(dataBytes), x->sie_DataChunk.cksize) << name;
            // The RIFF size counts what follows its own 8-byte chunk header: 36 further header
            // bytes, the data and a pad byte after an odd length. For 70000 data bytes that is
            // 70036.
            EXPECT_EQ(uint32_t(36 + dataBytes + (dataBytes & 1)), x->sie_RiffChunk.cksize) << name;
            const SampleWaveFormat& wf = x->sie_WaveFormat;
            const bool isFloat = c.fileBytes == 4 && c.bits > 16;
            EXPECT_EQ(isFloat ? 3 : 1, wf.wf_FormatTag);
            EXPECT_EQ(c.channels, wf.wf_Channels);
            EXPECT_EQ(uint32_t(44100), wf.wf_SamplesPerSec);
            EXPECT_EQ(isFloat ? 32 : c.bits, wf.wf_BitsPerSample);
            EXPECT_EQ(c.channels * c.fileBytes, wf.wf_BlockAlign) << name;
            EXPECT_EQ(uint32_t(44100 * c.channels * c.fileBytes), wf.wf_AvgBytesPerSec);
        }
    }
}

TEST_F(LargeWaveTest, PartsMoveWithTheSampleFileAndOpenAgain) {
    auto s = MakeWave("Old.WAV");
    SIExtension* e = s->ext.get();
    s->si->si_Size = (P + 65536) / 2;
    const Bytes data = Pattern(65536, 6);
    EXPECT_EQ(1, WritePosition(s->si.get(), const_cast<uint8_t*>(data.data()), 65536, P));
    EXPECT_EQ(1, CompleteLargeWaveParts(s->si.get(), nullptr));
    EXPECT_EQ(1, FinishWaveFile(s->si.get(), nullptr, -1));

    const std::string from = Path("Old.WAV"), to = Path("New.WAV");
    // This moves the sample file alone; the part file still has its old name until
    // RenameLargeWaveParts gets both paths.
    ASSERT_EQ(-1, RenameFileOrCopy(from.c_str(), to.c_str(), 0, 0));
    std::snprintf(e->sie_Path, sizeof e->sie_Path, "%s", to.c_str());
    g_Releases = 0;
    EXPECT_EQ(1, RenameLargeWaveParts(s->si.get(), from.c_str(), to.c_str()));
    EXPECT_GE(g_Releases, 1);
    EXPECT_FALSE(plat::FileExists(Path("Old.W01").c_str()));
    EXPECT_TRUE(plat::FileExists(Path("New.W01").c_str()));
    // Set up again from the existing part header, not recreated.
    EXPECT_EQ(2, e->LargeWaveCount);
    Bytes back(65536);
    EXPECT_EQ(1, ReadPosition(s->si.get(), back.data(), 65536, P));
    EXPECT_EQ(data, back);

    // A part that is missing when the table is set up again fails the lookup beyond part 0.
    CloseLargeWaveParts(s->si.get());
    ASSERT_TRUE(plat::DeleteFile(Path("New.W01").c_str()));
    // Setting up the table succeeds without the missing file and does not create it, so the count
    // drops to 1 and the failure shows up at the read.
    EXPECT_EQ(1, InitLargeWaveParts(s->si.get(), P + 65536, 0, 0));
    EXPECT_EQ(1, e->LargeWaveCount);
    EXPECT_EQ(0, ReadPosition(s->si.get(), back.data(), 65536, P));
}

// Reader samples and files that are not WAV files have no parts and no part files.
TEST_F(FileFolderTest, SamplesWithoutPartsTouchNothing) {
    // For both formats the calls that change parts report success without doing anything, while
    // the lookups find no part: a null handle, index 0 and an unchanged position.
    for (uint32_t format : {kSfWave | kSfReader, 0u}) {
        FileSample s(Path("src.mp3"), format, 16, 2, 1);
        SampleInfo* si = s.si.get();
        si->si_Size = 8 * P;
        EXPECT_EQ(1, InitLargeWaveParts(si, 3 * P, 1, 1));
        EXPECT_EQ(1, AddLargeWaveParts(si, 3 * P, 1, 1));
        EXPECT_EQ(1, SetLargeWaveLength(si, 3 * P));
        EXPECT_EQ(1, CompleteLargeWaveParts(si, nullptr));
        EXPECT_EQ(1, RenameLargeWaveParts(si, Path("src.mp3").c_str(), Path("dst.mp3").c_str()));
        CloseLargeWaveParts(si);
        EXPECT_EQ(nullptr, LargeWave_GetHandle(si, P, nullptr, 1, nullptr));
        int64_t pos = P;
        EXPECT_EQ(0, FindLargeWavePart(si, &pos, nullptr));
        EXPECT_EQ(P, pos);
        EXPECT_EQ(0, s.ext->LargeWaveCount);
        EXPECT_TRUE(std::filesystem::is_empty(folder_)) << format;
    }
}

} // namespace
