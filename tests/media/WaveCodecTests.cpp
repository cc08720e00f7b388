// The wave reader and exporter over the codec layer: compressed WAVEs and AVI audio made by
// ffmpeg and sox read as ffmpeg decodes them, 24/32-bit PCM read and written in place across
// part files, and our codec files read back by ffprobe and sox with their exact length.
#include <gtest/gtest.h>
extern "C" {
#include <libavutil/mem.h>
}
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "../project/ProjectTestEnv.h"
#include "MediaTestEnv.h"
#include "core/ProjektLifecycle.h"
#include "core/TestEnv.h"
#include "support/Services.h"
#include "support/TestPaths.h"
#include "media/CodecLayer.h"
#include "media/Exporter.h"
#include "media/ReaderFactory.h"
#include "media/RuntimeLibrary.h"
#include "media/WaveCodec.h"
#include "platform/base/File.h"
#include "project/AudioLoad.h"
#include "project/FileProbe.h"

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

// The file's copy as a memory file ("mem:/") is what the reader makes of the file on disk:
// its description, its information record and every frame.
void ExpectSameAsMemoryFile(const std::string& path, const AudioReaderInfo& disk, const std::vector<uint8_t>& samples) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const std::string mem = "mem:/wavecodec/" + std::filesystem::path(path).filename().string();
    ASSERT_TRUE(plat::PutMemoryFile(mem.c_str(), bytes.data(), bytes.size()));
    auto record = [](AudioReader2* r) {
        std::vector<uint8_t> b(kWaveFileInfoBytes + 4);
        const int32_t size = int32_t(b.size());
        std::memcpy(b.data(), &size, 4);
        return r->GetFileInfo(b.data()) == kReaderOk ? b : std::vector<uint8_t>{};
    };
    Opened m;
    ASSERT_TRUE(OpenReader(mem, &m)) << mem;
    EXPECT_EQ(m.kind, kKindWave);
    EXPECT_EQ(std::memcmp(&m.info.ri_Format, &disk.ri_Format, sizeof disk.ri_Format), 0);
    EXPECT_EQ(m.info.ri_Length, disk.ri_Length);
    EXPECT_EQ(m.info.ri_Caps, disk.ri_Caps);
    EXPECT_EQ(std::string(m.info.ri_Description), disk.ri_Description);
    std::unique_ptr<AudioReader2> d(CreateWaveCodecReader(0));
    ASSERT_EQ(d->Open(path.c_str(), nullptr, 0, nullptr), kReaderOk);
    EXPECT_EQ(record(m.reader), record(d.get()));
    EXPECT_TRUE(ReadAll(m.reader, m.info, 777) == samples) << mem;
    plat::ClearMemoryFiles();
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
    {
        // The open after the probe took the probe's decoder: an open of its own gives the same.
        std::unique_ptr<AudioReader2> alone(CreateWaveCodecReader(0));
        AudioReaderInfo info{};
        ASSERT_EQ(alone->Open(path.c_str(), nullptr, 0, nullptr), kReaderOk);
        ASSERT_EQ(alone->GetInfo(&info, 1), kReaderOk);
        EXPECT_EQ(info.ri_Length, r.info.ri_Length);
        EXPECT_TRUE(ReadAll(alone.get(), info, 777) == got);
    }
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
    ExpectSameAsMemoryFile(path, r.info, got);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WaveCodecRead,
    ::testing::Values(
        CodecCase{"ima", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=44100:d=1.3 -ac 2 -c:a adpcm_ima_wav %o", 44100, 2,
                  57969, 0},
        // Channels that differ: the decoder's planes come out in their order.
        CodecCase{"imatwo", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=44100:d=1.3 -af 'pan=stereo|c0=c0|c1=-0.5*c0' -c:a adpcm_ima_wav %o",
                  44100, 2, 57969, 0},
        CodecCase{"msadpcm", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=1.3 -c:a adpcm_ms %o", 22050, 1, 30540, 0},
        CodecCase{"soxima", "sox -n -r 16000 -c 1 -e ima-adpcm %o synth 1.2 sine 300 gain -3", 16000, 1, 19200, 0},
        CodecCase{"gsm", "sox -n -r 8000 -c 1 -e gsm-full-rate %o synth 1.3 sine 440 gain -3", 8000, 1, 10400, 0},
        CodecCase{"alaw", "sox -n -r 8000 -c 2 -e a-law %o synth 1.1 sine 440 gain -3", 8000, 2, 8800, 0},
        CodecCase{"ulaw", "sox -n -r 11025 -c 1 -e u-law %o synth 1.1 sine 440 gain -3", 11025, 1, 12127, 0},
        CodecCase{"extensible", "", 8000, 1, 8800, 0},
        CodecCase{"avipcm", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=1.3 -ac 2 -c:a pcm_s16le -f avi %o", 22050,
                  2, 28665, 0},
        CodecCase{"aviu8", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=1.3 -af 'pan=stereo|c0=c0|c1=-0.5*c0' -c:a pcm_u8 -f avi %o",
                  22050, 2, 28665, 0},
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
        ExpectSameAsMemoryFile(path, r.info, got);
        const std::vector<uint8_t> before = ReadBytes(path);
        const std::string mem = "mem:/wavecodec/direct.wav";
        ASSERT_TRUE(plat::PutMemoryFile(mem.c_str(), before.data(), before.size()));

        // Past the end: the file grows, its header follows at close.
        std::vector<float> ramp(2000);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(int(i) - 1000) / 1024.0f;
        int32_t taken = 0;
        ASSERT_EQ(r.reader->Write(14400, ramp.data(), 1000, &taken), kReaderOk);
        EXPECT_EQ(taken, 8000);
        ASSERT_EQ(r.reader->Close(), kReaderOk);
        {
            // The same write into the memory copy gives the same bytes.
            Opened m;
            ASSERT_TRUE(OpenReader(mem, &m));
            EXPECT_EQ(m.info.ri_Caps, uint32_t(kRcDirectPcm | kRcWritable));
            ASSERT_EQ(m.reader->Write(14400, ramp.data(), 1000, &taken), kReaderOk);
            ASSERT_EQ(m.reader->Close(), kReaderOk);
            std::string written;
            ASSERT_TRUE(plat::GetMemoryFile(mem.c_str(), &written));
            EXPECT_TRUE(std::vector<uint8_t>(written.begin(), written.end()) == ReadBytes(path)) << bits;
            plat::ClearMemoryFiles();
        }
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

// The reader hands the codec layer only files that start as an AVI may: every other file the
// layer refuses too. An AVI of ffmpeg with each of its first 12 bytes changed to every value,
// cut short, or turned into a WAVE without its chunks.
TEST_F(WaveCodecTest, FilesTheAviDemuxerRefusesAtTheirFirstBytesAreRefusedAlike) {
    const std::string path = Folder() + "small.avi";
    ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:r=8000:d=0.05 -c:a pcm_s16le -f avi '" + path + "'"));
    const std::vector<uint8_t> avi = ReadBytes(path);
    std::vector<std::vector<uint8_t>> files;
    for (size_t at = 0; at < 12; ++at)
        for (int v = 0; v < 256; ++v) {
            files.push_back(avi);
            files.back()[at] = uint8_t(v);
        }
    for (size_t cut = 0; cut <= 16; ++cut) files.emplace_back(avi.begin(), avi.begin() + long(cut));
    std::vector<uint8_t> wave = avi;
    std::memcpy(&wave[8], "WAVE", 4);
    files.push_back(wave);
    const char* mem = "mem:/wavecodec/input.avi";
    int32_t taken = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(plat::PutMemoryFile(mem, files[i].data(), files[i].size()));
        const std::unique_ptr<codec::StreamReader> s = codec::OpenStream(mem);
        const bool layer = s && s->frames > 0 && s->channels >= 1 && s->channels <= 64;
        std::unique_ptr<AudioReader2> r(CreateWaveCodecReader(0));
        const bool reader = r->Probe(mem) == 0;
        EXPECT_EQ(reader, layer) << "file " << i;
        taken += reader;
    }
    plat::ClearMemoryFiles();
    EXPECT_GT(taken, 4 * 256) << "the stated size changes nothing, and more than one signature opens";
}

// The factory makes the wave reader for a ".wav" or ".avi" file exactly where a new reader's
// probe takes the file, on disk and in memory: a WAVE and an AVI with each of their first 12
// bytes changed to every value, cut short, relabelled, or given each signature of the demuxer.
TEST_F(WaveCodecTest, TheFactoryGivesTheWaveReaderExactlyWhereItsProbeTakesTheFile) {
    const std::string wavePath = Folder() + "small.wav", aviPath = Folder() + "small.avi";
    ASSERT_TRUE(Ok("sox -n -r 8000 -c 1 -b 16 '" + wavePath + "' synth 0.05 sine 440"));
    ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:r=8000:d=0.05 -c:a pcm_s16le -f avi '" + aviPath + "'"));
    std::vector<std::vector<uint8_t>> files;
    for (const std::vector<uint8_t>& whole : {ReadBytes(wavePath), ReadBytes(aviPath)}) {
        for (size_t at = 0; at < 12; ++at)
            for (int v = 0; v < 256; ++v) {
                files.push_back(whole);
                files.back()[at] = uint8_t(v);
            }
        for (size_t cut = 0; cut <= 13; ++cut) files.emplace_back(whole.begin(), whole.begin() + long(cut));
        files.push_back(whole);
        std::memcpy(&files.back()[8], files.back()[8] == 'W' ? "AVI " : "WAVE", 4);
        for (const char* sig : {"RIFFAVI ", "RIFFAVIX", "RIFFAVI\x19", "RIFFAMV ", "ON2 ON2f"}) {
            files.push_back(whole);
            std::memcpy(&files.back()[0], sig, 4);
            std::memcpy(&files.back()[8], sig + 4, 4);
        }
    }
    int32_t taken = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        // Every file in memory under both names; some on disk too.
        std::vector<std::string> paths = {"mem:/wavecodec/input.wav", "mem:/wavecodec/input.AVI"};
        if (i % 97 == 0 || i + 1 == files.size()) {
            paths.push_back(Folder() + "probe.wav");
            WriteBytes(paths.back(), files[i]);
        }
        for (const std::string& p : paths) {
            if (p.rfind("mem:/", 0) == 0) {
                ASSERT_TRUE(plat::PutMemoryFile(p.c_str(), files[i].data(), files[i].size()));
            }
            const bool probed = std::unique_ptr<AudioReader2>(CreateWaveCodecReader(0))->Probe(p.c_str()) == 0;
            int32_t kind = -1;
            const std::unique_ptr<AudioReader2> made(CreateAudioReader(p.c_str(), &kind, 0));
            const bool wave = made && kind == 0;
            EXPECT_EQ(wave, probed) << "file " << i << " as " << p;
            EXPECT_TRUE(WaveCodecMayProbe(p.c_str()) || !probed) << "file " << i << " as " << p;
            taken += probed;
        }
    }
    plat::ClearMemoryFiles();
    EXPECT_GT(taken, 2 * 4 * 256) << "the changes of the stated size change nothing";
}

// A 374-byte AVI whose stream name chunk claims 1.6 GB: the demuxer asked for the whole claim
// in one block before reading it. Loaded, from disk and as a memory file, it is refused as a
// wrong format, the process stays small, and an AVI loaded after it reads as ever.
TEST_F(WaveCodecTest, AChunkClaimingGigabytesIsRefusedWithoutTakingThem) {
    projtest::SetUpProcess();
    const std::vector<uint8_t> bytes = ReadBytes(std::string(kortest::SourceDir()) + "/tests/media/data/avi-name-claims-1.6gb.avi");
    ASSERT_EQ(bytes.size(), 374u);
    const std::string path = Folder() + "claims.avi", good = Folder() + "good.avi";
    WriteBytes(path, bytes);
    ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:r=8000:d=0.2 -c:a adpcm_ima_wav -f avi '" + good + "'"));
    auto peakMb = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return int64_t(u.ru_maxrss) / 1024;
    };
    auto load = [](const std::string& file) {
        char name[kMaxPath];
        std::snprintf(name, sizeof name, "%s", file.c_str());
        return LoadAudioFile(name, 0, kLoadAudio, 1, nullptr, nullptr, nullptr, 0);
    };
    const int64_t before = peakMb();
    {
        kortest::RecordingUser user;
        EXPECT_EQ(load(path), nullptr);
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_NE(user.boxes[0].text.find("Wrong file format!"), std::string::npos) << user.boxes[0].text;
    }
    const char* mem = "mem:/wavecodec/claims.avi";
    ASSERT_TRUE(plat::PutMemoryFile(mem, bytes.data(), bytes.size()));
    EXPECT_EQ(codec::OpenStream(mem), nullptr);
    EXPECT_NE(std::unique_ptr<AudioReader2>(CreateWaveCodecReader(0))->Probe(mem), 0);
    plat::ClearMemoryFiles();
    EXPECT_LT(peakMb() - before, 64) << "megabytes more at the peak";
    // The claim, refused by the library itself: in a build without the address checker too.
    void* claimed = av_malloc(size_t(1634562671) + 1);
    EXPECT_EQ(claimed, nullptr);
    av_free(claimed);
    kortest::RecordingUser user;
    ProjektInfo* pi = load(good);
    ASSERT_NE(pi, nullptr);
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(ImportFormat.SampleRate, 8000);
    DeleteProjekt(pi);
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

// The import open after a probe takes the probe's reader, with the decoder or AVI stream it
// opened, only while the file is the one it probed: a file written between them, on disk or in
// memory, is opened as it is now.
TEST_F(WaveCodecTest, AnImportOpenAfterAProbeSeesTheFileAsItIsThen) {
    const std::string made[2] = {Folder() + "k0.wav", Folder() + "k1.avi"};
    ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:r=44100:d=0.4 -ac 2 -c:a adpcm_ima_wav '" + made[0] + "'"));
    ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=0.3 -c:a pcm_s16le -f avi '" + made[1] + "'"));
    const std::vector<uint8_t> bytes[2] = {ReadBytes(made[0]), ReadBytes(made[1])};
    const std::vector<uint8_t> junk(3000, 0x11);
    ImportFormatInfo fresh[2];
    std::vector<uint8_t> samples[2];
    auto readAll = [](AudioReader2* r) {
        AudioReaderInfo info{};
        return r->GetInfo(&info, 0) == kReaderOk ? ReadAll(r, info, 1000) : std::vector<uint8_t>{};
    };
    for (int i = 0; i < 2; ++i) {
        NewProjectParams np{};
        ASSERT_EQ(OpenImportReader(made[i].c_str(), &np), 1);
        fresh[i] = ImportFormat;
        samples[i] = readAll(np.np_Reader);
        delete np.np_Reader;
    }
    for (const std::string& path : {Folder() + "probed.wav", std::string("mem:/probed/probed.wav")}) {
        SCOPED_TRACE(path);
        struct Step {
            int probed;  // the file the probe saw
            int opened;  // the file the open sees, -1 junk
        } steps[] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}, {0, -1}, {1, -1}};
        for (const Step& st : steps) {
            SCOPED_TRACE(std::to_string(st.probed) + " " + std::to_string(st.opened));
            ASSERT_TRUE(PutBytes(path, bytes[st.probed]));
            ASSERT_EQ(ProbeWithAudioReader(path.c_str()), 1);
            ASSERT_TRUE(PutBytes(path, st.opened < 0 ? junk : bytes[st.opened]));
            NewProjectParams np{};
            kortest::RecordingUser user;
            EXPECT_EQ(OpenImportReader(path.c_str(), &np), st.opened >= 0 ? 1 : 0);
            // A file no reader takes any more is refused without the open's failure message.
            EXPECT_TRUE(user.boxes.empty());
            if (st.opened >= 0) {
                const ImportFormatInfo& want = fresh[st.opened];
                EXPECT_EQ(ImportFormat.SampleRate, want.SampleRate);
                EXPECT_EQ(ImportFormat.Channels, want.Channels);
                EXPECT_EQ(ImportFormat.DataLength, want.DataLength);
                EXPECT_EQ(ImportFormat.FormatFlags, want.FormatFlags);
                ASSERT_TRUE(np.np_Reader);
                EXPECT_TRUE(readAll(np.np_Reader) == samples[st.opened]);
            }
            delete np.np_Reader;
        }
    }
    plat::ClearMemoryFiles();
}

// A reader opened after its own probe (which keeps the probed file open for the open) gives
// what a reader that only opens gives: the same file, or the file the path names by then,
// on disk and in memory. Compressed, plain, in-place PCM and AVI, some shorter than the
// reader's window of the file and some longer; every file differs in size from the others,
// so a changed one is never taken for the probed one.
TEST_F(WaveCodecTest, AReaderOpenedAfterItsProbeReadsWhatAFreshOpenReads) {
    const std::string made[] = {Folder() + "h0.wav", Folder() + "h1.wav", Folder() + "h2.wav", Folder() + "h3.avi",
                                Folder() + "h4.avi", Folder() + "h5.wav"};
    ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=0.3 -ac 2 -c:a adpcm_ima_wav '" + made[0] + "'"));
    ASSERT_TRUE(Ok("sox -n -r 8000 -c 1 -b 16 '" + made[1] + "' synth 0.1 sine 440"));
    ASSERT_TRUE(Ok("sox -n -r 8000 -c 2 -b 24 -e signed-integer '" + made[2] + "' synth 0.07 sine 440"));
    ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:r=8000:d=0.05 -c:a pcm_s16le -f avi '" + made[3] + "'"));
    ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=0.3 -c:a adpcm_ima_wav -f avi '" + made[4] + "'"));
    ASSERT_TRUE(Ok("sox -n -r 8000 -c 1 -e gsm-full-rate '" + made[5] + "' synth 0.02 sine 440"));
    constexpr size_t kFiles = sizeof made / sizeof made[0];
    std::vector<uint8_t> bytes[kFiles];
    for (size_t i = 0; i < kFiles; ++i) bytes[i] = ReadBytes(made[i]);
    for (size_t i = 0; i < kFiles; ++i)
        for (size_t j = 0; j < i; ++j) ASSERT_NE(bytes[i].size(), bytes[j].size()) << i << " " << j;
    EXPECT_TRUE(bytes[1].size() < 4096 && bytes[5].size() < 4096 && bytes[0].size() > 4096);
    struct Seen {
        int32_t open = -1;
        std::vector<uint8_t> format, record, samples;
        int64_t length = 0;
        int32_t caps = 0;
        std::string description;
        bool operator==(const Seen&) const = default;
    };
    // Everything the reader tells of the file at `path` and every frame it gives.
    auto seen = [](AudioReader2* r, const std::string& path) {
        Seen s;
        s.open = r->Open(path.c_str(), nullptr, 0, nullptr);
        AudioReaderInfo info{};
        if (s.open != kReaderOk || r->GetInfo(&info, 0) != kReaderOk) return s;
        const auto* f = reinterpret_cast<const uint8_t*>(&info.ri_Format);
        s.format.assign(f, f + sizeof info.ri_Format);
        s.length = info.ri_Length;
        s.caps = info.ri_Caps;
        s.description = info.ri_Description;
        s.record.assign(kWaveFileInfoBytes + 4, 0);
        const int32_t size = int32_t(s.record.size());
        std::memcpy(s.record.data(), &size, 4);
        if (r->GetFileInfo(s.record.data()) != kReaderOk) s.record.clear();
        s.samples = ReadAll(r, info, 333);
        return s;
    };
    for (const std::string& path : {Folder() + "handed.wav", std::string("mem:/handed/handed.wav")}) {
        SCOPED_TRACE(path);
        Seen fresh[kFiles];
        for (size_t i = 0; i < kFiles; ++i) {
            ASSERT_TRUE(PutBytes(path, bytes[i]));
            std::unique_ptr<AudioReader2> r(CreateWaveCodecReader(0));
            fresh[i] = seen(r.get(), path);
            ASSERT_EQ(fresh[i].open, kReaderOk) << i;
            ASSERT_FALSE(fresh[i].samples.empty()) << i;
        }
        for (size_t probed = 0; probed < kFiles; ++probed)
            for (size_t opened : {probed, (probed + 1) % kFiles, (probed + 3) % kFiles}) {
                SCOPED_TRACE(std::to_string(probed) + " then " + std::to_string(opened));
                ASSERT_TRUE(PutBytes(path, bytes[probed]));
                std::unique_ptr<AudioReader2> r(CreateWaveCodecReader(0));
                ASSERT_EQ(r->Probe(path.c_str()), 0);
                if (opened != probed) {
                    ASSERT_TRUE(PutBytes(path, bytes[opened]));
                }
                EXPECT_TRUE(seen(r.get(), path) == fresh[opened]);
            }
    }
    // A memory file rewritten at the same size between the probe and the open is known by its
    // content version: the compressed WAVE and the AVI with the second half of their bytes changed.
    for (size_t i : {size_t(0), size_t(4)}) {
        SCOPED_TRACE("same size " + std::to_string(i));
        const std::string path = "mem:/handed/same.wav";
        std::vector<uint8_t> other = bytes[i];
        for (size_t at = other.size() / 2; at < other.size(); ++at) other[at] ^= 0x5A;
        ASSERT_TRUE(PutBytes(path, other));
        std::unique_ptr<AudioReader2> first(CreateWaveCodecReader(0));
        const Seen want = seen(first.get(), path);
        ASSERT_EQ(want.open, kReaderOk);
        ASSERT_TRUE(PutBytes(path, bytes[i]));
        std::unique_ptr<AudioReader2> r(CreateWaveCodecReader(0));
        ASSERT_EQ(r->Probe(path.c_str()), 0);
        ASSERT_TRUE(PutBytes(path, other));
        EXPECT_TRUE(seen(r.get(), path) == want);
    }
    plat::ClearMemoryFiles();
}

// One format's files whose packets differ (cut short, the first block damaged past decoding)
// opened one after another in any order: each as a reader opened after another format's file
// sees it, its length, its samples or its refusal.
TEST_F(WaveCodecTest, FilesOfOneFormatMeasuredInTurnCountAsTheirOwnBytes) {
    const std::string made = Folder() + "measured.wav";
    ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=0.3 -c:a adpcm_ms '" + made + "'"));
    const std::vector<uint8_t> whole = ReadBytes(made);
    size_t data = 12;
    while (data + 8 <= whole.size() && std::memcmp(&whole[data], "data", 4) != 0) data += 8 + Le32(&whole[data + 4]);
    ASSERT_LT(data + 8, whole.size());
    data += 8;
    std::vector<std::vector<uint8_t>> files = {whole, std::vector<uint8_t>(whole.begin(), whole.end() - 301), whole};
    files[2][data] = 0xFF;  // no block predictor of the format
    const std::string other = Folder() + "measured-other.wav";
    ASSERT_TRUE(Ok("sox -n -r 8000 -c 1 -e gsm-full-rate '" + other + "' synth 0.1 sine 440"));
    struct Seen {
        int32_t open = -1;
        int64_t length = 0;
        std::vector<uint8_t> samples;
        bool operator==(const Seen&) const = default;
    };
    const std::string path = "mem:/measured/input.wav";
    auto seen = [&](const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(PutBytes(path, bytes));
        std::unique_ptr<AudioReader2> r(CreateWaveCodecReader(0));
        Seen s;
        s.open = r->Open(path.c_str(), nullptr, 0, nullptr);
        AudioReaderInfo info{};
        if (s.open != kReaderOk || r->GetInfo(&info, 0) != kReaderOk) return s;
        s.length = info.ri_Length;
        s.samples = ReadAll(r.get(), info, 333);
        return s;
    };
    std::vector<Seen> want;
    for (const std::vector<uint8_t>& f : files) {
        std::unique_ptr<AudioReader2> r(CreateWaveCodecReader(0));
        ASSERT_EQ(r->Open(other.c_str(), nullptr, 0, nullptr), kReaderOk);
        want.push_back(seen(f));
    }
    EXPECT_EQ(want[0].open, kReaderOk);
    EXPECT_EQ(want[1].open, kReaderOk);
    EXPECT_NE(want[1].length, want[0].length);
    EXPECT_NE(want[2].open, kReaderOk);
    for (size_t i : {0, 0, 1, 1, 0, 2, 2, 0, 1, 2}) EXPECT_TRUE(seen(files[i]) == want[i]) << i;
    plat::ClearMemoryFiles();
}

// Decoders whose samples need a resampler to become 16-bit, of different rates and channel
// counts, read one after another in any order: each file as two readers open at once read it.
TEST_F(WaveCodecTest, ConvertedFormatsReadInTurnGiveWhatTheyGaveTogether) {
    const char* const makes[] = {
        "ffmpeg -v error -y -f lavfi -i sine=f=440:r=44100:d=0.3 -c:a libmp3lame -b:a 128k -f avi %o",
        "ffmpeg -v error -y -f lavfi -i sine=f=300:r=22050:d=0.4 -ac 2 -c:a libmp3lame -b:a 64k -f avi %o",
        "ffmpeg -v error -y -f lavfi -i sine=f=500:r=32000:d=0.3 -ac 2 -c:a libmp3lame -b:a 96k -f avi %o",
    };
    std::vector<std::string> paths;
    std::vector<std::vector<uint8_t>> want;
    for (const char* make : makes) {
        paths.push_back(Folder() + "turn" + std::to_string(paths.size()) + (std::strstr(make, "avi") ? ".avi" : ".wav"));
        std::string cmd = make;
        cmd.replace(cmd.find("%o"), 2, "'" + paths.back() + "'");
        ASSERT_TRUE(Ok(cmd)) << cmd;
        Opened a, b;
        ASSERT_TRUE(OpenReader(paths.back(), &a));
        const std::vector<uint8_t> first = ReadAll(a.reader, a.info, 777);
        ASSERT_TRUE(OpenReader(paths.back(), &b));
        want.push_back(ReadAll(b.reader, b.info, 777));
        ASSERT_FALSE(first.empty());
        EXPECT_TRUE(first == want.back()) << paths.back();
    }
    for (size_t i : {0, 1, 0, 2, 2, 1, 0, 2}) {
        Opened r;
        ASSERT_TRUE(OpenReader(paths[i], &r));
        EXPECT_TRUE(ReadAll(r.reader, r.info, 777) == want[i]) << paths[i];
    }
}

// One decoder fed packets of changing sizes, intact and damaged, drained midway and fed on:
// every answer and every sample as the decoders gave them when each packet was copied by the
// codec layer (the digest was taken so).
TEST_F(WaveCodecTest, DecodersGivePacketsOfAnySizeAndDamageTheSamplesAsBefore) {
    uint64_t h = 1469598103934665603ull;
    const auto add = [&h](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    };
    std::vector<int16_t> out;
    const auto addOut = [&] {
        const uint64_t n = out.size();
        add(&n, sizeof n);
        add(out.data(), out.size() * 2);
        out.clear();
    };
    for (const char* name : {"alaw.wav", "gsm.wav", "ima.wav", "ms.wav"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> f = ReadBytes(std::string(kortest::SourceDir()) + "/fuzz/corpus/wavecodec/" + name);
        size_t fmt = 0, fmtBytes = 0, data = 0, dataBytes = 0;
        for (size_t at = 12; at + 8 <= f.size();) {
            const uint32_t n = Le32(&f[at + 4]);
            if (std::memcmp(&f[at], "fmt ", 4) == 0) fmt = at + 8, fmtBytes = n;
            if (std::memcmp(&f[at], "data", 4) == 0) data = at + 8, dataBytes = std::min<size_t>(n, f.size() - at - 8);
            at += 8 + n + (n & 1);
        }
        ASSERT_TRUE(fmt && fmtBytes >= 16 && data && dataBytes);
        const uint8_t* w = &f[fmt];
        const int32_t align = w[12] | (w[13] << 8);
        const int32_t extra = fmtBytes > 18 ? std::min<int32_t>(w[16] | (w[17] << 8), int32_t(fmtBytes) - 18) : 0;
        for (int damaged : {0, 1}) {
            std::vector<uint8_t> bytes(f.begin() + ptrdiff_t(data), f.begin() + ptrdiff_t(data + dataBytes));
            uint32_t g = 12345;
            if (damaged)
                for (size_t i = 0; i < bytes.size(); i += 1 + (g >> 28)) bytes[i] ^= uint8_t(g = g * 1103515245u + 12345u) | 1;
            auto dec = codec::MakeDecoder(uint16_t(w[0] | (w[1] << 8)), w[2] | (w[3] << 8), int32_t(Le32(w + 4)), align,
                                          w[14] | (w[15] << 8), int32_t(Le32(w + 8)), w + 18, extra);
            ASSERT_NE(dec, nullptr);
            const int32_t sizes[] = {align, 1, 3 * align, align / 2 + 1, 2 * align + 5};
            size_t at = 0;
            for (int k = 0; at < bytes.size(); ++k) {
                const int32_t n = int32_t(std::min<size_t>(size_t(sizes[k % 5]), bytes.size() - at));
                const uint8_t ok = dec->Decode(bytes.data() + at, n, &out);
                add(&ok, 1);
                addOut();
                at += size_t(n);
                if (k == 6) dec->Drain(&out), addOut();
            }
            dec->Drain(&out);
            addOut();
        }
    }
    EXPECT_EQ(h, 0xfa8dcfdec112d1b1ull) << std::hex << h;
}

namespace {

// The wave reader's decoded reads as they were before a decoder's run was kept for replay: a
// read where the last one ended (or a little beyond) goes on with the decoder, any other
// starts a fresh decoder a lead-in before, and every decode reads its packet from the file.
class ReferenceDecodedReads {
public:
    // `f` a WAVE of one format chunk and one data chunk.
    explicit ReferenceDecodedReads(const std::vector<uint8_t>& f) : file_(f) {
        size_t fmt = 0, fmtBytes = 0;
        for (size_t at = 12; at + 8 <= f.size();) {
            const uint32_t n = Le32(&f[at + 4]);
            if (std::memcmp(&f[at], "fmt ", 4) == 0 && !fmt) fmt = at + 8, fmtBytes = n;
            if (std::memcmp(&f[at], "data", 4) == 0) {
                dataOffset_ = int64_t(at + 8);
                dataSize_ = std::min<int64_t>(n, int64_t(f.size()) - dataOffset_);
                break;
            }
            at += 8 + n + (n & 1);
        }
        w_ = &file_[fmt];
        channels_ = w_[2] | (w_[3] << 8);
        const int32_t align = w_[12] | (w_[13] << 8);
        extra_ = fmtBytes > 18 ? std::min<int32_t>(w_[16] | (w_[17] << 8), int32_t(fmtBytes) - 18) : 0;
        packet_ = int32_t(std::min<int64_t>(align >= 32 ? align : align * ((256 + align - 1) / align), dataSize_));
        // The first packet as the open measures it: a decoder that gave frames is primed.
        auto d = Fresh();
        std::vector<int16_t> pcm;
        d->Decode(&file_[size_t(dataOffset_)], packet_, &pcm);
        if (pcm.empty()) d->Drain(&pcm);
        else dec_ = std::move(d);
        perPacket_ = int64_t(pcm.size()) / channels_;
        if (dec_) pcm_ = std::move(pcm), nextPacket_ = 1, decoding_ = true;
    }

    // Frames read at pos, at most want of them (the reader's length limits want).
    int64_t Read(int64_t pos, int64_t want, int16_t* out) {
        int64_t done = 0;
        while (done < want) {
            const int64_t at = pos + done;
            if (at >= pcmStart_ && at < Produced()) {
                const int64_t n = std::min(want - done, Produced() - at);
                std::memcpy(out + done * channels_, pcm_.data() + (at - pcmStart_) * channels_, size_t(n * channels_) * 2);
                done += n;
                continue;
            }
            if (!(decoding_ && at >= pcmStart_ && at < Produced() + Lead())) {
                decoding_ = Restart(at);
                if (!decoding_) break;
            }
            while (Produced() <= at) {
                const int64_t keep = std::min(Produced(), std::max(pcmStart_, at - 1024));
                pcm_.erase(pcm_.begin(), pcm_.begin() + (keep - pcmStart_) * channels_);
                pcmStart_ = keep;
                if (!More()) break;
            }
            if (Produced() <= at || at < pcmStart_) break;
        }
        return done;
    }

private:
    std::unique_ptr<codec::Decoder> Fresh() const {
        return codec::MakeDecoder(uint16_t(w_[0] | (w_[1] << 8)), channels_, int32_t(Le32(w_ + 4)), w_[12] | (w_[13] << 8),
                                  w_[14] | (w_[15] << 8), int32_t(Le32(w_ + 8)), w_ + 18, extra_);
    }
    int64_t Lead() const { return std::max<int64_t>(16384, 2 * perPacket_); }
    int64_t Produced() const { return pcmStart_ + int64_t(pcm_.size()) / channels_; }
    bool Restart(int64_t at) {
        pcm_.clear();
        ended_ = false;
        dec_ = Fresh();
        if (!dec_) return false;
        nextPacket_ = std::max<int64_t>(0, at - Lead()) / perPacket_;
        pcmStart_ = nextPacket_ * perPacket_;
        return true;
    }
    bool More() {
        if (ended_) return false;
        const int64_t off = nextPacket_ * packet_;
        if (off >= dataSize_) {
            dec_->Drain(&pcm_);
            ended_ = true;
            return false;
        }
        ++nextPacket_;
        dec_->Decode(&file_[size_t(dataOffset_ + off)], int32_t(std::min<int64_t>(packet_, dataSize_ - off)), &pcm_);
        return true;
    }

    std::vector<uint8_t> file_;
    const uint8_t* w_ = nullptr;
    int32_t channels_ = 1, extra_ = 0, packet_ = 0;
    int64_t dataOffset_ = 0, dataSize_ = 0, perPacket_ = 0;
    std::unique_ptr<codec::Decoder> dec_;
    std::vector<int16_t> pcm_;
    int64_t pcmStart_ = 0, nextPacket_ = 0;
    bool ended_ = false, decoding_ = false;
};

}  // namespace

// Reads in order, a little back, far back and ahead, across the end and past it, after runs
// short and long, of stateful and stateless codecs: each gives what the reads gave before a
// decoder's run was kept for the reads that start a fresh one where it began.
TEST_F(WaveCodecTest, DecodedReadsGiveWhatTheyGaveBeforeRunsWereReplayed) {
    struct File {
        const char* name;
        const char* make;
    };
    const File files[] = {
        {"ima2", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=44100:d=2.6 -ac 2 -c:a adpcm_ima_wav %o"},
        {"ms1", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=1.4 -c:a adpcm_ms %o"},
        {"gsm1", "sox -n -r 8000 -c 1 -e gsm-full-rate %o synth 5.3 sine 440 gain -3"},
        {"alaw2", "sox -n -r 8000 -c 2 -e a-law %o synth 0.7 sine 440 gain -3"},
        {"g726", "ffmpeg -v error -y -f lavfi -i sine=f=300:r=8000:d=3.1 -c:a g726 -b:a 32k %o"},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = Folder() + f.name + ".wav";
        std::string cmd = f.make;
        cmd.replace(cmd.find("%o"), 2, "'" + path + "'");
        ASSERT_TRUE(Ok(cmd)) << cmd;
        for (uint32_t seed : {1u, 2u, 3u}) {
            std::unique_ptr<AudioReader2> r(CreateWaveCodecReader(0));
            AudioReaderInfo info{};
            ASSERT_EQ(r->Open(path.c_str(), nullptr, 0, nullptr), kReaderOk);
            ASSERT_EQ(r->GetInfo(&info, 1), kReaderOk);
            ReferenceDecodedReads ref(ReadBytes(path));
            const int64_t len = info.ri_Length;
            const int32_t ch = info.ri_Format.wf_Channels;
            ASSERT_GT(len, 0);
            std::mt19937 g(seed);
            int64_t pos = 0;
            for (int i = 0; i < 120; ++i) {
                switch (g() % 6) {
                case 0: break;                                                          // on from the last read
                case 1: pos = std::max<int64_t>(0, pos - int64_t(g() % 1500)); break;   // a little back
                case 2: pos = std::max<int64_t>(0, pos - int64_t(g() % 40000)); break;  // a lead-in or more back
                case 3: pos += int64_t(g() % 40000); break;                             // ahead
                case 4: pos = int64_t(g() % uint32_t(len + 20)); break;
                default: pos = len - int64_t(g() % 3000); break;                        // across the end
                }
                pos = std::max<int64_t>(0, pos);
                const int64_t frames = 1 + int64_t(g() % (i % 7 == 0 ? 30000 : 3000));
                std::vector<int16_t> a(size_t(frames * ch), 7), b(size_t(frames * ch), 7);
                int32_t bytes = int32_t(frames * ch * 2);
                ASSERT_EQ(r->Read(pos, a.data(), &bytes, 0), kReaderOk);
                const int64_t want = std::min(frames, std::max<int64_t>(0, len - pos));
                const int64_t done = ref.Read(pos, want, b.data());
                ASSERT_EQ(bytes, int32_t(done * ch * 2)) << "read " << i << " at " << pos;
                ASSERT_TRUE(a == b) << "read " << i << " at " << pos;
                pos += done;
            }
        }
    }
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

namespace {

std::vector<int16_t> Sine(int32_t frames, int32_t channels, int32_t rate) {
    std::vector<int16_t> s(size_t(frames) * size_t(channels));
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            s[size_t(i) * channels + c] = int16_t(9000 * std::sin(2 * M_PI * (440 + 110 * c) * i / rate));
    return s;
}

// Writes `frames` 16-bit frames through a wave exporter for one encoder; the exporter's Close result.
int32_t ExportWith(const std::string& encoder, uint16_t tag, int32_t channels, int32_t rate, int32_t frames,
                   const std::string& path) {
    std::unique_ptr<VideoExport2> e(CreateExporter(0));
    if (!e) return kReaderFailed;
    const ReaderWaveFormat source{1, uint16_t(channels), uint32_t(rate), uint32_t(rate * channels * 2), uint16_t(channels * 2), 16, 0};
    ReaderWaveFormat target{tag, uint16_t(channels), uint32_t(rate), 0, 0, 16, 0};
    e->SetStreamInfo(&source, 0);
    if (e->Configure(&target, nullptr, 0) != kReaderOk || !ChooseWaveEncoder(e.get(), encoder.c_str())) return kReaderFailed;
    if (OpenExporter(e.get(), path.c_str(), &source) != kReaderOk) return kReaderFailed;
    const std::vector<int16_t> s = Sine(frames, channels, rate);
    for (int32_t at = 0; at < frames; at += 1000) {
        const int32_t n = std::min(1000, frames - at);
        int32_t taken = 0;
        ExportBlock b{kExportAudioFrames, at, s.data() + size_t(at) * channels, n, &taken};
        if (e->Write(b) != kReaderOk || taken != n * channels * 2) return kReaderFailed;
    }
    return e->Close(nullptr);
}

// Every codec the layer lists writes a WAVE under its tag that ffprobe reads, that ours reads back
// with the exact length, and that decodes near the source.
TEST_F(WaveCodecTest, EveryListedCodecWritesAFileTheToolsRead) {
    struct Form {
        int32_t channels, rate;
    };
    int32_t tried = 0;
    for (const Form f : {Form{1, 8000}, Form{2, 22050}}) {
        const std::vector<codec::EncoderInfo> list = codec::WaveEncoders(f.channels, f.rate);
        ASSERT_FALSE(list.empty());
        for (const codec::EncoderInfo& c : list) {
            SCOPED_TRACE(c.encoder + " " + std::to_string(f.channels) + "x" + std::to_string(f.rate));
            const std::string path = Folder() + "out-" + c.encoder + "-" + std::to_string(f.channels) + ".wav";
            const int32_t frames = 10007;
            ASSERT_EQ(ExportWith(c.encoder, c.tag, f.channels, f.rate, frames, path), kReaderOk);
            ++tried;
            char tag[16];
            std::snprintf(tag, sizeof tag, "0x%04x", c.tag);
            EXPECT_EQ(mediatest::Run("ffprobe -v error -select_streams a -show_entries stream=codec_tag -of default=nw=1:nk=1 '" +
                                     path + "'"),
                      tag);
            Opened r;
            ASSERT_TRUE(OpenReader(path, &r));
            EXPECT_EQ(r.info.ri_Length, frames);
            EXPECT_EQ(r.info.ri_Format.wf_Channels, f.channels);
            const std::vector<uint8_t> got = ReadAll(r.reader, r.info, 4096);
            ASSERT_EQ(int64_t(got.size()), int64_t(frames) * f.channels * 2);
            // ffmpeg decodes at least as many frames, padded to the codec's block at most.
            const std::vector<int16_t> ff = FfmpegDecode(path);
            EXPECT_GE(int64_t(ff.size()), int64_t(frames) * f.channels);
            EXPECT_LT(int64_t(ff.size()), int64_t(frames + 4096) * f.channels);
        }
    }
    EXPECT_GE(tried, 6);
}

// The codec dialog's format list: every listed form opens again in the exporter's way (by its
// rate, channels and bit rate, else the encoder's own bit rate) to the same format, ordered by rate; the source's rate is among
// them where the codec takes it.
TEST_F(WaveCodecTest, EveryListedFormatOpensAsTheExporterOpensIt) {
    for (const codec::EncoderInfo& c : codec::WaveEncoders(1, 8000)) {
        SCOPED_TRACE(c.encoder);
        const std::vector<std::vector<uint8_t>> formats = codec::WaveEncoderFormats(c.encoder, 12000);
        ASSERT_FALSE(formats.empty());
        uint32_t lastRate = 0;
        bool odd = false;
        for (const std::vector<uint8_t>& f : formats) {
            ASSERT_GE(f.size(), 18u);
            const uint32_t rate = Le32(&f[4]);
            const int32_t channels = f[2];
            EXPECT_GE(rate, lastRate);
            lastRate = rate;
            odd = odd || rate == 12000;
            std::unique_ptr<codec::Encoder> e = codec::MakeEncoder(c.encoder, channels, int32_t(rate), int32_t(Le32(&f[8]) * 8 / 1000));
            if (!e) e = codec::MakeEncoder(c.encoder, channels, int32_t(rate), 0);  // as the exporter falls back
            ASSERT_NE(e, nullptr) << rate << " Hz x" << channels;
            EXPECT_EQ(e->format, f) << rate << " Hz x" << channels;
            EXPECT_EQ(std::count(formats.begin(), formats.end(), f), 1);
        }
        if (c.encoder.rfind("adpcm_", 0) == 0) { EXPECT_TRUE(odd) << "ADPCM takes any rate"; }
    }
    EXPECT_TRUE(codec::WaveEncoderFormats("no-such-encoder", 8000).empty());
}

TEST_F(WaveCodecTest, SoxReadsOurAdpcmGsmAndG711WithTheirLength) {
    struct Row {
        const char* encoder;
        uint16_t tag;
        int32_t channels, rate;
    };
    for (const Row& c : {Row{"adpcm_ima_wav", 0x11, 2, 44100}, Row{"adpcm_ms", 2, 1, 22050}, Row{"libgsm_ms", 0x31, 1, 8000},
                         Row{"pcm_alaw", 6, 2, 8000}, Row{"pcm_mulaw", 7, 1, 8000}}) {
        const std::string path = Folder() + "sox-" + c.encoder + ".wav";
        ASSERT_EQ(ExportWith(c.encoder, c.tag, c.channels, c.rate, 12345, path), kReaderOk) << c.encoder;
        const Sndfile s = ReadWithSndfile(path);
        EXPECT_TRUE(s.opened) << c.encoder;
        // sox and libsndfile count the frames of whole blocks; the "fact" chunk holds ours.
        const int64_t soxFrames = std::atoll(mediatest::Run("sox --i -s '" + path + "'").c_str());
        EXPECT_GE(soxFrames, 12345) << c.encoder;
        EXPECT_LT(soxFrames, 12345 + 2048) << c.encoder;
        const std::vector<uint8_t> b = ReadBytes(path);
        const auto fact = std::search(b.begin(), b.end(), "fact", "fact" + 4);
        ASSERT_NE(fact, b.end());
        EXPECT_EQ(Le32(&*(fact + 8)), 12345u) << c.encoder;
    }
}

TEST_F(WaveCodecTest, DirectExportWritesDitheredTwentyFourBitWithItsCount) {
    std::unique_ptr<VideoExport2> e(CreateExporter(0));
    const ReaderWaveFormat target{1, 2, 48000, 288000, 6, 24, 0};
    const ReaderWaveFormat source{3, 2, 48000, 384000, 8, 32, 0};
    ASSERT_EQ(e->Configure(&target, nullptr, 0), kReaderOk);
    const std::string path = Folder() + "direct-out.wav";
    ASSERT_EQ(OpenExporter(e.get(), path.c_str(), &source), kReaderOk);
    std::vector<float> v(2 * 7001);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(0.6 * std::sin(double(i) * 0.01));
    ExportBlock b{kExportAudioFrames, 0, v.data(), 7001, nullptr};
    ASSERT_EQ(e->Write(b), kReaderOk);
    ASSERT_EQ(e->Close(nullptr), kReaderOk);
    EXPECT_EQ(mediatest::Run("sox --i -s '" + path + "'"), "7001");
    EXPECT_EQ(mediatest::Run("sox --i -b '" + path + "'"), "24");
    const Sndfile s = ReadWithSndfile(path);
    ASSERT_EQ(s.floats.size(), v.size());
    float worst = 0;
    for (size_t i = 0; i < v.size(); ++i) worst = std::max(worst, std::abs(s.floats[i] - v[i]));
    EXPECT_LT(worst, 4.0f / (1 << 23));
    const std::vector<uint8_t> bytes = ReadBytes(path);
    EXPECT_EQ(Le32(&bytes[46]), 7001u) << "the fact count";
}

TEST_F(WaveCodecTest, ConfigureDescribeAndTheOptionsBlock) {
    std::unique_ptr<VideoExport2> e(CreateExporter(0));
    const ReaderWaveFormat source{1, 1, 8000, 16000, 2, 16, 0};
    e->SetStreamInfo(&source, 0);
    EXPECT_EQ(e->Configure(nullptr, nullptr, 0), 1) << "no codec chosen";
    ExportDescription d{};
    ReaderWaveFormat t{};
    ASSERT_EQ(e->Describe(&d, &t), kReaderOk);
    EXPECT_STREQ(d.ed_Text, "No compression");
    EXPECT_EQ(d.ed_Valid, uint32_t(kEdDescription));
    EXPECT_EQ(t.wf_Tag, 1);
    EXPECT_EQ(t.wf_Rate, 8000u);

    ReaderWaveFormat gsm{0x31, 1, 8000, 1625, 65, 0, 0};
    ASSERT_EQ(e->Configure(&gsm, nullptr, 0), kReaderOk);
    ASSERT_TRUE(ChooseWaveEncoder(e.get(), "libgsm_ms"));
    d = ExportDescription{};
    ASSERT_EQ(e->Describe(&d, &t), kReaderOk);
    EXPECT_EQ(d.ed_Valid, uint32_t(kEdDescription | kEdBitRate));
    EXPECT_EQ(d.ed_BitRate, 13);
    EXPECT_NE(std::string(d.ed_Text).find("  13kbs"), std::string::npos) << d.ed_Text;

    const void* block = nullptr;
    int32_t bytes = 0;
    ASSERT_EQ(e->GetOptions(&block, &bytes), kReaderOk);
    ASSERT_EQ(bytes, kWaveOptionsBytes);
    std::vector<uint8_t> saved(static_cast<const uint8_t*>(block), static_cast<const uint8_t*>(block) + bytes);
    for (int i = 18; i < 276; ++i) EXPECT_EQ(saved[size_t(i)], 0) << "zero-filled at " << i;
    EXPECT_NE(Le32(&saved[276]), 0u) << "the block names its codec";

    // Another exporter (another run) takes the block: the same codec, the same block.
    std::unique_ptr<VideoExport2> other(CreateExporter(0));
    ASSERT_EQ(other->SetOptions(saved.data(), int32_t(saved.size())), kReaderOk);
    ASSERT_EQ(other->GetOptions(&block, &bytes), kReaderOk);
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(static_cast<const uint8_t*>(block)[i], saved[i]) << "at " << i;
    const std::string path = Folder() + "options.wav";
    ASSERT_EQ(OpenExporter(other.get(), path.c_str(), &source), kReaderOk);
    ASSERT_EQ(other->Close(nullptr), kReaderOk);
    EXPECT_EQ(mediatest::Run("ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 '" + path + "'"), "gsm_ms");

    // A short block changes only its leading bytes: here the channel count.
    other->GetOptions(&block, &bytes);
    saved.assign(static_cast<const uint8_t*>(block), static_cast<const uint8_t*>(block) + bytes);
    const uint8_t two[4] = {0x31, 0, 2, 0};
    ASSERT_EQ(other->SetOptions(two, 4), kReaderOk);
    other->GetOptions(&block, &bytes);
    const auto* now = static_cast<const uint8_t*>(block);
    EXPECT_EQ(now[2], 2);
    for (size_t i = 4; i < saved.size(); ++i) EXPECT_EQ(now[i], saved[i]) << "at " << i;
    EXPECT_EQ(other->SetOptions(nullptr, 0), kReaderNoPointer);
}

// A write the disk refuses fails the Write and the Close.
TEST_F(WaveCodecTest, AFailedWriteFailsWriteAndClose) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    std::unique_ptr<VideoExport2> e(CreateExporter(0));
    const ReaderWaveFormat source{1, 2, 44100, 176400, 4, 16, 0};
    const ReaderWaveFormat target{0x11, 2, 44100, 0, 0, 16, 0};
    ASSERT_EQ(e->Configure(&target, nullptr, 0), kReaderOk);
    const std::string path = Folder() + "full.wav";
    ASSERT_EQ(OpenExporter(e.get(), path.c_str(), &source), kReaderOk);
    rlimit small = old;
    small.rlim_cur = 20000;
    setrlimit(RLIMIT_FSIZE, &small);
    const std::vector<int16_t> s = Sine(44100, 2, 44100);
    ExportBlock b{kExportAudioFrames, 0, s.data(), 44100, nullptr};
    const int32_t wrote = e->Write(b);
    const int32_t closed = e->Close(nullptr);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(wrote, kReaderFailed);
    EXPECT_EQ(closed, kReaderFailed);
}

// What a reader gives for a file: its description after the probe, the open's answer, then its
// description, information record and every frame.
std::vector<uint8_t> Account(AudioReader2* r, const std::string& path) {
    std::vector<uint8_t> a;
    auto put = [&a](const void* p, size_t n) { a.insert(a.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
    auto describe = [&](AudioReaderInfo* info) {
        const int32_t rc = r->GetInfo(info, 1);
        put(&rc, 4);
        if (rc != kReaderOk) return;
        put(&info->ri_Format, sizeof info->ri_Format);
        put(&info->ri_Length, 8);
        put(&info->ri_Caps, 4);
        put(info->ri_Description, std::strlen(info->ri_Description));
        if (info->ri_Extra) put(info->ri_Extra, size_t(info->ri_ExtraBytes));
    };
    AudioReaderInfo info{};
    describe(&info);
    const int32_t opened = r->Open(path.c_str(), nullptr, 0, nullptr);
    put(&opened, 4);
    if (opened != kReaderOk) return a;
    describe(&info);
    std::vector<uint8_t> record(kWaveFileInfoBytes + 4);
    const int32_t size = int32_t(record.size());
    std::memcpy(record.data(), &size, 4);
    if (r->GetFileInfo(record.data()) == kReaderOk) a.insert(a.end(), record.begin(), record.end());
    if (info.ri_Format.wf_BlockAlign > 0) {
        const std::vector<uint8_t> frames = ReadAll(r, info, 777);
        a.insert(a.end(), frames.begin(), frames.end());
    }
    return a;
}

// The probed-file record a described reader gave before (a copy of the factory's).
ImportFormatInfo FormatOf(const AudioReaderInfo& info, int32_t kind, const char* path, int64_t length) {
    const ReaderWaveFormat& f = info.ri_Format;
    if (length < 0 || length > 0x77FFFFFF) length = 0x78000000;
    return ImportFormatInfo{kFtAudioReader, f.wf_Bits, f.wf_BlockAlign / std::max<int32_t>(1, f.wf_Channels), f.wf_Channels,
                            int32_t(length), int32_t(f.wf_Rate),
                            (f.wf_Channels == 1 ? 0x20000060u : 0x200000A0u) | ReaderKindFlag(kind, path)};
}

bool SameFormat(const ImportFormatInfo& a, const ImportFormatInfo& b) {
    return a.TypeCode == b.TypeCode && a.BitsPerSample == b.BitsPerSample && a.BytesPerSample == b.BytesPerSample &&
           a.Channels == b.Channels && a.DataLength == b.DataLength && a.SampleRate == b.SampleRate &&
           a.FormatFlags == b.FormatFlags;
}

// The factory's wave reader checks the first bytes and probes with one open, and the probe and
// the import's open do not probe it again. Reference: the earlier path, the check's own open, a
// new reader's probe and the second probe the probe and the import made. Compressed WAVEs, PCM,
// AVIs and an MPEG WAVE (the MPEG reader's), whole and damaged, in memory and on disk.
TEST_F(WaveCodecTest, OneOpenForTheCheckAndTheProbeGivesWhatTwoProbesGave) {
    struct File {
        const char* name;
        const char* make;
    };
    const File files[] = {
        {"ima2.wav", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=0.3 -ac 2 -c:a adpcm_ima_wav %o"},
        {"gsm.wav", "sox -n -r 8000 -c 1 -e gsm-full-rate %o synth 0.4 sine 440 gain -3"},
        {"alaw.wav", "sox -n -r 8000 -c 2 -e a-law %o synth 0.2 sine 440 gain -3"},
        {"pcm16.wav", "sox -n -r 8000 -c 1 -b 16 %o synth 0.1 sine 440"},
        {"pcm24.wav", "sox -n -r 8000 -c 2 -b 24 %o synth 0.1 sine 440"},
        {"pcm.avi", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=8000:d=0.2 -c:a pcm_s16le -f avi %o"},
        {"ima.avi", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=0.3 -c:a adpcm_ima_wav -f avi %o"},
        {"layer2.wav", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=44100:d=0.2 -c:a mp2 -f wav %o"},
    };
    int32_t waves = 0, others = 0;
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const std::string made = Folder() + "once-" + f.name;
        std::string cmd = f.make;
        cmd.replace(cmd.find("%o"), 2, "'" + made + "'");
        ASSERT_TRUE(Ok(cmd)) << cmd;
        const std::vector<uint8_t> whole = ReadBytes(made);
        std::vector<std::vector<uint8_t>> copies = {whole};
        std::mt19937 g(7);
        for (int i = 0; i < 40; ++i) {
            copies.push_back(whole);
            copies.back()[g() % std::min<size_t>(whole.size(), 120)] = uint8_t(g());
        }
        for (size_t cut : {size_t(11), size_t(12), size_t(44), whole.size() / 2}) copies.emplace_back(whole.begin(), whole.begin() + long(cut));
        const std::string ext = std::strstr(f.name, ".avi") ? ".avi" : ".wav";
        for (size_t i = 0; i < copies.size(); ++i) {
            std::vector<std::string> paths = {"mem:/once/input" + ext};
            if (i % 9 == 0) paths.push_back(Folder() + "once" + ext);
            for (const std::string& p : paths) {
                SCOPED_TRACE("copy " + std::to_string(i) + " as " + p);
                ASSERT_TRUE(PutBytes(p, copies[i]));
                std::unique_ptr<AudioReader2> ref;
                if (WaveCodecMayProbe(p.c_str())) {
                    ref.reset(CreateWaveCodecReader(0));
                    if (ref->Probe(p.c_str()) != 0 || ref->Probe(p.c_str()) != 0) ref.reset();
                }
                const std::unique_ptr<AudioReader2> once(CreateProbedWaveCodecReader(p.c_str(), 0));
                ASSERT_EQ(once != nullptr, ref != nullptr);
                if (ref) {
                    const std::vector<uint8_t> want = Account(ref.get(), p);
                    EXPECT_TRUE(Account(once.get(), p) == want);
                    ++waves;
                }
                // The probe and the import's open through the factory, the open with the probe's
                // reader and with one of its own.
                AudioReaderInfo info{};
                std::unique_ptr<AudioReader2> other;
                int32_t kind = kKindWave;
                if (!ref && ext == ".wav") {
                    kind = kKindMpeg;
                    other.reset(CreateMpegReader(0));
                    if (other->Probe(p.c_str()) != 0) other.reset();
                }
                AudioReader2* described = ref ? ref.get() : other.get();
                if (described && (described->Close(), described->Probe(p.c_str()) != 0)) described = nullptr;
                const bool probes = described && described->GetInfo(&info, 0) == kReaderOk && info.ri_Format.wf_Channels >= 1;
                const ImportFormatInfo probed = FormatOf(info, kind, p.c_str(), 0);
                others += !ref && probes;
                kortest::RecordingUser user;
                ASSERT_EQ(ProbeWithAudioReader(p.c_str()), probes ? 1 : 0);
                if (probes) {
                    EXPECT_TRUE(SameFormat(ImportFormat, probed));
                }
                const bool opens = probes && described->Open(p.c_str(), nullptr, 0, nullptr) == kReaderOk &&
                                   described->GetInfo(&info, 0) == kReaderOk && info.ri_Format.wf_Channels <= 2;
                const std::vector<uint8_t> frames = opens ? ReadAll(described, info, 777) : std::vector<uint8_t>{};
                for (int round = 0; round < 2; ++round) {
                    NewProjectParams np{};
                    const int32_t ok = OpenImportReader(p.c_str(), &np);
                    const std::unique_ptr<AudioReader2> imported(np.np_Reader);
                    ASSERT_EQ(ok, opens ? 1 : 0) << "round " << round;
                    if (!opens) continue;
                    EXPECT_EQ(np.np_ReaderKind, kind);
                    EXPECT_TRUE(SameFormat(ImportFormat, FormatOf(info, kind, p.c_str(), info.ri_Length)));
                    EXPECT_TRUE(ReadAll(imported.get(), info, 777) == frames) << "round " << round;
                }
            }
        }
    }
    plat::ClearMemoryFiles();
    EXPECT_GT(waves, 150);
    EXPECT_GT(others, 0) << "the MPEG WAVE goes to the MPEG reader";
}

}  // namespace
