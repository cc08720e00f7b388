// The track properties in the running program: opened by the document command on a VIP's
// current track and driven with real input through its layouts; every continuation (previous,
// next, Track/Dev +, the layouts, the global MIDI options) opens the next dialog on its track;
// the record-name menu names every track's file uniquely. Pictures go to the artifacts folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RecordWords.h"
#include "core/SampleInfo.h"
#include "controls/FileDialogs.h"
#include "controls/services/AppService.h"
#include "controls/services/EffectsUiService.h"
#include "core/FileNames.h"
#include "core/UserServices.h"
#include "dialogs/TrackProperties.h"
#include "engine/render/TrackRouting.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "view/HeaderLabels.h"

namespace {

using namespace dlgtest;

// Each test sets up tracks directly, opens the dialog through a real WM_COMMAND and then checks
// the captions seen, the control states and the fields left in the tracks. Run queues one callback
// per expected dialog and Next hands them out in opening order, so a test body reads as a script
// of one dialog chain. Controls and commands are addressed by number. The tests share the project
// built in SetUp, where the repeated names, cleared stereo bits and three virtual devices are the
// base for the expected values.
constexpr UINT kCmdTrackInfo = 33352;

// Owns the running program, the virtual devices and a four-track RAM project beside the wave
// project that starts the program. The steps_ queue belongs to one Run call at a time, and a
// finished Run leaves it empty.
class ProgramTrackPropertiesTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        InstallAppWindowHooks();
        // The settings, the plug-in paths and the device list are all in place before
        // OpenOnCommandLine starts the program further down.
        plat::IniWriteString(ini_.c_str(), "Tip", "StartUp", "1");
        plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
        // The machine's own plug-ins stay out: an installed instrument is a MIDI output here.
        const std::string noPlugins = dir_ + "NoPlugins";
        plat::CreateFolders(noPlugins.c_str());
        plat::IniWriteString(ini_.c_str(), "Paths", "VSTPluginsDirectory", noPlugins.c_str());
        setenv("LV2_PATH", noPlugins.c_str(), 1);
        // Device names count from 1 but choices and track fields count from 0, so "Virtual 2" is
        // entry 1 in the expectations below.
        for (int i = 0; i < 3; ++i) std::snprintf(devices_[i].vd_Name, sizeof devices_[i].vd_Name, "Virtual %d", i + 1);
        plat::VirtualSetWaveDevices(devices_, 3);
        const std::string wav = dir_ + "song.wav";
        apptest::WriteAll(wav, apptest::StereoWaveImage(44100, [](int) { return int16_t(0); }, [](int) { return int16_t(0); }));
        ui::test::OnNextModalDialog(nullptr);
        ASSERT_NE(OpenOnCommandLine(wav), nullptr);
        // Set only once the program is up. Google Test still runs TearDown after a fatal failure
        // in SetUp, and ExitInstance must not run for a program that never started.
        started_ = true;
        std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
        vip_ = apptest::NewRamVip(app_, name_, folder_, 4, 44100);
        ASSERT_NE(vip_, nullptr);
        // Three equal names force the record-name menu to number its files, and the colon and
        // space in the last one must be replaced to make a file name.
        const char* names[4] = {"Gtr", "Gtr", "Gtr", "Bass: DI"};
        for (int i = 0; i < 4; ++i) {
            std::snprintf(T(i)->si_Name, sizeof T(i)->si_Name, "%s", names[i]);
            // No track starts as half of a stereo pair, so an edit on one does not spread to a
            // partner; the submix test sets these bits itself.
            T(i)->si_Format &= ~(kSfLeft | kSfRight);
        }
    }
    void TearDown() override {
        ui::test::OnNextModalDialog(nullptr);
        if (started_ && Global) app_->ExitInstance();
        LeaveCrashGuard();
        // Withdraws the device list while devices_ still exists, and after the program has been
        // shut down.
        plat::VirtualSetWaveDevices(nullptr, 0);
        std::filesystem::remove_all(dir_);
    }
    // Zero-based, while the dialog captions count from 1: T(0) is "Track 1".
    SampleInfo* T(int32_t i) { return TrackAt(vip_, i); }
    // Searches by project because the wave file opened at start-up has a document of its own. Run
    // uses the result without a check, so vip_ must have an open document.
    CKor4Doc* Doc() {
        for (ui::Document* d : GetProjectTemplate()->GetDocuments())
            if (static_cast<CKor4Doc*>(d)->m_Projekt == vip_) return static_cast<CKor4Doc*>(d);
        return nullptr;
    }
    // The dialogs the command opens, answered one after the other; each step sees its dialog.
    void Run(int32_t track, std::vector<std::function<void(HWND)>> steps) {
        steps_.assign(steps.begin(), steps.end());
        // The first callback has to be armed before the command is sent, since the dialogs run
        // inside that SendMessage.
        Next();
        SetCurrentTrack(vip_, track, 0, 0);
        ui::SendMessage(Doc()->m_Frame->Handle(), WM_COMMAND, MAKEWPARAM(kCmdTrackInfo, 0), 0);
        ui::PumpPendingMessages();
        // A leftover step means the chain ended early. Without this check its expectations would
        // be skipped silently.
        EXPECT_TRUE(steps_.empty()) << steps_.size() << " dialogs did not open";
    }
    void Next() {
        if (steps_.empty()) return ui::test::OnNextModalDialog(nullptr);
        ui::test::OnNextModalDialog([this](HWND dlg) {
            // Copied out first, because pop_front destroys the queued function.
            auto step = steps_.front();
            steps_.pop_front();
            // Armed before the step runs, as the step's click may already bring up the following
            // dialog. It also lets a step install its own callback for a nested dialog without
            // having it overwritten afterwards.
            Next();
            step(dlg);
        });
    }
    std::deque<std::function<void(HWND)>> steps_;
    plat::VirtualDeviceConfig devices_[3]{};
    bool started_ = false;
    char name_[260] = "Live Set.VIP", folder_[260] = "";
    ProjektInfo* vip_ = nullptr;
};

TEST_F(ProgramTrackPropertiesTest, ContinuationsWalkTheTracksAndTheLayouts) {
    // Hard left together with left-only recording makes this track the left half of a device,
    // which decides what Track/Dev + gives the next track.
    T(1)->si_Pan = -32768;
    T(1)->si_TrackSettings[kTsInputMode] = 1;  // left
    T(2)->si_TrackSettings[kTsRecordDevice] = 1;
    std::vector<std::string> seen;
    auto see = [&](HWND dlg) { seen.push_back(Caption(dlg)); };
    Run(0, {
        [&](HWND d) {  // 2: next, the name applies
            see(d);
            EXPECT_FALSE(Enabled(d, 535)) << "no previous track";
            Type(d, 1150, "Lead");
            Click(d, 534);
        },
        [&](HWND d) {  // 8: the audio layout on the same track
            see(d);
            Click(d, 3960);
        },
        [&](HWND d) {  // 4: Track/Dev + beside the output
            see(d);
            EXPECT_EQ(ui::GetDlgItem(d, 450), nullptr) << "no MIDI controls in the audio layout";
            // Entry 1 is the second device. The click on 467 below then carries this output on to
            // track 3.
            Choose(d, 446, 1);
            Png(d, "track_properties_2184.png");
            Click(d, 467);
        },
        [&](HWND d) {  // 5: Track/Dev + beside the record device
            see(d);
            Click(d, 468);
        },
        [&](HWND d) {  // the last track: next and Track/Dev + do nothing; 7: the full layout
            see(d);
            EXPECT_FALSE(Enabled(d, 534));
            Click(d, 534);
            Click(d, 467);
            EXPECT_TRUE(ui::IsWindow(d)) << "still open";
            Click(d, 3959);
        },
        [&](HWND d) {  // 3: the global MIDI options, then the same track
            see(d);
            Png(d, "track_properties_155.png");
            Click(d, 533);
        },
        [&](HWND d) { Click(d, IDCANCEL); },  // the MIDI options dialog
        [&](HWND d) {  // 1: previous
            see(d);
            Click(d, 535);
        },
        [&](HWND d) {  // 0: OK
            see(d);
            Click(d, IDOK);
        },
    });
    // Eight captions for nine dialogs: the MIDI options dialog is not recorded, and track 4 comes
    // up twice in the full layout because it reopens after those options.
    const std::vector<std::string> expected = {
        "Track Info - Track 1", "Track Info - Track 2", "Track Info (Audio) - Track 2", "Track Info (Audio) - Track 3",
        "Track Info (Audio) - Track 4", "Track Info - Track 4", "Track Info - Track 4", "Track Info - Track 3"};
    EXPECT_EQ(seen, expected);
    // The name was typed in the first dialog, which was left with the next button and not with OK.
    EXPECT_STREQ(T(0)->si_Name, "Lead");
    // The audio layout was chosen first and the full one later, so the setting holds the last
    // choice.
    EXPECT_EQ(svc::app::GetProgramSetting("Factors", "TrackinfoDlgMode", 0), kTrackInfoFull);
    // Track 2 records left with pan hard left on device 2: track 3 plays there hard right.
    EXPECT_EQ(TrackOutputTarget(T(1)), 1);
    EXPECT_EQ(TrackOutputTarget(T(2)), 1);
    EXPECT_EQ(T(2)->si_Pan, 32767);
    // Track 3 records stereo on device 2: track 4 records stereo on device 3.
    EXPECT_EQ(T(3)->si_TrackSettings[kTsRecordDevice], 2);
    EXPECT_EQ(T(3)->si_TrackSettings[kTsInputMode], 4);
    // The walk moves the project's current track along: previous from track 4 ends on track 3,
    // index 2.
    EXPECT_EQ(GetCurrentTrack(vip_), 2);
}

TEST_F(ProgramTrackPropertiesTest, RecordNameMenuNamesEveryTrackUniquely) {
    Run(2, {[&](HWND d) {
        // The choice is set up before the click, since the menu opens and is answered during it.
        ui::test::ChooseNextPopupItem(39762);  // (Track name)
        Click(d, 470);
        EXPECT_EQ(Text(d, 123), "Gtr_3.WAV");
        Png(d, "track_properties_record_names.png");
        Click(d, IDOK);
    }});
    // The first "Gtr" keeps the plain name and the later ones get _2 and _3. In "Bass: DI" the
    // colon and the space each become an underscore, giving "Bass__DI". The dialog shows ".WAV"
    // where the track stores ".wav".
    const char* expected[4] = {"Gtr.wav", "Gtr_2.wav", "Gtr_3.wav", "Bass__DI.wav"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(T(i)->si_TakeName, expected[i]) << i;

    // RAM recording takes ".RAP"; a typed file keeps no folder.
    Run(2, {[&](HWND d) {
        Click(d, 252);
        EXPECT_EQ(Text(d, 123), "Gtr_3.RAP");
        Type(d, 123, "sub/take one.wav");
        // Moving the focus away ends the edit of the file field before OK is clicked.
        ui::SetFocus(ui::GetDlgItem(d, 1150));
        ui::PumpPendingMessages();
        Click(d, IDOK);
    }});
    // From "sub/take one.wav" the folder is dropped and the extension replaced, because RAM
    // recording is still on.
    EXPECT_STREQ(T(2)->si_TakeName, "take one.RAP");
    EXPECT_TRUE(T(2)->si_Flags & 0x20000000u);
}

TEST_F(ProgramTrackPropertiesTest, ASubmixBusOutputGoesToThePartnerToo) {
    // Tracks 1 and 2 become a left/right pair and track 3 a bus, so one output choice has two
    // tracks to reach.
    T(0)->si_Format |= kSfLeft;
    T(1)->si_Format |= kSfRight;
    TrackBusFlags(T(2)) |= kBusIsBus;
    std::snprintf(T(2)->si_Name, sizeof T(2)->si_Name, "Drums");
    Run(0, {[&](HWND d) {
        ASSERT_EQ(ui::SendDlgItemMessage(d, 446, CB_GETCOUNT, 0, 0), 4) << "three devices and the bus";
        char item[200] = "";
        ui::SendDlgItemMessage(d, 446, CB_GETLBTEXT, 3, LPARAM(item));
        // The bus follows devices 0 to 2 in the list, so it is entry 3. Its track number counts
        // from 1 and is padded, hence the two spaces.
        EXPECT_STREQ(item, "Submix: Drums (Track  3)");
        EXPECT_TRUE(Enabled(d, 462));
        Choose(d, 446, 3);
        EXPECT_FALSE(Enabled(d, 462)) << "All Tracks only for a device";
        Click(d, IDOK);
    }});
    for (int i = 0; i < 2; ++i) {
        // For a bus the target is the track index, so list entry 3 is stored as 2. A plain device
        // target could also be 2; only kBusToBus tells them apart.
        EXPECT_EQ(TrackOutputTarget(T(i)), 2) << i;
        EXPECT_TRUE(TrackBusFlags(T(i)) & kBusToBus) << i;
    }
}

TEST_F(ProgramTrackPropertiesTest, CancelKeepsWhatActedAtOnceButNotTheName) {
    Run(0, {[&](HWND d) {
        Type(d, 1150, "Changed");
        Choose(d, 446, 2);
        Click(d, 253);  // left, applied on OK only
        Click(d, IDCANCEL);
    }});
    EXPECT_STREQ(T(0)->si_Name, "Gtr");
    EXPECT_EQ(TrackOutputTarget(T(0)), 2) << "the output acts at once";
    EXPECT_NE(T(0)->si_TrackSettings[kTsInputMode], 1);
    // The same record choice as before, now ended with OK, shows that it was the cancel that
    // discarded it.
    Run(0, {[&](HWND d) {
        Click(d, 253);
        Click(d, 3965);  // 2-channel surround
        Click(d, IDOK);
    }});
    EXPECT_EQ(T(0)->si_TrackSettings[kTsInputMode], 1) << "OK applies the record channels";
    EXPECT_TRUE(T(0)->si_Flags & 0x10000u);
}

}  // namespace

namespace {

TEST_F(ProgramTrackPropertiesTest, MidiChannelEntriesAreHeldOrFallBack) {
    svc::app::SetProgramSetting("Special", "MidiDisable", 0);
    Run(1, {[&](HWND d) {
        EXPECT_FALSE(Enabled(d, 450)) << "no MIDI outputs";
        // Typed text against what the field shows after losing the focus. The 2101 field is held
        // to -127..127 and shows a plus sign, 2301 goes blank above its range, 1101 takes 1 to 16
        // or falls back to "all", and 2201 falls back to "no change". Order matters: the last
        // entry for an id is what OK stores.
        const struct { int32_t id; const char* typed; const char* shown; } entries[] = {
            {2101, "200", "+127"}, {2101, "-300", "-127"}, {2301, "128", ""}, {2401, "7", "7"},
            {1101, "0", "all"}, {1101, "17", "all"}, {1101, "16", "16"}, {2201, "128", "128 Gunshot"}, {2201, "x", "no change"},
        };
        for (const auto& e : entries) {
            ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(d, e.id), e.typed));
            ui::SetFocus(ui::GetDlgItem(d, e.id));
            // The field must first own the focus and then lose it, because the typed text is
            // corrected on leaving.
            ui::SetFocus(ui::GetDlgItem(d, 1150));
            ui::PumpPendingMessages();
            EXPECT_EQ(Text(d, e.id), e.shown) << e.id << " " << e.typed;
        }
        Click(d, IDOK);
    }});
    EXPECT_EQ(T(1)->si_MidiPlayDevice, -2) << "no MIDI output at all";
    // From the second 2101 entry: -300 held at -127.
    EXPECT_EQ(T(1)->si_MidiSettings[1], -127);
    // 255 stands for no value here, left by the 128 that blanked the field.
    EXPECT_EQ(T(1)->si_MidiBytes[1], 255);
    EXPECT_EQ(T(1)->si_MidiBytes[2], 7);
    // Channels are stored from 0, so the typed 16 becomes 15.
    EXPECT_EQ(T(1)->si_MidiBytes[3], 15);
    // The "x" typed last replaces the valid 128, so "no change" is stored, again as 255.
    EXPECT_EQ(T(1)->si_MidiBytes[0], 255);
}

}  // namespace

namespace {

TEST_F(ProgramTrackPropertiesTest, TheMidiLayoutAndBothRoutingsAtOnce) {
    // Both routings start on device 0 with stereo recording. One click on 469 must then move the
    // next track to device 1 for output and recording alike.
    TrackOutputTarget(T(0)) = 0;
    T(0)->si_TrackSettings[kTsRecordDevice] = 0;
    T(0)->si_TrackSettings[kTsInputMode] = 4;
    std::vector<std::string> seen;
    Run(0, {
        [&](HWND d) { Click(d, 3960); },  // 8
        [&](HWND d) {                     // 9
            seen.push_back(Caption(d));
            Click(d, 3961);
        },
        [&](HWND d) {  // 6: the next track with both
            seen.push_back(Caption(d));
            EXPECT_EQ(ui::GetDlgItem(d, 446), nullptr) << "no audio controls in the MIDI layout";
            Png(d, "track_properties_2183.png");
            Click(d, 469);
        },
        [&](HWND d) {
            seen.push_back(Caption(d));
            Click(d, IDOK);
        },
    });
    const std::vector<std::string> expected = {"Track Info (Audio) - Track 1", "Track Info (MIDI) - Track 1",
                                               "Track Info (Audio) - Track 2"};  // a small layout fits the track
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(TrackOutputTarget(T(1)), 1);
    EXPECT_EQ(T(1)->si_TrackSettings[kTsRecordDevice], 1);
    EXPECT_EQ(T(1)->si_TrackSettings[kTsInputMode], 4);
    // Track 2 was shown in the audio layout, yet the stored choice stays MIDI: fitting the layout
    // to a track does not overwrite the setting.
    EXPECT_EQ(svc::app::GetProgramSetting("Factors", "TrackinfoDlgMode", 0), kTrackInfoMidi);
}

}  // namespace

namespace {

// Kept at namespace scope so that the replacement dialog, a lambda without captures, can write to
// it; -1 means it was not called.
int32_t g_controllerTrack = -1;

// The audio/MIDI switch keeps the arm for the new kind; Effects/Routing opens the track's routing
// dialog; the browse button names the record file (".WAV" shown, ".HDP" kept); the controller
// dialog's changes show at once; without instruments the editor button leads to the paths.
TEST_F(ProgramTrackPropertiesTest, TypeRoutingRecordFileControllerAndInstrumentButtons) {
    svc::app::SetProgramSetting("Special", "MidiDisable", 0);
    T(0)->si_Flags |= 0x100u;  // armed for audio
    g_controllerTrack = -1;
    svc::effectsui::Patch().RunControllerDialog = [](ProjektInfo* pi, int32_t track) {
        g_controllerTrack = track;
        // The value 3 sets two bits, which the dialog must show as the two checked boxes 536 and
        // 589.
        TrackAt(pi, track)->si_MidiSettings[2] = 3;  // thru and controller curves
        return 1;
    };
    apptest::RecordingUser user;
    UserServices* previous = GetUserServices();
    InstallUserServices(&user);
    const std::string takes = dir_ + "takes";
    std::filesystem::create_directories(takes);
    std::string routing, paths;
    Run(0, {[&](HWND d) {
        EXPECT_TRUE(Checked(d, 518));
        Click(d, 519);
        EXPECT_TRUE(Checked(d, 519));
        EXPECT_FALSE(Checked(d, 518));
        EXPECT_EQ(Text(d, 4194), "REC") << "still armed";
        // Masking both arm bits and comparing with one proves that the audio bit was cleared as
        // well as the MIDI bit set.
        EXPECT_EQ(T(0)->si_Flags & (0x100u | 0x10000000u), 0x10000000u) << "armed for MIDI now";
        EXPECT_EQ(T(0)->si_MidiSettings[0], 1);
        Click(d, 518);
        EXPECT_EQ(T(0)->si_Flags & (0x100u | 0x10000000u), 0x100u);
        EXPECT_EQ(T(0)->si_MidiSettings[0], 0);

        // Allowed inside a step because Next has already run. The callback must be in place before
        // the click on 855, which opens the routing dialog.
        ui::test::OnNextModalDialog([&](HWND r) {
            routing = Caption(r);
            Click(r, IDCANCEL);
        });
        Click(d, 855);

        ui::test::OnNextModalDialog([&](HWND f) {
            Type(f, controls::kFileFolderId, takes.c_str());
            Type(f, controls::kFileNameId, "vocal take.wav");
            Click(f, IDOK);
        });
        Click(d, 448);
        EXPECT_EQ(Text(d, 123), "vocal take.WAV");

        Click(d, 537);
        EXPECT_TRUE(Checked(d, 536));
        EXPECT_TRUE(Checked(d, 589));

        EXPECT_TRUE(Enabled(d, 538)) << "no instrument installed";
        // Answers the paths dialog that follows the message; the message itself goes to the
        // recording user services and is checked at the end.
        ui::test::OnNextModalDialog([&](HWND p) {
            paths = Caption(p);
            Click(p, IDCANCEL);
        });
        Click(d, 538);
        Click(d, IDOK);
    }});
    // Put back before user goes out of scope, and ahead of the ASSERT below, which could leave the
    // test early.
    InstallUserServices(previous);
    EXPECT_NE(routing.find("Effect"), std::string::npos) << routing;
    EXPECT_STREQ(T(0)->si_TakeName, "vocal take.HDP");
    EXPECT_EQ(g_controllerTrack, 0);
    ASSERT_FALSE(user.texts.empty());
    EXPECT_EQ(user.texts.back(), "No VST plugins found\nPlease select VST-Path in system options");
    EXPECT_EQ(paths, "Paths");
}

}  // namespace
