// Files opened as wave projects: WAVE files made by sox and libsndfile at every width the
// sample store holds in place, the hand-overs to readers and imports, hard-disk projects
// beside their files and their repair, the older RAM projects, and damaged WAVE files,
// which are refused or opened as far as they are sound and never changed on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <chrono>
#include <filesystem>
#include <memory>

#include "WavTestEnv.h"
#include "core/SampleFile.h"
#include "core/TestEnv.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "core/ByteOrder.h"
#include "core/services/AnalysisService.h"
#include "core/services/MediaService.h"
#include "project/AudioLoad.h"
#include "project/FileProbe.h"
#include "project/Import.h"
#include "project/ProjectFile.h"
#include "project/WavWrite.h"
#include "project/WaveProjectFile.h"
#include "support/Services.h"

using namespace wavtest;

namespace {

// The members are public because SaveHdProjectBeside, a free function, calls Load and CloseAll
// through a fixture pointer. A project opened by Load belongs to the fixture, so a test must not
// delete it itself.
class AudioLoad : public ::testing::Test {
public:
    void SetUp() override {
        SetUpProcess();
        folder = MakeTempFolder("korload");
    }
    // The order matters: projects are deleted while their files still exist and before the patched
    // services are reset, and only then does the folder go.
    void TearDown() override {
        CloseAll();
        kortest::ResetServices();
        std::filesystem::remove_all(folder);
    }
    // LoadAudioFile gets a local, writable copy of the path because it can put another name into
    // it, as when a WAVE file leads to its project file. pathOut receives that buffer after the
    // call, also when nothing was opened.
    ProjektInfo* Load(const std::string& file, int32_t type, int32_t showErrors = 0, std::string* pathOut = nullptr) {
        char path[kMaxPath];
        std::snprintf(path, sizeof path, "%s", file.c_str());
        ProjektInfo* pi = LoadAudioFile(path, 0, type, showErrors, nullptr, nullptr, nullptr, 0);
        if (pi) projects.push_back(pi);
        if (pathOut) *pathOut = path;
        return pi;
    }
    // Pointers from Load, and tracks taken from them, are dead after this. The list is cleared so
    // that the second call, from TearDown, does not delete a project twice.
    void CloseAll() {
        for (ProjektInfo* pi : projects) DeleteProjekt(pi);
        projects.clear();
    }
    std::string folder;
    std::vector<ProjektInfo*> projects;
};

// The project's first track as libsndfile's integers (value << (32 - bits)) or floats.
void ExpectSameSamples(ProjektInfo* pi, const SndfileView& v) {
    SampleInfo* si = FirstTrack(pi);
    ASSERT_NE(si, nullptr);
    const std::vector<float> values = TrackValues(si);
    const size_t n = size_t(v.info.frames) * size_t(v.info.channels);
    ASSERT_EQ(values.size(), n);
    int64_t wrong = 0;
    // Differences are counted, so a bad file gives one failure and not one for each value.
    // libsndfile's integers are left-justified in 32 bits: a 16-bit sample 4660 arrives as
    // 0x12340000 and the shift by 32 - 16 brings it back to 0x1234. The shift for 8 bits is 24.
    for (size_t i = 0; i < n; ++i) {
        if (!v.floats.empty())
            wrong += values[i] != v.floats[i];
        else
            wrong += int32_t(values[i]) != (v.ints[i] >> (32 - si->si_Bits));
    }
    EXPECT_EQ(wrong, 0);
}

// There is no flag for floats: a width of 32 means IEEE float in this table, since the test picks
// the float encoding for whatever is neither 8 nor 16 bits. 32-bit integers are tested elsewhere
// because they do not open in place.
struct MadeFile {
    const char* tool;  // "sox" or "sndfile"
    int32_t bits;
    int32_t channels;
};

class AudioLoadMadeFiles : public AudioLoad, public ::testing::WithParamInterface<MadeFile> {};

TEST_P(AudioLoadMadeFiles, OpensInPlaceWithFormatAndSamples) {
    const MadeFile m = GetParam();
    const std::string path = folder + "made.WAV";
    if (std::string(m.tool) == "sox") {
        const char* encoding = m.bits == 8 ? "unsigned-integer" : m.bits == 16 ? "signed-integer" : "floating-point";
        // The two channels get different tones, so swapped or doubled channels would show up as
        // wrong samples.
        const std::string synth = m.channels == 2 ? "synth 1.7 sine 440 sine 997 gain -3" : "synth 1.7 sine 440 gain -3";
        wavtest::Run("sox -n -r 44100 -c " + std::to_string(m.channels) + " -b " + std::to_string(m.bits) + " -e " + encoding +
            " '" + path + "' " + synth);
    } else {
        const int subtype = m.bits == 8 ? SF_FORMAT_PCM_U8 : m.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT;
        // One second of sound at 48000 Hz. The sine runs over the interleaved index, so the left
        // and right values of a frame differ too.
        std::vector<double> samples(size_t(48000 * m.channels));
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(double(i) * 0.01) * 0.8;
        ASSERT_TRUE(WriteWithSndfile(path, SF_FORMAT_WAV | subtype, m.channels, 48000, samples));
    }
    // The bytes are taken before the project is opened, as the reference for the comparison after
    // closing.
    const std::vector<uint8_t> original = ReadBytes(path);
    // A plain header takes 12 bytes for the RIFF head, 24 for the fmt chunk and 8 for the data
    // head, 44 together. More than that means the tool really wrote something behind it.
    ASSERT_GT(original.size(), 44u);
    const SndfileView v = ReadWithSndfile(path);
    ASSERT_TRUE(v.opened);

    ProjektInfo* pi = Load(path, kLoadAudio);
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = FirstTrack(pi);
    EXPECT_EQ(pi->pi_Rate, v.info.samplerate);
    EXPECT_EQ(pi->pi_Length, v.info.frames);
    EXPECT_EQ(si->si_Bits, m.bits);
    EXPECT_EQ(si->si_Channels, m.channels);
    // The samples stay in the WAVE file, and the track must still be writable. That makes the byte
    // comparison below meaningful: a read-only track could not have changed the file anyway.
    EXPECT_TRUE(si->si_Format & kSfFile);
    EXPECT_FALSE(si->si_Flags & kTfReadOnly);
    ExpectSameSamples(pi, v);
    // Closing comes before the file is read again because closing is a moment at which the header
    // may be rewritten.
    CloseAll();
    // Opening and closing an untouched file leaves it as it was.
    EXPECT_EQ(ReadBytes(path), original);
}

INSTANTIATE_TEST_SUITE_P(Widths, AudioLoadMadeFiles,
                         ::testing::Values(MadeFile{"sox", 8, 1}, MadeFile{"sox", 8, 2}, MadeFile{"sox", 16, 1},
                                           MadeFile{"sox", 16, 2}, MadeFile{"sox", 32, 1}, MadeFile{"sox", 32, 2},
                                           MadeFile{"sndfile", 8, 2}, MadeFile{"sndfile", 16, 1},
                                           MadeFile{"sndfile", 32, 2}),
                         [](const ::testing::TestParamInfo<MadeFile>& info) {
                             // The name must be unique and made of letters, digits and underscores
                             // for googletest, for example "sox_16bit_stereo".
                             const MadeFile& m = info.param;
                             return std::string(m.tool) + "_" + std::to_string(m.bits) + "bit_" +
                                    (m.channels == 1 ? "mono" : "stereo");
                         });

// --- the extensible fmt chunk ---

struct TwinCase {
    const char* tool;  // "sox" or "sndfile"
    int32_t bits;      // 32 with isFloat: IEEE float
    bool isFloat;
    int32_t channels;
};

// Serves both as the test name and as part of the file names. The letter tells 32-bit floats from
// 32-bit integers, which would otherwise collide: "sox_32f_2" and "sox_32i_2".
std::string TwinName(const TwinCase& c) {
    return std::string(c.tool) + "_" + std::to_string(c.bits) + (c.isFloat ? "f_" : "i_") + std::to_string(c.channels);
}

// The same samples in both fmt forms, written by the tool itself (lower-case names: a
// converting import puts its ".WAV" beside).
bool MakeTwins(const TwinCase& c, const std::string& extensible, const std::string& plain) {
    // Returns true only when both files exist with the expected format tags, so a tool that writes
    // another form makes the test fail at its setup and not at the comparison.
    if (std::string(c.tool) == "sox") {
        const std::string form = " -r 44100 -c " + std::to_string(c.channels) + " -b " + std::to_string(c.bits) + " -e " +
                                 (c.isFloat ? "floating-point" : "signed-integer") + " ";
        const std::string synth = " synth 0.3 sine 440 sine 997 gain -3";
        // sox writes the extensible form for wide integers only; the extensible twin of the
        // others is libsndfile's copy of the plain file.
        Run("sox -n" + form + "-t wavpcm '" + plain + "'" + synth);
        Run("sox -n" + form + "'" + extensible + "'" + synth);
        const std::vector<uint8_t> made = ReadBytes(extensible);
        // The format tag sits at byte 20, behind the 12-byte RIFF head and the 8-byte fmt head.
        // Its low byte is 0xFE when sox chose the extensible form; otherwise the file is replaced
        // by a copy of the plain one.
        if (made.size() > 40 && made[20] != 0xFE) {
            const SndfileView v = ReadWithSndfile(plain);
            std::vector<double> samples;
            // Only one of the two vectors is filled, so only one loop adds values. Integers are
            // scaled to full scale 1.0: a 16-bit 16384 is read as 1073741824 and divided by 2^31
            // gives 0.5.
            for (float f : v.floats) samples.push_back(f);
            for (int32_t i : v.ints) samples.push_back(i / 2147483648.0);
            // Only floats and 16-bit integers are expected here, as sox has already written the
            // wider integers in the extensible form.
            const int sub = c.isFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16;
            if (!WriteWithSndfile(extensible, SF_FORMAT_WAVEX | sub, c.channels, 44100, samples)) return false;
        }
    } else {
        const int sub = c.isFloat ? SF_FORMAT_FLOAT : c.bits == 16 ? SF_FORMAT_PCM_16 : c.bits == 24 ? SF_FORMAT_PCM_24
                                                                                                    : SF_FORMAT_PCM_32;
        std::vector<double> samples(size_t(30000 * c.channels));
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(double(i) * 0.013) * 0.7;
        // Both files are made from the same vector by the same library, so they are rounded alike
        // and their samples can be compared for equality.
        if (!WriteWithSndfile(extensible, SF_FORMAT_WAVEX | sub, c.channels, 48000, samples) ||
            !WriteWithSndfile(plain, SF_FORMAT_WAV | sub, c.channels, 48000, samples))
            return false;
    }
    // The extensible tag is 0xFFFE, stored as FE FF. A plain tag such as 1 for PCM or 3 for float
    // has a high byte of zero, which is all that is checked for the twin.
    const std::vector<uint8_t> e = ReadBytes(extensible), p = ReadBytes(plain);
    return e.size() > 40 && p.size() > 40 && e[20] == 0xFE && e[21] == 0xFF && p[21] == 0;
}

class AudioLoadExtensible : public AudioLoad, public ::testing::WithParamInterface<TwinCase> {};

// Opened like its plain twin, in place: 16-bit and float by the store itself, 24- and 32-bit
// integers through the wave reader; the samples are the tool's own.
TEST_P(AudioLoadExtensible, OpensLikeItsPlainTwin) {
    const TwinCase c = GetParam();
    // The prefixes keep the base names of the twins apart, so a file that one of them might leave
    // behind cannot be taken for the other's.
    const std::string extensible = folder + "x_" + TwinName(c) + ".wav";
    const std::string plain = folder + "p_" + TwinName(c) + ".wav";
    ASSERT_TRUE(MakeTwins(c, extensible, plain));
    const std::vector<uint8_t> original = ReadBytes(extensible);
    const SndfileView v = ReadWithSndfile(extensible);
    ASSERT_TRUE(v.opened);
    // Only the container type is compared. A setup that silently produced a plain file would
    // otherwise pass without touching the extensible header at all.
    ASSERT_EQ(v.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAVEX);

    ProjektInfo* x = Load(extensible, kLoadAudio);
    ProjektInfo* p = Load(plain, kLoadAudio);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(p, nullptr);
    SampleInfo* xs = FirstTrack(x);
    SampleInfo* ps = FirstTrack(p);
    EXPECT_EQ(x->pi_Rate, v.info.samplerate);
    EXPECT_EQ(x->pi_Length, v.info.frames);
    EXPECT_EQ(x->pi_Length, p->pi_Length);
    EXPECT_EQ(xs->si_Bits, ps->si_Bits);
    EXPECT_EQ(xs->si_Channels, c.channels);
    EXPECT_EQ(xs->si_Channels, ps->si_Channels);
    // Decides only how the samples are compared. The path check below holds for both groups: even
    // with the wave reader the track must point to the file itself and not to a converted copy.
    const bool inPlace = c.bits == 16 || c.isFloat;
    EXPECT_EQ(std::string(xs->si_Extension->sie_Path), extensible);
    const std::vector<float> values = TrackValues(xs);
    EXPECT_TRUE(values == TrackValues(ps)) << "the twins differ";
    if (inPlace) {
        ExpectSameSamples(x, v);
    } else {
        // Through the reader: 24- and 32-bit integers as floats of full scale 1.0.
        ASSERT_EQ(values.size(), v.ints.size());
        int64_t wrong = 0;
        // The product is formed in double, which holds a 32-bit integer exactly, and is rounded to
        // float once. For example 0x40000000 is 1073741824 and becomes 0.5. Multiplying in float
        // would round the integer first and could differ in the last bit.
        for (size_t i = 0; i < values.size(); ++i) wrong += values[i] != float(double(v.ints[i]) * (1.0 / 2147483648.0));
        EXPECT_EQ(wrong, 0);
    }
    CloseAll();
    EXPECT_EQ(ReadBytes(extensible), original) << "opening and closing changed the file";
}

INSTANTIATE_TEST_SUITE_P(Tools, AudioLoadExtensible,
                         ::testing::Values(TwinCase{"sox", 16, false, 1}, TwinCase{"sox", 16, false, 2},
                                           TwinCase{"sox", 24, false, 1}, TwinCase{"sox", 24, false, 2},
                                           TwinCase{"sox", 32, false, 1}, TwinCase{"sox", 32, false, 2},
                                           TwinCase{"sox", 32, true, 1}, TwinCase{"sox", 32, true, 2},
                                           TwinCase{"sndfile", 16, false, 2}, TwinCase{"sndfile", 24, false, 1},
                                           TwinCase{"sndfile", 32, false, 2}, TwinCase{"sndfile", 32, true, 1}),
                         [](const ::testing::TestParamInfo<TwinCase>& info) { return TwinName(info.param); });

// An edited in-place project rewrites the header in the form it had: the file stays
// extensible with its speaker mask, and sox and libsndfile read the new length and samples.
TEST_F(AudioLoad, EditedExtensibleFileKeepsItsFmtChunk) {
    struct Case { int32_t bits; bool isFloat; int32_t channels; } cases[] = {{16, false, 2}, {32, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const std::string path = folder + "edit" + std::to_string(c.bits) + ".wav";
        // A constant 0.25 differs from both replacement values, so an edit that never reached the
        // disk is noticed.
        std::vector<double> samples(size_t(20000 * c.channels), 0.25);
        ASSERT_TRUE(WriteWithSndfile(path, SF_FORMAT_WAVEX | (c.isFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16),
                                     c.channels, 48000, samples));
        const std::vector<uint8_t> before = ReadBytes(path);
        ProjektInfo* pi = Load(path, kLoadAudio);
        ASSERT_NE(pi, nullptr);
        SampleInfo* si = FirstTrack(pi);
        ASSERT_FALSE(si->si_Flags & kTfReadOnly);
        // The first values change, the last 1000 frames go.
        const float value = c.isFloat ? -0.5f : -12345.0f;
        VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, "TEST", __LINE__, 0);
        ASSERT_NE(vp, nullptr);
        // The pointer steps over single values, not frames, so 100 frames of stereo take 200
        // writes.
        for (int i = 0; i < 100 * c.channels; ++i) WriteSampleFwd(vp, value);
        // The pointer is given back before the pages are written out and the track is resized.
        FreeVPointer(vp, "TEST", __LINE__);
        ASSERT_TRUE(WriteAllPagesForProjekt(pi));
        // The track size counts values and pi_Length counts frames, and both must be set to agree:
        // 19000 stereo frames are 38000 values.
        ASSERT_TRUE(SetSampleSize(si, int64_t(19000) * c.channels, 0, 0));
        pi->pi_Length = 19000;
        CloseAll();

        const std::vector<uint8_t> after = ReadBytes(path);
        ASSERT_GT(after.size(), 60u);
        EXPECT_EQ(GetU16(after.data(), 20), 0xFFFE);
        // The range from byte 12 to 60 is the whole fmt chunk, 8 bytes of head and 40 of body,
        // with the speaker mask at byte 40. The RIFF size at byte 4 is left out because it must
        // change with the shorter data.
        EXPECT_TRUE(std::equal(before.begin() + 12, before.begin() + 60, after.begin() + 12)) << "fmt chunk changed";
        const SndfileView v = ReadWithSndfile(path);
        ASSERT_TRUE(v.opened);
        EXPECT_EQ(v.info.format, SF_FORMAT_WAVEX | (c.isFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16));
        EXPECT_EQ(v.info.channels, c.channels);
        EXPECT_EQ(v.info.frames, 19000);
        // A 16-bit value comes from libsndfile shifted up by 16, so -12345 reads as -809041920 and
        // is shifted back for the comparison.
        if (c.isFloat)
            EXPECT_EQ(v.floats[0], value);
        else
            EXPECT_EQ(v.ints[0] >> 16, int32_t(value));
        // sox counts samples per channel here, so the answer is 19000 for stereo as well as mono.
        EXPECT_EQ(Soxi(path, "-s"), "19000");
        EXPECT_EQ(Soxi(path, "-b"), std::to_string(c.bits));
        EXPECT_EQ(Soxi(path, "-c"), std::to_string(c.channels));
    }
}

// Four channels (sox writes them extensible, floats plain) are refused with a message that
// names them, in place and by the import; nothing is made of the file and it stays as it was.
TEST_F(AudioLoad, MoreThanTwoChannelsAreRefusedByName) {
    for (const char* args : {"-b 16", "-b 24", "-b 32 -e signed-integer", "-b 32 -e floating-point"}) {
        SCOPED_TRACE(args);
        const std::string path = folder + "quad.wav";
        wavtest::Run("sox -n -r 44100 -c 4 " + std::string(args) + " '" + path + "' synth 0.1 sine 440");
        const std::vector<uint8_t> bytes = ReadBytes(path);
        // Made anew for each format, so the box count starts at zero. Both calls below ask for
        // error messages, and each must show exactly one box.
        kortest::RecordingUser user;
        EXPECT_EQ(Load(path, kLoadAudio, 1), nullptr);
        EXPECT_EQ(ImportAudioFile(nullptr, path.c_str(), 0, 0, 1, 0), nullptr);
        ASSERT_EQ(user.boxes.size(), 2u);
        for (const auto& box : user.boxes) EXPECT_NE(box.text.find("has 4 audio channels"), std::string::npos) << box.text;
        EXPECT_EQ(ReadBytes(path), bytes);
        EXPECT_FALSE(plat::FileExists((folder + "quad.WAV").c_str()));
    }
}

// The stub lambdas capture nothing and therefore count in this variable. The test resets it before
// installing them.
int32_t g_ReaderCalls = 0;

TEST_F(AudioLoad, TwentyFourBitStereoGoesThroughTheReaderLayer) {
    // libsndfile writes plain PCM headers for 24 bits (sox: the extensible form).
    const std::string path = folder + "deep.WAV";
    ASSERT_TRUE(WriteWithSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, std::vector<double>(2000, 0.25)));
    g_ReaderCalls = 0;
    // The probe claims the file and the reader then returns 0, so nothing can be opened. A null
    // project alone would prove little; the counter shows that the reader layer was really asked.
    // TearDown resets the patched services.
    svc::media::Patch().ProbeWithAudioReader = [](const char*) -> int32_t { return 1; };
    svc::media::Patch().OpenImportReader = [](const char*, NewProjectParams*) -> int32_t {
        ++g_ReaderCalls;
        return 0;
    };
    EXPECT_EQ(Load(path, kLoadAudio), nullptr);
    EXPECT_EQ(g_ReaderCalls, 1);
    // So is its extensible twin, and a 32-bit integer file.
    wavtest::Run("sox -n -r 48000 -c 2 -b 24 '" + folder + "deepx.wav' synth 0.1 sine 440");
    wavtest::Run("sox -n -r 48000 -c 2 -b 32 -e signed-integer '" + folder + "int.wav' synth 0.1 sine 440");
    EXPECT_EQ(Load(folder + "deepx.wav", kLoadAudio), nullptr);
    EXPECT_EQ(Load(folder + "int.wav", kLoadAudio), nullptr);
    // One call from the plain file above and one from each of the two files just loaded.
    EXPECT_EQ(g_ReaderCalls, 3);
    EXPECT_FALSE(plat::FileExists((folder + "deepx.WAV").c_str())) << "nothing converted while a reader layer is there";
}

TEST_F(AudioLoad, WrongKindsAndHeaderlessData) {
    const std::string wav = folder + "tone.WAV";
    wavtest::Run("sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 0.2 sine 440");
    {
        // The block ends the recording user's life before the raw import below, which runs without
        // it.
        kortest::RecordingUser user;
        // The file is a sound WAVE file; it is the requested kind, a RAM project, that does not
        // fit.
        EXPECT_EQ(Load(wav, kLoadRamProjekt, 1), nullptr);
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0].text, "Wrong file format!");
    }
    // A file without extension is raw data for the import (its dialog keeps the last answer).
    const std::string raw = folder + "dump";
    WriteBytes(raw, std::vector<uint8_t>(4000, 7));
    ProjektInfo* pi = Load(raw, kLoadAudio);
    ASSERT_NE(pi, nullptr);
    // 4000 bytes without a header, taken as 16-bit mono, are 2000 frames of 2 bytes.
    EXPECT_EQ(pi->pi_Length, 2000);
    EXPECT_EQ(FirstTrack(pi)->si_Bits, 16);
}

// An older RAM project: "TOLM" "KORR", the 28-byte description, then the samples.
std::vector<uint8_t> OlderRamProject(int32_t frames, int32_t present) {
    std::vector<uint8_t> b = {'T', 'O', 'L', 'M', 'K', 'O', 'R', 'R'};
    // Seven 32-bit fields make the 28 bytes, written low byte first whatever the machine's order:
    // 22050 is 0x5622 and becomes 22 56 00 00. With the eight letters the samples start at byte
    // 36.
    const int32_t fields[7] = {kFtOldRamProjekt, 16, 2, 1, frames, 22050, int32_t(kSfMono)};
    for (int32_t f : fields)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(f) >> (8 * i)));
    for (int32_t i = 0; i < present; ++i) {
        const int16_t v = int16_t(TestValue(16, 0, i));
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return b;
}

TEST_F(AudioLoad, OlderRamProjectIsReadIntoRamBlocks) {
    const std::string path = folder + "old.RAP";
    WriteBytes(path, OlderRamProject(70000, 70000));
    ProjektInfo* pi = Load(path, kLoadRamProjekt);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Rate, 22050);
    EXPECT_EQ(pi->pi_Length, 70000);
    // The samples must have been copied into memory: the file is rewritten further down while this
    // project is still open.
    EXPECT_TRUE(FirstTrack(pi)->si_Format & kSfRam);
    const std::vector<float> values = TrackValues(FirstTrack(pi));
    int64_t wrong = 0;
    // TestValue is the function that filled the file, so the expected value can be computed again
    // from the index.
    for (int64_t i = 0; i < 70000; ++i) wrong += values[size_t(i)] != TestValue(16, 0, i);
    EXPECT_EQ(wrong, 0);

    // Samples cut short: the project opens and the rest is silent.
    WriteBytes(path, OlderRamProject(70000, 40000));
    ProjektInfo* cut = Load(path, kLoadRamProjekt);
    ASSERT_NE(cut, nullptr);
    const std::vector<float> partial = TrackValues(FirstTrack(cut));
    // Index 39999 is the last sample in the file. Together with the count of 30000 zeros behind it
    // this pins the border exactly, so the last block that was only partly read is neither dropped
    // nor followed by leftovers.
    EXPECT_EQ(partial[39999], TestValue(16, 0, 39999));
    EXPECT_EQ(std::count(partial.begin() + 40000, partial.end(), 0.0f), 30000);

    // A header asking for a gigabyte of a file that holds a few samples gets no memory.
    WriteBytes(path, OlderRamProject(1 << 29, 100));
    // 1 << 29 frames of 2 bytes are 1 GiB, while the file has only 200 bytes of samples. The claim
    // has to be checked against the file size before memory is taken.
    EXPECT_EQ(Load(path, kLoadRamProjekt), nullptr);
}

TEST_F(AudioLoad, ChannelDataConversions) {
    // One 32-bit integer, two swapped 16-bit and flipped 8-bit values into RAM tracks.
    struct Case { int32_t bits, conversion; std::vector<uint8_t> bytes; std::vector<float> want; } cases[] = {
        {32, kConvPcm32ToFloat, {0, 0, 0, 0x40, 0, 0, 0, 0xC0}, {0.5f, -0.5f}},
        {16, kConvSwap16, {0x01, 0x02, 0xFF, 0xFE}, {258.0f, -2.0f}},
        {8, kConvFlip8, {0x80, 0x00, 0xFF}, {0.0f, -128.0f, 127.0f}},
    };
    // Traced by hand: 00 00 00 40 is 0x40000000, half of 2^31, so 0.5. Swapped, 01 02 is 0x0102 =
    // 258 and FF FE is 0xFFFE = -2. Flipping the top bit turns the unsigned 0x80 into 0, 0x00 into
    // -128 and 0xFF into 127.
    for (const Case& c : cases) {
        const int64_t n = int64_t(c.want.size());
        ProjektInfo* pi = MakeProject(folder, "conv", c.bits, 1, 1, n, true);
        ASSERT_NE(pi, nullptr);
        // This project does not come from Load, so it is entered by hand for CloseAll to delete.
        projects.push_back(pi);
        WriteBytes(folder + "conv.bin", c.bytes);
        char p[kSamplePathBuffer];
        std::snprintf(p, sizeof p, "%s", (folder + "conv.bin").c_str());
        // The file holds bare samples without a header, so reading starts right at the beginning.
        plat::MmioHandle h = OpenMmioFile(p, kOfRead, 0);
        EXPECT_EQ(ReadChannelData(pi, FirstTrack(pi), h, p, c.conversion), 1);
        CloseMmioFile(h);
        EXPECT_EQ(TrackValues(FirstTrack(pi)), c.want) << c.bits;
    }
}

// A wave project saved as a hard-disk project file beside its WAVE file.
std::string SaveHdProjectBeside(AudioLoad* t, const std::string& wav) {
    ProjektInfo* pi = t->Load(wav, kLoadAudio);
    if (!pi) return "";
    char project[kMaxPath];
    // The path is built while the project is still open, because its folder, name and format are
    // gone after CloseAll. The extension follows from the format flags.
    JoinPath(pi->pi_Folder, pi->pi_Name, project);
    SetProjektExtByFlags(project, pi->pi_Format);
    const int32_t saved = SaveWaveProject(pi);
    t->CloseAll();
    return saved ? std::string(project) : std::string();
}

TEST_F(AudioLoad, AWaveFileWithItsProjectBesideOpensTheProject) {
    const std::string wav = folder + "song.WAV";
    wavtest::Run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 0.5 sine 440");
    const std::string project = SaveHdProjectBeside(this, wav);
    ASSERT_FALSE(project.empty());
    ASSERT_TRUE(plat::FileExists(project.c_str()));
    std::string opened;
    ProjektInfo* pi = Load(wav, kLoadAudio, 0, &opened);
    ASSERT_NE(pi, nullptr);
    // The request named the WAVE file, but the path buffer comes back with the project's name.
    // That is how a caller learns what was really opened.
    EXPECT_EQ(opened, project);
    EXPECT_EQ(pi->pi_Length, 22050);
}

TEST_F(AudioLoad, DamagedHardDiskProjectIsRepairedOnlyWhenTheUserAgrees) {
    const std::string wav = folder + "cut.WAV";
    wavtest::Run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 0.5 sine 440");
    const std::string project = SaveHdProjectBeside(this, wav);
    ASSERT_FALSE(project.empty());
    std::vector<uint8_t> bytes = ReadBytes(wav);
    // 1001 bytes are 250 stereo frames of 4 bytes and one byte more, so the cut falls inside a
    // frame.
    bytes.resize(bytes.size() - 1001);  // a partial frame at the end
    WriteBytes(wav, bytes);

    // Nobody to ask, or "&Cancel": nothing is opened and nothing changes.
    EXPECT_EQ(Load(project, kLoadHdProjekt), nullptr);
    EXPECT_EQ(ReadBytes(wav), bytes);
    {
        kortest::RecordingUser user;
        // The box returns the standard abort and retry ids for its "&Cancel" and "&Repair"
        // buttons.
        user.boxAnswer = kIdAbort;
        EXPECT_EQ(Load(project, kLoadHdProjekt), nullptr);
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_NE(user.boxes[0].text.find("Please backup this file first !"), std::string::npos);
        EXPECT_EQ(ReadBytes(wav), bytes);
    }
    // "&Repair": the data chunk covers the whole frames that are there.
    {
        kortest::RecordingUser user;
        user.boxAnswer = kIdRetry;
        ProjektInfo* pi = Load(project, kLoadHdProjekt);
        EXPECT_NE(pi, nullptr);
        // Closed before the file is read back, so that everything the repair and the closing write
        // is on disk.
        CloseAll();
    }
    const SndfileView v = ReadWithSndfile(wav);
    ASSERT_TRUE(v.opened);
    // The half second is 22050 frames or 88200 bytes. After the cut 87199 bytes remain behind the
    // 44-byte header, which gives 21799 whole frames and 3 spare bytes that the division drops.
    const int64_t frames = (int64_t(bytes.size()) - 44) / 4;
    EXPECT_EQ(v.info.frames, frames);
    const std::vector<uint8_t> repaired = ReadBytes(wav);
    // The size is only bounded from below, so the spare bytes of the partial frame may stay or go.
    // The samples of the whole frames must be the same bytes as before the repair.
    ASSERT_GE(int64_t(repaired.size()), 44 + 4 * frames);
    EXPECT_TRUE(std::equal(bytes.begin() + 44, bytes.begin() + 44 + 4 * frames, repaired.begin() + 44));
}

// An older hard-disk project: "TOLM" "KORH" and the 28-byte description; its samples stay
// in the ".WAV" file beside it.
std::vector<uint8_t> OlderHdProject(int32_t frames) {
    std::vector<uint8_t> b = {'T', 'O', 'L', 'M', 'K', 'O', 'R', 'H'};
    const int32_t fields[7] = {kFtOldHdProjekt, 16, 2, 1, frames, 44100, int32_t(kSfWave | kSfMono)};
    for (int32_t f : fields)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(f) >> (8 * i)));
    return b;
}

TEST_F(AudioLoad, OlderHardDiskProjectAsksBeforeItIsRenamed) {
    const std::string wav = folder + "old.WAV";
    const std::string project = folder + "old.HDP";
    wavtest::Run("sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 0.5 sine 440");
    WriteBytes(project, OlderHdProject(22050));
    // The order of the cases matters: all use the same two files, and "Open" comes last because it
    // renames the project file that the others need to find untouched.
    struct Case { int32_t box; bool opened, readOnly, renamed; } cases[] = {
        {0, true, true, false},          // nobody to ask: read-only, nothing renamed
        {kIdNo, true, true, false},      // "Open read only"
        {kIdCancel, false, false, false},
        {kIdYes, true, false, true},     // "Open": the older file becomes old.HDO
    };
    for (const Case& c : cases) {
        // Kept outside the `if` so that the user stays in place during the load and the checks.
        // With a box value of 0 none is created, which is the case with nobody to ask.
        std::unique_ptr<kortest::RecordingUser> user;
        if (c.box) {
            user = std::make_unique<kortest::RecordingUser>();
            user->boxAnswer = c.box;
        }
        ProjektInfo* pi = Load(project, kLoadHdProjekt);
        EXPECT_EQ(pi != nullptr, c.opened) << c.box;
        if (pi) {
            EXPECT_EQ(pi->pi_Length, 22050);
            EXPECT_EQ((FirstTrack(pi)->si_Flags & kTfReadOnly) != 0, c.readOnly) << c.box;
            // The project file has no samples of its own, so these values must come from the WAVE
            // file beside it.
            EXPECT_EQ(TrackValues(FirstTrack(pi)).size(), 22050u);
        }
        // Closed before the names are checked and before the next case opens the same files again.
        CloseAll();
        EXPECT_EQ(plat::FileExists((folder + "old.HDO").c_str()), c.renamed) << c.box;
        EXPECT_EQ(plat::FileExists(project.c_str()), !c.renamed) << c.box;
    }
}

// Counts requests for new overview data in place of the real work; the stub below captures
// nothing.
int32_t g_Requests = 0;

TEST_F(AudioLoad, OutOfDateOverviewAsksOnceAndRemembersTheAnswer) {
    const std::string wav = folder + "long.WAV";
    wavtest::Run("sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 3000000s sine 440");
    const std::string project = SaveHdProjectBeside(this, wav);
    ASSERT_FALSE(project.empty());
    ProjektInfo* pi = Load(project, kLoadHdProjekt);
    ASSERT_NE(pi, nullptr);
    // As after an earlier build: only the times of the files decide.
    pi->pi_State &= ~kPsBuildOverview;
    pi->pi_Flags &= ~kPfOverviewStale;
    std::error_code ec;
    // The age is measured between the two files: the project is set 5 seconds older than the WAVE
    // file, and later 60, which lies beyond the 11 seconds allowed.
    std::filesystem::last_write_time(project, std::filesystem::last_write_time(wav) - std::chrono::seconds(5), ec);
    ASSERT_FALSE(ec);
    g_Requests = 0;
    svc::analysis::Patch().RequestTrackGraphicData = [](SampleInfo*) { ++g_Requests; };
    // The remembered answer is not tied to a project, so it is cleared first; an answer left by an
    // earlier check would suppress the question.
    ResetOverviewQuestion();
    kortest::RecordingUser user;
    EXPECT_EQ(CheckOverviewFiles(pi, nullptr, project.c_str(), 0), 1);  // within 11 seconds: up to date
    std::filesystem::last_write_time(project, std::filesystem::last_write_time(wav) - std::chrono::seconds(60), ec);
    // A last argument of 1 only queries and must not ask. It gives 0 here, but 1 after "&Ignore"
    // below, so the remembered answer also counts for queries.
    EXPECT_EQ(CheckOverviewFiles(pi, nullptr, project.c_str(), 1), 0);  // query: nothing asked yet
    user.choiceAnswer = 0;  // "&Ignore"
    EXPECT_EQ(CheckOverviewFiles(pi, nullptr, project.c_str(), 0), 1);
    // The second call gets its answer from memory: the question count below stays at one, and
    // ignoring starts no rebuild.
    EXPECT_EQ(CheckOverviewFiles(pi, nullptr, project.c_str(), 0), 1);
    EXPECT_EQ(CheckOverviewFiles(pi, nullptr, project.c_str(), 1), 1);
    EXPECT_EQ(user.questions.size(), 1u);
    EXPECT_EQ(g_Requests, 0);
    ResetOverviewQuestion();
    user.choiceAnswer = 1;  // "Rebuild Graphic"
    // Choosing to rebuild returns 0, as the overview is not ready yet, and requests the data once
    // for the single track.
    EXPECT_EQ(CheckOverviewFiles(pi, nullptr, project.c_str(), 0), 0);
    svc::analysis::Patch().RequestTrackGraphicData = nullptr;
    ASSERT_EQ(user.questions.size(), 2u);
    EXPECT_NE(user.questions[1].find("is not up to date."), std::string::npos);
    EXPECT_EQ(g_Requests, 1);
}

// Finishing the sample file of an untouched project must keep the chunks behind the data
// inside the RIFF form.
TEST_F(AudioLoad, ChunksAfterTheDataSurviveOpeningAndClosing) {
    const std::string path = folder + "tagged.WAV";
    const int32_t frames = 1000;
    std::vector<double> samples(size_t(frames) * 2, 0.25);
    ASSERT_TRUE(WriteWithSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
    std::vector<uint8_t> bytes = ReadBytes(path);
    // The LIST chunk is 24 bytes: an 8-byte head and 16 bytes of body, made of "INFO", the "INAM"
    // head and the four letters "Song".
    const uint8_t list[] = {'L', 'I', 'S', 'T', 16, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 'S', 'o', 'n', 'g'};
    bytes.insert(bytes.end(), std::begin(list), std::end(list));
    // The RIFF size leaves out its own 8-byte head. It must be raised to take in the added chunk,
    // or the chunk would lie outside the form and the test would check something else.
    const uint32_t riff = uint32_t(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = uint8_t(riff >> (8 * i));
    WriteBytes(path, bytes);
    ASSERT_NE(Load(path, kLoadAudio), nullptr);
    CloseAll();
    EXPECT_EQ(ReadBytes(path), bytes);
}

// --- damaged WAVE files ---

struct Bytes : std::vector<uint8_t> {
    void U16(uint32_t v) { push_back(uint8_t(v)); push_back(uint8_t(v >> 8)); }
    // U16 keeps only the low 16 bits of its argument, so the low half goes first and 0x12345678
    // becomes 78 56 34 12.
    void U32(uint32_t v) { U16(v); U16(v >> 16); }
    // Copies exactly four characters, so shorter ids need their space, as in "fmt ".
    void Id(const char* id) { insert(end(), id, id + 4); }
    // Overwrites four bytes that must already exist; it never lengthens the vector.
    void SetU32(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) (*this)[at + i] = uint8_t(v >> (8 * i)); }
};

// 16-bit stereo, `frames` frames; the fmt chunk of `fmtSize` bytes (16 filled).
Bytes Wave(uint32_t frames, uint32_t fmtSize = 16, uint16_t tag = 1, uint16_t channels = 2, uint16_t bits = 16,
           uint16_t align = 4) {
    Bytes b;
    b.Id("RIFF");
    // A placeholder, filled in at the end when the length is known: 1000 frames make 4044 bytes
    // and a RIFF size of 4036.
    b.U32(0);
    b.Id("WAVE");
    b.Id("fmt ");
    b.U32(fmtSize);
    b.U16(tag);
    b.U16(channels);
    b.U32(44100);
    b.U32(44100u * align);
    b.U16(align);
    b.U16(bits);
    // The limit of 64 keeps a huge claimed size from becoming a huge file. A size below 16 still
    // gets the 16 bytes of fields, so with 0 they stand where the next chunk head is expected.
    for (uint32_t i = 16; i < fmtSize && i < 64; ++i) b.push_back(0);
    // RIFF chunks start at even offsets. A size of 19 gives three zero bytes here and one pad byte
    // that the size does not count.
    if (fmtSize & 1) b.push_back(0);
    b.Id("data");
    b.U32(frames * 4);
    for (uint32_t i = 0; i < frames * 4; ++i) b.push_back(uint8_t(i * 7));
    b.SetU32(4, uint32_t(b.size() - 8));
    return b;
}

// The bytes are built by a function, so they are made when the test runs. `readOnly` is looked at
// only for files that open, and `name` becomes part of the test name.
struct Broken {
    const char* name;
    std::function<Bytes()> make;
    int64_t frames;  // -1: refused
    bool readOnly;
};

class AudioLoadBroken : public AudioLoad, public ::testing::WithParamInterface<Broken> {};

TEST_P(AudioLoadBroken, RefusedOrOpenedSoundlyAndNeverChanged) {
    const Broken c = GetParam();
    const std::string path = folder + "broken.WAV";
    const Bytes bytes = c.make();
    WriteBytes(path, bytes);
    ProjektInfo* pi = Load(path, kLoadAudio);
    if (c.frames < 0) {
        EXPECT_EQ(pi, nullptr);
    } else {
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ(pi->pi_Length, c.frames);
        // Files whose sizes contradict their content open read-only, so that nothing can be
        // written back through a header that does not describe them.
        EXPECT_EQ((FirstTrack(pi)->si_Flags & kTfReadOnly) != 0, c.readOnly);
        // Every value that is there can be read.
        EXPECT_EQ(int64_t(TrackValues(FirstTrack(pi)).size()), 2 * c.frames);
    }
    // Closing is part of the test, as a header rewritten at that moment would show in the
    // comparison.
    CloseAll();
    EXPECT_EQ(ReadBytes(path), bytes) << "the file was changed";
}

// Wrong sizes around a sound fmt chunk are survivable: the length then comes from the bytes
// present, and the track is read-only. "data_past_end" keeps 3043 bytes, 2999 behind the header,
// which is 749 whole frames. "unfinished_header" claims no data, yet 1200 bytes follow, so 300
// frames. Without a usable fmt chunk or a data head the file is refused. "align_wrong" says 3
// where two 16-bit channels need 4, while "six_channels" has a matching align of 12, so only its
// channel count speaks against it.
INSTANTIATE_TEST_SUITE_P(
    Files, AudioLoadBroken,
    ::testing::Values(
        Broken{"sound", [] { return Wave(1000); }, 1000, false},
        Broken{"only_riff_head", [] { Bytes b = Wave(10); b.resize(12); return b; }, -1, false},
        Broken{"cut_in_fmt", [] { Bytes b = Wave(10); b.resize(30); return b; }, -1, false},
        Broken{"cut_in_data_head", [] { Bytes b = Wave(10); b.resize(40); return b; }, -1, false},
        Broken{"data_past_end", [] { Bytes b = Wave(1000); b.resize(b.size() - 1001); return b; }, 749, true},
        Broken{"data_size_huge", [] { Bytes b = Wave(1000); b.SetU32(40, 0xFFFFFFF0u); return b; }, 1000, true},
        Broken{"riff_size_short", [] { Bytes b = Wave(1000); b.SetU32(4, 100); return b; }, 1000, true},
        Broken{"riff_size_huge", [] { Bytes b = Wave(1000); b.SetU32(4, 0xFFFFFFF0u); return b; }, 1000, true},
        Broken{"fmt_size_zero", [] { return Wave(100, 0); }, -1, false},
        Broken{"fmt_size_huge", [] { Bytes b = Wave(100); b.SetU32(16, 0x7FFFFFF0u); return b; }, -1, false},
        Broken{"fmt_size_odd_padded", [] { return Wave(100, 19); }, 100, false},
        Broken{"odd_chunk_padded", [] {
            Bytes b = Wave(100);
            Bytes junk;
            junk.Id("junk");
            junk.U32(3);
            // The size says 3 and the fourth byte is the pad. The chunk takes 12 bytes, so the
            // "data" id moves from 36 to 48 and is found there.
            junk.insert(junk.end(), {1, 2, 3, 0});
            b.insert(b.begin() + 36, junk.begin(), junk.end());
            b.SetU32(4, uint32_t(b.size() - 8));
            return b;
        }, 100, false},
        Broken{"odd_chunk_unpadded", [] {
            Bytes b = Wave(100);
            Bytes junk;
            junk.Id("junk");
            junk.U32(3);
            // Without the pad the "data" id starts at 47. A reader that rounds up to the even
            // offset 48 lands on "ata" and finds no data chunk, hence the refusal.
            junk.insert(junk.end(), {1, 2, 3});
            b.insert(b.begin() + 36, junk.begin(), junk.end());
            // The RIFF size is brought up to date again, so the missing pad byte is the only thing
            // wrong with this file.
            b.SetU32(4, uint32_t(b.size() - 8));
            return b;
        }, -1, false},
        Broken{"riff_inside_riff", [] {
            Bytes inner = Wave(50);
            Bytes b;
            b.Id("RIFF");
            // The inner file is 244 bytes, and with the 4 letters of "WAVE" the outer size is 248,
            // which is correct. What is missing is a fmt chunk at the outer level: the first chunk
            // there is another "RIFF", and the sound file inside it must not be opened in its
            // place.
            b.U32(uint32_t(inner.size() + 4));
            b.Id("WAVE");
            b.insert(b.end(), inner.begin(), inner.end());
            return b;
        }, -1, false},
        Broken{"empty_data", [] { return Wave(0); }, 0, true},
        Broken{"unfinished_header", [] { Bytes b = Wave(300); b.SetU32(40, 0); return b; }, 300, true},
        Broken{"no_channels", [] { return Wave(100, 16, 1, 0, 16, 0); }, -1, false},
        Broken{"no_bits", [] { return Wave(100, 16, 1, 2, 0, 4); }, -1, false},
        Broken{"align_wrong", [] { return Wave(100, 16, 1, 2, 16, 3); }, -1, false},
        Broken{"six_channels", [] { return Wave(100, 16, 1, 6, 16, 12); }, -1, false},
        Broken{"float_16_bits", [] { return Wave(100, 16, 3, 2, 16, 4); }, -1, false},
        Broken{"mpeg_tag", [] { return Wave(100, 16, 0x50, 2, 16, 4); }, -1, false}),
    [](const ::testing::TestParamInfo<Broken>& info) { return std::string(info.param.name); });

} // namespace
