// The main frame and project windows headless: files from the command line opened as
// documents, save and save as, the close question, the housekeeping timer with the status
// text rules, the tool-bar layouts and the shared drawing tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "controls/SkinFolders.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "view/OpenFiles.h"
#include "app/Startup.h"
#include "app/frame/TimeDisplay.h"
#include "app/frame/ToolBars.h"
#include "app/settings/ProgramSettings.h"
#include "controls/DIB.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "controls/Requesters.h"
#include "core/CrashGuard.h"
#include "core/GlobalInfo.h"
#include "core/ProgramState.h"
#include "core/UserServices.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/base/Thread.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/Input.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Timer.h"
#include "project/FileProbe.h"
#include "project/ProjectFile.h"
#include "support/TestPaths.h"

using apptest::AppFixture;

namespace {

// Samples in a ramp that starts again every 100.
void WriteWav(const std::string& path, int n) { apptest::WriteWav(path, n, 100); }

// A click on a standard button or an owner-drawn one of ours.
void Press(HWND button) {
    // When ClickControl returns false, the button gets a raw press and release at the same client
    // point, (5, 5). The release has to follow at once, so that the button sees a complete click.
    if (ui::test::ClickControl(button)) return;
    ui::test::SendMouse(button, ui::test::kLeftDown, 5, 5, 0);
    ui::test::SendMouse(button, ui::test::kLeftUp, 5, 5, 0);
}

int32_t ProbeKind(const std::string& path) { return apptest::ProbeFileKind(path); }

// Start is left to each test because the files to open must be on disk and named before the
// program comes up. GoogleTest builds a new fixture object for each test, so name_ and folder_
// begin empty every time.
class FrameTest : public apptest::ProgramFixture {
protected:
    // Reads the template's document list anew on each call and gives an empty vector when there is
    // no project template. The pointers are borrowed: once a project window closes, take a new
    // list instead of using the old one.
    static std::vector<CKor4Doc*> Docs() {
        std::vector<CKor4Doc*> out;
        if (CKorMultiDocTemplate* t = GetProjectTemplate())
            for (ui::Document* d : t->GetDocuments()) out.push_back(static_cast<CKor4Doc*>(d));
        return out;
    }
    // A RAM wave project of one mono track made through the new-window command.
    CKor4Doc* NewRamProject(const char* name) {
        // A single size is passed for the two buffers, so name_ and folder_ must stay the same
        // length.
        return apptest::NewRamProject(app_, name, dir_, name_, folder_, sizeof name_);
    }
    // Answers the next file dialog with a name in the project's folder.
    static void AnswerFileDialog(const std::string& name) {
        // The name is captured by value because the handler runs later, when a dialog opens. By
        // then this function has returned and its parameter may be gone. Call it before the code
        // that opens the dialog, as a modal dialog would otherwise wait for an answer.
        ui::test::OnNextModalDialog([name](HWND dlg) {
            ui::test::TypeText(ui::GetDlgItem(dlg, controls::kFileNameId), name.c_str());
            Press(ui::GetDlgItem(dlg, 1));
        });
    }
    // Members and not locals, because the new-project parameters hold plain pointers to these
    // buffers and are read after they were filled in.
    char name_[kMaxPath] = {};
    char folder_[kMaxPath] = {};
};

TEST_F(FrameTest, CommandLineFileOpensAsDocumentAndAScreenshotIsTaken) {
    const std::string wav = dir_ + "tone.wav";
    WriteWav(wav, 22050);
    Start({wav});
    EXPECT_TRUE(app_->m_FileOpenedFromCommandLine);
    const std::vector<CKor4Doc*> docs = Docs();
    // An ASSERT, since the lines below index docs[0]: with an empty list the test must stop here.
    ASSERT_EQ(docs.size(), 1u);
    ProjektInfo* pi = docs[0]->m_Projekt;
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Kind, kProjektWave);
    EXPECT_EQ(pi->pi_Length, 22050);
    ASSERT_NE(docs[0]->m_Frame, nullptr);
    EXPECT_EQ(pi->pi_Window, docs[0]->m_Frame->Handle()) << "the project knows its window";
    EXPECT_EQ(docs[0]->m_Frame->ResourceId(), kFrameWave);
    EXPECT_EQ(GetActiveProject(), pi);
    char caption[300];
    ui::GetWindowText(docs[0]->m_Frame->Handle(), caption, sizeof caption);
    EXPECT_NE(std::string(caption).find("tone"), std::string::npos) << caption;
    // The project window gets its notice once it is shown.
    for (int i = 0; i < 20 && !docs[0]->m_Frame->m_ShownFlag; ++i) ui::PumpPendingMessages();
    EXPECT_EQ(docs[0]->m_Frame->m_ShownFlag, 1);

    // Puts a known text into the status bar and handles the waiting messages, so that the pixel
    // read and the picture below don't show a half-updated window.
    GetKorMainFrame()->SetStatusText("Ready", 0, 0);
    ui::PumpPendingMessages();
    // The empty MDI client shows our background tile; the plain view is white.
    RECT client{};
    ui::GetClientRect(GetKorMainFrame()->GetMdiClient(), &client);
    if (ui::DC* dc = ui::GetDC(GetKorMainFrame()->GetMdiClient())) {
        // Samples a point 40 pixels from the left and 40 from the bottom, which the project window
        // must leave uncovered. Either of two close greys passes, so the check doesn't depend on
        // which part of the tile lies there.
        const COLORREF c = ui::GetPixel(dc, 40, client.bottom - 40);
        EXPECT_TRUE(c == RGB(112, 116, 124) || c == RGB(118, 122, 130)) << std::hex << c;
        ui::ReleaseDC(GetKorMainFrame()->GetMdiClient(), dc);
    }
    plat::CreateFolders(kortest::ArtifactsDir());
    const std::string png = std::string(kortest::ArtifactsDir()) + "/main_frame_with_project.png";
    EXPECT_TRUE(ui::WriteWindowPng(png.c_str(), GetKorMainFrame()->Handle()));
    // A size above 1000 bytes catches a picture file that was created but left almost empty.
    EXPECT_GT(plat::FileSize(png.c_str()), 1000);
}

TEST_F(FrameTest, UnopenableCommandLineFilesAreReportedAndTheProgramRuns) {
    const std::string text = dir_ + "notes.txt";
    apptest::WriteAll(text, "just some words, no audio\n");
    const std::string missing = dir_ + "missing.wav";
    // Both pairs deduce to two std::string members; the braced list needs one common element type,
    // so a bare literal as the second member would not compile. Each pass runs the program from
    // Start to ExitInstance with one bad file.
    for (const auto& [path, said] : {std::pair{missing, "The file:\n" + missing + "\ndoesn't exist."},
                                     std::pair{text, text + "\n\nWrong file format!"}}) {
        std::string shown;
        // Has to be in place before Start, because the message box comes up while Start is still
        // running. That is also why capturing the local by reference is enough: it outlives the
        // dialog. The string is new in each pass, so a missing box shows up as an empty text.
        ui::test::OnNextModalDialog([&shown](HWND dlg) {
            char buf[600] = {};
            ui::GetWindowText(ui::GetDlgItem(dlg, controls::kBoxTextId), buf, sizeof buf);
            shown = buf;
            Press(ui::GetDlgItem(dlg, 1));
        });
        Start({path});
        EXPECT_EQ(shown, said) << path;
        EXPECT_FALSE(app_->m_FileOpenedFromCommandLine);
        EXPECT_TRUE(Docs().empty());
        EXPECT_TRUE(ui::IsWindow(GetKorMainFrame()->Handle())) << "the program keeps running";
        // Ends this run, so that the next path is handed to a program that starts afresh.
        app_->ExitInstance();
    }
}

TEST_F(FrameTest, SaveAndSaveAsWriteNewFilesAndCancelKeepsTheName) {
    Start();
    CKor4Doc* doc = NewRamProject("first.RAP");
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    // A count other than zero marks the project as modified. Three edits, and not one, show that
    // saving sets the count to 0 instead of taking one off.
    pi->pi_EditCount = 3;
    ASSERT_EQ(SaveProject(pi, 0, 0), 1);
    EXPECT_EQ(pi->pi_EditCount, 0);
    EXPECT_EQ(ProbeKind(dir_ + "first.RAP"), kFtRamProjektFile);

    // Save as through the file dialog: the name gets the RAM-project extension.
    pi->pi_EditCount = 1;
    AnswerFileDialog("second");
    ASSERT_EQ(SaveProjectAs(pi, 0, nullptr), 1);
    EXPECT_STREQ(pi->pi_Name, "second.RAP");
    EXPECT_EQ(pi->pi_EditCount, 0);
    EXPECT_EQ(ProbeKind(dir_ + "second.RAP"), kFtRamProjektFile);
    EXPECT_EQ(doc->GetTitle(), "second.RAP");

    // Onto an existing file: the overwrite question, answered Cancel, changes nothing.
    std::string question;
    // Two dialogs nest here. The handler for the overwrite question is registered inside the first
    // one, before its OK is pressed, because that press brings up the question while the file
    // dialog's handler is still running. Registered earlier, it would take the place meant for the
    // file dialog. Button 2 is Cancel.
    ui::test::OnNextModalDialog([&question](HWND dlg) {
        ui::test::TypeText(ui::GetDlgItem(dlg, controls::kFileNameId), "first.RAP");
        ui::test::OnNextModalDialog([&question](HWND box) {
            char buf[600] = {};
            ui::GetWindowText(ui::GetDlgItem(box, controls::kReqTextId), buf, sizeof buf);
            question = buf;
            Press(ui::GetDlgItem(box, 2));
        });
        Press(ui::GetDlgItem(dlg, 1));
    });
    // The result 0 reports that nothing was saved; the completed saves above return 1.
    EXPECT_EQ(SaveProjectAs(pi, 0, nullptr), 0);
    EXPECT_EQ(question, "The project\n" + dir_ + "first.RAP\nalready exists!");
    EXPECT_STREQ(pi->pi_Name, "second.RAP");

    // The saved file opens again as a project window of its own.
    ProjektInfo* again = OpenFileByPath((dir_ + "first.RAP").c_str(), 1, 1, nullptr, nullptr, 1);
    ASSERT_NE(again, nullptr);
    // The open project is called second.RAP by now, so first.RAP must load as a second project
    // instead of bringing back the window that once had that name.
    EXPECT_NE(again, pi);
    EXPECT_EQ(again->pi_Length, 4410);
    EXPECT_EQ(Docs().size(), 2u);
}

TEST_F(FrameTest, CloseAsksToSaveAModifiedProjectAndFollowsTheAnswer) {
    Start();
    struct Case {
        const char* name;
        int button;  // 1 save, 2 cancel, 5 don't save, 0 no question expected
        bool closes;
        bool saved;
        int32_t special;  // the program's own project: never asked about
    } cases[] = {
        {"keep.RAP", 2, false, false, 0},
        {"save.RAP", 1, true, true, 0},
        {"drop.RAP", 5, true, false, 0},
        {"Clip", 5, true, false, 0},  // a user's project of that name is asked about like any other
        {"clip.RAP", 0, true, false, kSpecialClip},
    };
    // Each case makes its own project, marks it modified and closes its window. Only the Cancel
    // case leaves a window behind, and the end of the loop closes that one, so that the final
    // counts can be zero.
    for (const Case& c : cases) {
        CKor4Doc* doc = NewRamProject(c.name);
        ASSERT_NE(doc, nullptr) << c.name;
        doc->m_Projekt->pi_EditCount = 1;
        doc->m_Projekt->pi_SpecialKind = c.special;
        HWND frame = doc->m_Frame->Handle();
        std::string asked;
        // The handler is set even when no question is expected. Should one appear, it is answered
        // with Cancel and its text is recorded, so the test fails on the check below instead of
        // hanging in a modal box.
        ui::test::OnNextModalDialog([&asked, &c](HWND box) {
            char buf[600] = {};
            ui::GetWindowText(ui::GetDlgItem(box, controls::kReqTextId), buf, sizeof buf);
            asked = buf;
            Press(ui::GetDlgItem(box, c.button ? c.button : 2));
        });
        // Sent and not posted: the question, its answer and the closing are all over when the call
        // returns, so the results can be checked straight away.
        ui::SendMessage(frame, WM_CLOSE, 0, 0);
        // Drops a handler that no dialog has used, as in the case without a question. Left in
        // place, it would answer a later dialog and write to an `asked` that no longer exists.
        ui::test::OnNextModalDialog(nullptr);
        if (c.button)
            EXPECT_EQ(asked, std::string("Project \n") + c.name + "\nwas changed and not saved!\nSave project now?");
        else
            EXPECT_TRUE(asked.empty()) << "no question for " << c.name;
        EXPECT_EQ(ui::IsWindow(frame), !c.closes) << c.name;
        EXPECT_EQ(plat::FileExists((dir_ + c.name).c_str()), c.saved) << c.name;
        // After Cancel the project is still modified. Setting the count to 0 lets the second close
        // go through without a question, for which no handler is registered any more.
        if (!c.closes) {
            doc->m_Projekt->pi_EditCount = 0;
            ui::SendMessage(frame, WM_CLOSE, 0, 0);
            EXPECT_FALSE(ui::IsWindow(frame)) << "an unmodified project closes without asking";
        }
    }
    EXPECT_TRUE(Docs().empty());
    EXPECT_EQ(Global->sb_Projekts, 0) << "each project was deleted with its window";
}

// Goes through three states of one project: playing, in use by others, and free. No real playback
// runs; the test sets the globals and the user count by hand, and each close must find exactly the
// state prepared just before it.
TEST_F(FrameTest, CloseOfAPlayingOrUsedProjectOnlyStopsOrHides) {
    Start();
    CKor4Doc* doc = NewRamProject("busy.RAP");
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    HWND frame = doc->m_Frame->Handle();
    PlayProject = pi;
    // The engine's stop asks the running playback to end (StopRequested).
    PlaybackRunning = 1;
    StopRequested = 0;
    ui::SendMessage(frame, WM_CLOSE, 0, 0);
    // Nothing else ends the pretended playback, so the flag is cleared here. With it still set,
    // the next close would again be taken as a stop instead of reaching the user count.
    PlaybackRunning = 0;
    EXPECT_TRUE(ui::IsWindow(frame)) << "the first close only stops playback";
    EXPECT_EQ(StopRequested, 1);
    // A virtual project still playing its samples: the window is hidden, the project stays.
    FirstTrack(pi)->si_Users = 1;
    ui::SendMessage(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(ui::IsWindow(frame));
    EXPECT_FALSE(ui::IsWindowVisible(frame));
    EXPECT_TRUE(IsProjektOpen(pi));
    // With no users left, the same message that hid the window before now destroys it.
    FirstTrack(pi)->si_Users = 0;
    ui::SendMessage(frame, WM_CLOSE, 0, 0);
    EXPECT_FALSE(ui::IsWindow(frame));
    EXPECT_EQ(PlayProject, nullptr) << "closing the play project makes the engine forget it";
    // These globals outlive the fixture, so the stop request is taken back before another test
    // sees it.
    StopRequested = 0;
}

TEST_F(FrameTest, NewWindowsTakeTheirFrameAndTheOneShotRectangleOnce) {
    Start();
    // Left, top, right, bottom: a window of 300 x 200 at (30, 20). A left edge of -1 afterwards
    // means that no rectangle is waiting, so the second project must land somewhere else.
    NewWindowRect = RECT{30, 20, 330, 220};
    CKor4Doc* first = NewRamProject("placed.RAP");
    ASSERT_NE(first, nullptr);
    const RECT r = first->m_Frame->GetNormalRect();
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(NewWindowRect.left, -1) << "the rectangle is used once";
    CKor4Doc* second = NewRamProject("default.RAP");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->m_Frame->GetNormalRect().left, 30);

    // A virtual project gets the virtual-project frame.
    std::snprintf(name_, sizeof name_, "multi.VIP");
    NewProjectParams p = apptest::NewParams(kProjektVip, 2, 44100, 1, name_, folder_);
    CKor4Doc* vip = FindProjectDocument(apptest::OpenNewWindow(app_, p));
    ASSERT_NE(vip, nullptr);
    EXPECT_EQ(vip->m_Frame->ResourceId(), kFrameVip);
}

TEST_F(FrameTest, AProjectMadeOnAWorkerThreadGetsItsWindowOnlyWhenShown) {
    Start();
    std::snprintf(name_, sizeof name_, "worker.RAP");
    std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
    // A static is initialised only once, so the next line clears it again in case the test is
    // repeated in the same process. The global pointer set below refers to it while the worker
    // runs.
    static NewProjectParams p{};
    p = NewProjectParams{};
    p.np_Length = 1000;
    p.np_Bits = 16;
    p.np_Format = 65;
    p.np_Tracks = 1;
    p.np_Name = name_;
    p.np_Folder = folder_;
    p.np_Kind = kProjektWave;
    p.np_Rate = 44100;
    GlobalNewProjectParams = &p;
    plat::Thread worker;
    ASSERT_TRUE(worker.Start([](void* app) { static_cast<CKor4App*>(app)->OpenNewProjectWindow(); }, app_));
    // The join comes before GlobalNewProjekt is read: the worker has then finished writing it, and
    // the parameters can be withdrawn.
    worker.Join();
    GlobalNewProjectParams = nullptr;
    ProjektInfo* pi = GlobalNewProjekt;
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Window, nullptr);
    EXPECT_TRUE(Docs().empty());
    // Back on the test's own thread, this call makes the document and window that the worker left
    // out. Before it pi_Window is null and the document list empty; after it there is one
    // document, holding the same project.
    EXPECT_NE(app_->ShowProjectWindow(pi), nullptr);
    ASSERT_EQ(Docs().size(), 1u);
    EXPECT_EQ(Docs()[0]->m_Projekt, pi);
}

TEST_F(FrameTest, HousekeepingTimerRunsEvery30Milliseconds) {
    Start();
    CMainFrame* f = GetKorMainFrame();
    const uint32_t before = f->HousekeepingTicks();
    const uint32_t deadline = plat::TickCount() + 30000;
    // Three ticks take about 90 ms. The limit of 30 seconds is there only so that a busy machine
    // doesn't fail the test and a dead timer doesn't hang it.
    while (f->HousekeepingTicks() < before + 3 && plat::TickCount() < deadline) {
        ui::PumpPendingMessages();
        plat::SleepMs(5);
    }
    EXPECT_GE(f->HousekeepingTicks(), before + 3);
    // Another timer id is not housekeeping.
    const uint32_t ticks = f->HousekeepingTicks();
    // The message goes straight to the window and the queue isn't pumped between the two readings,
    // so a real timer tick can't be mistaken for a reaction to id 4711.
    ui::SendMessage(f->Handle(), WM_TIMER, 4711, 0);
    EXPECT_EQ(f->HousekeepingTicks(), ticks);
}

TEST_F(FrameTest, StatusTextsBlinkClearAndFollowTheirRules) {
    Start();
    CMainFrame* f = GetKorMainFrame();
    ui::KillTimer(f->Handle(), kHousekeepingTimer);  // the test drives the clock
    ui::StatusBar* bar = f->StatusBarWnd();

    // An identical text is not taken again, the first kind stays.
    f->SetStatusText("same", 2, 0x60002);
    // The second call differs only in its kind, 0. As the text is the same, the call is ignored as
    // a whole and the pane keeps 0x60002.
    f->SetStatusText("same", 2, 0);
    EXPECT_EQ(f->Pane(2).kind, 0x60002u);
    // Lost ASIO buffers are never replaced by a position text, but by a plain text at once.
    f->SetStatusText("Lost ASIO Buffer: 3", 2, kStatusLostAsioBuffer);
    f->SetStatusText("Track 4", 2, kStatusTrackPosition);
    EXPECT_EQ(bar->GetPaneText(2), "Lost ASIO Buffer: 3");
    f->SetStatusText("plain", 2, 0);
    EXPECT_EQ(bar->GetPaneText(2), "plain");
    // The playback speed blocks position texts while playback runs.
    f->SetStatusText("Playback Speed 1.000", 2, kStatusPlaySpeed);
    // The flag is set just around the one call: the speed text holds off a position text only
    // during playback.
    PlaybackRunning = 1;
    f->SetStatusText("Track 5", 2, kStatusTrackPosition);
    PlaybackRunning = 0;
    EXPECT_EQ(bar->GetPaneText(2), "Playback Speed 1.000");
    // A pane above 2 does nothing.
    f->SetStatusText("x", 3, 0);
    // "Cache Preloaded" is drawn raised, the next plain text flat again.
    f->SetStatusText("      Cache Preloaded", 1, kStatusCachePreloaded);
    EXPECT_TRUE(bar->GetPaneStyle(1) & ui::SBPS_POPOUT);
    f->SetStatusText("plain", 1, 0);
    EXPECT_FALSE(bar->GetPaneStyle(1) & ui::SBPS_POPOUT);

    // "Object(s) locked!" goes a little more than 2000 ms later.
    f->SetStatusText("Object(s) locked!", 1, kStatusObjectsLocked);
    // The times below count from the moment the pane recorded, not from the present, so no real
    // waiting is needed: at 1990 ms the text must still be there, at 2001 ms it must be gone.
    const uint32_t t = f->Pane(1).time;
    f->RunHousekeeping(t + 1990);
    EXPECT_EQ(bar->GetPaneText(1), "Object(s) locked!");
    f->RunHousekeeping(t + 2001);
    EXPECT_EQ(bar->GetPaneText(1), "");

    // A blinking text shows 1500 ms and hides 300 ms.
    f->SetStatusText("The audio signal contains no CD/DAT marker information !", 0, kStatusBlink | 0x30000);
    uint32_t t0 = t + 10000;
    f->RunHousekeeping(t0);
    // The first call may fall into the hidden phase. 301 ms is just over the 300 ms of that phase,
    // so a second call brings the text back, and t0 is moved along to be the start of a visible
    // phase.
    if (bar->GetPaneText(0).empty()) f->RunHousekeeping(t0 += 301);  // in step with the blink phase
    ASSERT_EQ(bar->GetPaneText(0), f->Pane(0).text);
    // Both limits must be exceeded, not just reached. At t0 + 1500 the text is still visible, and
    // it goes at t0 + 1501. The hidden phase counts from there: 1801 is exactly 300 ms later and
    // still empty, 1802 shows the text again.
    f->RunHousekeeping(t0 + 1500);
    EXPECT_NE(bar->GetPaneText(0), "");
    f->RunHousekeeping(t0 + 1501);
    EXPECT_EQ(bar->GetPaneText(0), "") << "hidden after 1500 ms";
    f->RunHousekeeping(t0 + 1801);
    EXPECT_EQ(bar->GetPaneText(0), "") << "still hidden at 300 ms";
    f->RunHousekeeping(t0 + 1802);
    EXPECT_EQ(bar->GetPaneText(0), f->Pane(0).text) << "shown again";

    // The MIDI warning blinks ten times and pane 2 is empty after the 21st cycle.
    MidiWarningCount = 21;
    int shown = 0;
    uint32_t now = t0 + 5000;
    // Each step of 1600 ms is longer than either blink phase, so each call counts as one cycle.
    // The count of 21 is used up in 21 calls, of which 10 show the warning and 11 leave the pane
    // without it.
    for (int cycle = 0; cycle < 21; ++cycle) {
        now += 1600;
        f->RunHousekeeping(now);
        shown += bar->GetPaneText(2) == "Midi-Device not available !";
    }
    EXPECT_EQ(shown, 10);
    EXPECT_EQ(MidiWarningCount, 0);
    EXPECT_EQ(bar->GetPaneText(2), "");
}

TEST_F(FrameTest, PostedStatusTextFromAWorkerReachesPaneZero) {
    Start();
    CMainFrame* f = GetKorMainFrame();
    // A text has to be there first, otherwise an empty pane at the end would not prove that the
    // posted message arrived.
    f->SetStatusText("before", 0, 0);
    plat::Thread worker;
    ASSERT_TRUE(worker.Start([](void* frame) { static_cast<CMainFrame*>(frame)->PostStatusText(""); }, f));
    // After the join the message is already in the queue, so a few rounds of pumping on this
    // thread are enough to deliver it.
    worker.Join();
    for (int i = 0; i < 10; ++i) ui::PumpPendingMessages();
    EXPECT_EQ(f->StatusBarWnd()->GetPaneText(0), "") << "an empty text empties pane 0";
}

TEST_F(FrameTest, ProgressOfLongOperationsIsDrawnIntoPaneZero) {
    Start();
    ui::StatusBar* bar = GetKorMainFrame()->StatusBarWnd();
    RECT r{};
    ASSERT_TRUE(bar->GetItemRect(0, &r));
    // Only the address matters: it is the same in both calls and tells whose progress is being
    // reported.
    int owner = 0;
    GetUserServices()->StartProgressBar(&owner, 0, 100, 0, 0);
    GetUserServices()->StepProgressBar(&owner, 50);
    ui::DC* dc = ui::GetDC(bar->Handle());
    ASSERT_NE(dc, nullptr);
    // A COLORREF holds blue, green, red from the high byte down, so 0x8C8CDC is a light red (220,
    // 140, 140). At 50 of 100 the left edge lies in the done half and the right edge in the grey
    // rest.
    EXPECT_EQ(ui::GetPixel(dc, r.left + 2, r.top + 1), COLORREF(0x8C8CDC)) << "the done part";
    EXPECT_EQ(ui::GetPixel(dc, r.right - 3, r.top + 1), COLORREF(0xC0C0C0)) << "the rest";
    GetUserServices()->EndProgressBar();
    // Read through the same device context and without pumping messages, so the pane must have
    // been cleared by the call itself and not by a later paint.
    EXPECT_EQ(ui::GetPixel(dc, r.left + 2, r.top + 2), COLORREF(0xC0C0C0)) << "cleared at the end";
    ui::ReleaseDC(bar->Handle(), dc);
}

TEST_F(FrameTest, ToolBarLayoutsComeFromTheToolBarFile) {
    Start();
    CUniToolBar* tools = GetKorMainFrame()->ToolBar(0);
    ASSERT_EQ(tools->BarId(), kBarTools);
    const std::string tb = app_->TbIniPath();
    // The value is a count followed by that many command ids, each ended by a comma, with 0 for a
    // separator. "3,32899,0,32907," is therefore two buttons with a gap between them, while
    // "4,32899," promises four and gives one.
    struct Case {
        const char* value;  // null: no entry
        std::vector<UINT> shown;
    } cases[] = {
        {nullptr, ToolBarResourceButtons(2)},
        {"0,", {0}},                                  // an empty layout is one separator
        {"3,32899,0,32907,", {32899, 0, 32907}},
        {"3,32899,4711,32907,", {32899, 32907}},      // an id outside the catalogue is left out
        {"4,32899,", ToolBarResourceButtons(2)},      // ids missing: damaged, the defaults
    };
    for (const Case& c : cases) {
        // Replaces the same entry in each pass, or removes it when the value is null, and the
        // reload after it must take the new state from the file.
        plat::IniWriteString(tb.c_str(), "59392", "593921", c.value);
        tools->LoadLayout(kBarTools, 2, 0);
        EXPECT_EQ(tools->Commands(), c.shown) << (c.value ? c.value : "(none)");
    }
    // Saving: workspace 0 in the section of the bar id alone, others with "_n".
    tools->LoadLayout(kBarTools, 2, 0, nullptr);
    const std::vector<UINT> ids = {32907, 0, 32983};
    // Loads from workspace 2 and saves to workspace 0. The loop left the damaged "4,32899," in
    // section 59392, so the three ids read back at the end can only have got there through
    // SaveLayout.
    plat::IniWriteString(tb.c_str(), "59392_2", "593921", "3,32907,0,32983,");
    tools->LoadLayout(kBarTools, 2, 2);
    EXPECT_EQ(tools->Commands(), ids);
    tools->SaveLayout(kBarTools, 0);
    char value[600] = {};
    plat::IniGetString(tb.c_str(), "59392", "593921", "", value, sizeof value);
    EXPECT_STREQ(value, "3,32907,0,32983,");
    EXPECT_EQ(ToolBarLayoutSection(59392, 0), "59392");
    EXPECT_EQ(ToolBarLayoutSection(59392, 2), "59392_2");
}

// The row text as the display holds it, right-aligned in its 16 cells after the label.
std::string RowTail(int32_t row, size_t n) {
    // One cell more than the row for the closing zero. n must not exceed the length of the row
    // text: the unsigned difference below would wrap around and substr would throw.
    char cells[kTimeDisplayCells + 1];
    GetTimeDisplay()->RowCells(row, cells);
    const std::string s = cells;
    return s.substr(s.size() - n);
}

TEST_F(FrameTest, TimeDisplayRowsFollowTheRangeAndEntriesMoveIt) {
    Start();
    // The row count and the kind of each row are set before the window is opened. Rows 0, 1 and 2
    // become position, length and end, and the row numbers used below rely on that order.
    Settings.TimeDisplays.TimeDisplayRows[3] = 3;
    Settings.TimeDisplays.TimeEditMap[3][0] = kTdPosition;
    Settings.TimeDisplays.TimeEditMap[3][1] = kTdLength;
    Settings.TimeDisplays.TimeEditMap[3][2] = kTdEnd;
    OpenTimeDisplay(1);
    CTimeDisplay* first = GetTimeDisplay();
    ASSERT_NE(first, nullptr);
    OpenTimeDisplay(0);
    EXPECT_EQ(GetTimeDisplay(), first) << "opening twice leaves one window";

    CKor4Doc* doc = NewRamProject("timed.RAP");
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    CurrentProjekt = pi;
    char cells[kTimeDisplayCells + 1];
    UpdateTimeDisplay(pi, 0);
    GetTimeDisplay()->RowCells(1, cells);
    // The search starts at 3 to skip the label, so npos means that only blanks follow it.
    EXPECT_EQ(std::string(cells).find_first_not_of(' ', 3), std::string::npos) << "no range: Len is empty: " << cells;
    pi->pi_RangeInfo.ri_Left = 1000;
    pi->pi_RangeInfo.ri_Right = 3000;
    UpdateTimeDisplay(pi, 0);
    char len[64] = {}, end[64] = {};
    GetTimeDisplayFieldText(pi, kTdLength, len);
    GetTimeDisplayFieldText(pi, kTdEnd, end);
    // The expected texts come from the program itself, which keeps the test independent of the
    // time format in use. They must not be empty, because an empty tail would match any row.
    ASSERT_GT(std::strlen(len), 0u);
    EXPECT_EQ(RowTail(1, std::strlen(len)), len);
    EXPECT_EQ(RowTail(2, std::strlen(end)), end);
    // Left and right are now equal. Such a range counts as no range, so the end row goes blank
    // although ri_Right still holds 1000.
    pi->pi_RangeInfo.ri_Right = 1000;
    UpdateTimeDisplay(pi, 2);
    GetTimeDisplay()->RowCells(2, cells);
    EXPECT_EQ(std::string(cells).find_first_not_of(' ', 3), std::string::npos) << "range gone: End is empty: " << cells;

    plat::CreateFolders(kortest::ArtifactsDir());
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/time_display.png").c_str(),
                                   GetTimeDisplay()->Handle()));

    // A shorter value leaves nothing stale in front of it.
    GetTimeDisplay()->SetRowText("100:00:00:00", kTdPosition, false);
    // The first text has 12 characters and this one 11, so the cell that held the leading 1 must
    // turn blank. The row is then the label of 3, two blanks and 11 characters, 16 cells in all.
    GetTimeDisplay()->SetRowText("00:01:00:00", kTdPosition, false);
    GetTimeDisplay()->RowCells(0, cells);
    EXPECT_EQ(std::string(cells), std::string("St.  00:01:00:00"));

    // Entries: a start beyond the range end makes the old end the new start; Alt moves the range.
    struct Case {
        int32_t kind, value;
        bool alt;
        int32_t left, right;
    } cases[] = {
        {kTdPosition, 4000, false, 3000, 4000},
        {kTdPosition, 500, true, 500, 2500},
        {kTdEnd, 3500, true, 1500, 3500},
        {kTdLength, 100, false, 1000, 1100},
        {kTdEnd, -1, false, 1000, 1000},
    };
    // Each case starts from 1000 to 3000. Position 4000 lies behind the end, so 3000 becomes the
    // start and 4000 the end. With Alt the length of 2000 is kept: position 500 gives 500 to 2500,
    // end 3500 gives 1500 to 3500. An end of -1 stops at the start and leaves an empty range.
    for (const Case& c : cases) {
        pi->pi_RangeInfo.ri_Left = 1000;
        pi->pi_RangeInfo.ri_Right = 3000;
        if (c.alt) ui::test::SendKey(GetTimeDisplay()->Handle(), VK_MENU, true, ui::test::kAltKey);
        ApplyTimeDisplayEntry(pi, c.kind, c.value);
        // Alt is released again, or the next cases would move the range instead of changing one
        // edge.
        if (c.alt) ui::test::SendKey(GetTimeDisplay()->Handle(), VK_MENU, false);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Left, c.left) << c.kind << " " << c.value;
        EXPECT_EQ(pi->pi_RangeInfo.ri_Right, c.right) << c.kind << " " << c.value;
    }

    // A double click edits an editable row, never the mouse position.
    RECT client = GetTimeDisplay()->GetClientRect();
    // Three rows share the client height, so rowHeight / 2 is the middle of row 0 and rowHeight +
    // rowHeight / 2 the middle of row 1.
    const int rowHeight = client.bottom / 3;
    ui::test::SendMouse(GetTimeDisplay()->Handle(), ui::test::kLeftDouble, client.right / 2, rowHeight / 2, 0);
    EXPECT_TRUE(GetTimeDisplay()->Editing());
    GetTimeDisplay()->EndEdit(false);
    // The context menu of row 1 makes it the mouse position; the main frame carries it out.
    ui::test::ChooseNextPopupItem(33788);
    // The menu choice is registered before this click because the menu opens while the click is
    // being handled. Row 1 then stands for the mouse position, and the double click below must not
    // open an editor on it.
    ui::test::SendMouse(GetTimeDisplay()->Handle(), ui::test::kRightDown, client.right / 2, rowHeight + rowHeight / 2, 0);
    EXPECT_EQ(Settings.TimeDisplays.TimeEditMap[3][1], kTdMouse);
    ui::test::SendMouse(GetTimeDisplay()->Handle(), ui::test::kLeftDouble, client.right / 2, rowHeight + rowHeight / 2, 0);
    EXPECT_FALSE(GetTimeDisplay()->Editing());
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33793, 0), 0);
    EXPECT_EQ(Settings.TimeDisplays.TimeDisplayRows[3], 5) << "the fifth row command";
    // The global must not go on pointing at this test's project once the test is over.
    CurrentProjekt = nullptr;
    CloseTimeDisplay();
    EXPECT_EQ(GetTimeDisplay(), nullptr);
    EXPECT_GT(Settings.TimeWindowRight, Settings.TimeWindowLeft) << "the placement is kept";
}

TEST_F(FrameTest, SplashWaitsForAllThreeConditionsAndAMissingBitmapShowsNone) {
    Start();
    EnableSplashScreen(1);
    // A bitmaps folder of the test's own: the one beside the test programs is shared.
    const std::string folder = dir_ + "bitmaps/";
    controls::SetBitmapsFolderOverride(folder.c_str());
    const std::string bmp = folder + "SplashScreen.bmp";
    // The folder isn't created until further down, so the bitmap can't be found here and the call
    // must simply do nothing.
    ShowSplashScreen(nullptr);
    EXPECT_FALSE(IsSplashScreenOpen()) << "no bitmap, no splash";

    controls::CDIB dib;
    ASSERT_TRUE(dib.Create(64, 32, 3));
    plat::CreateFolders(folder.c_str());
    const std::vector<uint8_t> bytes = controls::MakeBmpFile(dib);
    // The string is built from the iterator range because bitmap data contains zero bytes; built
    // from a plain char pointer it would end at the first one.
    apptest::WriteAll(bmp, std::string(bytes.begin(), bytes.end()));
    ShowSplashScreen(nullptr);
    EXPECT_TRUE(IsSplashScreenOpen());
    // Each call reports one condition as met, and the splash has to remember them. Two of the
    // three leave it open, and the third closes it.
    HideSplashScreen(kSplashStartupDone);
    HideSplashScreen(kSplashSecondPassed);
    EXPECT_TRUE(IsSplashScreenOpen()) << "the main frame is not up yet";
    HideSplashScreen(kSplashFrameCreated);
    EXPECT_FALSE(IsSplashScreenOpen());
    ShowSplashScreen(nullptr);
    HideSplashScreen(0);
    EXPECT_FALSE(IsSplashScreenOpen()) << "0 closes at once";
    // The switch and the folder override are global, so both are put back for the tests that
    // follow.
    EnableSplashScreen(0);
    controls::SetBitmapsFolderOverride(nullptr);
}

// A plain TEST without the fixture: both tables are computed directly and need no running program.
TEST(DrawingTables, VelocityRampAndProgramPalette) {
    BuildVelocityColors(nullptr);
    EXPECT_EQ(VelocityColors[0], 0xFF0000u) << "pure blue";
    // Blue 128, green 0, red 254. From entry 0 to 127 blue drops by 127 while red rises by 254.
    EXPECT_EQ(VelocityColors[127], 0x8000FEu);
    CreateProgramPalette();
    EXPECT_EQ(ProgramPalette[7], RGB(192, 192, 192));
    EXPECT_EQ(ProgramPalette[20 + 15], RGB(15, 120, 120));
    EXPECT_EQ(ProgramPalette[84], 0x808080u);
    // The ramp step is the channel difference / 16, truncated towards zero: (0 - 128) / 16 = -8.
    EXPECT_EQ(ProgramPalette[100 + 15], RGB(8, 8, 8));
    // An entry beyond the ramps checked above, which must be black.
    EXPECT_EQ(ProgramPalette[200], 0u);
}

}  // namespace
