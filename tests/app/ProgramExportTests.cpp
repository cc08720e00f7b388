// The export commands in the running program: the export file dialog with the format text,
// length and choices, a wave project written as every kind and read back by the outside tools
// and by the program with its exact length, one file per CD track, the written files handed to
// the desktop, a failed write that leaves the old file, and Escape that leaves none.
#include <gtest/gtest.h>

#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "controls/Requesters.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/GlobalInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "engine/render/VipObjects.h"
#include "project/Broadcast.h"
#include "project/ObjectValues.h"
#include "media/Exporter.h"
#include "media/RealMediaExport.h"
#include "media/WindowsMediaExport.h"
#include "core/services/DialogsService.h"
#include "core/services/SettingsService.h"
#include "ui/media/MediaExportDialogs.h"
#include "ui/media/ExportFileDialog.h"
#include "ui/media/MediaLinkDialog.h"
#include "ui/media/VideoSoundExport.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Window.h"
#include "view/OpenFiles.h"
#include "support/TestPaths.h"
#include "DialogInput.h"
#include "support/Shell.h"
#include "support/SignalMatch.h"

namespace {

using dlgtest::Checked;
using dlgtest::Click;
using dlgtest::Enabled;
using kortest::QuietOut;
using kortest::Sh;
using dlgtest::Text;
using dlgtest::TypeText;

constexpr int64_t kFrames = 88200;  // 2 s at 44.1 kHz: three blocks of the writer

// Type 1..7 of the dialog's type box.
void ChooseType(HWND dlg, int32_t type) {
    // The box's entries count from 0 while the types count from 1, so type 6 picks entry 5. A
    // failed pick ends this helper alone: the dialog callback that called it runs on, with the
    // failure recorded.
    ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, controls::kFileTypeId), type - 1));
}

// Presses Escape when the export first pumps and lets it go once the abort question asks.
class EscapeKey : public ui::Window {
public:
    // Two private messages drive the key. The first presses Escape and posts the second, which
    // keeps posting itself until the question is open. Posted messages are handled only when
    // somebody pumps, so both steps happen inside the export's own message loop and not at a
    // guessed time.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_USER + 1) {
            ui::test::SendKey(Handle(), VK_ESCAPE, true);
            PostMessage(WM_USER + 2);
        } else if (message == WM_USER + 2) {
            // Reposting makes this a poll with one look at the flag per delivered message. Without
            // the repost a first look that comes too early would leave Escape down for the rest of
            // the run.
            if (AbortQuestionOpen) ui::test::SendKey(Handle(), VK_ESCAPE, false);
            else PostMessage(WM_USER + 2);
        }
        return Window::WindowProc(message, wParam, lParam);
    }
};

// Gives a test the stereo source tone.wav in dir_ and an empty folder out_ for the results.
// RunExport works the dialog from the menu, ExportAs is its short form for a whole project, and
// OutFiles and shown_ tell afterwards what was written and what was handed to the desktop.
class ProgramExportTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        // The base comes first because the paths below are built on its dir_, which ends in a
        // separator. out_ does not end in one, so the tests add "/" before a file name.
        ProgramFixture::SetUp();
        ASSERT_TRUE(Sh("sox --version")) << "sox (package sox) is not installed";
        // Exports get a folder of their own, so OutFiles can be compared with an exact list: the
        // source, decoded copies and videos lie beside it in dir_ and do not count.
        out_ = dir_ + "out";
        std::filesystem::create_directories(out_);
        source_ = dir_ + "tone.wav";
        // Without sox's random dither: the same tone every run (a speech coder's SNR follows it).
        ASSERT_TRUE(Sh("sox -D -n -r 44100 -c 2 -b 16 '" + source_ + "' synth 2 sine 440 sine 660 gain -6"));
        // The switches outlive an export, since a choice made in the dialog stays for the next
        // one. Clearing them keeps one test's choices from becoming the next test's starting
        // point.
        ExportFileSwitches = {0, 0, 0};
        // The list is static and so still holds the paths recorded by an earlier test in this
        // process.
        shown_.clear();
        keptHook_ = ExportShowFileHook;
        // The hook is a plain function pointer, so the lambda may capture nothing and has to write
        // to a static member. It also takes the place of really opening the files on the desktop.
        ExportShowFileHook = [](const char* path) { shown_.push_back(path); };
    }
    void TearDown() override {
        ExportShowFileHook = keptHook_;
        ProgramFixture::TearDown();
    }
    // Returns null when no document opened, so callers assert on the result before they use it.
    // The project opened here is the one the menu commands then act on.
    ProjektInfo* OpenSource() {
        CKor4Doc* doc = OpenOnCommandLine(source_);
        return doc ? doc->m_Projekt : nullptr;
    }
    // The export command from the menu bar; fn drives the dialog.
    bool RunExport(UINT command, std::function<void(HWND)> fn) {
        // Tells an opened dialog from a command that was merely accepted: the menu item may be
        // chosen without any dialog coming up, and then fn has not run and its checks would be
        // missing unnoticed.
        bool seen = false;
        // The callback has to be in place before the menu item is chosen, because the modal dialog
        // runs inside that call.
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            // The folder is typed before fn runs, so a test gives just a file name and its result
            // lands in out_. A test that wants the folder the dialog opens with cannot use this
            // helper.
            TypeText(dlg, controls::kFileFolderId, out_);
            fn(dlg);
        });
        const bool chosen = ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), command);
        // The callback refers to locals of this function. If no dialog opened it would still be
        // waiting, and the next modal dialog would call it after those locals are gone.
        ui::test::OnNextModalDialog(nullptr);
        return chosen && seen;
    }
    // Exports the whole project as `name` with type 1..7.
    bool ExportAs(int32_t type, const std::string& name) {
        // The type is chosen before the name is typed because a change of type rewrites the name's
        // extension, as "song.wav" becomes "song.mp3". Typed last, the name stays as given. The
        // click on the complete choice exports the whole project even if a range is marked.
        return RunExport(33003, [&](HWND dlg) {
            ChooseType(dlg, type);
            Click(dlg, kEfdCompleteId);
            TypeText(dlg, controls::kFileNameId, name);
            Click(dlg, IDOK);
        });
    }
    // Directory iteration has no fixed order, so the names are sorted to compare with a literal
    // list. The order is by byte: "a.wma", "a.wvx", "a_local.wvx", because '.' comes before '_'.
    std::vector<std::string> OutFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(out_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The frames the program finds in a file it opens.
    int64_t ReopenedLength(const std::string& path) {
        // Opening has a side effect the callers must plan for: the opened file becomes the active
        // project, and later menu commands act on it. A file that does not open gives -1, which no
        // real length equals.
        int32_t opened = 0;
        OpenFileByPath(path.c_str(), 1, 0, nullptr, &opened, 1);
        ProjektInfo* pi = GetActiveProject();
        return opened && pi ? pi->pi_Length : -1;
    }
    // Static because the captureless hook writes to it.
    static std::vector<std::string> shown_;
    void (*keptHook_)(const char*) = nullptr;
    std::string out_, source_;
};
std::vector<std::string> ProgramExportTest::shown_;

// Reads the dialog's texts and switches in one pass and leaves by Cancel. The checks follow after
// the dialog has closed, on the values copied out of it.
TEST_F(ProgramExportTest, TheDialogDescribesFormatLengthAndChoices) {
    ProjektInfo* pi = OpenSource();
    ASSERT_NE(pi, nullptr);
    // The range runs from 44100 to 66150, which is 22050 frames or half a second. The length text
    // shows whole seconds, so it reads 00:00:00 for the range and 00:00:02 for the 88200 frames of
    // the whole project.
    pi->pi_RangeInfo.ri_Left = 44100;
    pi->pi_RangeInfo.ri_Right = 44100 + 22050;
    bool enabled = false, checked = false;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), 33555, &enabled, &checked, nullptr));
    EXPECT_TRUE(enabled);
    // The flag belongs to the whole program. It is raised for this one query of the menu state and
    // lowered again before the dialog is opened below.
    RecordingRunning = 1;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), 33003, &enabled, &checked, nullptr));
    RecordingRunning = 0;
    EXPECT_FALSE(enabled) << "no export while recording";
    std::string wave, rangeLength, wholeLength, mp3, mp3Name, ogg;
    // Each flag starts as the opposite of what is expected, so a check cannot pass on a value the
    // callback did not fill in.
    bool rangeOn = false, rangeChecked = false, perTrackOn = true;
    ASSERT_TRUE(RunExport(33003, [&](HWND dlg) {
        wave = Text(dlg, kEfdFormatTextId);
        rangeOn = Enabled(dlg, kEfdMarkedRangeId);
        rangeChecked = Checked(dlg, kEfdMarkedRangeId);
        perTrackOn = Enabled(dlg, kEfdPerCdTrackId);
        rangeLength = Text(dlg, kEfdLengthId);
        Click(dlg, kEfdCompleteId);
        wholeLength = Text(dlg, kEfdLengthId);
        // The name is typed with the wave extension first, so that the change to type 2 has
        // something to replace.
        TypeText(dlg, controls::kFileNameId, "song.wav");
        ChooseType(dlg, 2);
        mp3 = Text(dlg, kEfdFormatTextId);
        mp3Name = Text(dlg, controls::kFileNameId);
        ChooseType(dlg, 7);
        ogg = Text(dlg, kEfdFormatTextId);
        // The picture needs its folder to exist already; creating one that is there does no harm.
        std::filesystem::create_directories(kortest::ArtifactsDir());
        EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/export_dialog.png").c_str(), dlg));
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(wave, "44100 Hz, 16 Bit, Stereo");
    EXPECT_TRUE(rangeOn);
    EXPECT_TRUE(rangeChecked) << "the marked range is exported while one is marked";
    EXPECT_FALSE(perTrackOn) << "no CD track markers";
    EXPECT_EQ(rangeLength, "00:00:00") << "half a second";
    EXPECT_EQ(wholeLength, "00:00:02");
    EXPECT_EQ(mp3.rfind("MP3 ", 0), 0u) << mp3;
    EXPECT_EQ(mp3Name, "song.mp3");
    EXPECT_EQ(ogg.rfind("Ogg ", 0), 0u) << ogg;
    // The dialog was left by Cancel, yet the click on the complete choice is kept: Cancel drops
    // the export but not this switch.
    EXPECT_EQ(ExportFileSwitches.es_WholeProject, 1) << "the choice stays for the next export";
    EXPECT_TRUE(OutFiles().empty()) << "Cancel writes nothing";
}

// The dialog lists the folder's files of the chosen type beside its folders, and follows a
// change of the type.
TEST_F(ProgramExportTest, TheDialogListsTheFilesOfTheChosenType) {
    // The files hold a single "x", so the list can go by their names alone. "B.WAV" shows that the
    // case of an extension does not matter, and "notes.txt" belongs to neither of the two types
    // looked at.
    ASSERT_NE(OpenSource(), nullptr);
    std::filesystem::create_directories(out_ + "/sub");
    for (const char* name : {"a.wav", "B.WAV", "c.aif", "d.aiff", "notes.txt"}) apptest::WriteAll(out_ + "/" + name, "x");
    // Reads the list box entry by entry. LB_GETTEXT is given no buffer size, so the buffer must be
    // longer than the longest entry; the names made here are a few characters long.
    auto listed = [](HWND dlg) {
        std::vector<std::string> items;
        const LRESULT n = ui::SendDlgItemMessage(dlg, controls::kFileListId, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char text[300] = {};
            ui::SendDlgItemMessage(dlg, controls::kFileListId, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            items.push_back(text);
        }
        return items;
    };
    // As it opens, in the folder of the wave files; then in a folder typed.
    std::snprintf(OpenFolders.of_WaveFolder, sizeof OpenFolders.of_WaveFolder, "%s", out_.c_str());
    std::vector<std::string> opened, waves, aiffs;
    // The dialog is driven without RunExport, which would type the folder before the first look
    // and so hide what the dialog lists when it opens.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        opened = listed(dlg);
        // Going through the subfolder makes the return to out_ a real change of folder, so the
        // second list comes from typing and not from the opening.
        TypeText(dlg, controls::kFileFolderId, out_ + "/sub");
        TypeText(dlg, controls::kFileFolderId, out_);
        waves = listed(dlg);
        ChooseType(dlg, 6);
        aiffs = listed(dlg);
        Click(dlg, IDCANCEL);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33003));
    ui::test::OnNextModalDialog(nullptr);
    // Folders come before files, starting with the way up. The files are in byte order, where the
    // capital B of "B.WAV" sorts before the small a of "a.wav".
    const std::vector<std::string> wanted = {"../", "sub/", "B.WAV", "a.wav"};
    EXPECT_EQ(opened, wanted);
    EXPECT_EQ(waves, wanted);
    // One type may have several extensions: type 6 takes both "aif" and "aiff". The folders stay
    // listed whatever the type.
    EXPECT_EQ(aiffs, (std::vector<std::string>{"../", "sub/", "c.aif", "d.aiff"}));
}

// Each kind read back by its outside tool with the length written (MPEG Layer II in whole
// frames of 1152), and by the program as its decoder gives it (MP3 with the encoder's delay).
TEST_F(ProgramExportTest, EveryKindIsWrittenAndReadBackWithItsLength) {
    // The tools are asked for first, so that a machine without them reports the missing package
    // and not a wrong length further down.
    ASSERT_TRUE(Sh("mpg123 --version")) << "mpg123 is not installed";
    ASSERT_TRUE(Sh("oggdec --version")) << "oggdec (package vorbis-tools) is not installed";
    ASSERT_NE(OpenSource(), nullptr);
    struct Case {
        int32_t type;
        const char* name;
        const char* decoder;  // into %o from %s; none: the file itself
        int64_t frames;
        const char* programDecoder;  // what the program's reader equals, when not the same
    };
    // Rounds up to whole frames: (88200 + 1151) / 1152 gives 77, and 77 * 1152 is 88704, so 504
    // samples of padding follow the 88200. A length that is already a multiple of 1152 would stay
    // as it is.
    const int64_t mp2Frames = (kFrames + 1151) / 1152 * 1152;
    // The MP3 row needs two decodings. By default mpg123 removes the encoder's delay and padding
    // and gets back to 88200, while the program's reader keeps them and is therefore compared with
    // a decoding made without gapless trimming.
    const std::vector<Case> cases = {Case{1, "a.wav", nullptr, kFrames, nullptr}, Case{6, "a.aif", nullptr, kFrames, nullptr},
                                     Case{2, "a.mp3", "mpg123 -q -w %o %s", kFrames, "mpg123 -q --no-gapless -w %o %s"},
                                     Case{3, "a.mpg", "mpg123 -q -w %o %s", mp2Frames, nullptr},
                                     Case{7, "a.ogg", "oggdec -Q -o %o %s", kFrames, nullptr}};
    // All from the one project first: an opened file becomes the active project.
    for (const Case& c : cases) ASSERT_TRUE(ExportAs(c.type, c.name)) << c.name;
    // Gives the length as text, the way soxi prints it. Without a decoder the file is measured
    // directly. A decoder that fails returns words instead of digits, so the comparison fails and
    // shows the cause. Decodings share one decoded.wav, so a result has to be read before the next
    // call.
    auto frames = [&](const char* decoder, const std::string& path) {
        if (!decoder) return QuietOut("soxi -s '" + path + "'");
        std::string command = decoder;
        command.replace(command.find("%o"), 2, "'" + dir_ + "decoded.wav'");
        command.replace(command.find("%s"), 2, "'" + path + "'");
        return Sh(command) ? QuietOut("soxi -s '" + dir_ + "decoded.wav'") : std::string("decoder failed");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = out_ + "/" + c.name;
        EXPECT_EQ(frames(c.decoder, path), std::to_string(c.frames));
        // Where the program is expected to differ from the outside tool, the expected length is
        // measured here and not written down, since it depends on the encoder's delay.
        const std::string program = c.programDecoder ? frames(c.programDecoder, path) : std::to_string(c.frames);
        EXPECT_EQ(std::to_string(ReopenedLength(path)), program);
    }
    EXPECT_TRUE(shown_.empty()) << "nothing handed to the desktop unasked";
}

// Two track markers split the project at frame 30000. The files are numbered from the typed name,
// and with the play choice on, their paths reach the desktop hook in track order.
TEST_F(ProgramExportTest, EachCdTrackGoesIntoItsOwnFileAndAllArePlayed) {
    ProjektInfo* pi = OpenSource();
    ASSERT_NE(pi, nullptr);
    // A plain marker does not start a CD track; the flag set below makes it one. Without such
    // markers the choice of one file per track is greyed, as the first export test sees.
    for (int32_t at : {0, 30000}) {
        PlayListEntry* m = NewCursorEntry(pi, CursorRequest{at, "track", 1});
        ASSERT_NE(m, nullptr);
        m->ple_Flags |= kMarkerCdTrack;
    }
    bool perTrackOn = false;
    ASSERT_TRUE(RunExport(33558, [&](HWND dlg) {
        perTrackOn = Enabled(dlg, kEfdPerCdTrackId);
        Click(dlg, kEfdPerCdTrackId);
        Click(dlg, kEfdPlayId);
        // The name has no extension and no number. Both are added by the export, which gives
        // "cd_01.aif" and "cd_02.aif".
        TypeText(dlg, controls::kFileNameId, "cd");
        Click(dlg, IDOK);
    }));
    EXPECT_TRUE(perTrackOn);
    EXPECT_EQ(OutFiles(), (std::vector<std::string>{"cd_01.aif", "cd_02.aif"}));
    EXPECT_EQ(QuietOut("soxi -s '" + out_ + "/cd_01.aif'"), "30000");
    // The last track has no marker after it and runs to the end of the project: 88200 - 30000 =
    // 58200 frames.
    EXPECT_EQ(QuietOut("soxi -s '" + out_ + "/cd_02.aif'"), std::to_string(kFrames - 30000));
    EXPECT_EQ(shown_, (std::vector<std::string>{out_ + "/cd_01.aif", out_ + "/cd_02.aif"}));
}

// A wave project's markers, named ranges and broadcast texts follow the exported data, as
// libsndfile and the program read them back.
TEST_F(ProgramExportTest, AWaveExportKeepsMarkersRangesAndBroadcastData) {
    ProjektInfo* pi = OpenSource();
    ASSERT_NE(pi, nullptr);
    ASSERT_NE(NewCursorEntry(pi, CursorRequest{1000, "Intro", 1}), nullptr);
    ASSERT_NE(NewRangeEntry(pi, RangeRequest{10000, 30000, 0, 0, "Verse", 1}), nullptr);
    // The broadcast texts belong to the track's sample and not to the project. They are written
    // straight into the record that GetTrackBroadcast hands out, and the state flag is then set on
    // the same sample.
    SampleInfo* si = FromNode<SampleInfo>(ListFirst(&pi->pi_Tracks));
    BroadcastInfo* bi = GetTrackBroadcast(si);
    ASSERT_NE(bi, nullptr);
    std::snprintf(bi->Description, sizeof bi->Description, "Interview, take 3");
    std::snprintf(bi->Originator, sizeof bi->Originator, "Field recorder");
    si->si_State |= kSsBroadcast;
    ASSERT_TRUE(ExportAs(1, "marked.wav"));
    const std::string path = out_ + "/marked.wav";

    // libsndfile wants the info structure cleared before a file is opened for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, kFrames);
    SF_CUES cues{};
    // Both chunks are read and the file closed before anything is asserted, so that a failed
    // assertion does not leave the handle open.
    const bool hasCues = sf_command(f, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE;
    SF_BROADCAST_INFO bext{};
    const bool hasBext = sf_command(f, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE;
    sf_close(f);
    ASSERT_TRUE(hasCues);
    std::vector<int32_t> at;
    for (uint32_t i = 0; i < cues.cue_count; ++i) at.push_back(cues.cue_points[i].position);
    std::sort(at.begin(), at.end());
    // The range adds one cue point, at its start. Its end at 30000 is not among the cue positions,
    // which is why the range is checked again below through the program's own reader.
    EXPECT_EQ(at, (std::vector<int32_t>{1000, 10000}));
    ASSERT_TRUE(hasBext);
    EXPECT_STREQ(bext.description, "Interview, take 3");
    EXPECT_STREQ(bext.originator, "Field recorder");

    int32_t opened = 0;
    OpenFileByPath(path.c_str(), 1, 0, nullptr, &opened, 1);
    ProjektInfo* back = GetActiveProject();
    // If the file had not opened, the active project would still be the source, and finding its
    // markers there would prove nothing. Hence the comparison with pi.
    ASSERT_TRUE(opened && back && back != pi);
    PlayListEntry* marker = FindMarkerByName(back, "Intro", 0);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->ple_SourceStart, 1000);
    PlayListEntry* range = FindRangeByName(back, "Verse");
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->ple_SourceStart, 10000);
    EXPECT_EQ(range->ple_SourceEnd, 30000);
}

// The file system refuses the writes past 64 KB (the file-size limit): the old file stays, the
// temporary one goes, and the user is told.
TEST_F(ProgramExportTest, AFailedWriteLeavesTheOldFile) {
    ASSERT_NE(OpenSource(), nullptr);
    const std::string target = out_ + "/old.wav";
    apptest::WriteAll(target, "old contents");
    rlimit kept{};
    getrlimit(RLIMIT_FSIZE, &kept);
    // By default this signal ends the process when a write goes past the limit. Ignored, it lets
    // the write return an error, which the export can then handle.
    auto* keptSignal = signal(SIGXFSZ, SIG_IGN);
    std::string replace, message;
    // Three dialogs follow one another: the export dialog, the question about replacing, and the
    // error message. A callback serves one dialog, so each installs the next before it makes the
    // click that leads there.
    ASSERT_TRUE(RunExport(33003, [&](HWND dlg) {
        TypeText(dlg, controls::kFileNameId, "old.wav");
        ui::test::OnNextModalDialog([&](HWND ask) {
            replace = Text(ask, controls::kReqTextId);
            ui::test::OnNextModalDialog([&](HWND box) {
                message = Text(box, controls::kBoxTextId);
                Click(box, IDOK);
            });
            // The limit is lowered only when the question is up, close to the write it is meant
            // for. The wave data takes 88200 * 4 = 352800 bytes, so the write begins normally and
            // fails partway. Just the soft limit changes, because a lowered hard limit could not
            // be raised again without privileges.
            rlimit small = kept;
            small.rlim_cur = 65536;
            setrlimit(RLIMIT_FSIZE, &small);
            Click(ask, IDOK);
        });
        Click(dlg, IDOK);
    }));
    // The limit and the signal setting apply to the whole process, so other writers such as logs
    // and later tests need the former values back.
    setrlimit(RLIMIT_FSIZE, &kept);
    signal(SIGXFSZ, keptSignal);
    EXPECT_NE(replace.find("exists already"), std::string::npos) << replace;
    EXPECT_NE(message.find("could not be written"), std::string::npos) << message;
    EXPECT_EQ(apptest::ReadAll(target), "old contents");
    // The old file as the sole entry also shows that the partly written temporary file was
    // removed.
    EXPECT_EQ(OutFiles(), std::vector<std::string>{"old.wav"});
}

// The first question, answered with Cancel, leads to a second one with the same text, and Cancel
// there ends the export. The folder must then be empty, without even a partial file.
TEST_F(ProgramExportTest, EscapeAsksTwiceAndCancelLeavesNoFile) {
    ASSERT_NE(OpenSource(), nullptr);
    EscapeKey key;
    // The window exists to receive the two posted messages; it has to stay alive until the export
    // has ended, which its place in this scope ensures.
    ASSERT_TRUE(key.Create("escape", WS_VISIBLE, RECT{10, 10, 60, 60}, nullptr));
    std::vector<std::string> questions;
    ASSERT_TRUE(RunExport(39688, [&](HWND dlg) {
        TypeText(dlg, controls::kFileNameId, "gone.ogg");
        ui::test::OnNextModalDialog([&](HWND first) {
            questions.push_back(Text(first, controls::kReqTextId));
            ui::test::OnNextModalDialog([&](HWND second) {
                questions.push_back(Text(second, controls::kReqTextId));
                Click(second, IDCANCEL);
            });
            Click(first, IDCANCEL);
        });
        Click(dlg, IDOK);
        // Posted and not sent: the message waits in the queue until the export pumps for the first
        // time. Sent, it would press Escape at once, while this callback is still running.
        key.PostMessage(WM_USER + 1);
    }));
    EXPECT_EQ(questions, (std::vector<std::string>{"Abort action ?", "Abort action ?"}));
    EXPECT_TRUE(OutFiles().empty());
    // The flag is shared by the whole program, so an abort must not stay in it and stop the next
    // long action.
    EXPECT_EQ(ContinueProcessing, 1);
}

}  // namespace

namespace {

// The video sound export dialog measures the AVI's video against the project's audio and warns
// in whole seconds; a file without video is refused; OK waits for both paths.
TEST_F(ProgramExportTest, TheVideoSoundDialogComparesTheLengths) {
    ASSERT_TRUE(Sh("ffmpeg -version")) << "ffmpeg is not installed";
    // The two videos lie on either side of the 2 s project, one giving a sound that is too long
    // and the other one that is too short. They carry no sound of their own.
    for (const char* s : {"1", "3"})
        ASSERT_TRUE(Sh(std::string("ffmpeg -v error -y -f lavfi -i color=c=blue:s=64x48:r=25:d=") + s + " -c:v mjpeg '" +
                       dir_ + "x" + s + ".avi'"));
    ProjektInfo* pi = OpenSource();
    ASSERT_NE(pi, nullptr);
    // The paths are program-wide and would otherwise show what an earlier run of the dialog left
    // in them. With both empty the dialog starts without a video and with OK greyed.
    VideoSoundAviPath[0] = VideoSoundNewAviPath[0] = 0;
    // One look at the dialog, copied out so that several states can be compared after it has
    // closed.
    struct Seen {
        std::string video, warning;
        bool ok = false;
    };
    auto seen = [](HWND dlg) { return Seen{Text(dlg, kVseVideoLengthId), Text(dlg, kVseWarningId), Enabled(dlg, IDOK)}; };
    // Picks an AVI through the file dialog that the button opens. A caller that expects the file
    // to be refused passes message, and then a second callback is installed to take the error
    // box's text and close it.
    auto choose = [&](HWND dlg, const std::string& name, std::string* message = nullptr) {
        ui::test::OnNextModalDialog([&, name, message](HWND files) {
            TypeText(files, controls::kFileFolderId, dir_);
            TypeText(files, controls::kFileNameId, name);
            if (message)
                ui::test::OnNextModalDialog([message](HWND box) {
                    *message = Text(box, controls::kBoxTextId);
                    Click(box, IDOK);
                });
            Click(files, IDOK);
        });
        Click(dlg, kVseChooseAviId);
    };
    Seen start, shorter, longer, refused;
    std::string audio, newPath, replacePath, mp3, standard, message;
    bool editInReplace = true;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        start = seen(dlg);
        audio = Text(dlg, kVseAudioLengthId);
        choose(dlg, "x3.avi");
        shorter = seen(dlg);
        newPath = Text(dlg, kVseNewPathId);
        choose(dlg, "x1.avi");
        longer = seen(dlg);
        // The kind is switched to MP3 and back, so both texts are seen to follow the click and the
        // standard text is not just the one the dialog opened with.
        Click(dlg, kVseMp3Id);
        mp3 = Text(dlg, kVseFormatTextId);
        Click(dlg, kVseStandardId);
        standard = Text(dlg, kVseFormatTextId);
        // In replace mode the path edit shows the chosen AVI itself and is greyed, because the
        // result goes into that same file.
        Click(dlg, kVseReplaceId);
        editInReplace = Enabled(dlg, kVseNewPathId);
        replacePath = Text(dlg, kVseNewPathId);
        std::filesystem::create_directories(kortest::ArtifactsDir());
        EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/video_sound_export_dialog.png").c_str(), dlg));
        // The sound file has no video. A valid AVI was chosen just before, so the checks on the
        // refused state show that the refusal also clears the earlier choice: the length falls
        // back to zero and OK is greyed.
        choose(dlg, "tone.wav", &message);
        refused = seen(dlg);
        Click(dlg, IDCANCEL);
    });
    // The dialog is called directly with the project, without a menu command. Left by Cancel, it
    // returns 0.
    EXPECT_EQ(RunVideoSoundExportDialog(pi), 0);
    EXPECT_EQ(start.video, "00:00:00");
    EXPECT_FALSE(start.ok);
    EXPECT_EQ(audio, "00:00:02");
    EXPECT_EQ(shorter.video, "00:00:03");
    EXPECT_EQ(shorter.warning, "The Audio is shorter than Video,\nsilence will be added at the end.");
    EXPECT_TRUE(shorter.ok);
    EXPECT_EQ(newPath, dir_ + "x3_NewSound.avi");
    EXPECT_EQ(longer.video, "00:00:01");
    EXPECT_EQ(longer.warning, "The Audio is longer than Video,\nthe sound will be cut at the end.");
    EXPECT_EQ(mp3.rfind("MP3 ", 0), 0u) << mp3;
    EXPECT_EQ(standard, "44100 Hz, 16 Bit, Stereo");
    EXPECT_FALSE(editInReplace);
    EXPECT_EQ(replacePath, dir_ + "x1.avi");
    EXPECT_EQ(message, "Wrong file format!");
    EXPECT_EQ(refused.video, "00:00:00");
    EXPECT_FALSE(refused.ok) << "the AVI path is cleared";
}

// File > Export on a virtual project: the mixdown of its one object (the dry tail cut at the
// object's end) into a WAV and an MP3, read back by soxi and mpg123, the WAV the source's
// samples within the dither's step.
TEST_F(ProgramExportTest, AVirtualProjectExportsItsMixdown) {
    ASSERT_TRUE(Sh("mpg123 --version")) << "mpg123 is not installed";
    ProjektInfo* source = OpenSource();
    ASSERT_NE(source, nullptr);
    char name[260] = "mix.VIP", folder[260] = "";
    std::snprintf(folder, sizeof folder, "%s", dir_.c_str());
    // The project gets 88200 + 220500 = 308700 frames, 7 s, while its single object fills the
    // first 2 s. An export of the bare project length would thus be easy to tell from one that
    // ends with the object.
    apptest::NewRamVip(app_, name, folder, 1, int32_t(kFrames) + 5 * 44100);
    ProjektInfo* vip = GlobalNewProjekt;
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(vip->pi_Kind, kProjektVip);
    vip->pi_Length = (int32_t(kFrames) + 5 * 44100);
    ASSERT_NE(apptest::AddSourceObject(FirstTrack(vip), source, 0, int32_t(kFrames), 0), nullptr);
    // The menu command exports the active project, so the new virtual one must have taken over
    // from the wave project opened before it.
    ASSERT_EQ(GetActiveProject(), vip);

    bool enabled = false, checked = false;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), 33003, &enabled, &checked, nullptr));
    EXPECT_TRUE(enabled) << "virtual projects export through the mixdown";
    ASSERT_TRUE(ExportAs(1, "mix.wav"));
    ASSERT_TRUE(ExportAs(2, "mix.mp3"));
    EXPECT_EQ(OutFiles(), (std::vector<std::string>{"mix.mp3", "mix.wav"})) << "no temporary file left";
    const std::string wav = out_ + "/mix.wav";
    EXPECT_EQ(QuietOut("soxi -s '" + wav + "'"), std::to_string(kFrames));
    EXPECT_EQ(QuietOut("soxi -r '" + wav + "'"), "44100");
    EXPECT_EQ(QuietOut("soxi -c '" + wav + "'"), "2");
    // The difference of the two files stays within the dither's one step.
    const std::string diff = QuietOut("sox -m -v 1 '" + wav + "' -v -1 '" + source_ + "' -n stat 2>&1 | grep 'Maximum amplitude'");
    // An empty text must stop here: find would return npos, npos + 1 wraps to 0, and atof of
    // nothing is 0, which would pass the comparison below as a perfect match.
    ASSERT_FALSE(diff.empty());
    // The bound is 2 / 32768, about 0.000061 of full scale. The added 1e-6 allows for the rounding
    // of the decimals that sox prints.
    EXPECT_LE(std::atof(diff.c_str() + diff.find(':') + 1), 2.0 / 32768 + 1e-6) << diff;
    ASSERT_TRUE(Sh("mpg123 -q -w '" + dir_ + "decoded.wav' '" + out_ + "/mix.mp3'"));
    EXPECT_EQ(QuietOut("soxi -s '" + dir_ + "decoded.wav'"), std::to_string(kFrames));
}

// "Export Video Sound..." writes the VIP's mixdown as the AVI's sound: the video's packets
// unchanged (ffmpeg's framemd5 of the video equal to the source's), the sound exactly as long
// as the video, the mix then silence when it is shorter; "Re&place Audio in Video..." on the
// Media Link page replaces a longer mix cut to the video as MP3 in the linked AVI itself.
TEST_F(ProgramExportTest, TheVideoSoundExportWritesTheMixIntoTheAvi) {
    ASSERT_TRUE(Sh("ffprobe -version")) << "ffprobe (package ffmpeg) is not installed";
    for (const char* s : {"1", "3"})
        ASSERT_TRUE(Sh(std::string("ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:r=25:d=") + s + " -c:v mjpeg '" +
                       dir_ + "x" + s + ".avi'"));
    // Stream copy hashes the packets as they are stored, without decoding, so even a re-encoding
    // that looks the same would show. The grep drops the header lines, which are not about the
    // packets.
    auto videoMd5 = [&](const std::string& f) {
        return QuietOut("ffmpeg -v error -i '" + f + "' -map 0:v -c copy -f framemd5 - | grep -v '^#'");
    };
    // Both hashes are taken before any export, because x1.avi is later overwritten in place and
    // its former contents could not be hashed any more.
    const std::string md5One = videoMd5(dir_ + "x1.avi"), md5Three = videoMd5(dir_ + "x3.avi");
    ASSERT_FALSE(md5Three.empty());
    ProjektInfo* source = OpenSource();
    ASSERT_NE(source, nullptr);
    char name[260] = "film.VIP", folder[260] = "";
    std::snprintf(folder, sizeof folder, "%s", dir_.c_str());
    apptest::NewRamVip(app_, name, folder, 1, int32_t(kFrames) + 5 * 44100);
    ProjektInfo* vip = GlobalNewProjekt;
    ASSERT_NE(vip, nullptr);
    vip->pi_Length = int32_t(kFrames) + 5 * 44100;
    ASSERT_NE(apptest::AddSourceObject(FirstTrack(vip), source, 0, int32_t(kFrames), 0), nullptr);
    ASSERT_EQ(GetActiveProject(), vip);
    VideoSoundAviPath[0] = VideoSoundNewAviPath[0] = 0;

    // The command of the video strip's menu.
    ASSERT_TRUE(apptest::RunWithDialog(39687, [&](HWND dlg) {
        // The file dialog opens from within the export dialog, so its callback is installed before
        // the button is clicked. With the AVI chosen, the new file's name is left as the dialog
        // suggests it.
        ui::test::OnNextModalDialog([&](HWND files) {
            TypeText(files, controls::kFileFolderId, dir_);
            TypeText(files, controls::kFileNameId, "x3.avi");
            Click(files, IDOK);
        });
        Click(dlg, kVseChooseAviId);
        Click(dlg, IDOK);
    }));
    const std::string made = dir_ + "x3_NewSound.avi";
    // ffprobe prints the fields in its own order and not in the order they are asked for, so the
    // codec's name comes before its type.
    EXPECT_EQ(QuietOut("ffprobe -v error -show_entries stream=codec_type,codec_name,sample_rate,channels -of csv=p=0 '" +
                       made + "'"),
              "mjpeg,video\npcm_s16le,audio,44100,2");
    EXPECT_EQ(videoMd5(made), md5Three);
    const std::string sound = dir_ + "sound.wav";
    // The sound is copied out without re-encoding, so the samples compared below are exactly those
    // in the AVI.
    ASSERT_TRUE(Sh("ffmpeg -v error -y -i '" + made + "' -map 0:a -c copy '" + sound + "'"));
    // 3 s at 44100 Hz are 132300 frames, of which the mix fills the first 88200 and silence the
    // other 44100.
    EXPECT_EQ(QuietOut("soxi -s '" + sound + "'"), "132300") << "as long as the 3 s video";
    // When sox prints no such line the result is full scale, 1.0, so a command that failed breaks
    // the bound instead of passing as silence.
    auto peak = [&](const std::string& cmd) {
        const std::string s = QuietOut(cmd + " 2>&1 | grep 'Maximum amplitude'");
        return s.empty() ? 1.0 : std::atof(s.c_str() + s.find(':') + 1);
    };
    // Mixing with the inverted source leaves the difference. It is measured over the mix's 88200
    // frames, and the next check takes what follows them.
    EXPECT_LE(peak("sox -m -v 1 '" + sound + "' -v -1 '" + source_ + "' -n trim 0 88200s stat"), 2.0 / 32768 + 1e-6);
    EXPECT_LE(peak("sox '" + sound + "' -n trim 88200s stat"), 1.0 / 32768 + 1e-6) << "silence after the mix (its dither)";

    // The linked 1 s AVI replaced through the Media Link page: MP3 cut to the video.
    std::snprintf(vip->pi_VideoPath, sizeof vip->pi_VideoPath, "%s", (dir_ + "x1.avi").c_str());
    bool replaceChecked = false;
    ASSERT_TRUE(apptest::RunWithDialog(32972, [&](HWND page) {
        // The page's button opens the export dialog on top of the page. The replace choice is read
        // before anything is clicked, since it has to come preselected from this way in.
        ui::test::OnNextModalDialog([&](HWND dlg) {
            replaceChecked = Checked(dlg, kVseReplaceId);
            Click(dlg, kVseMp3Id);
            Click(dlg, IDOK);
        });
        // This returns after the export dialog has closed, and the page itself is then left by
        // Cancel.
        Click(page, kMlReplace);
        Click(page, IDCANCEL);
    }));
    EXPECT_TRUE(replaceChecked);
    const std::string one = dir_ + "x1.avi";
    EXPECT_EQ(QuietOut("ffprobe -v error -show_entries stream=codec_type,codec_name,sample_rate,channels -of csv=p=0 '" +
                       one + "'"),
              "mjpeg,video\nmp3,audio,44100,2");
    EXPECT_EQ(videoMd5(one), md5One);
    ASSERT_TRUE(Sh("ffmpeg -v error -y -i '" + one + "' -map 0:a '" + sound + "'"));
    const double seconds = std::atof(QuietOut("soxi -D '" + sound + "'").c_str());
    // An MP3 frame of 1152 samples lasts about 0.026 s at 44100 Hz, so 0.06 s leaves room for two
    // frames of delay and padding but not for the uncut 2 s.
    EXPECT_NEAR(seconds, 1.0, 0.06) << "the 2 s mix cut to the 1 s video (the encoder's frames around it)";
    // A new file that cannot be written is said, and nothing is left behind.
    const std::string nowhere = dir_ + "missing/out.avi";
    std::string said;
    ASSERT_TRUE(apptest::RunWithDialog(39687, [&](HWND dlg) {
        // The previous export used replace mode, in which the path edit is greyed. The new-file
        // choice has to be made before a path is typed.
        Click(dlg, kVseNewFileId);
        // The folder "missing" does not exist, so the file cannot be created there.
        TypeText(dlg, kVseNewPathId, nowhere);
        ui::test::OnNextModalDialog([&](HWND box) {
            said = Text(box, controls::kBoxTextId);
            Click(box, IDOK);
        });
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(said, nowhere + "\n\nThe file could not be written.");
    EXPECT_EQ(videoMd5(made), md5Three) << "the earlier export untouched";
    // The whole of dir_ is searched, as the exports of this test write beside the videos and not
    // in out_.
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".export-"), std::string::npos) << e.path();
}

}  // namespace

namespace {
// Reads a headerless file of 16-bit samples in the machine's own byte order, with the channels
// interleaved as stored. A file that cannot be opened gives an empty list, and an odd last byte is
// dropped because fread counts whole samples.
std::vector<int16_t> RawSamples(const std::string& path) {
    std::vector<int16_t> s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int16_t b[4096];
        size_t n;
        while ((n = std::fread(b, 2, 4096, f)) > 0) s.insert(s.end(), b, b + n);
        std::fclose(f);
    }
    return s;
}

// File > Export > "Windows Media..." and "Real Audio...": each settings dialog from "Format
// Settings...", its choices in the format text, the file read back by ffprobe with the codec,
// rate, channels and clip texts chosen, and decoded by ffmpeg close to the source in the
// stream's form; the Windows Media playlists beside the file and the choice kept in the settings.
TEST_F(ProgramExportTest, TheStreamingKindsAreWrittenThroughTheirSettingsDialogs) {
    ASSERT_TRUE(Sh("ffprobe -version")) << "ffprobe (package ffmpeg) is not installed";
    ASSERT_NE(OpenSource(), nullptr);
    const auto& profiles = WindowsMediaSystemProfiles();
    // The profile is found by name but used by position: the same index picks it in the dialog's
    // list and is later expected in the settings. Its place may depend on what the encoder offers,
    // so it is not written down.
    const auto at96 = std::find_if(profiles.begin(), profiles.end(),
                                   [](const WindowsMediaProfile& p) { return p.name == "96 kBit/s, 44100 Hz, stereo"; });
    ASSERT_NE(at96, profiles.end()) << "the encoder does not open at 96 kbit/s";
    std::string wmaText, realText, notServed;
    bool modemOn = false, isdnOn = true, firstModemAfterClick = true;
    ASSERT_TRUE(RunExport(33554, [&](HWND dlg) {
        ui::test::OnNextModalDialog([&](HWND settings) {
            ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(settings, kWmProfileListId), int(at96 - profiles.begin())));
            // The title has characters that XML reserves. The playlists must escape them to pass
            // xmllint, while the tag in the media file must hold them unchanged.
            TypeText(settings, kWmTitleId, "Two & <Tones>");
            TypeText(settings, kWmAuthorId, "Kora Author");
            Click(settings, kWmWebPlaylistId);
            Click(settings, IDOK);
        });
        Click(dlg, kEfdFormatSettingsId);
        wmaText = Text(dlg, kEfdFormatTextId);
        Click(dlg, kEfdCompleteId);
        TypeText(dlg, controls::kFileNameId, "a.wma");
        Click(dlg, IDOK);
    }));
    ASSERT_TRUE(RunExport(33726, [&](HWND dlg) {
        ui::test::OnNextModalDialog([&](HWND settings) {
            modemOn = Enabled(settings, kRmAudienceIds[0]);
            isdnOn = Enabled(settings, kRmAudienceIds[2]);
            notServed = Text(settings, kRmAudienceIds[2]);
            // The audiences are check boxes that behave as a choice of one: ticking the second
            // must clear the first, which is read right after the click.
            Click(settings, kRmAudienceIds[1]);
            firstModemAfterClick = Checked(settings, kRmAudienceIds[0]);
            TypeText(settings, kRmTitleId, "Two & <Tones>");
            Click(settings, IDOK);
        });
        Click(dlg, kEfdFormatSettingsId);
        realText = Text(dlg, kEfdFormatTextId);
        Click(dlg, kEfdCompleteId);
        TypeText(dlg, controls::kFileNameId, "b.ra");
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(wmaText, "WMA  96 kBit/s");
    EXPECT_EQ(realText, "Real  56 kBit/s");
    EXPECT_TRUE(modemOn);
    EXPECT_FALSE(isdnOn) << "the linked codec serves the modems only";
    EXPECT_EQ(notServed, "ISDN Single (not available)");
    EXPECT_FALSE(firstModemAfterClick) << "one audience at a time";
    EXPECT_EQ(OutFiles(), (std::vector<std::string>{"a.wma", "a.wvx", "a_local.wvx", "b.ra"}));
    // The playlists name the file by its final name, not the temporary one it was written as.
    for (const char* list : {"a.wvx", "a_local.wvx"}) {
        EXPECT_TRUE(Sh("xmllint --noout '" + out_ + "/" + list + "'")) << list;
        EXPECT_NE(apptest::ReadAll(out_ + "/" + list).find("a.wma"), std::string::npos) << list;
    }
    EXPECT_EQ(svc::settings::IniGetInt("Windows Media Export", "ActiveProfile", -1), int32_t(at96 - profiles.begin()));
    EXPECT_EQ(svc::settings::IniGetInt("Real Media Export", "Targets", -1), 2);

    // ASF keeps the author as the artist.
    struct Case {
        const char* file;
        std::vector<std::string> probe;
        int32_t rate, channels;
        double minSnr;  // two tones through a 14.4k speech coder: far less than through WMA
    };
    // The expected lines and limits follow the codec: WMA keeps the source's rate and both
    // channels, while the speech codec gives 8000 Hz mono.
    for (const Case& c : {Case{"a.wma", {"codec_name=wmav2", "sample_rate=44100", "channels=2", "TAG:title=Two & <Tones>",
                                         "TAG:artist=Kora Author"}, 44100, 2, 30},
                          Case{"b.ra", {"codec_name=ra_144", "sample_rate=8000", "channels=1", "TAG:title=Two & <Tones>"},
                               8000, 1, 4}}) {
        SCOPED_TRACE(c.file);
        const std::string path = out_ + "/" + c.file;
        const std::string probe = QuietOut("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:"
                                           "format_tags=title,artist -of default=nw=1 '" + path + "'");
        for (const std::string& line : c.probe) {
            // The newlines on both sides make this a comparison of whole lines, so "channels=1"
            // could not match the start of a longer number. The output gets them too, so that its
            // first and last lines can match.
            EXPECT_NE(("\n" + probe + "\n").find("\n" + line + "\n"), std::string::npos) << line << "\n" << probe;
        }
        const std::string rc = std::to_string(c.rate) + " -c " + std::to_string(c.channels);
        // Without dither: sox's is random, so the reference would differ from run to run.
        ASSERT_TRUE(Sh("sox -D '" + source_ + "' -t s16 -r " + rc + " '" + dir_ + "want.raw'" +
                       (c.channels == 1 ? " remix -" : "")));
        ASSERT_TRUE(Sh("ffmpeg -v error -y -i '" + path + "' -f s16le -acodec pcm_s16le '" + dir_ + "got.raw'"));
        const std::vector<int16_t> got = RawSamples(dir_ + "got.raw");
        // Samples are divided by channels and then by rate to get seconds. The allowance of 4096
        // frames is about 0.09 s at 44100 Hz and about 0.51 s at 8000 Hz.
        EXPECT_NEAR(double(got.size()) / c.channels / c.rate, 2.0, 4096.0 / c.rate) << "the length within a frame";
        EXPECT_GT(kortest::BestSnr(RawSamples(dir_ + "want.raw"), got, c.channels, 4096), c.minSnr);
    }
}

}  // namespace

namespace {

// A project with markers is offered "Integrate Markers"; checked, the Windows Media file carries
// them as its markers at their times (ffprobe lists them as chapters), unchecked none.
TEST_F(ProgramExportTest, StreamingExportsIntegrateTheProjectsMarkersWhenChecked) {
    ProjektInfo* pi = OpenSource();
    ASSERT_NE(pi, nullptr);
    // The positions are in samples while the files give times, so the rate is fixed first: 22050 /
    // 44100 is 0.5 s and 66150 / 44100 is 1.5 s.
    ASSERT_EQ(pi->pi_Rate, 44100);
    for (const auto& [at, name] : {std::pair<int32_t, const char*>{22050, "Verse & <one>"}, {66150, "Chorus"}}) {
        PlayListEntry* m = CreatePlayListEntry(__FILE__, __LINE__);
        ASSERT_NE(m, nullptr);
        // A marker is an entry whose start and end are equal. The name is set before the entry is
        // inserted, and the insertion puts it in its place by position.
        m->ple_SourceStart = m->ple_SourceEnd = at;
        std::snprintf(m->ple_Name, sizeof m->ple_Name, "%s", name);
        InsertMarkerSorted(pi, m);
    }
    // The first pass leaves the check as it comes up and the second clears it, so the two files
    // differ in just this setting.
    for (const char* file : {"m.wma", "n.wma"}) {
        const bool integrate = std::string(file) == "m.wma";
        bool offered = false, checked = false;
        ASSERT_TRUE(RunExport(33554, [&](HWND dlg) {
            ui::test::OnNextModalDialog([&](HWND settings) {
                offered = Enabled(settings, kWmMarkersId);
                checked = Checked(settings, kWmMarkersId);
                if (!integrate) Click(settings, kWmMarkersId);
                Click(settings, IDOK);
            });
            Click(dlg, kEfdFormatSettingsId);
            Click(dlg, kEfdCompleteId);
            TypeText(dlg, controls::kFileNameId, file);
            Click(dlg, IDOK);
        }));
        // The check must come up ticked in both passes; the click in the second pass would
        // otherwise turn the markers on.
        EXPECT_TRUE(offered && checked) << file;
    }
    const std::string chapters = "ffprobe -v error -show_entries chapter=start_time:chapter_tags=title -of csv=p=0 '";
    EXPECT_EQ(QuietOut(chapters + out_ + "/m.wma'"), "0.500000,Verse & <one>\n1.500000,Chorus");
    EXPECT_EQ(QuietOut(chapters + out_ + "/n.wma'"), "");

    // Real Audio has no marker stream: the markers are the timed texts of its RealText and SMIL
    // companions.
    bool rmOffered = false;
    ASSERT_TRUE(RunExport(33726, [&](HWND dlg) {
        ui::test::OnNextModalDialog([&](HWND settings) {
            rmOffered = Enabled(settings, kRmMarkersId) && Checked(settings, kRmMarkersId);
            // The second audience is picked here as in the streaming test above; the marker choice
            // is left as it was offered.
            Click(settings, kRmAudienceIds[1]);
            Click(settings, IDOK);
        });
        Click(dlg, kEfdFormatSettingsId);
        Click(dlg, kEfdCompleteId);
        TypeText(dlg, controls::kFileNameId, "r.ra");
        Click(dlg, IDOK);
    }));
    EXPECT_TRUE(rmOffered);
    for (const char* f : {"r.rt", "r.smi"}) EXPECT_TRUE(Sh("xmllint --noout '" + out_ + "/" + f + "'")) << f;
    const std::string rt = apptest::ReadAll(out_ + "/r.rt"), smil = apptest::ReadAll(out_ + "/r.smi");
    // The search is for the escaped form of the name. RealText is markup, and a bare "&" or "<" in
    // it would already have failed xmllint above.
    const size_t verse = rt.find("Verse &amp; &lt;one&gt;"), chorus = rt.find("Chorus");
    EXPECT_NE(verse, std::string::npos) << rt;
    EXPECT_NE(rt.find("0:00.5"), std::string::npos) << rt;
    EXPECT_NE(rt.find("0:01.5"), std::string::npos) << rt;
    EXPECT_LT(verse, chorus) << rt;
    // The SMIL file ties the sound and the timed text together, and it names both without a
    // folder, so the three files can be moved together.
    EXPECT_NE(smil.find("\"r.ra\""), std::string::npos) << smil;
    EXPECT_NE(smil.find("\"r.rt\""), std::string::npos) << smil;
}

}  // namespace

namespace {

// Reads one kept setting of the Windows Media export. A key that is missing reads as empty text,
// the same as a key kept empty.
std::string WmSetting(const char* key) {
    char v[512] = "";
    svc::settings::IniGetString("Windows Media Export", key, "", v, int32_t(sizeof v));
    return v;
}

// "WVX Config..." (offered once a playlist is asked for) edits the playlist's texts: the export's
// playlists carry them (read back with xmllint) and the settings keep them; Cancel of the settings
// dialog forgets an edit. "HTML Config..." (offered where the slideshow may be chosen) edits the
// pages' title, file and player switches: an export that takes the kept settings writes the three
// pages beside the file with those values.
TEST_F(ProgramExportTest, WvxAndHtmlConfigEditWhatThePlaylistsAndPagesCarry) {
    ASSERT_TRUE(Sh("xmllint --version")) << "xmllint (package libxml2-utils) is not installed";
    ASSERT_NE(OpenSource(), nullptr);
    bool offeredBefore = true, offeredAfter = false;
    // Three dialogs are nested: export, settings and playlist texts. The innermost is closed with
    // OK first, and its texts reach the kept settings once the settings dialog is closed with OK
    // too.
    ASSERT_TRUE(RunExport(33554, [&](HWND dlg) {
        ui::test::OnNextModalDialog([&](HWND settings) {
            offeredBefore = Enabled(settings, kWmPlaylistConfigId);
            Click(settings, kWmWebPlaylistId);
            offeredAfter = Enabled(settings, kWmPlaylistConfigId);
            ui::test::OnNextModalDialog([&](HWND wvx) {
                EXPECT_EQ(dlgtest::Caption(wvx), "WVX Config");
                TypeText(wvx, kWvxAuthorId, "Kora & Co");
                TypeText(wvx, kWvxLogoId, "http://media.test/logo.png");
                TypeText(wvx, kWvxMediaUrlId, "http://media.test/clips");
                TypeText(wvx, kWvxBannerUrlId, "http://media.test/banner.gif");
                // Several of the texts hold "&" or angle brackets. Both the XML written and the
                // kept settings have to give them back unchanged.
                TypeText(wvx, kWvxBannerLinkId, "http://media.test/?a=1&b=2");
                TypeText(wvx, kWvxBannerAbstractId, "Listen <now>");
                Click(wvx, IDOK);
            });
            Click(settings, kWmPlaylistConfigId);
            Click(settings, IDOK);
        });
        Click(dlg, kEfdFormatSettingsId);
        Click(dlg, kEfdCompleteId);
        TypeText(dlg, controls::kFileNameId, "w.wma");
        Click(dlg, IDOK);
    }));
    EXPECT_FALSE(offeredBefore) << "no playlist asked for";
    EXPECT_TRUE(offeredAfter);
    const std::string web = out_ + "/w.wvx", local = out_ + "/w_local.wvx";
    // The expression stands in single quotes for the shell, so it must use double quotes inside.
    // The pages are read with the HTML parser, since they need not be well-formed XML.
    auto xpath = [](const std::string& file, const std::string& expr, bool html = false) {
        return QuietOut(std::string("xmllint ") + (html ? "--html " : "") + "--xpath '" + expr + "' '" + file + "'");
    };
    for (const std::string& f : {web, local}) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(Sh("xmllint --noout '" + f + "'"));
        EXPECT_EQ(xpath(f, "normalize-space(/ASX/AUTHOR)"), "Kora & Co");
        EXPECT_EQ(xpath(f, "string(/ASX/LOGO/@HREF)"), "http://media.test/logo.png");
        EXPECT_EQ(xpath(f, "string(/ASX/BANNER/@HREF)"), "http://media.test/banner.gif");
        EXPECT_EQ(xpath(f, "string(/ASX/BANNER/MOREINFO/@HREF)"), "http://media.test/?a=1&b=2");
        EXPECT_EQ(xpath(f, "normalize-space(/ASX/BANNER/ABSTRACT)"), "Listen <now>");
    }
    // The two playlists share their texts and differ in where they point: the web one joins the
    // media address, a slash and the file name, and the local one holds the full path on this
    // machine.
    EXPECT_EQ(xpath(web, "string(/ASX/ENTRY/REF/@HREF)"), "http://media.test/clips/w.wma");
    EXPECT_EQ(xpath(local, "string(/ASX/ENTRY/REF/@HREF)"), out_ + "/w.wma");
    EXPECT_EQ(WmSetting("ShowAuthor"), "Kora & Co");
    EXPECT_EQ(WmSetting("ShowMediaRef"), "http://media.test/clips");
    EXPECT_EQ(WmSetting("BannerAbstract"), "Listen <now>");

    // The editor starts from the kept texts; the settings dialog's Cancel forgets its edit.
    std::string shown;
    ASSERT_TRUE(RunExport(33554, [&](HWND dlg) {
        ui::test::OnNextModalDialog([&](HWND settings) {
            ui::test::OnNextModalDialog([&](HWND wvx) {
                shown = Text(wvx, kWvxBannerUrlId);
                // The edit is confirmed in its own dialog and then dropped by the Cancel of the
                // settings dialog above it. The kept text must still be the one from the export
                // before.
                TypeText(wvx, kWvxBannerAbstractId, "forgotten");
                Click(wvx, IDOK);
            });
            Click(settings, kWmPlaylistConfigId);
            Click(settings, IDCANCEL);
        });
        Click(dlg, kEfdFormatSettingsId);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(shown, "http://media.test/banner.gif");
    EXPECT_EQ(WmSetting("BannerAbstract"), "Listen <now>");

    // The settings dialog where the slideshow may be chosen: "HTML Config..." follows its check.
    WindowsMediaDialogData d;
    // The dialog is run directly through its service with this flag, not from an export, as the
    // slideshow choice is needed here.
    d.creationFlags = 1;
    bool pagesBefore = true, pagesAfter = false, trackerShown = true, controlsShown = false;
    ui::test::OnNextModalDialog([&](HWND settings) {
        pagesBefore = Enabled(settings, kWmPageConfigId);
        Click(settings, kWmSlideshowId);
        pagesAfter = Enabled(settings, kWmPageConfigId);
        ui::test::OnNextModalDialog([&](HWND html) {
            EXPECT_EQ(dlgtest::Caption(html), "HTML Config");
            trackerShown = Checked(html, kHtmlTrackerId);
            controlsShown = Checked(html, kHtmlControlsId);
            TypeText(html, kHtmlTitleId, "Our <Show>");
            TypeText(html, kHtmlFileId, "show.html");
            // Both clicks toggle: the tracker goes from off to on, and the automatic start is
            // expected as off afterwards. The controls switch is not touched and must reach the
            // page as 1.
            Click(html, kHtmlTrackerId);
            Click(html, kHtmlAutoStartId);
            Click(html, IDOK);
        });
        Click(settings, kWmPageConfigId);
        Click(settings, IDOK);
    });
    ASSERT_EQ(svc::dialogs::RunWindowsMediaDialog(&d), 1);
    EXPECT_FALSE(pagesBefore);
    EXPECT_TRUE(pagesAfter);
    EXPECT_FALSE(trackerShown) << "the settings' defaults";
    EXPECT_TRUE(controlsShown);
    EXPECT_EQ(WmSetting("webTitle"), "Our <Show>");
    EXPECT_EQ(WmSetting("webFName"), "show.html");
    EXPECT_EQ(WmSetting("webTracker"), "1");
    EXPECT_EQ(WmSetting("webAutoStart"), "0");
    EXPECT_EQ(WmSetting("Slideshow"), "1");

    // An export without "Format Settings..." takes the kept settings: the pages beside the file.
    ASSERT_TRUE(RunExport(33554, [&](HWND dlg) {
        Click(dlg, kEfdCompleteId);
        TypeText(dlg, controls::kFileNameId, "p.wma");
        Click(dlg, IDOK);
    }));
    // The file was entered and kept as "show.html", but the page is written as "show.htm", beside
    // the two pages with fixed names.
    const std::string frameset = out_ + "/show.htm", player = out_ + "/mp.htm", slide = out_ + "/slide.htm";
    for (const std::string& f : {frameset, player, slide})
        EXPECT_TRUE(Sh("xmllint --html --noout '" + f + "'")) << f;
    EXPECT_EQ(xpath(frameset, "normalize-space(//title)", true), "Our <Show>");
    EXPECT_EQ(xpath(frameset, "string(//frame[@name=\"SLIDE\"]/@src)", true), "slide.htm");
    // Looks up one of the player's parameters by name in the player page. An absent parameter
    // gives empty text, which matches none of the values expected below.
    auto param = [&](const char* name) {
        return xpath(player, std::string("string(//param[@name=\"") + name + "\"]/@value)", true);
    };
    EXPECT_EQ(param("ShowTracker"), "1");
    EXPECT_EQ(param("AutoStart"), "0");
    EXPECT_EQ(param("ShowControls"), "1");
    // The player is pointed at the playlist and not at p.wma, because the web playlist was ticked
    // in the first export and that choice was kept.
    EXPECT_EQ(param("FileName"), "p.wvx") << "the web playlist is on";
    EXPECT_TRUE(std::filesystem::exists(out_ + "/p.wvx"));
    EXPECT_FALSE(std::filesystem::exists(out_ + "/p_local.wvx")) << "no local playlist beside the pages";
}

}  // namespace
