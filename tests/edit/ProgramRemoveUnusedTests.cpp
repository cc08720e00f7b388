// "Remove unused Samples" on a virtual project in the running program: the warning, the
// progress window over the wave projects, and the WAV file on disk cut to the used regions
// with the objects playing the same samples.
#include <gtest/gtest.h>

#include <strings.h>

#include <string>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "app/settings/WaitWindows.h"
#include "controls/MessageBoxes.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/DialogsService.h"
#include "edit/RemoveUnused.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "project/WavTestEnv.h"

namespace {

// Cuts a wave file through the program's own menu command and checks that the wave project, the
// object playing it and the file on disk agree afterwards. Everything to compare against is taken
// before the command is sent: the length to be kept, the object's source range and the file's
// samples. The dialogs are answered by hooks that must be installed beforehand, the first one
// installing the second. ProgressWatch sits between the program and the real progress function and
// keeps its records in statics, since a plain function pointer carries no state.
ProjektInfo* Named(ListHeader* list, const char* name) {
    for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_SpecialKind == 0 && strcasecmp(pi->pi_Name, name) == 0) return pi;
    }
    return nullptr;
}

// The program's progress window, watched: what it showed, and that it was open meanwhile.
struct ProgressWatch {
    static std::vector<std::string>& Texts() {
        static std::vector<std::string> v;
        return v;
    }
    static bool& WindowSeen() {
        static bool seen = false;
        return seen;
    }
    // Returns a reference to the pointer, so the test can assign the real function through it.
    // That has to happen before Show is installed, because Show calls it without a null check.
    static void (*&Real())(const char*, float) {
        static void (*real)(const char*, float) = nullptr;
        return real;
    }
    static void Show(const char* text, float fraction) {
        Texts().push_back(text);
        Real()(text, fraction);
        // Looked up after the real call, so a window opened by that very call counts. Once true,
        // the flag stays true.
        WindowSeen() = WindowSeen() || RegisteredAbortWindow() != nullptr;
    }
};

class ProgramRemoveUnusedTest : public apptest::ProgramFixture {};

TEST_F(ProgramRemoveUnusedTest, VirtualProjectCutsItsWaveFileToTheUsedRegions) {
    UseVirtualDevice();
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, 44100 * 4, [](int i) { return int16_t(i % 5000); });
    apptest::WriteAll(dir_ + "arr.edl", "Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                        "Source Table Entries:\n\"" + wav + "\"\nTrack 1 \"Lead\"\n"
                                        "1 1 0 20000 100000 120000\n");
    Start({dir_ + "arr.edl"});
    for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    ASSERT_NE(Global, nullptr);
    ProjektInfo* vip = Named(&Global->sb_PLProjektList, "arr.VIP");
    ASSERT_NE(vip, nullptr);
    ProjektInfo* wave = nullptr;
    PlayListEntry* object = nullptr;
    // Tracks without objects are passed over; the first object found ends the search.
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t && !object; t = ListNext(t))
        if (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList)) object = FromNode<PlayListEntry>(o);
    ASSERT_NE(object, nullptr);
    wave = object->ple_PI;
    ASSERT_NE(wave, nullptr);
    const int32_t sourceStart = object->ple_SourceStart, length = object->ple_SourceEnd - object->ple_SourceStart;
    const int64_t kept = wave->pi_Length - ComputeRemovableLength(wave);
    // Without something to remove, the later length checks would pass even if the command did
    // nothing.
    ASSERT_LT(kept, wave->pi_Length);
    const wavtest::SndfileView before = wavtest::ReadWithSndfile(wav);
    ASSERT_TRUE(before.opened);

    ProgressWatch::Real() = svc::dialogs::Provider().ShowAbortProgress;
    ASSERT_NE(ProgressWatch::Real(), nullptr);
    svc::dialogs::Patch().ShowAbortProgress = ProgressWatch::Show;
    std::string warning;
    ui::test::OnNextModalDialog([&warning](HWND box) {
        char buffer[600] = "";
        ui::GetWindowText(ui::GetDlgItem(box, controls::kBoxTextId), buffer, sizeof buffer);
        warning = buffer;
        // Then the choice of the projects: all of them as offered.
        ui::test::OnNextModalDialog([](HWND options) { ui::PostMessage(options, WM_COMMAND, IDOK, 0); });
        // Posted, not sent, so the box handles OK after this hook has returned, with the hook for
        // the next dialog already in place.
        ui::PostMessage(box, WM_COMMAND, IDOK, 0);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33017, 0), 0);
    for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    EXPECT_NE(warning.find("Remove unused Samples"), std::string::npos) << warning;
    // Show adds one entry per call, so this also demands exactly one progress report for the
    // single wave project.
    EXPECT_EQ(ProgressWatch::Texts(), std::vector<std::string>{wave->pi_Folder + std::string(wave->pi_Name)});
    EXPECT_TRUE(ProgressWatch::WindowSeen());
    EXPECT_EQ(RegisteredAbortWindow(), nullptr) << "the progress window closed again";
    EXPECT_EQ(wave->pi_Length, kept);
    const int32_t newStart = object->ple_SourceStart;
    EXPECT_EQ(object->ple_SourceEnd - newStart, length);

    // From here on only copied values are used, not the project or object pointers.
    app_->ExitInstance();
    const wavtest::SndfileView after = wavtest::ReadWithSndfile(wav);
    ASSERT_TRUE(after.opened);
    ASSERT_EQ(after.info.frames, kept);
    // Samples are interleaved, so frame f, channel c is at 2 * f + c: the object's first right
    // sample is at 2 * newStart + 1 now and was at 2 * sourceStart + 1.
    for (int32_t i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(after.ints[size_t(2 * (newStart + i) + c)], before.ints[size_t(2 * (sourceStart + i) + c)]) << i;
}

}  // namespace
