// Path operations, extension tables, the names of a project's files, the program's folders
// and the check that stored names stay inside a project's folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"
#include "core/ErrorLog.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Memory.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/TextCopy.h"
#include "core/services/EffectsService.h"
#include "core/services/SettingsService.h"
#include "platform/base/File.h"
#include "support/Services.h"

namespace {

// Works on a copy in a buffer of kMaxPath, because SetFileExtension edits the path in place and
// may lengthen it. Its result is dropped here; the test of the overlong path calls the function
// directly.
std::string Ext(const char* path, const char* ext, int32_t replace) {
    char buf[kMaxPath];
    std::snprintf(buf, sizeof buf, "%s", path);
    SetFileExtension(buf, ext, replace);
    return buf;
}

// Does the same for functions that take a path and one more argument, whatever integer type that
// argument has.
template <typename F, typename A>
std::string Apply(F f, const char* path, A arg) {
    char buf[kMaxPath];
    std::snprintf(buf, sizeof buf, "%s", path);
    f(buf, arg);
    return buf;
}

TEST(Paths, SetFileExtensionReplacesOrAddsOnlyWhenAsked) {
    struct Case { const char* path; const char* ext; int32_t replace; const char* want; };
    // Without replace an extension that is there stays, and a missing one is added in both modes.
    // Only the part after the last dot counts, so /x/a.b.c becomes /x/a.b.S0. A dot in a folder
    // name does not make an extension, nor does the leading dot of .hidden.
    const Case cases[] = {
        {"a.wav", ".HDP", 0, "a.wav"},           {"a.wav", ".HDP", 1, "a.HDP"},
        {"a", ".HDP", 0, "a.HDP"},               {"a", ".HDP", 1, "a.HDP"},
        {"/x.y/a", ".WAV", 0, "/x.y/a.WAV"},     {"/x/a.b.c", ".S0", 1, "/x/a.b.S0"},
        {"/x/.hidden", ".WAV", 0, "/x/.hidden.WAV"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, Ext(c.path, c.ext, c.replace)) << c.path << " " << c.ext;
    EXPECT_EQ("/m/t.MIX", Apply(SetExtMIX, "/m/t.vip", 1));
    EXPECT_EQ("/m/t.vip", Apply(SetExtMIX, "/m/t.vip", 0));
    // A result that does not fit leaves the path as it was.
    std::string longPath(kMaxPath - 2, 'a');
    // The path has kMaxPath - 2 characters and no dot, so four more would make kMaxPath + 2, with
    // no room for the terminator either. The function must return 0 before it has changed
    // anything.
    char buf[kMaxPath];
    std::snprintf(buf, sizeof buf, "%s", longPath.c_str());
    EXPECT_EQ(0, SetFileExtension(buf, ".HDP", 1));
    EXPECT_EQ(longPath, buf);
}

TEST(Paths, ProjectExtensionsBySourceKind) {
    struct Case { uint32_t flags; const char* projekt; const char* direct; };
    // Each row gives the flags, the project extension and the extension for direct files. The
    // first row has a source bit and the bit that alone gives .RAP; the source bit decides. Rows
    // without a source bit differ in the project extension but share .H0.
    const Case cases[] = {
        {0x80000001u, ".HMP", ".HM0"},  // the source kind wins over RAM
        {0x8000000u, ".HAP", ".HA0"},  {0x2000000u, ".HGP", ".HG0"}, {0x800000u, ".HPP", ".HP0"},
        {0x1u, ".RAP", ".H0"},         {0x8u, ".MID", ".H0"},        {0x22u, ".HDP", ".H0"},
    };
    for (const Case& c : cases) {
        // The path starts with an extension here, so these calls replace it, while the calls by
        // kind below add one to a bare name.
        EXPECT_EQ(std::string("p") + c.projekt, Apply(SetProjektExtByFlags, "p.wav", c.flags)) << std::hex << c.flags;
        EXPECT_EQ(std::string("p") + c.direct, Apply(SetDirectProjektExt, "p.wav", c.flags)) << std::hex << c.flags;
    }
    struct Kind { int32_t kind; const char* projekt; const char* direct; };
    // The numbers of the kinds lead to the same pairs as the source bits above; kind 3 gives the
    // plain pair .HDP and .H0.
    const Kind kinds[] = {{1, ".HMP", ".HM0"}, {2, ".HPP", ".HP0"}, {5, ".HAP", ".HA0"}, {7, ".HGP", ".HG0"},
                          {3, ".HDP", ".H0"}};
    for (const Kind& k : kinds) {
        EXPECT_EQ(std::string("p") + k.projekt, Apply(SetProjektExtByType, "p", k.kind));
        EXPECT_EQ(std::string("p") + k.direct, Apply(SetDirectProjektExtByType, "p", k.kind));
    }
}

TEST(Paths, SourceKindFlagsAndWaveProjectFiles) {
    struct Case { const char* path; uint32_t flags; int32_t waveProjekt; };
    // Case does not matter: B.Mp3 and b.HMP are both recognised. A compressed source and the
    // project made from it carry the same flags, and the last column tells them apart, 1 for the
    // project. In /x.mp3/b the extension belongs to the folder, so the file has none.
    const Case cases[] = {
        {"/a/b.aiff", 0x28000000u, 0}, {"/a/b.wav", 0, 0},          {"/a/B.Mp3", 0xA0000000u, 0},
        {"b.HMP", 0xA0000000u, 1},     {"b.ogg", 0x22000000u, 0},   {"b.hgp", 0x22000000u, 1},
        {"b.MUS", 0x20800000u, 0},     {"b.mpeg", 0x20800000u, 0},  {"b.HPP", 0x20800000u, 1},
        {"b.hdp", 0, 1},               {"b.HAP", 0x28000000u, 1},   {"/x.mp3/b", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.flags, GetSourceKindFlags(c.path)) << c.path;
        EXPECT_EQ(c.waveProjekt, IsWaveProjektFile(c.path)) << c.path;
    }
}

TEST(Paths, SplitAndJoin) {
    char out[kMaxPath];
    struct Join { const char* folder; const char* name; const char* want; };
    // A separator is added just where the folder does not end in one. An empty folder gets one
    // too, which turns y.wav into /y.wav.
    const Join joins[] = {{"/x/", "y.wav", "/x/y.wav"}, {"/x", "y.wav", "/x/y.wav"}, {"", "y.wav", "/y.wav"}};
    for (const Join& j : joins) {
        ASSERT_EQ(1, JoinPath(j.folder, j.name, out));
        EXPECT_STREQ(j.want, out);
    }
    EXPECT_STREQ("/x/y.wav", JoinPathGlobal("/x", "y.wav"));
    // The result stands in a buffer shared by the whole program, so the next call of
    // JoinPathGlobal overwrites it.
    EXPECT_STREQ("/x/y.wav", GlobalPathBuffer);
    EXPECT_EQ(0, JoinPath("/x", std::string(kMaxPath, 'n').c_str(), out));
    // On failure the output is emptied, so the path from the last successful join cannot be taken
    // for the result.
    EXPECT_STREQ("", out);

    char drive[kMaxPath], folder[kMaxPath], name[kMaxPath], ext[kMaxPath];
    // The last part counts as a folder here although no separator follows it: /x gives the folder
    // /x/ and an empty name. SplitPath below takes the last part as the file.
    ASSERT_EQ(1, SplitDirPath("/x", drive, folder, name, ext));
    EXPECT_STREQ("", drive);
    EXPECT_STREQ("/x/", folder);
    EXPECT_STREQ("", name);
    EXPECT_EQ(0, SplitDirPath(std::string(255, 'a').c_str(), drive, folder, name, ext));
    // The dot in b.c belongs to the folder; the extension is searched for in the last part alone.
    SplitPath("/a/b.c/d.e", drive, folder, name, ext);
    EXPECT_STREQ("/a/b.c/", folder);
    EXPECT_STREQ("d", name);
    EXPECT_STREQ(".e", ext);
    SplitDirAndName("/a/b.c/d.e", folder, name);
    EXPECT_STREQ("/a/b.c/", folder);
    EXPECT_STREQ("d.e", name);
    EXPECT_STREQ("/q/", GetFolderOfPath("/q/r.wav"));
    // Without a separator in the path there is no folder, and the result is empty text, not null.
    EXPECT_STREQ("", GetFolderOfPath("r.wav"));
}

TEST(FileNamesTest, TrackFileNames) {
    char out[kMaxPath];
    struct Case { uint32_t format; int32_t track, tracks; const char* ext; const char* given; const char* want; };
    // Track numbers are written in lower case hexadecimal, so track 10 ends in a and track 16 in
    // 10. With format 0x22 and a single track the extension is .WAV or the one passed in, and a
    // given path replaces the whole name. With twelve tracks the given path is ignored, since one
    // path cannot name them all, and track 11 gets .WAb.
    const Case cases[] = {
        {0x2, 10, 11, nullptr, nullptr, "/A/song.Sa"},  // hexadecimal, lower case
        {0x2, 16, 17, nullptr, nullptr, "/A/song.S10"},
        {0x22, 0, 1, nullptr, nullptr, "/A/song.WAV"},
        {0x22, 0, 1, ".aif", nullptr, "/A/song.aif"},
        {0x22, 0, 1, ".aif", "/src/take.wav", "/src/take.wav"},
        {0x22, 11, 12, nullptr, "/src/take.wav", "/A/song.WAb"},
        {0x2002, 3, 4, ".RAP", nullptr, "/A/song.RAP"},
    };
    // A project's tracks may share one join of its folder and name.
    char joined[kMaxPath], fromJoined[kMaxPath];
    ASSERT_EQ(1, JoinPath("/A", "song.HDP", joined));
    for (const Case& c : cases) {
        // Both ways of building the name have to agree: once from folder and name, once from the
        // join made before the loop. The loop hands the same join to every row, so the function
        // must leave it unchanged.
        ASSERT_EQ(1, MakeSampleFileName("/A", "song.HDP", c.track, out, c.format, c.tracks, c.ext, c.given));
        EXPECT_STREQ(c.want, out);
        ASSERT_EQ(1, MakeSampleFileNameJoined(joined, c.track, fromJoined, c.format, c.tracks, c.ext, c.given));
        EXPECT_STREQ(c.want, fromJoined);
    }
    // A name that does not fit fails both ways: the folder too long for the join, or the join
    // with no room left for the extension.
    const std::string longFolder(kMaxPath, 'f'), nearlyFull(kMaxPath - 6, 'f');
    EXPECT_EQ(0, MakeSampleFileName(longFolder.c_str(), "song.HDP", 1, out, 0x2, 2, nullptr, nullptr));
    // Null stands for a join that failed. Without a given path there is nothing to build on, so
    // the result is 0 and the output is emptied.
    EXPECT_EQ(0, MakeSampleFileNameJoined(nullptr, 1, fromJoined, 0x2, 2, nullptr, nullptr));
    EXPECT_STREQ("", fromJoined);
    // The folder of kMaxPath - 6 characters, a separator and the s make kMaxPath - 4, so the join
    // itself fits. Track 16 then adds the four characters of .S10 and uses up the whole buffer,
    // leaving no place for the terminator.
    ASSERT_EQ(1, JoinPath(nearlyFull.c_str(), "s", joined));
    EXPECT_EQ(0, MakeSampleFileName(nearlyFull.c_str(), "s", 16, out, 0x2, 17, nullptr, nullptr));
    EXPECT_EQ(0, MakeSampleFileNameJoined(joined, 16, fromJoined, 0x2, 17, nullptr, nullptr));
    // A given path stands whole even where no join was made.
    ASSERT_EQ(1, MakeSampleFileNameJoined(nullptr, 0, fromJoined, 0x22, 1, nullptr, "/src/take.wav"));
    EXPECT_STREQ("/src/take.wav", fromJoined);
    struct Peak { uint32_t format; int32_t track; const char* want; };
    // The high bits of the format choose the letters after the H, and the track follows in
    // hexadecimal as in the sample names: track 10 of the plain format gives .Ha, track 3 with
    // 0x800000 gives .HP3.
    const Peak peaks[] = {{0x2, 10, "/A/song.Ha"}, {0x80000002u, 0, "/A/song.HM0"}, {0x8000002u, 1, "/A/song.HA1"},
                          {0x2000002u, 2, "/A/song.HG2"}, {0x800002u, 3, "/A/song.HP3"}};
    for (const Peak& p : peaks) {
        ASSERT_EQ(1, MakePeakFileName("/A/", "song.HDP", p.track, out, p.format));
        EXPECT_STREQ(p.want, out);
    }
    // The sample name and the peak name are made from the same project path, so each row holds
    // both results.
    struct FromPath { uint32_t format; int32_t track, tracks; const char* want; const char* peak; };
    // The limit of 2 applies to the sample name alone: track 5 gives .S2 but keeps .H5 for its
    // peaks. With a source bit the sample name is that of the source file, .MP3 or .AIF, without a
    // track number, while the peak name still carries the track.
    const FromPath fromPaths[] = {
        {0x2, 5, 6, "/P/x.S2", "/P/x.H5"},          // tracks above 2 are written as 2
        {0x22, 0, 1, "/P/x.WAV", "/P/x.H0"},
        {0x22, 1, 2, "/P/x.WA1", "/P/x.H1"},
        {0xA0000022u, 0, 1, "/P/x.MP3", "/P/x.HM0"},
        {0x28000002u, 1, 2, "/P/x.AIF", "/P/x.HA1"},
    };
    for (const FromPath& f : fromPaths) {
        ASSERT_EQ(1, MakeSampleFileNameFromPath("/P/x.HDP", f.track, out, f.format, f.tracks));
        EXPECT_STREQ(f.want, out);
        ASSERT_EQ(1, MakePeakFileNameFromPath("/P/x.HDP", f.track, out, f.format));
        EXPECT_STREQ(f.peak, out);
    }
}

TEST(FileNamesTest, TextHelpers) {
    struct Case { const char* in; void (*op)(char*); const char* want; };
    // StripDotsFromFileTitle returns a value, so a lambda wraps it to fit the void function
    // pointer. It takes out the dots of the title but keeps the one before the extension and those
    // in folder names: c.d.e.wav becomes cde.wav. AddBackslash appends a forward slash, and not a
    // second one.
    const Case cases[] = {
        {"/a.b/c.d.e.wav", [](char* p) { StripDotsFromFileTitle(p); }, "/a.b/cde.wav"},
        {"/a", AddBackslash, "/a/"},
        {"/a/", AddBackslash, "/a/"},
        {"", AddBackslash, ""},
        {"one\r\ntwo", CutAtLineBreak, "one"},
        {"one\ntwo", CutAtLineBreak, "one"},
        {"name   ", TrimTrailingSpaces, "name"},
    };
    for (const Case& c : cases) {
        char buf[kMaxPath];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        c.op(buf);
        EXPECT_STREQ(c.want, buf) << c.in;
    }
    char plain[] = "/x/name.wav";
    // 1 means that the title had no dots to remove, 0 that it was changed.
    EXPECT_EQ(1, StripDotsFromFileTitle(plain));
    char dotted[] = "/x/na.me.wav";
    EXPECT_EQ(0, StripDotsFromFileTitle(dotted));
}

// Trailing chunks of a WAV file as they are kept: id, length, data, pad byte.
std::string Chunk(const char* id, const std::string& data) {
    std::string c(id, 4);
    const uint32_t n = uint32_t(data.size());
    // The length is copied in the byte order of the machine, which matches the little-endian order
    // of WAV files only where the machine has it too.
    c.append(reinterpret_cast<const char*>(&n), 4);
    c += data;
    if (n & 1) c += '\0';
    return c;
}

TEST(FileNamesTest, FilterWaveExtraChunksRemovesWhatIsWrittenAnew) {
    kortest::GlobalScope scope;
    // Chunks of odd and even length alternate, so the filter has to step over pad bytes correctly
    // to find the later ones. The two LIST chunks differ in the first four bytes of their data,
    // the list type.
    const std::string all = Chunk("bext", "B") + Chunk("LIST", "INFOxx") + Chunk("LIST", "abcd") + Chunk("JUNK", "jj") +
                            Chunk("cue ", "cc") + Chunk("levl", "L") + Chunk("own ", "keep");
    struct Case { uint32_t mask; std::string want; };
    // Bit 1 of the mask drops bext, bit 2 drops levl, and bit 4 drops cue and the LIST of type
    // INFO. So mask 5 removes what 4 and 1 remove together. JUNK goes with each of the masks,
    // while a LIST of another type and unknown chunks such as own stay, in their old order.
    const Case cases[] = {
        {4, Chunk("bext", "B") + Chunk("LIST", "abcd") + Chunk("levl", "L") + Chunk("own ", "keep")},
        {5, Chunk("LIST", "abcd") + Chunk("levl", "L") + Chunk("own ", "keep")},
        {2, Chunk("bext", "B") + Chunk("LIST", "INFOxx") + Chunk("LIST", "abcd") + Chunk("cue ", "cc") +
                Chunk("own ", "keep")},
    };
    for (const Case& c : cases) {
        SampleInfo si{};
        SIExtension ext{};
        si.si_Extension = &ext;
        ext.sie_ExtraChunksLength = int32_t(all.size());
        // The buffer comes from the program's own allocator with type 9, because the filter may
        // release it, as the last case below shows.
        ext.sie_ExtraChunks = static_cast<uint8_t*>(MyGlobalAlloc(ext.sie_ExtraChunksLength, 9));
        std::memcpy(ext.sie_ExtraChunks, all.data(), all.size());
        FilterWaveExtraChunks(&si, c.mask);
        ASSERT_EQ(int32_t(c.want.size()), ext.sie_ExtraChunksLength) << c.mask;
        EXPECT_EQ(c.want, std::string(reinterpret_cast<char*>(ext.sie_ExtraChunks), c.want.size()));
        // The length passed here is the one the filter left, so the block and
        // sie_ExtraChunksLength have to be kept in step.
        MyGlobalFree(ext.sie_ExtraChunks, ext.sie_ExtraChunksLength, 9);
    }
    // Nothing left: the block goes.
    SampleInfo si{};
    SIExtension ext{};
    si.si_Extension = &ext;
    // Three bytes of data need a pad byte, which makes 12 bytes in all. JUNK is dropped even with
    // mask 0, so nothing remains; the pointer must then be null and the length 0, or an owner
    // would go on using a released block.
    const std::string junk = Chunk("JUNK", "123");
    ext.sie_ExtraChunksLength = int32_t(junk.size());
    ext.sie_ExtraChunks = static_cast<uint8_t*>(MyGlobalAlloc(ext.sie_ExtraChunksLength, 9));
    std::memcpy(ext.sie_ExtraChunks, junk.data(), junk.size());
    FilterWaveExtraChunks(&si, 0);
    EXPECT_EQ(nullptr, ext.sie_ExtraChunks);
    EXPECT_EQ(0, ext.sie_ExtraChunksLength);
}

// Folders under a private data folder.
class FolderTest : public ::testing::Test {
protected:
    // The order matters: the data folder is named in the environment first, and InitShadowFolder
    // then sets up ShadowFolder from it. Global is made just once and stays for later tests, so
    // whatever a test links into it has to be taken out again.
    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        if (!Global) CreateGlobalInfo();
        data_ = kortest::MakeTempFolder("kordata");
        setenv("KORAVANT_DATA_DIR", data_.c_str(), 1);
        InitShadowFolder();
        work_ = kortest::MakeTempFolder("korwork");
    }
    void TearDown() override {
        for (ProjektInfo* pi : made_) {
            // Unlinked before it is freed, because the global project list would otherwise lead
            // the next test into released memory.
            ListUnlink(AsNode(pi), &Global->sb_Projekts);
            MyGlobalFree(pi, int32_t(sizeof(ProjektInfo)), 7);
        }
        // Takes back the service functions that single tests have patched.
        kortest::ResetServices();
        std::error_code ec;
        std::filesystem::remove_all(data_, ec);
        std::filesystem::remove_all(work_, ec);
        unsetenv("KORAVANT_DATA_DIR");
        // With the variable gone, ShadowFolder is set up anew; it would otherwise still name the
        // folder just removed.
        InitShadowFolder();
    }
    // An open wave project record of that name and folder (no tracks).
    ProjektInfo* OpenProjekt(const char* name, const std::string& folder) {
        // The size and the type 7 have to match those in the MyGlobalFree call of TearDown. The
        // record is zeroed by hand, then its track list is initialised before the project is put
        // into the global list, where searches can find it.
        auto* pi = static_cast<ProjektInfo*>(MyGlobalAlloc(int32_t(sizeof(ProjektInfo)), 7));
        std::memset(static_cast<void*>(pi), 0, sizeof *pi);
        ListInit(&pi->pi_Tracks, &pi->pi_Mode);
        std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", name);
        std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", folder.c_str());
        pi->pi_Kind = kProjektWave;
        ListPushBack(&Global->sb_ProjektList, AsNode(pi), &Global->sb_Projekts);
        made_.push_back(pi);
        return pi;
    }
    // Both paths end in a separator, so the tests append names to them directly.
    std::string data_, work_;
    // The projects that TearDown has to unlink and free; OpenProjekt enters each one it makes.
    std::vector<ProjektInfo*> made_;
};

TEST_F(FolderTest, ProgramFoldersLiveInTheDataFolder) {
    char out[kMaxPath];
    // These functions create the folder as well as naming it, which the checks with IsDirectory
    // rely on.
    EXPECT_EQ(1, GetDefaultAudioDir(out));
    EXPECT_EQ(data_ + "Audio/", out);
    EXPECT_TRUE(plat::IsDirectory(out));
    EXPECT_EQ(1, GetProjektFilesDir(out));
    EXPECT_EQ(data_ + "Audio/Project Files/", out);
    EXPECT_TRUE(plat::IsDirectory(out));
    EXPECT_EQ(std::string(ShadowFolder), out);
    EXPECT_EQ(plat::PrivateTempFolder() + "Koravant Temporary Files/", GetTempFilesDir());
    // The string table's folder, written with either separator.
    svc::settings::Patch().LoadResString = [](int32_t id) -> const char* {
        return id == 1080 ? "Audio\\Shadow\\" : nullptr;
    };
    EXPECT_EQ(1, GetProjektFilesDir(out));
    EXPECT_EQ(data_ + "Audio/Shadow/", out);
    // An empty string in the table leads to the name ProjectFiles, without the space that the name
    // had before the patch.
    svc::settings::Patch().LoadResString = [](int32_t id) -> const char* { return id == 1080 ? "" : nullptr; };
    EXPECT_EQ(1, GetProjektFilesDir(out));
    EXPECT_EQ(data_ + "Audio/ProjectFiles/", out);
    kortest::ResetServices();
}

// The temporary files live where only this user reaches them, also when a folder of their
// name waits open to all in the shared temporary folder; each running program has its own
// folder there, and the folders of programs that ended go, those of running ones stay.
TEST_F(FolderTest, TemporaryFilesArePrivateAndEachRunningProgramHasItsOwn) {
    const std::string planted = plat::TempFolder() + "Koravant Temporary Files/";
    ASSERT_TRUE(plat::CreateFolders(planted.c_str()));
    // Set explicitly, because the mode a folder is created with is cut down by the umask.
    chmod(planted.c_str(), 0777);
    const std::string temp = GetTempFilesDir();
    EXPECT_NE(temp, planted);
    struct stat st {};
    // Cuts the last folder name off the path and looks at the folder above it: that one carries
    // the protection, with access for its owner alone, and must belong to this user.
    ASSERT_EQ(stat(temp.substr(0, temp.size() - std::strlen("Koravant Temporary Files/")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    // A program that ended (a child, reaped) and one that runs (the parent).
    const pid_t ended = fork();
    // The child leaves through _exit, so it neither runs exit handlers nor flushes the buffered
    // test output that it inherited from the parent.
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    // Until it is reaped, an ended child still holds its process number and could pass for a
    // running program.
    waitpid(ended, nullptr, 0);
    const std::string gone = temp + "Instance_" + std::to_string(ended) + "/";
    const std::string kept = temp + "Instance_" + std::to_string(getppid()) + "/";
    ASSERT_TRUE(plat::CreateFolders(gone.c_str()) && plat::CreateFolders(kept.c_str()));
    // This call makes the folder of the running process and clears the folder of the ended one;
    // the parent's folder has to survive it.
    const std::string own = GetInstanceTempFilesDir();
    EXPECT_EQ(own, temp + "Instance_" + std::to_string(getpid()) + "/");
    EXPECT_TRUE(plat::IsDirectory(own.c_str()));
    EXPECT_FALSE(plat::IsDirectory(gone.c_str()));
    EXPECT_TRUE(plat::IsDirectory(kept.c_str()));
    std::error_code ec;
    // These folders lie outside data_ and work_, so TearDown would not remove them.
    std::filesystem::remove_all(kept, ec);
    std::filesystem::remove_all(own, ec);
}

TEST_F(FolderTest, ShadowNamesAreDistinctAndStayInTheShadowFolder) {
    const std::string shadow = ShadowFolder;
    char path[kMaxPath] = "/Music/Song/take.S0";
    ASSERT_EQ(1, MakeShadowPath(path));
    EXPECT_EQ(shadow + "_Music_Song_take.S0", path);
    EXPECT_TRUE(plat::IsDirectory(shadow.c_str()));

    // Both begin with the same 71 characters and differ after them, so cutting the folder without
    // a further mark would give them one shadow name.
    const std::string long1 = "/" + std::string(70, 'a') + "/one/t.S0";
    const std::string long2 = "/" + std::string(70, 'a') + "/two/t.S0";
    // Chosen to collide under a plain replacement of / by _: the first three would all become
    // _a_b_c.S0. The fourth contains the escape %5F itself, and the fifth differs from the third
    // in the case of its extension alone.
    const char* inputs[] = {"/a_b/c.S0", "/a/b_c.S0", "/a/b/c.S0", "/a%5Fb/c.S0", "/a/b/c.s0", long1.c_str(),
                            long2.c_str()};
    std::set<std::string> seen;
    for (const char* in : inputs) {
        char p[kMaxPath];
        std::snprintf(p, sizeof p, "%s", in);
        ASSERT_EQ(1, MakeShadowPath(p)) << in;
        const std::string out = p;
        // The result must begin with the shadow folder and contain no further separator, so all
        // shadow files lie side by side in that one folder.
        ASSERT_EQ(0u, out.rfind(shadow, 0)) << out;
        EXPECT_EQ(std::string::npos, out.find('/', shadow.size())) << out;
        EXPECT_TRUE(seen.insert(out).second) << "shadow name shared: " << out;
    }
    // A long folder is cut to its first 64 characters and marked.
    char p[kMaxPath];
    std::snprintf(p, sizeof p, "%s", long1.c_str());
    MakeShadowPath(p);
    // The leading separator becomes _ and counts as one of the 64 characters, which leaves 63
    // letters before the mark %h.
    EXPECT_EQ(0u, std::string(p).rfind(shadow + "_" + std::string(63, 'a') + "%h", 0)) << p;

    // Paths without a usable file name are refused, and the buffer keeps what it held.
    const char* refused[] = {"/a/", "..", ""};
    for (const char* in : refused) {
        char q[kMaxPath];
        std::snprintf(q, sizeof q, "%s", in);
        EXPECT_EQ(0, MakeShadowPath(q)) << in;
        EXPECT_STREQ(in, q);
    }
}

TEST_F(FolderTest, OwnedPathsResolveInsideTheProjectFolders) {
    ProjektInfo* pi = OpenProjekt("p.HDP", work_ + "proj");
    plat::CreateFolders((work_ + "proj/sub").c_str());
    plat::CreateFolders((work_ + "other").c_str());
    // The link lies inside the project by name but leads out of it, so comparing the beginning of
    // the path is not enough. The file links below do the same for single files, one leading out
    // and one staying inside.
    std::filesystem::create_directory_symlink(work_ + "other", work_ + "proj/link");
    plat::AppendToFile((work_ + "other/t.S0").c_str(), "t", 1);
    plat::AppendToFile((work_ + "proj/in.S0").c_str(), "i", 1);
    std::filesystem::create_symlink(work_ + "other/t.S0", work_ + "proj/out.S0");
    std::filesystem::create_symlink(work_ + "proj/in.S0", work_ + "proj/alias.S0");
    char shadowFile[kMaxPath];
    JoinPath(ShadowFolder, "x.S0", shadowFile);
    // The folder has to exist, since a path in a missing folder does not count as owned.
    plat::CreateFolders(ShadowFolder);
    struct Case { std::string path; int32_t owned; };
    // The file itself need not exist: proj/p.S0 is owned though nobody made it, but
    // proj/missing/p.S0 is not, for want of its folder. Links and .. are followed before the
    // decision, so out.S0 is refused while alias.S0, which leads to in.S0, is accepted. A relative
    // name is refused.
    const Case cases[] = {
        {work_ + "proj/p.S0", 1},        {work_ + "proj/sub/p.S0", 1}, {work_ + "proj/../other/p.S0", 0},
        {work_ + "other/p.S0", 0},       {"/etc/passwd", 0},           {work_ + "proj/link/p.S0", 0},
        {work_ + "proj/missing/p.S0", 0}, {"p.S0", 0},                 {work_ + "proj/..", 0},
        {shadowFile, 1},                 {work_ + "proj/out.S0", 0},   {work_ + "proj/alias.S0", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.owned, IsProjektOwnedPath(pi, c.path.c_str())) << c.path;
    EXPECT_EQ(0, IsProjektOwnedPath(nullptr, (work_ + "proj/p.S0").c_str()));
}

TEST_F(FolderTest, UniqueNamesSkipOpenProjects) {
    const std::string folder = work_ + "u";
    ProjektInfo* pi = OpenProjekt("take12.WAV", folder);
    char out[kMaxPath];
    // No project is open under this name in the other folder, so the name stays as it is.
    EXPECT_EQ(1, MakeUniqueFileName(pi, out, (work_ + "elsewhere").c_str(), nullptr));
    EXPECT_STREQ("take12.WAV", out);
    OpenProjekt("take01.WAV", folder);
    // In its own folder take12.WAV is in use. The digits are counted from 01 again, not on from
    // 12; 01 is open as well, which leaves 02.
    EXPECT_EQ(1, MakeUniqueFileName(pi, out, folder.c_str(), nullptr));
    EXPECT_STREQ("take02.WAV", out);
    // Without a project the name is taken from the output buffer, so it must be filled before the
    // call. The new extension replaces the old one.
    std::snprintf(out, sizeof out, "%s", "mix.HDP");
    EXPECT_EQ(1, MakeUniqueFileName(nullptr, out, folder.c_str(), ".RAP"));
    EXPECT_STREQ("mix.RAP", out);
    // Every name in use: the last one tried.
    for (int i = 2; i <= 99; ++i) OpenProjekt(("take" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".WAV").c_str(), folder);
    // The result is still 1, so a caller cannot tell from it that the name take99.WAV is in use.
    EXPECT_EQ(1, MakeUniqueFileName(pi, out, folder.c_str(), nullptr));
    EXPECT_STREQ("take99.WAV", out);
}

TEST_F(FolderTest, OpenProjectsAreFoundByNameAndFolder) {
    const std::string folder = work_ + "f";
    ProjektInfo* clip = OpenProjekt("clip", folder);
    ProjektInfo* song = OpenProjekt("song.HDP", folder);
    // The name lies in a writable array, because a match can write the project's own name back
    // into it. Here clip.hdp finds the project called clip, which has no extension.
    char name[kMaxPath] = "clip.hdp";
    std::string folderCopy = folder;
    NewProjectParams p{};
    p.np_Name = name;
    p.np_Folder = folderCopy.data();
    EXPECT_EQ(clip, FindOpenProjektByName(&p));
    // song.wav, with a source path of the same title, finds the project song.HDP, and the buffer
    // then holds that project's name.
    std::snprintf(name, sizeof name, "song.wav");
    std::snprintf(p.np_SourcePath, sizeof p.np_SourcePath, "/src/song.WAV");
    EXPECT_EQ(song, FindOpenProjektByName(&p));
    EXPECT_STREQ("song.HDP", name);
    std::snprintf(name, sizeof name, "Song.HDP");  // names keep their case
    EXPECT_EQ(nullptr, FindOpenProjektByName(&p));
    std::snprintf(name, sizeof name, "song.HDP");
    // The same name in another folder is another project.
    std::string other = work_ + "g";
    p.np_Folder = other.data();
    EXPECT_EQ(nullptr, FindOpenProjektByName(&p));
    EXPECT_EQ(song, FindProject("song.wav", 1, 0, folder.c_str()));
    // With a null name the last argument is the full path of the project, not its folder.
    EXPECT_EQ(song, FindProject(nullptr, 1, 0, (folder + "/song.HDP").c_str()));
    // The second argument takes part in the search: 1 finds the project, 2 does not, though name
    // and folder are the same.
    EXPECT_EQ(nullptr, FindProject("song.HDP", 2, 0, folder.c_str()));
}

TEST_F(FolderTest, EffectResultNames) {
    ProjektInfo* pi = OpenProjekt("voice_FX002.HDP", work_);
    std::string base = work_ + "voice_FX";
    plat::AppendToFile((base + "001.WAV").c_str(), "x", 1);
    // 001 exists, so 2 is the first number without a file. The open project voice_FX002.HDP does
    // not count, as no such file was written.
    EXPECT_EQ(2, FindFreeFileNumber(base.c_str()));

    char out[kMaxPath];
    ASSERT_EQ(1, MakeFxFileName(pi, out, 3, 1, nullptr, 7));
    // The number 3 is passed in and filled up to three digits. The _FX002 of the project's name is
    // replaced, otherwise markers would pile up with each effect applied.
    EXPECT_EQ(work_ + "voice_FX003.WAV", out);  // the old marker goes
    EXPECT_FALSE(plat::FileExists(out));         // the folder test leaves nothing behind

    // Static, so that the lambda can read it without a capture; the test changes it between calls
    // to switch the naming.
    static int32_t flags5;
    svc::settings::Patch().IniGetInt = [](const char* section, const char* key, int32_t def) {
        return std::strcmp(section, "Factors") == 0 && std::strcmp(key, "Flags5") == 0 ? flags5 : def;
    };
    flags5 = 0x200000;
    // Number 0 together with this flag makes the function search for a free number itself: 001 is
    // on disk, so it takes 002.
    ASSERT_EQ(1, MakeFxFileName(pi, out, 0, 1, nullptr, 7));
    EXPECT_EQ(work_ + "voice_FX002.WAV", out);
    flags5 = 0x4000000;
    // Fills in a fixed effect name, which makes the first part of the dated file name predictable.
    svc::effects::Patch().GetEffectShortName = [](int32_t, char* b, int32_t n) {
        std::snprintf(b, size_t(n), "%s", "EQ");
    };
    ASSERT_EQ(1, MakeFxFileName(pi, out, 0, 1, nullptr, 7));
    const std::string dated = out;
    EXPECT_EQ(0u, dated.rfind(work_ + "voice_FX_EQ_", 0)) << dated;
    // The date and time change from run to run, so the length alone is compared with that of a
    // sample name.
    EXPECT_EQ(work_.size() + std::strlen("voice_FX_EQ_00-00-0000_00-00-00.WAV"), dated.size()) << dated;

    // Not beside the project: the shadow folder.
    flags5 = 0;
    // The fourth argument is 0 here, which sends the file to the shadow folder. Its name goes
    // through the shadow encoding, so each underscore of voice_FX002_4 appears as %5F. The old
    // marker stays, and the 4 is appended without leading zeros.
    ASSERT_EQ(1, MakeFxFileName(pi, out, 4, 0, nullptr, 7));
    EXPECT_EQ(0u, std::string(out).rfind(ShadowFolder, 0)) << out;
    EXPECT_NE(std::string::npos, std::string(out).find("voice%5FFX002%5F4.WAV")) << out;
}

// The error log's entries, byte for byte as when each one looked the folder up (and made it)
// itself: while the folder named changes, and after a folder the log stood in went away.
TEST(ErrorLog, EntriesGoWhereEachLookUpOfTheFolderPutThem) {
    const char* was = std::getenv("KORAVANT_CONFIG_DIR");
    // Copied at once, because setenv may invalidate the text that getenv returned. Afterwards the
    // pointer serves just to tell whether the variable was set.
    const std::string saved = was ? was : "";
    const std::string root = kortest::MakeTempFolder("korlog");
    ASSERT_FALSE(root.empty());
    // The reference: it asks for the config folder anew for each entry and appends the text with a
    // line end.
    auto before = [](const char* text) {
        const std::string entry = std::string(text) + "\r\n";
        plat::AppendToFile((plat::ConfigFolder() + "Crash.log").c_str(), entry.data(), entry.size());
    };
    const struct {
        const char* folder;
        bool removed;
        const char* text;
    } steps[] = {{"a/", false, "one"}, {"a/", false, "two"}, {"b/", false, "three"}, {"a/", true, "four"},
                 {"a/", true, "five"}, {"b/", true, "six"},  {"a/", false, "seven"}};
    // The whole sequence runs first with the reference and then with WriteErrorLog, in separate
    // folders, so the files of both can be compared afterwards.
    for (const char* pass : {"old/", "new/"})
        for (const auto& s : steps) {
            const std::string folder = root + pass + s.folder;
            // Removed before the entry is written, so a folder remembered from the entry before no
            // longer exists and has to be made again.
            if (s.removed) std::filesystem::remove_all(folder);
            setenv("KORAVANT_CONFIG_DIR", folder.c_str(), 1);
            if (pass[0] == 'o') before(s.text);
            else WriteErrorLog(s.text, 0);
        }
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        // A missing file gives a text of its own, which cannot be confused with an empty log.
        return in ? ss.str() : std::string("(none)");
    };
    for (const char* f : {"a/", "b/"})
        EXPECT_EQ(read(root + "new/" + f + "Crash.log"), read(root + "old/" + f + "Crash.log")) << f;
    // Spelled out as well, since two missing files would also be equal. In a/ the entries one and
    // two go before four is written, and four goes before five, so five and seven are left.
    EXPECT_EQ(read(root + "new/a/Crash.log"), "five\r\nseven\r\n");
    if (was) setenv("KORAVANT_CONFIG_DIR", saved.c_str(), 1);
    else unsetenv("KORAVANT_CONFIG_DIR");
}

// The bounded joins and numbers write what snprintf writes with the formats they stand in for,
// and a logged failure reads as those formats make it: cut where the entry's room ends.
TEST(ErrorLog, EntriesAndTheirPartsReadAsTheirFormatsWriteThem) {
    for (const long v : {0L, 7L, -7L, 10L, -10L, 99L, 100L, -100L, long(INT32_MIN), LONG_MAX, LONG_MIN})
        for (const int width : {0, 2}) {
            char want[32], got[24];
            std::snprintf(want, sizeof want, width ? "%02ld" : "%ld", v);
            // In the format %02ld the sign counts towards the width: 7 becomes 07, but -7 stays as
            // it is.
            EXPECT_STREQ(want, DecimalText(got, v, width)) << v << " " << width;
        }
    // The joined text abcde needs six bytes with its terminator, so sizes up to 5 cut it, and size
    // 0 must write nothing at all.
    for (size_t size = 0; size < 9; ++size) {
        char want[10], got[10];
        // Both buffers are filled with the same mark, and the whole of them is compared, so a byte
        // written beyond the given size shows up.
        std::memset(want, '#', sizeof want);
        std::memset(got, '#', sizeof got);
        const int n = std::snprintf(want, size, "%s%s%s", "ab", "", "cde");
        // The result is the full length, 5, even where the text was cut, as with snprintf.
        EXPECT_EQ(size_t(n), JoinTexts(got, size, {"ab", "", "cde"}));
        EXPECT_EQ(0, std::memcmp(want, got, sizeof want)) << size;
    }

    const char* was = std::getenv("KORAVANT_CONFIG_DIR");
    const std::string saved = was ? was : "";
    const std::string root = kortest::MakeTempFolder("korentry");
    ASSERT_FALSE(root.empty());
    setenv("KORAVANT_CONFIG_DIR", (root + "/").c_str(), 1);
    const std::string dashes(70, '-');
    auto entry = [&dashes](const char* message, const char* file, int line, const plat::LocalTime& t) {
        char text[512];
        // The fixed text takes 21 characters, so n is the message length plus 21, also when the
        // text did not fit. The check below then keeps the size for the second call from wrapping
        // round.
        const int n = std::snprintf(text, sizeof text, "Internal Failure !\n\n%s\n", message ? message : "");
        if (file && n < int(sizeof text))
            std::snprintf(text + n, sizeof text - size_t(n), "File: %s\nLine: %ld\r\n", file, long(line));
        char head[320];
        std::snprintf(head, sizeof head, "\r\n\r\n%s\r\n%s   %02d.%02d.%d  %02d:%02d\r\n%s\r\n", dashes.c_str(), "Koravant",
                      t.day, t.month, t.year, t.hour, t.minute, dashes.c_str());
        return std::string(head) + text + "\r\n";
    };
    // 489 characters leave the file part one character of the entry's room, 491 none.
    const std::string fits(480, 'f'), full(489, 'u'), over(491, 'o'), file(40, 'n');
    // The 480 characters end at 501, which leaves room for ten more, so the file part is cut
    // within the file name. A null message is written as empty text, and a null file leaves out
    // the file and line part.
    const struct {
        const char* message;
        const char* file;
        int line;
    } cases[] = {{"short", "Module.cpp", 12}, {nullptr, "M.cpp", -3}, {"no file", nullptr, 5},
                 {fits.c_str(), file.c_str(), 123456}, {full.c_str(), "M.cpp", 1}, {over.c_str(), "M.cpp", 1}};
    const std::string log = root + "/Crash.log";
    for (const auto& c : cases) {
        // Each case starts without a log, so the file holds just the one entry to compare.
        std::filesystem::remove(log);
        const plat::LocalTime before = plat::GetLocalTime();
        DeadLocksDetected(c.message, c.file, c.line, 0);
        const plat::LocalTime after = plat::GetLocalTime();
        std::ifstream in(log, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string got = ss.str();
        // The minute may turn between the clock reads.
        EXPECT_TRUE(got == entry(c.message, c.file, c.line, before) || got == entry(c.message, c.file, c.line, after))
            << (c.message ? c.message : "(none)") << "\n" << got;
    }
    if (was) setenv("KORAVANT_CONFIG_DIR", saved.c_str(), 1);
    else unsetenv("KORAVANT_CONFIG_DIR");
}

} // namespace
