// The range and marker managers in the running program: their menu items on an opened file,
// a range stored through the Range Manager, CD track markers set and the marker list written
// and handed to the desktop through the marker manager, the CD index manager's filter.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "cd/CdMarkers.h"
#include "cd/CdText.h"
#include "controls/FileDialogs.h"
#include "ui/cd/CdImport.h"
#include "../app/DialogInput.h"
#include "controls/Requesters.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "ui/edit/MarkerManagers.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "view/MarkedRange.h"

namespace {

ProjektInfo* Named(const char* name) {
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_SpecialKind == 0 && strcasecmp(pi->pi_Name, name) == 0) return pi;
    }
    return nullptr;
}

std::vector<std::string>& Opened() {
    static std::vector<std::string> v;
    return v;
}

int Lines(HWND dlg, int32_t id) { return int(ui::SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0)); }
void Click(HWND dlg, int32_t id) { ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, id))) << id; }

class ProgramMarkerManagerTest : public apptest::ProgramFixture {
protected:
    void TearDown() override {
        ReportFileOpenHook = kept_;
        apptest::ProgramFixture::TearDown();
    }
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    static void Command(UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
    static bool Enabled(UINT id, std::string* text) {
        bool enabled = false, checked = false;
        EXPECT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), id, &enabled, &checked, text)) << id;
        return enabled;
    }
    ProjektInfo* Open() {
        UseVirtualDevice();
        const std::string wav = dir_ + "song.wav";
        apptest::WriteStereoWav(wav, 44100 * 30);
        Start({wav});
        Pump();
        // The wiring hands reports to the desktop; here they are only noted.
        kept_ = ReportFileOpenHook;
        Opened().clear();
        ReportFileOpenHook = [](const char* path) {
            Opened().push_back(path);
            return true;
        };
        return Named("song.HDP");
    }
    void Next(std::function<void(HWND)> fn) {
        seen_ = false;
        ui::test::OnNextModalDialog([this, fn](HWND dlg) {
            seen_ = true;
            fn(dlg);
            ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
        });
    }
    bool seen_ = false;
    bool (*kept_)(const char*) = nullptr;
};

TEST_F(ProgramMarkerManagerTest, ManagersFromTheMenusOnAnOpenedFile) {
    ProjektInfo* pi = Open();
    ASSERT_NE(pi, nullptr);
    std::string text;
    EXPECT_TRUE(Enabled(32924, &text));
    EXPECT_EQ(text, "&Range Manager...");
    EXPECT_TRUE(Enabled(32923, &text));
    EXPECT_EQ(text, "&Marker Manager...");
    EXPECT_TRUE(Enabled(33382, &text));

    // The Range Manager stores the marked range under the name asked for.
    SetMarkedRange(pi, 1000, 5000);
    Next([](HWND dlg) {
        ui::test::OnNextModalDialog([](HWND name) {
            ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(name, kNameEditId), "Hook"));
            ui::test::ClickControl(ui::GetDlgItem(name, IDOK));
        });
        Click(dlg, kRmNewId);
    });
    Command(32924);
    EXPECT_TRUE(seen_);
    const PlayListEntry* hook = FindRangeByName(pi, "Hook");
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook->ple_SourceStart, 1000);
    EXPECT_EQ(hook->ple_SourceEnd, 5000);

    // The marker manager: a CD track at 10 s brings track 1 at the start; a plain marker; the
    // list is written beside the file and handed over.
    SetMarkedRange(pi, 441000, 441000);
    Next([](HWND dlg) {
        Click(dlg, kMmNewTrackId);
        Click(dlg, kMmNewMarkerId);
        EXPECT_EQ(Lines(dlg, kMmListId), 3);
        Click(dlg, kMmExportId);
    });
    Command(32923);
    EXPECT_TRUE(seen_);
    EXPECT_EQ(CountCdMarkers(pi, 1), 2);
    // Our own report there already: the user is asked; "New File Name" takes the next number.
    std::string path, question;
    ui::test::OnNextModalDialog([&](HWND ask) {
        char buf[1200] = "";
        ui::GetWindowText(ui::GetDlgItem(ask, controls::kReqTextId), buf, sizeof buf);
        question = buf;
        ui::test::ClickControl(ui::GetDlgItem(ask, IDCANCEL));
    });
    EXPECT_EQ(ExportMarkerList(pi, 0, nullptr, &path), 1) << path << " " << GetProjektFilePath(pi);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_NE(question.find("song.txt\nWould you like to overwrite"), std::string::npos) << question;
    EXPECT_EQ(path.substr(path.size() - 10), "song01.txt");
    ASSERT_EQ(Opened().size(), 2u);
    std::ifstream in(Opened()[0], std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    EXPECT_NE(body.str().find("T: 2 \t"), std::string::npos) << body.str();
    EXPECT_EQ(Opened()[0].substr(Opened()[0].size() - 8), "song.txt");

    // The CD index manager shows the track markers only.
    Next([](HWND dlg) { EXPECT_EQ(Lines(dlg, kMmListId), 2); });
    Command(33382);
    EXPECT_TRUE(seen_);
}

// "CD Text" from the marker manager: the page of the selected track, nothing stored for an
// untouched page, the disc and track items stored page by page, and a ".cdt" file saved and
// read back through the dialog's own buttons.
TEST_F(ProgramMarkerManagerTest, CdTextFromTheManagerEditsDiscAndTracksWithCdtFiles) {
    using dlgtest::Text;
    ProjektInfo* pi = Open();
    ASSERT_NE(pi, nullptr);
    PlayListEntry* t1 = nullptr;
    PlayListEntry* t2 = nullptr;
    ASSERT_TRUE(SetCdMarker(pi, kCdTrack, "First", 0, 1, 0, 1, 0, &t1));
    ASSERT_TRUE(SetCdMarker(pi, kCdTrack, "", 441000, 1, 0, 1, 0, &t2));
    RenumberCdMarkers(pi);
    ASSERT_EQ(t2->ple_Group, 2);
    auto manager = [&](std::function<void(HWND)> inCdText) {
        Next([&](HWND dlg) {
            ASSERT_TRUE(dlgtest::Enabled(dlg, kMmCdTextId));
            ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kMmListId), 1));
            bool shown = false;
            ui::test::OnNextModalDialog([&](HWND cdt) {
                shown = true;
                inCdText(cdt);
            });
            Click(dlg, kMmCdTextId);
            EXPECT_TRUE(shown);
        });
        Command(32923);
        EXPECT_TRUE(seen_);
    };

    // An untouched page creates nothing.
    manager([](HWND cdt) {
        EXPECT_EQ(Text(cdt, kCtPageLabelId), "Track 2");
        EXPECT_EQ(Text(cdt, kCtTitleId), "");
        EXPECT_FALSE(dlgtest::Enabled(cdt, kCtNextId));
        EXPECT_TRUE(dlgtest::Enabled(cdt, kCtPrevId));
        EXPECT_FALSE(dlgtest::Enabled(cdt, kCtGenreId));
        Click(cdt, IDOK);
    });
    EXPECT_EQ(t2->ple_CdText, nullptr);
    EXPECT_EQ(pi->pi_CdData, nullptr);
    EXPECT_FALSE(pi->pi_Flags & kPfCdText);

    const std::string folder = dir_ + "cdt";
    std::filesystem::create_directories(folder);
    manager([&](HWND cdt) {
        dlgtest::TypeText(cdt, kCtPerformerId, "Perf Two");
        Click(cdt, kCtPrevId);
        EXPECT_EQ(Text(cdt, kCtPageLabelId), "Track 1");
        EXPECT_EQ(Text(cdt, kCtTitleId), "First");
        EXPECT_EQ(Text(cdt, kCtPerformerId), "");
        dlgtest::TypeText(cdt, kCtTitleId, std::string(130, 'x'));
        // The list: "Disc" and one line per track.
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(cdt, kCtListId), 0));
        EXPECT_EQ(Text(cdt, kCtPageLabelId), "Disc");
        EXPECT_TRUE(dlgtest::Enabled(cdt, kCtGenreId));
        dlgtest::TypeText(cdt, kCtTitleId, "Album");
        dlgtest::TypeText(cdt, kCtDiscIdId, "D-1");
        dlgtest::Choose(cdt, kCtGenreId, 2);
        dlgtest::Png(cdt, "cd_text_disc.png");
        ui::test::OnNextModalDialog([&](HWND file) {
            dlgtest::TypeText(file, controls::kFileFolderId, folder);
            dlgtest::TypeText(file, controls::kFileNameId, "album");
            Click(file, IDOK);
        });
        Click(cdt, kCtSaveId);
        ui::test::OnNextModalDialog(nullptr);
        Click(cdt, IDOK);
    });
    ASSERT_NE(t2->ple_CdText, nullptr);
    EXPECT_EQ(CdTextField(t2->ple_CdText, kCdtPerformer), "Perf Two");
    EXPECT_EQ(std::string(t1->ple_Name), std::string(127, 'x'));
    EXPECT_EQ(CdDiscTitle(pi), "Album");
    EXPECT_TRUE(pi->pi_Flags & kPfCdText);
    int32_t genre = -1;
    std::memcpy(&genre, pi->pi_CdData + kCdtGenre, 4);
    EXPECT_EQ(genre, 3);
    std::ifstream in(folder + "/album.cdt");
    std::stringstream body;
    body << in.rdbuf();
    for (const char* s : {"[Track0]", "TrackTitle=Album", "DiscID=D-1", "GenreCode=3", "[Track2]", "Performer=Perf Two"})
        EXPECT_NE(body.str().find(s), std::string::npos) << s << "\n" << body.str();

    // Loading over emptied items brings them back; the names stay.
    std::memset(t2->ple_CdText, 0, kCdtTrackRecordBytes);
    manager([&](HWND cdt) {
        ui::test::OnNextModalDialog([&](HWND file) {
            dlgtest::TypeText(file, controls::kFileFolderId, folder);
            dlgtest::TypeText(file, controls::kFileNameId, "album.cdt");
            Click(file, IDOK);
        });
        Click(cdt, kCtLoadId);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(Text(cdt, kCtPerformerId), "Perf Two");
        Click(cdt, IDCANCEL);
    });
    EXPECT_EQ(CdTextField(t2->ple_CdText, kCdtPerformer), "Perf Two");
    EXPECT_EQ(std::string(t1->ple_Name), std::string(127, 'x'));
}

}  // namespace
