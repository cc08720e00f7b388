// Handing a wave file to another program and linking two mono files, in the running program:
// the commands go to the main frame and reach the track view of the active project.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "app/doc/RecentFiles.h"
#include "controls/MessageBoxes.h"
#include "controls/Requesters.h"
#include "core/Paths.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "platform/base/Ini.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "project/WavTestEnv.h"
#include "support/ArgvEcho.h"
#include "view/ExternalProgram.h"
#include "view/LinkProjects.h"
#include "support/TestPaths.h"

namespace {

// Each test starts the program on files in the fixture's directory, installs a handler for the
// next modal dialog and then sends a menu command to the main frame. The handler runs inside that
// blocking call, copies what the controls show into local variables and posts the button that ends
// the dialog, so it has to be installed first. After the command returns, the test compares those
// locals, the open documents and the files on disk with what was recorded before. The external
// program tests share one opening routine that records this state, while the link tests build
// their own inputs.
constexpr UINT kCmdExternalProgram = 33195, kCmdLinkMono = 39720;

// Subdirectories and special files such as a fifo are left out. The set makes two listings
// comparable whatever order the directory returns them in.
std::set<std::string> Files(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) names.insert(e.path().filename().string());
    return names;
}

// Compares the start of the text after the last dot, ignoring case: the prefix "H0" matches both
// "take.h0" and "take.H01". Names without a dot are skipped.
bool HasExtension(const std::set<std::string>& names, const char* prefix) {
    for (const std::string& n : names) {
        const size_t dot = n.rfind('.');
        if (dot != std::string::npos && strncasecmp(n.c_str() + dot + 1, prefix, std::strlen(prefix)) == 0) return true;
    }
    return false;
}

std::string Text(HWND w) {
    char buffer[2048] = "";
    ui::GetWindowText(w, buffer, sizeof buffer);
    return buffer;
}
// The text of a message box or requester.
std::string BoxText(HWND box) {
    return Text(ui::GetDlgItem(box, controls::kBoxTextId)) + Text(ui::GetDlgItem(box, controls::kReqTextId));
}

// OpenAwkwardWav fills the data members. A test that does not call it finds them empty and must
// not use SameSamples or before_.
class ProgramExternalEditTest : public apptest::ProgramFixture {
protected:
    // Several rounds give messages that are posted while others are handled a chance to run too.
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    // SendMessage returns only when the command is done, including any modal dialog it opens. Pump
    // then handles what the command left in the queue.
    static void Command(UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
    // A stereo WAV whose name a shell would split, opened on the command line.
    void OpenAwkwardWav(const std::string& program) {
        wav_ = dir_ + "my 'song'; \"take\" & $(x).wav";
        apptest::WriteStereoWav(wav_, 30000);
        // Both copies are taken before the program opens the file: the bytes show whether it was
        // touched at all, the integers whether the audio changed when chunks were added.
        original_ = apptest::ReadAll(wav_);
        original_ints_ = wavtest::ReadWithSndfile(wav_).ints;
        plat::IniWriteString(ini_.c_str(), "Paths", "ExternalProgramName1", program.c_str());
        UseVirtualDevice();
        Start({wav_});
        Pump();
        ASSERT_NE(Global, nullptr);
        // Listed after opening, so the project files the program creates belong to the expected
        // state.
        before_ = Files(dir_);
        ASSERT_TRUE(HasExtension(before_, "HDP")) << "the project file beside the wave file";
    }
    // Closing writes the marker chunks; the samples stay as they were.
    bool SameSamples() {
        const wavtest::SndfileView now = wavtest::ReadWithSndfile(wav_);
        // A file that libsndfile cannot open counts as changed.
        return now.opened && now.ints == original_ints_;
    }
    size_t OpenDocuments() { return GetProjectTemplate() ? GetProjectTemplate()->GetDocuments().size() : 0; }
    std::string wav_, original_;
    std::vector<int32_t> original_ints_;
    std::set<std::string> before_;
};

// The program gets the path as its one argument, character for character; the project file
// and overviews go only after it started, the wave file stays and is in the recent list.
TEST_F(ProgramExternalEditTest, ProgramGetsTheWaveFileAndTheProjectFilesGo) {
    // The fifo has to exist before the external program starts and reports its arguments through
    // it. It is not a regular file, so Files does not list it.
    kortest::ArgvEchoFifo fifo(dir_ + "args.fifo");
    ASSERT_TRUE(fifo.Ok());
    OpenAwkwardWav(kortest::ArgvEchoPath());
    ASSERT_EQ(OpenDocuments(), 1u);
    std::string shownPath;
    ui::test::OnNextModalDialog([&shownPath](HWND dlg) {
        shownPath = Text(ui::GetDlgItem(dlg, view::kForgePathId));
        ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(kCmdExternalProgram);
    EXPECT_EQ(shownPath, kortest::ArgvEchoPath());
    std::vector<std::string> args;
    ASSERT_TRUE(fifo.Read(&args));
    ASSERT_EQ(args.size(), 1u);
    // The name is compared exactly, the whole path in canonical form, since the directory part may
    // be spelled differently and still mean the same file.
    EXPECT_EQ(std::filesystem::path(args[0]).filename().string(), std::filesystem::path(wav_).filename().string());
    EXPECT_EQ(std::filesystem::weakly_canonical(args[0]), std::filesystem::weakly_canonical(wav_));
    EXPECT_EQ(OpenDocuments(), 0u) << "the project is closed";
    const std::set<std::string> after = Files(dir_);
    EXPECT_FALSE(HasExtension(after, "HDP"));
    EXPECT_FALSE(HasExtension(after, "H0")) << "overview files deleted";
    EXPECT_TRUE(SameSamples()) << "the wave file keeps its samples";
    EXPECT_EQ(view::ExternalProgramPath(), kortest::ArgvEchoPath());
}

// A program that is not there: a message while the dialog is still open, then Cancel; the
// project stays open and every file stays.
TEST_F(ProgramExternalEditTest, MissingProgramLeavesEverything) {
    // The first path exists but is a directory, the second does not exist; both must give the same
    // message.
    for (const std::string& program : {std::string("/"), dir_ + "no such editor"}) {
        SCOPED_TRACE(program);
        // On the second pass the program from the first is still running and has to end before
        // Start is called again.
        if (Global) app_->ExitInstance();
        OpenAwkwardWav(program);
        std::string message;
        ui::test::OnNextModalDialog([&message](HWND dlg) {
            // The box appears only after the dialog has handled OK, so its handler is installed
            // from inside the first one. It captures dlg by value because the outer handler has
            // returned by then.
            ui::test::OnNextModalDialog([&message, dlg](HWND box) {
                message = BoxText(box);
                ui::PostMessage(box, WM_COMMAND, IDOK, 0);
                // The dialog is still open behind the box; without this Cancel the command would
                // not return.
                ui::PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
            });
            ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
        });
        Command(kCmdExternalProgram);
        EXPECT_NE(message.find("not an executable file"), std::string::npos) << message;
        EXPECT_EQ(OpenDocuments(), 1u);
        EXPECT_EQ(Files(dir_), before_);
        // The project was not closed, so no marker chunks were written and even the bytes must
        // match.
        EXPECT_TRUE(apptest::ReadAll(wav_) == original_) << "the wave file is untouched";
    }
}

// An executable file the system cannot run: the errno text, the project opens again and
// nothing is deleted.
TEST_F(ProgramExternalEditTest, FailedStartSaysWhyAndReopens) {
    const std::string bogus = dir_ + "bogus-editor";
    // The literal is split because "\x7fE" would read the E as another hex digit. The execute
    // permission set next gets the file past the "not an executable file" check, so the failure
    // comes from the start itself.
    apptest::WriteAll(bogus, "\x7f" "ELF not really");
    chmod(bogus.c_str(), 0755);
    OpenAwkwardWav(bogus);
    std::string message;
    ui::test::OnNextModalDialog([&message](HWND dlg) {
        ui::test::OnNextModalDialog([&message](HWND box) {
            message = BoxText(box);
            ui::PostMessage(box, WM_COMMAND, IDOK, 0);
        });
        ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(kCmdExternalProgram);
    EXPECT_NE(message.find(view::ProgramStartErrorText(ENOEXEC)), std::string::npos) << message;
    EXPECT_EQ(OpenDocuments(), 1u) << "opened again";
    EXPECT_EQ(Files(dir_), before_);
    // Samples are compared instead of bytes, because the project was closed and opened again.
    EXPECT_TRUE(SameSamples());
}

// A RAM project is refused with message 175 before any dialog.
TEST_F(ProgramExternalEditTest, RamProjectIsRefused) {
    UseVirtualDevice();
    Start();
    char name[64], folder[512];
    ASSERT_NE(apptest::NewRamProject(app_, "ram", dir_, name, folder, sizeof name), nullptr);
    Pump();
    std::string message;
    // The first modal window must already be the message box, as its text is read directly.
    ui::test::OnNextModalDialog([&message](HWND box) {
        message = BoxText(box);
        ui::PostMessage(box, WM_COMMAND, IDOK, 0);
    });
    Command(kCmdExternalProgram);
    EXPECT_NE(message.find("You can send only HD-Projects"), std::string::npos) << message;
    EXPECT_EQ(OpenDocuments(), 1u);
}

// Two mono files, the current one preset as left and the other taken as right: the new
// stereo file holds both, as long as the shorter one, read back by libsndfile.
TEST_F(ProgramExternalEditTest, LinkTwoMonoFilesIntoOneStereoFile) {
    const std::string a = dir_ + "left.wav", b = dir_ + "right.wav";
    apptest::WriteWav(a, 9000, 97);
    apptest::WriteWav(b, 7000, 31);
    apptest::WriteStereoWav(dir_ + "stereo.wav", 5000);  // not offered
    UseVirtualDevice();
    // The left file is opened last, which makes it the current project.
    Start({dir_ + "stereo.wav", b, a});
    Pump();
    ASSERT_NE(Global, nullptr);
    // Remembers the projects open before the command; the joined one is later found as the one not
    // in this set.
    std::set<ProjektInfo*> open;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) open.insert(FromNode<ProjektInfo>(n));
    std::vector<std::string> rows;
    // The starting values are the opposite of what is expected, so the checks fail if the handler
    // does not run.
    bool okBefore = true, okAfter = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        HWND list = ui::GetDlgItem(dlg, view::kLinkListId);
        for (int i = 0; i < ui::ListView_GetItemCount(list); ++i) rows.push_back(ui::ListView_GetItemText(list, i, 0));
        okBefore = ui::IsWindowEnabled(ui::GetDlgItem(dlg, IDOK));
        // The row is looked up by name, so the test does not depend on the list order.
        const auto right = std::find(rows.begin(), rows.end(), "right.WAV");
        if (right != rows.end()) ui::test::ClickListItem(list, int(right - rows.begin()));
        ui::test::ClickControl(ui::GetDlgItem(dlg, view::kLinkTakeRightId));
        okAfter = ui::IsWindowEnabled(ui::GetDlgItem(dlg, IDOK));
        ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(kCmdLinkMono);
    EXPECT_EQ(rows.size(), 2u) << "the mono files only";
    EXPECT_FALSE(okBefore) << "only the left source was set";
    EXPECT_TRUE(okAfter);
    ProjektInfo* joined = nullptr;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
        if (!open.count(FromNode<ProjektInfo>(n))) joined = FromNode<ProjektInfo>(n);
    ASSERT_NE(joined, nullptr);
    char path[kMaxPath];
    ASSERT_TRUE(JoinPath(joined->pi_Folder, joined->pi_Name, path));
    SetFileExtension(path, ".WAV", 1);
    const std::string out = path;
    // The program ends before libsndfile reads the result. The path was copied out first, because
    // joined must not be used after this.
    app_->ExitInstance();
    const wavtest::SndfileView l = wavtest::ReadWithSndfile(a), r = wavtest::ReadWithSndfile(b);
    const wavtest::SndfileView s = wavtest::ReadWithSndfile(out);
    ASSERT_TRUE(s.opened) << out;
    ASSERT_EQ(s.info.channels, 2);
    ASSERT_EQ(s.info.frames, 7000);
    // Stereo samples are interleaved: frame 3 has the left file's sample 3 at index 6 and the
    // right file's at index 7.
    for (int i = 0; i < 7000; ++i) {
        ASSERT_EQ(s.ints[size_t(2 * i)], l.ints[size_t(i)]) << i;
        ASSERT_EQ(s.ints[size_t(2 * i + 1)], r.ints[size_t(i)]) << i;
    }
}

// In a virtual project the two selected mono objects preset the sides; the joined project
// comes in as a new object of the virtual project.
TEST_F(ProgramExternalEditTest, LinkFromAVirtualProjectPresetsBothSidesAndInsertsTheResult) {
    const std::string a = dir_ + "vox.wav", b = dir_ + "gtr.wav";
    apptest::WriteWav(a, 8000, 53);
    apptest::WriteWav(b, 8000, 71);
    // Each object uses 6000 of its source's 8000 samples, so a joined length of 8000 later shows
    // that whole files were linked, not the object ranges.
    apptest::WriteAll(dir_ + "arr.edl", "Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                        "Source Table Entries:\n\"" + a + "\"\n\"" + b + "\"\n"
                                        "Track 1 \"A\"\n1 1 0 6000 1000 7000\nTrack 2 \"B\"\n2 1 0 6000 0 6000\n");
    UseVirtualDevice();
    Start({dir_ + "arr.edl"});
    Pump();
    ASSERT_NE(Global, nullptr);
    ProjektInfo* vip = FromNode<ProjektInfo>(ListFirst(&Global->sb_PLProjektList));
    ASSERT_NE(vip, nullptr);
    std::vector<std::string> inOrder;  // the sources of the objects in track order
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
            PlayListEntry* e = FromNode<PlayListEntry>(o);
            // The flag is set directly in place of mouse selection; the dialog reads its presets
            // from the selected objects.
            e->ple_Flags |= kPleSelected;
            inOrder.push_back(std::filesystem::path(e->ple_PI->pi_Name).stem().string());
        }
    ASSERT_EQ(inOrder.size(), 2u);
    // With equal names the path checks below could not tell left from right.
    ASSERT_NE(inOrder[0], inOrder[1]);
    std::string left, right;
    bool ok = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        left = Text(ui::GetDlgItem(dlg, view::kLinkLeftPathId));
        right = Text(ui::GetDlgItem(dlg, view::kLinkRightPathId));
        ok = ui::IsWindowEnabled(ui::GetDlgItem(dlg, IDOK));
        ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(kCmdLinkMono);
    EXPECT_NE(left.find(inOrder[0]), std::string::npos) << left;
    EXPECT_NE(right.find(inOrder[1]), std::string::npos) << right;
    EXPECT_TRUE(ok);
    ProjektInfo* joined = nullptr;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        // Both sources are mono, so a two-channel first track identifies the joined project.
        if (FirstTrack(pi) && FirstTrack(pi)->si_Channels == 2) joined = pi;
    }
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->pi_Length, 8000) << "both sources whole";
    // Counts the objects that play the joined project, and all objects: the two from the EDL file
    // plus the inserted one make three.
    int32_t playing = 0, now = 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o), ++now)
            playing += FromNode<PlayListEntry>(o)->ple_PI == joined;
    EXPECT_EQ(playing, 1);
    EXPECT_EQ(now, 3);
}

}  // namespace
