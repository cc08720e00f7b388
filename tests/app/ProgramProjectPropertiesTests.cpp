// The project properties in the running program: the three pages from their commands, the
// page strip, the options applied on OK only, the comment file's rules and the INFO texts'
// global store, driven like a user. Pictures go to the artifacts folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "controls/MessageBoxes.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/RangeLists.h"
#include "edit/VipViews.h"
#include "core/OpenProjekts.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/SampleFile.h"
#include "core/SampleLifecycle.h"
#include "project/ObjectValues.h"
#include "project/ProjectFile.h"
#include "view/OpenFiles.h"
#include "view/RangeLists.h"
#include "core/ProjektTexts.h"
#include "core/services/CdService.h"
#include "core/services/SettingsService.h"
#include "dialogs/ProjectDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/TypeKeys.h"
#include "platform/ui/Window.h"

namespace {

using namespace dlgtest;

std::string FileBytes(const std::string& path) { return apptest::ReadAll(path); }

class ProgramProjectPropertiesTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        Start();
        doc_ = apptest::NewRamProject(app_, "props.RAP", dir_, name_, folder_, sizeof name_);
        ASSERT_NE(doc_, nullptr);
        pi_ = doc_->m_Projekt;
        asc_ = dir_ + "props.ASC";
    }
    void TearDown() override {
        svc::cd::Patch().IsPathOnCdRom = nullptr;
        ProgramFixture::TearDown();
    }
    // Runs the project command with fn answering its page; false when no page came.
    bool Run(UINT id, const std::function<void(HWND)>& fn) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
        });
        ui::SendMessage(doc_->m_Frame->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        ui::PumpPendingMessages();
        ui::test::OnNextModalDialog(nullptr);
        return seen;
    }
    // The message a refused value gives, answered.
    std::string ExpectMessage(HWND dlg, int32_t id, const char* typed) {
        std::string message;
        ui::test::OnNextModalDialog([&](HWND box) {
            message = Text(box, controls::kBoxTextId);
            Click(box, IDOK);
        });
        Type(dlg, id, typed);
        Click(dlg, IDOK);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_TRUE(ui::IsWindow(dlg)) << typed;
        return message;
    }
    CKor4Doc* doc_ = nullptr;
    ProjektInfo* pi_ = nullptr;
    char name_[64], folder_[512];
    std::string asc_;
};

TEST_F(ProgramProjectPropertiesTest, CommandsOpenTheirPagesAndTheStripMovesBetweenThem) {
    const struct { UINT command; const char* caption; const char* png; } pages[] = {
        {kCmdProjectInfo, "Project Info", "project_info.png"},
        {kCmdTextComments, "Project Info", nullptr},
        {kCmdProjectStatus, "Project Status", "project_status.png"},
        {kCmdProjectOptions, "Project Options", "project_options.png"},
    };
    for (const auto& p : pages)
        ASSERT_TRUE(Run(p.command, [&](HWND dlg) {
            EXPECT_EQ(Caption(dlg), p.caption);
            // A wave project has no mixer: four page buttons.
            EXPECT_FALSE(Visible(dlg, kPpPageMixer));
            EXPECT_TRUE(Visible(dlg, kPpPageStatus));
            EXPECT_EQ(Checked(dlg, kPpPageInfo), std::string(p.caption) == "Project Info");
            if (p.png) Png(dlg, p.png);
            Click(dlg, IDCANCEL);
        })) << p.caption;

    // "Status" on the Info page ends it as OK and the posted command opens the Status page.
    std::string second;
    ASSERT_TRUE(Run(kCmdProjectInfo, [&](HWND dlg) {
        Type(dlg, kPpInam, "Strip");
        ui::test::OnNextModalDialog([&](HWND next) {
            second = Caption(next);
            Click(next, IDCANCEL);
        });
        Click(dlg, kPpPageStatus);
    }));
    ui::PumpPendingMessages();
    EXPECT_EQ(second, "Project Status");
    ASSERT_NE(pi_->pi_InfoTexts[0], nullptr);
    EXPECT_STREQ(pi_->pi_InfoTexts[0], "Strip");
    // The page's own button stays checked and closes nothing.
    ASSERT_TRUE(Run(kCmdProjectStatus, [&](HWND dlg) {
        Click(dlg, kPpPageStatus);
        EXPECT_TRUE(ui::IsWindow(dlg));
        EXPECT_TRUE(Checked(dlg, kPpPageStatus));
        EXPECT_EQ(Text(dlg, kPpStName), "props.RAP");
        // A wave project without takes offers "Take1"; it is made on OK only.
        EXPECT_TRUE(Visible(dlg, kPpStTakes));
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(pi_->pi_Ranges, 0);
    ASSERT_TRUE(Run(kCmdProjectStatus, [&](HWND dlg) { Click(dlg, IDOK); }));
    EXPECT_EQ(pi_->pi_Ranges, 1);
}

TEST_F(ProgramProjectPropertiesTest, OptionsChangeTheProjectOnOkOnly) {
    pi_->pi_Snap.ps_SnapMode = 4;
    pi_->pi_Tempo = 100.0;
    pi_->pi_State |= 0x1000;  // autosave active
    pi_->pi_RangeInfo.ri_Left = 50000, pi_->pi_RangeInfo.ri_Right = 138200;
    ASSERT_TRUE(Run(kCmdProjectOptions, [&](HWND dlg) {
        EXPECT_TRUE(Checked(dlg, kPpSnapBars));
        EXPECT_TRUE(Checked(dlg, kPpAutosave));
        EXPECT_TRUE(Checked(dlg, kPpRate44100));
        // Typing a tempo, getting one from the range, another rate: all forgotten by Cancel.
        Type(dlg, kPpBpm, "90");
        Click(dlg, kPpGetBpm);
        Click(dlg, kPpRate96000);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(pi_->pi_Snap.ps_SnapMode, 4);
    EXPECT_DOUBLE_EQ(pi_->pi_Tempo, 100.0);
    EXPECT_EQ(pi_->pi_Snap.ps_GridSpacing, 0.0);
    EXPECT_EQ(pi_->pi_Rate, 44100);

    // 88200 samples from 50000 as 4 beats: 22050 samples a beat, 120 BPM, offset 5900.
    ASSERT_TRUE(Run(kCmdProjectOptions, [&](HWND dlg) {
        EXPECT_FALSE(Enabled(dlg, kPpSnapRange)) << "no grid yet";
        Type(dlg, kPpBeats, "4");
        Click(dlg, kPpGetBpm);
        EXPECT_EQ(std::stod(Text(dlg, kPpBpm)), 120.0);
        EXPECT_TRUE(Enabled(dlg, kPpSnapRange));
        // "1" is no tempo: the dialog keeps 120 while typing, and OK refuses it.
        const std::string message = ExpectMessage(dlg, kPpBpm, "1");
        EXPECT_NE(message.find("above 1 up to 999"), std::string::npos) << message;
        Type(dlg, kPpBpm, "120");
        // 96000 from its button: the bar at its top; a typed 250000 is 192000.
        Click(dlg, kPpRate96000);
        EXPECT_EQ(ui::SendDlgItemMessage(dlg, kPpRateBar, SBM_GETPOS, 0, 0), 0);
        EXPECT_EQ(Text(dlg, kPpRateEdit), "96000");
        Png(dlg, "project_options_bpm.png");
        Type(dlg, kPpRateEdit, "250000");
        EXPECT_EQ(Text(dlg, kPpRateEdit), "192000");
        EXPECT_FALSE(Checked(dlg, kPpRate96000));
        EXPECT_NE(ExpectMessage(dlg, kPpRateEdit, "3000").find("between 6000 and 192000"), std::string::npos);
        Type(dlg, kPpRateEdit, "192000");
        for (const char* bad : {"0", "100"}) EXPECT_FALSE(ExpectMessage(dlg, kPpNumerator, bad).empty()) << bad;
        Type(dlg, kPpNumerator, "3");
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(pi_->pi_Snap.ps_SnapMode, 3);
    EXPECT_EQ(pi_->pi_Snap.ps_GridSpacing, 22050.0);
    EXPECT_DOUBLE_EQ(pi_->pi_Tempo, 120.0);
    EXPECT_EQ(pi_->pi_Snap.ps_GridOrigin, 5900);
    EXPECT_EQ(pi_->pi_Rate, 192000);
    EXPECT_EQ(pi_->pi_TimeSigNum, 3);
    EXPECT_NE(pi_->pi_State & 0x1000, 0u) << "autosave stays as shown";
}

TEST_F(ProgramProjectPropertiesTest, CommentFileFollowsItsRules) {
    auto writeComment = [&](const char* text) {
        return Run(kCmdProjectInfo, [&](HWND dlg) {
            ui::SetWindowText(ui::GetDlgItem(dlg, kPpCommentText), text);
            Click(dlg, IDOK);
        });
    };
    // An empty text makes no file; text makes one with its zero; empty again keeps one zero.
    ASSERT_TRUE(writeComment(""));
    EXPECT_FALSE(std::filesystem::exists(asc_));
    ASSERT_TRUE(writeComment("line one\nline two"));
    EXPECT_EQ(FileBytes(asc_), std::string("line one\nline two") + '\0');
    ASSERT_TRUE(Run(kCmdProjectInfo, [&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kPpCommentText), "line one\nline two");
        Click(dlg, IDCANCEL);
    }));
    ASSERT_TRUE(writeComment(""));
    EXPECT_EQ(FileBytes(asc_), std::string(1, '\0'));

    // A file longer than the dialog holds opens read-only and OK leaves it whole.
    const std::string longText(40000, 'x');
    apptest::WriteAll(asc_, longText);
    ASSERT_TRUE(Run(kCmdProjectInfo, [&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kPpCommentText).size(), 31999u);
        EXPECT_TRUE(Checked(dlg, kPpReadOnly));
        EXPECT_FALSE(Enabled(dlg, kPpReadOnly));
        Png(dlg, "project_info_long_comment.png");
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(FileBytes(asc_), longText);

    // A project on an optical disc never writes its comment.
    std::filesystem::remove(asc_);
    svc::cd::Patch().IsPathOnCdRom = [](const char*) { return int32_t(1); };
    ASSERT_TRUE(writeComment("on disc"));
    EXPECT_FALSE(std::filesystem::exists(asc_));
}

TEST_F(ProgramProjectPropertiesTest, InfoTextsGoToAndComeFromTheGlobalStore) {
    // Without a global store a text comes back as the dialog last exchanged it.
    SetInfoText(pi_, 6, "Tech");
    ASSERT_TRUE(Run(kCmdProjectInfo, [&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kPpItch), "Tech");
        Type(dlg, kPpItch, "typed");
        Click(dlg, kPpGetGlobal);
        EXPECT_EQ(Text(dlg, kPpItch), "Tech");
        Type(dlg, kPpIart, "Band");
        Type(dlg, kPpIcop, "2026");
        Click(dlg, kPpSetGlobal);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(pi_->pi_InfoTexts[8], nullptr) << "Cancel keeps the project's texts";
    char value[64];
    svc::settings::IniGetString("Infos", "IART", "-", value, sizeof value);
    EXPECT_STREQ(value, "Band");
    svc::settings::IniGetString("Infos", "ISBJ", "-", value, sizeof value);
    EXPECT_STREQ(value, "");

    // Get Global replaces the texts by the stored ones; OK puts them into the project.
    ASSERT_TRUE(Run(kCmdProjectInfo, [&](HWND dlg) {
        Type(dlg, kPpIart, "typed");
        Click(dlg, kPpGetGlobal);
        EXPECT_EQ(Text(dlg, kPpIart), "Band");
        EXPECT_EQ(Text(dlg, kPpIcop), "2026");
        Png(dlg, "project_info_global.png");
        Click(dlg, IDOK);
    }));
    ASSERT_NE(pi_->pi_InfoTexts[8], nullptr);
    EXPECT_STREQ(pi_->pi_InfoTexts[8], "Band");
    EXPECT_STREQ(pi_->pi_InfoTexts[7], "2026");
    EXPECT_STREQ(pi_->pi_InfoTexts[6], "Tech");
}

// A project saved flagged "Show on start" opens on its Info page; its INFO texts and its
// time-code offset came back from the file, and the take's time shows with the offset.
TEST_F(ProgramProjectPropertiesTest, ShowOnStartOpensTheInfoPageOfTheSavedProject) {
    ASSERT_TRUE(Run(kCmdProjectInfo, [&](HWND dlg) {
        Type(dlg, kPpInam, "Saved title");
        Click(dlg, kPpShowOnStart);
        Click(dlg, IDOK);
    }));
    EXPECT_NE(pi_->pi_State & 0x8, 0u);
    pi_->pi_SmpteOffset = 3600000;
    const std::string path = dir_ + "saved.RAP";
    ASSERT_EQ(SaveProjektFile(pi_, path.c_str(), 0, kOfCreate | kOfReadWrite), 1);

    std::string caption, title;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        caption = Caption(dlg);
        title = Text(dlg, kPpInam);
        Click(dlg, IDCANCEL);
    });
    ProjektInfo* opened = OpenFileByPath(path.c_str(), 1, 1, nullptr, nullptr, 1);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(caption, "Project Info");
    EXPECT_EQ(title, "Saved title");
    EXPECT_EQ(opened->pi_SmpteOffset, 3600000);
}

// A take's time shows relative to the sync time-code origin and goes back 64-bit on OK.
TEST_F(ProgramProjectPropertiesTest, TakeTimesShowAndStoreAgainstTheSyncOrigin) {
    pi_->pi_TimeUnit = 1;
    RangeRequest rq{0, 4410, 0, 0, "Take A", 1};
    PlayListEntry* take = NewRangeEntry(pi_, rq);
    ASSERT_NE(take, nullptr);
    take->ple_Flags2 |= kRangeTimeStamped;
    const int64_t far = int64_t(1) << 33;  // past 32 bits
    SetRangeTimeStamp(take, far + 100000);
    const int64_t savedOrigin = DefaultTimeCodeOriginMillis;
    DefaultTimeCodeOriginMillis = 1000;  // 44100 samples
    std::string shown;
    ASSERT_TRUE(Run(kCmdProjectStatus, [&](HWND dlg) {
        shown = Text(dlg, kPpStTakes);
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(shown, "Take A");
    EXPECT_EQ(RangeTimeStamp(take), far + 100000) << "an untouched time stays as it was";
    SetRangeTimeStamp(take, 100000);
    ASSERT_TRUE(Run(kCmdProjectStatus, [&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kPpStTakeTime), "55.900");
        Type(dlg, kPpStTakeTime, "60000");
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(RangeTimeStamp(take), 60000 + 44100);
    DefaultTimeCodeOriginMillis = savedOrigin;
}

// A VIP of two wave files: the Status page lists both with their sizes, counts its objects,
// and the strip keeps its mixer button.
class ProgramVipStatusTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        apptest::WriteStereoWav(dir_ + "a.wav", 44100);
        apptest::WriteStereoWav(dir_ + "b.wav", 88200);
        // Wave files keep windows of their own (the plain wave view), whatever the workspaces say.
        plat::IniWriteString(ini_.c_str(), "Factors", "Flags3", std::to_string(0x40000000).c_str());
        Start({dir_ + "a.wav", dir_ + "b.wav"});
        std::vector<ProjektInfo*> waves;
        for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) waves.push_back(FromNode<ProjektInfo>(n));
        ASSERT_EQ(waves.size(), 2u);
        std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
        apptest::NewRamVip(app_, name_, folder_, 1, 88200);
        vip_ = GlobalNewProjekt;
        ASSERT_NE(vip_, nullptr);
        for (size_t i = 0; i < waves.size(); ++i) {
            PlayListEntry* ple = CreatePlayListEntry("TEST", __LINE__);
            ple->ple_PI = waves[i];
            ple->ple_SI = FirstTrack(waves[i]);
            LockSample(ple->ple_SI);
            ple->ple_StartZeit = int32_t(i) * 44100;
            ple->ple_EndZeit = ple->ple_AltEnd = ple->ple_StartZeit + 22050;
            ple->ple_SourceEnd = 22050;
            ObjectChanged(ple, 3, 0x20000);
            InsertObjectSorted(ple, FirstTrack(vip_));
        }
        ui::PumpPendingMessages();
    }
    ProjektInfo* vip_ = nullptr;
    char name_[260] = "mix.VIP", folder_[260] = "";
};

// Destructive Mode of a wave file's project: a click then Cancel switches nothing.
TEST_F(ProgramVipStatusTest, DestructiveModeClickedThenCancelledSwitchesNothing) {
    auto views = [] {
        int n = 0;
        for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v))
            n += (FromNode<ProjektInfo>(v)->pi_State & kPsVipView) ? 1 : 0;
        return n;
    };
    ProjektInfo* wave = FromNode<ProjektInfo>(ListFirst(&Global->sb_ProjektList));
    CKor4Doc* doc = FindProjectDocument(wave);
    ASSERT_NE(doc, nullptr) << "the wave file has a window of its own";
    const int before = views();
    auto run = [&](int32_t button) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            EXPECT_TRUE(Checked(dlg, kPpDestructive));
            EXPECT_TRUE(Enabled(dlg, kPpDestructive));
            EXPECT_FALSE(Enabled(dlg, kPpCdArrangement));
            Click(dlg, kPpDestructive);
            Click(dlg, button);
        });
        ui::SendMessage(doc->m_Frame->Handle(), WM_COMMAND, MAKEWPARAM(kCmdProjectOptions, 0), 0);
        ui::PumpPendingMessages();
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_TRUE(seen);
    };
    run(IDCANCEL);
    EXPECT_EQ(views(), before);
    EXPECT_EQ(FindProjectDocument(wave), doc);
}

TEST_F(ProgramVipStatusTest, StatusListsTheUsedWaveProjectsWithTheirSizes) {
    CKor4Doc* doc = FindProjectDocument(vip_);
    ASSERT_NE(doc, nullptr);
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        EXPECT_EQ(Caption(dlg), "Project Status");
        EXPECT_TRUE(Visible(dlg, kPpPageMixer));
        EXPECT_FALSE(Visible(dlg, kPpStTakes)) << "takes belong to wave projects";
        EXPECT_EQ(Text(dlg, kPpStObjects), "2");
        ASSERT_EQ(ui::SendDlgItemMessage(dlg, kPpStList, LB_GETCOUNT, 0, 0), 2);
        for (int i = 0; i < 2; ++i) {
            char line[600] = "";
            ui::SendDlgItemMessage(dlg, kPpStList, LB_GETTEXT, WPARAM(i), LPARAM(line));
            EXPECT_NE(std::string(line).find(dir_), std::string::npos) << line;
            EXPECT_NE(std::string(line).find(" MB)"), std::string::npos) << line;
        }
        EXPECT_NE(Text(dlg, kPpStSpace).find(" MB"), std::string::npos);
        Png(dlg, "project_status_vip.png");
        Click(dlg, IDCANCEL);
    });
    ui::SendMessage(doc->m_Frame->Handle(), WM_COMMAND, MAKEWPARAM(kCmdProjectStatus, 0), 0);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_TRUE(seen);
}

}  // namespace
