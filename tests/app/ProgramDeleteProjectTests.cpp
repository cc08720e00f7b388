// "Delete project" in the running program, on VIP files whose source lists name files in the
// project's own folder, borrowed ones, moved ones and names that try to reach outside.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "controls/units/TimeUnits.h"
#include "core/SampleInfo.h"
#include "dialogs/ProjectDialogs.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TypeKeys.h"
#include "platform/ui/Window.h"
#include "app/doc/RecentFiles.h"
#include "support/TestPaths.h"
#include "DialogInput.h"

namespace fs = std::filesystem;

namespace {

using dlgtest::Png;

// Builds a folder tree of sample files, opens the delete dialog on a VIP that names them, and
// checks which files are listed, which are ticked and which are gone from disk afterwards. The
// fixture writes the files and starts the program first; Run then sends the menu command and
// passes the dialog to the test's lambda, where ComboEntries and Rows read its controls. A hook
// for a dialog has to be set before the click or command that opens it, because the results are
// checked straight after that call. Everything lives under root_, so expected paths are built by
// plain appending.
struct Source {
    std::string folder, name, fullPath;
};

// Packs one RIFF chunk: four id characters, the data size with its low byte first, then the data.
// The id must have at least four characters, since exactly four are read.
std::string Chunk(const char* id, const std::string& data) {
    std::string c(id, 4);
    const uint32_t n = uint32_t(data.size());
    for (int i = 0; i < 4; ++i) c.push_back(char((n >> (8 * i)) & 0xFF));
    c += data;
    // Chunks start on even offsets. The pad byte is not counted in the size: three data bytes give
    // a size of 3 and a chunk of 12 bytes.
    if (n & 1) c.push_back('\0');
    return c;
}

// A VIP file as far as the dialog reads it: the kind chunk and the source list.
void WriteVip(const std::string& path, const std::vector<Source>& sources) {
    std::string files;
    for (const Source& s : sources) {
        // A record has a fixed 520 bytes, with the folder at 0, the name at 130 and the full path
        // at 260. The zero fill and the copy limits leave a terminating zero in each field even
        // when a string is cut.
        std::string r(520, '\0');
        std::memcpy(&r[0], s.folder.data(), std::min<size_t>(s.folder.size(), 129));
        std::memcpy(&r[130], s.name.data(), std::min<size_t>(s.name.size(), 127));
        std::memcpy(&r[260], s.fullPath.data(), std::min<size_t>(s.fullPath.size(), 259));
        files += Chunk("file", r);
    }
    // Inner chunks are finished before they are wrapped, so each outer size already covers them.
    // The four letters TOLM and phys are the form and list types that open the two bodies.
    apptest::WriteAll(path, Chunk("RIFF", "TOLM" + Chunk("SVIP", std::string(80, '\0')) + Chunk("LIST", "phys" + files)));
}


// Keeps the order of the box, which the tests compare as well. The text message carries no buffer
// size, so an entry must fit in 511 characters.
std::vector<std::string> ComboEntries(HWND dlg) {
    std::vector<std::string> out;
    HWND combo = ui::GetDlgItem(dlg, kDpProject);
    const int n = int(ui::SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char text[512] = "";
        ui::SendMessage(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
        out.push_back(text);
    }
    return out;
}

struct Row {
    std::string path;
    bool checked;
    bool operator==(const Row& o) const { return path == o.path && checked == o.checked; }
};
// Has to stay in the namespace of Row, where the test framework looks it up; a failed comparison
// then prints lines such as "[x] path".
void PrintTo(const Row& r, std::ostream* os) { *os << (r.checked ? "[x] " : "[ ] ") << r.path; }

// The path is read from column 1 and the tick separately, from top to bottom, so comparing the
// result also checks the sorting.
std::vector<Row> Rows(HWND dlg) {
    std::vector<Row> out;
    HWND list = ui::GetDlgItem(dlg, kDpFileList);
    for (int i = 0; i < ui::ListView_GetItemCount(list); ++i)
        out.push_back({ui::ListView_GetItemText(list, i, 1), ui::ListView_GetCheckState(list, i)});
    return out;
}

class ProgramDeleteProjectTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // Links in the temporary folder's own path are resolved here, so that paths resolved by
        // the dialog equal those built from root_. The slash is added because canonical returns
        // the folder without one.
        root_ = fs::canonical(dir_).string() + "/";
        proj_ = root_ + "proj/";
        for (const char* f : {"proj", "borrowed", "victim", "old"}) fs::create_directories(root_ + f);
        for (const char* f : {"proj/own.wav", "proj/song.WAV", "proj/moved.wav", "proj/open.wav", "borrowed/b.wav",
                              "victim/t.wav", "victim/abs.wav", "victim/linked.wav", "outside.wav"})
            apptest::WriteWav(root_ + f, 4410);
        // Companions of song.WAV and own.wav under the same base names. The dialog never lists
        // them, yet they must go together with their audio file.
        for (const char* f : {"proj/song.HDP", "proj/song.H0", "proj/own.HDP"}) apptest::WriteAll(root_ + f, "x");
        // The link lies in the project folder but its target does not. The dialog shows the target
        // unticked, and both must survive.
        fs::create_symlink(root_ + "victim/linked.wav", proj_ + "link.wav");
        vip_ = proj_ + "song.VIP";
        // Eleven entries lead to seven rows: the name with a separator, the file that is no
        // sample, the one in use and the missing one drop out.
        WriteVip(vip_, {
                           {proj_, "own.wav", ""},
                           {root_ + "borrowed/", "b.wav", ""},
                           {proj_, "song.hdp", ""},                  // the HD project's audio file
                           {root_ + "gone/", "moved.wav", ""},       // moved: found in the project folder
                           {proj_, "../outside.wav", ""},            // a separator in the name
                           {proj_ + "../victim/", "t.wav", ""},      // ".." resolved: not the own folder
                           {"", "x.wav", root_ + "victim/abs.wav"},  // a full path elsewhere
                           {"", "passwd", "/etc/passwd"},            // no sample file
                           {proj_, "link.wav", ""},                  // a link leading out
                           {proj_, "open.wav", ""},                  // used by an open project
                           {proj_, "missing.wav", ""},
                       });
        apptest::WriteAll(proj_ + "song_bak.VIP", "backup");
        // The files must exist before the start, as open.wav is loaded from the command line and
        // is thereby in use when the dialog looks at it.
        Start({proj_ + "open.wav"});
    }
    // Returns whether a dialog appeared. Tests assert this, since otherwise the checks inside
    // their lambda could be skipped unnoticed.
    bool Run(const std::function<void(HWND)>& fn) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
        });
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kCmdDeleteProject, 0), 0);
        ui::PumpPendingMessages();
        // Drops a hook that was not used; it refers to locals of this call and must not fire for a
        // later dialog.
        ui::test::OnNextModalDialog(nullptr);
        return seen;
    }
    std::string root_, proj_, vip_;
};

TEST_F(ProgramDeleteProjectTest, ListsOnlyRealSampleFilesAndDeletesTheCheckedOnes) {
    // Recent entries: other kinds are not offered, a name without extension is offered as a VIP.
    for (const std::string& p : {root_ + "x.hdp", root_ + "noext", vip_}) GetRecentFileList()->Add(p.c_str());
    ASSERT_TRUE(Run([&](HWND dlg) {
        // The entry added last comes first.
        EXPECT_EQ(ComboEntries(dlg), (std::vector<std::string>{vip_, root_ + "noext.VIP"}));
        // The ticked files of the own folder come before the others. The entry song.hdp appears as
        // song.WAV, with the spelling found on disk, and link.wav appears as its target.
        const std::vector<Row> expected = {
            {proj_ + "moved.wav", true},
            {proj_ + "song.WAV", true},
            {proj_ + "own.wav", true},
            {root_ + "borrowed/b.wav", false},
            {root_ + "victim/t.wav", false},
            {root_ + "victim/abs.wav", false},
            {root_ + "victim/linked.wav", false},
        };
        EXPECT_EQ(Rows(dlg), expected);
        char totals[200] = "", a[64], b[64];
        ui::GetDlgItemText(dlg, kDpTotals, totals, sizeof totals);
        // Each size is cut to whole kilobytes before the sum. A file of 8864 bytes would count as
        // 8 KB, giving 56 KB for the seven rows and 24 KB for the three ticked ones. This works
        // with one size because all the files are written with the same length.
        const int64_t kb = fs::file_size(proj_ + "own.wav") / 1024;
        EXPECT_EQ(std::string(totals), std::string(" Total memory requirement: ") + FormatByteSize(a, 7 * kb * 1024, 64) +
                                           "   to delete: " + FormatByteSize(b, 3 * kb * 1024, 64));
        Png(dlg, "delete_project_dialog.png");

        // The confirmation lists the project and the checked files; Cancel deletes nothing.
        std::vector<std::string> confirmed;
        ui::test::OnNextModalDialog([&](HWND box) {
            HWND lb = ui::GetDlgItem(box, kDpFileList);
            for (int i = 0; i < int(ui::SendMessage(lb, LB_GETCOUNT, 0, 0)); ++i) {
                char line[512] = "";
                ui::SendMessage(lb, LB_GETTEXT, WPARAM(i), LPARAM(line));
                confirmed.push_back(line);
            }
            Png(box, "delete_project_warning.png");
            ui::test::ClickControl(ui::GetDlgItem(box, IDCANCEL));
        });
        ui::test::ClickControl(ui::GetDlgItem(dlg, kDpDelete));
        // The project comes first, then the ticked rows in list order; unticked rows do not
        // appear.
        EXPECT_EQ(confirmed, (std::vector<std::string>{vip_, proj_ + "moved.wav", proj_ + "song.WAV", proj_ + "own.wav"}));
        EXPECT_TRUE(fs::exists(vip_));

        ui::test::OnNextModalDialog([](HWND box) { ui::test::ClickControl(ui::GetDlgItem(box, IDOK)); });
        ui::test::ClickControl(ui::GetDlgItem(dlg, kDpDelete));
        // With song.VIP gone the remaining entry becomes the current one. No such file exists on
        // disk, so it has no rows and nothing to delete.
        EXPECT_EQ(ComboEntries(dlg), std::vector<std::string>{root_ + "noext.VIP"});
        EXPECT_TRUE(Rows(dlg).empty());
        EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, kDpDelete))) << "noext.VIP cannot be read";
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    }));
    // The backup, HDP and H0 files were in neither list but belong to what was deleted.
    for (const char* gone : {"proj/song.VIP", "proj/song_bak.VIP", "proj/own.wav", "proj/own.HDP", "proj/song.WAV",
                             "proj/song.HDP", "proj/song.H0", "proj/moved.wav"})
        EXPECT_FALSE(fs::exists(root_ + gone)) << gone;
    // The first two lie in the project folder and still stay: one is in use, the other is a link
    // leading out.
    for (const char* kept : {"proj/open.wav", "proj/link.wav", "borrowed/b.wav", "victim/t.wav", "victim/abs.wav",
                             "victim/linked.wav", "outside.wav"})
        EXPECT_TRUE(fs::exists(root_ + kept)) << kept;
    for (int32_t i = 0; i < GetRecentFileList()->GetSize(); ++i) EXPECT_NE(GetRecentFileList()->Path(i), vip_);
}

// All steps share one open dialog and build on each other: the offered entries, browsing to a VIP,
// browsing to the open one, ticking a selection, and a deletion that partly fails.
TEST_F(ProgramDeleteProjectTest, AnOpenVipIsNeverOfferedAndASelectionChecksTogether) {
    const std::string other = proj_ + "other.VIP";
    // The VIP lies in the project folder but names only files elsewhere, so both rows start
    // unticked, which the selection step below relies on.
    WriteVip(other, {{root_ + "borrowed/", "b.wav", ""}, {root_ + "victim/", "t.wav", ""}});
    GetRecentFileList()->Add(other.c_str());
    GetRecentFileList()->Add(vip_.c_str());
    // The VIP open in the program is song.VIP itself.
    char name[64] = "song.VIP", folder[512];
    std::snprintf(folder, sizeof folder, "%s", proj_.c_str());
    // Folder and name together give the path of song.VIP, by which the dialog has to recognise the
    // project as open.
    NewProjectParams p = apptest::NewParams(kProjektVip, 1, 44100, uint32_t(kSdkRam) | kSfStereo, name, folder);
    p.np_VipType = 4;
    ASSERT_NE(apptest::OpenNewWindow(app_, p), nullptr);
    ui::PumpPendingMessages();

    const std::string browsed = root_ + "old/far.VIP";
    // The file none.wav is never created, so this VIP can be read but has an empty list.
    WriteVip(browsed, {{root_ + "old/", "none.wav", ""}});
    ASSERT_TRUE(Run([&](HWND dlg) {
        // The recent list also holds song.VIP, added last; it is missing here because it is open.
        EXPECT_EQ(ComboEntries(dlg), std::vector<std::string>{other});
        // Browsing: a VIP found goes first and is shown; the open one is refused with a message.
        auto browse = [&](const std::string& path) {
            ui::test::OnNextModalDialog([path](HWND files) {
                EXPECT_TRUE(uitest::TypeKeys(ui::GetDlgItem(files, controls::kFileNameId), path, true));
            });
            ui::test::ClickControl(ui::GetDlgItem(dlg, kDpBrowse));
            ui::PumpPendingMessages();
        };
        browse(browsed);
        EXPECT_EQ(ComboEntries(dlg), (std::vector<std::string>{browsed, other}));
        EXPECT_EQ(ui::SendDlgItemMessage(dlg, kDpProject, CB_GETCURSEL, 0, 0), 0);
        EXPECT_TRUE(Rows(dlg).empty());
        std::string refused;
        // The refusal appears while the file dialog is still handling the typed name, so its hook
        // is set inside this one and before the typing.
        ui::test::OnNextModalDialog([&](HWND files) {
            ui::test::OnNextModalDialog([&](HWND box) {
                char text[1024] = "";
                ui::GetDlgItemText(box, controls::kBoxTextId, text, sizeof text);
                refused = text;
                ui::test::ClickControl(ui::GetDlgItem(box, IDOK));
            });
            EXPECT_TRUE(uitest::TypeKeys(ui::GetDlgItem(files, controls::kFileNameId), vip_, true));
        });
        ui::test::ClickControl(ui::GetDlgItem(dlg, kDpBrowse));
        ui::PumpPendingMessages();
        // Without a message the string stays empty and the search fails too.
        EXPECT_NE(refused.find("open"), std::string::npos) << refused;
        EXPECT_EQ(ComboEntries(dlg).size(), 2u);
        ui::test::SelectItem(ui::GetDlgItem(dlg, kDpProject), 1);
        HWND list = ui::GetDlgItem(dlg, kDpFileList);
        ASSERT_EQ(ui::ListView_GetItemCount(list), 2);
        EXPECT_FALSE(ui::ListView_GetCheckState(list, 0));
        // Index -1 addresses all rows. With both selected, a click on the box of row 1 must tick
        // row 0 as well.
        ui::ListView_SetItemState(list, -1, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
        ASSERT_TRUE(ui::test::ClickListCheckBox(list, 1));
        EXPECT_TRUE(ui::ListView_GetCheckState(list, 0));
        EXPECT_TRUE(ui::ListView_GetCheckState(list, 1));
        // A file that cannot be deleted (now a folder of that name) is reported, in one message.
        fs::remove(root_ + "victim/t.wav");
        fs::create_directories(root_ + "victim/t.wav/inside");
        std::vector<std::string> messages;
        // The error message opens while the click on OK in the confirmation is still running,
        // hence the nested hook.
        ui::test::OnNextModalDialog([&](HWND box) {
            ui::test::OnNextModalDialog([&](HWND message) {
                char text[1024] = "";
                ui::GetDlgItemText(message, controls::kBoxTextId, text, sizeof text);
                messages.push_back(text);
                ui::test::ClickControl(ui::GetDlgItem(message, IDOK));
            });
            ui::test::ClickControl(ui::GetDlgItem(box, IDOK));
        });
        ui::test::ClickControl(ui::GetDlgItem(dlg, kDpDelete));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(root_ + "victim/t.wav"), std::string::npos) << messages[0];
        // This file was deleted without trouble, so the message must not name it.
        EXPECT_EQ(messages[0].find("b.wav"), std::string::npos) << messages[0];
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    }));
    EXPECT_TRUE(fs::exists(vip_));
    // The project file goes even though one of its sample files could not be deleted.
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(fs::exists(root_ + "borrowed/b.wav"));
}

}  // namespace
