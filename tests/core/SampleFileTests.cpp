/*
 * Drives the sample file layer with real files, folders and devices, and checks results, file
 * contents, shown texts and the count of open handles. The fixture gives a fresh folder and puts
 * the playback word, the stop word and the drive hooks back afterwards. Names are passed to the
 * open call in a writable buffer, because the call can replace them with the name it really
 * opened. An ActingUser collects boxes and questions, and its callbacks change the disk or call
 * the layer again while a box, a question or a message pump runs. Failures are provoked from
 * outside, by a folder in place of a file, a full device, a size limit or a faked drive answer.
 */
#include "core/SampleFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SampleFileTestEnv.h"
#include "core/AudioReader.h"
#include "core/ErrorLog.h"
#include "core/ProgramState.h"
#include "core/SampleInfo.h"
#include "platform/base/File.h"

using namespace kortest;

namespace {

class SampleFileTest : public FileFolderTest {};

// --- attributes and opening ---

TEST_F(SampleFileTest, ReadOnlyAttributeIsClearedWhenOpeningForWriting) {
    // Starts with a value unlike the expected ones, so a call that returns 0 without storing
    // attributes fails the comparisons.
    uint32_t a = 0xFFFF;
    EXPECT_EQ(1, GetFileAttrib(Path("missing").c_str(), &a));
    plat::CreateFolders(Path("sub").c_str());
    ASSERT_EQ(0, GetFileAttrib(Path("sub").c_str(), &a));
    EXPECT_EQ(kFaDirectory, a);
    WriteFileBytes(Path(".hidden"), {1});
    ASSERT_EQ(0, GetFileAttrib(Path(".hidden").c_str(), &a));
    // The hidden bit follows from the leading dot of the name. Plain files also carry the archive
    // bit, while the folder above has the directory bit alone.
    EXPECT_EQ(kFaHidden | kFaArchive, a);

    const std::string file = Path("ro.wav");
    WriteFileBytes(file, {1, 2, 3});
    ASSERT_EQ(0, SetFileAttrib(file.c_str(), kFaReadOnly));
    ASSERT_EQ(0, GetFileAttrib(file.c_str(), &a));
    // The archive bit is reported although only the read-only bit was set.
    EXPECT_EQ(kFaReadOnly | kFaArchive, a);

    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", file.c_str());
    // For an ordinary user the mode bits refuse the first open for writing, so a handle here means
    // that the attribute was cleared and the open repeated. Root gets the file at once, and the
    // attribute may then stay, which is why the last check depends on the user.
    plat::MmioHandle h = OpenMmioFile(name, kOfReadWrite, 0);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(3, WriteMmioFile(h, "abc", 3, name, 0));
    EXPECT_EQ(0, CloseMmioFile(h));
    EXPECT_EQ((Bytes{'a', 'b', 'c'}), ReadFileBytes(file));
    if (geteuid() == 0) {
        std::printf("[ SKIPPED  ] read-only clearing step: running as root, mode bits do not refuse the first open\n");
    } else {
        ASSERT_EQ(0, GetFileAttrib(file.c_str(), &a));
        EXPECT_EQ(kFaArchive, a);
    }
}

// The count is program-wide, so it is compared with its value at the start and not with 0. A
// kOfExist token is not null and goes through the same close call, yet moves the count neither up
// nor down. Closing null gives 0, which FileSample needs when its file was not opened.
TEST_F(SampleFileTest, OpenFileCountFollowsHandlesButNotExistenceTokens) {
    const std::string file = Path("count.bin");
    WriteFileBytes(file, {1});
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", file.c_str());
    const int32_t before = OpenFileCount;
    plat::MmioHandle token = OpenMmioFile(name, kOfExist, 0);
    ASSERT_NE(nullptr, token);
    EXPECT_EQ(before, OpenFileCount);
    CloseMmioFile(token);
    EXPECT_EQ(before, OpenFileCount);
    plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(before + 1, OpenFileCount);
    CloseMmioFile(h);
    EXPECT_EQ(before, OpenFileCount);
    EXPECT_EQ(0, CloseMmioFile(nullptr));
}

TEST_F(SampleFileTest, LegacyNameVariantsStandInForMissingNames) {
    struct Case { const char* asked; const char* onDisk; const char* opened; };
    // The first two names are found with one extra byte at the end, the third with its last letter
    // dropped. Every case has a base name of its own or a different ending, so files left by
    // earlier cases do not match later ones.
    const Case cases[] = {
        {"take.H1", "take.H1\xB0", "take.H1\xB0"},
        {"take.s0", "take.s0\xB0", "take.s0\xB0"},
        {"song.wavx", "song.wav", "song.wav"},
        {"none.h0", nullptr, nullptr},  // nothing under any name: the buffer stays as it was
    };
    for (const Case& c : cases) {
        if (c.onDisk) WriteFileBytes(Path(c.onDisk), {'o', 'k'});
        char name[kSamplePathBuffer];
        std::snprintf(name, sizeof name, "%s", Path(c.asked).c_str());
        plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
        if (!c.opened) {
            EXPECT_EQ(nullptr, h) << c.asked;
            // A failed search must not leave one of the tried variants in the caller's buffer.
            EXPECT_EQ(Path(c.asked), name);
            continue;
        }
        ASSERT_NE(nullptr, h) << c.asked;
        EXPECT_EQ(Path(c.opened), name) << c.asked;
        char got[2];
        EXPECT_EQ(2, ReadMmioFile(h, got, 2));
        CloseMmioFile(h);
    }
}

// "mix.mix" exists but cannot be opened (a folder): no older name is opened or truncated in
// its place, every retry pumps messages, and the message names the caller's file.
TEST_F(SampleFileTest, ExistingFileThatDoesNotOpenIsRetriedAndReported) {
    plat::CreateFolders(Path("mix.mix").c_str());
    WriteFileBytes(Path("mix.mi"), {'k', 'e', 'e', 'p'});
    ActingUser user;
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", Path("mix.mix").c_str());
    // The last argument asks for a message on failure. Success would need the folder to go away
    // during the retries.
    EXPECT_EQ(nullptr, OpenMmioFile(name, kOfReadWrite | kOfCreate, 1));
    EXPECT_EQ(10, user.pumps);
    EXPECT_EQ(Path("mix.mix"), name);
    // Dropping the last letter of mix.mix gives mix.mi, so with kOfCreate a fallback to the older
    // name would empty this file.
    EXPECT_EQ((Bytes{'k', 'e', 'e', 'p'}), ReadFileBytes(Path("mix.mi")));
    ASSERT_EQ(1u, user.boxes.size());
    EXPECT_EQ("Cannot open File\n " + Path("mix.mix") + "\n\nError 259", user.boxes[0].text);
    EXPECT_EQ(21223, user.boxes[0].helpId);

    user.boxes.clear();
    // A name that is missing gets a different text from one that exists but does not open, and
    // here no error number is shown.
    std::snprintf(name, sizeof name, "%s", Path("gone.wav").c_str());
    EXPECT_EQ(nullptr, OpenMmioFile(name, kOfRead, 1));
    ASSERT_EQ(1u, user.boxes.size());
    EXPECT_EQ("The file:\n" + Path("gone.wav") + "\ndoesn't exist.", user.boxes[0].text);
}

TEST_F(SampleFileTest, FileThatBecomesAvailableOpensOnARetry) {
    const std::string busy = Path("busy.wav");
    plat::CreateFolders(busy.c_str());
    ActingUser user;
    // The fourth pump swaps the folder for a file of the same name. The retry after it succeeds,
    // so the count stays at 4 of the possible 10 and no box appears, although messages were asked
    // for.
    user.onPump = [&] {
        if (user.pumps == 4) {
            rmdir(busy.c_str());
            WriteFileBytes(busy, {9});
        }
    };
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", busy.c_str());
    plat::MmioHandle h = OpenMmioFile(name, kOfRead, 1);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(4, user.pumps);
    EXPECT_TRUE(user.boxes.empty());
    CloseMmioFile(h);
}

// --- reading and writing ---

// Writes beyond this many bytes fail (EFBIG) for the whole process while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process. It has to be ignored before the limit is
        // lowered, so that an oversized write returns an error instead.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = saved_;
        // Only the soft limit changes; the hard limit stays, so an ordinary user can raise the
        // soft one again at the end.
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so the signal is still ignored for as long as the low limit
        // holds.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(SampleFileTest, ShortWritesShowOneMessageOnlyWhenAsked) {
    // result is the return value and actual the number printed in the box, with null for no box.
    // With 65536 bytes asked and room for 10000, the caller gets 10000 if the message was shown
    // and -1 if it was not.
    struct Case { bool diskFull; int32_t showError; int32_t result; const char* actual; };
    const Case cases[] = {
        {true, 1, -1, "-1"},       // nothing written: the count is -1
        {true, 0, -1, nullptr},
        {false, 1, 10000, "10000"},  // the file may not grow past 10000 bytes
        {false, 0, -1, nullptr},
    };
    const Bytes data = Pattern(65536, 3);
    for (const Case& c : cases) {
        const std::string target = c.diskFull ? "/dev/full" : Path("limited.raw");
        ActingUser user;
        // Both start at 0, unlike the expected -1, so a callback that did not run is noticed.
        int32_t nestedWrite = 0, nestedRead = 0;
        char name[kSamplePathBuffer];
        std::snprintf(name, sizeof name, "%s", target.c_str());
        // limited.raw has to be created, while the device node already exists and is opened as it
        // is.
        plat::MmioHandle h = OpenMmioFile(name, kOfWrite | (c.diskFull ? 0u : kOfCreate), 0);
        ASSERT_NE(nullptr, h);
        user.onBox = [&] {
            // While the box is open: no second box, and a short raw read reports failure.
            nestedWrite = WriteMmioFile(h, data.data(), 65536, name, 1);
            char probe[8];
            // The handle is open for writing alone, so this read cannot deliver its 8 bytes.
            nestedRead = ReadMmioFileRaw(h, probe, 8);
        };
        int32_t result;
        {
            // The limit covers the write and the nested calls made from its box, and ends with the
            // block so that nothing else the process writes is cut off.
            FileSizeLimit limit(c.diskFull ? RLIM_INFINITY : 10000);
            result = WriteMmioFile(h, data.data(), 65536, name, c.showError);
        }
        EXPECT_EQ(c.result, result) << target << " show " << c.showError;
        if (c.actual) {
            ASSERT_EQ(1u, user.boxes.size());
            EXPECT_EQ("Write error in File " + target + "\nRequested: 65536 Actual: " + c.actual + "\n",
                      user.boxes[0].text);
            EXPECT_EQ(-1, nestedWrite);
            EXPECT_EQ(-1, nestedRead);
        } else {
            EXPECT_TRUE(user.boxes.empty());
        }
        CloseMmioFile(h);
    }
}

// Mode 1 seeks from the start, 2 from the current position and 3 from the end, each giving the new
// position. In the 100-byte file a raw read from 40 gets 60 bytes, where ReadMmioFile turns any
// shortfall into -1. Going 10 back from the end gives 90.
TEST_F(SampleFileTest, ShortReadIsAFailureAndRawReadGivesTheCount) {
    const std::string file = Path("short.raw");
    WriteFileBytes(file, Pattern(100, 1));
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", file.c_str());
    plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
    ASSERT_NE(nullptr, h);
    char buf[200];
    EXPECT_EQ(-1, ReadMmioFile(h, buf, 200));
    EXPECT_EQ(40, SeekMmioFile(h, 40, 1));
    EXPECT_EQ(60, ReadMmioFileRaw(h, buf, 200));
    EXPECT_EQ(100, SeekMmioFile(h, 0, 3));
    EXPECT_EQ(90, SeekMmioFile(h, -10, 2));
    // The given offset comes back unchanged, so the result does not show that the position is
    // still 90. The read after it takes the last ten bytes.
    EXPECT_EQ(77, SeekMmioFile(h, 77, 9));  // unknown mode: no seek
    EXPECT_EQ(10, ReadMmioFile(h, buf, 10));
    EXPECT_EQ(0, SeekMmioFile(nullptr, 5, 1));
    CloseMmioFile(h);
}

TEST_F(SampleFileTest, ReadingPastTheEndGivesTheRestAndZeros) {
    const std::string file = Path("data.raw");
    const Bytes data = Pattern(70536, 5);
    WriteFileBytes(file, data);
    for (int32_t channels : {1, 2}) {
        FileSample s(file, channels == 2 ? uint32_t(kSfStereo) : 0u, 16, 2, channels);
        // si_Size already counts both channels, so mono and stereo end at the same byte and share
        // the expected numbers. Multiplying by the channels again would put the stereo end at
        // twice the file length.
        s.si->si_Size = 70536 / 2;  // values of both channels for stereo
        ASSERT_TRUE(s.Open(kOfRead));
        Bytes buf(65536, 0xCC);
        // The data ends at 70536, which leaves 1000 bytes from 69536. The result counts real bytes
        // and leaves out the zeros; the 0xCC filling shows that those zeros were written.
        EXPECT_EQ(1000, ReadSampleData(s.si.get(), buf.data(), 69536, 65536, 0));
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 1000, data.begin() + 69536));
        EXPECT_TRUE(std::all_of(buf.begin() + 1000, buf.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(0, ReadSampleData(s.si.get(), buf.data(), 70536, 100, 0));

        // The page cache's read of the last page is cut to the data, without an error mark.
        std::fill(buf.begin(), buf.end(), 0xCC);
        // ReadPosition gives 1 for success and not a count. Here 70536 - 65536 = 5000 bytes are
        // left, while a start exactly at the end gives 0.
        EXPECT_EQ(1, ReadPosition(s.si.get(), buf.data(), 65536, 65536));
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 5000, data.begin() + 65536));
        EXPECT_EQ(0u, s.si->si_State & kSsIoError) << channels;
        EXPECT_EQ(0, ReadPosition(s.si.get(), buf.data(), 100, 70536));
    }
}

// Parts are looked up as W01, W02 and so on beside the base name, with either letter case of the
// wav ending. The first case adds 100 + 200 + 300; the second stops after 10 + 20, so its W03 is
// not counted. Another ending counts its own file alone, and a missing first file gives -1.
TEST_F(SampleFileTest, LargeWaveSizeAddsThePartsBesideAWavFile) {
    struct Case { const char* name; std::vector<std::pair<const char*, size_t>> files; int64_t size; };
    const Case cases[] = {
        {"a.WAV", {{"a.WAV", 100}, {"a.W01", 200}, {"a.W02", 300}}, 600},
        {"b.wav", {{"b.wav", 10}, {"b.W01", 20}, {"b.W02", 0}, {"b.W03", 40}}, 30},  // stops at the empty part
        {"c.hdp", {{"c.hdp", 7}, {"c.W01", 20}}, 7},
        {"d.wav", {}, -1},
    };
    for (const Case& c : cases) {
        for (const auto& [file, size] : c.files) WriteFileBytes(Path(file), Bytes(size, 1));
        EXPECT_EQ(c.size, GetLargeWaveSize(Path(c.name).c_str())) << c.name;
    }
}

TEST_F(SampleFileTest, DeleteTriesTheOlderNameOnlyForAMissingFile) {
    ActingUser user;
    WriteFileBytes(Path("plain.wav"), {1});
    EXPECT_EQ(1, DeleteMmioFile(Path("plain.wav").c_str(), 1));
    EXPECT_FALSE(plat::FileExists(Path("plain.wav").c_str()));

    WriteFileBytes(Path("song.wav"), {1});
    EXPECT_EQ(1, DeleteMmioFile(Path("song.wavx").c_str(), 1));
    EXPECT_FALSE(plat::FileExists(Path("song.wav").c_str()));

    // A name that exists but cannot be deleted leaves the shorter name alone.
    plat::CreateFolders(Path("kept.wavx").c_str());
    WriteFileBytes(Path("kept.wav"), {1});
    // A wrong fallback would return 1 and remove kept.wav. The last argument is 0, so the refusal
    // shows no box.
    EXPECT_EQ(0, DeleteMmioFile(Path("kept.wavx").c_str(), 0));
    EXPECT_TRUE(plat::FileExists(Path("kept.wav").c_str()));
    EXPECT_TRUE(user.boxes.empty());

    EXPECT_EQ(0, DeleteMmioFile(Path("never.wav").c_str(), 1));
    ASSERT_EQ(1u, user.boxes.size());
    // The text names the file that was asked for, not the shorter name tried after it.
    EXPECT_EQ("Cannot delete file \n" + Path("never.wav") + "\n", user.boxes[0].text);
}

TEST_F(SampleFileTest, FileLengthIsSetAndTheHandleReopened) {
    const std::string file = Path("len.raw");
    WriteFileBytes(file, Pattern(1000, 2));
    FileSample s(file, 0, 16, 2, 1);
    ASSERT_TRUE(s.Open(kOfReadWrite));
    // Taken after the open, so it includes the sample's own handle; closing and reopening must
    // leave the number the same.
    const int32_t before = OpenFileCount;
    // A negative length is refused, and the handle stays usable for the next call.
    EXPECT_EQ(-1, SetMmioFileLength(&s.ext->FilePointer, -5, 0, file.c_str()));
    EXPECT_EQ(300000, SetMmioFileLength(&s.ext->FilePointer, 300000, 0, file.c_str()));
    ASSERT_NE(nullptr, s.ext->FilePointer);
    EXPECT_EQ(before, OpenFileCount);
    EXPECT_EQ(300000, plat::FileSize(file.c_str()));
    // Seeking to the end through the stored handle shows that it sees the new length and not the
    // old 1000 bytes.
    EXPECT_EQ(300000, SeekMmioFile(s.ext->FilePointer, 0, 3));
    // Without a handle to replace, the length is set through the path alone.
    EXPECT_EQ(10, SetMmioFileLength(nullptr, 10, 0, file.c_str()));
    EXPECT_EQ(10, plat::FileSize(file.c_str()));

    ActingUser user;
    EXPECT_EQ(0, SetMmioFileLength(nullptr, 10, 0, Path("missing.raw").c_str()));
    ASSERT_EQ(1u, user.boxes.size());
    EXPECT_EQ("Cannot open File\n " + Path("missing.raw") + "\n", user.boxes[0].text);
}

// --- moving files ---

int64_t TenFreeBytes(const char*) { return 10; }
// A negative answer makes the layer say that the free space cannot be determined, in place of
// printing a number.
int64_t UnknownFreeBytes(const char*) { return -1; }

TEST_F(SampleFileTest, RenameOrCopyDecisions) {
    ActingUser user;
    const std::string a = Path("a.wav"), b = Path("b.wav");
    WriteFileBytes(a, {'a'});
    // Success is -1 and failure 0. Renaming a file to itself must succeed without removing it as
    // an old target.
    EXPECT_EQ(-1, RenameFileOrCopy(a.c_str(), a.c_str(), 1, 0));
    EXPECT_TRUE(plat::FileExists(a.c_str()));
    // A missing source also gives -1, so this result alone does not prove that the target exists.
    EXPECT_EQ(-1, RenameFileOrCopy(Path("none.wav").c_str(), b.c_str(), 1, 0));

    WriteFileBytes(b, {'b'});
    user.choiceAnswer = 2;  // Cancel
    // After Cancel both files keep their contents; checking one of them would miss a half-done
    // overwrite.
    EXPECT_EQ(0, RenameFileOrCopy(a.c_str(), b.c_str(), 1, 0));
    ASSERT_EQ(1u, user.questions.size());
    EXPECT_EQ("DOS-Error while renaming\n" + a + " in " + b + " !\nReason: File  " + b + " \nalready exists !",
              user.questions[0]);
    EXPECT_EQ((Bytes{'a'}), ReadFileBytes(a));
    EXPECT_EQ((Bytes{'b'}), ReadFileBytes(b));

    user.choiceAnswer = 1;  // Overwrite
    EXPECT_EQ(-1, RenameFileOrCopy(a.c_str(), b.c_str(), 1, 0));
    EXPECT_FALSE(plat::FileExists(a.c_str()));
    EXPECT_EQ((Bytes{'a'}), ReadFileBytes(b));

    // Letter case makes a different name.
    EXPECT_EQ(-1, RenameFileOrCopy(b.c_str(), Path("B.wav").c_str(), 0, 0));
    // This needs a file system that tells letter case apart; elsewhere the old name would still be
    // found.
    EXPECT_FALSE(plat::FileExists(b.c_str()));
    EXPECT_TRUE(plat::FileExists(Path("B.wav").c_str()));
}

// A folder that does not exist makes the rename fail, so the copy path runs.
TEST_F(SampleFileTest, CopyNeedsRoomAndAnAnswerWhenTheRoomIsUnknown) {
    ActingUser user;
    const std::string old = Path("big.wav");
    WriteFileBytes(old, Bytes(5000, 1));
    // The part beside the wav counts towards the room needed: 5000 + 1000 bytes, printed as 6.000
    // with a dot between the thousands.
    WriteFileBytes(Path("big.W01"), Bytes(1000, 2));
    const std::string target = Path("nofolder/big.wav");

    DriveQueryHooks little{TenFreeBytes, nullptr};
    SetDriveQueryHooksForTests(&little);
    EXPECT_EQ(0, RenameFileOrCopy(old.c_str(), target.c_str(), 1, 0));
    ASSERT_EQ(1u, user.questions.size());
    EXPECT_EQ(std::string("Warning!\n The free disk space on drive '/:' is\n10 Bytes, but the project needs\n") +
                  "6.000 Bytes space on disk!",
              user.questions[0]);
    EXPECT_TRUE(user.boxes.empty());

    DriveQueryHooks unknown{UnknownFreeBytes, nullptr};
    SetDriveQueryHooksForTests(&unknown);
    user.questions.clear();
    user.choiceAnswer = 2;
    // Declining ends the call with 0 and no error box, because the user has already been told the
    // reason.
    EXPECT_EQ(0, RenameFileOrCopy(old.c_str(), target.c_str(), 1, 0));
    ASSERT_EQ(1u, user.questions.size());
    EXPECT_EQ(std::string("Warning!\nThe free disk space on drive '/:' cannot be determined, your project needs\n") +
                  "6.000 Bytes space on disk !",
              user.questions[0]);
    EXPECT_TRUE(user.boxes.empty());

    user.choiceAnswer = 1;  // Continue: the copy is tried and fails
    const int32_t before = OpenFileCount;
    EXPECT_EQ(0, RenameFileOrCopy(old.c_str(), target.c_str(), 1, 0));
    ASSERT_EQ(1u, user.boxes.size());
    EXPECT_EQ("DOS-Error while renaming " + old + " in " + target + " !", user.boxes[0].text);
    // A failed copy must close whatever it opened and keep the source at its full length.
    EXPECT_EQ(before, OpenFileCount);
    EXPECT_EQ(5000, plat::FileSize(old.c_str()));
}

TEST_F(SampleFileTest, RenameAcrossFileSystemsCopies) {
    struct stat here {}, shm {};
    // A rename cannot cross file systems, so the test needs two different device numbers to reach
    // the copy path.
    if (stat(folder_.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm beside the temp folder";
    std::string templ = "/dev/shm/korsf-XXXXXX";
    // mkdtemp replaces the X letters in place, so templ holds the real folder name from here on.
    ASSERT_NE(nullptr, mkdtemp(templ.data()));
    const std::string target = templ + "/moved.wav";
    const std::string old = Path("moved.wav");
    // One full chunk of 2097152 bytes and a rest of 123, so both the loop and its short last step
    // are compared.
    const Bytes data = Pattern(2097152 + 123, 9);  // two chunks
    WriteFileBytes(old, data);
    const int32_t before = OpenFileCount;
    EXPECT_EQ(-1, RenameFileOrCopy(old.c_str(), target.c_str(), 1, 0));
    EXPECT_EQ(before, OpenFileCount);
    EXPECT_FALSE(plat::FileExists(old.c_str()));
    EXPECT_EQ(data, ReadFileBytes(target));
    std::error_code ec;
    // This folder lies outside the one that TearDown removes.
    std::filesystem::remove_all(templ, ec);
}

// --- sample data transfers ---

TEST_F(SampleFileTest, TransferGuardsAreReported) {
    ClearCrashLog();
    char buf[16];
    EXPECT_EQ(0, MovePosition(nullptr, buf, 16, 0, 1));
    FileSample ram(Path("ram"), 0, 16, 2, 1);
    // Replaces the file bit set by the constructor. A RAM sample has nothing to transfer, so the
    // call gives 1 but still logs a line.
    ram.si->si_Format = kSfRam;
    EXPECT_EQ(1, MovePosition(ram.si.get(), buf, 16, 0, 1));
    FileSample noExt(Path("x"), 0, 16, 2, 1);
    noExt.si->si_Extension = nullptr;
    EXPECT_EQ(0, MovePosition(noExt.si.get(), buf, 16, 0, 1));
    // Open is not called, so the extension is there but its FilePointer is null.
    FileSample closed(Path("x"), 0, 16, 2, 1);
    EXPECT_EQ(0, MovePosition(closed.si.get(), buf, 16, 0, 2));
    const std::string log = ReadCrashLog();
    // The text for a null sample names ReadPosition even though MovePosition was called.
    for (const char* m : {"No SampleInfo in ReadPosition", "SI is MEM_RAM  MovePosition", "No SI-Extension in MovePosition",
                          "No FilePointer in MovePosition"})
        EXPECT_NE(std::string::npos, log.find(m)) << m;
}

TEST_F(SampleFileTest, FailedWriteMarksTheSampleAndLaterWritesAreQuiet) {
    ActingUser user;
    FileSample s("/dev/full", 0, 16, 2, 1);
    // 1048576 values of 2 bytes make 2 MiB, so both pages written below lie inside the data and
    // fail because of the device alone.
    s.si->si_Size = 1 << 20;
    ASSERT_TRUE(s.Open(kOfWrite));
    // Any value but 0 will do; it makes the reset by the failed write visible.
    s.ext->sie_FileTime = 12345;
    Bytes page(65536, 1);
    EXPECT_EQ(0, WritePosition(s.si.get(), page.data(), 65536, 0));
    EXPECT_NE(0u, s.si->si_State & kSsIoError);
    EXPECT_EQ(0, s.ext->sie_FileTime);
    EXPECT_EQ(1u, user.boxes.size());
    EXPECT_EQ(0, WritePosition(s.si.get(), page.data(), 65536, 65536));
    EXPECT_EQ(1u, user.boxes.size());
}

// The medium question for a missing file on a removable drive.
int32_t Removable(const char*) { return 1; }

TEST_F(SampleFileTest, MissingMediumIsAskedForOrReadAsSilence) {
    const std::string file = Path("cd.raw"), away = Path("away.raw");
    const Bytes data = Pattern(4096, 4);
    WriteFileBytes(file, data);
    FileSample s(file, 0, 16, 2, 1);
    // 2048 values of 2 bytes are the 4096 bytes of the file.
    s.si->si_Size = 2048;
    ASSERT_TRUE(s.Open(kOfRead));
    DriveQueryHooks hooks{nullptr, Removable};
    SetDriveQueryHooksForTests(&hooks);
    // The open handle keeps working after a rename, so the missing medium is noticed by looking
    // for the path and not by a failing read.
    ASSERT_TRUE(plat::RenameFile(file.c_str(), away.c_str()));
    Bytes buf(4096, 0xCC);

    {
        // Retry after the medium is back reads the data.
        ActingUser user;
        user.choiceAnswer = 1;
        // Runs while the question is open, so the file is back before the answer 1 makes the layer
        // look again.
        user.onQuestion = [&] { plat::RenameFile(away.c_str(), file.c_str()); };
        EXPECT_EQ(4096, ReadSampleData(s.si.get(), buf.data(), 0, 4096, 0));
        EXPECT_EQ(data, buf);
        ASSERT_EQ(1u, user.questions.size());
        EXPECT_EQ("Please insert the CD with the file:\n\"" + file + "\"\n in the drive.", user.questions[0]);
        EXPECT_EQ(0, StopRequested);
    }
    ASSERT_TRUE(plat::RenameFile(file.c_str(), away.c_str()));
    {
        // No user to answer: declined, not asked for ever.
        EXPECT_EQ(0, ReadSampleData(s.si.get(), buf.data(), 0, 4096, 0));
        // The buffer still held the file's data from the first block, so the zeros were really
        // written.
        EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(1, StopRequested);
    }
    {
        // With a stop pending nobody is asked again.
        ActingUser user;
        EXPECT_EQ(0, ReadSampleData(s.si.get(), buf.data(), 0, 4096, 0));
        EXPECT_TRUE(user.questions.empty());
        // Clearing the stop word allows the question again, and Cancel sets it once more.
        StopRequested = 0;
        user.choiceAnswer = 2;  // Cancel
        EXPECT_EQ(0, ReadSampleData(s.si.get(), buf.data(), 0, 4096, 0));
        EXPECT_EQ(1u, user.questions.size());
        EXPECT_EQ(1, StopRequested);
    }
    StopRequested = 0;
    PlaybackRunning = 1;  // playing: no presence check
    // The file is still under its other name, but the open handle delivers all 4096 bytes.
    EXPECT_EQ(4096, ReadSampleData(s.si.get(), buf.data(), 0, 4096, 0));
}

class FakeReader : public AudioReader2 {
public:
    int64_t readFrame = -1, writeFrame = -1;
    int32_t readBytes = 0, writeFrames = 0;
    // The byte count is request and answer in one: readBytes keeps the 800 asked for, and the
    // caller then sees 798.
    int32_t Read(int64_t framePos, void* buffer, int32_t* bytes, int32_t) override {
        readFrame = framePos;
        readBytes = *bytes;
        std::memset(buffer, 7, size_t(*bytes));
        *bytes -= 2;  // the data ended
        return kReaderOk;
    }
    int32_t Write(int64_t framePos, const float*, int32_t frames, int32_t* written) override {
        writeFrame = framePos;
        writeFrames = frames;
        // The answer is in bytes: two channels of 4-byte floats make 8 bytes a frame.
        if (written) *written = frames * 8;
        return kReaderOk;
    }
};

TEST_F(SampleFileTest, ReaderSamplesGoThroughTheReader) {
    const std::string source = Path("source.mp3");
    WriteFileBytes(source, {1});
    FileSample s(source, kSfStereo | kSfReader, 32, 4, 2);
    s.si->si_Size = 1 << 20;
    Bytes buf(800, 0xCC);
    // Not attached and no media layer: silence, counted as read.
    EXPECT_EQ(800, ReadSampleData(s.si.get(), buf.data(), 8000, 800, 0));
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0; }));

    FakeReader reader;
    s.ext->sie_Reader = &reader;
    EXPECT_EQ(798, ReadSampleData(s.si.get(), buf.data(), 8000, 800, 0));
    // Byte 8000 divided by 8 bytes a frame is frame 1000, and 800 bytes are 100 frames. Reads pass
    // the length on in bytes, writes in frames.
    EXPECT_EQ(1000, reader.readFrame);
    EXPECT_EQ(800, reader.readBytes);
    EXPECT_EQ(0, MovePosition(s.si.get(), buf.data(), 800, 8000, 1));  // short: marked
    EXPECT_NE(0u, s.si->si_State & kSsIoError);
    // The write goes through although the sample carries the error mark from the short read.
    EXPECT_EQ(800, WriteSampleData(s.si.get(), buf.data(), 8000, 800, 0));
    EXPECT_EQ(1000, reader.writeFrame);
    EXPECT_EQ(100, reader.writeFrames);
    // reader is destroyed before s, so the extension lets go of it first.
    s.ext->sie_Reader = nullptr;
}

} // namespace
