// AIFF and AIFF-C: files of sox and libsndfile read sample for sample as libsndfile reads them,
// our files read back by sox, libsndfile and ffprobe, and the header bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "MediaTestEnv.h"
#include "media/Aiff.h"
#include "media/Exporter.h"
#include "media/ReaderFactory.h"

using namespace mediatest;

namespace {

// One file to read: who writes it, in which format, and the sample width the reader must deliver.
// sfFormat is 0 in the rows sox writes, where it is not used.
struct AiffCase {
    const char* name;
    const char* ext;
    const char* sox;  // sox output options; null: libsndfile writes it (format below)
    int32_t sfFormat;
    int32_t rate, channels;
    int32_t outBits;  // what the reader delivers: 8, 16 or 32 (float)
};

class AiffRead : public ::testing::TestWithParam<AiffCase> {};

// Writes the case's file of 0.3 s of two tones.
std::string MakeFile(const AiffCase& c) {
    const std::string path = Folder() + c.name + c.ext;
    if (c.sox) {
        EXPECT_TRUE(Ok("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " " + c.sox + " '" +
                       path + "' synth 0.3 sine 440 sine 1234 gain -2"));
        return path;
    }
    // Starts zeroed, so the fields not set below do not reach sf_open with random contents.
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = c.channels;
    info.format = c.sfFormat;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    // Evaluated from left to right, so the frames are whole before the channels multiply them:
    // 44100 * 3 / 10 is 13230 frames, and 26460 values for stereo.
    std::vector<float> v(size_t(c.rate * 3 / 10 * c.channels));
    // The sine runs on over the interleaved values, so neighbouring channels differ and swapped
    // channels would be noticed.
    for (size_t i = 0; i < v.size(); ++i) v[i] = 0.8f * float(std::sin(double(i) * 0.01));
    // This call counts frames, not single values, hence the division by the channels.
    sf_writef_float(f, v.data(), sf_count_t(v.size() / size_t(c.channels)));
    sf_close(f);
    return path;
}

// libsndfile's reading of the same file is the reference, both for the length and for each sample.
// Shorts are compared for 8 and 16 bits, floats for the rest.
TEST_P(AiffRead, SamplesAndLengthAsLibsndfileReadsThem) {
    const AiffCase c = GetParam();
    const std::string path = MakeFile(c);
    const Sndfile want = ReadWithSndfile(path);
    ASSERT_TRUE(want.opened);
    Opened r;
    ASSERT_TRUE(OpenReader(path, &r));
    EXPECT_EQ(r.kind, kKindAiff);
    EXPECT_EQ(r.info.ri_Valid, 0xF3u);
    EXPECT_EQ(r.info.ri_Length, want.info.frames);
    EXPECT_EQ(r.info.ri_Format.wf_Rate, uint32_t(c.rate));
    EXPECT_EQ(r.info.ri_Format.wf_Channels, c.channels);
    EXPECT_EQ(r.info.ri_Format.wf_Bits, c.outBits);
    // 3 is the wave format tag of float samples and 1 that of integer PCM.
    EXPECT_EQ(r.info.ri_Format.wf_Tag, c.outBits == 32 ? 3 : 1);
    const std::vector<uint8_t> got = ReadAll(r.reader, r.info, 1000);
    const size_t n = want.floats.size();
    ASSERT_EQ(got.size(), n * size_t(c.outBits / 8));
    // Mismatches are counted and checked once, so a broken decoder gives one failure and not
    // thousands.
    int64_t wrong = 0;
    for (size_t i = 0; i < n; ++i) {
        if (c.outBits == 8) {
            // The reader delivers 8-bit samples unsigned around 128, while libsndfile puts them in
            // the upper byte of a short. A byte of 129 becomes (129 - 128) << 8 = 256.
            wrong += int16_t((int32_t(got[i]) - 128) << 8) != want.shorts[i];
        } else if (c.outBits == 16) {
            wrong += reinterpret_cast<const int16_t*>(got.data())[i] != want.shorts[i];
        } else {
            wrong += reinterpret_cast<const float*>(got.data())[i] != want.floats[i];
        }
    }
    EXPECT_EQ(wrong, 0);

    // Random reads give what the sequential ones gave.
    std::mt19937 rng(7);
    const int32_t align = r.info.ri_Format.wf_BlockAlign;
    for (int i = 0; i < 50; ++i) {
        // Goes up to 9 frames past the end, to cover reads that begin where nothing is left.
        const int64_t pos = int64_t(rng() % uint32_t(r.info.ri_Length + 10));
        std::vector<uint8_t> buf(size_t(rng() % 3000 + 1) * size_t(align));
        int32_t bytes = int32_t(buf.size());
        ASSERT_EQ(r.reader->Read(pos, buf.data(), &bytes, 0), kReaderOk);
        // What is left after pos, held between 0 and the buffer size. For 13230 frames of 4 bytes,
        // position 13225 leaves 20 bytes, and 13235 gives 0 bytes and still kReaderOk.
        const int64_t expect = std::min<int64_t>(int64_t(buf.size()), std::max<int64_t>(0, int64_t(got.size()) - pos * align));
        ASSERT_EQ(bytes, expect) << "at " << pos;
        ASSERT_EQ(std::memcmp(buf.data(), got.data() + pos * align, size_t(bytes)), 0) << "at " << pos;
    }
}

constexpr int32_t kSfAiff = SF_FORMAT_AIFF;
// Files of 8 and 16 bits keep their width, and wider ones, integer or float, are delivered as
// 32-bit float. Little-endian data is covered at 16 and 24 bits.
INSTANTIATE_TEST_SUITE_P(
    Files, AiffRead,
    ::testing::Values(AiffCase{"s8", ".aif", "-b 8", 0, 44100, 1, 8}, AiffCase{"s16", ".aiff", "-b 16", 0, 44100, 2, 16},
                      AiffCase{"s24", ".aif", "-b 24", 0, 48000, 2, 32}, AiffCase{"s32", ".aif", "-b 32", 0, 96000, 1, 32},
                      AiffCase{"fl32", ".aifc", "-e floating-point -b 32", 0, 48000, 2, 32},
                      AiffCase{"fl64", ".aifc", "-e floating-point -b 64", 0, 44100, 1, 32},
                      AiffCase{"sowt16", ".aifc", nullptr, kSfAiff | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 44100, 2, 16},
                      AiffCase{"sowt24", ".aifc", nullptr, kSfAiff | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, 96000, 2, 32},
                      AiffCase{"sf12", ".aif", nullptr, kSfAiff | SF_FORMAT_PCM_S8, 22050, 2, 8},
                      AiffCase{"sffloat", ".aif", nullptr, kSfAiff | SF_FORMAT_FLOAT, 96000, 2, 32}),
    [](const ::testing::TestParamInfo<AiffCase>& info) { return std::string(info.param.name); });

TEST(AiffHeader, ExtendedRatesBothWays) {
    struct Row {
        double rate;
        uint8_t bytes[10];
    };
    // Two bytes of sign and exponent biased by 16383, then a mantissa with its leading 1 written
    // out. For 44100, 0x400E is exponent 15 and 0xAC44 is 44100 itself. 96000 has the mantissa of
    // 48000 and an exponent one higher.
    const Row rows[] = {{44100, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
                        {48000, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
                        {96000, {0x40, 0x0F, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
                        {1, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
                        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};
    for (const Row& r : rows) {
        uint8_t b[10];
        WriteExtended80(r.rate, b);
        EXPECT_EQ(std::memcmp(b, r.bytes, 10), 0) << r.rate;
        EXPECT_EQ(ReadExtended80(r.bytes), r.rate);
    }
    // The 64-bit mantissa holds all 53 bits of a double, so fractions, negative and very large
    // values must come back exactly equal.
    for (double v : {22050.5, 1000000.0, 8000.0, 0.125, -3.5, 1e300}) {
        uint8_t b[10];
        WriteExtended80(v, b);
        EXPECT_EQ(ReadExtended80(b), v);
    }
}

// A 16-bit stereo AIFF of sox, its header bytes at hand for damage.
std::vector<uint8_t> SoxAiff(const std::string& name) {
    const std::string path = Folder() + name;
    EXPECT_TRUE(Ok("sox -n -r 44100 -c 2 -b 16 '" + path + "' synth 0.1 sine 440"));
    return ReadBytes(path);
}

// The search begins behind the 12 bytes of FORM, size and type. A real match is therefore never at
// 0, which leaves 0 free to mean not found.
size_t Find(const std::vector<uint8_t>& b, const char* id) {
    for (size_t i = 12; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], id, 4) == 0) return i;
    return 0;
}

TEST(AiffHeader, BoundsAreCheckedAgainstTheFile) {
    const std::vector<uint8_t> good = SoxAiff("good.aif");
    const size_t comm = Find(good, "COMM"), ssnd = Find(good, "SSND");
    ASSERT_TRUE(comm && ssnd);
    struct Damage {
        const char* name;
        // Offset in the whole file. From the start of COMM, channels are at 8, the frame count at
        // 10, bits at 14 and the rate at 16, stored with the high byte first.
        size_t at;
        std::vector<uint8_t> bytes;
        // Whether the reader must still open the damaged file.
        bool takes;
    };
    // The 2 MHz rate is in extended form: exponent 0x4013 is 20 and 0xF424 is 62500, so the value
    // is 62500 * 2^(20 - 15) = 2000000.
    const Damage cases[] = {
        {"no channels", comm + 8, {0, 0}, false},
        {"65 channels", comm + 8, {0, 65}, false},
        {"64 channels", comm + 8, {0, 64}, true},
        {"rate 0", comm + 16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"rate 2 MHz", comm + 16, {0x40, 0x13, 0xF4, 0x24, 0, 0, 0, 0, 0, 0}, false},
        {"bits 0", comm + 14, {0, 0}, false},
        {"bits 33", comm + 14, {0, 33}, false},
        {"no COMM", comm, {'X', 'X', 'X', 'X'}, false},
        {"no SSND", ssnd, {'X', 'X', 'X', 'X'}, false},
        {"SSND offset past the end", ssnd + 8, {0x7F, 0, 0, 0}, false},
        {"COMM count past SSND", comm + 10, {0x7F, 0xFF, 0xFF, 0xFF}, true},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        // A fresh copy for each row, so one damage does not add to the next.
        std::vector<uint8_t> b = good;
        std::copy(d.bytes.begin(), d.bytes.end(), b.begin() + long(d.at));
        const std::string path = Folder() + "damaged.aif";
        WriteBytes(path, b);
        Opened r;
        EXPECT_EQ(OpenReader(path, &r), d.takes);
        if (d.takes) {
            // Never more frames than SSND holds.
            const int64_t frames = int64_t(good.size() - ssnd - 16) / (r.info.ri_Format.wf_Channels * 2);
            EXPECT_LE(r.info.ri_Length, frames);
            const std::vector<uint8_t> all = ReadAll(r.reader, r.info, 777);
            // The length the reader announces must be what it can really deliver.
            EXPECT_EQ(int64_t(all.size()), r.info.ri_Length * r.info.ri_Format.wf_BlockAlign);
        }
    }
    // A block before the header: the FORM is found behind it.
    std::vector<uint8_t> junk(128 + good.size(), 0x55);
    std::memcpy(junk.data() + 128, good.data(), good.size());
    WriteBytes(Folder() + "junk.aif", junk);
    Opened r;
    ASSERT_TRUE(OpenReader(Folder() + "junk.aif", &r));
    EXPECT_EQ(r.info.ri_Length, 4410);
    // Cut short: only the whole frames that are there.
    std::vector<uint8_t> cut(good.begin(), good.end() - 1001);
    WriteBytes(Folder() + "cut.aif", cut);
    Opened c;
    ASSERT_TRUE(OpenReader(Folder() + "cut.aif", &c));
    EXPECT_EQ(c.info.ri_Length, 4410 - 251);
}

// One export: the samples handed in, the width asked for, and what the finished file must look
// like. An inBits of 32 means float input.
struct ExportCase {
    const char* name;
    int32_t inBits, channels, rate;
    int32_t setBits;  // 0: the exporter's own choice
    int32_t fileBits;
    const char* encoding;  // soxi -e
    // Bytes before the first sample. The float file's header is longer, 114 against 92.
    int32_t header;
};

class AiffExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(AiffExport, OutsideToolsReadOurFiles) {
    const ExportCase c = GetParam();
    const std::string path = Folder() + c.name + ".aif";
    VideoExport2* e = CreateExporter(kKindAiff);
    ASSERT_NE(e, nullptr);
    if (c.setBits) {
        ASSERT_EQ(e->SetOptions(&c.setBits, 4), kReaderOk);
    }
    // The average byte rate is left at 0 here and filled in below from the block size and the
    // rate.
    ReaderWaveFormat in{uint16_t(c.inBits == 32 ? 3 : 1), uint16_t(c.channels), uint32_t(c.rate), 0,
                        uint16_t(c.channels * c.inBits / 8), uint16_t(c.inBits), 0};
    in.wf_AvgBytes = in.wf_BlockAlign * in.wf_Rate;
    ASSERT_EQ(e->SetStreamInfo(&in, 0), kReaderOk);
    ExportDescription d{};
    e->Describe(&d, nullptr);
    // In thousands of bits per second, cut to a whole number, and taken from the width in the
    // file, not of the input: 2 * 44100 * 16 / 1000 gives 1411.
    EXPECT_EQ(d.ed_BitRate, c.channels * c.rate * c.fileBits / 1000);
    // No format is passed, since SetStreamInfo has already given it.
    ASSERT_EQ(OpenExporter(e, path.c_str(), nullptr), kReaderOk);
    const int32_t frames = 10001;  // odd: the SSND chunk is padded
    std::vector<int16_t> pcm(size_t(frames * c.channels));
    std::vector<float> flt(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = int16_t(20000 * std::sin(double(i) * 0.003));
        // Dividing a 16-bit value by a power of two is exact in float, so the samples can be
        // compared for equality later.
        flt[i] = float(pcm[i]) / 32768.0f;
    }
    const void* data = c.inBits == 32 ? static_cast<const void*>(flt.data()) : pcm.data();
    // Written as blocks of 4000, 4000 and 2001 frames. The position counts frames, while the
    // pointer moves by frames times the block size.
    for (int32_t at = 0; at < frames; at += 4000) {
        const int32_t n = std::min(4000, frames - at);
        const uint8_t* p = static_cast<const uint8_t*>(data) + size_t(at) * in.wf_BlockAlign;
        ASSERT_EQ(e->Write(ExportBlock{kExportAudioFrames, at, p, n, nullptr}), kReaderOk);
    }
    // The refused block must leave the export usable: Close still succeeds and the file size below
    // is unchanged by it.
    EXPECT_EQ(e->Write(ExportBlock{3, 0, data, 1, nullptr}), kReaderFailed) << "only audio blocks";
    // The file is read only after Close has succeeded and the exporter is deleted.
    ASSERT_EQ(e->Close(nullptr), kReaderOk);
    delete e;

    const std::vector<uint8_t> bytes = ReadBytes(path);
    const size_t data0 = size_t(c.header);
    const size_t dataBytes = size_t(frames) * size_t(c.channels) * size_t(c.fileBits / 8);
    // For e16 that is 92 + 10001 * 2 * 2 = 40096 bytes.
    EXPECT_EQ(bytes.size(), data0 + dataBytes + (dataBytes & 1));
    EXPECT_EQ(mediatest::Run("soxi -s '" + path + "'"), std::to_string(frames));
    EXPECT_EQ(mediatest::Run("soxi -b '" + path + "'"), std::to_string(c.fileBits));
    EXPECT_EQ(mediatest::Run("soxi -e '" + path + "'"), c.encoding);
    EXPECT_EQ(mediatest::Run("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 '" + path + "'"),
              std::to_string(c.rate) + "," + std::to_string(c.channels));
    const Sndfile s = ReadWithSndfile(path);
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.info.frames, frames);
    int64_t wrong = 0;
    // In the 24-bit and 32-bit files the 16-bit input fills the upper bits, and libsndfile returns
    // those same bits as shorts, so one comparison serves the integer rows.
    for (size_t i = 0; i < pcm.size(); ++i) wrong += c.inBits == 32 ? s.floats[i] != flt[i] : s.shorts[i] != pcm[i];
    EXPECT_EQ(wrong, 0) << "the samples pass unchanged";
    // And our reader takes it back.
    Opened r;
    ASSERT_TRUE(OpenReader(path, &r));
    EXPECT_EQ(r.info.ri_Length, frames);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AiffExport,
    ::testing::Values(ExportCase{"e16", 16, 2, 44100, 0, 16, "Signed Integer PCM", 92},
                      ExportCase{"e24", 16, 2, 48000, 24, 24, "Signed Integer PCM", 92},
                      ExportCase{"e32", 16, 1, 96000, 32, 32, "Signed Integer PCM", 92},
                      ExportCase{"efloat", 32, 2, 44100, 0, 32, "Floating Point PCM", 114}),
    [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

// Checks the written bytes directly, so an error that our writer and reader share cannot hide. The
// input format goes in through the open call this time, not SetStreamInfo.
TEST(AiffExportHeader, FortyEightKilohertzStereo24) {
    const std::string path = Folder() + "h24.aif";
    VideoExport2* e = CreateExporter(kKindAiff);
    const int32_t bits = 24;
    e->SetOptions(&bits, 4);
    ReaderWaveFormat in{1, 2, 48000, 192000, 4, 16, 0};
    ASSERT_EQ(OpenExporter(e, path.c_str(), &in), kReaderOk);
    const int16_t two[4] = {1, -1, 256, -256};
    ASSERT_EQ(e->Write(ExportBlock{kExportAudioFrames, 0, two, 2, nullptr}), kReaderOk);
    ASSERT_EQ(e->Close(nullptr), kReaderOk);
    delete e;
    const std::vector<uint8_t> b = ReadBytes(path);
    // Two frames of two channels at 3 bytes each make 12 bytes behind the header.
    ASSERT_EQ(b.size(), 92u + 12u);
    // COMM follows the 12 bytes of the FORM header: size 18, 2 channels, 2 frames, 24 bits, then
    // 48000 in extended form.
    const uint8_t comm[] = {'C', 'O', 'M', 'M', 0, 0, 0, 18, 0, 2, 0, 0, 0, 2, 0, 24,
                            0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&b[12], comm, sizeof comm), 0);
    // High byte first, with the 16-bit value on top and a zero byte below: 1 is 00 01 00, -1 is FF
    // FF 00, 256 is 01 00 00 and -256 is FF 00 00.
    const uint8_t samples[] = {0, 1, 0, 0xFF, 0xFF, 0, 1, 0, 0, 0xFF, 0, 0};
    EXPECT_EQ(std::memcmp(&b[92], samples, 12), 0);
}

}  // namespace
