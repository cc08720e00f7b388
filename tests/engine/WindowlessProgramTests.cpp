// The program without windows: this executable links the engine tier only (kor_wiring_engine
// and below; tests/engine/CMakeLists.txt stops the configure step when its link closure holds a
// window-tier target). It writes two sample files, makes a VIP over them, saves it, closes
// everything, loads the VIP from its file, plays it on the stepped virtual device and bounces
// it, and checks both against the mix worked out here, sample for sample.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SteppedOutputs.h"
#include "app/wiring/Wiring.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProgramState.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/TestEnv.h"
#include "core/UserServices.h"
#include "engine/devices/EngineState.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Mmio.h"
#include "platform/base/Thread.h"
#include "project/AudioLoad.h"
#include "project/ObjectValues.h"
#include "project/ProjectFile.h"
#include "project/VipTestEnv.h"
#include "support/Services.h"

namespace {

constexpr int32_t kRate = 44100, kBlock = 512, kSourceFrames = 3000, kSecondAt = 1200;
constexpr int32_t kLength = kSecondAt + kSourceFrames;

// The two sources, small enough that their sum never saturates.
int16_t SourceA(int32_t i, int32_t ch) { return int16_t((i * 7 + ch * 1000) % 9000 - 4500); }
int16_t SourceB(int32_t i, int32_t ch) { return int16_t(ch ? 3000 - (i * 5) % 6000 : (i * 11) % 8000 - 4000); }

// The mix of the VIP: track 0 plays A from 0, track 1 plays B from kSecondAt.
int32_t Mix(int32_t i, int32_t ch) {
    int32_t v = 0;
    if (i >= 0 && i < kSourceFrames) v += SourceA(i, ch);
    if (i >= kSecondAt && i < kSecondAt + kSourceFrames) v += SourceB(i - kSecondAt, ch);
    return v;
}

void WriteStereoWav(const std::string& path, int16_t (*f)(int32_t, int32_t)) {
    std::string s;
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    const uint32_t data = uint32_t(kSourceFrames) * 4;
    s += "RIFF";
    le(36 + data, 4);
    s += "WAVEfmt ";
    le(16, 4), le(1, 2), le(2, 2), le(kRate, 4), le(kRate * 4, 4), le(4, 2), le(16, 2);
    s += "data";
    le(data, 4);
    for (int32_t i = 0; i < kSourceFrames; ++i) le(uint16_t(f(i, 0)), 2), le(uint16_t(f(i, 1)), 2);
    std::ofstream(path, std::ios::binary) << s;
}

// The interleaved 16-bit frames of a WAV file's data chunk.
std::vector<int16_t> ReadWavData(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = v << 8 | uint8_t(b[at + size_t(k)]);
        return v;
    };
    for (size_t at = 12; at + 8 <= b.size(); at += 8 + ((u32(at + 4) + 1) & ~1u)) {
        if (b.compare(at, 4, "data") != 0) continue;
        std::vector<int16_t> v(std::min<size_t>(u32(at + 4), b.size() - at - 8) / 2);
        std::memcpy(v.data(), b.data() + at + 8, v.size() * 2);
        return v;
    }
    return {};
}

using viptest::TrackOf;

// What the program would have shown: boxes answer OK, questions their first answer.
class QuietUser : public UserServices {
public:
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts += std::string(text ? text : "") + "; ";
        return kIdOk;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        texts += std::string(text ? text : "") + "; ";
        return 1;
    }
    std::string texts;
};

class WindowlessProgram : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
        InstallUserServices(&user_);
        folder_ = kortest::MakeTempFolder("korwindowless");
        plat::VirtualDeviceConfig cfg{};
        cfg.vd_Stepped = 1;
        std::snprintf(cfg.vd_Name, sizeof cfg.vd_Name, "Out");
        enginetest::UseSteppedOutputs(&cfg, 1, kBlock);
        PlaySettings.Flags = kFlagsSixteenBitEngine;
        PlaySettings.PlayDevice = 0;
        SetPlaybackSpeed(1.0);
        PlayMode = 0;
        ASSERT_EQ(StartPlaybackThread(), 1);
        plat::VirtualTakeOutput(0);
    }
    void TearDown() override {
        enginetest::StopOutputs(1);
        viptest::DeleteAllProjekts();
        InstallUserServices(nullptr);
        kortest::ResetServices();
        enginetest::ResetEngineSettings();
    }

    ProjektInfo* OpenWav(const std::string& path) {
        char name[kMaxPath];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        return LoadAudioFile(name, 0, kLoadAudio, 0, nullptr, nullptr, nullptr, 0);
    }

    // The VIP over the two files, saved and closed with everything else.
    std::string SaveVip() {
        WriteStereoWav(folder_ + "a.wav", SourceA);
        WriteStereoWav(folder_ + "b.wav", SourceB);
        ProjektInfo* a = OpenWav(folder_ + "a.wav");
        ProjektInfo* b = OpenWav(folder_ + "b.wav");
        EXPECT_TRUE(a && b);
        if (!a || !b) return {};
        ProjektInfo* vip = viptest::MakeProjekt(folder_, "song.VIP", kProjektVip, 2, kLength, kRate, uint32_t(kSdkRam));
        EXPECT_NE(vip, nullptr);
        if (!vip) return {};
        const struct {
            ProjektInfo* source;
            int32_t at;
        } objects[] = {{a, 0}, {b, kSecondAt}};
        // Both tracks centred at unity (a new VIP pans its first two tracks apart).
        for (int32_t t = 0; t < 2; ++t) {
            TrackOf(vip, t)->si_Pan = 0;
            TrackOf(vip, t)->si_Volume = 32767;
        }
        for (int32_t t = 0; t < 2; ++t)
            EXPECT_NE(viptest::AddObject(TrackOf(vip, t), objects[t].at, objects[t].at + kSourceFrames, 0,
                                         objects[t].source),
                      nullptr);
        const std::string path = folder_ + "song.VIP";
        EXPECT_EQ(SaveProjektFile(vip, path.c_str(), 0, 0), 1);
        viptest::DeleteAllProjekts();
        return path;
    }

    ProjektInfo* LoadVip(const std::string& path) {
        return LoadProjektFromPath(path.c_str());
    }

    std::string folder_;
    QuietUser user_;
};

TEST_F(WindowlessProgram, LoadsAVipPlaysItOnTheVirtualDeviceAndBouncesIt) {
    const std::string path = SaveVip();
    ASSERT_FALSE(path.empty());
    ProjektInfo* vip = LoadVip(path);
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(vip->pi_Kind, kProjektVip);
    ASSERT_NE(TrackOf(vip, 1), nullptr);

    // Played: the device gets the mix from the play cursor (0) on, block by block.
    constexpr int32_t kBlocks = 8;  // past the second object's start
    ASSERT_EQ(PreLoadPlay(vip), 1);
    StartPlay(vip, 0);
    enginetest::StepRefilled(kBlock, kBlocks);
    const std::vector<uint8_t> played = plat::VirtualTakeOutput(0);
    StopPlay(0x11);
    CloseAllAudioOutUnits();  // the bounce opens device-less units of its own
    ASSERT_EQ(played.size(), size_t(kBlocks) * kBlock * 4);
    for (int32_t i = 0; i < kBlocks * kBlock; ++i)
        for (int32_t ch = 0; ch < 2; ++ch) {
            int16_t got;
            std::memcpy(&got, played.data() + (size_t(i) * 2 + size_t(ch)) * 2, 2);
            ASSERT_EQ(got, Mix(i, ch)) << "played frame " << i << " channel " << ch;
        }

    // Bounced: the whole project into a 16-bit file, the same mix to its last frame.
    BounceParams p;
    p.bp_Project = vip;
    p.bp_Bits = 16;
    p.bp_Path = folder_ + "bounce.wav";
    p.bp_TailMs = 0;
    p.bp_ShowPeak = false;
    BounceReport report;
    ASSERT_EQ(BounceToFile(p, &report), kBounceDone) << user_.texts;
    EXPECT_EQ(report.br_Channels, 2);
    EXPECT_EQ(report.br_Rate, kRate);
    const std::vector<int16_t> bounced = ReadWavData(p.bp_Path);
    ASSERT_EQ(bounced.size(), size_t(report.br_Frames) * 2);
    ASSERT_GE(report.br_Frames, kLength);
    for (int32_t i = 0; i < int32_t(report.br_Frames); ++i)
        for (int32_t ch = 0; ch < 2; ++ch)
            ASSERT_EQ(bounced[size_t(i) * 2 + size_t(ch)], Mix(i, ch)) << "bounced frame " << i << " channel " << ch;
}

}  // namespace
