// The rooms' impulse loader: the stored file, the same name in the room folder, the standard
// response the project script writes; a copy at the room's rate made once beside its source
// (soxi reads it) and found again; the samples as libsndfile reads them; the envelope's law.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "EditTestEnv.h"
#include "DSP/room/RoomSimulation.h"
#include "core/OpenProjekts.h"
#include "edit/ImpulseLoader.h"
#include "project/EffectSampleFiles.h"
#include "support/TestPaths.h"

namespace {

class ImpulseLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        ResetEditFlags();
        setenv("KORAVANT_DATA_DIR", (folder_.path + "data").c_str(), 1);
        std::filesystem::create_directories(folder_.path + "data/fx-preset/RoomSim");
    }
    void TearDown() override {
        unsetenv("KORAVANT_DATA_DIR");
        ResetEditFlags();
    }
    // sox noise (seeded) as 32-bit float WAVE.
    std::string Make(const std::string& name, int32_t rate, int32_t channels, double seconds) {
        const std::string path = folder_.path + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        wavtest::Run("sox -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                     " -b 32 -e floating-point '" + path + "' synth " + std::to_string(seconds) + " whitenoise vol 0.4");
        return path;
    }
    struct Read { int32_t frames; std::vector<float> left, right; };
    static Read Load(const std::string& path, int32_t rate) {
        Read r{ReadRoomImpulseFile(path.c_str(), rate, nullptr, nullptr, 0), {}, {}};
        r.left.resize(size_t(std::max(r.frames, 1)));
        r.right.resize(r.left.size());
        EXPECT_EQ(ReadRoomImpulseFile(path.c_str(), rate, r.left.data(), r.right.data(), r.frames), r.frames);
        return r;
    }
    edittest::Folder folder_;
};

// Where the sample is looked for, in order; each read gives exactly the file's floats, a mono
// file in both channels, and leaves no project open and nothing in its folder but the overview.
TEST_F(ImpulseLoaderTest, TheStoredFileThenTheRoomFolderThenTheStandardResponse) {
    const std::string stored = Make("mine/hall.wav", 44100, 1, 0.1);
    const std::string moved = Make("data/fx-preset/RoomSim/moved.wav", 44100, 2, 0.05);
    const int32_t projects = Global->sb_Projekts;
    struct Case { std::string path; std::string file; int32_t channels; };
    const Case cases[] = {{stored, stored, 1},
                          {folder_.path + "elsewhere/moved.wav", moved, 2},
                          {"moved.wav", moved, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const wavtest::SndfileView v = wavtest::ReadWithSndfile(c.file);
        const Read r = Load(c.path, 44100);
        ASSERT_EQ(r.frames, int32_t(v.info.frames));
        for (int32_t i = 0; i < r.frames; ++i) {
            ASSERT_EQ(r.left[size_t(i)], v.floats[size_t(i) * size_t(c.channels)]) << i;
            ASSERT_EQ(r.right[size_t(i)], v.floats[size_t(i) * size_t(c.channels) + size_t(c.channels - 1)]) << i;
        }
        EXPECT_EQ(Global->sb_Projekts, projects) << "the loader's own project is closed again";
    }
    for (const auto& e : std::filesystem::directory_iterator(folder_.path + "mine"))
        EXPECT_TRUE(e.path().filename() == "hall.wav" || e.path().filename() == "hall.H0") << e.path() << " (the overview is the store's)";
    EXPECT_EQ(ReadRoomImpulseFile("", 44100, nullptr, nullptr, 0), 0) << "no standard response yet";
    EXPECT_EQ(ReadRoomImpulseFile((folder_.path + "gone.wav").c_str(), 44100, nullptr, nullptr, 0), 0);
    ASSERT_EQ(wavtest::Run("python3 '" + std::string(kortest::SourceDir()) + "/scripts/make_room_samples.py" + "' '" + folder_.path +
                           "data' && echo ok"),
              "ok");
    EXPECT_EQ(ReadRoomImpulseFile("", 44100, nullptr, nullptr, 0), 88200) << "2 s of the standard response";
    EXPECT_EQ(ReadRoomImpulseFile((folder_.path + "gone.wav").c_str(), 44100, nullptr, nullptr, 0), 88200);
}

// A sample at another rate is read through a copy at the room's rate, "name#NNkHz" beside it,
// made once: the next load finds the file and makes nothing.
TEST_F(ImpulseLoaderTest, AnotherRateIsReadThroughACopyMadeOnceBesideTheSource) {
    const std::string source = Make("irs/hall.wav", 48000, 2, 0.2);
    struct Case { int32_t rate; const char* copy; };
    for (const Case c : {Case{44100, "hall#44kHz.wav"}, Case{8000, "hall#08kHz.wav"}, Case{96000, "hall#96kHz.wav"}}) {
        SCOPED_TRACE(c.copy);
        const int32_t frames = ReadRoomImpulseFile(source.c_str(), c.rate, nullptr, nullptr, 0);
        const std::string copy = folder_.path + "irs/" + c.copy;
        ASSERT_TRUE(std::filesystem::exists(copy));
        EXPECT_EQ(ResampledImpulsePath(source.c_str(), c.rate), copy);
        EXPECT_EQ(wavtest::Soxi(copy, "-r"), std::to_string(c.rate));
        EXPECT_NEAR(std::stod(wavtest::Soxi(copy, "-s")), 0.2 * c.rate, 2);
        EXPECT_EQ(std::to_string(frames), wavtest::Soxi(copy, "-s"));
        const auto made = std::filesystem::last_write_time(copy);
        std::filesystem::last_write_time(copy, made - std::chrono::hours(1));
        EXPECT_EQ(ReadRoomImpulseFile(source.c_str(), c.rate, nullptr, nullptr, 0), frames);
        EXPECT_EQ(std::filesystem::last_write_time(copy), made - std::chrono::hours(1)) << "found, not made again";
    }
    EXPECT_EQ(ResampledImpulsePath("/a/b.rap", 192000), "/a/b#192kHz.rap");
    // The copy is the source resampled: a 1 kHz tone keeps its level, at the new rate.
    const std::string tone = folder_.path + "irs/tone.wav";
    wavtest::Run("sox -n -r 48000 -c 1 -b 32 -e floating-point '" + tone + "' synth 0.2 sine 1000 vol 0.5");
    const Read b = Load(tone, 44100);
    ASSERT_EQ(b.frames, 8820);
    double power = 0, crossings = 0;
    for (int32_t i = 1000; i < 8000; ++i) {
        power += double(b.left[size_t(i)]) * b.left[size_t(i)];
        crossings += (b.left[size_t(i)] < 0) != (b.left[size_t(i - 1)] < 0);
    }
    EXPECT_NEAR(power / 7000, 0.125, 0.002) << "amplitude 0.5";
    EXPECT_NEAR(crossings, 2 * 1000 * 7000 / 44100.0, 2) << "1 kHz at 44.1 kHz";
}

// Off the ui thread nothing is opened or made: only an open sample could be read.
TEST_F(ImpulseLoaderTest, OffTheUiThreadNothingIsOpened) {
    const std::string source = Make("hall.wav", 44100, 2, 0.05);
    int32_t frames = -1;
    std::thread([&] { frames = ReadRoomImpulseFile(source.c_str(), 44100, nullptr, nullptr, 0); }).join();
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(ReadRoomImpulseFile(source.c_str(), 44100, nullptr, nullptr, 0), 2205);
}

// The decay envelope's law at its ends and seams (independent double-precision form).
TEST(RoomDecayEnvelope, GainsAtTheEndsAndTheEnvelopeTime) {
    const int32_t used = 44100, rate = 44100;
    struct Case { int32_t i; float env, early, late; double want; };
    const int32_t f = int32_t(44100 * 0.001f * 50);
    const Case cases[] = {
        {0, 50, 100, 100, 1.0},                                   // 100 % each: unchanged
        {used - 1, 50, 100, 100, 1.0},
        {0, 50, 0, 100, 0.0},                                     // no early part: silent before
        {f, 50, 0, 100, 1.0},                                     // 1 at the envelope time
        {0, 50, 50, 100, std::pow(0.5, 6.0)},                     // the start scaled by (E/100)^6
        {used, 50, 100, 0, std::pow(0.15, 6.0)},                  // the end at 0.15^6 (about -99 dB)
        {0, 0, 0, 100, 1.0},                                      // envelope time 0: gain 1 at 0
        {1, 0, 100, 0, std::pow(0.15, 1 * 0.3 / (used * 0.05))},  // and the late law from 1
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DecayEnvelopeGain(c.i, used, rate, c.env, c.early, c.late), c.want, 1e-6 + 1e-4 * c.want)
            << c.i << " " << c.env << " " << c.early << " " << c.late;
    EXPECT_EQ(DecayEnvelopeGain(5, 0, rate, 50, 0, 0), 1.0f) << "no used length: 1";
}

// The halves of a surround set: a half asked for itself is itself; the other half is found
// beside it (opened once, or the open one taken); one-letter stems count; a name that is no
// half, a stem-less or short name, a missing partner and any other half give none.
TEST_F(ImpulseLoaderTest, SurroundPartnerIsTheOtherHalfBesideIt) {
    for (const char* n : {"set/HallFRONTSURROUND.wav", "set/HallREARSURROUND.wav", "set/AREARSURROUND.wav",
                          "set/AFRONTSURROUND.wav", "set/LoneFRONTSURROUND.wav", "set/HallSURROUND.wav",
                          "set/LargeHallSURROUND.wav", "set/FRONTSURROUND.wav"})
        Make(n, 44100, 1, 0.01);
    auto open = [this](const char* n) { return OpenEffectSampleFile((folder_.path + "set/" + n).c_str(), nullptr, 0); };
    auto nameOf = [](ProjektInfo* p) {
        const std::string f = p ? GetProjektFilePath(p) : "";
        return f.substr(f.rfind('/') + 1);
    };
    ProjektInfo* front = open("HallFRONTSURROUND.wav");
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(FindSurroundPartner(front, 0, nullptr), front);
    bool opened = false;
    ProjektInfo* rear = FindSurroundPartner(front, 1, &opened);
    EXPECT_EQ(nameOf(rear), "HallREARSURROUND.wav");
    EXPECT_TRUE(opened);
    const int32_t projects = Global->sb_Projekts;
    opened = false;
    EXPECT_EQ(FindSurroundPartner(front, 1, &opened), rear) << "the open partner, nothing opened";
    EXPECT_FALSE(opened);
    EXPECT_EQ(Global->sb_Projekts, projects);
    EXPECT_EQ(FindSurroundPartner(rear, 0, nullptr), front);
    EXPECT_EQ(FindSurroundPartner(front, 2, nullptr), nullptr);
    ProjektInfo* a = open("AREARSURROUND.wav");
    EXPECT_EQ(nameOf(FindSurroundPartner(a, 0, nullptr)), "AFRONTSURROUND.wav") << "a one-letter stem";
    for (const char* none : {"LoneFRONTSURROUND.wav", "HallSURROUND.wav", "LargeHallSURROUND.wav", "FRONTSURROUND.wav"}) {
        ProjektInfo* p = open(none);
        ASSERT_NE(p, nullptr) << none;
        EXPECT_EQ(FindSurroundPartner(p, 1, nullptr), nullptr) << none;
        EXPECT_EQ(FindSurroundPartner(p, 0, nullptr), std::string(none) == "LoneFRONTSURROUND.wav" ? p : nullptr) << none;
    }
}

}  // namespace
