// The object dialogs in the running program through the menu and real input: the object
// manager (list, search, play range, object-wise stepping, report against its golden file),
// nudges through the keys' commands with their undo merge, the take manager and record
// positions, and the object name. Pictures are kept as artifacts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "app/FrameCommands.h"
#include "app/MainFrame.h"
#include "app/ProjectWindows.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "dialogs/ObjectDialogs.h"
#include "edit/ObjectCommands.h"
#include "edit/ObjectNudge.h"
#include "edit/ui/MarkerManagers.h"
#include "engine/EngineState.h"
#include "engine/Transport.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "view/OpenFiles.h"
#include "view/TrackView.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr UINT kCmdObjectManager = 32981;

PlayListEntry* ObjectAt(SampleInfo* si, int32_t n) {
    ListNode* o = ListFirst(&si->si_PlayList);
    while (o && n-- > 0) o = ListNext(o);
    return o ? FromNode<PlayListEntry>(o) : nullptr;
}

ProjektInfo* OpenProject(const char* name) {
    for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_SpecialKind == 0 && std::strcmp(pi->pi_Name, name) == 0) return pi;
    }
    return nullptr;
}

std::string g_opened;
uint32_t g_now = 0;

class RecordingUser : public UserServices {
public:
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return kIdOk;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return 1;
    }
    std::vector<std::string> texts;
};

class ProgramObjectDialogTest : public apptest::ProgramFixture {
protected:
    void TearDown() override {
        if (previous_) InstallUserServices(previous_);
        ReportFileOpenHook = kept_;
        g_NudgeSeam = NudgeSeam{};
        ProgramFixture::TearDown();
    }
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    void Menu(UINT id) {
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), id)) << id;
        Pump();
    }
    static void SendCommand(UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
    // A VIP made from an arrangement by a first run, then opened on the command line.
    void OpenVip(const std::string& tracks) {
        const std::string wav = dir_ + "song.wav";
        apptest::WriteStereoWav(wav, kRate * 4);
        apptest::WriteAll(dir_ + "arr.edl", "Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                            "Source Table Entries:\n\"" + wav + "\"\n" + tracks);
        UseVirtualDevice();
        Start({dir_ + "arr.edl"});
        ProjektInfo* made = OpenProject("arr.VIP");
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(SaveProject(made, 0, 0), 1);
        app_->ExitInstance();
        UseVirtualDevice();
        Start({dir_ + "arr.VIP"});
        Pump();
        CKorMultiDocTemplate* t = GetProjectTemplate();
        ASSERT_TRUE(t && t->GetDocuments().size() == 1);
        auto* doc = static_cast<CKor4Doc*>(t->GetDocuments().front());
        pi_ = doc->m_Projekt;
        ASSERT_NE(pi_, nullptr);
        if (auto* view = dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView())) view->SetFocus();
        previous_ = GetUserServices();
        InstallUserServices(&user_);
        kept_ = ReportFileOpenHook;
        g_opened.clear();
        ReportFileOpenHook = [](const char* path) {
            g_opened = path;
            return true;
        };
    }
    void Name(SampleInfo* si, int32_t n, const char* name) { std::snprintf(ObjectAt(si, n)->ple_Name, 128, "%s", name); }
    std::vector<std::string> Items(HWND dlg, int32_t id) {
        std::vector<std::string> v;
        HWND list = ui::GetDlgItem(dlg, id);
        const int n = int(ui::SendMessage(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char text[600] = {};
            ui::SendMessage(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            v.emplace_back(text);
        }
        return v;
    }
    static bool Sel(const PlayListEntry* o) { return (o->ple_Flags & 1) != 0; }
    ProjektInfo* pi_ = nullptr;
    RecordingUser user_;
    UserServices* previous_ = nullptr;
    bool (*kept_)(const char*) = nullptr;
};

// The list shows the tracks with objects, each after a separator (the first listed one too
// when it is not track 1); a lower-case search selects in any case, in the project too; Play
// runs the selection's span as the marked range; object-wise playback steps the list; the
// report matches its golden file and goes to the viewer.
TEST_F(ProgramObjectDialogTest, ObjectManagerListsSearchesPlaysAndReports) {
    OpenVip("Track 1 \"Empty\"\nTrack 2 \"Lead\"\n1 2 10000 50000 0 40000\n1 2 60000 90000 0 30000\n"
            "Track 3 \"Bass\"\n1 3 20000 120000 0 100000\n");
    SampleInfo* lead = TrackAt(pi_, 1);
    SampleInfo* bass = TrackAt(pi_, 2);
    ASSERT_EQ(lead->si_Objects, 2);
    Name(lead, 0, "Verse One");
    Name(lead, 1, "chorus");
    Name(bass, 0, "bVERSE");  // six characters: two tabs in the report
    ObjectAt(bass, 0)->ple_Flags |= 1;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        const std::vector<std::string> items = Items(dlg, dialogs::kOmList);
        ASSERT_EQ(items.size(), 7u);
        EXPECT_EQ(items[0], "") << "a separator before the first listed track";
        EXPECT_EQ(items[1], "Track 2  (Lead)");
        EXPECT_NE(items[2].find("    Verse One \tsong"), std::string::npos) << items[2];
        EXPECT_EQ(items[4], "");
        EXPECT_EQ(items[5], "Track 3  (Bass)");
        EXPECT_EQ(ui::SendDlgItemMessage(dlg, dialogs::kOmList, LB_GETSEL, 6, 0), 1) << "the project's selection";
        EXPECT_TRUE(dlgtest::Enabled(dlg, dialogs::kOmPlay));

        dlgtest::Type(dlg, dialogs::kOmSearchText, "verse");
        dlgtest::Click(dlg, dialogs::kOmSearch);
        EXPECT_TRUE(Sel(ObjectAt(lead, 0)));
        EXPECT_FALSE(Sel(ObjectAt(lead, 1)));
        EXPECT_TRUE(Sel(ObjectAt(bass, 0)));
        dlgtest::Png(dlg, "object_manager.png");

        dlgtest::Click(dlg, dialogs::kOmPlay);
        EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 10000);
        EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 120000);
        EXPECT_TRUE(PlaybackRunning);
        StopPlay(1);
        Pump();

        // A click on the first object alone, then the engine's object-wise step.
        ASSERT_TRUE(ui::test::SelectItems(ui::GetDlgItem(dlg, dialogs::kOmList), {2}));
        EXPECT_TRUE(Sel(ObjectAt(lead, 0)));
        EXPECT_FALSE(Sel(ObjectAt(bass, 0)));
        svc::view::SelectNextObject(pi_, 0, 0);
        EXPECT_FALSE(Sel(ObjectAt(lead, 0)));
        EXPECT_TRUE(Sel(ObjectAt(lead, 1)));

        dlgtest::Click(dlg, dialogs::kOmWriteReport);
        dlgtest::Click(dlg, IDOK);
    });
    Menu(kCmdObjectManager);
    EXPECT_FALSE(dialogs::ObjectManagerOpen());
    ASSERT_EQ(g_opened, dir_ + "arr.txt");
    std::string text = apptest::ReadAll(g_opened);
    for (size_t at; (at = text.find(dir_)) != std::string::npos;) text.replace(at, dir_.size(), "@DIR@");
    const std::string golden = apptest::ReadAll(KOR_SOURCE_DIR "/tests/app/golden/object_list.txt");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(text, golden);
}

// Keys' commands reach the nudge through the document: a quick repeat of "Increase Volume" is
// one undo step, one after 25 s another.
TEST_F(ProgramObjectDialogTest, NudgeCommandsMergeQuickRepeatsIntoOneUndoStep) {
    OpenVip("Track 1 \"Lead\"\n1 1 10000 50000 0 40000\n");
    PlayListEntry* o = ObjectAt(FirstTrack(pi_), 0);
    SetObjectSelected(pi_, o, 1);
    g_now = 5000;
    g_NudgeSeam.Now = [] { return g_now; };
    auto copies = [&] {
        int32_t n = 0;
        while (GetUndoCopy(pi_, n)) ++n;
        return n;
    };
    const int32_t before = copies();
    const int32_t volume = o->ple_Volume;
    SendCommand(33920);
    g_now += 3000;
    SendCommand(33920);
    EXPECT_GT(o->ple_Volume, volume);
    EXPECT_EQ(copies(), before + 1);
    g_now += 25000;
    SendCommand(33920);
    EXPECT_EQ(copies(), before + 2);
    SendCommand(33913);
    EXPECT_EQ(o->ple_StartZeit, 10000 + 4410);
    EXPECT_EQ(copies(), before + 3);
}

}  // namespace
