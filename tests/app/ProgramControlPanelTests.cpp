// The control-surface panel library as the running program loads it: the built
// libKorControlpanel.so opened at start-up when the surface is switched on, its surface on the
// virtual MIDI ports (the setup file of the settings' setup name learned on them), surface
// messages reaching the mixer window's VIP through the library's queue, and exit closing it.
#include "DialogInput.h"
#include "ProgramMixerFixture.h"

#include "app/ControlPanelHost.h"
#include "app/settings/Settings.h"
#include "controls/services/SurfaceHostService.h"
#include "controls/services/SurfacesUiService.h"
#include "mixer/console/SurfaceBinding.h"
#include "mixer/console/SurfaceCommands.h"
#include "mixer/console/SurfaceDirect.h"
#include "app/PartnerLink.h"
#include "app/SyncControl.h"
#include "core/RangeLists.h"
#include "platform/base/PartnerBus.h"
#include "view/MarkedRange.h"
#include "platform/base/ControlPanelAbi.h"
#include "platform/base/File.h"
#include "platform/midi/MidiPorts.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "support/PtyMaster.h"
#include "support/WaitUntil.h"

#include <cmath>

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

// The file dialog of a setup command: its caption and OK text, then name typed and OK; next runs
// (registered for the box that follows) before OK is pressed.
struct FileChoice {
    std::string caption, ok, shown;
};
void ChooseSetupFile(HWND files, const std::string& name, FileChoice* seen, std::function<void()> next = {}) {
    seen->caption = dlgtest::Caption(files);
    seen->ok = dlgtest::Text(files, IDOK);
    seen->shown = dlgtest::Text(files, ui::kFileNameId);
    ui::test::TypeText(ui::GetDlgItem(files, ui::kFileNameId), name.c_str());
    if (next) next();
    dlgtest::Click(files, IDOK);
}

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
    // Then, motor faders being on after the start, the mixer's fader 1 at its 0 dB place.
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    const uint8_t home = uint8_t(std::lround(mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1)->position * 127));
    EXPECT_EQ(SurfaceReceived(), (std::vector<std::vector<uint8_t>>{{0x90, 0x10, 0x00},
                                                                     {0xF0, 0x00, 0x00, 0x66, 0x10, 0x00, 0xF7},
                                                                     {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7},
                                                                     {0xB0, 7, home}}));

    ASSERT_TRUE(Play({0xB0, 7, 64}));
    EXPECT_NEAR(mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1)->position, 64.0 / 127, 1e-3);
    EXPECT_NEAR(TrackAt(vip, 0)->si_Volume, FaderPosToVolumeLevel(float(64.0 / 127)), 1);
    // The mixer sends fader 1's place back (the motor fader follows; 64 again, not 63).
    EXPECT_EQ(SurfaceReceived(), (std::vector<std::vector<uint8_t>>{{0xB0, 7, 64}}));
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

    const std::string profile = plat::ConfigFolder() + "KorControlpanel.ini";
    std::remove(profile.c_str());
    app_->ExitInstance();
    EXPECT_FALSE(ControlPanelLoaded());
    EXPECT_EQ(svc::surfacehost::Settings(), nullptr);
    // The setup in force kept in the profile: Desk's fader 1 on controller 7 among its fixed controls.
    const std::string kept = apptest::ReadAll(profile);
    EXPECT_NE(kept.find("[Settings]\nDeviceNumber=0\nOutDeviceNumber=0\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("[MidiConfig]\n"), std::string::npos);
    EXPECT_NE(kept.find("\nZP_F1_b0=176\nZP_F1_b1=7\n"), std::string::npos);
    const uint8_t fader[] = {0xB0, 7, 10};
    EXPECT_FALSE(plat::midi::VirtualFeedInput(0, fader, 3, plat::midi::NowNs())) << "the surface's input is closed";
}

// A surface on a serial line (a pseudo-terminal for the cable): the panel's profile names the
// terminal, the settings choose it as the surface's ports, and the raw bytes go both ways: the
// opening's LED reset and queries, a fader moved from the surface, the motor fader's answer.
TEST_F(ProgramControlPanelTest, ASurfaceOnASerialLineMovesTheMixerAndHearsItBack) {
    kortest::PtyMaster cable;
    ASSERT_TRUE(cable.Ok());
    apptest::WriteAll(plat::ConfigFolder() + "KorControlpanel.ini", "[Serial MIDI]\nPorts=" + cable.SlavePath() + "\n");
    int32_t in = -1, out = -1;
    for (int32_t i = 0; i < plat::midi::InPortCount(); ++i)
        if (plat::midi::InPortName(i) == cable.SlavePath()) in = i;
    for (int32_t i = 0; i < plat::midi::OutPortCount(); ++i)
        if (plat::midi::OutPortName(i) == cable.SlavePath()) out = i;
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    SurfaceOn("2");
    ini("Special", "ControlPanel_MidiIn", std::to_string(in).c_str());
    ini("Special", "ControlPanel_MidiOut", std::to_string(out).c_str());
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    ASSERT_TRUE(ControlPanelLoaded());
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    auto fader1 = [&] { return mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1)->position; };
    const uint8_t home = uint8_t(std::lround(fader1() * 127));
    std::vector<uint8_t> wire;
    const std::vector<uint8_t> opening{0x90, 0x10, 0x00, 0xF0, 0x00, 0x00, 0x66, 0x10, 0x00, 0xF7,
                                       0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7, 0xB0, 7, home};
    ASSERT_TRUE(kortest::WaitUntil([&] {
        cable.ReadInto(&wire);
        return wire.size() >= opening.size();
    }));
    EXPECT_EQ(wire, opening);

    wire.clear();
    ASSERT_TRUE(cable.Write({0xB0, 7, 64}));
    ASSERT_TRUE(kortest::WaitUntil([&] { return std::fabs(fader1() - 64.0 / 127) < 1e-3; },
                                   [] {
                                       plat::midi::PumpInput();
                                       ui::PumpPendingMessages();
                                   }));
    EXPECT_NEAR(TrackAt(vip, 0)->si_Volume, FaderPosToVolumeLevel(float(64.0 / 127)), 1);
    ASSERT_TRUE(kortest::WaitUntil([&] {
        cable.ReadInto(&wire);
        return wire.size() >= 3;
    }));
    EXPECT_EQ(wire, (std::vector<uint8_t>{0xB0, 7, 64})) << "the motor fader follows";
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

// The MIDI options' hardware controller button opens the library's learn dialog: what the
// controller sends is shown there and matched no more, Learn gives it to the chosen control,
// OK asks to keep the change (saved into the setup file), puts it into force and tells the
// program the setup and ports; five equal SysEx messages learn nothing, five differing in one
// byte learn a pattern; a switch message learned and the setup stored as slot A switch there.
TEST_F(ProgramControlPanelTest, TheLearnDialogTeachesByExampleAndOkPutsItIntoForce) {
    SurfaceOn("2");
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    ASSERT_TRUE(ControlPanelLoaded());
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    auto fader1 = [&] { return mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1)->position; };
    const double before = fader1();
    int question = 0;
    std::string learned, caption, kind, hex, sysExLearned, switchLearned;
    std::vector<std::string> setups;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        setups = dlgtest::ComboItems(dlg, 180);
        const std::vector<std::string> controls = dlgtest::ComboItems(dlg, 1182);
        const auto at = std::find(controls.begin(), controls.end(), "Fader 1");
        ASSERT_NE(at, controls.end());
        EXPECT_EQ(std::find(controls.begin(), controls.end(), "undefined"), controls.end());
        ASSERT_TRUE(Play({0xB0, 7, 100}));  // shown, not matched
        ASSERT_TRUE(Play({0xB0, 30, 5}));
        kind = dlgtest::Text(dlg, 1151);
        hex = dlgtest::Text(dlg, 1155) + " " + dlgtest::Text(dlg, 1156) + " " + dlgtest::Text(dlg, 1157);
        dlgtest::Png(dlg, "controlpanel_learn.png");
        dlgtest::Choose(dlg, 1182, int(at - controls.begin()));
        dlgtest::Click(dlg, 1186);
        learned = dlgtest::Text(dlg, 1183);

        // SysEx by repetition on mute 2.
        const auto mute2 = std::find(controls.begin(), controls.end(), "Mute 2");
        ASSERT_NE(mute2, controls.end());
        dlgtest::Choose(dlg, 1182, int(mute2 - controls.begin()));
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(Play({0xF0, 0x43, 0x10, 0x20, 0x00, 0xF7}));
        EXPECT_EQ(dlgtest::Text(dlg, 1183), "00 00 ") << "five equal messages learn nothing";
        for (uint8_t v : {0x20, 0x21, 0x22, 0x23, 0x24}) ASSERT_TRUE(Play({0xF0, 0x43, 0x11, v, 0xF7}));
        sysExLearned = dlgtest::Text(dlg, 1183);

        // Slot A's switch message, and the edit stored as slot A.
        const auto switchA = std::find(controls.begin(), controls.end(), "Switch to setup A");
        ASSERT_NE(switchA, controls.end());
        dlgtest::Choose(dlg, 1182, int(switchA - controls.begin()));
        ASSERT_TRUE(Play({0x90, 60, 100}));
        dlgtest::Click(dlg, 1186);
        switchLearned = dlgtest::Text(dlg, 1183);
        dlgtest::Choose(dlg, 1190, 0);
        dlgtest::Click(dlg, 1191);

        // Yes saves as the Save Setup As.. command does: onto Desk.cps, after its question.
        ui::test::OnNextModalDialog([&](HWND q) {
            question = 1;
            EXPECT_EQ(dlgtest::Caption(q), "Question...");
            ui::test::OnNextModalDialog([&](HWND files) {
                FileChoice seen;
                ChooseSetupFile(files, "Desk.cps", &seen, [&] {
                    ui::test::OnNextModalDialog([&](HWND overwrite) {
                        question = 2;
                        dlgtest::Click(overwrite, IDYES);
                    });
                });
            });
            dlgtest::Click(q, IDYES);
        });
        dlgtest::Click(dlg, IDOK);
    });
    EXPECT_EQ(svc::surfacesui::OpenControlSurfaceSetup(), 1);
    EXPECT_EQ(caption, "MIDI Controller Setup ");
    EXPECT_EQ(setups, (std::vector<std::string>{"Desk"}));
    EXPECT_EQ(fader1(), before) << "nothing matched while the dialog was open";
    EXPECT_EQ(kind, "Control Change");
    EXPECT_EQ(hex, "b0 1e 5");
    EXPECT_EQ(learned, "B0 1E ");
    EXPECT_EQ(sysExLearned, "F0 43 11 20 F7 ");
    EXPECT_EQ(question, 2) << "a change is kept only when asked, and written over the file after its question";
    ui::PumpPendingMessages();

    EXPECT_NE(apptest::ReadAll(plat::DataFolder() + "Controlpanels/Desk.cps").find("Fader 1=051eb0"), std::string::npos)
        << "saved under its title";
    EXPECT_STREQ(Settings.ControlPanel_SetupName, "Desk");
    EXPECT_TRUE(Settings.ControlPanel_Flags & 0x2);
    EXPECT_EQ(svc::surfacehost::Settings()->ss_PickUp, 1) << "announced without motor faders";
    ASSERT_TRUE(Play({0xB0, 30, uint8_t(before * 127 + 0.5)}));  // the fader catches the control
    ASSERT_TRUE(Play({0xB0, 30, 64}));
    EXPECT_NEAR(fader1(), 64.0 / 127, 1e-3) << "the learned message moves fader 1";
    ASSERT_TRUE(Play({0xB0, 7, 10}));
    EXPECT_NEAR(fader1(), 64.0 / 127, 1e-3) << "its old message no more";

    EXPECT_EQ(switchLearned, "90 3C ");
    const std::string profile = apptest::ReadAll(plat::ConfigFolder() + "KorControlpanel.ini");
    EXPECT_NE(profile.find("ZP_SA_b1=60"), std::string::npos);
    EXPECT_NE(profile.find("[SetupA]"), std::string::npos);
    ASSERT_TRUE(Play({0x90, 60, 127}));
    EXPECT_EQ(dlgtest::Text(ControlPanelPartnerWindow(), 1012), "switch to setup A");
    ASSERT_TRUE(Play({0xB0, 30, 20}));
    EXPECT_NEAR(fader1(), 20.0 / 127, 1e-3) << "slot A keeps the learned fader";
}

// A note-off learns as note-on with its release velocity; No to OK's question keeps the change
// out of force, and the file as it was.
TEST_F(ProgramControlPanelTest, NoToTheLearnDialogsQuestionKeepsTheChangeOut) {
    SurfaceOn("2");
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    const std::string file = plat::DataFolder() + "Controlpanels/Desk.cps";
    const std::string before = apptest::ReadAll(file);
    std::string learned;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        const std::vector<std::string> controls = dlgtest::ComboItems(dlg, 1182);
        const auto mute2 = std::find(controls.begin(), controls.end(), "Mute 2");
        ASSERT_NE(mute2, controls.end());
        dlgtest::Choose(dlg, 1182, int(mute2 - controls.begin()));
        ASSERT_TRUE(Play({0x81, 0x40, 0x33}));
        dlgtest::Click(dlg, 1186);
        learned = dlgtest::Text(dlg, 1183);
        ui::test::OnNextModalDialog([](HWND q) { dlgtest::Click(q, IDNO); });
        dlgtest::Click(dlg, IDOK);
    });
    EXPECT_EQ(svc::surfacesui::OpenControlSurfaceSetup(), 1);
    ui::PumpPendingMessages();
    EXPECT_EQ(learned, "91 40 ");
    EXPECT_EQ(apptest::ReadAll(file), before);
    ASSERT_TRUE(Play({0x91, 0x40, 127}));
    EXPECT_EQ(0, mixer::SctrlFindButtonState(root, mixer::kElMuteButton, 1, -1)) << "not learned";
    ASSERT_TRUE(Play({0x90, 0x10, 127}));
    EXPECT_EQ(1, mixer::SctrlFindButtonState(root, mixer::kElMuteButton, 0, -1)) << "the file's mute 1 works";
}

// The panel's own window announces itself to the program (motor faders off, feedback on), shows
// what the surface sends, switches the setup slots from its buttons, stops and starts the
// ports, re-announces with "Motorfader", and hides when closed.
TEST_F(ProgramControlPanelTest, ThePanelWindowAnnouncesItselfShowsTheDataAndSwitchesSlots) {
    SurfaceOn("2");
    apptest::WriteAll(plat::ConfigFolder() + "KorControlpanel.ini", "[SetupB]\nactsetup_ID=2\nSetupName=Strings\n");
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    const HWND form = ControlPanelPartnerWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(ControlPanelPartnerKind(), 0x2000Bu);
    EXPECT_EQ(dlgtest::Caption(form), "Control Panel");
    RECT r{};
    ASSERT_TRUE(ui::GetClientRect(form, &r));
    EXPECT_EQ(r.right - r.left, 245);
    EXPECT_EQ(r.bottom - r.top, 370);
    EXPECT_EQ(dlgtest::ComboItems(form, 1007), (std::vector<std::string>{"Desk in"}));
    EXPECT_FALSE(dlgtest::Enabled(form, 1010)) << "the ports are open";
    EXPECT_TRUE(dlgtest::Enabled(form, 1011));

    ASSERT_TRUE(Play({0xB0, 7, 64}));
    EXPECT_EQ(dlgtest::Text(form, 1009), "b0, 7, 40, 0");
    EXPECT_EQ(dlgtest::Text(form, 1012), "Fader 1 Value 64");
    ASSERT_TRUE(Play({0xB0, 99, 1}));
    EXPECT_EQ(dlgtest::Text(form, 1012), "not defined");
    dlgtest::Png(form, "controlpanel_form.png");

    dlgtest::Click(form, 1178);
    EXPECT_EQ(dlgtest::Text(form, 1012), "switch to setup B");
    EXPECT_EQ(dlgtest::Text(form, 1166), "Strings");
    ASSERT_TRUE(Play({0xB0, 7, 10}));
    EXPECT_EQ(dlgtest::Text(form, 1012), "Fader 7 Value 10") << "slot B's fixed controls";

    dlgtest::Click(form, 1011);
    const uint8_t fader[] = {0xB0, 7, 10};
    EXPECT_FALSE(plat::midi::VirtualFeedInput(0, fader, 3, plat::midi::NowNs())) << "Stop closed the ports";
    EXPECT_TRUE(dlgtest::Enabled(form, 1010));
    dlgtest::Click(form, 1010);
    EXPECT_TRUE(Play({0xB0, 7, 11})) << "Start opened them again";
    EXPECT_FALSE(dlgtest::Enabled(form, 1010));

    dlgtest::Click(form, 1185);
    ui::PumpPendingMessages();
    EXPECT_EQ(ControlPanelPartnerKind(), 0x3000Bu);
    EXPECT_EQ(svc::surfacehost::Settings()->ss_PickUp, 0) << "motor faders need no pick-up";
    EXPECT_EQ(svc::surfacehost::Settings()->ss_MotorFaders, 1);
    // The mixer's fader 1 moved by the program reaches the surface's motor fader (controller 7).
    SurfaceReceived();
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    mixer::SctrlValueToSurface(mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1), 64.0 / 127);
    ui::PumpPendingMessages();
    EXPECT_EQ(SurfaceReceived(), (std::vector<std::vector<uint8_t>>{{0xB0, 7, 64}}));
    dlgtest::Click(form, 1185);
    ui::PumpPendingMessages();
    EXPECT_EQ(ControlPanelPartnerKind(), 0x2000Bu);
    EXPECT_EQ(svc::surfacehost::Settings()->ss_MotorFaders, 0) << "no fader positions without motor faders";
    ui::SendMessage(form, WM_CLOSE, 0, 0);
    EXPECT_TRUE(ui::IsWindow(form));
    EXPECT_FALSE(ui::IsWindowVisible(form));
}

// The learn dialog's menu: Save Setup As.. keeps the template (its name gives "NewSetup.cps"
// after the message), asks before writing over a file, and Open Setup.. loads a file; the
// panel window's File menu opens the saved file later, and its learned fader then moves the
// mixer's fader.
TEST_F(ProgramControlPanelTest, TheLearnDialogsMenuSavesAndOpensSetupFiles) {
    SurfaceOn("2");
    const std::string folder = plat::DataFolder() + "Controlpanels/";
    apptest::WriteAll(folder + "template.cps", "[MidiConfig]\nFader 1=0001b0\n");
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    auto fader1 = [&] { return mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1)->position; };
    const std::string desk = apptest::ReadAll(folder + "Desk.cps");
    FileChoice saveAs, again, open;
    std::string info, infoCaption, question, afterSave, afterOpen;
    std::vector<std::string> listed;
    int selected = -1;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        const std::vector<std::string> controls = dlgtest::ComboItems(dlg, 1182);
        const auto at = std::find(controls.begin(), controls.end(), "Fader 1");
        ASSERT_NE(at, controls.end());
        dlgtest::Choose(dlg, 1182, int(at - controls.begin()));
        ASSERT_TRUE(Play({0xB0, 30, 5}));
        dlgtest::Click(dlg, 1186);

        ui::test::OnNextModalDialog([&](HWND files) {
            ChooseSetupFile(files, "template.cps", &saveAs, [&] {
                ui::test::OnNextModalDialog([&](HWND box) {
                    info = dlgtest::Text(box, 100);
                    infoCaption = dlgtest::Caption(box);
                    dlgtest::Click(box, IDOK);
                });
            });
        });
        EXPECT_TRUE(ui::test::ChooseMenuBarItem(dlg, 32790));
        listed = dlgtest::ComboItems(dlg, 180);
        selected = dlgtest::Selected(dlg, 180);
        afterSave = dlgtest::Text(dlg, 1183);

        // Onto the existing Desk.cps: No writes nothing.
        ui::test::OnNextModalDialog([&](HWND files) {
            ChooseSetupFile(files, "Desk.cps", &again, [&] {
                ui::test::OnNextModalDialog([&](HWND q) {
                    question = dlgtest::Text(q, 100);
                    dlgtest::Click(q, IDNO);
                });
            });
        });
        EXPECT_TRUE(ui::test::ChooseMenuBarItem(dlg, 32790));

        ui::test::OnNextModalDialog([&](HWND files) { ChooseSetupFile(files, "Desk.cps", &open); });
        EXPECT_TRUE(ui::test::ChooseMenuBarItem(dlg, 32789));
        afterOpen = dlgtest::Text(dlg, 1183);
        dlgtest::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(svc::surfacesui::OpenControlSurfaceSetup(), 1);
    EXPECT_EQ(saveAs.caption, "SaveSetupAs...");
    EXPECT_EQ(saveAs.ok, "Save");
    EXPECT_EQ(saveAs.shown, "Desk.cps") << "the dialog's title";
    EXPECT_EQ(info, "You are going to overwrite the template.\n Save as a new setup!");
    EXPECT_EQ(infoCaption, "Information...");
    EXPECT_EQ(apptest::ReadAll(folder + "template.cps"), "[MidiConfig]\nFader 1=0001b0\n") << "the template kept";
    EXPECT_EQ(listed, (std::vector<std::string>{"Desk", "NewSetup", "template"}));
    EXPECT_EQ(selected, 1) << "the new setup chosen";
    EXPECT_EQ(afterSave, "B0 1E ") << "the saved file loaded back";
    EXPECT_EQ(question, "File already exist, Overwrite?");
    EXPECT_EQ(apptest::ReadAll(folder + "Desk.cps"), desk) << "No wrote nothing";
    EXPECT_EQ(open.caption, "Open Table of SysX");
    EXPECT_EQ(open.ok, "Open");
    EXPECT_EQ(afterOpen, "B0 07 ") << "Open Setup.. loaded Desk.cps";

    // The written file: every control by its key name, fader 1 as learned, then "Motorfader".
    const std::string saved = apptest::ReadAll(folder + "NewSetup.cps");
    EXPECT_EQ(saved.rfind("[MidiConfig]\n", 0), 0u);
    EXPECT_NE(saved.find("\nFader 1=051eb0\n"), std::string::npos);
    EXPECT_NE(saved.find("\nMUTE_1=001090\n"), std::string::npos);
    EXPECT_NE(saved.find("\nFader 2=000000\n"), std::string::npos);
    EXPECT_EQ(saved.substr(saved.size() - 17), "Motorfader=FALSE\n");

    // The panel window's File menu loads it into force (Cancel had gone back to Desk).
    const HWND form = ControlPanelPartnerWindow();
    ASSERT_NE(form, nullptr);
    FileChoice fromPanel;
    ui::test::OnNextModalDialog([&](HWND files) { ChooseSetupFile(files, "NewSetup.cps", &fromPanel); });
    EXPECT_TRUE(ui::test::ChooseMenuBarItem(form, 32789));
    EXPECT_EQ(fromPanel.ok, "Open");
    const double before = fader1();
    ASSERT_TRUE(Play({0xB0, 30, uint8_t(before * 127 + 0.5)}));
    ASSERT_TRUE(Play({0xB0, 30, 90}));
    EXPECT_NEAR(fader1(), 90.0 / 127, 1e-3) << "the reloaded fader moves fader 1";
}

// The panel window's keys: Ctrl+S writes the fixed controls in force, Ctrl+U makes the default
// setup current, Ctrl+O brings the saved fixed controls back.
TEST_F(ProgramControlPanelTest, ThePanelWindowsKeysSaveAndOpenTheFixedControls) {
    SurfaceOn("2");
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    auto fader1 = [&] { return mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1)->position; };
    const HWND form = ControlPanelPartnerWindow();
    ASSERT_NE(form, nullptr);
    auto press = [&](UINT vk) {
        ui::test::SendKey(form, VK_CONTROL, true, MK_CONTROL);
        ui::test::SendKey(form, vk, true, MK_CONTROL);
        ui::test::SendKey(form, vk, false, MK_CONTROL);
        ui::test::SendKey(form, VK_CONTROL, false);
    };
    FileChoice save, open;
    ui::test::OnNextModalDialog([&](HWND files) { ChooseSetupFile(files, "Fixed", &save); });
    press('S');
    EXPECT_EQ(save.caption, "SaveSetupAs");
    EXPECT_EQ(save.ok, "Save");
    // Desk's fader 1 on controller 7 of channel 1; the other fixed controls are not learned.
    std::string expected = "[MidiConfig]\n";
    for (const char* kind : {"B", "F"})
        for (int i = 1; i <= 16; ++i) {
            const bool f1 = kind[0] == 'F' && i == 1;
            expected += "ZP_" + std::string(kind) + std::to_string(i) + "_b0=" + (f1 ? "176" : "0") + "\n";
            expected += "ZP_" + std::string(kind) + std::to_string(i) + "_b1=" + (f1 ? "7" : "0") + "\n";
        }
    const std::string file = apptest::ReadAll(plat::DataFolder() + "Controlpanels/Fixed.cps");
    EXPECT_EQ(file.substr(0, expected.size()), expected) << "\".cps\" added, the 32 fixed controls in order";
    EXPECT_NE(file.find("\nactsetup_ID="), std::string::npos);
    EXPECT_NE(file.find("\nSetupName="), std::string::npos);

    press('U');
    EXPECT_EQ(dlgtest::Text(form, 1166), "Peavey PC 1600x");
    const double before = fader1();
    ASSERT_TRUE(Play({0xB0, 1, uint8_t(before * 127 + 0.5)}));
    ASSERT_TRUE(Play({0xB0, 1, 33}));
    EXPECT_NEAR(fader1(), 33.0 / 127, 1e-3) << "the default setup has fader 1 on controller 1";
    EXPECT_EQ(dlgtest::Text(form, 1012), "Fader 1 Value 33");

    ui::test::OnNextModalDialog([&](HWND files) { ChooseSetupFile(files, "Fixed.cps", &open); });
    press('O');
    EXPECT_EQ(open.caption, "OpenSetup");
    ASSERT_TRUE(Play({0xB0, 1, 40}));
    EXPECT_EQ(dlgtest::Text(form, 1012), "not defined") << "Ctrl+O gave fader 1 controller 7 again";
    EXPECT_NEAR(fader1(), 33.0 / 127, 1e-3);
}

// The panel's about box: with the left Ctrl key held a double click rolls the credits up
// through its placeholder on its own timer; with the right one it sends them to the surface.
TEST_F(ProgramControlPanelTest, TheAboutBoxRollsItsCreditsOrSendsThemToTheSurface) {
    SurfaceOn("2");
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    const HWND form = ControlPanelPartnerWindow();
    ASSERT_NE(form, nullptr);
    SurfaceReceived();
    std::string caption;
    bool rolled = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        const HWND area = ui::GetDlgItem(dlg, 1187);
        EXPECT_NE(area, nullptr);
        auto inked = [&] {
            if (!area) return false;
            ui::DC* dc = ui::GetDC(area);
            RECT r{};
            ui::GetClientRect(area, &r);
            bool any = false;
            for (int y = 0; y < r.bottom && !any; y += 2)
                for (int x = 0; x < r.right && !any; ++x) any = (ui::GetPixel(dc, x, y) & 0xFFFFFF) == 0;
            ui::ReleaseDC(area, dc);
            return any;
        };
        EXPECT_FALSE(inked());
        ui::test::SendKey(dlg, VK_CONTROL, true, MK_CONTROL);
        ui::test::SendMouse(dlg, ui::test::kLeftDouble, 3, 3, MK_CONTROL);
        ui::test::SendKey(dlg, VK_CONTROL, false);
        rolled = kortest::WaitUntil(inked, [] { ui::PumpPendingMessages(); });
        dlgtest::Png(dlg, "controlpanel_about.png");
        EXPECT_TRUE(SurfaceReceived().empty()) << "the left Ctrl key rolls them here only";
        dlgtest::Click(dlg, IDOK);
    });
    ui::SendMessage(form, WM_COMMAND, 57664, 0);
    EXPECT_EQ(caption, "About Control - Panel 2.0");
    EXPECT_TRUE(rolled) << "the credits' first line reached the placeholder";

    std::vector<std::vector<uint8_t>> sent;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ui::test::SendKeyWithScanCode(dlg, VK_CONTROL, 97, true, MK_CONTROL);
        ui::test::SendMouse(dlg, ui::test::kLeftDouble, 3, 3, MK_CONTROL);
        ui::test::SendKeyWithScanCode(dlg, VK_CONTROL, 97, false);
        sent = SurfaceReceived();
        dlgtest::Click(dlg, IDOK);
    });
    ui::SendMessage(form, WM_COMMAND, 57664, 0);
    ASSERT_EQ(sent.size(), 3u + 10 + 10) << "the LCD cleared and its two lines, the time display cleared and a step";
    EXPECT_EQ(sent[0].size(), 119u);
    const std::string line1(sent[1].begin() + 7, sent[1].end() - 1), line2(sent[2].begin() + 7, sent[2].end() - 1);
    EXPECT_EQ(line1, "Koravant Control Panel 2.0");
    EXPECT_EQ(sent[2][6], 56) << "the lower line";
    EXPECT_EQ(line2, "by the Koravant developers");
    EXPECT_EQ(sent.back(), (std::vector<uint8_t>{0xB0, 0x40, uint8_t('K' - 64)})) << "the scroll begins";
}

// The SAC-2k commands of the panel's Options menu: slave mode sends its message and greets the
// surface over the panel's ticks (LEDs one by one, faders, texts, rings, the mode LED); active
// mode sends its own; with the ports stopped each says it cannot reach the surface.
TEST_F(ProgramControlPanelTest, TheSac2kModesGreetTheSurfaceOrSayWhyNot) {
    SurfaceOn("2");
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    const HWND form = ControlPanelPartnerWindow();
    ASSERT_NE(form, nullptr);
    auto takeAll = [&](std::vector<std::vector<uint8_t>>* into) {
        for (auto more = SurfaceReceived(); !more.empty(); more = SurfaceReceived()) into->insert(into->end(), more.begin(), more.end());
    };
    std::vector<std::vector<uint8_t>> sent;
    takeAll(&sent);
    sent.clear();
    const std::vector<uint8_t> slave{0xF0, 0x00, 0x01, 0x36, 0x2A, 0x0F, 0x44, 0x00, 0x00, 0x00, 0x42, 0xF7};
    const std::vector<uint8_t> active{0xF0, 0x00, 0x01, 0x36, 0x2A, 0x0F, 0x44, 0x00, 0x00, 0x00, 0x20, 0xF7};
    const std::vector<uint8_t> modeLed{0xBF, 0x01, 19};
    ui::SendMessage(form, WM_COMMAND, 1026, 0);
    takeAll(&sent);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], slave);
    EXPECT_LT(sent.size(), 1u + 68 + 35) << "the LEDs light one per tick, not at once";
    ASSERT_TRUE(kortest::WaitUntil([&] { return !sent.empty() && sent.back() == modeLed; },
                                   [&] {
                                       ui::PumpPendingMessages();
                                       takeAll(&sent);
                                   }));
    ASSERT_EQ(sent.size(), 1u + 67 + 36 + 9 + 4 + 12 + 9 + 1);
    for (int n = 0; n < 18; ++n) {
        EXPECT_EQ(sent[68 + n], (std::vector<uint8_t>{0xBF, 1, uint8_t(n)}));
        EXPECT_EQ(sent[86 + n], (std::vector<uint8_t>{0xBF, 0, uint8_t(n)}));
    }
    const std::string banner(sent[115].begin() + 10, sent[115].end() - 1);
    EXPECT_EQ(banner, "Varox ControlPanel 5 V1.1 for SAC-2k");

    sent.clear();
    ui::SendMessage(form, WM_COMMAND, 1025, 0);
    ui::SendMessage(form, WM_COMMAND, 1181, 0);
    takeAll(&sent);
    std::vector<std::vector<uint8_t>> expected{active, {0xBF, 67, 0}};
    for (uint8_t n = 1; n <= 8; ++n) expected.push_back({0xBF, 68, n});
    EXPECT_EQ(sent, expected);

    dlgtest::Click(form, 1011);  // Stop
    for (UINT command : {1025u, 1026u}) {
        std::string said;
        ui::test::OnNextModalDialog([&](HWND box) {
            said = dlgtest::Text(box, 100);
            dlgtest::Click(box, IDOK);
        });
        ui::SendMessage(form, WM_COMMAND, command, 0);
        EXPECT_EQ(said, std::string(command == 1025 ? "Can't reinitialize" : "Can't initialize") +
                            " the SAC-2k !\nPlease check your Midi-Connection like cables and Devices !");
    }
    sent.clear();
    takeAll(&sent);
    EXPECT_TRUE(sent.empty());
}

// Surface partners on the partner bus (no library loaded): a socket of the test in the run's
// runtime folder stands for each program, as in the other partner cases.
class ProgramSurfacePartnerTest : public ProgramControlPanelTest {
protected:
    using Heard = std::vector<std::pair<uint32_t, int32_t>>;
    void TearDown() override {
        mixer::ResetSurfaceDirect();
        ProgramControlPanelTest::TearDown();
    }
    static void Housekeeping() {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        ui::PumpPendingMessages();
    }
    static void Send(plat::PartnerBus& from, uint16_t message, uint32_t code, int32_t value) {
        const std::string d = EncodePartnerMessage(message, code, value, std::string());
        ASSERT_TRUE(from.SendTo(int32_t(getpid()), d.data(), uint32_t(d.size())));
        Housekeeping();
    }
    // The sync codes and values a socket holds (the answer to its announcement left out).
    static Heard Take(plat::PartnerBus& bus) {
        Heard out;
        std::vector<uint8_t> bytes;
        plat::PartnerPeer from;
        while (bus.Receive(&bytes, 8192, &from)) {
            uint16_t m = 0;
            uint32_t code = 0;
            int32_t value = 0;
            std::string path;
            if (DecodePartnerMessage(bytes.data(), uint32_t(bytes.size()), &m, &code, &value, &path) && m == kPartnerSync)
                out.emplace_back(code, value);
        }
        return out;
    }
    // Everything sent, also what waited behind the socket's full queue for the next ticks.
    static Heard Drain(plat::PartnerBus& bus) {
        Heard out = Take(bus);
        for (int round = 0; round < 64; ++round) {
            Housekeeping();
            const Heard more = Take(bus);
            if (more.empty()) break;
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    }
    static int32_t Packed(int32_t kind, int32_t number, int32_t value) { return (kind * 256 + number) * 65536 + value; }
};

// A surface partner (kind 11 with motor faders) puts the surface mode in force and is told
// 249; a second program (kind 1) is only listed. The second program's fader feedback moves the
// mixer, whose own feedback goes to the surface once and not back to the program it came from;
// a fader moved in this program reaches each partner once. Suspended, nothing goes out; the
// surface's close ends the surface mode.
TEST_F(ProgramSurfacePartnerTest, FeedbackReachesEachPartnerOnceAndNeverGoesBackToItsSender) {
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    ASSERT_FALSE(ControlPanelLoaded());
    ASSERT_EQ(svc::surfacehost::Settings(), nullptr);
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    plat::PartnerBus surface, program;
    ASSERT_TRUE(surface.Open(616161));
    ASSERT_TRUE(program.Open(626262));
    Send(surface, kPartnerOpen, 0x1000B, 616161);
    EXPECT_EQ(Take(surface), (Heard{{213, Packed(10, 249, 1)}})) << "its mode, as feedback goes without the library";
    ASSERT_NE(svc::surfacehost::Settings(), nullptr);
    EXPECT_EQ(svc::surfacehost::Settings()->ss_Mode, 11);
    EXPECT_EQ(svc::surfacehost::Settings()->ss_MotorFaders, 1);
    Send(program, kPartnerOpen, 1, 626262);
    EXPECT_TRUE(Take(program).empty());
    EXPECT_TRUE(Take(surface).empty());

    // The other program's fader 1 at 64 of 127 (its feedback, as this program would post it).
    Send(program, kPartnerSync, 213, Packed(2, 17, 64));
    mixer::SctrlControl* fader1 = mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1);
    EXPECT_NEAR(fader1->position, 64.0 / 127, 1e-3);
    EXPECT_EQ(Take(surface), (Heard{{213, Packed(2, 17, 64)}}));
    EXPECT_TRUE(Take(program).empty()) << "not echoed to the program it came from";

    mixer::SctrlControl* fader2 = mixer::SctrlFind(root, mixer::kElVolumeFader, 1, -1);
    mixer::SctrlSetPosition(fader2, 0.5, mixer::kSctrlCallChange | mixer::kSctrlPropagate);
    const int32_t raw = int32_t(std::lround(fader2->position * 127));
    EXPECT_EQ(Take(surface), (Heard{{213, Packed(2, 18, raw)}}));
    EXPECT_EQ(Take(program), (Heard{{213, Packed(2, 18, raw)}}));

    ActiveSync().flags |= kSfPartnerSuspended;
    mixer::SctrlSetPosition(fader2, 0.25, mixer::kSctrlCallChange | mixer::kSctrlPropagate);
    EXPECT_TRUE(Take(surface).empty()) << "suspended";
    EXPECT_TRUE(Take(program).empty());
    ActiveSync().flags &= ~uint32_t(kSfPartnerSuspended);

    Send(surface, kPartnerClose, 0x1000B, 616161);
    EXPECT_EQ(svc::surfacehost::Settings(), nullptr) << "no surface left";
    mixer::SctrlSetPosition(fader2, 0.75, mixer::kSctrlCallChange | mixer::kSctrlPropagate);
    EXPECT_TRUE(Take(program).empty());
    Send(program, kPartnerClose, 1, 626262);
}

// A direct surface (kind 15 with motor faders) sends 215: fader 1, the mute of strip 2 (LED
// back as 36), a pot step from 0.47 snapping pan 1 to the centre (ring 67 at 16), marker 1 set
// while 95 is held and gone to after, play and stop; in mode 15 a 213 is a direct control too.
// Its position display gets 214 pairs: the time-code marker, then the four fields.
TEST_F(ProgramSurfacePartnerTest, DirectControlsMoveTheMixerAndTheTransportAndAreFedBack) {
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    plat::PartnerBus surface;
    ASSERT_TRUE(surface.Open(636363));
    Send(surface, kPartnerOpen, 0x1000F, 636363);
    ASSERT_NE(svc::surfacehost::Settings(), nullptr);
    ASSERT_EQ(svc::surfacehost::Settings()->ss_Mode, 15);
    Take(surface);
    const auto control = [&](int32_t number, int32_t value) { Send(surface, kPartnerSync, 215, number * 65536 + value); };

    control(17, 64);
    EXPECT_NEAR(mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1)->position, 64.0 / 127, 1e-3);
    EXPECT_NEAR(TrackAt(vip, 0)->si_Volume, FaderPosToVolumeLevel(float(64.0 / 127)), 1);
    EXPECT_EQ(Take(surface), (Heard{{213, Packed(0, 17, 64)}})) << "the motor fader's place";
    // The first toggle sends every strip's solo and auto LED once (the feedback cache starts
    // empty); from then on only what changed.
    control(36, 127);
    control(36, 0);
    EXPECT_EQ(1, mixer::SctrlFindButtonState(root, mixer::kElMuteButton, 1, -1)) << "press and release: one toggle";
    const Heard first = Drain(surface);
    EXPECT_GT(first.size(), 10u) << "more than the socket queues: the rest came on the next ticks";
    EXPECT_EQ(std::count(first.begin(), first.end(), std::make_pair(213u, Packed(0, 36, 127))), 1) << "its LED once";
    control(36, 127);
    EXPECT_EQ(0, mixer::SctrlFindButtonState(root, mixer::kElMuteButton, 1, -1));
    EXPECT_EQ(Take(surface), (Heard{{213, Packed(0, 36, 0)}}));
    control(36, 127);
    control(36, 0);
    EXPECT_EQ(Take(surface), (Heard{{213, Packed(0, 36, 127)}})) << "its LED lit";
    mixer::SctrlControl* pan = mixer::SctrlFind(root, mixer::kElPanKnob, 0, -1);
    ASSERT_NE(pan, nullptr);
    mixer::SctrlSetPosition(pan, 0.47, mixer::kSctrlCallChange | mixer::kSctrlPropagate);
    Take(surface);
    control(67, 1);
    EXPECT_NEAR(pan->position, 0.5, 1e-4) << "0.502 snapped";
    EXPECT_EQ(Take(surface), (Heard{{213, Packed(0, 67, 16)}})) << "the ring at its centre";

    control(95, 127);
    control(1, 127);
    control(95, 0);
    PlayListEntry* marker = FindNumberedMarker(vip, 1);
    ASSERT_NE(marker, nullptr) << "marker 1 at the cursor";
    SetMarkedRange(vip, 5000, -1);
    control(1, 127);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 1000) << "then the cursor goes to it";

    control(251, 127);
    EXPECT_EQ(PlaybackRunning, 1);
    control(252, 127);
    EXPECT_EQ(PlaybackRunning, 0);
    Take(surface);

    Send(surface, kPartnerSync, 213, 17 * 65536 + 100);
    EXPECT_NEAR(mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1)->position, 100.0 / 127, 1e-3);
    Take(surface);

    vip->pi_TimeUnit = 3;
    svc::surfacesui::SendSurfaceTimeLegacy(vip, "01:02:03:04");
    EXPECT_EQ(Take(surface), (Heard{{214, 110 << 16 | 2}, {214, 111 << 16 | 1}, {214, 111 << 16 | 2},
                                    {214, 111 << 16 | 3}, {214, 111 << 16 | 4}}));
    Send(surface, kPartnerClose, 0x1000F, 636363);
    EXPECT_EQ(svc::surfacehost::Settings(), nullptr);
}

// A fader moved by hand on a direct surface (kind 15): its value comes back each time the
// surface sends it, the same one too; moved while touched (nothing fed back meanwhile) and
// released, it gets the program's value back although that was the last one sent before.
TEST_F(ProgramSurfacePartnerTest, AFaderMovedByHandIsFedBackAgainWhenItsValueRepeats) {
    ProjektInfo* vip = StartVipInMixer(1000);
    ASSERT_NE(vip, nullptr);
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    plat::PartnerBus surface;
    ASSERT_TRUE(surface.Open(656565));
    Send(surface, kPartnerOpen, 0x1000F, 656565);
    ASSERT_NE(svc::surfacehost::Settings(), nullptr);
    Take(surface);
    const auto control = [&](int32_t number, int32_t value) { Send(surface, kPartnerSync, 215, number * 65536 + value); };
    mixer::SctrlControl* fader1 = mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1);
    ASSERT_NE(fader1, nullptr);
    for (int32_t n : {17, 25}) {
        control(n, 64);
        EXPECT_EQ(Take(surface), (Heard{{213, Packed(0, n, 64)}})) << n;
        control(n, 64);
        EXPECT_EQ(Take(surface), (Heard{{213, Packed(0, n, 64)}})) << n << " the same value again";
    }
    control(26, 127);
    control(17, 100);
    EXPECT_NEAR(fader1->position, 100.0 / 127, 1e-3);
    control(26, 0);
    EXPECT_TRUE(Take(surface).empty()) << "touched";
    mixer::SctrlSetPosition(fader1, 64.0 / 127, mixer::kSctrlCallChange | mixer::kSctrlPropagate);
    EXPECT_EQ(Take(surface), (Heard{{213, Packed(0, 17, 64)}}));
    Send(surface, kPartnerClose, 0x1000F, 656565);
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
