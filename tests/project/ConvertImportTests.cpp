// Bit-depth conversion of wave projects and the import of headerless and WAVE data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ProjectTestEnv.h"
#include "core/services/MediaService.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/PageCache.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/services/DialogsService.h"
#include "core/services/UndoService.h"
#include "platform/base/File.h"
#include "project/Broadcast.h"
#include "project/Convert.h"
#include "project/FileProbe.h"
#include "project/Import.h"
#include "project/WavWrite.h"
#include "support/Services.h"

namespace {

using projtest::SetUpProcess;

std::string TempFolder(const char* tag) { return kortest::MakeTempFolder(tag); }

// Counts from 0 along the linked list and gives null when the project has fewer tracks.
SampleInfo* Track(ProjektInfo* pi, int32_t n) {
    ListNode* node = ListFirst(&pi->pi_Tracks);
    while (node && n-- > 0) node = ListNext(node);
    return node ? FromNode<SampleInfo>(node) : nullptr;
}

// Reads a track from the start in storage order. si_Size counts values and not frames, so a stereo
// track gives left and right in turn. It serves for overview levels as well, since these are
// SampleInfo too. If no pointer can be made the result is empty, which is why the callers compare
// sizes before they compare values.
std::vector<float> Values(SampleInfo* si) {
    std::vector<float> out;
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, "TEST", __LINE__, 0);
    if (!vp) return out;
    for (int64_t i = 0; i < si->si_Size; ++i) out.push_back(ReadSampleFwd(vp));
    FreeVPointer(vp, "TEST", __LINE__);
    return out;
}

// Edge values first, then a spread over the whole range of the depth.
float SourceValue(int32_t bits, int64_t i) {
    // The 16-bit table also serves narrower depths, shifted right: at 12 bits, -32768 becomes
    // -2048, 32767 becomes 2047 and 255 becomes 15. The float table goes past 1.0 on both sides,
    // so that clamping is exercised.
    static const float edges16[] = {-32768, 32767, 0, -1, 1, 255, -256};
    static const float edges8[] = {-128, 127, 0, -1, 1, 64, -65};
    static const float edgesF[] = {1.0f, -1.0f, 0.99999f, -0.5f, 0.5f, 1.5f, -2.0f};
    if (i < 7) return bits == 32 ? edgesF[i] : bits <= 8 ? edges8[i] : float(int32_t(edges16[i]) >> (16 - bits));
    // 7919 is odd, so the products run through all 65536 remainders before one repeats, and
    // neighbouring values lie far apart. Index 7 gives 55433 - 32768 = 22665, which is 1416 at 12
    // bits, 88 at 8 bits and about 0.69 as float.
    const int64_t k = (i * 7919) % 65536 - 32768;
    if (bits == 32) return float(double(k) / 32768.0);
    if (bits <= 8) return float(k / 256);
    return float(k >> (16 - bits));
}

// Creates a wave project with one track, either in RAM or backed by a file, and fills the track
// and its overview levels with SourceValue. The length is in frames. Gives null if the project
// cannot be created, so callers must check.
ProjektInfo* MakeProject(const std::string& folder, const char* name, int32_t bits, int32_t channels,
                         int64_t frames, bool ram) {
    char nameBuf[kMaxPath], folderBuf[kMaxPath];
    std::snprintf(nameBuf, sizeof nameBuf, "%s", name);
    std::snprintf(folderBuf, sizeof folderBuf, "%s", folder.c_str());
    NewProjectParams np{};
    np.np_Length = frames;
    np.np_Bits = bits;
    np.np_Format = (ram ? uint32_t(kSdkRam) : uint32_t(kSdkFile) | kSfWave) | (channels == 2 ? kSfStereo : kSfMono);
    np.np_Tracks = 1;
    np.np_Name = nameBuf;
    np.np_Folder = folderBuf;
    np.np_Kind = kProjektWave;
    np.np_Rate = 44100;
    ProjektInfo* pi = CreateProjekt(&np);
    if (!pi) return nullptr;
    // The overview levels get values of their own, so that their conversion shows.
    for (SampleInfo* si = Track(pi, 0); si; si = si->si_SubSample) {
        // An empty level has nothing to fill, but the chain may go on after it. The pattern starts
        // again at index 0 on each level, so the levels are no real overview of the track; the
        // tests only compare them before and after a conversion.
        if (si->si_Size <= 0) continue;
        VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, "TEST", __LINE__, 0);
        for (int64_t i = 0; vp && i < si->si_Size; ++i) WriteSampleFwd(vp, SourceValue(bits, i));
        if (vp) FreeVPointer(vp, "TEST", __LINE__);
    }
    // Writes the cached pages out, so that the values do not rest in the page cache alone when a
    // test starts to work on the project.
    WriteAllPagesForProjekt(pi);
    return pi;
}

// The value a conversion must give, from the value stored at the source depth.
float Expected(int32_t from, int32_t to, float v) {
    // Clamps before it truncates, and truncates towards zero. To 16 bits, 1.5 gives 49152 and
    // becomes 32767; 0.99999 gives about 32767.7 and becomes 32767 too; -0.5 gives -16384.
    auto clampTrunc = [](double x, double lo, double hi) { return float(x >= hi ? hi : x <= lo ? lo : std::trunc(x)); };
    if (from == 32) return to <= 8 ? clampTrunc(v * 128.0, -128, 127) : clampTrunc(v * 32768.0, -32768, 32767);
    const int32_t iv = int32_t(v);
    // The divisor is the negative full scale, so the lowest integer becomes exactly -1.0 and the
    // highest stays just under 1.0.
    if (to == 32) return float(iv) / (from <= 8 ? 128.0f : 32768.0f);
    // A multiplication and not a left shift, because shifting a negative number left is undefined
    // before C++20. From 8 to 16 bits the factor is 256, from 12 to 16 bits it is 16.
    if (to > from) return float(iv * (1 << (to - from)));
    // The right shift rounds down and not towards zero: from 16 to 8 bits, 255 becomes 0 but -1
    // stays -1. This differs from the truncation used for float sources.
    return float(iv >> (from - to));
}

// Gives each test a temporary folder and deletes the projects registered with Keep at the end.
// ContinueProcessing is a global that an Escape sets to 0, so it is set back on both sides of a
// test; otherwise one cancelled run would stop the next.
class ConvertImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpProcess();
        folder_ = TempFolder("korconv");
        ASSERT_FALSE(folder_.empty());
        ContinueProcessing = 1;
    }
    void TearDown() override {
        for (ProjektInfo* pi : projects_) DeleteProjekt(pi);
        kortest::ResetServices();
        ContinueProcessing = 1;
    }
    // Registers a project for deletion in TearDown and hands it through, so it can wrap the
    // creating call directly. Null passes without being registered. A project must be kept only
    // once, or TearDown would delete it twice.
    ProjektInfo* Keep(ProjektInfo* pi) {
        if (pi) projects_.push_back(pi);
        return pi;
    }
    // Ends with a path separator, since the tests append file names to it directly.
    std::string folder_;
    std::vector<ProjektInfo*> projects_;
};

struct ConvCase {
    int32_t from, to, channels;
    bool ram;
    int64_t frames;
};

TEST_F(ConvertImportTest, ConvertsEveryValueByTheWidthRule) {
    const ConvCase cases[] = {
        {16, 32, 1, true, 1000}, {32, 16, 2, true, 1000}, {8, 16, 1, true, 999},  {16, 8, 2, true, 1000},
        {16, 32, 2, false, 40000}, {32, 16, 1, false, 40000}, {8, 16, 2, false, 40000}, {16, 12, 1, false, 40000},
        {16, 12, 2, true, 500},   {12, 16, 1, true, 500},
    };
    int32_t n = 0;
    for (const ConvCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << "->" << c.to << " ch " << c.channels << " ram " << c.ram);
        char name[32];
        // The counter keeps the names of the cases apart, since they share one folder.
        std::snprintf(name, sizeof name, "src%d.%s", n, c.ram ? "RAP" : "HDP");
        char target[32];
        std::snprintf(target, sizeof target, "dst%d", n++);
        ProjektInfo* pi = Keep(MakeProject(folder_, name, c.from, c.channels, c.frames, c.ram));
        ASSERT_NE(pi, nullptr);
        // A value other than 0, so that the checks below can show the count moving: the new
        // project gets 3 + 1 = 4 and the old one goes back to 0.
        pi->pi_EditCount = 3;
        // Read before the conversion, because an in-place conversion overwrites the very values it
        // is compared with.
        const std::vector<float> before = Values(Track(pi, 0));
        ASSERT_NE(Track(pi, 0)->si_SubSample, nullptr);
        const std::vector<float> levelBefore = Values(Track(pi, 0)->si_SubSample);
        ConversionParams cp;
        ASSERT_EQ(MakeConversionParams(&cp, c.from, c.to), 1);
        cp.Name = target;
        cp.Folder = folder_.c_str();
        ProjektInfo* out = ConvertWaveProject(pi, &cp, 0);
        ASSERT_NE(out, nullptr);
        // 12 and 16 bits both take two bytes, so such a conversion rewrites the project itself and
        // returns it. A different width needs a new project. Only that one is passed to Keep, as
        // pi is already registered.
        const bool inPlace = BytesForBits(c.from) == BytesForBits(c.to);
        EXPECT_EQ(out == pi, inPlace);
        if (!inPlace) {
            Keep(out);
            EXPECT_EQ(Values(Track(pi, 0)), before);  // the old project is untouched
            EXPECT_EQ(out->pi_EditCount, 4);
            EXPECT_EQ(pi->pi_EditCount, 0);
        }
        SampleInfo* si = Track(out, 0);
        EXPECT_EQ(si->si_Bits, c.to);
        const std::vector<float> after = Values(si);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i)
            ASSERT_EQ(after[i], Expected(c.from, c.to, before[i])) << "value " << i << " was " << before[i];
        // The overview level is converted by the same rule as the track and not computed anew. The
        // test can tell, because the level was filled with values that do not follow from the
        // track.
        const std::vector<float> level = Values(si->si_SubSample);
        ASSERT_EQ(level.size(), levelBefore.size());
        for (size_t i = 0; i < level.size(); ++i)
            ASSERT_EQ(level[i], Expected(c.from, c.to, levelBefore[i])) << "overview value " << i;
        // The track begins with the edge values -32768 and 32767, which shift down by four bits to
        // exactly these limits.
        if (c.to == 12) {
            EXPECT_EQ(si->si_MinValue, -2048);
            EXPECT_EQ(si->si_MaxValue, 2047);
        }
    }
}

TEST_F(ConvertImportTest, FloatEdgesClampAndTruncate) {
    // Eight frames are enough: the seven edge values and one more.
    ProjektInfo* pi = Keep(MakeProject(folder_, "edge.RAP", 32, 1, 8, true));
    ASSERT_NE(pi, nullptr);
    ConversionParams cp;
    MakeConversionParams(&cp, 32, 16);
    cp.Name = "edge16";
    cp.Folder = folder_.c_str();
    ProjektInfo* out16 = Keep(ConvertWaveProject(pi, &cp, 0));
    ASSERT_NE(out16, nullptr);
    const std::vector<float> v16 = Values(Track(out16, 0));
    EXPECT_EQ(v16[0], 32767);   // 1.0
    EXPECT_EQ(v16[1], -32768);  // -1.0
    EXPECT_EQ(v16[2], 32767);   // 0.99999
    EXPECT_EQ(v16[3], -16384);  // -0.5
    // Prepares the parameters for another pair of depths; the target name and folder are then set
    // again, as for the first conversion.
    MakeConversionParams(&cp, 32, 8);
    cp.Name = "edge8";
    cp.Folder = folder_.c_str();
    ProjektInfo* out8 = Keep(ConvertWaveProject(pi, &cp, 0));
    ASSERT_NE(out8, nullptr);
    const std::vector<float> v8 = Values(Track(out8, 0));
    // 1.0 * 128 is 128, one above the highest 8-bit value, so it is clamped to 127. Index 4 holds
    // 0.5, which gives 64 exactly.
    EXPECT_EQ(v8[0], 127);
    EXPECT_EQ(v8[4], 64);
}

TEST_F(ConvertImportTest, ProposesNameByTargetDepth) {
    ProjektInfo* pi = Keep(MakeProject(folder_, "Take.HDP", 16, 1, 100, false));
    ASSERT_NE(pi, nullptr);
    // Static because the replacement below must be a lambda without captures, and such a lambda
    // can still reach a static variable.
    static std::string asked;
    svc::dialogs::Patch().AskSaveName = [](char* path, int32_t, int32_t) {
        asked = path;
        return 1;
    };
    // The 1 asks for float and the 0 further down for 16 bits. The dialog is offered the name of
    // the sound file, ending in .WAV, while the project itself gets the ending .HDP.
    ProjektInfo* flt = Keep(ConvertProjectBits(pi, 1, nullptr, nullptr, 0));
    ASSERT_NE(flt, nullptr);
    EXPECT_EQ(asked, folder_ + "Take_flt.WAV");
    EXPECT_STREQ(flt->pi_Name, "Take_flt.HDP");
    EXPECT_TRUE(plat::FileExists((folder_ + "Take_flt.WAV").c_str()));
    EXPECT_EQ(ConvertProjectBits(pi, 0, nullptr, nullptr, 0), nullptr);  // already 16 bits

    // Name and Folder are not filled in here, so the conversion has to ask for the target, and the
    // proposal shows the suffix for 8 bits.
    ConversionParams cp;
    MakeConversionParams(&cp, 16, 8);
    ProjektInfo* b8 = Keep(ConvertWaveProject(pi, &cp, 0));
    ASSERT_NE(b8, nullptr);
    EXPECT_EQ(asked, folder_ + "Take_8b.WAV");

    // Returning 0 means the user cancelled the dialog; the conversion then gives null and no
    // project.
    svc::dialogs::Patch().AskSaveName = [](char*, int32_t, int32_t) { return 0; };
    MakeConversionParams(&cp, 16, 32);
    EXPECT_EQ(ConvertWaveProject(pi, &cp, 0), nullptr);
}

TEST_F(ConvertImportTest, EscapeDiscardsTheNewProjectAndKeepsTheOld) {
    ProjektInfo* pi = Keep(MakeProject(folder_, "Long.HDP", 16, 2, 100000, false));
    ASSERT_NE(pi, nullptr);
    const std::vector<float> before = Values(Track(pi, 0));
    // Stands in for the Escape check made during the work and cancels at the first call. The
    // project is long and kept on disk, so the conversion is already under way by then.
    ProgressCalls.CheckEscapeInCursor = [](VPointer*) { ContinueProcessing = 0; };
    ConversionParams cp;
    MakeConversionParams(&cp, 16, 32);
    cp.Name = "Gone";
    cp.Folder = folder_.c_str();
    EXPECT_EQ(ConvertWaveProject(pi, &cp, 0), nullptr);
    // Takes the cancelling hook out and lets processing go on again before the old project is read
    // back, so the comparison does not run in the cancelled state.
    kortest::ResetServices();
    ContinueProcessing = 1;
    EXPECT_FALSE(plat::FileExists((folder_ + "Gone.WAV").c_str()));
    EXPECT_EQ(Values(Track(pi, 0)), before);
    EXPECT_EQ(Track(pi, 0)->si_Bits, 16);
}

TEST_F(ConvertImportTest, ChangeBitResolutionHonoursCancelAndUndoRefusal) {
    ProjektInfo* pi = Keep(MakeProject(folder_, "Cmd.RAP", 16, 1, 300, true));
    ASSERT_NE(pi, nullptr);
    // The dialog's list counts from 0, so index 15 stands for 16 bits and index 11 for 12 bits.
    // Index 16 does not follow that pattern: it stands for 32 bits. Index -1 means that the dialog
    // was cancelled.
    EXPECT_EQ(ConvertDialogIndexForBits(16), 15);
    EXPECT_EQ(ConvertDialogBitsForIndex(16), 32);
    EXPECT_EQ(ChangeBitResolution(pi, -1), nullptr);
    // Conversion to 12 bits overwrites the project, so it needs an undo step first. If storing
    // that step fails, the project must stay at 16 bits; once it succeeds, the same project comes
    // back changed.
    svc::undo::Patch().StoreWaveUndo = [](ProjektInfo*) { return 0; };
    EXPECT_EQ(ChangeBitResolution(pi, 11), nullptr);  // 12 bits, in place: refused with the undo step
    EXPECT_EQ(Track(pi, 0)->si_Bits, 16);
    svc::undo::Patch().StoreWaveUndo = [](ProjektInfo*) { return 1; };
    EXPECT_EQ(ChangeBitResolution(pi, 11), pi);
    EXPECT_EQ(Track(pi, 0)->si_Bits, 12);
}

TEST_F(ConvertImportTest, MonoToStereoWritesEachValueTwice) {
    for (int32_t bits : {8, 16, 32}) {
        SCOPED_TRACE(bits);
        // Both projects are filled with the same pattern at first. In the stereo one neighbouring
        // values differ, so equal pairs can only come from the copy.
        ProjektInfo* mono = Keep(MakeProject(folder_, "m.RAP", bits, 1, 3000, true));
        ProjektInfo* stereo = Keep(MakeProject(folder_, "s.RAP", bits, 2, 3000, true));
        ASSERT_TRUE(mono && stereo);
        ASSERT_EQ(MonoToStereoTrack(Track(mono, 0), Track(stereo, 0), 0, 0, 3000), 1);
        const std::vector<float> m = Values(Track(mono, 0));
        const std::vector<float> s = Values(Track(stereo, 0));
        // The frame count is the same, but the stereo track holds two values per frame.
        ASSERT_EQ(s.size(), 2 * m.size());
        for (size_t i = 0; i < m.size(); ++i) {
            ASSERT_EQ(s[2 * i], m[i]);
            ASSERT_EQ(s[2 * i + 1], m[i]);
        }
    }
}

// ---- import ----

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Binary mode keeps bytes such as 0x0A from being translated. The stream closes when the
    // function returns, so the import finds the complete file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What the replaced import dialog will answer: format with its flags, header length in bytes, and
// sample rate. Tests set it before importing; it is global because the dialog service takes a
// plain function.
RawImportAnswer g_DialogAnswer;
int32_t g_DialogCalls = 0;
// Plays a user who enters g_DialogAnswer and confirms. The count shows whether the import asked at
// all.
int32_t Dialog(RawImportAnswer* a) {
    ++g_DialogCalls;
    *a = g_DialogAnswer;
    return 1;
}

// One headerless file: header is the number of bytes to skip, and frames counts per channel.
struct RawCase {
    int32_t format;
    int32_t channels;
    int32_t header;
    bool ram;
    int32_t frames;
};

// The raw bytes of value index i, and the value the project must hold.
void RawValue(int32_t format, int64_t i, std::vector<uint8_t>* out, float* expected) {
    // The same spread as in SourceValue, without the edge values. The index counts single values,
    // so left and right of a stereo file follow each other.
    const int32_t k = int32_t((i * 7919) % 65536) - 32768;
    switch (format) {
    case kRaw16Le:
        out->push_back(uint8_t(k & 0xFF));
        out->push_back(uint8_t((k >> 8) & 0xFF));
        *expected = float(k);
        break;
    // Unsigned bytes have their middle at 128: byte 0 stands for -128 and byte 255 for 127.
    case kRaw8Unsigned:
        out->push_back(uint8_t(k & 0xFF));
        *expected = float(int32_t(k & 0xFF) - 128);
        break;
    case kRaw8Signed:
        out->push_back(uint8_t(k & 0xFF));
        *expected = float(int8_t(uint8_t(k & 0xFF)));
        break;
    // The lowest byte is filled from the index, so that a loss of the last eight bits would show.
    // Index 1 gives -24849 * 256 + 1 = -6361343. The bytes go out highest first. Dividing by 2 to
    // the 23rd is exact in float, whose 24-bit significand holds the whole value, so the test can
    // compare for equality.
    case kRaw24Be: {
        const int32_t v = k * 256 + int32_t(i % 256);
        out->push_back(uint8_t((v >> 16) & 0xFF));
        out->push_back(uint8_t((v >> 8) & 0xFF));
        out->push_back(uint8_t(v & 0xFF));
        *expected = float(v) / 8388608.0f;
        break;
    }
    }
}

TEST_F(ConvertImportTest, ImportsHeaderlessDataInTheChosenFormat) {
    const RawCase cases[] = {
        {kRaw16Le, 1, 44, true, 5000},     {kRaw16Le, 2, 0, false, 40000},  {kRaw8Unsigned, 1, 10, true, 3000},
        {kRaw8Signed, 2, 0, false, 70000}, {kRaw8Unsigned, 2, 3, false, 70000}, {kRaw24Be, 2, 0, true, 1000},
        {kRaw24Be, 1, 7, false, 20000},
    };
    svc::dialogs::Patch().RunImportFormatDialog = Dialog;
    int32_t n = 0;
    for (const RawCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " ch " << c.channels << " hdr " << c.header
                                          << " ram " << c.ram);
        // The header is filled with a byte of its own. A header length that is off would shift the
        // data or bring these bytes in as values.
        std::vector<uint8_t> bytes(size_t(c.header), 0x5A);
        std::vector<float> expected;
        for (int64_t i = 0; i < int64_t(c.frames) * c.channels; ++i) {
            float e;
            RawValue(c.format, i, &bytes, &e);
            expected.push_back(e);
        }
        const std::string path = folder_ + "raw" + std::to_string(n++) + ".pcm";
        WriteFile(path, bytes);
        g_DialogAnswer = {c.format | (c.channels == 2 ? kRawStereo : 0) | (c.ram ? kRawRam : 0), c.header, 22050};
        ProjektInfo* pi = Keep(ImportAudioFile(nullptr, path.c_str(), 1, 0, 1, 0));
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ(pi->pi_Length, c.frames);
        SampleInfo* si = Track(pi, 0);
        EXPECT_EQ(si->si_Channels, c.channels);
        EXPECT_EQ(si->si_Rate, 22050);
        // The low four bits of the format tell where the data is kept, in RAM or in a file.
        EXPECT_EQ((si->si_Format & 0xF) == kSdkRam, c.ram);
        // 8-bit and 16-bit data keep their integer values, while 24-bit data arrives as float
        // between -1 and 1.
        EXPECT_EQ(Values(si), expected);
        EXPECT_EQ(GetRawImportAnswer().HeaderLength, c.header);  // remembered for the next import
    }
}

// The file has 100 bytes. A cancelled dialog, a header of 500 bytes and a missing file each give
// null. So does 24-bit data after a header of 99 bytes, as the one byte left is less than the
// three a frame needs.
TEST_F(ConvertImportTest, RawImportRefusalsLeaveNoProject) {
    const std::string path = folder_ + "short.pcm";
    WriteFile(path, std::vector<uint8_t>(100, 1));
    svc::dialogs::Patch().RunImportFormatDialog = [](RawImportAnswer*) { return 0; };
    EXPECT_EQ(ImportAudioFile(nullptr, path.c_str(), 1, 0, 0, 0), nullptr);
    svc::dialogs::Patch().RunImportFormatDialog = Dialog;
    g_DialogAnswer = {kRaw16Le | kRawRam, 500, 44100};  // header beyond the file
    EXPECT_EQ(ImportAudioFile(nullptr, path.c_str(), 1, 0, 0, 0), nullptr);
    g_DialogAnswer = {kRaw24Be | kRawRam, 99, 44100};   // no whole frame left
    EXPECT_EQ(ImportAudioFile(nullptr, path.c_str(), 1, 0, 0, 0), nullptr);
    g_DialogAnswer = {kRaw16Le | kRawRam, 0, 5};         // a rate out of range becomes 44100
    ProjektInfo* pi = Keep(ImportAudioFile(nullptr, path.c_str(), 1, 0, 0, 0));
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Rate, 44100);
    EXPECT_EQ(ImportAudioFile(nullptr, (folder_ + "missing.pcm").c_str(), 1, 0, 0, 0), nullptr);
}

// Builds a 16-bit PCM WAVE file with the usual 44-byte header and appends the values it holds to
// expected.
std::vector<uint8_t> Wave16(int32_t channels, int32_t frames, std::vector<float>* expected) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) b.push_back(uint8_t(v >> (8 * i))); };
    const uint32_t data = uint32_t(frames * channels * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out the first eight bytes of the file: 44 - 8 = 36, plus the data.
    u32(36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(uint32_t(channels));
    u32(48000);
    u32(uint32_t(48000 * channels * 2));
    u16(uint32_t(channels * 2));
    u16(16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(data);
    for (int32_t i = 0; i < frames * channels; ++i) {
        // The product is computed in 32 bits and would overflow above index 271181; the 60000
        // values used here stay well below.
        const int32_t k = (i * 7919) % 65536 - 32768;
        u16(uint32_t(k) & 0xFFFF);
        expected->push_back(float(k));
    }
    return b;
}

// The third argument of ImportAudioFile decides between the two ways: with 0 the file is probed
// and its header supplies rate and channels without a dialog, with 1 it is taken as headerless and
// the dialog answers.
TEST_F(ConvertImportTest, WaveFileIsRecognisedOrTakenAsRawWithoutProbing) {
    std::vector<float> expected;
    const std::string path = folder_ + "Song.wav";
    const std::vector<uint8_t> file = Wave16(2, 30000, &expected);
    WriteFile(path, file);
    g_DialogCalls = 0;
    svc::dialogs::Patch().RunImportFormatDialog = Dialog;
    ProjektInfo* pi = Keep(ImportAudioFile(nullptr, path.c_str(), 0, 0, 1, 0));
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(g_DialogCalls, 0);
    EXPECT_EQ(pi->pi_Length, 30000);
    EXPECT_EQ(pi->pi_Rate, 48000);
    EXPECT_EQ(Track(pi, 0)->si_Channels, 2);
    EXPECT_EQ(Values(Track(pi, 0)), expected);
    EXPECT_STREQ(pi->pi_Name, "Song.HDP");
    EXPECT_EQ(pi->pi_Saved, 1);
    EXPECT_TRUE(plat::FileExists((folder_ + "Song.WAV").c_str()));

    // Skipping the 44 header bytes leaves the same 120000 bytes of data. The answer has no stereo
    // flag, so the 30000 stereo frames become 60000 mono ones with the same values in the same
    // order.
    g_DialogAnswer = {kRaw16Le | kRawRam, 44, 48000};
    ProjektInfo* raw = Keep(ImportAudioFile(nullptr, path.c_str(), 1, 0, 0, 0));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(g_DialogCalls, 1);
    EXPECT_EQ(raw->pi_Length, 60000);
    EXPECT_EQ(Values(Track(raw, 0)), expected);

    // A target that is the source itself is refused; the source stays as it was.
    const std::string same = folder_ + "Same.WAV";
    // The imported project's sound file takes the source's name with the ending .WAV, as with Song
    // above. For a source already named so, both would be one file, and creating the target would
    // destroy the source.
    WriteFile(same, file);
    EXPECT_EQ(ImportAudioFile(nullptr, same.c_str(), 0, 0, 1, 0), nullptr);
    std::ifstream in(same, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), file);
}

// A file an audio reader takes is handed to the media decoder (the probe leaves it closed).
int32_t g_Decoded = 0;
TEST_F(ConvertImportTest, FileAReaderTakesGoesToTheMediaDecoder) {
    const std::string path = folder_ + "song.ogg";
    // The content does not matter, because the replaced probe accepts the file whatever it holds.
    WriteFile(path, std::vector<uint8_t>(100, 1));
    svc::media::Patch().ProbeWithAudioReader = [](const char*) -> int32_t { return 1; };
    g_Decoded = 0;
    // Counts the call and decodes nothing. Its null becomes the result of the import, so no other
    // importer may step in after the decoder has failed.
    svc::media::Patch().ImportWithDirectShow = [](ProjektInfo*, const char*) -> ProjektInfo* {
        ++g_Decoded;
        return nullptr;
    };
    EXPECT_EQ(ImportAudioFile(nullptr, path.c_str(), 0, 0, 1, 0), nullptr);
    kortest::ResetServices();
    EXPECT_EQ(g_Decoded, 1);
}

TEST_F(ConvertImportTest, EscapeDuringImportDeletesTheNewProject) {
    const std::string path = folder_ + "Esc.pcm";
    // Long enough that the import checks for Escape while data is still being copied.
    WriteFile(path, std::vector<uint8_t>(300000, 7));
    svc::dialogs::Patch().RunImportFormatDialog = Dialog;
    g_DialogAnswer = {kRaw16Le, 0, 44100};
    {
        // The user presses Escape once and answers "Abort action ?" both times with the
        // second button.
        struct EscapeUser : kortest::RecordingUser {
            bool escape = true;
            // Returns true at the first call and false from then on, since exchange gives back the
            // old value while storing the new one.
            bool EscapeDown() override { return std::exchange(escape, false); }
            bool OwnWindowActive() override { return true; }
        } user;
        user.choiceAnswer = 2;
        // The user object is not passed in: creating it is what puts it in place, so it must stay
        // alive during this call.
        EXPECT_EQ(ImportAudioFile(nullptr, path.c_str(), 1, 0, 1, 0), nullptr);
        EXPECT_EQ(user.questions.size(), 2u);
    }
    // The half-filled target is deleted together with its project, while the source file stays.
    EXPECT_FALSE(plat::FileExists((folder_ + "Esc.WAV").c_str()));
    EXPECT_TRUE(plat::FileExists(path.c_str()));
}

TEST_F(ConvertImportTest, PackedConvertersFollowTheirScale) {
    const uint8_t le[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00};
    float out[3];
    // The third argument counts bytes, so nine make three values. The last one selects the byte
    // order, 1 for low byte first. 00 00 80 is the lowest 24-bit number and gives -1; FF FF 7F is
    // the highest and stays one step below 1.
    Packed24ToFloat(out, le, 9, 1);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 8388607.0f / 8388608.0f);
    EXPECT_EQ(out[2], 1.0f / 8388608.0f);
    const uint8_t be[] = {0x80, 0x00, 0x00, 0x00, 0x00, 0x10};
    // The same conversion with the high byte first: 80 00 00 gives -1 and 00 00 10 gives 16 steps.
    Packed24ToFloat(out, be, 6, 0);
    EXPECT_EQ(out[0], -1.0f);
    // Here the count is in values and not in bytes. Only the second value is multiplied: 16 steps
    // become 256.
    ScaleBy16(out + 1, 1);
    EXPECT_EQ(out[1], 16.0f * 16.0f / 8388608.0f);
    const int16_t in[] = {-32768, 16384};
    Convert16ToFloat(in, out, 2);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 0.5f);
}

} // namespace
