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
#include "support/WaitUntil.h"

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
        ui::PumpPendingMessages();  // the library's notifications drain its queue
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

// The surface's connection query answered with the program's own answer to its challenge,
// and the controller's switch message stepping through the setup slots of the library's
// profile, handed from the surface's input to the ui thread.
TEST_F(ProgramControlPanelTest, TheConnectionQueryIsAnsweredAndASwitchKeyStepsThroughTheSlots) {
    SurfaceOn("2");
    // Note 60 selects A and B; B has fader 1 on controller 20, A on 21.
    apptest::WriteAll(plat::ConfigFolder() + "KorControlpanel.ini",
                      "[MidiConfig]\nZP_SA_b0=144\nZP_SA_b1=60\nZP_SB_b0=144\nZP_SB_b1=60\n"
                      "[SetupA]\nactsetup_ID=1\nZP_F1_b0=176\nZP_F1_b1=21\n"
                      "[SetupB]\nactsetup_ID=2\nZP_F1_b0=176\nZP_F1_b1=20\n");
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    ASSERT_TRUE(ControlPanelLoaded());
    SurfaceReceived();

    struct Challenge {
        uint8_t bytes[4];
        uint8_t answer[4];
    } challenges[] = {
        {{0x01, 0x02, 0x03, 0x04}, {0x27, 0x1D, 0x49, 0x3D}},
        {{0x7F, 0x7F, 0x7F, 0x7F}, {0x5D, 0x54, 0x48, 0x65}},
    };
    for (const Challenge& c : challenges) {
        std::vector<uint8_t> query{0xF0, 0x00, 0x00, 0x66, 0x14, 0x3C, 1, 2, 3, 4, 5, 6, 7};
        query.insert(query.end(), c.bytes, c.bytes + 4);
        query.push_back(0xF7);
        ASSERT_TRUE(Play(query));
        std::vector<uint8_t> reply = query;
        reply[5] = 0x3D;
        std::copy(c.answer, c.answer + 4, reply.begin() + 13);
        EXPECT_EQ(SurfaceReceived(), (std::vector<std::vector<uint8_t>>{
                                         reply, {0xF0, 0x7E, 0x00, 0x66, 0x00, 0x06, 0x01, 0xF7}}));
    }

    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    auto fader1 = [&] { return mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1)->position; };
    ASSERT_TRUE(Play({0xB0, 7, 64}));
    EXPECT_NEAR(fader1(), 64.0 / 127, 1e-3) << "the setup file's fader 1";
    struct Step {
        std::vector<uint8_t> press;
        uint8_t controller;  // now fader 1
        int32_t slot;
    } steps[] = {
        {{0x90, 60, 127}, 20, 2},
        {{0x80, 60, 0}, 20, 2},   // the release switches nothing
        {{0x90, 60, 127}, 21, 1},
        {{0x90, 60, 127}, 20, 2},
    };
    uint8_t value = 10;
    for (const Step& st : steps) {
        ASSERT_TRUE(Play(st.press));
        ASSERT_TRUE(Play({0xB0, st.controller, value}));
        EXPECT_NEAR(fader1(), value / 127.0, 1e-3) << "slot " << st.slot;
        value = uint8_t(value + 10);
    }
    ASSERT_TRUE(Play({0xB0, 7, 100}));
    EXPECT_NEAR(fader1(), (value - 10) / 127.0, 1e-3) << "the file's controller moves fader 1 no more";
}

// The program's feedback on the surface's displays: a ring with its value, time digits, the
// labels after a bank change and a strip name from the mixer's display sender, 200 ms late,
// written on the library's own tick.
TEST_F(ProgramControlPanelTest, FeedbackReachesTheRingsDigitsAndLcd) {
    SurfaceOn("2");
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    ASSERT_TRUE(ControlPanelLoaded());
    SurfaceReceived();
    using Bytes = std::vector<std::vector<uint8_t>>;
    auto lcd = [](uint8_t offset, const std::string& text) {
        std::vector<uint8_t> m{0xF0, 0x00, 0x00, 0x66, 0x00, 0x12, offset};
        m.insert(m.end(), text.begin(), text.end());
        m.push_back(0xF7);
        return m;
    };

    svc::surfacesui::SendParameterFeedback(98, 63, 4);
    EXPECT_EQ(SurfaceReceived(), (Bytes{{0xB0, 0x31, 0x46}, lcd(63, " 63.00")}));

    svc::surfacesui::SendParameterFeedback(219, 225, 5);
    for (int32_t g : {12, 34, 56}) svc::surfacesui::SendParameterFeedback(220, g, 5);
    const Bytes digits = SurfaceReceived();
    ASSERT_EQ(digits.size(), 10u);
    EXPECT_EQ(digits[0], (std::vector<uint8_t>{0xB0, 0x40, 0x36}));
    EXPECT_EQ(digits[6], (std::vector<uint8_t>{0xB0, 0x46, 0x31}));

    svc::surfacesui::SendParameterFeedback(0, 9, 6);
    const Bytes bank = SurfaceReceived();
    ASSERT_GE(bank.size(), 2u);
    EXPECT_EQ(bank[1], lcd(0, " 9Pan   10Pan  11Pan  12Pan  13Pan  14Pan  15Pan  16Pan"));

    const char name[8] = {'D', 'r', 'u', 'm', 's', 0, ' ', ' '};
    for (int32_t half = 0; half < 2; ++half) {
        uint32_t chars = 0;
        for (int32_t i = 0; i < 4; ++i) chars |= uint32_t(uint8_t(name[half * 4 + i])) << (8 * i);
        svc::surfacehost::SendDisplay(404 + half, 0, 5, 3, chars);
    }
    ui::PumpPendingMessages();
    EXPECT_TRUE(SurfaceReceived().empty()) << "names wait";
    plat::midi::StepClock(200 * 1000);
    Bytes named;
    ASSERT_TRUE(kortest::WaitUntil([&] { return !named.empty(); }, [&] {
        ui::PumpPendingMessages();
        for (auto& m : SurfaceReceived()) named.push_back(m);
    }));
    EXPECT_EQ(named, (Bytes{lcd(21, "  Drums")})) << "strip 4's cell";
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
