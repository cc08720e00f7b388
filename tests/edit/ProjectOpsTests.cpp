// Whole projects on disk: unique names, the split of a two-track wave project, renaming a VIP
// with its take projects, and saving a VIP complete into a folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/WindowsService.h"
#include "edit/ProjectOps.h"
#include "edit/TrackLayout.h"
#include "core/VPointer.h"
#include "edit/VipViews.h"
#include "platform/base/File.h"
#include "project/ProjectFile.h"
#include "project/VipTestEnv.h"
#include "project/WavTestEnv.h"

namespace {

// Runs the commands on whole projects directly, without the program's windows, on projects made in
// memory and files in the fixture's folder. The fixture routes the window service's rename to the
// real function, and tests that save plug in a save function of their own. Questions to the user
// go to small recorders, installed for the length of a test and taken out before they go out of
// scope. Open projects, the services and the switch for overwrite questions are shared by the
// whole process, so they are reset around each test.
std::string Slash(std::string s) { return s.empty() || s.back() == '/' ? s : s + "/"; }

class ProjectOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: resetting the services after the patch would drop the rename function
        // again.
        projtest::SetUpProcess();
        kortest::ResetServices();
        dir_ = Slash(folder_.path);
        svc::windows::Patch().RenameProjektWithFiles = RenameProjektWithFiles;
        // The check box in a save-complete dialog sets this for the whole process; left at 1, it
        // would silence the questions a later test waits for.
        SaveCompleteNoOverwriteQuestions = 0;
    }
    void TearDown() override {
        // An open project left behind would hold its name and change the unique names and searches
        // of the next test.
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    // Makes a wave project of 1000 samples per track; an empty folder name means the fixture's own
    // folder.
    ProjektInfo* Ram(const char* name, int32_t tracks, const std::string& folder = "") {
        return viptest::MakeProjekt(folder.empty() ? dir_ : folder, name, kProjektWave, tracks, 1000);
    }
    edittest::Folder folder_;
    std::string dir_;
};

// The part behind the last slash, or the whole text when there is none.
std::string Name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

TEST_F(ProjectOpsTest, UniqueProjectNamesSkipOpenProjects) {
    char result[kMaxPath];
    const std::string take = dir_ + "take.RAP";
    // With 1 as the last argument the numbering begins at 2, with 0 at 1. The number goes between
    // title and extension.
    MakeUniqueProjektName(take.c_str(), result, 1);
    EXPECT_EQ(Name(result), "take2.RAP");
    MakeUniqueProjektName(take.c_str(), result, 0);
    EXPECT_EQ(Name(result), "take1.RAP");
    // Both names are now held by open projects, so the count has to go on to 3.
    ASSERT_NE(Ram("take1.RAP", 1), nullptr);
    ASSERT_NE(Ram("take2.RAP", 1), nullptr);
    MakeUniqueProjektName(take.c_str(), result, 0);
    EXPECT_EQ(Name(result), "take3.RAP") << "open names are taken";
    // The 26 letters are cut after t, the 20th, and the number is added behind that.
    const std::string longer = dir_ + "abcdefghijklmnopqrstuvwxyz.RAP";
    MakeUniqueProjektName(longer.c_str(), result, 0);
    EXPECT_EQ(Name(result), "abcdefghijklmnopqrst1.RAP") << "the title is cut to 20 characters";
}

TEST_F(ProjectOpsTest, TwoTrackSplitGivesTake1LeftAndTake2Right) {
    ProjektInfo* take = Ram("take.RAP", 2);
    ASSERT_NE(take, nullptr);
    // Both tracks are remembered before the split, so that the checks can show the same SampleInfo
    // objects are handed over, not copies.
    SampleInfo* left = TrackAt(take, 0);
    SampleInfo* right = TrackAt(take, 1);
    // A start value other than 0 shows that the new project carries on the old count: both end at
    // 3 + 1 = 4.
    take->pi_EditCount = 3;
    ASSERT_EQ(SplitStereoProjekt(take), 1);
    EXPECT_STREQ(take->pi_Name, "take1.RAP");
    ASSERT_EQ(TrackCount(take), 1);
    EXPECT_EQ(FirstTrack(take), left);
    // The second half must be found among the open projects under its new name and in the same
    // folder.
    ProjektInfo* other = FindProject("take2.RAP", 1, 0, dir_.c_str());
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(TrackCount(other), 1);
    EXPECT_EQ(FirstTrack(other), right);
    EXPECT_EQ(other->pi_Length, take->pi_Length);
    EXPECT_EQ(other->pi_EditCount, 4);
    EXPECT_EQ(take->pi_EditCount, 4);
}

TEST_F(ProjectOpsTest, SplitRefusals) {
    // A case with used set gets a VIP object that plays the project, which must block the split
    // even though the track count fits.
    struct Case {
        const char* what;
        int32_t tracks;
        bool used;
        const char* message;
    };
    const Case cases[] = {
        {"four tracks", 4, false, "Wrong track count!"},
        {"one track", 1, false, "Wrong track count!"},
        {"played by a VIP", 2, true, "Project is used in a VIP, cannot change track number!"},
    };
    // Keeps the last message shown, so that the reason for a refusal can be compared, and answers
    // each question with 1.
    struct Recorder : UserServices {
        int32_t MessageBox(const char* text, uint32_t, int32_t) override {
            shown = text;
            return 1;
        }
        int32_t TwoChoices(const char*, int32_t, int32_t) override { return 1; }
        std::string shown;
    } quiet;
    std::string& shown = quiet.shown;
    InstallUserServices(&quiet);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied so that the text of the previous case cannot satisfy this one.
        shown.clear();
        ProjektInfo* p = Ram("take.RAP", c.tracks);
        ASSERT_NE(p, nullptr);
        ProjektInfo* vip = nullptr;
        if (c.used) {
            vip = viptest::MakeProjekt(dir_, "song.VIP", kProjektVip, 1, 1000);
            viptest::AddObject(viptest::TrackOf(vip, 0), 0, 500, 0, p);
        }
        EXPECT_EQ(SplitStereoProjekt(p), 0);
        EXPECT_EQ(shown, c.message);
        // A refusal leaves no trace: tracks and name stay, and no second project appears.
        EXPECT_EQ(TrackCount(p), c.tracks);
        EXPECT_STREQ(p->pi_Name, "take.RAP");
        EXPECT_EQ(FindProject("take2.RAP", 1, 0, dir_.c_str()), nullptr);
        // The next case makes take.RAP again, so the name has to be free.
        viptest::DeleteAllProjekts();
    }
    // The recorder lives on this function's stack and must not stay installed after it returns.
    InstallUserServices(nullptr);
}

TEST_F(ProjectOpsTest, RenamingANeverSavedVipRenamesItsTakeProjects) {
    ProjektInfo* vip = viptest::MakeProjekt(dir_, "song.VIP", kProjektVip, 1, 1000);
    ProjektInfo* takeProject = Ram("song01.RAP", 1);
    ProjektInfo* unrelated = Ram("drums.RAP", 1);
    // Both projects are played by the VIP, but just the first begins with the VIP's title. song01
    // becomes live01, while drums keeps its name although it is in use.
    viptest::AddObject(viptest::TrackOf(vip, 0), 0, 400, 0, takeProject);
    viptest::AddObject(viptest::TrackOf(vip, 0), 500, 900, 0, unrelated);
    // Marks the VIP as not saved yet, the case in which its takes are renamed along with it.
    vip->pi_Saved = 0;
    const std::string to = dir_ + "live.VIP";
    ASSERT_EQ(RenameProjectCommand(vip, to.c_str()), 1);
    EXPECT_STREQ(vip->pi_Name, "live.VIP");
    EXPECT_STREQ(takeProject->pi_Name, "live01.RAP") << "the extension is kept";
    EXPECT_STREQ(unrelated->pi_Name, "drums.RAP");
}

TEST_F(ProjectOpsTest, RenamingAViewTouchesNoFile) {
    const std::string wav = dir_ + "song.wav";
    // A real file with the view's name, so that a rename on disk would be noticed.
    ASSERT_TRUE(plat::AppendToFile(wav.c_str(), "RIFF", 4));
    ProjektInfo* view = viptest::MakeProjekt(dir_, "song.wav", kProjektVip, 1, 1000);
    // This flag tells a view on a wave from an ordinary VIP; both have the kind kProjektVip.
    view->pi_State |= kPsVipView;
    std::snprintf(view->pi_TrackExt, sizeof view->pi_TrackExt, ".wav");
    const std::string to = dir_ + "other.wav";
    ASSERT_EQ(RenameProjectCommand(view, to.c_str()), 1);
    // The view takes the new title but gets .HDP in place of the .wav that was asked for.
    EXPECT_STREQ(view->pi_Name, "other.HDP");
    EXPECT_EQ(view->pi_Saved, 1);
    EXPECT_TRUE(plat::FileExists(wav.c_str()));
    EXPECT_FALSE(plat::FileExists(to.c_str()));
}

TEST_F(ProjectOpsTest, HdRenameMovesEveryTrackFile) {
    ProjektInfo* hd = wavtest::MakeProject(dir_, "rec.HDP", 16, 1, 2, 1000, false);
    ASSERT_NE(hd, nullptr);
    // Copied into strings, because the rename changes the paths held by the tracks.
    std::vector<std::string> before;
    for (int32_t t = 0; t < 2; ++t) before.push_back(TrackAt(hd, t)->si_Extension->sie_Path);
    const std::string to = dir_ + "new.HDP";
    ASSERT_EQ(RenameProjektWithFiles(hd, to.c_str()), 1);
    EXPECT_STREQ(hd->pi_Name, "new.HDP");
    // Each track has a file of its own. Its path must carry the new title, the new file must exist
    // and the old one must be gone.
    for (int32_t t = 0; t < 2; ++t) {
        const std::string now = TrackAt(hd, t)->si_Extension->sie_Path;
        EXPECT_NE(now, before[size_t(t)]);
        EXPECT_NE(now.find("new"), std::string::npos) << now;
        EXPECT_TRUE(plat::FileExists(now.c_str()));
        EXPECT_FALSE(plat::FileExists(before[size_t(t)].c_str()));
    }
}

TEST_F(ProjectOpsTest, CopyNamesAndTheOverwriteList) {
    ProjektInfo* vip = viptest::MakeProjekt(dir_, "song.VIP", kProjektVip, 1, 1000);
    const std::string a = dir_ + "a/", b = dir_ + "b/";
    ASSERT_TRUE(plat::CreateFolders(a.c_str()) && plat::CreateFolders(b.c_str()));
    // Pairs of equal names from two folders: copied into one folder, the second of each pair would
    // land on the first.
    ProjektInfo* take1 = Ram("take.RAP", 1, a);
    ProjektInfo* take2 = Ram("take.RAP", 1, b);
    ProjektInfo* seven = Ram("mix07.RAP", 1, a);
    ProjektInfo* sevenToo = Ram("mix07.RAP", 1, b);
    for (ProjektInfo* p : {take1, take2, seven, sevenToo}) viptest::AddObject(viptest::TrackOf(vip, 0), 0, 10, 0, p);
    // A title without a number gets 01, while one that ends in a number is counted on with its
    // width kept: mix07 gives mix08.
    struct Case {
        ProjektInfo* project;
        const char* name;
        const char* expected;
    } cases[] = {{take2, "take.RAP", "take01.RAP"}, {sevenToo, "mix07.RAP", "mix08.RAP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is both input and output: the call with 0 writes the new name into it.
        char path[kMaxPath];
        std::snprintf(path, sizeof path, "%sout/%s", dir_.c_str(), c.name);
        // With 1 the function just tests: 0 means the name clashes, and path stays as it is. With
        // 0 it also puts a free name into path, still returning 0 for the clash. The last test
        // with 1 then finds nothing in the way.
        EXPECT_EQ(MakeUniqueCopyName(vip, c.project, path, 1), 0);
        EXPECT_EQ(MakeUniqueCopyName(vip, c.project, path, 0), 0);
        EXPECT_EQ(Name(path), c.expected);
        EXPECT_EQ(MakeUniqueCopyName(vip, c.project, path, 1), 1);
    }
    // Up to three paths are listed in full; from the fourth on, one line of dots stands for the
    // rest.
    EXPECT_EQ(ExistingFilesText({"/a", "/b", "/c"}), "/a\n/b\n/c\n");
    EXPECT_EQ(ExistingFilesText({"/a", "/b", "/c", "/d", "/e"}), "/a\n/b\n/c\n...\n");

    // Case and a slash at the end make no difference; 0 means equal, as with strcmp.
    char x[] = "/Music/Take/", y[] = "/music/take";
    EXPECT_EQ(ComparePathsLoose(x, y), 0);
    // A root is a letter with a colon, with or without a backslash, or a single slash. A digit
    // before the colon does not count.
    for (const char* root : {"C:", "c:\\", "/"}) EXPECT_EQ(IsDriveRoot(root), 1) << root;
    for (const char* other : {"C", "C:\\x", "1:", "/a"}) EXPECT_EQ(IsDriveRoot(other), 0) << other;
    const std::string deep = dir_ + "x/y/z";
    // None of x, y and z exists yet, so the missing levels in between must be made as well.
    EXPECT_EQ(CreateDirectoryPath(deep.c_str()), 1);
    EXPECT_EQ(IsExistingFolder((deep + "/").c_str()), 1);
    EXPECT_EQ(IsExistingFolder((dir_ + "missing").c_str()), 0);
}

// Saves a VIP through the project-file writer, as the program's save does.
int32_t SaveVipFile(ProjektInfo* pi) {
    char path[kMaxPath];
    // If the path cannot be joined, nothing is written and the result is 0, which the caller takes
    // as a failed save.
    return JoinPath(pi->pi_Folder, pi->pi_Name, path) && SaveProjektFile(pi, path, 0, 0);
}

TEST_F(ProjectOpsTest, SaveCompleteCopiesWhatTheVipPlaysAndRetargetsIt) {
    // The save of the VIP itself goes through this service, so the test has to supply one that
    // really writes a file.
    svc::windows::Patch().SaveProjekt = SaveVipFile;
    ProjektInfo* vip = viptest::MakeProjekt(dir_, "song.VIP", kProjektVip, 2, 2000);
    const std::string a = dir_ + "a/", b = dir_ + "b/", out = dir_ + "out/";
    for (const std::string& f : {a, b, out}) ASSERT_TRUE(plat::CreateFolders(f.c_str()));
    // Two different projects with one name in two folders; the copies must not overwrite each
    // other in out.
    ProjektInfo* ram1 = Ram("take.RAP", 1, a);
    ProjektInfo* ram2 = Ram("take.RAP", 1, b);
    ProjektInfo* hd = wavtest::MakeProject(a, "rec.HDP", 16, 1, 1, 1000, false);
    ASSERT_NE(hd, nullptr);
    // Taken now, since the object will play another project afterwards and the original file is
    // still to be checked.
    const std::string hdFile = FirstTrack(hd)->si_Extension->sie_Path;
    viptest::AddObject(viptest::TrackOf(vip, 0), 0, 500, 0, ram1);
    viptest::AddObject(viptest::TrackOf(vip, 0), 600, 900, 0, ram2);
    PlayListEntry* played = viptest::AddObject(viptest::TrackOf(vip, 1), 0, 800, 0, hd);
    ASSERT_EQ(SaveVIPCompleteTo(vip, out.c_str(), 0), 1);
    // The folder is compared with a slash added, so it does not matter whether the project stores
    // one at its end.
    EXPECT_EQ(Slash(vip->pi_Folder), out);
    EXPECT_TRUE(plat::FileExists((out + "song.VIP").c_str()));
    EXPECT_TRUE(plat::FileExists((out + "take.RAP").c_str()));
    EXPECT_TRUE(plat::FileExists((out + "take01.RAP").c_str())) << "the two takes keep apart";
    ASSERT_NE(played->ple_PI, nullptr);
    // The object's project pointer is followed, not just the files: the VIP must play from the new
    // folder after the save.
    EXPECT_EQ(Slash(played->ple_PI->pi_Folder), out) << "the object plays the copy";
    EXPECT_TRUE(plat::FileExists(GetProjektFilePath(played->ple_PI)));
    EXPECT_TRUE(plat::FileExists(hdFile.c_str())) << "the original stays";
}

TEST_F(ProjectOpsTest, FailedSaveCompleteGivesTheOldFolderBack) {
    // A save that fails without writing anything, to reach the path that undoes the change of
    // folder.
    svc::windows::Patch().SaveProjekt = [](ProjektInfo*) { return 0; };
    ProjektInfo* vip = viptest::MakeProjekt(dir_, "song.VIP", kProjektVip, 1, 2000);
    const std::string out = dir_ + "out/";
    ASSERT_TRUE(plat::CreateFolders(out.c_str()));
    EXPECT_EQ(SaveVIPCompleteTo(vip, out.c_str(), 0), 0);
    // After the failure the VIP must belong to its old folder again, or a later save would go to
    // the wrong place.
    EXPECT_EQ(Slash(vip->pi_Folder), dir_);
}

// Questions answered as a test says; their texts kept.
struct Answers : UserServices {
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.push_back(text);
        return 1;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        texts.push_back(text);
        return answer;
    }
    // Passes the question on to TwoChoices, so its text is recorded once and the same answer
    // applies; the check box state comes from tickDontAsk.
    int32_t TwoChoicesAsk(const char* text, int32_t a, int32_t b, uint32_t, bool* ticked) override {
        *ticked = tickDontAsk;
        return TwoChoices(text, a, b);
    }
    std::vector<std::string> texts;
    int32_t answer = 1;
    bool tickDontAsk = false;
};

TEST_F(ProjectOpsTest, RenameOntoExistingFilesAsksAndCancelChangesNothing) {
    ProjektInfo* hd = wavtest::MakeProject(dir_, "rec.HDP", 16, 1, 1, 1000, false);
    ASSERT_NE(hd, nullptr);
    const std::string before = FirstTrack(hd)->si_Extension->sie_Path;
    char taken[kMaxPath];
    const std::string to = dir_ + "new.HDP";
    // Asks for the very file name the rename will want for this track, so the file put there is
    // sure to be in the way.
    ASSERT_TRUE(MakeSampleFileNameFromPath(to.c_str(), 0, taken, FirstTrack(hd)->si_Format, 1));
    ASSERT_TRUE(plat::AppendToFile(taken, "user", 4));
    Answers user;
    user.answer = 2;  // Cancel
    InstallUserServices(&user);
    EXPECT_EQ(RenameProjektWithFiles(hd, to.c_str()), 0);
    // Taken out before the checks, as user is a local object and an ASSERT below may leave the
    // test early.
    InstallUserServices(nullptr);
    // Exactly one question: after Cancel the rename stops and does not ask again.
    ASSERT_EQ(user.texts.size(), 1u);
    EXPECT_NE(user.texts[0].find("Reason:File exist"), std::string::npos);
    EXPECT_EQ(std::string(FirstTrack(hd)->si_Extension->sie_Path), before);
    EXPECT_STREQ(hd->pi_Name, "rec.HDP");
    // Still the four bytes written above, so the file was neither replaced nor emptied.
    EXPECT_EQ(plat::FileSize(taken), 4) << "the other file is kept";
}

TEST_F(ProjectOpsTest, SaveCompleteListsThreeExistingFilesThenDotsAndTheCheckBoxEndsTheQuestions) {
    svc::windows::Patch().SaveProjekt = SaveVipFile;
    ProjektInfo* vip = viptest::MakeProjekt(dir_, "song.VIP", kProjektVip, 1, 2000);
    const std::string src = dir_ + "src/", out = dir_ + "out/";
    ASSERT_TRUE(plat::CreateFolders(src.c_str()) && plat::CreateFolders(out.c_str()));
    for (int i = 0; i < 5; ++i) {
        const std::string name = "rec" + std::to_string(i) + ".HDP";
        ProjektInfo* hd = wavtest::MakeProject(src, name.c_str(), 16, 1, 1, 500, false);
        ASSERT_NE(hd, nullptr);
        // Objects of 200 samples every 300, the third at 600..800, so that each of the five waves
        // is played by the VIP.
        viptest::AddObject(viptest::TrackOf(vip, 0), i * 300, i * 300 + 200, 0, hd);
        const std::string file = FirstTrack(hd)->si_Extension->sie_Path;
        // Puts a small file with the same name into the target folder, so each of the five copies
        // would overwrite something.
        ASSERT_TRUE(plat::AppendToFile((out + file.substr(file.rfind('/') + 1)).c_str(), "old", 3));
    }
    Answers user;
    // Ticks the box that ends the questions; the answer itself stays at 1, so the save goes ahead.
    user.tickDontAsk = true;
    InstallUserServices(&user);
    EXPECT_EQ(SaveVIPCompleteTo(vip, out.c_str(), 0), 1);
    ASSERT_FALSE(user.texts.empty());
    const std::string& text = user.texts[0];
    int paths = 0;
    // Each listed path begins with the target folder, so counting the folder's name in the text
    // counts the paths: three of the five.
    for (size_t at = text.find(out); at != std::string::npos; at = text.find(out, at + 1)) ++paths;
    EXPECT_EQ(paths, 3) << text;
    EXPECT_NE(text.find("...\n"), std::string::npos) << text;
    // The tick is kept in the process-wide switch, not in the project, and so holds for later
    // saves as well.
    EXPECT_EQ(SaveCompleteNoOverwriteQuestions, 1);
    // The number of texts is compared, not their content: it must not grow during the second save.
    const size_t asked = user.texts.size();
    EXPECT_EQ(SaveVIPCompleteTo(vip, out.c_str(), 0), 1);
    EXPECT_EQ(user.texts.size(), asked) << "no question the second time";
    InstallUserServices(nullptr);
}

TEST_F(ProjectOpsTest, ObjectsPastAShortenedSourceAreCutOrGo) {
    // The source starts with 1000 samples, enough for the three objects made below; the arguments
    // of AddObject are start, end and source start.
    ProjektInfo* wave = Ram("src.RAP", 1);
    ProjektInfo* vip = viptest::MakeProjekt(dir_, "song.VIP", kProjektVip, 1, 5000);
    SampleInfo* t = viptest::TrackOf(vip, 0);
    PlayListEntry* inside = viptest::AddObject(t, 0, 300, 0, wave);
    PlayListEntry* across = viptest::AddObject(t, 1000, 1600, 300, wave);  // source 300..900
    viptest::AddObject(t, 2000, 2200, 800, wave);                          // source 800..1000
    // Just the length is lowered here; the call that follows brings the objects into line with it.
    wave->pi_Length = 600;
    TrimObjectsToProjektEnd(wave);
    // The object from source 800 lies wholly behind 600 and is removed, and the track's counter
    // follows.
    ASSERT_EQ(t->si_Objects, 2);
    EXPECT_EQ(viptest::ObjectOf(t, 0), inside);
    EXPECT_EQ(inside->ple_EndZeit, 300);
    EXPECT_EQ(viptest::ObjectOf(t, 1), across);
    // From source 300 there are 600 - 300 = 300 samples left, so the end moves from 1600 to 1000 +
    // 300 = 1300. The start stays.
    EXPECT_EQ(across->ple_EndZeit, 1300) << "cut where the source ends";
}

TEST_F(ProjectOpsTest, MonoOfTwoTracksIsTheirRoundedMeanAndAProjectInUseKeepsItsTracks) {
    auto fill = [](SampleInfo* si, int32_t (*value)(int32_t)) {
        // The pointer moves on by one sample with each write and has to be freed again, the same
        // pairing as for the reading further down.
        VPointer* vp = CreateSamplePointer(si, 0, kVpRead | kVpWrite, __FILE__, __LINE__, 0);
        for (int32_t i = 0; i < int32_t(si->si_Size); ++i) WriteSampleFwd(vp, float(value(i)));
        FreeVPointer(vp, __FILE__, __LINE__);
    };
    struct Quiet : UserServices {
        int32_t MessageBox(const char* text, uint32_t, int32_t) override {
            shown = text;
            return 1;
        }
        int32_t TwoChoices(const char*, int32_t, int32_t) override { return 1; }
        std::string shown;
    } quiet;
    InstallUserServices(&quiet);
    ProjektInfo* p = Ram("take.RAP", 2);
    ASSERT_NE(p, nullptr);
    // The ramps are chosen so that the mean is simply the index: at 5 the tracks hold 15 and -5,
    // which gives (15 - 5) / 2 = 5.
    fill(TrackAt(p, 0), [](int32_t i) { return i * 3; });
    fill(TrackAt(p, 1), [](int32_t i) { return -i; });
    // Remembered so that the checks count the edits from here, whatever the project started with.
    const int32_t edits = p->pi_EditCount;
    ASSERT_EQ(MakeMonoCommand(p), 1);
    ASSERT_EQ(TrackCount(p), 1);
    EXPECT_EQ(p->pi_EditCount, edits + 1);
    VPointer* vp = CreateSamplePointer(FirstTrack(p), 0, kVpRead, __FILE__, __LINE__, 0);
    for (int32_t i = 0; i < 999; ++i) ASSERT_EQ(ReadSampleFwd(vp), float(i)) << i;
    FreeVPointer(vp, __FILE__, __LINE__);
    // Mixing again: nothing fits, only the edit counts.
    EXPECT_EQ(MakeMonoCommand(p), 1);
    EXPECT_EQ(TrackCount(p), 1);
    EXPECT_EQ(p->pi_EditCount, edits + 2);

    ProjektInfo* used = Ram("used.RAP", 2);
    ProjektInfo* vip = viptest::MakeProjekt(dir_, "song.VIP", kProjektVip, 1, 1000);
    viptest::AddObject(viptest::TrackOf(vip, 0), 0, 500, 0, used);
    // As with the split, an object that plays the project blocks the change, and both tracks stay.
    EXPECT_EQ(MakeMonoCommand(used), 0);
    EXPECT_EQ(quiet.shown, "Project is used in a VIP, cannot change track number!");
    EXPECT_EQ(TrackCount(used), 2);
    viptest::DeleteAllProjekts();
    // quiet is a local object, so it is uninstalled as the last step, after the projects are gone.
    InstallUserServices(nullptr);
}

TEST(VipViewMouseMode, ViewsKeepOnlyTheirOwnModes) {
    // Bare structs are enough, because the function is given nothing but the project, the mode and
    // the replacement mode. The view differs from the VIP in its state flag alone.
    ProjektInfo wave{}, view{}, vip{};
    wave.pi_Kind = kProjektWave;
    view.pi_Kind = vip.pi_Kind = kProjektVip;
    view.pi_State = kPsVipView;
    // The mode handed in as the replacement; a result with 0x4 in it shows that the asked mode was
    // refused.
    constexpr int32_t kWaveMode = 0x4;
    // Without a project, or with an ordinary VIP, the mode comes back as it was. A wave refuses
    // 0x20 and a view refuses 0x10, each getting 0x4 instead, while 0x200 is kept by both. The bit
    // 0x80 outlives the exchange: 0xA0 on a wave is 0x20 | 0x80 and becomes 0x84, as does 0x90 on
    // a view.
    struct Case {
        ProjektInfo* pi;
        int32_t mode, expected;
    } cases[] = {
        {nullptr, 0x10, 0x10},         {&wave, 0x200, 0x200},       {&wave, 0x20, kWaveMode},
        {&wave, 0xA0, kWaveMode | 0x80}, {&view, 0x20, 0x20},       {&view, 0x40, 0x40},
        {&view, 0x200, 0x200},         {&view, 0x10, kWaveMode},    {&view, 0x90, kWaveMode | 0x80},
        {&vip, 0x10, 0x10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetEffectiveMouseMode(c.pi, c.mode, kWaveMode), c.expected) << std::hex << c.mode;
}

}  // namespace
