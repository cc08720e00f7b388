// Export > AIFF 24 Bit Integer and AIFF 32 Bit Float in the running program: the project opened
// from the command line written beside itself, read back by sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "platform/ui/Messages.h"

namespace {

// True only for exit status 0. The redirection is appended at the end, so in a chain joined by &&
// it silences just the last command.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
// Collects what the command prints and strips trailing newlines and spaces, so soxi's answer
// compares directly with text such as "24". If the pipe can't be opened the result is empty, which
// fails those comparisons.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char b[256];
        size_t n;
        while ((n = fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A stereo float WAVE whose left channel peaks at `peak` and right at half of it.
std::string FloatWave(int32_t frames, float peak) {
    std::vector<float> s(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        s[2 * size_t(i)] = peak * float(std::sin(i * 0.05));
        // The right channel has its own frequency, half the level and the opposite sign, so
        // swapped channels or a lost sign would show in the comparison.
        s[2 * size_t(i) + 1] = -0.5f * peak * float(std::sin(i * 0.02));
    }
    // Appends the lowest n bytes of v, least significant first, as RIFF requires: 44100 (0xAC44)
    // in four bytes becomes 44 AC 00 00.
    auto le = [](std::string* o, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) o->push_back(char(v >> (8 * i)));
    };
    std::string w = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data header make 36. With 20000 frames the samples add 160000 bytes, giving 160036.
    le(&w, uint32_t(36 + s.size() * 4), 4);
    w += "WAVEfmt ";
    // The fmt fields in order: chunk length 16, format 3 (IEEE float), 2 channels, the rate,
    // 352800 bytes per second, 8 bytes per frame, 32 bits.
    le(&w, 16, 4), le(&w, 3, 2), le(&w, 2, 2), le(&w, 44100, 4), le(&w, 44100 * 8, 4), le(&w, 8, 2), le(&w, 32, 2);
    w += "data";
    le(&w, uint32_t(s.size() * 4), 4);
    w.append(reinterpret_cast<const char*>(s.data()), s.size() * 4);
    return w;
}

class ProgramAiffExportTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        UseVirtualDevice();
    }
    // The command on the open project; the file it wrote.
    std::string Export(UINT command, const std::string& stem) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
        ui::PumpPendingMessages();
        // The path is put together from the stem and says nothing about success; the caller has to
        // check the file.
        return dir_ + stem + ".AIF";
    }
    // sox's samples of a file as floats.
    std::vector<float> SoxFloats(const std::string& path) {
        const std::string raw = path + ".f32";
        // A failed conversion returns an empty vector, which the caller's size check catches.
        if (!Shell("sox '" + path + "' -t f32 '" + raw + "'")) return {};
        const std::string b = apptest::ReadAll(raw);
        std::vector<float> f(b.size() / 4);
        std::memcpy(f.data(), b.data(), f.size() * 4);
        return f;
    }
};

TEST_F(ProgramAiffExportTest, AFloatProjectAboveFullScaleComesDownToIt) {
    const int32_t frames = 20000;
    const std::string wav = dir_ + "loud.wav";
    apptest::WriteAll(wav, FloatWave(frames, 2.0f));
    ASSERT_NE(OpenOnCommandLine(wav), nullptr);
    // Both commands write the same loud.AIF: 33561 as 32-bit float, 33560 as 24-bit integer.
    for (UINT command : {33561u, 33560u}) {
        SCOPED_TRACE(command);
        const std::string aif = Export(command, "loud");
        ASSERT_TRUE(Shell("test -s '" + aif + "'"));
        EXPECT_EQ(Output("soxi -b '" + aif + "'"), command == 33561 ? "32" : "24");
        EXPECT_EQ(Output("soxi -c '" + aif + "'"), "2");
        EXPECT_EQ(Output("soxi -r '" + aif + "'"), "44100");
        EXPECT_EQ(Output("soxi -s '" + aif + "'"), std::to_string(frames));
        const std::vector<float> got = SoxFloats(aif);
        ASSERT_EQ(got.size(), size_t(frames) * 2);
        // One 24-bit step is 1/8388608 of full scale, so the integer file may be off by two steps,
        // about 2.4e-7.
        const double tolerance = command == 33561 ? 1e-6 : 2.0 / 8388608.0;
        double worst = 0;
        for (int32_t i = 0; i < frames; ++i) {
            // The source peaks at 2.0, so one common factor of 0.5 leaves the left at sin and the
            // right at -0.5 sin. Scaling each channel to its own peak would raise the right to 1.0
            // and fail here.
            worst = std::max<double>(worst, std::fabs(got[2 * size_t(i)] - float(std::sin(i * 0.05))));
            worst = std::max<double>(worst, std::fabs(got[2 * size_t(i) + 1] + 0.5f * float(std::sin(i * 0.02))));
        }
        EXPECT_LT(worst, tolerance) << "half level, both channels alike";
        // Without this the second pass could find the first pass's file and accept it as its own.
        Shell("rm -f '" + aif + "'");
    }
}

TEST_F(ProgramAiffExportTest, SixteenBitSamplesBecomeExact24BitSamples) {
    const std::string wav = dir_ + "quiet.wav";
    // 0.3 s at 48000 Hz in mono is 14400 samples, the count checked below.
    ASSERT_TRUE(Shell("sox -n -r 48000 -c 1 -b 16 '" + wav + "' synth 0.3 sine 500 vol 0.7"));
    ASSERT_NE(OpenOnCommandLine(wav), nullptr);
    const std::string aif = Export(33560, "quiet");
    EXPECT_EQ(Output("soxi -b '" + aif + "'"), "24");
    // sox's own 16-bit reading of the source, shifted, is the 24-bit file.
    ASSERT_TRUE(Shell("sox '" + wav + "' -t s32 '" + dir_ + "a.s32' && sox '" + aif + "' -t s32 '" + dir_ + "b.s32'"));
    // In 32 bits a 16-bit sample 0x1234 reads 0x12340000, and so does the 24-bit 0x123400. The
    // size check keeps two empty files from passing as equal.
    const std::string a = apptest::ReadAll(dir_ + "a.s32"), b = apptest::ReadAll(dir_ + "b.s32");
    EXPECT_EQ(a.size(), size_t(14400) * 4);
    EXPECT_TRUE(a == b) << "24-bit samples: the 16-bit ones with 8 zero bits below";
}

}  // namespace
