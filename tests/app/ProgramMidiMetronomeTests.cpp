// The metronome in the running program: switched on in the settings, the play start clicks on
// a virtual MIDI port with the stepped MIDI clock, from the next bar line of the start position
// at the project's tempo and meter, and the stop ends it with the note-off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "SteppedProgramFixture.h"
#include "controls/services/MidiUiService.h"
#include "core/services/MidiService.h"
#include "dialogs/ProjectDialogs.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "DialogInput.h"
#include "mixer/console/TransportActions.h"
#include "mixer/console/TransportConsole.h"
#include "platform/midi/MidiPorts.h"

namespace {

constexpr int32_t kRate = 44100;

struct Click {
    int64_t us;  // since the play start
    std::vector<uint8_t> bytes;
};

struct MetronomeCase {
    const char* name;
    double tempo;
    int32_t beatsPerBar;
    int32_t start;       // samples
    int64_t firstUs;     // the first click, a bar's first beat
    int64_t beatUs;
    int32_t beats;       // counted per bar
};

class ProgramMidiMetronomeTest : public apptest::SteppedProgramFixture,
                                 public ::testing::WithParamInterface<MetronomeCase> {
protected:
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        const char* names[] = {"Virtual B", "Virtual A"};
        plat::midi::VirtualSetPorts(names, 2);
        plat::midi::SetSteppedClock(true);
        ini("Factors", "Flags2", std::to_string(0x10000008).c_str());
        ini("Special", "MetronomDeviceID", "1");  // "Virtual B"
        ini("Special", "MetronomChannel", "9");
        ini("Special", "MetronomNote1", "37");
        ini("Special", "MetronomNote2", "42");
        ini("Special", "MetronomVelocity1", "127");
        ini("Special", "MetronomVelocity2", "64");
        wav_ = dir_ + "song.wav";
        apptest::WriteAll(wav_, apptest::StereoWaveImage(4 * kRate, [](int) { return int16_t(0); },
                                                         [](int) { return int16_t(0); }));
        CKor4Doc* doc = StartOnWave();
        ASSERT_NE(doc, nullptr);
        pi_ = doc->m_Projekt;
        ui::PumpPendingMessages();
        mixer::ResetTransportState();
    }
    const char* BufferKey() const override { return "TestBuffer"; }
    void TearDown() override {
        svc::midiui::StopMetronome(1);
        SteppedProgramFixture::TearDown();
        mixer::ResetTransportState();
    }
    std::vector<Click> Take(int32_t port) {
        std::vector<plat::midi::VirtualMessage> got(256);
        std::vector<Click> out;
        const int32_t n = plat::midi::VirtualTakeOutput(port, got.data(), int32_t(got.size()));
        for (int32_t i = 0; i < n; ++i)
            out.push_back({int64_t(got[size_t(i)].vm_StampNs - start_) / 1000,
                           {got[size_t(i)].vm_Bytes, got[size_t(i)].vm_Bytes + got[size_t(i)].vm_Count}});
        return out;
    }
    ProjektInfo* pi_ = nullptr;
    uint64_t start_ = 0;
};

TEST_P(ProgramMidiMetronomeTest, ThePlayStartClicksFromTheNextBarLine) {
    const MetronomeCase& c = GetParam();
    ASSERT_NE(pi_, nullptr);
    pi_->pi_Tempo = c.tempo;
    pi_->pi_TimeSigNum = c.beatsPerBar;
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = c.start;
    start_ = plat::midi::NowNs();
    mixer::TransportStartPlay(pi_);
    ASSERT_EQ(1, PlaybackRunning);
    ASSERT_EQ(1, svc::midi::MetronomeRunning());
    const int64_t total = c.firstUs + int64_t(c.beats) * c.beatUs + 60000;
    plat::midi::StepClock(uint32_t((total / 2000 + 1) * 2000));

    std::vector<Click> ons, offs;
    for (Click& k : Take(1)) (k.bytes[0] == 0x99 ? ons : offs).push_back(k);
    EXPECT_TRUE(Take(0).empty()) << "only the metronome's device clicks";
    ASSERT_EQ(ons.size(), size_t(c.beats) + 1);
    for (size_t i = 0; i < ons.size(); ++i) {
        const bool first = i % size_t(c.beats) == 0;
        EXPECT_NEAR(double(ons[i].us), double(c.firstUs + int64_t(i) * c.beatUs), 1.0) << "click " << i;
        EXPECT_EQ(ons[i].bytes, (std::vector<uint8_t>{0x99, uint8_t(first ? 37 : 42), uint8_t(first ? 127 : 64)}))
            << "click " << i;
    }
    // Each click lasts 50 ms, up to the engine's next 2 ms tick.
    ASSERT_GE(offs.size(), size_t(c.beats));
    EXPECT_EQ(offs[0].bytes, (std::vector<uint8_t>{0x89, 37, 127}));
    EXPECT_GT(offs[0].us - ons[0].us, 50000);
    EXPECT_LE(offs[0].us - ons[0].us, 52000);

    // The stop ends the metronome; the note-off of a click still sounding goes out with it.
    mixer::TransportStop(pi_);
    EXPECT_EQ(0, PlaybackRunning);
    EXPECT_EQ(0, svc::midi::MetronomeRunning());
    plat::midi::StepClock(uint32_t(c.beatUs + 4000));
    for (const Click& k : Take(1)) EXPECT_NE(k.bytes[0], 0x99) << "a click after the stop at " << k.us;
}

// The follower's loop jump: the loop start counts as a bar line, the clicks come the lead's
// samples (here 100 ms) plus 1 µs later, the first one a bar's first beat again.
TEST_F(ProgramMidiMetronomeTest, ALoopRestartClicksAfterTheLead) {
    ASSERT_NE(pi_, nullptr);
    pi_->pi_Tempo = 120.0;
    pi_->pi_TimeSigNum = 4;
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 0;
    start_ = plat::midi::NowNs();
    mixer::TransportStartPlay(pi_);
    ASSERT_EQ(1, svc::midi::MetronomeRunning());
    plat::midi::StepClock(300000);  // the first click and its note-off, nothing after
    ASSERT_EQ(Take(1).size(), 2u);
    svc::midi::RestartMetronomeLoop(pi_, 0, kRate / 10);
    plat::midi::StepClock(700000);
    const std::vector<Click> got = Take(1);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(double(got[0].us), 300000.0 + 100001.0, 1.0);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x99, 37, 127}));
    EXPECT_NEAR(double(got[2].us), 300000.0 + 600001.0, 1.0);
    EXPECT_EQ(got[2].bytes, (std::vector<uint8_t>{0x99, 42, 64}));
    mixer::TransportStop(pi_);
}

// "Active while Play" switched off and on again in the MIDI options while the project plays:
// the clicks come back from the next bar line of where the project is (1.3 s into the play,
// so at 2 s), not of bars counted from the moment it was switched on.
TEST_F(ProgramMidiMetronomeTest, SwitchedOnWhilePlayingItClicksFromThePlayingBarLine) {
    ASSERT_NE(pi_, nullptr);
    pi_->pi_Tempo = 120.0;
    pi_->pi_TimeSigNum = 4;
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 0;
    start_ = plat::midi::NowNs();
    mixer::TransportStartPlay(pi_);
    ASSERT_EQ(1, svc::midi::MetronomeRunning());
    plat::midi::StepClock(300000);
    ASSERT_EQ(Take(1).size(), 2u) << "the first click and its note-off";
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        dlgtest::Click(dlg, kMoMetronomePlay);
        EXPECT_EQ(0, svc::midi::MetronomeRunning());
        plat::midi::StepClock(1000000);
        dlgtest::Click(dlg, kMoMetronomePlay);
        EXPECT_EQ(1, svc::midi::MetronomeRunning());
        dlgtest::Click(dlg, IDOK);
    });
    OpenMidiOptionsDialog(pi_);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(Take(1).empty()) << "nothing while it was off";
    plat::midi::StepClock(1300000);
    std::vector<Click> ons;
    for (const Click& k : Take(1))
        if (k.bytes[0] == 0x99) ons.push_back(k);
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_NEAR(double(ons[0].us), 2000001.0, 1.0);
    EXPECT_EQ(ons[0].bytes, (std::vector<uint8_t>{0x99, 37, 127})) << "a bar's first beat";
    EXPECT_NEAR(double(ons[1].us), 2500001.0, 1.0);
    EXPECT_EQ(ons[1].bytes, (std::vector<uint8_t>{0x99, 42, 64}));
    mixer::TransportStop(pi_);
}

// 44100 samples a second: 33075 is 750 ms, half-way through the second beat at 120 BPM.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramMidiMetronomeTest,
    ::testing::Values(MetronomeCase{"FromZero", 120.0, 4, 0, 1, 500000, 4},
                      MetronomeCase{"MidBeatWaitsForTheBarLine", 120.0, 4, 33075, 1250001, 500000, 4},
                      MetronomeCase{"OnALaterBarLineAtOnce", 120.0, 4, 2 * kRate, 1, 500000, 4},
                      MetronomeCase{"NoTempoNoMeterCount120In4", 0.0, 0, 0, 1, 500000, 4},
                      MetronomeCase{"ThreeFourAt90", 90.0, 3, 0, 1, 666666, 3}),
    [](const ::testing::TestParamInfo<MetronomeCase>& info) { return std::string(info.param.name); });

}  // namespace
