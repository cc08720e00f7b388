// MP3 and MPEG audio: files of lame and sox read as mpg123 decodes them (every frame, no gap
// removal), random reads equal to sequential ones, frame walk bounds, a missing decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "MediaTestEnv.h"
#include "core/ResourceStrings.h"
#include "media/ReaderFactory.h"
#include "media/RuntimeLibrary.h"
#include "project/FileProbe.h"
#include "platform/base/File.h"
#include "core/ProjektLifecycle.h"
#include "core/TestEnv.h"
#include "support/TestPaths.h"

using namespace mediatest;

namespace {

struct Mp3Case {
    const char* name;
    const char* make;  // shell command; %s = the output file
    int32_t rate, channels;
};

class Mp3Read : public ::testing::TestWithParam<Mp3Case> {};

std::string Make(const Mp3Case& c, const std::string& path) {
    const std::string wav = Folder() + c.name + "-src.wav";
    EXPECT_TRUE(Ok("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b 16 '" + wav +
                   "' synth 2.3 sine 440 sine 1234 gain -4"));
    std::string cmd = c.make;
    cmd.replace(cmd.find("%i"), 2, "'" + wav + "'");
    cmd.replace(cmd.find("%o"), 2, "'" + path + "'");
    EXPECT_TRUE(Ok(cmd)) << cmd;
    return path;
}

TEST_P(Mp3Read, SamplesAsMpg123DecodesThem) {
    const Mp3Case c = GetParam();
    const std::string path = Make(c, Folder() + c.name + (std::strstr(c.make, "toolame") ? ".mpg" : ".mp3"));
    const std::string ref = Folder() + c.name + "-ref.wav";
    ASSERT_TRUE(Ok("mpg123 -q --no-gapless -w '" + ref + "' '" + path + "'"));
    const Sndfile want = ReadWithSndfile(ref);
    ASSERT_TRUE(want.opened);
    Opened r;
    ASSERT_TRUE(OpenReader(path, &r));
    EXPECT_EQ(r.info.ri_Format.wf_Rate, uint32_t(c.rate));
    EXPECT_EQ(r.info.ri_Format.wf_Channels, c.channels);
    EXPECT_EQ(r.info.ri_Format.wf_Bits, 16);
    EXPECT_EQ(r.info.ri_Length, want.info.frames);
    const std::vector<uint8_t> got = ReadAll(r.reader, r.info, 1000);
    ASSERT_EQ(got.size(), want.shorts.size() * 2);
    const auto* s = reinterpret_cast<const int16_t*>(got.data());
    int64_t wrong = 0;
    for (size_t i = 0; i < want.shorts.size(); ++i) wrong += s[i] != want.shorts[i];
    EXPECT_EQ(wrong, 0);

    // Random reads equal sequential ones past the lead-in of the decoder (within one step).
    std::mt19937 rng(11);
    const int32_t align = r.info.ri_Format.wf_BlockAlign;
    int64_t differ = 0;
    for (int i = 0; i < 40; ++i) {
        const int64_t pos = int64_t(rng() % uint32_t(r.info.ri_Length));
        std::vector<uint8_t> buf(size_t(rng() % 5000 + 1) * size_t(align));
        int32_t bytes = int32_t(buf.size());
        ASSERT_EQ(r.reader->Read(pos, buf.data(), &bytes, 0), kReaderOk);
        const int64_t expect = std::min<int64_t>(int64_t(buf.size()), int64_t(got.size()) - pos * align);
        ASSERT_EQ(bytes, expect) << "at " << pos;
        const auto* a = reinterpret_cast<const int16_t*>(buf.data());
        const auto* b = reinterpret_cast<const int16_t*>(got.data() + pos * align);
        // A fresh decoder's filter state rounds a step apart at most from the settled one.
        for (int32_t k = 0; k < bytes / 2; ++k) differ += std::abs(int32_t(a[k]) - int32_t(b[k])) > 1;
    }
    EXPECT_EQ(differ, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Mp3Read,
    ::testing::Values(Mp3Case{"cbr128", "lame --quiet -b 128 %i %o", 44100, 2},
                      Mp3Case{"vbr_id3", "lame --quiet -V 2 --add-id3v2 --tt Title --ta Artist %i %o", 48000, 2},
                      Mp3Case{"mono64", "lame --quiet -b 64 %i %o", 22050, 1},
                      Mp3Case{"mpeg2_low", "lame --quiet -b 32 %i %o", 16000, 1}),
    [](const ::testing::TestParamInfo<Mp3Case>& info) { return std::string(info.param.name); });

TEST(Mp3Frames, LeadingGarbageDamageAndShortFiles) {
    const std::string src = Folder() + "g-src.wav", mp3 = Folder() + "g.mp3";
    ASSERT_TRUE(Ok("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 1 sine 440"));
    ASSERT_TRUE(Ok("lame --quiet -b 128 -t '" + src + "' '" + mp3 + "'"));
    const std::vector<uint8_t> good = ReadBytes(mp3);
    Opened base;
    ASSERT_TRUE(OpenReader(mp3, &base));
    const int64_t frames = base.info.ri_Length / 1152;

    // 300 bytes of garbage first: the walk starts at the first confirmed frame.
    std::vector<uint8_t> junk(300, 0xFF);
    junk.insert(junk.end(), good.begin(), good.end());
    WriteBytes(Folder() + "junk.mp3", junk);
    Opened j;
    ASSERT_TRUE(OpenReader(Folder() + "junk.mp3", &j));
    EXPECT_EQ(j.info.ri_Length, base.info.ri_Length);

    // A damaged stretch in the middle: frames after it are found again.
    std::vector<uint8_t> hurt = good;
    std::fill(hurt.begin() + 5000, hurt.begin() + 5600, 0x00);
    WriteBytes(Folder() + "hurt.mp3", hurt);
    Opened h;
    ASSERT_TRUE(OpenReader(Folder() + "hurt.mp3", &h));
    EXPECT_LT(h.info.ri_Length, base.info.ri_Length);
    EXPECT_GT(h.info.ri_Length, base.info.ri_Length - 1152 * 4);

    // Two frames are too few; text is nothing.
    std::vector<uint8_t> two(good.begin(), good.begin() + 418 * 2);
    WriteBytes(Folder() + "two.mp3", two);
    Opened t;
    EXPECT_FALSE(OpenReader(Folder() + "two.mp3", &t));
    WriteBytes(Folder() + "text.mp3", std::vector<uint8_t>(5000, 'a'));
    Opened x;
    EXPECT_FALSE(OpenReader(Folder() + "text.mp3", &x));
    EXPECT_GT(frames, 30);

    // A kept frame table opens without a scan; a damaged one is rebuilt.
    std::vector<uint32_t> table(static_cast<const uint32_t*>(base.info.ri_Extra),
                                static_cast<const uint32_t*>(base.info.ri_Extra) + base.info.ri_ExtraBytes / 4);
    AudioReader2* again = CreateMp3Reader(0);
    ReaderExtraBlock kept{kExtraFrameTable, int32_t(table.size() * 4), table.data()};
    ASSERT_EQ(again->Open(mp3.c_str(), &kept, 0, nullptr), kReaderOk);
    AudioReaderInfo info{};
    again->GetInfo(&info, 0);
    EXPECT_EQ(info.ri_Length, base.info.ri_Length);
    again->Close();
    std::swap(table[3], table[4]);
    table.push_back(0xFFFFFFF0u);
    ReaderExtraBlock broken{kExtraFrameTable, int32_t(table.size() * 4), table.data()};
    ASSERT_EQ(again->Open(mp3.c_str(), &broken, 0, nullptr), kReaderOk);
    info = AudioReaderInfo{};
    again->GetInfo(&info, 0);
    EXPECT_EQ(info.ri_Length, base.info.ri_Length) << "rebuilt from the file";
    delete again;
}

// Layer I headers begin with two 0xFF bytes: a stream straight after a run of 0xFF starts
// inside the run, at one of its last two places (the second byte 0xFF or 0xFE: with or
// without a check sum), at the start and again after a damaged stretch.
TEST(Mp3Frames, AFrameInsideARunOf0xFFIsFound) {
    // MPEG-1 Layer I, 32 kbit/s, 44.1 kHz, mono: 32 bytes a frame.
    auto frames = [](std::vector<uint8_t>* b, uint8_t second) {
        for (int32_t k = 0; k < 6; ++k) {
            const uint8_t frame[4] = {0xFF, second, 0x10, 0xC0};
            b->insert(b->end(), frame, frame + 4);
            b->insert(b->end(), 28, uint8_t(0));
        }
    };
    for (const uint8_t second : {uint8_t(0xFF), uint8_t(0xFE)}) {
        for (const size_t run : {size_t(1), size_t(2), size_t(9), size_t(40)}) {
            std::vector<uint8_t> b(run, 0xFF);
            frames(&b, second);
            b.insert(b.end(), run, uint8_t(0xFF));
            frames(&b, second);
            const std::string path = Folder() + "run.mpg";
            WriteBytes(path, b);
            std::unique_ptr<AudioReader2> r(CreateMpegReader(0));
            ASSERT_EQ(r->Probe(path.c_str()), 0) << run;
            ASSERT_EQ(r->Open(path.c_str(), nullptr, 0, nullptr), kReaderOk) << run;
            AudioReaderInfo info{};
            ASSERT_EQ(r->GetInfo(&info, 0), kReaderOk);
            EXPECT_EQ(info.ri_Length, 12 * 384) << int(second) << " after " << run;
            ASSERT_EQ(info.ri_ExtraBytes, 12 * 4);
            const auto* table = static_cast<const uint32_t*>(info.ri_Extra);
            EXPECT_EQ(table[0], run) << int(second) << " after " << run;
            EXPECT_EQ(table[6], 2 * run + 6 * 32) << int(second) << " after " << run;
        }
    }
}

// The fuzz seeds, damaged at random (bytes overwritten, runs cleared or set to 0xFF, garbage
// put in, the end cut), probed and opened by both readers: what each finds (the first frame's
// stream, the length, the frame table) is digested against digests taken from the byte-by-byte
// frame search.
TEST(Mp3Frames, DamagedStreamsGiveTheFramesTheByteByByteSearchFound) {
    const uint64_t expected[] = {
#include "MpegSearchDigests.inc"
    };
    std::vector<uint64_t> got;
    std::mt19937 g(7);
    const std::string path = Folder() + "damaged.mp3";
    for (const char* seed : {"mp3/low.mp3", "mp3/vbr.mp3", "mp3/xing-short-decode.mp3", "mpeg/mpeg2-mono.mpg",
                             "mpeg/stereo64.mpg"}) {
        const std::vector<uint8_t> good = ReadBytes(std::string(kortest::SourceDir()) + "/fuzz/corpus/" + seed);
        ASSERT_FALSE(good.empty()) << seed;
        uint64_t h = 1469598103934665603ull;
        auto add = [&h](const void* p, size_t n) {
            for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
        };
        for (int32_t variant = 0; variant < 24; ++variant) {
            std::vector<uint8_t> b = good;
            for (int32_t k = 0, n = 1 + int32_t(g() % 6); k < n && !b.empty(); ++k) {
                const size_t at = g() % b.size(), len = std::min<size_t>(b.size() - at, 1 + g() % 700);
                switch (g() % 5) {
                case 0: b[at] = uint8_t(g()); break;
                case 1: std::fill_n(b.begin() + long(at), len, uint8_t(0)); break;
                case 2: std::fill_n(b.begin() + long(at), len, uint8_t(0xFF)); break;
                case 3: b.insert(b.begin() + long(at), len, uint8_t(g())); break;
                default: b.resize(at + 1); break;
                }
            }
            WriteBytes(path, b);
            for (bool mp3 : {true, false}) {
                AudioReader2* r = mp3 ? CreateMp3Reader(0) : CreateMpegReader(0);
                // An open straight after a probe takes the probe's search: it must find what a
                // search of its own finds.
                std::unique_ptr<AudioReader2> both(mp3 ? CreateMp3Reader(0) : CreateMpegReader(0));
                const bool bothProbed = both->Probe(path.c_str()) == 0;
                const int32_t bothOpened = both->Open(path.c_str(), nullptr, 0, nullptr);
                AudioReaderInfo bothInfo{};
                if (bothOpened == kReaderOk) both->GetInfo(&bothInfo, 0);
                AudioReaderInfo info{};
                const int32_t probed = r->Probe(path.c_str());
                add(&probed, sizeof probed);
                if (probed == 0 && r->GetInfo(&info, 0) == kReaderOk) {
                    add(&info.ri_Length, sizeof info.ri_Length), add(&info.ri_Format, sizeof info.ri_Format);
                    add(&info.ri_BitRate, sizeof info.ri_BitRate), add(&info.ri_Valid, sizeof info.ri_Valid);
                }
                r->Close();
                const int32_t opened = r->Open(path.c_str(), nullptr, 0, nullptr);
                add(&opened, sizeof opened);
                info = AudioReaderInfo{};
                if (opened == kReaderOk && r->GetInfo(&info, 0) == kReaderOk) {
                    add(&info.ri_Length, sizeof info.ri_Length), add(&info.ri_Format, sizeof info.ri_Format);
                    if (info.ri_Extra && info.ri_ExtraBytes > 0) add(info.ri_Extra, size_t(info.ri_ExtraBytes));
                }
                if (bothProbed) {
                    EXPECT_EQ(bothOpened, opened) << seed << " variant " << variant;
                    EXPECT_EQ(bothInfo.ri_Length, info.ri_Length) << seed << " variant " << variant;
                    EXPECT_EQ(std::memcmp(&bothInfo.ri_Format, &info.ri_Format, sizeof info.ri_Format), 0);
                    EXPECT_EQ(bothInfo.ri_ExtraBytes, info.ri_ExtraBytes) << seed << " variant " << variant;
                    if (info.ri_ExtraBytes > 0 && bothInfo.ri_ExtraBytes == info.ri_ExtraBytes) {
                        EXPECT_EQ(std::memcmp(bothInfo.ri_Extra, info.ri_Extra, size_t(info.ri_ExtraBytes)), 0);
                    }
                }
                delete r;
            }
        }
        got.push_back(h);
    }
    if (std::getenv("KOR_PRINT_SEARCH_DIGESTS"))
        for (uint64_t h : got) std::printf("        0x%016llxull,\n", (unsigned long long)h);
    ASSERT_EQ(std::size(expected), got.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(expected[i], got[i]) << "seed " << i;
}

// A fuzz input (ID3v2, Xing frame, frames of mixed rates with junk between them) whose frames
// decode to fewer samples than the table holds: reads end where the decoder ends, at once,
// instead of starting the decoder again and again.
TEST(Mp3Frames, ReadsEndWhereTheDecoderEnds) {
    Opened r;
    ASSERT_TRUE(OpenReader(std::string(kortest::SourceDir()) + "/fuzz/corpus/mp3/xing-short-decode.mp3", &r));
    const std::vector<uint8_t> all = ReadAll(r.reader, r.info, 1000);
    const int32_t align = r.info.ri_Format.wf_BlockAlign;
    ASSERT_LT(int64_t(all.size()) / align, r.info.ri_Length) << "the input no longer shows the short decode";
    for (const int64_t pos : {r.info.ri_Length - 871, r.info.ri_Length - 1, int64_t(all.size()) / align}) {
        std::vector<uint8_t> buf(size_t(4096 * align));
        int32_t bytes = int32_t(buf.size());
        ASSERT_EQ(r.reader->Read(pos, buf.data(), &bytes, 0), kReaderOk) << pos;
        EXPECT_EQ(bytes, 0) << pos;
    }
}

TEST(Mp3Frames, EscapeCancelsTheScan) {
    struct Escape : WorkSimpleCallback {
        int32_t Begin(const char*, int64_t, int64_t, int32_t) override { return kReaderOk; }
        int32_t Progress(int64_t) override { return ++asked, kReaderFailed; }
        int32_t End() override { return ++ended, kReaderOk; }
        int asked = 0, ended = 0;
    } escape;
    const std::string src = Folder() + "esc-src.wav", mp3 = Folder() + "esc.mp3";
    ASSERT_TRUE(Ok("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 1 sine 440"));
    ASSERT_TRUE(Ok("lame --quiet -b 128 '" + src + "' '" + mp3 + "'"));
    AudioReader2* r = CreateMp3Reader(0);
    EXPECT_EQ(r->Open(mp3.c_str(), nullptr, 0, &escape), kReaderFailed);
    EXPECT_EQ(escape.asked, 1) << "the scan stops at the first answer";
    EXPECT_EQ(escape.ended, 1);
    delete r;
}

TEST(Mp3Frames, PcmWaveIsNoMpegFile) {
    const std::string wav = Folder() + "pcm.wav";
    ASSERT_TRUE(Ok("sox -n -r 44100 -c 2 -b 24 '" + wav + "' synth 0.2 sine 440"));
    // The wave reader takes it; the MPEG reader, which the factory also asks for ".wav", does not.
    std::unique_ptr<AudioReader2> mpeg(CreateMpegReader(0));
    EXPECT_EQ(mpeg->Probe(wav.c_str()), 1);
    int32_t kind = -1;
    std::unique_ptr<AudioReader2> chosen(CreateAudioReader(wav.c_str(), &kind, 0));
    EXPECT_EQ(kind, kKindWave);
}

// Readers take decoders other files left: one stopped in the middle of a stereo 44.1 kHz file
// decodes a mono 22.05 kHz one exactly as mpg123 does, and the first file again as before.
TEST(Mp3Frames, ADecoderTakenFromAnotherFileStartsClean) {
    const std::string src[2] = {Folder() + "r0-src.wav", Folder() + "r1-src.wav"};
    const std::string mp3[2] = {Folder() + "r0.mp3", Folder() + "r1.mp3"};
    ASSERT_TRUE(Ok("sox -n -r 44100 -c 2 -b 16 '" + src[0] + "' synth 1.5 sine 440 sine 660"));
    ASSERT_TRUE(Ok("sox -n -r 22050 -c 1 -b 16 '" + src[1] + "' synth 1.5 sine 1234"));
    ASSERT_TRUE(Ok("lame --quiet -b 128 '" + src[0] + "' '" + mp3[0] + "'"));
    ASSERT_TRUE(Ok("lame --quiet -b 64 '" + src[1] + "' '" + mp3[1] + "'"));
    std::vector<uint8_t> first;
    {
        Opened r;
        ASSERT_TRUE(OpenReader(mp3[0], &r));
        first = ReadAll(r.reader, r.info, 1000);
    }
    {
        Opened r;
        ASSERT_TRUE(OpenReader(mp3[0], &r));
        std::vector<uint8_t> part(size_t(4000) * r.info.ri_Format.wf_BlockAlign);
        int32_t bytes = int32_t(part.size());
        ASSERT_EQ(r.reader->Read(20000, part.data(), &bytes, 0), kReaderOk);
        ASSERT_EQ(bytes, int32_t(part.size()));
    }
    const std::string ref = Folder() + "r1-ref.wav";
    ASSERT_TRUE(Ok("mpg123 -q --no-gapless -w '" + ref + "' '" + mp3[1] + "'"));
    const Sndfile want = ReadWithSndfile(ref);
    ASSERT_TRUE(want.opened);
    {
        Opened r;
        ASSERT_TRUE(OpenReader(mp3[1], &r));
        ASSERT_EQ(r.info.ri_Format.wf_Channels, 1);
        const std::vector<uint8_t> got = ReadAll(r.reader, r.info, 1000);
        ASSERT_EQ(got.size(), want.shorts.size() * 2);
        EXPECT_EQ(std::memcmp(got.data(), want.shorts.data(), got.size()), 0);
    }
    Opened again;
    ASSERT_TRUE(OpenReader(mp3[0], &again));
    EXPECT_EQ(ReadAll(again.reader, again.info, 1000), first);
}

// The import open after a probe takes the probe's reader only while the file is the one it
// probed: a file written between them, on disk or in memory, is opened as it is now.
TEST(Mp3Frames, AnImportOpenAfterAProbeSeesTheFileAsItIsThen) {
    const std::string src[2] = {Folder() + "p0-src.wav", Folder() + "p1-src.wav"};
    const std::string mp3[2] = {Folder() + "p0.mp3", Folder() + "p1.mp3"};
    ASSERT_TRUE(Ok("sox -n -r 44100 -c 2 -b 16 '" + src[0] + "' synth 1.5 sine 440 sine 660"));
    ASSERT_TRUE(Ok("sox -n -r 22050 -c 1 -b 16 '" + src[1] + "' synth 0.7 sine 1234"));
    ASSERT_TRUE(Ok("lame --quiet -b 128 '" + src[0] + "' '" + mp3[0] + "'"));
    ASSERT_TRUE(Ok("lame --quiet -b 64 '" + src[1] + "' '" + mp3[1] + "'"));
    const std::vector<uint8_t> bytes[2] = {ReadBytes(mp3[0]), ReadBytes(mp3[1])};
    const std::vector<uint8_t> junk(3000, 0x11);
    // What a fresh open makes of each file.
    int64_t frames[2];
    for (int i = 0; i < 2; ++i) {
        NewProjectParams np{};
        ASSERT_EQ(OpenImportReader(mp3[i].c_str(), &np), 1);
        frames[i] = ImportFormat.DataLength;
        delete np.np_Reader;
    }
    for (const std::string& path : {Folder() + "probed.mp3", std::string("mem:/probed/probed.mp3")}) {
        SCOPED_TRACE(path);
        struct Step {
            int probed;       // the file the probe saw
            int opened;       // the file the open sees, -1 junk
        } steps[] = {{0, 0}, {0, 1}, {1, 0}, {0, -1}};
        for (const Step& st : steps) {
            ASSERT_TRUE(PutBytes(path, bytes[st.probed]));
            ASSERT_EQ(ProbeWithAudioReader(path.c_str()), 1);
            ASSERT_TRUE(PutBytes(path, st.opened < 0 ? junk : bytes[st.opened]));
            NewProjectParams np{};
            kortest::RecordingUser user;
            const int32_t ok = OpenImportReader(path.c_str(), &np);
            EXPECT_EQ(ok, st.opened >= 0 ? 1 : 0);
            // A file no reader takes any more is refused without the open's failure message.
            EXPECT_TRUE(user.boxes.empty());
            if (st.opened >= 0) {
                EXPECT_EQ(ImportFormat.SampleRate, st.opened ? 22050 : 44100);
                EXPECT_EQ(ImportFormat.Channels, st.opened ? 1 : 2);
                EXPECT_EQ(ImportFormat.DataLength, frames[st.opened]);
            }
            delete np.np_Reader;
        }
    }
    plat::ClearMemoryFiles();
}

TEST(Mp3Frames, MissingDecoderGivesTheMediaDriverMessage) {
    const std::string src = Folder() + "m-src.wav", mp3 = Folder() + "m.mp3";
    ASSERT_TRUE(Ok("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 0.5 sine 440"));
    ASSERT_TRUE(Ok("lame --quiet -b 128 '" + src + "' '" + mp3 + "'"));
    HideRuntimeLibrary("libmpg123.so.0");
    kortest::RecordingUser user;
    NewProjectParams np{};
    EXPECT_EQ(ProbeWithAudioReader(mp3.c_str()), 1) << "the frame walk needs no decoder";
    EXPECT_EQ(OpenImportReader(mp3.c_str(), &np), 0);
    EXPECT_EQ(np.np_Reader, nullptr);
    HideRuntimeLibrary(nullptr);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_NE(user.boxes[0].text.find("Cannot initialize media driver for this audio format."), std::string::npos);
    EXPECT_NE(user.boxes[0].text.find(mp3), std::string::npos);
}

}  // namespace
