// New virtual projects in the running program: the setup dialog driven like a user from the
// File menu's command, the VIP it makes checked in its tracks, options and view, and the
// default VIP of start-up. Pictures go to the artifacts folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "app/doc/NewVip.h"
#include "app/frame/MainFrame.h"
#include "app/frame/StartDialog.h"
#include "app/settings/ProgramSettings.h"
#include "app/settings/Settings.h"
#include "controls/MessageBoxes.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "dialogs/NewVipDialog.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TypeKeys.h"
#include "platform/ui/Window.h"
#include "record/RecordControl.h"
#include "view/TrackView.h"
#include "view/ViewSetup.h"

namespace {

using namespace dlgtest;


// Drives the New command end to end. SetUp only prepares the folder and its ini entry; each test
// calls Start itself, so it can still add ini values, files or devices that the program must find
// when it comes up. After that RunNew opens and answers the dialog, and LastVip hands over the
// project to check.
class ProgramNewVipTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        vips_ = dir_ + "vips/";
        std::filesystem::create_directories(vips_);
        plat::IniWriteString(ini_.c_str(), "Paths", "NewVIPBaseDirectory", vips_.c_str());
    }
    // Runs the New command with fn answering its dialog; false when no dialog came.
    bool RunNew(const std::function<void(HWND)>& fn) {
        // The handler captures these locals by reference, and fn must close the dialog, with OK or
        // Cancel, because the command below returns only when the modal dialog has ended.
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
        });
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kCmdNewVirtualProject, 0), 0);
        // Work that was posted while the project was being made is run here, so that a test sees
        // the finished state.
        ui::PumpPendingMessages();
        // A handler that never fired would still hold references into this call; clearing it keeps
        // a later dialog from running it.
        ui::test::OnNextModalDialog(nullptr);
        return seen;
    }
    // Collects the open virtual projects afresh from the document list, passing over documents
    // without a project. The program owns the projects, so a pointer from here is dead once its
    // project is closed; ask again after a close.
    std::vector<ProjektInfo*> Vips() {
        std::vector<ProjektInfo*> out;
        for (ui::Document* d : GetProjectTemplate()->GetDocuments()) {
            ProjektInfo* pi = static_cast<CKor4Doc*>(d)->m_Projekt;
            if (pi && pi->pi_Kind == kProjektVip) out.push_back(pi);
        }
        return out;
    }
    // The last document in the list is taken as the newest project; nullptr when no virtual
    // project is open.
    ProjektInfo* LastVip() {
        std::vector<ProjektInfo*> v = Vips();
        return v.empty() ? nullptr : v.back();
    }
    std::string vips_;
};

// Makes the parent folders and a one-byte file. That is enough where only the file's presence
// counts, as for taken project names or the entries of the template list; it cannot be loaded as a
// project.
void Touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    apptest::WriteAll(path, "x");
}

// NEW and NEW1 are taken on disk, so the dialog counts on to NEW2. The test then changes nearly
// every choice and follows each one into the project and into the stored settings.
TEST_F(ProgramNewVipTest, ProposesTheFirstFreeNameAndMakesTheChosenVip) {
    Touch(vips_ + "NEW/NEW.VIP");
    Touch(vips_ + "NEW1/NEW1.VIP");
    Start();
    ASSERT_TRUE(RunNew([&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kNvName), "NEW2");
        EXPECT_EQ(Text(dlg, kNvFolder), vips_ + "NEW2");
        Png(dlg, "new_vip.png");
        // Without the subfolder the line is the folder alone.
        Click(dlg, kNvSubfolder);
        EXPECT_EQ(Text(dlg, kNvFolder), vips_);
        Click(dlg, kNvSubfolder);
        // With the subfolder box on again, the folder line follows the name as it is typed.
        Type(dlg, kNvName, "Song");
        EXPECT_EQ(Text(dlg, kNvFolder), vips_ + "Song");
        Click(dlg, kNvTracks4);
        Click(dlg, kNvRate3);  // 48000
        Click(dlg, kNvLengthCustom);
        Type(dlg, kNvMinutes, "0");
        Click(dlg, kNvUnitIds[0]);  // samples
        // A click toggles a check box, and its first state comes from the stored settings. Asking
        // before clicking brings each option to a known state whatever was stored.
        if (!Checked(dlg, kNvGrid)) Click(dlg, kNvGrid);
        if (!Checked(dlg, kNvSnap)) Click(dlg, kNvSnap);
        if (Checked(dlg, kNvAutoCrossfade)) Click(dlg, kNvAutoCrossfade);
        if (!Checked(dlg, kNvLockRecorded)) Click(dlg, kNvLockRecorded);
        Click(dlg, IDOK);
    }));
    ProjektInfo* pi = LastVip();
    ASSERT_NE(pi, nullptr);
    EXPECT_STREQ(pi->pi_Name, "Song.VIP");
    EXPECT_EQ(std::string(pi->pi_Folder), vips_ + "Song/");
    EXPECT_TRUE(std::filesystem::is_directory(vips_ + "Song"));
    // The type follows the chosen track button, not the count alone: the tests here see 4 for one
    // track, 6 for four, and 9 for a custom number.
    EXPECT_EQ(pi->pi_VipType, 6);
    ASSERT_EQ(TrackCount(pi), 4);
    for (int32_t t = 0; t < 4; ++t) {
        SampleInfo* si = TrackAt(pi, t);
        // The mask looks at four bits: 0x80 and 0x01 must be set, 0x1000 and 0x800 must be clear.
        EXPECT_EQ(si->si_Format & 0x1881u, 0x81u) << t;  // stereo, no pair marks
        EXPECT_EQ(si->si_Pan, 0) << t;
        EXPECT_EQ((si->si_Flags & 0x100) != 0, t == 0) << "only the first track is armed";
        // The track header keeps its own mark for the armed state, which has to agree with the
        // flag bit above.
        EXPECT_EQ(si->si_HeaderControls.hc_Words[3] & 1, t == 0 ? 1 : 0) << t;
    }
    // 0 minutes is one minute.
    EXPECT_EQ(pi->pi_Rate, 48000);
    EXPECT_EQ(pi->pi_Length, 48000 * 60);
    // What is stored is the corrected minute, not the 0 that was typed.
    EXPECT_EQ(Settings.DefaultVIPLength, 1);
    // This holds the number of the choice and not the track count: 2 here, while the project has
    // four tracks. The rate and length settings below work the same way.
    EXPECT_EQ(Settings.Spurenzahl, 2);
    EXPECT_EQ(Settings.NewVipSampleRateNumber, 3);
    EXPECT_EQ(Settings.NewVipLengthNumber, 3);
    // Exactly one unit bit beside the options; the stored fixed-vertical bit stays.
    EXPECT_EQ(uint32_t(Settings.NewVipFlags), kNvfSamples | kNvfGrid | kNvfSnap | kNvfLockRecorded | kNvfAutoSave |
                                                  kNvfFixVertical);
    EXPECT_EQ(pi->pi_TimeUnit, 1);
    EXPECT_EQ(ViewStateOf(pi)->vw_Grid.pg_GridOn, 1);
    EXPECT_EQ(pi->pi_Snap.ps_GridOptions & 1, 1u);
    EXPECT_EQ(pi->pi_Snap.ps_SnapMode, 1);
    EXPECT_EQ(pi->pi_AutoFades, 0);
    EXPECT_EQ(pi->pi_FixVertical, 1);
    EXPECT_TRUE(pi->pi_Flags & kPfLockRecorded);
    EXPECT_TRUE(pi->pi_Flags & kPfAutoSave);
    // In its track view, with its first undo step.
    CKor4Doc* doc = FindProjectDocument(pi);
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView()), nullptr);
    // Asserted before the next line, which reads the first undo entry and needs the list to have
    // one.
    ASSERT_GE(pi->pi_UndoCount, 1);
    // rfind from position 0 giving 0 is a prefix test, so whatever follows "New project" in the
    // name may vary.
    EXPECT_EQ(std::string(FromNode<ProjektInfo>(ListFirst(&pi->pi_UndoList))->pi_UndoName).rfind("New project", 0), 0u);
}

// The longest project is 0x78000000 = 2,013,265,920 samples. At 44100 Hz a minute is 2,646,000
// samples, so 760 minutes make 2,010,960,000 and fit, while 761 would make 2,013,606,000 and do
// not. The 1000 typed is therefore lowered to 760, in the setting as well as in the project.
TEST_F(ProgramNewVipTest, CustomLengthIsHeldToWhatTheRateAllows) {
    Start();
    ASSERT_TRUE(RunNew([&](HWND dlg) {
        Click(dlg, kNvTracks1);
        Click(dlg, kNvRate2);  // 44100
        Click(dlg, kNvLengthCustom);
        Type(dlg, kNvMinutes, "1000");
        Click(dlg, IDOK);
    }));
    ProjektInfo* pi = LastVip();
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(Settings.DefaultVIPLength, 760);
    // Multiplied in 64 bits: the unlowered 1000 minutes would be 2,646,000,000 samples, more than
    // a signed 32-bit value holds.
    EXPECT_EQ(int64_t(pi->pi_Length), int64_t(760) * 60 * 44100);
    EXPECT_EQ(TrackCount(pi), 1);
    EXPECT_EQ(pi->pi_VipType, 4);
}

TEST_F(ProgramNewVipTest, ManyTracksShowAsManyAsTheWindowHolds) {
    Start();
    ASSERT_TRUE(RunNew([&](HWND dlg) {
        Click(dlg, kNvTracksCustom);
        Type(dlg, kNvCustomTracks, "64");
        Click(dlg, IDOK);
    }));
    ProjektInfo* pi = LastVip();
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_VipType, 9);
    ASSERT_EQ(TrackCount(pi), 64);
    // The last track is checked to show that the stereo format reaches the whole custom count.
    EXPECT_EQ(TrackAt(pi, 63)->si_Format & 0x81u, 0x81u);
    // How many tracks fit depends on the window's height, so only the bounds are fixed: at least
    // one is shown, and fewer than all 64.
    EXPECT_GE(pi->pi_VisibleEndChannels[0], 1);
    EXPECT_LT(pi->pi_VisibleEndChannels[0], 64);
}

TEST_F(ProgramNewVipTest, SurroundChoosesSixCustomTracksAndNamesThem) {
    Start();
    ASSERT_TRUE(RunNew([&](HWND dlg) {
        Click(dlg, kNvAdvanced);
        // Switched on first, so that the surround click has something to clear.
        Click(dlg, kNvMultiIo);
        Click(dlg, kNvSurround);
        EXPECT_TRUE(Checked(dlg, kNvTracksCustom));
        EXPECT_EQ(Text(dlg, kNvCustomTracks), "6");
        EXPECT_FALSE(Checked(dlg, kNvMultiIo));
        EXPECT_FALSE(Checked(dlg, kNvMonoPair));
        Png(dlg, "new_vip_surround.png");
        // Either other device option clears the surround one again.
        Click(dlg, kNvMonoPair);
        EXPECT_FALSE(Checked(dlg, kNvSurround));
        // This second click takes the mono pair option off again, so that surround is the only
        // device option left at OK.
        Click(dlg, kNvMonoPair);
        Click(dlg, kNvSurround);
        Click(dlg, IDOK);
    }));
    ProjektInfo* pi = LastVip();
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_VipType, 9);
    ASSERT_EQ(TrackCount(pi), 6);
    EXPECT_STREQ(TrackAt(pi, 0)->si_Name, "Front Left");
    EXPECT_STREQ(TrackAt(pi, 5)->si_Name, "LFE");
    EXPECT_EQ(pi->pi_Surround.sl_X[1], 500);
    EXPECT_TRUE(uint32_t(Settings.NewVipFlags) & kNvfSurround);
    EXPECT_FALSE(uint32_t(Settings.NewVipFlags) & (kNvfMultiIo | kNvfMonoPair));
}

// Devices are grouped by the length of their names. "Main" has 4 characters and the three "Out"
// names have 5, so the run starts at device 1 and has two more after it. Track t gets device 1 + t
// % 3, which gives 1, 2, 3 and then 1 again for the fourth track.
TEST_F(ProgramNewVipTest, MultiIoGivesTheTracksTheRunOfNumberedDevices) {
    plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
    plat::VirtualDeviceConfig cfg[4];
    const char* names[4] = {"Main", "Out 1", "Out 2", "Out 3"};
    for (int i = 0; i < 4; ++i) {
        std::snprintf(cfg[i].vd_Name, sizeof cfg[i].vd_Name, "%s", names[i]);
        cfg[i].vd_KeepOutput = 0;
    }
    // The devices are put in place before Start, so the program comes up with them.
    plat::VirtualSetWaveDevices(cfg, 4);
    Start();
    ASSERT_TRUE(RunNew([&](HWND dlg) {
        Click(dlg, kNvAdvanced);
        Click(dlg, kNvMultiIo);
        Click(dlg, kNvTracks4);
        Click(dlg, IDOK);
    }));
    ProjektInfo* pi = LastVip();
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(TrackCount(pi), 4);
    // "Out 1" to "Out 3", one stereo track each, then round again.
    const int32_t want[4] = {1, 2, 3, 1};
    for (int32_t t = 0; t < 4; ++t) {
        EXPECT_EQ(TrackAt(pi, t)->si_TrackSettings[kTsOutputDevice], want[t]) << t;
        EXPECT_EQ(TrackAt(pi, t)->si_TrackSettings[kTsRecordDevice], want[t]) << t;
    }
    EXPECT_EQ(pi->pi_OutputMode, 2);
    EXPECT_EQ(pi->pi_Master.ms_Flags & 1, 1u);
}

TEST_F(ProgramNewVipTest, TemplateGreysTheChoicesItBrings) {
    // Only listed and never loaded, since the dialog is cancelled; a dummy file is enough.
    Touch(dir_ + "data/Templates/Band.vip");
    Start();
    const int32_t greyed[] = {kNvTracks1,  kNvTracksCustom, kNvCustomTracks, kNvRate0, kNvRate5, kNvLength1,
                              kNvMinutes,  kNvGrid,         kNvAutoSave,     159,      162,      kNvMultiIo,
                              kNvSurround};
    ASSERT_TRUE(RunNew([&](HWND dlg) {
        HWND combo = ui::GetDlgItem(dlg, kNvTemplate);
        // Two entries: the one for no template at index 0, then the file made above. Going back to
        // index 0 must enable every greyed control again.
        ASSERT_EQ(ui::SendMessage(combo, CB_GETCOUNT, 0, 0), 2);
        ASSERT_TRUE(ui::test::SelectItem(combo, 1));
        for (int32_t id : greyed) EXPECT_FALSE(Enabled(dlg, id)) << id;
        EXPECT_TRUE(Enabled(dlg, kNvName));
        Png(dlg, "new_vip_template.png");
        ASSERT_TRUE(ui::test::SelectItem(combo, 0));
        for (int32_t id : greyed) EXPECT_TRUE(Enabled(dlg, id)) << id;
        Click(dlg, IDCANCEL);
    }));
    EXPECT_TRUE(Vips().empty());
}

// A full round trip: a project is made, saved as a template, closed, and used for a second
// project. Neither tracks nor rate are chosen the second time, so the 2 tracks and 32000 Hz at the
// end can only have come from the template.
TEST_F(ProgramNewVipTest, TemplateBringsItsTracksUnderTheNewName) {
    Start();
    // A two-track VIP at 32 kHz saved as the user's template, then closed.
    ASSERT_TRUE(RunNew([&](HWND dlg) {
        Type(dlg, kNvName, "Band");
        Click(dlg, kNvTracks2);
        Click(dlg, kNvRate1);
        Click(dlg, IDOK);
    }));
    ProjektInfo* band = LastVip();
    ASSERT_NE(band, nullptr);
    const std::string templates = dir_ + "data/Templates/";
    std::filesystem::create_directories(templates);
    // Saving goes to the project's own folder, so pointing that at the template folder is what
    // turns the save into a template.
    std::snprintf(band->pi_Folder, sizeof band->pi_Folder, "%s", templates.c_str());
    ASSERT_EQ(SaveProject(band, 0, 1), 1);
    // Marks the project as unchanged, so that closing it has no unsaved edits to raise.
    band->pi_EditCount = 0;
    CloseProjekt(band, 0);
    ui::PumpPendingMessages();
    // With no virtual project left open, the LastVip call further down cannot return the old one
    // by mistake.
    ASSERT_TRUE(Vips().empty());

    ASSERT_TRUE(RunNew([&](HWND dlg) {
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kNvTemplate), 1));
        Type(dlg, kNvName, "Gig");
        Click(dlg, IDOK);
    }));
    ProjektInfo* pi = LastVip();
    ASSERT_NE(pi, nullptr);
    EXPECT_STREQ(pi->pi_Name, "Gig.VIP");
    EXPECT_EQ(std::string(pi->pi_Folder), vips_ + "Gig/");
    EXPECT_EQ(TrackCount(pi), 2);
    EXPECT_EQ(pi->pi_Rate, 32000);
    // The new project took its own name and folder; the template file must still be there under
    // its old name.
    EXPECT_TRUE(std::filesystem::exists(templates + "Band.VIP"));
}

TEST_F(ProgramNewVipTest, TooManyCustomTracksAreRefusedWithTheMessage) {
    Start();
    std::string message;
    ASSERT_TRUE(RunNew([&](HWND dlg) {
        Click(dlg, kNvTracksCustom);
        Type(dlg, kNvCustomTracks, "1000");
        // Set before the OK click because the message box runs inside that click. The handler that
        // RunNew installed is already running for the outer dialog, so this one goes to the box.
        ui::test::OnNextModalDialog([&](HWND box) {
            message = Text(box, controls::kBoxTextId);
            Click(box, IDOK);
        });
        Click(dlg, IDOK);
    }));
    EXPECT_NE(message.find("maximum of 999 tracks"), std::string::npos) << message;
    EXPECT_TRUE(Vips().empty());
    // The refusal has to come before anything is written: not even the folder for the proposed
    // name may exist.
    EXPECT_FALSE(std::filesystem::exists(vips_ + "NEW"));
}

// The history starts full, so each new folder pushes an old one out. The browsed folder and the
// VIP folder come in ahead of old0, and old18 and old19 drop off the end. Choosing old1 moves it
// to the front instead of adding it twice, which leaves old1, browsed, the VIP folder, old0, then
// old2 to old17: 20 entries.
TEST_F(ProgramNewVipTest, HistoryKeepsTwentyFoldersNewestFirst) {
    plat::IniWriteString(ini_.c_str(), "NewVIP", "HistoryCount", "20");
    for (int i = 0; i < 20; ++i) {
        const std::string key = "History" + std::to_string(i);
        const std::string value = dir_ + "old" + std::to_string(i) + "/";
        plat::IniWriteString(ini_.c_str(), "NewVIP", key.c_str(), value.c_str());
    }
    Start();
    // Browsing goes through the folder browser; the name is no longer appended.
    const std::string browsed = dir_ + "browsed";
    std::filesystem::create_directories(browsed);
    ASSERT_TRUE(RunNew([&](HWND dlg) {
        ui::test::OnNextModalDialog([&](HWND browser) {
            Type(browser, 1002, browsed.c_str());
            ui::SetFocus(ui::GetDlgItem(browser, 1003));  // leaving the edit selects it in the tree
            Click(browser, IDOK);
        });
        Click(dlg, kNvBrowse);
        // The chosen folder stands as it is, with a closing slash and without the project name.
        EXPECT_EQ(Text(dlg, kNvFolder), browsed + "/");
        // The fourth entry now: the browsed folder, the VIP folder, then old0, old1.
        ui::test::ChooseNextPopupItem(34003);
        Click(dlg, kNvHistory);
        EXPECT_EQ(Text(dlg, kNvFolder), dir_ + "old1/");
        // Cancel makes no project, yet the history is expected in the ini file below all the same.
        Click(dlg, IDCANCEL);
    }));
    std::vector<std::string> want = {dir_ + "old1/", browsed + "/", vips_, dir_ + "old0/"};
    for (int i = 2; i < 18; ++i) want.push_back(dir_ + "old" + std::to_string(i) + "/");
    char value[1024];
    // The empty default makes a missing key fail the comparison.
    plat::IniGetString(ini_.c_str(), "NewVIP", "HistoryCount", "", value, sizeof value);
    EXPECT_STREQ(value, "20");
    for (int i = 0; i < 20; ++i) {
        const std::string key = "History" + std::to_string(i);
        plat::IniGetString(ini_.c_str(), "NewVIP", key.c_str(), "", value, sizeof value);
        EXPECT_EQ(value, want[size_t(i)]) << key;
    }
}

// The record dialog that the next modal dialog should be: its caption and the project it
// records into, while it is open.
struct SeenRecordDialog {
    bool seen = false;
    std::string caption;
    // Stays null when no open project carries the recording mark.
    ProjektInfo* project = nullptr;
};
// Only installs the handler, so it must be called before the step that opens the dialog. The
// handler keeps the pointer, so the record has to live until the dialog has been shown or the
// handler cleared.
void ExpectRecordDialogNext(SeenRecordDialog* seen) {
    ui::test::OnNextModalDialog([seen](HWND dlg) {
        seen->seen = true;
        seen->caption = Caption(dlg);
        for (ui::Document* d : GetProjectTemplate()->GetDocuments())
            if (ProjektInfo* pi = static_cast<CKor4Doc*>(d)->m_Projekt; pi && GetProjectRecordingMark(pi) == 1)
                seen->project = pi;
        // Ends the dialog without recording, so that the code waiting on it can go on.
        ui::SendMessage(dlg, WM_CLOSE, 0, 0);
    });
}

TEST_F(ProgramNewVipTest, StartUpMakesTheDefaultVipOfFourStereoTracks) {
    // Written as a decimal number. The value contains the bit 0x2000, the one the start dialog
    // test below finds set after the choice of an empty project with the record window.
    plat::IniWriteString(ini_.c_str(), "Factors", "Flags", std::to_string(0x2410AC03).c_str());
    SeenRecordDialog rec;
    // The record dialog opens inside Start, so its handler has to be waiting beforehand.
    ExpectRecordDialogNext(&rec);
    Start();
    ui::test::OnNextModalDialog(nullptr);
    ProjektInfo* pi = LastVip();
    // The new project is there to be recorded into: its record dialog opened at start.
    EXPECT_TRUE(rec.seen);
    EXPECT_EQ(rec.caption, " Record Parameter - 1 track active");
    EXPECT_EQ(rec.project, pi);
    ASSERT_NE(pi, nullptr);
    EXPECT_STREQ(pi->pi_Name, "NEW.VIP");
    // The start-up project goes under data/Audio, not into the base directory that SetUp wrote for
    // the New dialog.
    EXPECT_EQ(std::string(pi->pi_Folder), dir_ + "data/Audio/NEW/");
    EXPECT_TRUE(std::filesystem::is_directory(dir_ + "data/Audio/NEW"));
    // Ten seconds at 44100 Hz.
    EXPECT_EQ(pi->pi_Length, 441000);
    EXPECT_EQ(pi->pi_Rate, 44100);
    ASSERT_EQ(TrackCount(pi), 4);
    EXPECT_TRUE(TrackAt(pi, 0)->si_Flags & 0x100);
    EXPECT_FALSE(TrackAt(pi, 1)->si_Flags & 0x100);
    // The default flags 0x14084: time code, fixed vertically, auto save, auto crossfade.
    EXPECT_GE(pi->pi_TimeUnit, 12);
    EXPECT_LE(pi->pi_TimeUnit, 16);
    EXPECT_EQ(pi->pi_FixVertical, 1);
    EXPECT_EQ(pi->pi_AutoFades, 1);
    EXPECT_TRUE(pi->pi_Flags & kPfAutoSave);
    EXPECT_FALSE(pi->pi_Flags & kPfLockRecorded);
    // A project made by the program itself starts out as unchanged.
    EXPECT_EQ(pi->pi_EditCount, 0);
}

// "empty project and record window" in the start dialog: the new project, its record dialog,
// and the setting kept, so the next start does the same without a choice.
TEST_F(ProgramNewVipTest, StartDialogEmptyProjectOpensTheRecordDialogNowAndNextTime) {
    plat::IniWriteString(ini_.c_str(), "Tip", "StartUp", "0");
    SeenRecordDialog rec;
    // Two dialogs come one after the other within Start. The handler for the first installs the
    // one for the second before its click, because that click leads on to the record dialog.
    ui::test::OnNextModalDialog([&rec](HWND tip) {
        ExpectRecordDialogNext(&rec);
        Click(tip, kTipEmptyAndRecord);
    });
    Start();
    ui::test::OnNextModalDialog(nullptr);
    ProjektInfo* pi = LastVip();
    ASSERT_NE(pi, nullptr);
    EXPECT_STREQ(pi->pi_Name, "NEW.VIP");
    EXPECT_TRUE(rec.seen);
    EXPECT_EQ(rec.caption, " Record Parameter - 1 track active");
    EXPECT_EQ(rec.project, pi);
    EXPECT_TRUE(Settings.Flags & 0x2000);
    // Help > Start Wizard closed without a choice: the setting alone makes the next one.
    const size_t before = Vips().size();
    SeenRecordDialog again;
    ui::test::OnNextModalDialog([&again](HWND tip) {
        ExpectRecordDialogNext(&again);
        ui::SendMessage(tip, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33232));
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(Vips().size(), before + 1);
    EXPECT_TRUE(again.seen);
    EXPECT_EQ(again.project, LastVip());
}

// The rules the dialog and the creation share.
TEST(NewVipRules, UnitButtonsAndFlags) {
    // Two rows carry two unit bits to fix which one wins: milliseconds over time code, and bars
    // over samples. Button and unit are separate results: with no unit bit the button falls back
    // to 0, the samples button, but the unit is 7 and not 1.
    struct Case {
        uint32_t flags;
        int32_t button;
        int32_t unit;  // NewVipTimeUnit at time-code setting 5
    } cases[] = {
        {0, 0, 7},                       {kNvfSamples, 0, 1},    {kNvfMilliseconds | kNvfTimeCode, 1, 2},
        {kNvfTimeCode, 2, 12},           {kNvfTimeCodeAlt2, 2, 7}, {kNvfTimeCodeMs, 3, 9},
        {kNvfBars | kNvfSamples, 4, 6},  {kNvfCd, 5, 7},         {kNvfFeet16, 6, 10},
        {kNvfFeet35, 7, 11},             {kNvfHms, 8, 17},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NewVipUnitButton(c.flags), c.button) << std::hex << c.flags;
        EXPECT_EQ(NewVipTimeUnit(c.flags, 5), c.unit) << std::hex << c.flags;
    }
    // The same flag as in the table's time-code row, where setting 5 gave 12: only the setting
    // changes the unit here.
    EXPECT_EQ(NewVipTimeUnit(kNvfTimeCode, 2), 16);
    EXPECT_EQ(NewVipTimeUnit(kNvfTimeCode, 0), 13);
    // Stored: one unit bit, the options, nothing else.
    EXPECT_EQ(NewVipStoredFlags(0xFFFFFFFFu, 3), kNvfOptionBits | kNvfTimeCodeMs);
    // The default flags with their own button, 2, pass through unchanged.
    EXPECT_EQ(NewVipStoredFlags(0x14084, 2), 0x14084u);
}

TEST(NewVipRules, LengthsAndMinutes) {
    EXPECT_EQ(ClampNewVipMinutes(0, 44100), 1);
    EXPECT_EQ(ClampNewVipMinutes(1000, 44100), 760);
    // A minute at 192000 Hz is 11,520,000 samples: 174 minutes make 2,004,480,000, while 175 would
    // make 2,016,000,000 and pass the limit of 0x78000000.
    EXPECT_EQ(ClampNewVipMinutes(1000, 192000), 174);
    EXPECT_EQ(NewVipLengthSamples(2, 192000, 0), int64_t(192000) * 3600);  // beyond 32 bits stays exact
    // The minutes are handed in unclamped here, so the length function has to keep to the limit by
    // itself.
    EXPECT_LE(NewVipLengthSamples(3, 192000, 100000), 0x78000000);
    // A length number outside the known choices falls back to the 441000 samples of the start-up
    // project, whatever the rate and minutes.
    EXPECT_EQ(NewVipLengthSamples(9, 48000, 5), 441000);
}

TEST(NewVipRules, DeviceRunsByNameLength) {
    // The base is the index of the run's first device, and the count is how many follow it, the
    // first not included. Lengths 12, 5, 5, 5, 9 give base 1 and count 2, that is devices 1 to 3.
    // Nine names of length 5 are eight matches, after which names one character longer still
    // belong, so all eleven devices give count 10. Without a run the result is -1 and 0.
    struct Case {
        const char* name;
        std::vector<int32_t> lengths;
        int32_t base, count;
    } cases[] = {
        {"none", {}, -1, 0},
        {"all different", {3, 5, 7}, -1, 0},
        {"run after a system device", {12, 5, 5, 5, 9}, 1, 2},
        {"tenth device one digit longer", {5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6}, 0, 10},
        {"a longer name before eight matches ends the run", {5, 5, 6, 6}, 0, 1},
    };
    for (const Case& c : cases) {
        const DeviceRun r = FindDeviceRun(c.lengths);
        EXPECT_EQ(r.dr_Base, c.base) << c.name;
        EXPECT_EQ(r.dr_Count, c.count) << c.name;
    }
}

}  // namespace
