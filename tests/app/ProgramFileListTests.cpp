// The file list report of a VIP in the running program, against the golden file (the test's
// folder stands as "@DIR@"), and the report never taking the place of a file it did not write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "AppTestEnv.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "dialogs/ProjectDialogs.h"
#include "ui/edit/MarkerManagers.h"
#include "platform/ui/Loop.h"
#include "project/ObjectValues.h"
#include "support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// Each case writes a file list report through WriteProjectFileList and learns from this variable
// which file it was. The hook installed in SetUp stores the path here, because a plain function
// pointer cannot carry a capture to the fixture. Report then reads that file back and makes its
// text independent of the test folder, so that it can be compared with the golden text.
std::string g_opened;

class ProgramFileListTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // Local times would otherwise follow the machine's zone; tzset makes the C library take up
        // the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        apptest::WriteStereoWav(dir_ + "a.wav", 44100);
        apptest::WriteStereoWav(dir_ + "b.wav", 88200);
        apptest::WriteStereoWav(dir_ + "unused.wav", 1000);
        Start({dir_ + "a.wav", dir_ + "b.wav", dir_ + "unused.wav"});
        for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
            ProjektInfo* pi = FromNode<ProjektInfo>(n);
            // rfind with position 0 is a "starts with" test. unused.wav matches neither prefix, so
            // it is loaded but no object refers to it.
            if (std::string(pi->pi_Name).rfind("a.", 0) == 0) a_ = pi;
            if (std::string(pi->pi_Name).rfind("b.", 0) == 0) b_ = pi;
        }
        ASSERT_TRUE(a_ && b_);
        std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
        NewProjectParams p = apptest::NewParams(kProjektVip, 1, 441000, uint32_t(kSdkRam) | kSfStereo, name_, folder_);
        p.np_VipType = 4;
        vip_ = apptest::OpenNewWindow(app_, p);
        ASSERT_NE(vip_, nullptr);
        // One source is used twice and the other once, so the report has a repeated file to deal
        // with.
        for (ProjektInfo* source : {b_, a_, b_}) AddObject(source);
        // Fixed stamps, one hour apart (3600 s), replace values that would differ from run to run.
        vip_->pi_Created[0] = 1700000000;
        vip_->pi_Created[1] = 1700003600;
        kept_ = ReportFileOpenHook;
        ReportFileOpenHook = [](const char* path) {
            g_opened = path;
            return true;
        };
        g_opened.clear();
    }
    void TearDown() override {
        // The hook is global to the process, so the previous one goes back before the next case.
        ReportFileOpenHook = kept_;
        ProgramFixture::TearDown();
    }
    // Places 1000 samples of the source at next_ and leaves a gap of 1000: the three calls give
    // 0-1000, 2000-3000 and 4000-5000.
    void AddObject(ProjektInfo* source) {
        PlayListEntry* ple = CreatePlayListEntry("TEST", __LINE__);
        ASSERT_NE(ple, nullptr);
        ple->ple_PI = source;
        ple->ple_SI = FirstTrack(source);
        LockSample(ple->ple_SI);
        ple->ple_StartZeit = next_;
        ple->ple_EndZeit = ple->ple_AltEnd = next_ + 1000;
        ple->ple_SourceEnd = 1000;
        next_ += 2000;
        ObjectChanged(ple, 3, 0x20000);
        InsertObjectSorted(ple, FirstTrack(vip_));
    }
    std::string Report() {
        std::string text = apptest::ReadAll(g_opened);
        // Each search starts again from the front; it ends because "@DIR@" does not contain the
        // folder. dir_ must not be empty, or find would match forever.
        for (size_t at; (at = text.find(dir_)) != std::string::npos;) text.replace(at, dir_.size(), "@DIR@");
        return text;
    }
    ProjektInfo *a_ = nullptr, *b_ = nullptr, *vip_ = nullptr;
    char name_[64] = "mix.VIP", folder_[512] = "";
    int32_t next_ = 0;
    bool (*kept_)(const char*) = nullptr;
};

TEST_F(ProgramFileListTest, MatchesTheGoldenFile) {
    ASSERT_EQ(WriteProjectFileList(vip_), 1);
    EXPECT_EQ(g_opened, dir_ + "mix.txt");
    const std::string golden = apptest::ReadAll((std::string(kortest::SourceDir()) + "/tests/app/golden/file_list.txt").c_str());
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(Report(), golden);
    // Our own report is written over (the question's first answer in the quiet state) ...
    ProgramStateFlags |= kPsfQuiet;
    ASSERT_EQ(WriteProjectFileList(vip_), 1);
    EXPECT_EQ(g_opened, dir_ + "mix.txt");
    // ... a file of the same name the program did not write never is.
    apptest::WriteAll(dir_ + "mix.txt", "notes of the user");
    ASSERT_EQ(WriteProjectFileList(vip_), 1);
    // The number goes between the name and its extension.
    EXPECT_EQ(g_opened, dir_ + "mix01.txt");
    EXPECT_EQ(apptest::ReadAll(dir_ + "mix.txt"), "notes of the user");
    ProgramStateFlags &= ~kPsfQuiet;
}

TEST_F(ProgramFileListTest, AWaveProjectHasNoObjectLines) {
    ASSERT_EQ(WriteProjectFileList(a_), 1);
    const std::string text = Report();
    EXPECT_EQ(text.find("Objects:"), std::string::npos) << text;
    EXPECT_EQ(text.find("Complete File Space"), std::string::npos) << text;
    EXPECT_EQ(text.find("  1.  "), std::string::npos) << text;
    // Without a project the result is 0, against 1 for a written report.
    EXPECT_EQ(WriteProjectFileList(nullptr), 0);
}

}  // namespace
