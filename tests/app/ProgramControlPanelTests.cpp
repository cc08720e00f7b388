// The control-surface panel library as the running program loads it: the built
// libKorControlpanel.so opened at start-up when the surface is switched on, its surface on the
// virtual MIDI ports (the setup file of the settings' setup name learned on them), surface
// messages reaching the mixer window's VIP through the library's queue, and exit closing it.
#include "ProgramMixerFixture.h"

#include "app/ControlPanelHost.h"
#include "controls/services/SurfaceHostService.h"
#include "controls/services/SurfacesUiService.h"
#include "mixer/console/SurfaceCommands.h"
#include "platform/base/ControlPanelAbi.h"
#include "platform/base/File.h"
#include "platform/midi/MidiPorts.h"

namespace {

using namespace mixertest;

class ProgramControlPanelTest : public ProgramMixerTest {
protected:
    void SetUp() override {
        ProgramMixerTest::SetUp();
        g_ControlPanelLibrary.path = KOR_PANEL_LIBRARY;
        const char* outs[] = {"Desk out"};
        const char* ins[] = {"Desk in"};
        plat::midi::VirtualSetPorts(outs, 1);
        plat::midi::VirtualSetInputs(ins, 1);
        plat::midi::SetSteppedClock(true);
        mixer::ResetSurfaceCommands();
        // Fader 1 on controller 7 and mute 1 on note 16 of channel 1, in the named layout.
        const std::string folder = plat::DataFolder() + "Controlpanels/";
        std::filesystem::create_directories(folder);
        apptest::WriteAll(folder + "Desk.cps", "[MidiConfig]\nFader 1=0007b0\nMUTE_1=001090\n");
    }
    void TearDown() override {
        mixer::ResetSurfaceCommands();
        ProgramMixerTest::TearDown();
    }
    void SurfaceOn(const char* flags) {
        ini("Special", "ControlPanel_Flags", flags);
        ini("Special", "ControlPanel_MidiIn", "0");
        ini("Special", "ControlPanel_MidiOut", "0");
        ini("Special", "ControlPanel_SetupName", "Desk");
    }
    // What the surface sends, through the library's input and queue into the program.
    bool Play(std::vector<uint8_t> bytes) {
        if (!plat::midi::VirtualFeedInput(0, bytes.data(), uint32_t(bytes.size()), plat::midi::NowNs())) return false;
        plat::midi::PumpInput();
        ui::SendMessage(ControlPanelQueueWindow(), WM_TIMER, 396, 0);
        ui::PumpPendingMessages();
        return true;
    }
    std::vector<std::vector<uint8_t>> SurfaceReceived() {
        std::vector<plat::midi::VirtualMessage> m(64);
        m.resize(size_t(plat::midi::VirtualTakeOutput(0, m.data(), int32_t(m.size()))));
        std::vector<std::vector<uint8_t>> out;
        for (const auto& v : m) out.emplace_back(v.vm_Bytes, v.vm_Bytes + v.vm_Count);
        return out;
    }
};

TEST_F(ProgramControlPanelTest, SurfaceSwitchedOnMovesTheMixersFaderAndMuteAndExitClosesIt) {
    SurfaceOn("2");
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    ASSERT_TRUE(ControlPanelLoaded());
    EXPECT_EQ(svc::surfacesui::SurfaceConnected(), 1);
    ASSERT_NE(svc::surfacehost::Settings(), nullptr);
    EXPECT_EQ(svc::surfacehost::Settings()->ss_Mode, 11);
    // Opening reset the LEDs the setup has (only mute 1 is learned among them), then asked the
    // surface what it is.
    EXPECT_EQ(SurfaceReceived(), (std::vector<std::vector<uint8_t>>{{0x90, 0x10, 0x00},
                                                                     {0xF0, 0x00, 0x00, 0x66, 0x10, 0x00, 0xF7},
                                                                     {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}}));

    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(Play({0xB0, 7, 64}));
    EXPECT_NEAR(mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1)->position, 64.0 / 127, 1e-3);
    EXPECT_NEAR(TrackAt(vip, 0)->si_Volume, FaderPosToVolumeLevel(float(64.0 / 127)), 1);
    EXPECT_EQ(TrackAt(vip, 1)->si_Volume, 32767) << "only strip 1";
    EXPECT_EQ(0, mixer::SctrlFindButtonState(root, mixer::kElMuteButton, 0, -1));
    ASSERT_TRUE(Play({0x90, 0x10, 127}));
    ASSERT_TRUE(Play({0x90, 0x10, 0}));
    EXPECT_EQ(1, mixer::SctrlFindButtonState(root, mixer::kElMuteButton, 0, -1)) << "press and release: one toggle";
    EXPECT_EQ(SurfaceReceived(), (std::vector<std::vector<uint8_t>>{{0x90, 0x10, 0x7F}})) << "its LED lit";
    ASSERT_TRUE(Play({0x90, 0x10, 127}));
    EXPECT_EQ(SurfaceReceived(), (std::vector<std::vector<uint8_t>>{{0x90, 0x10, 0x00}})) << "and off again";
    EXPECT_EQ(0, mixer::SctrlFindButtonState(root, mixer::kElMuteButton, 0, -1));
    EXPECT_TRUE(Play({0x90, 0x11, 127})) << "nothing learned there";
    EXPECT_EQ(0, mixer::SctrlFindButtonState(root, mixer::kElMuteButton, 1, -1));

    ASSERT_TRUE(Play({0xF0, 0x00, 0x00, 0x66, 0x14, 0x01, 0xF7}));
    EXPECT_EQ(SurfaceReceived(), (std::vector<std::vector<uint8_t>>{{0xF0, 0x7E, 0x00, 0x66, 0x00, 0x06, 0x01, 0xF7}}))
        << "a reply from the surface is answered with the identity probe";

    app_->ExitInstance();
    EXPECT_FALSE(ControlPanelLoaded());
    EXPECT_EQ(svc::surfacehost::Settings(), nullptr);
    const uint8_t fader[] = {0xB0, 7, 10};
    EXPECT_FALSE(plat::midi::VirtualFeedInput(0, fader, 3, plat::midi::NowNs())) << "the surface's input is closed";
}

// Without the surface switched on, or without the library, the program starts with no surface
// connected and no port open.
class ProgramControlPanelOffTest : public ProgramControlPanelTest,
                                   public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(ProgramControlPanelOffTest, ProgramStartsWithoutASurface) {
    SurfaceOn(GetParam().first);
    g_ControlPanelLibrary.path = GetParam().second;
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    EXPECT_FALSE(ControlPanelLoaded());
    EXPECT_EQ(svc::surfacesui::SurfaceConnected(), 0);
    EXPECT_EQ(svc::surfacehost::Settings(), nullptr) << "the mixer sees no surface";
    const uint8_t fader[] = {0xB0, 7, 10};
    EXPECT_FALSE(plat::midi::VirtualFeedInput(0, fader, 3, plat::midi::NowNs())) << "no port opened";
    EXPECT_TRUE(SurfaceReceived().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramControlPanelOffTest,
                         ::testing::Values(std::make_pair("0", KOR_PANEL_LIBRARY),
                                           std::make_pair("2", "/nonexistent/libKorControlpanel.so")));

}  // namespace
