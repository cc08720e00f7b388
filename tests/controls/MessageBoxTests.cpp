// Message boxes, requesters and the progress/Escape polling driven through our dialogs:
// the test hooks click the buttons like a user, so results, state bits and the deferred
// path from other threads take the real route.
#include "controls/AbortWindow.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "controls/Requesters.h"
#include "controls/services/PlaybackUiService.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"
#include "platform/ui/Input.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include "platform/ui/UiTestEnv.h"
#include "controls/WindowServicesEnv.h"
#include "support/Services.h"

#include <cstdlib>
#include <fstream>
#include <vector>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

using namespace ui;
using controls::WindowUserServices;

namespace {

using uitest::ItemText;

// Fixture for tests that block inside a modal call: a test first arms a one-shot hook, then calls
// the function under test, and the hook runs from within that call once the dialog is up. Whatever
// the hook records can therefore be checked as soon as the call returns. Only AnswerNext fills
// shown, lastText and lastFlags; tests that arm their own hook keep their results in locals.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        services = controls::InstallWindowUserServices();
        // The state word is global to the process, so it is cleared on both sides of each test. A
        // quiet bit left set would suppress the boxes that the next test waits for.
        ProgramStateFlags = 0;
        // These two ids serve as button captions throughout. Ids 61998 and 61999, used further
        // down, are not registered here, which is how the tests reach the case of a missing
        // caption.
        RegisterString(21247, "C&ontinue");
        RegisterString(21248, "&Cancel");
    }
    void TearDown() override { ProgramStateFlags = 0; }

    // The next modal box: records its text and state bits, then clicks button id.
    void AnswerNext(int32_t id) {
        // Arms a single dialog only, so a loop over several boxes has to call this again for each
        // pass. The id is captured by value because the hook runs after AnswerNext has returned.
        test::OnNextModalDialog([this, id](HWND dlg) {
            ++shown;
            lastText = ItemText(dlg, controls::kBoxTextId);
            // Taken while the box is still open. The open bits are cleared by the time the call
            // returns, so this copy is the only way to see that they were set.
            lastFlags = ProgramStateFlags;
            HWND button = FromHandle(dlg)->GetDlgItem(id);
            // A fatal assertion inside the lambda leaves only the lambda, not the test that armed
            // it.
            ASSERT_NE(button, nullptr);
            // The three-button requester's buttons are owner-drawn: they take the mouse.
            if (!test::ClickControl(button)) {
                // ClickControl returned false, so the press and the release are sent as separate
                // mouse events at the same point, 5,5, inside the button.
                test::SendMouse(button, test::kLeftDown, 5, 5, 0);
                test::SendMouse(button, test::kLeftUp, 5, 5, 0);
            }
        });
    }

    WindowUserServices* services = nullptr;
    int shown = 0;
    std::string lastText;
    uint32_t lastFlags = 0;
};

TEST_F(MessageBoxTest, QuietStateShowsNothingButTheThreeChoiceRequester) {
    ProgramStateFlags |= kPsfQuiet;
    // Armed once, ahead of four calls. The first three show no dialog and so leave the hook
    // unused, and the three-choice requester is the one that consumes it.
    AnswerNext(IDIGNORE);
    EXPECT_EQ(ShowMessage("hidden", kMbOk), 0);
    EXPECT_EQ(ShowMessageId(21247, kMbYesNo), 0);
    // In quiet state the two-choice requester answers 1, the same value that a click on IDOK
    // gives, while the plain message boxes above answer 0.
    EXPECT_EQ(AskTwoChoices("hidden?", 21247, 21248, nullptr, 0), 1);
    EXPECT_EQ(shown, 0);
    // The result is the clicked button's id: the hook clicks IDIGNORE, whose Win32 value is 5.
    EXPECT_EQ(AskThreeChoices("three?", 21247, 21248, 61999), 5);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(lastFlags & kPsfThreeChoicesOpen);
    EXPECT_FALSE(ProgramStateFlags & kPsfThreeChoicesOpen);
}

TEST_F(MessageBoxTest, BoxesReturnTheClickedButtonWithTheOpenBitSet) {
    struct Case { uint32_t type; int32_t click; };
    // Pairs a button set with the button to click. The three-button Yes/No/Cancel set appears once
    // for each of its answers, so a fixed return value for that type would be noticed.
    const Case cases[] = {{kMbOk, IDOK},       {kMbOkCancel, IDCANCEL}, {kMbYesNoCancel, IDYES},
                          {kMbYesNoCancel, IDNO}, {kMbYesNoCancel, IDCANCEL}, {kMbYesNo, IDNO},
                          {kMbRetryCancel, IDRETRY}, {kMbAbortRetryIgnore, IDIGNORE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        AnswerNext(c.click);
        EXPECT_EQ(ShowMessage("Question text", c.type), c.click);
        EXPECT_EQ(lastText, "Question text");
        EXPECT_TRUE(lastFlags & kPsfMessageBoxOpen);
        EXPECT_FALSE(ProgramStateFlags & kPsfMessageBoxOpen);
    }
    // Eight cases must give eight boxes. A call that opened none, or a hook that was never
    // reached, would make the count differ.
    EXPECT_EQ(shown, int(std::size(cases)));
}

TEST_F(MessageBoxTest, TwoChoiceRequesterCaptionsAnswersAndDontAskSlot) {
    std::string first, second;
    // First part: a null slot and an unregistered second caption. The captions are copied out here
    // because the controls can only be read while the dialog exists.
    test::OnNextModalDialog([&](HWND dlg) {
        first = ItemText(dlg, IDOK);
        second = ItemText(dlg, IDCANCEL);
        EXPECT_TRUE(ProgramStateFlags & kPsfTwoChoicesOpen);
        // Without a slot to write to, the requester has no "don't ask" check box at all.
        EXPECT_EQ(FromHandle(dlg)->GetDlgItem(controls::kDontAskCheckId), nullptr);
        test::ClickControl(FromHandle(dlg)->GetDlgItem(IDCANCEL));
    });
    // A click on IDCANCEL comes back as 0 here, not as the button's id, unlike ShowMessage.
    EXPECT_EQ(AskTwoChoices("Go on?", 21247, 61998, nullptr, 0), 0);
    EXPECT_EQ(first, "C&ontinue");
    EXPECT_EQ(second, "&Cancel");  // missing string: the fallback caption
    EXPECT_FALSE(ProgramStateFlags & kPsfTwoChoicesOpen);

    // Second part: with a slot supplied the check box exists. The slot starts at 1, and ticking
    // the box before OK turns it to 0, while the return value still reports the button, 1.
    int32_t slot = 1;
    test::OnNextModalDialog([](HWND dlg) {
        HWND check = FromHandle(dlg)->GetDlgItem(controls::kDontAskCheckId);
        ASSERT_NE(check, nullptr);
        test::ClickControl(check);
        test::ClickControl(FromHandle(dlg)->GetDlgItem(IDOK));
    });
    EXPECT_EQ(AskTwoChoices("Go on?", 21247, 21248, &slot, 0), 1);
    EXPECT_EQ(slot, 0);
}

// Logs the commands it receives.
class CommandLog : public Window {
public:
    std::vector<int> ids;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The low word of wParam holds the command id; the high word can carry a notification
        // code, so it is masked off before logging.
        if (message == WM_COMMAND) ids.push_back(LOWORD(wParam));
        return Window::WindowProc(message, wParam, lParam);
    }
};

TEST_F(MessageBoxTest, QueuedCommandsRunBeforeTheQuestionExceptCancel) {
    CommandLog log;
    ASSERT_TRUE(log.Create("log", WS_VISIBLE, RECT{10, 10, 60, 60}, nullptr));
    // Both commands are posted rather than sent, so they wait in the queue until something pumps
    // it. Here that is the requester, before it puts its question.
    log.PostMessage(WM_COMMAND, 1234);
    log.PostMessage(WM_COMMAND, IDCANCEL);
    std::vector<int> seen;
    test::OnNextModalDialog([&](HWND dlg) {
        // Copies the log at the moment the question appears. Finding 1234 in the copy proves that
        // the command ran before the dialog and not during or after it.
        seen = log.ids;
        test::ClickControl(FromHandle(dlg)->GetDlgItem(IDOK));
    });
    EXPECT_EQ(AskTwoChoices("Go on?", 21247, 21248, nullptr, 0), 1);
    EXPECT_EQ(seen, std::vector<int>{1234});
    // Gives a Cancel command that was merely held back the chance to arrive, so that the final
    // check can tell dropping from delaying.
    PumpPendingMessages();
    EXPECT_EQ(log.ids, std::vector<int>{1234});  // dropped, not delayed
}

TEST_F(MessageBoxTest, BoxFromWorkerIsShownLaterByTheMainThreadOnlyTheLastOne) {
    int32_t first = -1, second = -1;
    std::thread worker([&] {
        // Off the main thread the call does not wait for a click: it returns 1 at once and leaves
        // the box to the main thread.
        first = ShowMessage("first from worker", kMbOk);
        second = ShowMessage("second from worker", kMbOk);
    });
    // Joined before anything is pumped. A worker that waited for the main thread to show its box
    // would never finish here, and the test would hang.
    worker.join();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(shown, 0);
    AnswerNext(IDOK);
    // The first pump shows the pending box. The second gives a separately queued first message the
    // chance to appear, and shown staying at 1 rules that out.
    PumpPendingMessages();
    PumpPendingMessages();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(lastText, "second from worker");
    EXPECT_TRUE(lastFlags & kPsfMessageBoxOpen);
    EXPECT_FALSE(ProgramStateFlags & kPsfMessageBoxOpen);
}

// Counts posted messages and lifts Escape when asked, from inside the pumps.
class Target : public Window {
public:
    int ticks = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_USER + 1) ++ticks;
        // Lets Escape go from inside a pump. The test's own code is stuck in the Escape check at
        // that moment and could not release the key itself.
        if (message == WM_USER + 2) test::SendKey(Handle(), VK_ESCAPE, false);
        return Window::WindowProc(message, wParam, lParam);
    }
};

// Runs a 100-step loop twice, with Escape pressed at step 10. The first question is answered with
// Cancel both times; the answer to the second decides whether the loop ends or runs on.
TEST_F(MessageBoxTest, EscapeInLongLoopAsksTwiceAndCancelStopsIt) {
    Target target;
    ASSERT_TRUE(target.Create("target", WS_VISIBLE, RECT{10, 10, 110, 110}, nullptr));
    struct Case { int32_t secondAnswer; int32_t continueAfter; };
    for (const Case c : {Case{IDCANCEL, 0}, Case{IDOK, 1}}) {
        SCOPED_TRACE(c.secondAnswer);
        // The flags are set again for each case, because the first case ends with
        // ContinueProcessing at 0 and the second loop would otherwise not take a single step.
        ContinueProcessing = 1;
        CancelEnabled = 1;
        target.ticks = 0;
        std::string firstText, secondText;
        test::OnNextModalDialog([&](HWND dlg) {
            firstText = ItemText(dlg, controls::kReqTextId);
            // The hook for the second question is armed from inside the first, before the click
            // that leads to it. Armed any later, the second dialog would open with nobody to
            // answer it.
            test::OnNextModalDialog([&](HWND dlg2) {
                secondText = ItemText(dlg2, controls::kReqTextId);
                test::ClickControl(FromHandle(dlg2)->GetDlgItem(c.secondAnswer));
            });
            test::ClickControl(FromHandle(dlg)->GetDlgItem(IDCANCEL));
        });
        ASSERT_EQ(StartGlobalProgress(0, 100, 0, 0, 0), 1);
        int i = 0;
        for (; i < 100 && ContinueProcessing; ++i) {
            // Posted once, at the first step, and never pumped by the test itself. It can only be
            // counted if the progress calls in the loop dispatch messages.
            if (i == 0) target.PostMessage(WM_USER + 1);
            SetProgressPos(i, 1);
            if (i == 10) {
                // The key goes down first and its release is only posted, so the check below finds
                // Escape held and then receives the release through its own pumping.
                test::SendKey(target.Handle(), VK_ESCAPE, true);
                target.PostMessage(WM_USER + 2);  // released while the check waits for it
            }
            CheckEscapeAbort();
        }
        EndGlobalProgress();
        EXPECT_EQ(target.ticks, 1);  // the progress pumped the loop's messages
        EXPECT_EQ(firstText, "Abort action ?");
        EXPECT_EQ(secondText, "Abort action ?");
        EXPECT_EQ(ContinueProcessing, c.continueAfter);
        // With Cancel the flag drops during step 10, then the for loop still increments i before
        // testing it, which gives 11. With OK all 100 steps run.
        EXPECT_EQ(i, c.continueAfter ? 100 : 11);
        EXPECT_EQ(AbortQuestionOpen, 0);
        EXPECT_FALSE(services->Bar().running);
    }
    // The fixture does not reset these globals, so the test puts them back itself for the ones
    // that follow.
    CancelEnabled = 0;
    ContinueProcessing = 1;
}

// Covers the check that takes a cursor. The first question is the general one, and the second is
// picked by the kind of operation; the flag that is cleared depends on CancelDisplayOnly.
TEST_F(MessageBoxTest, CursorEscapeAsksTheOperationsWarningAndStoresTheAnswer) {
    Target target;
    ASSERT_TRUE(target.Create("target", WS_VISIBLE, RECT{10, 10, 110, 110}, nullptr));
    RegisterString(309, "two rates warning");
    RegisterString(346, "display warning");
    // Routes the settings service's string lookup to the strings registered above, so the warning
    // text can be compared exactly.
    svc::settings::Patch().LoadResString = [](int32_t id) { return LoadString(UINT(id)); };
    struct Case { int32_t displayOnly; const char* warning; int32_t continueProcessing, continueDisplay; };
    // With warning kind 2, display-only off selects string 309 and clears ContinueProcessing;
    // display-only on selects string 346 and clears ContinueDisplay instead. In each case the
    // other flag must stay at 1.
    for (const Case c : {Case{0, "two rates warning", 0, 1}, Case{1, "display warning", 1, 0}}) {
        SCOPED_TRACE(c.warning);
        ContinueProcessing = 1;
        ContinueDisplay = 1;
        CancelEnabled = 1;
        CancelWarningKind = 2;
        CancelDisplayOnly = c.displayOnly;
        std::string firstText, secondText;
        test::OnNextModalDialog([&](HWND dlg) {
            firstText = ItemText(dlg, controls::kReqTextId);
            test::OnNextModalDialog([&](HWND dlg2) {
                secondText = ItemText(dlg2, controls::kReqTextId);
                test::ClickControl(FromHandle(dlg2)->GetDlgItem(IDCANCEL));
            });
            test::ClickControl(FromHandle(dlg)->GetDlgItem(IDCANCEL));
        });
        test::SendKey(target.Handle(), VK_ESCAPE, true);
        target.PostMessage(WM_USER + 2);
        CheckEscapeInCursor(nullptr);
        EXPECT_EQ(firstText, "Abort action ?");
        EXPECT_EQ(secondText, c.warning);
        EXPECT_EQ(ContinueProcessing, c.continueProcessing);
        EXPECT_EQ(ContinueDisplay, c.continueDisplay);
        EXPECT_EQ(AbortQuestionOpen, 0);
    }
    // Removes the patched string lookup, which would otherwise outlive this test.
    kortest::ResetServices();
    CancelEnabled = CancelWarningKind = CancelDisplayOnly = 0;
    ContinueProcessing = ContinueDisplay = 1;
}

TEST_F(MessageBoxTest, EscapeWithoutCancellableOperationChangesNothing) {
    Target target;
    ASSERT_TRUE(target.Create("target", WS_VISIBLE, RECT{10, 10, 110, 110}, nullptr));
    CancelEnabled = 0;
    ContinueProcessing = 1;
    test::SendKey(target.Handle(), VK_ESCAPE, true);
    CheckEscapeAbort();
    // Sent directly and not posted: with nothing to cancel, the check has already returned. The
    // release also keeps a pressed Escape from carrying over into the next test.
    test::SendKey(target.Handle(), VK_ESCAPE, false);
    EXPECT_EQ(ContinueProcessing, 1);
    EXPECT_EQ(shown, 0);
}

TEST_F(MessageBoxTest, RecordFromWorkerReachesTheBarScaled) {
    // Lives on the main thread's stack while other threads report through it, so it must not go
    // out of scope until the last pump has brought pr_Pending back to 0.
    ProgressRecord record;
    ProgressRecordInit(&record);
    std::thread worker([&] {
        // The end value, 2 to the power 33, does not fit in 32 bits, so this exercises the scaling
        // on the way to the bar.
        ProgressRecordStart(&record, 0, int64_t(1) << 33, 77, kPrToBar);
        ProgressRecordUpdate(&record, int64_t(1) << 32);
    });
    worker.join();
    // The start and the update each leave one notification pending, and neither has touched the
    // bar before the main thread pumps.
    EXPECT_EQ(record.pr_Pending, 2);
    PumpPendingMessages();
    EXPECT_EQ(record.pr_Pending, 0);
    EXPECT_TRUE(services->Bar().running);
    // Both values arrive divided by 65536: 2^33 becomes 2^17 and 2^32 becomes 2^16, so the bar
    // still stands at one half.
    EXPECT_EQ(services->Bar().end, int64_t(1) << 17);
    EXPECT_EQ(services->Bar().position, int64_t(1) << 16);
    EXPECT_EQ(services->Bar().textId, 77);
    std::thread stopper([&] { ProgressRecordEnd(&record); });
    stopper.join();
    PumpPendingMessages();
    EXPECT_EQ(record.pr_Pending, 0);
    EXPECT_FALSE(services->Bar().running);
}

TEST_F(MessageBoxTest, FileDialogQuietOkAndCancel) {
    using namespace controls;
    // The list alternates label and pattern, each closed by a bar. These four parts make two file
    // types, which is the count the type box is checked for below.
    RegisterString(21100, "Wave files|*.wav|All files|*.*|");
    RegisterString(21101, "Open Wave");
    char folder[kMaxPath] = "/tmp/takes/";
    char name[kMaxPath] = "old.wav";
    int32_t option = 0;

    ProgramStateFlags |= kPsfQuiet;
    // The filter argument is a string id carried in a pointer, 21100 here; the last call of this
    // test passes real text instead. In quiet state the call returns 1 without a dialog and leaves
    // the name as given.
    EXPECT_EQ(RequestFileName(21101, folder, name, reinterpret_cast<const char*>(uintptr_t(21100)), 0, &option), 1);
    ProgramStateFlags = 0;
    EXPECT_STREQ(name, "old.wav");

    std::string shownFolder, shownName;
    test::OnNextModalDialog([&](HWND dlg) {
        shownFolder = ItemText(dlg, kFileFolderId);
        shownName = ItemText(dlg, kFileNameId);
        EXPECT_EQ(SendDlgItemMessage(dlg, kFileTypeId, CB_GETCOUNT, 0, 0), 2);
        test::ClickControl(FromHandle(dlg)->GetDlgItem(IDCANCEL));
    });
    // Cancel returns 0 and keeps the caller's name, but the folder buffer has already lost its
    // trailing slash. The name box showed empty although "old.wav" was passed in.
    EXPECT_EQ(RequestFileName(21101, folder, name, reinterpret_cast<const char*>(uintptr_t(21100)), 0, &option), 0);
    EXPECT_EQ(shownFolder, "/tmp/takes");
    EXPECT_EQ(shownName, "");
    EXPECT_STREQ(folder, "/tmp/takes");  // only the trailing '/' went
    EXPECT_STREQ(name, "old.wav");

    test::OnNextModalDialog([&](HWND dlg) {
        Window* w = FromHandle(dlg);
        test::TypeText(w->GetDlgItem(kFileNameId), "take.wav");
        // Index 1 is the "All files" entry; the choice is remembered in LastFilterIndex.
        test::SelectItem(w->GetDlgItem(kFileTypeId), 1);
        test::ClickControl(w->GetDlgItem(kImportAsDumpId));
        test::ClickControl(w->GetDlgItem(IDOK));
    });
    EXPECT_EQ(RequestFileName(21101, folder, name, reinterpret_cast<const char*>(uintptr_t(21100)),
                              kFileImportAsDump, &option), 1);
    EXPECT_STREQ(name, "take.wav");
    EXPECT_STREQ(folder, "/tmp/takes");
    // On OK the joined path is left in the global buffer, with one slash between folder and name,
    // while the caller's two buffers keep the parts separately.
    EXPECT_STREQ(GlobalPathBuffer, "/tmp/takes/take.wav");
    EXPECT_EQ(LastFilterIndex, 1);
    EXPECT_EQ(option, 4);

    // The next dialog starts with that filter; the recent folder takes it back there.
    char other[kMaxPath] = "/elsewhere";
    // Starts at -1, so that reading 0 later shows that the hook ran and a type was selected.
    LRESULT startType = -1;
    test::OnNextModalDialog([&](HWND dlg) {
        Window* w = FromHandle(dlg);
        startType = SendDlgItemMessage(dlg, kFileTypeId, CB_GETCURSEL, 0, 0);
        test::SelectItem(w->GetDlgItem(kRecentFolderId), 0);
        shownFolder = ItemText(dlg, kFileFolderId);
        test::ClickControl(w->GetDlgItem(IDOK));
    });
    // The remembered filter index is 1, but this list has a single type, so the selection falls to
    // 0. No name is typed, yet the resulting path ends in "take.wav", the name passed in.
    EXPECT_EQ(RequestFileNameFilter(21101, other, name, "Text|*.txt|"), 1);
    EXPECT_EQ(startType, 0);  // only one type here
    EXPECT_EQ(shownFolder, "/tmp/takes");
    EXPECT_STREQ(other, "/tmp/takes");
    EXPECT_STREQ(GlobalPathBuffer, "/tmp/takes/take.wav");
}

// Counts its paints and the clicks that reach it; on request sends input from inside a pump.
class Canvas : public Window {
public:
    int paints = 0, clicks = 0;
    // The window that receives the Escape sent on request; it must be set before WM_USER + 4 is
    // posted.
    HWND keyTarget = nullptr;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT) ++paints;
        if (message == WM_LBUTTONDOWN) ++clicks;
        if (message == WM_USER + 3) {
            // Sending the click from a handler places it in the middle of whichever pump
            // dispatched the request, a moment that the test's own code cannot reach.
            test::SendMouse(Handle(), test::kLeftDown, 5, 5, 0);
            test::SendMouse(Handle(), test::kLeftUp, 5, 5, 0);
        }
        if (message == WM_USER + 4) {
            test::SendKey(keyTarget, VK_ESCAPE, true);
            test::SendKey(keyTarget, VK_ESCAPE, false);
        }
        return Window::WindowProc(message, wParam, lParam);
    }
};

TEST_F(MessageBoxTest, LongLoopPaintsKeepsOtherInputOutAndEscapeCancelsIt) {
    Canvas canvas;
    Target target;
    ASSERT_TRUE(canvas.Create("canvas", WS_VISIBLE, RECT{200, 10, 300, 110}, nullptr));
    ASSERT_TRUE(target.Create("target", WS_VISIBLE, RECT{10, 10, 110, 110}, nullptr));
    // Lets the paints caused by creating the windows run first, so the counters reset on the next
    // line measure only what happens during the loop.
    PumpPendingMessages();
    canvas.paints = canvas.clicks = 0;
    ContinueProcessing = 1;
    CancelEnabled = 1;
    std::vector<std::string> questions;
    test::OnNextModalDialog([&](HWND dlg) {
        questions.push_back(ItemText(dlg, controls::kReqTextId));
        test::OnNextModalDialog([&](HWND dlg2) {
            questions.push_back(ItemText(dlg2, controls::kReqTextId));
            test::ClickControl(FromHandle(dlg2)->GetDlgItem(IDCANCEL));
        });
        test::ClickControl(FromHandle(dlg)->GetDlgItem(IDCANCEL));
    });
    plat::SleepMs(210);  // the pump runs at most every 200 ms
    ASSERT_EQ(StartGlobalProgress(0, 1000, 0, 0, 0), 1);
    int i = 0;
    for (; i < 1000 && ContinueProcessing; ++i) {
        if (i == 0) {
            // Queues a repaint at the first step, before the progress call that pumps. The count
            // of at least one paint depends on this.
            canvas.Invalidate(true);
            canvas.PostMessage(WM_USER + 3);  // a click arrives while the loop pumps
        }
        SetProgressPos(i, 1);
        if (i == 20) {
            test::SendKey(target.Handle(), VK_ESCAPE, true);
            target.PostMessage(WM_USER + 2);
        }
        CheckEscapeAbort();
    }
    EndGlobalProgress();
    EXPECT_GE(canvas.paints, 1);
    EXPECT_EQ(canvas.clicks, 0);  // no command starts in the middle of the operation
    EXPECT_EQ(questions, (std::vector<std::string>{"Abort action ?", "Abort action ?"}));
    EXPECT_EQ(ContinueProcessing, 0);
    // Escape is pressed at step 20 and the flag falls within that same step, so i is incremented
    // once more and ends at 21.
    EXPECT_EQ(i, 21);
    PumpPendingMessages();
    test::SendMouse(canvas.Handle(), test::kLeftDown, 5, 5, 0);  // afterwards it works again
    EXPECT_EQ(canvas.clicks, 1);
    test::SendMouse(canvas.Handle(), test::kLeftUp, 5, 5, 0);
    CancelEnabled = 0;
    ContinueProcessing = 1;
}

TEST_F(MessageBoxTest, AbortWindowIsServedAndOnlyItsButtonStops) {
    Canvas canvas;
    ASSERT_TRUE(canvas.Create("canvas", WS_VISIBLE, RECT{200, 10, 300, 110}, nullptr));
    ContinueProcessing = 1;
    {
        // The block sets the window's lifetime: leaving it destroys the object, and the checks
        // after the block expect the open flag and the active pointer to be cleared by that.
        controls::CAbortWindow abort("Copying files", true);
        ASSERT_TRUE(abort.Open());
        EXPECT_EQ(AbortWindowOpen, 1);
        EXPECT_EQ(controls::ActiveAbortWindow(), &abort);
        EXPECT_EQ(ItemText(abort.Handle(), controls::kAbortTextId), "Copying files");
        abort.SetFraction(0.25);
        // The bar counts in thousandths, so a fraction of 0.25 stands at 250.
        EXPECT_EQ(abort.BarPosition(), 250);
        HWND button = abort.GetDlgItem(IDCANCEL);
        // The Cancel button has the focus and is also the target of the keys, so the Escape below
        // goes straight to the control whose click would stop the operation.
        SetFocus(button);
        canvas.keyTarget = button;
        // Escape in the abort window during the pump is taken out: it does not abort.
        canvas.PostMessage(WM_USER + 4);
        PumpProgressMessages();
        PumpProgressMessages();  // no 200 ms pause while the window is open
        EXPECT_EQ(ContinueProcessing, 1);
        // The click takes effect at once: ContinueProcessing falls to 0 without a question being
        // put first.
        test::ClickControl(button);
        EXPECT_EQ(ContinueProcessing, 0);
    }
    EXPECT_EQ(AbortWindowOpen, 0);
    EXPECT_EQ(controls::ActiveAbortWindow(), nullptr);
    ContinueProcessing = 1;
}

TEST_F(MessageBoxTest, FileListFollowsFolderAndTypeAndThePreviewDialogWantsAFile) {
    using namespace controls;
    std::string dir = plat::TempFolder() + "korfiles-XXXXXX";
    // mkdtemp overwrites the XXXXXX in place, so from here on dir holds the real folder name.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the dialog lists them. The upper-case b.WAV must still match *.wav.
    for (const char* n : {"a.wav", "b.WAV", "c.txt"}) std::ofstream(dir + "/" + n) << "x";
    plat::CreateFolders((dir + "/sub").c_str());
    RegisterString(21110, "Wave|*.wav|All|*.*|");
    RegisterString(21111, "Preview");
    char folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s/", dir.c_str());
    char name[kMaxPath] = "";
    std::vector<LRESULT> counts;
    test::OnNextModalDialog([&](HWND dlg) {
        Window* w = FromHandle(dlg);
        // Chosen explicitly, since the dialog may open with a filter index remembered from an
        // earlier one.
        test::SelectItem(w->GetDlgItem(kFileTypeId), 0);
        counts.push_back(SendDlgItemMessage(dlg, kFileListId, LB_GETCOUNT, 0, 0));  // .., sub, a, b
        // Folders come first in the list: index 0 is "..", 1 is "sub", and 2 is therefore the
        // first file, a.wav.
        test::SelectItem(w->GetDlgItem(kFileListId), 2);
        EXPECT_EQ(ItemText(dlg, kFileNameId), "a.wav");
        test::SelectItem(w->GetDlgItem(kFileTypeId), 1);
        counts.push_back(SendDlgItemMessage(dlg, kFileListId, LB_GETCOUNT, 0, 0));  // and c.txt
        // Typing a folder refills the list without OK. The new folder is empty, so a single entry
        // remains, the way up.
        test::TypeText(w->GetDlgItem(kFileFolderId), (dir + "/sub").c_str());
        counts.push_back(SendDlgItemMessage(dlg, kFileListId, LB_GETCOUNT, 0, 0));  // only ..
        test::ClickControl(w->GetDlgItem(IDCANCEL));
    });
    EXPECT_EQ(RequestFileName(21111, folder, name, reinterpret_cast<const char*>(uintptr_t(21110)), 0, nullptr), 0);
    EXPECT_EQ(counts, (std::vector<LRESULT>{4, 5, 1}));

    // Static because the replacement function captures nothing and could not reach an ordinary
    // local.
    static int stops = 0;
    svc::playbackui::Patch().StopPlaybackForPreview = [] { ++stops; };
    std::snprintf(name, sizeof name, "missing.wav");
    std::string refused;
    test::OnNextModalDialog([&](HWND dlg) {
        // Armed before OK is clicked, because the refusal box opens as a modal dialog inside that
        // click and has to be answered there.
        test::OnNextModalDialog([&](HWND box) {
            refused = ItemText(box, controls::kBoxTextId);
            test::ClickControl(FromHandle(box)->GetDlgItem(IDOK));
        });
        test::ClickControl(FromHandle(dlg)->GetDlgItem(IDOK));  // the file does not exist: stays
        // The refusal must leave the dialog open, since the steps below correct the name in the
        // same window.
        ASSERT_TRUE(IsWindow(dlg));
        test::TypeText(FromHandle(dlg)->GetDlgItem(kFileNameId), "b.WAV");
        test::ClickControl(FromHandle(dlg)->GetDlgItem(IDOK));
    });
    EXPECT_EQ(RequestFileNameWithPreview(21111, folder, name, 21110), 1);
    kortest::ResetServices();
    // One stop for the whole dialog, although OK was clicked twice.
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(refused, "The file does not exist.");
    EXPECT_STREQ(name, "b.WAV");
    EXPECT_EQ(std::string(folder), dir);
    EXPECT_EQ(std::string(GlobalPathBuffer), dir + "/b.WAV");
}

}  // namespace
