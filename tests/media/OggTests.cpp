// Ogg Vorbis both ways with the outside tools: oggenc's files read as oggdec decodes them, random
// reads equal to sequential ones, header bounds, a missing library; our exports read by oggdec
// and ffprobe with their exact length, the quality table, options, serials and failed writes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cmath>
#include <cstring>
#include <random>

#include "MediaTestEnv.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/TestEnv.h"
#include "media/Exporter.h"
#include "media/OggVorbis.h"
#include "media/ReaderFactory.h"
#include "media/RuntimeLibrary.h"
#include "project/FileProbe.h"

using namespace mediatest;

namespace {

// Puts single quotes round a path for the shell command lines below. Nothing is escaped, so s must
// not hold a single quote itself.
std::string Q(const std::string& s) { return "'" + s + "'"; }

// A sox sine file encoded by oggenc.
std::string MakeOgg(const std::string& name, int32_t rate, int32_t channels, double seconds, const char* quality = "4") {
    // Both paths come from name alone, so a second call with the same name targets the same two
    // files. A tool that fails is recorded as a non-fatal failure and the path is still returned;
    // the caller's own open then fails on it.
    const std::string wav = Folder() + name + "-src.wav", ogg = Folder() + name + ".ogg";
    EXPECT_TRUE(Ok("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " + Q(wav) +
                   " synth " + std::to_string(seconds) + " sine 440 sine 1234 gain -4"));
    EXPECT_TRUE(Ok("oggenc -Q -q " + std::string(quality) + " -o " + Q(ogg) + " " + Q(wav))) << "vorbis-tools";
    return ogg;
}

// Gives the reference for the sample checks: oggdec writes a WAVE file beside the source and
// libsndfile reads it back. Callers must test opened before using the result, since a failed
// decode does not stop the test here.
Sndfile Oggdec(const std::string& ogg) {
    const std::string ref = ogg + "-ref.wav";
    EXPECT_TRUE(Ok("oggdec -Q -o " + Q(ref) + " " + Q(ogg)));
    return ReadWithSndfile(ref);
}

// The name is both the file stem and the suffix of the test's name, so it has to be unique within
// the suite and keep to letters, digits and underscores, as gtest demands.
struct OggCase {
    const char* name;
    int32_t rate, channels;
    double seconds;
};

class OggRead : public ::testing::TestWithParam<OggCase> {};

TEST_P(OggRead, SamplesAsOggdecDecodesThem) {
    const OggCase c = GetParam();
    const std::string ogg = MakeOgg(c.name, c.rate, c.channels, c.seconds);
    const Sndfile want = Oggdec(ogg);
    ASSERT_TRUE(want.opened);
    Opened r;
    ASSERT_TRUE(OpenReader(ogg, &r));
    EXPECT_EQ(r.kind, kKindOgg);
    EXPECT_EQ(r.info.ri_FileKind, kRfOgg);
    // Tag 1 is plain PCM: the reader presents decoded 16-bit samples, not the Vorbis data.
    EXPECT_EQ(r.info.ri_Format.wf_Tag, 1);
    EXPECT_EQ(r.info.ri_Format.wf_Rate, uint32_t(c.rate));
    EXPECT_EQ(r.info.ri_Format.wf_Channels, c.channels);
    EXPECT_EQ(r.info.ri_Format.wf_Bits, 16);
    EXPECT_EQ(r.info.ri_Format.wf_BlockAlign, c.channels * 2);
    EXPECT_EQ(r.info.ri_Length, want.info.frames);
    // The sox source had exactly seconds * rate frames, and the encoder's padding must not show:
    // 2.5 s at 44100 Hz is 110250. Rounding is needed because a product such as 0.7 * 22050 may
    // land slightly beside the whole number 15435.
    EXPECT_EQ(r.info.ri_Length, int64_t(std::llround(c.seconds * c.rate)));
    EXPECT_EQ(r.info.ri_ExtraKind, kExtraWaveFormat);
    EXPECT_GE(r.info.ri_BitRate, 0);
    // The bit rate depends on the encoder, so the expected text takes it from the reader; only the
    // wording and the agreement of the two fields are fixed.
    const std::string text = std::to_string(c.rate) + " Hz, " + (c.channels == 1 ? "Mono" : "Stereo") + ", " +
                             std::to_string(r.info.ri_BitRate) + " kBit/s";
    EXPECT_STREQ(r.info.ri_Description, text.c_str());

    const std::vector<uint8_t> got = ReadAll(r.reader, r.info, 777);
    // Stops the test on a size mismatch, because the memcmp below and the random reads index both
    // buffers by this size.
    ASSERT_EQ(got.size(), want.shorts.size() * 2);
    EXPECT_EQ(std::memcmp(got.data(), want.shorts.data(), got.size()), 0);

    // Reads anywhere, of any size, give what the sequential read gave there.
    std::mt19937 rng(7);
    const int32_t align = r.info.ri_Format.wf_BlockAlign;
    for (int i = 0; i < 40; ++i) {
        // The start may be up to 9 frames past the last one, so reads that begin at or beyond the
        // end can come up too. The fixed seed keeps a failure repeatable.
        const int64_t pos = int64_t(rng() % uint32_t(r.info.ri_Length + 10));
        std::vector<uint8_t> buf(size_t(rng() % 6000 + 1) * size_t(align));
        // Carries the wanted size in and the size actually read out.
        int32_t bytes = int32_t(buf.size());
        ASSERT_EQ(r.reader->Read(pos, buf.data(), &bytes, 0), kReaderOk);
        // A read near the end is cut short and one past it gives zero bytes, both with kReaderOk.
        // For stereo44 (441000 bytes), frame 110000 leaves at most 1000 bytes; frame 110255 works
        // out at -20, which the clamp turns into 0.
        const int64_t expect = std::clamp<int64_t>(int64_t(got.size()) - pos * align, 0, int64_t(buf.size()));
        ASSERT_EQ(bytes, expect) << "at " << pos;
        // With nothing read, pos may lie past the end of got, so the pointer must not even be
        // formed.
        if (bytes > 0) {
            EXPECT_EQ(std::memcmp(buf.data(), got.data() + pos * align, size_t(bytes)), 0) << "at " << pos;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OggRead,
                         ::testing::Values(OggCase{"stereo44", 44100, 2, 2.5}, OggCase{"mono48", 48000, 1, 1.3},
                                           OggCase{"stereo22", 22050, 2, 0.7}, OggCase{"mono96", 96000, 1, 0.4}),
                         [](const ::testing::TestParamInfo<OggCase>& info) { return std::string(info.param.name); });

// The reader gives the file's length and samples as oggdec decodes them (and oggdec the frames
// asked for, where given).
void ExpectReadsAsOggdecDecodes(const std::string& path, int64_t frames = -1) {
    // The ASSERT macros leave only this helper, not the test that called it, so a caller with
    // further steps would carry on after a failure. Both callers use it as their last step.
    const Sndfile want = Oggdec(path);
    ASSERT_TRUE(want.opened);
    // The default of -1 leaves the count unchecked, and the reader is then held only to whatever
    // oggdec found.
    if (frames >= 0) {
        ASSERT_EQ(want.info.frames, frames);
    }
    Opened r;
    ASSERT_TRUE(OpenReader(path, &r));
    EXPECT_EQ(r.info.ri_Length, want.info.frames);
    const std::vector<uint8_t> got = ReadAll(r.reader, r.info, 1000);
    ASSERT_EQ(got.size(), want.shorts.size() * 2);
    EXPECT_EQ(std::memcmp(got.data(), want.shorts.data(), got.size()), 0);
}

// Two oggenc files one after the other (a chained file larger than the stretch the decoder searches
// for its last page): the reader's checks of the links pass it, and it reads as oggdec decodes it.
TEST(OggChained, TwoEncodedFilesInARowReadAsOggdecDecodesThem) {
    // Quality 9 makes the files big enough for the size check below.
    const std::string first = MakeOgg("link1", 44100, 2, 6.0, "9"), second = MakeOgg("link2", 44100, 2, 4.0, "9");
    const std::string chained = Folder() + "chained.ogg";
    std::vector<uint8_t> bytes = ReadBytes(first);
    const std::vector<uint8_t> more = ReadBytes(second);
    // Ogg allows whole streams to be chained by plain concatenation, so no page needs changing.
    bytes.insert(bytes.end(), more.begin(), more.end());
    WriteBytes(chained, bytes);
    ASSERT_GT(bytes.size(), 65536u);
    // 6 s and 4 s make 441000 frames. The explicit count shows that oggdec itself went through
    // both links, since a reference that stopped after the first would hold only 264600.
    ExpectReadsAsOggdecDecodes(chained, 10 * 44100);
}

// Chained files whose links other encoders made (each link a whole file of its own, one after
// the other): the reader's checks of the links pass them all, and they read as oggdec decodes them.
struct ChainCase {
    // The length of encoders is the number of links, so a six-entry case at 1.0 s chains six files
    // made from the same one-second WAVE file.
    const char* name;
    int32_t channels;
    double seconds;                      // of each link
    std::vector<const char*> encoders;   // one link each: %w the WAVE file, %o the link
};

class OggChainedTools : public ::testing::TestWithParam<ChainCase> {};

TEST_P(OggChainedTools, ReadAsOggdecDecodesThem) {
    const ChainCase c = GetParam();
    const std::string wav = Folder() + c.name + "-src.wav", chained = Folder() + c.name + ".ogg";
    ASSERT_TRUE(Ok("sox -n -r 44100 -c " + std::to_string(c.channels) + " -b 16 " + Q(wav) + " synth " +
                   std::to_string(c.seconds) + " sine 440 sine 1234 gain -4"));
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < c.encoders.size(); ++i) {
        const std::string link = Folder() + c.name + "-" + std::to_string(i) + ".ogg";
        std::string command = c.encoders[i];
        // Only the first %w and the first %o are replaced, and each command must hold both: find
        // would otherwise give npos and replace would throw.
        command.replace(command.find("%w"), 2, Q(wav));
        command.replace(command.find("%o"), 2, Q(link));
        ASSERT_TRUE(Ok(command)) << command;
        const std::vector<uint8_t> more = ReadBytes(link);
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    WriteBytes(chained, bytes);
    // Each link is a complete file that starts with its own headers, so the check must not report
    // one as lacking them.
    EXPECT_FALSE(OggLaterLinkLacksHeaders(chained.c_str()));
    // No frame count is passed, so oggdec's total over all links is the measure here.
    ExpectReadsAsOggdecDecodes(chained);
}

// oggenc's serial number comes from the clock's second: runs in one second share it.
constexpr const char* kOggenc = "oggenc -Q -s 11 -o %o %w";
// Differs from kOggenc in the serial alone, as does kOggenc3, so that monoLinks can hold three
// oggenc links without repeating a serial that was set here.
constexpr const char* kOggenc2 = "oggenc -Q -s 12 -o %o %w";
constexpr const char* kOggenc3 = "oggenc -Q -s 13 -o %o %w";
constexpr const char* kFfmpeg = "ffmpeg -v error -y -i %w -c:a libvorbis %o";
// Ffmpeg's built-in Vorbis encoder rather than libvorbis. It counts as experimental, and -strict
// -2 is what allows its use.
constexpr const char* kFfmpegOwn = "ffmpeg -v error -y -i %w -c:a vorbis -strict -2 %o";
constexpr const char* kSox = "sox %w %o";

INSTANTIATE_TEST_SUITE_P(
    Files, OggChainedTools,
    ::testing::Values(
        // Small files: the decoder's search for the last page covers the whole file.
        ChainCase{"fourTools", 2, 1.5, {kOggenc, kFfmpeg, kSox, kFfmpegOwn}},
        ChainCase{"monoLinks", 1, 1.0, {kOggenc, kSox, kOggenc2, kFfmpeg, kOggenc3, kSox}},
        // Larger than that stretch.
        ChainCase{"largeLinks", 2, 8.0, {"ffmpeg -v error -y -i %w -c:a libvorbis -q:a 9 %o", "sox %w -C 10 %o", kFfmpegOwn}}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST(OggHeader, BoundsAndDamage) {
    const std::string ogg = MakeOgg("bounds", 44100, 2, 0.5);
    const std::vector<uint8_t> good = ReadBytes(ogg);
    ASSERT_GT(good.size(), 200u);
    // The identification packet follows the 28-byte first page header (one segment).
    ASSERT_EQ(good[26], 1);
    const size_t id = 28;
    // A Vorbis header packet starts with a type byte, so the signature begins one byte into it.
    ASSERT_EQ(std::memcmp(&good[id + 1], "vorbis", 6), 0);
    struct Row {
        const char* name;
        int32_t channels;
        uint32_t rate;
        bool opens;
    };
    // The last row writes back the values the file already had. It shows that patching and
    // recomputing the checksum do not themselves make a file unreadable, so the refusals above
    // come from the values.
    const Row rows[] = {{"no_channels", 0, 44100, false}, {"too_many", 65, 44100, false}, {"no_rate", 2, 0, false},
                        {"rate_too_high", 2, 1000001, false}, {"as_written", 2, 44100, true}};
    for (const Row& row : rows) {
        std::vector<uint8_t> b = good;
        // In the identification packet the type byte, the six letters and a four-byte version come
        // first, which puts the channel count at offset 11 and the rate, low byte first, at 12 to
        // 15. 44100 is written as 44 AC 00 00 in hex.
        b[id + 11] = uint8_t(row.channels);
        for (int k = 0; k < 4; ++k) b[id + 12 + size_t(k)] = uint8_t(row.rate >> (8 * k));
        // Without a fresh checksum the page would count as damaged, and the rows would no longer
        // test the bounds.
        FixPageCrc(b, 0);
        const std::string path = Folder() + std::string(row.name) + ".ogg";
        WriteBytes(path, b);
        // The probe and the opener must give the same verdict on each row.
        EXPECT_EQ(ProbeWithAudioReader(path.c_str()), row.opens ? 1 : 0) << row.name;
        Opened r;
        EXPECT_EQ(OpenReader(path, &r), row.opens) << row.name;
    }

    // Text, an empty file, a cut after the headers, and a damaged middle.
    WriteBytes(Folder() + "text.ogg", std::vector<uint8_t>(3000, 'a'));
    WriteBytes(Folder() + "empty.ogg", {});
    Opened t, e;
    EXPECT_FALSE(OpenReader(Folder() + "text.ogg", &t));
    EXPECT_FALSE(OpenReader(Folder() + "empty.ogg", &e));
    std::vector<uint8_t> hurt = good;
    // Zeroes 400 bytes from the midpoint on. This stays inside the buffer only if the file has
    // about 800 bytes or more, which the size check above does not ensure by itself.
    std::fill(hurt.begin() + long(hurt.size() / 2), hurt.begin() + long(hurt.size() / 2 + 400), 0);
    WriteBytes(Folder() + "hurt.ogg", hurt);
    Opened h;
    // Either outcome is accepted for the damaged file. If it opens, reading it through must end
    // and must not yield more than the length it announced.
    if (OpenReader(Folder() + "hurt.ogg", &h)) {
        const std::vector<uint8_t> all = ReadAll(h.reader, h.info, 4096);
        EXPECT_LE(int64_t(all.size()), h.info.ri_Length * h.info.ri_Format.wf_BlockAlign);
    }
}

TEST(OggHeader, ProbeFillsTheProbedRecord) {
    const std::string ogg = MakeOgg("probe", 32000, 1, 0.3);
    // Clears the shared record first, so values left by an earlier probe cannot satisfy the
    // checks.
    ImportFormat = ImportFormatInfo{};
    ASSERT_EQ(ProbeWithAudioReader(ogg.c_str()), 1);
    EXPECT_EQ(ImportFormat.TypeCode, kFtAudioReader);
    EXPECT_EQ(ImportFormat.Channels, 1);
    EXPECT_EQ(ImportFormat.SampleRate, 32000);
    EXPECT_EQ(ImportFormat.BitsPerSample, 16);
    EXPECT_EQ(ImportFormat.FormatFlags, 0x20000060u | kSfSourceOgg);
}

TEST(OggHeader, MissingDecoderGivesTheMediaDriverMessage) {
    const std::string ogg = MakeOgg("hidden", 44100, 2, 0.3);
    HideRuntimeLibrary("libvorbisfile.so.3");
    kortest::RecordingUser user;
    NewProjectParams np{};
    EXPECT_EQ(ProbeWithAudioReader(ogg.c_str()), 1) << "our own page walk needs no decoder";
    EXPECT_EQ(OpenImportReader(ogg.c_str(), &np), 0);
    EXPECT_EQ(np.np_Reader, nullptr);
    // Brings the library back before the ASSERT below, which could leave the test early and keep
    // the decoder hidden from later tests.
    HideRuntimeLibrary(nullptr);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_NE(user.boxes[0].text.find("Cannot initialize media driver for this audio format."), std::string::npos);
    EXPECT_NE(user.boxes[0].text.find(ogg), std::string::npos);
}

// The reader reads a 3-channel file; a project of it is refused with the count.
TEST(OggHeader, WiderFilesAreRefusedForProjects) {
    const std::string ogg = MakeOgg("three", 44100, 3, 0.3);
    Opened r;
    ASSERT_TRUE(OpenReader(ogg, &r));
    EXPECT_EQ(r.info.ri_Format.wf_Channels, 3);
    // Three channels of two bytes each.
    EXPECT_EQ(r.info.ri_Format.wf_BlockAlign, 6);
    kortest::RecordingUser user;
    NewProjectParams np{};
    EXPECT_EQ(OpenImportReader(ogg.c_str(), &np), 0);
    EXPECT_EQ(np.np_Reader, nullptr);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_NE(user.boxes[0].text.find("has 3 audio channels."), std::string::npos);
}

// ---------------------------------------------------------------- the exporter

// Interleaved 16-bit frames of two sines (the second channel a fifth higher).
std::vector<int16_t> Sine16(int32_t frames, int32_t channels, int32_t rate) {
    // The second channel is at 660 Hz against 440 Hz, so swapped or wrongly mixed channels would
    // show. The peak of 12000 stays well within 16 bits.
    std::vector<int16_t> v(size_t(frames) * size_t(channels));
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            v[size_t(i * channels + c)] = int16_t(12000.0 * std::sin(2 * M_PI * (440.0 + 220.0 * c) * i / rate));
    return v;
}

// Writes the frames in uneven blocks (or blocks of `block` frames); false when any call fails.
bool Export(VideoExport2* x, const std::string& path, const ReaderWaveFormat& f, const void* data, int32_t frames,
            int32_t block = 0) {
    // Keeps the order used for each export: stream format, open, blocks, close. When the open
    // fails it returns without calling Close.
    x->SetStreamInfo(&f, 0);
    if (OpenExporter(x, path.c_str(), &f) != kReaderOk) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    bool ok = true;
    // With block at 0 the sizes run 1, 10, 37, 118, 361 and so on, so the blocks start at frames
    // 0, 1, 11, 48 and 166. The comma order matters: at moves on by the old step before the next
    // one is worked out.
    for (int32_t at = 0, step = block ? block : 1; at < frames && ok; at += step, step = block ? block : step * 3 + 7) {
        // Trims the last block, so the file gets exactly the frames asked for.
        step = std::min(step, frames - at);
        ExportBlock b{kExportAudioFrames, at, p + size_t(at) * f.wf_BlockAlign, step, nullptr};
        ok = x->Write(b) == kReaderOk;
    }
    // Close stands first in the condition so that it runs even after a failed Write; the other way
    // round, && would skip it.
    return x->Close(nullptr) == kReaderOk && ok;
}

// Tag 3 is IEEE float and 1 is PCM. Stereo 24-bit at 96000 Hz gives an align of 6 and 576000 bytes
// a second.
ReaderWaveFormat Pcm(int32_t channels, int32_t rate, int32_t bits, bool isFloat = false) {
    const uint16_t align = uint16_t(channels * bits / 8);
    return ReaderWaveFormat{uint16_t(isFloat ? 3 : 1), uint16_t(channels), uint32_t(rate), uint32_t(rate) * align, align,
                            uint16_t(bits), 0};
}

// The bits value also picks the source buffer in the test: 16 takes the shorts, 24 the packed
// bytes and 32 the floats.
struct ExportCase {
    const char* name;
    int32_t inChannels, outChannels, rate, bits;
    bool vbr;
};

class OggExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(OggExport, OggdecAndFfprobeReadTheExactLength) {
    const ExportCase c = GetParam();
    // The settings are shared by the whole process, so the test works on them and puts this copy
    // back after the export.
    const OggExportSettings kept = SharedOggExportSettings();
    SharedOggExportSettings().oes_Vbr = c.vbr;
    // 44100 Hz gives 66483 frames, an uneven length that would expose padding left at the end.
    const int32_t frames = c.rate * 3 / 2 + 333;
    const std::vector<int16_t> pcm = Sine16(frames, c.inChannels, c.rate);
    std::vector<float> floats(pcm.size());
    std::vector<uint8_t> packed(pcm.size() * 3);
    for (size_t i = 0; i < pcm.size(); ++i) {
        floats[i] = float(pcm[i]) / 32768.0f;
        // Multiplying by 256 moves the sample into the upper two of three bytes, and 77 fills the
        // lowest. Sample 1 becomes 333, stored as 4D 01 00 in hex; sample -1 becomes -179, stored
        // as 4D FF FF.
        const uint32_t v = uint32_t(int32_t(pcm[i]) * 256 + 77);
        for (int k = 0; k < 3; ++k) packed[i * 3 + size_t(k)] = uint8_t(v >> (8 * k));
    }
    VideoExport2* x = CreateExporter(kKindOgg);
    ASSERT_NE(x, nullptr);
    if (c.outChannels != c.inChannels) {
        const void* opts = nullptr;
        int32_t n = 0;
        x->GetOptions(&opts, &n);
        // Works on a copy, since the block is handed out through a const pointer owned by the
        // exporter.
        std::vector<uint8_t> o(static_cast<const uint8_t*>(opts), static_cast<const uint8_t*>(opts) + n);
        // Without this mark the SetStreamInfo call in Export would set the output channels from
        // the input again, and the value in byte 4 would be lost.
        o[1] = 1;  // chosen by the user
        o[4] = uint8_t(c.outChannels);
        x->SetOptions(o.data(), n);
    }
    const std::string path = Folder() + "export-" + c.name + ".ogg";
    const bool isFloat = c.bits == 32;
    const void* data = isFloat ? static_cast<const void*>(floats.data()) : c.bits == 24 ? static_cast<const void*>(packed.data())
                                                                                        : pcm.data();
    ASSERT_TRUE(Export(x, path, Pcm(c.inChannels, c.rate, c.bits, isFloat), data, frames));
    delete x;
    SharedOggExportSettings() = kept;

    const Sndfile dec = Oggdec(path);
    ASSERT_TRUE(dec.opened);
    EXPECT_EQ(dec.info.frames, frames);
    EXPECT_EQ(dec.info.channels, c.outChannels);
    EXPECT_EQ(dec.info.samplerate, c.rate);
    const std::string probe = mediatest::Run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,channels,"
                                  "sample_rate,duration_ts -of csv=p=0 " + Q(path));
    // Ffprobe prints the fields in its own order, with the rate before the channels, whatever
    // order they were asked in. The duration counts in units of one sample, so it has to equal the
    // frames.
    EXPECT_EQ(probe, "vorbis," + std::to_string(c.rate) + "," + std::to_string(c.outChannels) + "," +
                         std::to_string(frames));
    Opened r;
    ASSERT_TRUE(OpenReader(path, &r));
    EXPECT_EQ(r.info.ri_Length, frames);

    // The first channel comes back near what went in (or the average, for a mono output).
    double err = 0, sig = 0;
    // Leaves out 2000 frames at each end, where the abrupt start and stop of the sines are hardest
    // for a lossy encoder.
    for (int32_t i = 2000; i < frames - 2000; ++i) {
        double want = pcm[size_t(i * c.inChannels)];
        if (c.outChannels == 1 && c.inChannels == 2) want = (want + pcm[size_t(i * 2 + 1)]) / 2;
        const double d = dec.shorts[size_t(i * c.outChannels)] - want;
        err += d * d;
        sig += want * want;
    }
    // 20 dB means the error holds less than a hundredth of the signal's energy. A shift in time or
    // a wrong channel would fall far below that.
    EXPECT_GT(10 * std::log10(sig / err), 20.0) << "signal to error in dB";
}

INSTANTIATE_TEST_SUITE_P(Kinds, OggExport,
                         ::testing::Values(ExportCase{"stereo16", 2, 2, 44100, 16, true},
                                           ExportCase{"mono16", 1, 1, 48000, 16, true},
                                           ExportCase{"float_managed", 2, 2, 44100, 32, false},
                                           ExportCase{"stereo_as_mono", 2, 1, 44100, 16, true},
                                           ExportCase{"mono_as_stereo", 1, 2, 32000, 16, true},
                                           ExportCase{"stereo24", 2, 2, 96000, 24, true}),
                         [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

TEST(OggExportTable, QualitiesForBitRates) {
    struct Row {
        int32_t bitRate;
        double quality;
    };
    // The last two rows lie outside the table and must clamp to its ends: 10000 gives 0.0 like
    // 46000, and 900000 gives 1.0 like 500000.
    const Row rows[] = {{46000, 0.0}, {128000, 0.42498}, {160000, 0.50110}, {500000, 1.0}, {10000, 0.0}, {900000, 1.0}};
    for (const Row& r : rows) EXPECT_NEAR(OggQualityForBitRate(r.bitRate), r.quality, 1e-4) << r.bitRate;
}

// At 160 kbit/s the quality mode is oggenc's -q 5.011: fed as oggenc feeds the encoder (1024
// frames a call), the same audio packets, so the same decode.
TEST(OggExportTable, QualityModeMatchesOggenc) {
    const int32_t frames = 44100 * 2;
    const std::vector<int16_t> pcm = Sine16(frames, 2, 44100);
    const std::string wav = Folder() + "q-src.wav", theirs = Folder() + "q-oggenc.ogg", ours = Folder() + "q-ours.ogg";
    SF_INFO si{};
    si.samplerate = 44100;
    si.channels = 2;
    si.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &si);
    ASSERT_NE(f, nullptr);
    sf_writef_short(f, pcm.data(), frames);
    sf_close(f);
    ASSERT_TRUE(Ok("oggenc -Q -q 5.011 -o " + Q(theirs) + " " + Q(wav)));
    const OggExportSettings kept = SharedOggExportSettings();
    SharedOggExportSettings() = OggExportSettings{160000, 1};
    VideoExport2* x = CreateExporter(kKindOgg);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(Export(x, ours, Pcm(2, 44100, 16), pcm.data(), frames, 1024));
    delete x;
    SharedOggExportSettings() = kept;
    const Sndfile a = Oggdec(theirs), b = Oggdec(ours);
    ASSERT_EQ(a.shorts.size(), b.shorts.size());
    // Compares decoded samples rather than file bytes, because the files also carry a stream
    // serial that need not match.
    EXPECT_TRUE(a.shorts == b.shorts);
}

TEST(OggExportTable, DescribeOptionsAndSerials) {
    const OggExportSettings kept = SharedOggExportSettings();
    SharedOggExportSettings() = OggExportSettings{128000, 1};
    VideoExport2* x = CreateExporter(kKindOgg);
    ASSERT_NE(x, nullptr);
    struct Row {
        int32_t channels;
        const char* text;
    };
    for (const Row& r : {Row{2, "Ogg 128 kBit/s Stereo"}, Row{1, "Ogg 128 kBit/s Mono"}}) {
        const ReaderWaveFormat f = Pcm(r.channels, 44100, 16);
        // No channel count has been chosen yet, so Describe must follow the stream: the same
        // exporter says Stereo and then Mono.
        x->SetStreamInfo(&f, 0);
        ExportDescription d{};
        ASSERT_EQ(x->Describe(&d, nullptr), kReaderOk);
        EXPECT_STREQ(d.ed_Text, r.text);
        EXPECT_EQ(d.ed_StreamType, 97);
        EXPECT_EQ(d.ed_Reserved2, 16);
        // Given in kbit/s, while the setting is in bit/s: 128000 becomes 128.
        EXPECT_EQ(d.ed_BitRate, 128);
    }

    // The 20-byte block: flags, zero bytes, channels and rates little-endian; it round-trips.
    const void* block = nullptr;
    int32_t bytes = 0;
    ASSERT_EQ(x->GetOptions(&block, &bytes), kReaderOk);
    ASSERT_EQ(bytes, 20);
    const auto* o = static_cast<const uint8_t*>(block);
    // Copied at once, because the same pointer is fetched again after SetOptions.
    const std::vector<uint8_t> mono(o, o + 20);
    // The mono channel count is left from the last turn of the loop. 00 F4 01 00 reads as 0x1F400,
    // which is 128000, and the eight FF bytes are two rates of -1.
    const std::vector<uint8_t> expectMono = {1, 0, 0, 0, 1, 0, 0, 0, 0x00, 0xF4, 0x01, 0,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(mono, expectMono);
    // Byte 0 turns VBR off and byte 1 marks the channels as chosen. The three rates read as
    // 0x27100 = 160000, 0x4E200 = 320000 and 0x7D00 = 32000. The two 9s are junk in bytes that
    // must come back as zero.
    const std::vector<uint8_t> set = {0, 1, 9, 9, 2, 0, 0, 0, 0x00, 0x71, 0x02, 0,
                                      0x00, 0xE2, 0x04, 0, 0x00, 0x7D, 0, 0};
    ASSERT_EQ(x->SetOptions(set.data(), 20), kReaderOk);
    // SetOptions writes through to the shared settings, not just to this exporter.
    EXPECT_EQ(SharedOggExportSettings().oes_BitRate, 160000);
    EXPECT_EQ(SharedOggExportSettings().oes_Vbr, 0);
    x->GetOptions(&block, &bytes);
    std::vector<uint8_t> back(static_cast<const uint8_t*>(block), static_cast<const uint8_t*>(block) + 20);
    std::vector<uint8_t> expectBack = set;
    expectBack[2] = expectBack[3] = 0;
    EXPECT_EQ(back, expectBack);
    EXPECT_EQ(x->SetOptions(nullptr, 20), kReaderNoPointer);
    // Chosen by the user: the stream's channels no longer change the output.
    const ReaderWaveFormat monoIn = Pcm(1, 44100, 16);
    x->SetStreamInfo(&monoIn, 0);
    ExportDescription d{};
    x->Describe(&d, nullptr);
    EXPECT_STREQ(d.ed_Text, "Ogg 160 kBit/s Stereo");
    delete x;
    SharedOggExportSettings() = kept;

    // Two files begun at once carry different stream serials.
    const std::vector<int16_t> pcm = Sine16(4000, 2, 44100);
    std::vector<uint32_t> serials;
    for (int i = 0; i < 3; ++i) {
        VideoExport2* e = CreateExporter(kKindOgg);
        const std::string path = Folder() + "serial" + std::to_string(i) + ".ogg";
        ASSERT_TRUE(Export(e, path, Pcm(2, 44100, 16), pcm.data(), 4000));
        delete e;
        const std::vector<uint8_t> b = ReadBytes(path);
        ASSERT_GT(b.size(), 18u);
        // Bytes 14 to 17 of the first page header hold the stream serial, low byte first.
        serials.push_back(uint32_t(b[14]) | uint32_t(b[15]) << 8 | uint32_t(b[16]) << 16 | uint32_t(b[17]) << 24);
    }
    EXPECT_NE(serials[0], serials[1]);
    EXPECT_NE(serials[1], serials[2]);
}

TEST(OggExportTable, FailedWritesFailWriteAndClose) {
    // Four seconds of stereo noise between -10000 and 9999. Noise compresses badly, so the output
    // soon passes the 16 KB limit set below.
    std::vector<int16_t> pcm(44100 * 4 * 2);
    std::mt19937 rng(3);
    for (int16_t& v : pcm) v = int16_t(rng() % 20000) - 10000;
    VideoExport2* x = CreateExporter(kKindOgg);
    ASSERT_NE(x, nullptr);
    const ReaderWaveFormat f = Pcm(2, 44100, 16);
    EXPECT_EQ(x->Close(nullptr), kReaderFailed) << "nothing open";
    EXPECT_EQ(OpenExporter(x, (Folder() + "no/such/folder.ogg").c_str(), &f), kReaderFailed);
    // Writes to /dev/full fail for lack of space, so the open can only notice this if the headers
    // really go out during it.
    EXPECT_EQ(OpenExporter(x, "/dev/full", &f), kReaderFailed) << "the headers do not fit";
    // Files end at 16 KB: the headers are written, the audio is not.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Passing the size limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error instead.
    void (*was)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 16384;
    setrlimit(RLIMIT_FSIZE, &small);
    const int32_t open = OpenExporter(x, (Folder() + "limited.ogg").c_str(), &f);
    bool failed = false;
    // Runs only if the open worked and stops at the first failed Write; at most it sends 40 blocks
    // of 4410 frames.
    for (int32_t at = 0; open == kReaderOk && at < 44100 * 4 && !failed; at += 4410) {
        ExportBlock b{kExportAudioFrames, at, pcm.data() + size_t(at) * 2, 4410, nullptr};
        failed = x->Write(b) != kReaderOk;
    }
    const int32_t closed = x->Close(nullptr);
    // The limit goes back before the signal handler, and both before any check prints, so that a
    // test log written to a file is neither cut off nor fatal to the process.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, was);
    EXPECT_EQ(open, kReaderOk);
    EXPECT_TRUE(failed) << "a write past the limit fails Write";
    EXPECT_EQ(closed, kReaderFailed);
    delete x;
}

TEST(OggExportTable, MissingEncoderLeavesNoExporter) {
    for (const char* lib : {"libvorbisenc.so.2", "libogg.so.0"}) {
        HideRuntimeLibrary(lib);
        EXPECT_EQ(CreateExporter(kKindOgg), nullptr) << lib;
        // Undone in each turn, so the second one hides libogg alone and shows that either library
        // is enough to prevent an exporter.
        HideRuntimeLibrary(nullptr);
    }
    // With both libraries back, creation must work again: an earlier failure may not stick.
    VideoExport2* x = CreateExporter(kKindOgg);
    EXPECT_NE(x, nullptr);
    delete x;
}

}  // namespace
