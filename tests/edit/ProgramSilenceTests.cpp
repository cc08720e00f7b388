// The silence commands in the running program: given to the main frame, they reach the active
// wave project through the view's command route, open their dialogs, set their markers and undo.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <strings.h>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "ui/edit/SilenceDialogs.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "project/WavTestEnv.h"

#include <sndfile.h>

namespace {

// Drives the two silence commands against a file whose tones lie at known places, and judges them
// by the project's marker list after each command and after undo. Each command goes to the main
// frame as a menu message, and a hook installed just before it fills in and confirms the dialog.
// The steps build on one another: the two markers set first must survive both the second command
// and its undo. The lookup gives null while there is no Global or no matching project.
ProjektInfo* Named(const char* name) {
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_SpecialKind == 0 && strcasecmp(pi->pi_Name, name) == 0) return pi;
    }
    return nullptr;
}

// Names come in list order, so comparing the result checks the order of the markers as well as
// their number.
std::vector<std::string> MarkerNames(ProjektInfo* pi) {
    std::vector<std::string> out;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) out.emplace_back(FromNode<PlayListEntry>(n)->ple_Name);
    return out;
}

class ProgramSilenceTest : public apptest::ProgramFixture {
protected:
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    static void Command(UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
};

TEST_F(ProgramSilenceTest, MarkersAndRemoveSilenceFromTheMenuCommands) {
    UseVirtualDevice();
    // Mono 44.1 kHz: tones at 2 s and 35 s, silence between.
    std::vector<double> v(size_t(40 * 44100), 0);
    // The phase of M_PI / 2 starts each tone at its peak of 0.5, not at zero, so the onset is
    // sharp: the second falls exactly on frame 35 * 44100 = 1543500.
    for (double at : {2.0, 35.0})
        for (int i = 0; i < 44100; ++i) v[size_t(at * 44100) + size_t(i)] = 0.5 * std::sin(2 * M_PI * 441.0 * i / 44100.0 + M_PI / 2);
    const std::string wav = dir_ + "gaps.wav";
    ASSERT_TRUE(wavtest::WriteWithSndfile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, v));
    Start({wav});
    Pump();
    ProjektInfo* pi = Named("gaps.HDP");
    ASSERT_NE(pi, nullptr);

    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        ui::test::TypeText(ui::GetDlgItem(dlg, kMsPrefixId), "Song ");
        ui::test::TypeText(ui::GetDlgItem(dlg, kMsStartNumberId), "1");
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    Command(kCmdMarkersOnSilence);
    ASSERT_TRUE(seen) << "the program wires the markers-on-silence dialog";
    ASSERT_EQ(MarkerNames(pi), (std::vector<std::string>{"Song 1", "Song 2"}));
    // The check above proved there are exactly two markers, so the last one belongs to the tone at
    // 35 s.
    const PlayListEntry* second = FromNode<PlayListEntry>(ListLast(&pi->pi_MarkerList));
    // 128 frames are about 2.9 ms at 44.1 kHz.
    EXPECT_LE(std::abs(second->ple_SourceStart - 35 * 44100), 128) << "at the onset";

    // The range spans the whole project, so both tones lie inside it.
    pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    Command(kCmdRemoveSilence);
    ASSERT_TRUE(seen);
    EXPECT_EQ(MarkerNames(pi).size(), 6u) << "two S/E pairs beside the two markers";
    // One undo has to take back all four added markers together and leave the earlier two.
    Command(32968);  // Undo
    EXPECT_EQ(MarkerNames(pi), (std::vector<std::string>{"Song 1", "Song 2"})) << "remove silence undone";
}

}  // namespace
