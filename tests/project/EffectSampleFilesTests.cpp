// The second audio file of an effect: found among the open projects, opened when it is a
// project or audio the store opens in place, refused with the right message otherwise; and the
// source name of a resampled copy.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "WavTestEnv.h"
#include "core/TestEnv.h"
#include "core/UserServices.h"
#include "project/EffectSampleFiles.h"

namespace {

class EffectSampleFiles : public ::testing::Test {
public:
    void SetUp() override {
        wavtest::SetUpProcess();
        folder = wavtest::MakeTempFolder("korfxsample");
    }
    void TearDown() override {
        for (ProjektInfo* pi : projects) DeleteProjekt(pi);
        kortest::ResetServices();
        std::filesystem::remove_all(folder);
    }
    ProjektInfo* Open(const std::string& path, int32_t report) {
        ProjektInfo* pi = OpenEffectSampleFile(path.c_str(), nullptr, report);
        if (pi && std::find(projects.begin(), projects.end(), pi) == projects.end()) projects.push_back(pi);
        return pi;
    }
    std::string folder;
    std::vector<ProjektInfo*> projects;
};

// Every width the store opens in place serves as a sample (20 and 24 bits included); the
// samples are the file's, as libsndfile reads them.
TEST_F(EffectSampleFiles, AudioTheStoreOpensInPlaceIsOpenedAsASample) {
    struct Case { const char* args; int32_t channels; };
    for (const Case c : {Case{"-b 16", 1}, Case{"-b 16", 2}, Case{"-b 24", 2}, Case{"-b 32 -e floating-point", 1}}) {
        SCOPED_TRACE(c.args);
        const std::string path = folder + "ir" + std::to_string(projects.size()) + ".wav";
        wavtest::Run("sox -R -n -r 44100 -c " + std::to_string(c.channels) + " " + c.args + " '" + path +
                     "' synth 0.05 whitenoise vol 0.3");
        kortest::RecordingUser user;
        ProjektInfo* pi = Open(path, 1);
        ASSERT_NE(pi, nullptr);
        EXPECT_TRUE(user.boxes.empty());
        EXPECT_EQ(pi->pi_Kind, kProjektWave);
        EXPECT_EQ(pi->pi_Length, int32_t(0.05 * 44100));
        EXPECT_EQ(Open(path, 1), pi) << "the open project, not a second one";
    }
}

// What cannot serve is refused, with a message only when asked for, and nothing stays open.
TEST_F(EffectSampleFiles, MissingAndForeignFilesAreRefused) {
    const std::string text = folder + "notes.txt";
    wavtest::WriteBytes(text, std::vector<uint8_t>(4000, 'a'));
    const std::string missing = folder + "gone.wav";
    struct Case { std::string path; int32_t report; int32_t message; };
    for (const Case& c : {Case{missing, 1, 151}, Case{missing, 0, 0}, Case{text, 1, 21270}, Case{text, 0, 0}}) {
        SCOPED_TRACE(c.path + (c.report ? " reported" : " quiet"));
        kortest::RecordingUser user;
        const int32_t before = Global->sb_Projekts;
        EXPECT_EQ(Open(c.path, c.report), nullptr);
        EXPECT_EQ(Global->sb_Projekts, before);
        if (!c.message) {
            EXPECT_TRUE(user.boxes.empty());
        } else {
            ASSERT_EQ(user.boxes.size(), 1u);
            EXPECT_EQ(user.boxes[0].helpId, c.message) << user.boxes[0].text;
        }
    }
}

// An open sample is found by its path even after its file went from the disk.
TEST_F(EffectSampleFiles, AnOpenSampleIsFoundAfterItsFileWasDeleted) {
    const std::string path = folder + "hall.wav";
    wavtest::Run("sox -R -n -r 48000 -c 2 -b 16 '" + path + "' synth 0.02 whitenoise vol 0.3");
    ProjektInfo* pi = Open(path, 0);
    ASSERT_NE(pi, nullptr);
    std::filesystem::remove(path);
    kortest::RecordingUser user;
    EXPECT_EQ(Open(path, 1), pi);
    EXPECT_TRUE(user.boxes.empty());
}

TEST(StripResampleSuffix, NamesTheSourceOfAResampledCopy) {
    struct Case { const char* in; const char* out; bool stripped; };
    for (const Case& c : {Case{"/a/Hall#44kHz.wav", "/a/Hall.wav", true}, Case{"Hall#441kHz.wav", "Hall.wav", true},
                          Case{"/a/Hall#08kHz.rap", "/a/Hall.rap", true}, Case{"Hall#192kHz", "Hall", true},
                          Case{"Hall#4410kHz.wav", "Hall#4410kHz.wav", false}, Case{"Hall#kHz.wav", "Hall#kHz.wav", false},
                          Case{"Hall44kHz.wav", "Hall44kHz.wav", false}, Case{"A#1kHzB.wav", "A.wav", true},
                          Case{"44kHz#1.wav", "44kHz#1.wav", false}, Case{"/x/a#44kHz/x.wav", "/x/a#44kHz/x.wav", false},
                          Case{"", "", false}}) {
        char path[260];
        std::snprintf(path, sizeof path, "%s", c.in);
        EXPECT_EQ(StripResampleSuffix(path), c.stripped) << c.in;
        EXPECT_STREQ(path, c.out) << c.in;
    }
    EXPECT_FALSE(StripResampleSuffix(nullptr));
}

}  // namespace
