// The wave reader and exporter over the codec layer: compressed WAVEs and AVI audio made by
// ffmpeg and sox read as ffmpeg decodes them, 24/32-bit PCM read and written in place across
// part files, and our codec files read back by ffprobe and sox with their exact length.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "MediaTestEnv.h"
#include "core/ProjektLifecycle.h"
#include "core/TestEnv.h"
#include "support/Services.h"
#include "media/CodecLayer.h"
#include "media/Exporter.h"
#include "media/ReaderFactory.h"
#include "media/RuntimeLibrary.h"
#include "media/WaveCodec.h"

using namespace mediatest;

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// The 16-bit samples ffmpeg itself decodes from a file.
std::vector<int16_t> FfmpegDecode(const std::string& path) {
    const std::string raw = path + ".raw";
    EXPECT_TRUE(Ok("ffmpeg -v quiet -y -i '" + path + "' -f s16le -acodec pcm_s16le '" + raw + "'"));
    const std::vector<uint8_t> b = ReadBytes(raw);
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// An A-law file of sox with its format chunk rewritten into the extensible form.
void MakeExtensibleALaw(const std::string& path) {
    const std::string plain = path + ".plain.wav";
    ASSERT_TRUE(Ok("sox -n -r 8000 -c 1 -e a-law '" + plain + "' synth 1.1 sine 440 gain -3"));
    const std::vector<uint8_t> in = ReadBytes(plain);
    std::vector<uint8_t> out(in.begin(), in.begin() + 12);
    for (size_t at = 12; at + 8 <= in.size();) {
        const uint32_t n = Le32(&in[at + 4]);
        if (std::memcmp(&in[at], "fmt ", 4) == 0) {
            const uint8_t fmt[48] = {'f', 'm', 't', ' ', 40, 0, 0, 0, 0xFE, 0xFF, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0,
                                     1, 0, 8, 0, 22, 0, 8, 0, 4, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA,
                                     0, 0x38, 0x9B, 0x71};
            out.insert(out.end(), fmt, fmt + 48);
        } else {
            out.insert(out.end(), in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(std::min<size_t>(in.size(), at + 8 + n + (n & 1))));
        }
        at += 8 + n + (n & 1);
    }
    const uint32_t riff = uint32_t(out.size() - 8);
    std::memcpy(&out[4], &riff, 4);
    WriteBytes(path, out);
}

struct CodecCase {
    const char* name;
    const char* make;  // %o the output; empty: the extensible A-law file
    int32_t rate, channels;
    int64_t frames;    // the length the file's header gives (its "fact" count or the stream's)
    int32_t tolerance; // against ffmpeg's own decode
};

class WaveCodecRead : public ::testing::TestWithParam<CodecCase> {
protected:
    void SetUp() override { kortest::ResetServices(); }
};

TEST_P(WaveCodecRead, FormatLengthAndSamplesAsFfmpegDecodesThem) {
    const CodecCase c = GetParam();
    const bool avi = std::strstr(c.make, ".avi") != nullptr || std::strstr(c.make, "-f avi") != nullptr;
    const std::string path = Folder() + c.name + (avi ? ".avi" : ".wav");
    if (*c.make) {
        std::string cmd = c.make;
        cmd.replace(cmd.find("%o"), 2, "'" + path + "'");
        ASSERT_TRUE(Ok(cmd)) << cmd;
    } else {
        MakeExtensibleALaw(path);
    }
    Opened r;
    ASSERT_TRUE(OpenReader(path, &r)) << c.name;
    EXPECT_EQ(r.kind, kKindWave);
    EXPECT_EQ(r.info.ri_FileKind, kRfWave);
    EXPECT_EQ(r.info.ri_Format.wf_Tag, 1);
    EXPECT_EQ(r.info.ri_Format.wf_Bits, 16);
    EXPECT_EQ(r.info.ri_Format.wf_Rate, uint32_t(c.rate));
    EXPECT_EQ(r.info.ri_Format.wf_Channels, c.channels);
    EXPECT_EQ(r.info.ri_Caps, 0u);
    EXPECT_EQ(r.info.ri_Length, c.frames);

    const std::vector<uint8_t> got = ReadAll(r.reader, r.info, 777);
    ASSERT_EQ(int64_t(got.size()), r.info.ri_Length * r.info.ri_Format.wf_BlockAlign) << "every frame is delivered";
    const std::vector<int16_t> want = FfmpegDecode(path);
    const auto* s = reinterpret_cast<const int16_t*>(got.data());
    const size_t n = std::min(want.size(), got.size() / 2);
    ASSERT_GE(n + size_t(1152 * c.channels), got.size() / 2) << "ffmpeg decodes as much";
    int32_t worst = 0;
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(int32_t(s[i]) - int32_t(want[i])));
    EXPECT_LE(worst, c.tolerance);

    // Random reads give what the sequential ones gave.
    std::mt19937 rng(5);
    const int32_t align = r.info.ri_Format.wf_BlockAlign;
    int32_t apart = 0;
    for (int i = 0; i < 30; ++i) {
        const int64_t pos = int64_t(rng() % uint32_t(r.info.ri_Length));
        std::vector<uint8_t> buf(size_t(rng() % 3000 + 1) * size_t(align));
        int32_t bytes = int32_t(buf.size());
        ASSERT_EQ(r.reader->Read(pos, buf.data(), &bytes, 0), kReaderOk);
        ASSERT_EQ(bytes, std::min<int64_t>(int64_t(buf.size()), int64_t(got.size()) - pos * align)) << "at " << pos;
        const auto* a = reinterpret_cast<const int16_t*>(buf.data());
        const auto* b = reinterpret_cast<const int16_t*>(got.data() + pos * align);
        for (int32_t k = 0; k < bytes / 2; ++k) apart = std::max(apart, std::abs(int32_t(a[k]) - int32_t(b[k])));
    }
    EXPECT_LE(apart, avi ? c.tolerance : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WaveCodecRead,
    ::testing::Values(
        CodecCase{"ima", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=44100:d=1.3 -ac 2 -c:a adpcm_ima_wav %o", 44100, 2,
                  57969, 0},
        CodecCase{"msadpcm", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=1.3 -c:a adpcm_ms %o", 22050, 1, 30540, 0},
        CodecCase{"soxima", "sox -n -r 16000 -c 1 -e ima-adpcm %o synth 1.2 sine 300 gain -3", 16000, 1, 19200, 0},
        CodecCase{"gsm", "sox -n -r 8000 -c 1 -e gsm-full-rate %o synth 1.3 sine 440 gain -3", 8000, 1, 10400, 0},
        CodecCase{"alaw", "sox -n -r 8000 -c 2 -e a-law %o synth 1.1 sine 440 gain -3", 8000, 2, 8800, 0},
        CodecCase{"ulaw", "sox -n -r 11025 -c 1 -e u-law %o synth 1.1 sine 440 gain -3", 11025, 1, 12127, 0},
        CodecCase{"extensible", "", 8000, 1, 8800, 0},
        CodecCase{"avipcm", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=1.3 -ac 2 -c:a pcm_s16le -f avi %o", 22050,
                  2, 28665, 0},
        CodecCase{"avimp3", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=44100:d=1.3 -c:a libmp3lame -b:a 128k -f avi %o",
                  44100, 1, 58752, 2}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

class WaveCodecTest : public ::testing::Test {
protected:
    void SetUp() override { kortest::ResetServices(); }
};

// 24-bit and 32-bit PCM (sox writes them extensible) read as floats in place and written through.
TEST_F(WaveCodecTest, DirectPcmReadsFloatsAndWritesThrough) {
    for (int bits : {24, 32}) {
        const std::string path = Folder() + "direct" + std::to_string(bits) + ".wav";
        ASSERT_TRUE(Ok("sox -n -r 48000 -c 2 -b " + std::to_string(bits) + " -e signed-integer '" + path +
                       "' synth 0.3 sine 440 sine 990 gain -3"));
        const Sndfile want = ReadWithSndfile(path);
        ASSERT_TRUE(want.opened);
        Opened r;
        ASSERT_TRUE(OpenReader(path, &r));
        EXPECT_EQ(r.kind, kKindWave);
        EXPECT_EQ(r.info.ri_Caps, uint32_t(kRcDirectPcm | kRcWritable));
        EXPECT_EQ(std::string(r.info.ri_Description), "PCM " + std::to_string(bits) + "Bit");
        EXPECT_EQ(r.info.ri_Format.wf_Tag, 3);
        EXPECT_EQ(r.info.ri_Format.wf_Bits, 32);
        EXPECT_EQ(r.info.ri_Length, 14400);
        std::vector<uint8_t> got = ReadAll(r.reader, r.info, 1000);
        ASSERT_EQ(got.size(), want.floats.size() * 4);
        EXPECT_EQ(std::memcmp(got.data(), want.floats.data(), got.size()), 0) << bits;

        // Past the end: the file grows, its header follows at close.
        std::vector<float> ramp(2000);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(int(i) - 1000) / 1024.0f;
        int32_t taken = 0;
        ASSERT_EQ(r.reader->Write(14400, ramp.data(), 1000, &taken), kReaderOk);
        EXPECT_EQ(taken, 8000);
        ASSERT_EQ(r.reader->Close(), kReaderOk);
        EXPECT_EQ(mediatest::Run("sox --i -s '" + path + "'"), "15400");
        const Sndfile after = ReadWithSndfile(path);
        ASSERT_EQ(after.info.frames, 15400);
        float worst = 0;
        for (size_t i = 0; i < ramp.size(); ++i) worst = std::max(worst, std::abs(after.floats[28800 + i] - ramp[i]));
        EXPECT_LT(worst, 1.0f / (1 << 22)) << bits;
    }
}

// Audio bytes past 0x7FFF0000 go to ".W01"; parts come only with writing and go with SetLength.
TEST_F(WaveCodecTest, LargeFilesContinueInPartFiles) {
    const std::string path = Folder() + "large.wav", part = WavePartPath(path, 1);
    EXPECT_EQ(WavePartPath("/a.b/c", 2), "/a.b/c.W02");
    EXPECT_EQ(part, Folder() + "large.W01");
    ASSERT_EQ(WriteWaveHeader(path.c_str(), 24, 2, 44100), 1);
    EXPECT_EQ(mediatest::Run("sox --i -s '" + path + "'"), "0");
    AudioReader2* r = CreateWaveCodecReader(0);
    ASSERT_EQ(r->Open(path.c_str(), nullptr, 0, nullptr), kReaderOk);
    const int64_t frames = 3000000000ll / 6;  // 3 GB of data
    ASSERT_EQ(r->SetLength(frames), kReaderOk);
    EXPECT_FALSE(std::filesystem::exists(part)) << "setting the length makes no part";
    const int64_t at = 2700000000ll / 6;
    std::vector<float> v(200);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(i) / 256.0f - 0.3f;
    ASSERT_EQ(r->Write(at, v.data(), 100, nullptr), kReaderOk);
    ASSERT_TRUE(std::filesystem::exists(part));
    ASSERT_EQ(r->UpdateHeader(), kReaderOk);
    r->Close();

    // A fresh reader reads the tail from the part; the gap before it reads as silence.
    ASSERT_EQ(r->Open(path.c_str(), nullptr, 0, nullptr), kReaderOk);
    AudioReaderInfo info{};
    ASSERT_EQ(r->GetInfo(&info, 0), kReaderOk);
    EXPECT_EQ(info.ri_Length, at + 100) << "reads stop at the data end";
    std::vector<float> back(400, 9.0f);
    int32_t bytes = int32_t(back.size() * 4);
    ASSERT_EQ(r->Read(at - 100, back.data(), &bytes, 0), kReaderOk);
    ASSERT_EQ(bytes, 200 * 8);
    for (size_t i = 0; i < 200; ++i) EXPECT_EQ(back[i], 0.0f);
    for (size_t i = 0; i < 200; ++i) EXPECT_NEAR(back[200 + i], v[i], 1e-6) << i;
    // Back inside the main file: every part beyond goes.
    ASSERT_EQ(r->SetLength(1000), kReaderOk);
    EXPECT_FALSE(std::filesystem::exists(part));
    r->Close();
    delete r;
    EXPECT_EQ(mediatest::Run("sox --i -s '" + path + "'"), "1000");
}

TEST_F(WaveCodecTest, MpegInWaveGoesToTheMpegReaderUnlessDescribed) {
    const std::string path = Folder() + "layer2.wav";
    ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:r=44100:d=0.5 -c:a mp2 -f wav '" + path + "'"));
    std::unique_ptr<AudioReader2> plain(CreateWaveCodecReader(0)), info(CreateWaveCodecReader(1));
    EXPECT_EQ(plain->Probe(path.c_str()), 1);
    EXPECT_EQ(info->Probe(path.c_str()), 0);
    int32_t kind = -1;
    std::unique_ptr<AudioReader2> chosen(CreateAudioReader(path.c_str(), &kind, 0));
    EXPECT_EQ(kind, kKindMpeg);
}

TEST_F(WaveCodecTest, FileInformationRecord) {
    const std::string path = Folder() + "info.wav";
    ASSERT_TRUE(Ok("sox -n -r 8000 -c 1 -e u-law '" + path + "' synth 0.5 sine 440"));
    Opened r;
    ASSERT_TRUE(OpenReader(path, &r));
    std::vector<uint8_t> rec(kWaveFileInfoBytes, 0xEE);
    const int32_t size = kWaveFileInfoBytes;
    std::memcpy(rec.data(), &size, 4);
    ASSERT_EQ(r.reader->GetFileInfo(rec.data()), kReaderOk);
    int64_t length = 0;
    std::memcpy(&length, &rec[8], 8);
    EXPECT_EQ(length, 4000);
    EXPECT_STREQ(reinterpret_cast<const char*>(&rec[24]), "Microsoft Wave");
    EXPECT_NE(std::string(reinterpret_cast<const char*>(&rec[88])).find("law"), std::string::npos);
    EXPECT_EQ(rec[152], 7) << "the source format tag";
    EXPECT_EQ(rec[170], 0xEE) << "no broadcast data: left as it was";
    int32_t zero = 0;
    std::memcpy(rec.data(), &zero, 4);
    EXPECT_EQ(r.reader->GetFileInfo(rec.data()), kReaderInvalidArg);
    EXPECT_EQ(r.reader->GetFileInfo(nullptr), kReaderInvalidArg);
}

TEST_F(WaveCodecTest, HiddenCodecLibraryGivesTheMediaDriverMessage) {
    const std::string path = Folder() + "hidden.wav";
    ASSERT_TRUE(Ok("sox -n -r 8000 -c 1 -e gsm-full-rate '" + path + "' synth 0.5 sine 440"));
    HideRuntimeLibrary(codec::CodecLibraryName());
    kortest::RecordingUser user;
    NewProjectParams np{};
    EXPECT_EQ(ProbeWithAudioReader(path.c_str()), 1) << "the header walk needs no codec";
    EXPECT_EQ(OpenImportReader(path.c_str(), &np), 0);
    EXPECT_EQ(np.np_Reader, nullptr);
    HideRuntimeLibrary(nullptr);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_NE(user.boxes[0].text.find("Cannot initialize media driver for this audio format."), std::string::npos);
    EXPECT_TRUE(codec::WaveEncoders(1, 8000).size() > 0) << "the layer is back";
}

TEST_F(WaveCodecTest, MoreThanTwoChannelsAreRefusedNamingTheCount) {
    const std::string path = Folder() + "quad.wav";
    ASSERT_TRUE(Ok("sox -n -r 8000 -c 4 -e a-law '" + path + "' synth 0.2 sine 440"));
    kortest::RecordingUser user;
    NewProjectParams np{};
    EXPECT_EQ(OpenImportReader(path.c_str(), &np), 0);
    EXPECT_EQ(np.np_Reader, nullptr);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_NE(user.boxes[0].text.find("has 4 audio channels"), std::string::npos) << user.boxes[0].text;
}

}  // namespace
