// The folders of the file dialogs by file kind in the running program: the global folders of
// the "Paths" settings, the folder of the VIP a project belongs to, the optical-disc fallback to
// the default audio folder, and the VIP's own-output-folder flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ProgramVipFixture.h"
#include "app/settings/ProgramSettings.h"
#include "cd/KindFolders.h"
#include "core/FileNames.h"
#include "core/PlayListEntry.h"
#include "core/SampleInfo.h"
#include "core/services/CdService.h"
#include "core/services/SettingsService.h"

namespace {

class ProgramKindFolderTest : public apptest::ProgramVipFixture {
protected:
    std::string Proposal(int32_t kind, ProjektInfo* project, const char* callerDefault = "") {
        char folder[kMaxPath];
        std::snprintf(folder, sizeof folder, "%s", callerDefault);
        if (project) {
            GetKindFolder(kind, project, folder);
        } else {
            svc::settings::KindFolder(kind, folder);
        }
        return folder;
    }
    ProjektInfo* Song() {
        SampleInfo* t = FromNode<SampleInfo>(ListFirst(&pi_->pi_Tracks));
        ListNode* o = t ? ListFirst(&t->si_PlayList) : nullptr;
        return o ? FromNode<PlayListEntry>(o)->ple_PI : nullptr;
    }
    void SetGlobals() {
        std::snprintf(Settings.ImportDirectory, kMaxPath, "/g/import");
        std::snprintf(Settings.HDDirectory, kMaxPath, "/g/hd");
        std::snprintf(Settings.BouncingDirectory, kMaxPath, "/g/bounce");
        std::snprintf(Settings.RamDirectory, kMaxPath, "/g/ram");
        std::snprintf(Settings.VipDirectory, kMaxPath, "/g/vip");
        std::snprintf(Settings.RecordDirectory, kMaxPath, "/g/record");
        std::snprintf(Settings.OutputDirectoryName, kMaxPath, "/g/out");
    }
    void TearDown() override {
        svc::cd::Patch().IsPathOnCdRom = nullptr;
        apptest::ProgramVipFixture::TearDown();
    }
};

// One program start for the proposals, the optical-disc fallback and the recording.
TEST_F(ProgramKindFolderTest, ProposalsAndRecordingByKindAndProject) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 20000 0 20000\n");
    ProjektInfo* song = Song();
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->pi_Kind, kProjektWave);
    SetGlobals();
    const std::string vipFolder = pi_->pi_Folder;
    ASSERT_FALSE(vipFolder.empty());
    struct Case { int32_t kind; int which; std::string expected; };
    // which: 0 no project, 1 the VIP, 2 the wave project the VIP plays.
    const Case cases[] = {
        {1, 0, "/g/import"}, {11, 0, "/g/import"}, {0, 0, "/g/hd"}, {12, 0, "/g/hd"}, {28, 0, "/g/hd"},
        {29, 0, "/g/bounce"}, {30, 0, ""}, {31, 0, "/g/ram"}, {32, 0, "/g/ram"},
        {33, 0, "/g/vip"}, {42, 0, "/g/vip"}, {43, 0, "/g/record"}, {44, 0, "/g/out"}, {45, 0, ""},
        // the VIP's kinds: its folder, except 3-11 and 29
        {1, 1, vipFolder}, {3, 1, "/g/import"}, {12, 1, vipFolder}, {29, 1, "/g/bounce"}, {30, 1, vipFolder},
        {38, 1, vipFolder}, {43, 1, vipFolder}, {44, 1, vipFolder},
        // the played wave project: the VIP's folder for its listed kinds only
        {12, 2, "/g/hd"}, {13, 2, vipFolder}, {22, 2, "/g/hd"}, {21, 2, vipFolder}, {32, 2, vipFolder},
        {38, 2, "/g/vip"}, {44, 2, vipFolder}, {1, 2, "/g/import"},
    };
    for (const Case& c : cases) {
        ProjektInfo* p = c.which == 1 ? pi_ : c.which == 2 ? song : nullptr;
        EXPECT_EQ(Proposal(c.kind, p), c.expected) << "kind " << c.kind << " project " << c.which;
    }
    // A folder the caller gives stands, unless the project's folder applies.
    EXPECT_EQ(Proposal(5, nullptr, "/given"), "/given");
    EXPECT_EQ(Proposal(38, pi_, "/given"), vipFolder);
    EXPECT_EQ(Proposal(3, pi_, "/given"), "/given");

    // A folder on an optical disc: the default audio folder instead.
    static std::string onDisc;
    onDisc = vipFolder;
    svc::cd::Patch().IsPathOnCdRom = [](const char* path) { return int32_t(onDisc == path || !std::strncmp(path, "/g/", 3)); };
    char audio[kMaxPath] = {};
    ASSERT_TRUE(GetDefaultAudioDir(audio));
    EXPECT_EQ(Proposal(38, pi_), audio) << "the TOC of a VIP stored on a CD-ROM";
    EXPECT_EQ(Proposal(1, nullptr), audio);
    EXPECT_EQ(Proposal(39, nullptr), "/g/vip") << "the VIP group returns before the check";
    svc::cd::Patch().IsPathOnCdRom = nullptr;

    // Recording: each group's folder, none for the kinds a holder's folder serves.
    svc::settings::SetKindFolder(5, "/picked/export");
    EXPECT_STREQ(Settings.ImportDirectory, "/picked/export");
    EXPECT_EQ(Proposal(2, nullptr), "/picked/export");
    SetKindFolder(12, pi_, "/picked/hd");   // with a holder: not kept
    SetKindFolder(13, song, "/picked/hd");
    SetKindFolder(31, song, "/picked/ram");
    EXPECT_STREQ(Settings.HDDirectory, "/g/hd");
    EXPECT_STREQ(Settings.RamDirectory, "/g/ram");
    svc::settings::SetKindFolder(12, "/picked/hd");
    EXPECT_STREQ(Settings.HDDirectory, "/picked/hd");
    svc::settings::SetKindFolder(0, "/never");
    svc::settings::SetKindFolder(30, "/never");
    svc::settings::SetKindFolder(45, "/never");
    SetKindFolder(39, pi_, "/picked/vip");
    EXPECT_STREQ(Settings.VipDirectory, "/picked/vip");

    // Kind 44: the VIP's own folder clears its flag and leaves the global folder; another folder
    // sets the flag and becomes the global one, which the VIP then proposes.
    pi_->pi_Flags |= kPfOwnOutputFolder;
    SetKindFolder(44, pi_, (vipFolder + "/").c_str());
    EXPECT_EQ(pi_->pi_Flags & kPfOwnOutputFolder, 0u);
    EXPECT_STREQ(Settings.OutputDirectoryName, "/g/out");
    EXPECT_EQ(Proposal(44, pi_), vipFolder);
    SetKindFolder(44, song, "/picked/out");
    EXPECT_NE(pi_->pi_Flags & kPfOwnOutputFolder, 0u) << "the wave project's holder carries the flag";
    EXPECT_STREQ(Settings.OutputDirectoryName, "/picked/out");
    EXPECT_EQ(Proposal(44, pi_), "/picked/out");
    EXPECT_EQ(Proposal(44, song), "/picked/out");

}

}  // namespace
